// The pooled figures of per-frame series: tables of series with the figures
// numpy gives (mean and harmonic mean in libvmaf's frame-order sums), and
// libvmaf's own pooling against its JSON summaries.
#include "report/pooling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Series = std::vector<std::optional<double>>;

struct PoolCase {
  const char* name;
  Series series;
  Better better;
  double mean, harmonicMean, min, max, median, p1, p5, p10;
  std::vector<WorstFrame> worst;
};

Series longSeries() {
  Series series;
  for (int i = 0; i < 37; ++i) series.push_back(((i * 37) % 101) / 7.0 + i / 1000.0);
  return series;
}

// Expected figures: numpy 1.24.2 (np.median, np.percentile with its default
// linear method) on the values with a value, and Python's float loop for
// s += x, then s / N, and N / Σ 1/(x + 1) − 1 (libvmaf's order; np.mean's
// pairwise sum differs in the last digit on the long series:
// 7.029583011583012).
std::vector<PoolCase> poolCases() {
  return {
      {"seven",
       {0.9, 0.95, 0.8, 0.99, 0.85, 0.7, 0.97},
       Better::kHigher,
       0.88,
       0.8748688586885665,
       0.7,
       0.99,
       0.9,
       0.706,
       0.73,
       0.76,
       {{5, 0.7}, {2, 0.8}, {4, 0.85}, {0, 0.9}, {1, 0.95}}},
      {"even count, ties",
       {30.5, 28.25, 30.5, 27.0, 28.25, 35.125, 27.0, 40.0},
       Better::kHigher,
       30.828125,
       30.327264770558568,
       27.0,
       40.0,
       29.375,
       27.0,
       27.0,
       27.0,
       {{3, 27.0}, {6, 27.0}, {1, 28.25}, {4, 28.25}, {0, 30.5}}},
      {"single",
       {42.0},
       Better::kHigher,
       42.0,
       42.0,
       42.0,
       42.0,
       42.0,
       42.0,
       42.0,
       42.0,
       {{0, 42.0}}},
      {"nulls passed over",
       {std::nullopt, 0.5, std::nullopt, 0.25, 0.75},
       Better::kHigher,
       0.5,
       0.47196261682243,
       0.25,
       0.75,
       0.5,
       0.255,
       0.275,
       0.3,
       {{3, 0.25}, {1, 0.5}, {4, 0.75}}},
      {"NaN passed over",
       {0.5, NAN, 0.25, 0.75},
       Better::kHigher,
       0.5,
       0.47196261682243,
       0.25,
       0.75,
       0.5,
       0.255,
       0.275,
       0.3,
       {{2, 0.25}, {0, 0.5}, {3, 0.75}}},
      {"long",
       longSeries(),
       Better::kHigher,
       7.029583011583011,
       3.933790690775088,
       0.0,
       14.315714285714286,
       6.718285714285714,
       0.15824571428571427,
       0.7912285714285714,
       1.3864285714285713,
       {{0, 0.0},
        {11, 0.43957142857142856},
        {22, 0.8791428571428571},
        {33, 1.3187142857142857},
        {3, 1.4315714285714285}}},
      // Lower is better (CAMBI): the worst are the highest, ties by frame.
      {"lower is better",
       {1.2, 3.4, 0.0, 3.4, 2.2, 5.0, 0.1},
       Better::kLower,
       2.1857142857142855,
       1.1229178632969559,
       0.0,
       5.0,
       2.2,
       0.006,
       0.030000000000000006,
       0.06000000000000001,
       {{5, 5.0}, {1, 3.4}, {3, 3.4}, {4, 2.2}, {0, 1.2}}},
  };
}

TEST(Pooling, FiguresMatchNumpy) {
  for (const PoolCase& c : poolCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<PooledSeries> pooled = poolSeries(c.series, c.better);
    ASSERT_TRUE(pooled.has_value());
    size_t count = 0;
    for (const auto& entry : c.series) count += entry && !std::isnan(*entry);
    EXPECT_EQ(pooled->count, count);
    EXPECT_EQ(pooled->mean, c.mean);
    EXPECT_EQ(pooled->harmonicMean, c.harmonicMean);
    EXPECT_EQ(pooled->min, c.min);
    EXPECT_EQ(pooled->max, c.max);
    EXPECT_EQ(pooled->median, c.median);
    EXPECT_EQ(pooled->p1, c.p1);
    EXPECT_EQ(pooled->p5, c.p5);
    EXPECT_EQ(pooled->p10, c.p10);
    ASSERT_EQ(pooled->worst.size(), c.worst.size());
    for (size_t i = 0; i < c.worst.size(); ++i) {
      EXPECT_EQ(pooled->worst[i].frame, c.worst[i].frame) << "worst " << i;
      EXPECT_EQ(pooled->worst[i].value, c.worst[i].value) << "worst " << i;
    }
  }
}

