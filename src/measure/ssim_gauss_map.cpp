#include "measure/ssim_gauss_map.h"

namespace {

constexpr int32_t kSpan = kSsimGaussTaps - 1;

// The window filter of one plane into out ((width - 10) x (height - 10)),
// rows filtered first, then columns, as libvmaf's separable convolution.
void filterPlane(const float* in, ptrdiff_t stride, int32_t width, int32_t height,
                 const SsimGaussKernels& kernels, std::vector<float>* rows, float* out) {
  const int32_t outWidth = width - kSpan;
  const int32_t outHeight = height - kSpan;
  rows->resize(static_cast<size_t>(outWidth) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    kernels.row(in + y * stride, outWidth, rows->data() + static_cast<size_t>(y) * outWidth);
  }
  for (int32_t y = 0; y < outHeight; ++y) {
    const float* taps[kSsimGaussTaps];
    for (int v = 0; v < kSsimGaussTaps; ++v) {
      taps[v] = rows->data() + static_cast<size_t>(y + v) * outWidth;
    }
    kernels.column(taps, outWidth, out + static_cast<size_t>(y) * outWidth);
  }
}

}  // namespace

bool ssimGaussWindowFits(int32_t width, int32_t height) {
  return width >= kSsimGaussTaps && height >= kSsimGaussTaps;
}

void prepareSsimGaussOriginalMaps(const float* samples, ptrdiff_t stride, int32_t width,
                                  int32_t height, const SsimGaussKernels& kernels,
                                  SsimGaussOriginalMaps* maps) {
  maps->width = width;
  maps->height = height;
  const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t mapSize =
      static_cast<size_t>(width - kSpan) * static_cast<size_t>(height - kSpan);
  maps->samples.resize(planeSize);
  std::vector<float> squares(planeSize);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float r = samples[y * stride + x];
      maps->samples[static_cast<size_t>(y) * width + x] = r;
      squares[static_cast<size_t>(y) * width + x] = r * r;
    }
  }
  maps->mu.resize(mapSize);
  maps->var.resize(mapSize);
  std::vector<float> rows;
  filterPlane(maps->samples.data(), width, width, height, kernels, &rows, maps->mu.data());
  filterPlane(squares.data(), width, width, height, kernels, &rows, maps->var.data());
  for (size_t i = 0; i < mapSize; ++i) {
    const float var = maps->var[i] - maps->mu[i] * maps->mu[i];
    maps->var[i] = (0.0f > var) ? 0.0f : var;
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
