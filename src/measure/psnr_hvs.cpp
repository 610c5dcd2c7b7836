#include "measure/psnr_hvs.h"

#include <cmath>
#include <cstring>

#include "measure/psnr_hvs_block.h"

using psnr_hvs_detail::accumulateBlock;
using psnr_hvs_detail::analyseBlock;

namespace {

// The CSF tables of Xiph's PSNR-HVS as libvmaf carries them (double
// literals rounded to float): luma, and the 4:2:0 Cb and Cr tables libvmaf
// uses for chroma of every subsampling.
constexpr double kCsf[3][64] = {
    {
        1.6193873005,   2.2901594831,   2.08509755623,  1.48366094411,  1.00227514334,
        0.678296995242, 0.466224900598, 0.3265091542,   2.2901594831,   1.94321815382,
        2.04793073064,  1.68731108984,  1.2305666963,   0.868920337363, 0.61280991668,
        0.436405793551, 2.08509755623,  2.04793073064,  1.34329019223,  1.09205635862,
        0.875748795257, 0.670882927016, 0.501731932449, 0.372504254596, 1.48366094411,
        1.68731108984,  1.09205635862,  0.772819797575, 0.605636379554, 0.48309405692,
        0.380429446972, 0.295774038565, 1.00227514334,  1.2305666963,   0.875748795257,
        0.605636379554, 0.448996256676, 0.352889268808, 0.283006984131, 0.226951348204,
        0.678296995242, 0.868920337363, 0.670882927016, 0.48309405692,  0.352889268808,
        0.27032073436,  0.215017739696, 0.17408067321,  0.466224900598, 0.61280991668,
        0.501731932449, 0.380429446972, 0.283006984131, 0.215017739696, 0.168869545842,
        0.136153931001, 0.3265091542,   0.436405793551, 0.372504254596, 0.295774038565,
        0.226951348204, 0.17408067321,  0.136153931001, 0.109083846276,
    },
    {
        1.91113096927,  2.46074210438,  1.18284184739,  1.14982565193,  1.05017074788,
        0.898018824055, 0.74725392039,  0.615105596242, 2.46074210438,  1.58529308355,
        1.21363250036,  1.38190029285,  1.33100189972,  1.17428548929,  0.996404342439,
        0.830890433625, 1.18284184739,  1.21363250036,  0.978712413627, 1.02624506078,
        1.03145147362,  0.960060382087, 0.849823426169, 0.731221236837, 1.14982565193,
        1.38190029285,  1.02624506078,  0.861317501629, 0.801821139099, 0.751437590932,
        0.685398513368, 0.608694761374, 1.05017074788,  1.33100189972,  1.03145147362,
        0.801821139099, 0.676555426187, 0.605503172737, 0.55002013668,  0.495804539034,
        0.898018824055, 1.17428548929,  0.960060382087, 0.751437590932, 0.605503172737,
        0.514674450957, 0.454353482512, 0.407050308965, 0.74725392039,  0.996404342439,
        0.849823426169, 0.685398513368, 0.55002013668,  0.454353482512, 0.389234902883,
        0.342353999733, 0.615105596242, 0.830890433625, 0.731221236837, 0.608694761374,
        0.495804539034, 0.407050308965, 0.342353999733, 0.295530605237,
    },
    {
        2.03871978502,  2.62502345193,  1.26180942886,  1.11019789803,  1.01397751469,
        0.867069376285, 0.721500455585, 0.593906509971, 2.62502345193,  1.69112867013,
        1.17180569821,  1.3342742857,   1.28513006198,  1.13381474809,  0.962064122248,
        0.802254508198, 1.26180942886,  1.17180569821,  0.944981930573, 0.990876405848,
        0.995903384143, 0.926972725286, 0.820534991409, 0.706020324706, 1.11019789803,
        1.3342742857,   0.990876405848, 0.831632933426, 0.77418706195,  0.725539939514,
        0.661776842059, 0.587716619023, 1.01397751469,  1.28513006198,  0.995903384143,
        0.77418706195,  0.653238524286, 0.584635025748, 0.531064164893, 0.478717061273,
        0.867069376285, 1.13381474809,  0.926972725286, 0.725539939514, 0.584635025748,
        0.496936637883, 0.438694579826, 0.393021669543, 0.721500455585, 0.962064122248,
        0.820534991409, 0.661776842059, 0.531064164893, 0.438694579826, 0.375820256136,
        0.330555063063, 0.593906509971, 0.802254508198, 0.706020324706, 0.587716619023,
        0.478717061273, 0.393021669543, 0.330555063063, 0.285345396658,
    }};

// Xiph's factor from the CSF to the masking table (see their notes on
// PSNR-HVS-M): mask = (csf·k)², taken in double from the float CSF.
constexpr double kMaskFactor = 0.3885746225901003;

PsnrHvsTables makeTables(int plane) {
  PsnrHvsTables tables{};
  for (int e = 0; e < 64; ++e) {
    tables.csf[e] = static_cast<float>(kCsf[plane][e]);
    tables.mask[e] =
        static_cast<float>((tables.csf[e] * kMaskFactor) * (tables.csf[e] * kMaskFactor));
  }
  return tables;
}

constexpr int32_t kGroup = 8;

template <typename Sample>
void analyseRow_c(const Sample* row, ptrdiff_t stride, int32_t blocks, const PsnrHvsTables& tables,
                  PsnrHvsCoefficient<Sample>* dct, float* mask) {
  for (int32_t b = 0; b < blocks; ++b) {
    int32_t v[64];
    const int32_t group = b / kGroup, lane = b % kGroup;
    mask[b] = analyseBlock(row + 7 * b, stride, tables.mask, v);
    PsnrHvsCoefficient<Sample>* out = dct + group * 64 * kGroup + lane;
    for (int e = 0; e < 64; ++e) out[e * kGroup] = static_cast<PsnrHvsCoefficient<Sample>>(v[e]);
  }
}

template <typename Sample>
float accumulateRow_c(const Sample* row, ptrdiff_t stride, int32_t blocks,
                      const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                      const PsnrHvsTables& tables, float sum) {
  for (int32_t b = 0; b < blocks; ++b) {
    int32_t rec[64], org[64];
    const float recMask = analyseBlock(row + 7 * b, stride, tables.mask, rec);
    const PsnrHvsCoefficient<Sample>* in = dct + (b / kGroup) * 64 * kGroup + b % kGroup;
    for (int e = 0; e < 64; ++e) org[e] = in[e * kGroup];
    sum = accumulateBlock(org, mask[b], rec, recMask, tables, sum);
  }
  return sum;
}

template <typename Sample>
PsnrHvsRowKernels<Sample> rowKernels_c() {
  return {analyseRow_c<Sample>, accumulateRow_c<Sample>};
}

template <typename Sample>
std::vector<PsnrHvsCoefficient<Sample>>& coefficients(PsnrHvsPlaneState& state);
template <>
std::vector<int16_t>& coefficients<uint8_t>(PsnrHvsPlaneState& state) {
  return state.dct16;
}
template <>
std::vector<int32_t>& coefficients<uint16_t>(PsnrHvsPlaneState& state) {
  return state.dct32;
}
template <typename Sample>
const std::vector<PsnrHvsCoefficient<Sample>>& coefficients(const PsnrHvsPlaneState& state) {
  return coefficients<Sample>(const_cast<PsnrHvsPlaneState&>(state));
}

template <typename Sample>
const PsnrHvsRowKernels<Sample>& rowKernels(const PsnrHvsKernels& kernels);
template <>
const PsnrHvsRowKernels<uint8_t>& rowKernels(const PsnrHvsKernels& kernels) {
  return kernels.row8;
}
template <>
const PsnrHvsRowKernels<uint16_t>& rowKernels(const PsnrHvsKernels& kernels) {
  return kernels.row16;
}

// libvmaf's dB form: 10·(−1·log10(1·score)).
double scoreDb(double score) { return 10 * (-1 * std::log10(1.0 * score)); }

}  // namespace

