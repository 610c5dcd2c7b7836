// Built with -mavx2 and called only when the CPU has AVX2.
#include <immintrin.h>

#include "measure/sse.h"
#include "measure/x86/kernels_x86.h"

namespace {

constexpr int32_t kVector = 32;
// Each step adds at most 4 * 255^2 to a 32-bit lane, so 8192 steps stay
// below 2^31 before the lanes are widened into the 64-bit sum.
constexpr int32_t kStepsPerFlush = 8192;

// Squared |a - b| of 32 samples, summed four to a 32-bit lane.
inline __m256i squaredErrors(const uint8_t* a, const uint8_t* b) {
  __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  __m256i diff = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
  // Even and odd bytes as 16-bit lanes: a mask and a shift, no shuffles.
  __m256i even = _mm256_and_si256(diff, _mm256_set1_epi16(0xff));
  __m256i odd = _mm256_srli_epi16(diff, 8);
  return _mm256_add_epi32(_mm256_madd_epi16(even, even), _mm256_madd_epi16(odd, odd));
}

inline __m256i widenInto(__m256i sum64, __m256i lanes32) {
  __m256i zero = _mm256_setzero_si256();
  sum64 = _mm256_add_epi64(sum64, _mm256_unpacklo_epi32(lanes32, zero));
  return _mm256_add_epi64(sum64, _mm256_unpackhi_epi32(lanes32, zero));
}

}  // namespace

uint64_t sumSquaredErrors_avx2(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                               ptrdiff_t strideB, int32_t width, int32_t height,
                               uint32_t* sampleBits) {
  *sampleBits = 0;
  __m256i sum64 = _mm256_setzero_si256();
  uint64_t tail = 0;
  int32_t vectorWidth = width / kVector * kVector;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* rowA = a + r * strideA;
    const uint8_t* rowB = b + r * strideB;
    int32_t c = 0;
    while (c < vectorWidth) {
      int32_t end =
          vectorWidth - c > kStepsPerFlush * kVector ? c + kStepsPerFlush * kVector : vectorWidth;
      __m256i lanes = _mm256_setzero_si256();
      for (; c < end; c += kVector)
        lanes = _mm256_add_epi32(lanes, squaredErrors(rowA + c, rowB + c));
      sum64 = widenInto(sum64, lanes);
    }
    // AVX2 has no masked byte loads; the last few samples go one by one.
    if (c < width)
      tail += sumSquaredErrors_c<uint8_t>(rowA + c, 0, rowB + c, 0, width - c, 1, sampleBits);
  }
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum64), _mm256_extracti128_si256(sum64, 1));
  return tail + static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}
