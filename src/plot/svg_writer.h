#pragma once

#include <string>

// A small writer of self-contained SVG: elements go into one string, with
// text and attribute values escaped and made valid UTF-8.
struct SvgDocument {
  std::string body;
};

// Text as XML character data or an attribute value: &, <, >, " and '
// escaped; bytes that are not UTF-8 and control characters become U+FFFD.
std::string xmlEscape(const std::string& text);

// A coordinate or length with two decimals ("12.5" written "12.50").
std::string svgNumber(double value);

// Appends an element with its attributes, given as ready-made
// name="value" text (values through xmlEscape or svgNumber).
void svgElement(SvgDocument* svg, const std::string& name, const std::string& attributes);
void svgText(SvgDocument* svg, double x, double y, const std::string& attributes,
             const std::string& text);
std::string svgAttribute(const char* name, const std::string& value);
std::string svgAttribute(const char* name, double value);

// The whole document: width x height pixels, a white background, body.
std::string svgFinish(const SvgDocument& svg, int width, int height, const std::string& title);
