// Every sum-of-squared-errors variant of both kernel tables (8- and 16-bit
// samples), at every level this CPU has, against a per-sample sum and OR
// written out here, checkasm style: seeded random planes, every tail length,
// extremes, sums past 32 bits (8-bit) and past 2^53 (16-bit), and the bits
// of a single high sample.
#include "measure/sse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel_levels.h"

namespace {

// Two planes of width x height with their own strides, in samples; the
// samples between rows are random, so a kernel that reads them gives a wrong
// sum and, in a plane of fewer bits, wrong sample bits.
template <typename Sample>
struct PlanePair {
  int32_t width, height;
  ptrdiff_t strideA, strideB;
  std::vector<Sample> a, b;
};

// Only the last row is cut to the width: nothing follows the region's end.
size_t planeSamples(int32_t width, int32_t height, ptrdiff_t stride) {
  return static_cast<size_t>(stride) * (height - 1) + width;
}

enum class Fill { kRandom, kNear, kZero, kMaxApart, kNearlyMaxApart };

struct FillCase {
  Fill fill;
  int bitDepth;  // 8 for uint8_t; 10, 12 or 16 for uint16_t
};

std::string fillName(FillCase f) {
  const char* names[] = {"random", "near", "zero", "max apart", "nearly max apart"};
  return std::string(names[static_cast<int>(f.fill)]) + " " + std::to_string(f.bitDepth) + "-bit";
}

template <typename Sample>
PlanePair<Sample> makePair(std::mt19937& random, int32_t width, int32_t height, ptrdiff_t padA,
                           ptrdiff_t padB, FillCase f) {
  PlanePair<Sample> p{width, height, width + padA, width + padB, {}, {}};
  p.a.resize(planeSamples(width, height, p.strideA));
  p.b.resize(planeSamples(width, height, p.strideB));
  for (Sample& s : p.a) s = static_cast<Sample>(random());
  for (Sample& s : p.b) s = static_cast<Sample>(random());
  const uint32_t max = (uint32_t{1} << f.bitDepth) - 1;
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      Sample& sa = p.a[r * p.strideA + c];
      Sample& sb = p.b[r * p.strideB + c];
      uint32_t bit = random() & 1;
      switch (f.fill) {
        case Fill::kRandom:
          sa = static_cast<Sample>(sa & max);
          sb = static_cast<Sample>(sb & max);
          break;
        case Fill::kNear:
          sa = static_cast<Sample>(sa & max);
          sb = static_cast<Sample>((sa + random() % 9 - 4) & max);
          break;
        case Fill::kZero:
          sa = sb = 0;
          break;
        case Fill::kMaxApart:
          sa = static_cast<Sample>(max);
          sb = 0;
          if (random() & 1) std::swap(sa, sb);
          break;
        case Fill::kNearlyMaxApart:
          sa = static_cast<Sample>(max - bit);
          sb = static_cast<Sample>(bit);
          if (random() & 1) std::swap(sa, sb);
          break;
      }
    }
  }
  return p;
}

struct Result {
  uint64_t sum;
  uint32_t bits;
  bool operator==(const Result& o) const { return sum == o.sum && bits == o.bits; }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "sum " << r.sum << " bits 0x" << std::hex << r.bits << std::dec;
}

// The measure written out: every sample's squared difference, added in
// order, and every sample of both regions ORed together (0 for 8-bit
// samples, which are always in range), nothing between the rows.
template <typename Sample>
Result expected(const PlanePair<Sample>& p) {
  Result r = {0, 0};
  for (int32_t row = 0; row < p.height; ++row) {
    for (int32_t c = 0; c < p.width; ++c) {
      Sample a = p.a[row * p.strideA + c], b = p.b[row * p.strideB + c];
      int64_t d = int64_t{a} - b;
      r.sum += static_cast<uint64_t>(d * d);
      r.bits |= a | b;
    }
  }
  if (sizeof(Sample) == 1) r.bits = 0;
  return r;
}

// The bits start all set: a variant must overwrite them, not OR into them.
template <typename Sample>
Result run(SumSquaredErrorsFn<Sample> kernel, const PlanePair<Sample>& p) {
  uint32_t bits = ~uint32_t{0};
  uint64_t sum = kernel(p.a.data(), p.strideA, p.b.data(), p.strideB, p.width, p.height, &bits);
  return {sum, bits};
}

template <typename Sample>
std::vector<KernelVariant<SumSquaredErrorsFn<Sample>>> kernels() {
  return variantsAtEveryLevel(&Kernels<Sample>::sumSquaredErrors);
}

