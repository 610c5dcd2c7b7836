// The classic block per reconstruction: a line per frame, a blank line, the
// RD line (also on standard error), a line per further metric of the run
// with its means, a blank line. The per-frame and RD lines hold the run's
// first metric (PSNR); the writer knows no metric by name. The first
// reconstruction's lines go out as they are measured, so that they stay when
// a later frame fails (unless the run holds them); the others wait for their
// turn.
#include <cmath>
#include <string>
#include <vector>

#include "base/failure.h"
#include "report/fixed_point.h"
#include "report/report_writer.h"

namespace {

struct TextState {
  FILE* out;
  int planes;
  bool quiet;
  bool hold;
  std::vector<std::string> waiting;  // lines of every reconstruction but the first (unless held)
};

// A figure below zero (a PSNR under 0 dB, which --peak scaled allows) is
// its sign and then the figure of its magnitude: appendFixedPoint keeps the
// classic line's "%05.0f" digits, which put the sign inside the padding
// ("-.0255").
void appendSignedFixedPoint(std::string& line, double q) {
  if (q < 0) {
    line += '-';
    q = -q;
  }
  appendFixedPoint(line, q);
}

void appendFigure(std::string& line, double value) {
  appendSignedFixedPoint(line, toFixedPoint(value));
}

// A failure that ends the run before finishText releases the state.
void dropText(void* state) { delete static_cast<TextState*>(state); }

void* beginText(const RunReport& run, FILE* out) {
  auto* state = new TextState{out, run.layout.planes, run.quiet, run.holdText, {}};
  state->waiting.resize(run.compared.size());
  addFailureCleanup(dropText, state);
  return state;
}

void textFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<TextState*>(opaque);
  if (state->quiet) return;
  std::string line = std::to_string(result.frame);
  for (int p = 0; p < state->planes; ++p) {
    line += '\t';
    appendFigure(line, result.values[0].value[p]);
  }
  line += '\n';
  if (compared == 0 && !state->hold) {
    std::fwrite(line.data(), 1, line.size(), state->out);
  } else {
    state->waiting[compared] += line;
  }
}

// A mean as the RD line shows it: scaled before the division, as the classic
// report's average; "-" where no frame defined it.
void appendMean(std::string& line, const MetricSummary& summary, int slot) {
  const double mean = summary.count[slot] == 0
                          ? 0.0
                          : averageFixedPoint(summary.sum.value[slot], summary.count[slot]);
  // No frame with a value, or a mean that is not finite (a PSNR-HVS frame
  // whose masked errors are all 0): null in the JSON, so "-" here.
  if (summary.count[slot] == 0 || !std::isfinite(mean)) {
    line += '-';
    return;
  }
  appendSignedFixedPoint(line, mean);
}

// The RD line: the first metric's plane means, after the label and the rate.
std::string rdLine(const RunReport& run, size_t k, const RunTotals& totals) {
  const ComparedInput& input = run.compared[k];
  MetricSummary summary = summarizeMetric(run, totals, 0);
  std::string line = "RD\t";
  if (input.hasLabel) line += input.label + '\t';
  if (input.hasStream) {
    appendFigure(line, input.bitRate);
    line += '\t';
  }
  for (int p = 0; p < run.layout.planes; ++p) {
    if (p > 0) line += '\t';
    appendMean(line, summary, p);
  }
  line += '\n';
  return line;
}

// "<LABEL>\t[label\t]<mean>..." of every further metric: the planes the
// format has and the all-planes value, or its one value.
std::string metricLines(const RunReport& run, size_t k, const RunTotals& totals) {
  std::string lines;
  for (size_t m = 1; m < run.metrics.size(); ++m) {
    if (!hasOwnKeys(run, m)) continue;
    const Metric& metric = *run.metrics[m];
    MetricSummary summary = summarizeMetric(run, totals, m);
    lines += metric.textLabel;
    if (run.compared[k].hasLabel) lines += '\t' + run.compared[k].label;
    MetricSlots slots = metricSlots(metric, run.layout.planes);
    for (int i = 0; i < slots.count; ++i) {
      if (!slots.slot[i].present) continue;
      lines += '\t';
      appendMean(lines, summary, slots.slot[i].slot);
    }
    lines += '\n';
  }
  return lines;
}

void finishText(void* opaque, const RunReport& run, const std::vector<RunTotals>& totals) {
  auto* state = static_cast<TextState*>(opaque);
  for (size_t k = 0; k < run.compared.size(); ++k) {
    if (!run.compared[k].error.empty()) {
      std::fprintf(state->out, "error: %s\n\n", run.compared[k].error.c_str());
      continue;
    }
    const std::string& lines = state->waiting[k];
    std::fwrite(lines.data(), 1, lines.size(), state->out);
    std::string rd = rdLine(run, k, totals[k]);
    std::string more = metricLines(run, k, totals[k]);
    std::fputs("\n", state->out);
    std::fwrite(rd.data(), 1, rd.size(), stderr);
    std::fwrite(rd.data(), 1, rd.size(), state->out);
    std::fwrite(more.data(), 1, more.size(), state->out);
    std::fputs("\n", state->out);
  }
  removeFailureCleanup(dropText, state);
  delete state;
}

}  // namespace

extern const ReportWriter kTextReport;
const ReportWriter kTextReport = {"text", nullptr, beginText, textFrame, finishText};
