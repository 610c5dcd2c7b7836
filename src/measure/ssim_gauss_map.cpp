/*
 * Runs the 11 x 11 window over whole planes with a rolling buffer of filtered rows. The original's
 * means and variances are computed once into maps; each reconstruction is then filtered alongside
 * the original's samples, and every finished row of statistics goes to a callback that either sums
 * the terms or stores them. Both paths filter horizontally first and vertically once eleven rows
 * are ready. Callers must check that a window fits before sizing the maps, and calls running at
 * the same time need separate scratch objects.
 */
#include "measure/ssim_gauss_map.h"

namespace {

// Rows or columns lost to the window: 11 input columns give 1 output column, and 1920 give 1910.
constexpr int32_t kSpan = kSsimGaussTaps - 1;

}  // namespace

const float* SsimGaussSource::row(int32_t y, int32_t width, float* buffer) const {
  // Float planes are returned directly and buffer stays untouched, so callers must read through
  // the returned pointer and not through the buffer they passed.
  if (floats) return floats + y * stride;
  if (bytes) {
    const uint8_t* in = bytes + y * stride;
    for (int32_t x = 0; x < width; ++x) buffer[x] = static_cast<float>(in[x]);
  } else {
    const uint16_t* in = words + y * stride;
    for (int32_t x = 0; x < width; ++x) buffer[x] = static_cast<float>(in[x]) / divisor;
  }
  return buffer;
}

SsimGaussSource floatSource(const float* samples, ptrdiff_t stride) {
  SsimGaussSource source;
  source.floats = samples;
  source.stride = stride;
  return source;
}

SsimGaussSource integerSource(const void* samples, ptrdiff_t stride, int bits) {
  SsimGaussSource source;
  source.stride = stride;
  // The depth decides how the untyped pointer is read: up to 8 bits as bytes, above that as 16-bit
  // words. The stride counts samples in both cases.
  if (bits <= 8) {
    source.bytes = static_cast<const uint8_t*>(samples);
  } else {
    source.words = static_cast<const uint16_t*>(samples);
    // libvmaf divides by the power of two; the quotient is exact.
    source.divisor = bits == 10 ? 4.0f : bits == 12 ? 16.0f : bits == 16 ? 256.0f : 1.0f;
  }
  return source;
}

bool ssimGaussWindowFits(int32_t width, int32_t height) {
  return width >= kSsimGaussTaps && height >= kSsimGaussTaps;
}

void sizeSsimGaussOriginalMaps(int32_t width, int32_t height, SsimGaussOriginalMaps* maps) {
  maps->width = width;
  maps->height = height;
  // Both dimensions must be at least 11. A smaller one would make a difference zero or negative,
  // and a negative one turns into a huge size_t.
  const size_t size = static_cast<size_t>(width - kSpan) * static_cast<size_t>(height - kSpan);
  maps->mu.resize(size);
  maps->var.resize(size);
}

