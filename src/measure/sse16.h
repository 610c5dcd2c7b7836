#pragma once

#include <cstddef>
#include <cstdint>

// Sum of squared differences over a width x height region of two planes of
// 16-bit samples (values in the low bits, any bit depth up to 16), strides in
// samples. Also ORs every sample of both regions into *sampleBits, so that the
// caller can tell a sample above the format's maximum without a second pass.
// Exact in 64 bits for up to 2^32 samples: 2^32 * 65535^2 < 2^64.
// *sampleBits is overwritten, not added to; an empty region gives 0 and 0.
// Every variant below has this prototype and gives the same sum and bits.
using SumSquaredErrors16Fn = uint64_t (*)(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                          ptrdiff_t strideB, int32_t width, int32_t height,
                                          uint32_t* sampleBits);

// The per-sample integer loop: the reference every variant must match, and
// the path of builds without SIMD kernels.
uint64_t sumSquaredErrors16_c(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                              ptrdiff_t strideB, int32_t width, int32_t height,
                              uint32_t* sampleBits);
#ifdef YUVPSNR_X86_KERNELS
uint64_t sumSquaredErrors16_avx2(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                 ptrdiff_t strideB, int32_t width, int32_t height,
                                 uint32_t* sampleBits);
uint64_t sumSquaredErrors16_avx512(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                   ptrdiff_t strideB, int32_t width, int32_t height,
                                   uint32_t* sampleBits);
#endif

struct Sse16Kernel {
  const char* name;  // "c", "avx2", "avx512"
  SumSquaredErrors16Fn function;
};
constexpr size_t kMaxSse16Kernels = 3;

// Fills kernels with the variants this build holds and this CPU can run,
// the reference first and the fastest last; returns how many.
size_t listSse16Kernels(Sse16Kernel kernels[kMaxSse16Kernels]);

// The fastest variant that this CPU can run.
SumSquaredErrors16Fn selectSumSquaredErrors16();

// The sum and sample bits through the selected variant.
uint64_t sumSquaredErrors16(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                            ptrdiff_t strideB, int32_t width, int32_t height, uint32_t* sampleBits);
