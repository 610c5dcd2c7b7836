// Integer ADM as libvmaf computes it (feature "adm", its default options).
// Constants are libvmaf's (BSD-2-Clause-Patent): the Watson et al. 1997
// noise-floor model for luma (their Table IV, subject "sfl") with the 7-9
// basis amplitudes (Table V), and libvmaf's fixed-point shifts and rounding,
// including its quirks (noted where they occur).
#include "measure/adm.h"

#include <math.h>

#include <algorithm>
#include <cstdlib>

#include "base/task_pool.h"
#include "measure/adm_kernels.h"
#include "measure/adm_scales.h"
#include "measure/vmaf_metric_scratch.h"

static_assert(kAdmMaxVariants == kAdmMaxGains, "one set of decoupled rows per variant");

namespace {

// Output rows of a wavelet task, and region rows of a task of the sums: the
// stripes are the same whatever the number of threads.
constexpr int32_t kWaveletStripeRows = 16;
constexpr int32_t kSumStripeRows = 32;

// Only grows, so buffers are reused from frame to frame. A vector may therefore be longer than the
// current plane needs: take extents from width, height and stride, not from size().
template <typename T>
void ensureSize(std::vector<T>* v, size_t n) {
  if (v->size() < n) v->resize(n);
}

// Rounds up: 135 rows in stripes of 16 give 9 tasks, and no rows give none.
size_t stripeCount(int32_t rows, int32_t stripeRows) {
  return static_cast<size_t>((rows + stripeRows - 1) / stripeRows);
}
AdmRows stripeOf(size_t t, int32_t first, int32_t end, int32_t stripeRows) {
  // The last stripe is cut at end: for 135 rows, task 8 covers rows 128 to 134.
  const int32_t begin = first + static_cast<int32_t>(t) * stripeRows;
  return {begin, std::min(end, begin + stripeRows)};
}

// ---- wavelet ------------------------------------------------------------

template <typename Sample>
struct Wavelet0Job {
  const AdmKernels* k;
  PlaneView<Sample> src;
  int bits;
  AdmBands<int16_t>* out;
  // One entry for each scratch slot, picked by the index of the slot a task claims.
  std::vector<AdmRowBuffers>* buffers;
  ScratchClaims* claims;
};

// Makes one stripe of scale 0's rows. Each output row filters four source rows vertically into a
// low and a high row, then filters those horizontally into the four bands. Tasks write separate
// output rows and share only the source, which they read.
template <typename Sample>
void wavelet0Stripe(void* context, size_t t) {
  const auto& job = *static_cast<const Wavelet0Job<Sample>*>(context);
  const AdmKernels& k = *job.k;
  const PlaneView<Sample>& src = job.src;
  AdmBands<int16_t>* out = job.out;
  const int32_t w = src.width, h = src.height;
  const ScratchSlot slot(job.claims);
  std::vector<int16_t>* rows = &(*job.buffers)[slot.index()].row16;
  // Two rows, each with 32 spare elements: for w = 1920, hi starts at 1952 and its part ends at
  // 3904, which is 2 * 1920 + 64.
  ensureSize(rows, 2 * static_cast<size_t>(w) + 64);
  int16_t* lo = rows->data();
  int16_t* hi = lo + w + 32;
  // Chosen at compile time, as the two kernels take different sample types.
  AdmDwtVertical0Fn<Sample> vertical;
  if constexpr (sizeof(Sample) == 1)
    vertical = k.dwtVertical0_8;
  else
    vertical = k.dwtVertical0_16;
  const AdmRows range = stripeOf(t, 0, out->height, kWaveletStripeRows);
  for (int32_t i = range.first; i < range.end; ++i) {
    const Sample* r[4];
    // admDwtIndex turns output row and filter tap into a source row, given the height h.
    for (int tap = 0; tap < 4; ++tap) r[tap] = src.data + admDwtIndex(i, tap, h) * src.stride;
    vertical(r[0], r[1], r[2], r[3], w, job.bits, lo, hi);
    const size_t o = static_cast<size_t>(i) * out->stride;
    // The outputs go in as a, v, h, d, not in the a, h, v, d order used when the bands are sized.
    // Swapping v and h would compile without complaint.
    k.dwtHorizontal0(lo, hi, w, out->a.data() + o, out->v.data() + o, out->h.data() + o,
                     out->d.data() + o);
  }
}

// Int is the sample type of the scale read: int16_t when scale 1 is made from scale 0, int32_t
// after that.
template <typename Int>
struct WaveletJob {
  const AdmKernels* k;
  const AdmBands<Int>* in;
  int scale;
  AdmBands<int32_t>* out;
  std::vector<AdmRowBuffers>* buffers;
  ScratchClaims* claims;
};

template <typename Int>
void waveletStripe(void* context, size_t t) {
  const auto& job = *static_cast<const WaveletJob<Int>*>(context);
  const ScratchSlot slot(job.claims);
  admDwtScaleRows(*job.k, *job.in, job.scale, stripeOf(t, 0, job.out->height, kWaveletStripeRows),
                  job.out, &(*job.buffers)[slot.index()].row32);
}

template <typename Int>
void waveletScale(const AdmKernels& k, const AdmBands<Int>& in, int scale, AdmBands<int32_t>* out,
                  std::vector<AdmRowBuffers>* buffers) {
  // Must precede the batch, since both the number of stripes and each stripe's limits come from
  // out->height.
  admSizeScale(in, out);
  ScratchClaims claims(scratchSlotCount());
  WaveletJob<Int> job = {&k, &in, scale, out, buffers, &claims};
  // The job and the claims live on this stack frame and the next scale reads this one's bands, so
  // the batch has to be finished when runTasks returns.
  runTasks(stripeCount(out->height, kWaveletStripeRows), waveletStripe<Int>, &job);
}

// The four scales, each scale's rows in stripes on the task pool.
template <typename Sample>
void buildPyramid(const AdmKernels& k, const PlaneView<Sample>& plane, int bits, AdmPyramid* p,
                  std::vector<AdmRowBuffers>* buffers) {
  // Done before the batches start: resizing while tasks hold pointers into the buffers would
  // invalidate them.
  if (buffers->size() < scratchSlotCount()) buffers->resize(scratchSlotCount());
  AdmBands<int16_t>& scale0 = p->scale0;
  // Halves are rounded up, so a width of 1919 gives 960 columns.
  const int32_t w = (plane.width + 1) / 2, h = (plane.height + 1) / 2;
  scale0.width = w;
  scale0.height = h;
  scale0.stride = w;
  for (auto* band : {&scale0.a, &scale0.h, &scale0.v, &scale0.d})
    ensureSize(band, static_cast<size_t>(w) * h);
  ScratchClaims claims(scratchSlotCount());
  Wavelet0Job<Sample> job = {&k, plane, bits, &scale0, buffers, &claims};
  runTasks(stripeCount(h, kWaveletStripeRows), wavelet0Stripe<Sample>, &job);
  // Each scale is computed from the one before, so the scales run in turn and only the rows within
  // one run in parallel.
  waveletScale(k, p->scale0, 1, &p->scale[0], buffers);
  waveletScale(k, p->scale[0], 2, &p->scale[1], buffers);
  waveletScale(k, p->scale[1], 3, &p->scale[2], buffers);
}

// ---- the sums -------------------------------------------------------------

// A task of the sums: a stripe of one scale's region rows. A frame's tasks
// are those of scale 0, then 1, 2 and 3, each scale's from the top.
struct SumTask {
  int scale;
  AdmRows rows;
};

// Covers only the rows of admSumRegion; rows outside it add nothing to the sums.
template <typename Int>
void addSumTasks(const AdmBands<Int>& bands, int scale, std::vector<SumTask>* tasks) {
  const AdmRegion r = admSumRegion(bands.width, bands.height);
  for (size_t t = 0; t < stripeCount(r.bottom - r.top, kSumStripeRows); ++t)
    tasks->push_back({scale, stripeOf(t, r.top, r.bottom, kSumStripeRows)});
}

void sumTasks(const AdmPyramid& p, std::vector<SumTask>* tasks) {
  tasks->clear();
  addSumTasks(p.scale0, 0, tasks);
  for (int scale = 1; scale <= 3; ++scale) addSumTasks(p.scale[scale - 1], scale, tasks);
}

// Sizes a pyramid's bands for a plane of width x height without computing
// them, for the task list before the wavelet runs.
AdmPyramid pyramidShape(int32_t width, int32_t height) {
  // Sets width and height alone, which is all addSumTasks reads. A plane of 1920 x 1080 gives 960
  // x 540, 480 x 270, 240 x 135 and 120 x 68. These sizes must agree with those buildPyramid
  // produces, or tasks would address the wrong rows.
  AdmPyramid p;
  p.scale0.width = (width + 1) / 2;
  p.scale0.height = (height + 1) / 2;
  int32_t w = p.scale0.width, h = p.scale0.height;
  for (int s = 0; s < 3; ++s) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    p.scale[s].width = w;
    p.scale[s].height = h;
  }
  return p;
}

