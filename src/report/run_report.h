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
  // Why this reconstruction was not measured ("<file>: <what>"); empty when
  // it was. A failed one has no frames and no summary.
  std::string error;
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
  // Per metric: whether the reports give it its own keys and text line;
  // false for the metrics only --ctc aom added (they show in its block).
  std::vector<bool> ownKeys;
  bool ctc = false;                      // --ctc aom: the frames[].ctc and summary.ctc blocks
  const VmafModel* vmafModel = nullptr;  // --vmaf-model's, read before the run
  bool quiet = false;                    // the text report leaves out its per-frame lines
  // The text report holds the first reconstruction's lines too, until the
  // end: a run that may start again must not have printed any.
  bool holdText = false;
  int64_t framesCompared = 0;  // set when the loop has ended
};

// Whether metric m of the run has its own keys (an empty ownKeys: all do).
bool hasOwnKeys(const RunReport& run, size_t m);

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
  // In report order: mean, global (if any), min, max, harmonic_mean,
  // median, p1, p5, p10.
  std::vector<NamedValues> pooled;
  // Per slot, its worst frames (compared-frame index and value), worst
  // first: the lowest, or the highest for a metric lower is better in.
  struct Worst {
    int64_t frame;
    double value;
  };
  std::vector<Worst> worst[kMetricSlots];
};
MetricSummary summarizeMetric(const RunReport& run, const RunTotals& totals, size_t metric);

// The --ctc aom values of one frame, in the order of the run's metrics and
// their slots: libvmaf's name and the value, or undefined.
struct CtcValue {
  const char* name;
  bool defined;
  double value;
};
std::vector<CtcValue> ctcValues(const RunReport& run, const FrameResult& frame);

// summary.ctc of one reconstruction: each per-frame name with libvmaf's
// pooling (mean, harmonic_mean, min, max; over the frames that define it,
// nothing when none does), then the run-level values (apsnr_*).
struct CtcPooled {
  const char* name;
  bool defined;
  double mean, harmonicMean, min, max;
};
struct CtcSummary {
  std::vector<CtcPooled> pooled;
  std::vector<CtcValue> runValues;
};
CtcSummary summarizeCtc(const RunReport& run, const RunTotals& totals);
