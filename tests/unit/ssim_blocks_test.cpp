// Every SSIM block-sums variant this CPU can run, called directly, against
// sums written out here, checkasm style: seeded random planes, every tail
// length, strides with random samples between the rows, extremes whose
// squares pass 32 bits, and nothing written past the last block.
#include "measure/ssim_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel_levels.h"

namespace {

// Checks the 8- and 16-bit block-sums kernels, at the levels variantsAtEveryLevel returns, against
// plain 64-bit arithmetic on blocks of 4x4 samples. makePair builds two planes, run calls one
// kernel on them with guarded output arrays, and expectedSums recomputes each block from the same
// samples. The generator is passed by reference through a whole test, so adding or reordering
// cases changes the later planes for the same seed. Two tests go without expectedSums: one
// compares with closed forms, the other passes counts of zero or less.
enum class Fill { kRandom, kNear, kZero, kBothMax, kMaxApart, kNearlyMaxApart };

// The enumerator's value is the index, so the names must stay in the order of Fill, and a new fill
// needs its name at the same position.
const char* fillName(Fill fill) {
  const char* names[] = {"random", "near", "zero", "both max", "max apart", "nearly max apart"};
  return names[static_cast<int>(fill)];
}

// Four rows of `blocks` blocks from two planes with their own strides. The
// samples between rows are random, and the buffers end at the last block of
// the last row, so that a kernel that reads past it reads outside them (an
// address-sanitizer build then stops).
template <typename Sample>
struct BlockRowPair {
  int32_t blocks;
  // Counted in samples, not bytes, as they step typed pointers and index the vectors.
  ptrdiff_t strideA, strideB;
  std::vector<Sample> a, b;
};

// Both buffers are first filled with full-range random values and then only the block samples are
// limited to the bit depth, so the gaps between rows keep bits the region cannot have: at 10 bits
// the region stops at 1023.
template <typename Sample>
BlockRowPair<Sample> makePair(std::mt19937& random, int32_t blocks, ptrdiff_t padA, ptrdiff_t padB,
                              Fill fill, int bits) {
  const int32_t width = 4 * blocks;
  BlockRowPair<Sample> p{blocks, width + padA, width + padB, {}, {}};
  // Three full strides and one bare width: 2 blocks with a pad of 17 give width 8, stride 25 and
  // 83 samples, the last one at index 3 * 25 + 7 = 82.
  p.a.resize(static_cast<size_t>(p.strideA) * 3 + width);
  p.b.resize(static_cast<size_t>(p.strideB) * 3 + width);
  const uint32_t max = (uint32_t{1} << bits) - 1;
  for (Sample& s : p.a) s = static_cast<Sample>(random());
  for (Sample& s : p.b) s = static_cast<Sample>(random());
  for (int r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      Sample& sa = p.a[r * p.strideA + c];
      Sample& sb = p.b[r * p.strideB + c];
      // Drawn for each sample whatever the fill, though only kNearlyMaxApart uses it; moving it
      // into that case would change the planes a seed gives.
      uint32_t bit = random() & 1;
      switch (fill) {
        case Fill::kRandom:
          sa = static_cast<Sample>(sa & max);
          sb = static_cast<Sample>(sb & max);
          break;
        case Fill::kNear:
          sa = static_cast<Sample>(sa & max);
          // The offset runs from -4 to 4 in unsigned arithmetic, and the mask wraps it into range:
          // at 10 bits, 2 - 4 becomes 1022.
          sb = static_cast<Sample>((sa + random() % 9 - 4) & max);
          break;
        case Fill::kZero:
          sa = sb = 0;
          break;
        case Fill::kBothMax:
          sa = sb = static_cast<Sample>(max);
          break;
        case Fill::kMaxApart:
          sa = static_cast<Sample>(max);
          sb = 0;
          // Swapping sample by sample mixes both signs of difference within a block, and the large
          // values land in both planes.
          if (random() & 1) std::swap(sa, sb);
          break;
        case Fill::kNearlyMaxApart:
          // Gives the pairs (max, 0) and (max - 1, 1), so the products are not all zero as they
          // are with kMaxApart.
          sa = static_cast<Sample>(max - bit);
          sb = static_cast<Sample>(bit);
          if (random() & 1) std::swap(sa, sb);
          break;
      }
    }
  }
  return p;
}

