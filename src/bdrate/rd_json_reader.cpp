/*
 * Turns yuvpsnr's JSON into curve points. The text is first split into a list of top-level values,
 * and only then are reports read, since the number of values decides how a report is named in
 * messages. Each report passes its comparisons one by one to a routine that appends a point to the
 * shared curve. A missing rate or PSNR ends the run, while a missing metric leaves an empty slot
 * in the point and a note for its row.
 */
#include "bdrate/rd_json_reader.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "base/failure.h"
#include "base/quoting.h"

namespace {

using nlohmann::json;

// Gives nullptr both for an absent key and for a value that is not an object, so lookups can be
// chained without type checks. A key holding JSON null does give a pointer. The result points into
// the object and lives as long as it does.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the
// rest says where and what.
// The parser's own words, without its "[json.exception...]" tag; what it
// last read is shown as it stands in the file, so control characters are
// escaped to keep the message one line.
std::string parseProblem(const json::exception& error) {
  std::string what = error.what();
  size_t close = what.find("] ");
  return escapeControls(close == std::string::npos ? what : what.substr(close + 2));
}

double number(const std::string& path, const std::string& where, const json* value,
              const std::string& name) {
  // The pointer may be null, straight from member; the two cases get different messages.
  if (!value || !value->is_number()) {
    failInput(path, where + ": " + name + (value ? " is not a number" : " is missing"));
  }
  return value->get<double>();
}

// State shared by all comparisons of one input. The path and rows are borrowed from readRdJson's
// caller, so this must not outlive that call.
struct JsonRead {
  const std::string& path;
  const std::vector<RdRow>& rows;
  BdPsnr psnr;
  RdCurve* curve;
  // Until this is set, curve->gray holds no information and must not be compared against.
  bool sawPoint = false;
};

// A metric row's value, or why the comparison has none.
void readMetricRow(const json* summary, const RdRow& row, const std::string& where, RdPoint* point,
                   size_t r, std::string* problem) {
  // Grows along with the lookup below, so a message names the deepest level that was tried.
  std::string name = std::string("summary.") + row.key;
  const json* block = summary ? member(*summary, row.key.c_str()) : nullptr;
  if (!block) {
    *problem = where + ": has no " + name + "; run yuvpsnr with --metrics " + row.metric->name +
               " to get it";
    return;
  }
  const json* value = member(*block, "mean");
  name += ".mean";
  // Some rows pick one entry inside "mean"; their value then lies one level deeper, at
  // summary.<key>.mean.<slotKey>.
  if (value && row.slotKey) {
    value = member(*value, row.slotKey);
    name += std::string(".") + row.slotKey;
  }
  if (!value || !value->is_number()) {
    *problem = where + ": " + name +
               (!value             ? " is missing"
                : value->is_null() ? " is null"
                                   : " is not a number");
    return;
  }
  point->value[r] = value->get<double>();
  point->has[r] = 1;
}

void readComparison(JsonRead* read, const json& comparison, const std::string& origin) {
  const std::string& path = read->path;
  RdPoint point;
  point.origin = origin;
  // One slot per row, in the order of rows, so an index r means the same thing in value, has,
  // rowProblem and rows.
  point.value.assign(read->rows.size(), 0.0);
  point.has.assign(read->rows.size(), 0);
  if (!comparison.is_object()) failInput(path, point.origin + ": is not an object");
  const json* label = member(comparison, "label");
  if (label && label->is_string()) {
    point.hasLabel = true;
    point.label = label->get<std::string>();
  }
  const std::string where = describePoint(point);
  // A reconstruction that failed in a run of several keeps its place in the
  // report with its error and no figures: the sweep's other points stand.
  const json* error = member(comparison, "error");
  // Tested before the stream and the PSNR, whose absence would end the run; a failed comparison
  // adds no point and does not settle whether the curve is gray.
  if (error && error->is_string()) {
    warnInput(path, where + ": failed in its run, passed over: " + error->get<std::string>());
    return;
  }
  const json* stream = member(comparison, "stream");
  if (!stream || stream->is_null()) {
    failInput(path,
              where + ": has no stream, so no bit rate; run yuvpsnr with --stream to get one");
  }
  point.rate = number(path, where, member(*stream, "bitrate_kbps"), "stream.bitrate_kbps");
  const char* pooled = read->psnr == BdPsnr::kMean ? "mean" : "global";
  const json* summary = member(comparison, "summary");
  const json* psnr = summary ? member(*summary, "psnr") : nullptr;
  const json* figures = psnr ? member(*psnr, pooled) : nullptr;
  const std::string base = std::string("summary.psnr.") + pooled;
  if (!figures) failInput(path, where + ": " + base + " is missing");
  // Gray means Y is there and both U and V are absent. If just one of U and V is absent, the
  // comparison counts as colour and number reports the missing plane. A key with a null value
  // counts as present, so it fails there as well.
  bool gray = member(*figures, "y") && !member(*figures, "u") && !member(*figures, "v");
  if (read->sawPoint && gray != read->curve->gray) {
    failInput(path, where + (gray ? ": a gray comparison (Y only) among comparisons with U and V"
                                  : ": a comparison with U and V among gray ones (Y only)"));
  }
  // The first comparison with figures fixes the kind for the whole input, across all its reports.
  read->sawPoint = true;
  read->curve->gray = gray;
  const char* const keys[3] = {"y", "u", "v"};
  for (int p = 0; p < (gray ? 1 : 3); ++p) {
    point.value[p] = number(path, where, member(*figures, keys[p]), base + "." + keys[p]);
    point.has[p] = 1;
  }
  if (!gray) {
    // Derived from the three planes rather than looked up in the report. A gray point leaves U, V
    // and this slot with has at 0.
    point.value[kRdYuv] = combinedPsnr(point.value[kRdY], point.value[kRdU], point.value[kRdV]);
    point.has[kRdYuv] = 1;
  }
  std::vector<std::string>& problems = read->curve->rowProblem;
  // Rows before kRdPlanes are the PSNR rows filled above; the metric rows start here.
  for (size_t r = kRdPlanes; r < read->rows.size(); ++r) {
    std::string problem;
    readMetricRow(summary, read->rows[r], where, &point, r, &problem);
    // Keeps the first problem of each row, so its message names the earliest comparison that lacks
    // the metric. The point is still added and serves the other rows.
    if (!problem.empty() && problems[r].empty()) problems[r] = problem;
  }
  read->curve->points.push_back(point);
}

void readReport(JsonRead* read, const json& report, const std::string& prefix) {
  const json* comparisons = member(report, "comparisons");
  if (!comparisons || !comparisons->is_array()) {
    failInput(read->path, (prefix.empty() ? "" : prefix + ": ") +
                              "is JSON, but not a report of yuvpsnr: it has no \"comparisons\" "
                              "array");
  }
  for (size_t i = 0; i < comparisons->size(); ++i) {
    readComparison(read, (*comparisons)[i],
                   (prefix.empty()     ? ""
                    : prefix[0] == '[' ? prefix + "."
                                       : prefix + " ") +
                       "comparisons[" + std::to_string(i) + "]");
  }
}

int64_t lineAt(const std::string& text, size_t offset) {
  int64_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

}  // namespace

void readRdJson(const std::string& path, const std::string& text, const std::vector<RdRow>& rows,
                BdPsnr psnr, RdCurve* curve) {
  // Must be sized before any comparison is read, because readComparison indexes it by row.
  curve->rowProblem.assign(rows.size(), "");
  JsonRead read{path, rows, psnr, curve};
  // Values one after another: a stream parse takes one and stops after it.
  std::vector<std::pair<json, size_t>> values;
  std::istringstream in(text);
  for (;;) {
    in >> std::ws;
    if (in.peek() == std::char_traits<char>::eof()) break;
    // Taken after the blanks are skipped and before parsing, so it is the offset of the value's
    // first character, from which lineAt later finds the line.
    size_t start = static_cast<size_t>(in.tellg());
    json value;
    try {
      in >> value;
    } catch (const json::exception& error) {
      // The first value's failure concerns the file as a whole; a later one is located by the line
      // on which it starts.
      std::string where =
          values.empty() ? "" : "the report at line " + std::to_string(lineAt(text, start)) + " ";
      failInput(path, where + "is not valid JSON: " + parseProblem(error));
    }
    values.push_back({std::move(value), start});
  }
  // An array is unpacked when it is the sole value. Among several values it is handed to
  // readReport as it is, which rejects it for having no "comparisons".
  if (values.size() == 1 && values[0].first.is_array()) {
    const json& reports = values[0].first;
    // Looks at the first element alone, to tell a foreign array from one of reports; readReport
    // checks the others and names the index that fails.
    if (reports.empty() || !reports[0].is_object() || !member(reports[0], "comparisons")) {
      failInput(path, "is JSON, but not a report of yuvpsnr: it has no \"comparisons\" array");
    }
    for (size_t k = 0; k < reports.size(); ++k) {
      readReport(&read, reports[k], "[" + std::to_string(k) + "]");
    }
    return;
  }
  if (values.size() == 1) {
    readReport(&read, values[0].first, "");
    return;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    readReport(&read, values[k].first,
               "report " + std::to_string(k + 1) + " (line " +
                   std::to_string(lineAt(text, values[k].second)) + ")");
  }
}
