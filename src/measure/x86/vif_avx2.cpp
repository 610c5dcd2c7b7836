// AVX2 twins of the integer VIF row kernels, bit-exact with the C ones.
//
// Every filter sum is taken 16 columns at a time as 16-bit values times
// 16-bit taps with madd, the two taps of a symmetric pair in one madd. madd
// multiplies signed words, so a value v up to 65535 enters as v - 32768 (v
// with its top bit flipped) and 32768 times the taps used that way is
// added back once; the centre tap, which can pass 32767, is multiplied
// unsigned. Sums of 32-bit values (squares and products) are sums of their
// 16-bit halves, recombined exactly: sum c*(2^16 h + l) = 2^16 sum c*h +
// sum c*l, each part below 2^32.
//
// 8-bit means add the two rows of a tap pair first (at most 510), so that
// one madd takes two pairs.
//
// The filters are libvmaf's: every tap below 32768 but the centre of the
// 3-tap one, which the horizontal pass splits in two halves.
//
// Vertically, the two rows of a tap pair are interleaved, and the 32-bit
// sums of 16 columns sit as columns 0-3, 8-11 (lo) and 4-7, 12-15 (hi),
// the order of the in-lane unpacks; packing back to 16 bits in lane
// restores 0..15. Horizontally, the rows already hold v - 32768, and one
// unaligned load pairs neighbouring columns: madd with taps (k, k+1) adds
// both to the even outputs from one offset and to the odd ones from the
// next.

#include <immintrin.h>

#include "measure/vif_kernels.h"

namespace {

struct Sums {
  __m256i lo, hi;
};

inline Sums zeroSums() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }

inline __m256i pairCoeff(uint16_t c) {
  return _mm256_set1_epi32(static_cast<int32_t>(uint32_t{c} | (uint32_t{c} << 16)));
}

// Two signed 16-bit vectors, one tap each, the same coefficient pair.
inline void addPair(Sums* s, __m256i a, __m256i b, __m256i coeff) {
  s->lo = _mm256_add_epi32(s->lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), coeff));
  s->hi = _mm256_add_epi32(s->hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), coeff));
}

// Unsigned 16-bit values times an unsigned 16-bit tap.
inline void addCentre(Sums* s, __m256i v, __m256i coeff) {
  const __m256i lo = _mm256_mullo_epi16(v, coeff);
  const __m256i hi = _mm256_mulhi_epu16(v, coeff);
  s->lo = _mm256_add_epi32(s->lo, _mm256_unpacklo_epi16(lo, hi));
  s->hi = _mm256_add_epi32(s->hi, _mm256_unpackhi_epi16(lo, hi));
}

inline void addConstant(Sums* s, __m256i k) {
  s->lo = _mm256_add_epi32(s->lo, k);
  s->hi = _mm256_add_epi32(s->hi, k);
}

// What the flipped top bits took away: 32768 for each side tap.
inline __m256i flipCorrection(const uint16_t* coeff, int taps) {
  const uint32_t sides = 65536u - coeff[taps / 2];
  return _mm256_set1_epi32(static_cast<int32_t>(32768u * sides));
}

inline __m256i flip(__m256i v) { return _mm256_xor_si256(v, _mm256_set1_epi16(-32768)); }

inline __m256i load8(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i load16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline __m256i load16(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store16(uint16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// 16 values below 2^16 as the rows between the passes hold them.
inline void storeBiased(int16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), flip(v));
}

// (x + round) >> shift, logical, with round = 2^(shift-1) (0 for shift 0).
inline __m256i roundShift(__m256i x, int shift) {
  if (shift == 0) return x;
  const __m256i r = _mm256_set1_epi32(static_cast<int32_t>(1u << (shift - 1)));
  return _mm256_srl_epi32(_mm256_add_epi32(x, r), _mm_cvtsi32_si128(shift));
}

// Sums of values below 2^16 each, packed back to 16 columns of 16 bits.
inline __m256i packSums(Sums s) { return _mm256_packus_epi32(s.lo, s.hi); }

// 32-bit values as their 16-bit halves, 16 columns each.
inline void storeWide(VifWideRow row, int32_t j, __m256i lo, __m256i hi) {
  const __m256i mask = _mm256_set1_epi32(0xffff);
  storeBiased(row.hi + j,
              _mm256_packus_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16)));
  storeBiased(row.lo + j,
              _mm256_packus_epi32(_mm256_and_si256(lo, mask), _mm256_and_si256(hi, mask)));
}

