// Built with -mavx2 and called only when the CPU has it: eight neighbouring
// outputs of the pyramid's low-pass to a register, each through the
// reference's 81 steps in its order, so each equals the reference's bit for
// bit; the rest of a row takes the reference.
#include <immintrin.h>

#include "measure/ms_ssim_kernels.h"

void msSsimDecimate_avx2(const float* const even[kMsSsimLowPassTaps],
                         const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
        const float* row = (u & 1) ? odd[v] : even[v];
        const __m256 product =
            _mm256_mul_ps(_mm256_loadu_ps(row + x + u / 2), _mm256_set1_ps(kMsSsimLowPass[v][u]));
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(product)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(product, 1)));
      }
    }
    _mm256_storeu_ps(out + x, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                                                   _mm256_cvtpd_ps(high), 1));
  }
  if (x < width) {
    const float* evenRest[kMsSsimLowPassTaps];
    const float* oddRest[kMsSsimLowPassTaps];
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      evenRest[v] = even[v] + x;
      oddRest[v] = odd[v] + x;
    }
    msSsimDecimate_c(evenRest, oddRest, width - x, out + x);
  }
}
