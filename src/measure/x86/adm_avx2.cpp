// AVX2 twins of the scale-0 ADM row kernels (measure/adm_kernels.h). Integer
// results equal the reference's: sums are exact, int16 stores truncate as
// the reference's casts do (values are sign-extended from their low 16 bits
// before packing, so the saturating pack never saturates). The float and
// double steps take the same operations per value as the reference.
#include <immintrin.h>

#include "measure/adm_kernels.h"

namespace {

// The low 16 bits of each 32-bit lane, sign-extended: a cast to int16_t.
inline __m256i asInt16(__m256i x) { return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16); }

// Eight int16 at p as 32-bit lanes.
inline __m256i load8(const int16_t* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Pairs of coefficients (c0, c1) repeated, for _mm256_madd_epi16.
inline __m256i pair(int16_t c0, int16_t c1) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(c0)) |
                           (static_cast<int32_t>(static_cast<uint16_t>(c1)) << 16));
}

// Sixteen 32-bit sums in two registers (columns 0-7 and 8-15) shifted and
// packed to int16 in column order.
inline void storeSums16(int16_t* p, __m256i lo8, __m256i hi8) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo8, hi8), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), packed);
}

}  // namespace

namespace {

// The vertical pass through madd for samples below 2^15 (8 to 15 bits):
// signed 16-bit products whose sums, centred, stay exact in 32 bits.
template <typename Load>
inline void verticalMadd(Load load, int32_t width, int bits, int16_t* lo, int16_t* hi) {
  const __m256i lo01 = pair(kAdmLo[0], kAdmLo[1]), lo23 = pair(kAdmLo[2], kAdmLo[3]);
  const __m256i hi01 = pair(kAdmHi[0], kAdmHi[1]), hi23 = pair(kAdmHi[2], kAdmHi[3]);
  const int32_t add = 1 << (bits - 1);
  const __m256i loBias = _mm256_set1_epi32(add - kAdmLoSum * add);
  const __m256i hiBias = _mm256_set1_epi32(add);
  const __m128i shift = _mm_cvtsi32_si128(bits);
  for (int32_t j = 0; j + 16 <= width; j += 16) {
    const __m256i s0 = load(0, j), s1 = load(1, j), s2 = load(2, j), s3 = load(3, j);
    const __m256i a01 = _mm256_unpacklo_epi16(s0, s1), b01 = _mm256_unpackhi_epi16(s0, s1);
    const __m256i a23 = _mm256_unpacklo_epi16(s2, s3), b23 = _mm256_unpackhi_epi16(s2, s3);
    // unpacklo/hi take columns 0-3 and 4-7 of each 128-bit half; packs puts
    // them back in order.
    __m256i la = _mm256_add_epi32(_mm256_madd_epi16(a01, lo01), _mm256_madd_epi16(a23, lo23));
    __m256i lb = _mm256_add_epi32(_mm256_madd_epi16(b01, lo01), _mm256_madd_epi16(b23, lo23));
    __m256i ha = _mm256_add_epi32(_mm256_madd_epi16(a01, hi01), _mm256_madd_epi16(a23, hi23));
    __m256i hb = _mm256_add_epi32(_mm256_madd_epi16(b01, hi01), _mm256_madd_epi16(b23, hi23));
    la = _mm256_sra_epi32(_mm256_add_epi32(la, loBias), shift);
    lb = _mm256_sra_epi32(_mm256_add_epi32(lb, loBias), shift);
    ha = _mm256_sra_epi32(_mm256_add_epi32(ha, hiBias), shift);
    hb = _mm256_sra_epi32(_mm256_add_epi32(hb, hiBias), shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j), _mm256_packs_epi32(la, lb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j), _mm256_packs_epi32(ha, hb));
  }
}

}  // namespace

void admDwtVertical0_8_avx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                            const uint8_t* r3, int32_t width, int bits, int16_t* lo, int16_t* hi) {
  const uint8_t* r[4] = {r0, r1, r2, r3};
  verticalMadd(
      [&](int t, int32_t j) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[t] + j)));
      },
      width, bits, lo, hi);
  const int32_t j = width & ~15;
  if (j < width)
    admDwtVertical0_c<uint8_t>(r0 + j, r1 + j, r2 + j, r3 + j, width - j, bits, lo + j, hi + j);
}

void admDwtVertical0_16_avx2(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2,
                             const uint16_t* r3, int32_t width, int bits, int16_t* lo,
                             int16_t* hi) {
  if (bits <= 15) {
    const uint16_t* r[4] = {r0, r1, r2, r3};
    verticalMadd(
        [&](int t, int32_t j) {
          return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[t] + j));
        },
        width, bits, lo, hi);
    const int32_t j = width & ~15;
    if (j < width)
      admDwtVertical0_c<uint16_t>(r0 + j, r1 + j, r2 + j, r3 + j, width - j, bits, lo + j, hi + j);
    return;
  }
  // Samples up to 2^16 in 32-bit lanes; the low-pass sum wraps as the
  // reference's does before the centring brings it back.
  const __m256i c[4] = {_mm256_set1_epi32(kAdmLo[0]), _mm256_set1_epi32(kAdmLo[1]),
                        _mm256_set1_epi32(kAdmLo[2]), _mm256_set1_epi32(kAdmLo[3])};
  const __m256i g[4] = {_mm256_set1_epi32(kAdmHi[0]), _mm256_set1_epi32(kAdmHi[1]),
                        _mm256_set1_epi32(kAdmHi[2]), _mm256_set1_epi32(kAdmHi[3])};
  const uint32_t add = 1u << (bits - 1);
  const __m256i loBias =
      _mm256_set1_epi32(static_cast<int32_t>(add - static_cast<uint32_t>(kAdmLoSum) * add));
  const __m256i hiBias = _mm256_set1_epi32(static_cast<int32_t>(add));
  const __m128i shift = _mm_cvtsi32_si128(bits);
  const uint16_t* r[4] = {r0, r1, r2, r3};
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    __m256i l[2], h[2];
    for (int half = 0; half < 2; ++half) {
      __m256i ls = loBias, hs = hiBias;
      for (int t = 0; t < 4; ++t) {
        const __m256i s = _mm256_cvtepu16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[t] + j + 8 * half)));
        ls = _mm256_add_epi32(ls, _mm256_mullo_epi32(s, c[t]));
        hs = _mm256_add_epi32(hs, _mm256_mullo_epi32(s, g[t]));
      }
      l[half] = _mm256_sra_epi32(ls, shift);
      h[half] = _mm256_sra_epi32(hs, shift);
    }
    storeSums16(lo + j, l[0], l[1]);
    storeSums16(hi + j, h[0], h[1]);
  }
  if (j < width)
    admDwtVertical0_c<uint16_t>(r0 + j, r1 + j, r2 + j, r3 + j, width - j, bits, lo + j, hi + j);
}

