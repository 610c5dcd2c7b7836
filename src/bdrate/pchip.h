#pragma once

#include <vector>

#include "plot/piecewise_cubic.h"

// The monotone piecewise cubic Hermite interpolant of Fritsch and Carlson,
// with the derivatives SciPy's PchipInterpolator and MATLAB's pchip take.
// x rises strictly; at least 2 points.
//
// With h[k] = x[k+1] - x[k] and secants s[k] = (y[k+1] - y[k]) / h[k]:
// - inside, d[k] = 0 where s[k-1] and s[k] differ in sign or either is 0,
//   else the weighted harmonic mean (w1 + w2) / (w1 / s[k-1] + w2 / s[k])
//   with w1 = 2 h[k] + h[k-1], w2 = h[k] + 2 h[k-1];
// - at each end, the three-point one-sided formula
//   d = ((2 h0 + h1) s0 - h0 s1) / (h0 + h1), set to 0 when its sign is not
//   that of s0, and clamped to 3 s0 when s0 and s1 differ in sign and
//   |d| > |3 s0| (h0, s0 of the end interval, h1, s1 of its neighbour);
// - with only 2 points, the straight line.
std::vector<double> pchipSlopes(const std::vector<double>& x, const std::vector<double>& y);

// The interpolant as one cubic per interval, from those slopes.
PiecewiseCubic pchipInterpolant(const std::vector<double>& x, const std::vector<double>& y);