// T = (2^16 high + low + round) >> shift for 0 <= shift <= 16, mod 2^32:
// 2^16 high is a multiple of 2^shift.
inline __m256i combineShift(__m256i high, __m256i low, int shift) {
  return _mm256_add_epi32(_mm256_sll_epi32(high, _mm_cvtsi32_si128(16 - shift)),
                          roundShift(low, shift));
}

template <typename Sample>
void offsetRows(const Sample* const* rows, int taps, int32_t j, const Sample** out) {
  for (int k = 0; k < taps; ++k) out[k] = rows[k] + j;
}

// A filter's taps as the loops use them: one coefficient pair per side tap,
// the centre tap, and the correction for the flipped side taps.
template <int Taps>
struct Filter {
  static constexpr int kHalf = Taps / 2;
  static constexpr int kFolded = (kHalf + 1) / 2;
  __m256i pair[kHalf];
  __m256i folded[kFolded];  // taps (2g, 2g+1) for sums of two mirrored rows
  __m256i centre;
  __m256i correction;
  explicit Filter(const uint16_t* coeff) {
    for (int k = 0; k < kHalf; ++k) pair[k] = pairCoeff(coeff[k]);
    for (int g = 0; g < kFolded; ++g) {
      const uint32_t a = coeff[2 * g], b = 2 * g + 1 < kHalf ? coeff[2 * g + 1] : 0;
      folded[g] = _mm256_set1_epi32(static_cast<int32_t>(a | (b << 16)));
    }
    centre = _mm256_set1_epi16(static_cast<int16_t>(coeff[kHalf]));
    correction = flipCorrection(coeff, Taps);
  }
};

// The mean of 8-bit rows: the two rows of a tap pair summed first (at most
// 510), two such sums per madd.
template <int Taps>
inline Sums foldedMean8(const uint8_t* const* rows, int32_t j, const Filter<Taps>& f) {
  constexpr int half = Taps / 2;
  Sums m = zeroSums();
  for (int g = 0; g < Filter<Taps>::kFolded; ++g) {
    const int k = 2 * g;
    const __m256i a = _mm256_add_epi16(load8(rows[k] + j), load8(rows[Taps - 1 - k] + j));
    const __m256i b = k + 1 < half
                          ? _mm256_add_epi16(load8(rows[k + 1] + j), load8(rows[Taps - 2 - k] + j))
                          : _mm256_setzero_si256();
    addPair(&m, a, b, f.folded[g]);
  }
  addCentre(&m, load8(rows[half] + j), f.centre);
  return m;
}

// Runs name<Taps>(args) for libvmaf's four filter widths, the C version
// for any other.
#define VIF_WITH_TAPS(taps, name, fallback, ...) \
  switch (taps) {                                \
    case 17:                                     \
      return name<17>(__VA_ARGS__);              \
    case 9:                                      \
      return name<9>(__VA_ARGS__);               \
    case 5:                                      \
      return name<5>(__VA_ARGS__);               \
    case 3:                                      \
      return name<3>(__VA_ARGS__);               \
    default:                                     \
      return fallback(__VA_ARGS__);              \
  }

}  // namespace

namespace {

template <int Taps>
void verticalMean8(const uint8_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                   int shift, int16_t* mean) {
  const Filter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    Sums m = foldedMean8(rows, j, f);
    m.lo = roundShift(m.lo, shift);
    m.hi = roundShift(m.hi, shift);
    storeBiased(mean + j, packSums(m));
  }
  if (j < width) {
    const uint8_t* rest[17];
    offsetRows(rows, taps, j, rest);
    vifVerticalMean8_c(rest, coeff, taps, width - j, shift, mean + j);
  }
}

