// PSNR-HVS with AVX2: eight blocks of a block row at a time, one per lane,
// each lane running its block's operations in the C order (the float sums
// stay sequential within a block; only independent blocks run side by
// side). The blocks left over from a group go through the C text.

#include <immintrin.h>

#include "measure/psnr_hvs.h"
#include "measure/psnr_hvs_block.h"

namespace {

constexpr int32_t kGroup = 8;

// The unbiased shift of each lane (rounds toward zero).
inline __m256i unbiasedShift1(__m256i a) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_srli_epi32(a, 31), a), 1);
}

// (t·c + r) >> s, lane by lane, in 32 bits as the C text.
template <int kC, int kR, int kS>
inline __m256i mulShift(__m256i t) {
  return _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(t, _mm256_set1_epi32(kC)), _mm256_set1_epi32(kR)), kS);
}

// fdct8 on eight lanes: in[k·step] is input k.
inline void fdct8(__m256i out[8], const __m256i* in, int step) {
  __m256i t0 = in[0 * step], t4 = in[1 * step], t2 = in[2 * step], t6 = in[3 * step];
  __m256i t7 = in[4 * step], t3 = in[5 * step], t5 = in[6 * step], t1 = in[7 * step];
  t1 = _mm256_sub_epi32(t0, t1);
  const __m256i t1h = unbiasedShift1(t1);
  t0 = _mm256_sub_epi32(t0, t1h);
  t4 = _mm256_add_epi32(t4, t5);
  const __m256i t4h = unbiasedShift1(t4);
  t5 = _mm256_sub_epi32(t5, t4h);
  t3 = _mm256_sub_epi32(t2, t3);
  t2 = _mm256_sub_epi32(t2, unbiasedShift1(t3));
  t6 = _mm256_add_epi32(t6, t7);
  const __m256i t6h = unbiasedShift1(t6);
  t7 = _mm256_sub_epi32(t6h, t7);
  t0 = _mm256_add_epi32(t0, t6h);
  t6 = _mm256_sub_epi32(t0, t6);
  t2 = _mm256_sub_epi32(t4h, t2);
  t4 = _mm256_sub_epi32(t2, t4);
  t0 = _mm256_sub_epi32(t0, mulShift<13573, 16384, 15>(t4));
  t4 = _mm256_add_epi32(t4, mulShift<11585, 8192, 14>(t0));
  t0 = _mm256_sub_epi32(t0, mulShift<13573, 16384, 15>(t4));
  t6 = _mm256_sub_epi32(t6, mulShift<21895, 16384, 15>(t2));
  t2 = _mm256_add_epi32(t2, mulShift<15137, 8192, 14>(t6));
  t6 = _mm256_sub_epi32(t6, mulShift<21895, 16384, 15>(t2));
  t3 = _mm256_add_epi32(t3, mulShift<19195, 16384, 15>(t5));
  t5 = _mm256_add_epi32(t5, mulShift<11585, 8192, 14>(t3));
  t3 = _mm256_sub_epi32(t3, mulShift<7489, 4096, 13>(t5));
  t7 = _mm256_sub_epi32(unbiasedShift1(t5), t7);
  t5 = _mm256_sub_epi32(t5, t7);
  t3 = _mm256_sub_epi32(t1h, t3);
  t1 = _mm256_sub_epi32(t1, t3);
  t7 = _mm256_add_epi32(t7, mulShift<3227, 16384, 15>(t1));
  t1 = _mm256_sub_epi32(t1, mulShift<6393, 16384, 15>(t7));
  t7 = _mm256_add_epi32(t7, mulShift<3227, 16384, 15>(t1));
  t5 = _mm256_add_epi32(t5, mulShift<2485, 4096, 13>(t3));
  t3 = _mm256_sub_epi32(t3, mulShift<18205, 16384, 15>(t5));
  t5 = _mm256_add_epi32(t5, mulShift<2485, 4096, 13>(t3));
  out[0] = t0;
  out[1] = t1;
  out[2] = t2;
  out[3] = t3;
  out[4] = t4;
  out[5] = t5;
  out[6] = t6;
  out[7] = t7;
}

