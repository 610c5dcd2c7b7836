#pragma once

#include <cstdint>

// The row kernels of integer ADM (measure/adm.h). Every sum is exact
// integer arithmetic, so the vector variants may add in any order; the
// decoupling's angle test and gain limit are taken in float and double with
// the same operations per value as the reference. Scale-0 band values are
// those a db2 pass gives (|x| < 2^15 - 2^12), which keeps the angle test's
// sums and the masking's squares inside 32 bits; the kernels of scales 1..3
// take any int32 values.

// Scale-0 vertical db2 pass: source rows r0..r3 (rows 2i-1 .. 2i+2 of output
// row i, mirrored at the edges) into the low and high rows, width samples.
template <typename Sample>
using AdmDwtVertical0Fn = void (*)(const Sample* r0, const Sample* r1, const Sample* r2,
                                   const Sample* r3, int32_t width, int bits, int16_t* lo,
                                   int16_t* hi);

// Scale-0 horizontal pass: the low and high rows (inWidth samples) into the
// four bands' rows of (inWidth + 1) / 2 samples.
using AdmDwtHorizontal0Fn = void (*)(const int16_t* lo, const int16_t* hi, int32_t inWidth,
                                     int16_t* a, int16_t* v, int16_t* h, int16_t* d);

// The decoupling of one row's columns [begin, end) with the CSF weights:
// org and dis are the h, v, d rows; out are the restored rows (rest), the
// CSF-weighted additive rows (csfA) and their 1/30 (csfF), one set per
// enhancement gain limit: the ratios and angles are shared by them.
template <typename Int>
struct AdmDecoupleIn {
  const Int* org[3];
  const Int* dis[3];
};
template <typename Int>
struct AdmDecoupleOut {
  Int* rest[3];
  Int* csfA[3];
  Int* csfF[3];
};
constexpr int kAdmMaxGains = 2;
struct AdmGains {
  int count = 1;
  double limit[kAdmMaxGains] = {100.0, 1.0};
};
using AdmDecouple0Fn = void (*)(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                                const AdmGains& gains, const AdmDecoupleOut<int16_t>* out);

// The contrast masking of one row's columns [begin, end): the sums of the
// rounded cubes of h, v and d. above, row and below are the csfF rows of
// i-1, i, i+1 (mirrored by the caller); centre the csfA row of i, rest the
// restored row of i; width is the band's width, for the column mirror.
template <typename Int>
struct AdmMaskRows {
  const Int* above[3];
  const Int* row[3];
  const Int* below[3];
  const Int* centre[3];
  const Int* rest[3];
};
using AdmMask0Fn = void (*)(const AdmMaskRows<int16_t>& rows, int32_t width, int32_t begin,
                            int32_t end, const uint32_t cubeShift[3], int64_t sums[3]);

// Vertical db2 pass of scales 1..3 over the previous scale's approximation
// band: int16 rows at scale 1 (exact in 32 bits, no shift), int32 rows at
// scales 2 and 3 (64-bit sums, rounded and shifted by 16).
using AdmDwtVertical1Fn = void (*)(const int16_t* r0, const int16_t* r1, const int16_t* r2,
                                   const int16_t* r3, int32_t width, int32_t* lo, int32_t* hi);
using AdmDwtVertical23Fn = void (*)(const int32_t* r0, const int32_t* r1, const int32_t* r2,
                                    const int32_t* r3, int32_t width, int32_t* lo, int32_t* hi);
// Horizontal pass of scale 1..3 (64-bit sums, rounded and shifted by 15 at
// scales 1 and 3, by 16 at scale 2).
using AdmDwtHorizontalSFn = void (*)(const int32_t* lo, const int32_t* hi, int32_t inWidth,
                                     int scale, int32_t* a, int32_t* v, int32_t* h, int32_t* d);
// The sums of |x|³ over columns [begin, end) of scale 0's h, v and d rows,
// for the original's denominator.
using AdmCubes0Fn = void (*)(const int16_t* h, const int16_t* v, const int16_t* d, int32_t begin,
                             int32_t end, uint64_t sums[3]);

// The decoupling, CSF and 1/30 of scales 1..3 (libvmaf's 32-bit path) over
// columns [begin, end): factor holds the scale's CSF weights of h, v and d
// in Q32. Any int32 band values.
using AdmDecoupleSFn = void (*)(const AdmDecoupleIn<int32_t>& in, int32_t begin, int32_t end,
                                const AdmGains& gains, const uint32_t factor[3],
                                const AdmDecoupleOut<int32_t>* out);
