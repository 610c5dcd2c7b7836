#include "measure/vif.h"

#include <cstring>

#include "measure/vif_kernels.h"

// The frame loop of integer VIF, as libvmaf runs it (integer_vif.c): at
// each scale, a vertical then a horizontal pass of that scale's filter over
// the mirrored image gives the local means, variances and covariance; the
// next scale is the image filtered with the next scale's filter, kept at
// even rows and columns. Borders mirror without repeating the edge sample.

namespace {

// Row buffers: values before [0] and after [width - 1] hold the mirror and
// the vector kernels' overreach.
constexpr int32_t kMargin = 32;

int mirrored(int r, int size) {
  if (r < 0) return -r;
  if (r > size - 1) return 2 * (size - 1) - r;
  return r;
}

template <typename Sample>
PlaneView<Sample> viewOf(const Sample* data, int32_t width, int32_t height) {
  PlaneView<Sample> view;
  view.data = data;
  view.stride = width;
  view.width = width;
  view.height = height;
  return view;
}

// Row pointers of the vertical filter around row i.
template <typename Sample>
void tapRows(const PlaneView<Sample>& image, int32_t i, int taps, const Sample** rows) {
  const int half = taps / 2;
  for (int k = 0; k < taps; ++k)
    rows[k] = image.data + image.stride * mirrored(i - half + k, image.height);
}

void verticalMean(const VifKernels& k, const uint8_t* const* rows, const uint16_t* coeff, int taps,
                  int32_t width, int shift, int16_t* mean) {
  k.verticalMean8(rows, coeff, taps, width, shift, mean);
}
void verticalMean(const VifKernels& k, const uint16_t* const* rows, const uint16_t* coeff, int taps,
                  int32_t width, int shift, int16_t* mean) {
  k.verticalMean16(rows, coeff, taps, width, shift, mean);
}
void verticalOriginal(const VifKernels& k, const uint8_t* const* rows, const uint16_t* coeff,
                      int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square) {
  k.verticalOriginal8(rows, coeff, taps, width, shift, mean, square);
}
void verticalOriginal(const VifKernels& k, const uint16_t* const* rows, const uint16_t* coeff,
                      int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square) {
  k.verticalOriginal16(rows, coeff, taps, width, shift, mean, square);
}
void verticalPair(const VifKernels& k, const uint8_t* const* org, const uint8_t* const* dis,
                  const uint16_t* coeff, int taps, int32_t width, VifShift shift, int16_t* mean,
                  VifWideRow square, VifWideRow cross) {
  k.verticalPair8(org, dis, coeff, taps, width, shift, mean, square, cross);
}
void verticalPair(const VifKernels& k, const uint16_t* const* org, const uint16_t* const* dis,
                  const uint16_t* coeff, int taps, int32_t width, VifShift shift, int16_t* mean,
                  VifWideRow square, VifWideRow cross) {
  k.verticalPair16(org, dis, coeff, taps, width, shift, mean, square, cross);
}

VifShift scaleShift(int bits, int scale) {
  VifShift shift;
  if (scale == 0) {
    shift.mu = bits;
    shift.sq = 2 * (bits - 8);
  }
  return shift;
}

// Six rows of 16-bit values with their margins, and three of 32-bit ones.
struct RowSet {
  int16_t* mean;
  VifWideRow square;
  VifWideRow cross;
  int16_t* decimate;
  uint32_t* mu;
  uint32_t* filteredSquare;
  uint32_t* filteredCross;
};

RowSet rowSet(int32_t width, std::vector<int16_t>* rows, std::vector<uint32_t>* filtered) {
  const size_t stride = static_cast<size_t>(width) + 2 * kMargin;
  if (rows->size() < 6 * stride) rows->assign(6 * stride, 0);
  const size_t stride32 = static_cast<size_t>(width) + kMargin;
  if (filtered->size() < 3 * stride32) filtered->assign(3 * stride32, 0);
  int16_t* base = rows->data() + kMargin;
  RowSet set;
  set.mean = base;
  set.square = {base + stride, base + 2 * stride};
  set.cross = {base + 3 * stride, base + 4 * stride};
  set.decimate = base + 5 * stride;
  set.mu = filtered->data();
  set.filteredSquare = filtered->data() + stride32;
  set.filteredCross = filtered->data() + 2 * stride32;
  return set;
}

// Row r of the next scale from the image at this one: the next scale's
// filter at row 2r, kept at even columns.
template <typename Sample>
void decimateRow(const VifKernels& k, const PlaneView<Sample>& image, int scale, int bits,
                 int32_t r, const void** taps, int16_t* meanRow, uint16_t* out) {
  const int next = scale + 1;
  const int count = kVifFilterTaps[next];
  const Sample** rows = reinterpret_cast<const Sample**>(taps);
  tapRows(image, 2 * r, count, rows);
  verticalMean(k, rows, kVifFilter[next], count, image.width, scaleShift(bits, scale).mu, meanRow);
  vifMirrorRow(meanRow, image.width, count / 2);
  k.horizontalDecimate(meanRow, kVifFilter[next], count, image.width / 2, out);
}

template <typename Sample>
void prepareScale(const VifKernels& k, const PlaneView<Sample>& image, int scale, int bits,
                  VifOriginal* o, const RowSet& rows, const void** taps) {
  const int count = kVifFilterTaps[scale];
  const uint16_t* coeff = kVifFilter[scale];
  const VifShift shift = scaleShift(bits, scale);
  const int32_t w = image.width, h = image.height;
  std::vector<uint32_t>& mu = o->mu[scale];
  std::vector<int32_t>& sigma = o->sigma[scale];
  mu.resize(static_cast<size_t>(w) * h);
  sigma.resize(static_cast<size_t>(w) * h);
  int64_t denLog = 0, denNonLog = 0;
  const Sample** rowPointers = reinterpret_cast<const Sample**>(taps);
  for (int32_t i = 0; i < h; ++i) {
    tapRows(image, i, count, rowPointers);
    verticalOriginal(k, rowPointers, coeff, count, w, shift, rows.mean, rows.square);
    vifMirrorRow(rows.mean, w, count / 2);
    vifMirrorRow(rows.square.hi, w, count / 2);
    vifMirrorRow(rows.square.lo, w, count / 2);
    uint32_t* muRow = mu.data() + static_cast<size_t>(w) * i;
    k.horizontalMean(rows.mean, coeff, count, w, muRow);
    k.horizontalWide({rows.square.hi, rows.square.lo}, coeff, count, w, rows.filteredSquare);
    k.originalStatistics(muRow, rows.filteredSquare, w, sigma.data() + static_cast<size_t>(w) * i,
                         &denLog, &denNonLog);
  }
  o->denLog[scale] = denLog;
  o->denNonLog[scale] = denNonLog;
  if (scale + 1 < kVifScales) {
    std::vector<uint16_t>& next = o->image[scale + 1];
    const int32_t nw = w / 2, nh = h / 2;
    next.resize(static_cast<size_t>(nw) * nh);
    for (int32_t r = 0; r < nh; ++r)
      decimateRow(k, image, scale, bits, r, taps, rows.decimate,
                  next.data() + static_cast<size_t>(nw) * r);
  }
}

template <typename Sample>
void measureScale(const VifKernels& k, const PlaneView<Sample>& org, const PlaneView<Sample>& dis,
                  int scale, const VifConfig& config, const VifOriginal& o, const RowSet& rows,
                  const void** taps, std::vector<uint16_t>* next, const double* limits,
                  int limitCount, VifScores* scores) {
  const int count = kVifFilterTaps[scale];
  const uint16_t* coeff = kVifFilter[scale];
  const VifShift shift = scaleShift(config.bits, scale);
  const int32_t w = dis.width, h = dis.height;
  const Sample** orgRows = reinterpret_cast<const Sample**>(taps);
  const Sample** disRows = orgRows + 17;
  for (int32_t i = 0; i < h; ++i) {
    tapRows(org, i, count, orgRows);
    tapRows(dis, i, count, disRows);
    verticalPair(k, orgRows, disRows, coeff, count, w, shift, rows.mean, rows.square, rows.cross);
    vifMirrorRow(rows.mean, w, count / 2);
    vifMirrorRow(rows.square.hi, w, count / 2);
    vifMirrorRow(rows.square.lo, w, count / 2);
    vifMirrorRow(rows.cross.hi, w, count / 2);
    vifMirrorRow(rows.cross.lo, w, count / 2);
    k.horizontalMean(rows.mean, coeff, count, w, rows.mu);
    k.horizontalWide({rows.square.hi, rows.square.lo}, coeff, count, w, rows.filteredSquare);
    k.horizontalWide({rows.cross.hi, rows.cross.lo}, coeff, count, w, rows.filteredCross);
    const size_t at = static_cast<size_t>(w) * i;
    for (int l = 0; l < limitCount; ++l)
      k.pairStatistics(o.mu[scale].data() + at, o.sigma[scale].data() + at, rows.mu,
                       rows.filteredSquare, rows.filteredCross, w, limits[l],
                       &scores[l].sums[scale]);
  }
  for (int l = 0; l < limitCount; ++l) {
    scores[l].sums[scale].denLog = o.denLog[scale];
    scores[l].sums[scale].denNonLog = o.denNonLog[scale];
  }
  if (next) {
    const int32_t nw = w / 2, nh = h / 2;
    next->resize(static_cast<size_t>(nw) * nh);
    for (int32_t r = 0; r < nh; ++r)
      decimateRow(k, dis, scale, config.bits, r, taps + 34, rows.decimate,
                  next->data() + static_cast<size_t>(nw) * r);
  }
}

bool sameGeometry(const VifConfig& a, const VifConfig& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

}  // namespace

bool vifDefined(const VifConfig& config) {
  const bool depth =
      config.bits == 8 || config.bits == 10 || config.bits == 12 || config.bits == 16;
  return depth && config.width >= 16 && config.height >= 16 && config.gainLimit >= 1.0 &&
         config.gainLimit <= kVifDefaultGainLimit;
}

int32_t vifScaleWidth(const VifConfig& config, int scale) { return config.width >> scale; }
int32_t vifScaleHeight(const VifConfig& config, int scale) { return config.height >> scale; }

void vifScaleScore(const VifSums& sums, float* num, float* den, double* score) {
  // libvmaf's formula and order: double sums rounded to float, float quotient.
  *num = static_cast<float>(sums.numLog / 2048.0 +
                            (sums.denNonLog - (sums.numNonLog / 16384.0) / 65025.0));
  *den = static_cast<float>(sums.denLog / 2048.0 + sums.denNonLog);
  *score = static_cast<double>(*num / *den);
}

template <typename Sample>
void prepareVifOriginal(const VifConfig& config, const PlaneView<Sample>& luma, VifOriginal* o) {
  o->config = config;
  o->defined = vifDefined(config) && luma.width == config.width && luma.height == config.height &&
               (sizeof(Sample) == 1) == (config.bits == 8);
  if (!o->defined) return;
  const VifKernels k = activeVifKernels();
  const int32_t w = config.width, h = config.height;
  // Scale 0 is kept as it came, for the products with each reconstruction.
  PlaneView<Sample> image;
  if constexpr (sizeof(Sample) == 1) {
    o->samples8.resize(static_cast<size_t>(w) * h);
    for (int32_t i = 0; i < h; ++i)
      std::memcpy(o->samples8.data() + static_cast<size_t>(w) * i, luma.data + luma.stride * i,
                  static_cast<size_t>(w));
    image = viewOf(o->samples8.data(), w, h);
  } else {
    o->image[0].resize(static_cast<size_t>(w) * h);
    for (int32_t i = 0; i < h; ++i)
      std::memcpy(o->image[0].data() + static_cast<size_t>(w) * i, luma.data + luma.stride * i,
                  static_cast<size_t>(w) * sizeof(uint16_t));
    image = viewOf(o->image[0].data(), w, h);
  }
  std::vector<int16_t> rowBuffer;
  std::vector<uint32_t> filtered;
  const void* taps[17];
  const RowSet rows = rowSet(w, &rowBuffer, &filtered);
  prepareScale(k, image, 0, config.bits, o, rows, taps);
  for (int s = 1; s < kVifScales; ++s)
    prepareScale(k, viewOf(o->image[s].data(), w >> s, h >> s), s, config.bits, o, rows, taps);
}

template <typename Sample>
VifOriginal prepareVifOriginal(const VifConfig& config, const PlaneView<Sample>& luma) {
  VifOriginal o;
  prepareVifOriginal(config, luma, &o);
  return o;
}

template <typename Sample>
void measureVifLimits(const VifConfig& config, const VifOriginal& original,
                      const PlaneView<Sample>& reconstruction, const double* gainLimits, int count,
                      VifScratch* scratch, VifScores* scores) {
  for (int l = 0; l < count; ++l) scores[l] = VifScores();
  bool limitsDefined = count > 0;
  for (int l = 0; l < count; ++l) {
    VifConfig each = config;
    each.gainLimit = gainLimits[l];
    limitsDefined = limitsDefined && vifDefined(each);
  }
  if (!limitsDefined || !original.defined || !sameGeometry(config, original.config) ||
      reconstruction.width != config.width || reconstruction.height != config.height ||
      (sizeof(Sample) == 1) != (config.bits == 8))
    return;
  const VifKernels k = activeVifKernels();
  const int32_t w = config.width, h = config.height;
  const RowSet rows = rowSet(w, &scratch->rows, &scratch->filtered);
  if (scratch->taps.size() < 3 * 17) scratch->taps.resize(3 * 17);
  const void** taps = scratch->taps.data();
  PlaneView<Sample> org;
  if constexpr (sizeof(Sample) == 1)
    org = viewOf(original.samples8.data(), w, h);
  else
    org = viewOf(original.image[0].data(), w, h);
  measureScale(k, org, reconstruction, 0, config, original, rows, taps, &scratch->image[1],
               gainLimits, count, scores);
  for (int s = 1; s < kVifScales; ++s) {
    const int32_t sw = w >> s, sh = h >> s;
    measureScale(k, viewOf(original.image[s].data(), sw, sh),
                 viewOf(scratch->image[s].data(), sw, sh), s, config, original, rows, taps,
                 s + 1 < kVifScales ? &scratch->image[s + 1] : nullptr, gainLimits, count, scores);
  }
  for (int l = 0; l < count; ++l) {
    for (int s = 0; s < kVifScales; ++s)
      vifScaleScore(scores[l].sums[s], &scores[l].num[s], &scores[l].den[s], &scores[l].scale[s]);
    scores[l].defined = true;
  }
}

template <typename Sample>
VifScores measureVif(const VifConfig& config, const VifOriginal& original,
                     const PlaneView<Sample>& reconstruction, VifScratch* scratch) {
  VifScores scores;
  measureVifLimits(config, original, reconstruction, &config.gainLimit, 1, scratch, &scores);
  return scores;
}

template VifOriginal prepareVifOriginal<uint8_t>(const VifConfig&, const PlaneView<uint8_t>&);
template VifOriginal prepareVifOriginal<uint16_t>(const VifConfig&, const PlaneView<uint16_t>&);
template void prepareVifOriginal<uint8_t>(const VifConfig&, const PlaneView<uint8_t>&,
                                          VifOriginal*);
template void prepareVifOriginal<uint16_t>(const VifConfig&, const PlaneView<uint16_t>&,
                                           VifOriginal*);
template VifScores measureVif<uint8_t>(const VifConfig&, const VifOriginal&,
                                       const PlaneView<uint8_t>&, VifScratch*);
template VifScores measureVif<uint16_t>(const VifConfig&, const VifOriginal&,
                                        const PlaneView<uint16_t>&, VifScratch*);
template void measureVifLimits<uint8_t>(const VifConfig&, const VifOriginal&,
                                        const PlaneView<uint8_t>&, const double*, int, VifScratch*,
                                        VifScores*);
template void measureVifLimits<uint16_t>(const VifConfig&, const VifOriginal&,
                                         const PlaneView<uint16_t>&, const double*, int,
                                         VifScratch*, VifScores*);
