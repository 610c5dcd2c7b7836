/*
 * Provides the scalar filter and term loops of Gaussian-window SSIM and picks the kernel set for
 * the CPU. A row pass and a column pass turn samples into window means; the term functions then
 * turn one row of means into luminance, contrast and structure. The three term loops share one
 * helper, so summed and stored terms agree bit for bit.
 */
#include "measure/ssim_gauss_kernels.h"

#include <cmath>

#include "base/cpu.h"

// The taps add up to 1.000002, not 1, so a flat window's mean square comes out slightly below its
// squared mean. This is why variances and covariances need clamping.
const float kSsimGaussWindow[kSsimGaussTaps] = {0.001028f, 0.007599f, 0.036001f, 0.109361f,
                                                0.213006f, 0.266012f, 0.213006f, 0.109361f,
                                                0.036001f, 0.007599f, 0.001028f};

SsimGaussConstants ssimGaussConstants() {
  // Volatile keeps the float steps from being folded in another precision.
  volatile float k1 = 0.01f;
  volatile float k2 = 0.03f;
  volatile float peak = 255.0f;
  const float k1l = k1 * peak;
  const float k2l = k2 * peak;
  SsimGaussConstants constants;
  // The values are about 6.5025 for c1, 58.5225 for c2 and 29.26125 for c3.
  constants.c1 = k1l * k1l;
  constants.c2 = k2l * k2l;
  constants.c3 = constants.c2 / 2.0f;
  return constants;
}

void ssimGaussRow_c(const float* in, int32_t width, float* out) {
  for (int32_t x = 0; x < width; ++x) {
    double sum = 0.0;
    for (int u = 0; u < kSsimGaussTaps; ++u) {
      // The product must be rounded to float before it is widened. A double product or a fused
      // multiply-add would change the low bits.
      const float product = in[x + u] * kSsimGaussWindow[u];
      sum += static_cast<double>(product);
    }
    out[x] = static_cast<float>(sum);
  }
}

void ssimGaussColumn_c(const float* const rows[kSsimGaussTaps], int32_t width, float* out) {
  for (int32_t x = 0; x < width; ++x) {
    double sum = 0.0;
    for (int v = 0; v < kSsimGaussTaps; ++v) {
      const float product = rows[v][x] * kSsimGaussWindow[v];
      sum += static_cast<double>(product);
    }
    out[x] = static_cast<float>(sum);
  }
}

namespace {

struct Terms {
  double l;
  double c;
  float s;
};

inline Terms termsAt(const SsimGaussRow& row, int32_t x, SsimGaussConstants k) {
  const float mu1 = row.mu1[x];
  const float mu2 = row.mu2[x];
  const float var1 = row.var1[x];
  float var2 = row.sq2[x] - mu2 * mu2;
  // For a flat plane of 100, sq2 is about 10000.02 and mu2 * mu2 about 10000.04. The clamp turns
  // -0.02 into 0 and keeps the square root's argument from going negative.
  var2 = (0.0f > var2) ? 0.0f : var2;
  const float cov = row.cross[x] - mu1 * mu2;
  const float sd = std::sqrt(var1 * var2);
  const float lDenominator = mu1 * mu1 + mu2 * mu2 + k.c1;
  const float cDenominator = var1 + var2 + k.c2;
  Terms terms;
  // The literal 2.0 is a double and widens the whole numerator; writing 2.0f would alter the
  // result.
  terms.l = (2.0 * mu1 * mu2 + k.c1) / static_cast<double>(lDenominator);
  terms.c = (2.0 * sd + k.c2) / static_cast<double>(cDenominator);
  // In that flat case cov is about -0.02 and sd is 0, so s becomes c3 / c3 = 1 instead of about
  // 0.9993.
  const float clamped = (cov < 0.0f && sd <= 0.0f) ? 0.0f : cov;
  terms.s = (clamped + k.c3) / (sd + k.c3);
  return terms;
}

}  // namespace

void ssimGaussProduct_c(const SsimGaussRow& row, int32_t width, SsimGaussConstants k, double* lcs) {
  // The running total continues from the previous row. Adding up a separate subtotal per row would
  // round differently.
  double sum = *lcs;
  for (int32_t x = 0; x < width; ++x) {
    const Terms t = termsAt(row, x, k);
    sum += t.l * t.c * static_cast<double>(t.s);
  }
  *lcs = sum;
}

void ssimGaussParts_c(const SsimGaussRow& row, int32_t width, SsimGaussConstants k,
                      SsimGaussTermSums* sums) {
  SsimGaussTermSums sum = *sums;
  for (int32_t x = 0; x < width; ++x) {
    const Terms t = termsAt(row, x, k);
    const double s = static_cast<double>(t.s);
    // The product as the product form makes it, (l·c)·s.
    sum.lcs += t.l * t.c * s;
    sum.l += t.l;
    sum.c += t.c;
    sum.s += s;
  }
  *sums = sum;
}

void ssimGaussTerms_c(const SsimGaussRow& row, int32_t width, SsimGaussConstants k, double* l,
                      double* c, float* s) {
  for (int32_t x = 0; x < width; ++x) {
    const Terms t = termsAt(row, x, k);
    l[x] = t.l;
    c[x] = t.c;
    s[x] = t.s;
  }
}

SsimGaussKernels initSsimGaussKernels(unsigned flags) {
  SsimGaussKernels kernels{"c",
                           ssimGaussRow_c,
                           ssimGaussColumn_c,
                           ssimGaussProduct_c,
                           ssimGaussParts_c,
                           ssimGaussTerms_c};
#ifdef YUVPSNR_X86_KERNELS
  // AVX-512 is considered only once AVX2 is present, because that set keeps the AVX2 term
  // functions.
  if (!(flags & kCpuAvx2)) return kernels;
  kernels = {"avx2",
             ssimGaussRow_avx2,
             ssimGaussColumn_avx2,
             ssimGaussProduct_avx2,
             ssimGaussParts_avx2,
             ssimGaussTerms_avx2};
  if (!(flags & kCpuAvx512)) return kernels;
  // The filters gain from 16 lanes; the terms are bound by the divisions and
  // stay at AVX2.
  kernels.name = "avx512";
  kernels.row = ssimGaussRow_avx512;
  kernels.column = ssimGaussColumn_avx512;
#else
  (void)flags;
#endif
  return kernels;
}

const SsimGaussKernels& activeSsimGaussKernels() {
  // The function-local static is initialised once, even when several threads make the first call
  // together.
  static const SsimGaussKernels kernels = initSsimGaussKernels(cpuFlags());
  return kernels;
}
