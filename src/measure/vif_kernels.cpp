/*
 * Plain C row kernels for integer VIF, plus the table of function pointers through which they or
 * their AVX2 counterparts are reached. A vertical kernel turns one row pointer per tap into a
 * biased 16-bit row of means and, where needed, split 32-bit rows of squares and products. Once
 * the caller has mirrored the ends of those rows, the horizontal kernels finish the filtering or
 * produce the next scale's samples. The statistics kernels then turn means and squares into
 * variances and log sums; the original's must run first, because the pair's reads the variances it
 * stores.
 */
#include "measure/vif_kernels.h"

#include <cmath>

#include "base/cpu.h"

// libvmaf integer_vif.h, vif_filter1d_table (BSD-2-Clause-Patent).
const uint16_t kVifFilter[kVifScales][17] = {
    {489, 935, 1640, 2640, 3896, 5274, 6547, 7455, 7784, 7455, 6547, 5274, 3896, 2640, 1640, 935,
     489},
    {1244, 3663, 7925, 12590, 14692, 12590, 7925, 3663, 1244},
    {3571, 16004, 26386, 16004, 3571},
    {10904, 43728, 10904}};
// The shorter filters leave zeros at the end of their kVifFilter row, so loops must stop at this
// count; it is odd, which puts the centre tap at taps / 2.
const int kVifFilterTaps[kVifScales] = {17, 9, 5, 3};

namespace {

// Lookups use indexes 32768 to 65535 only. The largest entry rounds to 32768, which fits uint16_t
// but would not fit int16_t.
struct Log2Table {
  uint16_t value[65537] = {};
  Log2Table() {
    // In float, as libvmaf does; the product by 2048 is exact.
    for (unsigned i = 32767; i < 65536; ++i)
      value[i] = static_cast<uint16_t>(std::round(std::log2(static_cast<float>(i)) * 2048.0f));
  }
};

// log2(x) * 2048 from the 16 leading bits of x (x >= 2^16), as libvmaf's
// log2_32 and log2_64: the table at the leading 16 bits plus 2048 per
// dropped bit.
int32_t log2Leading16(const uint16_t* table, uint64_t x) {
  // Keeps exactly 16 significant bits, so the index has its top bit set. For x = 131072 the shift
  // is 2, the index 32768 and the result 30720 + 4096 = 34816, which is 17 * 2048. A smaller x
  // than the stated bound could make the shift negative, and zero has no defined leading-zero
  // count.
  const int shift = 48 - __builtin_clzll(x);
  return table[x >> shift] + 2048 * shift;
}

// (a * b + 2^31) >> 32: the square of a 16.16 mean, back in 16.16.
uint32_t roundedHighProduct(uint32_t a, uint32_t b) {
  // Even the largest 32-bit operands leave room for the rounding term in 64 bits.
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * b + 0x80000000u) >> 32);
}

// Shift 0 needs its own case, since the rounding term would otherwise shift by -1; it occurs for
// the squares at scale 0 of 8-bit video.
uint64_t roundShift(uint64_t x, int shift) {
  return shift == 0 ? x : (x + (uint64_t{1} << (shift - 1))) >> shift;
}

// v in 0..65535 as the rows hold it, v - 32768.
int16_t biased(uint32_t v) {
  // The mask lets storeWide pass a whole 32-bit value to get its low half.
  return static_cast<int16_t>(static_cast<int32_t>(v & 0xffff) - 32768);
}
uint32_t unbiased(int16_t s) { return static_cast<uint32_t>(int32_t{s} + 32768); }

// The value must fit in 32 bits, as higher bits are dropped. At 8 bits the largest unshifted
// square sum is 65536 * 255 * 255 = 4261478400, which still fits.
void storeWide(VifWideRow row, int32_t j, uint64_t value) {
  row.hi[j] = biased(static_cast<uint32_t>(value >> 16));
  row.lo[j] = biased(static_cast<uint32_t>(value));
}

