// The summaries beyond mean, min and max, end to end: harmonic mean, median,
// percentiles and the worst frames of every metric and plane, from the
// per-frame values the same report holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

json readJson(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// numpy.percentile's default on sorted values, written out plainly.
double percentile(const std::vector<double>& sorted, double percent) {
  double at = (static_cast<double>(sorted.size()) - 1) * percent / 100;
  size_t below = static_cast<size_t>(std::floor(at));
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (sorted[below + 1] - sorted[below]) * (at - static_cast<double>(below));
}

// 8x8 yuv420p frames: the original all 128, frame k of the reconstruction
// off by d[k] in its first luma samples (0: identical, PSNR 99.99), chroma
// off by 1 in frame 3 only.
std::string frames(const std::vector<int>& d, bool original) {
  std::string bytes;
  for (size_t k = 0; k < d.size(); ++k) {
    std::string frame(96, static_cast<char>(128));
    if (!original) {
      for (int i = 0; i < d[k]; ++i)
        frame[static_cast<size_t>(i)] = static_cast<char>(128 + 1 + i % 3);
      if (k == 3) frame[64] = static_cast<char>(129);
    }
    bytes += frame;
  }
  return bytes;
}

TEST(Pooling, EveryPlaneHasTheOrderStatisticsAndWorstFrames) {
  // Frames 2 and 6 are equal: a tie the worst list breaks by frame index.
  const std::vector<int> d = {1, 0, 9, 4, 20, 2, 9, 7, 13, 3, 30};
  writeFixture("pool_org.yuv", frames(d, true));
  writeFixture("pool_rec.yuv", frames(d, false));
  ToolResult r =
      runTool({"--size", "8x8", "--ssim", "--json", "pool.json", "pool_org.yuv", "pool_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  json report = readJson("pool.json");
  const json& comparison = report["comparisons"][0];
  const json& frames = comparison["frames"];
  ASSERT_EQ(frames.size(), d.size());
  int checked = 0;
  for (const char* metric : {"psnr", "ssim"}) {
    const json& summary = comparison["summary"][metric];
    for (auto& [key, mean] : summary["mean"].items()) {
      if (mean.is_null()) continue;
      std::vector<double> values;
      for (const json& frame : frames) values.push_back(frame[metric][key].get<double>());
      std::vector<double> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      double inverse = 0;
      for (double v : values) inverse += 1 / (v + 1);
      SCOPED_TRACE(std::string(metric) + "." + key);
      EXPECT_DOUBLE_EQ(summary["harmonic_mean"][key].get<double>(),
                       static_cast<double>(values.size()) / inverse - 1);
      EXPECT_DOUBLE_EQ(summary["median"][key].get<double>(), sorted[sorted.size() / 2]);
      for (int p : {1, 5, 10}) {
        EXPECT_DOUBLE_EQ(summary["p" + std::to_string(p)][key].get<double>(),
                         percentile(sorted, p));
      }
      // The five lowest, lowest first, equal values by the lower frame.
      std::vector<size_t> order(values.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return values[a] < values[b]; });
      const json& worst = summary["worst"][key];
      ASSERT_EQ(worst.size(), 5u);
      for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(worst[i]["frame"].get<size_t>(), order[i]);
        EXPECT_EQ(worst[i]["value"].get<double>(), values[order[i]]);
      }
      ++checked;
    }
  }
  // PSNR y, u, v, yuv and SSIM y: 4x4 chroma planes hold no SSIM window,
  // nor is there an "all" without them.
  EXPECT_EQ(checked, 5);
  // The tie: frames 2 and 6 have the same luma PSNR, frame 2 listed first.
  const json& worstY = comparison["summary"]["psnr"]["worst"]["y"];
  std::vector<size_t> listed;
  for (const json& w : worstY) listed.push_back(w["frame"].get<size_t>());
  auto two = std::find(listed.begin(), listed.end(), 2u);
  auto six = std::find(listed.begin(), listed.end(), 6u);
  ASSERT_NE(two, listed.end());
  ASSERT_NE(six, listed.end());
  EXPECT_LT(two, six);
}

TEST(Pooling, FewerFramesThanWorstListAndGrayPlanes) {
  writeFixture("pool_gray_org.yuv", std::string(64 * 2, '\x10'));
  std::string rec(64 * 2, '\x10');
  rec[0] = '\x11';
  writeFixture("pool_gray_rec.yuv", rec);
  ToolResult r = runTool({"--size", "8x8", "--pix-fmt", "gray", "--json", "gray.json",
                          "pool_gray_org.yuv", "pool_gray_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json summary = readJson("gray.json")["comparisons"][0]["summary"]["psnr"];
  EXPECT_EQ(summary["worst"]["y"].size(), 2u);
  EXPECT_EQ(summary["worst"]["y"][0]["frame"], 0);
  EXPECT_EQ(summary["worst"]["y"][1]["value"], 99.99);
  // Gray has no chroma keys, in the new summaries as in the old.
  EXPECT_FALSE(summary["median"].contains("u"));
  EXPECT_FALSE(summary["worst"].contains("v"));
  EXPECT_DOUBLE_EQ(summary["median"]["y"].get<double>(),
                   (summary["min"]["y"].get<double>() + 99.99) / 2);
}

}  // namespace
