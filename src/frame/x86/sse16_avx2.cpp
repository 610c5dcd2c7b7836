// Built with -mavx2 and called only when the CPU has AVX2.
#include <immintrin.h>

#include "frame/sse16.h"

namespace {

constexpr int32_t kVector = 16;

// Squared |a - b| of 16 samples, summed four to a 64-bit lane. A difference
// can be 65535, past madd_epi16's signed range, so each goes alone into a
// 32-bit lane and mul_epu32 squares the even lanes to 64 bits.
inline __m256i squaredErrors(__m256i va, __m256i vb) {
  __m256i diff = _mm256_or_si256(_mm256_subs_epu16(va, vb), _mm256_subs_epu16(vb, va));
  __m256i even = _mm256_and_si256(diff, _mm256_set1_epi32(0xffff));
  __m256i odd = _mm256_srli_epi32(diff, 16);
  __m256i evenHigh = _mm256_srli_epi64(even, 32);
  __m256i oddHigh = _mm256_srli_epi64(odd, 32);
  // Pairs first, so that only one add a step waits on the running sum.
  return _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(even, even), _mm256_mul_epu32(odd, odd)),
      _mm256_add_epi64(_mm256_mul_epu32(evenHigh, evenHigh), _mm256_mul_epu32(oddHigh, oddHigh)));
}

uint32_t orOfLanes16(__m256i v) {
  __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_or_si128(x, _mm_srli_si128(x, 8));
  x = _mm_or_si128(x, _mm_srli_si128(x, 4));
  x = _mm_or_si128(x, _mm_srli_si128(x, 2));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) & 0xffff;
}

}  // namespace

uint64_t sumSquaredErrors16_avx2(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                 ptrdiff_t strideB, int32_t width, int32_t height,
                                 uint32_t* sampleBits) {
  __m256i sum64 = _mm256_setzero_si256();
  __m256i bits = _mm256_setzero_si256();
  uint64_t tail = 0;
  uint32_t tailBits = 0;
  int32_t vectorWidth = width / kVector * kVector;
  for (int32_t r = 0; r < height; ++r) {
    const uint16_t* rowA = a + r * strideA;
    const uint16_t* rowB = b + r * strideB;
    int32_t c = 0;
    for (; c < vectorWidth; c += kVector) {
      __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowA + c));
      __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowB + c));
      bits = _mm256_or_si256(bits, _mm256_or_si256(va, vb));
      sum64 = _mm256_add_epi64(sum64, squaredErrors(va, vb));
    }
    // AVX2 has no masked 16-bit loads; the last few samples go one by one.
    if (c < width) {
      uint32_t rowBits;
      tail += sumSquaredErrors16_c(rowA + c, 0, rowB + c, 0, width - c, 1, &rowBits);
      tailBits |= rowBits;
    }
  }
  *sampleBits = orOfLanes16(bits) | tailBits;
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum64), _mm256_extracti128_si256(sum64, 1));
  return tail + static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}
