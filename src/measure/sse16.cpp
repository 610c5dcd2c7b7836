/*
 * Sums squared differences of 16-bit samples while ORing both inputs together.
 */
#include "measure/sse16.h"

uint64_t sumSquaredErrors16_c(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                              ptrdiff_t strideB, int32_t width, int32_t height,
                              uint32_t* sampleBits) {
  uint64_t sum = 0;
  uint32_t bits = 0;
  for (int32_t r = 0; r < height; ++r) {
    const uint16_t* rowA = a + r * strideA;
    const uint16_t* rowB = b + r * strideB;
    for (int32_t c = 0; c < width; ++c) {
      uint32_t sa = rowA[c], sb = rowB[c];
      // OR keeps every set bit: a single 1024 among 10-bit samples leaves a result above 1023.
      bits |= sa | sb;
      // Unsigned: 65535^2 does not fit an int.
      uint32_t d = sa > sb ? sa - sb : sb - sa;
      sum += uint64_t{d} * d;
    }
  }
  *sampleBits = bits;
  return sum;
}
