/*
 * Compares two rate-distortion curves by the mean gap between their fits. computeBd picks the rows
 * to show, checks each with rowFault, finds where the curves overlap and calls meanGap twice with
 * the axes swapped, once for the rate and once for the quality figure. A row that fails a check
 * keeps hasFigure false and carries a problem text instead. Both curves need at least one point
 * and points sorted by rate, since the first and last are taken as the ends of the range.
 * overlapWarnings reads a finished BdResult and must get the same curves and row list.
 */
#include "bdrate/bd_delta.h"

#include <algorithm>
#include <cmath>

#include "base/failure.h"
#include "base/quoting.h"
#include "bdrate/cubic_fit.h"
#include "bdrate/number_text.h"
#include "bdrate/pchip.h"

namespace {

// Below this share of either curve's range, the figures describe only a
// part of the curves, and the run says so.
constexpr double kWarnedShare = 0.75;

std::string rangeText(double low, double high, const char* unit) {
  return messageNumber(low) + " to " + messageNumber(high) + (*unit ? " " : "") + unit;
}

std::string noOverlap(const std::string& axis, const RdCurve& anchor, const RdCurve& test,
                      double anchorMin, double anchorMax, double testMin, double testMax,
                      const char* unit) {
  return "the curves do not overlap in " + axis + ": the anchor " + displayName(anchor.path) +
         " spans " + rangeText(anchorMin, anchorMax, unit) + ", the test " +
         displayName(test.path) + " " + rangeText(testMin, testMax, unit);
}

std::string rowNa(const RdRow& row) { return ": the " + row.name + " row is n/a"; }

std::string axisName(const RdRow& row) { return row.decibels ? row.name + " PSNR" : row.name; }

// Why a curve's row cannot be used: a missing figure, too few points, or a
// value not above the one before.
std::string rowFault(const RdCurve& curve, const std::vector<RdRow>& rows, size_t r) {
  const RdRow& row = rows[r];
  const std::string file = displayName(curve.path) + ": ";
  // rowProblem may be shorter than the row list; a row beyond its end counts as having no problem
  // from the input.
  if (curve.rowProblem.size() > r && !curve.rowProblem[r].empty()) {
    return file + curve.rowProblem[r] + rowNa(row);
  }
  const RdPoint* lower = nullptr;
  size_t count = 0;
  for (const RdPoint& point : curve.points) {
    // Points without this figure are skipped, so lower is the last point that gave one, not simply
    // the previous point.
    if (!point.has[r]) continue;
    ++count;
    // Equal values fail too, and so does NaN through the negated comparison. The values later
    // serve as the x axis of a fit, which must rise strictly.
    if (lower && !(point.value[r] > lower->value[r])) {
      return file + describePoint(point) + ": " + axisName(row) + " " +
             qualityText(row, point.value[r]) + " at " + messageNumber(point.rate) +
             " kbit/s is not above the " + qualityText(row, lower->value[r]) + " of " +
             describePoint(*lower) + " at " + messageNumber(lower->rate) + " kbit/s; " +
             (row.decibels ? std::string("PSNR") : row.name) + " must rise with the bit rate" +
             rowNa(row);
    }
    lower = &point;
  }
  // Checked after the loop, so a curve with too few points that also fails to rise is reported for
  // the latter.
  if (count < 4) {
    return file + std::to_string(count) + (count == 1 ? " point gives " : " points give ") +
           axisName(row) + "; BD-rate needs at least 4" + rowNa(row);
  }
  return "";
}

// The unit of a row's values in messages.
const char* rowUnit(const RdRow& row) { return row.decibels ? "dB" : ""; }

std::string shareWarning(const std::string& axis, const AxisOverlap& overlap, const RdCurve& anchor,
                         const RdCurve& test, double anchorMin, double anchorMax, double testMin,
                         double testMax, double low, double high, const char* unit,
                         const std::string& figure) {
  // The warning names the curve with the smaller share, since that one is covered worst; on a tie
  // it names the anchor.
  bool anchorSmaller = overlap.anchorShare <= overlap.testShare;
  const RdCurve& curve = anchorSmaller ? anchor : test;
  return "the curves share only " +
         percentDown(anchorSmaller ? overlap.anchorShare : overlap.testShare) + " of the " + axis +
         " range of the " + (anchorSmaller ? "anchor " : "test ") + displayName(curve.path) + " (" +
         (anchorSmaller ? rangeText(anchorMin, anchorMax, unit)
                        : rangeText(testMin, testMax, unit)) +
         "; shared " + rangeText(low, high, unit) + "): " + figure +
         " is averaged over the shared part alone";
}

}  // namespace

