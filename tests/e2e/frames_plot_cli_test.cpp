// --plot-frames FILE.svg end to end: one panel per metric (PSNR Y first),
// one curve per reconstruction named by its label or file, the five worst
// frames of each circled where they lie, a legend over no data; parsed,
// rendered and checked by pixel; written whole or not at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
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

constexpr int kSide = 16;
constexpr int kFrameBytes = kSide * kSide * 3 / 2;

// Frames of a flat grey; frame f has its first wrong[f] luma samples 10 off.
std::string frames(const std::vector<int>& wrong) {
  std::string bytes;
  for (int n : wrong) {
    std::string frame(kFrameBytes, '\x80');
    for (int i = 0; i < n; ++i) frame[i] = '\x8a';
    bytes += frame;
  }
  return bytes;
}

double psnrOf(int wrong) { return 10 * std::log10(255.0 * 255 * kSide * kSide / (100.0 * wrong)); }

// The part of the document that draws panel p.
std::string panel(const std::string& svg, int p) {
  size_t at = 0;
  for (int k = 0; k <= p; ++k) {
    at = svg.find("<g class=\"panel\"", at + 1);
    if (at == std::string::npos) return "";
  }
  size_t end = svg.find("<g class=\"panel\"", at + 1);
  return svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* entry = d ? readdir(d) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  if (d) closedir(d);
  return names;
}

// Wrong samples per frame: the worst (most wrong) frames of the first REC
// are 9, 1, 3, 5, 7; of the second 0, 2, 4, 6, 8.
const std::vector<int> kFirst = {1, 9, 2, 8, 3, 7, 4, 6, 5, 10};
const std::vector<int> kSecond = {40, 22, 38, 24, 36, 26, 34, 28, 32, 20};
const char* const kColours[] = {"#1f77b4", "#d62728"};