void ssimGaussOriginalMapRows(const SsimGaussSource& samples, const SsimGaussKernels& kernels,
                              int32_t first, int32_t end, SsimGaussOriginalMaps* maps,
                              SsimGaussScratch* scratch) {
  const int32_t width = maps->width;
  const int32_t outWidth = width - kSpan;
  const size_t w = static_cast<size_t>(width);
  const size_t ow = static_cast<size_t>(outWidth);
  // Both buffers reach their size before pointers into them are taken, because a later resize
  // could move the storage.
  scratch->inputs.resize(2 * w);
  scratch->filtered.resize(2 * kSsimGaussTaps * ow);
  float* squares = scratch->inputs.data();
  float* converted = squares + w;
  auto filteredRow = [&](int32_t y, int k) {
    // A ring of 11 slots, each holding the filtered samples (k = 0) next to the filtered squares
    // (k = 1). Input row 13 lands in slot 2 and replaces row 2, which the window starting at row 3
    // no longer needs.
    return scratch->filtered.data() + (static_cast<size_t>(y % kSsimGaussTaps) * 2 + k) * ow;
  };
  // Map rows [first, end) need input rows up to end + 9. For a height of 1080, end is 1070 and the
  // last row read is 1079.
  for (int32_t y = first; y < end + kSpan; ++y) {
    const float* r = samples.row(y, width, converted);
    for (int32_t x = 0; x < width; ++x) squares[x] = r[x] * r[x];
    kernels.row(r, outWidth, filteredRow(y, 0));
    kernels.row(squares, outWidth, filteredRow(y, 1));
    // The first ten rows only fill the ring; the eleventh completes the first window.
    if (y < first + kSpan) continue;
    const int32_t top = y - kSpan;
    float* mu = maps->mu.data() + static_cast<size_t>(top) * ow;
    float* var = maps->var.data() + static_cast<size_t>(top) * ow;
    const float* taps[kSsimGaussTaps];
    // Taps are listed by input row, not by slot, so the weights stay in order when the ring wraps.
    // For top = 3 the slots are 3 to 10, then 0, 1 and 2.
    for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = filteredRow(top + v, 0);
    kernels.column(taps, outWidth, mu);
    for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = filteredRow(top + v, 1);
    kernels.column(taps, outWidth, var);
    for (int32_t x = 0; x < outWidth; ++x) {
      // Until here var holds the window mean of the squares; subtracting the squared mean turns it
      // into the variance in place. The clamp matters for flat areas, where rounding and the tap
      // sum can push the difference below 0.
      const float difference = var[x] - mu[x] * mu[x];
      var[x] = (0.0f > difference) ? 0.0f : difference;
    }
  }
}

void prepareSsimGaussOriginalMaps(int32_t width, int32_t height, const SsimGaussSource& samples,
                                  const SsimGaussKernels& kernels, SsimGaussOriginalMaps* maps,
                                  SsimGaussScratch* scratch) {
  // Sizing has to come first, since the row pass writes through the vectors' data and does not
  // grow them.
  sizeSsimGaussOriginalMaps(width, height, maps);
  ssimGaussOriginalMapRows(samples, kernels, 0, height - kSpan, maps, scratch);
}

namespace {

// The reconstruction's window statistics of map rows [first, end), each
// row handed to onRow(top, row) with the original's maps beside them.
template <typename OnRow>
void reconstructionRows(const SsimGaussOriginalMaps& original,
                        const SsimGaussSource& originalSamples,
                        const SsimGaussSource& reconstruction, const SsimGaussKernels& kernels,
                        int32_t first, int32_t end, SsimGaussScratch* scratch, OnRow onRow) {
  const int32_t width = original.width;
  const int32_t outWidth = width - kSpan;
  const size_t w = static_cast<size_t>(width);
  const size_t ow = static_cast<size_t>(outWidth);
  scratch->inputs.resize(4 * w);
  scratch->filtered.resize(3 * kSsimGaussTaps * ow);
  scratch->columns.resize(3 * ow);
  float* dRow = scratch->inputs.data();
  float* rRow = dRow + w;
  float* d2 = rRow + w;
  float* rd = d2 + w;
  // Ring slot of input row y: y % 11; statistic k of a slot at
  // filtered[(slot·3 + k)·ow].
  auto filteredRow = [&](int32_t y, int k) {
    return scratch->filtered.data() + (static_cast<size_t>(y % kSsimGaussTaps) * 3 + k) * ow;
  };
  for (int32_t y = first; y < end + kSpan; ++y) {
    const float* d = reconstruction.row(y, width, dRow);
    const float* r = originalSamples.row(y, width, rRow);
    for (int32_t x = 0; x < width; ++x) {
      d2[x] = d[x] * d[x];
      // The cross product needs the original's samples themselves, which cannot be recovered from
      // its maps.
      rd[x] = r[x] * d[x];
    }
    kernels.row(d, outWidth, filteredRow(y, 0));
    kernels.row(d2, outWidth, filteredRow(y, 1));
    kernels.row(rd, outWidth, filteredRow(y, 2));
    if (y < first + kSpan) continue;
    const int32_t top = y - kSpan;
    float* columns[3];
    for (int k = 0; k < 3; ++k) {
      const float* taps[kSsimGaussTaps];
      for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = filteredRow(top + v, k);
      // These three rows are overwritten for the next map row, so onRow must finish with them
      // before it returns.
      columns[k] = scratch->columns.data() + static_cast<size_t>(k) * ow;
      kernels.column(taps, outWidth, columns[k]);
    }
    // The original's maps cover the whole plane and are indexed by the absolute map row, even when
    // first is not 0.
    const size_t at = static_cast<size_t>(top) * ow;
    const SsimGaussRow row{original.mu.data() + at, original.var.data() + at, columns[0],
                           columns[1], columns[2]};
    onRow(top, row);
  }
}

}  // namespace