void admDwtHorizontal0_avx2(const int16_t* lo, const int16_t* hi, int32_t inWidth, int16_t* a,
                            int16_t* v, int16_t* h, int16_t* d) {
  const int32_t outWidth = (inWidth + 1) / 2;
  // Output j reads inputs 2j-1 .. 2j+2: the pairs starting at 2j-1 and 2j+1.
  // Sixteen outputs from j read up to input 2j+32, so the vector loop runs
  // from j = 1 while 2j + 32 < inWidth; the reference does both ends.
  const __m256i lo01 = pair(kAdmLo[0], kAdmLo[1]), lo23 = pair(kAdmLo[2], kAdmLo[3]);
  const __m256i hi01 = pair(kAdmHi[0], kAdmHi[1]), hi23 = pair(kAdmHi[2], kAdmHi[3]);
  const __m256i round = _mm256_set1_epi32(32768);
  auto filter = [&](const int16_t* p, __m256i c01, __m256i c23) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(x, c01), _mm256_madd_epi16(y, c23));
    return _mm256_srai_epi32(_mm256_add_epi32(s, round), 16);
  };
  int32_t j = 1;
  if (outWidth > 1) {
    for (; 2 * j + 32 < inWidth; j += 16) {
      const int16_t* pl = lo + 2 * j - 1;
      const int16_t* ph = hi + 2 * j - 1;
      storeSums16(a + j, filter(pl, lo01, lo23), filter(pl + 16, lo01, lo23));
      storeSums16(v + j, filter(pl, hi01, hi23), filter(pl + 16, hi01, hi23));
      storeSums16(h + j, filter(ph, lo01, lo23), filter(ph + 16, lo01, lo23));
      storeSums16(d + j, filter(ph, hi01, hi23), filter(ph + 16, hi01, hi23));
    }
  }
  // The ends as the reference takes them, mirrored at both edges.
  auto one = [&](int32_t k) {
    const int32_t j0 = admDwtIndex(k, 0, inWidth), j1 = admDwtIndex(k, 1, inWidth),
                  j2 = admDwtIndex(k, 2, inWidth), j3 = admDwtIndex(k, 3, inWidth);
    const int32_t l0 = lo[j0], l1 = lo[j1], l2 = lo[j2], l3 = lo[j3];
    const int32_t h0 = hi[j0], h1 = hi[j1], h2 = hi[j2], h3 = hi[j3];
    a[k] = static_cast<int16_t>(
        (kAdmLo[0] * l0 + kAdmLo[1] * l1 + kAdmLo[2] * l2 + kAdmLo[3] * l3 + 32768) >> 16);
    v[k] = static_cast<int16_t>(
        (kAdmHi[0] * l0 + kAdmHi[1] * l1 + kAdmHi[2] * l2 + kAdmHi[3] * l3 + 32768) >> 16);
    h[k] = static_cast<int16_t>(
        (kAdmLo[0] * h0 + kAdmLo[1] * h1 + kAdmLo[2] * h2 + kAdmLo[3] * h3 + 32768) >> 16);
    d[k] = static_cast<int16_t>(
        (kAdmHi[0] * h0 + kAdmHi[1] * h1 + kAdmHi[2] * h2 + kAdmHi[3] * h3 + 32768) >> 16);
  };
  one(0);
  for (; j < outWidth; ++j) one(j);
}

namespace {

// The angle test of eight columns as a mask of 32-bit lanes, from the dot
// product and the squared magnitudes (exact in 32 bits for band values).
inline __m256i angleMask(__m256i dot, __m256i om, __m256i tm, __m256d cos2) {
  const __m256 df = _mm256_cvtepi32_ps(dot), of = _mm256_cvtepi32_ps(om),
               tf = _mm256_cvtepi32_ps(tm);
  int bits = 0;
  for (int half = 0; half < 2; ++half) {
    const __m128 dh = half ? _mm256_extractf128_ps(df, 1) : _mm256_castps256_ps128(df);
    const __m128 oh2 = half ? _mm256_extractf128_ps(of, 1) : _mm256_castps256_ps128(of);
    const __m128 th2 = half ? _mm256_extractf128_ps(tf, 1) : _mm256_castps256_ps128(tf);
    const __m256d a = _mm256_cvtps_pd(dh), b = _mm256_cvtps_pd(oh2), c = _mm256_cvtps_pd(th2);
    const __m256d lhs = _mm256_mul_pd(a, a);
    const __m256d rhs = _mm256_mul_pd(_mm256_mul_pd(cos2, b), c);
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_GE_OQ),
                                     _mm256_cmp_pd(lhs, rhs, _CMP_GE_OQ));
    bits |= _mm256_movemask_pd(ok) << (4 * half);
  }
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), lanes), lanes);
}

// The gain limit in double: min(rest * gain, t) where org > 0, max where
// org < 0, truncated.
inline __m128i limitHalf(__m128i rest, __m128i t, __m128i orgPositive, __m256d gain) {
  const __m256d g = _mm256_mul_pd(_mm256_cvtepi32_pd(rest), gain);
  const __m256d td = _mm256_cvtepi32_pd(t);
  const __m128i lower = _mm256_cvttpd_epi32(_mm256_min_pd(g, td));
  const __m128i upper = _mm256_cvttpd_epi32(_mm256_max_pd(g, td));
  return _mm_blendv_epi8(upper, lower, orgPositive);
}

inline __m128i lowHalf(__m256i x) { return _mm256_castsi256_si128(x); }
inline __m128i highHalf(__m256i x) { return _mm256_extracti128_si256(x, 1); }
inline __m256i join(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

}  // namespace

