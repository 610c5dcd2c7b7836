/*
 * Scores a reconstruction's planes against an original by PSNR-HVS in two phases. Preparing
 * transforms the original's blocks once into a PsnrHvsPlaneState; measuring transforms the
 * reconstruction's blocks and compares them with that state, which it leaves unchanged. Both
 * phases cut planes into stripes of block rows for the task pool and leave the arithmetic to row
 * kernels. With several threads the stripes list their terms and the caller adds them in block
 * order; a single thread adds them directly. Preparation must come first, with the same config and
 * sample type, because the type selects the coefficient vector.
 */
#include "measure/psnr_hvs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/task_pool.h"
#include "measure/psnr_hvs_block.h"

using psnr_hvs_detail::analyseBlock;
using psnr_hvs_detail::blockTerms;
using psnr_hvs_detail::ListTerms;
using psnr_hvs_detail::SumTerms;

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

// The mask starts from the float just stored, not from the double literal, and is narrowed once,
// after the square. For luma e = 1: 2.29016 · 0.388575 = 0.88990, squared 0.7919. Squaring in
// float or starting from kCsf could change the last bits.
PsnrHvsTables makeTables(int plane) {
  PsnrHvsTables tables{};
  for (int e = 0; e < 64; ++e) {
    tables.csf[e] = static_cast<float>(kCsf[plane][e]);
    tables.mask[e] =
        static_cast<float>((tables.csf[e] * kMaskFactor) * (tables.csf[e] * kMaskFactor));
  }
  return tables;
}

// Blocks stored side by side, so that one coefficient of eight neighbouring blocks is contiguous.
// The state's sizes and the kernels' indexing both depend on this number.
constexpr int32_t kGroup = 8;

// Block 10 starts at sample 70 and is lane 2 of group 1, so its coefficient e lands at 512 + 8·e +
// 2. When blocks is not a multiple of 8, the spare lanes of the last group are left as they were.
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

// The common body of accumulateRow_c and termsRow_c, which differ only in the sink. The
// reconstruction's DCT lives just for its block, while the original's is gathered from its lane,
// every eighth element, back into 64 consecutive values. Blocks must go in ascending order, since
// the sink's result depends on the order of the terms.
template <typename Sample, typename Sink>
void rowTerms_c(const Sample* row, ptrdiff_t stride, int32_t blocks,
                const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                const PsnrHvsTables& tables, Sink& sink) {
  for (int32_t b = 0; b < blocks; ++b) {
    int32_t rec[64], org[64];
    const float recMask = analyseBlock(row + 7 * b, stride, tables.mask, rec);
    const PsnrHvsCoefficient<Sample>* in = dct + (b / kGroup) * 64 * kGroup + b % kGroup;
    for (int e = 0; e < 64; ++e) org[e] = in[e * kGroup];
    blockTerms(org, mask[b], rec, recMask, tables, sink);
  }
}

// Continues from the caller's sum instead of returning a row subtotal: float addition is not
// associative, so adding subtotals could round differently from one running sum.
template <typename Sample>
float accumulateRow_c(const Sample* row, ptrdiff_t stride, int32_t blocks,
                      const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                      const PsnrHvsTables& tables, float sum) {
  SumTerms sink{sum};
  rowTerms_c(row, stride, blocks, dct, mask, tables, sink);
  return sink.sum;
}

// The count starts at 0 on each call, so a caller packing several rows into one list must advance
// terms by the returned count itself.
template <typename Sample>
int32_t termsRow_c(const Sample* row, ptrdiff_t stride, int32_t blocks,
                   const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                   const PsnrHvsTables& tables, float* terms) {
  ListTerms sink{terms, 0};
  rowTerms_c(row, stride, blocks, dct, mask, tables, sink);
  return sink.count;
}

// The order of the initialisers must follow the members of PsnrHvsRowKernels: analyse, accumulate,
// terms.
template <typename Sample>
PsnrHvsRowKernels<Sample> rowKernels_c() {
  return {analyseRow_c<Sample>, accumulateRow_c<Sample>, termsRow_c<Sample>};
}

