#pragma once

#include <cstddef>
#include <cstdint>

// The inner loops of the Gaussian-window SSIM that libvmaf's float_ssim and
// float_ms_ssim compute: an 11-tap separable window applied where it fits
// wholly inside the plane ("valid" filtering, so the maps are
// (W - 10) x (H - 10)), then the per-sample luminance, contrast and
// structure terms. The arithmetic follows libvmaf's: each tap's product is a
// float, the taps are summed in double from 0.0 in tap order, and the sum
// is rounded to float.
//
// Every variant (C, AVX2, AVX-512) performs the same operations in the same
// order for each output sample, vectorised across neighbouring outputs
// only, so the results are bit-identical at every level.

constexpr int kSsimGaussTaps = 11;

// The one-dimensional window taps as libvmaf tabulates them (sigma 1.5,
// rounded to six decimals).
extern const float kSsimGaussWindow[kSsimGaussTaps];

// C1 = (K1·L)², C2 = (K2·L)², C3 = C2 / 2 with K1 = 0.01, K2 = 0.03 and
// L = 255, each step in float, as libvmaf forms them. L stays 255 at every
// bit depth: deeper samples are scaled to 0..255 before the window.
struct SsimGaussConstants {
  float c1;
  float c2;
  float c3;
};
SsimGaussConstants ssimGaussConstants();

// One row of window statistics for the combining step, each of `width`
// floats: the original's mean and variance (clamped at 0; computed once per
// original), the reconstruction's mean, and the window means of d² and r·d.
struct SsimGaussRow {
  const float* mu1;
  const float* var1;
  const float* mu2;
  const float* sq2;
  const float* cross;
};

// out[x] = (float) Σ_{u<11} (double)(float)(in[x + u]·tap[u]) for x < width;
// in holds width + 10 floats.
using SsimGaussRowFn = void (*)(const float* in, int32_t width, float* out);
// out[x] = (float) Σ_{v<11} (double)(float)(rows[v][x]·tap[v]) for x < width.
using SsimGaussColumnFn = void (*)(const float* const rows[kSsimGaussTaps], int32_t width,
                                   float* out);
// Per sample, all in float unless marked: var2 = max(0, sq2 − mu2²),
// cov = cross − mu1·mu2, sd = sqrt(var1·var2),
//   l = (2.0·mu1·mu2 + C1) / (mu1² + mu2² + C1)      (numerator in double)
//   c = (2.0·sd + C2) / (var1 + var2 + C2)            (numerator in double)
//   s = (cov' + C3) / (sd + C3), cov' = 0 where cov < 0 and sd <= 0
// (a flat window of equal planes can leave a tiny negative covariance with
// sd = 0; libvmaf counts it as 0 so that such a window scores 1).
// The product form adds l·c·s (double) of each window, left to right, to
// *lcs; the parts form adds l·c·s, l, c and s to the four sums likewise.
// The sums are libvmaf's, one addition after another in its order; they are
// made here, beside the divisions, so that the two overlap.
struct SsimGaussTermSums {
  double lcs = 0.0;
  double l = 0.0;
  double c = 0.0;
  double s = 0.0;
};
using SsimGaussProductFn = void (*)(const SsimGaussRow& row, int32_t width,
                                    SsimGaussConstants constants, double* lcs);
using SsimGaussPartsFn = void (*)(const SsimGaussRow& row, int32_t width,
                                  SsimGaussConstants constants, SsimGaussTermSums* sums);
// The terms alone, each window's l, c and s stored (l·c·s is (l·c)·s from
// them), so that rows can be computed apart and summed later in order.
using SsimGaussTermsFn = void (*)(const SsimGaussRow& row, int32_t width,
                                  SsimGaussConstants constants, double* l, double* c, float* s);

struct SsimGaussKernels {
  const char* name;  // "c", "avx2", "avx512": the highest level in use
  SsimGaussRowFn row;
  SsimGaussColumnFn column;
  SsimGaussProductFn product;
  SsimGaussPartsFn parts;
  SsimGaussTermsFn terms;
};

// C versions first, then the AVX2 and AVX-512 twins while flags (from
// cpuFlags()) hold them.
SsimGaussKernels initSsimGaussKernels(unsigned flags);
// initSsimGaussKernels(cpuFlags()), chosen once.
const SsimGaussKernels& activeSsimGaussKernels();

void ssimGaussRow_c(const float* in, int32_t width, float* out);
void ssimGaussColumn_c(const float* const rows[kSsimGaussTaps], int32_t width, float* out);
void ssimGaussProduct_c(const SsimGaussRow& row, int32_t width, SsimGaussConstants constants,
                        double* lcs);
void ssimGaussParts_c(const SsimGaussRow& row, int32_t width, SsimGaussConstants constants,
                      SsimGaussTermSums* sums);
void ssimGaussTerms_c(const SsimGaussRow& row, int32_t width, SsimGaussConstants constants,
                      double* l, double* c, float* s);
#ifdef YUVPSNR_X86_KERNELS
void ssimGaussRow_avx2(const float* in, int32_t width, float* out);
void ssimGaussColumn_avx2(const float* const rows[kSsimGaussTaps], int32_t width, float* out);
void ssimGaussProduct_avx2(const SsimGaussRow& row, int32_t width, SsimGaussConstants constants,
                           double* lcs);
void ssimGaussParts_avx2(const SsimGaussRow& row, int32_t width, SsimGaussConstants constants,
                         SsimGaussTermSums* sums);
void ssimGaussTerms_avx2(const SsimGaussRow& row, int32_t width, SsimGaussConstants constants,
                         double* l, double* c, float* s);
void ssimGaussRow_avx512(const float* in, int32_t width, float* out);
void ssimGaussColumn_avx512(const float* const rows[kSsimGaussTaps], int32_t width, float* out);
#endif
