#include "tool/fixed_point.h"

#include <gtest/gtest.h>

#include "tool/report.h"

namespace {

std::string render(double x) {
  std::string text;
  appendFixedPoint(text, toFixedPoint(x));
  return text;
}

TEST(FixedPoint, RoundsTheBinaryProductHalfUp) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {99.99, "99.9900"},   {0.0, "0.0000"},      {0.00005, "0.0001"},   {7.00004, "7.0000"},
      // 12.34565 * 10000 is just below 123456.5 in binary; 1.23455 * 10000 is not.
      {12.34565, "12.3456"}, {1.23455, "1.2346"}, {57.16169, "57.1617"}, {200.0, "200.0000"},
      // Beyond 32-bit fixed-point integers: a bit rate of 300 Mbit/s.
      {300000.0, "300000.0000"}, {1e12, "1000000000000.0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.value), c.text) << c.value;
}

TEST(FixedPoint, AverageScalesTheSumBeforeDividing) {
  EXPECT_EQ(averageFixedPoint(3 * 57.16169, 3), 571617);
  EXPECT_EQ(averageFixedPoint(99.99 * 7, 7), 999900);
  // Taken from the unrounded values: 1.00004 and 1.00004 would print 1.0000
  // each, while 1.00006 + 1.00003 averages to 1.000045, below the half.
  EXPECT_EQ(averageFixedPoint(1.00006 + 1.00003, 2), 10000);
}

}  // namespace
