#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// A finite double as the JSON serializer writes it (the shortest digits that
// read back to the same double, ".0" on integral values), without building a
// JSON value for it: the per-frame lines of both reports are made of these.
inline void appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // never expected: every figure is finite
    return;
  }
  char digits[64];
  char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

inline void appendJsonNumber(std::string& out, uint64_t value) { out += std::to_string(value); }
inline void appendJsonNumber(std::string& out, int64_t value) { out += std::to_string(value); }
