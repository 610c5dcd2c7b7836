#include "bdrate/rd_json_reader.h"

#include <nlohmann/json.hpp>

#include "base/failure.h"
#include "base/quoting.h"

namespace {

using nlohmann::json;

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
  if (!value || !value->is_number()) {
    failInput(path, where + ": " + name + (value ? " is not a number" : " is missing"));
  }
  return value->get<double>();
}

void readComparison(const std::string& path, const json& comparison, size_t index, RdCurve* curve) {
  RdPoint point;
  point.origin = "comparisons[" + std::to_string(index) + "]";
  if (!comparison.is_object()) failInput(path, point.origin + ": is not an object");
  const json* label = member(comparison, "label");
  if (label && label->is_string()) {
    point.hasLabel = true;
    point.label = label->get<std::string>();
  }
  const std::string where = describePoint(point);
  const json* stream = member(comparison, "stream");
  if (!stream || stream->is_null()) {
    failInput(path,
              where + ": has no stream, so no bit rate; run yuvpsnr with --stream to get one");
  }
  point.rate = number(path, where, member(*stream, "bitrate_kbps"), "stream.bitrate_kbps");
  const json* summary = member(comparison, "summary");
  const json* psnr = summary ? member(*summary, "psnr") : nullptr;
  const json* mean = psnr ? member(*psnr, "mean") : nullptr;
  if (!mean) failInput(path, where + ": summary.psnr.mean is missing");
  if (member(*mean, "y") && !member(*mean, "u") && !member(*mean, "v")) {
    failInput(path, where + ": a gray comparison (Y only); BD-rate needs Y, U and V");
  }
  const char* const keys[3] = {"y", "u", "v"};
  for (int p = 0; p < 3; ++p) {
    point.psnr[p] =
        number(path, where, member(*mean, keys[p]), std::string("summary.psnr.mean.") + keys[p]);
  }
  point.psnr[kRdYuv] = combinedPsnr(point.psnr[kRdY], point.psnr[kRdU], point.psnr[kRdV]);
  curve->points.push_back(point);
}

}  // namespace

void readRdJson(const std::string& path, const std::string& text, RdCurve* curve) {
  json report;
  try {
    report = json::parse(text);
  } catch (const json::exception& error) {
    failInput(path, "is not valid JSON: " + parseProblem(error));
  }
  const json* comparisons = member(report, "comparisons");
  if (!comparisons || !comparisons->is_array()) {
    failInput(path, "is JSON, but not a report of yuvpsnr: it has no \"comparisons\" array");
  }
  for (size_t i = 0; i < comparisons->size(); ++i) {
    readComparison(path, (*comparisons)[i], i, curve);
  }
}
