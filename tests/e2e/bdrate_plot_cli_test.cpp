// The RD plot of --bd-rate --plot, read back: parsed (xmllint), rendered
// (rsvg-convert) and checked by pixel. Curves named by --bd-names, labels or
// file names; points labelled; the shared rate range shaded; the legend where
// no point and no curve is, on curves that fill every corner but one;
// --plot-metric; text sizes and axis ranges.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "svg_check.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RatePoint {
  double rate, y;
};

// RD lines of a curve, U and V 2 and 3 dB above Y; labels QP<n> when asked.
std::string rdLines(const std::vector<RatePoint>& points, const char* labelPrefix) {
  std::string text;
  int qp = 22 + 5 * static_cast<int>(points.size() - 1);
  for (const RatePoint& p : points) {
    char line[200];
    if (labelPrefix) {
      std::snprintf(line, sizeof line, "RD\t%sQP%d\t%.4f\t%.4f\t%.4f\t%.4f\n", labelPrefix, qp,
                    p.rate, p.y, p.y + 2, p.y + 3);
    } else {
      std::snprintf(line, sizeof line, "RD\t%.4f\t%.4f\t%.4f\t%.4f\n", p.rate, p.y, p.y + 2,
                    p.y + 3);
    }
    text += line;
    qp -= 5;
  }
  return text;
}

struct Box {
  double x, y, w, h;
  bool holds(double px, double py) const {
    return px >= x && px <= x + w && py >= y && py <= y + h;
  }
};

Box legendBox(const std::string& svg) {
  std::smatch m;
  Box box{0, 0, 0, 0};
  EXPECT_TRUE(std::regex_search(svg, m,
                                std::regex("<rect class=\"legend-box\" x=\"([-0-9.]+)\" "
                                           "y=\"([-0-9.]+)\" width=\"([0-9.]+)\" "
                                           "height=\"([0-9.]+)\"")));
  if (m.size() == 5) box = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  return box;
}

Box plotArea(const std::string& svg) {
  std::smatch m;
  Box box{0, 0, 0, 0};
  EXPECT_TRUE(std::regex_search(
      svg, m,
      std::regex("<clipPath id=\"plot-area\"><rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" "
                 "width=\"([0-9.]+)\" height=\"([0-9.]+)\"")));
  if (m.size() == 5) box = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  return box;
}

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c"};

// No pixel of a ring 3 to 5 pixels outside the box has a curve's colour: a
// curve that passed under the legend would show where it goes in and out.
void expectNothingCrosses(const Image& image, const Box& box, int curves, const std::string& what) {
  for (int c = 0; c < curves; ++c) {
    int closest = 255;
    for (int d = 3; d <= 5; ++d) {
      for (double x = box.x - d; x <= box.x + box.w + d; x += 1) {
        for (double y : {box.y - d, box.y + box.h + d}) {
          if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
          closest = std::min(
              closest,
              colourDistance(image.at(static_cast<int>(x), static_cast<int>(y)), kColours[c]));
        }
      }
      for (double y = box.y - d; y <= box.y + box.h + d; y += 1) {
        for (double x : {box.x - d, box.x + box.w + d}) {
          if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
          closest = std::min(
              closest,
              colourDistance(image.at(static_cast<int>(x), static_cast<int>(y)), kColours[c]));
        }
      }
    }
    EXPECT_GT(closest, 60) << what << ": curve " << c << " runs under the legend";
  }
}

// Point labels inside the plot area, none over another (DejaVu Sans at 14 px
// is about 8.7 pixels a character: boxes from the baseline up).
void expectLabelsApart(const std::string& svg, const std::string& what) {
  std::regex label("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" class=\"point-label\"[^>]*>([^<]+)<");
  std::vector<std::tuple<double, double, std::string>> labels;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    labels.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]);
  }
  EXPECT_FALSE(labels.empty()) << what;
  Box labelArea = plotArea(svg);
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto& [x0, y0, t0] = labels[i];
    double w0 = 8.7 * t0.size();
    EXPECT_GE(x0, labelArea.x) << what << ": " << t0;
    EXPECT_LE(x0 + w0, labelArea.x + labelArea.w + 1) << what << ": " << t0;
    EXPECT_GE(y0 - 14, labelArea.y) << what << ": " << t0;
    for (size_t j = i + 1; j < labels.size(); ++j) {
      const auto& [x1, y1, t1] = labels[j];
      double w1 = 8.7 * t1.size();
      bool apart = x0 + w0 <= x1 || x1 + w1 <= x0 || y0 <= y1 - 14 || y1 <= y0 - 14;
      EXPECT_TRUE(apart) << what << ": " << t0 << " at " << x0 << "," << y0 << " over " << t1
                         << " at " << x1 << "," << y1;
    }
  }
}