namespace {

// The scale-0 decoupling of sixteen columns at a time for whole gain limits
// below 2^15, after the ratio (in 32-bit lanes) all in 16-bit lanes: the
// restored value through mulhrs (the reference's rounding, k = 1 taken
// apart), the gain limit through products known to fit, the h and v CSF as
// add + mulhrs(add, 36453 - 2^15), and the 1/30 from the product's halves.
// Returns the first column not done.
int32_t decouple0Narrow(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                        const AdmGains& gains, const int32_t* div, __m256d cos2,
                        const AdmDecoupleOut<int16_t>* out) {
  __m256i gain16[kAdmMaxGains], posMax[kAdmMaxGains], negMin[kAdmMaxGains];
  for (int v = 0; v < gains.count; ++v) {
    const int g = static_cast<int>(gains.limit[v]);
    gain16[v] = _mm256_set1_epi16(static_cast<int16_t>(g));
    // rest · g stays within int16 for rest in [-(32768 / g), 32767 / g].
    posMax[v] = _mm256_set1_epi16(static_cast<int16_t>(32767 / g));
    negMin[v] = _mm256_set1_epi16(static_cast<int16_t>(-(32768 / g)));
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one15 = _mm256_set1_epi32(32768);
  const __m256i round14 = _mm256_set1_epi32(16384);
  auto load16 = [](const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  auto widen = [](__m256i x, int second) {
    const __m256i sign = _mm256_srai_epi16(x, 15);
    return second ? _mm256_unpackhi_epi16(x, sign) : _mm256_unpacklo_epi16(x, sign);
  };
  int32_t j = begin;
  for (; j + 16 <= end; j += 16) {
    __m256i o16[3], t16[3];
    for (int b = 0; b < 3; ++b) {
      o16[b] = load16(in.org[b] + j);
      t16[b] = load16(in.dis[b] + j);
    }
    __m256i angleHalf[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i ohv =
          half ? _mm256_unpackhi_epi16(o16[0], o16[1]) : _mm256_unpacklo_epi16(o16[0], o16[1]);
      const __m256i thv =
          half ? _mm256_unpackhi_epi16(t16[0], t16[1]) : _mm256_unpacklo_epi16(t16[0], t16[1]);
      angleHalf[half] = angleMask(_mm256_madd_epi16(ohv, thv), _mm256_madd_epi16(ohv, ohv),
                                  _mm256_madd_epi16(thv, thv), cos2);
    }
    const __m256i angle = _mm256_packs_epi32(angleHalf[0], angleHalf[1]);
    for (int b = 0; b < 3; ++b) {
      __m256i k32[2];
      for (int half = 0; half < 2; ++half) {
        const __m256i o = widen(o16[b], half), t = widen(t16[b], half);
        const __m256i d = _mm256_i32gather_epi32(div, o, 4);
        // (d·t + 2^14) >> 15 with d = dh·2^15 + dl, as in the wide path.
        const __m256i dh = _mm256_srai_epi32(d, 15),
                      dl = _mm256_and_si256(d, _mm256_set1_epi32(0x7FFF));
        __m256i k = _mm256_add_epi32(
            _mm256_mullo_epi32(dh, t),
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dl, t), round14), 15));
        k = _mm256_min_epi32(_mm256_max_epi32(k, zero), one15);
        k32[half] = _mm256_blendv_epi8(k, one15, _mm256_cmpeq_epi32(o, zero));
      }
      // k = 2^15 restores org whole; the rest fit mulhrs's int16 factor.
      const __m256i full =
          _mm256_packs_epi32(_mm256_cmpeq_epi32(k32[0], one15), _mm256_cmpeq_epi32(k32[1], one15));
      const __m256i k16 = _mm256_packs_epi32(k32[0], k32[1]);
      const __m256i o = o16[b], t = t16[b];
      const __m256i rest0 = _mm256_blendv_epi8(_mm256_mulhrs_epi16(k16, o), o, full);
      const __m256i limited = _mm256_andnot_si256(
          _mm256_cmpeq_epi16(o, zero), _mm256_and_si256(angle, _mm256_cmpgt_epi16(k16, zero)));
      const bool anyLimited = !_mm256_testz_si256(limited, limited);
      const __m256i positive = _mm256_cmpgt_epi16(o, zero);
      for (int v = 0; v < gains.count; ++v) {
        __m256i rest = rest0;
        if (anyLimited) {
          const __m256i product = _mm256_mullo_epi16(rest0, gain16[v]);
          __m256i g = _mm256_blendv_epi8(_mm256_max_epi16(product, t), _mm256_min_epi16(product, t),
                                         positive);
          // Past the int16 range the product lies beyond t (|t| <= 2^15).
          const __m256i over = _mm256_blendv_epi8(_mm256_cmpgt_epi16(negMin[v], rest0),
                                                  _mm256_cmpgt_epi16(rest0, posMax[v]), positive);
          g = _mm256_blendv_epi8(g, t, over);
          rest = _mm256_blendv_epi8(rest0, g, limited);
        }
        const __m256i add = _mm256_sub_epi16(t, rest);
        __m256i c;
        if (b < 2) {
          // (36453·add + 2^14) >> 15 = add + ((3685·add + 2^14) >> 15).
          c = _mm256_add_epi16(add, _mm256_mulhrs_epi16(add, _mm256_set1_epi16(36453 - 32768)));
        } else {
          __m256i wide[2];
          for (int half = 0; half < 2; ++half)
            wide[half] = _mm256_srai_epi32(
                _mm256_add_epi32(
                    _mm256_mullo_epi32(widen(add, half), _mm256_set1_epi32(kAdmCsf0Factor[2])),
                    _mm256_set1_epi32(kAdmCsf0Round[2])),
                kAdmCsf0Shift[2]);
          c = _mm256_packs_epi32(wide[0], wide[1]);
        }
        // (4369·|c| + 2^11) >> 12 from the unsigned product's halves:
        // (high << 4) + ((low >> 1) + 2^10) >> 11, modulo 2^16 as the
        // reference's int16 cast.
        const __m256i ac = _mm256_abs_epi16(c);
        const __m256i m = _mm256_set1_epi16(kAdmOneBy30Q17);
        const __m256i low = _mm256_mullo_epi16(ac, m), high = _mm256_mulhi_epu16(ac, m);
        const __m256i f = _mm256_add_epi16(
            _mm256_slli_epi16(high, 4),
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(low, 1), _mm256_set1_epi16(1024)),
                              11));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].rest[b] + j), rest);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].csfA[b] + j), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].csfF[b] + j), f);
      }
    }
  }
  return j;
}

}  // namespace