// ---- scale 0 --------------------------------------------------------------

int32_t denominator0Shift(const AdmRegion& r) {
  // Grows with the region's area: 1920 x 1080 has a log2 of about 20.98, giving a shift of 1,
  // while 960 x 540 comes out negative and is held at 0.
  const int32_t shift =
      static_cast<int32_t>(ceil(log2((r.bottom - r.top) * (r.right - r.left)) - 20));
  return shift > 0 ? shift : 0;
}

// Adds the region's cubed h, v and d coefficients, one row at a time, to acc, which the caller
// must have cleared.
void denominator0Rows(const AdmKernels& k, const AdmBands<int16_t>& ref, AdmRows rows,
                      uint64_t acc[3]) {
  const AdmRegion r = admSumRegion(ref.width, ref.height);
  // Taken from the whole region, not from this stripe, so all stripes scale their rows alike and
  // their sums can be added.
  const int32_t shift = denominator0Shift(r);
  // Half of the divisor, for rounding. Without a shift there is nothing to round, and a shift by
  // -1 would be undefined.
  const uint64_t add = shift > 0 ? (uint64_t{1} << (shift - 1)) : 0;
  for (int32_t i = rows.first; i < rows.end; ++i) {
    const size_t o = static_cast<size_t>(i) * ref.stride;
    uint64_t inner[3];
    k.cubes0(ref.h.data() + o, ref.v.data() + o, ref.d.data() + o, r.left, r.right, inner);
    // Rounded once a row, so how rows are grouped into stripes cannot change the total.
    for (int b = 0; b < 3; ++b) acc[b] += (inner[b] + add) >> shift;
  }
}

