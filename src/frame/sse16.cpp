/*
 * Scalar loop that gathers the squared error and the sample bits in one pass.
 */
#include "frame/sse16.h"

uint64_t sumSquaredErrors16_c(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                              ptrdiff_t strideB, int32_t width, int32_t height,
                              uint32_t* sampleBits) {
  uint64_t sum = 0;
  uint32_t bits = 0;
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      uint32_t x = a[r * strideA + c], y = b[r * strideB + c];
      int64_t d = int64_t{x} - int64_t{y};
      sum += static_cast<uint64_t>(d * d);
      // A 10-bit maximum, 1023, is all ones, so the OR exceeds it exactly when some sample does.
      bits |= x | y;
    }
  }
  *sampleBits = bits;
  return sum;
}
