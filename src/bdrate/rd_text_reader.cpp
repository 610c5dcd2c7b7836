/*
 * Picks RD lines out of captured program output and turns each into a point. A line is split at
 * tabs and its numbers are counted from the end, because the optional label comes first and may
 * itself be a number. That count and the number of fields decide between colour, gray and the
 * various error messages. The first accepted line fixes whether the curve is gray, and later lines
 * must agree.
 */
#include "bdrate/rd_text_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/failure.h"
#include "base/quoting.h"

namespace {

// Empty fields are kept, so positions stay true: "RD\t\t30" gives "RD", "" and "30". The result
// has at least one field, even for an empty line.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How many of the last fields, counting back, are numbers.
size_t trailingNumbers(const std::vector<std::string>& fields) {
  // Stops before fields[0], so the count is at most the number of fields after "RD".
  size_t count = 0;
  double value = 0;
  while (count + 1 < fields.size() && readDecimal(fields[fields.size() - 1 - count], &value)) {
    ++count;
  }
  return count;
}

// fields[0] is "RD"; the rest are what the line holds after it.
void readRdFields(const std::string& path, const std::string& where,
                  const std::vector<std::string>& fields, size_t rowCount, RdCurve* curve) {
  size_t given = fields.size() - 1;
  size_t numbers = trailingNumbers(fields);
  // A gray comparison's RD line with a stream: [label] R Y.
  bool gray = numbers == 2 && (given == 2 || given == 3);
  if (!curve->points.empty() && gray != curve->gray) {
    failInput(path, where + (gray ? ": a gray RD line (R and Y) among RD lines with U and V"
                                  : ": an RD line with U and V among gray ones (R and Y)"));
  }
  if (given > 5) {
    failInput(path, where + ": has " + std::to_string(given) +
                        " fields after RD; an RD line holds an optional label, then R, Y, U and V");
  }
  // A numeric label makes five numbers: "RD\t22\t1000\t38\t40\t41" has given = 5 and numbers = 5.
  // The label is therefore told by the field count and not by whether it parses.
  if (numbers >= 4 || gray) {
    RdPoint point;
    point.origin = where;
    point.value.assign(rowCount, 0.0);
    point.has.assign(rowCount, 0);
    size_t figures = gray ? 2 : 4;
    point.hasLabel = given == figures + 1;
    if (point.hasLabel) point.label = fields[1];
    double values[4];
    // The figures are the last fields: with a label and four figures, given is 5 and the indexes
    // run from 2 to 5. These fields already parsed in trailingNumbers, so the result needs no
    // test.
    for (size_t i = 0; i < figures; ++i) readDecimal(fields[given - figures + 1 + i], &values[i]);
    point.rate = values[0];
    point.value[kRdY] = values[1];
    point.has[kRdY] = 1;
    if (!gray) {
      for (int p = 1; p < 3; ++p) {
        point.value[p] = values[1 + p];
        point.has[p] = 1;
      }
      point.value[kRdYuv] = combinedPsnr(values[1], values[2], values[3]);
      point.has[kRdYuv] = 1;
    }
    curve->gray = gray;
    curve->points.push_back(point);
    return;
  }
  // Three numbers are taken as Y, U and V, and a single one as Y, in both cases with room for one
  // label in front.
  if ((numbers == 3 && given <= 4) || (numbers == 1 && given <= 2)) {
    failInput(path,
              where + ": an RD line without a bit rate (R); run yuvpsnr with --stream to get one");
  }
  // Shown in the message: any control character escaped, so that it stays
  // one line.
  const std::string bad = escapeControls(fields[fields.size() - 1 - numbers]);
  if (given >= 4) {
    const char* const roles[4] = {"R", "Y", "U", "V"};
    // numbers good fields follow the bad one: in "RD\tq22\t1000\tx\t40\t41" two do, and roles[3 -
    // 2] is Y.
    failInput(path, where + ": " + roles[3 - numbers] + ", '" + bad + "', is not a number");
  }
  failInput(path, where + ": '" + bad + "' is not a number; an RD line ends in R, Y, U and V");
}

}  // namespace

// Checks the whole spelling before calling strtod, which by itself would also take leading blanks,
// hex, "inf" and "nan", and would stop quietly at trailing text.
bool readDecimal(const std::string& text, double* value) {
  size_t i = 0, n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Counted across both sides of the point, so "5." and ".5" pass while "." and "-" fail.
  size_t digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != n) return false;
  *value = std::strtod(text.c_str(), nullptr);
  // An exponent too large, as in "1e999", gives infinity and is refused; *value has been
  // overwritten by then.
  return std::isfinite(*value);
}

void readRdText(const std::string& path, const std::string& text, const std::vector<RdRow>& rows,
                RdCurve* curve) {
  std::set<std::string> seen;
  size_t start = 0;
  // Counts every line, passed over or not, so the number in a message matches what an editor
  // shows.
  for (int64_t lineNumber = 1; start < text.size(); ++lineNumber) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Done before the duplicate test, so copies of a line that differ only in their line ending
    // count as one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 3, "RD\t") != 0) continue;
    // Compares whole lines: the same label with other figures is a separate point.
    if (!seen.insert(line).second) continue;
    readRdFields(path, "line " + std::to_string(lineNumber), splitTabs(line), rows.size(), curve);
  }
  curve->rowProblem.assign(rows.size(), "");
  // Set whatever the lines hold, since this format has no place for metric rows; the PSNR rows
  // keep an empty problem.
  for (size_t r = kRdPlanes; r < rows.size(); ++r) {
    curve->rowProblem[r] = "holds RD lines, which give PSNR alone; " + rows[r].name +
                           " needs JSON reports of runs with --metrics " + rows[r].metric->name;
  }
}
