#include <climits>

#include "measure/sse.h"

size_t listSseKernels(SseKernel kernels[kMaxSseKernels]) {
  size_t count = 0;
  kernels[count++] = {"c", sumSquaredErrors_c};
#ifdef YUVPSNR_X86_KERNELS
  // These also check that the OS saves the vector registers.
  if (__builtin_cpu_supports("avx2")) kernels[count++] = {"avx2", sumSquaredErrors_avx2};
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    kernels[count++] = {"avx512", sumSquaredErrors_avx512};
  }
#endif
  return count;
}

SumSquaredErrorsFn selectSumSquaredErrors() {
  SseKernel kernels[kMaxSseKernels];
  size_t count = listSseKernels(kernels);
  return kernels[count - 1].function;
}

uint64_t sumSquaredErrors(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                          int32_t width, int32_t height) {
  static const SumSquaredErrorsFn selected = selectSumSquaredErrors();
  // Rows without gaps between them are one long row to the kernel, so that
  // only the region's end pays for a partial vector.
  if (height > 1 && strideA == width && strideB == width &&
      static_cast<int64_t>(width) * height <= INT32_MAX) {
    return selected(a, strideA, b, strideB, width * height, 1);
  }
  return selected(a, strideA, b, strideB, width, height);
}
