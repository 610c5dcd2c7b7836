// Built with -mavx512f -mavx512bw and called only when the CPU has both.
// The same passes as motion_avx2.cpp, 32 columns a step; unpack, pack and
// madd work within 128-bit lanes as there, so the column order comes back
// the same way.
//
// Integer arithmetic throughout, so the order of the sums is free; what
// must match the C version is every rounding. Both passes use 16-bit
// multiplies summed in pairs (madd), and the taps are symmetric, so the
// samples two and one away on either side are added first:
// 3571 (x0 + x4) + 16004 (x1 + x3) + 26386 x2.
//
// Vertical pass. Up to 14 bits the difference prev - cur fits 16 bits (and
// so do the pair sums): each row's difference is taken once into a ring of
// five rows. At 15 and 16 bits the difference is split into its high and low
// bytes, p - c = 256 dh + dl with dl in 0..255, each filtered on its own,
// and (256 H + L) >> bits = (H + (L >> 8)) >> (bits - 8) exactly.
//
// Horizontal pass. Each filtered value y is kept as y = 256 a + b
// (a = y >> 8, b = y & 255) so the taps stay in 16 bits, and
// (sum + 2^15) >> 16 = (sum(a) + ((sum(b) + 2^15) >> 8)) >> 8 exactly, as the
// low byte dropped is below 256.
#include <immintrin.h>

#include <cstdlib>

#include "measure/x86/motion_x86.h"

// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked operations, which its own warnings then flag.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr int32_t kVector = 32;
constexpr int32_t kTaps[5] = {3571, 16004, 26386, 16004, 3571};

// The outer and middle taps as one madd pair: 3571 s04 + 16004 s13.
inline __m512i tapsOuter() { return _mm512_set1_epi32((16004 << 16) | 3571); }

inline int32_t mirror(int32_t index, int32_t size) {
  if (index < 0) return -index;
  if (index >= size) return 2 * size - index - 2;
  return index;
}

inline __m512i load(const int16_t* p) { return _mm512_loadu_si512(p); }

// The five-tap filter of five 16-bit rows whose pair sums fit 16 bits, as
// two 32-bit halves (the lanes of unpacklo and unpackhi); the centre is
// paired with `partner` times `partnerTap` (a rounding term, or zero).
inline void filterSymmetric(__m512i x0, __m512i x1, __m512i x2, __m512i x3, __m512i x4,
                            __m512i partner, __m512i centreTaps, __m512i* lo, __m512i* hi) {
  const __m512i outer = _mm512_add_epi16(x0, x4);
  const __m512i middle = _mm512_add_epi16(x1, x3);
  *lo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(outer, middle), tapsOuter()),
                         _mm512_madd_epi16(_mm512_unpacklo_epi16(x2, partner), centreTaps));
  *hi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(outer, middle), tapsOuter()),
                         _mm512_madd_epi16(_mm512_unpackhi_epi16(x2, partner), centreTaps));
}

// The same for rows whose pair sums may not fit 16 bits (the high bytes of
// 16-bit differences): each tap on its own, plus bias.
inline void filterWide(__m512i x0, __m512i x1, __m512i x2, __m512i x3, __m512i x4, __m512i bias,
                       __m512i* lo, __m512i* hi) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i taps01 = _mm512_set1_epi32((16004 << 16) | 3571);
  const __m512i taps23 = _mm512_set1_epi32((16004 << 16) | 26386);
  const __m512i taps4 = _mm512_set1_epi32(3571);
  *lo = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(x0, x1), taps01),
                       _mm512_madd_epi16(_mm512_unpacklo_epi16(x2, x3), taps23)),
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(x4, zero), taps4), bias));
  *hi = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(x0, x1), taps01),
                       _mm512_madd_epi16(_mm512_unpackhi_epi16(x2, x3), taps23)),
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(x4, zero), taps4), bias));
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
  const __m512i zero = _mm512_setzero_si512();
  const __m512i centre = _mm512_set1_epi32(26386);
  // The rounding 2^15 rides on the centre's pair: 2 * 16384.
  const __m512i twos = _mm512_set1_epi16(2);
  const __m512i centreRound = _mm512_set1_epi32((16384 << 16) | 26386);
  __m512i sum = zero;
  int32_t j = 0;
  for (; j + kVector <= width; j += kVector) {
    __m512i aLo, aHi, bLo, bHi;
    filterSymmetric(load(a + j), load(a + j + 1), load(a + j + 2), load(a + j + 3), load(a + j + 4),
                    zero, centre, &aLo, &aHi);
    filterSymmetric(load(b + j), load(b + j + 1), load(b + j + 2), load(b + j + 3), load(b + j + 4),
                    twos, centreRound, &bLo, &bHi);
    __m512i lo = _mm512_srai_epi32(_mm512_add_epi32(aLo, _mm512_srai_epi32(bLo, 8)), 8);
    __m512i hi = _mm512_srai_epi32(_mm512_add_epi32(aHi, _mm512_srai_epi32(bHi, 8)), 8);
    sum = _mm512_add_epi32(sum, _mm512_add_epi32(_mm512_abs_epi32(lo), _mm512_abs_epi32(hi)));
  }
  uint32_t rowSum = static_cast<uint32_t>(_mm512_reduce_add_epi32(sum));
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

