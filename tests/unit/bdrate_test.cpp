// The BD-rate pieces on cases worked out by hand: PCHIP's slopes and pieces,
// the exact integrals, the least-squares cubic, BD figures of curves that
// differ in a known way, and figures of published curve pairs computed
// outside this project.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bdrate/bd_delta.h"
#include "bdrate/bd_table.h"
#include "bdrate/cubic_fit.h"
#include "bdrate/number_text.h"
#include "bdrate/pchip.h"
#include "bdrate/rd_input.h"
#include "bdrate/rd_text_reader.h"
#include "plot/svg_writer.h"

namespace {

using Values = std::vector<double>;

const std::vector<RdRow> kPsnrRows = bdRows({});

// An RD curve from (rate, Y) pairs; U and V lie 2 and 3 dB above Y.
RdCurve lumaCurve(const std::vector<std::pair<double, double>>& points) {
  RdCurve curve;
  curve.path = "curve";
  for (const auto& [rate, y] : points) {
    RdPoint point;
    point.rate = rate;
    point.value = {y, y + 2, y + 3, combinedPsnr(y, y + 2, y + 3)};
    point.has.assign(kRdPlanes, 1);
    point.origin = "point " + std::to_string(curve.points.size());
    curve.points.push_back(point);
  }
  validateRdCurve(&curve);
  return curve;
}

TEST(Pchip, SlopesOfHandWorkedCases) {
  struct Case {
    const char* name;
    Values x, y, slopes;
  };
  const Case cases[] = {
      // Secants 2, 2, 2: every slope is the line's.
      {"straight line", {0, 1, 3, 4}, {1, 3, 7, 9}, {2, 2, 2, 2}},
      // Secants 1, 0, 1, 1: zero where a secant is zero; the end formula
      // gives (3 * 1 - 0) / 2 at the left, (3 * 1 - 1) / 2 at the right.
      {"flat piece", {0, 1, 2, 3, 4}, {0, 1, 1, 2, 3}, {1.5, 0, 0, 1, 1}},
      // Secants 1, -5: the end formula's (3 + 5) / 2 = 4 is held at 3 * 1,
      // the turn gets 0, the right end (3 * -5 - 1) / 2 = -8 stays.
      {"end clamped to three secants", {0, 1, 2}, {0, 1, -4}, {3, 0, -8}},
      // Secants 1, 5: the left end formula gives (3 - 5) / 2 < 0, against the
      // secant's sign, so 0; inside, (3 + 3) / (3 / 1 + 3 / 5) = 5/3; the
      // right end (3 * 5 - 1) / 2 = 7.
      {"end of the wrong sign", {0, 1, 2}, {0, 1, 6}, {0, 5.0 / 3, 7}},
      // Unequal steps 1 and 2, secants 1 and 0.5: inside
      // (w1 + w2) / (w1 / 1 + w2 / 0.5) with w1 = 5, w2 = 4 is 9/13; the ends
      // ((2 + 2) * 1 - 0.5) / 3 and ((4 + 1) * 0.5 - 2 * 1) / 3.
      {"weighted harmonic mean", {0, 1, 3}, {0, 1, 2}, {3.5 / 3, 9.0 / 13, 0.5 / 3}},
      {"two points", {1, 3}, {5, 1}, {-2, -2}},
  };
  for (const Case& c : cases) {
    Values slopes = pchipSlopes(c.x, c.y);
    ASSERT_EQ(slopes.size(), c.slopes.size()) << c.name;
    for (size_t k = 0; k < slopes.size(); ++k) {
      EXPECT_NEAR(slopes[k], c.slopes[k], 1e-15) << c.name << ", point " << k;
    }
  }
}

TEST(Pchip, InterpolatesAndIntegratesExactly) {
  // The straight line y = 2x + 1 comes back as itself.
  PiecewiseCubic line = pchipInterpolant({0, 1, 3, 4}, {1, 3, 7, 9});
  for (double x : {0.0, 0.25, 1.0, 2.2, 3.9, 4.0})
    EXPECT_NEAR(evaluateCubic(line, x), 2 * x + 1, 1e-14);
  // The integral of 2x + 1 over [0.5, 3.5] is [x^2 + x] = 15.75 - 0.75.
  EXPECT_NEAR(integrateCubic(line, 0.5, 3.5), 15.0, 1e-13);

  // The flat piece stays flat: on [1, 2] the value is 1, its area 1.
  PiecewiseCubic flat = pchipInterpolant({0, 1, 2, 3, 4}, {0, 1, 1, 2, 3});
  for (double x : {1.0, 1.3, 1.5, 2.0}) EXPECT_DOUBLE_EQ(evaluateCubic(flat, x), 1.0);
  EXPECT_DOUBLE_EQ(integrateCubic(flat, 1, 2), 1.0);

  // A cubic Hermite piece of width h has the area h (y0 + y1) / 2 +
  // h^2 (d0 - d1) / 12; summed over the pieces with the slopes above.
  Values x = {30, 31.5, 34, 38, 39}, y = {2.1, 2.5, 2.6, 3.4, 3.45};
  Values d = pchipSlopes(x, y);
  PiecewiseCubic curve = pchipInterpolant(x, y);
  double area = 0;
  for (size_t k = 0; k + 1 < x.size(); ++k) {
    double h = x[k + 1] - x[k];
    area += h * (y[k] + y[k + 1]) / 2 + h * h * (d[k] - d[k + 1]) / 12;
    EXPECT_NEAR(evaluateCubic(curve, x[k]), y[k], 1e-15);
  }
  EXPECT_NEAR(integrateCubic(curve, 30, 39), area, 1e-13);
  // Part of a piece: Simpson's rule is exact for a cubic.
  double a = 34.5, b = 37.25, m = (a + b) / 2;
  double simpson =
      (b - a) / 6 *
      (evaluateCubic(curve, a) + 4 * evaluateCubic(curve, m) + evaluateCubic(curve, b));
  EXPECT_NEAR(integrateCubic(curve, a, b), simpson, 1e-13);
  // Across pieces the parts add up.
  EXPECT_NEAR(integrateCubic(curve, 31, 38.5),
              integrateCubic(curve, 31, 34) + integrateCubic(curve, 34, 38.5), 1e-13);
}

TEST(CubicFit, KnownCubicAndLeastSquares) {
  // Points of y = x^3 - 2x^2 + 3 near 40 dB, as PSNR values lie: the fit is
  // the cubic itself, through 4 points or 6.
  auto cubic = [](double x) { return x * x * x - 2 * x * x + 3; };
  for (Values x : {Values{38, 39.5, 41, 44}, Values{36, 37, 38.5, 40, 41, 43}}) {
    Values y;
    for (double v : x) y.push_back(cubic(v));
    PiecewiseCubic fit = cubicFit(x, y);
    for (double v : {36.0, 38.2, 40.7, 43.0}) {
      if (v >= x.front()) {
        EXPECT_NEAR(evaluateCubic(fit, v), cubic(v), 1e-8) << v;
      }
    }
    // The antiderivative x^4/4 - 2x^3/3 + 3x from 38.5 to 41.
    auto primitive = [](double v) { return v * v * v * v / 4 - 2 * v * v * v / 3 + 3 * v; };
    EXPECT_NEAR(integrateCubic(fit, 38.5, 41), primitive(41) - primitive(38.5), 1e-7);
  }
  // y = x^4 on -2..2 has no cubic through it; least squares gives
  // -72/35 + 31/7 x^2 (odd terms vanish by symmetry; the normal equations
  // 5a + 10c = 34 and 10a + 34c = 130).
  PiecewiseCubic quartic = cubicFit({-2, -1, 0, 1, 2}, {16, 1, 0, 1, 16});
  for (double x : {-2.0, -0.5, 0.0, 1.0, 1.5}) {
    EXPECT_NEAR(evaluateCubic(quartic, x), -72.0 / 35 + 31.0 / 7 * x * x, 1e-13) << x;
  }
  EXPECT_NEAR(integrateCubic(quartic, -2, 2), -72.0 / 35 * 4 + 31.0 / 21 * 16, 1e-13);
}

TEST(BdDelta, CurvesThatDifferInAKnownWay) {
  const BdMethod methods[] = {BdMethod::kPchip, BdMethod::kCubic};
  // PSNR = 10 log10(rate) + 5, a straight line; and the shape of real curves.
  auto onLine = [](double rate) { return std::make_pair(rate, 10 * std::log10(rate) + 5); };
  RdCurve line = lumaCurve({onLine(100), onLine(200), onLine(400), onLine(800)});
  RdCurve real = lumaCurve({{380.2, 31.42}, {712.9, 34.24}, {1409.6, 37.18}, {2810.4, 40.28}});
  struct Case {
    const char* name;
    RdCurve anchor, test;
    double bdRate, bdPsnr;  // NAN: not checked
  };
  auto scaled = [](RdCurve curve, double rateFactor, double psnrShift) {
    for (RdPoint& p : curve.points) {
      p.rate *= rateFactor;
      for (double& v : p.value) v += psnrShift;
    }
    return curve;
  };
  const Case cases[] = {
      {"identity", real, real, 0, 0},
      {"identity on a line", line, line, 0, 0},
      // Half the rate at the same PSNR: -50% whatever the shape.
      {"half the rate", real, scaled(real, 0.5, 0), -50, NAN},
      {"twice the rate", real, scaled(real, 2, 0), 100, NAN},
      // 1 dB more at the same rates: 1 dB whatever the shape.
      {"one dB better", real, scaled(real, 1, 1), NAN, 1},
      // On the line 10 dB a decade, 1 dB more is a tenth of a decade less:
      // 10^-0.1 - 1.
      {"line one dB up", line, scaled(line, 1, 1), (std::pow(10, -0.1) - 1) * 100, 1},
  };
  for (BdMethod method : methods) {
    for (const Case& c : cases) {
      BdResult result = computeBd(c.anchor, c.test, kPsnrRows, method);
      ASSERT_EQ(result.results.size(), static_cast<size_t>(kRdPlanes));
      for (int p = 0; p < kRdPlanes; ++p) {
        ASSERT_TRUE(result.results[p].hasFigure) << result.results[p].problem;
        std::string where =
            std::string(c.name) + ", " + bdMethodName(method) + ", " + kRdPlaneNames[p];
        if (!std::isnan(c.bdRate)) {
          EXPECT_NEAR(result.results[p].bdRate, c.bdRate, 1e-9) << where;
        }
        if (!std::isnan(c.bdPsnr)) {
          EXPECT_NEAR(result.results[p].bdQuality, c.bdPsnr, 1e-9) << where;
        }
      }
    }
    BdResult same = computeBd(real, real, kPsnrRows, method);
    EXPECT_EQ(bdTable(same, kPsnrRows),
              "\tBD-rate\tBD-PSNR\nY\t0.0000%\t0.0000\nU\t0.0000%\t0.0000\nV\t0.0000%\t0.0000\n"
              "YUV\t0.0000%\t0.0000\n");
  }
}

// Published curve pairs. The PCHIP BD-rates of the first two are those of
// JCTVC-E137 (F. Bossen, "Excel template for BD-rate calculation based on
// piecewise cubic interpolation"), as Netflix vmaf's
// python/test/bd_rate_calculator_test.py prints them (-0.00465215420752807
// and -0.018779823450567612 as fractions; the first has the 15 digits of the
// spreadsheet). The third pair is the example data of the FAU-LMS
// bjontegaard package. Computed outside this project: the PCHIP BD-PSNRs and
// the FAU-LMS PCHIP BD-rate with SciPy 1.10.1 (PchipInterpolator.integrate,
// log10 rates, as tests/tools/bdrate_crosscheck.py); the cubic figures with
// Python's decimal module at 60 digits (the least-squares cubic solved
// exactly, log10 to 60 digits), which NumPy 1.24.2's polyfit and polyint
// match to about 1e-10 only, its system in raw PSNR values being worse
// conditioned.
TEST(BdDelta, PublishedCurvePairs) {
  struct Case {
    const char* name;
    RdCurve anchor, test;
    BdMethod method;
    double bdRate, bdPsnr;
  };
  RdCurve e137a1 = lumaCurve(
      {{108048.8736, 43.6471}, {61279.976, 40.3953}, {33905.6656, 37.247}, {18883.6928, 34.2911}});
  RdCurve e137t1 = lumaCurve(
      {{108061.2784, 43.6768}, {61299.9936, 40.4232}, {33928.7472, 37.2761}, {18910.912, 34.3147}});
  RdCurve e137a2 = lumaCurve(
      {{40433.8848, 37.5761}, {7622.7456, 35.3756}, {2394.488, 33.8977}, {1017.6184, 32.0603}});
  RdCurve e137t2 = lumaCurve(
      {{40370.12, 37.5982}, {7587.0024, 35.4025}, {2390.0944, 33.9194}, {1017.0984, 32.0822}});
  RdCurve fauA =
      lumaCurve({{9487.76, 40.037}, {4593.60, 38.615}, {2486.44, 36.845}, {1358.24, 34.851}});
  RdCurve fauT =
      lumaCurve({{9787.80, 40.121}, {4469.00, 38.651}, {2451.52, 36.970}, {1356.24, 34.987}});
  const Case cases[] = {
      {"JCTVC-E137 1", e137a1, e137t1, BdMethod::kPchip, -0.465215420752807, 0.02505021125935584},
      {"JCTVC-E137 2", e137a2, e137t2, BdMethod::kPchip, -1.8779823450567612, 0.028471891040305675},
      {"JCTVC-E137 1 cubic", e137a1, e137t1, BdMethod::kCubic, -0.46441542003344971,
       0.025059986247448408},
      {"JCTVC-E137 2 cubic", e137a2, e137t2, BdMethod::kCubic, -1.9101686785715626,
       0.028703812331155699},
      {"FAU-LMS example", fauA, fauT, BdMethod::kPchip, -4.417485350589045, 0.11969278542479489},
      {"FAU-LMS example cubic", fauA, fauT, BdMethod::kCubic, -4.4204627061683865,
       0.1204094191148882},
  };
  for (const Case& c : cases) {
    BdResult result = computeBd(c.anchor, c.test, kPsnrRows, c.method);
    EXPECT_NEAR(result.results[kRdY].bdRate, c.bdRate, 1e-12) << c.name;
    EXPECT_NEAR(result.results[kRdY].bdQuality, c.bdPsnr, 1e-13) << c.name;
  }
}

TEST(BdDelta, OverlapOfRanges) {
  struct Case {
    double a0, a1, t0, t1;
    bool overlaps;
    double low, high, anchorShare, testShare;
  };
  const Case cases[] = {
      {30, 40, 30, 40, true, 30, 40, 1, 1},     {30, 40, 32, 38, true, 32, 38, 0.6, 1},
      {30, 40, 35, 45, true, 35, 40, 0.5, 0.5}, {35, 45, 30, 40, true, 35, 40, 0.5, 0.5},
      {30, 40, 40, 45, false, 0, 0, 0, 0},  // touching is no overlap
      {30, 40, 41, 45, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    AxisOverlap overlap;
    bool overlaps = overlapRanges(c.a0, c.a1, c.t0, c.t1, &overlap);
    EXPECT_EQ(overlaps, c.overlaps) << c.a0 << " " << c.t0;
    if (!overlaps) continue;
    EXPECT_EQ(overlap.low, c.low);
    EXPECT_EQ(overlap.high, c.high);
    EXPECT_DOUBLE_EQ(overlap.anchorShare, c.anchorShare);
    EXPECT_DOUBLE_EQ(overlap.testShare, c.testShare);
  }
  // A warning names the axis, the curve with the smaller share and both ranges.
  RdCurve wide = lumaCurve({{100, 30}, {200, 33}, {400, 36}, {800, 39}});
  RdCurve narrow = lumaCurve({{400, 35.5}, {500, 36.5}, {600, 37.5}, {800, 38.5}});
  narrow.path = "narrow";
  wide.path = "wide";
  std::vector<std::string> warnings = overlapWarnings(
      wide, narrow, kPsnrRows, computeBd(wide, narrow, kPsnrRows, BdMethod::kPchip));
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[0],
            "the curves share only 33.3% of the log bit-rate range of the anchor wide (100 to 800 "
            "kbit/s; shared 400 to 800 kbit/s): BD-PSNR is averaged over the shared part alone");
  EXPECT_EQ(warnings[1],
            "the curves share only 33.3% of the Y PSNR range of the anchor wide (30 to 39 dB; "
            "shared 35.5 to 38.5 dB): the Y BD-rate is averaged over the shared part alone");
}

TEST(RdText, TakesRdLinesAndPassesOverTheRest) {
  RdCurve curve;
  readRdText("rd.txt",
             "0\t40.1\t41\t42\n\n"
             "RD\tQP22\t1000.5000\t40.1000\t41.0000\t42.0000\n"
             "RD\tQP22\t1000.5000\t40.1000\t41.0000\t42.0000\n"  // both streams in one file
             "RD\t500\t38\t39\t40\r\n"
             "RDX\t1\t2\t3\t4\n"
             " RD\t1\t2\t3\t4\n"
             "RD\tlabel with spaces, \"quotes\"\t250\t36\t37\t38.5",
             kPsnrRows, &curve);
  ASSERT_EQ(curve.points.size(), 3u);
  const RdPoint& first = curve.points[0];
  EXPECT_EQ(first.origin, "line 3");
  EXPECT_TRUE(first.hasLabel);
  EXPECT_EQ(first.label, "QP22");
  EXPECT_EQ(first.rate, 1000.5);
  EXPECT_EQ(first.value[kRdV], 42);
  EXPECT_EQ(first.value[kRdYuv], (6 * 40.1 + 41 + 42) / 8);
  EXPECT_EQ(curve.points[1].origin, "line 5");
  EXPECT_FALSE(curve.points[1].hasLabel);
  EXPECT_EQ(curve.points[1].value[kRdY], 38);
  EXPECT_EQ(curve.points[2].label, "label with spaces, \"quotes\"");
  EXPECT_EQ(curve.points[2].value[kRdV], 38.5);
}

TEST(RdText, DecimalNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"38.25", true, 38.25}, {"1000", true, 1000}, {"-1.5", true, -1.5}, {"+2", true, 2},
      {".5", true, 0.5},      {"5.", true, 5},      {"1e3", true, 1000},  {"2.5E-1", true, 0.25},
      {"", false, 0},         {".", false, 0},      {"1e", false, 0},     {" 1", false, 0},
      {"1 ", false, 0},       {"0x10", false, 0},   {"inf", false, 0},    {"nan", false, 0},
      {"1e999", false, 0},    {"3x", false, 0},     {"1,5", false, 0},    {"--1", false, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(readDecimal(c.text, &value), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(NumberText, FiguresAndMessages) {
  EXPECT_EQ(fourDecimals(-12.34564), "-12.3456");
  EXPECT_EQ(fourDecimals(0.54326), "0.5433");
  EXPECT_EQ(fourDecimals(-0.00004), "0.0000");
  EXPECT_EQ(fourDecimals(-0.0), "0.0000");
  EXPECT_EQ(fourDecimals(-0.00006), "-0.0001");
  EXPECT_EQ(messageNumber(1500), "1500");
  EXPECT_EQ(messageNumber(38.25), "38.25");
  EXPECT_EQ(messageNumber(1234.56789), "1234.5679");
  EXPECT_EQ(percentDown(0.74999), "74.9%");
  EXPECT_EQ(percentDown(0.5), "50.0%");
}

TEST(SvgWriter, EscapesTextAndKeepsItUtf8) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bell \x07 tab \t", "bell \xEF\xBF\xBD tab \t"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlEscape(c.text), c.escaped) << c.text;
}

}  // namespace