// Maps the sample type to the state's vector that holds its coefficients. There is no general
// definition, only the two specialisations, so another sample type needs its own. The vector not
// selected is neither sized nor read.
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
// The cast makes the call pick the non-const overload; with a const argument this function would
// call itself. The reference is const again on return, so callers cannot write through it.
template <typename Sample>
const std::vector<PsnrHvsCoefficient<Sample>>& coefficients(const PsnrHvsPlaneState& state) {
  return coefficients<Sample>(const_cast<PsnrHvsPlaneState&>(state));
}

// The same choice by sample type for the kernels: row8 for uint8_t, row16 for uint16_t.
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

// Built on the first call; the language guarantees a single initialisation even when several tasks
// arrive at once. The plane must be 0, 1 or 2, as the index is not checked.
const PsnrHvsTables& psnrHvsTables(int plane) {
  static const PsnrHvsTables tables[3] = {makeTables(0), makeTables(1), makeTables(2)};
  return tables[plane];
}

// The shift rounds down: a luma width of 1921 with chromaShiftX 1 gives 960, where
// ChromaRounding::kUp stands for 961. A last column beyond the floored width is not measured.
int32_t psnrHvsPlaneWidth(const PsnrHvsConfig& config, int plane) {
  return plane == 0 ? config.width : config.width >> config.chromaShiftX;
}

int32_t psnrHvsPlaneHeight(const PsnrHvsConfig& config, int plane) {
  return plane == 0 ? config.height : config.height >> config.chromaShiftY;
}

// Serves heights as well as widths. A width of 8 or 14 gives 1 block, 15 gives 2. At 1920 there
// are 274, the last covering 1911 to 1918, so sample 1919 is in no block. The test for less than 8
// also keeps a negative size from giving a negative count.
int32_t psnrHvsBlocksAcross(int32_t width) { return width < 8 ? 0 : (width - 1) / 7; }

bool psnrHvsDefined(const PsnrHvsConfig& config) {
  if (config.gray || config.bits < 8 || config.bits > 12) return false;
  // Chroma sets the limit for subsampled formats: at 4:2:0 a luma width of 15 leaves 7 chroma
  // samples and is refused, while 16 leaves 8 and passes.
  for (int p = 0; p < 3; ++p)
    if (psnrHvsPlaneWidth(config, p) < 8 || psnrHvsPlaneHeight(config, p) < 8) return false;
  return true;
}

// Starts from a complete C set, so each pointer is filled whatever the flags say. Without
// YUVPSNR_X86_KERNELS the flags have no effect.
PsnrHvsKernels initPsnrHvsKernels(unsigned flags) {
  PsnrHvsKernels kernels{"c", rowKernels_c<uint8_t>(), rowKernels_c<uint16_t>()};
#ifdef YUVPSNR_X86_KERNELS
  if (flags & kCpuAvx2) raisePsnrHvsKernelsAvx2(kernels);
#else
  (void)flags;
#endif
  return kernels;
}

// The CPU flags are read on the first call only; the choice then holds for the life of the
// process.
const PsnrHvsKernels& activePsnrHvsKernels() {
  static const PsnrHvsKernels kernels = initPsnrHvsKernels(cpuFlags());
  return kernels;
}