TEST(BdPlotCli, LegendCoversNoPointAndNoCurveWhereverTheCurvesLie) {
  // Rates 100 to 800 kbit/s, Y 30 to 40 dB. A diagonal, curves along the
  // top and the bottom edge, steep curves at the left and the right edge:
  // each pair leaves one corner free.
  const std::vector<RatePoint> diagonal = {{100, 30}, {200, 33.3}, {400, 36.6}, {800, 40}};
  const std::vector<RatePoint> top = {{100, 39.7}, {200, 39.8}, {400, 39.9}, {800, 40}};
  const std::vector<RatePoint> bottom = {{100, 30}, {200, 30.1}, {400, 30.2}, {800, 30.3}};
  const std::vector<RatePoint> left = {{100, 30}, {107, 34}, {114, 37}, {122, 40}};
  const std::vector<RatePoint> right = {{650, 30}, {700, 33}, {750, 36.5}, {800, 40}};
  struct Case {
    const char* name;
    std::vector<RatePoint> anchor, test;
    bool right, bottom;  // the free corner
  };
  const Case cases[] = {
      {"diagonal and top: lower right free", diagonal, top, true, true},
      {"diagonal and bottom: upper left free", diagonal, bottom, false, false},
      {"left and bottom: upper right free", left, bottom, true, false},
      {"top and right: lower left free", top, right, false, true},
  };
  for (const Case& c : cases) {
    writeFixture("corner_anchor.txt", rdLines(c.anchor, nullptr));
    writeFixture("corner_test.txt", rdLines(c.test, nullptr));
    ToolResult run = runTool({"--bd-rate", "--plot", "corner.svg", "--bd-names", "one,two",
                              "corner_anchor.txt", "corner_test.txt"});
    ASSERT_NE(run.status, 2) << run.err;
    std::string svg = readText(fixtureDir() + "/corner.svg");
    Image image;
    ASSERT_TRUE(renderSvg("corner", &image)) << c.name;
    Box legend = legendBox(svg), area = plotArea(svg);
    AxisMap x, y;
    ASSERT_TRUE(readAxis(svg, "x", true, &x));
    ASSERT_TRUE(readAxis(svg, "y", false, &y));
    // In the free corner, inside the plot area.
    double cx = legend.x + legend.w / 2, cy = legend.y + legend.h / 2;
    EXPECT_EQ(cx > area.x + area.w / 2, c.right) << c.name;
    EXPECT_EQ(cy > area.y + area.h / 2, c.bottom) << c.name;
    EXPECT_GE(legend.x, area.x);
    EXPECT_LE(legend.x + legend.w, area.x + area.w);
    for (const auto* curve : {&c.anchor, &c.test}) {
      for (const RatePoint& p : *curve) {
        EXPECT_FALSE(legend.holds(x.pixel(std::log10(p.rate)), y.pixel(p.y)))
            << c.name << ": the point at " << p.rate << " kbit/s is under the legend";
      }
    }
    expectNothingCrosses(image, legend, 2, c.name);
    // The legend is drawn: its box's white and its names' ink.
    EXPECT_LE(colourDistance(image.at(static_cast<int>(legend.x + legend.w - 4),
                                      static_cast<int>(legend.y + 4)),
                             "#ffffff"),
              16)
        << c.name;
    EXPECT_NE(svg.find(">one (anchor)</text>"), std::string::npos) << c.name;
  }
}

