// Built with -mavx512f and called only when the CPU has it: the window
// filters with sixteen outputs to a register, each through the reference's
// operations in its order, so every output equals the reference's bit for
// bit. Shorter rests go to the AVX2 twins, which are exact in the same way.
// GCC 12 warns that the intrinsics' own _mm256_undefined_* sources may be
// used uninitialized; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "measure/ssim_gauss_kernels.h"

namespace {

inline void addWidened(__m512 products, __m512d* low, __m512d* high) {
  *low = _mm512_add_pd(*low, _mm512_cvtps_pd(_mm512_castps512_ps256(products)));
  *high = _mm512_add_pd(
      *high,
      _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(products), 1))));
}

inline __m512 narrowed(__m512d low, __m512d high) {
  return _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(low))),
                         _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1));
}

}  // namespace

void ssimGaussRow_avx512(const float* in, int32_t width, float* out) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd();
    for (int u = 0; u < kSsimGaussTaps; ++u) {
      const __m512 tap = _mm512_set1_ps(kSsimGaussWindow[u]);
      addWidened(_mm512_mul_ps(_mm512_loadu_ps(in + x + u), tap), &a0, &a1);
    }
    _mm512_storeu_ps(out + x, narrowed(a0, a1));
  }
  if (x < width) ssimGaussRow_avx2(in + x, width - x, out + x);
}

void ssimGaussColumn_avx512(const float* const rows[kSsimGaussTaps], int32_t width, float* out) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd();
    for (int v = 0; v < kSsimGaussTaps; ++v) {
      const __m512 tap = _mm512_set1_ps(kSsimGaussWindow[v]);
      addWidened(_mm512_mul_ps(_mm512_loadu_ps(rows[v] + x), tap), &a0, &a1);
    }
    _mm512_storeu_ps(out + x, narrowed(a0, a1));
  }
  if (x < width) {
    const float* tail[kSsimGaussTaps];
    for (int v = 0; v < kSsimGaussTaps; ++v) tail[v] = rows[v] + x;
    ssimGaussColumn_avx2(tail, width - x, out + x);
  }
}
