// libFuzzer harness for the --bd-rate readers, in-process: the fuzz input is
// one curve file, read as RD lines or as a JSON report (chosen as the tool
// chooses: by the first character past blanks), then checked as a curve.
// Every run is held to the documented behaviour (the README and the man
// page), not to the readers' code:
// - a refusal is one message on standard error, "error: <file>: <what>\n",
//   with no control character inside it (a field shown in a message is
//   escaped), and exit status 1;
// - an accepted curve has at least 4 points, sorted by rate, rates positive,
//   finite and distinct, every figure it gives finite, Y always, U, V and
//   YUV = (6 Y + U + V) / 8 unless it is gray; read from RD lines, it has no
//   more points than the text has lines that begin with "RD\t", each point
//   names its line, and it gives no metric row;
// - against itself, a row has a BD figure exactly when at least 4 points
//   give it and it rises with the rate, and that figure is 0; a row without
//   one says why, naming the file and the row.
// The first byte picks the reader's path: a name with a control character
// in it half the time, so that messages must escape it.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/process_exit.h"
#include "bdrate/bd_delta.h"
#include "bdrate/rd_input.h"
#include "bdrate/rd_json_reader.h"
#include "bdrate/rd_text_reader.h"
#include "measure/metric.h"

namespace {

// Carries the status of a process exit back to the harness.
struct ExitRequest {
  int status;
};

}  // namespace

void exitProcess(int status) { throw ExitRequest{status}; }

namespace {

[[noreturn]] void fault(const std::string& what, const std::string& input,
                        const std::string& message) {
  std::fprintf(stderr, "bdrate_fuzz: %s\n--- input\n%s\n--- standard error\n%s\n", what.c_str(),
               input.c_str(), message.c_str());
  std::abort();
}

void check(bool ok, const char* what, const std::string& input, const std::string& message) {
  if (!ok) fault(what, input, message);
}

// Standard error during a read: a memory file, read back afterwards.
struct Capture {
  int fd = -1;
  int saved = -1;
};

Capture& capture() {
  static Capture c = [] {
    Capture made;
    made.fd = memfd_create("bdrate_fuzz_stderr", 0);
    made.saved = dup(2);
    if (made.fd < 0 || made.saved < 0) std::abort();
    return made;
  }();
  return c;
}

std::string readCapture(int fd) {
  std::string text;
  off_t end = lseek(fd, 0, SEEK_END);
  text.resize(static_cast<size_t>(end > 0 ? end : 0));
  if (!text.empty() &&
      pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  return text;
}

bool startsAsJson(const std::string& text) {
  size_t at = text.find_first_not_of(" \t\r\n");
  return at != std::string::npos && (text[at] == '{' || text[at] == '[');
}

size_t rdLineCount(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (text.compare(at, 3, "RD\t") == 0) ++count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = data[0] & 1 ? "curve\x01.txt" : "curve.txt";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool json = startsAsJson(text);

  Capture& c = capture();
  if (ftruncate(c.fd, 0) != 0 || lseek(c.fd, 0, SEEK_SET) != 0) std::abort();
  std::fflush(stderr);
  dup2(c.fd, 2);
  // The PSNR rows and two metric rows, one with planes and one scalar.
  static const std::vector<RdRow> rows = bdRows({findMetric("ssim"), findMetric("vmaf")});
  RdCurve curve;
  curve.path = path;
  int status = 0;
  try {
    if (json) {
      readRdJson(path, text, rows, data[0] & 2 ? BdPsnr::kGlobal : BdPsnr::kMean, &curve);
    } else {
      readRdText(path, text, rows, &curve);
    }
    validateRdCurve(&curve);
  } catch (const ExitRequest& request) {
    status = request.status;
  }
  std::fflush(stderr);
  dup2(c.saved, 2);
  const std::string message = readCapture(c.fd);

  // A comparison that failed in its run is passed over with a warning line
  // naming the file; an error, if any, comes after those lines.
  const std::string name = "curve" + std::string(data[0] & 1 ? "\\x01" : "") + ".txt: ";
  const std::string warning = "warning: " + name;
  size_t restAt = 0;
  while (message.compare(restAt, warning.size(), warning) == 0) {
    size_t end = message.find('\n', restAt);
    check(end != std::string::npos, "a warning must be a whole line", text, message);
    check(message.find(": failed in its run, passed over: ", restAt) < end,
          "a warning must only pass over a failed comparison", text, message);
    restAt = end + 1;
  }
  for (size_t i = 0; i + 1 < message.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(message[i]);
    if (ch == '\n' && i + 1 <= restAt) continue;  // the end of a warning line
    check(ch >= 0x20 && ch != 0x7f, "a control character must be escaped in a message", text,
          message);
  }
  const std::string rest = message.substr(restAt);

  if (status != 0) {
    check(status == 1, "a refused curve must end with status 1", text, message);
    const std::string head = "error: " + name;
    check(rest.compare(0, head.size(), head) == 0, "the message must name the file", text, message);
    check(rest.size() > head.size() && rest.back() == '\n',
          "the message must be one line with its reason", text, message);
    return 0;
  }
  check(rest.empty(), "an accepted curve writes nothing but its warnings", text, message);
  const auto& points = curve.points;
  check(points.size() >= 4, "an accepted curve has at least 4 points", text, message);
  if (!json) {
    check(points.size() <= rdLineCount(text), "every point comes from an RD line", text, message);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const RdPoint& p = points[i];
    check(std::isfinite(p.rate) && p.rate > 0, "rates are positive and finite", text, message);
    check(!p.origin.empty(), "every point names where it comes from", text, message);
    check(p.value.size() == rows.size() && p.has.size() == rows.size(),
          "every point has a place for every row", text, message);
    for (size_t r = 0; r < rows.size(); ++r) {
      if (p.has[r]) check(std::isfinite(p.value[r]), "every figure is finite", text, message);
      bool plane = r < kRdPlanes;
      if (plane) {
        check(p.has[r] == (r == kRdY || !curve.gray), "gray gives Y alone, colour every plane",
              text, message);
      } else if (!json) {
        check(!p.has[r], "RD lines give no metric", text, message);
      }
    }
    if (!curve.gray) {
      check(p.value[kRdYuv] == (6 * p.value[kRdY] + p.value[kRdU] + p.value[kRdV]) / 8,
            "YUV is (6 Y + U + V) / 8", text, message);
    }
    if (i == 0) continue;
    check(p.rate > points[i - 1].rate, "points are sorted by distinct rates", text, message);
  }
  BdResult self = computeBd(curve, curve, rows, BdMethod::kPchip);
  for (size_t i = 0; i < self.rows.size(); ++i) {
    size_t r = self.rows[i];
    const BdRowResult& row = self.results[i];
    std::vector<double> values = rowValues(curve, r);
    bool rises = values.size() >= 4;
    for (size_t k = 1; k < values.size(); ++k) rises = rises && values[k] > values[k - 1];
    bool metricFault = curve.rowProblem.size() > r && !curve.rowProblem[r].empty();
    check(row.hasFigure == (rises && !metricFault),
          "a row has a figure exactly when 4 points give it, rising", text, message);
    if (row.hasFigure) {
      check(row.bdRate == 0 && row.bdQuality == 0, "a curve against itself is 0", text, message);
    } else {
      check(row.problem.find(rows[r].name + " row is n/a") != std::string::npos &&
                row.problem.compare(0, 5, "curve") == 0,
            "an n/a row names the file and the row", text, message);
    }
  }
  return 0;
}
