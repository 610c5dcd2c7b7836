/*
 * Scores a reconstructed luma plane against an original in two phases. The first fills a
 * VifOriginal with the original's local means, variances, downscaled images and denominator sums;
 * the second filters the reconstruction scale by scale, combines it with those stored planes and
 * turns the numerator sums into one score per scale and gain limit. Within a scale, stripes of
 * rows run as tasks that take row buffers by slot and leave their sums in an entry of their own.
 * Scales run in ascending order, because the tasks of one scale also write the image the next one
 * reads.
 */
#include "measure/vif.h"

#include <algorithm>
#include <cstring>

#include "base/task_pool.h"
#include "measure/vif_kernels.h"
#include "measure/vmaf_metric_scratch.h"

// The frame loop of integer VIF, as libvmaf runs it (integer_vif.c): at
// each scale, a vertical then a horizontal pass of that scale's filter over
// the mirrored image gives the local means, variances and covariance; the
// next scale is the image filtered with the next scale's filter, kept at
// even rows and columns. Borders mirror without repeating the edge sample.

namespace {

// Row buffers: values before [0] and after [width - 1] hold the mirror and
// the vector kernels' overreach.
constexpr int32_t kMargin = 32;

// Reflects an index once about the first or last sample: -1 becomes 1, and with size 1080 the
// index 1080 becomes 1078. One reflection is enough only while the overshoot is at most size - 1,
// so the smallest scale must be at least half a filter plus one sample high.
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
  // Only pointers are gathered, and near the top and bottom several entries name the same row.
  // With 9 taps around row 0, entries 0 to 3 point at rows 4 to 1 and entry 4 at row 0 itself.
  const int half = taps / 2;
  for (int k = 0; k < taps; ++k)
    rows[k] = image.data + image.stride * mirrored(i - half + k, image.height);
}

// These overloads pick the 8-bit or 16-bit kernel from the type of the row pointers, so the
// templates below need no branch on the sample type.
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

// Only scale 0 depends on the source depth: 8 bits give mu 8 and sq 0, 10 bits give 10 and 4. The
// later scales are 16-bit filtered images whatever the source was, so they ignore bits and keep
// the values VifShift starts with.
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

// Carves the row buffers for one width out of two vectors that only grow. Old contents can remain,
// so each row has to be written before it is read, and a later call on the same vectors can move
// or re-divide the storage under an earlier RowSet.
RowSet rowSet(int32_t width, std::vector<int16_t>* rows, std::vector<uint32_t>* filtered) {
  // Width 1920 gives a stride of 1984, with 32 spare values on each side of a row; base starts
  // past the first margin.
  const size_t stride = static_cast<size_t>(width) + 2 * kMargin;
  if (rows->size() < 6 * stride) rows->assign(6 * stride, 0);
  // The 32-bit rows have spare room only after their end, since they are outputs of the horizontal
  // pass and are not mirrored.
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
  // The filter is the next scale's but the shift is this scale's, because the shift depends on the
  // depth of the samples being read.
  const int next = scale + 1;
  const int count = kVifFilterTaps[next];
  const Sample** rows = reinterpret_cast<const Sample**>(taps);
  tapRows(image, 2 * r, count, rows);
  verticalMean(k, rows, kVifFilter[next], count, image.width, scaleShift(bits, scale).mu, meanRow);
  vifMirrorRow(meanRow, image.width, count / 2);
  k.horizontalDecimate(meanRow, kVifFilter[next], count, image.width / 2, out);
}

// Stripe t of a scale of h rows: rows [first, end) of it, and rows
// [first / 2, end / 2) of the next scale's h / 2.
struct StripeRows {
  int32_t first, end;
};
// The last stripe is cut at h. Halving both bounds still covers the next scale without gap or
// overlap, as one stripe's end is the next one's first.
StripeRows stripeRows(size_t t, int32_t h) {
  const int32_t first = static_cast<int32_t>(t) * kVifStripeRows;
  return {first, std::min(h, first + kVifStripeRows)};
}
size_t stripeCount(int32_t h) {
  return static_cast<size_t>((h + kVifStripeRows - 1) / kVifStripeRows);
}

// The list grows but does not shrink, so one call with the full height also serves the smaller
// scales, which have no more stripes than that.
void sizeStripes(std::vector<VifStripe>* stripes, int32_t h, size_t limits) {
  if (stripes->size() < stripeCount(h)) stripes->resize(stripeCount(h));
  for (VifStripe& stripe : *stripes) stripe.sums.resize(limits);
}

