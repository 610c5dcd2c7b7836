#include "measure/ms_ssim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/task_pool.h"
#include "measure/ms_ssim_kernels.h"
#include "measure/ssim_gauss.h"
#include "measure/vmaf_metric_scratch.h"

namespace {

// Wang's exponents as libvmaf holds them (floats).
const float kAlphas[kMsSsimScales] = {0.0000f, 0.0000f, 0.0000f, 0.0000f, 0.1333f};
const float kBetas[kMsSsimScales] = {0.0448f, 0.2856f, 0.3001f, 0.2363f, 0.1333f};
const float kGammas[kMsSsimScales] = {0.0448f, 0.2856f, 0.3001f, 0.2363f, 0.1333f};

constexpr int32_t kHalf = kMsSsimLowPassTaps / 2;

int32_t halved(int32_t size) { return size / 2 + (size & 1); }

int32_t mirrored(int32_t i, int32_t size) {
  if (i < 0) return -1 - i;
  if (i >= size) return size - (i - size) - 1;
  return i;
}

}  // namespace

bool msSsimDefined(const MsSsimConfig& config) {
  const bool depth =
      config.bits == 8 || config.bits == 10 || config.bits == 12 || config.bits == 16;
  if (!depth) return false;
  int32_t width = config.width;
  int32_t height = config.height;
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    if (!ssimGaussWindowFits(width, height)) return false;
    width /= 2;
    height /= 2;
  }
  return true;
}

