#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The sums SSIM takes over each 4x4 block of an original a and a
// reconstruction b: s1 = Σa, s2 = Σb, ss = Σa² + Σb², s12 = Σab.

// Σa² + Σb² and Σab of one block: at most 32·255² < 2^21 for 8-bit samples,
// but up to 32·65535² > 2^37 for 16-bit ones.
template <typename Sample>
using SquareSum = std::conditional_t<sizeof(Sample) == 1, uint32_t, uint64_t>;

// One row of blocks, one array per sum (entry k is block k), so that a
// vector kernel stores each sum of neighbouring blocks in one go.
template <typename Sample>
struct BlockSumsRow {
  uint32_t* s1;  // at most 16·65535 < 2^20
  uint32_t* s2;
  SquareSum<Sample>* ss;
  SquareSum<Sample>* s12;
};

// Sums of `blocks` neighbouring 4x4 blocks: the 4 rows from a and b down,
// 4·blocks samples across, strides in samples. Every variant in the kernel table has this
// prototype and gives the same sums; blocks <= 0 writes nothing.
template <typename Sample>
using BlockSumsFn = void (*)(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                             int32_t blocks, const BlockSumsRow<Sample>& sums);

// The per-sample integer loop: the reference every variant must match.
// Defined for uint8_t and uint16_t.
template <typename Sample>
void blockSums_c(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                 int32_t blocks, const BlockSumsRow<Sample>& sums);
