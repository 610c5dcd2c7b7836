#pragma once

// The row kernels of integer VIF. Every value is an exact integer (the one
// double step, the gain g, is done per position in libvmaf's order at every
// level), so each level must give the C results bit for bit.
//
// Filters are libvmaf's symmetric integer taps (odd count, coefficients
// summing to 65536). A vertical kernel gets one row pointer per tap, the
// caller having mirrored them at the top and bottom; a horizontal kernel
// reads taps/2 mirrored values before in[0] and after in[width - 1], which
// the caller writes (vifMirrorRow).
//
// The vertical sums of squares and products are 32-bit values kept as two
// 16-bit halves (VifWideRow), so that every horizontal sum is a sum of
// 16-bit values times 16-bit taps. The rows between the two passes hold
// each 16-bit value v as v - 32768 in an int16_t (v with its top bit
// flipped): the signed words that madd multiplies.

#include <cstdint>

#include "measure/vif.h"

// libvmaf's filters per scale and their widths (integer_vif.h,
// vif_filter1d_table; BSD-2-Clause-Patent): Gaussian windows quantised to
// 16 bits, each summing to 65536.
extern const uint16_t kVifFilter[kVifScales][17];
extern const int kVifFilterTaps[kVifScales];

// round(log2(i) * 2048) for i in 32767..65535 (entries below are 0), as
// libvmaf's log_generate() builds it (in float).
const uint16_t* vifLog2Table();

// sigma_nsq: the noise variance, 2 in 8-bit units (16.16).
constexpr int32_t kVifSigmaNsq = 65536 << 1;

// Shifts of the vertical pass, rounded: the mean by mu (the depth at scale
// 0, else 16), the squares and products by sq (2 * (depth - 8) at scale 0,
// else 16; 0 keeps them as they are).
struct VifShift {
  int mu = 16;
  int sq = 16;
};

// A row of 32-bit values x as (x >> 16) - 32768 and (x & 0xffff) - 32768.
struct VifWideRow {
  int16_t* hi;
  int16_t* lo;
};
struct VifWideInput {
  const int16_t* hi;
  const int16_t* lo;
};

struct VifKernels {
  // Vertical filter of the samples alone, for the next scale:
  // mean = ((sum c*x + round) >> shift) - 32768.
  void (*verticalMean8)(const uint8_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                        int shift, int16_t* mean);
  void (*verticalMean16)(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                         int32_t width, int shift, int16_t* mean);
  // Vertical filter of the original: its mean and its squares.
  void (*verticalOriginal8)(const uint8_t* const* rows, const uint16_t* coeff, int taps,
                            int32_t width, VifShift shift, int16_t* mean, VifWideRow square);
  void (*verticalOriginal16)(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                             int32_t width, VifShift shift, int16_t* mean, VifWideRow square);
  // Vertical filter of a reconstruction (dis): its mean, its squares and its
  // products with the original (org).
  void (*verticalPair8)(const uint8_t* const* org, const uint8_t* const* dis, const uint16_t* coeff,
                        int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square,
                        VifWideRow cross);
  void (*verticalPair16)(const uint16_t* const* org, const uint16_t* const* dis,
                         const uint16_t* coeff, int taps, int32_t width, VifShift shift,
                         int16_t* mean, VifWideRow square, VifWideRow cross);
  // Horizontal sums of means, kept unshifted: out = sum c*in.
  void (*horizontalMean)(const int16_t* in, const uint16_t* coeff, int taps, int32_t width,
                         uint32_t* out);
  // Horizontal sums of squares or products: out = (sum c*in + 32768) >> 16.
  void (*horizontalWide)(VifWideInput in, const uint16_t* coeff, int taps, int32_t width,
                         uint32_t* out);
  // Horizontal filter at the even positions, the next scale's samples:
  // out[j] = (sum c*in[2j + k - taps/2] + 32768) >> 16.
  void (*horizontalDecimate)(const int16_t* in, const uint16_t* coeff, int taps, int32_t outWidth,
                             uint16_t* out);
  // The original's variance from its filtered mean and squares, and the
  // denominator terms it alone decides (added to *denLog, *denNonLog).
  void (*originalStatistics)(const uint32_t* mu, const uint32_t* square, int32_t width,
                             int32_t* sigma, int64_t* denLog, int64_t* denNonLog);
  // The numerator terms of a reconstruction (added to sums->numLog,
  // sums->numNonLog).
  void (*pairStatistics)(const uint32_t* orgMu, const int32_t* orgSigma, const uint32_t* mu,
                         const uint32_t* square, const uint32_t* cross, int32_t width,
                         double gainLimit, VifSums* sums);
};