void msSsimHalveRows(const SsimGaussSource& in, int32_t width, int32_t height, int32_t first,
                     int32_t end, MsSsimHalvingScratch* scratch, float* out) {
  std::vector<float>* split = &scratch->split;
  const MsSsimKernels& kernels = activeMsSsimKernels();
  const int32_t paddedWidth = width + 2 * kHalf;
  const size_t evenLength = static_cast<size_t>(paddedWidth + 1) / 2;
  const size_t oddLength = static_cast<size_t>(paddedWidth) / 2;
  const size_t rowLength = evenLength + oddLength;
  // Output row y reads input rows 2y - 4 .. 2y + 4, mirrored ones included,
  // all within 9 real rows: a ring of 16 split rows holds them.
  constexpr int32_t kRing = 16;
  split->resize(rowLength * kRing + static_cast<size_t>(paddedWidth) + width);
  float* padded = split->data() + rowLength * kRing;
  float* converted = padded + paddedWidth;
  int32_t rowInSlot[kRing];
  for (int32_t& row : rowInSlot) row = -1;
  // Per split row of floats, the biased exponents of its smallest and
  // largest nonzero samples, and whether all are normal (see below).
  int32_t rowLow[kRing], rowHigh[kRing];
  bool rowNormal[kRing];
  auto splitRow = [&](int32_t y) {
    const int32_t slot = y % kRing;
    float* even = split->data() + rowLength * static_cast<size_t>(slot);
    if (rowInSlot[slot] == y) return even;
    rowInSlot[slot] = y;
    float* odd = even + evenLength;
    const float* row = in.row(y, width, converted);
    for (int32_t i = 0; i < kHalf; ++i) {
      padded[i] = row[mirrored(i - kHalf, width)];
      padded[paddedWidth - 1 - i] = row[mirrored(width + kHalf - 1 - i, width)];
    }
    std::copy(row, row + width, padded + kHalf);
    for (size_t j = 0; j < oddLength; ++j) {
      even[j] = padded[2 * j];
      odd[j] = padded[2 * j + 1];
    }
    if (evenLength > oddLength) even[evenLength - 1] = padded[2 * (evenLength - 1)];
    if (in.floats) {
      // Without a branch, so that the loop runs in vectors.
      int32_t low = 255, high = 0;
      bool normal = true;
      for (int32_t x = 0; x < width; ++x) {
        uint32_t bits;
        std::memcpy(&bits, row + x, sizeof bits);
        const int32_t magnitude = static_cast<int32_t>(bits & 0x7fffffffu);
        const int32_t exponent = magnitude >> 23;
        high = std::max(high, exponent);
        low = std::min(low, magnitude != 0 ? exponent : 255);
      }
      // Products of samples below 2^-113 may leave the normal floats;
      // infinities and NaNs have no sum to keep.
      if (high >= low && (low < 14 || high == 255)) normal = false;
      rowLow[slot] = low;
      rowHigh[slot] = high;
      rowNormal[slot] = normal;
    }
    return even;
  };
  // Where no addition of the 81 products rounds, the window may be summed
  // in any order. With E_lo and E_hi the binary exponents of the smallest
  // and largest nonzero samples it reads, each nonzero product, at least
  // 2^E_lo·0.000283 > 2^(E_lo - 12) in magnitude, is a multiple of
  // 2^(E_lo - 35), and every partial sum lies below 2^(E_hi + 1)·Σ|k| <
  // 2^(E_hi + 2): held exactly in 53 bits when E_hi - E_lo <= 16. Integer
  // samples (the full-size plane), n / 2^j with n < 2^16, always are; the
  // later scales' floats are checked window row by window row. There the
  // window is summed by its rows: an input row's sums for each window row
  // that reads it, kept in a ring of rows and shared by the output rows,
  // then nine of them added per output sample (in place of 81 products).
  const int32_t outWidth = halved(width);
  constexpr int32_t kSumRing = 10;     // an output row reads 9 consecutive input rows
  constexpr int kRowSums = kHalf + 1;  // window rows v and 8 - v are equal
  constexpr int kExactSpan = 16;
  scratch->rowSums.resize(static_cast<size_t>(outWidth) * kRowSums * kSumRing);
  double* sums = scratch->rowSums.data();
  int32_t sumRow[kSumRing];
  unsigned sumDone[kSumRing];
  for (int32_t& row : sumRow) row = -1;
  auto rowSums = [&](int32_t y, int tapRow) -> const double* {
    const int32_t slot = y % kSumRing;
    if (sumRow[slot] != y) {
      sumRow[slot] = y;
      sumDone[slot] = 0;
    }
    double* out = sums + static_cast<size_t>(slot * kRowSums + tapRow) * outWidth;
    if (!(sumDone[slot] & (1u << tapRow))) {
      const float* even = splitRow(y);
      kernels.lowPassRow(even, even + evenLength, tapRow, outWidth, out);
      sumDone[slot] |= 1u << tapRow;
    }
    return out;
  };
  for (int32_t y = first; y < end; ++y) {
    int32_t inputRows[kMsSsimLowPassTaps];
    const float* even[kMsSsimLowPassTaps];
    bool exact = true;
    int32_t low = 255, high = 0;
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      inputRows[v] = mirrored(2 * y + v - kHalf, height);
      even[v] = splitRow(inputRows[v]);
      if (!in.floats) continue;
      const int32_t slot = inputRows[v] % kRing;
      exact = exact && rowNormal[slot];
      low = std::min(low, rowLow[slot]);
      high = std::max(high, rowHigh[slot]);
    }
    if (in.floats && high >= low) exact = exact && high - low <= kExactSpan;
    float* outRow = out + static_cast<size_t>(y) * outWidth;
    if (exact) {
      const double* rows[kMsSsimLowPassTaps];
      for (int v = 0; v < kMsSsimLowPassTaps; ++v)
        rows[v] = rowSums(inputRows[v], std::min(v, kMsSsimLowPassTaps - 1 - v));
      kernels.addRows(rows, outWidth, outRow);
    } else {
      const float* odd[kMsSsimLowPassTaps];
      for (int v = 0; v < kMsSsimLowPassTaps; ++v) odd[v] = even[v] + evenLength;
      kernels.decimate(even, odd, outWidth, outRow);
    }
  }
}

void msSsimHalve(const SsimGaussSource& in, int32_t width, int32_t height,
                 MsSsimHalvingScratch* scratch, std::vector<float>* out) {
  out->resize(static_cast<size_t>(halved(width)) * halved(height));
  msSsimHalveRows(in, width, height, 0, halved(height), scratch, out->data());
}

