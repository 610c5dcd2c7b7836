// CIEDE2000's Lab conversion with AVX2: four pixels per vector through
// ciede_detail::labFast's operations (the same IEEE double operations in
// the same order, lane by lane), its roots from Newton steps instead of
// pow; every lane whose value lies too close to a float midpoint or to a
// threshold, and the row's last pixels, go through libvmaf's own text.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "measure/ciede.h"
#include "measure/ciede_lab.h"

namespace {

using namespace ciede_detail;

inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d broadcast(double x) { return _mm256_set1_pd(x); }

template <int kN>
inline __m256d powerLanes(__m256d z) {
  const __m256d z2 = _mm256_mul_pd(z, z);
  return kN == 3 ? _mm256_mul_pd(z2, z) : _mm256_mul_pd(_mm256_mul_pd(z2, z2), z);
}

// inverseRoot<kN> on four lanes, in its order of operations. The exponent
// e = E − 1023 splits as n·q + r with q = floor((e + 1/2)/n), exact in
// double (the quotient stays at least 1/(2n) from an integer); one gather
// takes the start.
template <int kN>
inline __m256d inverseRoot(__m256d a) {
  const InverseRootTable<kN>& starts = inverseRootTable<kN>();
  const __m256i bits = _mm256_castpd_si256(a);
  const __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
  const __m256i mantissa =
      _mm256_and_si256(_mm256_srli_epi64(bits, 52 - kStartBits), _mm256_set1_epi64x(kStarts - 1));
  // The four exponents as 32-bit integers, then as doubles.
  const __m128i biased32 = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(biased, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  const __m256d e = _mm256_sub_pd(_mm256_cvtepi32_pd(biased32), _mm256_set1_pd(1023.0));
  const __m256d q = _mm256_floor_pd(
      _mm256_mul_pd(_mm256_add_pd(e, _mm256_set1_pd(0.5)), _mm256_set1_pd(1.0 / kN)));
  const __m256d r = _mm256_sub_pd(e, _mm256_mul_pd(q, _mm256_set1_pd(kN)));
  const __m256i q64 = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(q));
  const __m256i r64 = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(r));
  // 2^(−q); for exponents far outside the conversion's range (lanes whose
  // result is never used) the bits are meaningless but harmless.
  const __m256d scale =
      _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(1023), q64), 52));
  const __m256i index = _mm256_add_epi64(_mm256_slli_epi64(r64, kStartBits), mantissa);
  const __m256d start = _mm256_mask_i64gather_pd(_mm256_setzero_pd(), &starts.start[0][0], index,
                                                 _mm256_set1_pd(-0.0), 8);
  __m256d z = _mm256_mul_pd(start, scale);
  const __m256d aOverN = _mm256_mul_pd(a, _mm256_set1_pd(1.0 / kN));
  for (int step = 0; step < kNewtonSteps; ++step)
    z = _mm256_mul_pd(z, _mm256_sub_pd(_mm256_set1_pd((kN + 1.0) / kN),
                                       _mm256_mul_pd(aOverN, powerLanes<kN>(z))));
  return z;
}

template <int kN>
inline __m256d root(__m256d a) {
  const __m256d z = inverseRoot<kN>(a);
  const __m256d z2 = mul(z, z);
  return mul(a, kN == 3 ? z2 : mul(z2, z2));
}

inline __m256d linearise(__m256d c) {
  const __m256d x = mul(add(c, broadcast(kGammaOffset)), broadcast(kGammaScale));
  const __m256d square = mul(x, x);
  const __m256d gamma = mul(square, root<5>(square));
  const __m256d linear = mul(c, broadcast(kLinearScale));
  return _mm256_blendv_pd(linear, gamma, _mm256_cmp_pd(c, broadcast(kLinearThreshold), _CMP_GT_OQ));
}

inline __m256d absolute(__m256d x) { return _mm256_andnot_pd(broadcast(-0.0), x); }

