/*
 * Draws one row of the curves as an SVG. The axes are fitted to all curves first, because
 * everything after that converts to pixels through the same frame. Shapes are emitted from back to
 * front: shaded ranges, grid, fitted curves, markers, labels, legend. Curves, markers and labels
 * also add to a shared obstacle list, so the order matters twice: text can avoid just what is
 * already listed. Curve 0 is the anchor, and curve c belongs to result c - 1.
 */
#include "bdrate/rd_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/quoting.h"
#include "base/utf8_text.h"
#include "bdrate/number_text.h"
#include "plot/plot_frame.h"
#include "plot/svg_writer.h"

namespace {

const char* colourOf(size_t curve) { return plotColour(curve); }

bool isSeparator(char c) { return c == ' ' || c == '-' || c == '_' || c == ':' || c == '/'; }

// The labels' common prefix, cut after its last separator.
std::string labelPrefix(const RdCurve& curve) {
  std::string prefix;
  bool first = true;
  for (const RdPoint& point : curve.points) {
    // One point without a label makes the whole prefix empty, since the rest would not speak for
    // the curve.
    if (!point.hasLabel) return "";
    if (first) {
      prefix = point.label;
      first = false;
      continue;
    }
    size_t k = 0;
    while (k < prefix.size() && k < point.label.size() && prefix[k] == point.label[k]) ++k;
    // Cut back to the last separator afterwards, so a value is not split: "park-q22" and
    // "park-q27" share "park-q2", which becomes "park-".
    prefix.resize(k);
  }
  while (!prefix.empty() && !isSeparator(prefix.back())) prefix.pop_back();
  return prefix;
}

// Drops the closing separator that labelPrefix keeps: "park-" becomes "park". A prefix made of
// separators alone becomes empty, and curveName then uses the file name.
std::string trimmedPrefix(std::string prefix) {
  while (!prefix.empty() && isSeparator(prefix.back())) prefix.pop_back();
  return prefix;
}

// A long name keeps its start and its end around an ellipsis; the SVG text
// is UTF-8, though the name or the cut may not be.
std::string shortened(const std::string& name, size_t most) {
  if (name.size() <= most) return validUtf8(name);
  // Sizes are in bytes. With most = 16 each half is 6, so the cut name is 6 + 3 + 6 = 15 bytes
  // before validUtf8 treats the halves. most must be at least 3, or the unsigned subtraction
  // wraps.
  size_t half = (most - 3) / 2;
  return validUtf8(name.substr(0, half)) + "..." + validUtf8(name.substr(name.size() - half));
}

struct Marked {
  double x, y;
  size_t curve;
  std::string label;
};

}  // namespace