template <typename Sample>
void verticalMean(const Sample* const* rows, const uint16_t* coeff, int taps, int32_t width,
                  int shift, int16_t* mean) {
  for (int32_t j = 0; j < width; ++j) {
    uint64_t sum = 0;
    // Widened before multiplying: two 16-bit operands would be promoted to int, and 43728 * 65535
    // overflows it.
    for (int k = 0; k < taps; ++k) sum += uint64_t{coeff[k]} * rows[k][j];
    mean[j] = biased(static_cast<uint32_t>(roundShift(sum, shift)));
  }
}

template <typename Sample>
void verticalOriginal(const Sample* const* rows, const uint16_t* coeff, int taps, int32_t width,
                      VifShift shift, int16_t* mean, VifWideRow square) {
  for (int32_t j = 0; j < width; ++j) {
    uint64_t sum = 0, squares = 0;
    for (int k = 0; k < taps; ++k) {
      const uint64_t x = rows[k][j];
      sum += coeff[k] * x;
      squares += coeff[k] * x * x;
    }
    mean[j] = biased(static_cast<uint32_t>(roundShift(sum, shift.mu)));
    storeWide(square, j, roundShift(squares, shift.sq));
  }
}

// The original enters only through the cross products; its own mean and squares come from
// verticalOriginal, so they are not recomputed for each reconstruction.
template <typename Sample>
void verticalPair(const Sample* const* org, const Sample* const* dis, const uint16_t* coeff,
                  int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square,
                  VifWideRow cross) {
  for (int32_t j = 0; j < width; ++j) {
    uint64_t sum = 0, squares = 0, products = 0;
    for (int k = 0; k < taps; ++k) {
      const uint64_t x = org[k][j];
      const uint64_t y = dis[k][j];
      sum += coeff[k] * y;
      squares += coeff[k] * y * y;
      products += coeff[k] * x * y;
    }
    mean[j] = biased(static_cast<uint32_t>(roundShift(sum, shift.mu)));
    storeWide(square, j, roundShift(squares, shift.sq));
    storeWide(cross, j, roundShift(products, shift.sq));
  }
}

}  // namespace

const uint16_t* vifLog2Table() {
  // Built on the first call; C++ makes this initialisation safe when several threads arrive
  // together.
  static const Log2Table table;
  return table.value;
}

// The edge sample itself is not repeated: with half 2, a b c d e becomes c b a b c d e d c. The
// buffer needs half writable entries on both sides, and width must exceed half or the reads leave
// the row.
void vifMirrorRow(int16_t* row, int32_t width, int half) {
  for (int f = 1; f <= half; ++f) {
    row[-f] = row[f];
    row[width - 1 + f] = row[width - 1 - f];
  }
}

void vifVerticalMean8_c(const uint8_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                        int shift, int16_t* mean) {
  verticalMean(rows, coeff, taps, width, shift, mean);
}

void vifVerticalMean16_c(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                         int32_t width, int shift, int16_t* mean) {
  verticalMean(rows, coeff, taps, width, shift, mean);
}

void vifVerticalOriginal8_c(const uint8_t* const* rows, const uint16_t* coeff, int taps,
                            int32_t width, VifShift shift, int16_t* mean, VifWideRow square) {
  verticalOriginal(rows, coeff, taps, width, shift, mean, square);
}

void vifVerticalOriginal16_c(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                             int32_t width, VifShift shift, int16_t* mean, VifWideRow square) {
  verticalOriginal(rows, coeff, taps, width, shift, mean, square);
}

void vifVerticalPair8_c(const uint8_t* const* org, const uint8_t* const* dis, const uint16_t* coeff,
                        int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square,
                        VifWideRow cross) {
  verticalPair(org, dis, coeff, taps, width, shift, mean, square, cross);
}

void vifVerticalPair16_c(const uint16_t* const* org, const uint16_t* const* dis,
                         const uint16_t* coeff, int taps, int32_t width, VifShift shift,
                         int16_t* mean, VifWideRow square, VifWideRow cross) {
  verticalPair(org, dis, coeff, taps, width, shift, mean, square, cross);
}

