#pragma once

#include <string>
#include <vector>

#include "plot/piecewise_cubic.h"
#include "plot/svg_writer.h"

// The style the RD plot and the per-frame plot share: sizes read on a
// slide (the 960-pixel picture shown a slide wide), the same axes, ticks,
// markers and legend.
extern const char kPlotFont[];  // font-family attribute, with its leading blank
// The curves' colours, in order: the anchor or first REC, then the others.
extern const char* const kPlotColours[];
extern const size_t kPlotColourCount;
const char* plotColour(size_t curve);  // kPlotColours, round again past the last
constexpr int kTickLabelSize = 16;
constexpr int kAxisTitleSize = 18;
constexpr int kTitleSize = 20;
constexpr int kLegendSize = 16;
constexpr int kPointLabelSize = 14;

// The plot area inside a picture or a panel, in pixels.
struct PlotArea {
  double left, top, right, bottom;
};
PlotArea standardArea(int width, int height);

// Data to pixels over an area; x may be log10 of the value.
struct PlotFrame {
  PlotArea area;
  double x0, x1;  // data at the left and right edges
  double y0, y1;  // data at the bottom and top edges
  double pixelX(double x) const;
  double pixelY(double y) const;
};

// The data ranges with margins (6% across, 8% up and down, and room at the
// top for point labels when labelled), never empty.
PlotFrame fitFrame(const PlotArea& area, double lowX, double highX, double lowY, double highY,
                   bool labelled);

// Grid lines, ticks (each mark and label in a <g class="tick-x"> or
// "tick-y" group), the frame and both axis titles. logX: x is log10 of
// the value, ticked as values.
void drawGridAndAxes(SvgDocument* svg, const PlotFrame& f, bool logX, const std::string& xTitle,
                     const std::string& yTitle);

// The clip path of an area, named id.
void svgClipArea(SvgDocument* svg, const PlotArea& area, const std::string& id);

// What a legend must not cover: boxes (markers, labels) and line segments.
struct PlotBox {
  double x0, y0, x1, y1;
};
struct PlotObstacles {
  std::vector<PlotBox> boxes;
  std::vector<PlotBox> segments;  // from (x0, y0) to (x1, y1)
};

// Whether the box meets any obstacle; how many it meets.
bool plotCovers(const PlotBox& box, const PlotObstacles& obstacles);
int plotCoverCount(const PlotBox& box, const PlotObstacles& obstacles);

// A fitted curve as exact cubic Bezier pieces (control points a third of
// the way along the end tangents), clipped to "plot-area"; its shape is
// added to the obstacles.
void drawCubicCurve(SvgDocument* svg, const PlotFrame& f, const PiecewiseCubic& curve,
                    const char* colour, PlotObstacles* obstacles);
// A polyline through the points, likewise; clipId names the clip path.
void drawPolyline(SvgDocument* svg, const std::vector<std::pair<double, double>>& pixels,
                  const char* colour, const std::string& clipId, PlotObstacles* obstacles);

// Marker k: circle, square, triangle, diamond, then again.
void drawMarker(SvgDocument* svg, double x, double y, int k, const char* colour);

// The width of text at a size in pixels, from DejaVu Sans' average advance.
double textWidth(const std::string& text, int size);

constexpr int kLegendRing = -2;
struct LegendEntry {
  const char* colour;
  int marker;  // as drawMarker; -1 for a line alone, kLegendRing for a ring alone
  std::string text;
};

// Places the legend in the first place inside the area (the corners, the
// middles of the edges, then a scan) where it covers no obstacle, or,
// when there is none, right of the area in a picture made wider. Returns
// the picture's width. The box is <rect class="legend-box">.
int placeLegend(SvgDocument* svg, const PlotArea& area, const std::vector<LegendEntry>& entries,
                const PlotObstacles& obstacles, int width);

void drawTitle(SvgDocument* svg, int width, const std::string& title);
