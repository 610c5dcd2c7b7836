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

struct MsSsimKernels {
  const char* name;  // "c", "avx2", "avx512": the highest level in use
  MsSsimDecimateFn decimate;
};

MsSsimKernels initMsSsimKernels(unsigned flags);
const MsSsimKernels& activeMsSsimKernels();

void msSsimDecimate_c(const float* const even[kMsSsimLowPassTaps],
                      const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out);
#ifdef YUVPSNR_X86_KERNELS
void msSsimDecimate_avx2(const float* const even[kMsSsimLowPassTaps],
                         const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out);
void msSsimDecimate_avx512(const float* const even[kMsSsimLowPassTaps],
                           const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out);
#endif