void admDecouple0_avx2(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                       const AdmGains& gains, const AdmDecoupleOut<int16_t>* out) {
  const int32_t* div = admDivLookup() + 32768;
  const __m256d cos2 = _mm256_set1_pd(static_cast<double>(admCos1DegSquared()));
  // A whole gain limit multiplies exactly in 32 bits (|rest| <= 2^15), and
  // min/max of whole values need no truncation: the same as in double.
  __m256d gain[kAdmMaxGains];
  __m256i gainInt[kAdmMaxGains];
  bool wholeGain[kAdmMaxGains];
  for (int v = 0; v < gains.count; ++v) {
    const double g = gains.limit[v];
    gain[v] = _mm256_set1_pd(g);
    wholeGain[v] = g == static_cast<double>(static_cast<int32_t>(g)) && g >= 1.0 && g <= 65536.0;
    gainInt[v] = _mm256_set1_epi32(wholeGain[v] ? static_cast<int32_t>(g) : 1);
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one15 = _mm256_set1_epi32(32768);
  const __m256i round15 = _mm256_set1_epi32(16384);
  const __m256i round14 = _mm256_set1_epi32(16384);
  const __m256i oneBy30 = _mm256_set1_epi32(kAdmOneBy30Q17);
  const __m256i round12 = _mm256_set1_epi32(2048);
  auto load16 = [](const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  // Sign-extended int16 lanes: columns 0-3 and 8-11 (first), 4-7 and 12-15
  // (second), the order madd and unpack give and packs undoes.
  auto widen = [](__m256i x, int second) {
    const __m256i sign = _mm256_srai_epi16(x, 15);
    return second ? _mm256_unpackhi_epi16(x, sign) : _mm256_unpacklo_epi16(x, sign);
  };
  bool narrow = true;  // every gain limit whole and below 2^15
  for (int v = 0; v < gains.count; ++v)
    narrow = narrow && wholeGain[v] && gains.limit[v] <= 32767.0;
  int32_t j = begin;
  if (narrow) {
    j = decouple0Narrow(in, begin, end, gains, div, cos2, out);
    if (j < end) admDecouple0_c(in, j, end, gains, out);
    return;
  }
  for (; j + 16 <= end; j += 16) {
    __m256i o16[3], t16[3];
    for (int b = 0; b < 3; ++b) {
      o16[b] = load16(in.org[b] + j);
      t16[b] = load16(in.dis[b] + j);
    }
    __m256i angle[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i ohv =
          half ? _mm256_unpackhi_epi16(o16[0], o16[1]) : _mm256_unpacklo_epi16(o16[0], o16[1]);
      const __m256i thv =
          half ? _mm256_unpackhi_epi16(t16[0], t16[1]) : _mm256_unpacklo_epi16(t16[0], t16[1]);
      angle[half] = angleMask(_mm256_madd_epi16(ohv, thv), _mm256_madd_epi16(ohv, ohv),
                              _mm256_madd_epi16(thv, thv), cos2);
    }
    for (int b = 0; b < 3; ++b) {
      __m256i restOut[kAdmMaxGains][2], cOut[kAdmMaxGains][2], fOut[kAdmMaxGains][2];
      for (int half = 0; half < 2; ++half) {
        const __m256i o = widen(o16[b], half), t = widen(t16[b], half);
        const __m256i orgZero = _mm256_cmpeq_epi32(o, zero);
        const __m256i d = _mm256_i32gather_epi32(div, o, 4);
        // (d·t + 2^14) >> 15 with d = dh·2^15 + dl: dh·t plus the rounded
        // (dl·t) >> 15, every term inside 32 bits for |t| <= 2^15.
        const __m256i dh = _mm256_srai_epi32(d, 15),
                      dl = _mm256_and_si256(d, _mm256_set1_epi32(0x7FFF));
        __m256i k = _mm256_add_epi32(
            _mm256_mullo_epi32(dh, t),
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dl, t), round14), 15));
        k = _mm256_min_epi32(_mm256_max_epi32(k, zero), one15);
        k = _mm256_blendv_epi8(k, one15, orgZero);
        const __m256i rest0 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(k, o), round15), 15);
        const __m256i limited = _mm256_andnot_si256(
            orgZero, _mm256_and_si256(angle[half], _mm256_cmpgt_epi32(k, zero)));
        const bool anyLimited = !_mm256_testz_si256(limited, limited);
        const __m256i positive = _mm256_cmpgt_epi32(o, zero);
        for (int v = 0; v < gains.count; ++v) {
          __m256i rest = rest0;
          if (anyLimited) {
            __m256i g;
            if (wholeGain[v]) {
              const __m256i scaled = _mm256_mullo_epi32(rest0, gainInt[v]);
              g = _mm256_blendv_epi8(_mm256_max_epi32(scaled, t), _mm256_min_epi32(scaled, t),
                                     positive);
            } else {
              g = join(limitHalf(lowHalf(rest0), lowHalf(t), lowHalf(positive), gain[v]),
                       limitHalf(highHalf(rest0), highHalf(t), highHalf(positive), gain[v]));
            }
            rest = _mm256_blendv_epi8(rest0, g, limited);
          }
          const __m256i add = asInt16(_mm256_sub_epi32(t, rest));
          const __m256i c = asInt16(_mm256_srai_epi32(
              _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(kAdmCsf0Factor[b]), add),
                               _mm256_set1_epi32(kAdmCsf0Round[b])),
              kAdmCsf0Shift[b]));
          restOut[v][half] = rest;
          cOut[v][half] = c;
          fOut[v][half] = asInt16(_mm256_srai_epi32(
              _mm256_add_epi32(_mm256_mullo_epi32(oneBy30, _mm256_abs_epi32(c)), round12), 12));
        }
      }
      for (int v = 0; v < gains.count; ++v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].rest[b] + j),
                            _mm256_packs_epi32(restOut[v][0], restOut[v][1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].csfA[b] + j),
                            _mm256_packs_epi32(cOut[v][0], cOut[v][1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].csfF[b] + j),
                            _mm256_packs_epi32(fOut[v][0], fOut[v][1]));
      }
    }
  }
  if (j < end) admDecouple0_c(in, j, end, gains, out);
}

