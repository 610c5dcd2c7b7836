// The reference row kernels of integer ADM and their table. Constants and
// rounding are libvmaf's (BSD-2-Clause-Patent), including its quirks: the
// 16-bit vertical sums wrap in 32 bits before the centring brings them back.
#include "measure/adm_kernels.h"

#include <math.h>

#include <cstdlib>
#include <vector>

#include "base/cpu.h"

// Reciprocals 2^30 / o for o from -32768 to 32768, stored at index o + 32768 and truncated toward
// zero: o = 3 gives 357913941 and o = -3 its negative. The entry for o = 0 holds 0, so callers
// settle that case themselves. The table is filled once, on the first call.
const int32_t* admDivLookup() {
  static const std::vector<int32_t> table = [] {
    std::vector<int32_t> t(65537, 0);
    for (int i = 1; i <= 32768; ++i) {
      const int32_t recip = static_cast<int32_t>(1073741824 / i);
      t[32768 + i] = recip;
      t[32768 - i] = -recip;
    }
    return t;
  }();
  return table.data();
}

// The square is formed in double and then narrowed to float. Widening the returned type would move
// the threshold.
float admCos1DegSquared() {
  static const float value = static_cast<float>(cos(1.0 * M_PI / 180.0) * cos(1.0 * M_PI / 180.0));
  return value;
}

// Filters four rows into one low and one high row. The value in add does two jobs: it is half of
// the final shift's divisor, and the middle of the sample range (128 at 8 bits), which the
// centring takes out of the low band alone.
template <typename Sample>
void admDwtVertical0_c(const Sample* r0, const Sample* r1, const Sample* r2, const Sample* r3,
                       int32_t width, int bits, int16_t* lo, int16_t* hi) {
  const uint32_t add = 1u << (bits - 1);
  const uint32_t centre = static_cast<uint32_t>(kAdmLoSum) * add;
  for (int32_t j = 0; j < width; ++j) {
    const uint32_t s0 = r0[j], s1 = r1[j], s2 = r2[j], s3 = r3[j];
    uint32_t l = static_cast<uint32_t>(kAdmLo[0]) * s0 + static_cast<uint32_t>(kAdmLo[1]) * s1 +
                 static_cast<uint32_t>(kAdmLo[2]) * s2 + static_cast<uint32_t>(kAdmLo[3]) * s3;
    l -= centre;
    const uint32_t g =
        static_cast<uint32_t>(kAdmHi[0]) * s0 + static_cast<uint32_t>(kAdmHi[1]) * s1 +
        static_cast<uint32_t>(kAdmHi[2]) * s2 + static_cast<uint32_t>(kAdmHi[3]) * s3;
    // The unsigned sum is turned back into a signed one before the shift, so that negative
    // coefficients shift arithmetically and keep their sign.
    lo[j] = static_cast<int16_t>(static_cast<int32_t>(l + add) >> bits);
    hi[j] = static_cast<int16_t>(static_cast<int32_t>(g + add) >> bits);
  }
}

// The template's body is in this source file, so other files can link it for these two sample
// types only.
template void admDwtVertical0_c<uint8_t>(const uint8_t*, const uint8_t*, const uint8_t*,
                                         const uint8_t*, int32_t, int, int16_t*, int16_t*);
template void admDwtVertical0_c<uint16_t>(const uint16_t*, const uint16_t*, const uint16_t*,
                                          const uint16_t*, int32_t, int, int16_t*, int16_t*);