float denominator0Of(const AdmBands<int16_t>& ref, const uint64_t acc[3]) {
  const AdmRegion r = admSumRegion(ref.width, ref.height);
  float factor[3];
  admCsfFactors(0, factor);
  // The row shift already divided the sums, so it comes off the exponent: with a shift of 1 the
  // divisor is 2^17.
  const double scaleDown = pow(2, 18 - denominator0Shift(r));
  const float noise = admNoiseFloor(r);
  float den[3];
  for (int b = 0; b < 3; ++b) {
    // The sums are of cubes, so the contrast factor is cubed as well before the cube root below
    // brings both back.
    const double csf = static_cast<double>(acc[b] / scaleDown) * pow(factor[b], 3);
    den[b] = powf(static_cast<float>(csf), 1.0f / 3.0f) + noise;
  }
  return den[0] + den[1] + den[2];
}

// The shifts of scale 0's numerator sums.
struct Numerator0Shifts {
  uint32_t cube[3];
  uint32_t inner;
};
// For 960 x 540 the logarithms are about 9.91 and 9.08, giving cube shifts of 6, 6 and 7 and an
// inner shift of 10. w must exceed 8, or a negative value would be converted to unsigned; h must
// be at least 2, because rounding uses 1 << (inner - 1).
Numerator0Shifts numerator0Shifts(int32_t w, int32_t h) {
  const double lw = log2(w);
  return {{static_cast<uint32_t>(ceil(lw - 4)), static_cast<uint32_t>(ceil(lw - 4)),
           static_cast<uint32_t>(ceil(lw - 3))},
          static_cast<uint32_t>(ceil(log2(h)))};
}