void admMask0_avx2(const AdmMaskRows<int16_t>& rows, int32_t width, int32_t begin, int32_t end,
                   const uint32_t cubeShift[3], int64_t sums[3]) {
  // Columns 1 .. width-2 have both neighbours in the row; the reference
  // takes the others (and what is left over after the vectors).
  const int32_t vBegin = begin > 1 ? begin : 1;
  const int32_t vEnd = end < width - 1 ? end : width - 1;
  int64_t total[3] = {0, 0, 0};
  if (begin < vBegin) {
    int64_t s[3];
    admMask0_c(rows, width, begin, vBegin < end ? vBegin : end, cubeShift, s);
    for (int b = 0; b < 3; ++b) total[b] += s[b];
  }
  static const int kSubShift[3] = {10, 10, 12};
  static const int kSqShift[3] = {29, 29, 30};
  const __m256i oneBy15 = _mm256_set1_epi32(kAdmOneBy15Q17);
  const __m256i round12 = _mm256_set1_epi32(2048);
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc[3] = {zero, zero, zero};
  __m256i sqAdd[3], cubeAdd[3];
  __m128i sqShift[3], cube[3];
  for (int b = 0; b < 3; ++b) {
    sqAdd[b] = _mm256_set1_epi64x(int64_t{1} << (kSqShift[b] - 1));
    sqShift[b] = _mm_cvtsi32_si128(kSqShift[b]);
    cubeAdd[b] = _mm256_set1_epi64x(cubeShift[b] ? int64_t{1} << (cubeShift[b] - 1) : 0);
    cube[b] = _mm_cvtsi32_si128(static_cast<int>(cubeShift[b]));
  }
  int32_t j = vBegin;
  for (; j + 8 <= vEnd; j += 8) {
    __m256i thr = zero;
    for (int b = 0; b < 3; ++b) {
      const int16_t* u = rows.above[b] + j;
      const int16_t* m = rows.row[b] + j;
      const int16_t* w = rows.below[b] + j;
      __m256i s = _mm256_add_epi32(_mm256_add_epi32(load8(u - 1), load8(u)), load8(u + 1));
      s = _mm256_add_epi32(s, _mm256_add_epi32(load8(m - 1), load8(m + 1)));
      s = _mm256_add_epi32(
          s, _mm256_add_epi32(_mm256_add_epi32(load8(w - 1), load8(w)), load8(w + 1)));
      const __m256i centre = _mm256_abs_epi32(load8(rows.centre[b] + j));
      s = _mm256_add_epi32(
          s, asInt16(_mm256_srai_epi32(
                 _mm256_add_epi32(_mm256_mullo_epi32(oneBy15, centre), round12), 12)));
      thr = _mm256_add_epi32(thr, s);
    }
    for (int b = 0; b < 3; ++b) {
      const __m256i x0 =
          _mm256_mullo_epi32(load8(rows.rest[b] + j), _mm256_set1_epi32(kAdmCsf0Factor[b]));
      __m256i x = _mm256_sub_epi32(_mm256_abs_epi32(x0), _mm256_slli_epi32(thr, kSubShift[b]));
      x = _mm256_max_epi32(x, zero);
      // Even and odd lanes in 64 bits: x² rounded and shifted (it stays
      // below 2^31 for band values under the bound), times x, rounded and
      // shifted again; all non-negative, so logical shifts serve.
      const __m256i xe = x, xo = _mm256_srli_epi64(x, 32);
      __m256i sqe =
          _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(xe, xe), sqAdd[b]), sqShift[b]);
      __m256i sqo =
          _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(xo, xo), sqAdd[b]), sqShift[b]);
      const __m256i ve =
          _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(sqe, xe), cubeAdd[b]), cube[b]);
      const __m256i vo =
          _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(sqo, xo), cubeAdd[b]), cube[b]);
      acc[b] = _mm256_add_epi64(acc[b], _mm256_add_epi64(ve, vo));
    }
  }
  for (int b = 0; b < 3; ++b) {
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[b]);
    total[b] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  if (j < end) {
    int64_t s[3];
    admMask0_c(rows, width, j, end, cubeShift, s);
    for (int b = 0; b < 3; ++b) total[b] += s[b];
  }
  for (int b = 0; b < 3; ++b) sums[b] = total[b];
}

// ---- scales 1..3 and the denominators ------------------------------------------

namespace {

// (x + 2^(s-1)) >> s of signed 64-bit sums below 2^61, arithmetic: a bias
// of 2^62 makes them positive for the logical shift and is taken back after.
inline __m256i roundShift64(__m256i x, int shift) {
  const __m256i biased =
      _mm256_add_epi64(x, _mm256_set1_epi64x((int64_t{1} << 62) + (int64_t{1} << (shift - 1))));
  return _mm256_sub_epi64(_mm256_srl_epi64(biased, _mm_cvtsi32_si128(shift)),
                          _mm256_set1_epi64x(int64_t{1} << (62 - shift)));
}

// The low 32 bits of the even-lane and odd-lane 64-bit results back in
// column order (the reference's casts to int32_t).
inline __m256i interleaveLow(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

}  // namespace

void admDwtVertical1_avx2(const int16_t* r0, const int16_t* r1, const int16_t* r2,
                          const int16_t* r3, int32_t width, int32_t* lo, int32_t* hi) {
  // int16 samples: the sums stay below 2^31, exact in 32 bits.
  const int16_t* r[4] = {r0, r1, r2, r3};
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m256i l = _mm256_setzero_si256(), g = _mm256_setzero_si256();
    for (int t = 0; t < 4; ++t) {
      const __m256i s = load8(r[t] + j);
      l = _mm256_add_epi32(l, _mm256_mullo_epi32(s, _mm256_set1_epi32(kAdmLo[t])));
      g = _mm256_add_epi32(g, _mm256_mullo_epi32(s, _mm256_set1_epi32(kAdmHi[t])));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j), l);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j), g);
  }
  if (j < width) admDwtVertical1_c(r0 + j, r1 + j, r2 + j, r3 + j, width - j, lo + j, hi + j);
}

void admDwtVertical23_avx2(const int32_t* r0, const int32_t* r1, const int32_t* r2,
                           const int32_t* r3, int32_t width, int32_t* lo, int32_t* hi) {
  const int32_t* r[4] = {r0, r1, r2, r3};
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m256i le = _mm256_setzero_si256(), lo2 = le, ge = le, go = le;
    for (int t = 0; t < 4; ++t) {
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[t] + j));
      const __m256i so = _mm256_srli_epi64(s, 32);
      const __m256i cl = _mm256_set1_epi64x(kAdmLo[t]), ch = _mm256_set1_epi64x(kAdmHi[t]);
      le = _mm256_add_epi64(le, _mm256_mul_epi32(s, cl));
      lo2 = _mm256_add_epi64(lo2, _mm256_mul_epi32(so, cl));
      ge = _mm256_add_epi64(ge, _mm256_mul_epi32(s, ch));
      go = _mm256_add_epi64(go, _mm256_mul_epi32(so, ch));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j),
                        interleaveLow(roundShift64(le, 16), roundShift64(lo2, 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j),
                        interleaveLow(roundShift64(ge, 16), roundShift64(go, 16)));
  }
  if (j < width) admDwtVertical23_c(r0 + j, r1 + j, r2 + j, r3 + j, width - j, lo + j, hi + j);
}

