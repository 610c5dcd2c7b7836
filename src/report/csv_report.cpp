// The per-frame CSV: a header row, then one row per compared frame of every
// reconstruction, reconstructions in order. Text fields are quoted as RFC 4180
// says; numbers are written as in the JSON report.
#include <cmath>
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
  const RunReport* run;
  std::vector<const Metric*> metrics;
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

// The shortest text that reads back as the same double, as in the JSON;
// a value that is not finite (PSNR-HVS of planes whose masked errors are
// all 0) is null there, so an empty field here.
std::string number(double value) {
  if (!std::isfinite(value)) return "";
  std::string text;
  appendJsonNumber(text, value);
  return text;
}

// A failure that ends the run before finish releases the state.
void drop(void* state) { delete static_cast<CsvState*>(state); }

void* beginCsv(const RunReport& run, FILE* out) {
  auto* state = new CsvState{out, run.layout.planes, &run, run.metrics, {}, {}};
  for (const ComparedInput& input : run.compared) {
    state->prefixes.push_back(csvField(validUtf8(input.path)) + "," +
                              (input.hasLabel ? csvField(validUtf8(input.label)) : "") + ",");
  }
  state->rows.resize(run.compared.size());
  addFailureCleanup(drop, state);
  return state;
}

// Every metric's columns: its exact integers per plane, then its values; a
// format without chroma keeps the chroma columns, empty.
void csvFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<CsvState*>(opaque);
  std::string row = state->prefixes[compared] + std::to_string(result.frame) + "," +
                    std::to_string(result.originalFrame);
  for (size_t m = 0; m < state->metrics.size(); ++m) {
    if (!hasOwnKeys(*state->run, m)) continue;
    const Metric& metric = *state->metrics[m];
    const MetricValues& values = result.values[m];
    if (metric.exactKey) {
      for (int p = 0; p < 3; ++p) {
        row += "," + (p < state->planes ? std::to_string(values.exact[p]) : "");
      }
    }
    MetricSlots slots = metricSlots(metric, state->planes);
    for (int i = 0; i < slots.count; ++i) {
      int slot = slots.slot[i].slot;
      bool present = slots.slot[i].present && values.defined[slot];
      row += "," + (present ? number(values.value[slot]) : "");
    }
  }
  if (state->run->ctc) {
    for (const CtcValue& value : ctcValues(*state->run, result)) {
      row += "," + (value.defined ? number(value.value) : "");
    }
  }
  row += "\n";
  state->rows[compared] += row;
}

void finishCsv(void* opaque, const RunReport& run, const std::vector<RunTotals>&) {
  auto* state = static_cast<CsvState*>(opaque);
  std::string header = "rec,label,frame,original_frame";
  for (size_t m = 0; m < state->metrics.size(); ++m) {
    if (!hasOwnKeys(run, m)) continue;
    const Metric* metric = state->metrics[m];
    if (metric->exactKey) {
      for (const char* plane : kPlaneKeys) {
        header += "," + std::string(metric->exactKey) + "_" + plane;
      }
    }
    MetricSlots slots = metricSlots(*metric, 3);
    for (int i = 0; i < slots.count; ++i) {
      header += "," + std::string(metric->key);
      if (slots.slot[i].key) header += "_" + std::string(slots.slot[i].key);
    }
  }
  if (run.ctc) {
    FrameResult none;
    none.metrics = static_cast<int>(run.metrics.size());
    for (const CtcValue& value : ctcValues(run, none)) header += "," + std::string(value.name);
  }
  header += "\n";
  std::fwrite(header.data(), 1, header.size(), state->out);
  for (const std::string& rows : state->rows) std::fwrite(rows.data(), 1, rows.size(), state->out);
  removeFailureCleanup(drop, state);
  delete state;
}

}  // namespace

extern const ReportWriter kCsvReport;
const ReportWriter kCsvReport = {"csv", "csv", beginCsv, csvFrame, finishCsv};
