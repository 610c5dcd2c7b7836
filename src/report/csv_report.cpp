// The per-frame CSV: a header row, then one row per compared frame of every
// reconstruction, reconstructions in order. Text fields are quoted as RFC 4180
// says; numbers are written as in the JSON report.
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8_text.h"
#include "report/json_number.h"
#include "report/report_writer.h"

namespace {

struct CsvState {
  FILE* out;
  int planes;
  bool ssim;
  std::vector<std::string> prefixes;  // "rec,label," of each reconstruction
  std::vector<std::string> rows;      // per reconstruction
};

// A field in double quotes, its quotes doubled, when it holds a comma, a
// quote or a line break; as it is otherwise.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The shortest text that reads back as the same double, as in the JSON.
std::string number(double value) {
  std::string text;
  appendJsonNumber(text, value);
  return text;
}

// A failure that ends the run before finish releases the state.
void drop(void* state) { delete static_cast<CsvState*>(state); }

void* beginCsv(const RunReport& run, FILE* out) {
  auto* state = new CsvState{out, run.layout.planes, run.ssim, {}, {}};
  for (const ComparedInput& input : run.compared) {
    state->prefixes.push_back(csvField(validUtf8(input.path)) + "," +
                              (input.hasLabel ? csvField(validUtf8(input.label)) : "") + ",");
  }
  state->rows.resize(run.compared.size());
  addFailureCleanup(drop, state);
  return state;
}

void csvFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<CsvState*>(opaque);
  std::string row = state->prefixes[compared] + std::to_string(result.frame) + "," +
                    std::to_string(result.originalFrame);
  // Gray has the same columns, with the chroma fields empty.
  for (int p = 0; p < 3; ++p) row += "," + (p < state->planes ? std::to_string(result.sse[p]) : "");
  for (int p = 0; p < 3; ++p) row += "," + (p < state->planes ? number(result.psnr[p]) : "");
  row += "," + number(result.yuv);
  if (state->ssim) {
    // Empty where a plane is too small for one window, or absent (gray).
    for (int slot = 0; slot < 4; ++slot) {
      const PlaneSsim& s = slot < 3 ? result.ssim.plane[slot] : result.ssim.all;
      bool present = (slot == 3 || slot < state->planes) && s.hasSsim;
      row += "," + (present ? number(s.ssim) : "");
    }
  }
  row += "\n";
  state->rows[compared] += row;
}

void finishCsv(void* opaque, const RunReport&, const std::vector<RunTotals>&) {
  auto* state = static_cast<CsvState*>(opaque);
  std::string header =
      "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv";
  header += state->ssim ? ",ssim_y,ssim_u,ssim_v,ssim_all\n" : "\n";
  std::fwrite(header.data(), 1, header.size(), state->out);
  for (const std::string& rows : state->rows) std::fwrite(rows.data(), 1, rows.size(), state->out);
  removeFailureCleanup(drop, state);
  delete state;
}

}  // namespace

const ReportWriter kCsvReport = {"csv", beginCsv, csvFrame, finishCsv};
