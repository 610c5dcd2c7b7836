#pragma once

#include <cstddef>
#include <cstdint>

// Sum of squared differences over a width x height region of two 8-bit
// planes with their own row strides. Exact in 64 bits for any region that
// fits a 32-bit plane (at most 2^31 * 255^2 < 2^47).
uint64_t sumSquaredErrors(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                          ptrdiff_t strideB, int32_t width, int32_t height);
