// Built with -mavx2 and called only when the CPU has AVX2.
#include <immintrin.h>

#include "measure/ssim_blocks.h"
#include "measure/x86/kernels_x86.h"

namespace {

inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// 8-bit: 32 samples across are 8 blocks, and 32-bit lane k of a madd of
// 16-bit lanes covers bytes 4k..4k+3, block k; so every sum comes out in
// block order without a shuffle. Even and odd bytes become 16-bit lanes
// through a mask and a shift; each square or product of two 8-bit samples
// fits madd's signed 16-bit inputs.
constexpr int32_t kBlocks8 = 8;

inline void eightBlocks(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                        const BlockSumsRow<uint8_t>& sums, int32_t k) {
  const __m256i lowBytes = _mm256_set1_epi16(0xff);
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
  // Pair sums of 4 rows stay below 2^11 in 16 bits.
  __m256i pairsA = _mm256_setzero_si256(), pairsB = _mm256_setzero_si256();
  __m256i squares = _mm256_setzero_si256(), products = _mm256_setzero_si256();
  // Unrolled, GCC 12 hoists every row's madds and spills them to the stack.
#pragma GCC unroll 1
  for (int r = 0; r < 4; ++r) {
    __m256i va = load256(a + r * strideA + 4 * k);
    __m256i vb = load256(b + r * strideB + 4 * k);
    pairsA = _mm256_add_epi16(pairsA, _mm256_maddubs_epi16(va, ones8));
    pairsB = _mm256_add_epi16(pairsB, _mm256_maddubs_epi16(vb, ones8));
    __m256i evenA = _mm256_and_si256(va, lowBytes), oddA = _mm256_srli_epi16(va, 8);
    __m256i evenB = _mm256_and_si256(vb, lowBytes), oddB = _mm256_srli_epi16(vb, 8);
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(evenA, evenA));
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(oddA, oddA));
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(evenB, evenB));
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(oddB, oddB));
    products = _mm256_add_epi32(products, _mm256_madd_epi16(evenA, evenB));
    products = _mm256_add_epi32(products, _mm256_madd_epi16(oddA, oddB));
  }
  store256(sums.s1 + k, _mm256_madd_epi16(pairsA, ones16));
  store256(sums.s2 + k, _mm256_madd_epi16(pairsB, ones16));
  store256(sums.ss + k, squares);
  store256(sums.s12 + k, products);
}

}  // namespace

void blockSums_avx2(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
                    int32_t blocks, const BlockSumsRow<uint8_t>& sums) {
  if (blocks < kBlocks8) {
    blockSums_c<uint8_t>(a, strideA, b, strideB, blocks, sums);
    return;
  }
  // The last step ends at the last block, overlapping the one before it
  // (whose sums it writes again, the same): nothing past the row is read.
  for (int32_t k = 0; k < blocks; k += kBlocks8) {
    eightBlocks(a, strideA, b, strideB, sums, k + kBlocks8 <= blocks ? k : blocks - kBlocks8);
  }
}

namespace {

// 16-bit: a square reaches 65535², so products are taken whole in 64 bits
// with mul_epu32 on samples widened to 32-bit lanes. 8 samples across, two
// blocks, widen so that each 128-bit lane holds one block's row of 4.
constexpr int32_t kBlocks16 = 4;

struct TwoBlocks {
  __m256i s1, s2;   // 32-bit lanes: 4 per block
  __m256i ss, s12;  // 64-bit lanes: 2 per block
};

inline TwoBlocks twoBlockSums(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b,
                              ptrdiff_t strideB) {
  TwoBlocks sums = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                    _mm256_setzero_si256()};
#pragma GCC unroll 1
  for (int r = 0; r < 4; ++r) {
    __m256i va = _mm256_cvtepu16_epi32(load128(a + r * strideA));
    __m256i vb = _mm256_cvtepu16_epi32(load128(b + r * strideB));
    __m256i oddA = _mm256_srli_epi64(va, 32), oddB = _mm256_srli_epi64(vb, 32);
    sums.s1 = _mm256_add_epi32(sums.s1, va);
    sums.s2 = _mm256_add_epi32(sums.s2, vb);
    __m256i squaresA = _mm256_add_epi64(_mm256_mul_epu32(va, va), _mm256_mul_epu32(oddA, oddA));
    __m256i squaresB = _mm256_add_epi64(_mm256_mul_epu32(vb, vb), _mm256_mul_epu32(oddB, oddB));
    sums.ss = _mm256_add_epi64(sums.ss, _mm256_add_epi64(squaresA, squaresB));
    sums.s12 = _mm256_add_epi64(
        sums.s12, _mm256_add_epi64(_mm256_mul_epu32(va, vb), _mm256_mul_epu32(oddA, oddB)));
  }
  return sums;
}

// x holds blocks 0 and 1, y blocks 2 and 3, two 64-bit halves each: the four
// block totals in block order.
inline __m256i blockTotals64(__m256i x, __m256i y) {
  __m256i totals = _mm256_add_epi64(_mm256_unpacklo_epi64(x, y), _mm256_unpackhi_epi64(x, y));
  // totals: block 0, 2 | 1, 3.
  return _mm256_permute4x64_epi64(totals, _MM_SHUFFLE(3, 1, 2, 0));
}

inline void fourBlocks(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b, ptrdiff_t strideB,
                       const BlockSumsRow<uint16_t>& sums, int32_t k) {
  TwoBlocks x = twoBlockSums(a + 4 * k, strideA, b + 4 * k, strideB);
  TwoBlocks y = twoBlockSums(a + 4 * k + 8, strideA, b + 4 * k + 8, strideB);
  // Three horizontal adds take each block's 4 lanes to one:
  // s1 of blocks 0, 2, s2 of 0, 2 | s1 of 1, 3, s2 of 1, 3.
  __m256i counts = _mm256_hadd_epi32(_mm256_hadd_epi32(x.s1, y.s1), _mm256_hadd_epi32(x.s2, y.s2));
  counts = _mm256_permutevar8x32_epi32(counts, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  store128(sums.s1 + k, _mm256_castsi256_si128(counts));
  store128(sums.s2 + k, _mm256_extracti128_si256(counts, 1));
  store256(sums.ss + k, blockTotals64(x.ss, y.ss));
  store256(sums.s12 + k, blockTotals64(x.s12, y.s12));
}

}  // namespace

void blockSums16_avx2(const uint16_t* a, ptrdiff_t strideA, const uint16_t* b, ptrdiff_t strideB,
                      int32_t blocks, const BlockSumsRow<uint16_t>& sums) {
  if (blocks < kBlocks16) {
    blockSums_c<uint16_t>(a, strideA, b, strideB, blocks, sums);
    return;
  }
  // The last step ends at the last block, overlapping the one before it.
  for (int32_t k = 0; k < blocks; k += kBlocks16) {
    fourBlocks(a, strideA, b, strideB, sums, k + kBlocks16 <= blocks ? k : blocks - kBlocks16);
  }
}
