// Compiled for the baseline instruction set: it only stores pointers, and
// runs on any x86-64 before the flags are known to hold.
#include "base/cpu.h"
#include "measure/x86/kernels_x86.h"

void initKernelsX86(Kernels<uint8_t>* kernels, unsigned flags) {
  if (!(flags & kCpuAvx2)) return;
  kernels->sumSquaredErrors = sumSquaredErrors_avx2;
  kernels->blockSums = blockSums_avx2;
  kernels->windowFigures = windowFigures_avx2;

  if (!(flags & kCpuAvx512)) return;
  kernels->sumSquaredErrors = sumSquaredErrors_avx512;
  kernels->blockSums = blockSums_avx512;
}

void initKernelsX86(Kernels<uint16_t>* kernels, unsigned flags) {
  if (!(flags & kCpuAvx2)) return;
  kernels->sumSquaredErrors = sumSquaredErrors16_avx2;
  kernels->blockSums = blockSums16_avx2;
  kernels->windowFigures = windowFigures16_avx2;

  if (!(flags & kCpuAvx512)) return;
  kernels->sumSquaredErrors = sumSquaredErrors16_avx512;
  kernels->blockSums = blockSums16_avx512;
}
