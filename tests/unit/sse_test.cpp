// Every sum-of-squared-errors variant this CPU can run, called directly,
// against a per-sample sum written out here, checkasm style: seeded random
// planes, every tail length, extremes and sums past 32 bits.
#include "measure/sse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernel_levels.h"

namespace {

// Two planes of width x height with their own strides; the bytes between
// rows are random too, so a kernel that reads them gives a wrong sum.
struct PlanePair {
  int32_t width, height;
  ptrdiff_t strideA, strideB;
  std::vector<uint8_t> a, b;
};

// Only the last row is cut to the width: nothing follows the region's end.
size_t planeBytes(int32_t width, int32_t height, ptrdiff_t stride) {
  return static_cast<size_t>(stride) * (height - 1) + width;
}

enum class Fill { kRandom, kNear, kZero, kMaxApart, kNearlyMaxApart };

PlanePair makePair(std::mt19937& random, int32_t width, int32_t height, ptrdiff_t padA,
                   ptrdiff_t padB, Fill fill) {
  PlanePair p{width, height, width + padA, width + padB, {}, {}};
  p.a.resize(planeBytes(width, height, p.strideA));
  p.b.resize(planeBytes(width, height, p.strideB));
  for (uint8_t& s : p.a) s = static_cast<uint8_t>(random());
  for (uint8_t& s : p.b) s = static_cast<uint8_t>(random());
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      uint8_t& sa = p.a[r * p.strideA + c];
      uint8_t& sb = p.b[r * p.strideB + c];
      uint8_t bit = static_cast<uint8_t>(random() & 1);
      switch (fill) {
        case Fill::kRandom:
          break;
        case Fill::kNear:
          sb = static_cast<uint8_t>(sa + random() % 9 - 4);
          break;
        case Fill::kZero:
          sa = sb = 0;
          break;
        case Fill::kMaxApart:
          sa = 255, sb = 0;
          break;
        case Fill::kNearlyMaxApart:
          sa = static_cast<uint8_t>(255 - bit);
          sb = bit;
          if (random() & 1) std::swap(sa, sb);
          break;
      }
    }
  }
  return p;
}

// The measure written out: every sample's squared difference, added in order.
uint64_t expectedSse(const PlanePair& p) {
  uint64_t sum = 0;
  for (int32_t r = 0; r < p.height; ++r) {
    for (int32_t c = 0; c < p.width; ++c) {
      int64_t d = int64_t{p.a[r * p.strideA + c]} - p.b[r * p.strideB + c];
      sum += static_cast<uint64_t>(d * d);
    }
  }
  return sum;
}

// 8-bit samples are always in range: every variant must clear the bits.
uint64_t run(SumSquaredErrorsFn<uint8_t> kernel, const PlanePair& p) {
  uint32_t bits = ~uint32_t{0};
  uint64_t sum = kernel(p.a.data(), p.strideA, p.b.data(), p.strideB, p.width, p.height, &bits);
  if (bits != 0) ADD_FAILURE() << "8-bit sample bits left at 0x" << std::hex << bits;
  return sum;
}

std::vector<KernelVariant<SumSquaredErrorsFn<uint8_t>>> kernels() {
  return variantsAtEveryLevel(&Kernels<uint8_t>::sumSquaredErrors);
}

// gtest's seed: new each run, repeated with --gtest_random_seed=<seed>.
std::mt19937 seededRandom() {
  int seed = testing::UnitTest::GetInstance()->random_seed();
  std::printf("sse_test seed %d (repeat with --gtest_random_seed=%d)\n", seed, seed);
  testing::Test::RecordProperty("seed", seed);
  return std::mt19937(static_cast<uint32_t>(seed));
}

const char* fillName(Fill fill) {
  const char* names[] = {"random", "near", "zero", "255 apart", "nearly 255 apart"};
  return names[static_cast<int>(fill)];
}

