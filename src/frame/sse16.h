#pragma once

#include <cstddef>
#include <cstdint>

// Sum of squared differences over a width x height region of two planes of
// 16-bit samples (values in the low bits, any bit depth up to 16), strides in
// samples. Also ORs every sample of both regions into *sampleBits, so that the
// caller can tell a sample above the format's maximum without a second pass.
// Exact in 64 bits for up to 2^32 samples: 2^32 * 65535^2 < 2^64.
using SumSquaredErrors16Fn = uint64_t (*)(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                                          ptrdiff_t strideB, int32_t width, int32_t height,
                                          uint32_t* sampleBits);

uint64_t sumSquaredErrors16_c(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                              ptrdiff_t strideB, int32_t width, int32_t height,
                              uint32_t* sampleBits);

uint64_t sumSquaredErrors16(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                            ptrdiff_t strideB, int32_t width, int32_t height, uint32_t* sampleBits);