std::string curveName(const RdCurve& curve) {
  std::string prefix = trimmedPrefix(labelPrefix(curve));
  if (!prefix.empty()) return prefix;
  std::string name = displayName(curve.path);
  size_t slash = name.rfind('/');
  // A name that ends in a slash is kept whole, as nothing would be left after it.
  return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

std::string rdPlotSvg(const RdPlotInput& input) {
  const RdRow& row = (*input.rows)[input.row];
  const size_t r = input.row;
  // The limits start inverted, so the first value replaces both, and limits that stay inverted
  // show that nothing was found.
  double lowL = HUGE_VAL, highL = -HUGE_VAL, lowY = HUGE_VAL, highY = -HUGE_VAL;
  for (const RdCurve* curve : input.curves) {
    for (const RdPoint& point : curve->points) {
      double l = std::log10(point.rate);
      // Points without this row's figure still widen the rate axis; they are skipped for the
      // vertical one.
      lowL = std::min(lowL, l);
      highL = std::max(highL, l);
      if (!point.has[r]) continue;
      lowY = std::min(lowY, point.value[r]);
      highY = std::max(highY, point.value[r]);
    }
  }
  // No point has a figure for this row: any finite range will do to draw empty axes.
  if (!(lowY <= highY)) lowY = 0, highY = 1;
  PlotArea area = standardArea(kPlotWidth, kPlotHeight);
  PlotFrame f = fitFrame(area, lowL, highL, lowY, highY, true);

  std::vector<std::string> names;
  for (size_t c = 0; c < input.curves.size(); ++c) {
    names.push_back(c < input.names.size() ? input.names[c] : curveName(*input.curves[c]));
  }

  SvgDocument svg;
  svgClipArea(&svg, area, "plot-area");
  // The shared rate ranges first, under everything else.
  for (size_t t = 0; t < input.results->size(); ++t) {
    // Results hold the tests alone, so result t takes the colour of curve t + 1.
    const BdResult& result = (*input.results)[t];
    if (!result.ratesOverlap) continue;
    double x0 = f.pixelX(std::log10(result.rateLow)), x1 = f.pixelX(std::log10(result.rateHigh));
    svgElement(&svg, "rect",
               " class=\"shared-range\"" + svgAttribute("x", x0) + svgAttribute("y", area.top) +
                   svgAttribute("width", x1 - x0) + svgAttribute("height", area.bottom - area.top) +
                   svgAttribute("fill", std::string(colourOf(t + 1))) + " fill-opacity=\"0.08\"");
  }
  drawGridAndAxes(&svg, f, true, "bit rate (kbit/s, log scale)",
                  row.decibels ? row.name + " PSNR (dB)" : row.name);

  PlotObstacles obstacles;
  std::vector<Marked> marks;
  // All curves are drawn before any marker, so that no curve covers a marker and every fitted
  // curve is an obstacle by the time labels are placed.
  for (size_t c = 0; c < input.curves.size(); ++c) {
    const RdCurve& curve = *input.curves[c];
    std::vector<double> xs = logRates(curve, r), ys = rowValues(curve, r);
    if (xs.size() >= 2) {
      // A cubic has four coefficients and needs four points; a row with two or three falls back to
      // PCHIP so that its curve still shows.
      PiecewiseCubic fitted = input.method == BdMethod::kCubic && xs.size() >= 4
                                  ? fitRdCurve(BdMethod::kCubic, xs, ys)
                                  : fitRdCurve(BdMethod::kPchip, xs, ys);
      drawCubicCurve(&svg, f, fitted, colourOf(c), &obstacles);
    }
  }
  for (size_t c = 0; c < input.curves.size(); ++c) {
    const RdCurve& curve = *input.curves[c];
    std::string prefix = labelPrefix(curve);
    for (const RdPoint& point : curve.points) {
      if (!point.has[r]) continue;
      double x = f.pixelX(std::log10(point.rate)), y = f.pixelY(point.value[r]);
      drawMarker(&svg, x, y, static_cast<int>(c), colourOf(c));
      // A 12-pixel square centred on the marker.
      obstacles.boxes.push_back({x - 6, y - 6, x + 6, y + 6});
      if (point.hasLabel) {
        // Shows what sets the point apart: with prefix "park-", "park-q22" is drawn as "q22". A
        // label equal to the prefix is kept whole, or nothing would be left.
        std::string text = point.label.substr(point.label.compare(0, prefix.size(), prefix) == 0 &&
                                                      point.label.size() > prefix.size()
                                                  ? prefix.size()
                                                  : 0);
        // Collected instead of drawn, so that the markers of later curves are known before the
        // first label is placed.
        marks.push_back({x, y, c, shortened(text, 16)});
      }
    }
  }
  // Each label at the first place around its point, nearest first, where it
  // stays inside the area and meets no marker, no other label and no curve;
  // where every place meets something, the one that meets the least.
  for (const Marked& mark : marks) {
    double w = textWidth(mark.label, kPointLabelSize), h = kPointLabelSize;
    const double offsets[][2] = {{-8 - w, -10 - h},  {8, 6},       {8, -10 - h},      {-8 - w, 6},
                                 {-10 - w, -h / 2},  {10, -h / 2}, {-w / 2, -12 - h}, {-w / 2, 12},
                                 {-18 - w, -22 - h}, {18, 18},     {18, -22 - h},     {-18 - w, 18},
                                 {-w / 2, -28 - h},  {-w / 2, 28}};
    // Stays in use if none of the places lies inside the area: the label then goes up and to the
    // left, even if it crosses the edge.
    PlotBox chosen = {mark.x + offsets[0][0], mark.y + offsets[0][1], 0, 0};
    int fewest = -1;
    for (const auto& offset : offsets) {
      PlotBox box = {mark.x + offset[0], mark.y + offset[1], mark.x + offset[0] + w,
                     mark.y + offset[1] + h};
      bool inside = box.x0 >= area.left + 2 && box.x1 <= area.right - 2 && box.y0 >= area.top + 2 &&
                    box.y1 <= area.bottom - 2;
      if (!inside) continue;
      int met = plotCoverCount(box, obstacles);
      // Strictly fewer, so among equal places the earlier one in the list wins; -1 means none has
      // been accepted yet.
      if (fewest < 0 || met < fewest) {
        chosen = box;
        fewest = met;
      }
      if (met == 0) break;
    }
    // Gives the fallback its far corner, which was left at 0; for a place taken from the loop this
    // changes nothing of note.
    chosen.x1 = chosen.x0 + w;
    chosen.y1 = chosen.y0 + h;
    svgText(&svg, chosen.x0, chosen.y1 - 3,
            std::string(" class=\"point-label\"") + kPlotFont + " font-size=\"" +
                std::to_string(kPointLabelSize) + "\"" +
                svgAttribute("fill", std::string(colourOf(mark.curve))),
            mark.label);
    // Later labels and the legend must avoid this label too.
    obstacles.boxes.push_back(chosen);
  }

  std::vector<LegendEntry> entries;
  for (size_t c = 0; c < input.curves.size(); ++c) {
    LegendEntry entry;
    entry.colour = colourOf(c);
    entry.marker = static_cast<int>(c);
    entry.text = shortened(names[c], 40);
    if (c == 0) {
      entry.text += " (anchor)";
    } else {
      const BdResult& result = (*input.results)[c - 1];
      for (size_t i = 0; i < result.rows.size(); ++i) {
        // A result covers its own list of rows, which need not include this one; in that case the
        // entry stays a bare name.
        if (result.rows[i] != r) continue;
        const BdRowResult& figures = result.results[i];
        entry.text += figures.hasFigure ? ": " + fourDecimals(figures.bdRate) + "%" : ": n/a";
      }
    }
    entries.push_back(entry);
  }
  // The legend may widen the picture, so the title and the document use the width returned here.
  int width = placeLegend(&svg, area, entries, obstacles, kPlotWidth);

  std::string title;
  // A single test has room for its figures in the title; otherwise they stand in the legend alone.
  if (input.results->size() == 1) {
    const BdResult& result = input.results->front();
    // Stands unless the loop finds a figure for this row.
    title = "BD-rate " + row.name + " n/a";
    for (size_t i = 0; i < result.rows.size(); ++i) {
      if (result.rows[i] != r || !result.results[i].hasFigure) continue;
      title = "BD-rate " + row.name + " " + fourDecimals(result.results[i].bdRate) + "%, BD-" +
              (row.decibels ? "PSNR " + row.name + " " : row.name + " ") +
              fourDecimals(result.results[i].bdQuality) + (row.decibels ? " dB" : "");
    }
  } else {
    title = row.name + " BD-rate against " + shortened(names[0], 40);
  }
  title += std::string(" (") + bdMethodName(input.method) + ")";
  drawTitle(&svg, width, title);
  return svgFinish(svg, width, kPlotHeight, title);
}