template <int Taps>
void verticalMean16(const uint16_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                    int shift, int16_t* mean) {
  constexpr int half = Taps / 2;
  const Filter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    Sums m = zeroSums();
    for (int k = 0; k < half; ++k)
      addPair(&m, flip(load16(rows[k] + j)), flip(load16(rows[Taps - 1 - k] + j)), f.pair[k]);
    addCentre(&m, load16(rows[half] + j), f.centre);
    addConstant(&m, f.correction);
    m.lo = roundShift(m.lo, shift);
    m.hi = roundShift(m.hi, shift);
    storeBiased(mean + j, packSums(m));
  }
  if (j < width) {
    const uint16_t* rest[17];
    offsetRows(rows, taps, j, rest);
    vifVerticalMean16_c(rest, coeff, taps, width - j, shift, mean + j);
  }
}

template <int Taps>
void verticalOriginal8(const uint8_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                       VifShift shift, int16_t* mean, VifWideRow square) {
  constexpr int half = Taps / 2;
  const Filter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    Sums m = foldedMean8(rows, j, f), s = zeroSums();
    for (int k = 0; k < half; ++k) {
      const __m256i a = load8(rows[k] + j), b = load8(rows[Taps - 1 - k] + j);
      // 8-bit squares fit 16 bits.
      addPair(&s, flip(_mm256_mullo_epi16(a, a)), flip(_mm256_mullo_epi16(b, b)), f.pair[k]);
    }
    const __m256i x = load8(rows[half] + j);
    addCentre(&s, _mm256_mullo_epi16(x, x), f.centre);
    addConstant(&s, f.correction);
    m.lo = roundShift(m.lo, shift.mu);
    m.hi = roundShift(m.hi, shift.mu);
    storeBiased(mean + j, packSums(m));
    storeWide(square, j, roundShift(s.lo, shift.sq), roundShift(s.hi, shift.sq));
  }
  if (j < width) {
    const uint8_t* rest[17];
    offsetRows(rows, taps, j, rest);
    vifVerticalOriginal8_c(rest, coeff, taps, width - j, shift, mean + j,
                           {square.hi + j, square.lo + j});
  }
}

template <int Taps>
void verticalOriginal16(const uint16_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                        VifShift shift, int16_t* mean, VifWideRow square) {
  constexpr int half = Taps / 2;
  const Filter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    Sums m = zeroSums(), sh = zeroSums(), sl = zeroSums();
    for (int k = 0; k < half; ++k) {
      const __m256i a = load16(rows[k] + j), b = load16(rows[Taps - 1 - k] + j);
      addPair(&m, flip(a), flip(b), f.pair[k]);
      addPair(&sh, flip(_mm256_mulhi_epu16(a, a)), flip(_mm256_mulhi_epu16(b, b)), f.pair[k]);
      addPair(&sl, flip(_mm256_mullo_epi16(a, a)), flip(_mm256_mullo_epi16(b, b)), f.pair[k]);
    }
    const __m256i x = load16(rows[half] + j);
    addCentre(&m, x, f.centre);
    addCentre(&sh, _mm256_mulhi_epu16(x, x), f.centre);
    addCentre(&sl, _mm256_mullo_epi16(x, x), f.centre);
    addConstant(&m, f.correction);
    addConstant(&sh, f.correction);
    addConstant(&sl, f.correction);
    m.lo = roundShift(m.lo, shift.mu);
    m.hi = roundShift(m.hi, shift.mu);
    storeBiased(mean + j, packSums(m));
    storeWide(square, j, combineShift(sh.lo, sl.lo, shift.sq),
              combineShift(sh.hi, sl.hi, shift.sq));
  }
  if (j < width) {
    const uint16_t* rest[17];
    offsetRows(rows, taps, j, rest);
    vifVerticalOriginal16_c(rest, coeff, taps, width - j, shift, mean + j,
                            {square.hi + j, square.lo + j});
  }
}

