/*
 * Turns a per-frame series into summary figures. Entries without a value are filtered out first;
 * the rest are pooled in frame order for the mean, harmonic mean, minimum and maximum, then sorted
 * in a copy for the median and percentiles. The worst frames are picked from the unfiltered
 * series, because filtering would change the frame numbers.
 */
#include "run/pooling.h"

#include <algorithm>
#include <cmath>

namespace {

bool hasValue(const std::optional<double>& entry) { return entry && !std::isnan(*entry); }

}  // namespace

// The 1 added to each value lets a zero score into the harmonic mean: 0 and 1 give 2 / (1 + 0.5) -
// 1, about 0.33, against a mean of 0.5.
LibvmafPooled libvmafPool(const std::vector<double>& values) {
  double sum = 0.0;
  double inverseSum = 0.0;
  double min = 0.0;
  double max = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double s = values[i];
    sum += s;
    inverseSum += 1. / (s + 1.);
    if (i == 0 || s < min) min = s;
    if (i == 0 || s > max) max = s;
  }
  const double count = static_cast<double>(values.size());
  return {sum / count, count / inverseSum - 1.0, min, max};
}

double poolMean(const std::vector<double>& values) { return libvmafPool(values).mean; }

double poolHarmonicMean(const std::vector<double>& values) {
  return libvmafPool(values).harmonicMean;
}

double poolMin(const std::vector<double>& values) { return libvmafPool(values).min; }

double poolMax(const std::vector<double>& values) { return libvmafPool(values).max; }

// The input must be sorted and not empty: for n = 0 the index n / 2 - 1 would wrap around.
double poolMedian(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

// For 10, 20, 30, 40, 50 and percent 10 the index is 4 * 0.1 = 0.4, so the result lies 0.4 of the
// way from 10 to 20, at 14.
double poolPercentile(const std::vector<double>& sorted, double percent) {
  const size_t n = sorted.size();
  const double quantile = percent / 100;
  const double index = static_cast<double>(n - 1) * quantile;
  // Returning here keeps the read of sorted[at + 1] in range, and also covers a single value,
  // whose index is 0.
  if (index >= static_cast<double>(n - 1)) return sorted[n - 1];
  if (index < 0) return sorted[0];
  const double previous = std::floor(index);
  const size_t at = static_cast<size_t>(previous);
  const double gamma = index - previous;
  const double a = sorted[at];
  const double b = sorted[at + 1];
  // numpy's lerp: from below under one half, from above at or past it.
  const double difference = b - a;
  if (gamma >= 0.5) return b - difference * (1 - gamma);
  return a + difference * gamma;
}

std::vector<WorstFrame> worstFrames(const std::vector<std::optional<double>>& series, size_t count,
                                    Better better) {
  std::vector<WorstFrame> frames;
  for (size_t i = 0; i < series.size(); ++i) {
    if (hasValue(series[i])) frames.push_back({i, *series[i]});
  }
  // Breaking ties by frame leaves no two entries equal, so the result does not depend on how
  // partial_sort treats equals.
  auto worse = [better](const WorstFrame& a, const WorstFrame& b) {
    if (a.value != b.value) {
      return better == Better::kHigher ? a.value < b.value : a.value > b.value;
    }
    return a.frame < b.frame;
  };
  // partial_sort needs a middle within the range, so count is capped when fewer frames have
  // values.
  const size_t kept = std::min(count, frames.size());
  std::partial_sort(frames.begin(), frames.begin() + static_cast<ptrdiff_t>(kept), frames.end(),
                    worse);
  frames.resize(kept);
  return frames;
}

std::optional<PooledSeries> poolSeries(const std::vector<std::optional<double>>& series,
                                       Better better) {
  std::vector<double> values;
  for (const std::optional<double>& entry : series) {
    if (hasValue(entry)) values.push_back(*entry);
  }
  if (values.empty()) return std::nullopt;
  PooledSeries pooled;
  pooled.count = values.size();
  const LibvmafPooled libvmaf = libvmafPool(values);
  pooled.mean = libvmaf.mean;
  pooled.harmonicMean = libvmaf.harmonicMean;
  pooled.min = libvmaf.min;
  pooled.max = libvmaf.max;
  // Sorting with the default comparison needs a series free of NaN, which the filter above
  // ensures.
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  pooled.median = poolMedian(sorted);
  pooled.p1 = poolPercentile(sorted, 1);
  pooled.p5 = poolPercentile(sorted, 5);
  pooled.p10 = poolPercentile(sorted, 10);
  pooled.worst = worstFrames(series, kWorstFrames, better);
  return pooled;
}
