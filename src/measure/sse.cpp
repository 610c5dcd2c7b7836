#include "measure/sse.h"

uint64_t sumSquaredErrors_c(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b,
                            ptrdiff_t strideB, int32_t width, int32_t height) {
  uint64_t sum = 0;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* rowA = a + r * strideA;
    const uint8_t* rowB = b + r * strideB;
    for (int32_t c = 0; c < width; ++c) {
      int d = static_cast<int>(rowA[c]) - static_cast<int>(rowB[c]);
      sum += static_cast<uint32_t>(d * d);
    }
  }
  return sum;
}
