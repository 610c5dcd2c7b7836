#pragma once

// Reading back an SVG the tool wrote: run xmllint and rsvg-convert, read the
// PNG, compare pixels with colours, and map data to pixels by the ticks.
#include <cstdint>
#include <string>
#include <vector>

#include "tool_runner.h"

// Runs a program in fixtureDir() with its standard error in a file; returns
// the status and that text (127 when the program is not known).
ToolResult runProgram(const std::vector<std::string>& args);

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};
bool readPng(const std::string& path, Image* image);

// The largest channel difference between a pixel and an "#rrggbb" colour.
int colourDistance(const uint8_t* pixel, const std::string& hex);
// The nearest any pixel within radius of (x, y) comes to the colour.
int nearestColour(const Image& image, double x, double y, int radius, const std::string& hex);

// An axis as its ticks say: pixel = offset + scale * value, read from the
// first and last tick and checked against every other.
struct AxisMap {
  double offset = 0, scale = 0;
  double pixel(double value) const { return offset + scale * value; }
};
bool readAxis(const std::string& svg, const std::string& axis, bool logarithmic, AxisMap* map);

// Lints and renders name.svg in fixtureDir() to name.png and reads it; the
// picture must have the SVG's size.
bool renderSvg(const std::string& name, Image* image);
