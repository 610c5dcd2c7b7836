// Every 16-bit sum-of-squared-errors variant this CPU can run, called
// directly, against a per-sample sum and OR written out here, checkasm style:
// seeded random planes, every tail length, extremes, sums past 2^53 and the
// bits of a single high sample.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel_levels.h"
#include "measure/sse.h"

namespace {

// Two planes of width x height with their own strides, in samples; the
// samples between rows are random 16-bit values, so a kernel that reads them
// gives a wrong sum and, in a plane of fewer bits, wrong sample bits.
struct PlanePair {
  int32_t width, height;
  ptrdiff_t strideA, strideB;
  std::vector<uint16_t> a, b;
};

// Only the last row is cut to the width: nothing follows the region's end.
size_t planeSamples(int32_t width, int32_t height, ptrdiff_t stride) {
  return static_cast<size_t>(stride) * (height - 1) + width;
}

enum class Fill { kRandom, kNear, kZero, kMaxApart, kNearlyMaxApart };

struct FillCase {
  Fill fill;
  int bitDepth;
};

std::string fillName(FillCase f) {
  const char* names[] = {"random", "near", "zero", "max apart", "nearly max apart"};
  return std::string(names[static_cast<int>(f.fill)]) + " " + std::to_string(f.bitDepth) + "-bit";
}

PlanePair makePair(std::mt19937& random, int32_t width, int32_t height, ptrdiff_t padA,
                   ptrdiff_t padB, FillCase f) {
  PlanePair p{width, height, width + padA, width + padB, {}, {}};
  p.a.resize(planeSamples(width, height, p.strideA));
  p.b.resize(planeSamples(width, height, p.strideB));
  for (uint16_t& s : p.a) s = static_cast<uint16_t>(random());
  for (uint16_t& s : p.b) s = static_cast<uint16_t>(random());
  const uint32_t max = (uint32_t{1} << f.bitDepth) - 1;
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      uint16_t& sa = p.a[r * p.strideA + c];
      uint16_t& sb = p.b[r * p.strideB + c];
      uint32_t bit = random() & 1;
      switch (f.fill) {
        case Fill::kRandom:
          sa = static_cast<uint16_t>(sa & max);
          sb = static_cast<uint16_t>(sb & max);
          break;
        case Fill::kNear:
          sa = static_cast<uint16_t>(sa & max);
          sb = static_cast<uint16_t>((sa + random() % 9 - 4) & max);
          break;
        case Fill::kZero:
          sa = sb = 0;
          break;
        case Fill::kMaxApart:
          sa = static_cast<uint16_t>(max);
          sb = 0;
          if (random() & 1) std::swap(sa, sb);
          break;
        case Fill::kNearlyMaxApart:
          sa = static_cast<uint16_t>(max - bit);
          sb = static_cast<uint16_t>(bit);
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

// Every sample of both regions ORed together, and nothing between the rows.
uint32_t expectedBits(const PlanePair& p) {
  uint32_t bits = 0;
  for (int32_t r = 0; r < p.height; ++r) {
    for (int32_t c = 0; c < p.width; ++c) bits |= p.a[r * p.strideA + c] | p.b[r * p.strideB + c];
  }
  return bits;
}

struct Result {
  uint64_t sum;
  uint32_t bits;
  bool operator==(const Result& o) const { return sum == o.sum && bits == o.bits; }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "sum " << r.sum << " bits 0x" << std::hex << r.bits << std::dec;
}

Result expected(const PlanePair& p) { return {expectedSse(p), expectedBits(p)}; }

// The bits start all set: a variant must overwrite them, not OR into them.
Result run(SumSquaredErrorsFn<uint16_t> kernel, const PlanePair& p) {
  uint32_t bits = ~uint32_t{0};
  uint64_t sum = kernel(p.a.data(), p.strideA, p.b.data(), p.strideB, p.width, p.height, &bits);
  return {sum, bits};
}

std::vector<KernelVariant<SumSquaredErrorsFn<uint16_t>>> kernels() {
  return variantsAtEveryLevel(&Kernels<uint16_t>::sumSquaredErrors);
}

// gtest's seed: new each run, repeated with --gtest_random_seed=<seed>.
std::mt19937 seededRandom() {
  int seed = testing::UnitTest::GetInstance()->random_seed();
  std::printf("sse16_test seed %d (repeat with --gtest_random_seed=%d)\n", seed, seed);
  testing::Test::RecordProperty("seed", seed);
  return std::mt19937(static_cast<uint32_t>(seed));
}

std::string seedTrace() {
  return "seed " + std::to_string(testing::UnitTest::GetInstance()->random_seed());
}

TEST(SumSquaredErrors16, EveryVariantMatchesTheSampleSumOnRandomPlanes) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  // 1..200 holds every tail length of 16 and 32 samples at least six times.
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 200; ++w) widths.push_back(w);
  for (int32_t w : {255, 256, 257, 1919, 1920, 1921, 4097}) widths.push_back(w);
  struct Strides {
    ptrdiff_t padA, padB;
  };
  const Strides strides[] = {{0, 0}, {0, 3}, {17, 0}, {1, 64}};
  const FillCase fills[] = {
      {Fill::kRandom, 16}, {Fill::kRandom, 10}, {Fill::kNear, 10}, {Fill::kNear, 16}};
  for (const auto& k : kernels()) {
    for (int32_t width : widths) {
      for (int32_t height : {1, 2, 3, 4, 7}) {
        for (Strides s : strides) {
          for (FillCase fill : fills) {
            PlanePair p = makePair(random, width, height, s.padA, s.padB, fill);
            ASSERT_EQ(run(k.function, p), expected(p))
                << k.name << " " << width << "x" << height << " pads " << s.padA << "," << s.padB
                << " " << fillName(fill);
          }
        }
      }
    }
  }
}

TEST(SumSquaredErrors16, EveryVariantMatchesAtTheExtremes) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  const FillCase fills[] = {{Fill::kZero, 16},
                            {Fill::kMaxApart, 16},
                            {Fill::kNearlyMaxApart, 16},
                            {Fill::kMaxApart, 10},
                            {Fill::kNearlyMaxApart, 10}};
  for (const auto& k : kernels()) {
    for (int32_t width : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 176, 1920}) {
      for (int32_t height : {1, 5, 16}) {
        for (FillCase fill : fills) {
          PlanePair p = makePair(random, width, height, 0, 5, fill);
          uint64_t max = (uint64_t{1} << fill.bitDepth) - 1;
          Result want = fill.fill == Fill::kZero ? Result{0, 0}
                        : fill.fill == Fill::kMaxApart
                            ? Result{max * max * width * height, static_cast<uint32_t>(max)}
                            : expected(p);
          EXPECT_EQ(run(k.function, p), want)
              << k.name << " " << width << "x" << height << " " << fillName(fill);
        }
      }
    }
  }
}