// The lanes where d does not round to the same float as everything within
// kMargin of it (or rounds to zero, whose neighbours this test does not
// take); f is d rounded to float.
inline __m256d unclearRounding(__m256d d, __m128 f) {
  const __m128i magnitude = _mm_andnot_si128(_mm_set1_epi32(INT32_MIN), _mm_castps_si128(f));
  const __m256d fd = _mm256_cvtps_pd(_mm_castsi128_ps(magnitude));
  const __m256d above =
      _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(magnitude, _mm_set1_epi32(1))));
  const __m256d below =
      _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(magnitude, _mm_set1_epi32(1))));
  const __m256d ad = absolute(d);
  const __m256d toAbove = sub(mul(add(fd, above), broadcast(0.5)), ad);
  const __m256d toBelow = sub(ad, mul(add(fd, below), broadcast(0.5)));
  const __m256d clear = _mm256_and_pd(_mm256_cmp_pd(toAbove, broadcast(kMargin), _CMP_GT_OQ),
                                      _mm256_cmp_pd(toBelow, broadcast(kMargin), _CMP_GT_OQ));
  const __m256d zero = _mm256_cmp_pd(fd, _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_or_pd(_mm256_andnot_pd(clear, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))), zero);
}

// labChannel on four lanes: out is the double before its rounding, f that
// rounding; the result marks the lanes to compute by the reference.
inline __m256d labChannel(__m256d c, __m256d& out, __m128& f) {
  const __m256d nearThreshold =
      _mm256_cmp_pd(absolute(sub(c, broadcast(kEpsilon))), broadcast(kMargin), _CMP_LE_OQ);
  const __m256d cube = root<3>(c);
  const __m256d linear =
      mul(add(mul(broadcast(kKappa), c), broadcast(16.0)), broadcast(kLinearLab));
  out = _mm256_blendv_pd(linear, cube, _mm256_cmp_pd(c, broadcast(kEpsilon), _CMP_GT_OQ));
  f = _mm256_cvtpd_ps(out);
  return _mm256_or_pd(nearThreshold, unclearRounding(out, f));
}

