// Built with -mavx512f -mavx512bw and called only when the CPU has both.
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// unused merge source, which its own uninitialized-value warnings flag.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "measure/sse.h"
#include "measure/x86/kernels_x86.h"

namespace {

constexpr int32_t kVector = 64;
// Each step adds at most 4 * 255^2 to a 32-bit lane, so 8192 steps stay
// below 2^31 before the lanes are widened into the 64-bit sum.
constexpr int32_t kStepsPerFlush = 8192;

// Squared |a - b| of the samples that mask selects, summed four to a 32-bit
// lane. Masked-off bytes are not read and count as equal.
inline __m512i squaredErrors(const uint8_t* a, const uint8_t* b, __mmask64 mask) {
  __m512i va = _mm512_maskz_loadu_epi8(mask, a);
  __m512i vb = _mm512_maskz_loadu_epi8(mask, b);
  __m512i diff = _mm512_or_si512(_mm512_subs_epu8(va, vb), _mm512_subs_epu8(vb, va));
  // Even and odd bytes as 16-bit lanes: a mask and a shift, no shuffles.
  __m512i even = _mm512_and_si512(diff, _mm512_set1_epi16(0xff));
  __m512i odd = _mm512_srli_epi16(diff, 8);
  return _mm512_add_epi32(_mm512_madd_epi16(even, even), _mm512_madd_epi16(odd, odd));
}

inline __m512i widenInto(__m512i sum64, __m512i lanes32) {
  __m512i zero = _mm512_setzero_si512();
  sum64 = _mm512_add_epi64(sum64, _mm512_unpacklo_epi32(lanes32, zero));
  return _mm512_add_epi64(sum64, _mm512_unpackhi_epi32(lanes32, zero));
}

}  // namespace

uint64_t sumSquaredErrors_avx512(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                                 ptrdiff_t strideB, int32_t width, int32_t height,
                                 uint32_t* sampleBits) {
  *sampleBits = 0;
  if (width <= 0) return 0;  // as the reference; and no shift by a negative count
  constexpr __mmask64 kAll = ~__mmask64{0};
  __m512i sum64 = _mm512_setzero_si512();
  int32_t vectorWidth = width / kVector * kVector;
  int32_t tail = width - vectorWidth;
  __mmask64 tailMask = (__mmask64{1} << tail) - 1;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* rowA = a + r * strideA;
    const uint8_t* rowB = b + r * strideB;
    int32_t c = 0;
    while (c < vectorWidth) {
      int32_t end =
          vectorWidth - c > kStepsPerFlush * kVector ? c + kStepsPerFlush * kVector : vectorWidth;
      __m512i lanes = _mm512_setzero_si512();
      for (; c < end; c += kVector) {
        lanes = _mm512_add_epi32(lanes, squaredErrors(rowA + c, rowB + c, kAll));
      }
      sum64 = widenInto(sum64, lanes);
    }
    if (tail > 0) sum64 = widenInto(sum64, squaredErrors(rowA + c, rowB + c, tailMask));
  }
  return static_cast<uint64_t>(_mm512_reduce_add_epi64(sum64));
}