template <int Taps>
void verticalPair8(const uint8_t* const* org, const uint8_t* const* dis, const uint16_t* coeff,
                   int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square,
                   VifWideRow cross) {
  constexpr int half = Taps / 2;
  const Filter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    Sums m = foldedMean8(dis, j, f), s = zeroSums(), x = zeroSums();
    for (int k = 0; k < half; ++k) {
      const __m256i ya = load8(dis[k] + j), yb = load8(dis[Taps - 1 - k] + j);
      const __m256i xa = load8(org[k] + j), xb = load8(org[Taps - 1 - k] + j);
      addPair(&s, flip(_mm256_mullo_epi16(ya, ya)), flip(_mm256_mullo_epi16(yb, yb)), f.pair[k]);
      addPair(&x, flip(_mm256_mullo_epi16(xa, ya)), flip(_mm256_mullo_epi16(xb, yb)), f.pair[k]);
    }
    const __m256i y = load8(dis[half] + j), o = load8(org[half] + j);
    addCentre(&s, _mm256_mullo_epi16(y, y), f.centre);
    addCentre(&x, _mm256_mullo_epi16(o, y), f.centre);
    addConstant(&s, f.correction);
    addConstant(&x, f.correction);
    m.lo = roundShift(m.lo, shift.mu);
    m.hi = roundShift(m.hi, shift.mu);
    storeBiased(mean + j, packSums(m));
    storeWide(square, j, roundShift(s.lo, shift.sq), roundShift(s.hi, shift.sq));
    storeWide(cross, j, roundShift(x.lo, shift.sq), roundShift(x.hi, shift.sq));
  }
  if (j < width) {
    const uint8_t* restOrg[17];
    const uint8_t* restDis[17];
    offsetRows(org, taps, j, restOrg);
    offsetRows(dis, taps, j, restDis);
    vifVerticalPair8_c(restOrg, restDis, coeff, taps, width - j, shift, mean + j,
                       {square.hi + j, square.lo + j}, {cross.hi + j, cross.lo + j});
  }
}

template <int Taps>
void verticalPair16(const uint16_t* const* org, const uint16_t* const* dis, const uint16_t* coeff,
                    int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square,
                    VifWideRow cross) {
  constexpr int half = Taps / 2;
  const Filter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    Sums m = zeroSums(), sh = zeroSums(), sl = zeroSums(), xh = zeroSums(), xl = zeroSums();
    for (int k = 0; k < half; ++k) {
      const __m256i ya = load16(dis[k] + j), yb = load16(dis[Taps - 1 - k] + j);
      const __m256i xa = load16(org[k] + j), xb = load16(org[Taps - 1 - k] + j);
      addPair(&m, flip(ya), flip(yb), f.pair[k]);
      addPair(&sh, flip(_mm256_mulhi_epu16(ya, ya)), flip(_mm256_mulhi_epu16(yb, yb)), f.pair[k]);
      addPair(&sl, flip(_mm256_mullo_epi16(ya, ya)), flip(_mm256_mullo_epi16(yb, yb)), f.pair[k]);
      addPair(&xh, flip(_mm256_mulhi_epu16(xa, ya)), flip(_mm256_mulhi_epu16(xb, yb)), f.pair[k]);
      addPair(&xl, flip(_mm256_mullo_epi16(xa, ya)), flip(_mm256_mullo_epi16(xb, yb)), f.pair[k]);
    }
    const __m256i y = load16(dis[half] + j), o = load16(org[half] + j);
    addCentre(&m, y, f.centre);
    addCentre(&sh, _mm256_mulhi_epu16(y, y), f.centre);
    addCentre(&sl, _mm256_mullo_epi16(y, y), f.centre);
    addCentre(&xh, _mm256_mulhi_epu16(o, y), f.centre);
    addCentre(&xl, _mm256_mullo_epi16(o, y), f.centre);
    addConstant(&m, f.correction);
    addConstant(&sh, f.correction);
    addConstant(&sl, f.correction);
    addConstant(&xh, f.correction);
    addConstant(&xl, f.correction);
    m.lo = roundShift(m.lo, shift.mu);
    m.hi = roundShift(m.hi, shift.mu);
    storeBiased(mean + j, packSums(m));
    storeWide(square, j, combineShift(sh.lo, sl.lo, shift.sq),
              combineShift(sh.hi, sl.hi, shift.sq));
    storeWide(cross, j, combineShift(xh.lo, xl.lo, shift.sq), combineShift(xh.hi, xl.hi, shift.sq));
  }
  if (j < width) {
    const uint16_t* restOrg[17];
    const uint16_t* restDis[17];
    offsetRows(org, taps, j, restOrg);
    offsetRows(dis, taps, j, restDis);
    vifVerticalPair16_c(restOrg, restDis, coeff, taps, width - j, shift, mean + j,
                        {square.hi + j, square.lo + j}, {cross.hi + j, cross.lo + j});
  }
}