inline __m256d samples(const uint8_t* p) {
  int32_t four;
  std::memcpy(&four, p, sizeof four);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
}
inline __m256d samples(const uint16_t* p) {
  return _mm256_cvtepi32_pd(
      _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Up to kChunk pixels (a multiple of 4) in two passes: the linear R'G'B',
// then XYZ to Lab, so that the independent vectors of a pass overlap in the
// core rather than wait on one vector's chain of roots.
constexpr int32_t kChunk = 32;

template <typename Sample>
void labChunk(const Sample* yRow, const Sample* uRow, const Sample* vRow, int32_t count, int bits,
              float* l, float* a, float* b) {
  // toRgb's normalisation constants, as it computes them.
  const double scale = 1 << (bits - 8);
  const __m256d yOffset = broadcast(16. * scale), yScale = broadcast(1. / (219. * scale));
  const __m256d cOffset = broadcast(128. * scale), cScale = broadcast(1. / (224. * scale));
  alignas(32) double linear[3][kChunk];
  for (int32_t k = 0; k < count; k += 4) {
    const __m256d y = mul(sub(samples(yRow + k), yOffset), yScale);
    const __m256d u = mul(sub(samples(uRow + k), cOffset), cScale);
    const __m256d v = mul(sub(samples(vRow + k), cOffset), cScale);
    _mm256_store_pd(linear[0] + k, linearise(add(y, mul(broadcast(1.28033), v))));
    _mm256_store_pd(linear[1] + k,
                    linearise(sub(sub(y, mul(broadcast(0.21482), u)), mul(broadcast(0.38059), v))));
    _mm256_store_pd(linear[2] + k, linearise(add(y, mul(broadcast(2.12798), u))));
  }
  int unclearLanes[kChunk / 4];
  for (int32_t k = 0; k < count; k += 4) {
    const __m256d r = _mm256_load_pd(linear[0] + k), g = _mm256_load_pd(linear[1] + k),
                  bl = _mm256_load_pd(linear[2] + k);
    const __m256d x =
        add(add(mul(r, broadcast(0.4124564390896921)), mul(g, broadcast(0.357576077643909))),
            mul(bl, broadcast(0.18043748326639894)));
    const __m256d yy =
        add(add(mul(r, broadcast(0.21267285140562248)), mul(g, broadcast(0.715152155287818))),
            mul(bl, broadcast(0.07217499330655958)));
    const __m256d z =
        add(add(mul(r, broadcast(0.019333895582329317)), mul(g, broadcast(0.119192025881303))),
            mul(bl, broadcast(0.9503040785363677)));
    __m256d lx, ly, lz;
    __m128 fx, fy, fz;
    const __m256d unclear = _mm256_or_pd(
        _mm256_or_pd(labChannel(mul(x, broadcast(kWhiteX)), lx, fx), labChannel(yy, ly, fy)),
        labChannel(mul(z, broadcast(kWhiteZ)), lz, fz));
    const __m256d dx = _mm256_cvtps_pd(fx), dy = _mm256_cvtps_pd(fy), dz = _mm256_cvtps_pd(fz);
    _mm_storeu_ps(l + k, _mm256_cvtpd_ps(sub(mul(broadcast(116.0), dy), broadcast(16.0))));
    _mm_storeu_ps(a + k, _mm256_cvtpd_ps(mul(broadcast(500.0), sub(dx, dy))));
    _mm_storeu_ps(b + k, _mm256_cvtpd_ps(mul(broadcast(200.0), sub(dy, dz))));
    unclearLanes[k / 4] = _mm256_movemask_pd(unclear);
  }
  for (int32_t k = 0; k < count; ++k)
    if (unclearLanes[k / 4] & (1 << (k % 4))) {
      const LabFloat lab =
          ciedeLabReference(static_cast<float>(yRow[k]), static_cast<float>(uRow[k]),
                            static_cast<float>(vRow[k]), bits);
      l[k] = lab.l;
      a[k] = lab.a;
      b[k] = lab.b;
    }
}

template <typename Sample>
void labRow_avx2(const Sample* yRow, const Sample* uRow, const Sample* vRow, int32_t count,
                 int bits, float* l, float* a, float* b) {
  int32_t j = 0;
  for (; j + 4 <= count; j += kChunk) {
    const int32_t n = count - j >= kChunk ? kChunk : (count - j) & ~3;
    labChunk(yRow + j, uRow + j, vRow + j, n, bits, l + j, a + j, b + j);
    if (n < kChunk) {
      j += n;
      break;
    }
  }
  for (; j < count; ++j) {
    const LabFloat lab = ciedeLabReference(static_cast<float>(yRow[j]), static_cast<float>(uRow[j]),
                                           static_cast<float>(vRow[j]), bits);
    l[j] = lab.l;
    a[j] = lab.a;
    b[j] = lab.b;
  }
}

// ---- The difference formula on four pixels. ----
//
// A float of libvmaf's text is carried as a double holding that float
// (rounding a double result of +, −, ×, ÷ or √ of floats to float gives the
// float operation's result, double having more than 2·24 + 2 bits). The
// libm calls become polynomials within ~1e-15 of the true values where only
// a float rounding of their result is used, checked as in the Lab rows;
// powf, which is not correctly rounded, stays libm's call lane by lane. A lane too close to call is
// computed by ciede2000().

constexpr double kPi = 3.14159265358979323846;
// libvmaf's powf(25., 7) as its compiler folds it (see ciede.cpp).
constexpr double kPowf25To7 = 6103515648.0;
constexpr double kPow25To7 = 6103515625.0;
// The margin relative to the value, for values whose error scales with
// them.
constexpr double kRelativeMargin = 1e-13;

inline __m256d toFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
inline __m256d divide(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
inline __m256d greater(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline __m256d lessEqual(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline __m256d equal(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline __m256d select(__m256d mask, __m256d yes, __m256d no) {
  return _mm256_blendv_pd(no, yes, mask);
}

// The lanes where d might round to another float than a value within
// absoluteMargin + relativeMargin·|d| of it. The formula's approximations
// are all within 1e-14 of |d| relative (the errors of pow(c, 7), sin, atan2
// and exp scale with their results), so the relative margin covers them;
// T, whose error is absolute (below 1e-14), takes an absolute one too.
inline __m256d unclear(__m256d d, double absoluteMargin = 0.0,
                       double relativeMargin = kRelativeMargin) {
  const __m128 f = _mm256_cvtpd_ps(d);
  const __m128i magnitude = _mm_andnot_si128(_mm_set1_epi32(INT32_MIN), _mm_castps_si128(f));
  const __m256d fd = _mm256_cvtps_pd(_mm_castsi128_ps(magnitude));
  const __m256d above =
      _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(magnitude, _mm_set1_epi32(1))));
  const __m256d below =
      _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(magnitude, _mm_set1_epi32(1))));
  const __m256d ad = absolute(d);
  const __m256d margin = add(broadcast(absoluteMargin), mul(broadcast(relativeMargin), ad));
  const __m256d toAbove = sub(mul(add(fd, above), broadcast(0.5)), ad);
  const __m256d toBelow = sub(ad, mul(add(fd, below), broadcast(0.5)));
  const __m256d clear = _mm256_and_pd(greater(toAbove, margin), greater(toBelow, margin));
  // Rounding to zero: clear when d and its margin stay below half the
  // least subnormal.
  const __m256d zeroClear = _mm256_cmp_pd(add(ad, margin), broadcast(0x1p-150), _CMP_LT_OQ);
  const __m256d isZero = equal(fd, _mm256_setzero_pd());
  return _mm256_andnot_pd(select(isZero, zeroClear, clear),
                          _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
}

// exp(x) for x in [−745, 0]: x − k·ln 2 in two parts, the Taylor
// polynomial to r^13 on |r| ≤ ln 2 / 2 (truncation below 1e-17), 2^k from
// the exponent bits (in two factors, so that k down to −1074 stays exact).
inline __m256d expLanes(__m256d x) {
  const __m256d k = _mm256_round_pd(mul(x, broadcast(1.4426950408889634)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256d r = sub(x, mul(k, broadcast(6.93147180369123816490e-01)));
  r = sub(r, mul(k, broadcast(1.90821492927058770002e-10)));
  __m256d p = broadcast(1.0 / 6227020800.0);
  for (double c :
       {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
        1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
    p = add(mul(p, r), broadcast(c));
  const __m128i ki = _mm256_cvtpd_epi32(k);
  const __m128i k1 = _mm_srai_epi32(ki, 1), k2 = _mm_sub_epi32(ki, k1);
  auto power = [](__m128i e) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(e), _mm256_set1_epi64x(1023)), 52));
  };
  return mul(mul(p, power(k1)), power(k2));
}

// sin and cos of x (|x| below 2^20): x − k·π/2 in three parts (Cody and
// Waite, fdlibm's constants), then Taylor polynomials on [−π/4, π/4] whose
// truncation is below 1e-17.
inline void sinCos(__m256d x, __m256d* sine, __m256d* cosine) {
  const __m256d k =
      _mm256_round_pd(mul(x, broadcast(2.0 / kPi)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256d r = sub(x, mul(k, broadcast(1.57079632673412561417e+00)));
  r = sub(r, mul(k, broadcast(6.07710050630396597660e-11)));
  r = sub(r, mul(k, broadcast(2.02226624871116645580e-21)));
  const __m256d r2 = mul(r, r);
  __m256d s = broadcast(1.0 / 355687428096000.0);
  for (double c : {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                   -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0})
    s = add(mul(s, r2), broadcast(c));
  const __m256d sinR = add(r, mul(mul(r, r2), s));
  __m256d c = broadcast(1.0 / 20922789888000.0);
  for (double d : {-1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0,
                   -1.0 / 720.0, 1.0 / 24.0})
    c = add(mul(c, r2), broadcast(d));
  const __m256d cosR = add(sub(broadcast(1.0), mul(broadcast(0.5), r2)), mul(mul(r2, r2), c));
  // Quadrant k mod 4: sin = sinR, cosR, −sinR, −cosR; cos = cosR, −sinR, −cosR, sinR.
  const __m256i q = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
  const __m256d odd = _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
  const __m256d two = _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(2)), _mm256_set1_epi64x(2)));
  const __m256d three = _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(3)), _mm256_set1_epi64x(3)));
  const __m256d three2 = _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(3)), _mm256_set1_epi64x(1)));
  const __m256d negate = broadcast(-0.0);
  if (sine) {
    const __m256d v = select(odd, cosR, sinR);
    *sine = _mm256_xor_pd(v, _mm256_and_pd(two, negate));
  }
  if (cosine) {
    const __m256d v = select(odd, sinR, cosR);
    // cos is negative in quadrants 1 and 2.
    const __m256d flip = _mm256_or_pd(three2, _mm256_andnot_pd(three, two));
    *cosine = _mm256_xor_pd(v, _mm256_and_pd(flip, negate));
  }
}

