// Built with -mavx2 and called only when the CPU has it. Neighbouring
// outputs share a register; each goes through the reference's operations in
// its order (float product, widened, added in double from 0.0, rounded
// once), so every output equals the reference's bit for bit. Leftover
// outputs at a row's end take the reference itself.
//
// The filters are bound by the widening of the float products to double.
// From a register, vcvtps2pd ymm needs the upper half moved down first and
// takes a shuffle unit for each half (Zen 3: one a cycle); from memory it
// takes neither, so the products of a block go to a small buffer on the
// stack and are widened from there (the same values: only where they wait).
#include <immintrin.h>

#include "measure/ssim_gauss_kernels.h"

namespace {

// Adds (double) products[0..7] into the two halves.
inline void addWidened(__m256 products, __m256d* low, __m256d* high) {
  *low = _mm256_add_pd(*low, _mm256_cvtps_pd(_mm256_castps256_ps128(products)));
  *high = _mm256_add_pd(*high, _mm256_cvtps_pd(_mm256_extractf128_ps(products, 1)));
}

inline __m256 narrowed(__m256d low, __m256d high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

// *sum += (double) p[0..3], widened by vcvtps2pd from memory. In one asm
// statement with its addition: left apart, GCC hoists the widenings of a
// whole block ahead of the additions and spills them, or forwards the stores
// into registers and back to the shuffles. The operand orders it after the
// stores of p.
inline void addWidenedFrom(const float* p, __m256d* sum) {
  __m256d widened;
  asm("vcvtps2pd %2, %1\n\tvaddpd %1, %0, %0"
      : "+x"(*sum), "=&x"(widened)
      : "m"(*reinterpret_cast<const __m128*>(p)));
}

// The N outputs of a block from its taps' products, products[t][0..N) for
// tap t: each output's sum from 0.0 in tap order.
template <int N>
inline void sumBlock(const float (*products)[N], float* out) {
  __m256d sums[N / 4];
#pragma GCC unroll 8
  for (int k = 0; k < N / 4; ++k) sums[k] = _mm256_setzero_pd();
#pragma GCC unroll 11
  for (int t = 0; t < kSsimGaussTaps; ++t) {
#pragma GCC unroll 8
    for (int k = 0; k < N / 4; ++k) addWidenedFrom(products[t] + 4 * k, &sums[k]);
  }
#pragma GCC unroll 4
  for (int k = 0; k < N / 8; ++k)
    _mm256_storeu_ps(out + 8 * k, narrowed(sums[2 * k], sums[2 * k + 1]));
}

}  // namespace

void ssimGaussRow_avx2(const float* in, int32_t width, float* out) {
  constexpr int kBlock = 32;
  alignas(32) float products[kSsimGaussTaps][kBlock];
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    for (int u = 0; u < kSsimGaussTaps; ++u) {
      const __m256 tap = _mm256_set1_ps(kSsimGaussWindow[u]);
#pragma GCC unroll 4
      for (int b = 0; b < kBlock / 8; ++b) {
        _mm256_store_ps(products[u] + 8 * b,
                        _mm256_mul_ps(_mm256_loadu_ps(in + x + 8 * b + u), tap));
      }
    }
    sumBlock<kBlock>(products, out + x);
  }
  for (; x + 8 <= width; x += 8) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
#pragma GCC unroll 11
    for (int u = 0; u < kSsimGaussTaps; ++u) {
      const __m256 tap = _mm256_set1_ps(kSsimGaussWindow[u]);
      addWidened(_mm256_mul_ps(_mm256_loadu_ps(in + x + u), tap), &a0, &a1);
    }
    _mm256_storeu_ps(out + x, narrowed(a0, a1));
  }
  if (x < width) ssimGaussRow_c(in + x, width - x, out + x);
}

void ssimGaussColumn_avx2(const float* const rows[kSsimGaussTaps], int32_t width, float* out) {
  constexpr int kBlock = 32;
  alignas(32) float products[kSsimGaussTaps][kBlock];
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    for (int v = 0; v < kSsimGaussTaps; ++v) {
      const __m256 tap = _mm256_set1_ps(kSsimGaussWindow[v]);
#pragma GCC unroll 4
      for (int b = 0; b < kBlock / 8; ++b) {
        _mm256_store_ps(products[v] + 8 * b,
                        _mm256_mul_ps(_mm256_loadu_ps(rows[v] + x + 8 * b), tap));
      }
    }
    sumBlock<kBlock>(products, out + x);
  }
  for (; x + 8 <= width; x += 8) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
#pragma GCC unroll 11
    for (int v = 0; v < kSsimGaussTaps; ++v) {
      const __m256 tap = _mm256_set1_ps(kSsimGaussWindow[v]);
      addWidened(_mm256_mul_ps(_mm256_loadu_ps(rows[v] + x), tap), &a0, &a1);
    }
    _mm256_storeu_ps(out + x, narrowed(a0, a1));
  }
  if (x < width) {
    const float* tail[kSsimGaussTaps];
    for (int v = 0; v < kSsimGaussTaps; ++v) tail[v] = rows[v] + x;
    ssimGaussColumn_c(tail, width - x, out + x);
  }
}