// The C versions, then the AVX2 and AVX-512 ones while flags hold them.
void initVifKernels(VifKernels* kernels, unsigned flags);
// initVifKernels(cpuFlags()): a mask set later is followed.
VifKernels activeVifKernels();

// Writes the taps/2 mirrored values on each side of row[0..width-1]
// (row[-f] = row[f], row[width-1+f] = row[width-1-f]), as libvmaf pads.
void vifMirrorRow(int16_t* row, int32_t width, int half);

void vifVerticalMean8_c(const uint8_t* const* rows, const uint16_t* coeff, int taps, int32_t width,
                        int shift, int16_t* mean);
void vifVerticalMean16_c(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                         int32_t width, int shift, int16_t* mean);
void vifVerticalOriginal8_c(const uint8_t* const* rows, const uint16_t* coeff, int taps,
                            int32_t width, VifShift shift, int16_t* mean, VifWideRow square);
void vifVerticalOriginal16_c(const uint16_t* const* rows, const uint16_t* coeff, int taps,
                             int32_t width, VifShift shift, int16_t* mean, VifWideRow square);
void vifVerticalPair8_c(const uint8_t* const* org, const uint8_t* const* dis, const uint16_t* coeff,
                        int taps, int32_t width, VifShift shift, int16_t* mean, VifWideRow square,
                        VifWideRow cross);
void vifVerticalPair16_c(const uint16_t* const* org, const uint16_t* const* dis,
                         const uint16_t* coeff, int taps, int32_t width, VifShift shift,
                         int16_t* mean, VifWideRow square, VifWideRow cross);
void vifHorizontalMean_c(const int16_t* in, const uint16_t* coeff, int taps, int32_t width,
                         uint32_t* out);
void vifHorizontalWide_c(VifWideInput in, const uint16_t* coeff, int taps, int32_t width,
                         uint32_t* out);
void vifHorizontalDecimate_c(const int16_t* in, const uint16_t* coeff, int taps, int32_t outWidth,
                             uint16_t* out);
void vifOriginalStatistics_c(const uint32_t* mu, const uint32_t* square, int32_t width,
                             int32_t* sigma, int64_t* denLog, int64_t* denNonLog);
void vifPairStatistics_c(const uint32_t* orgMu, const int32_t* orgSigma, const uint32_t* mu,
                         const uint32_t* square, const uint32_t* cross, int32_t width,
                         double gainLimit, VifSums* sums);

#ifdef YUVPSNR_VIF_AVX2
#define VIF_DECLARE_LEVEL(level)                                                                  \
  void vifVerticalMean8_##level(const uint8_t* const*, const uint16_t*, int, int32_t, int,        \
                                int16_t*);                                                        \
  void vifVerticalMean16_##level(const uint16_t* const*, const uint16_t*, int, int32_t, int,      \
                                 int16_t*);                                                       \
  void vifVerticalOriginal8_##level(const uint8_t* const*, const uint16_t*, int, int32_t,         \
                                    VifShift, int16_t*, VifWideRow);                              \
  void vifVerticalOriginal16_##level(const uint16_t* const*, const uint16_t*, int, int32_t,       \
                                     VifShift, int16_t*, VifWideRow);                             \
  void vifVerticalPair8_##level(const uint8_t* const*, const uint8_t* const*, const uint16_t*,    \
                                int, int32_t, VifShift, int16_t*, VifWideRow, VifWideRow);        \
  void vifVerticalPair16_##level(const uint16_t* const*, const uint16_t* const*, const uint16_t*, \
                                 int, int32_t, VifShift, int16_t*, VifWideRow, VifWideRow);       \
  void vifHorizontalMean_##level(const int16_t*, const uint16_t*, int, int32_t, uint32_t*);       \
  void vifHorizontalWide_##level(VifWideInput, const uint16_t*, int, int32_t, uint32_t*);         \
  void vifHorizontalDecimate_##level(const int16_t*, const uint16_t*, int, int32_t, uint16_t*);   \
  void vifOriginalStatistics_##level(const uint32_t*, const uint32_t*, int32_t, int32_t*,         \
                                     int64_t*, int64_t*);                                         \
  void vifPairStatistics_##level(const uint32_t*, const int32_t*, const uint32_t*,                \
                                 const uint32_t*, const uint32_t*, int32_t, double, VifSums*);
VIF_DECLARE_LEVEL(avx2)
#undef VIF_DECLARE_LEVEL
#endif