// Turns the two vertical rows into four half-width bands: lo yields a (low taps) and v (high
// taps), hi yields h and d. Mind the parameter order a, v, h, d, which differs from the h, v, d
// order of the later kernels.
void admDwtHorizontal0_c(const int16_t* lo, const int16_t* hi, int32_t inWidth, int16_t* a,
                         int16_t* v, int16_t* h, int16_t* d) {
  // An odd width rounds up, so 33 columns give 17 outputs. Four taps at a step of two overrun a
  // row's ends, hence the column lookup through admDwtIndex.
  const int32_t outWidth = (inWidth + 1) / 2;
  for (int32_t j = 0; j < outWidth; ++j) {
    const int32_t j0 = admDwtIndex(j, 0, inWidth), j1 = admDwtIndex(j, 1, inWidth),
                  j2 = admDwtIndex(j, 2, inWidth), j3 = admDwtIndex(j, 3, inWidth);
    const int32_t l0 = lo[j0], l1 = lo[j1], l2 = lo[j2], l3 = lo[j3];
    const int32_t h0 = hi[j0], h1 = hi[j1], h2 = hi[j2], h3 = hi[j3];
    a[j] = static_cast<int16_t>(
        (kAdmLo[0] * l0 + kAdmLo[1] * l1 + kAdmLo[2] * l2 + kAdmLo[3] * l3 + 32768) >> 16);
    v[j] = static_cast<int16_t>(
        (kAdmHi[0] * l0 + kAdmHi[1] * l1 + kAdmHi[2] * l2 + kAdmHi[3] * l3 + 32768) >> 16);
    h[j] = static_cast<int16_t>(
        (kAdmLo[0] * h0 + kAdmLo[1] * h1 + kAdmLo[2] * h2 + kAdmLo[3] * h3 + 32768) >> 16);
    d[j] = static_cast<int16_t>(
        (kAdmHi[0] * h0 + kAdmHi[1] * h1 + kAdmHi[2] * h2 + kAdmHi[3] * h3 + 32768) >> 16);
  }
}

// Splits each reconstructed coefficient t into a restored part k * o, with k = t / o held to [0,
// 1], and an additive rest t - k * o. The additive part is then CSF-weighted and scaled for the
// masking filter. The ratio is worked out once per coefficient, and only the gain limit and what
// follows it run per variant.
void admDecouple0_c(const AdmDecoupleIn<int16_t>& in, int32_t begin, int32_t end,
                    const AdmGains& gains, const AdmDecoupleOut<int16_t>* out) {
  const int32_t* div = admDivLookup();
  for (int32_t j = begin; j < end; ++j) {
    const int64_t oh = in.org[0][j], ov = in.org[1][j];
    const int64_t th = in.dis[0][j], tv = in.dis[1][j];
    // One test on the h and v pair decides for all three bands, d included. The sums need 64 bits:
    // two squares of -32768 already add up to 2^31.
    const bool angle =
        admAngleWithin1Degree(oh * th + ov * tv, oh * oh + ov * ov, th * th + tv * tv);
    for (int b = 0; b < 3; ++b) {
      const int32_t o = in.org[b][j], t = in.dis[b][j];
      // k is in Q15, so 32768 means 1. With o = 0 it stays there, the restored part becomes 0 and
      // all of t counts as additive.
      int32_t k = 32768;
      if (o != 0) {
        // For o = 100 and t = 50 the entry 10737418 gives q = 16384, a half, so the restored part
        // is 50 and nothing is additive. With t = 150, q = 49152 is clamped to 32768, leaving 100
        // restored and 50 additive. Opposite signs give a negative q, hence k = 0.
        const int64_t q = (static_cast<int64_t>(div[o + 32768]) * t + 16384) >> 15;
        k = static_cast<int32_t>(q < 0 ? 0 : (q > 32768 ? 32768 : q));
      }
      const int32_t rest0 = static_cast<int16_t>((k * o + 16384) >> 15);
      for (int v = 0; v < gains.count; ++v) {
        int32_t rest = rest0;
        // The limit applies only where both gradients point the same way and something was
        // restored. Otherwise every variant keeps rest0.
        if (angle && k > 0 && o != 0) rest = admLimitGain(rest0, t, o > 0, gains.limit[v]);
        const int16_t add = static_cast<int16_t>(t - rest);
        out[v].rest[b][j] = static_cast<int16_t>(rest);
        const int16_t c = static_cast<int16_t>(
            (kAdmCsf0Factor[b] * static_cast<int32_t>(add) + kAdmCsf0Round[b]) >> kAdmCsf0Shift[b]);
        out[v].csfA[b][j] = c;
        // The absolute value is taken in 32 bits because that of -32768 does not fit in 16.
        out[v].csfF[b][j] =
            static_cast<int16_t>((kAdmOneBy30Q17 * std::abs(int32_t{c}) + 2048) >> 12);
      }
    }
  }
}