// Lanes where sin(x) is x itself, in libm as in sinCos: below 2^-27 the
// cubic term is under half a unit of x's last place. (libvmaf often takes
// sin(0), and an angle whose Gaussian weight has run out.)
inline __m256d tinySine(__m256d x) {
  return _mm256_cmp_pd(absolute(x), broadcast(0x1p-27), _CMP_LT_OQ);
}

// cos and sin of π/6, π/30 and 7π/20, the shifts of get_upcase_t.
struct ShiftedAngles {
  double cos6, sin6, cos30, sin30, cos720, sin720;
  ShiftedAngles()
      : cos6(std::cos(kPi / 6.0)),
        sin6(std::sin(kPi / 6.0)),
        cos30(std::cos(kPi / 30.0)),
        sin30(std::sin(kPi / 30.0)),
        cos720(std::cos(7.0 * kPi / 20.0)),
        sin720(std::sin(7.0 * kPi / 20.0)) {}
};
const ShiftedAngles& shiftedAngles() {
  static const ShiftedAngles angles;
  return angles;
}

// atan(k/8) for k = 0..8, from libm (a start only: within 1 ULP).
struct AtanTable {
  double value[9];
  AtanTable() {
    for (int k = 0; k < 9; ++k) value[k] = std::atan(k / 8.0);
  }
};
const AtanTable& atanTable() {
  static const AtanTable table;
  return table;
}

