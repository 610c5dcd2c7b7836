// --ctc aom end to end: every per-frame value and pooled mean of the AOM
// common test conditions' set under libvmaf's names, and the run's apsnr,
// against libvmaf's vmaf tool on a generated pair.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

constexpr double kNull = NAN;  // libvmaf prints null (an infinite PSNR-HVS: a plane left equal)

// libvmaf's vmaf tool (commit f85a853) on the pair below, written as raw
// yuv420p 224x224, three frames:
//   vmaf -r org.yuv -d rec.yuv -w 224 -h 224 -p 420 -b 8 --aom_ctc v7.0 --json
// six decimals as it prints them; the pooled mean from pooled_metrics.
struct Expected {
  const char* name;
  double frames[3];
  double mean;
};
const Expected kExpected[] = {
    {"psnr_hvs_y", {28.825854, 28.735837, kNull}, kNull},
    {"psnr_hvs_cb", {30.181145, kNull, 30.726232}, kNull},
    {"psnr_hvs_cr", {30.147714, 29.577502, kNull}, kNull},
    {"psnr_hvs", {29.062574, 29.279269, 40.726232}, 33.022692},
    {"ciede2000", {26.319810, 27.919955, 35.254935}, 29.831567},
    {"psnr_y", {22.813302, 22.765797, 99.000000}, 48.193033},
    {"psnr_cb", {22.783496, 93.000000, 22.845366}, 46.209621},
    {"psnr_cr", {22.798739, 22.783770, 93.000000}, 46.194170},
    {"float_ssim", {14.957293, 14.932431, 99.000000}, 42.963242},
    {"float_ms_ssim", {15.767587, 15.728438, 80.998897}, 37.498308},
    {"vmaf", {57.693452, 80.325328, 100.000000}, 79.339593},
    {"vmaf_neg", {53.818440, 76.557525, 100.000000}, 76.791988},
    {"cambi", {0.000000, 0.000000, 0.000000}, 0.000000},
};

std::string readFixtureText(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expectValue(const json& value, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(value.is_null()) << what << ": " << value;
  } else {
    ASSERT_TRUE(value.is_number()) << what << ": " << value;
    EXPECT_NEAR(value.get<double>(), expected, 5e-7) << what;
  }
}

