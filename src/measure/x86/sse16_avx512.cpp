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

constexpr int32_t kVector = 32;
// A step adds two biased halves to a 32-bit lane, between -65536 and 65534,
// so 16384 steps stay inside an int32 before the lanes are widened.
constexpr int32_t kStepsPerFlush = 16384;

// Halves of squared |a - b| of 32 samples, each lane pair summed into a
// 32-bit lane. A difference can be 65535, past madd_epi16's signed range, so
// the square is split into its low and high 16 bits; madd then adds the
// halves as signed values, biased by -32768 each, taken off in widenInto.
struct Halves {
  __m512i low, high;
};

inline Halves squaredErrorHalves(__m512i va, __m512i vb) {
  __m512i diff = _mm512_or_si512(_mm512_subs_epu16(va, vb), _mm512_subs_epu16(vb, va));
  const __m512i bias = _mm512_set1_epi16(-0x8000), ones = _mm512_set1_epi16(1);
  __m512i low = _mm512_xor_si512(_mm512_mullo_epi16(diff, diff), bias);
  __m512i high = _mm512_xor_si512(_mm512_mulhi_epu16(diff, diff), bias);
  return {_mm512_madd_epi16(low, ones), _mm512_madd_epi16(high, ones)};
}

inline __m512i widen(__m512i lanes32) {
  return _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(lanes32)),
                          _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(lanes32, 1)));
}

// Adds the halves summed over steps steps, with the bias taken off: each
// 64-bit lane holds 4 samples a step, each biased by -32768.
inline __m512i widenInto(__m512i sum64, Halves sums, int64_t steps) {
  __m512i unbias = _mm512_set1_epi64(steps * 4 * 32768);
  __m512i low = _mm512_add_epi64(widen(sums.low), unbias);
  __m512i high = _mm512_add_epi64(widen(sums.high), unbias);
  return _mm512_add_epi64(sum64, _mm512_add_epi64(low, _mm512_slli_epi64(high, 16)));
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
    while (c < vectorWidth) {
      int32_t end =
          vectorWidth - c > kStepsPerFlush * kVector ? c + kStepsPerFlush * kVector : vectorWidth;
      int64_t steps = (end - c) / kVector;
      Halves sums = {_mm512_setzero_si512(), _mm512_setzero_si512()};
      for (; c < end; c += kVector) {
        __m512i va = _mm512_loadu_si512(rowA + c);
        __m512i vb = _mm512_loadu_si512(rowB + c);
        bits = _mm512_or_si512(bits, _mm512_or_si512(va, vb));
        Halves step = squaredErrorHalves(va, vb);
        sums.low = _mm512_add_epi32(sums.low, step.low);
        sums.high = _mm512_add_epi32(sums.high, step.high);
      }
      sum64 = widenInto(sum64, sums, steps);
    }
    if (tail > 0) {
      // One step of its own: its masked-off samples are biased like the rest.
      __m512i va = _mm512_maskz_loadu_epi16(tailMask, rowA + c);
      __m512i vb = _mm512_maskz_loadu_epi16(tailMask, rowB + c);
      bits = _mm512_or_si512(bits, _mm512_or_si512(va, vb));
      sum64 = widenInto(sum64, squaredErrorHalves(va, vb), 1);
    }
  }
  uint32_t pairs = static_cast<uint32_t>(_mm512_reduce_or_epi32(bits));
  *sampleBits = (pairs | pairs >> 16) & 0xffff;
  return static_cast<uint64_t>(_mm512_reduce_add_epi64(sum64));
}
