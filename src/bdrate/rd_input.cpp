/*
 * Turns one input into a checked curve. The whole input is held in memory before its format is
 * chosen, so the first character past blanks can pick the parser without a second read of a pipe.
 * Either parser fills the same RdCurve, and validation comes last because it reorders the points.
 * Faults are not returned: failInput ends the run, and the code after each call relies on that.
 */
#include "bdrate/rd_input.h"

#include <algorithm>
#include <cmath>

#include "base/failure.h"
#include "bdrate/number_text.h"
#include "bdrate/rd_json_reader.h"
#include "bdrate/rd_text_reader.h"
#include "input/byte_source.h"

namespace {

// A file of RD lines is a few kilobytes; a limit keeps a wrong argument
// such as /dev/zero from filling the memory.
constexpr size_t kMaxInputBytes = size_t{64} << 20;

std::string readWholeInput(const std::string& path) {
  ByteSource source;
  openByteSource(&source, path);
  std::string text;
  char buffer[65536];
  for (;;) {
    size_t got = readBytes(source, buffer, sizeof buffer);
    text.append(buffer, got);
    // Tested after each chunk, so the text can pass the limit by at most one buffer.
    if (text.size() > kMaxInputBytes) {
      failInput(path, "is larger than 64 MiB; RD lines and reports are much smaller");
    }
    if (got < sizeof buffer) break;
  }
  closeByteSource(&source);
  return text;
}

bool looksLikeJson(const std::string& text) {
  // Empty or all-blank text counts as not JSON and ends in the "no RD line" message.
  size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

std::string rateText(double rate) { return messageNumber(rate) + " kbit/s"; }

}  // namespace

void validateRdCurve(RdCurve* curve) {
  const std::string& path = curve->path;
  std::vector<RdPoint>& points = curve->points;
  for (const RdPoint& point : points) {
    // Written as a negation so that a NaN rate fails too.
    if (!(point.rate > 0)) {
      failInput(path, describePoint(point) + ": bit rate " + messageNumber(point.rate) +
                          " is not positive");
    }
  }
  if (points.size() < 4) {
    std::string count = points.empty()       ? "no point"
                        : points.size() == 1 ? "1 point"
                                             : std::to_string(points.size()) + " points";
    failInput(path, "holds " + count +
                        " with a bit rate; BD-rate needs at least 4 (RD lines with R, or "
                        "comparisons with a stream)");
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const RdPoint& a, const RdPoint& b) { return a.rate < b.rate; });
  // Equal rates are neighbours after the sort, so comparing adjacent pairs finds any duplicate;
  // the stable order makes the message name the later point in the input first.
  for (size_t i = 1; i < points.size(); ++i) {
    const RdPoint& lower = points[i - 1];
    const RdPoint& point = points[i];
    if (point.rate == lower.rate) {
      failInput(path, describePoint(point) + ": bit rate " + rateText(point.rate) +
                          " is also that of " + describePoint(lower) +
                          "; each point needs its own rate");
    }
  }
}

RdCurve readRdCurve(const std::string& path, const std::vector<RdRow>& rows, BdPsnr psnr) {
  RdCurve curve;
  curve.path = path;
  std::string text = readWholeInput(path);
  // A byte-order mark from an editor is not part of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (looksLikeJson(text)) {
    readRdJson(path, text, rows, psnr, &curve);
  } else {
    if (psnr == BdPsnr::kGlobal) {
      failInput(path,
                "holds RD lines, which give the mean PSNR; --bd-psnr global needs JSON "
                "reports");
    }
    readRdText(path, text, rows, &curve);
    if (curve.points.empty()) {
      failInput(path, "holds no RD line (a line that begins with RD and a tab)");
    }
  }
  validateRdCurve(&curve);
  return curve;
}