// atan2(y, x) for x and y both nonzero: t = min/max in [0, 1] taken to
// within 1/16 of k/8, atan(t) = atan(k/8) + atan((t − k/8)/(1 + t·k/8)),
// the latter by its series to u^15 (truncation below 1e-21), then the
// octant.
inline __m256d atan2Lanes(__m256d y, __m256d x) {
  const __m256d ax = absolute(x), ay = absolute(y);
  const __m256d swap = greater(ay, ax);
  const __m256d t = divide(_mm256_min_pd(ax, ay), _mm256_max_pd(ax, ay));
  const __m256d k =
      _mm256_round_pd(mul(t, broadcast(8.0)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d c = mul(k, broadcast(0.125));
  const __m256d u = divide(sub(t, c), add(broadcast(1.0), mul(t, c)));
  const __m256d u2 = mul(u, u);
  __m256d p = broadcast(-1.0 / 15);
  for (double d : {1.0 / 13, -1.0 / 11, 1.0 / 9, -1.0 / 7, 1.0 / 5, -1.0 / 3})
    p = add(mul(p, u2), broadcast(d));
  const __m256d atanU = add(u, mul(mul(u, u2), p));
  // Lanes of a zero argument (t = 0/0) are redone: their index is only
  // kept inside the table.
  const __m128i index =
      _mm_min_epi32(_mm_max_epi32(_mm256_cvtpd_epi32(k), _mm_setzero_si128()), _mm_set1_epi32(8));
  const __m256d base =
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), atanTable().value, index, broadcast(-0.0), 8);
  __m256d theta = add(base, atanU);
  theta = select(swap, sub(broadcast(kPi / 2), theta), theta);
  theta =
      select(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ), sub(broadcast(kPi), theta), theta);
  return _mm256_xor_pd(theta, _mm256_and_pd(y, broadcast(-0.0)));
}

// get_h_prime on four lanes; marks lanes a zero argument leaves to libm.
inline __m256d hPrime(__m256d x, __m256d y, __m256d& bad) {
  const __m256d zero = _mm256_setzero_pd();
  bad = _mm256_or_pd(equal(x, zero), equal(y, zero));
  const __m256d angle = atan2Lanes(x, y);
  bad = _mm256_or_pd(bad, unclear(angle));
  const __m256d hue = toFloat(angle);
  return select(_mm256_cmp_pd(hue, zero, _CMP_LT_OQ), toFloat(add(hue, broadcast(2. * kPi))), hue);
}

