#pragma once

#include <string>

#include "bdrate/bd_delta.h"
#include "bdrate/rd_curve.h"

// The plot's size in pixels and the colours of its two curves, for those who
// read it back.
constexpr int kPlotWidth = 720;
constexpr int kPlotHeight = 480;
extern const char* const kAnchorColour;  // "#1f77b4"
extern const char* const kTestColour;    // "#d62728"

// Both curves as an SVG document: Y PSNR in dB against the bit rate in kbit/s
// on a log axis, each curve as the method fits it (PCHIP or the cubic, drawn
// exactly as cubic Bezier pieces), the points marked (anchor circles, test
// squares), ticks, axis titles, a legend with the two file names and the Y
// BD-rate and BD-PSNR in the title.
std::string rdPlotSvg(const RdCurve& anchor, const RdCurve& test, const BdResult& result);
