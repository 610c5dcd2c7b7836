#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/metric.h"
#include "measure/pixel_format.h"

// One reconstruction of a run as the reports show it.
struct ComparedInput {
  std::string path;
  bool hasLabel = false;
  std::string label;
  bool hasStream = false;
  std::string streamPath;
  int64_t streamBytes = 0;
  double bitRate = 0;  // kbit/s, set once the frame count is known
};

// Everything the reports know about a run besides the per-frame figures.
struct RunReport {
  std::string originalPath;
  FrameLayout layout;
  int64_t originalFrames = -1;  // whole frames of the original; -1 for a stream
  double peak = 255;
  int64_t skip = 0;
  int32_t stages = 0;
  bool hasFps = false;
  double fps = 0;
  std::vector<ComparedInput> compared;
  // The metrics measured, in report order; metrics[0] is PSNR, whose
  // figures make the per-frame and RD lines of the text report.
  std::vector<const Metric*> metrics;
  int64_t framesCompared = 0;  // set when the loop has ended
};

MetricSetup metricSetup(const RunReport& run);

// Every compared frame's values of one reconstruction, per metric of the
// run, in frame order: the summaries (and any pooling) are taken from them.
struct RunTotals {
  int64_t frames = 0;
  std::vector<std::vector<MetricValues>> values;  // [metric][frame]
};

void addFrameToTotals(RunTotals* totals, const FrameResult& frame);

// One named summary of a metric over the run: its values per slot.
struct NamedValues {
  const char* name;  // "mean", "global", "min", "max"
  MetricValues values;
};

// A metric's summaries over a reconstruction's run. A slot is defined in
// a summary when some frame defined it; the mean is over those frames.
struct MetricSummary {
  MetricValues sum;                            // of the defined values, added in frame order
  int64_t count[kMetricSlots] = {0, 0, 0, 0};  // frames that defined each slot
  std::vector<NamedValues> pooled;             // in report order: mean, global (if any), min, max
};
MetricSummary summarizeMetric(const RunReport& run, const RunTotals& totals, size_t metric);