// Sums the cubes of what the restored coefficients keep above a masking threshold. The sums are
// overwritten, not added to, and each pixel is rounded by itself, so a row may be cut into column
// ranges whose sums add up to the same total. Neighbours just outside begin..end are read and must
// be valid.
void admMask0_c(const AdmMaskRows<int16_t>& rows, int32_t width, int32_t begin, int32_t end,
                const uint32_t cubeShift[3], int64_t sums[3]) {
  const int subShift[3] = {10, 10, 12};
  const int sqShift[3] = {29, 29, 30};
  const int64_t sqAdd[3] = {268435456, 268435456, 536870912};
  int64_t cubeAdd[3];
  // Half of the divisor, for rounding: a shift of 3 adds 4. A shift of 0 is kept apart, since it
  // would ask for a shift by -1.
  for (int b = 0; b < 3; ++b) cubeAdd[b] = cubeShift[b] ? int64_t{1} << (cubeShift[b] - 1) : 0;
  sums[0] = sums[1] = sums[2] = 0;
  for (int32_t j = begin; j < end; ++j) {
    const int32_t jl = admMaskIndex(j - 1, width), jr = admMaskIndex(j + 1, width);
    int32_t thr = 0;
    for (int b = 0; b < 3; ++b) {
      const int16_t* u = rows.above[b];
      const int16_t* m = rows.row[b];
      const int16_t* w = rows.below[b];
      // The middle sample m[j] is left out on purpose: the centre enters on the next line from its
      // own row, with a weight of 1/15 instead of 1/30.
      int32_t sum = u[jl] + u[j] + u[jr] + m[jl] + m[jr] + w[jl] + w[j] + w[jr];
      sum += static_cast<int16_t>((kAdmOneBy15Q17 * std::abs(int32_t{rows.centre[b][j]}) + 2048) >>
                                  12);
      thr += sum;
    }
    // The threshold gathered over all three bands is used for each of them, so this loop cannot be
    // merged with the one above.
    for (int b = 0; b < 3; ++b) {
      const int32_t x0 = rows.rest[b][j] * kAdmCsf0Factor[b];
      // The restored value is weighted but not yet shifted down, so the threshold is shifted up to
      // meet it. A coefficient below the threshold is fully masked and counts as 0.
      int32_t x = static_cast<int32_t>(static_cast<uint32_t>(std::abs(x0)) -
                                       (static_cast<uint32_t>(thr) << subShift[b]));
      x = x < 0 ? 0 : x;
      // The square is scaled down before the third factor comes in, as a full cube of a 32-bit
      // value would not fit in 64 bits.
      const int32_t sq =
          static_cast<int32_t>((static_cast<int64_t>(x) * x + sqAdd[b]) >> sqShift[b]);
      sums[b] += (static_cast<int64_t>(sq) * x + cubeAdd[b]) >> cubeShift[b];
    }
  }
}

// Unlike the other vertical passes this one neither rounds nor shifts; the 16-bit input leaves the
// sums in 32-bit rows at full precision.
void admDwtVertical1_c(const int16_t* r0, const int16_t* r1, const int16_t* r2, const int16_t* r3,
                       int32_t width, int32_t* lo, int32_t* hi) {
  for (int32_t j = 0; j < width; ++j) {
    const int64_t s0 = r0[j], s1 = r1[j], s2 = r2[j], s3 = r3[j];
    lo[j] = static_cast<int32_t>(kAdmLo[0] * s0 + kAdmLo[1] * s1 + kAdmLo[2] * s2 + kAdmLo[3] * s3);
    hi[j] = static_cast<int32_t>(kAdmHi[0] * s0 + kAdmHi[1] * s1 + kAdmHi[2] * s2 + kAdmHi[3] * s3);
  }
}

// The input is already 32 bits wide, so the products need 64 bits and the sums are rounded back
// down by 16 bits (32768 is half of 65536).
void admDwtVertical23_c(const int32_t* r0, const int32_t* r1, const int32_t* r2, const int32_t* r3,
                        int32_t width, int32_t* lo, int32_t* hi) {
  for (int32_t j = 0; j < width; ++j) {
    const int64_t s0 = r0[j], s1 = r1[j], s2 = r2[j], s3 = r3[j];
    const int64_t l = kAdmLo[0] * s0 + kAdmLo[1] * s1 + kAdmLo[2] * s2 + kAdmLo[3] * s3;
    const int64_t g = kAdmHi[0] * s0 + kAdmHi[1] * s1 + kAdmHi[2] * s2 + kAdmHi[3] * s3;
    lo[j] = static_cast<int32_t>((l + 32768) >> 16);
    hi[j] = static_cast<int32_t>((g + 32768) >> 16);
  }
}