// The next scale's rows of stripe t, from the image at this one.
template <typename Sample>
void decimateStripe(const VifKernels& k, const PlaneView<Sample>& image, int scale, int bits,
                    const StripeRows& rows, const RowSet& set, const void** taps,
                    std::vector<uint16_t>* next) {
  const int32_t nw = image.width / 2;
  for (int32_t r = rows.first / 2; r < rows.end / 2; ++r)
    decimateRow(k, image, scale, bits, r, taps, set.decimate,
                next->data() + static_cast<size_t>(nw) * r);
}

// One scale of the original, its stripes on the task pool.
template <typename Sample>
struct PrepareJob {
  const VifKernels* k;
  PlaneView<Sample> image;
  int scale;
  int bits;
  VifOriginal* o;
  ScratchClaims* claims;
};

// Filters the stripe's rows into the mean and sigma planes and adds up its denominators. The taps
// may reach into rows of neighbouring stripes, which works because the image is only read while
// its scale runs.
template <typename Sample>
void prepareStripe(void* context, size_t t) {
  const auto& job = *static_cast<const PrepareJob<Sample>*>(context);
  const VifKernels& k = *job.k;
  const PlaneView<Sample>& image = job.image;
  const int scale = job.scale;
  VifOriginal* o = job.o;
  VifStripe& stripe = o->stripes[t];
  const ScratchSlot slot(job.claims);
  VifRows& buffers = o->rows[slot.index()];
  const int count = kVifFilterTaps[scale];
  const uint16_t* coeff = kVifFilter[scale];
  const VifShift shift = scaleShift(job.bits, scale);
  const int32_t w = image.width;
  const RowSet rows = rowSet(w, &buffers.rows, &buffers.filtered);
  const StripeRows range = stripeRows(t, image.height);
  int64_t denLog = 0, denNonLog = 0;
  const Sample** rowPointers = reinterpret_cast<const Sample**>(buffers.taps);
  for (int32_t i = range.first; i < range.end; ++i) {
    tapRows(image, i, count, rowPointers);
    verticalOriginal(k, rowPointers, coeff, count, w, shift, rows.mean, rows.square);
    // The horizontal pass reads count / 2 values beyond each end, so all three rows need their
    // mirror first.
    vifMirrorRow(rows.mean, w, count / 2);
    vifMirrorRow(rows.square.hi, w, count / 2);
    vifMirrorRow(rows.square.lo, w, count / 2);
    const size_t at = static_cast<size_t>(w) * i;
    uint32_t* muRow = o->mu[scale].data() + at;
    k.horizontalMean(rows.mean, coeff, count, w, muRow);
    k.horizontalWide({rows.square.hi, rows.square.lo}, coeff, count, w, rows.filteredSquare);
    k.originalStatistics(muRow, rows.filteredSquare, w, o->sigma[scale].data() + at, &denLog,
                         &denNonLog);
  }
  stripe.denLog = denLog;
  stripe.denNonLog = denNonLog;
  if (scale + 1 < kVifScales)
    decimateStripe(k, image, scale, job.bits, range, rows, buffers.taps, &o->image[scale + 1]);
}

template <typename Sample>
void prepareScale(const VifKernels& k, const PlaneView<Sample>& image, int scale, int bits,
                  VifOriginal* o) {
  const int32_t w = image.width, h = image.height;
  // Outputs are sized before the tasks start, because the tasks write through pointers into these
  // vectors and a resize could move them.
  o->mu[scale].resize(static_cast<size_t>(w) * h);
  o->sigma[scale].resize(static_cast<size_t>(w) * h);
  if (scale + 1 < kVifScales) o->image[scale + 1].resize(static_cast<size_t>(w / 2) * (h / 2));
  if (o->rows.size() < scratchSlotCount()) o->rows.resize(scratchSlotCount());
  ScratchClaims claims(scratchSlotCount());
  PrepareJob<Sample> job = {&k, image, scale, bits, o, &claims};
  const size_t stripes = stripeCount(h);
  // job and claims live in this stack frame and the loop below reads the stripes' sums, so the
  // tasks must have finished when runTasks returns.
  runTasks(stripes, prepareStripe<Sample>, &job);
  o->denLog[scale] = 0;
  o->denNonLog[scale] = 0;
  for (size_t t = 0; t < stripes; ++t) {
    o->denLog[scale] += o->stripes[t].denLog;
    o->denNonLog[scale] += o->stripes[t].denNonLog;
  }
}

// One scale of a reconstruction against the original's, its stripes on the
// task pool; each stripe's numerator sums per gain limit are its own.
template <typename Sample>
struct MeasureJob {
  const VifKernels* k;
  PlaneView<Sample> org, dis;
  int scale;
  int bits;
  const VifOriginal* o;
  std::vector<VifStripe>* stripes;
  std::vector<VifRows>* rows;
  ScratchClaims* claims;
  std::vector<uint16_t>* next;  // the reconstruction's next scale, or nullptr
  const double* limits;
  int limitCount;
};

