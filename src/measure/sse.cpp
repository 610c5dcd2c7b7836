/*
 * Adds up squared sample differences row by row and, for 16-bit samples, gathers the bits in use.
 * Both results build in locals, so the output is written once, even for an empty region.
 */
#include "measure/sse.h"

template <typename Sample>
uint64_t sumSquaredErrors_c(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                            int32_t width, int32_t height, uint32_t* sampleBits) {
  uint64_t sum = 0;
  uint32_t bits = 0;
  for (int32_t r = 0; r < height; ++r) {
    const Sample* rowA = a + r * strideA;
    const Sample* rowB = b + r * strideB;
    for (int32_t c = 0; c < width; ++c) {
      uint32_t sa = rowA[c], sb = rowB[c];
      bits |= sa | sb;
      // Unsigned: 65535^2 does not fit an int.
      uint32_t d = sa > sb ? sa - sb : sb - sa;
      sum += uint64_t{d} * d;
    }
  }
  // 8-bit samples are always in range.
  *sampleBits = sizeof(Sample) == 1 ? 0 : bits;
  return sum;
}

// The template body is visible only here, so other files can link just these two sample types.
template uint64_t sumSquaredErrors_c<uint8_t>(const uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t,
                                              int32_t, int32_t, uint32_t*);
template uint64_t sumSquaredErrors_c<uint16_t>(const uint16_t*, ptrdiff_t, const uint16_t*,
                                               ptrdiff_t, int32_t, int32_t, uint32_t*);
