#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

// Sum of squared differences over a width x height region of two planes of
// samples with their own row strides (in samples). 8-bit samples are always
// in range: *sampleBits is set to 0. Samples of up to 16 bits (value in the
// low bits) are also ORed into *sampleBits, so that the caller can tell a
// sample above the format's maximum without a second pass. Exact in 64 bits
// for up to 2^32 samples: 2^32 * 65535^2 < 2^64. *sampleBits is overwritten,
// not added to; an empty region gives 0 and 0. Every variant in the kernel
// table has this prototype and gives the same sum and bits.
template <typename Sample>
using SumSquaredErrorsFn = uint64_t (*)(const Sample* a, ptrdiff_t strideA, const Sample* b,
                                        ptrdiff_t strideB, int32_t width, int32_t height,
                                        uint32_t* sampleBits);

// The per-sample integer loop: the reference every variant must match.
// Defined for uint8_t and uint16_t.
template <typename Sample>
uint64_t sumSquaredErrors_c(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                            int32_t width, int32_t height, uint32_t* sampleBits);

// The sum through kernel; rows without gaps between them are one long row to
// it, so that only the region's end pays for a partial vector.
template <typename Sample>
inline uint64_t regionSse(SumSquaredErrorsFn<Sample> kernel, const Sample* a, ptrdiff_t strideA,
                          const Sample* b, ptrdiff_t strideB, int32_t width, int32_t height,
                          uint32_t* sampleBits) {
  if (height > 1 && strideA == width && strideB == width &&
      static_cast<int64_t>(width) * height <= INT32_MAX) {
    return kernel(a, strideA, b, strideB, width * height, 1, sampleBits);
  }
  return kernel(a, strideA, b, strideB, width, height, sampleBits);
}
