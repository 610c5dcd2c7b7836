#include "run/frame_loop.h"

#include "base/failure.h"
#include "run/frame_workers.h"

namespace {

// One warning per metric and run where a value it gives is undefined, for
// the metrics that say why.
void warnAboutUndefined(const RunReport& run, const FrameResult& frame, std::vector<bool>* warned) {
  for (size_t m = 0; m < run.metrics.size(); ++m) {
    const Metric& metric = *run.metrics[m];
    if (!metric.undefinedWarning || (*warned)[m]) continue;
    MetricSlots slots = metricSlots(metric, run.layout.planes);
    for (int i = 0; i < slots.count; ++i) {
      if (slots.slot[i].present && !frame.values[m].defined[slots.slot[i].slot]) {
        warnInput(run.originalPath, metric.undefinedWarning);
        (*warned)[m] = true;
        break;
      }
    }
  }
}

}  // namespace

void beginReports(std::vector<ReportSink>& sinks, const RunReport& run) {
  for (ReportSink& sink : sinks) sink.state = sink.writer->begin(run, sink.out);
}

void finishReports(std::vector<ReportSink>& sinks, const RunReport& run,
                   const std::vector<RunTotals>& totals) {
  for (ReportSink& sink : sinks) sink.writer->finish(sink.state, run, totals);
}

namespace {

// Where each compared frame's values go: the totals and every report.
struct FrameReporter {
  const FrameLoop* loop;
  const RunReport* run;
  std::vector<ReportSink>* sinks;
  std::vector<RunTotals>* totals;
  std::vector<bool> warned;
};

void reportFrame(void* context, std::vector<FrameResult>& results) {
  FrameReporter& r = *static_cast<FrameReporter*>(context);
  for (size_t k = 0; k < results.size(); ++k) {
    size_t at = r.loop->reportIndex.empty() ? k : r.loop->reportIndex[k];
    warnAboutUndefined(*r.run, results[k], &r.warned);
    addFrameToTotals(&(*r.totals)[at], results[k]);
    for (ReportSink& sink : *r.sinks) sink.writer->frame(sink.state, at, results[k]);
  }
}

}  // namespace

LoopEnd runFrameLoop(FrameComparer& comparer, SequenceInput& org, std::vector<SequenceInput>& recs,
                     const FrameLoop& loop, const RunReport& run, std::vector<ReportSink>& sinks,
                     std::vector<RunTotals>* totals) {
  totals->assign(loop.reportIndex.empty() ? recs.size() : loop.reportCount, RunTotals());
  FrameReporter reporter = {&loop, &run, &sinks, totals,
                            std::vector<bool>(run.metrics.size(), false)};
  std::vector<FrameResult> results;
  // A frame whose values every metric gave: into the totals and the reports.
  auto report = [&]() {
    // A cut inside the last page a mapping touched reads as zeros, with no
    // fault: no line is written until the files still hold what was taken
    // (one fstat each).
    if (!stillHoldsTaken(org.source)) failCutDuringRun(org.source);
    for (const SequenceInput& rec : recs) {
      if (!stillHoldsTaken(rec.source)) failCutDuringRun(rec.source);
    }
    while (takeFrame(comparer, &results)) reportFrame(&reporter, results);
  };
  const int64_t step = (int64_t{1} << loop.stages) - 1;
  LoopEnd end;
  // As many frames as the workers can take; the rest, and the frame where
  // an input ends, one by one here.
  WorkerLoop workerLoop = {loop.skip, loop.stages, loop.maxFrames};
  end.compared = compareFramesInWorkers(comparer, org, recs, workerLoop, reportFrame, &reporter);
  for (;;) {
    end.recsWithFrame = 0;
    if (loop.maxFrames >= 0 && end.compared == loop.maxFrames) break;
    int64_t pass = end.compared == 0 ? loop.skip : step;
    FrameStep frame;
    if (pass > 0 && !skipSequenceFrames(org, pass)) frame.originalEnded = true;
    if (!frame.originalEnded) frame = compareFrame(comparer, org, recs);
    if (frame.originalEnded) {
      end.endedBy = &org;
      break;
    }
    end.recsWithFrame = frame.recsWithFrame;
    if (end.recsWithFrame < recs.size()) {
      end.endedBy = &recs[end.recsWithFrame];
      end.originalHadFrame = true;
      break;
    }
    ++end.compared;
    report();
  }
  flushFrames(comparer);
  report();
  return end;
}