// A filter as the horizontal loops use it: groups of two neighbouring taps
// at even offsets from -half, the last one padded with a zero tap. The
// centre of a 3-tap filter passes 32767, so there the centre is split in
// two halves, one in each group (offsets -1 and 0).
template <int Taps>
struct RowFilter {
  static constexpr int kGroups = (Taps + 1) / 2;
  __m256i group[kGroups];
  int offset[kGroups];
  explicit RowFilter(const uint16_t* coeff) {
    constexpr int half = Taps / 2;
    if (half % 2 == 0) {
      for (int g = 0; g < kGroups; ++g) {
        const uint32_t a = coeff[2 * g], b = 2 * g + 1 < Taps ? coeff[2 * g + 1] : 0;
        group[g] = _mm256_set1_epi32(static_cast<int32_t>(a | (b << 16)));
        offset[g] = 2 * g - half;
      }
    } else {
      // Taps - 1 is a multiple of 4: groups (0,1) (2,3) .. (half-1, half/2)
      // and (half/2, half+1) .. (Taps-2, Taps-1).
      const uint32_t centre = coeff[half];
      const uint32_t first = centre - centre / 2, second = centre / 2;
      int g = 0;
      for (int k = 0; k < half; k += 2, ++g) {
        const uint32_t b = k + 1 == half ? first : coeff[k + 1];
        group[g] = _mm256_set1_epi32(static_cast<int32_t>(coeff[k] | (b << 16)));
        offset[g] = k - half;
      }
      for (int k = half; k < Taps; k += 2, ++g) {
        const uint32_t a = k == half ? second : coeff[k];
        group[g] = _mm256_set1_epi32(static_cast<int32_t>(a | (uint32_t{coeff[k + 1]} << 16)));
        offset[g] = k - half;
      }
    }
  }
};

// sum c*in[p + 2i + k - half] for i = 0..7 (outputs p, p+2, .., p+14),
// exact mod 2^32: every value entered less 32768, 2^31 added back.
template <int Taps>
inline __m256i everyOther(const int16_t* in, int32_t p, const RowFilter<Taps>& f) {
  __m256i s = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
  for (int g = 0; g < RowFilter<Taps>::kGroups; ++g)
    s = _mm256_add_epi32(s, _mm256_madd_epi16(load16(in + p + f.offset[g]), f.group[g]));
  return s;
}

// Even and odd outputs back in order: p..p+7 and p+8..p+15.
inline Sums interleave(__m256i even, __m256i odd) {
  const __m256i lo = _mm256_unpacklo_epi32(even, odd), hi = _mm256_unpackhi_epi32(even, odd);
  return {_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31)};
}

