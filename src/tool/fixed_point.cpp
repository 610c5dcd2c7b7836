#include "tool/fixed_point.h"

#include <cmath>
#include <cstdio>

double roundHalfUp(double scaled) { return std::floor(0.5 + scaled); }

void appendFixedPoint(std::string& out, double q) {
  // "%.0f" writes the exact decimal digits of an integral double; the point
  // then goes before the last four of them.
  char digits[400];
  int n = std::snprintf(digits, sizeof digits, "%05.0f", q);
  if (n < 5 || !std::isfinite(q)) {
    out += digits;
    return;
  }
  out.append(digits, n - 4);
  out += '.';
  out.append(digits + n - 4, 4);
}