SsimGaussSums ssimGaussSums(const SsimGaussOriginalMaps& original,
                            const SsimGaussSource& originalSamples,
                            const SsimGaussSource& reconstruction, SsimGaussForm form,
                            const SsimGaussKernels& kernels, SsimGaussScratch* scratch) {
  const int32_t outWidth = original.width - kSpan;
  const int32_t outHeight = original.height - kSpan;
  SsimGaussSums sums;
  // Widened before multiplying so that the count is formed in 64 bits; 1920 x 1080 gives 1910 *
  // 1070 = 2043700.
  sums.windows = static_cast<int64_t>(outWidth) * outHeight;
  double lcs = 0.0;
  SsimGaussTermSums parts;
  const SsimGaussConstants constants = ssimGaussConstants();
  // Rows arrive from top to bottom and the accumulators are captured by reference, so each row
  // continues the same running sums.
  reconstructionRows(original, originalSamples, reconstruction, kernels, 0, outHeight, scratch,
                     [&](int32_t, const SsimGaussRow& row) {
                       if (form == SsimGaussForm::kProduct) {
                         kernels.product(row, outWidth, constants, &lcs);
                       } else {
                         kernels.parts(row, outWidth, constants, &parts);
                       }
                     });
  // The parts kernel keeps its own product sum, which is copied out here. In the product form l, c
  // and s stay 0.
  if (form == SsimGaussForm::kParts) lcs = parts.lcs;
  sums.lcs = lcs;
  sums.l = parts.l;
  sums.c = parts.c;
  sums.s = parts.s;
  return sums;
}

void ssimGaussTerms(const SsimGaussOriginalMaps& original, const SsimGaussSource& originalSamples,
                    const SsimGaussSource& reconstruction, const SsimGaussKernels& kernels,
                    int32_t first, int32_t end, const SsimGaussTermRows& out,
                    SsimGaussScratch* scratch) {
  const int32_t outWidth = original.width - kSpan;
  const SsimGaussConstants constants = ssimGaussConstants();
  reconstructionRows(original, originalSamples, reconstruction, kernels, first, end, scratch,
                     [&](int32_t top, const SsimGaussRow& row) {
                       // The output is relative to the piece: map row first goes to offset 0, so
                       // each piece needs room for (end - first) * outWidth terms.
                       const size_t at = static_cast<size_t>(top - first) * outWidth;
                       kernels.terms(row, outWidth, constants, out.l + at, out.c + at, out.s + at);
                     });
}

void addSsimGaussTerms(const double* l, const double* c, const float* s, size_t count,
                       SsimGaussForm form, SsimGaussTermSums* sums) {
  SsimGaussTermSums sum = *sums;
  if (form == SsimGaussForm::kProduct) {
    // Evaluated left to right as (l * c) * s, matching the kernels. To reproduce ssimGaussSums,
    // pieces must be added from top to bottom into the same sums object.
    for (size_t i = 0; i < count; ++i) sum.lcs += l[i] * c[i] * static_cast<double>(s[i]);
  } else {
    for (size_t i = 0; i < count; ++i) {
      const double si = static_cast<double>(s[i]);
      sum.lcs += l[i] * c[i] * si;
      sum.l += l[i];
      sum.c += c[i];
      sum.s += si;
    }
  }
  *sums = sum;
}