void admDwtHorizontalS_avx2(const int32_t* lo, const int32_t* hi, int32_t inWidth, int scale,
                            int32_t* a, int32_t* v, int32_t* h, int32_t* d) {
  const int shift = scale == 2 ? 16 : 15;
  const int32_t outWidth = (inWidth + 1) / 2;
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i cl[4], ch[4];
  for (int t = 0; t < 4; ++t) {
    cl[t] = _mm256_set1_epi64x(kAdmLo[t]);
    ch[t] = _mm256_set1_epi64x(kAdmHi[t]);
  }
  // Four outputs from j: the even and odd columns of the eight inputs from
  // 2j-1 and from 2j+1 are the four taps, up to input 2j+8.
  auto filter4 = [&](const int32_t* p, const __m256i* c) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    __m256i s = _mm256_add_epi64(_mm256_mul_epi32(x, c[0]),
                                 _mm256_mul_epi32(_mm256_srli_epi64(x, 32), c[1]));
    s = _mm256_add_epi64(s, _mm256_add_epi64(_mm256_mul_epi32(y, c[2]),
                                             _mm256_mul_epi32(_mm256_srli_epi64(y, 32), c[3])));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(roundShift64(s, shift), pick));
  };
  int32_t j = 1;
  if (outWidth > 1) {
    for (; 2 * j + 8 < inWidth; j += 4) {
      const int32_t* pl = lo + 2 * j - 1;
      const int32_t* ph = hi + 2 * j - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a + j), filter4(pl, cl));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v + j), filter4(pl, ch));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(h + j), filter4(ph, cl));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), filter4(ph, ch));
    }
  }
  const int64_t round = int64_t{1} << (shift - 1);
  auto one = [&](int32_t k) {
    const int32_t j0 = admDwtIndex(k, 0, inWidth), j1 = admDwtIndex(k, 1, inWidth),
                  j2 = admDwtIndex(k, 2, inWidth), j3 = admDwtIndex(k, 3, inWidth);
    const int64_t l0 = lo[j0], l1 = lo[j1], l2 = lo[j2], l3 = lo[j3];
    const int64_t h0 = hi[j0], h1 = hi[j1], h2 = hi[j2], h3 = hi[j3];
    a[k] = static_cast<int32_t>(
        (kAdmLo[0] * l0 + kAdmLo[1] * l1 + kAdmLo[2] * l2 + kAdmLo[3] * l3 + round) >> shift);
    v[k] = static_cast<int32_t>(
        (kAdmHi[0] * l0 + kAdmHi[1] * l1 + kAdmHi[2] * l2 + kAdmHi[3] * l3 + round) >> shift);
    h[k] = static_cast<int32_t>(
        (kAdmLo[0] * h0 + kAdmLo[1] * h1 + kAdmLo[2] * h2 + kAdmLo[3] * h3 + round) >> shift);
    d[k] = static_cast<int32_t>(
        (kAdmHi[0] * h0 + kAdmHi[1] * h1 + kAdmHi[2] * h2 + kAdmHi[3] * h3 + round) >> shift);
  };
  one(0);
  for (; j < outWidth; ++j) one(j);
}

void admCubes0_avx2(const int16_t* h, const int16_t* v, const int16_t* d, int32_t begin,
                    int32_t end, uint64_t sums[3]) {
  const int16_t* rows[3] = {h, v, d};
  for (int b = 0; b < 3; ++b) {
    __m256i acc = _mm256_setzero_si256();
    int32_t j = begin;
    for (; j + 8 <= end; j += 8) {
      // |x| as unsigned 16 bits (|-32768| is 32768), x² below 2^32.
      const __m256i x = _mm256_cvtepu16_epi32(
          _mm_abs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[b] + j))));
      const __m256i xo = _mm256_srli_epi64(x, 32);
      const __m256i ce = _mm256_mul_epu32(_mm256_mul_epu32(x, x), x);
      const __m256i co = _mm256_mul_epu32(_mm256_mul_epu32(xo, xo), xo);
      acc = _mm256_add_epi64(acc, _mm256_add_epi64(ce, co));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; j < end; ++j) {
      const uint64_t x = static_cast<uint16_t>(rows[b][j] < 0 ? -rows[b][j] : rows[b][j]);
      sum += x * x * x;
    }
    sums[b] = sum;
  }
}

namespace {

// Arithmetic (x + round) >> s per lane, s in 64-bit lanes (1..46), for
// |x + round| below 2^62.
inline __m256i addShift64v(__m256i x, __m256i round, __m256i shift) {
  const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 62);
  const __m256i shifted =
      _mm256_srlv_epi64(_mm256_add_epi64(_mm256_add_epi64(x, round), bias), shift);
  return _mm256_sub_epi64(shifted, _mm256_srlv_epi64(bias, shift));
}

// The same rounding by half the divisor.
inline __m256i roundShift64v(__m256i x, __m256i shift) {
  const __m256i one = _mm256_set1_epi64x(1);
  return addShift64v(x, _mm256_sllv_epi64(one, _mm256_sub_epi64(shift, one)), shift);
}

inline __m128i lowDwords(__m256i x) {
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// (1/30 or 1/15 in Q32 · abs(c) - 2^31) >> 32 of four int32 in 64-bit
// lanes: the high half of the signed 64-bit result (abs of INT32_MIN stays
// negative, as in the reference).
inline __m128i oneByQ32(__m128i c, int64_t q) {
  const __m256i a = _mm256_cvtepi32_epi64(_mm_abs_epi32(c));
  const __m256i p =
      _mm256_add_epi64(_mm256_mul_epi32(a, _mm256_set1_epi64x(q)), _mm256_set1_epi64x(INT32_MIN));
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7)));
}

}  // namespace

namespace {

// Four columns of doubles: 2^-n for n in 32-bit lanes (0..1000).
inline __m256d powerOfTwoInverse(__m128i n) {
  const __m256i e = _mm256_sub_epi64(_mm256_set1_epi64x(1023), _mm256_cvtepi32_epi64(n));
  return _mm256_castsi256_pd(_mm256_slli_epi64(e, 52));
}

// floor((p + 2^(s-1)) / 2^s) of doubles holding whole numbers, given 2^-s.
inline __m256d roundShiftPd(__m256d p, __m256d inverse) {
  return _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(p, inverse), _mm256_set1_pd(0.5)));
}

