// The classic block per reconstruction: a line per frame, a blank line, the
// RD line (also on standard error), a blank line. The first reconstruction's
// lines go out as they are measured, so that they stay when a later frame
// fails; the others wait for their turn.
#include <string>
#include <vector>

#include "base/failure.h"
#include "report/fixed_point.h"
#include "report/report_writer.h"

namespace {

struct TextState {
  FILE* out;
  int planes;
  std::vector<std::string> waiting;  // lines of every reconstruction but the first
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
  auto* state = new TextState{out, run.layout.planes, {}};
  state->waiting.resize(run.compared.size());
  addFailureCleanup(dropText, state);
  return state;
}

void textFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<TextState*>(opaque);
  std::string line = std::to_string(result.frame);
  for (int p = 0; p < state->planes; ++p) {
    line += '\t';
    appendFigure(line, result.psnr[p]);
  }
  line += '\n';
  if (compared == 0) {
    std::fwrite(line.data(), 1, line.size(), state->out);
  } else {
    state->waiting[compared] += line;
  }
}

std::string rdLine(const ComparedInput& input, const RunTotals& totals, int planes) {
  std::string line = "RD\t";
  if (input.hasLabel) line += input.label + '\t';
  if (input.hasStream) {
    appendFigure(line, input.bitRate);
    line += '\t';
  }
  for (int p = 0; p < planes; ++p) {
    if (p > 0) line += '\t';
    // Scaled before the division, as the classic report's average.
    appendSignedFixedPoint(line, averageFixedPoint(totals.psnrSum[p], totals.frames));
  }
  line += '\n';
  return line;
}

void finishText(void* opaque, const RunReport& run, const std::vector<RunTotals>& totals) {
  auto* state = static_cast<TextState*>(opaque);
  for (size_t k = 0; k < run.compared.size(); ++k) {
    const std::string& lines = state->waiting[k];
    std::fwrite(lines.data(), 1, lines.size(), state->out);
    std::string rd = rdLine(run.compared[k], totals[k], state->planes);
    std::fputs("\n", state->out);
    std::fwrite(rd.data(), 1, rd.size(), stderr);
    std::fwrite(rd.data(), 1, rd.size(), state->out);
    std::fputs("\n", state->out);
  }
  removeFailureCleanup(dropText, state);
  delete state;
}

}  // namespace

const ReportWriter kTextReport = {"text", beginText, textFrame, finishText};