// The contrast masking of scales 1..3 over columns [begin, end), as mask0.
using AdmMaskSFn = void (*)(const AdmMaskRows<int32_t>& rows, int32_t width, int32_t begin,
                            int32_t end, const uint32_t factor[3], uint32_t cubeShift,
                            int64_t sums[3]);

// The sums over columns [begin, end) of a scale 1..3 h, v and d row of
// ((x² + 2^sqShift) >> sqShift · x + 2^(cubeShift-1)) >> cubeShift, |x| as
// unsigned (libvmaf's rounding adds the whole 2^sqShift), for the
// original's denominators.
using AdmCubesSFn = void (*)(const int32_t* h, const int32_t* v, const int32_t* d, int32_t begin,
                             int32_t end, uint32_t sqShift, uint32_t cubeShift, uint64_t sums[3]);

struct AdmKernels {
  AdmDwtVertical0Fn<uint8_t> dwtVertical0_8;
  AdmDwtVertical0Fn<uint16_t> dwtVertical0_16;
  AdmDwtHorizontal0Fn dwtHorizontal0;
  AdmDecouple0Fn decouple0;
  AdmMask0Fn mask0;
  AdmDwtVertical1Fn dwtVertical1;
  AdmDwtVertical23Fn dwtVertical23;
  AdmDwtHorizontalSFn dwtHorizontalS;
  AdmCubes0Fn cubes0;
  AdmDecoupleSFn decoupleS;
  AdmMaskSFn maskS;
  AdmCubesSFn cubesS;
};

// The reference kernels, then the AVX2 and AVX-512 ones while flags hold.
void initAdmKernels(AdmKernels* kernels, unsigned flags);
// initAdmKernels(cpuFlags()).
AdmKernels activeAdmKernels();

template <typename Sample>
void admDwtVertical0_c(const Sample* r0, const Sample* r1, const Sample* r2, const Sample* r3,
                       int32_t width, int bits, int16_t* lo, int16_t* hi);
void admDwtHorizontal0_c(const int16_t* lo, const int16_t* hi, int32_t inWidth, int16_t* a,
                         int16_t* v, int16_t* h, int16_t* d);
void admDecouple0_c(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                    const AdmGains& gains, const AdmDecoupleOut<int16_t>* out);
void admMask0_c(const AdmMaskRows<int16_t>& rows, int32_t width, int32_t begin, int32_t end,
                const uint32_t cubeShift[3], int64_t sums[3]);
void admDwtVertical1_c(const int16_t* r0, const int16_t* r1, const int16_t* r2, const int16_t* r3,
                       int32_t width, int32_t* lo, int32_t* hi);
void admDwtVertical23_c(const int32_t* r0, const int32_t* r1, const int32_t* r2, const int32_t* r3,
                        int32_t width, int32_t* lo, int32_t* hi);
void admDwtHorizontalS_c(const int32_t* lo, const int32_t* hi, int32_t inWidth, int scale,
                         int32_t* a, int32_t* v, int32_t* h, int32_t* d);
void admCubes0_c(const int16_t* h, const int16_t* v, const int16_t* d, int32_t begin, int32_t end,
                 uint64_t sums[3]);
void admDecoupleS_c(const AdmDecoupleIn<int32_t>& in, int32_t begin, int32_t end,
                    const AdmGains& gains, const uint32_t factor[3],
                    const AdmDecoupleOut<int32_t>* out);
void admMaskS_c(const AdmMaskRows<int32_t>& rows, int32_t width, int32_t begin, int32_t end,
                const uint32_t factor[3], uint32_t cubeShift, int64_t sums[3]);
void admCubesS_c(const int32_t* h, const int32_t* v, const int32_t* d, int32_t begin, int32_t end,
                 uint32_t sqShift, uint32_t cubeShift, uint64_t sums[3]);

#ifdef YUVPSNR_X86_KERNELS
void admDwtVertical0_8_avx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                            const uint8_t* r3, int32_t width, int bits, int16_t* lo, int16_t* hi);
void admDwtVertical0_16_avx2(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2,
                             const uint16_t* r3, int32_t width, int bits, int16_t* lo, int16_t* hi);
void admDwtHorizontal0_avx2(const int16_t* lo, const int16_t* hi, int32_t inWidth, int16_t* a,
                            int16_t* v, int16_t* h, int16_t* d);
void admDecouple0_avx2(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                       const AdmGains& gains, const AdmDecoupleOut<int16_t>* out);
void admMask0_avx2(const AdmMaskRows<int16_t>& rows, int32_t width, int32_t begin, int32_t end,
                   const uint32_t cubeShift[3], int64_t sums[3]);