namespace {

// Rows per stripe, of the maps and of a halving's output: enough that the
// ten rows a window stripe filters beyond its own stay a small share.
constexpr int32_t kStripeRows = 32;

size_t stripesOf(int32_t rows) {
  return static_cast<size_t>((rows + kStripeRows - 1) / kStripeRows);
}

struct StripeRange {
  int32_t first, end;
};
StripeRange stripeRange(size_t t, int32_t offset, int32_t end) {
  const int32_t first = offset + static_cast<int32_t>(t) * kStripeRows;
  return {first, std::min(end, first + kStripeRows)};
}

void sizeSlots(std::vector<MsSsimStripeScratch>* slots) {
  if (slots->size() < scratchSlotCount()) slots->resize(scratchSlotCount());
}

// The halving of one scale into the next, as tasks after others of a batch.
struct HalveWork {
  SsimGaussSource in;
  int32_t width = 0, height = 0;  // of the scale halved
  float* out = nullptr;           // nullptr: no halving in this batch
  size_t first = 0;               // the stripes [first, end) of it in this batch
  size_t end = SIZE_MAX;
  size_t stripes() const { return out ? std::min(end, stripesOf(halved(height))) - first : 0; }
  void run(size_t t, MsSsimHalvingScratch* split) const {
    const StripeRange r = stripeRange(first + t, 0, halved(height));
    msSsimHalveRows(in, width, height, r.first, r.end, split, out);
  }
  // Part b of n, the stripes shared out evenly.
  HalveWork part(size_t b, size_t n) const {
    HalveWork work = *this;
    const size_t all = stripes();
    work.first = first + all * b / n;
    work.end = first + all * (b + 1) / n;
    return work;
  }
};

// One scale of the original: its maps' stripes, then the next scale's
// halving.
struct PrepareJob {
  const SsimGaussKernels* kernels;
  SsimGaussSource samples;
  SsimGaussOriginalMaps* maps;
  size_t mapStripes;
  HalveWork halve;
  std::vector<MsSsimStripeScratch>* slots;
  ScratchClaims* claims;
};

void prepareTask(void* context, size_t t) {
  const PrepareJob& job = *static_cast<const PrepareJob*>(context);
  const ScratchSlot slot(job.claims);
  MsSsimStripeScratch& scratch = (*job.slots)[slot.index()];
  if (t < job.mapStripes) {
    const StripeRange r = stripeRange(t, 0, job.maps->height - (kSsimGaussTaps - 1));
    ssimGaussOriginalMapRows(job.samples, *job.kernels, r.first, r.end, job.maps, &scratch.window);
  } else {
    job.halve.run(t - job.mapStripes, &scratch.split);
  }
}

template <typename Sample>
void prepareOnTasks(const MsSsimConfig& config, const PlaneView<Sample>& luma,
                    MsSsimOriginal* original) {
  SsimGaussOriginalMaps* maps = original->scales;
  const SsimGaussSource plane = integerSource(luma.data, luma.stride, config.bits);
  const int scales = original->defined ? kMsSsimScales : 1;
  sizeSlots(&original->stripes);
  int32_t width = config.width;
  int32_t height = config.height;
  for (int scale = 0; scale < scales; ++scale) {
    const SsimGaussSource samples =
        scale == 0 ? plane : floatSource(maps[scale].samples.data(), width);
    sizeSsimGaussOriginalMaps(width, height, &maps[scale]);
    HalveWork halve;
    if (scale + 1 < scales) {
      maps[scale + 1].samples.resize(static_cast<size_t>(halved(width)) * halved(height));
      halve = {samples, width, height, maps[scale + 1].samples.data()};
    }
    ScratchClaims claims(scratchSlotCount());
    PrepareJob job = {&activeSsimGaussKernels(),
                      samples,
                      &maps[scale],
                      stripesOf(height - (kSsimGaussTaps - 1)),
                      halve,
                      &original->stripes,
                      &claims};
    runTasks(job.mapStripes + halve.stripes(), prepareTask, &job);
    width = halved(width);
    height = halved(height);
  }
}

// A band's stored terms waiting to be added to a scale's sums, in row
// order: the next band's batch adds them while its stripes fill the other
// buffer, so the additions, which no split can shorten, overlap the work.
struct PendingSum {
  const MsSsimTermBuffer* terms = nullptr;  // nullptr: nothing waiting
  size_t count = 0;
  SsimGaussForm form = SsimGaussForm::kParts;
  SsimGaussTermSums* into = nullptr;
  size_t tasks() const { return terms ? 1 : 0; }
  void run() const {
    if (terms)
      addSsimGaussTerms(terms->l.data(), terms->c.data(), terms->s.data(), count, form, into);
  }
};

// One band of a scale's map rows of a reconstruction: the terms' stripes,
// the band before's sum and a share of the next scale's halving.
struct TermsJob {
  const SsimGaussKernels* kernels;
  const SsimGaussOriginalMaps* maps;
  SsimGaussSource originalSamples;
  SsimGaussSource reconstruction;
  int32_t first, end;  // the band's map rows
  MsSsimTermBuffer* terms;
  size_t termStripes;
  HalveWork halve;
  PendingSum pending;
  std::vector<MsSsimStripeScratch>* slots;
  ScratchClaims* claims;
};

void termsTask(void* context, size_t t) {
  const TermsJob& job = *static_cast<const TermsJob*>(context);
  const size_t halving = job.termStripes + job.halve.stripes();
  if (t >= halving) {
    job.pending.run();
    return;
  }
  const ScratchSlot slot(job.claims);
  MsSsimStripeScratch& scratch = (*job.slots)[slot.index()];
  if (t < job.termStripes) {
    const StripeRange r = stripeRange(t, job.first, job.end);
    const size_t at = static_cast<size_t>(r.first - job.first) *
                      static_cast<size_t>(job.maps->width - (kSsimGaussTaps - 1));
    const SsimGaussTermRows out = {job.terms->l.data() + at, job.terms->c.data() + at,
                                   job.terms->s.data() + at};
    ssimGaussTerms(*job.maps, job.originalSamples, job.reconstruction, *job.kernels, r.first, r.end,
                   out, &scratch.window);
  } else {
    job.halve.run(t - job.termStripes, &scratch.split);
  }
}

// A scale's terms, its rows in bands of stripes on the task pool, into
// *sums in row order (so they are ssimGaussSums' bit for bit): each band's
// terms are added beside the next band, the last band's by whatever runs
// next (*pending, left for the caller). halve, when set, runs in shares
// beside the bands.
void sumsOnTasks(const SsimGaussOriginalMaps& maps, const SsimGaussSource& originalSamples,
                 const SsimGaussSource& reconstruction, SsimGaussForm form, const HalveWork& halve,
                 MsSsimMeasureScratch* scratch, SsimGaussTermSums* sums, PendingSum* pending) {
  const int32_t outWidth = maps.width - (kSsimGaussTaps - 1);
  const int32_t outHeight = maps.height - (kSsimGaussTaps - 1);
  sizeSlots(&scratch->stripes);
  // A band is a stripe per thread but the one adding: the stored terms stay
  // two bands' worth.
  const int32_t bandRows = kStripeRows * std::max(1, static_cast<int32_t>(scratchSlotCount()) - 1);
  const size_t bandSize = static_cast<size_t>(std::min(bandRows, outHeight)) * outWidth;
  for (MsSsimTermBuffer& buffer : scratch->terms) {
    if (buffer.l.size() < bandSize) {
      buffer.l.resize(bandSize);
      buffer.c.resize(bandSize);
      buffer.s.resize(bandSize);
    }
  }
  // The halving's stripes shared out over the bands, to fill each batch.
  const size_t bands = static_cast<size_t>((outHeight + bandRows - 1) / bandRows);
  for (int32_t first = 0; first < outHeight; first += bandRows) {
    const int32_t end = std::min(outHeight, first + bandRows);
    // The buffer the waiting sum does not read.
    MsSsimTermBuffer* terms =
        pending->terms == &scratch->terms[0] ? &scratch->terms[1] : &scratch->terms[0];
    ScratchClaims claims(scratchSlotCount());
    TermsJob job = {&activeSsimGaussKernels(),
                    &maps,
                    originalSamples,
                    reconstruction,
                    first,
                    end,
                    terms,
                    stripesOf(end - first),
                    halve.part(static_cast<size_t>(first / bandRows), bands),
                    *pending,
                    &scratch->stripes,
                    &claims};
    runTasks(job.termStripes + job.halve.stripes() + job.pending.tasks(), termsTask, &job);
    *pending = {terms, static_cast<size_t>(end - first) * outWidth, form, sums};
  }
}

SsimGaussSums sumsOf(const SsimGaussOriginalMaps& maps, const SsimGaussTermSums& terms,
                     SsimGaussForm form) {
  SsimGaussSums sums;
  sums.windows = static_cast<int64_t>(maps.width - (kSsimGaussTaps - 1)) *
                 (maps.height - (kSsimGaussTaps - 1));
  sums.lcs = terms.lcs;
  if (form == SsimGaussForm::kParts) {
    sums.l = terms.l;
    sums.c = terms.c;
    sums.s = terms.s;
  }
  return sums;
}

}  // namespace