void admDwtHorizontalS_c(const int32_t* lo, const int32_t* hi, int32_t inWidth, int scale,
                         int32_t* a, int32_t* v, int32_t* h, int32_t* d) {
  // Scale 2 shifts by 16, scales 1 and 3 by 15, and the rounding term follows the shift (32768 or
  // 16384). A wrong scale argument would double or halve all four bands.
  const int shift = scale == 2 ? 16 : 15;
  const int64_t round = int64_t{1} << (shift - 1);
  const int32_t outWidth = (inWidth + 1) / 2;
  for (int32_t j = 0; j < outWidth; ++j) {
    const int32_t j0 = admDwtIndex(j, 0, inWidth), j1 = admDwtIndex(j, 1, inWidth),
                  j2 = admDwtIndex(j, 2, inWidth), j3 = admDwtIndex(j, 3, inWidth);
    const int64_t l0 = lo[j0], l1 = lo[j1], l2 = lo[j2], l3 = lo[j3];
    const int64_t h0 = hi[j0], h1 = hi[j1], h2 = hi[j2], h3 = hi[j3];
    a[j] = static_cast<int32_t>(
        (kAdmLo[0] * l0 + kAdmLo[1] * l1 + kAdmLo[2] * l2 + kAdmLo[3] * l3 + round) >> shift);
    v[j] = static_cast<int32_t>(
        (kAdmHi[0] * l0 + kAdmHi[1] * l1 + kAdmHi[2] * l2 + kAdmHi[3] * l3 + round) >> shift);
    h[j] = static_cast<int32_t>(
        (kAdmLo[0] * h0 + kAdmLo[1] * h1 + kAdmLo[2] * h2 + kAdmLo[3] * h3 + round) >> shift);
    d[j] = static_cast<int32_t>(
        (kAdmHi[0] * h0 + kAdmHi[1] * h1 + kAdmHi[2] * h2 + kAdmHi[3] * h3 + round) >> shift);
  }
}

// Sums |x|^3 per band over begin..end and overwrites sums. A term is at most 32768^3 = 2^45, so
// the 64-bit sum has room for more than 500,000 of the largest.
void admCubes0_c(const int16_t* h, const int16_t* v, const int16_t* d, int32_t begin, int32_t end,
                 uint64_t sums[3]) {
  const int16_t* rows[3] = {h, v, d};
  for (int b = 0; b < 3; ++b) {
    uint64_t sum = 0;
    for (int32_t j = begin; j < end; ++j) {
      const uint64_t x = static_cast<uint16_t>(std::abs(rows[b][j]));
      sum += x * x * x;
    }
    sums[b] = sum;
  }
}

namespace {

// libvmaf's 1/30 and 1/15 in Q32 for the 32-bit path, whose "rounding"
// adds -2^31 (2^31 stored in an int32_t); abs() of INT32_MIN stays negative
// there too.
constexpr int64_t kOneBy30Q32 = 143165577;
constexpr int64_t kOneBy15Q32 = 286331153;
constexpr int64_t kRound32 = INT32_MIN;

// Negating in unsigned arithmetic is defined for INT32_MIN too, where std::abs is not.
int32_t absInt32(int32_t x) {
  return static_cast<int32_t>(x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x));
}
// The negative rounding term takes half a unit off instead of adding it: an input of 45 gives 1,
// 30 gives 0, and anything from -14 to 14 gives -1. Users of the result must cope with that -1.
int32_t oneBy30Q32(int32_t x) {
  return static_cast<int32_t>((kOneBy30Q32 * absInt32(x) + kRound32) >> 32);
}
int32_t oneBy15Q32(int32_t x) {
  return static_cast<int32_t>((kOneBy15Q32 * absInt32(x) + kRound32) >> 32);
}

