#pragma once

#include <cstddef>
#include <cstdint>

// The halving step of libvmaf's MS-SSIM pyramid: the 9x9 low-pass of the
// 9/7 biorthogonal wavelet, applied at every second sample of every second
// row, the plane mirrored at its edges (x < 0 reads -1 - x, x >= W reads
// 2W - 1 - x), the 81 float products summed in double from 0.0, row of the
// window by row, and rounded to float once.

constexpr int kMsSsimLowPassTaps = 9;

// The window as libvmaf tabulates it (the two-dimensional table, which is
// not exactly the product of its one-dimensional one).
extern const float kMsSsimLowPass[kMsSsimLowPassTaps][kMsSsimLowPassTaps];

// One output row of `width` samples. Window row v reads the mirrored input
// row whose padded samples P (P[i] = row[mirror(i - 4)]) are given split:
// even[v][j] = P[2j], odd[v][j] = P[2j + 1]. So
//   out[x] = (float) Σ_v Σ_u (double)(float)(P_v[2x + u]·k[v][u]).
using MsSsimDecimateFn = void (*)(const float* const even[kMsSsimLowPassTaps],
                                  const float* const odd[kMsSsimLowPassTaps], int32_t width,
                                  float* out);

// The window taken row by row, where the order of the 81 additions cannot
// change their sum (every partial sum exact in double: see
// msSsimHalveRows): one window row's products of one input row,
//   out[x] = Σ_{u<9} (double)(float)(P[2x + u]·k[tapRow][u]), from 0.0 in u order,
// shared by the output rows that read that input row with that window row
// (the window's rows v and 8 - v are equal); then an output row from its
// nine window rows' sums, out[x] = (float) Σ_{v<9} rows[v][x], from 0.0 in
// v order.
using MsSsimLowPassRowFn = void (*)(const float* even, const float* odd, int tapRow, int32_t width,
                                    double* out);
using MsSsimAddRowsFn = void (*)(const double* const rows[kMsSsimLowPassTaps], int32_t width,
                                 float* out);

struct MsSsimKernels {
  const char* name;  // "c", "avx2", "avx512": the highest level in use
  MsSsimDecimateFn decimate;
  MsSsimLowPassRowFn lowPassRow;
  MsSsimAddRowsFn addRows;
};

MsSsimKernels initMsSsimKernels(unsigned flags);
const MsSsimKernels& activeMsSsimKernels();

void msSsimDecimate_c(const float* const even[kMsSsimLowPassTaps],
                      const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out);
void msSsimLowPassRow_c(const float* even, const float* odd, int tapRow, int32_t width,
                        double* out);
void msSsimAddRows_c(const double* const rows[kMsSsimLowPassTaps], int32_t width, float* out);
#ifdef YUVPSNR_X86_KERNELS
void msSsimLowPassRow_avx2(const float* even, const float* odd, int tapRow, int32_t width,
                           double* out);
void msSsimAddRows_avx2(const double* const rows[kMsSsimLowPassTaps], int32_t width, float* out);
void msSsimDecimate_avx2(const float* const even[kMsSsimLowPassTaps],
                         const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out);
void msSsimDecimate_avx512(const float* const even[kMsSsimLowPassTaps],
                           const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out);
#endif
