/*
 * Draws the parts of an SVG chart, appending them to the document in call order, which is also the
 * painting order. fitFrame turns data ranges into a PlotFrame, whose pixelX and pixelY then place
 * the grid, the ticks and the fitted curves. Curves leave their shape in a PlotObstacles as they
 * are drawn, and placeLegend searches for a spot clear of it, so the legend has to come after
 * them. It may widen the picture, so the width it returns is the one to finish the document with.
 */
#include "plot/plot_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be local to this source.
const char kPlotFont[] = " font-family=\"DejaVu Sans, Arial, sans-serif\"";
const char* const kPlotColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf"};
const size_t kPlotColourCount = sizeof kPlotColours / sizeof kPlotColours[0];
const char* plotColour(size_t curve) { return kPlotColours[curve % kPlotColourCount]; }

namespace {

// 1, 2 or 5 times a power of ten, near raw.
double niceStep(double raw) {
  // raw must be above 0 for the logarithm. For 0.037 the power is 0.01 and f is 3.7, which picks 5
  // and so a step of 0.05.
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / power;
  return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * power;
}

std::string shortNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  // A finite value has a decimal point here, so only decimals are stripped: 100.0000 becomes
  // "100." and then "100".
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  // Four decimals lose values this small: 0.00002 would read 0, while %g gives 2e-05.
  if (value != 0 && std::fabs(value) < 0.001) {
    std::snprintf(text, sizeof text, "%g", value);
    s = text;
  }
  return s;
}