// The ratio dis/org of one band of the 32-bit path, in Q15 clamped to
// [0, 1], through libvmaf's reciprocal of org's top 15 bits.
int64_t ratio32(int32_t o, int32_t t) {
  // As at scale 0, a zero original gives a ratio of 1, which restores 0 and leaves all of t
  // additive.
  if (o == 0) return 32768;
  const uint32_t absO = static_cast<uint32_t>(absInt32(o));
  int shift = 0;
  uint32_t top = absO;
  if (absO >= 32768) {
    // Keeps 15 significant bits: 100000 has a shift of 2 and top = 25000. Rounding can carry to
    // 32768, as for 65535, which is still the table's last entry.
    shift = 17 - __builtin_clz(absO);
    top = static_cast<uint16_t>((absO + (1u << (shift - 1))) >> shift);
  }
  const int64_t sign = o < 0 ? -1 : 1;
  // libvmaf rounds with the int 1 << (14 + shift), which is INT32_MIN at
  // shift 17 (|org| of 2^31).
  const int64_t round = shift == 17 ? int64_t{INT32_MIN} : int64_t{1} << (14 + shift);
  // The lookup uses the magnitude, so the sign of o is applied to the product, and the shift also
  // undoes the one that made top. For o = 100000 and t = 50000: 42949 * 50000, rounded and shifted
  // by 17, gives 16384, a half.
  const int64_t q =
      ((static_cast<int64_t>(admDivLookup()[top + 32768]) * t) * sign + round) >> (15 + shift);
  return q < 0 ? 0 : (q > 32768 ? 32768 : q);
}

}  // namespace

// The 32-bit counterpart of admDecouple0_c. The CSF weights come in as one factor per band, with a
// common shift of 28.
void admDecoupleS_c(const AdmDecoupleIn<int32_t>& in, int32_t begin, int32_t end,
                    const AdmGains& gains, const uint32_t factor[3],
                    const AdmDecoupleOut<int32_t>* out) {
  for (int32_t j = begin; j < end; ++j) {
    const int64_t oh = in.org[0][j], ov = in.org[1][j], th = in.dis[0][j], tv = in.dis[1][j];
    // Each product fits in 64 bits; their sums wrap (only bands near
    // ±2^31 in both directions could pass 2^63, which no picture gives).
    auto sum = [](int64_t a, int64_t b) {
      return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    };
    const bool angle =
        admAngleWithin1Degree(sum(oh * th, ov * tv), sum(oh * oh, ov * ov), sum(th * th, tv * tv));
    for (int b = 0; b < 3; ++b) {
      const int32_t o = in.org[b][j], t = in.dis[b][j];
      const int64_t k = ratio32(o, t);
      const int32_t rest0 = static_cast<int32_t>((k * o + 16384) >> 15);
      for (int v = 0; v < gains.count; ++v) {
        int32_t rest = rest0;
        if (angle && k > 0 && o != 0) rest = admLimitGain(rest0, t, o > 0, gains.limit[v]);
        // Subtracted as unsigned so that a difference beyond 32 bits wraps instead of being
        // undefined.
        const int32_t add =
            static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(rest));
        const int32_t c = static_cast<int32_t>(
            (static_cast<int64_t>(factor[b]) * add + (int64_t{1} << 27)) >> 28);
        out[v].rest[b][j] = rest;
        out[v].csfA[b][j] = c;
        out[v].csfF[b][j] = oneBy30Q32(c);
      }
    }
  }
}

// The 32-bit counterpart of admMask0_c, with the same threshold window and the same overwritten
// sums, but a single cube shift for all bands.
void admMaskS_c(const AdmMaskRows<int32_t>& rows, int32_t width, int32_t begin, int32_t end,
                const uint32_t factor[3], uint32_t cubeShift, int64_t sums[3]) {
  const int64_t cubeAdd = cubeShift ? int64_t{1} << (cubeShift - 1) : 0;
  sums[0] = sums[1] = sums[2] = 0;
  for (int32_t j = begin; j < end; ++j) {
    const int32_t jl = admMaskIndex(j - 1, width), jr = admMaskIndex(j + 1, width);
    // Unsigned because the scaled neighbours can be -1. Where everything is zero, three bands of
    // nine terms give -27, so x becomes 27; its square rounds to 0 and the pixel still adds
    // nothing.
    uint32_t thr = 0;
    for (int b = 0; b < 3; ++b) {
      const int32_t* u = rows.above[b];
      const int32_t* m = rows.row[b];
      const int32_t* w = rows.below[b];
      uint32_t sum = 0;
      for (int32_t x : {u[jl], u[j], u[jr], m[jl], m[jr], w[jl], w[j], w[jr]})
        sum += static_cast<uint32_t>(x);
      sum += static_cast<uint32_t>(oneBy15Q32(rows.centre[b][j]));
      thr += sum;
    }
    for (int b = 0; b < 3; ++b) {
      // Here the weighted value is rounded down first, which puts it on the threshold's scale, so
      // the threshold is subtracted without a shift.
      int32_t x = static_cast<int32_t>(
          (static_cast<int64_t>(rows.rest[b][j]) * factor[b] + (int64_t{1} << 27)) >> 28);
      x = static_cast<int32_t>(static_cast<uint32_t>(absInt32(x)) - thr);
      x = x < 0 ? 0 : x;
      const int32_t sq = static_cast<int32_t>((static_cast<int64_t>(x) * x + 536870912) >> 30);
      sums[b] += (static_cast<int64_t>(sq) * x + cubeAdd) >> cubeShift;
    }
  }
}

