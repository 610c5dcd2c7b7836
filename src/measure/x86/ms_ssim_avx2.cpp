// Built with -mavx2 and called only when the CPU has it: neighbouring
// outputs of the pyramid's low-pass share registers, each through the
// reference's 81 steps in its order, so each equals the reference's bit for
// bit; the rest of a row takes the reference.
//
// As in the window filters (ssim_gauss_avx2.cpp), the products of a block go
// to a buffer on the stack and are widened from memory, which vcvtps2pd does
// without the shuffles it needs from a register.
#include <immintrin.h>

#include "measure/ms_ssim_kernels.h"

namespace {

// *sum += (double) p[0..3]; the asm keeps the widening from memory and next
// to its addition (see ssim_gauss_avx2.cpp).
inline void addWidenedFrom(const float* p, __m256d* sum) {
  __m256d widened;
  asm("vcvtps2pd %2, %1\n\tvaddpd %1, %0, %0"
      : "+x"(*sum), "=&x"(widened)
      : "m"(*reinterpret_cast<const __m128*>(p)));
}

inline __m256 narrowed(__m256d low, __m256d high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

constexpr int kBlock = 16;

// Adds the products of one window row (taps) for outputs x .. x + kBlock - 1
// to sums, tap after tap.
__attribute__((always_inline)) inline void addRowProducts(const float* even, const float* odd,
                                                          const float* taps, int32_t x,
                                                          __m256d sums[kBlock / 4]) {
  alignas(32) float products[kMsSsimLowPassTaps][kBlock];
#pragma GCC unroll 9
  for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
    const float* row = ((u & 1) ? odd : even) + x + u / 2;
    const __m256 tap = _mm256_set1_ps(taps[u]);
#pragma GCC unroll 4
    for (int b = 0; b < kBlock / 8; ++b) {
      _mm256_store_ps(products[u] + 8 * b, _mm256_mul_ps(_mm256_loadu_ps(row + 8 * b), tap));
    }
  }
#pragma GCC unroll 9
  for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
#pragma GCC unroll 4
    for (int k = 0; k < kBlock / 4; ++k) addWidenedFrom(products[u] + 4 * k, &sums[k]);
  }
}

// Outputs x .. x + kBlock - 1, the window's rows one after another.
void decimateBlock(const float* const even[kMsSsimLowPassTaps],
                   const float* const odd[kMsSsimLowPassTaps], int32_t x, float* out) {
  __m256d sums[kBlock / 4];
#pragma GCC unroll 4
  for (int k = 0; k < kBlock / 4; ++k) sums[k] = _mm256_setzero_pd();
  for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
    addRowProducts(even[v], odd[v], kMsSsimLowPass[v], x, sums);
  }
#pragma GCC unroll 4
  for (int k = 0; k < kBlock / 8; ++k) {
    _mm256_storeu_ps(out + x + 8 * k, narrowed(sums[2 * k], sums[2 * k + 1]));
  }
}

// Outputs x .. x + kBlock - 1 of one window row.
void lowPassRowBlock(const float* even, const float* odd, const float* taps, int32_t x,
                     double* out) {
  __m256d sums[kBlock / 4];
#pragma GCC unroll 4
  for (int k = 0; k < kBlock / 4; ++k) sums[k] = _mm256_setzero_pd();
  addRowProducts(even, odd, taps, x, sums);
#pragma GCC unroll 4
  for (int k = 0; k < kBlock / 4; ++k) _mm256_storeu_pd(out + x + 4 * k, sums[k]);
}

}  // namespace

void msSsimLowPassRow_avx2(const float* even, const float* odd, int tapRow, int32_t width,
                           double* out) {
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock)
    lowPassRowBlock(even, odd, kMsSsimLowPass[tapRow], x, out);
  if (x < width) msSsimLowPassRow_c(even + x, odd + x, tapRow, width - x, out + x);
}

void msSsimAddRows_avx2(const double* const rows[kMsSsimLowPassTaps], int32_t width, float* out) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
#pragma GCC unroll 9
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      low = _mm256_add_pd(low, _mm256_loadu_pd(rows[v] + x));
      high = _mm256_add_pd(high, _mm256_loadu_pd(rows[v] + x + 4));
    }
    _mm256_storeu_ps(out + x, narrowed(low, high));
  }
  if (x < width) {
    const double* rest[kMsSsimLowPassTaps];
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) rest[v] = rows[v] + x;
    msSsimAddRows_c(rest, width - x, out + x);
  }
}

void msSsimDecimate_avx2(const float* const even[kMsSsimLowPassTaps],
                         const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out) {
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) decimateBlock(even, odd, x, out);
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
