// Built with -mavx512f -mavx512bw and called only when the CPU has both.
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// unused merge source, which its own uninitialized-value warnings flag.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "frame/sse16.h"

namespace {

constexpr int32_t kVector = 32;

// Squared |a - b| of 32 samples, summed four to a 64-bit lane. A difference
// can be 65535, past madd_epi16's signed range, so each goes alone into a
// 32-bit lane and mul_epu32 squares the even lanes to 64 bits.
inline __m512i squaredErrors(__m512i va, __m512i vb) {
  __m512i diff = _mm512_or_si512(_mm512_subs_epu16(va, vb), _mm512_subs_epu16(vb, va));
  __m512i even = _mm512_and_si512(diff, _mm512_set1_epi32(0xffff));
  __m512i odd = _mm512_srli_epi32(diff, 16);
  __m512i evenHigh = _mm512_srli_epi64(even, 32);
  __m512i oddHigh = _mm512_srli_epi64(odd, 32);
  // Pairs first, so that only one add a step waits on the running sum.
  return _mm512_add_epi64(
      _mm512_add_epi64(_mm512_mul_epu32(even, even), _mm512_mul_epu32(odd, odd)),
      _mm512_add_epi64(_mm512_mul_epu32(evenHigh, evenHigh), _mm512_mul_epu32(oddHigh, oddHigh)));
}

}  // namespace

uint64_t sumSquaredErrors16_avx512(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                   ptrdiff_t strideB, int32_t width, int32_t height,
                                   uint32_t* sampleBits) {
  *sampleBits = 0;
  if (width <= 0) return 0;  // as the reference; and no shift by a negative count
  __m512i sum64 = _mm512_setzero_si512();
  __m512i bits = _mm512_setzero_si512();
  int32_t vectorWidth = width / kVector * kVector;
  int32_t tail = width - vectorWidth;
  // Masked-off samples are not read and load as 0: no error, no bits.
  __mmask32 tailMask = (__mmask32{1} << tail) - 1;
  for (int32_t r = 0; r < height; ++r) {
    const uint16_t* rowA = a + r * strideA;
    const uint16_t* rowB = b + r * strideB;
    int32_t c = 0;
    for (; c < vectorWidth; c += kVector) {
      __m512i va = _mm512_loadu_si512(rowA + c);
      __m512i vb = _mm512_loadu_si512(rowB + c);
      bits = _mm512_or_si512(bits, _mm512_or_si512(va, vb));
      sum64 = _mm512_add_epi64(sum64, squaredErrors(va, vb));
    }
    if (tail > 0) {
      __m512i va = _mm512_maskz_loadu_epi16(tailMask, rowA + c);
      __m512i vb = _mm512_maskz_loadu_epi16(tailMask, rowB + c);
      bits = _mm512_or_si512(bits, _mm512_or_si512(va, vb));
      sum64 = _mm512_add_epi64(sum64, squaredErrors(va, vb));
    }
  }
  uint32_t pairs = static_cast<uint32_t>(_mm512_reduce_or_epi32(bits));
  *sampleBits = (pairs | pairs >> 16) & 0xffff;
  return static_cast<uint64_t>(_mm512_reduce_add_epi64(sum64));
}