TEST(SumSquaredErrors16, EveryVariantSumsNothingOverAnEmptyRegion) {
  const uint16_t a[4] = {0, 0, 0, 0}, b[4] = {65535, 65535, 65535, 65535};
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{0, 1}, {0, 4}, {4, 0}, {-3, 1}, {1, -1}};
  for (const auto& k : kernels()) {
    for (Shape s : shapes) {
      uint32_t bits = ~uint32_t{0};
      EXPECT_EQ(k.function(a, 4, b, 4, s.width, s.height, &bits), 0u)
          << k.name << " " << s.width << "x" << s.height;
      EXPECT_EQ(bits, 0u) << k.name << " " << s.width << "x" << s.height;
    }
  }
}

TEST(SumSquaredErrors16, SumsPastTwoToTheFiftyThirdStayExact) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  // 2^22 squares of 65535 (and more) reach 2^54: a double total would drop
  // low bits, a 32-bit lane would wrap many times over. The long row puts
  // them all through the same lanes; the square plane goes row by row.
  struct Shape {
    int32_t width, height;
    ptrdiff_t padB;
  };
  const Shape shapes[] = {{(1 << 22) + 37, 1, 0}, {4096, 1024, 3}};
  const FillCase fills[] = {{Fill::kMaxApart, 16}, {Fill::kNearlyMaxApart, 16}};
  for (const auto& k : kernels()) {
    for (Shape s : shapes) {
      for (FillCase fill : fills) {
        PlanePair p = makePair(random, s.width, s.height, 0, s.padB, fill);
        Result want = expected(p);
        ASSERT_GT(want.sum, uint64_t{1} << 53);
        if (fill.fill == Fill::kMaxApart) {
          ASSERT_EQ(want.sum, uint64_t{65535} * 65535 * s.width * s.height);
        }
        EXPECT_EQ(run(k.function, p), want)
            << k.name << " " << s.width << "x" << s.height << " " << fillName(fill);
      }
    }
  }
}

// One sample above the rest in an otherwise zero region must show in the
// bits wherever it sits: first, inside a vector, in a row's tail, last row,
// either plane.
TEST(SumSquaredErrors16, EveryVariantShowsTheBitsOfASingleSampleAnywhere) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{1, 1}, {15, 2}, {16, 3}, {17, 1}, {33, 2}, {64, 1}, {70, 3}};
  // 1024 is the first value a 10-bit plane cannot hold.
  const uint16_t values[] = {1024, 0x8000, 1};
  for (const auto& k : kernels()) {
    for (Shape s : shapes) {
      PlanePair p = makePair(random, s.width, s.height, 2, 9, {Fill::kZero, 16});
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

TEST(SumSquaredErrors16, RegionSumMatchesWithAndWithoutGapsBetweenRows) {
  std::mt19937 random = seededRandom();
  SCOPED_TRACE(seedTrace());
  for (const auto& k : kernels()) {
    for (int32_t width : {1, 5, 16, 64, 176, 352}) {
      for (ptrdiff_t padB : {0, 2}) {
        PlanePair p = makePair(random, width, 9, 0, padB, {Fill::kRandom, 10});
        uint32_t bits = ~uint32_t{0};
        uint64_t sum =
            regionSse(k.function, p.a.data(), p.strideA, p.b.data(), p.strideB, width, 9, &bits);
        EXPECT_EQ((Result{sum, bits}), expected(p)) << k.name << " " << width << " pad " << padB;
      }
    }
  }
}

}  // namespace
