/*
 * Builds the kernel table in layers: the portable C functions fill every entry first, so the x86
 * step may replace just those that the flags permit.
 */
#include "measure/kernels.h"

#include "base/cpu.h"
#ifdef YUVPSNR_X86_KERNELS
#include "measure/x86/kernels_x86.h"
#endif

template <typename Sample>
Kernels<Sample> initKernels(unsigned flags) {
  Kernels<Sample> kernels;
  kernels.sumSquaredErrors = sumSquaredErrors_c<Sample>;
  kernels.blockSums = blockSums_c<Sample>;
  kernels.windowFigures = windowFigures_c<Sample>;
#ifdef YUVPSNR_X86_KERNELS
  initKernelsX86(&kernels, flags);
#else
  (void)flags;
#endif
  return kernels;
}

// The template body lives here, so other files can link only to these two instantiations.
template Kernels<uint8_t> initKernels<uint8_t>(unsigned);
template Kernels<uint16_t> initKernels<uint16_t>(unsigned);

template <typename Sample>
Kernels<Sample> activeKernels() {
  return initKernels<Sample>(cpuFlags());
}

template Kernels<uint8_t> activeKernels<uint8_t>();
template Kernels<uint16_t> activeKernels<uint16_t>();

// Depends on the build alone, not on the processor it runs on.
unsigned builtCpuFlags() {
#ifdef YUVPSNR_X86_KERNELS
  return kCpuAvx2 | kCpuAvx512;
#else
  return 0;
#endif
}