namespace {

// Rounds up, so a short last stripe counts: 17 block rows make stripes of 8, 8 and 1. No block
// rows make no stripes.
int32_t stripesOf(int32_t blocksDown) {
  return (blocksDown + kPsnrHvsStripeBlockRows - 1) / kPsnrHvsStripeBlockRows;
}

// Block rows [first, end) of stripe k.
void stripeRows(int32_t blocksDown, int32_t k, int32_t* first, int32_t* end) {
  *first = k * kPsnrHvsStripeBlockRows;
  *end = std::min(blocksDown, *first + kPsnrHvsStripeBlockRows);
}

// The stripes of up to three planes as one batch: task i is stripe i -
// begin[slot] of the plane in slot, the slots in plane order.
struct StripeTasks {
  // The plane number in each slot. The two can differ: measuring only plane 2 puts it in slot 0,
  // and the tables must still be those of plane 2.
  int planes[3] = {0, 0, 0};
  int slots = 0;
  // Running totals, one entry longer than the slots so that begin[slots] is the number of tasks.
  // Planes of 3, 2 and 2 stripes give 0, 3, 5, 7, and task 4 is then stripe 1 of slot 1.
  size_t begin[4] = {0, 0, 0, 0};
  // Room for three calls; the bound is not checked.
  void add(int plane, int32_t stripes) {
    planes[slots] = plane;
    begin[slots + 1] = begin[slots] + static_cast<size_t>(stripes);
    ++slots;
  }
  size_t count() const { return begin[slots]; }
  // The task must be below count(), because that is what ends the search. A slot without stripes
  // has equal begin entries and is passed over.
  void locate(size_t task, int* slot, int32_t* stripe) const {
    int s = 0;
    while (task >= begin[s + 1]) ++s;
    *slot = s;
    *stripe = static_cast<int32_t>(task - begin[s]);
  }
};

// Blocks per row including the padding lanes: 274 blocks fill 35 groups, which gives 280. Returned
// as size_t, so the buffer offsets built from it are not computed in 32-bit int.
size_t rowBlocksOf(const PsnrHvsPlaneState& state) {
  return static_cast<size_t>(state.groupsAcross) * kGroup;
}

// groupsAcross must be set before rowBlocksOf reads it. The coefficients are sized by
// preparePlanes, as their vector depends on the sample type.
void sizeState(const PsnrHvsConfig& config, int p, PsnrHvsPlaneState& state) {
  state.blocksAcross = psnrHvsBlocksAcross(psnrHvsPlaneWidth(config, p));
  state.blocksDown = psnrHvsBlocksAcross(psnrHvsPlaneHeight(config, p));
  state.groupsAcross = (state.blocksAcross + kGroup - 1) / kGroup;
  state.mask.resize(rowBlocksOf(state) * state.blocksDown);
}

// The original's planes: each stripe writes its own block rows of the state.
template <typename Sample>
struct PrepareJob {
  StripeTasks tasks;
  // Indexed by slot, like states. They point at the caller's objects, which must stay in place
  // until the batch has finished.
  const PlaneView<Sample>* views[3];
  PsnrHvsPlaneState* states[3];
  const PsnrHvsRowKernels<Sample>* row;
};

// The context carries no type, so the Sample here must match that of the job. Stripes cover
// disjoint block rows, so tasks write to separate parts of dct and mask and need no lock.
template <typename Sample>
void prepareStripe(void* context, size_t task) {
  const auto& job = *static_cast<const PrepareJob<Sample>*>(context);
  int slot;
  int32_t stripe, first, end;
  job.tasks.locate(task, &slot, &stripe);
  const int p = job.tasks.planes[slot];
  const PlaneView<Sample>& view = *job.views[slot];
  PsnrHvsPlaneState& state = *job.states[slot];
  stripeRows(state.blocksDown, stripe, &first, &end);
  // The stride between block rows in the state: with 280 blocks per padded row, row 2 starts at
  // coefficient 35840 and mask 560. In the view the same row starts 14 sample rows down.
  const size_t rowBlocks = rowBlocksOf(state);
  PsnrHvsCoefficient<Sample>* dct = coefficients<Sample>(state).data();
  for (int32_t by = first; by < end; ++by)
    job.row->analyse(view.data + 7 * by * view.stride, view.stride, state.blocksAcross,
                     psnrHvsTables(p), dct + rowBlocks * 64 * by,
                     state.mask.data() + rowBlocks * by);
}

// planes[k] names the plane that views[k] and states[k] belong to; count is at most 3.
template <typename Sample>
void preparePlanes(const PsnrHvsConfig& config, const int* planes, int count,
                   const PlaneView<Sample>* views, const PsnrHvsKernels& kernels,
                   PsnrHvsPlaneState* states) {
  PrepareJob<Sample> job;
  job.row = &rowKernels<Sample>(kernels);
  for (int k = 0; k < count; ++k) {
    PsnrHvsPlaneState& state = states[k];
    sizeState(config, planes[k], state);
    // Must happen before runTasks: resizing may move the storage, and the stripes write through
    // raw pointers into it.
    coefficients<Sample>(state).resize(rowBlocksOf(state) * 64 * state.blocksDown);
    job.tasks.add(planes[k], stripesOf(state.blocksDown));
    job.views[k] = &views[k];
    job.states[k] = &state;
  }
  // The job is a local variable, and the state is complete only once all stripes have run.
  runTasks(job.tasks.count(), prepareStripe<Sample>, &job);
}

// A reconstruction's planes: each stripe writes its terms to its own part
// of the plane's buffer (64 per block of its rows from the stripe's first
// block on) and its count; the sums follow in stripe order.
template <typename Sample>
struct MeasureJob {
  StripeTasks tasks;
  const PlaneView<Sample>* views[3];
  // Const, so one prepared original can serve many reconstructions.
  const PsnrHvsPlaneState* states[3];
  PsnrHvsScratch::Plane* scratch[3];
  const PsnrHvsRowKernels<Sample>* row;
};

// Counts real blocks, without the padding lanes of the state. With 274 blocks across, stripe 1
// starts at 64 · 274 · 8 = 140288. The spacing allows for a stripe in which no term is zero, so
// lists cannot run into each other.
size_t stripeTermsAt(const PsnrHvsPlaneState& state, int32_t stripe) {
  return static_cast<size_t>(64) * state.blocksAcross * kPsnrHvsStripeBlockRows * stripe;
}

// The counterpart of prepareStripe: it reads the state at the same offsets and writes only its own
// stretch of terms and its own entry in counts.
template <typename Sample>
void measureStripe(void* context, size_t task) {
  const auto& job = *static_cast<const MeasureJob<Sample>*>(context);
  int slot;
  int32_t stripe, first, end;
  job.tasks.locate(task, &slot, &stripe);
  const int p = job.tasks.planes[slot];
  const PlaneView<Sample>& view = *job.views[slot];
  const PsnrHvsPlaneState& state = *job.states[slot];
  PsnrHvsScratch::Plane& scratch = *job.scratch[slot];
  stripeRows(state.blocksDown, stripe, &first, &end);
  const size_t rowBlocks = rowBlocksOf(state);
  const PsnrHvsCoefficient<Sample>* dct = coefficients<Sample>(state).data();
  float* terms = scratch.terms.get() + stripeTermsAt(state, stripe);
  // Carried across the stripe's block rows, so their terms lie without gaps; unused room remains
  // only after the last term.
  int32_t count = 0;
  for (int32_t by = first; by < end; ++by)
    count += job.row->terms(view.data + 7 * by * view.stride, view.stride, state.blocksAcross,
                            dct + rowBlocks * 64 * by, state.mask.data() + rowBlocks * by,
                            psnrHvsTables(p), terms + count);
  scratch.counts[stripe] = count;
}

// The buffer only grows, and its old contents are dropped, since each frame writes its terms anew.
// capacity is updated after the allocation, so if that throws, it still describes the buffer held.
void sizeScratch(const PsnrHvsPlaneState& state, PsnrHvsScratch::Plane& scratch) {
  const size_t capacity = static_cast<size_t>(64) * state.blocksAcross * state.blocksDown;
  if (scratch.capacity < capacity) {
    // Plain new leaves the floats unset; std::make_unique would write zeros through the whole
    // buffer.
    scratch.terms.reset(new float[capacity]);
    scratch.capacity = capacity;
  }
  // Refitted on each call even when the buffer is larger than needed, because planeScore takes the
  // number of stripes from counts.
  scratch.counts.assign(static_cast<size_t>(stripesOf(state.blocksDown)), 0);
}

// A plane's score from its sum of terms.
double finishScore(const PsnrHvsConfig& config, const PsnrHvsPlaneState& state, float sum) {
  // libvmaf counts the terms in an int and divides the float sum by it,
  // then by the squared sample maximum, both converted to float.
  const int terms = 64 * state.blocksAcross * state.blocksDown;
  // The divisor counts all coefficients, including those whose zero terms were never listed. A
  // plane without blocks would give 0/0 here. The two divisions stay separate, as a single one by
  // the product could round differently.
  sum /= static_cast<float>(terms);
  const int32_t sampleMax = (1 << config.bits) - 1;
  // At 12 bits the square is 4095² = 16769025, still below 2^24, so the conversion to float is
  // exact.
  sum /= static_cast<float>(sampleMax * sampleMax);
  return sum;
}

// The plane's listed terms added in block order, as libvmaf's one float
// sum, and its score.
double planeScore(const PsnrHvsConfig& config, const PsnrHvsPlaneState& state,
                  const PsnrHvsScratch::Plane& scratch) {
  // One float across all stripes, not a subtotal for each. In float, 2^24 + 1 + 1 taken in order
  // stays 16777216, while 2^24 + (1 + 1) gives 16777218.
  float sum = 0;
  for (size_t k = 0; k < scratch.counts.size(); ++k) {
    const float* terms = scratch.terms.get() + stripeTermsAt(state, static_cast<int32_t>(k));
    for (int32_t i = 0; i < scratch.counts[k]; ++i) sum += terms[i];
  }
  return finishScore(config, state, sum);
}

// One thread: the plane's block rows in order, each block's terms added as
// they come.
template <typename Sample>
double sequentialScore(const PsnrHvsConfig& config, const MeasureJob<Sample>& job, int slot) {
  const int p = job.tasks.planes[slot];
  const PlaneView<Sample>& view = *job.views[slot];
  const PsnrHvsPlaneState& state = *job.states[slot];
  const size_t rowBlocks = rowBlocksOf(state);
  const PsnrHvsCoefficient<Sample>* dct = coefficients<Sample>(state).data();
  // Passed through accumulate from row to row, so the additions happen in the same order as in
  // planeScore.
  float sum = 0;
  for (int32_t by = 0; by < state.blocksDown; ++by)
    sum = job.row->accumulate(view.data + 7 * by * view.stride, view.stride, state.blocksAcross,
                              dct + rowBlocks * 64 * by, state.mask.data() + rowBlocks * by,
                              psnrHvsTables(p), sum);
  return finishScore(config, state, sum);
}

template <typename Sample>
void measurePlanes(const PsnrHvsConfig& config, const int* planes, int count,
                   const PsnrHvsPlaneState* const* states, const PlaneView<Sample>* views,
                   const PsnrHvsKernels& kernels, PsnrHvsScratch& scratch, double* scores) {
  MeasureJob<Sample> job;
  job.row = &rowKernels<Sample>(kernels);
  // Read once, so that the sizing of the scratch and the choice of path below cannot disagree.
  const bool alone = taskThreads() == 1;
  for (int k = 0; k < count; ++k) {
    const PsnrHvsPlaneState& state = *states[k];
    // Indexed by plane number, not slot, so a buffer meets the same plane size frame after frame
    // and is seldom reallocated. The single-threaded path uses no lists and leaves the scratch
    // unsized.
    if (!alone) sizeScratch(state, scratch.planes[planes[k]]);
    job.tasks.add(planes[k], stripesOf(state.blocksDown));
    job.views[k] = &views[k];
    job.states[k] = &state;
    job.scratch[k] = &scratch.planes[planes[k]];
  }
  if (alone) {
    for (int k = 0; k < count; ++k) scores[k] = sequentialScore(config, job, k);
    return;
  }
  // Adding begins only after the whole batch, when all counts and terms are written.
  runTasks(job.tasks.count(), measureStripe<Sample>, &job);
  for (int k = 0; k < count; ++k)
    scores[k] = planeScore(config, *states[k], scratch.planes[planes[k]]);
}

}  // namespace

