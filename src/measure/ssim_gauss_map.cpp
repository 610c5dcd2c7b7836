#include "measure/ssim_gauss_map.h"

namespace {

constexpr int32_t kSpan = kSsimGaussTaps - 1;

}  // namespace

bool ssimGaussWindowFits(int32_t width, int32_t height) {
  return width >= kSsimGaussTaps && height >= kSsimGaussTaps;
}

void prepareSsimGaussOriginalMaps(int32_t width, int32_t height, const SsimGaussKernels& kernels,
                                  SsimGaussOriginalMaps* maps, SsimGaussScratch* scratch) {
  maps->width = width;
  maps->height = height;
  const int32_t outWidth = width - kSpan;
  const int32_t outHeight = height - kSpan;
  const size_t w = static_cast<size_t>(width);
  const size_t ow = static_cast<size_t>(outWidth);
  maps->mu.resize(ow * static_cast<size_t>(outHeight));
  maps->var.resize(maps->mu.size());
  scratch->inputs.resize(w);
  scratch->filtered.resize(2 * kSsimGaussTaps * ow);
  float* squares = scratch->inputs.data();
  auto filteredRow = [&](int32_t y, int k) {
    return scratch->filtered.data() + (static_cast<size_t>(y % kSsimGaussTaps) * 2 + k) * ow;
  };
  for (int32_t y = 0; y < height; ++y) {
    const float* r = maps->samples.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < width; ++x) squares[x] = r[x] * r[x];
    kernels.row(r, outWidth, filteredRow(y, 0));
    kernels.row(squares, outWidth, filteredRow(y, 1));
    if (y < kSpan) continue;
    const int32_t top = y - kSpan;
    float* mu = maps->mu.data() + static_cast<size_t>(top) * ow;
    float* var = maps->var.data() + static_cast<size_t>(top) * ow;
    const float* taps[kSsimGaussTaps];
    for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = filteredRow(top + v, 0);
    kernels.column(taps, outWidth, mu);
    for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = filteredRow(top + v, 1);
    kernels.column(taps, outWidth, var);
    for (int32_t x = 0; x < outWidth; ++x) {
      const float difference = var[x] - mu[x] * mu[x];
      var[x] = (0.0f > difference) ? 0.0f : difference;
    }
  }
}

SsimGaussSums ssimGaussSums(const SsimGaussOriginalMaps& original, const float* reconstruction,
                            ptrdiff_t stride, SsimGaussForm form, const SsimGaussKernels& kernels,
                            SsimGaussScratch* scratch) {
  const int32_t width = original.width;
  const int32_t height = original.height;
  const int32_t outWidth = width - kSpan;
  const int32_t outHeight = height - kSpan;
  const size_t w = static_cast<size_t>(width);
  const size_t ow = static_cast<size_t>(outWidth);
  scratch->inputs.resize(3 * w);
  scratch->filtered.resize(3 * kSsimGaussTaps * ow);
  scratch->columns.resize(3 * ow);
  scratch->terms.resize(3 * ow);
  float* d = scratch->inputs.data();
  float* d2 = d + w;
  float* rd = d2 + w;
  // Ring slot of input row y: y % 11; statistic k of a slot at
  // filtered[(slot·3 + k)·ow].
  auto filteredRow = [&](int32_t y, int k) {
    return scratch->filtered.data() + (static_cast<size_t>(y % kSsimGaussTaps) * 3 + k) * ow;
  };
  SsimGaussSums sums;
  sums.windows = static_cast<int64_t>(outWidth) * outHeight;
  double lcs = 0.0, l = 0.0, c = 0.0, s = 0.0;
  const SsimGaussConstants constants = ssimGaussConstants();
  for (int32_t y = 0; y < height; ++y) {
    const float* in = reconstruction + y * stride;
    const float* r = original.samples.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < width; ++x) {
      d[x] = in[x];
      d2[x] = in[x] * in[x];
      rd[x] = r[x] * in[x];
    }
    kernels.row(d, outWidth, filteredRow(y, 0));
    kernels.row(d2, outWidth, filteredRow(y, 1));
    kernels.row(rd, outWidth, filteredRow(y, 2));
    if (y < kSpan) continue;
    const int32_t top = y - kSpan;
    float* columns[3];
    for (int k = 0; k < 3; ++k) {
      const float* taps[kSsimGaussTaps];
      for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = filteredRow(top + v, k);
      columns[k] = scratch->columns.data() + static_cast<size_t>(k) * ow;
      kernels.column(taps, outWidth, columns[k]);
    }
    const size_t at = static_cast<size_t>(top) * ow;
    const SsimGaussRow row{original.mu.data() + at, original.var.data() + at, columns[0],
                           columns[1], columns[2]};
    double* terms = scratch->terms.data();
    if (form == SsimGaussForm::kProduct) {
      kernels.product(row, outWidth, constants, terms);
      for (int32_t x = 0; x < outWidth; ++x) lcs += terms[x];
    } else {
      double* ls = terms;
      double* cs = terms + ow;
      double* ss = terms + 2 * ow;
      kernels.parts(row, outWidth, constants, ls, cs, ss);
      for (int32_t x = 0; x < outWidth; ++x) {
        // The product as the product form makes it, (l·c)·s.
        lcs += ls[x] * cs[x] * ss[x];
        l += ls[x];
        c += cs[x];
        s += ss[x];
      }
    }
  }
  sums.lcs = lcs;
  sums.l = l;
  sums.c = c;
  sums.s = s;
  return sums;
}
