/*
 * Picks the window-figures kernel for the running CPU. Each list starts with the baseline kernel
 * and appends the AVX2 one when the build includes it and the CPU supports it; the selection takes
 * the last entry, so a preferred kernel must come later in the list.
 */
#include "measure/ssim_window.h"

template <>
size_t listWindowFiguresKernels<uint8_t>(
    WindowFiguresKernel<uint8_t> kernels[kMaxWindowFiguresKernels]) {
  size_t count = 0;
  kernels[count++] = {"c", windowFigures_c<uint8_t>};
#ifdef YUVPSNR_X86_KERNELS
  // This also checks that the OS saves the vector registers.
  if (__builtin_cpu_supports("avx2")) kernels[count++] = {"avx2", windowFigures_avx2};
#endif
  return count;
}

template <>
size_t listWindowFiguresKernels<uint16_t>(
    WindowFiguresKernel<uint16_t> kernels[kMaxWindowFiguresKernels]) {
  size_t count = 0;
  kernels[count++] = {"c", windowFigures_c<uint16_t>};
#ifdef YUVPSNR_X86_KERNELS
  if (__builtin_cpu_supports("avx2")) kernels[count++] = {"avx2", windowFigures16_avx2};
#endif
  return count;
}

template <typename Sample>
WindowFiguresFn<Sample> selectedWindowFigures() {
  // A function-local static, so the CPU is probed once per sample type, on first use.
  static const WindowFiguresFn<Sample> selected = [] {
    WindowFiguresKernel<Sample> kernels[kMaxWindowFiguresKernels];
    return kernels[listWindowFiguresKernels(kernels) - 1].function;
  }();
  return selected;
}

template WindowFiguresFn<uint8_t> selectedWindowFigures<uint8_t>();
template WindowFiguresFn<uint16_t> selectedWindowFigures<uint16_t>();