// Passes the addresses of single objects as arrays of one, so plane p takes slot 0.
template <typename Sample>
void preparePsnrHvsPlane(const PsnrHvsConfig& config, int p, const PlaneView<Sample>& view,
                         const PsnrHvsKernels& kernels, PsnrHvsPlaneState& state) {
  preparePlanes(config, &p, 1, &view, kernels, &state);
}

// Returns the raw score, not decibels; psnrHvsValues converts three of them. The config is not
// checked here, so the plane must be at least 8x8.
template <typename Sample>
double measurePsnrHvsPlane(const PsnrHvsConfig& config, int p, const PsnrHvsPlaneState& state,
                           const PlaneView<Sample>& view, const PsnrHvsKernels& kernels) {
  PsnrHvsScratch scratch;
  const PsnrHvsPlaneState* states[1] = {&state};
  double score = 0;
  measurePlanes(config, &p, 1, states, &view, kernels, scratch, &score);
  return score;
}

PsnrHvsValues psnrHvsValues(const PsnrHvsConfig& config, const double score[3]) {
  PsnrHvsValues values;
  // The default result has defined false and zeros, and score is not read.
  if (!psnrHvsDefined(config)) return values;
  for (int p = 0; p < 3; ++p) values.score[p] = score[p];
  values.defined = true;
  // A score of 0.001 becomes 30 dB. A score of 0 gives log10(0) = −inf and so +inf dB.
  values.y = scoreDb(values.score[0]);
  values.cb = scoreDb(values.score[1]);
  values.cr = scoreDb(values.score[2]);
  // The planes are weighted before the logarithm, not as decibels: scores 0.001, 0.002 and 0.002
  // give 0.0008 + 0.0004 = 0.0012, about 29.2 dB. One identical plane therefore does not make the
  // total infinite.
  values.all = scoreDb(values.score[0] * .8 + .1 * (values.score[1] + values.score[2]));
  return values;
}

