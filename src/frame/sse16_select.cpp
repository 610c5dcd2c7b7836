/*
 * Forwards its arguments unchanged to sumSquaredErrors16_c, so callers need not name an
 * implementation.
 */
#include "frame/sse16.h"

uint64_t sumSquaredErrors16(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                            ptrdiff_t strideB, int32_t width, int32_t height,
                            uint32_t* sampleBits) {
  return sumSquaredErrors16_c(a, strideA, b, strideB, width, height, sampleBits);
}
