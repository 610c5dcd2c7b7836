#pragma once

#include <string>
#include <vector>

#include "bdrate/bd_delta.h"
#include "bdrate/rd_curve.h"

// The plot's size in pixels (made wider when no place inside the plot area
// can take the legend); its curves take plot/plot_frame.h's colours, anchor
// first.
constexpr int kPlotWidth = 960;
constexpr int kPlotHeight = 600;

struct RdPlotInput {
  const std::vector<RdRow>* rows = nullptr;
  size_t row = kRdY;  // the row drawn
  BdMethod method = BdMethod::kPchip;
  std::vector<const RdCurve*> curves;              // the anchor, then each test
  const std::vector<BdResult>* results = nullptr;  // one per test
  std::vector<std::string> names;                  // --bd-names; empty: from labels or files
};

// A curve's name in the legend: the name given, else the common prefix of
// its points' labels up to a separator (" ", "-", "_", ":", "/"), else its
// file's name without the directory.
std::string curveName(const RdCurve& curve);

// Every curve as an SVG document: the row's figure against the bit rate in
// kbit/s on a log axis, each curve as the method fits it (drawn exactly as
// cubic Bezier pieces), the points marked and labelled with their labels,
// the rate range each test shares with the anchor shaded, ticks, axis
// titles, the figures in the title, and a legend where it covers no point,
// no label and no curve.
std::string rdPlotSvg(const RdPlotInput& input);