// The three planes' stripes go in one batch each way.
template <typename Sample>
void preparePsnrHvsOriginal(const PsnrHvsConfig& config, const PlaneView<Sample> planes[3],
                            const PsnrHvsKernels& kernels, PsnrHvsOriginal& original) {
  // Unlike measurePsnrHvs, this does not test the config, so three views must be present. A plane
  // under 8 samples in either direction has no blocks to transform.
  const int all[3] = {0, 1, 2};
  preparePlanes(config, all, 3, planes, kernels, original.planes);
}

template <typename Sample>
PsnrHvsValues measurePsnrHvs(const PsnrHvsConfig& config, const PsnrHvsOriginal& original,
                             const PlaneView<Sample> planes[3], const PsnrHvsKernels& kernels,
                             PsnrHvsScratch& scratch) {
  // Tested before any work, so no plane without blocks reaches the division in finishScore.
  if (!psnrHvsDefined(config)) return PsnrHvsValues();
  const int all[3] = {0, 1, 2};
  const PsnrHvsPlaneState* states[3] = {&original.planes[0], &original.planes[1],
                                        &original.planes[2]};
  double score[3];
  measurePlanes(config, all, 3, states, planes, kernels, scratch, score);
  return psnrHvsValues(config, score);
}

template <typename Sample>
PsnrHvsValues measurePsnrHvs(const PsnrHvsConfig& config, const PsnrHvsOriginal& original,
                             const PlaneView<Sample> planes[3], const PsnrHvsKernels& kernels) {
  // Lives for this call only, so with several threads the term lists are allocated anew each time.
  // For a run of frames, pass a scratch that is kept.
  PsnrHvsScratch scratch;
  return measurePsnrHvs(config, original, planes, kernels, scratch);
}

// The template bodies are in a .cpp, so callers elsewhere can link only the instances listed from
// here on. Another sample type would need entries here and its own specialisations of coefficients
// and rowKernels.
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
                                               const PlaneView<uint8_t>[3], const PsnrHvsKernels&,
                                               PsnrHvsScratch&);
template PsnrHvsValues measurePsnrHvs<uint16_t>(const PsnrHvsConfig&, const PsnrHvsOriginal&,
                                                const PlaneView<uint16_t>[3], const PsnrHvsKernels&,
                                                PsnrHvsScratch&);
template PsnrHvsValues measurePsnrHvs<uint8_t>(const PsnrHvsConfig&, const PsnrHvsOriginal&,
                                               const PlaneView<uint8_t>[3], const PsnrHvsKernels&);
template PsnrHvsValues measurePsnrHvs<uint16_t>(const PsnrHvsConfig&, const PsnrHvsOriginal&,
                                                const PlaneView<uint16_t>[3],
                                                const PsnrHvsKernels&);