// Eight columns of the 32-bit decoupling whose band values all lie below
// 2^26 in magnitude (8- to 12-bit pictures), false (nothing written)
// otherwise. The angle test's products and sums are then exact in double,
// as is every ratio and restored value that falls inside the clamps (a
// product past 2^48 is far outside them, and rounding keeps it there); the
// CSF product and the 1/30 take 64-bit lanes.
inline bool decoupleMedium8(const AdmDecoupleIn<int32_t>& in, int32_t j, const AdmGains& gains,
                            const __m256d* gain, const int32_t* div, __m256d cos2,
                            const uint32_t factor[3], const AdmDecoupleOut<int32_t>* out) {
  __m256i o[3], t[3], any = _mm256_setzero_si256();
  for (int b = 0; b < 3; ++b) {
    o[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.org[b] + j));
    t[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.dis[b] + j));
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_abs_epi32(o[b]), _mm256_abs_epi32(t[b])));
  }
  if (!_mm256_testz_si256(any, _mm256_set1_epi32(~((1 << 26) - 1)))) return false;
  const __m256i zero = _mm256_setzero_si256();
  const __m256d zeroPd = _mm256_setzero_pd();
  const __m256d one15 = _mm256_set1_pd(32768.0);
  const __m256d inverse15 = _mm256_set1_pd(1.0 / 32768.0);
  auto half128 = [](__m256i x, int h) {
    return h ? _mm256_extracti128_si256(x, 1) : _mm256_castsi256_si128(x);
  };
  // The angle test, four columns at a time, as a 32-bit lane mask.
  int angleBits = 0;
  for (int h = 0; h < 2; ++h) {
    const __m256d ohd = _mm256_cvtepi32_pd(half128(o[0], h)),
                  ovd = _mm256_cvtepi32_pd(half128(o[1], h));
    const __m256d thd = _mm256_cvtepi32_pd(half128(t[0], h)),
                  tvd = _mm256_cvtepi32_pd(half128(t[1], h));
    auto toFloat = [](__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); };
    const __m256d a = toFloat(_mm256_add_pd(_mm256_mul_pd(ohd, thd), _mm256_mul_pd(ovd, tvd)));
    const __m256d om = toFloat(_mm256_add_pd(_mm256_mul_pd(ohd, ohd), _mm256_mul_pd(ovd, ovd)));
    const __m256d tm = toFloat(_mm256_add_pd(_mm256_mul_pd(thd, thd), _mm256_mul_pd(tvd, tvd)));
    const __m256d rhs = _mm256_mul_pd(_mm256_mul_pd(cos2, om), tm);
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(a, zeroPd, _CMP_GE_OQ),
                                     _mm256_cmp_pd(_mm256_mul_pd(a, a), rhs, _CMP_GE_OQ));
    angleBits |= _mm256_movemask_pd(ok) << (4 * h);
  }
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i angle =
      _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(angleBits), lanes), lanes);
  const __m256i oddHigh = _mm256_set1_epi64x(static_cast<int64_t>(0xFFFFFFFF00000000ull));
  for (int b = 0; b < 3; ++b) {
    // |org|'s top 15 bits and the shift: floor(log2) from the float of |org|
    // with its two lowest bits cleared (exact below 2^26).
    const __m256i absO = _mm256_abs_epi32(o[b]);
    const __m256i exponent = _mm256_sub_epi32(
        _mm256_srli_epi32(_mm256_castps_si256(
                              _mm256_cvtepi32_ps(_mm256_andnot_si256(_mm256_set1_epi32(3), absO))),
                          23),
        _mm256_set1_epi32(127));
    const __m256i wide = _mm256_cmpgt_epi32(absO, _mm256_set1_epi32(32767));
    const __m256i shift = _mm256_and_si256(wide, _mm256_sub_epi32(exponent, _mm256_set1_epi32(14)));
    const __m256i halfUnit = _mm256_and_si256(
        wide,
        _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_sub_epi32(shift, _mm256_set1_epi32(1))));
    const __m256i top = _mm256_srlv_epi32(_mm256_add_epi32(absO, halfUnit), shift);
    const __m256i d = _mm256_i32gather_epi32(div, top, 4);
    const __m256i orgZero = _mm256_cmpeq_epi32(o[b], zero);
    const __m256i shift15 = _mm256_add_epi32(shift, _mm256_set1_epi32(15));
    __m128i restHalf[2];
    __m256i kPositive[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d od = _mm256_cvtepi32_pd(half128(o[b], h));
      __m256d p =
          _mm256_mul_pd(_mm256_cvtepi32_pd(half128(d, h)), _mm256_cvtepi32_pd(half128(t[b], h)));
      p = _mm256_blendv_pd(p, _mm256_sub_pd(zeroPd, p), _mm256_cmp_pd(od, zeroPd, _CMP_LT_OQ));
      __m256d k = roundShiftPd(p, powerOfTwoInverse(half128(shift15, h)));
      k = _mm256_min_pd(_mm256_max_pd(k, zeroPd), one15);
      k = _mm256_blendv_pd(k, one15, _mm256_cmp_pd(od, zeroPd, _CMP_EQ_OQ));
      restHalf[h] = _mm256_cvtpd_epi32(roundShiftPd(_mm256_mul_pd(k, od), inverse15));
      kPositive[h] = _mm256_castpd_si256(_mm256_cmp_pd(k, zeroPd, _CMP_GT_OQ));
    }
    const __m256i rest0 = join(restHalf[0], restHalf[1]);
    // k > 0 per 32-bit lane, from the two halves' 64-bit masks.
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i kMask =
        join(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(kPositive[0], pick)),
             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(kPositive[1], pick)));
    const __m256i limited = _mm256_andnot_si256(orgZero, _mm256_and_si256(angle, kMask));
    const bool anyLimited = !_mm256_testz_si256(limited, limited);
    const __m256i positive = _mm256_cmpgt_epi32(o[b], zero);
    const __m256i f = _mm256_set1_epi64x(static_cast<int64_t>(factor[b]));
    for (int v = 0; v < gains.count; ++v) {
      __m256i rest = rest0;
      if (anyLimited) {
        const __m256i g =
            join(limitHalf(lowHalf(rest0), lowHalf(t[b]), lowHalf(positive), gain[v]),
                 limitHalf(highHalf(rest0), highHalf(t[b]), highHalf(positive), gain[v]));
        rest = _mm256_blendv_epi8(rest0, g, limited);
      }
      const __m256i add = _mm256_sub_epi32(t[b], rest);
      const __m256i c =
          interleaveLow(roundShift64(_mm256_mul_epi32(add, f), 28),
                        roundShift64(_mm256_mul_epi32(_mm256_srli_epi64(add, 32), f), 28));
      // 1/30: the high halves of (q · |c| - 2^31), even and odd lanes.
      const __m256i a = _mm256_abs_epi32(c);
      const __m256i q = _mm256_set1_epi64x(143165577), r = _mm256_set1_epi64x(INT32_MIN);
      const __m256i pe = _mm256_add_epi64(_mm256_mul_epi32(a, q), r);
      const __m256i po = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), q), r);
      const __m256i third =
          _mm256_blend_epi32(_mm256_srli_epi64(pe, 32), _mm256_and_si256(po, oddHigh), 0xAA);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].rest[b] + j), rest);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].csfA[b] + j), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[v].csfF[b] + j), third);
    }
  }
  return true;
}

}  // namespace

