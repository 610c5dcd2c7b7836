// --metrics psnr-hvs,ciede2000 and --ctc aom's PSNR, PSNR-HVS and
// CIEDE2000 end to end: libvmaf's figures through the JSON, CSV and text
// reports, and null without a warning for identical pictures and gray.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "psnr_hvs_ciede_fixture.h"
#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

// The seeded pictures of psnr_hvs_test.cpp and ciede_test.cpp (fixture
// "a": 64x48 4:2:0, seeds 11, 12, 13 for its three frames).
using psnr_hvs_ciede_fixtures::Frame;
using psnr_hvs_ciede_fixtures::makeFixture;

// Copies the seeded frames into the two sequences that rawBytes can turn into files. The size,
// depth and seeds must stay as they are, because the reference figures below hold for exactly
// these samples.
std::pair<Sequence, Sequence> fixtureA() {
  Sequence org, rec;
  org.format = rec.format = formatNamed("yuv420p");
  org.width = rec.width = 64;
  org.height = rec.height = 48;
  for (uint32_t f = 0; f < 3; ++f) {
    const Frame frame = makeFixture(64, 48, 8, 1, 1, 11 + f);
    // The empty frame is appended first so that back() in the plane loop means the frame being
    // filled.
    org.frames.emplace_back();
    rec.frames.emplace_back();
    for (int p = 0; p < 3; ++p) {
      // Building each plane from an iterator pair converts sample by sample, so the two plane
      // types need not be the same.
      org.frames.back().emplace_back(frame.org[p].begin(), frame.org[p].end());
      rec.frames.back().emplace_back(frame.rec[p].begin(), frame.rec[p].end());
    }
  }
  return {org, rec};
}

// libvmaf's vmaf tool (v3.x, commit f85a853) on fixture "a" as raw files,
// `-p 420 -b 8 --feature psnr_hvs --feature ciede --feature
// psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5`.
constexpr const char* kPsnrHvs[3][4] = {{"56.914856", "51.902683", "51.708407", "55.304955"},
                                        {"54.120738", "50.664374", "49.753427", "52.998069"},
                                        {"56.591140", "51.519483", "51.423667", "54.977014"}};
// One figure per frame, kept as text with six decimals like the other tables, so the comparison is
// made at the precision the reference was printed with.
constexpr const char* kCiede[3] = {"43.417469", "43.247616", "43.449905"};
// Indexed by frame, then by plane in the order Y, Cb, Cr.
constexpr const char* kCtcPsnr[3][3] = {{"43.298293", "43.481936", "43.130141"},
                                        {"43.247482", "43.452950", "43.314586"},
                                        {"43.421766", "43.534602", "43.137298"}};
// One figure per plane for the whole sequence. It is not the mean of the frame figures above: for
// luma that mean would be 43.322514, not 43.321899.
constexpr const char* kApsnr[3] = {"43.321899", "43.489698", "43.193174"};

// Rounds a JSON number to text for comparison with the tables. A null makes get<double>() throw,
// so an unexpectedly missing figure fails the test instead of passing as 0.
std::string decimals(const json& value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value.get<double>());
  return text;
}

// Needs a command line that sends the JSON to standard output and nothing else with it, or the
// parse throws. ASSERT_EQ cannot be used in a function that returns a value, so a bad status is
// recorded and the parse still goes ahead.
json runJson(const std::vector<std::string>& args) {
  const ToolResult result = runTool(args);
  EXPECT_EQ(result.status, 0) << result.err;
  return json::parse(result.out);
}