// gtest's seed: new each run, repeated with --gtest_random_seed=<seed>.
std::mt19937 seededRandom() {
  int seed = testing::UnitTest::GetInstance()->random_seed();
  std::printf("sse_test seed %d (repeat with --gtest_random_seed=%d)\n", seed, seed);
  testing::Test::RecordProperty("seed", seed);
  return std::mt19937(static_cast<uint32_t>(seed));
}

std::string seedTrace() {
  return "seed " + std::to_string(testing::UnitTest::GetInstance()->random_seed());
}

// 1..200 holds every tail length of 16, 32 and 64 samples at least three times.
std::vector<int32_t> sweepWidths() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 200; ++w) widths.push_back(w);
  for (int32_t w : {255, 256, 257, 1919, 1920, 1921, 4097}) widths.push_back(w);
  return widths;
}

template <typename Sample>
void expectEveryVariantMatchesOnRandomPlanes(std::mt19937& random,
                                             const std::vector<FillCase>& fills) {
  struct Strides {
    ptrdiff_t padA, padB;
  };
  const Strides strides[] = {{0, 0}, {0, 3}, {17, 0}, {1, 64}};
  for (const auto& k : kernels<Sample>()) {
    for (int32_t width : sweepWidths()) {
      for (int32_t height : {1, 2, 3, 4, 7}) {
        for (Strides s : strides) {
          for (FillCase fill : fills) {
            auto p = makePair<Sample>(random, width, height, s.padA, s.padB, fill);
            ASSERT_EQ(run(k.function, p), expected(p))
                << k.name << " " << width << "x" << height << " pads " << s.padA << "," << s.padB
                << " " << fillName(fill);
          }
        }
      }
    }
  }
}

TEST(SumSquaredErrors, EveryVariantMatchesTheSampleSumOnRandomPlanes) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  expectEveryVariantMatchesOnRandomPlanes<uint8_t>(random, {{Fill::kRandom, 8}, {Fill::kNear, 8}});
  expectEveryVariantMatchesOnRandomPlanes<uint16_t>(
      random, {{Fill::kRandom, 16}, {Fill::kRandom, 10}, {Fill::kNear, 10}, {Fill::kNear, 16}});
}

template <typename Sample>
void expectEveryVariantMatchesAtTheExtremes(std::mt19937& random,
                                            const std::vector<FillCase>& fills) {
  for (const auto& k : kernels<Sample>()) {
    for (int32_t width : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 176, 1920}) {
      for (int32_t height : {1, 5, 16}) {
        for (FillCase fill : fills) {
          auto p = makePair<Sample>(random, width, height, 0, 5, fill);
          uint64_t max = (uint64_t{1} << fill.bitDepth) - 1;
          uint32_t maxBits = sizeof(Sample) == 1 ? 0 : static_cast<uint32_t>(max);
          Result want = fill.fill == Fill::kZero       ? Result{0, 0}
                        : fill.fill == Fill::kMaxApart ? Result{max * max * width * height, maxBits}
                                                       : expected(p);
          EXPECT_EQ(run(k.function, p), want)
              << k.name << " " << width << "x" << height << " " << fillName(fill);
        }
      }
    }
  }
}

TEST(SumSquaredErrors, EveryVariantMatchesAtTheExtremes) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  expectEveryVariantMatchesAtTheExtremes<uint8_t>(
      random, {{Fill::kZero, 8}, {Fill::kMaxApart, 8}, {Fill::kNearlyMaxApart, 8}});
  expectEveryVariantMatchesAtTheExtremes<uint16_t>(random, {{Fill::kZero, 16},
                                                            {Fill::kMaxApart, 16},
                                                            {Fill::kNearlyMaxApart, 16},
                                                            {Fill::kMaxApart, 10},
                                                            {Fill::kNearlyMaxApart, 10}});
}

template <typename Sample>
void expectNothingOverAnEmptyRegion() {
  const Sample max = static_cast<Sample>(~Sample{0});
  const Sample a[4] = {0, 0, 0, 0}, b[4] = {max, max, max, max};
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{0, 1}, {0, 4}, {4, 0}, {-3, 1}, {1, -1}};
  for (const auto& k : kernels<Sample>()) {
    for (Shape s : shapes) {
      uint32_t bits = ~uint32_t{0};
      EXPECT_EQ(k.function(a, 4, b, 4, s.width, s.height, &bits), 0u)
          << k.name << " " << s.width << "x" << s.height;
      EXPECT_EQ(bits, 0u) << k.name << " " << s.width << "x" << s.height;
    }
  }
}