void admDecoupleS_avx2(const AdmDecoupleIn<int32_t>& in, int32_t begin, int32_t end,
                       const AdmGains& gains, const uint32_t factor[3],
                       const AdmDecoupleOut<int32_t>* out) {
  // Eight columns at a time where their values lie below 2^26 (all of an
  // 8- to 12-bit picture's); the others through the reference, which beats
  // 64-bit lanes at their products, reciprocals and int64-to-float roundings.
  const int32_t* div = admDivLookup() + 32768;
  const __m256d cos2 = _mm256_set1_pd(static_cast<double>(admCos1DegSquared()));
  __m256d gain[kAdmMaxGains];
  for (int v = 0; v < gains.count; ++v) gain[v] = _mm256_set1_pd(gains.limit[v]);
  int32_t j = begin;
  for (; j + 8 <= end; j += 8) {
    if (!decoupleMedium8(in, j, gains, gain, div, cos2, factor, out))
      admDecoupleS_c(in, j, j + 8, gains, factor, out);
  }
  if (j < end) admDecoupleS_c(in, j, end, gains, factor, out);
}

void admMaskS_avx2(const AdmMaskRows<int32_t>& rows, int32_t width, int32_t begin, int32_t end,
                   const uint32_t factor[3], uint32_t cubeShift, int64_t sums[3]) {
  const int32_t vBegin = begin > 1 ? begin : 1;
  const int32_t vEnd = end < width - 1 ? end : width - 1;
  int64_t total[3] = {0, 0, 0};
  if (begin < vBegin) {
    int64_t s[3];
    admMaskS_c(rows, width, begin, vBegin < end ? vBegin : end, factor, cubeShift, s);
    for (int b = 0; b < 3; ++b) total[b] += s[b];
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sqAdd = _mm256_set1_epi64x(int64_t{1} << 29);
  const __m256i cube = _mm256_set1_epi64x(cubeShift);
  __m256i acc[3] = {zero, zero, zero};
  auto load4 = [](const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  int32_t j = vBegin;
  for (; j + 4 <= vEnd; j += 4) {
    __m128i thr = _mm_setzero_si128();
    for (int b = 0; b < 3; ++b) {
      const int32_t* u = rows.above[b] + j;
      const int32_t* m = rows.row[b] + j;
      const int32_t* w = rows.below[b] + j;
      __m128i s = _mm_add_epi32(_mm_add_epi32(load4(u - 1), load4(u)), load4(u + 1));
      s = _mm_add_epi32(s, _mm_add_epi32(load4(m - 1), load4(m + 1)));
      s = _mm_add_epi32(s, _mm_add_epi32(_mm_add_epi32(load4(w - 1), load4(w)), load4(w + 1)));
      s = _mm_add_epi32(s, oneByQ32(load4(rows.centre[b] + j), 286331153));
      thr = _mm_add_epi32(thr, s);
    }
    for (int b = 0; b < 3; ++b) {
      const __m256i xp = _mm256_mul_epi32(_mm256_cvtepi32_epi64(load4(rows.rest[b] + j)),
                                          _mm256_set1_epi64x(static_cast<int64_t>(factor[b])));
      __m128i x = _mm_sub_epi32(_mm_abs_epi32(lowDwords(roundShift64(xp, 28))), thr);
      x = _mm_max_epi32(x, _mm_setzero_si128());
      const __m256i x64 = _mm256_cvtepu32_epi64(x);
      // The square's low 32 bits, signed, as the reference's cast keeps them.
      const __m256i sq = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(x64, x64), sqAdd), 30);
      const __m256i v = roundShift64v(_mm256_mul_epi32(sq, x64), cube);
      acc[b] = _mm256_add_epi64(acc[b], v);
    }
  }
  for (int b = 0; b < 3; ++b) {
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[b]);
    total[b] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  if (j < end) {
    int64_t s[3];
    admMaskS_c(rows, width, j, end, factor, cubeShift, s);
    for (int b = 0; b < 3; ++b) total[b] += s[b];
  }
  for (int b = 0; b < 3; ++b) sums[b] = total[b];
}

void admCubesS_avx2(const int32_t* h, const int32_t* v, const int32_t* d, int32_t begin,
                    int32_t end, uint32_t sqShift, uint32_t cubeShift, uint64_t sums[3]) {
  const int32_t* rows[3] = {h, v, d};
  const __m256i sqAdd = _mm256_set1_epi64x(int64_t{1} << sqShift);
  const __m256i cubeAdd = _mm256_set1_epi64x(cubeShift ? int64_t{1} << (cubeShift - 1) : 0);
  const __m128i sq = _mm_cvtsi32_si128(static_cast<int>(sqShift));
  const __m128i cube = _mm_cvtsi32_si128(static_cast<int>(cubeShift));
  for (int b = 0; b < 3; ++b) {
    __m256i acc = _mm256_setzero_si256();
    int32_t j = begin;
    for (; j + 4 <= end; j += 4) {
      const __m256i x = _mm256_cvtepu32_epi64(
          _mm_abs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[b] + j))));
      // y = (x² + 2^sqShift) >> sqShift passes 2^32 for |x| near 2^31: y·x
      // from its two halves, modulo 2^64 as the reference's.
      const __m256i y = _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(x, x), sqAdd), sq);
      const __m256i yx =
          _mm256_add_epi64(_mm256_mul_epu32(y, x),
                           _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(y, 32), x), 32));
      acc = _mm256_add_epi64(acc, _mm256_srl_epi64(_mm256_add_epi64(yx, cubeAdd), cube));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    uint64_t rest[3];
    admCubesS_c(rows[b], rows[b], rows[b], j, end, sqShift, cubeShift, rest);
    sums[b] = lanes[0] + lanes[1] + lanes[2] + lanes[3] + rest[0];
  }
}
