// --metrics cambi end to end: libvmaf's figures through the JSON, CSV and
// text reports, its place in --ctc aom, the reconstruction's luma as all it
// reads, and null with one warning where libvmaf takes no such size.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cambi_fixtures.h"
#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using namespace cambi_fixtures;

// Two fixtures of cambi_test.cpp with libvmaf's figures (libvmaf v3.x at
// commit f85a853, `vmaf --feature cambi -n` on their luma).
const Fixture kBanded8{"banded8_321x243", Pattern::kBandedRamp, 321, 243, 8, 1};
constexpr double kBanded8Cambi = 22.989848;
const Fixture kNoisy8{"noisy8_321x243", Pattern::kNoisyRamp, 321, 243, 8, 2};
constexpr double kNoisy8Cambi = 7.963265;
const Fixture kMixed10{"mixed10_401x233", Pattern::kBandsAndNoise, 401, 233, 10, 7};
constexpr double kMixed10Cambi = 6.634157;

// A sequence of the fixtures' lumas (all of one size and depth) in the
// format, its other planes from a seed; rec is the same lumas over other
// chroma, and org the lumas moved by one where noted.
Sequence withLumas(const std::string& format, const std::vector<Fixture>& lumas, uint32_t seed) {
  const Fixture& first = lumas[0];
  Sequence s = makeSequence(formatNamed(format), first.width, first.height,
                            static_cast<int>(lumas.size()), seed);
  for (size_t f = 0; f < lumas.size(); ++f) {
    const std::vector<uint16_t> luma = fixtureLuma(lumas[f]);
    s.frames[f][0].assign(luma.begin(), luma.end());
  }
  return s;
}

// The run's JSON, with no warning of CAMBI's (the CTC set's colour metrics
// warn of a gray fixture).
json runJson(const std::vector<std::string>& args) {
  ToolResult result = runTool(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("CAMBI"), std::string::npos) << result.err;
  return json::parse(result.out);
}

std::string fourDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

TEST(CambiReports, LibvmafsFiguresPerFrameAndTheirPooling) {
  // The original differs everywhere: CAMBI reads the reconstruction alone.
  const Sequence rec = withLumas("yuv420p", {kBanded8, kNoisy8}, 3);
  const Sequence org = makeSequence(rec.format, rec.width, rec.height, 2, 4);
  writeFixture("org.yuv", rawBytes(org));
  writeFixture("rec.y4m", y4mBytes(rec));
  const json report =
      runJson({"--metrics", "cambi", "--size", "321x243", "--json", "-", "org.yuv", "rec.y4m"});
  const json& comparison = report["comparisons"][0];
  ASSERT_EQ(comparison["frames"].size(), 2u);
  EXPECT_NEAR(comparison["frames"][0]["cambi"].get<double>(), kBanded8Cambi, 5e-7);
  EXPECT_NEAR(comparison["frames"][1]["cambi"].get<double>(), kNoisy8Cambi, 5e-7);
  const json& summary = comparison["summary"]["cambi"];
  EXPECT_NEAR(summary["mean"].get<double>(), (kBanded8Cambi + kNoisy8Cambi) / 2, 1e-6);
  EXPECT_NEAR(summary["max"].get<double>(), kBanded8Cambi, 5e-7);
  EXPECT_NEAR(summary["min"].get<double>(), kNoisy8Cambi, 5e-7);
  // Lower is better: the worst frames are the highest.
  EXPECT_EQ(summary["worst"][0]["frame"].get<int>(), 0);
  EXPECT_EQ(summary["worst"][1]["frame"].get<int>(), 1);

  // The same luma over other chroma, and against another original: the
  // same values, bit for bit.
  const Sequence otherChroma = withLumas("yuv420p", {kBanded8, kNoisy8}, 9);
  writeFixture("rec2.yuv", rawBytes(otherChroma));
  const json again =
      runJson({"--metrics", "cambi", "--size", "321x243", "--json", "-", "rec2.yuv", "rec2.yuv"});
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(again["comparisons"][0]["frames"][f]["cambi"], comparison["frames"][f]["cambi"]);
  }
}

TEST(CambiReports, TenBitsGrayAndFourFourFour) {
  for (const char* format : {"yuv420p10le", "gray10le", "yuv444p10le"}) {
    SCOPED_TRACE(format);
    const Sequence rec = withLumas(format, {kMixed10}, 5);
    writeFixture("rec10.yuv", rawBytes(rec));
    const json report = runJson({"--metrics", "cambi", "--size", "401x233", "--pix-fmt", format,
                                 "--json", "-", "rec10.yuv", "rec10.yuv"});
    EXPECT_NEAR(report["comparisons"][0]["frames"][0]["cambi"].get<double>(), kMixed10Cambi, 5e-7);
  }
}