const PsnrHvsTables& psnrHvsTables(int plane) {
  static const PsnrHvsTables tables[3] = {makeTables(0), makeTables(1), makeTables(2)};
  return tables[plane];
}

int32_t psnrHvsPlaneWidth(const PsnrHvsConfig& config, int plane) {
  return plane == 0 ? config.width : config.width >> config.chromaShiftX;
}

int32_t psnrHvsPlaneHeight(const PsnrHvsConfig& config, int plane) {
  return plane == 0 ? config.height : config.height >> config.chromaShiftY;
}

int32_t psnrHvsBlocksAcross(int32_t width) { return width < 8 ? 0 : (width - 1) / 7; }

bool psnrHvsDefined(const PsnrHvsConfig& config) {
  if (config.gray || config.bits < 8 || config.bits > 12) return false;
  for (int p = 0; p < 3; ++p)
    if (psnrHvsPlaneWidth(config, p) < 8 || psnrHvsPlaneHeight(config, p) < 8) return false;
  return true;
}

PsnrHvsKernels initPsnrHvsKernels(unsigned flags) {
  PsnrHvsKernels kernels{"c", rowKernels_c<uint8_t>(), rowKernels_c<uint16_t>()};
#ifdef YUVPSNR_X86_KERNELS
  if (flags & kCpuAvx2) raisePsnrHvsKernelsAvx2(kernels);
#else
  (void)flags;
#endif
  return kernels;
}

const PsnrHvsKernels& activePsnrHvsKernels() {
  static const PsnrHvsKernels kernels = initPsnrHvsKernels(cpuFlags());
  return kernels;
}

