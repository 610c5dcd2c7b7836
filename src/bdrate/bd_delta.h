#pragma once

#include <string>
#include <vector>

#include "bdrate/rd_curve.h"
#include "plot/piecewise_cubic.h"

enum class BdMethod { kPchip, kCubic };
const char* bdMethodName(BdMethod method);  // "pchip", "cubic"

// The curve of y against x by the method: PCHIP through the points, or the
// least-squares cubic.
PiecewiseCubic fitRdCurve(BdMethod method, const std::vector<double>& x,
                          const std::vector<double>& y);

// The mean over [low, high] of the test curve minus the anchor curve, each
// fitted by the method and integrated exactly.
double meanGap(BdMethod method, const std::vector<double>& anchorX,
               const std::vector<double>& anchorY, const std::vector<double>& testX,
               const std::vector<double>& testY, double low, double high);

// Where two ranges of one axis meet, and what share of each range that is.
struct AxisOverlap {
  double low = 0;
  double high = 0;
  double anchorShare = 0;
  double testShare = 0;
};
// False when the ranges do not overlap or only touch.
bool overlapRanges(double anchorMin, double anchorMax, double testMin, double testMax,
                   AxisOverlap* overlap);

// One row of a table: its figures, or why it has none.
struct BdRowResult {
  bool hasFigure = false;
  double bdRate = 0;     // percent
  double bdQuality = 0;  // dB for PSNR, else the metric's unit
  AxisOverlap quality;
  AxisOverlap logRate;  // of the points that give this row
  std::string problem;  // when it has no figure: the warning, without "warning: "
};

struct BdResult {
  BdMethod method = BdMethod::kPchip;
  bool ratesOverlap = false;
  AxisOverlap logRate;  // log10 of kbit/s
  double rateLow = 0;   // the overlap in kbit/s, as the points give it
  double rateHigh = 0;
  std::vector<size_t> rows;          // the indices into the row list this table shows
  std::vector<BdRowResult> results;  // one per shown row
};

// The BD-rate and BD-quality of test against anchor for each row (only Y
// when either curve is gray), each over the overlap of that row's ranges.
// A row whose figures do not rise with the rate, that fewer than 4 points
// give, or whose curves do not overlap has no figure and a problem naming
// the file, the point and the row.
BdResult computeBd(const RdCurve& anchor, const RdCurve& test, const std::vector<RdRow>& rows,
                   BdMethod method);

// Whether some row of the table has a figure.
bool hasAnyFigure(const BdResult& result);

// One line for each axis whose overlap is below 75% of either curve's range
// ("the curves share only 61.2% of ..."), without "warning: ".
std::vector<std::string> overlapWarnings(const RdCurve& anchor, const RdCurve& test,
                                         const std::vector<RdRow>& rows, const BdResult& result);

// The points' log10 rates and a row's values, in rate order, of the points
// that give that row.
std::vector<double> logRates(const RdCurve& curve, size_t row);
std::vector<double> rowValues(const RdCurve& curve, size_t row);
