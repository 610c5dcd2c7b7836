#pragma once

#include <string>
#include <vector>

#include "bdrate/piecewise_cubic.h"
#include "bdrate/rd_curve.h"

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

struct BdPlaneResult {
  double bdRate = 0;  // percent
  double bdPsnr = 0;  // dB
  AxisOverlap psnr;   // dB
};

struct BdResult {
  BdMethod method = BdMethod::kPchip;
  AxisOverlap logRate;  // log10 of kbit/s
  double rateLow = 0;   // the overlap in kbit/s, as the points give it
  double rateHigh = 0;
  BdPlaneResult planes[kRdPlanes];
};

// BD-rate and BD-PSNR of test against anchor for every plane, over the
// overlap of their ranges. Curves that do not overlap in the bit rate or in a
// plane's PSNR end the run with a message.
BdResult computeBd(const RdCurve& anchor, const RdCurve& test, BdMethod method);

// One line for each axis whose overlap is below 75% of either curve's range
// ("the curves share only 61.2% of ..."), without "warning: ".
std::vector<std::string> overlapWarnings(const RdCurve& anchor, const RdCurve& test,
                                         const BdResult& result);

// The points' log10 rates and a plane's PSNR, in rate order.
std::vector<double> logRates(const RdCurve& curve);
std::vector<double> planePsnr(const RdCurve& curve, int plane);