TEST(BdPlotCli, CurvesNamedPointsLabelledSharedRangeShaded) {
  // The anchor from 100 kbit/s, the tests from 150 and 130: the ranges shared
  // with the anchor begin at those rates.
  const std::vector<RatePoint> anchor = {{100, 30}, {200, 33}, {400, 36}, {800, 39}};
  const std::vector<RatePoint> better = {{150, 32}, {300, 35}, {600, 38}, {1200, 41}};
  const std::vector<RatePoint> third = {{130, 30.5}, {260, 33.2}, {520, 36.1}, {1040, 39.3}};
  writeFixture("named_anchor.txt", rdLines(anchor, "x264 "));
  writeFixture("named_better.txt", rdLines(better, "x265-slow "));
  mkdir((fixtureDir() + "/sweeps").c_str(), 0700);
  writeFixture("sweeps/third.txt", rdLines(third, nullptr));
  ToolResult run = runTool({"--bd-rate", "--plot", "named.svg", "named_anchor.txt",
                            "named_better.txt", "sweeps/third.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string svg = readText(fixtureDir() + "/named.svg");
  Image image;
  ASSERT_TRUE(renderSvg("named", &image));
  // Names: the labels' common prefix up to a separator, else the file's name.
  std::smatch m;
  EXPECT_NE(svg.find(">x264 (anchor)</text>"), std::string::npos) << svg;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(">x265-slow: -?[0-9]+\\.[0-9]{4}%</text>")));
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(">third\\.txt: -?[0-9]+\\.[0-9]{4}%</text>")));
  EXPECT_NE(svg.find("<title>Y BD-rate against x264 (pchip)</title>"), std::string::npos);

  AxisMap x, y;
  ASSERT_TRUE(readAxis(svg, "x", true, &x));
  ASSERT_TRUE(readAxis(svg, "y", false, &y));
  // Every point labelled with its label less the curve's name, beside it.
  std::regex label("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" class=\"point-label\"[^>]*>([^<]+)<");
  std::vector<std::tuple<double, double, std::string>> labels;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    labels.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]);
  }
  ASSERT_EQ(labels.size(), 8u) << "the third curve has no labels";
  for (const auto* curve : {&anchor, &better}) {
    int qp = 37;
    for (const RatePoint& p : *curve) {
      double px = x.pixel(std::log10(p.rate)), py = y.pixel(p.y);
      double nearest = 1e9;
      std::string text;
      for (const auto& [lx, ly, t] : labels) {
        double d = std::hypot(lx - px, ly - py);
        if (d < nearest) nearest = d, text = t;
      }
      EXPECT_LT(nearest, 70) << p.rate;
      EXPECT_EQ(text, "QP" + std::to_string(qp)) << p.rate;
      qp -= 5;
    }
  }
  expectLabelsApart(svg, "three curves");

  // The shared ranges: from each test's first rate to the anchor's last.
  std::regex band(
      "<rect class=\"shared-range\" x=\"([-0-9.]+)\" y=\"[-0-9.]+\" width=\"([0-9.]+)\"");
  std::vector<std::pair<double, double>> bands;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), band); it != std::sregex_iterator();
       ++it) {
    bands.push_back({std::stod((*it)[1]), std::stod((*it)[1]) + std::stod((*it)[2])});
  }
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_NEAR(bands[0].first, x.pixel(std::log10(150)), 0.05);
  EXPECT_NEAR(bands[1].first, x.pixel(std::log10(130)), 0.05);
  EXPECT_NEAR(bands[0].second, x.pixel(std::log10(800)), 0.05);
  // Tinted inside the band where nothing else is drawn, white outside it.
  Box area = plotArea(svg);
  int row = static_cast<int>(area.y + area.h - 6);
  int inside = static_cast<int>(x.pixel(std::log10(700)));
  int outside = static_cast<int>(x.pixel(std::log10(1100)));
  int shaded = colourDistance(image.at(inside, row), "#ffffff");
  EXPECT_GT(shaded, 8) << "no shading at 700 kbit/s";
  EXPECT_LT(shaded, 60);
  EXPECT_LE(colourDistance(image.at(outside, row), "#ffffff"), 2) << "shading at 1100 kbit/s";

  // Axis ranges fit the data with margins: every point inside the area, at
  // least 10 pixels from its edges, the data spanning most of it.
  double lowX = 1e9, highX = -1e9, lowY = 1e9, highY = -1e9;
  for (const auto* curve : {&anchor, &better, &third}) {
    for (const RatePoint& p : *curve) {
      double px = x.pixel(std::log10(p.rate)), py = y.pixel(p.y);
      lowX = std::min(lowX, px), highX = std::max(highX, px);
      lowY = std::min(lowY, py), highY = std::max(highY, py);
    }
  }
  EXPECT_GE(lowX, area.x + 10);
  EXPECT_LE(highX, area.x + area.w - 10);
  EXPECT_GE(lowY, area.y + 10);
  EXPECT_LE(highY, area.y + area.h - 10);
  EXPECT_GT(highX - lowX, 0.8 * area.w);
  EXPECT_GT(highY - lowY, 0.75 * area.h);
  // Every text readable on a slide: 14 pixels or more in a 960-pixel picture.
  std::regex size("font-size=\"([0-9.]+)\"");
  int sizes = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), size); it != std::sregex_iterator();
       ++it, ++sizes) {
    EXPECT_GE(std::stod((*it)[1]), 14);
  }
  EXPECT_GT(sizes, 10);
  EXPECT_GE(image.width, 960);

  // Two close curves whose last points lie side by side near the top right
  // corner (the README's x264 presets): the labels find room.
  writeFixture("close_a.txt",
               "RD\tQP22\t1734.976\t44.6044\t44.0664\t43.5699\nRD\tQP27\t1069.864\t40.6854\t"
               "39.5974\t39.1395\nRD\tQP32\t576.628\t36.4063\t36.0118\t35.5897\nRD\tQP37\t"
               "218.072\t32.232\t32.961\t32.5252\n");
  writeFixture("close_b.txt",
               "RD\tQP22\t1624.136\t44.6254\t44.1906\t43.7609\nRD\tQP27\t997.712\t40.7659\t"
               "39.7505\t39.2909\nRD\tQP32\t522.152\t36.4461\t35.9636\t35.5336\nRD\tQP37\t"
               "170.72\t32.1063\t32.7184\t32.2752\n");
  run = runTool({"--bd-rate", "--plot", "close.svg", "close_a.txt", "close_b.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  expectLabelsApart(readText(fixtureDir() + "/close.svg"), "close curves");

  // --bd-names instead.
  run = runTool({"--bd-rate", "--plot", "renamed.svg", "--bd-names", "H.264,H.265,AV1",
                 "named_anchor.txt", "named_better.txt", "sweeps/third.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  svg = readText(fixtureDir() + "/renamed.svg");
  EXPECT_NE(svg.find(">H.264 (anchor)</text>"), std::string::npos);
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(">H\\.265: -?[0-9.]+%</text>")));
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(">AV1: -?[0-9.]+%</text>")));
}

