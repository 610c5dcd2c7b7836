/*
 * Picks the block-sum kernel for each sample type. The list functions append variants in rising
 * order of preference, and selectedBlockSums takes the last and keeps it.
 */
#include "measure/ssim_blocks.h"

#ifdef YUVPSNR_X86_KERNELS
namespace {

// These also check that the OS saves the vector registers.
bool cpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
// Both features are required; AVX-512F alone does not list the avx512 kernels.
bool cpuHasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace
#endif

template <>
size_t listBlockSumsKernels<uint8_t>(BlockSumsKernel<uint8_t> kernels[kMaxBlockSumsKernels]) {
  size_t count = 0;
  kernels[count++] = {"c", blockSums_c<uint8_t>};
#ifdef YUVPSNR_X86_KERNELS
  if (cpuHasAvx2()) kernels[count++] = {"avx2", blockSums_avx2};
  if (cpuHasAvx512()) kernels[count++] = {"avx512", blockSums_avx512};
#endif
  return count;
}

template <>
size_t listBlockSumsKernels<uint16_t>(BlockSumsKernel<uint16_t> kernels[kMaxBlockSumsKernels]) {
  size_t count = 0;
  kernels[count++] = {"c", blockSums_c<uint16_t>};
#ifdef YUVPSNR_X86_KERNELS
  if (cpuHasAvx2()) kernels[count++] = {"avx2", blockSums16_avx2};
  if (cpuHasAvx512()) kernels[count++] = {"avx512", blockSums16_avx512};
#endif
  return count;
}

template <typename Sample>
BlockSumsFn<Sample> selectedBlockSums() {
  // Runs once per sample type, on the first call; initialization of a local static is thread-safe.
  static const BlockSumsFn<Sample> selected = [] {
    BlockSumsKernel<Sample> kernels[kMaxBlockSumsKernels];
    // The plain C entry is unconditional, so the index cannot go below 0; with AVX2 but no AVX-512
    // the count is 2 and entry 1 is avx2.
    return kernels[listBlockSumsKernels(kernels) - 1].function;
  }();
  return selected;
}

template BlockSumsFn<uint8_t> selectedBlockSums<uint8_t>();
template BlockSumsFn<uint16_t> selectedBlockSums<uint16_t>();
