// --ssim end to end through the JSON, CSV and text reports: figures worked
// out by hand from the window formula, planes too small for a window, and the
// text report's one SSIM line after each RD line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

// One 8x8 window of the constant a against the constant b: both variances and
// the covariance are 0, so SSIM = (2 s1 s2 + c1) / (s1^2 + s2^2 + c1), with
// s1 = 64 a, s2 = 64 b and c1 = round(0.0001 * max^2 * 64).
double constantWindowSsim(double a, double b, int bits) {
  double max = (1 << bits) - 1;
  double c1 = std::round(0.0001 * max * max * 64);
  double s1 = 64 * a, s2 = 64 * b;
  return (2 * s1 * s2 + c1) / (s1 * s1 + s2 * s2 + c1);
}

Sequence constantSequence(const std::string& format, int width, int height, uint32_t value) {
  Sequence s = makeSequence(formatNamed(format), width, height, 2, 1);
  for (auto& frame : s.frames) {
    for (auto& plane : frame) {
      for (uint32_t& v : plane) v = value;
    }
  }
  return s;
}

json runJson(const std::vector<std::string>& args) {
  ToolResult result = runTool(args);
  EXPECT_EQ(result.status, 0) << result.err;
  return json::parse(result.out);
}

TEST(SsimReports, HandCheckedFiguresPerPlaneAndRun) {
  const struct {
    const char* name;
    std::string format;
    int width, height;
    uint32_t a, b;
  } cases[] = {
      {"identical", "yuv420p", 16, 16, 100, 100},
      {"constant offset, 8-bit", "yuv420p", 16, 16, 100, 110},
      {"constant offset, 10-bit 4:4:4", "yuv444p10le", 8, 8, 400, 300},
      {"16-bit extremes", "gray16le", 9, 9, 65535, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFixture("ca", rawBytes(constantSequence(c.format, c.width, c.height, c.a)));
    writeFixture("cb", rawBytes(constantSequence(c.format, c.width, c.height, c.b)));
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    json report =
        runJson({"--ssim", "--json", "-", "--size", size, "--pix-fmt", c.format, "ca", "cb"});
    const FormatInfo& format = formatNamed(c.format);
    double expected = constantWindowSsim(c.a, c.b, format.bits);
    // Windows are computed in single precision, as FFmpeg does.
    double tolerance = c.a == c.b ? 0 : 1e-7;
    std::vector<std::string> keys = {"y"};
    if (format.planes == 3) keys = {"y", "u", "v"};
    keys.push_back("all");
    for (const json& frame : report["comparisons"][0]["frames"]) {
      EXPECT_EQ(frame["ssim"].size(), keys.size());
      for (const std::string& key : keys) {
        EXPECT_NEAR(frame["ssim"][key].get<double>(), expected, tolerance) << key;
      }
    }
    for (const char* figure : {"mean", "min", "max"}) {
      for (const std::string& key : keys) {
        EXPECT_NEAR(report["comparisons"][0]["summary"]["ssim"][figure][key].get<double>(),
                    expected, tolerance)
            << figure << " " << key;
      }
    }
  }
}

TEST(SsimReports, PlanesWithoutAWindowHaveNoFigure) {
  // 7x9: no plane has 8 samples across. 16x9 4:2:0: chroma 8x5, too short.
  Sequence narrow = makeSequence(formatNamed("yuv420p"), 7, 9, 2, 5);
  writeFixture("n7", rawBytes(narrow));
  writeFixture("n7r", rawBytes(distort(narrow, 6)));
  json none = runJson({"--ssim", "--json", "-", "--size", "7x9", "n7", "n7r"});
  for (const char* key : {"y", "u", "v", "all"}) {
    EXPECT_TRUE(none["comparisons"][0]["frames"][0]["ssim"][key].is_null()) << key;
    EXPECT_TRUE(none["comparisons"][0]["summary"]["ssim"]["mean"][key].is_null()) << key;
  }
  Sequence wide = makeSequence(formatNamed("yuv420p"), 16, 9, 2, 7);
  writeFixture("w16", rawBytes(wide));
  writeFixture("w16r", rawBytes(distort(wide, 8)));
  ToolResult csv = runTool({"--ssim", "--csv", "-", "--size", "16x9", "w16", "w16r"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream rows(csv.out);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line,
            "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv,"
            "ssim_y,ssim_u,ssim_v,ssim_all");
  while (std::getline(rows, line)) {
    // Y has a figure; U, V and so all have none.
    EXPECT_EQ(line.substr(line.size() - 3), ",,,") << line;
    EXPECT_NE(line.substr(0, line.size() - 3).back(), ',') << line;
  }
}

// The text report's figure of a value: four decimals, half up.
std::string fourDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", std::floor(0.5 + value * 10000) / 10000);
  return text;
}

TEST(SsimReports, CsvJsonAndTheTextReportAgree) {
  Sequence org = makeSequence(formatNamed("yuv422p12le"), 24, 16, 3, 9);
  writeFixture("s_org", rawBytes(org));
  writeFixture("s_rec", rawBytes(distort(org, 10)));
  std::vector<std::string> args = {"--size", "24x16", "--pix-fmt", "yuv422p12le",
                                   "s_org",  "s_rec", "s_rec"};
  ToolResult text = runTool(args);
  std::vector<std::string> withSsim = args;
  withSsim.insert(withSsim.begin(), {"--ssim", "--csv", "s.csv", "--json", "s.json"});
  ToolResult both = runTool(withSsim);
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.err, text.err);
  std::ifstream jsonFile(fixtureDir() + "/s.json"), csvFile(fixtureDir() + "/s.csv");
  json report = json::parse(jsonFile);
  // The text report gains one line after each RD line: the SSIM means of
  // the JSON summary, to four decimals; the rest stays as it is.
  std::string expected, rest = text.out;
  for (const json& comparison : report["comparisons"]) {
    size_t rd = rest.find("RD\t");
    ASSERT_NE(rd, std::string::npos);
    size_t end = rest.find('\n', rd) + 1;
    expected += rest.substr(0, end) + "SSIM";
    for (const char* key : {"y", "u", "v", "all"}) {
      expected += "\t" + fourDecimals(comparison["summary"]["ssim"]["mean"][key].get<double>());
    }
    expected += "\n";
    rest = rest.substr(end);
  }
  EXPECT_EQ(both.out, expected + rest);
  std::string line;
  std::getline(csvFile, line);
  for (const json& comparison : report["comparisons"]) {
    for (const json& frame : comparison["frames"]) {
      ASSERT_TRUE(std::getline(csvFile, line));
      std::string tail;
      for (const char* key : {"y", "u", "v", "all"}) tail += "," + frame["ssim"][key].dump();
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
  }
  // A reconstruction from a pipe gives the same figures as from its file.
  ToolSetup piped;
  piped.wrapper = {"sh", "-c", "cat s_rec | \"$0\" \"$@\""};
  std::vector<std::string> fromPipe = {"--ssim",    "--csv",       "-",     "--size", "24x16",
                                       "--pix-fmt", "yuv422p12le", "s_org", "-"};
  std::vector<std::string> fromFile = fromPipe;
  fromFile.back() = "s_rec";
  ToolResult pipeRun = runTool(fromPipe, piped);
  ToolResult fileRun = runTool(fromFile);
  ASSERT_EQ(fileRun.status, 0) << fileRun.err;
  EXPECT_EQ(pipeRun.status, 0) << pipeRun.err;
  std::string fileRows = fileRun.out.substr(fileRun.out.find('\n'));
  std::string pipeRows = pipeRun.out.substr(pipeRun.out.find('\n'));
  for (std::string* rows : {&fileRows, &pipeRows}) {
    // Only the rec field differs: "s_rec" against "-".
    size_t at = 0;
    while ((at = rows->find("\ns_rec,", at)) != std::string::npos) rows->replace(at, 7, "\n-,");
  }
  EXPECT_EQ(pipeRows, fileRows);
  // Without --ssim the reports have no SSIM at all.
  std::vector<std::string> plain = args;
  plain.insert(plain.begin(), {"--json", "-"});
  json without = runJson(plain);
  EXPECT_FALSE(without["comparisons"][0]["frames"][0].contains("ssim"));
  EXPECT_FALSE(without["comparisons"][0]["summary"].contains("ssim"));
}

TEST(SsimReports, SseAndRangeChecksAreTheSameWithSsim) {
  // With --ssim the squared errors are summed alongside SSIM, a few rows at a
  // time: odd sizes, planes without a window and rows past the last block.
  const struct {
    const char* format;
    int width, height;
  } cases[] = {{"yuv420p", 33, 17},
               {"yuv422p10le", 9, 7},
               {"gray16le", 8, 13},
               {"yuv444p12le", 5, 3},
               {"yuv420p", 64, 36}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Sequence org = makeSequence(formatNamed(c.format), c.width, c.height, 3, 17);
    writeFixture("e_org", rawBytes(org));
    writeFixture("e_rec", rawBytes(distort(org, 18)));
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    std::vector<std::string> args = {"--json",    "-",      "--size", size,
                                     "--pix-fmt", c.format, "e_org",  "e_rec"};
    json plain = runJson(args);
    args.insert(args.begin(), "--ssim");
    json with = runJson(args);
    const json& a = plain["comparisons"][0];
    const json& b = with["comparisons"][0];
    ASSERT_EQ(a["frames"].size(), b["frames"].size());
    for (size_t f = 0; f < a["frames"].size(); ++f) {
      EXPECT_EQ(a["frames"][f]["sse"], b["frames"][f]["sse"]);
      EXPECT_EQ(a["frames"][f]["psnr"], b["frames"][f]["psnr"]);
    }
    EXPECT_EQ(a["summary"]["psnr"], b["summary"]["psnr"]);
  }
  Sequence ten = makeSequence(formatNamed("yuv420p10le"), 16, 12, 2, 3);
  writeFixture("t_org", rawBytes(ten));
  ten.frames[1][0][100] = 1100;
  writeFixture("t_bad", rawBytes(ten));
  ToolResult bad =
      runTool({"--ssim", "--size", "16x12", "--pix-fmt", "yuv420p10le", "t_org", "t_bad"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "error: t_bad: frame 1, plane Y: sample 1100 at row 6, column 4 is above 1023, the "
            "largest yuv420p10le sample (is --pix-fmt right?)\n");
}

}  // namespace

namespace {

TEST(SsimReports, MetricsListAddsSsimAsTheOptionDoes) {
  Sequence org = makeSequence(formatNamed("yuv420p"), 16, 8, 2, 3);
  writeFixture("m_org", rawBytes(org));
  writeFixture("m_rec", rawBytes(distort(org, 4)));
  const std::vector<std::string> files = {"--size", "16x8", "m_org", "m_rec"};
  for (const char* report : {"--json", "--csv"}) {
    std::vector<std::string> option = {"--ssim", report, "-"},
                             list = {"--metrics", "ssim", report, "-"};
    option.insert(option.end(), files.begin(), files.end());
    list.insert(list.end(), files.begin(), files.end());
    ToolResult byOption = runTool(option), byList = runTool(list);
    EXPECT_EQ(byList.status, 0) << byList.err;
    EXPECT_EQ(byList.out, byOption.out) << report;
    EXPECT_NE(byList.out.find("ssim"), std::string::npos) << report;
  }
  // Named twice, or by both: measured once.
  std::vector<std::string> twice = {"--ssim", "--metrics=ssim,ssim"};
  twice.insert(twice.end(), files.begin(), files.end());
  std::vector<std::string> once = {"--ssim"};
  once.insert(once.end(), files.begin(), files.end());
  EXPECT_EQ(runTool(twice).out, runTool(once).out);

  // Every word --metrics takes, in the table's order.
  const std::string kMetricWords =
      "ssim, ssim-gauss, ms-ssim, psnr-hvs, ciede2000, vmaf, vmaf-neg, vmaf-4k, cambi";
  const struct {
    const char* list;
    const char* word;
  } unknown[] = {{"ssim,vmav", "vmav"}, {"", ""}, {"ssim,", ""}, {"SSIM", "SSIM"}};
  for (const auto& u : unknown) {
    std::vector<std::string> args = {"--metrics", u.list};
    args.insert(args.end(), files.begin(), files.end());
    ToolResult result = runTool(args);
    EXPECT_EQ(result.status, 2) << u.list;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: --metrics needs metric names, comma-separated, from " +
                              kMetricWords + "; not '" + std::string(u.word) +
                              "'\nTry 'yuvpsnr --help'.\n")
        << u.list;
  }
}

// A plane too small for one window has no SSIM: "-" in the text line.
TEST(SsimReports, TheTextLineShowsADashWhereSsimIsUndefined) {
  Sequence org = makeSequence(formatNamed("gray"), 6, 9, 1, 5);
  writeFixture("g_org", rawBytes(org));
  writeFixture("g_rec", rawBytes(distort(org, 2)));
  ToolResult result =
      runTool({"--ssim", "--label", "QP1", "--size", "6x9", "--pix-fmt", "gray", "g_org", "g_rec"});
  ASSERT_EQ(result.status, 0) << result.err;
  size_t rd = result.out.find("RD\tQP1\t");
  ASSERT_NE(rd, std::string::npos) << result.out;
  size_t next = result.out.find('\n', rd) + 1;
  EXPECT_EQ(result.out.substr(next), "SSIM\tQP1\t-\t-\n\n");
}

}  // namespace