inline __m512i loadDifference(const uint8_t* p, const uint8_t* c) {
  return _mm512_sub_epi16(
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c))));
}

// Up to 14 bits the true difference fits 16 bits, so the wrapping subtract
// gives it.
inline __m512i loadDifference(const uint16_t* p, const uint16_t* c) {
  return _mm512_sub_epi16(_mm512_loadu_si512(p), _mm512_loadu_si512(c));
}

// The SAD through the ring of difference rows, for samples of at most 14
// bits.
template <typename Sample>
uint64_t sadNarrow(const Sample* prev, ptrdiff_t prevStride, const Sample* cur, ptrdiff_t curStride,
                   int32_t width, int32_t height, int32_t first, int32_t end, int bits,
                   int32_t* row) {
  const size_t padded = motionSplitRowLength(width);
  const size_t ringRow = static_cast<size_t>(width) + 16;
  int16_t* a = reinterpret_cast<int16_t*>(row);
  int16_t* b = a + padded;
  int16_t* ring = b + padded;
  const __m512i ones = _mm512_set1_epi16(1);
  // The rounding 2^(bits - 1) rides on the centre's pair, times one.
  const int32_t round = 1 << (bits - 1);
  const __m512i centreRound = _mm512_set1_epi32((round << 16) | 26386);
  const __m128i shift = _mm_cvtsi32_si128(bits);
  // Difference rows in the ring: up to ready - 1, from the first row's
  // window (rows first - 2 .. first + 2, mirrored).
  int32_t ready = first > 2 ? first - 2 : 0;
  uint64_t sad = 0;
  for (int32_t i = first; i < end; ++i) {
    // The rows i - 2 .. i + 2 and their mirrors all lie in that window, and
    // the ring keeps the last five rows taken, row r in slot r % 5.
    for (; ready < height && ready <= i + 2; ++ready) {
      const Sample* p = prev + ready * prevStride;
      const Sample* c = cur + ready * curStride;
      int16_t* d = ring + static_cast<size_t>(ready % 5) * ringRow;
      int32_t j = 0;
      for (; j + kVector <= width; j += kVector)
        _mm512_storeu_si512(d + j, loadDifference(p + j, c + j));
      for (; j < width; ++j) d[j] = static_cast<int16_t>(int32_t{p[j]} - int32_t{c[j]});
    }
    const int16_t* d[5];
    for (int k = 0; k < 5; ++k)
      d[k] = ring + static_cast<size_t>(mirror(i - 2 + k, height) % 5) * ringRow;
    __m512i any = _mm512_setzero_si512();
    int32_t j = 0;
    for (; j + kVector <= width; j += kVector) {
      __m512i lo, hi;
      filterSymmetric(load(d[0] + j), load(d[1] + j), load(d[2] + j), load(d[3] + j),
                      load(d[4] + j), ones, centreRound, &lo, &hi);
      any = _mm512_or_si512(any, storeSplit(_mm512_sra_epi32(lo, shift),
                                            _mm512_sra_epi32(hi, shift), a + 2 + j, b + 2 + j));
    }
    int32_t anyTail = 0;
    for (; j < width; ++j) {
      int32_t accum = round;
      for (int k = 0; k < 5; ++k) accum += kTaps[k] * d[k][j];
      int32_t y = accum >> bits;
      storeSplitOne(y, a + 2 + j, b + 2 + j);
      anyTail |= y;
    }
    if (!_mm512_test_epi32_mask(any, any) && !anyTail) continue;
    sad += rowSad(a, b, width);
  }
  return sad;
}

// The SAD with the differences split into high and low bytes, for 15 and 16
// bits.
uint64_t sadWide(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                 ptrdiff_t curStride, int32_t width, int32_t height, int32_t first, int32_t end,
                 int bits, int32_t* row) {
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
  for (int32_t i = first; i < end; ++i) {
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
      filterWide(dh[0], dh[1], dh[2], dh[3], dh[4], zero, &hLo, &hHi);
      filterWide(dl[0], dl[1], dl[2], dl[3], dl[4], round, &lLo, &lHi);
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

}  // namespace

uint64_t motionSad8_avx512(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                           ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                           int32_t end, int32_t* row) {
  return sadNarrow(prev, prevStride, cur, curStride, width, height, first, end, 8, row);
}

uint64_t motionSad16_avx512(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                            ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                            int32_t end, int bits, int32_t* row) {
  if (bits <= 14)
    return sadNarrow(prev, prevStride, cur, curStride, width, height, first, end, bits, row);
  return sadWide(prev, prevStride, cur, curStride, width, height, first, end, bits, row);
}