// Takes the original's means and variances from VifOriginal and filters only the reconstruction's
// mean and square and the product of the two images, for which the original's samples are still
// needed.
template <typename Sample>
void measureStripe(void* context, size_t t) {
  const auto& job = *static_cast<const MeasureJob<Sample>*>(context);
  const VifKernels& k = *job.k;
  const PlaneView<Sample>& org = job.org;
  const PlaneView<Sample>& dis = job.dis;
  const int scale = job.scale;
  const VifOriginal& o = *job.o;
  VifStripe& stripe = (*job.stripes)[t];
  const ScratchSlot slot(job.claims);
  VifRows& buffers = (*job.rows)[slot.index()];
  const int count = kVifFilterTaps[scale];
  const uint16_t* coeff = kVifFilter[scale];
  const VifShift shift = scaleShift(job.bits, scale);
  const int32_t w = dis.width;
  const RowSet rows = rowSet(w, &buffers.rows, &buffers.filtered);
  const StripeRows range = stripeRows(t, dis.height);
  const Sample** orgRows = reinterpret_cast<const Sample**>(buffers.taps);
  // Both pointer lists share one array, the original's in the first 17 entries, so a filter can
  // have at most 17 taps.
  const Sample** disRows = orgRows + 17;
  // Cleared here because the entries are reused from scale to scale and pairStatistics adds to
  // them.
  for (int l = 0; l < job.limitCount; ++l) stripe.sums[l] = VifSums();
  for (int32_t i = range.first; i < range.end; ++i) {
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
    // The filtered rows do not depend on the gain limit, so further limits repeat only this step.
    for (int l = 0; l < job.limitCount; ++l)
      k.pairStatistics(o.mu[scale].data() + at, o.sigma[scale].data() + at, rows.mu,
                       rows.filteredSquare, rows.filteredCross, w, job.limits[l], &stripe.sums[l]);
  }
  if (job.next) decimateStripe(k, dis, scale, job.bits, range, rows, buffers.taps, job.next);
}

template <typename Sample>
void measureScale(const VifKernels& k, const PlaneView<Sample>& org, const PlaneView<Sample>& dis,
                  int scale, const VifConfig& config, const VifOriginal& o, VifScratch* scratch,
                  std::vector<uint16_t>* next, const double* limits, int limitCount,
                  VifScores* scores) {
  const int32_t w = dis.width, h = dis.height;
  if (next) next->resize(static_cast<size_t>(w / 2) * (h / 2));
  if (scratch->rows.size() < scratchSlotCount()) scratch->rows.resize(scratchSlotCount());
  ScratchClaims claims(scratchSlotCount());
  std::vector<VifStripe>* stripes = &scratch->stripes;
  MeasureJob<Sample> job = {&k,          org,  dis,     scale,
                            config.bits, &o,   stripes, &scratch->rows,
                            &claims,     next, limits,  limitCount};
  const size_t count = stripeCount(h);
  runTasks(count, measureStripe<Sample>, &job);
  for (int l = 0; l < limitCount; ++l) {
    // The scores have to arrive zeroed, as measureVifLimits hands them over, because the stripes'
    // sums are added on.
    VifSums& sums = scores[l].sums[scale];
    for (size_t t = 0; t < count; ++t) {
      sums.numLog += (*stripes)[t].sums[l].numLog;
      sums.numNonLog += (*stripes)[t].sums[l].numNonLog;
    }
    // The denominators depend on the original alone, so each limit gets the same pair.
    sums.denLog = o.denLog[scale];
    sums.denNonLog = o.denNonLog[scale];
  }
}

// The gain limit is not compared, because the prepared planes and sums do not depend on it; one
// original can serve several limits.
bool sameGeometry(const VifConfig& a, const VifConfig& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

}  // namespace

// A side of 16 still leaves 2 samples after three halvings. Both ends of the gain range are
// allowed, and a NaN limit fails the comparisons, so it counts as undefined.
bool vifDefined(const VifConfig& config) {
  const bool depth =
      config.bits == 8 || config.bits == 10 || config.bits == 12 || config.bits == 16;
  return depth && config.width >= 16 && config.height >= 16 && config.gainLimit >= 1.0 &&
         config.gainLimit <= kVifDefaultGainLimit;
}

// Shifting gives the same size as halving and rounding down once per scale, as the decimation
// does: 1080, 540, 270, 135.
int32_t vifScaleWidth(const VifConfig& config, int scale) { return config.width >> scale; }
int32_t vifScaleHeight(const VifConfig& config, int scale) { return config.height >> scale; }

