/*
 * Scalar kernels that low-pass and halve plane rows, and the table that chooses between them and
 * the SIMD ones. An output row comes by one of two routes: the decimate kernel takes all 81
 * products itself, or the row kernel leaves one double subtotal per window row and the add kernel
 * joins nine of them and rounds. Both routes read input already split into even and odd samples.
 */
#include "measure/ms_ssim_kernels.h"

#include "base/cpu.h"

const float kMsSsimLowPass[kMsSsimLowPassTaps][kMsSsimLowPassTaps] = {
    {0.000714f, -0.000450f, -0.002090f, 0.007132f, 0.016114f, 0.007132f, -0.002090f, -0.000450f,
     0.000714f},
    {-0.000450f, 0.000283f, 0.001316f, -0.004490f, -0.010146f, -0.004490f, 0.001316f, 0.000283f,
     -0.000450f},
    {-0.002090f, 0.001316f, 0.006115f, -0.020867f, -0.047149f, -0.020867f, 0.006115f, 0.001316f,
     -0.002090f},
    {0.007132f, -0.004490f, -0.020867f, 0.071207f, 0.160885f, 0.071207f, -0.020867f, -0.004490f,
     0.007132f},
    {0.016114f, -0.010146f, -0.047149f, 0.160885f, 0.363505f, 0.160885f, -0.047149f, -0.010146f,
     0.016114f},
    {0.007132f, -0.004490f, -0.020867f, 0.071207f, 0.160885f, 0.071207f, -0.020867f, -0.004490f,
     0.007132f},
    {-0.002090f, 0.001316f, 0.006115f, -0.020867f, -0.047149f, -0.020867f, 0.006115f, 0.001316f,
     -0.002090f},
    {-0.000450f, 0.000283f, 0.001316f, -0.004490f, -0.010146f, -0.004490f, 0.001316f, 0.000283f,
     -0.000450f},
    {0.000714f, -0.000450f, -0.002090f, 0.007132f, 0.016114f, 0.007132f, -0.002090f, -0.000450f,
     0.000714f},
};

void msSsimDecimate_c(const float* const even[kMsSsimLowPassTaps],
                      const float* const odd[kMsSsimLowPassTaps], int32_t width, float* out) {
  for (int32_t x = 0; x < width; ++x) {
    double sum = 0.0;
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
        // Tap u of output x is padded sample 2x + u: for x = 3, u = 5 that is P[11], held at
        // odd[v][5]. Tap 8 of the last output reads even[v][width + 3], so even rows need width +
        // 4 entries and odd rows width + 3.
        const float sample = (u & 1) ? odd[v][x + u / 2] : even[v][x + u / 2];
        // Rounded to float before it is widened; multiplying in double would give other low bits.
        const float product = sample * kMsSsimLowPass[v][u];
        sum += static_cast<double>(product);
      }
    }
    out[x] = static_cast<float>(sum);
  }
}

void msSsimLowPassRow_c(const float* even, const float* odd, int tapRow, int32_t width,
                        double* out) {
  for (int32_t x = 0; x < width; ++x) {
    double sum = 0.0;
    for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
      const float sample = (u & 1) ? odd[x + u / 2] : even[x + u / 2];
      const float product = sample * kMsSsimLowPass[tapRow][u];
      sum += static_cast<double>(product);
    }
    // Stays in double, since rounding here and again after the nine rows are added could change
    // the result.
    out[x] = sum;
  }
}

void msSsimAddRows_c(const double* const rows[kMsSsimLowPassTaps], int32_t width, float* out) {
  for (int32_t x = 0; x < width; ++x) {
    double sum = 0.0;
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) sum += rows[v][x];
    out[x] = static_cast<float>(sum);
  }
}

MsSsimKernels initMsSsimKernels(unsigned flags) {
  MsSsimKernels kernels{"c", msSsimDecimate_c, msSsimLowPassRow_c, msSsimAddRows_c};
#ifdef YUVPSNR_X86_KERNELS
  // The levels build on each other: flags with AVX-512 but not AVX2 still get the C kernels.
  if (!(flags & kCpuAvx2)) return kernels;
  kernels = {"avx2", msSsimDecimate_avx2, msSsimLowPassRow_avx2, msSsimAddRows_avx2};
  if (!(flags & kCpuAvx512)) return kernels;
  // The window-row kernels have no AVX-512 twins: the AVX2 ones serve.
  kernels.name = "avx512";
  kernels.decimate = msSsimDecimate_avx512;
#else
  (void)flags;
#endif
  return kernels;
}

const MsSsimKernels& activeMsSsimKernels() {
  // Built on the first call, which C++ makes thread-safe, then fixed for the rest of the run.
  static const MsSsimKernels kernels = initMsSsimKernels(cpuFlags());
  return kernels;
}