TEST(SumSquaredErrors, EveryVariantMatchesTheSampleSumOnRandomPlanes) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE("seed " + std::to_string(testing::UnitTest::GetInstance()->random_seed()));
  // 1..200 holds every tail length of 32 and 64 at least three times.
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 200; ++w) widths.push_back(w);
  for (int32_t w : {255, 256, 257, 1919, 1920, 1921, 4097}) widths.push_back(w);
  struct Strides {
    ptrdiff_t padA, padB;
  };
  const Strides strides[] = {{0, 0}, {0, 3}, {17, 0}, {1, 64}};
  for (const auto& k : kernels()) {
    for (int32_t width : widths) {
      for (int32_t height : {1, 2, 3, 4, 7}) {
        for (Strides s : strides) {
          for (Fill fill : {Fill::kRandom, Fill::kNear}) {
            PlanePair p = makePair(random, width, height, s.padA, s.padB, fill);
            ASSERT_EQ(run(k.function, p), expectedSse(p))
                << k.name << " " << width << "x" << height << " pads " << s.padA << "," << s.padB
                << " " << fillName(fill);
          }
        }
      }
    }
  }
}

TEST(SumSquaredErrors, EveryVariantMatchesAtTheExtremes) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE("seed " + std::to_string(testing::UnitTest::GetInstance()->random_seed()));
  for (const auto& k : kernels()) {
    for (int32_t width : {1, 31, 32, 33, 63, 64, 65, 176, 1920}) {
      for (int32_t height : {1, 5, 16}) {
        for (Fill fill : {Fill::kZero, Fill::kMaxApart, Fill::kNearlyMaxApart}) {
          PlanePair p = makePair(random, width, height, 0, 5, fill);
          uint64_t expected = fill == Fill::kZero       ? 0
                              : fill == Fill::kMaxApart ? uint64_t{65025} * width * height
                                                        : expectedSse(p);
          EXPECT_EQ(run(k.function, p), expected)
              << k.name << " " << width << "x" << height << " " << fillName(fill);
        }
      }
    }
  }
}

TEST(SumSquaredErrors, EveryVariantSumsNothingOverAnEmptyRegion) {
  const uint8_t a[4] = {0, 0, 0, 0}, b[4] = {255, 255, 255, 255};
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{0, 1}, {0, 4}, {4, 0}, {-3, 1}, {1, -1}};
  for (const auto& k : kernels()) {
    for (Shape s : shapes) {
      uint32_t bits = ~uint32_t{0};
      EXPECT_EQ(k.function(a, 4, b, 4, s.width, s.height, &bits), 0u)
          << k.name << " " << s.width << "x" << s.height;
    }
  }
}

TEST(SumSquaredErrors, SumsPastThirtyTwoBitsStayExact) {
  std::mt19937 random = seededRandom();
  // One long row puts 3 * 2^20 squares of 255 (and more) through the same lanes,
  // far past what a 32-bit lane or total can hold; the square plane does it
  // row by row.
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{(3 << 20) + 37, 1}, {1024, 1031}};
  for (const auto& k : kernels()) {
    for (Shape s : shapes) {
      for (Fill fill : {Fill::kMaxApart, Fill::kNearlyMaxApart}) {
        PlanePair p = makePair(random, s.width, s.height, 0, 0, fill);
        uint64_t expected = expectedSse(p);
        ASSERT_GT(expected, uint64_t{1} << 32);
        if (fill == Fill::kMaxApart) {
          ASSERT_EQ(expected, uint64_t{65025} * s.width * s.height);
        }
        EXPECT_EQ(run(k.function, p), expected)
            << k.name << " " << s.width << "x" << s.height << " " << fillName(fill);
      }
    }
  }
}

TEST(SumSquaredErrors, RegionSumMatchesWithAndWithoutGapsBetweenRows) {
  std::mt19937 random = seededRandom();
  for (const auto& k : kernels()) {
    for (int32_t width : {1, 5, 64, 176, 352}) {
      for (ptrdiff_t padB : {0, 2}) {
        PlanePair p = makePair(random, width, 9, 0, padB, Fill::kRandom);
        uint32_t bits = ~uint32_t{0};
        EXPECT_EQ(
            regionSse(k.function, p.a.data(), p.strideA, p.b.data(), p.strideB, width, 9, &bits),
            expectedSse(p))
            << k.name << " " << width << " pad " << padB;
      }
    }
  }
}

}  // namespace