TEST(CambiReports, TextLineAndCsvColumn) {
  const Sequence rec = withLumas("yuv420p", {kBanded8, kNoisy8}, 3);
  writeFixture("rec.yuv", rawBytes(rec));
  const std::vector<std::string> files = {"--size", "321x243", "rec.yuv", "rec.yuv"};
  std::vector<std::string> json = {"--metrics", "cambi", "--json", "-"};
  json.insert(json.end(), files.begin(), files.end());
  const auto report = runJson(json);
  const auto& comparison = report["comparisons"][0];

  std::vector<std::string> text = {"--metrics", "cambi", "--label", "QP1"};
  text.insert(text.end(), files.begin(), files.end());
  const ToolResult textRun = runTool(text);
  EXPECT_EQ(textRun.status, 0);
  const std::string tail = "\nRD\tQP1\t99.9900\t99.9900\t99.9900\nCAMBI\tQP1\t" +
                           fourDecimals(comparison["summary"]["cambi"]["mean"].get<double>()) +
                           "\n\n";
  ASSERT_GE(textRun.out.size(), tail.size());
  EXPECT_EQ(textRun.out.substr(textRun.out.size() - tail.size()), tail);

  std::vector<std::string> csv = {"--metrics", "cambi", "--csv", "-"};
  csv.insert(csv.end(), files.begin(), files.end());
  const ToolResult csvRun = runTool(csv);
  EXPECT_EQ(csvRun.status, 0);
  const std::string header = csvRun.out.substr(0, csvRun.out.find('\n'));
  EXPECT_EQ(header,
            "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv,cambi");
  const std::string firstRow = csvRun.out.substr(header.size() + 1);
  const std::string value = comparison["frames"][0]["cambi"].dump();
  EXPECT_EQ(firstRow.substr(firstRow.find_last_of(',', firstRow.find('\n')) + 1, value.size() + 1),
            value + "\n");
}

TEST(CambiReports, InTheAomSetUnderLibvmafsName) {
  const Sequence rec = withLumas("yuv420p", {kBanded8}, 3);
  writeFixture("rec.yuv", rawBytes(rec));
  const json report =
      runJson({"--ctc", "aom", "--size", "321x243", "--json", "-", "rec.yuv", "rec.yuv"});
  const json& comparison = report["comparisons"][0];
  EXPECT_NEAR(comparison["frames"][0]["ctc"]["cambi"].get<double>(), kBanded8Cambi, 5e-7);
  EXPECT_NEAR(comparison["summary"]["ctc"]["cambi"]["mean"].get<double>(), kBanded8Cambi, 5e-7);
  // Only the set asked for it: no key of its own.
  EXPECT_FALSE(comparison["frames"][0].contains("cambi"));
}

TEST(CambiReports, NullWithOneWarningWhereLibvmafTakesNoSuchSize) {
  const struct {
    const char* size;
    int width, height;
  } sizes[] = {{"215x215", 215, 215}, {"1920x16", 1920, 16}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.size);
    const Sequence seq = makeSequence(formatNamed("gray"), s.width, s.height, 3, 8);
    writeFixture("small.yuv", rawBytes(seq));
    const ToolResult result = runTool({"--metrics", "cambi", "--pix-fmt", "gray", "--size", s.size,
                                       "--json", "-", "small.yuv", "small.yuv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "warning: small.yuv: no CAMBI for this size (null): libvmaf's cambi needs a luma "
              "width or height of at least 216, and no side so short that its window outgrows "
              "the smaller scales\n");
    const json report = json::parse(result.out);
    for (const json& frame : report["comparisons"][0]["frames"]) {
      EXPECT_TRUE(frame["cambi"].is_null());
    }
    EXPECT_TRUE(report["comparisons"][0]["summary"]["cambi"]["mean"].is_null());

    const ToolResult text = runTool(
        {"--metrics", "cambi", "--pix-fmt", "gray", "--size", s.size, "small.yuv", "small.yuv"});
    EXPECT_EQ(text.out, "0\t99.9900\n1\t99.9900\n2\t99.9900\n\nRD\t99.9900\nCAMBI\t-\n\n");
  }
}

}  // namespace