TEST(SumSquaredErrors, EveryVariantSumsNothingOverAnEmptyRegion) {
  expectNothingOverAnEmptyRegion<uint8_t>();
  expectNothingOverAnEmptyRegion<uint16_t>();
}

struct LargeShape {
  int32_t width, height;
  ptrdiff_t padB;
};

// Sums past what a narrower total or lane holds: the long row puts them all
// through the same lanes; the square plane goes row by row.
template <typename Sample>
void expectExactPast(std::mt19937& random, int limitBits, const std::vector<LargeShape>& shapes,
                     int bitDepth) {
  const std::vector<FillCase> fills = {{Fill::kMaxApart, bitDepth},
                                       {Fill::kNearlyMaxApart, bitDepth}};
  const uint64_t max = (uint64_t{1} << bitDepth) - 1;
  for (const auto& k : kernels<Sample>()) {
    for (LargeShape s : shapes) {
      for (FillCase fill : fills) {
        auto p = makePair<Sample>(random, s.width, s.height, 0, s.padB, fill);
        Result want = expected(p);
        ASSERT_GT(want.sum, uint64_t{1} << limitBits);
        if (fill.fill == Fill::kMaxApart) {
          ASSERT_EQ(want.sum, max * max * s.width * s.height);
        }
        EXPECT_EQ(run(k.function, p), want)
            << k.name << " " << s.width << "x" << s.height << " " << fillName(fill);
      }
    }
  }
}

TEST(SumSquaredErrors, SumsPastThirtyTwoBitsAndTwoToTheFiftyThirdStayExact) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  // 3 * 2^20 squares of 255 (and more): far past a 32-bit lane or total.
  expectExactPast<uint8_t>(random, 32, {{(3 << 20) + 37, 1, 0}, {1024, 1031, 0}}, 8);
  // 2^22 squares of 65535 (and more) reach 2^54: a double total would drop
  // low bits, a 32-bit lane would wrap many times over.
  expectExactPast<uint16_t>(random, 53, {{(1 << 22) + 37, 1, 0}, {4096, 1024, 3}}, 16);
}

// One sample above the rest in an otherwise zero region must show in the
// bits wherever it sits: first, inside a vector, in a row's tail, last row,
// either plane.
TEST(SumSquaredErrors, Every16BitVariantShowsTheBitsOfASingleSampleAnywhere) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{1, 1}, {15, 2}, {16, 3}, {17, 1}, {33, 2}, {64, 1}, {70, 3}};
  // 1024 is the first value a 10-bit plane cannot hold.
  const uint16_t values[] = {1024, 0x8000, 1};
  for (const auto& k : kernels<uint16_t>()) {
    for (Shape s : shapes) {
      auto p = makePair<uint16_t>(random, s.width, s.height, 2, 9, {Fill::kZero, 16});
      for (bool inA : {true, false}) {
        for (int32_t r = 0; r < s.height; ++r) {
          for (int32_t c = 0; c < s.width; ++c) {
            uint16_t& sample = inA ? p.a[r * p.strideA + c] : p.b[r * p.strideB + c];
            for (uint16_t value : values) {
              sample = value;
              EXPECT_EQ(run(k.function, p), (Result{uint64_t{value} * value, value}))
                  << k.name << " " << s.width << "x" << s.height << " " << value << " at " << c
                  << "," << r << " in " << (inA ? "a" : "b");
            }
            sample = 0;
          }
        }
      }
    }
  }
}

template <typename Sample>
void expectRegionSumWithAndWithoutGaps(std::mt19937& random, FillCase fill) {
  for (const auto& k : kernels<Sample>()) {
    for (int32_t width : {1, 5, 16, 64, 176, 352}) {
      for (ptrdiff_t padB : {0, 2}) {
        auto p = makePair<Sample>(random, width, 9, 0, padB, fill);
        uint32_t bits = ~uint32_t{0};
        uint64_t sum =
            regionSse(k.function, p.a.data(), p.strideA, p.b.data(), p.strideB, width, 9, &bits);
        EXPECT_EQ((Result{sum, bits}), expected(p)) << k.name << " " << width << " pad " << padB;
      }
    }
  }
}

TEST(SumSquaredErrors, RegionSumMatchesWithAndWithoutGapsBetweenRows) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  expectRegionSumWithAndWithoutGaps<uint8_t>(random, {Fill::kRandom, 8});
  expectRegionSumWithAndWithoutGaps<uint16_t>(random, {Fill::kRandom, 10});
}

}  // namespace
