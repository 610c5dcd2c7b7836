/*
 * Checks psnr() and getPSNR() against closed forms on small hand-built planes, and psnr() also
 * against a per-sample sum on seeded random ones. A Plane owns its samples and view() lends a
 * pointer into them, so the Plane must outlive the ColorComponent and keep its vector unchanged in
 * size. Results are compared exactly except where the expected figure is written to four decimals.
 */
#include "classic/psnr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The measure as defined: squares summed one by one in double precision.
double referencePsnr(const ColorComponent& a, const ColorComponent& b) {
  if (a.height <= 0) return 99.99;
  double sum = 0.0;
  for (int r = 0; r < a.height; ++r) {
    for (int c = 0; c < a.width; ++c) {
      // The size of a bounds both loops while b is stepped by its own width, so b may be wider
      // than a but not smaller.
      int d = a.data[r * a.width + c] - b.data[r * b.width + c];
      sum += static_cast<double>(d * d);
    }
  }
  // A width of 0 also ends here, as no sample was added, which keeps the division below from a
  // zero sum.
  if (sum == 0.0) return 99.99;
  return 10.0 *
         std::log10((static_cast<double>(a.width) * static_cast<double>(a.height) * 65025) / sum);
}

struct Plane {
  int width, height;
  std::vector<uint8_t> samples;
  ColorComponent view() { return ColorComponent{width, height, samples.data()}; }
};

Plane filled(int width, int height, uint8_t value) {
  return Plane{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, value)};
}

TEST(Psnr, DefinedCases) {
  struct Case {
    const char* name;
    Plane a, b;
    double expected;
    double tolerance;  // 0 for an exact result
  };
  auto withChanges = [](Plane plane, std::vector<std::pair<int, uint8_t>> changes) {
    for (auto [index, value] : changes) plane.samples[index] = value;
    return plane;
  };
  // One error of 2 and four errors of 1 both sum to 4, hence the same 10*log10(8*65025/4) =
  // 51.1411. With every sample off by 255 the ratio is 1 and its logarithm 0.
  std::vector<Case> cases = {
      {"identical", filled(4, 2, 7), filled(4, 2, 7), 99.99, 0},
      {"one sample off by 1", withChanges(filled(4, 2, 0), {{3, 1}}), filled(4, 2, 0),
       10 * std::log10(8 * 65025.0), 0},
      {"one sample off by 2", withChanges(filled(4, 2, 0), {{0, 2}}), filled(4, 2, 0), 51.1411,
       5e-5},
      {"four samples off by 1", withChanges(filled(4, 2, 9), {{0, 8}, {2, 10}, {5, 8}, {7, 10}}),
       filled(4, 2, 9), 51.1411, 5e-5},
      {"every sample off by 255", filled(5, 3, 255), filled(5, 3, 0), 0.0, 0},
      {"width 0", filled(0, 3, 0), filled(0, 3, 0), 99.99, 0},
      {"height 0", filled(4, 0, 0), filled(4, 0, 0), 99.99, 0},
  };
  for (Case& c : cases) {
    ColorComponent a = c.a.view(), b = c.b.view();
    double result = psnr(a, b);
    if (c.tolerance == 0) {
      EXPECT_EQ(result, c.expected) << c.name;
    } else {
      EXPECT_NEAR(result, c.expected, c.tolerance) << c.name;
    }
  }
  EXPECT_NEAR(10 * std::log10(8 * 65025.0), 57.1617, 5e-5);
}

TEST(Psnr, EachPlaneIsSteppedByItsOwnWidth) {
  // The 2x2 region of a against the left half of the 4x2 plane b.
  Plane a{2, 2, {10, 20, 30, 40}};
  // Row 1 of b starts at index 4, so only 41 against 40 differs. Stepping b by a's width would
  // compare row 1 with the 99s.
  Plane b{4, 2, {10, 20, 99, 99, 30, 41, 99, 99}};
  ColorComponent viewA = a.view(), viewB = b.view();
  EXPECT_EQ(psnr(viewA, viewB), 10 * std::log10(4 * 65025.0));
}

// Through the kernel this CPU selects: integer sums give the same bits.
TEST(Psnr, MatchesThePerSampleDoubleSumBitForBit) {
  std::mt19937 random(20261222);
  for (int width : {1, 2, 3, 7, 16, 33, 63, 64, 65, 176, 352, 1920}) {
    for (int height : {1, 2, 5, 144, 288}) {
      Plane a = filled(width, height, 0), b = filled(width, height, 0);
      for (size_t i = 0; i < a.samples.size(); ++i) {
        a.samples[i] = static_cast<uint8_t>(random());
        // The step is -4 to 4, but the cast wraps modulo 256: 1 with step -4 becomes 253, so large
        // differences occur too.
        b.samples[i] = static_cast<uint8_t>(a.samples[i] + (random() % 9) - 4);
      }
      ColorComponent viewA = a.view(), viewB = b.view();
      // Exact equality is fair: the largest possible sum, 1920*288*65025, is far below 2^53, so
      // the double sum loses nothing.
      EXPECT_EQ(psnr(viewA, viewB), referencePsnr(viewA, viewB)) << width << "x" << height;
    }
  }
}

TEST(GetPsnr, RecontructedPlanesSetTheRegionsPlaneByPlane) {
  YuvFrame first, second;
  createFrame(&first, 4, 2);
  createFrame(&second, 4, 2);
  for (YuvFrame* frame : {&first, &second}) {
    for (ColorComponent* plane : {&frame->y, &frame->u, &frame->v}) {
      std::fill(plane->data, plane->data + sampleCount(*plane), 0);
    }
  }
  second.y.data[5] = 1;
  double y = 0, u = 0, v = 0;
  getPSNR(y, u, v, first, second);
  EXPECT_EQ(y, 10 * std::log10(8 * 65025.0));
  EXPECT_EQ(u, 99.99);
  EXPECT_EQ(v, 99.99);
  first.v.data[1] = 255;
  getPSNR(y, u, v, first, second);
  // A 4:2:0 chroma plane of a 4x2 frame has 2 samples, so one error of 255 leaves 2*65025/65025 =
  // 2.
  EXPECT_EQ(v, 10 * std::log10(2.0));
  deleteFrame(&first);
  deleteFrame(&second);
}

}  // namespace