TEST(Ctc, TheAomSetAsLibvmafComputesIt) {
  Sequence org = makeSequence(formatNamed("yuv420p"), 224, 224, 3, 91);
  writeFixture("ctc_org.yuv", rawBytes(org));
  writeFixture("ctc_rec.yuv", rawBytes(distort(org, 92)));
  ToolResult r = runTool({"--size", "224x224", "--ctc", "aom", "--json", "-", "--csv", "ctc.csv",
                          "ctc_org.yuv", "ctc_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json comparison = json::parse(r.out)["comparisons"][0];
  const json& frames = comparison["frames"];
  ASSERT_EQ(frames.size(), 3u);
  for (size_t f = 0; f < 3; ++f) {
    const json& ctc = frames[f]["ctc"];
    EXPECT_EQ(ctc.size(), std::size(kExpected));
    for (const Expected& e : kExpected) {
      expectValue(ctc[e.name], e.frames[f], std::string(e.name) + " frame " + std::to_string(f));
    }
    // Only PSNR has keys of its own: the set's metrics show in its block.
    EXPECT_TRUE(frames[f].contains("psnr"));
    EXPECT_FALSE(frames[f].contains("vmaf"));
    EXPECT_FALSE(frames[f].contains("ctc_psnr"));
  }
  const json& summary = comparison["summary"]["ctc"];
  for (const Expected& e : kExpected) {
    expectValue(summary[e.name]["mean"], e.mean, std::string(e.name) + " mean");
  }
  EXPECT_NEAR(summary["apsnr_y"].get<double>(), 24.550397, 5e-7);
  EXPECT_NEAR(summary["apsnr_cb"].get<double>(), 24.575233, 5e-7);
  EXPECT_NEAR(summary["apsnr_cr"].get<double>(), 24.552161, 5e-7);
  EXPECT_EQ(comparison["summary"].size(), 2u);  // psnr and ctc
}

TEST(Ctc, TheCsvHasAColumnPerName) {
  Sequence org = makeSequence(formatNamed("yuv420p"), 224, 224, 2, 93);
  writeFixture("ctc_csv_org.yuv", rawBytes(org));
  writeFixture("ctc_csv_rec.yuv", rawBytes(distort(org, 94)));
  ToolResult r = runTool(
      {"--size", "224x224", "--ctc", "aom", "--csv", "-", "ctc_csv_org.yuv", "ctc_csv_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string header = r.out.substr(0, r.out.find('\n'));
  std::string expected =
      "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv";
  for (const Expected& e : kExpected) expected += std::string(",") + e.name;
  EXPECT_EQ(header, expected);
}

TEST(Ctc, OnlyAomIsASet) {
  ToolResult r = runTool({"--ctc", "jvet", "--size", "16x16", "a.yuv", "b.yuv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: --ctc needs aom (the AOM common test conditions' set), not 'jvet'\n"
            "Try 'yuvpsnr --help'.\n");
}

}  // namespace

namespace {

// --metrics psnr-hvs,ciede2000: the same values under their own keys, with
// their text lines.
TEST(Ctc, PsnrHvsAndCiedeAsMetricsOfTheirOwn) {
  Sequence org = makeSequence(formatNamed("yuv420p"), 224, 224, 3, 91);
  writeFixture("hvs_org.yuv", rawBytes(org));
  writeFixture("hvs_rec.yuv", rawBytes(distort(org, 92)));
  ToolResult r = runTool({"--size", "224x224", "--metrics", "ciede2000,psnr-hvs", "--json",
                          "hvs.json", "hvs_org.yuv", "hvs_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json frames = json::parse(readFixtureText("hvs.json"))["comparisons"][0]["frames"];
  // kExpected's rows 0..4: psnr_hvs_y, _cb, _cr, psnr_hvs, ciede2000.
  const char* const kSlots[] = {"y", "u", "v", "all"};
  for (size_t f = 0; f < 3; ++f) {
    for (int slot = 0; slot < 4; ++slot) {
      expectValue(frames[f]["psnr_hvs"][kSlots[slot]], kExpected[slot].frames[f],
                  std::string("psnr_hvs.") + kSlots[slot]);
    }
    expectValue(frames[f]["ciede2000"], kExpected[4].frames[f], "ciede2000");
  }
  // The text lines, in the table's order whatever the order of --metrics.
  EXPECT_LT(r.out.find("\nPSNR-HVS\t"), r.out.find("\nCIEDE2000\t"));
  EXPECT_NE(r.out.find("\nCIEDE2000\t" + fourDecimals(29.831567) + "\n"), std::string::npos)
      << r.out;
}

TEST(Ctc, GrayHasNoPsnrHvsNorCiede) {
  writeFixture("hvs_gray.yuv", std::string(64 * 64 * 2, '\x40'));
  ToolResult r = runTool({"--size", "64x64", "--pix-fmt", "gray", "--metrics", "psnr-hvs,ciede2000",
                          "--json", "gray.json", "hvs_gray.yuv", "hvs_gray.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "warning: hvs_gray.yuv: PSNR-HVS is undefined for gray input, above 12 bits and for "
            "planes under 8x8, as in libvmaf: its values are null\n"
            "warning: hvs_gray.yuv: CIEDE2000 is undefined for gray input, at bit depths other "
            "than 8, 10, 12 and 16, and for 4:2:0 of an odd height, as in libvmaf: its values "
            "are null\n"
            "RD\t99.9900\n");
  const json frame = json::parse(readFixtureText("gray.json"))["comparisons"][0]["frames"][0];
  EXPECT_TRUE(frame["psnr_hvs"]["y"].is_null());
  EXPECT_TRUE(frame["ciede2000"].is_null());
}

}  // namespace
