#include <climits>

#include "measure/sse16.h"

size_t listSse16Kernels(Sse16Kernel kernels[kMaxSse16Kernels]) {
  size_t count = 0;
  kernels[count++] = {"c", sumSquaredErrors16_c};
#ifdef YUVPSNR_X86_KERNELS
  // These also check that the OS saves the vector registers.
  if (__builtin_cpu_supports("avx2")) kernels[count++] = {"avx2", sumSquaredErrors16_avx2};
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    kernels[count++] = {"avx512", sumSquaredErrors16_avx512};
  }
#endif
  return count;
}

SumSquaredErrors16Fn selectSumSquaredErrors16() {
  Sse16Kernel kernels[kMaxSse16Kernels];
  size_t count = listSse16Kernels(kernels);
  return kernels[count - 1].function;
}

uint64_t sumSquaredErrors16(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                            ptrdiff_t strideB, int32_t width, int32_t height,
                            uint32_t* sampleBits) {
  static const SumSquaredErrors16Fn selected = selectSumSquaredErrors16();
  // Rows without gaps between them are one long row to the kernel, so that
  // only the region's end pays for a partial vector.
  if (height > 1 && strideA == width && strideB == width &&
      static_cast<int64_t>(width) * height <= INT32_MAX) {
    return selected(a, strideA, b, strideB, width * height, 1, sampleBits);
  }
  return selected(a, strideA, b, strideB, width, height, sampleBits);
}