TEST(Pooling, NoValueNoFigures) {
  EXPECT_FALSE(poolSeries({}).has_value());
  EXPECT_FALSE(poolSeries({std::nullopt, std::nullopt}).has_value());
  EXPECT_FALSE(poolSeries({NAN}).has_value());
}

TEST(Pooling, PercentilesInterpolateBetweenClosestRanks) {
  // numpy: np.percentile([10, 20, 30, 40], q) for q = 0, 1, 5, 10, 50, 90,
  // 99, 100 (rank (N - 1)·q/100; from above where the fraction is >= 0.5).
  const std::vector<double> sorted = {10, 20, 30, 40};
  struct Case {
    double percent, expected;
  };
  const Case cases[] = {{0, 10.0},
                        {1, 10.3},
                        {5, 11.5},
                        {10, 13.0},
                        {50, 25.0},
                        {90, 37.0},
                        {99, 39.699999999999996},
                        {100, 40.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(poolPercentile(sorted, c.percent), c.expected) << c.percent;
  }
  EXPECT_EQ(poolMedian(sorted), 25.0);
  EXPECT_EQ(poolMedian({1.0, 2.0, 7.0}), 2.0);
}

TEST(Pooling, WorstFramesKeepAtMostTheCountAsked) {
  const Series series = {3.0, 1.0, 2.0, std::nullopt, 1.0};
  const std::vector<WorstFrame> two = worstFrames(series, 2, Better::kHigher);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].frame, 1u);
  EXPECT_EQ(two[1].frame, 4u);
  EXPECT_TRUE(worstFrames(series, 0, Better::kHigher).empty());
  EXPECT_EQ(worstFrames(series, 9, Better::kLower).size(), 4u);
}

struct LibvmafCase {
  const char* name;
  std::vector<double> values;
  // As libvmaf prints them in "pooled_metrics" (6 decimals).
  const char* min;
  const char* max;
  const char* mean;
  const char* harmonicMean;
};

// libvmaf v3.x vmaf tool (commit f85a853), JSON "pooled_metrics" of a
// three-frame 201x177 10-bit 4:4:4 pair, --feature float_ssim=scale=1,
// --feature float_ms_ssim and the same with enable_db=true:clip_db=true. The
// values are the per-frame features at full precision (yuvpsnr's, which
// equal libvmaf's to its six printed decimals; the dB forms -10·log10(1 - x)
// of them).
const LibvmafCase kLibvmafCases[] = {
    {"float_ssim",
     {0.93276047706604004, 0.93433433771133423, 0.93364417552947998},
     "0.932760",
     "0.934334",
     "0.933580",
     "0.933579"},
    {"float_ms_ssim",
     {0.99370492990544979, 0.99379034386526255, 0.99380809736539366},
     "0.993705",
     "0.993808",
     "0.993768",
     "0.993768"},
    {"float_ssim dB",
     {11.723753765514793, 11.826616711848622, 11.781209503521165},
     "11.723754",
     "11.826617",
     "11.777193",
     "11.777055"},
    {"float_ms_ssim dB",
     {22.009994297329435, 22.06932448602945, 22.081758813926143},
     "22.009994",
     "22.081759",
     "22.053693",
     "22.053650"},
};

std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

TEST(Pooling, LibvmafPoolMatchesItsSummaries) {
  for (const LibvmafCase& c : kLibvmafCases) {
    SCOPED_TRACE(c.name);
    const LibvmafPooled pooled = libvmafPool(c.values);
    EXPECT_EQ(sixDecimals(pooled.min), c.min);
    EXPECT_EQ(sixDecimals(pooled.max), c.max);
    EXPECT_EQ(sixDecimals(pooled.mean), c.mean);
    EXPECT_EQ(sixDecimals(pooled.harmonicMean), c.harmonicMean);
  }
}

TEST(Pooling, LibvmafPoolSumsInFrameOrder) {
  // Σ in frame order: (1e16 + 1) + 1 = 1e16 (each 1 lost), where a sorted
  // or pairwise sum would give 1e16 + 2.
  const LibvmafPooled pooled = libvmafPool({1e16, 1.0, 1.0});
  EXPECT_EQ(pooled.mean, 1e16 / 3.0);
  EXPECT_EQ(pooled.min, 1.0);
  EXPECT_EQ(pooled.max, 1e16);
  // N / Σ 1/(x + 1) − 1 for 0 and 1: 2 / 1.5 − 1.
  EXPECT_EQ(libvmafPool({0.0, 1.0}).harmonicMean, 2.0 / 1.5 - 1.0);
}

}  // namespace