// Values for the ticks of a log axis: decades when it spans three or more,
// else 1-2-5 or every digit of each decade, else an even linear step.
std::vector<double> logTicks(double x0, double x1) {
  const std::vector<std::vector<int>> mantissas = {{1}, {1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  double low = std::pow(10.0, x0), high = std::pow(10.0, x1);
  // The coarsest set with three ticks in range wins. From 10^2.5 to 10^3.5, about 316 to 3162, the
  // decades give only 1000, so the second set is taken with 500, 1000 and 2000.
  for (const std::vector<int>& set : mantissas) {
    std::vector<double> ticks;
    for (int k = static_cast<int>(std::floor(x0)); k <= static_cast<int>(std::ceil(x1)); ++k) {
      for (int m : set) {
        double v = m * std::pow(10.0, k);
        if (v >= low && v <= high) ticks.push_back(v);
      }
    }
    if (ticks.size() >= 3) {
      // The count over 7, rounded up, so at most 7 ticks stay: 8 ticks give a stride of 2 and keep
      // 4.
      size_t stride = (ticks.size() + 6) / 7;
      std::vector<double> kept;
      for (size_t i = 0; i < ticks.size(); i += stride) kept.push_back(ticks[i]);
      return kept;
    }
  }
  std::vector<double> ticks;
  // From 10^3.1 to 10^3.3, about 1259 to 1995, no set gives three ticks; a fifth of the range is
  // 147, so the step is 100 and the ticks run from 1300 to 1900.
  double step = niceStep((high - low) / 5);
  for (double k = std::ceil(low / step); k * step <= high; ++k) ticks.push_back(k * step);
  return ticks;
}

std::vector<double> linearTicks(double y0, double y1, int* decimals) {
  // A step of 0.05 needs 2 decimals, as -log10 of it is 1.30, rounded up. The 1e-9 keeps a step of
  // 0.1 at one decimal should its logarithm come out a hair off -1.
  double step = niceStep((y1 - y0) / 6);
  *decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::vector<double> ticks;
  // Multiplying k afresh keeps rounding errors from piling up. When y0 lies less than a step below
  // 0, ceil gives negative zero, which the label code has to turn into a plain 0.
  for (double k = std::ceil(y0 / step); k * step <= y1; ++k) ticks.push_back(k * step);
  return ticks;
}

// The comparisons are strict: boxes that only share an edge do not meet.
bool boxesMeet(const PlotBox& a, const PlotBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Whether the segment crosses or lies in the box (Liang-Barsky clipping).
bool segmentMeets(const PlotBox& s, const PlotBox& box) {
  // t runs from 0 at the segment's start to 1 at its end, and t0 to t1 is the part still inside
  // the edges tested so far. From (0, 5) to (10, 5) against a box spanning x 4 to 6 and y 0 to 10,
  // the left edge gives t0 = 0.4 and the right edge t1 = 0.6, so they meet.
  double t0 = 0, t1 = 1, dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x0 - box.x0, box.x1 - s.x0, s.y0 - box.y0, box.y1 - s.y0};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge, the segment is wholly beyond it or not limited by it. A segment of
    // zero length comes here for all four edges and is tested as a point.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    // With p negative the segment enters across this edge, with p positive it leaves.
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    // Equal values pass, so a segment that just touches the box counts, unlike two touching boxes.
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

// Segments count one by one, so a single curve running through the box can add many.
int plotCoverCount(const PlotBox& box, const PlotObstacles& obstacles) {
  int count = 0;
  for (const PlotBox& b : obstacles.boxes) count += boxesMeet(box, b);
  for (const PlotBox& s : obstacles.segments) count += segmentMeets(s, box);
  return count;
}

bool plotCovers(const PlotBox& box, const PlotObstacles& obstacles) {
  for (const PlotBox& b : obstacles.boxes) {
    if (boxesMeet(box, b)) return true;
  }
  for (const PlotBox& s : obstacles.segments) {
    if (segmentMeets(s, box)) return true;
  }
  return false;
}

// The margins hold what is drawn outside the area: the x title's baseline lies 54 pixels below it
// and the rotated y title 70 pixels to its left.
PlotArea standardArea(int width, int height) { return {96.0, 64.0, width - 32.0, height - 84.0}; }

double PlotFrame::pixelX(double x) const {
  return area.left + (x - x0) / (x1 - x0) * (area.right - area.left);
}
// SVG's y grows downwards, so y0 lands on the bottom edge and larger values lie higher.
double PlotFrame::pixelY(double y) const {
  return area.bottom - (y - y0) / (y1 - y0) * (area.bottom - area.top);
}

PlotFrame fitFrame(const PlotArea& area, double lowX, double highX, double lowY, double highY,
                   bool labelled) {
  // A single value is opened up to a range of 1, so that pixelX does not divide by 0.
  if (!(highX > lowX)) lowX -= 0.5, highX += 0.5;
  if (!(highY > lowY)) {
    // A flat range at 200 becomes 198 to 202 by the 1%; at 40 that would be only 0.4, so 0.5
    // applies and gives 39.5 to 40.5.
    double half = std::max(std::fabs(lowY) * 0.01, 0.5);
    lowY -= half, highY += half;
  }
  PlotFrame f;
  f.area = area;
  // The margins come from the data range, not from edges already moved: 0 to 100 becomes -6 to
  // 106.
  f.x0 = lowX - 0.06 * (highX - lowX);
  f.x1 = highX + 0.06 * (highX - lowX);
  f.y0 = lowY - 0.08 * (highY - lowY);
  f.y1 = highY + (labelled ? 0.14 : 0.08) * (highY - lowY);
  return f;
}

// The id goes in unescaped and must be the one the curves name; drawCubicCurve refers to
// plot-area.
void svgClipArea(SvgDocument* svg, const PlotArea& area, const std::string& id) {
  svg->body += "<defs><clipPath id=\"" + id + "\"><rect" + svgAttribute("x", area.left) +
               svgAttribute("y", area.top) + svgAttribute("width", area.right - area.left) +
               svgAttribute("height", area.bottom - area.top) + "/></clipPath></defs>\n";
}

void drawGridAndAxes(SvgDocument* svg, const PlotFrame& f, bool logX, const std::string& xTitle,
                     const std::string& yTitle) {
  const PlotArea& a = f.area;
  const std::string grid = " stroke=\"#e4e4e4\"";
  const std::string ink = " stroke=\"#404040\"";
  const std::string label = std::string(kPlotFont) + " font-size=\"" +
                            std::to_string(kTickLabelSize) + "\" fill=\"#202020\"";
  std::vector<double> xs;
  int xDecimals = 0;
  if (logX) {
    xs = logTicks(f.x0, f.x1);
  } else {
    // A short range gets a fractional step: -0.18 to 3.18 is ticked every 0.5, and the filter
    // leaves 0, 1, 2 and 3.
    xs = linearTicks(f.x0, f.x1, &xDecimals);
    // Frame indices: whole numbers.
    xs.erase(std::remove_if(xs.begin(), xs.end(), [](double v) { return v != std::floor(v); }),
             xs.end());
  }
  for (double value : xs) {
    // logTicks returns plain values, while the frame's x is their log10.
    double x = f.pixelX(logX ? std::log10(value) : value);
    svgElement(svg, "line",
               svgAttribute("x1", x) + svgAttribute("y1", a.top) + svgAttribute("x2", x) +
                   svgAttribute("y2", a.bottom) + grid);
    // Each tick's mark and label in one group, so that a reader of the
    // file finds where a labelled value lies.
    svg->body += "<g class=\"tick-x\">";
    svgElement(svg, "line",
               svgAttribute("x1", x) + svgAttribute("y1", a.bottom) + svgAttribute("x2", x) +
                   svgAttribute("y2", a.bottom + 6) + ink);
    // SVG places text by its baseline, so the font size is added to the gap to bring the label
    // below the mark.
    svgText(svg, x, a.bottom + 8 + kTickLabelSize, " text-anchor=\"middle\"" + label,
            shortNumber(value));
    svg->body += "</g>\n";
  }
  int decimals = 0;
  for (double value : linearTicks(f.y0, f.y1, &decimals)) {
    double y = f.pixelY(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string shown = text;
    // A label of zeros alone loses its sign: the comparison serves as the offset, so "-0.00" is
    // cut from 1 and "0.00" from 0.
    if (shown.find_first_not_of("-0.") == std::string::npos) shown = shown.substr(shown[0] == '-');
    svgElement(svg, "line",
               svgAttribute("x1", a.left) + svgAttribute("y1", y) + svgAttribute("x2", a.right) +
                   svgAttribute("y2", y) + grid);
    svg->body += "<g class=\"tick-y\">";
    svgElement(svg, "line",
               svgAttribute("x1", a.left - 6) + svgAttribute("y1", y) + svgAttribute("x2", a.left) +
                   svgAttribute("y2", y) + ink);
    svgText(svg, a.left - 9, y + kTickLabelSize * 0.35, " text-anchor=\"end\"" + label, shown);
    svg->body += "</g>\n";
  }
  svgElement(svg, "rect",
             svgAttribute("x", a.left) + svgAttribute("y", a.top) +
                 svgAttribute("width", a.right - a.left) +
                 svgAttribute("height", a.bottom - a.top) + " fill=\"none\"" + ink);
  const std::string title = std::string(kPlotFont) + " font-size=\"" +
                            std::to_string(kAxisTitleSize) + "\" fill=\"#202020\"";
  svgText(svg, (a.left + a.right) / 2, a.bottom + 20 + kTickLabelSize + kAxisTitleSize,
          " class=\"axis-title\" text-anchor=\"middle\"" + title, xTitle);
  double middle = (a.top + a.bottom) / 2;
  double x = a.left - 70;
  // Turned about its own anchor point, the title reads upwards and stays centred on the area's
  // height.
  svgText(svg, x, middle,
          " class=\"axis-title\" text-anchor=\"middle\" transform=\"rotate(-90 " + svgNumber(x) +
              " " + svgNumber(middle) + ")\"" + title,
          yTitle);
}

void drawCubicCurve(SvgDocument* svg, const PlotFrame& f, const PiecewiseCubic& curve,
                    const char* colour, PlotObstacles* obstacles) {
  std::string d;
  for (size_t k = 0; k < curve.pieces.size(); ++k) {
    const CubicPiece& piece = curve.pieces[k];
    double a = piece.from, b = piece.to, third = (b - a) / 3;
    // A curve of this piece alone makes both end values and slopes come from it; looked up in the
    // whole curve, a joint would give the piece on its left.
    PiecewiseCubic one;
    one.pieces.push_back(piece);
    double ya = evaluateCubic(one, a), yb = evaluateCubic(one, b);
    // Only the first piece moves the pen. Later ones start where the last ended, so a jump in
    // value at a joint would bend the next piece.
    if (k == 0) d += "M" + svgNumber(f.pixelX(a)) + " " + svgNumber(f.pixelY(ya));
    // With control points at even thirds x is linear along the Bezier, which makes it exact. For y
    // = x^3 on [0, 3] they are (1, 0) and (2, 27 - 27 * 1 = 0), giving y = 27t^3 at x = 3t.
    d += " C" + svgNumber(f.pixelX(a + third)) + " " +
         svgNumber(f.pixelY(ya + cubicSlope(one, a) * third)) + " " +
         svgNumber(f.pixelX(b - third)) + " " +
         svgNumber(f.pixelY(yb - cubicSlope(one, b) * third)) + " " + svgNumber(f.pixelX(b)) + " " +
         svgNumber(f.pixelY(yb));
    // The legend keeps off the curve: its shape as short segments.
    const int steps = 24;
    for (int s = 0; s < steps; ++s) {
      double u0 = a + (b - a) * s / steps, u1 = a + (b - a) * (s + 1) / steps;
      obstacles->segments.push_back({f.pixelX(u0), f.pixelY(evaluateCubic(one, u0)), f.pixelX(u1),
                                     f.pixelY(evaluateCubic(one, u1))});
    }
  }
  svgElement(svg, "path",
             " class=\"curve\"" + svgAttribute("d", d) +
                 svgAttribute("stroke", std::string(colour)) +
                 " stroke-width=\"2.5\" fill=\"none\" clip-path=\"url(#plot-area)\"");
}

// The points are already in pixels, unlike drawCubicCurve's curve. Here obstacles may be null,
// which leaves the line out of the legend's search.
void drawPolyline(SvgDocument* svg, const std::vector<std::pair<double, double>>& pixels,
                  const char* colour, const std::string& clipId, PlotObstacles* obstacles) {
  std::string points;
  for (size_t i = 0; i < pixels.size(); ++i) {
    points += (i ? " " : "") + svgNumber(pixels[i].first) + "," + svgNumber(pixels[i].second);
    if (i && obstacles) {
      obstacles->segments.push_back(
          {pixels[i - 1].first, pixels[i - 1].second, pixels[i].first, pixels[i].second});
    }
  }
  svgElement(svg, "polyline",
             " class=\"curve\"" + svgAttribute("points", points) +
                 svgAttribute("stroke", std::string(colour)) +
                 " stroke-width=\"2\" stroke-linejoin=\"round\" fill=\"none\" clip-path=\"url(#" +
                 clipId + ")\"");
}

void drawMarker(SvgDocument* svg, double x, double y, int k, const char* colour) {
  std::string paint =
      svgAttribute("fill", std::string(colour)) + " stroke=\"#ffffff\" stroke-width=\"1\"";
  // A negative k has a remainder of 0 or below, so it draws a circle or a diamond.
  switch (k % 4) {
    case 0:
      svgElement(svg, "circle",
                 svgAttribute("cx", x) + svgAttribute("cy", y) + svgAttribute("r", 5.5) + paint);
      break;
    case 1:
      svgElement(svg, "rect",
                 svgAttribute("x", x - 5) + svgAttribute("y", y - 5) + svgAttribute("width", 10.0) +
                     svgAttribute("height", 10.0) + paint);
      break;
    case 2:
      svgElement(svg, "polygon",
                 svgAttribute("points", svgNumber(x) + "," + svgNumber(y - 6.5) + " " +
                                            svgNumber(x + 6) + "," + svgNumber(y + 4.5) + " " +
                                            svgNumber(x - 6) + "," + svgNumber(y + 4.5)) +
                     paint);
      break;
    default:
      svgElement(svg, "polygon",
                 svgAttribute("points", svgNumber(x) + "," + svgNumber(y - 6.5) + " " +
                                            svgNumber(x + 6.5) + "," + svgNumber(y) + " " +
                                            svgNumber(x) + "," + svgNumber(y + 6.5) + " " +
                                            svgNumber(x - 6.5) + "," + svgNumber(y)) +
                     paint);
  }
}

double textWidth(const std::string& text, int size) {
  // DejaVu Sans averages about 0.6 em a character; UTF-8 continuation
  // bytes are not characters.
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  // The factor lies a little above the average, so the estimate leans wide: 10 characters at size
  // 16 give 99.2 pixels.
  return 0.62 * size * static_cast<double>(characters);
}

int placeLegend(SvgDocument* svg, const PlotArea& area, const std::vector<LegendEntry>& entries,
                const PlotObstacles& obstacles, int width) {
  const double rowHeight = kLegendSize + 8, pad = 10;
  double longest = 0;
  for (const LegendEntry& entry : entries) {
    longest = std::max(longest, textWidth(entry.text, kLegendSize));
  }
  // The text starts 48 pixels in, after the sample line or marker. Three entries give a height of
  // 20 + 72 - 6 = 86.
  double w = 52 + longest + pad, h = pad * 2 + rowHeight * static_cast<double>(entries.size()) - 6;
  const double inset = 8;
  // These are positions of the box's top left corner, so right below left, or bottom below top,
  // means that the box does not fit in the area.
  double left = area.left + inset, right = area.right - inset - w;
  double top = area.top + inset, bottom = area.bottom - inset - h;
  // The order is the preference, since the first free place is taken.
  std::vector<std::pair<double, double>> places = {{left, top},
                                                   {right, top},
                                                   {left, bottom},
                                                   {right, bottom},
                                                   {(left + right) / 2, top},
                                                   {(left + right) / 2, bottom},
                                                   {left, (top + bottom) / 2},
                                                   {right, (top + bottom) / 2}};
  // The scan comes after the fixed places and steps 12 pixels, so a gap that fits the box only
  // between two steps is passed over.
  for (double y = top; y <= bottom; y += 12) {
    for (double x = left; x <= right; x += 12) places.push_back({x, y});
  }
  bool inside = false;
  double x = 0, y = 0;
  if (right >= left && bottom >= top) {
    for (const auto& [px, py] : places) {
      // A margin of 4 pixels keeps the box clear of strokes.
      if (!plotCovers({px - 4, py - 4, px + w + 4, py + h + 4}, obstacles)) {
        x = px, y = py, inside = true;
        break;
      }
    }
  }
  if (!inside) {
    // With the area ending at 928 and a box 161.2 wide, x is 944 and the picture becomes 1122
    // wide, 1121.2 rounded up.
    x = area.right + 16;
    y = area.top;
    width = static_cast<int>(std::ceil(x + w + 16));
  }
  svgElement(svg, "rect",
             " class=\"legend-box\"" + svgAttribute("x", x) + svgAttribute("y", y) +
                 svgAttribute("width", w) + svgAttribute("height", h) +
                 " fill=\"#ffffff\" fill-opacity=\"0.95\" stroke=\"#b0b0b0\"");
  for (size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& entry = entries[i];
    // The vertical centre of the entry's row, on which its line, ring or marker is placed.
    double row = y + pad + rowHeight * static_cast<double>(i) + kLegendSize / 2.0;
    if (entry.marker == kLegendRing) {
      svgElement(svg, "circle",
                 svgAttribute("cx", x + 24) + svgAttribute("cy", row) + svgAttribute("r", 7.0) +
                     " fill=\"none\"" + svgAttribute("stroke", std::string(entry.colour)) +
                     " stroke-width=\"2.5\"");
    } else {
      svgElement(svg, "line",
                 svgAttribute("x1", x + 8) + svgAttribute("y1", row) + svgAttribute("x2", x + 40) +
                     svgAttribute("y2", row) + svgAttribute("stroke", std::string(entry.colour)) +
                     " stroke-width=\"2.5\"");
      // Drawn after the line so that the marker lies on top; -1 leaves the line alone.
      if (entry.marker >= 0) drawMarker(svg, x + 24, row, entry.marker, entry.colour);
    }
    svgText(svg, x + 48, row + kLegendSize * 0.35,
            std::string(" class=\"legend\"") + kPlotFont + " font-size=\"" +
                std::to_string(kLegendSize) + "\" fill=\"#202020\"",
            entry.text);
  }
  return width;
}

// The title is centred on the width given, so a picture widened by placeLegend needs the new width
// here too.
void drawTitle(SvgDocument* svg, int width, const std::string& title) {
  svgText(svg, width / 2.0, 36,
          std::string(" class=\"title\" text-anchor=\"middle\"") + kPlotFont + " font-size=\"" +
              std::to_string(kTitleSize) + "\" font-weight=\"bold\"",
          title);
}
