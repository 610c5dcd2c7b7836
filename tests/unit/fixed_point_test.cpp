/*
 * Checks how a value becomes text with four decimals: it is scaled to ten-thousandths and rounded
 * to a whole number held in a double, and that number is then written with a point before its last
 * four digits. The first tests pin the rounding of single values and averages. The last feeds the
 * writer alone with special and random numbers and compares it with a printf-based reference.
 */
#include "report/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "report/fixed_point.h"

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
      {99.99, "99.9900"},
      {0.0, "0.0000"},
      {0.00005, "0.0001"},
      {7.00004, "7.0000"},
      // 12.34565 * 10000 is just below 123456.5 in binary; 1.23455 * 10000 is not.
      {12.34565, "12.3456"},
      {1.23455, "1.2346"},
      {57.16169, "57.1617"},
      {200.0, "200.0000"},
      // Beyond 32-bit fixed-point integers: a bit rate of 300 Mbit/s.
      {300000.0, "300000.0000"},
      {1e12, "1000000000000.0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.value), c.text) << c.value;
}

TEST(FixedPoint, AverageScalesTheSumBeforeDividing) {
  // The average 57.16169 is 571616.9 ten-thousandths, which rounds to 571617.
  EXPECT_EQ(averageFixedPoint(3 * 57.16169, 3), 571617);
  EXPECT_EQ(averageFixedPoint(99.99 * 7, 7), 999900);
  // Taken from the unrounded values: 1.00004 and 1.00004 would print 1.0000
  // each, while 1.00006 + 1.00003 averages to 1.000045, below the half.
  EXPECT_EQ(averageFixedPoint(1.00006 + 1.00003, 2), 10000);
}

}  // namespace

namespace {

// The text as first defined: "%05.0f" of q with the point before the last
// four digits.
std::string printfFixedPoint(double q) {
  // The largest finite double has 309 digits, so 400 bytes hold any value with its sign and
  // terminator.
  char digits[400];
  // Padding to five characters leaves something before the point for small values: 12.25 becomes
  // 00012 and then 0.0012. The width counts a sign, so -1 becomes -0001 and then -.0001.
  int n = std::snprintf(digits, sizeof digits, "%05.0f", q);
  if (n < 5 || !std::isfinite(q)) return digits;
  return std::string(digits, n - 4) + "." + std::string(digits + n - 4, 4);
}

TEST(FixedPoint, WritesTheDigitsPrintfWritesForEveryKindOfValue) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                9999.0,
                                10000.0,
                                99999.0,
                                1e5,
                                999900.0,
                                571617.0,
                                4503599627370495.0,
                                9007199254740991.0,
                                9007199254740992.0,
                                9007199254740994.0,
                                1e20,
                                1e300,
                                0.5,
                                12.25,
                                -1.0,
                                -123456.0,
                                INFINITY,
                                -INFINITY,
                                NAN};
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    // The shift runs from 11 to 60 and leaves 53 down to 4 random bits, so each integer fits a
    // double exactly and both short and long numbers occur.
    values.push_back(static_cast<double>(random() >> (11 + i % 50)));
  }
  for (double q : values) {
    std::string text;
    appendFixedPoint(text, q);
    EXPECT_EQ(text, printfFixedPoint(q)) << q;
  }
}

}  // namespace
