/*
 * Collects the metric values of each compared frame and reduces them to the figures the reports
 * show for a whole run. addFrameToTotals appends to one series per metric, and summarizeMetric and
 * summarizeCtc later walk those series from the start, keeping no state between calls. ctcValues
 * picks and converts the named values of a single frame; summarizeCtc replays stored frames
 * through it, so its pooled figures rest on the same conversion.
 */
#include "report/run_report.h"

#include <algorithm>

#include "report/pooling.h"

MetricSetup metricSetup(const RunReport& run) {
  MetricSetup setup;
  setup.layout = run.layout;
  setup.peak = run.peak;
  setup.vmafModel = run.vmafModel;
  return setup;
}

void addFrameToTotals(RunTotals* totals, const FrameResult& frame) {
  // Creates the series at the first frame; with the same metric count later on, it changes nothing
  // and the stored values stay.
  totals->values.resize(static_cast<size_t>(frame.metrics));
  for (int m = 0; m < frame.metrics; ++m) totals->values[m].push_back(frame.values[m]);
  ++totals->frames;
}

MetricSummary summarizeMetric(const RunReport& run, const RunTotals& totals, size_t metric) {
  const Metric& info = *run.metrics[metric];
  const std::vector<MetricValues>& frames = totals.values[metric];
  MetricSummary summary;
  MetricValues mean, min, max;
  uint64_t exactSum[3] = {0, 0, 0};
  for (const MetricValues& frame : frames) {
    for (int slot = 0; slot < kMetricSlots; ++slot) {
      if (!frame.defined[slot]) continue;
      double v = frame.value[slot];
      // The first defined value seeds min and max, so their initial contents never compete. For
      // 40, undefined, 38 the slot ends with count 2, sum 78, mean 39, min 38 and max 40.
      bool first = summary.count[slot] == 0;
      summary.sum.value[slot] += v;
      summary.sum.defined[slot] = true;
      min.value[slot] = first ? v : std::min(min.value[slot], v);
      max.value[slot] = first ? v : std::max(max.value[slot], v);
      ++summary.count[slot];
    }
    // Added for every frame, even one with undefined slots, because the global figure is computed
    // with the full frame count.
    for (int p = 0; p < 3; ++p) exactSum[p] += frame.exact[p];
  }
  for (int slot = 0; slot < kMetricSlots; ++slot) {
    bool defined = summary.count[slot] > 0;
    mean.defined[slot] = min.defined[slot] = max.defined[slot] = defined;
    if (defined)
      mean.value[slot] = summary.sum.value[slot] / static_cast<double>(summary.count[slot]);
  }
  summary.pooled.push_back({"mean", mean});
  if (info.global) {
    MetricValues global;
    info.global(exactSum, totals.frames, metricSetup(run), &global);
    summary.pooled.push_back({"global", global});
  }
  summary.pooled.push_back({"min", min});
  summary.pooled.push_back({"max", max});
  // The order statistics and the harmonic mean, slot by slot, over the
  // frames that define the slot.
  const char* const kOrderNames[] = {"harmonic_mean", "median", "p1", "p5", "p10"};
  MetricValues order[5];
  for (int slot = 0; slot < kMetricSlots; ++slot) {
    std::vector<std::optional<double>> series;
    series.reserve(frames.size());
    for (const MetricValues& frame : frames) {
      // An undefined frame keeps its place as an empty entry, so positions in the series remain
      // compared-frame indexes, which the worst list reports.
      series.push_back(frame.defined[slot] ? std::optional<double>(frame.value[slot])
                                           : std::nullopt);
    }
    std::optional<PooledSeries> pooled =
        poolSeries(series, info.lowerIsBetter ? Better::kLower : Better::kHigher);
    if (!pooled) continue;
    // Must stay in the order of kOrderNames: the two are paired by index below.
    const double figures[5] = {pooled->harmonicMean, pooled->median, pooled->p1, pooled->p5,
                               pooled->p10};
    for (int i = 0; i < 5; ++i) {
      order[i].value[slot] = figures[i];
      order[i].defined[slot] = true;
    }
    for (const WorstFrame& frame : pooled->worst) {
      summary.worst[slot].push_back({static_cast<int64_t>(frame.frame), frame.value});
    }
  }
  for (int i = 0; i < 5; ++i) summary.pooled.push_back({kOrderNames[i], order[i]});
  return summary;
}

// The empty test guards the index.
bool hasOwnKeys(const RunReport& run, size_t m) { return run.ownKeys.empty() || run.ownKeys[m]; }

std::vector<CtcValue> ctcValues(const RunReport& run, const FrameResult& frame) {
  std::vector<CtcValue> values;
  for (size_t m = 0; m < run.metrics.size(); ++m) {
    const Metric& metric = *run.metrics[m];
    for (int slot = 0; slot < kMetricSlots; ++slot) {
      // The choice depends on the metric alone, not on the frame, so each frame of a run yields
      // the same names in the same order. summarizeCtc relies on that to match values by position.
      if (!metric.ctcNames[slot]) continue;
      const MetricValues& own = frame.values[m];
      double value = own.value[slot];
      if (own.defined[slot] && metric.ctcValue) value = metric.ctcValue(slot, value);
      values.push_back({metric.ctcNames[slot], own.defined[slot], value});
    }
  }
  return values;
}

CtcSummary summarizeCtc(const RunReport& run, const RunTotals& totals) {
  CtcSummary summary;
  FrameResult frame;
  frame.metrics = static_cast<int>(run.metrics.size());
  std::vector<std::vector<double>> series;
  for (int64_t f = 0; f < totals.frames; ++f) {
    // Only the values are rebuilt, since ctcValues reads nothing else of a frame.
    for (size_t m = 0; m < run.metrics.size(); ++m) frame.values[m] = totals.values[m][f];
    std::vector<CtcValue> values = ctcValues(run, frame);
    // The first frame supplies the names, each entry starting as undefined. With no frames the
    // pooled list stays empty.
    if (summary.pooled.empty()) {
      for (const CtcValue& value : values)
        summary.pooled.push_back({value.name, false, 0, 0, 0, 0});
      series.resize(values.size());
    }
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].defined) series[i].push_back(values[i].value);
    }
  }
  for (size_t i = 0; i < series.size(); ++i) {
    // A name no frame defined keeps its undefined entry and is not pooled.
    if (series[i].empty()) continue;
    LibvmafPooled pooled = libvmafPool(series[i]);
    summary.pooled[i] = {summary.pooled[i].name, true,       pooled.mean,
                         pooled.harmonicMean,    pooled.min, pooled.max};
  }
  for (size_t m = 0; m < run.metrics.size(); ++m) {
    const Metric& metric = *run.metrics[m];
    // Run-level values come from the exact sums over all frames, not from averaging the per-frame
    // values.
    if (!metric.global || !inCtcSet(metric)) continue;
    uint64_t exactSum[3] = {0, 0, 0};
    for (const MetricValues& values : totals.values[m]) {
      for (int p = 0; p < 3; ++p) exactSum[p] += values.exact[p];
    }
    MetricValues global;
    metric.global(exactSum, totals.frames, metricSetup(run), &global);
    for (int slot = 0; slot < kMetricSlots; ++slot) {
      if (metric.ctcGlobalNames[slot]) {
        summary.runValues.push_back(
            {metric.ctcGlobalNames[slot], global.defined[slot], global.value[slot]});
      }
    }
  }
  return summary;
}
