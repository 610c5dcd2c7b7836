// Built with -mavx512f -mavx512bw and called only when the CPU has both.
// The same passes as motion_avx2.cpp, 32 columns a step.
//
// Integer arithmetic throughout, so the order of the sums is free; what
// must match the C version is every rounding. Both passes use 16-bit
// multiplies summed in pairs (madd): the vertical difference fits 16 bits at
// 8 bits, and is split into high and low bytes above; each filtered value y
// is kept as y = 256 a + b (a = y >> 8, b = y & 255) so the horizontal taps
// stay in 16 bits too, and (sum + 2^15) >> 16 = (sum(a) + ((sum(b) + 2^15)
// >> 8)) >> 8 exactly, as the low byte dropped is below 256.
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked operations, which its own warnings then flag.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdlib>

#include "measure/x86/motion_x86.h"

namespace {

constexpr int32_t kVector = 32;

// Tap pairs for madd: the first of each pair in the low half.
inline __m512i taps01() { return _mm512_set1_epi32((16004 << 16) | 3571); }
inline __m512i taps23() { return _mm512_set1_epi32((16004 << 16) | 26386); }
inline __m512i taps4() { return _mm512_set1_epi32(3571); }

inline int32_t mirror(int32_t index, int32_t size) {
  if (index < 0) return -index;
  if (index >= size) return 2 * size - index - 2;
  return index;
}

// Five 16-bit rows filtered by the taps, as two 32-bit halves (the lanes of
// unpacklo and unpackhi), plus bias.
inline void filter5(__m512i x0, __m512i x1, __m512i x2, __m512i x3, __m512i x4, __m512i bias,
                    __m512i* lo, __m512i* hi) {
  const __m512i zero = _mm512_setzero_si512();
  *lo = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(x0, x1), taps01()),
                       _mm512_madd_epi16(_mm512_unpacklo_epi16(x2, x3), taps23())),
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(x4, zero), taps4()), bias));
  *hi = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(x0, x1), taps01()),
                       _mm512_madd_epi16(_mm512_unpackhi_epi16(x2, x3), taps23())),
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(x4, zero), taps4()), bias));
}

// Stores y = 256 a + b of the two halves back in column order (packs undoes
// the unpack interleave) and returns their bits ORed, to skip empty rows.
inline __m512i storeSplit(__m512i yLo, __m512i yHi, int16_t* a, int16_t* b) {
  const __m512i byte = _mm512_set1_epi32(255);
  __m512i va = _mm512_packs_epi32(_mm512_srai_epi32(yLo, 8), _mm512_srai_epi32(yHi, 8));
  __m512i vb = _mm512_packs_epi32(_mm512_and_si512(yLo, byte), _mm512_and_si512(yHi, byte));
  _mm512_storeu_si512(a, va);
  _mm512_storeu_si512(b, vb);
  return _mm512_or_si512(va, vb);
}

inline void storeSplitOne(int32_t y, int16_t* a, int16_t* b) {
  *a = static_cast<int16_t>(y >> 8);
  *b = static_cast<int16_t>(y & 255);
}

inline __m512i load(const int16_t* p) {
  return _mm512_loadu_si512(p);
}

// The horizontal pass and the row's SAD (32 bits, as libvmaf sums a row).
// a and b hold the row with two mirrored values each side.
uint32_t rowSad(int16_t* a, int16_t* b, int32_t width) {
  a[0] = a[4];
  a[1] = a[3];
  a[width + 2] = a[width];
  a[width + 3] = a[width - 1];
  b[0] = b[4];
  b[1] = b[3];
  b[width + 2] = b[width];
  b[width + 3] = b[width - 1];
  const __m512i round = _mm512_set1_epi32(1 << 15);
  const __m512i zero = _mm512_setzero_si512();
  __m512i sum = zero;
  int32_t j = 0;
  for (; j + kVector <= width; j += kVector) {
    __m512i aLo, aHi, bLo, bHi;
    filter5(load(a + j), load(a + j + 1), load(a + j + 2), load(a + j + 3), load(a + j + 4), zero,
            &aLo, &aHi);
    filter5(load(b + j), load(b + j + 1), load(b + j + 2), load(b + j + 3), load(b + j + 4), round,
            &bLo, &bHi);
    __m512i lo = _mm512_srai_epi32(_mm512_add_epi32(aLo, _mm512_srai_epi32(bLo, 8)), 8);
    __m512i hi = _mm512_srai_epi32(_mm512_add_epi32(aHi, _mm512_srai_epi32(bHi, 8)), 8);
    sum = _mm512_add_epi32(sum, _mm512_add_epi32(_mm512_abs_epi32(lo), _mm512_abs_epi32(hi)));
  }
  uint32_t rowSum = static_cast<uint32_t>(_mm512_reduce_add_epi32(sum));
  static const int32_t kTaps[5] = {3571, 16004, 26386, 16004, 3571};
  for (; j < width; ++j) {
    int32_t sa = 0, sb = 1 << 15;
    for (int k = 0; k < 5; ++k) {
      sa += kTaps[k] * a[j + k];
      sb += kTaps[k] * b[j + k];
    }
    rowSum += static_cast<uint32_t>(std::abs((sa + (sb >> 8)) >> 8));
  }
  return rowSum;
}

inline __m512i widen8(const uint8_t* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

}  // namespace

