// Built with -mavx512f -mavx512bw and called only when the CPU has both.
// Kept simple on purpose, as no CPU at hand runs it: the 8-bit kernel is
// the AVX2 one at twice the width, the 16-bit one finishes each block's
// lanes in scalar code.
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// unused merge source, which its own uninitialized-value warnings flag.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "measure/ssim_blocks.h"
#include "measure/x86/kernels_x86.h"

namespace {

// 64 samples across are 16 blocks; 32-bit lane k of a madd covers block k.
constexpr int32_t kBlocks8 = 16;
// 16 samples across are 4 blocks, one per 128-bit lane once widened.
constexpr int32_t kBlocks16 = 4;

}  // namespace

namespace {

inline void sixteenBlocks(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                          const BlockSumsRow<uint8_t>& sums, int32_t k) {
  const __m512i lowBytes = _mm512_set1_epi16(0xff);
  const __m512i ones8 = _mm512_set1_epi8(1), ones16 = _mm512_set1_epi16(1);
  __m512i pairsA = _mm512_setzero_si512(), pairsB = _mm512_setzero_si512();
  __m512i squares = _mm512_setzero_si512(), products = _mm512_setzero_si512();
  // Unrolled, GCC 12 hoists every row's products and spills them.
#pragma GCC unroll 1
  for (int r = 0; r < 4; ++r) {
    __m512i va = _mm512_loadu_si512(a + r * strideA + 4 * k);
    __m512i vb = _mm512_loadu_si512(b + r * strideB + 4 * k);
    pairsA = _mm512_add_epi16(pairsA, _mm512_maddubs_epi16(va, ones8));
    pairsB = _mm512_add_epi16(pairsB, _mm512_maddubs_epi16(vb, ones8));
    __m512i evenA = _mm512_and_si512(va, lowBytes), oddA = _mm512_srli_epi16(va, 8);
    __m512i evenB = _mm512_and_si512(vb, lowBytes), oddB = _mm512_srli_epi16(vb, 8);
    squares = _mm512_add_epi32(squares, _mm512_madd_epi16(evenA, evenA));
    squares = _mm512_add_epi32(squares, _mm512_madd_epi16(oddA, oddA));
    squares = _mm512_add_epi32(squares, _mm512_madd_epi16(evenB, evenB));
    squares = _mm512_add_epi32(squares, _mm512_madd_epi16(oddB, oddB));
    products = _mm512_add_epi32(products, _mm512_madd_epi16(evenA, evenB));
    products = _mm512_add_epi32(products, _mm512_madd_epi16(oddA, oddB));
  }
  _mm512_storeu_si512(sums.s1 + k, _mm512_madd_epi16(pairsA, ones16));
  _mm512_storeu_si512(sums.s2 + k, _mm512_madd_epi16(pairsB, ones16));
  _mm512_storeu_si512(sums.ss + k, squares);
  _mm512_storeu_si512(sums.s12 + k, products);
}

inline void fourBlocks(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b, ptrdiff_t strideB,
                       const BlockSumsRow<uint16_t>& sums, int32_t k) {
  __m512i s1 = _mm512_setzero_si512(), s2 = _mm512_setzero_si512();
  __m512i ss = _mm512_setzero_si512(), s12 = _mm512_setzero_si512();
  // Unrolled, GCC 12 hoists every row's products and spills them.
#pragma GCC unroll 1
  for (int r = 0; r < 4; ++r) {
    __m512i va = _mm512_cvtepu16_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + r * strideA + 4 * k)));
    __m512i vb = _mm512_cvtepu16_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + r * strideB + 4 * k)));
    __m512i oddA = _mm512_srli_epi64(va, 32), oddB = _mm512_srli_epi64(vb, 32);
    s1 = _mm512_add_epi32(s1, va);
    s2 = _mm512_add_epi32(s2, vb);
    // Whole 64-bit products: a square reaches 65535².
    ss = _mm512_add_epi64(ss, _mm512_mul_epu32(va, va));
    ss = _mm512_add_epi64(ss, _mm512_mul_epu32(oddA, oddA));
    ss = _mm512_add_epi64(ss, _mm512_mul_epu32(vb, vb));
    ss = _mm512_add_epi64(ss, _mm512_mul_epu32(oddB, oddB));
    s12 = _mm512_add_epi64(s12, _mm512_mul_epu32(va, vb));
    s12 = _mm512_add_epi64(s12, _mm512_mul_epu32(oddA, oddB));
  }
  // Lane j of 128 bits is block k + j: 4 lanes of counts, 2 of squares.
  alignas(64) uint32_t counts1[16], counts2[16];
  alignas(64) uint64_t squares[8], products[8];
  _mm512_store_si512(counts1, s1);
  _mm512_store_si512(counts2, s2);
  _mm512_store_si512(squares, ss);
  _mm512_store_si512(products, s12);
  for (int j = 0; j < kBlocks16; ++j) {
    sums.s1[k + j] = counts1[4 * j] + counts1[4 * j + 1] + counts1[4 * j + 2] + counts1[4 * j + 3];
    sums.s2[k + j] = counts2[4 * j] + counts2[4 * j + 1] + counts2[4 * j + 2] + counts2[4 * j + 3];
    sums.ss[k + j] = squares[2 * j] + squares[2 * j + 1];
    sums.s12[k + j] = products[2 * j] + products[2 * j + 1];
  }
}

}  // namespace

// Both end with a step that ends at the last block, overlapping the one
// before it (whose sums it writes again, the same): nothing past the row is
// read.
void blockSums_avx512(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                      int32_t blocks, const BlockSumsRow<uint8_t>& sums) {
  if (blocks < kBlocks8) {
    blockSums_c<uint8_t>(a, strideA, b, strideB, blocks, sums);
    return;
  }
  for (int32_t k = 0; k < blocks; k += kBlocks8) {
    sixteenBlocks(a, strideA, b, strideB, sums, k + kBlocks8 <= blocks ? k : blocks - kBlocks8);
  }
}

void blockSums16_avx512(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b, ptrdiff_t strideB,
                        int32_t blocks, const BlockSumsRow<uint16_t>& sums) {
  if (blocks < kBlocks16) {
    blockSums_c<uint16_t>(a, strideA, b, strideB, blocks, sums);
    return;
  }
  for (int32_t k = 0; k < blocks; k += kBlocks16) {
    fourBlocks(a, strideA, b, strideB, sums, k + kBlocks16 <= blocks ? k : blocks - kBlocks16);
  }
}