TEST(PsnrHvsCiedeReports, LibvmafsFiguresPerFrameAndInTheTextAndCsv) {
  const auto [org, rec] = fixtureA();
  writeFixture("org.yuv", rawBytes(org));
  writeFixture("rec.yuv", rawBytes(rec));
  const std::vector<std::string> files = {"--size", "64x48", "org.yuv", "rec.yuv"};
  std::vector<std::string> args = {"--metrics", "psnr-hvs,ciede2000", "--json", "-"};
  args.insert(args.end(), files.begin(), files.end());
  const json report = runJson(args);
  const json& comparison = report["comparisons"][0];
  ASSERT_EQ(comparison["frames"].size(), 3u);
  const char* const keys[4] = {"y", "u", "v", "all"};
  // PSNR-HVS has a fourth figure over all planes, the last column of its table; CIEDE2000 is a
  // single number per frame with no plane keys.
  for (int f = 0; f < 3; ++f) {
    const json& frame = comparison["frames"][f];
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(decimals(frame["psnr_hvs"][keys[k]], 6), kPsnrHvs[f][k]) << f << " " << keys[k];
    EXPECT_EQ(decimals(frame["ciede2000"], 6), kCiede[f]) << f;
  }
  const json& summary = comparison["summary"];

  // The metrics are named in the opposite order here, yet PSNR-HVS is still expected first: the
  // report's order does not follow the command line.
  std::vector<std::string> text = {"--metrics", "ciede2000,psnr-hvs"};
  text.insert(text.end(), files.begin(), files.end());
  const ToolResult textRun = runTool(text);
  EXPECT_EQ(textRun.status, 0);
  EXPECT_EQ(textRun.err.find("warning"), std::string::npos) << textRun.err;
  // The expected lines are built from the JSON means rounded to four decimals, which ties the two
  // reports to each other.
  const std::string lines = "PSNR-HVS\t" + decimals(summary["psnr_hvs"]["mean"]["y"], 4) + "\t" +
                            decimals(summary["psnr_hvs"]["mean"]["u"], 4) + "\t" +
                            decimals(summary["psnr_hvs"]["mean"]["v"], 4) + "\t" +
                            decimals(summary["psnr_hvs"]["mean"]["all"], 4) + "\nCIEDE2000\t" +
                            decimals(summary["ciede2000"]["mean"], 4) + "\n\n";
  // Without this check a short output would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(textRun.out.size(), lines.size());
  EXPECT_EQ(textRun.out.substr(textRun.out.size() - lines.size()), lines);

  std::vector<std::string> csv = {"--metrics", "psnr-hvs,ciede2000", "--csv", "-"};
  csv.insert(csv.end(), files.begin(), files.end());
  const ToolResult csvRun = runTool(csv);
  EXPECT_EQ(csvRun.status, 0);
  // Just the header is compared: the fixed columns, then four for PSNR-HVS and one for CIEDE2000.
  const std::string header = csvRun.out.substr(0, csvRun.out.find('\n'));
  EXPECT_EQ(header,
            "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv,"
            "psnr_hvs_y,psnr_hvs_u,psnr_hvs_v,psnr_hvs_all,ciede2000");
}

