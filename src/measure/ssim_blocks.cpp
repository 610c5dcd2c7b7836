/*
 * Reduces each 4x4 block of two pictures to four sums, written to separate arrays at the block's
 * index. Blocks do not overlap, and each one starts from zero.
 */
#include "measure/ssim_blocks.h"

template <typename Sample>
void blockSums_c(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                 int32_t blocks, const BlockSumsRow<Sample>& sums) {
  for (int32_t k = 0; k < blocks; ++k) {
    uint32_t s1 = 0, s2 = 0;
    SquareSum<Sample> ss = 0, s12 = 0;
    for (int r = 0; r < 4; ++r) {
      const Sample* rowA = a + r * strideA + 4 * k;
      const Sample* rowB = b + r * strideB + 4 * k;
      for (int c = 0; c < 4; ++c) {
        // Squares in SquareSum: 65535² does not fit an int.
        SquareSum<Sample> sa = rowA[c], sb = rowB[c];
        // If a is all 1 and b all 2, the block ends with s1 = 16, s2 = 32, ss = 16 * (1 + 4) = 80
        // and s12 = 32.
        s1 += rowA[c];
        s2 += rowB[c];
        ss += sa * sa + sb * sb;
        s12 += sa * sb;
      }
    }
    sums.s1[k] = s1;
    sums.s2[k] = s2;
    sums.ss[k] = ss;
    sums.s12[k] = s12;
  }
}

template void blockSums_c<uint8_t>(const uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int32_t,
                                   const BlockSumsRow<uint8_t>&);
template void blockSums_c<uint16_t>(const uint16_t*, ptrdiff_t, const uint16_t*, ptrdiff_t, int32_t,
                                    const BlockSumsRow<uint16_t>&);
