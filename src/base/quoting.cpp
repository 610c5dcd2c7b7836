/*
 * Makes text fit for one-line messages by escaping control characters; backslashes and bytes from
 * 0x80 up pass through unchanged.
 */
#include "base/quoting.h"

#include <cstdio>

std::string displayName(const std::string& path) {
  return path == "-" ? "standard input" : escapeControls(path);
}

std::string escapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      // Backslash, x, two digits and the NUL: 0x1b becomes \x1b.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