// v[e] holds coefficient e of eight blocks; transformed in place as the C
// fdct8x8 does (columns into rows of z, then z's columns).
inline void fdct8x8(__m256i v[64]) {
  __m256i z[64];
  for (int i = 0; i < 8; ++i) fdct8(z + 8 * i, v + i, 8);
  for (int i = 0; i < 8; ++i) fdct8(v + 8 * i, z + i, 8);
}

// ---- The DCT in 16-bit lanes, for 8-bit samples. ----
//
// With samples below 256 every intermediate of the two passes stays below
// 28929 in magnitude (interval bounds through each lifting step), so the
// 32-bit arithmetic of the C text gives the same integers in 16 bits, and
// (t·c + 2^(s−1)) >> s is mulhrs(t, c·2^(15−s)) exactly. Sixteen lanes
// carry two groups of eight blocks.

inline __m256i unbiasedShift16(__m256i a) {
  return _mm256_srai_epi16(_mm256_add_epi16(_mm256_srli_epi16(a, 15), a), 1);
}

template <int kC, int kS>
inline __m256i mulShift16(__m256i t) {
  return _mm256_mulhrs_epi16(t, _mm256_set1_epi16(static_cast<int16_t>(kC << (15 - kS))));
}

inline void fdct8Narrow(__m256i out[8], const __m256i* in, int step) {
  __m256i t0 = in[0 * step], t4 = in[1 * step], t2 = in[2 * step], t6 = in[3 * step];
  __m256i t7 = in[4 * step], t3 = in[5 * step], t5 = in[6 * step], t1 = in[7 * step];
  t1 = _mm256_sub_epi16(t0, t1);
  const __m256i t1h = unbiasedShift16(t1);
  t0 = _mm256_sub_epi16(t0, t1h);
  t4 = _mm256_add_epi16(t4, t5);
  const __m256i t4h = unbiasedShift16(t4);
  t5 = _mm256_sub_epi16(t5, t4h);
  t3 = _mm256_sub_epi16(t2, t3);
  t2 = _mm256_sub_epi16(t2, unbiasedShift16(t3));
  t6 = _mm256_add_epi16(t6, t7);
  const __m256i t6h = unbiasedShift16(t6);
  t7 = _mm256_sub_epi16(t6h, t7);
  t0 = _mm256_add_epi16(t0, t6h);
  t6 = _mm256_sub_epi16(t0, t6);
  t2 = _mm256_sub_epi16(t4h, t2);
  t4 = _mm256_sub_epi16(t2, t4);
  t0 = _mm256_sub_epi16(t0, mulShift16<13573, 15>(t4));
  t4 = _mm256_add_epi16(t4, mulShift16<11585, 14>(t0));
  t0 = _mm256_sub_epi16(t0, mulShift16<13573, 15>(t4));
  t6 = _mm256_sub_epi16(t6, mulShift16<21895, 15>(t2));
  t2 = _mm256_add_epi16(t2, mulShift16<15137, 14>(t6));
  t6 = _mm256_sub_epi16(t6, mulShift16<21895, 15>(t2));
  t3 = _mm256_add_epi16(t3, mulShift16<19195, 15>(t5));
  t5 = _mm256_add_epi16(t5, mulShift16<11585, 14>(t3));
  t3 = _mm256_sub_epi16(t3, mulShift16<7489, 13>(t5));
  t7 = _mm256_sub_epi16(unbiasedShift16(t5), t7);
  t5 = _mm256_sub_epi16(t5, t7);
  t3 = _mm256_sub_epi16(t1h, t3);
  t1 = _mm256_sub_epi16(t1, t3);
  t7 = _mm256_add_epi16(t7, mulShift16<3227, 15>(t1));
  t1 = _mm256_sub_epi16(t1, mulShift16<6393, 15>(t7));
  t7 = _mm256_add_epi16(t7, mulShift16<3227, 15>(t1));
  t5 = _mm256_add_epi16(t5, mulShift16<2485, 13>(t3));
  t3 = _mm256_sub_epi16(t3, mulShift16<18205, 15>(t5));
  t5 = _mm256_add_epi16(t5, mulShift16<2485, 13>(t3));
  out[0] = t0;
  out[1] = t1;
  out[2] = t2;
  out[3] = t3;
  out[4] = t4;
  out[5] = t5;
  out[6] = t6;
  out[7] = t7;
}