TEST(FramesPlotCli, PanelsCurvesAndWorstFrames) {
  writeFixture("fp_org.yuv", frames(std::vector<int>(10, 0)));
  writeFixture("fp_first.yuv", frames(kFirst));
  writeFixture("fp_second.yuv", frames(kSecond));
  ToolResult run =
      runTool({"--size", "16x16", "--ssim", "--label", "fast", "--label", "slow", "--plot-frames",
               "frames.svg", "fp_org.yuv", "fp_first.yuv", "fp_second.yuv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The text report is unchanged by the plot.
  ToolResult plain = runTool({"--size", "16x16", "--ssim", "--label", "fast", "--label", "slow",
                              "fp_org.yuv", "fp_first.yuv", "fp_second.yuv"});
  EXPECT_EQ(run.out, plain.out);
  const std::string svg = readText(fixtureDir() + "/frames.svg");
  Image image;
  ASSERT_TRUE(renderSvg("frames", &image));

  // PSNR Y first, then SSIM.
  std::regex title("<text [^>]*class=\"panel-title\"[^>]*>([^<]+)</text>");
  std::vector<std::string> titles;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), title); it != std::sregex_iterator();
       ++it) {
    titles.push_back((*it)[1]);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"PSNR Y (dB)", "SSIM all"}));
  EXPECT_NE(svg.find(">fast</text>"), std::string::npos);
  EXPECT_NE(svg.find(">slow</text>"), std::string::npos);

  const std::string psnr = panel(svg, 0);
  AxisMap x, y;
  ASSERT_TRUE(readAxis(psnr, "x", false, &x));
  ASSERT_TRUE(readAxis(psnr, "y", false, &y));
  // One curve per REC through every frame's value.
  for (int k = 0; k < 2; ++k) {
    const std::vector<int>& wrong = k == 0 ? kFirst : kSecond;
    for (int f = 0; f < 10; ++f) {
      EXPECT_LE(nearestColour(image, x.pixel(f), y.pixel(psnrOf(wrong[f])), 1, kColours[k]), 40)
          << "REC " << k << " frame " << f;
    }
  }
  // The five worst frames of each, circled: frames of REC 1, then of REC 2.
  std::regex worst(
      "<circle class=\"worst\" data-frame=\"(\\d+)\" cx=\"([-0-9.]+)\" "
      "cy=\"([-0-9.]+)\"[^>]*stroke=\"(#[0-9a-f]+)\"");
  std::vector<std::pair<int, std::string>> circled;
  for (auto it = std::sregex_iterator(psnr.begin(), psnr.end(), worst);
       it != std::sregex_iterator(); ++it) {
    int frame = std::stoi((*it)[1]);
    circled.push_back({frame, (*it)[4]});
    int k = (*it)[4] == kColours[0] ? 0 : 1;
    const std::vector<int>& wrong = k == 0 ? kFirst : kSecond;
    EXPECT_NEAR(std::stod((*it)[2]), x.pixel(frame), 0.05);
    EXPECT_NEAR(std::stod((*it)[3]), y.pixel(psnrOf(wrong[frame])), 0.05);
    // The ring, 7 pixels out, in the curve's colour.
    EXPECT_LE(
        nearestColour(image, x.pixel(frame) + 7, y.pixel(psnrOf(wrong[frame])), 1, kColours[k]), 40)
        << "ring of frame " << frame;
  }
  const std::vector<std::pair<int, std::string>> expected = {
      {9, kColours[0]}, {1, kColours[0]}, {3, kColours[0]}, {5, kColours[0]}, {7, kColours[0]},
      {0, kColours[1]}, {2, kColours[1]}, {4, kColours[1]}, {6, kColours[1]}, {8, kColours[1]}};
  EXPECT_EQ(circled, expected);
  // Their indices above the panel, worst first, in each curve's colour.
  EXPECT_NE(psnr.find(">worst frames: <tspan class=\"worst-frames\" fill=\"#1f77b4\">9 1 3 5 "
                      "7</tspan><tspan fill=\"#808080\">  |  </tspan><tspan "
                      "class=\"worst-frames\" "
                      "fill=\"#d62728\">0 2 4 6 8</tspan></text>"),
            std::string::npos)
      << psnr;
  // Not circled: REC 1's best frame.
  EXPECT_GT(nearestColour(image, x.pixel(0) + 7, y.pixel(psnrOf(kFirst[0])), 1, kColours[0]), 60);

  // The legend covers no frame's value of either curve.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(psnr, m,
                                std::regex("<rect class=\"legend-box\" x=\"([-0-9.]+)\" "
                                           "y=\"([-0-9.]+)\" width=\"([0-9.]+)\" "
                                           "height=\"([0-9.]+)\"")));
  double lx = std::stod(m[1]), ly = std::stod(m[2]), lw = std::stod(m[3]), lh = std::stod(m[4]);
  for (int k = 0; k < 2; ++k) {
    const std::vector<int>& wrong = k == 0 ? kFirst : kSecond;
    for (int f = 0; f < 10; ++f) {
      double px = x.pixel(f), py = y.pixel(psnrOf(wrong[f]));
      EXPECT_FALSE(px >= lx && px <= lx + lw && py >= ly && py <= ly + lh) << k << " " << f;
    }
  }
  // Text readable on a slide.
  std::regex size("font-size=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), size); it != std::sregex_iterator();
       ++it) {
    EXPECT_GE(std::stod((*it)[1]), 14);
  }

  // Without labels, the curves are named by their files.
  run = runTool(
      {"--size=16x16", "--plot-frames=named.svg", "fp_org.yuv", "fp_first.yuv", "fp_second.yuv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string named = readText(fixtureDir() + "/named.svg");
  EXPECT_NE(named.find(">fp_first.yuv</text>"), std::string::npos);
  EXPECT_NE(named.find(">fp_second.yuv</text>"), std::string::npos);
  EXPECT_EQ(named.find("panel-title\"") == std::string::npos, false);
  EXPECT_EQ(panel(named, 1), "") << "PSNR alone: one panel";
}

// Curves that zigzag over the whole panel leave no place inside it: the
// legend goes right of the panels, in a wider picture, over nothing.
TEST(FramesPlotCli, LegendBesideThePanelsWhenTheyAreFull) {
  std::vector<int> up, down;
  for (int f = 0; f < 40; ++f) {
    up.push_back(f % 2 ? 200 : 1);
    down.push_back(f % 2 ? 1 : 200);
  }
  writeFixture("zig_org.yuv", frames(std::vector<int>(40, 0)));
  writeFixture("zig_up.yuv", frames(up));
  writeFixture("zig_down.yuv", frames(down));
  ToolResult run = runTool(
      {"--size", "16x16", "--plot-frames", "zig.svg", "zig_org.yuv", "zig_up.yuv", "zig_down.yuv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = readText(fixtureDir() + "/zig.svg");
  Image image;
  ASSERT_TRUE(renderSvg("zig", &image));
  EXPECT_GT(image.width, 960);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m,
                                std::regex("<rect class=\"legend-box\" x=\"([-0-9.]+)\" "
                                           "y=\"([-0-9.]+)\" width=\"([0-9.]+)\"")));
  double x = std::stod(m[1]), width = std::stod(m[3]);
  EXPECT_GE(x, 960 - 32);  // right of the panels' areas
  EXPECT_LE(x + width, image.width);
  // The names are drawn there, in ink on white.
  EXPECT_NE(svg.find(">zig_up.yuv</text>"), std::string::npos);
  EXPECT_LE(colourDistance(
                image.at(static_cast<int>(x + width - 4), static_cast<int>(std::stod(m[2]) + 4)),
                "#ffffff"),
            16);
}

TEST(FramesPlotCli, WrittenWholeOrNotAtAll) {
  const std::string dir = fixtureDir() + "/fp_reports";
  mkdir(dir.c_str(), 0700);
  writeFixture("fp_reports/old.svg", "old\n");
  writeFixture("fp_org2.yuv", frames(std::vector<int>(3, 0)));
  writeFixture("fp_rec2.yuv", frames({1, 2, 3}));
  ToolResult failed = runTool(
      {"--size", "16x16", "--plot-frames", "fp_reports/old.svg", "fp_org2.yuv", "fp_missing.yuv"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(readText(dir + "/old.svg"), "old\n");
  EXPECT_EQ(filesIn(dir), (std::set<std::string>{"old.svg"}));
  expectRun({"onto an input",
             {"--size", "16x16", "--plot-frames", "fp_rec2.yuv", "fp_org2.yuv", "fp_rec2.yuv"},
             "",
             "error: --plot-frames 'fp_rec2.yuv' is a reconstruction; the report would overwrite "
             "it\nTry 'yuvpsnr --help'.\n",
             2});
  ToolResult ok = runTool(
      {"--size", "16x16", "--plot-frames", "fp_reports/old.svg", "fp_org2.yuv", "fp_rec2.yuv"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(readText(dir + "/old.svg").compare(0, 5, "<?xml"), 0);
  EXPECT_EQ(filesIn(dir), (std::set<std::string>{"old.svg"}));
  // '-' puts it on standard output in place of the text report.
  ToolResult out = runTool({"--size", "16x16", "--plot-frames", "-", "fp_org2.yuv", "fp_rec2.yuv"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, readText(dir + "/old.svg"));
}

}  // namespace