template <typename Sample>
void prepareMsSsimOriginal(const MsSsimConfig& config, const PlaneView<Sample>& luma,
                           MsSsimOriginal* original, int scales) {
  const SsimGaussConfig fullSize = {config.width, config.height, config.bits};
  original->fullSizeDefined = ssimGaussDefined(fullSize);
  original->defined = scales == kMsSsimScales && msSsimDefined(config);
  if (!original->fullSizeDefined) return;
  if (taskThreads() > 1) {
    prepareOnTasks(config, luma, original);
    return;
  }
  SsimGaussOriginalMaps* maps = original->scales;
  const SsimGaussSource plane = integerSource(luma.data, luma.stride, config.bits);
  int32_t width = config.width;
  int32_t height = config.height;
  const SsimGaussKernels& kernels = activeSsimGaussKernels();
  for (int scale = 0; scale < (original->defined ? kMsSsimScales : 1); ++scale) {
    if (scale > 0) {
      msSsimHalve(scale == 1 ? plane : floatSource(maps[scale - 1].samples.data(), width), width,
                  height, &original->split, &maps[scale].samples);
      width = halved(width);
      height = halved(height);
    }
    const SsimGaussSource samples =
        scale == 0 ? plane : floatSource(maps[scale].samples.data(), width);
    prepareSsimGaussOriginalMaps(width, height, samples, kernels, &maps[scale], &original->work);
  }
}