void admDwtVertical1_avx2(const int16_t* r0, const int16_t* r1, const int16_t* r2,
                          const int16_t* r3, int32_t width, int32_t* lo, int32_t* hi);
void admDwtVertical23_avx2(const int32_t* r0, const int32_t* r1, const int32_t* r2,
                           const int32_t* r3, int32_t width, int32_t* lo, int32_t* hi);
void admDwtHorizontalS_avx2(const int32_t* lo, const int32_t* hi, int32_t inWidth, int scale,
                            int32_t* a, int32_t* v, int32_t* h, int32_t* d);
void admCubes0_avx2(const int16_t* h, const int16_t* v, const int16_t* d, int32_t begin,
                    int32_t end, uint64_t sums[3]);
void admDecoupleS_avx2(const AdmDecoupleIn<int32_t>& in, int32_t begin, int32_t end,
                       const AdmGains& gains, const uint32_t factor[3],
                       const AdmDecoupleOut<int32_t>* out);
void admMaskS_avx2(const AdmMaskRows<int32_t>& rows, int32_t width, int32_t begin, int32_t end,
                   const uint32_t factor[3], uint32_t cubeShift, int64_t sums[3]);
void admCubesS_avx2(const int32_t* h, const int32_t* v, const int32_t* d, int32_t begin,
                    int32_t end, uint32_t sqShift, uint32_t cubeShift, uint64_t sums[3]);
#endif

// Shared by the reference and the vector kernels.

// db2 taps in Q15 (libvmaf's), and the low-pass sum that centres samples.
constexpr int16_t kAdmLo[4] = {15826, 27411, 7345, -4240};
constexpr int16_t kAdmHi[4] = {-4240, -7345, 27411, -15826};
constexpr int32_t kAdmLoSum = 46342;

// Scale 0's CSF weights of h, v (Q21) and d (Q23), their rounding and shift
// to Q16, and 1/30 and 1/15 in Q17.
constexpr int32_t kAdmCsf0Factor[3] = {36453, 36453, 49417};
constexpr int32_t kAdmCsf0Round[3] = {16384, 16384, 65535};
constexpr int kAdmCsf0Shift[3] = {15, 15, 17};
constexpr int32_t kAdmOneBy30Q17 = 4369;
constexpr int32_t kAdmOneBy15Q17 = 8738;

// 2^30 / i at index 32768 + i and its negative at 32768 - i, for i in
// 1..32768 (index 32768 holds 0): libvmaf's reciprocal table.
const int32_t* admDivLookup();

// cos²(1°) as libvmaf rounds it (to float), for the decoupling's angle test.
float admCos1DegSquared();

// Source index of tap k (0..3) of wavelet output i over n inputs: 2i-1+k,
// mirrored without repeating the edge at the start and with it at the end.
inline int32_t admDwtIndex(int32_t i, int k, int32_t n) {
  const int32_t s = 2 * i - 1 + k;
  if (s < 0) return -s;
  if (s >= n) return 2 * n - s - 1;
  return s;
}

// The masking filter's neighbour: -1 mirrors to 1, n repeats n - 1.
inline int32_t admMaskIndex(int32_t s, int32_t n) {
  if (s < 0) return -s;
  if (s >= n) return n - 1;
  return s;
}

// libvmaf's test that the original's (h, v) and the reconstruction's lie
// within 1 degree, from the dot product and the squared magnitudes: each
// converted to float and then taken in double. libvmaf also divides each
// float by 4096; powers of two change no rounding here, so that is left out.
inline bool admAngleWithin1Degree(int64_t dot, int64_t orgSq, int64_t disSq) {
  const double a = static_cast<float>(dot);
  const double b = static_cast<float>(orgSq);
  const double c = static_cast<float>(disSq);
  return a >= 0.0 && a * a >= static_cast<double>(admCos1DegSquared()) * b * c;
}

// The enhancement gain limit of a restored value whose angle test passed
// (and k > 0, org != 0): at most gainLimit times itself, and no further from
// zero than the reconstruction, in double, truncated as libvmaf assigns it.
inline int32_t admLimitGain(int32_t rest, int32_t dis, bool orgPositive, double gainLimit) {
  const double g = rest * gainLimit;
  const double t = dis;
  if (orgPositive) return static_cast<int32_t>(g < t ? g : t);
  return static_cast<int32_t>(g > t ? g : t);
}