// One block's sums, written out; 64 bits hold every sum of 16-bit samples.
struct Sums {
  uint64_t s1, s2, ss, s12;
  bool operator==(const Sums& o) const {
    return s1 == o.s1 && s2 == o.s2 && ss == o.ss && s12 == o.s12;
  }
};

// Lets gtest print the four sums when a comparison fails, instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Sums& s) {
  return os << "{s1 " << s.s1 << ", s2 " << s.s2 << ", ss " << s.ss << ", s12 " << s.s12 << "}";
}

template <typename Sample>
Sums expectedSums(const BlockRowPair<Sample>& p, int32_t block) {
  Sums sums{0, 0, 0, 0};
  for (int r = 0; r < 4; ++r) {
    // Block 2, for example, covers columns 8 to 11 of each of the four rows.
    for (int c = 4 * block; c < 4 * block + 4; ++c) {
      // Widened before multiplying: 16-bit samples would be promoted to int, and 65535 * 65535
      // overflows a 32-bit int.
      uint64_t a = p.a[r * p.strideA + c], b = p.b[r * p.strideB + c];
      sums.s1 += a;
      sums.s2 += b;
      sums.ss += a * a + b * b;
      sums.s12 += a * b;
    }
  }
  return sums;
}

// The kernel's sums of each block, after checking that the guard entries
// past the last block still hold what they held.
template <typename Sample>
std::vector<Sums> run(BlockSumsFn<Sample> kernel, const BlockRowPair<Sample>& p) {
  constexpr int32_t kGuard = 17;
  const size_t entries = static_cast<size_t>(p.blocks) + kGuard;
  const uint32_t guard32 = 0xdeadbeef;
  // For 8-bit samples the square sums are 32 bits wide, so the cast keeps only the low half of the
  // pattern.
  const SquareSum<Sample> guardSquares = static_cast<SquareSum<Sample>>(0xfeedfacecafef00d);
  std::vector<uint32_t> s1(entries, guard32), s2(entries, guard32);
  std::vector<SquareSum<Sample>> ss(entries, guardSquares), s12(entries, guardSquares);
  kernel(p.a.data(), p.strideA, p.b.data(), p.strideB, p.blocks,
         BlockSumsRow<Sample>{s1.data(), s2.data(), ss.data(), s12.data()});
  for (size_t k = p.blocks; k < entries; ++k) {
    EXPECT_TRUE(s1[k] == guard32 && s2[k] == guard32 && ss[k] == guardSquares &&
                s12[k] == guardSquares)
        << "written past the last block, at entry " << k;
  }
  std::vector<Sums> sums(p.blocks);
  // The sums are widened to 64 bits here, so both sample types compare through the same struct.
  for (int32_t k = 0; k < p.blocks; ++k) sums[k] = {s1[k], s2[k], ss[k], s12[k]};
  return sums;
}

template <typename Sample>
std::vector<KernelVariant<BlockSumsFn<Sample>>> kernels() {
  return variantsAtEveryLevel(&Kernels<Sample>::blockSums);
}

// gtest's seed: new each run, repeated with --gtest_random_seed=<seed>.
std::mt19937 seededRandom() {
  int seed = testing::UnitTest::GetInstance()->random_seed();
  std::printf("ssim_blocks_test seed %d (repeat with --gtest_random_seed=%d)\n", seed, seed);
  testing::Test::RecordProperty("seed", seed);
  // Each call starts a new generator from the same seed, so a test run alone with that seed draws
  // the same planes as in a full run.
  return std::mt19937(static_cast<uint32_t>(seed));
}

std::string seedTrace() {
  return "seed " + std::to_string(testing::UnitTest::GetInstance()->random_seed());
}

// ASSERT_EQ needs a function returning void and leaves only this helper, so the first wrong block
// ends the sweep for this sample type.
template <typename Sample>
void expectEveryVariantMatches(std::mt19937& random, const std::vector<int32_t>& blockCounts,
                               const std::vector<std::pair<Fill, int>>& fills) {
  struct Pads {
    ptrdiff_t a, b;
  };
  // With 5 blocks, 20 samples wide, the stride pairs are 20 and 20, 20 and 23, 37 and 20, 21 and
  // 84, which shows up a kernel that mixes up the two strides.
  const Pads pads[] = {{0, 0}, {0, 3}, {17, 0}, {1, 64}};
  for (const auto& k : kernels<Sample>()) {
    for (int32_t blocks : blockCounts) {
      for (Pads pad : pads) {
        for (auto [fill, bits] : fills) {
          BlockRowPair<Sample> p = makePair<Sample>(random, blocks, pad.a, pad.b, fill, bits);
          std::vector<Sums> got = run(k.function, p);
          for (int32_t block = 0; block < blocks; ++block) {
            ASSERT_EQ(got[block], expectedSums(p, block))
                << k.name << " " << blocks << " blocks, block " << block << ", pads " << pad.a
                << "," << pad.b << ", " << fillName(fill) << " " << bits << "-bit";
          }
        }
      }
    }
  }
}