template <typename Sample>
MsSsimValue measureMsSsim(const MsSsimConfig& config, const MsSsimOriginal& original,
                          const PlaneView<Sample>& originalLuma, const PlaneView<Sample>& luma,
                          MsSsimMeasureScratch* scratch) {
  MsSsimValue value;
  const SsimGaussConfig fullSize = {config.width, config.height, config.bits};
  if (!original.fullSizeDefined || !ssimGaussDefined(fullSize)) return value;
  const bool pyramid = original.defined && msSsimDefined(config);
  const SsimGaussSource originalPlane =
      integerSource(originalLuma.data, originalLuma.stride, config.bits);
  const SsimGaussSource plane = integerSource(luma.data, luma.stride, config.bits);
  const SsimGaussKernels& kernels = activeSsimGaussKernels();
  const bool onTasks = taskThreads() > 1;
  if (!pyramid) {
    // float_ssim alone: the product form's l·c·s sum is the parts form's.
    SsimGaussSums sums;
    if (onTasks) {
      SsimGaussTermSums terms;
      PendingSum pending;
      sumsOnTasks(original.scales[0], originalPlane, plane, SsimGaussForm::kProduct, HalveWork(),
                  scratch, &terms, &pending);
      pending.run();
      sums = sumsOf(original.scales[0], terms, SsimGaussForm::kProduct);
    } else {
      sums = ssimGaussSums(original.scales[0], originalPlane, plane, SsimGaussForm::kProduct,
                           kernels, &scratch->window);
    }
    value.ssimGaussDefined = true;
    value.ssimGauss = static_cast<float>(sums.lcs / static_cast<double>(sums.windows));
    value.sums[0] = sums;
    return value;
  }
  // Every scale's sums first (on tasks, a band's sum overlaps what follows
  // it, the next scale's first band included), then the means.
  SsimGaussSums scaleSums[kMsSsimScales];
  SsimGaussTermSums terms[kMsSsimScales];
  PendingSum pending;
  int32_t width = config.width;
  int32_t height = config.height;
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    if (scale > 0) {
      // On tasks, the halving ran beside the scale above.
      if (!onTasks) {
        msSsimHalve(scale == 1 ? plane : floatSource(scratch->pyramid[scale - 1].data(), width),
                    width, height, &scratch->split, &scratch->pyramid[scale]);
      }
      width = halved(width);
      height = halved(height);
    }
    const SsimGaussOriginalMaps& maps = original.scales[scale];
    const SsimGaussSource samples =
        scale == 0 ? originalPlane : floatSource(maps.samples.data(), width);
    const SsimGaussSource reconstruction =
        scale == 0 ? plane : floatSource(scratch->pyramid[scale].data(), width);
    if (onTasks) {
      HalveWork halve;
      if (scale + 1 < kMsSsimScales) {
        scratch->pyramid[scale + 1].resize(static_cast<size_t>(halved(width)) * halved(height));
        halve = {reconstruction, width, height, scratch->pyramid[scale + 1].data()};
      }
      sumsOnTasks(maps, samples, reconstruction, SsimGaussForm::kParts, halve, scratch,
                  &terms[scale], &pending);
    } else {
      scaleSums[scale] = ssimGaussSums(maps, samples, reconstruction, SsimGaussForm::kParts,
                                       kernels, &scratch->window);
    }
  }
  if (onTasks) {
    pending.run();
    for (int scale = 0; scale < kMsSsimScales; ++scale)
      scaleSums[scale] = sumsOf(original.scales[scale], terms[scale], SsimGaussForm::kParts);
  }
  double product = 1.0;
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    const SsimGaussSums& sums = scaleSums[scale];
    const double windows = static_cast<double>(sums.windows);
    const float l = static_cast<float>(sums.l / windows);
    const float c = static_cast<float>(sums.c / windows);
    const float s = static_cast<float>(sums.s / windows);
    product *= std::pow(static_cast<double>(l), static_cast<double>(kAlphas[scale])) *
               std::pow(static_cast<double>(c), static_cast<double>(kBetas[scale])) *
               std::pow(static_cast<double>(s), static_cast<double>(kGammas[scale]));
    if (scale == 0) {
      value.ssimGaussDefined = true;
      value.ssimGauss = static_cast<float>(sums.lcs / windows);
    }
    value.sums[scale] = sums;
    value.l[scale] = l;
    value.c[scale] = c;
    value.s[scale] = s;
    // libvmaf fails the frame when the product overflows (its float_ssim,
    // a separate feature, keeps its value).
    if (product == INFINITY) {
      MsSsimValue failed;
      failed.ssimGaussDefined = true;
      failed.ssimGauss = value.ssimGauss;
      failed.sums[0] = value.sums[0];
      return failed;
    }
  }
  value.defined = true;
  value.msSsim = product;
  return value;
}

template void prepareMsSsimOriginal<uint8_t>(const MsSsimConfig&, const PlaneView<uint8_t>&,
                                             MsSsimOriginal*, int);
template void prepareMsSsimOriginal<uint16_t>(const MsSsimConfig&, const PlaneView<uint16_t>&,
                                              MsSsimOriginal*, int);
template MsSsimValue measureMsSsim<uint8_t>(const MsSsimConfig&, const MsSsimOriginal&,
                                            const PlaneView<uint8_t>&, const PlaneView<uint8_t>&,
                                            MsSsimMeasureScratch*);
template MsSsimValue measureMsSsim<uint16_t>(const MsSsimConfig&, const MsSsimOriginal&,
                                             const PlaneView<uint16_t>&, const PlaneView<uint16_t>&,
                                             MsSsimMeasureScratch*);
