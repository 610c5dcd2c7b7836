#pragma once

#include <vector>

// One cubic of a piecewise curve: on [from, to] it is
// c[0] + c[1]*u + c[2]*u^2 + c[3]*u^3 with u = x - origin.
struct CubicPiece {
  double from = 0;
  double to = 0;
  double origin = 0;
  double c[4] = {};
};

// Pieces side by side in rising order: each piece's `to` is the next one's
// `from`.
struct PiecewiseCubic {
  std::vector<CubicPiece> pieces;
};

// The value at x; beyond the ends the end pieces go on.
double evaluateCubic(const PiecewiseCubic& curve, double x);
// The slope at x, likewise.
double cubicSlope(const PiecewiseCubic& curve, double x);

// The exact integral over [low, high], a part of the curve's span: each
// piece's antiderivative taken at the ends of its share of the interval.
double integrateCubic(const PiecewiseCubic& curve, double low, double high);