// 1..70 blocks hold every tail length of 4, 8 and 16 blocks several times.
std::vector<int32_t> blockCounts() {
  std::vector<int32_t> counts;
  for (int32_t n = 1; n <= 70; ++n) counts.push_back(n);
  // 120 and 480 blocks are rows of 480 and 1920 samples, each taken with one block fewer and one
  // more.
  for (int32_t n : {119, 120, 121, 479, 480, 481}) counts.push_back(n);
  return counts;
}

TEST(SsimBlockSums, Every8BitVariantMatchesTheWrittenOutSums) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  expectEveryVariantMatches<uint8_t>(random, blockCounts(),
                                     {{Fill::kRandom, 8},
                                      {Fill::kNear, 8},
                                      {Fill::kZero, 8},
                                      {Fill::kBothMax, 8},
                                      {Fill::kMaxApart, 8},
                                      {Fill::kNearlyMaxApart, 8}});
}

TEST(SsimBlockSums, Every16BitVariantMatchesTheWrittenOutSums) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  // At 16 bits a block's Σa² + Σb² reaches 32·65535² and Σab 16·65535²,
  // past 32 bits: a kernel that keeps them in 32-bit lanes fails here.
  expectEveryVariantMatches<uint16_t>(random, blockCounts(),
                                      {{Fill::kRandom, 10},
                                       {Fill::kNear, 10},
                                       {Fill::kRandom, 12},
                                       {Fill::kRandom, 16},
                                       {Fill::kNear, 16},
                                       {Fill::kZero, 16},
                                       {Fill::kBothMax, 16},
                                       {Fill::kMaxApart, 16},
                                       {Fill::kNearlyMaxApart, 16},
                                       {Fill::kBothMax, 10}});
}

TEST(SsimBlockSums, SixteenBitExtremesGiveTheirClosedForms) {
  std::mt19937 random = seededRandom();
  const uint64_t max = 65535;
  for (const auto& k : kernels<uint16_t>()) {
    for (int32_t blocks : {1, 4, 5, 16, 17}) {
      BlockRowPair<uint16_t> p = makePair<uint16_t>(random, blocks, 3, 0, Fill::kBothMax, 16);
      for (const Sums& s : run(k.function, p)) {
        // All 16 samples of a block are 65535 in both planes, so s1 and s2 are 1048560 and ss is
        // 137434759200, whatever the seed puts between the rows.
        EXPECT_EQ(s, (Sums{16 * max, 16 * max, 32 * max * max, 16 * max * max}))
            << k.name << " " << blocks << " blocks";
      }
    }
  }
}

// Calls the kernels directly because run sizes its vectors from the block count, which a negative
// count would break.
TEST(SsimBlockSums, EveryVariantWritesNothingForNoBlocks) {
  const uint8_t a8[4] = {1, 2, 3, 4};
  const uint16_t a16[4] = {1, 2, 3, 4};
  for (int32_t blocks : {0, -1, -8}) {
    for (const auto& k : kernels<uint8_t>()) {
      uint32_t guard[4] = {7, 7, 7, 7};
      k.function(a8, 1, a8, 1, blocks, {&guard[0], &guard[1], &guard[2], &guard[3]});
      // Four untouched entries of 7 add up to 28; a kernel that cleared one of them would leave
      // 21.
      EXPECT_EQ(guard[0] + guard[1] + guard[2] + guard[3], 28u) << k.name << " " << blocks;
    }
    for (const auto& k : kernels<uint16_t>()) {
      uint32_t counts[2] = {7, 7};
      // The square sums of 16-bit samples are 64-bit entries, so they need an array of their own.
      uint64_t squares[2] = {7, 7};
      k.function(a16, 1, a16, 1, blocks, {&counts[0], &counts[1], &squares[0], &squares[1]});
      EXPECT_EQ(counts[0] + counts[1] + squares[0] + squares[1], 28u) << k.name << " " << blocks;
    }
  }
}

}  // namespace