// fdct8x8 of two groups at once: packed to 16 bits (each 128-bit half
// holds four blocks of each group), transformed, and widened back.
inline void fdct8x8Pair(__m256i (*v)[64]) {
  __m256i w[64], z[64];
  for (int e = 0; e < 64; ++e) w[e] = _mm256_packs_epi32(v[0][e], v[1][e]);
  for (int i = 0; i < 8; ++i) fdct8Narrow(z + 8 * i, w + i, 8);
  for (int i = 0; i < 8; ++i) fdct8Narrow(w + 8 * i, z + i, 8);
  for (int e = 0; e < 64; ++e) {
    v[0][e] = _mm256_srai_epi32(_mm256_unpacklo_epi16(w[e], w[e]), 16);
    v[1][e] = _mm256_srai_epi32(_mm256_unpackhi_epi16(w[e], w[e]), 16);
  }
}

// The eight samples of a block row from 8 or 16 bits, exactly those.
inline __m256i loadRow(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i loadRow(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Rows r[0..7] to columns: out[j] lane l = r[l] lane j.
inline void transpose8x8(const __m256i r[8], __m256i* out) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  out[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  out[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  out[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  out[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  out[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  out[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  out[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  out[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Sample (i, j) of the group's blocks into v[i·8 + j], block l in lane l:
// each block's row i loaded as a vector, the eight rows transposed.
template <typename Sample>
inline void loadGroup(const Sample* row, ptrdiff_t stride, __m256i v[64]) {
  for (int i = 0; i < 8; ++i) {
    const Sample* src = row + i * stride;
    __m256i r[8];
    for (int l = 0; l < 8; ++l) r[l] = loadRow(src + 7 * l);
    transpose8x8(r, v + 8 * i);
  }
}

inline int subBlock(int i, int j) { return ((i & 12) >> 2) + ((j & 12) >> 1); }

// analyseBlock on eight lanes for kN groups side by side (their float
// sums are independent chains, interleaved so that they overlap): v[g]
// ends as group g's DCTs, out[g] as its masking energies.
template <int kN, bool kNarrow = false>
inline void analyseGroups(__m256i (*v)[64], const float maskTable[64], __m256* out) {
  __m256 gmean[kN], means[kN][4], gvar[kN], vars[kN][4];
  for (int g = 0; g < kN; ++g) {
    // The float sums of integers below 2^24 are exact in any order, so the
    // means come from integer sums.
    __m256i gsum = _mm256_setzero_si256();
    __m256i sums[4] = {gsum, gsum, gsum, gsum};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        gsum = _mm256_add_epi32(gsum, v[g][i * 8 + j]);
        sums[subBlock(i, j)] = _mm256_add_epi32(sums[subBlock(i, j)], v[g][i * 8 + j]);
      }
    gmean[g] = _mm256_div_ps(_mm256_cvtepi32_ps(gsum), _mm256_set1_ps(64.f));
    for (int k = 0; k < 4; ++k) {
      means[g][k] = _mm256_div_ps(_mm256_cvtepi32_ps(sums[k]), _mm256_set1_ps(16.f));
      vars[g][k] = _mm256_setzero_ps();
    }
    gvar[g] = _mm256_setzero_ps();
  }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int g = 0; g < kN; ++g) {
        const int sub = subBlock(i, j);
        const __m256 x = _mm256_cvtepi32_ps(v[g][i * 8 + j]);
        const __m256 dg = _mm256_sub_ps(x, gmean[g]);
        gvar[g] = _mm256_add_ps(gvar[g], _mm256_mul_ps(dg, dg));
        const __m256 ds = _mm256_sub_ps(x, means[g][sub]);
        vars[g][sub] = _mm256_add_ps(vars[g][sub], _mm256_mul_ps(ds, ds));
      }
  __m256 energy[kN];
  for (int g = 0; g < kN; ++g) {
    gvar[g] = _mm256_mul_ps(gvar[g], _mm256_set1_ps(psnr_hvs_detail::kGlobalVarianceScale));
    for (__m256& x : vars[g])
      x = _mm256_mul_ps(x, _mm256_set1_ps(psnr_hvs_detail::kSubVarianceScale));
    const __m256 ratio = _mm256_div_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(vars[g][0], vars[g][1]), vars[g][2]), vars[g][3]),
        gvar[g]);
    gvar[g] =
        _mm256_blendv_ps(gvar[g], ratio, _mm256_cmp_ps(gvar[g], _mm256_setzero_ps(), _CMP_GT_OQ));
    if (!(kNarrow && kN == 2)) fdct8x8(v[g]);
    energy[g] = _mm256_setzero_ps();
  }
  if (kNarrow && kN == 2) fdct8x8Pair(v);
  for (int e = 1; e < 64; ++e)
    for (int g = 0; g < kN; ++g)
      energy[g] = _mm256_add_ps(
          energy[g], _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(v[g][e], v[g][e])),
                                   _mm256_set1_ps(maskTable[e])));
  // float(sqrt(double(x)) / 32) is the correctly rounded float square root
  // divided by 32 exactly, which is sqrtps's.
  for (int g = 0; g < kN; ++g)
    out[g] = _mm256_div_ps(_mm256_sqrt_ps(_mm256_mul_ps(energy[g], gvar[g])), _mm256_set1_ps(32.f));
}

// Coefficients to and from the state: 16 bits for 8-bit samples, 32 above.
inline void storeCoefficients(int16_t* out, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
inline void storeCoefficients(int32_t* out, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}
inline __m256i loadCoefficients(const int16_t* in) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}
inline __m256i loadCoefficients(const int32_t* in) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

template <typename Sample>
void analyseRow_avx2(const Sample* row, ptrdiff_t stride, int32_t blocks,
                     const PsnrHvsTables& tables, PsnrHvsCoefficient<Sample>* dct, float* mask) {
  const int32_t full = blocks / kGroup;
  int32_t g = 0;
  for (; g + 2 <= full; g += 2) {
    __m256i v[2][64];
    __m256 energy[2];
    loadGroup(row + 7 * kGroup * g, stride, v[0]);
    loadGroup(row + 7 * kGroup * (g + 1), stride, v[1]);
    analyseGroups<2, sizeof(Sample) == 1>(v, tables.mask, energy);
    for (int k = 0; k < 2; ++k) {
      _mm256_storeu_ps(mask + kGroup * (g + k), energy[k]);
      PsnrHvsCoefficient<Sample>* out = dct + (g + k) * 64 * kGroup;
      for (int e = 0; e < 64; ++e) storeCoefficients(out + e * kGroup, v[k][e]);
    }
  }
  for (; g < full; ++g) {
    __m256i v[1][64];
    __m256 energy[1];
    loadGroup(row + 7 * kGroup * g, stride, v[0]);
    analyseGroups<1>(v, tables.mask, energy);
    _mm256_storeu_ps(mask + kGroup * g, energy[0]);
    PsnrHvsCoefficient<Sample>* out = dct + g * 64 * kGroup;
    for (int e = 0; e < 64; ++e) storeCoefficients(out + e * kGroup, v[0][e]);
  }
  for (int32_t b = full * kGroup; b < blocks; ++b) {
    int32_t v[64];
    mask[b] = psnr_hvs_detail::analyseBlock(row + 7 * b, stride, tables.mask, v);
    PsnrHvsCoefficient<Sample>* out = dct + (b / kGroup) * 64 * kGroup + b % kGroup;
    for (int e = 0; e < 64; ++e) out[e * kGroup] = static_cast<PsnrHvsCoefficient<Sample>>(v[e]);
  }
}

// One group's nonzero terms against the original's, in block order, to
// sink.
template <typename Coefficient, typename Sink>
inline void groupTerms(const __m256i v[64], __m256 recMask, const Coefficient* in,
                       const float* orgMasks, const PsnrHvsTables& tables, Sink& sink) {
  const __m256 orgMask = _mm256_loadu_ps(orgMasks);
  const __m256 m = _mm256_blendv_ps(orgMask, recMask, _mm256_cmp_ps(recMask, orgMask, _CMP_GT_OQ));
  // terms[e][lane]: each block's terms, written below in the C order, the
  // nonzero ones only: each lane's are marked in two 32-bit masks.
  alignas(32) float terms[64][kGroup];
  alignas(32) uint32_t marks[2][kGroup];
  for (int half = 0; half < 2; ++half) {
    __m256i nonzero = _mm256_setzero_si256();
    for (int k = 0; k < 32; ++k) {
      const int e = 32 * half + k;
      const __m256i org = loadCoefficients(in + e * kGroup);
      __m256 err = _mm256_cvtepi32_ps(_mm256_abs_epi32(_mm256_sub_epi32(org, v[e])));
      if (e != 0) {
        const __m256 threshold = _mm256_div_ps(m, _mm256_set1_ps(tables.mask[e]));
        err = _mm256_andnot_ps(_mm256_cmp_ps(err, threshold, _CMP_LT_OQ),
                               _mm256_sub_ps(err, threshold));
      }
      const __m256 weighted = _mm256_mul_ps(err, _mm256_set1_ps(tables.csf[e]));
      const __m256 term = _mm256_mul_ps(weighted, weighted);
      _mm256_store_ps(terms[e], term);
      nonzero = _mm256_or_si256(
          nonzero, _mm256_and_si256(
                       _mm256_castps_si256(_mm256_cmp_ps(term, _mm256_setzero_ps(), _CMP_NEQ_UQ)),
                       _mm256_set1_epi32(static_cast<int32_t>(1u << k))));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(marks[half]), nonzero);
  }
  // A copy of the sink, whose address is not taken, stays in registers.
  Sink local = sink;
  for (int l = 0; l < kGroup; ++l)
    for (uint64_t bits = marks[0][l] | uint64_t{marks[1][l]} << 32; bits; bits &= bits - 1)
      local.add(terms[__builtin_ctzll(bits)][l]);
  sink = local;
}

template <typename Sample, typename Sink>
void rowTerms_avx2(const Sample* row, ptrdiff_t stride, int32_t blocks,
                   const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                   const PsnrHvsTables& tables, Sink& sink) {
  const int32_t full = blocks / kGroup;
  int32_t g = 0;
  for (; g + 2 <= full; g += 2) {
    __m256i group[2][64];
    __m256 recMasks[2];
    loadGroup(row + 7 * kGroup * g, stride, group[0]);
    loadGroup(row + 7 * kGroup * (g + 1), stride, group[1]);
    analyseGroups<2, sizeof(Sample) == 1>(group, tables.mask, recMasks);
    for (int k = 0; k < 2; ++k)
      groupTerms(group[k], recMasks[k], dct + (g + k) * 64 * kGroup, mask + kGroup * (g + k),
                 tables, sink);
  }
  for (; g < full; ++g) {
    __m256i group[1][64];
    __m256 recMasks[1];
    loadGroup(row + 7 * kGroup * g, stride, group[0]);
    analyseGroups<1>(group, tables.mask, recMasks);
    groupTerms(group[0], recMasks[0], dct + g * 64 * kGroup, mask + kGroup * g, tables, sink);
  }
  for (int32_t b = full * kGroup; b < blocks; ++b) {
    int32_t rec[64], org[64];
    const float recMask = psnr_hvs_detail::analyseBlock(row + 7 * b, stride, tables.mask, rec);
    const PsnrHvsCoefficient<Sample>* in = dct + (b / kGroup) * 64 * kGroup + b % kGroup;
    for (int e = 0; e < 64; ++e) org[e] = in[e * kGroup];
    psnr_hvs_detail::blockTerms(org, mask[b], rec, recMask, tables, sink);
  }
}

template <typename Sample>
float accumulateRow_avx2(const Sample* row, ptrdiff_t stride, int32_t blocks,
                         const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                         const PsnrHvsTables& tables, float sum) {
  psnr_hvs_detail::SumTerms sink{sum};
  rowTerms_avx2(row, stride, blocks, dct, mask, tables, sink);
  return sink.sum;
}

template <typename Sample>
int32_t termsRow_avx2(const Sample* row, ptrdiff_t stride, int32_t blocks,
                      const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                      const PsnrHvsTables& tables, float* terms) {
  psnr_hvs_detail::ListTerms sink{terms, 0};
  rowTerms_avx2(row, stride, blocks, dct, mask, tables, sink);
  return sink.count;
}

}  // namespace

void raisePsnrHvsKernelsAvx2(PsnrHvsKernels& kernels) {
  kernels.name = "avx2";
  kernels.row8 = {analyseRow_avx2<uint8_t>, accumulateRow_avx2<uint8_t>, termsRow_avx2<uint8_t>};
  kernels.row16 = {analyseRow_avx2<uint16_t>, accumulateRow_avx2<uint16_t>,
                   termsRow_avx2<uint16_t>};
}
