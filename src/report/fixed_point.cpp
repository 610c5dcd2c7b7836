#include "report/fixed_point.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Below 2^53 every integer is a double, so the digits of the integer are
// the digits "%.0f" writes.
constexpr double kExactIntegers = 9007199254740992.0;

// Writes the decimal digits of n, at least five, zero-padded, as "%05.0f"
// does for an integral double; returns how many.
int formatDigits(char* digits, uint64_t n) {
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count < 5) reversed[count++] = '0';
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

}  // namespace

double roundHalfUp(double scaled) { return std::floor(0.5 + scaled); }

double averageFixedPoint(double sum, int64_t frameCount) {
  // Scaled before the division, as the report defines the average.
  return roundHalfUp((sum * 10000.0) / static_cast<double>(frameCount));
}

void appendFixedPoint(std::string& out, double q) {
  // "%.0f" writes the exact decimal digits of an integral double; the point
  // then goes before the last four of them. Formatting a double takes
  // microseconds, a noticeable share of a run on small frames, so the usual
  // integral values are written from their integer instead.
  char digits[400];
  int n = 0;
  if (q >= 0 && q < kExactIntegers && !std::signbit(q) &&
      static_cast<double>(static_cast<uint64_t>(q)) == q) {
    n = formatDigits(digits, static_cast<uint64_t>(q));
  } else {
    n = std::snprintf(digits, sizeof digits, "%05.0f", q);
    if (n < 5 || !std::isfinite(q)) {
      out += digits;
      return;
    }
  }
  out.append(digits, n - 4);
  out += '.';
  out.append(digits + n - 4, 4);
}