namespace {

// The terms of eight windows, as the reference's termsAt.
struct Terms8 {
  __m256d l[2];
  __m256d c[2];
  __m256 s;
};

inline __m256d lowHalf(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
inline __m256d highHalf(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }

inline Terms8 termsAt(const SsimGaussRow& row, int32_t x, SsimGaussConstants k) {
  const __m256 mu1 = _mm256_loadu_ps(row.mu1 + x);
  const __m256 mu2 = _mm256_loadu_ps(row.mu2 + x);
  const __m256 var1 = _mm256_loadu_ps(row.var1 + x);
  const __m256 zero = _mm256_setzero_ps();
  // max_ps(0, v) is (0 > v) ? 0 : v, the reference's clamp, NaN included.
  const __m256 var2 =
      _mm256_max_ps(zero, _mm256_sub_ps(_mm256_loadu_ps(row.sq2 + x), _mm256_mul_ps(mu2, mu2)));
  const __m256 cov = _mm256_sub_ps(_mm256_loadu_ps(row.cross + x), _mm256_mul_ps(mu1, mu2));
  const __m256 sd = _mm256_sqrt_ps(_mm256_mul_ps(var1, var2));
  const __m256 c1 = _mm256_set1_ps(k.c1);
  const __m256 c2 = _mm256_set1_ps(k.c2);
  const __m256 c3 = _mm256_set1_ps(k.c3);
  const __m256 lDenominator =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(mu1, mu1), _mm256_mul_ps(mu2, mu2)), c1);
  const __m256 cDenominator = _mm256_add_ps(_mm256_add_ps(var1, var2), c2);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d c1d = _mm256_set1_pd(static_cast<double>(k.c1));
  const __m256d c2d = _mm256_set1_pd(static_cast<double>(k.c2));
  Terms8 t;
  const __m256d mu1h[2] = {lowHalf(mu1), highHalf(mu1)};
  const __m256d mu2h[2] = {lowHalf(mu2), highHalf(mu2)};
  const __m256d sdh[2] = {lowHalf(sd), highHalf(sd)};
  const __m256d ldh[2] = {lowHalf(lDenominator), highHalf(lDenominator)};
  const __m256d cdh[2] = {lowHalf(cDenominator), highHalf(cDenominator)};
  for (int h = 0; h < 2; ++h) {
    const __m256d lNumerator =
        _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(two, mu1h[h]), mu2h[h]), c1d);
    t.l[h] = _mm256_div_pd(lNumerator, ldh[h]);
    const __m256d cNumerator = _mm256_add_pd(_mm256_mul_pd(two, sdh[h]), c2d);
    t.c[h] = _mm256_div_pd(cNumerator, cdh[h]);
  }
  const __m256 flat =
      _mm256_and_ps(_mm256_cmp_ps(cov, zero, _CMP_LT_OQ), _mm256_cmp_ps(sd, zero, _CMP_LE_OQ));
  const __m256 clamped = _mm256_andnot_ps(flat, cov);
  t.s = _mm256_div_ps(_mm256_add_ps(clamped, c3), _mm256_add_ps(sd, c3));
  return t;
}

}  // namespace

void ssimGaussProduct_avx2(const SsimGaussRow& row, int32_t width, SsimGaussConstants k,
                           double* lcs) {
  double sum = *lcs;
  alignas(32) double terms[8];
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const Terms8 t = termsAt(row, x, k);
    _mm256_store_pd(terms, _mm256_mul_pd(_mm256_mul_pd(t.l[0], t.c[0]), lowHalf(t.s)));
    _mm256_store_pd(terms + 4, _mm256_mul_pd(_mm256_mul_pd(t.l[1], t.c[1]), highHalf(t.s)));
    // One addition after another, window by window, while the next
    // windows' divisions run.
    for (double term : terms) sum += term;
  }
  *lcs = sum;
  if (x < width) {
    const SsimGaussRow tail{row.mu1 + x, row.var1 + x, row.mu2 + x, row.sq2 + x, row.cross + x};
    ssimGaussProduct_c(tail, width - x, k, lcs);
  }
}

void ssimGaussParts_avx2(const SsimGaussRow& row, int32_t width, SsimGaussConstants k,
                         SsimGaussTermSums* sums) {
  SsimGaussTermSums sum = *sums;
  alignas(32) double lcs[8], l[8], c[8], s[8];
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const Terms8 t = termsAt(row, x, k);
    const __m256d s0 = lowHalf(t.s), s1 = highHalf(t.s);
    _mm256_store_pd(lcs, _mm256_mul_pd(_mm256_mul_pd(t.l[0], t.c[0]), s0));
    _mm256_store_pd(lcs + 4, _mm256_mul_pd(_mm256_mul_pd(t.l[1], t.c[1]), s1));
    _mm256_store_pd(l, t.l[0]);
    _mm256_store_pd(l + 4, t.l[1]);
    _mm256_store_pd(c, t.c[0]);
    _mm256_store_pd(c + 4, t.c[1]);
    _mm256_store_pd(s, s0);
    _mm256_store_pd(s + 4, s1);
    for (int i = 0; i < 8; ++i) {
      sum.lcs += lcs[i];
      sum.l += l[i];
      sum.c += c[i];
      sum.s += s[i];
    }
  }
  *sums = sum;
  if (x < width) {
    const SsimGaussRow tail{row.mu1 + x, row.var1 + x, row.mu2 + x, row.sq2 + x, row.cross + x};
    ssimGaussParts_c(tail, width - x, k, sums);
  }
}

void ssimGaussTerms_avx2(const SsimGaussRow& row, int32_t width, SsimGaussConstants k, double* l,
                         double* c, float* s) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const Terms8 t = termsAt(row, x, k);
    _mm256_storeu_pd(l + x, t.l[0]);
    _mm256_storeu_pd(l + x + 4, t.l[1]);
    _mm256_storeu_pd(c + x, t.c[0]);
    _mm256_storeu_pd(c + x + 4, t.c[1]);
    _mm256_storeu_ps(s + x, t.s);
  }
  if (x < width) {
    const SsimGaussRow tail{row.mu1 + x, row.var1 + x, row.mu2 + x, row.sq2 + x, row.cross + x};
    ssimGaussTerms_c(tail, width - x, k, l + x, c + x, s + x);
  }
}
