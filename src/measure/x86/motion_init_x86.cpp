// Compiled for the baseline instruction set: it only stores pointers, and
// runs on any x86-64 before the flags are known to hold.
#include "base/cpu.h"
#include "measure/x86/motion_x86.h"

void initMotionKernelsX86(MotionKernels* kernels, unsigned flags) {
  if (!(flags & kCpuAvx2)) return;
  kernels->sad8 = motionSad8_avx2;
  kernels->sad16 = motionSad16_avx2;

  if (!(flags & kCpuAvx512)) return;
  kernels->sad8 = motionSad8_avx512;
  kernels->sad16 = motionSad16_avx512;
}
