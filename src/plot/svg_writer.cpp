/*
 * Builds an SVG document as text. Elements are appended to the body one after another, and
 * svgFinish wraps it in the header, title and background. String values and text pass through
 * xmlEscape, which checks UTF-8 sequence by sequence; element names and ready-made attributes go
 * in as given.
 */
#include "plot/svg_writer.h"

#include <cstdint>
#include <cstdio>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at text[i] when it is well formed (no
// overlong forms, no surrogates, nothing above U+10FFFF), else 0.
size_t utf8Length(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  size_t length = lead < 0x80         ? 1
                  : (lead >> 5) == 6  ? 2
                  : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4
                                      : 0;
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text is
  // rejected.
  if (length == 0 || i + length > text.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2 to 4. E2 82 AC starts
  // with 2, then becomes 0x82 and 0x20AC.
  uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest code that needs each length, which catches overlong forms: C0 80 decodes to 0,
  // below 0x80.
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8Length(text, i);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // found.
      ++i;
      continue;
    }
    char c = text[i];
    if (length == 1) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          // XML 1.0 allows no control characters but tab and line ends.
          if (static_cast<uint8_t>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += kReplacement;
          } else {
            out += c;
          }
      }
    } else {
      // Longer sequences are copied whole; none of their bytes can be a markup character.
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string svgNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string svgAttribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
}

// The number needs no escaping, as svgNumber writes no markup characters.
std::string svgAttribute(const char* name, double value) {
  return std::string(" ") + name + "=\"" + svgNumber(value) + "\"";
}

void svgElement(SvgDocument* svg, const std::string& name, const std::string& attributes) {
  svg->body += "<" + name + attributes + "/>\n";
}

// Only the text is escaped here; attributes must come ready-made, with a leading blank.
void svgText(SvgDocument* svg, double x, double y, const std::string& attributes,
             const std::string& text) {
  svg->body += "<text" + svgAttribute("x", x) + svgAttribute("y", y) + attributes + ">" +
               xmlEscape(text) + "</text>\n";
}

std::string svgFinish(const SvgDocument& svg, int width, int height, const std::string& title) {
  std::string w = std::to_string(width), h = std::to_string(height);
  // The background rectangle precedes the body, so everything drawn lies over it.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n<title>" +
         xmlEscape(title) + "</title>\n<rect width=\"" + w + "\" height=\"" + h +
         "\" fill=\"#ffffff\"/>\n" + svg.body + "</svg>\n";
}