// Decoupling, CSF and masking of scale 0's region rows `rows` for every
// gain limit at once (the ratios and angles are shared), three decoupled
// rows at a time: the numerator sums, one set per gain limit (added to acc).
void numerator0Rows(const AdmKernels& k, const AdmBands<int16_t>& ref, const AdmBands<int16_t>& dis,
                    const AdmGains& gains, AdmRows rows, std::vector<int16_t>* ringBuffer,
                    int64_t acc[][3]) {
  const int32_t w = ref.width, h = ref.height;
  const size_t slot = static_cast<size_t>(w) + 32;
  // 27 rows for each gain limit: 3 picture rows, 3 parts and 3 bands. The 32 extra elements keep
  // space between neighbouring rows.
  ensureSize(ringBuffer, 27 * kAdmMaxGains * slot);
  int16_t* ring = ringBuffer->data();
  // Row r's restored, csfA and csfF rows of band b for gain limit v.
  auto rowOf = [&](int v, int32_t r, int part, int b) {
    // For v = 1, r = 7, part = 2 and b = 0, r % 3 is 1 and the row is number ((3 + 1) * 3 + 2) * 3
    // = 42 of the ring.
    return ring + (((v * 3 + r % 3) * 3 + part) * 3 + b) * slot;
  };

  const AdmRegion r = admSumRegion(w, h);
  // One column more on either side where the picture has it, since masking at the region's edge
  // looks at neighbouring columns.
  const int32_t colBegin = std::max(r.left - 1, 0), colEnd = std::min(r.right + 1, w);
  // The rows' masking windows, from the row above the first: three
  // consecutive rows, each in its slot of the ring.
  int32_t next = std::max(rows.first - 1, 0);
  // Brings the ring up to row last. next lives outside the lambda, so a stripe decouples a row
  // once even though up to three masking windows use it. The row above a stripe is computed again
  // by that stripe, which keeps tasks independent.
  auto decoupleThrough = [&](int32_t last) {
    for (; next <= last; ++next) {
      const size_t o = static_cast<size_t>(next) * ref.stride;
      const AdmDecoupleIn<int16_t> in{{ref.h.data() + o, ref.v.data() + o, ref.d.data() + o},
                                      {dis.h.data() + o, dis.v.data() + o, dis.d.data() + o}};
      AdmDecoupleOut<int16_t> out[kAdmMaxGains];
      for (int v = 0; v < gains.count; ++v)
        out[v] = {{rowOf(v, next, 0, 0), rowOf(v, next, 0, 1), rowOf(v, next, 0, 2)},
                  {rowOf(v, next, 1, 0), rowOf(v, next, 1, 1), rowOf(v, next, 1, 2)},
                  {rowOf(v, next, 2, 0), rowOf(v, next, 2, 1), rowOf(v, next, 2, 2)}};
      k.decouple0(in, colBegin, colEnd, gains, out);
    }
  };

  const Numerator0Shifts shift = numerator0Shifts(w, h);
  const int64_t innerAdd = int64_t{1} << (shift.inner - 1);
  for (int32_t i = rows.first; i < rows.end; ++i) {
    // The neighbours of the first and last picture rows would lie outside it; admMaskIndex names
    // the rows to use for them.
    const int32_t up = admMaskIndex(i - 1, h), down = admMaskIndex(i + 1, h);
    // For i = 5 the window is rows 4, 5 and 6 in ring positions 1, 2 and 0. Going on to row 7
    // would overwrite row 4, so rows are fetched only as far as this window needs.
    decoupleThrough(std::max(up, down));
    for (int v = 0; v < gains.count; ++v) {
      AdmMaskRows<int16_t> mask;
      // The csfF rows are needed from all three picture rows, for the masking threshold; csfA and
      // the restored values only from row i.
      for (int b = 0; b < 3; ++b) {
        mask.above[b] = rowOf(v, up, 2, b);
        mask.row[b] = rowOf(v, i, 2, b);
        mask.below[b] = rowOf(v, down, 2, b);
        mask.centre[b] = rowOf(v, i, 1, b);
        mask.rest[b] = rowOf(v, i, 0, b);
      }
      int64_t sums[3];
      k.mask0(mask, w, r.left, r.right, shift.cube, sums);
      // Rounded and shifted for each row, as in the denominator, so stripes add up to the same
      // total however they are divided.
      for (int b = 0; b < 3; ++b) acc[v][b] += (sums[b] + innerAdd) >> shift.inner;
    }
  }
}

// The numerators of scale 0, one per gain limit, from the region's sums.
void numerators0Of(const AdmBands<int16_t>& ref, const AdmGains& gains, const int64_t acc[][3],
                   float num[]) {
  const Numerator0Shifts shift = numerator0Shifts(ref.width, ref.height);
  const uint32_t exponent[3] = {52, 52, 57};
  const float noise = admNoiseFloor(admSumRegion(ref.width, ref.height));
  for (int v = 0; v < gains.count; ++v) {
    float n[3];
    for (int b = 0; b < 3; ++b) {
      // The exponent loses the shifts already applied: for 960 x 540 the first two bands divide by
      // 2^(52 - 6 - 10) = 2^36 and the third by 2^(57 - 7 - 10) = 2^40.
      const float f =
          static_cast<float>(acc[v][b] / pow(2, exponent[b] - shift.cube[b] - shift.inner));
      // The noise floor is added to each band after its cube root, so it enters the scale's
      // numerator three times.
      n[b] = powf(f, 1.0f / 3.0f) + noise;
    }
    num[v] = n[0] + n[1] + n[2];
  }
}