const char* bdMethodName(BdMethod method) { return method == BdMethod::kPchip ? "pchip" : "cubic"; }

PiecewiseCubic fitRdCurve(BdMethod method, const std::vector<double>& x,
                          const std::vector<double>& y) {
  return method == BdMethod::kPchip ? pchipInterpolant(x, y) : cubicFit(x, y);
}

// Either axis may be x: computeBd passes quality as x for the rate figure and log rate as x for
// the quality figure. high must be above low. If the test lies 0.5 above the anchor over [30, 40],
// the areas differ by 5, and 5 / 10 gives back 0.5.
double meanGap(BdMethod method, const std::vector<double>& anchorX,
               const std::vector<double>& anchorY, const std::vector<double>& testX,
               const std::vector<double>& testY, double low, double high) {
  double anchorArea = integrateCubic(fitRdCurve(method, anchorX, anchorY), low, high);
  double testArea = integrateCubic(fitRdCurve(method, testX, testY), low, high);
  return (testArea - anchorArea) / (high - low);
}

// For an anchor of 30 to 40 and a test of 35 to 55 the overlap is 35 to 40, which is 0.5 of the
// anchor's range and 0.25 of the test's.
bool overlapRanges(double anchorMin, double anchorMax, double testMin, double testMax,
                   AxisOverlap* overlap) {
  overlap->low = std::max(anchorMin, testMin);
  overlap->high = std::min(anchorMax, testMax);
  // The negated comparison also turns NaN away. Past this line both input ranges are wider than
  // zero, so the shares below never divide by zero.
  if (!(overlap->high > overlap->low)) return false;
  double width = overlap->high - overlap->low;
  overlap->anchorShare = width / (anchorMax - anchorMin);
  overlap->testShare = width / (testMax - testMin);
  return true;
}

// Uses the same has[row] filter as rowValues, so that entry i of both vectors comes from the same
// point and the two can be fitted against each other.
std::vector<double> logRates(const RdCurve& curve, size_t row) {
  std::vector<double> values;
  for (const RdPoint& point : curve.points) {
    if (point.has[row]) values.push_back(std::log10(point.rate));
  }
  return values;
}

std::vector<double> rowValues(const RdCurve& curve, size_t row) {
  std::vector<double> values;
  for (const RdPoint& point : curve.points) {
    if (point.has[row]) values.push_back(point.value[row]);
  }
  return values;
}

bool hasAnyFigure(const BdResult& result) {
  for (const BdRowResult& row : result.results) {
    if (row.hasFigure) return true;
  }
  return false;
}

