// Built with -mavx512f and called only when the CPU has it: sixteen outputs
// of the pyramid's low-pass to a register, each through the reference's 81
// steps in its order; shorter rests go to the AVX2 twin, exact in the same
// way.
// GCC 12 warns that the intrinsics' own _mm256_undefined_* sources may be
// used uninitialized; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "measure/ms_ssim_kernels.h"

void msSsimDecimate_avx512(const float* const even[kMsSsimLowPassTaps],
                           const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m512d low = _mm512_setzero_pd(), high = _mm512_setzero_pd();
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
        const float* row = (u & 1) ? odd[v] : even[v];
        const __m512 product =
            _mm512_mul_ps(_mm512_loadu_ps(row + x + u / 2), _mm512_set1_ps(kMsSsimLowPass[v][u]));
        low = _mm512_add_pd(low, _mm512_cvtps_pd(_mm512_castps512_ps256(product)));
        high = _mm512_add_pd(high, _mm512_cvtps_pd(_mm256_castpd_ps(
                                       _mm512_extractf64x4_pd(_mm512_castps_pd(product), 1))));
      }
    }
    _mm512_storeu_ps(out + x, _mm512_castpd_ps(_mm512_insertf64x4(
                                  _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(low))),
                                  _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1)));
  }
  if (x < width) {
    const float* evenRest[kMsSsimLowPassTaps];
    const float* oddRest[kMsSsimLowPassTaps];
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      evenRest[v] = even[v] + x;
      oddRest[v] = odd[v] + x;
    }
    msSsimDecimate_avx2(evenRest, oddRest, width - x, out + x);
  }
}
