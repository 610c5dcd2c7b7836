// CIEDE2000's Lab conversion with AVX2: four pixels per vector through
// ciede_detail::labFast's operations (the same IEEE double operations in
// the same order, lane by lane), its roots from Newton steps instead of
// pow; every lane whose value lies too close to a float midpoint or to a
// threshold, and the row's last pixels, go through libvmaf's own text.

#include <immintrin.h>

#include <cstring>

#include "measure/ciede.h"
#include "measure/ciede_lab.h"

namespace {

using namespace ciede_detail;

// Per biased exponent E of a: 2^(−q) and 256·r for E − 1023 = n·q + r.
template <int kN>
struct ExponentTable {
  double scale[2048];
  int32_t offset[2048];
  ExponentTable() {
    for (int e = 0; e < 2048; ++e) {
      const int exponent = e - 1023;
      const int residue = ((exponent % kN) + kN) % kN;
      const int quotient = (exponent - residue) / kN;
      const int biased = 1023 - quotient;
      // Exponents whose scale would leave the normal range give a
      // meaningless start, in lanes whose result is never used.
      scale[e] = biased > 0 && biased < 2047
                     ? bitsToDouble(static_cast<uint64_t>(biased) << 52)
                     : 1.0;
      offset[e] = residue * 256;
    }
  }
};

template <int kN>
const ExponentTable<kN>& exponentTable() {
  static const ExponentTable<kN> table;
  return table;
}

inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d broadcast(double x) { return _mm256_set1_pd(x); }

// inverseRoot<kN> on four lanes, in its order of operations.
template <int kN>
inline __m256d inverseRoot(__m256d a) {
  const ExponentTable<kN>& exponents = exponentTable<kN>();
  const InverseRootTable<kN>& starts = inverseRootTable<kN>();
  const __m256i bits = _mm256_castpd_si256(a);
  const __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
  const __m256i mantissa = _mm256_and_si256(_mm256_srli_epi64(bits, 44), _mm256_set1_epi64x(0xff));
  const __m256d scale = _mm256_i64gather_pd(exponents.scale, biased, 8);
  const __m256i offset = _mm256_cvtepi32_epi64(_mm256_i64gather_epi32(exponents.offset, biased, 4));
  const __m256d start =
      _mm256_i64gather_pd(&starts.start[0][0], _mm256_add_epi64(offset, mantissa), 8);
  __m256d z = mul(start, scale);
  for (int step = 0; step < 3; ++step) {
    __m256d p = z;
    for (int k = 1; k < kN; ++k) p = mul(p, z);
    z = mul(mul(z, sub(broadcast(kN + 1), mul(a, p))), broadcast(1.0 / kN));
  }
  return z;
}

template <int kN>
inline __m256d root(__m256d a) {
  const __m256d z = inverseRoot<kN>(a);
  __m256d p = a;
  for (int k = 1; k < kN; ++k) p = mul(p, z);
  return p;
}

inline __m256d linearise(__m256d c) {
  const __m256d x = mul(add(c, broadcast(kGammaOffset)), broadcast(kGammaScale));
  const __m256d square = mul(x, x);
  const __m256d gamma = mul(square, root<5>(square));
  const __m256d linear = mul(c, broadcast(kLinearScale));
  return _mm256_blendv_pd(linear, gamma, _mm256_cmp_pd(c, broadcast(kLinearThreshold), _CMP_GT_OQ));
}

inline __m256d absolute(__m256d x) {
  return _mm256_andnot_pd(broadcast(-0.0), x);
}

// The lanes where d does not round to the same float as everything within
// kMargin of it (or rounds to zero, whose neighbours this test does not
// take); f is d rounded to float.
inline __m256d unclearRounding(__m256d d, __m128 f) {
  const __m128i magnitude = _mm_andnot_si128(_mm_set1_epi32(INT32_MIN), _mm_castps_si128(f));
  const __m256d fd = _mm256_cvtps_pd(_mm_castsi128_ps(magnitude));
  const __m256d above = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(magnitude, _mm_set1_epi32(1))));
  const __m256d below = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(magnitude, _mm_set1_epi32(1))));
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
  const __m256d linear = mul(add(mul(broadcast(kKappa), c), broadcast(16.0)), broadcast(kLinearLab));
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

template <typename Sample>
void labRow_avx2(const Sample* yRow, const Sample* uRow, const Sample* vRow, int32_t count,
                 int bits, float* l, float* a, float* b) {
  // toRgb's normalisation constants, as it computes them.
  const double scale = 1 << (bits - 8);
  const __m256d yOffset = broadcast(16. * scale), yScale = broadcast(1. / (219. * scale));
  const __m256d cOffset = broadcast(128. * scale), cScale = broadcast(1. / (224. * scale));
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d y = mul(sub(samples(yRow + j), yOffset), yScale);
    const __m256d u = mul(sub(samples(uRow + j), cOffset), cScale);
    const __m256d v = mul(sub(samples(vRow + j), cOffset), cScale);
    const __m256d r = linearise(add(y, mul(broadcast(1.28033), v)));
    const __m256d g =
        linearise(sub(sub(y, mul(broadcast(0.21482), u)), mul(broadcast(0.38059), v)));
    const __m256d bl = linearise(add(y, mul(broadcast(2.12798), u)));
    const __m256d x = add(add(mul(r, broadcast(0.4124564390896921)), mul(g, broadcast(0.357576077643909))),
                          mul(bl, broadcast(0.18043748326639894)));
    const __m256d yy =
        add(add(mul(r, broadcast(0.21267285140562248)), mul(g, broadcast(0.715152155287818))),
            mul(bl, broadcast(0.07217499330655958)));
    const __m256d z =
        add(add(mul(r, broadcast(0.019333895582329317)), mul(g, broadcast(0.119192025881303))),
            mul(bl, broadcast(0.9503040785363677)));
    __m256d lx, ly, lz;
    __m128 fx, fy, fz;
    const __m256d unclear =
        _mm256_or_pd(_mm256_or_pd(labChannel(mul(x, broadcast(kWhiteX)), lx, fx), labChannel(yy, ly, fy)),
                     labChannel(mul(z, broadcast(kWhiteZ)), lz, fz));
    const __m256d dx = _mm256_cvtps_pd(fx), dy = _mm256_cvtps_pd(fy), dz = _mm256_cvtps_pd(fz);
    _mm_storeu_ps(l + j, _mm256_cvtpd_ps(sub(mul(broadcast(116.0), dy), broadcast(16.0))));
    _mm_storeu_ps(a + j, _mm256_cvtpd_ps(mul(broadcast(500.0), sub(dx, dy))));
    _mm_storeu_ps(b + j, _mm256_cvtpd_ps(mul(broadcast(200.0), sub(dy, dz))));
    const int lanes = _mm256_movemask_pd(unclear);
    for (int k = 0; k < 4; ++k)
      if (lanes & (1 << k)) {
        const LabFloat lab = ciedeLabReference(static_cast<float>(yRow[j + k]),
                                               static_cast<float>(uRow[j + k]),
                                               static_cast<float>(vRow[j + k]), bits);
        l[j + k] = lab.l;
        a[j + k] = lab.a;
        b[j + k] = lab.b;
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

}  // namespace

void raiseCiedeKernelsAvx2(CiedeKernels& kernels) {
  kernels.name = "avx2";
  kernels.labRow8 = labRow_avx2<uint8_t>;
  kernels.labRow16 = labRow_avx2<uint16_t>;
}