template <typename Sample>
void preparePsnrHvsPlane(const PsnrHvsConfig& config, int p, const PlaneView<Sample>& view,
                         const PsnrHvsKernels& kernels, PsnrHvsPlaneState& state) {
  const PsnrHvsRowKernels<Sample>& row = rowKernels<Sample>(kernels);
  state.blocksAcross = psnrHvsBlocksAcross(psnrHvsPlaneWidth(config, p));
  state.blocksDown = psnrHvsBlocksAcross(psnrHvsPlaneHeight(config, p));
  state.groupsAcross = (state.blocksAcross + kGroup - 1) / kGroup;
  const size_t rowBlocks = static_cast<size_t>(state.groupsAcross) * kGroup;
  std::vector<PsnrHvsCoefficient<Sample>>& dct = coefficients<Sample>(state);
  dct.resize(rowBlocks * 64 * state.blocksDown);
  state.mask.resize(rowBlocks * state.blocksDown);
  for (int32_t by = 0; by < state.blocksDown; ++by)
    row.analyse(view.data + 7 * by * view.stride, view.stride, state.blocksAcross, psnrHvsTables(p),
                dct.data() + rowBlocks * 64 * by, state.mask.data() + rowBlocks * by);
}

template <typename Sample>
double measurePsnrHvsPlane(const PsnrHvsConfig& config, int p, const PsnrHvsPlaneState& state,
                           const PlaneView<Sample>& view, const PsnrHvsKernels& kernels) {
  const PsnrHvsRowKernels<Sample>& row = rowKernels<Sample>(kernels);
  const size_t rowBlocks = static_cast<size_t>(state.groupsAcross) * kGroup;
  const std::vector<PsnrHvsCoefficient<Sample>>& dct = coefficients<Sample>(state);
  float sum = 0;
  for (int32_t by = 0; by < state.blocksDown; ++by)
    sum = row.accumulate(view.data + 7 * by * view.stride, view.stride, state.blocksAcross,
                         dct.data() + rowBlocks * 64 * by, state.mask.data() + rowBlocks * by,
                         psnrHvsTables(p), sum);
  // libvmaf counts the terms in an int and divides the float sum by it,
  // then by the squared sample maximum, both converted to float.
  const int terms = 64 * state.blocksAcross * state.blocksDown;
  sum /= static_cast<float>(terms);
  const int32_t sampleMax = (1 << config.bits) - 1;
  sum /= static_cast<float>(sampleMax * sampleMax);
  return sum;
}

PsnrHvsValues psnrHvsValues(const PsnrHvsConfig& config, const double score[3]) {
  PsnrHvsValues values;
  if (!psnrHvsDefined(config)) return values;
  for (int p = 0; p < 3; ++p) values.score[p] = score[p];
  values.defined = true;
  values.y = scoreDb(values.score[0]);
  values.cb = scoreDb(values.score[1]);
  values.cr = scoreDb(values.score[2]);
  values.all = scoreDb(values.score[0] * .8 + .1 * (values.score[1] + values.score[2]));
  return values;
}

template <typename Sample>
void preparePsnrHvsOriginal(const PsnrHvsConfig& config, const PlaneView<Sample> planes[3],
                            const PsnrHvsKernels& kernels, PsnrHvsOriginal& original) {
  for (int p = 0; p < 3; ++p)
    preparePsnrHvsPlane(config, p, planes[p], kernels, original.planes[p]);
}

template <typename Sample>
PsnrHvsValues measurePsnrHvs(const PsnrHvsConfig& config, const PsnrHvsOriginal& original,
                             const PlaneView<Sample> planes[3], const PsnrHvsKernels& kernels) {
  if (!psnrHvsDefined(config)) return PsnrHvsValues();
  double score[3];
  for (int p = 0; p < 3; ++p)
    score[p] = measurePsnrHvsPlane(config, p, original.planes[p], planes[p], kernels);
  return psnrHvsValues(config, score);
}

template void preparePsnrHvsPlane<uint8_t>(const PsnrHvsConfig&, int, const PlaneView<uint8_t>&,
                                           const PsnrHvsKernels&, PsnrHvsPlaneState&);
template void preparePsnrHvsPlane<uint16_t>(const PsnrHvsConfig&, int, const PlaneView<uint16_t>&,
                                            const PsnrHvsKernels&, PsnrHvsPlaneState&);
template double measurePsnrHvsPlane<uint8_t>(const PsnrHvsConfig&, int, const PsnrHvsPlaneState&,
                                             const PlaneView<uint8_t>&, const PsnrHvsKernels&);
template double measurePsnrHvsPlane<uint16_t>(const PsnrHvsConfig&, int, const PsnrHvsPlaneState&,
                                              const PlaneView<uint16_t>&, const PsnrHvsKernels&);
template void preparePsnrHvsOriginal<uint8_t>(const PsnrHvsConfig&, const PlaneView<uint8_t>[3],
                                              const PsnrHvsKernels&, PsnrHvsOriginal&);
template void preparePsnrHvsOriginal<uint16_t>(const PsnrHvsConfig&, const PlaneView<uint16_t>[3],
                                               const PsnrHvsKernels&, PsnrHvsOriginal&);
template PsnrHvsValues measurePsnrHvs<uint8_t>(const PsnrHvsConfig&, const PsnrHvsOriginal&,
                                               const PlaneView<uint8_t>[3], const PsnrHvsKernels&);
template PsnrHvsValues measurePsnrHvs<uint16_t>(const PsnrHvsConfig&, const PsnrHvsOriginal&,
                                                const PlaneView<uint16_t>[3],
                                                const PsnrHvsKernels&);