BdResult computeBd(const RdCurve& anchor, const RdCurve& test, const std::vector<RdRow>& rows,
                   BdMethod method) {
  BdResult result;
  result.method = method;
  // result.rows holds indices into the full row list, and results runs parallel to it. With a gray
  // curve and one metric, rows is {0, 4}, so position i and row index r must not be mixed up.
  for (size_t r = 0; r < rows.size(); ++r) {
    if ((anchor.gray || test.gray) && (r == kRdU || r == kRdV || r == kRdYuv)) continue;
    result.rows.push_back(r);
  }
  result.results.resize(result.rows.size());
  const RdPoint &a0 = anchor.points.front(), &a1 = anchor.points.back();
  const RdPoint &t0 = test.points.front(), &t1 = test.points.back();
  result.ratesOverlap = overlapRanges(std::log10(a0.rate), std::log10(a1.rate), std::log10(t0.rate),
                                      std::log10(t1.rate), &result.logRate);
  if (!result.ratesOverlap) {
    std::string why =
        noOverlap("bit rate", anchor, test, a0.rate, a1.rate, t0.rate, t1.rate, "kbit/s");
    for (BdRowResult& row : result.results) row.problem = why + ": every row is n/a";
    return result;
  }
  // Taken from the points themselves rather than as powers of the logarithms, which could print a
  // rate slightly off the given one.
  result.rateLow = std::max(a0.rate, t0.rate);
  result.rateHigh = std::min(a1.rate, t1.rate);
  for (size_t i = 0; i < result.rows.size(); ++i) {
    size_t r = result.rows[i];
    const RdRow& row = rows[r];
    BdRowResult& out = result.results[i];
    out.problem = rowFault(anchor, rows, r);
    // The test is examined only when the anchor has no fault, so a row reports one problem at
    // most.
    if (out.problem.empty()) out.problem = rowFault(test, rows, r);
    if (!out.problem.empty()) continue;
    std::vector<double> anchorL = logRates(anchor, r), testL = logRates(test, r);
    std::vector<double> anchorD = rowValues(anchor, r), testD = rowValues(test, r);
    // The curves as a whole overlap, but the points that give this row may be fewer and span less,
    // so the range is checked again per row.
    if (!overlapRanges(anchorL.front(), anchorL.back(), testL.front(), testL.back(),
                       &out.logRate)) {
      out.problem =
          noOverlap("the bit rate of the points that give " + row.name, anchor, test,
                    std::pow(10.0, anchorL.front()), std::pow(10.0, anchorL.back()),
                    std::pow(10.0, testL.front()), std::pow(10.0, testL.back()), "kbit/s") +
          rowNa(row);
      continue;
    }
    // front and back are the lowest and highest value because rowFault has already proved that the
    // values rise with the rate.
    if (!overlapRanges(anchorD.front(), anchorD.back(), testD.front(), testD.back(),
                       &out.quality)) {
      out.problem = noOverlap(axisName(row), anchor, test, anchorD.front(), anchorD.back(),
                              testD.front(), testD.back(), rowUnit(row)) +
                    rowNa(row);
      continue;
    }
    // Rate as a function of quality: the result is the mean difference in log10 rate at equal
    // quality.
    double logGap =
        meanGap(method, anchorD, anchorL, testD, testL, out.quality.low, out.quality.high);
    // Turns the log gap into a percentage: a gap of -0.1 gives 10^-0.1 = 0.794, a BD-rate of about
    // -20.6%; a gap of 0 gives 0%.
    out.bdRate = (std::pow(10.0, logGap) - 1) * 100;
    out.bdQuality =
        meanGap(method, anchorL, anchorD, testL, testD, out.logRate.low, out.logRate.high);
    // pow overflows to infinity for a very large gap, and such a row must not count as having a
    // figure.
    if (!std::isfinite(out.bdRate) || !std::isfinite(out.bdQuality)) {
      out.problem = "the " + row.name +
                    " curves lie too far apart for a BD-rate within the range of double" +
                    rowNa(row);
      continue;
    }
    out.hasFigure = true;
  }
  return result;
}

std::vector<std::string> overlapWarnings(const RdCurve& anchor, const RdCurve& test,
                                         const std::vector<RdRow>& rows, const BdResult& result) {
  std::vector<std::string> lines;
  // The shares are still zero here and would set off a meaningless warning; each row already
  // carries the reason as its problem.
  if (!result.ratesOverlap) return lines;
  const AxisOverlap& rate = result.logRate;
  if (std::min(rate.anchorShare, rate.testShare) < kWarnedShare) {
    // The share is measured on the logarithm while the ranges print in kbit/s, so the two need not
    // seem to agree. For 1000 to 10000 against 2000 to 20000, the shared 2000 to 10000 is 69.8% of
    // either log range, though 88.9% of the anchor's linear one.
    lines.push_back(shareWarning("log bit-rate", rate, anchor, test, anchor.points.front().rate,
                                 anchor.points.back().rate, test.points.front().rate,
                                 test.points.back().rate, result.rateLow, result.rateHigh, "kbit/s",
                                 "BD-PSNR"));
  }
  for (size_t i = 0; i < result.rows.size(); ++i) {
    const BdRowResult& out = result.results[i];
    if (!out.hasFigure) continue;
    const AxisOverlap& quality = out.quality;
    // A share of exactly 0.75 gives no warning, here as for the rate above.
    if (std::min(quality.anchorShare, quality.testShare) >= kWarnedShare) continue;
    const RdRow& row = rows[result.rows[i]];
    std::vector<double> anchorD = rowValues(anchor, result.rows[i]);
    std::vector<double> testD = rowValues(test, result.rows[i]);
    lines.push_back(shareWarning(axisName(row), quality, anchor, test, anchorD.front(),
                                 anchorD.back(), testD.front(), testD.back(), quality.low,
                                 quality.high, rowUnit(row), "the " + row.name + " BD-rate"));
  }
  return lines;
}