// Sums |x|^3 per band like admCubes0_c, but scales down after the square and again after the cube
// to stay within 64 bits. The caller picks both shifts.
void admCubesS_c(const int32_t* h, const int32_t* v, const int32_t* d, int32_t begin, int32_t end,
                 uint32_t sqShift, uint32_t cubeShift, uint64_t sums[3]) {
  // A whole unit, not half of one, so the scaled square is its floor plus one. A zero coefficient
  // still adds 0, because the square is then multiplied by x.
  const uint64_t sqAdd = uint64_t{1} << sqShift;
  const uint64_t cubeAdd = cubeShift ? uint64_t{1} << (cubeShift - 1) : 0;
  const int32_t* rows[3] = {h, v, d};
  for (int b = 0; b < 3; ++b) {
    uint64_t sum = 0;
    for (int32_t j = begin; j < end; ++j) {
      const uint64_t x = static_cast<uint32_t>(absInt32(rows[b][j]));
      sum += ((((x * x) + sqAdd) >> sqShift) * x + cubeAdd) >> cubeShift;
    }
    sums[b] = sum;
  }
}

// Fills the whole table with the reference kernels first, so every entry is valid when the flags
// or the build offer no AVX2. A new kernel needs its reference entry here even if it has an AVX2
// form.
void initAdmKernels(AdmKernels* k, unsigned flags) {
  k->dwtVertical0_8 = admDwtVertical0_c<uint8_t>;
  k->dwtVertical0_16 = admDwtVertical0_c<uint16_t>;
  k->dwtHorizontal0 = admDwtHorizontal0_c;
  k->decouple0 = admDecouple0_c;
  k->mask0 = admMask0_c;
  k->dwtVertical1 = admDwtVertical1_c;
  k->dwtVertical23 = admDwtVertical23_c;
  k->dwtHorizontalS = admDwtHorizontalS_c;
  k->cubes0 = admCubes0_c;
  k->decoupleS = admDecoupleS_c;
  k->maskS = admMaskS_c;
  k->cubesS = admCubesS_c;
#ifdef YUVPSNR_X86_KERNELS
  // The AVX2 kernels replace the reference ones as a complete set, on this one flag.
  if (!(flags & kCpuAvx2)) return;
  k->dwtVertical0_8 = admDwtVertical0_8_avx2;
  k->dwtVertical0_16 = admDwtVertical0_16_avx2;
  k->dwtHorizontal0 = admDwtHorizontal0_avx2;
  k->decouple0 = admDecouple0_avx2;
  k->mask0 = admMask0_avx2;
  k->dwtVertical1 = admDwtVertical1_avx2;
  k->dwtVertical23 = admDwtVertical23_avx2;
  k->dwtHorizontalS = admDwtHorizontalS_avx2;
  k->cubes0 = admCubes0_avx2;
  k->decoupleS = admDecoupleS_avx2;
  k->maskS = admMaskS_avx2;
  k->cubesS = admCubesS_avx2;
#else
  (void)flags;
#endif
}

// Builds a fresh table from the processor's flags on each call and returns it by value, so callers
// share no state.
AdmKernels activeAdmKernels() {
  AdmKernels k;
  initAdmKernels(&k, cpuFlags());
  return k;
}
