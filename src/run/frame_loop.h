#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "input/sequence_input.h"
#include "report/report_writer.h"
#include "report/run_report.h"
#include "run/frame_step.h"

// The one frame loop of both command lines: skip, stages, the frame limit,
// one frame step over every input, then each frame's values into the totals
// and every report, frame by frame and reconstruction by reconstruction.
// Where the run allows it, workers measure the frames side by side first
// (run/frame_workers.h), reported in the same order; the frame where an
// input ends is always taken here.

// A report writer at work and where its report goes.
struct ReportSink {
  const ReportWriter* writer;
  FILE* out;
  void* state = nullptr;
};

void beginReports(std::vector<ReportSink>& sinks, const RunReport& run);
void finishReports(std::vector<ReportSink>& sinks, const RunReport& run,
                   const std::vector<RunTotals>& totals);

struct FrameLoop {
  int64_t skip = 0;        // original frames passed over first
  int32_t stages = 0;      // 2^stages - 1 original frames passed over between compared ones
  int64_t maxFrames = -1;  // at most this many compared; -1: until an input ends
  // The report index of each reconstruction measured, where some of the
  // run's were not (they failed); empty: the same index.
  std::vector<size_t> reportIndex;
  size_t reportCount = 0;  // with reportIndex: the run's reconstructions
};

// How the loop ended.
struct LoopEnd {
  int64_t compared = 0;
  const SequenceInput* endedBy = nullptr;  // nullptr: the frame limit
  size_t recsWithFrame = 0;       // reconstructions that read the frame the loop stopped at
  bool originalHadFrame = false;  // the loop stopped at a reconstruction
};

// Runs the loop to its end; totals[k] and the reports receive reconstruction
// k's frames. Where a metric gives an undefined value and says why, one
// warning names the original (once per metric and run).
LoopEnd runFrameLoop(FrameComparer& comparer, SequenceInput& org, std::vector<SequenceInput>& recs,
                     const FrameLoop& loop, const RunReport& run, std::vector<ReportSink>& sinks,
                     std::vector<RunTotals>* totals);
