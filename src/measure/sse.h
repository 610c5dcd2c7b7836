#pragma once

#include <cstddef>
#include <cstdint>

// Sum of squared differences over a width x height region of two 8-bit
// planes with their own row strides. Exact in 64 bits for any region that
// fits a 32-bit plane (at most 2^31 * 255^2 < 2^47). Every variant below has
// this prototype and gives the same sum.
using SumSquaredErrorsFn = uint64_t (*)(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                                        ptrdiff_t strideB, int32_t width, int32_t height);

// The per-sample integer loop: the reference every variant must match, and
// the path of builds without SIMD kernels.
uint64_t sumSquaredErrors_c(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                            ptrdiff_t strideB, int32_t width, int32_t height);
#ifdef YUVPSNR_X86_KERNELS
uint64_t sumSquaredErrors_avx2(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                               ptrdiff_t strideB, int32_t width, int32_t height);
uint64_t sumSquaredErrors_avx512(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                                 ptrdiff_t strideB, int32_t width, int32_t height);
#endif

struct SseKernel {
  const char* name;  // "c", "avx2", "avx512"
  SumSquaredErrorsFn function;
};
constexpr size_t kMaxSseKernels = 3;

// Fills kernels with the variants this build holds and this CPU can run,
// the reference first and the fastest last; returns how many.
size_t listSseKernels(SseKernel kernels[kMaxSseKernels]);

// The fastest variant that this CPU can run.
SumSquaredErrorsFn selectSumSquaredErrors();

// The sum through the selected variant.
uint64_t sumSquaredErrors(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                          int32_t width, int32_t height);
