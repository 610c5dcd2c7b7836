// Built with -mavx2 and called only when the CPU has AVX2.
#include <immintrin.h>

#include "measure/sse.h"
#include "measure/x86/kernels_x86.h"

namespace {

constexpr int32_t kVector = 16;
// A step adds two biased halves to a 32-bit lane, between -65536 and 65534,
// so 16384 steps stay inside an int32 before the lanes are widened.
constexpr int32_t kStepsPerFlush = 16384;

// Halves of squared |a - b| of 16 samples, each lane pair summed into a
// 32-bit lane. A difference can be 65535, past madd_epi16's signed range, so
// the square is split into its low and high 16 bits; madd then adds the
// halves as signed values, biased by -32768 each, taken off in widenInto.
struct Halves {
  __m256i low, high;
};

inline Halves squaredErrorHalves(__m256i va, __m256i vb) {
  __m256i diff = _mm256_or_si256(_mm256_subs_epu16(va, vb), _mm256_subs_epu16(vb, va));
  const __m256i bias = _mm256_set1_epi16(-0x8000), ones = _mm256_set1_epi16(1);
  __m256i low = _mm256_xor_si256(_mm256_mullo_epi16(diff, diff), bias);
  __m256i high = _mm256_xor_si256(_mm256_mulhi_epu16(diff, diff), bias);
  return {_mm256_madd_epi16(low, ones), _mm256_madd_epi16(high, ones)};
}

inline __m256i widen(__m256i lanes32) {
  return _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(lanes32)),
                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(lanes32, 1)));
}

// Adds the halves summed over steps steps, with the bias taken off: each
// 64-bit lane holds 4 samples a step, each biased by -32768.
inline __m256i widenInto(__m256i sum64, Halves sums, int64_t steps) {
  __m256i unbias = _mm256_set1_epi64x(steps * 4 * 32768);
  __m256i low = _mm256_add_epi64(widen(sums.low), unbias);
  __m256i high = _mm256_add_epi64(widen(sums.high), unbias);
  return _mm256_add_epi64(sum64, _mm256_add_epi64(low, _mm256_slli_epi64(high, 16)));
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
    while (c < vectorWidth) {
      int32_t end =
          vectorWidth - c > kStepsPerFlush * kVector ? c + kStepsPerFlush * kVector : vectorWidth;
      int64_t steps = (end - c) / kVector;
      Halves sums = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      for (; c < end; c += kVector) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowA + c));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowB + c));
        bits = _mm256_or_si256(bits, _mm256_or_si256(va, vb));
        Halves step = squaredErrorHalves(va, vb);
        sums.low = _mm256_add_epi32(sums.low, step.low);
        sums.high = _mm256_add_epi32(sums.high, step.high);
      }
      sum64 = widenInto(sum64, sums, steps);
    }
    // AVX2 has no masked 16-bit loads; the last few samples go one by one.
    if (c < width) {
      uint32_t rowBits;
      tail += sumSquaredErrors_c<uint16_t>(rowA + c, 0, rowB + c, 0, width - c, 1, &rowBits);
      tailBits |= rowBits;
    }
  }
  *sampleBits = orOfLanes16(bits) | tailBits;
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum64), _mm256_extracti128_si256(sum64, 1));
  return tail + static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}