// The original's denominator sums and a reconstruction's numerator sums:
// one batch of every scale's stripes, each into its own AdmStripe.
struct SumJob {
  const AdmKernels* k;
  const AdmPyramid* ref;
  const AdmPyramid* dis;  // nullptr: the denominators
  const AdmGains* gains;
  const std::vector<SumTask>* tasks;
  std::vector<AdmStripe>* stripes;
  std::vector<AdmRowBuffers>* buffers;
  ScratchClaims* claims;
};

// Runs one task of either batch. With dis null it fills stripe.den and returns before touching
// gains, buffers or claims, which may then be null; otherwise it fills stripe.num.
void sumStripe(void* context, size_t t) {
  const auto& job = *static_cast<const SumJob*>(context);
  const SumTask& task = (*job.tasks)[t];
  AdmStripe& stripe = (*job.stripes)[t];
  const int scale = task.scale;
  if (!job.dis) {
    // Stripes are kept from frame to frame and the row functions add to what they find, so old
    // sums must go first.
    for (uint64_t& d : stripe.den) d = 0;
    if (scale == 0)
      denominator0Rows(*job.k, job.ref->scale0, task.rows, stripe.den);
    else
      admDenominatorRows(*job.k, job.ref->scale[scale - 1], scale, task.rows, stripe.den);
    return;
  }
  // Clears the sums of every possible gain limit, not just those in use.
  for (auto& sums : stripe.num)
    for (int64_t& n : sums) n = 0;
  const ScratchSlot slot(job.claims);
  AdmRowBuffers& buffers = (*job.buffers)[slot.index()];
  if (scale == 0)
    numerator0Rows(*job.k, job.ref->scale0, job.dis->scale0, *job.gains, task.rows, &buffers.ring16,
                   stripe.num);
  else
    admNumeratorRows(*job.k, job.ref->scale[scale - 1], job.dis->scale[scale - 1], scale,
                     *job.gains, task.rows, &buffers.ring32, stripe.num);
}

bool largeEnough(int32_t w, int32_t h) { return w >= kAdmMinSize && h >= kAdmMinSize; }
bool knownBits(int bits) { return bits >= 8 && bits <= 16; }

}  // namespace

template <typename Sample>
void prepareAdmOriginal(const AdmConfig& config, const PlaneView<Sample>& orgY,
                        AdmOriginal* original) {
  // Besides matching size and known depth, the sample type must fit the depth: 8 bits with
  // one-byte samples, 9 to 16 with two-byte ones.
  original->defined = orgY.width == config.width && orgY.height == config.height &&
                      largeEnough(orgY.width, orgY.height) && knownBits(config.bits) &&
                      (config.bits == 8) == (sizeof(Sample) == 1);
  // The bands and denominators may still be those of an earlier frame here, so a reader must look
  // at defined first, as measureAdm does.
  if (!original->defined) return;
  const AdmKernels k = activeAdmKernels();
  std::vector<SumTask> tasks;
  sumTasks(pyramidShape(config.width, config.height), &tasks);
  std::vector<AdmStripe>& stripes = original->stripes;
  if (stripes.size() < tasks.size()) stripes.resize(tasks.size());
  buildPyramid(k, orgY, config.bits, &original->bands, &original->rows);
  // The missing reconstruction selects the denominators, which need neither gain limits nor
  // scratch rows.
  SumJob job = {&k, &original->bands, nullptr, nullptr, &tasks, &stripes, nullptr, nullptr};
  runTasks(tasks.size(), sumStripe, &job);
  // Added as integers over all stripes and turned to floating point only afterwards, so the order
  // in which tasks finish has no effect on the result.
  uint64_t den[4][3] = {};
  for (size_t t = 0; t < tasks.size(); ++t)
    for (int b = 0; b < 3; ++b) den[tasks[t].scale][b] += stripes[t].den[b];
  original->den[0] = denominator0Of(original->bands.scale0, den[0]);
  for (int scale = 1; scale <= 3; ++scale)
    original->den[scale] = admDenominatorOf(original->bands.scale[scale - 1], scale, den[scale]);
}

