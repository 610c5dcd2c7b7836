#include "bdrate/rd_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/failure.h"
#include "base/quoting.h"
#include "base/utf8_text.h"
#include "bdrate/number_text.h"
#include "bdrate/svg_writer.h"

const char* const kAnchorColour = "#1f77b4";
const char* const kTestColour = "#d62728";

namespace {

// The plot area inside the picture, in pixels.
constexpr double kLeft = 84, kRight = kPlotWidth - 24, kTop = 56, kBottom = kPlotHeight - 64;
const char kFont[] = " font-family=\"DejaVu Sans, Arial, sans-serif\"";

// Data to pixels: x is log10 of the rate.
struct PlotFrame {
  double x0, x1;  // log10 kbit/s at the left and right edges
  double y0, y1;  // dB at the bottom and top edges
};

double pixelX(const PlotFrame& f, double logRate) {
  return kLeft + (logRate - f.x0) / (f.x1 - f.x0) * (kRight - kLeft);
}
double pixelY(const PlotFrame& f, double psnr) {
  return kBottom - (psnr - f.y0) / (f.y1 - f.y0) * (kBottom - kTop);
}

// 1, 2 or 5 times a power of ten, near raw.
double niceStep(double raw) {
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / power;
  return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * power;
}

std::string tickText(double value) {
  if (value >= 0.001) return messageNumber(value);
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Rates for the ticks of the log axis: decades when the plot spans three or
// more, else 1-2-5 or every digit of each decade, else an even linear step.
std::vector<double> rateTicks(const PlotFrame& f) {
  const std::vector<std::vector<int>> mantissas = {{1}, {1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  double low = std::pow(10.0, f.x0), high = std::pow(10.0, f.x1);
  for (const std::vector<int>& set : mantissas) {
    std::vector<double> ticks;
    for (int k = static_cast<int>(std::floor(f.x0)); k <= static_cast<int>(std::ceil(f.x1)); ++k) {
      for (int m : set) {
        double rate = m * std::pow(10.0, k);
        if (rate >= low && rate <= high) ticks.push_back(rate);
      }
    }
    if (ticks.size() >= 3) {
      size_t stride = (ticks.size() + 7) / 8;
      std::vector<double> kept;
      for (size_t i = 0; i < ticks.size(); i += stride) kept.push_back(ticks[i]);
      return kept;
    }
  }
  std::vector<double> ticks;
  double step = niceStep((high - low) / 5);
  for (double k = std::ceil(low / step); k * step <= high; ++k) ticks.push_back(k * step);
  return ticks;
}

void drawAxes(SvgDocument* svg, const PlotFrame& f) {
  const std::string grid = svgAttribute("stroke", std::string("#e4e4e4"));
  const std::string ink = svgAttribute("stroke", std::string("#404040"));
  const std::string label = std::string(kFont) + " font-size=\"12\" fill=\"#202020\"";
  for (double rate : rateTicks(f)) {
    double x = pixelX(f, std::log10(rate));
    svgElement(svg, "line",
               svgAttribute("x1", x) + svgAttribute("y1", kTop) + svgAttribute("x2", x) +
                   svgAttribute("y2", kBottom) + grid);
    // Each tick's mark and label in one group, so that a reader of the
    // file finds where a labelled value lies.
    svg->body += "<g class=\"tick-x\">";
    svgElement(svg, "line",
               svgAttribute("x1", x) + svgAttribute("y1", kBottom) + svgAttribute("x2", x) +
                   svgAttribute("y2", kBottom + 6) + ink);
    svgText(svg, x, kBottom + 20, " text-anchor=\"middle\"" + label, tickText(rate));
    svg->body += "</g>\n";
  }
  double step = niceStep((f.y1 - f.y0) / 5);
  int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  for (double k = std::ceil(f.y0 / step); k * step <= f.y1; ++k) {
    double psnr = k * step;
    double y = pixelY(f, psnr);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, psnr);
    svgElement(svg, "line",
               svgAttribute("x1", kLeft) + svgAttribute("y1", y) + svgAttribute("x2", kRight) +
                   svgAttribute("y2", y) + grid);
    svg->body += "<g class=\"tick-y\">";
    svgElement(svg, "line",
               svgAttribute("x1", kLeft - 6) + svgAttribute("y1", y) + svgAttribute("x2", kLeft) +
                   svgAttribute("y2", y) + ink);
    svgText(svg, kLeft - 9, y + 4, " text-anchor=\"end\"" + label, text);
    svg->body += "</g>\n";
  }
  svgElement(svg, "rect",
             svgAttribute("x", kLeft) + svgAttribute("y", kTop) +
                 svgAttribute("width", kRight - kLeft) + svgAttribute("height", kBottom - kTop) +
                 " fill=\"none\"" + ink);
  svgText(svg, (kLeft + kRight) / 2, kPlotHeight - 22,
          " text-anchor=\"middle\"" + std::string(kFont) + " font-size=\"13\"",
          "bit rate (kbit/s, log scale)");
  double middle = (kTop + kBottom) / 2;
  svgText(svg, 24, middle,
          " text-anchor=\"middle\" transform=\"rotate(-90 24 " + svgNumber(middle) + ")\"" +
              std::string(kFont) + " font-size=\"13\"",
          "Y PSNR (dB)");
}

// The fitted curve as exact cubic Bezier pieces: a cubic on [a, b] has the
// control points a third of the way along its end tangents.
void drawCurve(SvgDocument* svg, const PlotFrame& f, const PiecewiseCubic& curve,
               const char* colour) {
  std::string d;
  for (size_t k = 0; k < curve.pieces.size(); ++k) {
    const CubicPiece& piece = curve.pieces[k];
    double a = piece.from, b = piece.to, third = (b - a) / 3;
    PiecewiseCubic one;
    one.pieces.push_back(piece);
    double ya = evaluateCubic(one, a), yb = evaluateCubic(one, b);
    if (k == 0) d += "M" + svgNumber(pixelX(f, a)) + " " + svgNumber(pixelY(f, ya));
    d += " C" + svgNumber(pixelX(f, a + third)) + " " +
         svgNumber(pixelY(f, ya + cubicSlope(one, a) * third)) + " " +
         svgNumber(pixelX(f, b - third)) + " " +
         svgNumber(pixelY(f, yb - cubicSlope(one, b) * third)) + " " + svgNumber(pixelX(f, b)) +
         " " + svgNumber(pixelY(f, yb));
  }
  svgElement(svg, "path",
             svgAttribute("d", d) + svgAttribute("stroke", std::string(colour)) +
                 " stroke-width=\"2\" fill=\"none\" clip-path=\"url(#plot-area)\"");
}

void drawMarker(SvgDocument* svg, double x, double y, bool square, const char* colour) {
  std::string paint =
      svgAttribute("fill", std::string(colour)) + " stroke=\"#ffffff\" stroke-width=\"1\"";
  if (square) {
    svgElement(svg, "rect",
               svgAttribute("x", x - 4.5) + svgAttribute("y", y - 4.5) +
                   svgAttribute("width", 9.0) + svgAttribute("height", 9.0) + paint);
  } else {
    svgElement(svg, "circle",
               svgAttribute("cx", x) + svgAttribute("cy", y) + svgAttribute("r", 5.0) + paint);
  }
}

void drawPoints(SvgDocument* svg, const PlotFrame& f, const RdCurve& curve, bool square,
                const char* colour) {
  for (const RdPoint& point : curve.points) {
    drawMarker(svg, pixelX(f, std::log10(point.rate)), pixelY(f, point.psnr[kRdY]), square, colour);
  }
}

// A long path keeps its start and its end around an ellipsis; the SVG text
// is UTF-8, though the path or the cut may not be.
std::string legendName(const std::string& path) {
  std::string name = displayName(path);
  if (name.size() <= 60) return validUtf8(name);
  return validUtf8(name.substr(0, 28)) + "..." + validUtf8(name.substr(name.size() - 29));
}

void drawLegend(SvgDocument* svg, const RdCurve& anchor, const RdCurve& test) {
  const std::string lines[2] = {"anchor: " + legendName(anchor.path),
                                "test: " + legendName(test.path)};
  // No font metrics here: 7.2 pixels a character is DejaVu Sans at 12 px.
  size_t longest = std::max(lines[0].size(), lines[1].size());
  double width = std::min(kRight - kLeft - 20, 50 + 7.2 * static_cast<double>(longest));
  double x = kRight - 10 - width, y = kBottom - 10 - 44;
  svgElement(svg, "rect",
             svgAttribute("x", x) + svgAttribute("y", y) + svgAttribute("width", width) +
                 svgAttribute("height", 44.0) +
                 " fill=\"#ffffff\" fill-opacity=\"0.9\" stroke=\"#b0b0b0\"");
  const char* colours[2] = {kAnchorColour, kTestColour};
  for (int i = 0; i < 2; ++i) {
    double row = y + 14 + 17 * i;
    svgElement(svg, "line",
               svgAttribute("x1", x + 8) + svgAttribute("y1", row) + svgAttribute("x2", x + 36) +
                   svgAttribute("y2", row) + svgAttribute("stroke", std::string(colours[i])) +
                   " stroke-width=\"2\"");
    drawMarker(svg, x + 22, row, i == 1, colours[i]);
    svgText(svg, x + 44, row + 4,
            std::string(" class=\"legend\"") + kFont + " font-size=\"12\" fill=\"#202020\"",
            lines[i]);
  }
}

}  // namespace

std::string rdPlotSvg(const RdCurve& anchor, const RdCurve& test, const BdResult& result) {
  std::vector<double> anchorL = logRates(anchor), testL = logRates(test);
  std::vector<double> anchorY = planePsnr(anchor, kRdY), testY = planePsnr(test, kRdY);
  double lowL = std::min(anchorL.front(), testL.front());
  double highL = std::max(anchorL.back(), testL.back());
  double lowY = std::min(anchorY.front(), testY.front());
  double highY = std::max(anchorY.back(), testY.back());
  PlotFrame f;
  f.x0 = lowL - 0.05 * (highL - lowL);
  f.x1 = highL + 0.05 * (highL - lowL);
  f.y0 = lowY - 0.08 * (highY - lowY);
  f.y1 = highY + 0.08 * (highY - lowY);

  SvgDocument svg;
  svg.body += "<defs><clipPath id=\"plot-area\"><rect" + svgAttribute("x", kLeft) +
              svgAttribute("y", kTop) + svgAttribute("width", kRight - kLeft) +
              svgAttribute("height", kBottom - kTop) + "/></clipPath></defs>\n";
  drawAxes(&svg, f);
  drawCurve(&svg, f, fitRdCurve(result.method, anchorL, anchorY), kAnchorColour);
  drawCurve(&svg, f, fitRdCurve(result.method, testL, testY), kTestColour);
  drawPoints(&svg, f, anchor, false, kAnchorColour);
  drawPoints(&svg, f, test, true, kTestColour);
  drawLegend(&svg, anchor, test);
  const BdPlaneResult& y = result.planes[kRdY];
  std::string title = "BD-rate Y " + fourDecimals(y.bdRate) + "%, BD-PSNR Y " +
                      fourDecimals(y.bdPsnr) + " dB (" + bdMethodName(result.method) + ")";
  svgText(&svg, kPlotWidth / 2.0, 32,
          std::string(" class=\"title\" text-anchor=\"middle\"") + kFont +
              " font-size=\"16\" font-weight=\"bold\"",
          title);
  return svgFinish(svg, kPlotWidth, kPlotHeight, title);
}
