#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// The pooled figures of a per-frame series, shared by every metric. A
// series holds one entry per compared frame; an entry without a value (the
// metric undefined for that frame, or NaN) is passed over by every figure,
// and frame numbers stay the entries' positions.

struct WorstFrame {
  size_t frame;
  double value;
};

// Which end of the scale is bad: most metrics are better higher; CAMBI (a
// banding index) is better lower, so its worst frames are its highest.
enum class Better { kHigher, kLower };

struct PooledSeries {
  size_t count = 0;  // entries with a value
  double mean = 0.0;
  double min = 0.0;
  double max = 0.0;
  double harmonicMean = 0.0;
  double median = 0.0;
  double p1 = 0.0;
  double p5 = 0.0;
  double p10 = 0.0;
  std::vector<WorstFrame> worst;  // at most kWorstFrames, worst first
};

constexpr size_t kWorstFrames = 5;

// Every figure of the series; nullopt when no entry has a value.
std::optional<PooledSeries> poolSeries(const std::vector<std::optional<double>>& series,
                                       Better better = Better::kHigher);

// The figures one by one, over values that are all defined (not NaN) and
// not empty. mean, harmonic mean, min and max are libvmaf's: its sums run in
// double in frame order, harmonic mean = N / Σ 1/(x + 1) − 1.
double poolMean(const std::vector<double>& values);
double poolHarmonicMean(const std::vector<double>& values);
double poolMin(const std::vector<double>& values);
double poolMax(const std::vector<double>& values);
// numpy's defaults on sorted values: np.median (the mean of the two middle
// values for an even count) and np.percentile (linear interpolation between
// the closest ranks, at (N − 1)·percent/100, with numpy's lerp).
double poolMedian(const std::vector<double>& sorted);
double poolPercentile(const std::vector<double>& sorted, double percent);
// The `count` worst entries with a value, worst first, ties by the lower
// frame.
std::vector<WorstFrame> worstFrames(const std::vector<std::optional<double>>& series, size_t count,
                                    Better better);

// libvmaf's own pooling of a feature over all its frames, as its JSON and
// XML summaries print it (vmaf_feature_score_pooled): min and max by its
// comparisons (the first frame, then each strictly lower or higher one),
// mean = Σx / N and harmonic mean = N / Σ 1/(x + 1) − 1 with both sums in
// frame order. values must not be empty.
struct LibvmafPooled {
  double mean;
  double harmonicMean;
  double min;
  double max;
};
LibvmafPooled libvmafPool(const std::vector<double>& values);