TEST(PsnrHvsCiedeReports, TheAomSetUnderLibvmafsNames) {
  const auto [org, rec] = fixtureA();
  writeFixture("org.yuv", rawBytes(org));
  writeFixture("rec.yuv", rawBytes(rec));
  const json report =
      runJson({"--ctc", "aom", "--size", "64x48", "--json", "-", "org.yuv", "rec.yuv"});
  const json& comparison = report["comparisons"][0];
  const char* const psnrNames[3] = {"psnr_y", "psnr_cb", "psnr_cr"};
  // In this set the chroma planes are cb and cr, and the figure over all planes has no suffix. The
  // order must match the columns of kPsnrHvs.
  const char* const hvsNames[4] = {"psnr_hvs_y", "psnr_hvs_cb", "psnr_hvs_cr", "psnr_hvs"};
  for (int f = 0; f < 3; ++f) {
    const json& ctc = comparison["frames"][f]["ctc"];
    for (int p = 0; p < 3; ++p) EXPECT_EQ(decimals(ctc[psnrNames[p]], 6), kCtcPsnr[f][p]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(decimals(ctc[hvsNames[k]], 6), kPsnrHvs[f][k]);
    EXPECT_EQ(decimals(ctc["ciede2000"], 6), kCiede[f]);
  }
  const json& summary = comparison["summary"]["ctc"];
  const char* const apsnrNames[3] = {"apsnr_y", "apsnr_cb", "apsnr_cr"};
  for (int p = 0; p < 3; ++p) EXPECT_EQ(decimals(summary[apsnrNames[p]], 6), kApsnr[p]);
  // The extremes can be read off the tables: CIEDE2000 is highest in frame 2 (43.449905) and the
  // luma PSNR-HVS lowest in frame 1 (54.120738).
  EXPECT_EQ(decimals(summary["ciede2000"]["max"], 6), kCiede[2]);
  EXPECT_EQ(decimals(summary["psnr_hvs_y"]["min"], 6), kPsnrHvs[1][0]);
}

TEST(PsnrHvsCiedeReports, IdenticalPicturesAndGrayAreNullWithoutAWarning) {
  const auto [org, rec] = fixtureA();
  writeFixture("org.yuv", rawBytes(org));
  // Comparing a file with itself leaves no error to measure. These metrics then report null,
  // whereas plain PSNR shows 99.99 in the CSV row below.
  const ToolResult same = runTool(
      {"--metrics", "psnr-hvs,ciede2000", "--size", "64x48", "--json", "-", "org.yuv", "org.yuv"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.err.find("warning"), std::string::npos) << same.err;
  const json frame = json::parse(same.out)["comparisons"][0]["frames"][0];
  EXPECT_TRUE(frame["psnr_hvs"]["y"].is_null());
  EXPECT_TRUE(frame["psnr_hvs"]["all"].is_null());
  EXPECT_TRUE(frame["ciede2000"].is_null());
  // The text and CSV reports say null their own way: "-" and an empty field.
  const ToolResult text = runTool(
      {"--metrics", "psnr-hvs,ciede2000", "--size", "64x48", "--quiet", "org.yuv", "org.yuv"});
  EXPECT_EQ(text.status, 0);
  // The newline in the search text makes sure that PSNR-HVS starts a line. If it is not found,
  // substr throws and the test fails.
  EXPECT_EQ(text.out.substr(text.out.find("\nPSNR-HVS")),
            "\nPSNR-HVS\t-\t-\t-\t-\nCIEDE2000\t-\n\n");
  const ToolResult csv = runTool({"--metrics", "psnr-hvs,ciede2000", "--size", "64x48", "--frames",
                                  "1", "--csv", "-", "org.yuv", "org.yuv"});
  EXPECT_EQ(csv.status, 0);
  // The row has an empty label, frame and original frame 0, three zero SSEs and four PSNRs of
  // 99.99. The five commas at its end stand for the four PSNR-HVS fields and the CIEDE2000 field,
  // all empty.
  EXPECT_EQ(csv.out.substr(csv.out.find('\n') + 1),
            "org.yuv,,0,0,0,0,0,99.99,99.99,99.99,99.99,,,,,\n");

  // The second gray file is distorted, so the nulls below come from the format and not from
  // identical pictures.
  Sequence gray = makeSequence(formatNamed("gray"), 64, 48, 1, 3);
  writeFixture("gray.yuv", rawBytes(gray));
  writeFixture("gray2.yuv", rawBytes(distort(gray, 4)));
  const ToolResult grayRun = runTool({"--metrics", "psnr-hvs,ciede2000", "--size", "64x48",
                                      "--pix-fmt", "gray", "--json", "-", "gray.yuv", "gray2.yuv"});
  EXPECT_EQ(grayRun.status, 0) << grayRun.err;
  const json grayFrame = json::parse(grayRun.out)["comparisons"][0]["frames"][0];
  EXPECT_TRUE(grayFrame["psnr_hvs"]["y"].is_null());
  EXPECT_TRUE(grayFrame["ciede2000"].is_null());
}

}  // namespace