// Scores one reconstruction against a prepared original, which is only read, so one original can
// serve several reconstructions. Variants that cannot be measured keep the default contents of
// AdmResult.
template <typename Sample>
AdmResult measureAdm(const AdmConfig& config, const AdmOriginal& original,
                     const PlaneView<Sample>& recY, AdmScratch* scratch) {
  AdmResult result;
  if (!original.defined || recY.width != config.width || recY.height != config.height ||
      !largeEnough(recY.width, recY.height))
    return result;
  const AdmKernels k = activeAdmKernels();
  std::vector<SumTask> tasks;
  sumTasks(pyramidShape(config.width, config.height), &tasks);
  std::vector<AdmStripe>& stripes = scratch->stripes;
  if (stripes.size() < tasks.size()) stripes.resize(tasks.size());
  buildPyramid(k, recY, config.bits, &scratch->bands, &scratch->rows);

  // libvmaf's floor under which the summed numerators and denominators
  // count as zero.
  const double limit = 1e-10 * (recY.width * recY.height) / (1920.0 * 1080.0);
  // The variants with a gain limit libvmaf takes, measured together.
  AdmGains gains;
  gains.count = 0;
  int variantOf[kAdmMaxGains];
  for (int v = 0; v < std::min(config.variantCount, kAdmMaxVariants); ++v) {
    // Written as a negated range so that NaN, which fails both comparisons, is left out too.
    if (!(config.gainLimit[v] >= 1.0 && config.gainLimit[v] <= 100.0)) continue;
    // Accepted limits are packed together and this remembers where each came from: with limits 1,
    // 500 and 100, gains 0 and 1 belong to variants 0 and 2, and variant 1 is passed over.
    variantOf[gains.count] = v;
    gains.limit[gains.count++] = config.gainLimit[v];
  }
  if (gains.count == 0) return result;
  ScratchClaims claims(scratchSlotCount());
  SumJob job = {&k,     &original.bands, &scratch->bands, &gains,
                &tasks, &stripes,        &scratch->rows,  &claims};
  runTasks(tasks.size(), sumStripe, &job);
  // Indexed by scale, packed gain and band; tasks of one scale meet again here.
  int64_t sums[4][kAdmMaxGains][3] = {};
  for (size_t t = 0; t < tasks.size(); ++t)
    for (int g = 0; g < gains.count; ++g)
      for (int b = 0; b < 3; ++b) sums[tasks[t].scale][g][b] += stripes[t].num[g][b];
  float numbers[4][kAdmMaxGains];
  numerators0Of(original.bands.scale0, gains, sums[0], numbers[0]);
  for (int scale = 1; scale <= 3; ++scale)
    admNumeratorsOf(original.bands.scale[scale - 1], scale, gains, sums[scale], numbers[scale]);
  for (int g = 0; g < gains.count; ++g) {
    float num[4];
    for (int scale = 0; scale < 4; ++scale) num[scale] = numbers[scale][g];
    // The overall score is the ratio of sums over the four scales, not the mean of the four
    // ratios.
    double n = 0, d = 0;
    AdmScores& out = result.variant[variantOf[g]];
    for (int scale = 0; scale < 4; ++scale) {
      n += num[scale];
      d += original.den[scale];
      // The ratio of a single scale is taken from the values as they are; the floor below applies
      // only to the sums.
      out.scale[scale] = static_cast<double>(num[scale]) / static_cast<double>(original.den[scale]);
      out.num[scale] = num[scale];
      out.den[scale] = original.den[scale];
    }
    // For a plane of 1920 x 1080 the floor is 1e-10, and it shrinks in proportion to the area.
    n = n < limit ? 0 : n;
    d = d < limit ? 0 : d;
    // A denominator floored to zero gives a score of 1 instead of a division by zero.
    out.adm2 = d == 0.0 ? 1.0 : n / d;
    // These are the sums after flooring, so numSum over denSum reproduces adm2 whenever denSum is
    // not zero.
    out.numSum = n;
    out.denSum = d;
    out.defined = true;
  }
  return result;
}

// The template bodies are in this source file, so the two sample types other files link against
// are instantiated here.
template void prepareAdmOriginal<uint8_t>(const AdmConfig&, const PlaneView<uint8_t>&,
                                          AdmOriginal*);
template void prepareAdmOriginal<uint16_t>(const AdmConfig&, const PlaneView<uint16_t>&,
                                           AdmOriginal*);
template AdmResult measureAdm<uint8_t>(const AdmConfig&, const AdmOriginal&,
                                       const PlaneView<uint8_t>&, AdmScratch*);
template AdmResult measureAdm<uint16_t>(const AdmConfig&, const AdmOriginal&,
                                        const PlaneView<uint16_t>&, AdmScratch*);