inline __m256d loadFloats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// What the first half of the formula leaves for the second, per vector of
// four pixels.
struct Halfway {
  __m256d deltaL, c1, c2, cPrime1, cPrime2, cBarPrime, deltaCPrime, sL, sC, h1, h2, bad;
};

// ciede2000() of four pixels in two halves (run over a chunk of vectors
// each, so that independent vectors overlap): up to the hue angles, then
// the rest into out[0..4); the second returns the lanes to redo.
inline void firstHalf(const float* l1p, const float* a1p, const float* b1p, const float* l2p,
                      const float* a2p, const float* b2p, Halfway& w) {
  const __m256d l1 = loadFloats(l1p), a1 = loadFloats(a1p), b1 = loadFloats(b1p);
  const __m256d l2 = loadFloats(l2p), a2 = loadFloats(a2p), b2 = loadFloats(b2p);
  const __m256d half = broadcast(0.5);
  const __m256d deltaL = toFloat(sub(l2, l1));
  const __m256d lBar = toFloat(mul(toFloat(add(l1, l2)), half));
  const __m256d c1 = toFloat(_mm256_sqrt_pd(add(mul(a1, a1), mul(b1, b1))));
  const __m256d c2 = toFloat(_mm256_sqrt_pd(add(mul(a2, a2), mul(b2, b2))));
  const __m256d cBar = toFloat(mul(toFloat(add(c1, c2)), half));
  const __m256d cBar2 = mul(cBar, cBar);
  const __m256d p = mul(mul(mul(cBar2, cBar2), cBar2), cBar);  // cBar^7 within 4 ULP
  const __m256d factor =
      sub(broadcast(1.0), _mm256_sqrt_pd(divide(p, add(p, broadcast(kPow25To7)))));
  const __m256d aPrime1Exact = add(a1, mul(toFloat(mul(a1, half)), factor));
  const __m256d aPrime2Exact = add(a2, mul(toFloat(mul(a2, half)), factor));
  __m256d bad = _mm256_or_pd(unclear(aPrime1Exact), unclear(aPrime2Exact));
  const __m256d aPrime1 = toFloat(aPrime1Exact), aPrime2 = toFloat(aPrime2Exact);
  const __m256d cPrime1 = toFloat(_mm256_sqrt_pd(add(mul(aPrime1, aPrime1), mul(b1, b1))));
  const __m256d cPrime2 = toFloat(_mm256_sqrt_pd(add(mul(aPrime2, aPrime2), mul(b2, b2))));
  const __m256d cBarPrime = toFloat(mul(toFloat(add(cPrime1, cPrime2)), half));
  const __m256d deltaCPrime = toFloat(sub(cPrime2, cPrime1));
  const __m256d lOff = toFloat(sub(lBar, broadcast(50.0)));
  const __m256d lOff2 = mul(lOff, lOff);
  const __m256d sL =
      toFloat(add(broadcast(1.), divide(mul(broadcast(0.015), lOff2),
                                        _mm256_sqrt_pd(add(broadcast(20.0), lOff2)))));
  const __m256d sC = toFloat(add(broadcast(1.), mul(broadcast(0.045), cBarPrime)));
  __m256d bad1, bad2;
  const __m256d h1 = hPrime(b1, aPrime1, bad1);
  const __m256d h2 = hPrime(b2, aPrime2, bad2);
  bad = _mm256_or_pd(bad, _mm256_or_pd(bad1, bad2));
  w = {deltaL, c1, c2, cPrime1, cPrime2, cBarPrime, deltaCPrime, sL, sC, h1, h2, bad};
}