void vifHorizontalMean_c(const int16_t* in, const uint16_t* coeff, int taps, int32_t width,
                         uint32_t* out) {
  const int half = taps / 2;
  for (int32_t j = 0; j < width; ++j) {
    uint32_t sum = 0;  // at most 65535 * 65536
    for (int k = 0; k < taps; ++k) sum += coeff[k] * unbiased(in[j + k - half]);
    out[j] = sum;
  }
}

void vifHorizontalWide_c(VifWideInput in, const uint16_t* coeff, int taps, int32_t width,
                         uint32_t* out) {
  const int half = taps / 2;
  for (int32_t j = 0; j < width; ++j) {
    uint64_t sum = 0;
    for (int k = 0; k < taps; ++k) {
      const int32_t at = j + k - half;
      // Joins the halves back into the 32-bit value before weighting. The sum can need 48 bits,
      // but with taps summing to 65536 the rounded result fits 32 bits again.
      sum += coeff[k] * ((uint64_t{unbiased(in.hi[at])} << 16) | unbiased(in.lo[at]));
    }
    out[j] = static_cast<uint32_t>((sum + 32768) >> 16);
  }
}

void vifHorizontalDecimate_c(const int16_t* in, const uint16_t* coeff, int taps, int32_t outWidth,
                             uint16_t* out) {
  const int half = taps / 2;
  for (int32_t j = 0; j < outWidth; ++j) {
    uint32_t sum = 0;
    // The window is centred on input column 2 * j, so skipped odd columns still contribute as
    // neighbours. The mirrored margin must be in place on the left for j = 0 and on the right near
    // the end.
    for (int k = 0; k < taps; ++k) sum += coeff[k] * unbiased(in[2 * j + k - half]);
    out[j] = static_cast<uint16_t>((uint64_t{sum} + 32768) >> 16);
  }
}

void vifOriginalStatistics_c(const uint32_t* mu, const uint32_t* square, int32_t width,
                             int32_t* sigma, int64_t* denLog, int64_t* denNonLog) {
  const uint16_t* table = vifLog2Table();
  int64_t logs = 0, flat = 0;
  for (int32_t j = 0; j < width; ++j) {
    // Variance as mean of squares minus square of mean. A flat 8-bit area of value 100 gives a
    // mean row of 25600, mu = 25600 * 65536 and both terms 655360000, hence 0. Rounding can make
    // the difference slightly negative; the unsigned subtraction wraps and the cast restores the
    // sign.
    const int32_t s = static_cast<int32_t>(square[j] - roundedHighProduct(mu[j], mu[j]));
    sigma[j] = s;
    // The term is log2(1 + s / kVifSigmaNsq) in 1/2048 octaves. At s = 131072 the sum is 2^18,
    // giving 18 * 2048 - 17 * 2048 = 2048. Positions below the threshold are only counted.
    if (s >= kVifSigmaNsq)
      logs += log2Leading16(table, static_cast<uint32_t>(s) + kVifSigmaNsq) - 2048 * 17;
    else
      ++flat;
  }
  *denLog += logs;
  *denNonLog += flat;
}