uint64_t motionSad8_avx512(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                         ptrdiff_t curStride, int32_t width, int32_t height, int32_t* row) {
  static const int32_t kTaps[5] = {3571, 16004, 26386, 16004, 3571};
  const size_t padded = motionSplitRowLength(width);
  int16_t* a = reinterpret_cast<int16_t*>(row);
  int16_t* b = a + padded;
  // The rounding 2^7 rides on the fifth tap's pair, multiplied by one.
  const __m512i bias = _mm512_setzero_si512();
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i taps4Round = _mm512_set1_epi32((128 << 16) | 3571);
  uint64_t sad = 0;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* p[5];
    const uint8_t* c[5];
    for (int k = 0; k < 5; ++k) {
      int32_t r = mirror(i - 2 + k, height);
      p[k] = prev + r * prevStride;
      c[k] = cur + r * curStride;
    }
    __m512i any = _mm512_setzero_si512();
    int32_t j = 0;
    for (; j + kVector <= width; j += kVector) {
      __m512i d[5];
      for (int k = 0; k < 5; ++k) d[k] = _mm512_sub_epi16(widen8(p[k] + j), widen8(c[k] + j));
      __m512i lo, hi;
      filter5(d[0], d[1], d[2], d[3], _mm512_setzero_si512(), bias, &lo, &hi);
      lo = _mm512_add_epi32(lo, _mm512_madd_epi16(_mm512_unpacklo_epi16(d[4], ones), taps4Round));
      hi = _mm512_add_epi32(hi, _mm512_madd_epi16(_mm512_unpackhi_epi16(d[4], ones), taps4Round));
      any = _mm512_or_si512(
          any, storeSplit(_mm512_srai_epi32(lo, 8), _mm512_srai_epi32(hi, 8), a + 2 + j, b + 2 + j));
    }
    int32_t anyTail = 0;
    for (; j < width; ++j) {
      int32_t accum = 0;
      for (int k = 0; k < 5; ++k) accum += kTaps[k] * (p[k][j] - c[k][j]);
      int32_t y = (accum + 128) >> 8;
      storeSplitOne(y, a + 2 + j, b + 2 + j);
      anyTail |= y;
    }
    if (!_mm512_test_epi32_mask(any, any) && !anyTail) continue;
    sad += rowSad(a, b, width);
  }
  return sad;
}

uint64_t motionSad16_avx512(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                          ptrdiff_t curStride, int32_t width, int32_t height, int bits,
                          int32_t* row) {
  static const int32_t kTaps[5] = {3571, 16004, 26386, 16004, 3571};
  const size_t padded = motionSplitRowLength(width);
  int16_t* a = reinterpret_cast<int16_t*>(row);
  int16_t* b = a + padded;
  const __m512i low = _mm512_set1_epi16(255);
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i round = _mm512_set1_epi32(1 << (bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(bits - 8);
  const int64_t roundOne = int64_t{1} << (bits - 1);
  uint64_t sad = 0;
  for (int32_t i = 0; i < height; ++i) {
    const uint16_t* p[5];
    const uint16_t* c[5];
    for (int k = 0; k < 5; ++k) {
      int32_t r = mirror(i - 2 + k, height);
      p[k] = prev + r * prevStride;
      c[k] = cur + r * curStride;
    }
    __m512i any = _mm512_setzero_si512();
    int32_t j = 0;
    for (; j + kVector <= width; j += kVector) {
      // p - c = 256 dh + dl with dl in 0..255, each in 16 bits.
      __m512i dh[5], dl[5];
      for (int k = 0; k < 5; ++k) {
        __m512i vp = _mm512_loadu_si512(p[k] + j);
        __m512i vc = _mm512_loadu_si512(c[k] + j);
        __m512i pl = _mm512_and_si512(vp, low);
        __m512i cl = _mm512_and_si512(vc, low);
        dl[k] = _mm512_and_si512(_mm512_sub_epi16(vp, vc), low);
        __m512i high = _mm512_sub_epi16(_mm512_srli_epi16(vp, 8), _mm512_srli_epi16(vc, 8));
        dh[k] = _mm512_mask_sub_epi16(high, _mm512_cmpgt_epi16_mask(cl, pl), high, one);
      }
      __m512i hLo, hHi, lLo, lHi;
      filter5(dh[0], dh[1], dh[2], dh[3], dh[4], zero, &hLo, &hHi);
      filter5(dl[0], dl[1], dl[2], dl[3], dl[4], round, &lLo, &lHi);
      // (256 H + L) >> bits = (H + (L >> 8)) >> (bits - 8), L >= 0.
      __m512i yLo = _mm512_sra_epi32(_mm512_add_epi32(hLo, _mm512_srai_epi32(lLo, 8)), shift);
      __m512i yHi = _mm512_sra_epi32(_mm512_add_epi32(hHi, _mm512_srai_epi32(lHi, 8)), shift);
      any = _mm512_or_si512(any, storeSplit(yLo, yHi, a + 2 + j, b + 2 + j));
    }
    int32_t anyTail = 0;
    for (; j < width; ++j) {
      int64_t accum = 0;
      for (int k = 0; k < 5; ++k)
        accum += static_cast<int64_t>(kTaps[k]) * (int32_t{p[k][j]} - int32_t{c[k][j]});
      int32_t y = static_cast<int32_t>((accum + roundOne) >> bits);
      storeSplitOne(y, a + 2 + j, b + 2 + j);
      anyTail |= y;
    }
    if (!_mm512_test_epi32_mask(any, any) && !anyTail) continue;
    sad += rowSad(a, b, width);
  }
  return sad;
}