inline int secondHalf(const Halfway& w, double out[4]) {
  const __m256d deltaL = w.deltaL, c1 = w.c1, c2 = w.c2, cPrime1 = w.cPrime1, cPrime2 = w.cPrime2,
                cBarPrime = w.cBarPrime, deltaCPrime = w.deltaCPrime, sL = w.sL, sC = w.sC,
                h1 = w.h1, h2 = w.h2;
  __m256d bad = w.bad;
  const __m256d half = broadcast(0.5), zero = _mm256_setzero_pd();
  // get_delta_h_prime
  const __m256d diff21 = toFloat(sub(h2, h1));
  const __m256d diff12 = toFloat(sub(h1, h2));
  const __m256d pi = broadcast(kPi), twoPi = broadcast(2. * kPi);
  __m256d deltaHp =
      select(lessEqual(absolute(diff12), pi), diff21,
             select(lessEqual(h2, h1), toFloat(add(diff21, twoPi)), toFloat(sub(diff21, twoPi))));
  deltaHp = select(_mm256_or_pd(equal(c1, zero), equal(c2, zero)), zero, deltaHp);
  __m256d sinHalf;
  sinCos(mul(deltaHp, half), &sinHalf, nullptr);
  const __m256d deltaHExact =
      mul(mul(broadcast(2.0), _mm256_sqrt_pd(toFloat(mul(cPrime1, cPrime2)))), sinHalf);
  bad = _mm256_or_pd(bad, _mm256_andnot_pd(tinySine(mul(deltaHp, half)), unclear(deltaHExact)));
  const __m256d deltaH = toFloat(deltaHExact);
  // get_upcase_h_bar_prime
  const __m256d sum12 = toFloat(add(h1, h2));
  const __m256d hBar = toFloat(
      select(greater(absolute(diff12), pi), mul(add(sum12, twoPi), half), mul(sum12, half)));
  // get_upcase_t
  // The four cosines from sin and cos of H̄' by the multiple-angle and
  // sum formulas: within 1e-14 of libvmaf's cos of its rounded arguments
  // (whose rounding moves them by under 2e-15), far inside the margin of
  // T's check.
  __m256d sinH, cosH;
  sinCos(hBar, &sinH, &cosH);
  const ShiftedAngles& shifts = shiftedAngles();
  const __m256d one = broadcast(1.0), two = broadcast(2.0);
  const __m256d cos2H = sub(mul(two, mul(cosH, cosH)), one);
  const __m256d sin2H = mul(two, mul(sinH, cosH));
  const __m256d cos3H = mul(cosH, sub(mul(broadcast(4.0), mul(cosH, cosH)), broadcast(3.0)));
  const __m256d sin3H = mul(sinH, sub(broadcast(3.0), mul(broadcast(4.0), mul(sinH, sinH))));
  const __m256d cos4H = sub(mul(two, mul(cos2H, cos2H)), one);
  const __m256d sin4H = mul(two, mul(sin2H, cos2H));
  const __m256d cos1 = add(mul(cosH, broadcast(shifts.cos6)), mul(sinH, broadcast(shifts.sin6)));
  const __m256d cos2 = cos2H;
  const __m256d cos3 =
      sub(mul(cos3H, broadcast(shifts.cos30)), mul(sin3H, broadcast(shifts.sin30)));
  const __m256d cos4 =
      add(mul(cos4H, broadcast(shifts.cos720)), mul(sin4H, broadcast(shifts.sin720)));
  const __m256d tExact =
      sub(add(add(sub(broadcast(1.0), mul(broadcast(0.17), cos1)), mul(broadcast(0.24), cos2)),
              mul(broadcast(0.32), cos3)),
          mul(broadcast(0.20), cos4));
  bad = _mm256_or_pd(bad, unclear(tExact, 1e-13));
  const __m256d t = toFloat(tExact);
  const __m256d sH = toFloat(add(broadcast(1.0), mul(mul(broadcast(0.015), cBarPrime), t)));
  // get_r_sub_t: powf and exp stay libm's, lane by lane.
  const __m256d degrees = toFloat(mul(
      sub(toFloat(mul(hBar, broadcast(180.0 / kPi))), broadcast(275.0)), broadcast(1.0 / 25.0)));
  const __m256d degrees2 = toFloat(mul(degrees, degrees));
  alignas(32) double cbp[4], power[4];
  _mm256_store_pd(cbp, cBarPrime);
  for (int k = 0; k < 4; ++k) power[k] = ::powf(static_cast<float>(cbp[k]), 7.f);
  const __m256d cp7 = _mm256_load_pd(power);
  const __m256d ratio = toFloat(divide(cp7, toFloat(add(cp7, broadcast(kPowf25To7)))));
  // 60·exp(−d²) is rounded to float: its error is relative only.
  const __m256d weightExact =
      mul(broadcast(60.0), expLanes(_mm256_xor_pd(degrees2, broadcast(-0.0))));
  bad = _mm256_or_pd(bad, unclear(weightExact));
  const __m256d angle = toFloat(mul(toFloat(weightExact), broadcast(kPi / 180.0)));
  __m256d sinAngle;
  sinCos(angle, &sinAngle, nullptr);
  const __m256d rTExact = mul(mul(broadcast(-2.0), _mm256_sqrt_pd(ratio)), sinAngle);
  bad = _mm256_or_pd(bad, _mm256_andnot_pd(tinySine(angle), unclear(rTExact)));
  const __m256d rT = toFloat(rTExact);
  const __m256d lightness = toFloat(divide(deltaL, toFloat(mul(broadcast(0.65f), sL))));
  const __m256d chroma = toFloat(divide(deltaCPrime, sC));
  const __m256d hue = toFloat(divide(deltaH, toFloat(mul(broadcast(4.0), sH))));
  const __m256d cross = toFloat(mul(toFloat(mul(rT, chroma)), hue));
  const __m256d total =
      add(add(add(mul(lightness, lightness), mul(chroma, chroma)), mul(hue, hue)), cross);
  _mm256_storeu_pd(out, toFloat(_mm256_sqrt_pd(total)));
  return _mm256_movemask_pd(bad);
}

