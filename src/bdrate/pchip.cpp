/*
 * Computes a slope at each point and builds one cubic per interval from them. Neighbouring pieces
 * share the slope at their common point, so the curve has no kinks.
 */
#include "bdrate/pchip.h"

#include <cmath>

namespace {

int sign(double v) { return (v > 0) - (v < 0); }

double endSlope(double h0, double h1, double s0, double s1) {
  double d = ((2 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
  if (sign(d) != sign(s0)) return 0;
  if (sign(s0) != sign(s1) && std::fabs(d) > std::fabs(3 * s0)) return 3 * s0;
  return d;
}

}  // namespace

std::vector<double> pchipSlopes(const std::vector<double>& x, const std::vector<double>& y) {
  size_t n = x.size();
  std::vector<double> h(n - 1), s(n - 1), d(n, 0.0);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    s[k] = (y[k + 1] - y[k]) / h[k];
  }
  // Must come before the end slopes, which read a second interval.
  if (n == 2) return {s[0], s[0]};
  for (size_t k = 1; k + 1 < n; ++k) {
    if (s[k - 1] == 0 || s[k] == 0 || sign(s[k - 1]) != sign(s[k])) continue;
    double w1 = 2 * h[k] + h[k - 1];
    double w2 = h[k] + 2 * h[k - 1];
    // With equal spacing and secants 1 and 3 this gives 6 / (3 + 1) = 1.5, below the plain mean of
    // 2.
    d[k] = (w1 + w2) / (w1 / s[k - 1] + w2 / s[k]);
  }
  d[0] = endSlope(h[0], h[1], s[0], s[1]);
  // Mirrors the start: the last interval is passed first, then its neighbour.
  d[n - 1] = endSlope(h[n - 2], h[n - 3], s[n - 2], s[n - 3]);
  return d;
}

PiecewiseCubic pchipInterpolant(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> d = pchipSlopes(x, y);
  PiecewiseCubic curve;
  for (size_t k = 0; k + 1 < x.size(); ++k) {
    double h = x[k + 1] - x[k];
    double secant = (y[k + 1] - y[k]) / h;
    CubicPiece piece;
    piece.from = x[k];
    piece.to = x[k + 1];
    piece.origin = x[k];
    piece.c[0] = y[k];
    piece.c[1] = d[k];
    // In u = x - x[k], these two terms make the piece reach y[k + 1] with slope d[k + 1] at u = h.
    piece.c[2] = (3 * secant - 2 * d[k] - d[k + 1]) / h;
    piece.c[3] = (d[k] - 2 * secant + d[k + 1]) / (h * h);
    curve.pieces.push_back(piece);
  }
  return curve;
}
