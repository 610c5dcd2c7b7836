#include "report/run_report.h"

#include <algorithm>

MetricSetup metricSetup(const RunReport& run) {
  MetricSetup setup;
  setup.layout = run.layout;
  setup.peak = run.peak;
  return setup;
}

void addFrameToTotals(RunTotals* totals, const FrameResult& frame) {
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
      bool first = summary.count[slot] == 0;
      summary.sum.value[slot] += v;
      summary.sum.defined[slot] = true;
      min.value[slot] = first ? v : std::min(min.value[slot], v);
      max.value[slot] = first ? v : std::max(max.value[slot], v);
      ++summary.count[slot];
    }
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
  return summary;
}