// With numLog 4096, numNonLog 0, denLog 6144 and denNonLog 3, num is 2 + 3 = 5, den is 3 + 3 = 6
// and the score is about 0.833. A numNonLog above 0 lowers the numerator only.
void vifScaleScore(const VifSums& sums, float* num, float* den, double* score) {
  // libvmaf's formula and order: double sums rounded to float, float quotient.
  *num = static_cast<float>(sums.numLog / 2048.0 +
                            (sums.denNonLog - (sums.numNonLog / 16384.0) / 65025.0));
  *den = static_cast<float>(sums.denLog / 2048.0 + sums.denNonLog);
  *score = static_cast<double>(*num / *den);
}

// On unusable input only config and defined are updated and the planes keep whatever they held, so
// readers must check defined first.
template <typename Sample>
void prepareVifOriginal(const VifConfig& config, const PlaneView<Sample>& luma, VifOriginal* o) {
  o->config = config;
  o->defined = vifDefined(config) && luma.width == config.width && luma.height == config.height &&
               (sizeof(Sample) == 1) == (config.bits == 8);
  if (!o->defined) return;
  const VifKernels k = activeVifKernels();
  const int32_t w = config.width, h = config.height;
  // Scale 0 is kept as it came, for the products with each reconstruction.
  const PlaneView<Sample> image = keepVifOriginalLuma(config, luma, o);
  sizeStripes(&o->stripes, h, 0);
  prepareScale(k, image, 0, config.bits, o);
  for (int s = 1; s < kVifScales; ++s)
    prepareScale(k, viewOf(o->image[s].data(), w >> s, h >> s), s, config.bits, o);
}

// Keeps the luma inside the VifOriginal without row padding and returns a view into it, valid
// until that vector is resized or destroyed. 8-bit samples go to samples8, wider ones straight to
// image[0].
template <typename Sample>
PlaneView<Sample> keepVifOriginalLuma(const VifConfig& config, const PlaneView<Sample>& luma,
                                      VifOriginal* o) {
  const int32_t w = config.width, h = config.height;
  std::vector<Sample>* kept;
  if constexpr (sizeof(Sample) == 1)
    kept = &o->samples8;
  else
    kept = &o->image[0];
  // A caller that has already filled the kept buffer with packed rows gets its view without a
  // copy.
  if (luma.data != kept->data() || luma.stride != w) {
    kept->resize(static_cast<size_t>(w) * h);
    for (int32_t i = 0; i < h; ++i)
      std::memcpy(kept->data() + static_cast<size_t>(w) * i, luma.data + luma.stride * i,
                  static_cast<size_t>(w) * sizeof(Sample));
  }
  return viewOf(kept->data(), w, h);
}

template <typename Sample>
VifOriginal prepareVifOriginal(const VifConfig& config, const PlaneView<Sample>& luma) {
  VifOriginal o;
  prepareVifOriginal(config, luma, &o);
  return o;
}

// Measures one reconstruction for several gain limits in one pass over the scales. The original is
// only read, but scratch is overwritten, so calls running at the same time need a scratch each.
template <typename Sample>
void measureVifLimits(const VifConfig& config, const VifOriginal& original,
                      const PlaneView<Sample>& reconstruction, const double* gainLimits, int count,
                      VifScratch* scratch, VifScores* scores) {
  // Done before the checks, so that an early return leaves fresh scores rather than those of an
  // earlier call.
  for (int l = 0; l < count; ++l) scores[l] = VifScores();
  // An empty list or a single unusable limit stops the measurement for all limits, not just for
  // that one.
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
  sizeStripes(&scratch->stripes, h, static_cast<size_t>(count));
  PlaneView<Sample> org;
  if constexpr (sizeof(Sample) == 1)
    org = viewOf(original.samples8.data(), w, h);
  else
    org = viewOf(original.image[0].data(), w, h);
  // Scale 0 reads the reconstruction where the caller holds it; its smaller images go to scratch,
  // from image[1] on.
  measureScale(k, org, reconstruction, 0, config, original, scratch, &scratch->image[1], gainLimits,
               count, scores);
  for (int s = 1; s < kVifScales; ++s) {
    const int32_t sw = w >> s, sh = h >> s;
    // From here on both images are uint16_t, even for 8-bit input, so the 16-bit instantiation
    // runs.
    measureScale(k, viewOf(original.image[s].data(), sw, sh),
                 viewOf(scratch->image[s].data(), sw, sh), s, config, original, scratch,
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

// The template bodies are in this file, so other files can link only to the two sample types
// instantiated here.
template PlaneView<uint8_t> keepVifOriginalLuma<uint8_t>(const VifConfig&,
                                                         const PlaneView<uint8_t>&, VifOriginal*);
template PlaneView<uint16_t> keepVifOriginalLuma<uint16_t>(const VifConfig&,
                                                           const PlaneView<uint16_t>&,
                                                           VifOriginal*);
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