void vifPairStatistics_c(const uint32_t* orgMu, const int32_t* orgSigma, const uint32_t* mu,
                         const uint32_t* square, const uint32_t* cross, int32_t width,
                         double gainLimit, VifSums* sums) {
  const uint16_t* table = vifLog2Table();
  // sigma1 is at least kVifSigmaNsq where this is added, so it does not guard against a zero
  // divisor; it belongs to the arithmetic that must match bit for bit.
  const double eps = 65536 * 1.0e-10;
  int64_t logs = 0, flat = 0;
  for (int32_t j = 0; j < width; ++j) {
    int32_t sigma2 = static_cast<int32_t>(square[j] - roundedHighProduct(mu[j], mu[j]));
    const int32_t sigma12 = static_cast<int32_t>(cross[j] - roundedHighProduct(orgMu[j], mu[j]));
    const int32_t sigma1 = orgSigma[j];
    // Clamped before the flat test, so a negative variance cannot reduce the flat sum.
    if (sigma2 < 0) sigma2 = 0;
    // Must be the same threshold as in vifOriginalStatistics_c, so that numerator and denominator
    // sort each position into the same class.
    if (sigma1 < kVifSigmaNsq) {
      flat += sigma2;
      continue;
    }
    // Without positive covariance and variance the position adds nothing here, although denLog has
    // already counted it.
    if (sigma12 <= 0 || sigma2 <= 0) continue;
    double g = sigma12 / (sigma1 + eps);
    // libvmaf converts sigma2 - g * sigma12 to int32 (x86 gives INT32_MIN
    // out of range) and clamps it at 0; the value never exceeds sigma2, so
    // a positive one always fits.
    const double residual = sigma2 - g * sigma12;
    const int32_t sv = residual > 0 ? static_cast<int32_t>(residual) : 0;
    // Capped only after the residual has used the full gain. With sigma1 = 262144, sigma12 =
    // 524288 and sigma2 = 1179648, g is about 2 and sv is 131072. A limit of 1 then gives gained =
    // 524288 against numer1 = 262144, exactly 2048; a limit of 100 gives about 2.32 octaves.
    if (g > gainLimit) g = gainLimit;
    const uint32_t numer1 = static_cast<uint32_t>(sv) + kVifSigmaNsq;
    // Can exceed 32 bits, as g * g may reach 10000. It is never below numer1, so the log term is
    // never negative, and both meet the 2^16 minimum of log2Leading16.
    const int64_t gained = static_cast<int64_t>(g * g * sigma1) + numer1;
    logs += log2Leading16(table, static_cast<uint64_t>(gained)) - log2Leading16(table, numer1);
  }
  sums->numLog += logs;
  sums->numNonLog += flat;
}

// Every pointer gets its C version first, so the table is complete whether or not the AVX2 block
// is compiled in or the flag is set.
void initVifKernels(VifKernels* k, unsigned flags) {
  k->verticalMean8 = vifVerticalMean8_c;
  k->verticalMean16 = vifVerticalMean16_c;
  k->verticalOriginal8 = vifVerticalOriginal8_c;
  k->verticalOriginal16 = vifVerticalOriginal16_c;
  k->verticalPair8 = vifVerticalPair8_c;
  k->verticalPair16 = vifVerticalPair16_c;
  k->horizontalMean = vifHorizontalMean_c;
  k->horizontalWide = vifHorizontalWide_c;
  k->horizontalDecimate = vifHorizontalDecimate_c;
  k->originalStatistics = vifOriginalStatistics_c;
  k->pairStatistics = vifPairStatistics_c;
#ifdef YUVPSNR_VIF_AVX2
  if (!(flags & kCpuAvx2)) return;
  k->verticalMean8 = vifVerticalMean8_avx2;
  k->verticalMean16 = vifVerticalMean16_avx2;
  k->verticalOriginal8 = vifVerticalOriginal8_avx2;
  k->verticalOriginal16 = vifVerticalOriginal16_avx2;
  k->verticalPair8 = vifVerticalPair8_avx2;
  k->verticalPair16 = vifVerticalPair16_avx2;
  k->horizontalMean = vifHorizontalMean_avx2;
  k->horizontalWide = vifHorizontalWide_avx2;
  k->horizontalDecimate = vifHorizontalDecimate_avx2;
  k->originalStatistics = vifOriginalStatistics_avx2;
  k->pairStatistics = vifPairStatistics_avx2;
#else
  (void)flags;
#endif
}

// Returned by value: a table already obtained keeps its kernels if the flags change afterwards.
VifKernels activeVifKernels() {
  VifKernels kernels;
  initVifKernels(&kernels, cpuFlags());
  return kernels;
}