TEST(BdPlotCli, PlotMetricDrawsThatRow) {
  // VMAF from reports: each point where its VMAF says, not its PSNR.
  const double rates[4] = {500, 1000, 2000, 4000}, vmaf[4] = {61.5, 75.2, 85.9, 92.4};
  const double testRates[4] = {420, 870, 1790, 3700}, testVmaf[4] = {63.0, 76.4, 86.8, 93.1};
  auto reportOf = [](const double* r, const double* v) {
    std::string list;
    for (int k = 0; k < 4; ++k) {
      char entry[400];
      std::snprintf(entry, sizeof entry,
                    "%s{\"label\": \"crf%d\", \"stream\": {\"bitrate_kbps\": %g}, \"summary\": "
                    "{\"psnr\": {\"mean\": {\"y\": %g, \"u\": %g, \"v\": %g}}, \"vmaf\": "
                    "{\"mean\": %g}}}",
                    k ? ", " : "", 36 - 6 * k, r[k], 30 + 2.0 * k, 35 + 2.0 * k, 36 + 2.0 * k,
                    v[k]);
      list += entry;
    }
    return "{\"comparisons\": [" + list + "]}\n";
  };
  writeFixture("vmaf_anchor.json", reportOf(rates, vmaf));
  writeFixture("vmaf_test.json", reportOf(testRates, testVmaf));
  ToolResult run = runTool({"--bd-rate", "--bd-metric", "vmaf", "--plot-metric", "VMAF", "--plot",
                            "vmaf.svg", "vmaf_anchor.json", "vmaf_test.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string svg = readText(fixtureDir() + "/vmaf.svg");
  Image image;
  ASSERT_TRUE(renderSvg("vmaf", &image));
  // SciPy's PchipInterpolator on these points: -18.7173% and 2.9233.
  EXPECT_NE(svg.find("<title>BD-rate VMAF -18.7173%, BD-VMAF 2.9233 (pchip)</title>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("class=\"axis-title\" text-anchor=\"middle\" transform"), std::string::npos);
  EXPECT_NE(svg.find(">VMAF</text>"), std::string::npos);
  AxisMap x, y;
  ASSERT_TRUE(readAxis(svg, "x", true, &x));
  ASSERT_TRUE(readAxis(svg, "y", false, &y));
  for (int k = 0; k < 4; ++k) {
    EXPECT_LE(nearestColour(image, x.pixel(std::log10(rates[k])), y.pixel(vmaf[k]), 1, kColours[0]),
              8)
        << k;
    EXPECT_LE(nearestColour(image, x.pixel(std::log10(testRates[k])), y.pixel(testVmaf[k]), 1,
                            kColours[1]),
              8)
        << k;
  }
}

}  // namespace
