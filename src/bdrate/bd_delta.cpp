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
  return messageNumber(low) + " to " + messageNumber(high) + " " + unit;
}

[[noreturn]] void failNoOverlap(const std::string& axis, const RdCurve& anchor, const RdCurve& test,
                                double anchorMin, double anchorMax, double testMin, double testMax,
                                const char* unit) {
  failGeneral("the curves do not overlap in " + axis + ": the anchor " + displayName(anchor.path) +
              " spans " + rangeText(anchorMin, anchorMax, unit) + ", the test " +
              displayName(test.path) + " " + rangeText(testMin, testMax, unit));
}

std::string shareWarning(const std::string& axis, const AxisOverlap& overlap, const RdCurve& anchor,
                         const RdCurve& test, double anchorMin, double anchorMax, double testMin,
                         double testMax, double low, double high, const char* unit,
                         const std::string& figure) {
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

double meanGap(BdMethod method, const std::vector<double>& anchorX,
               const std::vector<double>& anchorY, const std::vector<double>& testX,
               const std::vector<double>& testY, double low, double high) {
  double anchorArea = integrateCubic(fitRdCurve(method, anchorX, anchorY), low, high);
  double testArea = integrateCubic(fitRdCurve(method, testX, testY), low, high);
  return (testArea - anchorArea) / (high - low);
}

bool overlapRanges(double anchorMin, double anchorMax, double testMin, double testMax,
                   AxisOverlap* overlap) {
  overlap->low = std::max(anchorMin, testMin);
  overlap->high = std::min(anchorMax, testMax);
  if (!(overlap->high > overlap->low)) return false;
  double width = overlap->high - overlap->low;
  overlap->anchorShare = width / (anchorMax - anchorMin);
  overlap->testShare = width / (testMax - testMin);
  return true;
}

std::vector<double> logRates(const RdCurve& curve) {
  std::vector<double> values;
  for (const RdPoint& point : curve.points) values.push_back(std::log10(point.rate));
  return values;
}

std::vector<double> planePsnr(const RdCurve& curve, int plane) {
  std::vector<double> values;
  for (const RdPoint& point : curve.points) values.push_back(point.psnr[plane]);
  return values;
}

BdResult computeBd(const RdCurve& anchor, const RdCurve& test, BdMethod method) {
  BdResult result;
  result.method = method;
  std::vector<double> anchorL = logRates(anchor), testL = logRates(test);
  const RdPoint &a0 = anchor.points.front(), &a1 = anchor.points.back();
  const RdPoint &t0 = test.points.front(), &t1 = test.points.back();
  if (!overlapRanges(anchorL.front(), anchorL.back(), testL.front(), testL.back(),
                     &result.logRate)) {
    failNoOverlap("bit rate", anchor, test, a0.rate, a1.rate, t0.rate, t1.rate, "kbit/s");
  }
  result.rateLow = std::max(a0.rate, t0.rate);
  result.rateHigh = std::min(a1.rate, t1.rate);
  for (int p = 0; p < kRdPlanes; ++p) {
    BdPlaneResult& plane = result.planes[p];
    std::vector<double> anchorD = planePsnr(anchor, p), testD = planePsnr(test, p);
    if (!overlapRanges(anchorD.front(), anchorD.back(), testD.front(), testD.back(), &plane.psnr)) {
      failNoOverlap(std::string(kRdPlaneNames[p]) + " PSNR", anchor, test, anchorD.front(),
                    anchorD.back(), testD.front(), testD.back(), "dB");
    }
    double logGap =
        meanGap(method, anchorD, anchorL, testD, testL, plane.psnr.low, plane.psnr.high);
    plane.bdRate = (std::pow(10.0, logGap) - 1) * 100;
    plane.bdPsnr =
        meanGap(method, anchorL, anchorD, testL, testD, result.logRate.low, result.logRate.high);
    if (!std::isfinite(plane.bdRate) || !std::isfinite(plane.bdPsnr)) {
      failGeneral(std::string("the ") + kRdPlaneNames[p] +
                  " curves lie too far apart for a BD-rate within the range of double");
    }
  }
  return result;
}

std::vector<std::string> overlapWarnings(const RdCurve& anchor, const RdCurve& test,
                                         const BdResult& result) {
  std::vector<std::string> lines;
  const AxisOverlap& rate = result.logRate;
  if (std::min(rate.anchorShare, rate.testShare) < kWarnedShare) {
    lines.push_back(shareWarning("log bit-rate", rate, anchor, test, anchor.points.front().rate,
                                 anchor.points.back().rate, test.points.front().rate,
                                 test.points.back().rate, result.rateLow, result.rateHigh, "kbit/s",
                                 "BD-PSNR"));
  }
  for (int p = 0; p < kRdPlanes; ++p) {
    const AxisOverlap& psnr = result.planes[p].psnr;
    if (std::min(psnr.anchorShare, psnr.testShare) >= kWarnedShare) continue;
    std::string name = kRdPlaneNames[p];
    lines.push_back(shareWarning(name + " PSNR", psnr, anchor, test, anchor.points.front().psnr[p],
                                 anchor.points.back().psnr[p], test.points.front().psnr[p],
                                 test.points.back().psnr[p], psnr.low, psnr.high, "dB",
                                 "the " + name + " BD-rate"));
  }
  return lines;
}