inline __m256i load32(const void* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store32(uint32_t* out, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

template <int Taps>
void horizontalMean(const int16_t* in, const uint16_t* coeff, int taps, int32_t width,
                    uint32_t* out) {
  const RowFilter<Taps> f(coeff);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const Sums s = interleave(everyOther(in, j, f), everyOther(in, j + 1, f));
    store32(out + j, s.lo);
    store32(out + j + 8, s.hi);
  }
  if (j < width) vifHorizontalMean_c(in + j, coeff, taps, width - j, out + j);
}

template <int Taps>
void horizontalWide(VifWideInput in, const uint16_t* coeff, int taps, int32_t width,
                    uint32_t* out) {
  const RowFilter<Taps> f(coeff);
  int32_t j = 0;
  // The high halves' sums first, then the low ones added in: one stream of
  // loads at a time keeps the taps in registers.
  for (; j + 16 <= width; j += 16) {
    const Sums h = interleave(everyOther(in.hi, j, f), everyOther(in.hi, j + 1, f));
    store32(out + j, h.lo);
    store32(out + j + 8, h.hi);
  }
  for (int32_t i = 0; i < j; i += 16) {
    const Sums l = interleave(everyOther(in.lo, i, f), everyOther(in.lo, i + 1, f));
    store32(out + i, combineShift(load32(out + i), l.lo, 16));
    store32(out + i + 8, combineShift(load32(out + i + 8), l.hi, 16));
  }
  if (j < width) vifHorizontalWide_c({in.hi + j, in.lo + j}, coeff, taps, width - j, out + j);
}

template <int Taps>
void horizontalDecimate(const int16_t* in, const uint16_t* coeff, int taps, int32_t outWidth,
                        uint16_t* out) {
  const RowFilter<Taps> f(coeff);
  int32_t j = 0;
  // 16 outputs: the even columns from 2j and from 2j + 16.
  for (; j + 16 <= outWidth; j += 16) {
    const __m256i a = roundShift(everyOther(in, 2 * j, f), 16);
    const __m256i b = roundShift(everyOther(in, 2 * j + 16, f), 16);
    store16(out + j, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8));
  }
  if (j < outWidth) vifHorizontalDecimate_c(in + 2 * j, coeff, taps, outWidth - j, out + j);
}

// (a * b + 2^31) >> 32 for 8 lanes of 32 bits.
inline __m256i roundedHighProduct(__m256i a, __m256i b) {
  const __m256i half = _mm256_set1_epi64x(0x80000000ll);
  const __m256i even = _mm256_add_epi64(_mm256_mul_epu32(a, b), half);
  const __m256i odd =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), half);
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

// Sum of 4 lanes of 64 bits.
inline int64_t sum64(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

inline int64_t sum32(__m256i v) {
  const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
  return sum64(wide);
}

// 2048 * log2 from the 16 leading bits of 4 values in [2^16, 2^52), as
// the C kernel's log2Leading16: the leading bit from the exact double.
inline __m128i log2Leading16x4(__m256i x, const uint16_t* table) {
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000ll);  // 2^52
  const __m256d d =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, magic)), _mm256_castsi256_pd(magic));
  const __m256i exponent = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(d), 52),
                                            _mm256_set1_epi64x(1023 + 15));
  const __m256i index =
      _mm256_and_si256(_mm256_srlv_epi64(x, exponent), _mm256_set1_epi64x(0xffff));
  const __m128i logs =
      _mm_and_si128(_mm256_i64gather_epi32(reinterpret_cast<const int*>(table), index, 2),
                    _mm_set1_epi32(0xffff));
  // The four shifts, packed to 32 bits.
  const __m256i packed =
      _mm256_permutevar8x32_epi32(exponent, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0));
  return _mm_add_epi32(logs, _mm_slli_epi32(_mm256_castsi256_si128(packed), 11));
}

}  // namespace

void vifVerticalMean8_avx2(const uint8_t* const* rows, const uint16_t* coeff, int taps,
                           int32_t width, int shift, int16_t* mean) {
  VIF_WITH_TAPS(taps, verticalMean8, vifVerticalMean8_c, rows, coeff, taps, width, shift, mean)
}

void vifVerticalMean16_avx2(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                            int32_t width, int shift, int16_t* mean) {
  VIF_WITH_TAPS(taps, verticalMean16, vifVerticalMean16_c, rows, coeff, taps, width, shift, mean)
}

void vifVerticalOriginal8_avx2(const uint8_t* const* rows, const uint16_t* coeff, int taps,
                               int32_t width, VifShift shift, int16_t* mean, VifWideRow square) {
  VIF_WITH_TAPS(taps, verticalOriginal8, vifVerticalOriginal8_c, rows, coeff, taps, width, shift,
                mean, square)
}