double sumRow_avx2(const float* l1, const float* a1, const float* b1, const float* l2,
                   const float* a2, const float* b2, int32_t count, double sum) {
  constexpr int32_t kVectors = 4;
  int32_t j = 0;
  while (j + 4 <= count) {
    const int32_t vectors = std::min<int32_t>(kVectors, (count - j) / 4);
    Halfway w[kVectors];
    for (int32_t k = 0; k < vectors; ++k) {
      const int32_t at = j + 4 * k;
      firstHalf(l1 + at, a1 + at, b1 + at, l2 + at, a2 + at, b2 + at, w[k]);
    }
    double de[kVectors][4];
    int redo[kVectors];
    for (int32_t k = 0; k < vectors; ++k) redo[k] = secondHalf(w[k], de[k]);
    for (int32_t k = 0; k < vectors; ++k)
      for (int lane = 0; lane < 4; ++lane) {
        const int32_t at = j + 4 * k + lane;
        if (redo[k] & (1 << lane))
          de[k][lane] = ciede2000({l1[at], a1[at], b1[at]}, {l2[at], a2[at], b2[at]});
        sum += de[k][lane];
      }
    j += 4 * vectors;
  }
  for (; j < count; ++j) sum += ciede2000({l1[j], a1[j], b1[j]}, {l2[j], a2[j], b2[j]});
  return sum;
}

void deltaRow_avx2(const float* l1, const float* a1, const float* b1, const float* l2,
                   const float* a2, const float* b2, int32_t count, double* out) {
  constexpr int32_t kVectors = 4;
  int32_t j = 0;
  while (j + 4 <= count) {
    const int32_t vectors = std::min<int32_t>(kVectors, (count - j) / 4);
    Halfway w[kVectors];
    for (int32_t k = 0; k < vectors; ++k) {
      const int32_t at = j + 4 * k;
      firstHalf(l1 + at, a1 + at, b1 + at, l2 + at, a2 + at, b2 + at, w[k]);
    }
    int redo[kVectors];
    for (int32_t k = 0; k < vectors; ++k) redo[k] = secondHalf(w[k], out + j + 4 * k);
    for (int32_t k = 0; k < vectors; ++k)
      for (int lane = 0; lane < 4; ++lane) {
        const int32_t at = j + 4 * k + lane;
        if (redo[k] & (1 << lane))
          out[at] = ciede2000({l1[at], a1[at], b1[at]}, {l2[at], a2[at], b2[at]});
      }
    j += 4 * vectors;
  }
  for (; j < count; ++j) out[j] = ciede2000({l1[j], a1[j], b1[j]}, {l2[j], a2[j], b2[j]});
}

}  // namespace

void raiseCiedeKernelsAvx2(CiedeKernels& kernels) {
  kernels.name = "avx2";
  kernels.labRow8 = labRow_avx2<uint8_t>;
  kernels.labRow16 = labRow_avx2<uint16_t>;
  kernels.sumRow = sumRow_avx2;
  kernels.deltaRow = deltaRow_avx2;
}
