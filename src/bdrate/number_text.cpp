/*
 * Formats numbers for tables and messages.
 */
#include "bdrate/number_text.h"

#include <cmath>
#include <cstdio>

std::string fourDecimals(double value) {
  // The largest double has 309 digits before the point, so 400 characters hold any value.
  char text[400];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string figure = text;
  if (figure == "-0.0000") figure = "0.0000";
  return figure;
}

std::string messageNumber(double value) {
  std::string text = fourDecimals(value);
  size_t point = text.find('.');
  if (point == std::string::npos) return text;
  size_t last = text.find_last_not_of('0');
  // 1500.0000 loses its point too, while 38.2500 is cut after the 5.
  text.erase(last == point ? point : last + 1);
  return text;
}

std::string percentDown(double share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%%", std::floor(share * 1000) / 10);
  return text;
}