void vifVerticalOriginal16_avx2(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                                int32_t width, VifShift shift, int16_t* mean, VifWideRow square) {
  VIF_WITH_TAPS(taps, verticalOriginal16, vifVerticalOriginal16_c, rows, coeff, taps, width, shift,
                mean, square)
}

void vifVerticalPair8_avx2(const uint8_t* const* org, const uint8_t* const* dis,
                           const uint16_t* coeff, int taps, int32_t width, VifShift shift,
                           int16_t* mean, VifWideRow square, VifWideRow cross) {
  VIF_WITH_TAPS(taps, verticalPair8, vifVerticalPair8_c, org, dis, coeff, taps, width, shift, mean,
                square, cross)
}

void vifVerticalPair16_avx2(const uint16_t* const* org, const uint16_t* const* dis,
                            const uint16_t* coeff, int taps, int32_t width, VifShift shift,
                            int16_t* mean, VifWideRow square, VifWideRow cross) {
  VIF_WITH_TAPS(taps, verticalPair16, vifVerticalPair16_c, org, dis, coeff, taps, width, shift,
                mean, square, cross)
}

void vifHorizontalMean_avx2(const int16_t* in, const uint16_t* coeff, int taps, int32_t width,
                            uint32_t* out) {
  VIF_WITH_TAPS(taps, horizontalMean, vifHorizontalMean_c, in, coeff, taps, width, out)
}

void vifHorizontalWide_avx2(VifWideInput in, const uint16_t* coeff, int taps, int32_t width,
                            uint32_t* out) {
  VIF_WITH_TAPS(taps, horizontalWide, vifHorizontalWide_c, in, coeff, taps, width, out)
}

void vifHorizontalDecimate_avx2(const int16_t* in, const uint16_t* coeff, int taps,
                                int32_t outWidth, uint16_t* out) {
  VIF_WITH_TAPS(taps, horizontalDecimate, vifHorizontalDecimate_c, in, coeff, taps, outWidth, out)
}

void vifOriginalStatistics_avx2(const uint32_t* mu, const uint32_t* square, int32_t width,
                                int32_t* sigma, int64_t* denLog, int64_t* denNonLog) {
  const uint16_t* table = vifLog2Table();
  const __m256i nsqLess1 = _mm256_set1_epi32(kVifSigmaNsq - 1);
  const __m256i nsq = _mm256_set1_epi32(kVifSigmaNsq);
  const __m256i bias = _mm256_set1_epi32(127 + 7);  // float exponent of v >> 8, less 15 - 8
  __m256i logs = _mm256_setzero_si256(), flat = _mm256_setzero_si256();
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const __m256i m = load32(mu + j);
    const __m256i s = _mm256_sub_epi32(load32(square + j), roundedHighProduct(m, m));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sigma + j), s);
    const __m256i isLog = _mm256_cmpgt_epi32(s, nsqLess1);
    const __m256i v = _mm256_add_epi32(s, nsq);
    // v >> 8 is below 2^24, so its float is exact and its exponent is
    // the leading bit of v less 8.
    const __m256i exponent =
        _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_srli_epi32(v, 8))), 23);
    const __m256i shift = _mm256_sub_epi32(exponent, bias);
    const __m256i index = _mm256_and_si256(_mm256_srlv_epi32(v, shift), _mm256_set1_epi32(0xffff));
    const __m256i log =
        _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2),
                         _mm256_set1_epi32(0xffff));
    const __m256i term = _mm256_add_epi32(
        log, _mm256_slli_epi32(_mm256_sub_epi32(shift, _mm256_set1_epi32(17)), 11));
    logs = _mm256_add_epi32(logs, _mm256_and_si256(term, isLog));
    flat = _mm256_sub_epi32(flat, _mm256_andnot_si256(isLog, _mm256_set1_epi32(-1)));
  }
  *denLog += sum32(logs);
  *denNonLog += sum32(flat);
  if (j < width)
    vifOriginalStatistics_c(mu + j, square + j, width - j, sigma + j, denLog, denNonLog);
}

void vifPairStatistics_avx2(const uint32_t* orgMu, const int32_t* orgSigma, const uint32_t* mu,
                            const uint32_t* square, const uint32_t* cross, int32_t width,
                            double gainLimit, VifSums* sums) {
  const uint16_t* table = vifLog2Table();
  const __m256i nsq = _mm256_set1_epi32(kVifSigmaNsq);
  const __m256i nsqLess1 = _mm256_set1_epi32(kVifSigmaNsq - 1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256d eps = _mm256_set1_pd(65536 * 1.0e-10);
  const __m256d limit = _mm256_set1_pd(gainLimit);
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);  // 2^52
  __m256i flat = zero;                                       // 64-bit lanes
  __m256i logs = zero;                                       // 32-bit lanes, 4 used
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const __m256i m2 = load32(mu + j);
    const __m256i sigma2 =
        _mm256_max_epi32(_mm256_sub_epi32(load32(square + j), roundedHighProduct(m2, m2)), zero);
    const __m256i sigma12 =
        _mm256_sub_epi32(load32(cross + j), roundedHighProduct(load32(orgMu + j), m2));
    const __m256i sigma1 = load32(orgSigma + j);
    const __m256i isLog = _mm256_cmpgt_epi32(sigma1, nsqLess1);
    const __m256i flatSigma2 = _mm256_andnot_si256(isLog, sigma2);
    flat = _mm256_add_epi64(flat, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(flatSigma2)));
    flat = _mm256_add_epi64(flat, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(flatSigma2, 1)));
    const __m256i counted = _mm256_and_si256(
        isLog,
        _mm256_and_si256(_mm256_cmpgt_epi32(sigma12, zero), _mm256_cmpgt_epi32(sigma2, zero)));
    if (_mm256_testz_si256(counted, counted)) continue;
    for (int part = 0; part < 2; ++part) {
      const __m128i s12 =
          part ? _mm256_extracti128_si256(sigma12, 1) : _mm256_castsi256_si128(sigma12);
      const __m128i s1 =
          part ? _mm256_extracti128_si256(sigma1, 1) : _mm256_castsi256_si128(sigma1);
      const __m128i s2 =
          part ? _mm256_extracti128_si256(sigma2, 1) : _mm256_castsi256_si128(sigma2);
      const __m128i use =
          part ? _mm256_extracti128_si256(counted, 1) : _mm256_castsi256_si128(counted);
      const __m256d s12d = _mm256_cvtepi32_pd(s12);
      const __m256d s1d = _mm256_cvtepi32_pd(s1);
      __m256d g = _mm256_div_pd(s12d, _mm256_add_pd(s1d, eps));
      const __m256d residual = _mm256_sub_pd(_mm256_cvtepi32_pd(s2), _mm256_mul_pd(g, s12d));
      // Truncated, and 0 for a residual at or below 0 (out of range gives
      // INT32_MIN, also below 0).
      const __m128i sv = _mm_max_epi32(_mm256_cvttpd_epi32(residual), _mm_setzero_si128());
      g = _mm256_min_pd(g, limit);
      // g * g * sigma1 is at least 0 and below 2^52: its integer part by
      // the 2^52 trick.
      const __m256d gained = _mm256_round_pd(_mm256_mul_pd(_mm256_mul_pd(g, g), s1d),
                                             _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      const __m256i gainedInt = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(gained, magic)),
                                                 _mm256_castpd_si256(magic));
      const __m256i numer1 = _mm256_cvtepu32_epi64(_mm_add_epi32(sv, _mm256_castsi256_si128(nsq)));
      const __m128i term =
          _mm_sub_epi32(log2Leading16x4(_mm256_add_epi64(gainedInt, numer1), table),
                        log2Leading16x4(numer1, table));
      logs = _mm256_add_epi32(logs, _mm256_castsi128_si256(_mm_and_si128(term, use)));
    }
  }
  sums->numNonLog += sum64(flat);
  sums->numLog += sum32(_mm256_castsi128_si256(_mm256_castsi256_si128(logs)));
  if (j < width)
    vifPairStatistics_c(orgMu + j, orgSigma + j, mu + j, square + j, cross + j, width - j,
                        gainLimit, sums);
}
