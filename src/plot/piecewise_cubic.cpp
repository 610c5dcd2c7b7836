/*
 * Evaluates, differentiates and integrates a curve made of cubics. The value and the slope look up
 * one piece for x and work in its local u = x - origin; the integral walks all pieces and adds up
 * their shares.
 */
#include "plot/piecewise_cubic.h"

#include <algorithm>

namespace {

// At a joint the left piece is taken, since x must pass `to` to move on. The curve needs at least
// one piece.
const CubicPiece& pieceAt(const PiecewiseCubic& curve, double x) {
  size_t k = 0;
  while (k + 1 < curve.pieces.size() && x > curve.pieces[k].to) ++k;
  return curve.pieces[k];
}

// The antiderivative that is 0 at u = 0.
double antiderivative(const CubicPiece& piece, double u) {
  const double* c = piece.c;
  return u * (c[0] + u * (c[1] / 2 + u * (c[2] / 3 + u * (c[3] / 4))));
}

}  // namespace

double evaluateCubic(const PiecewiseCubic& curve, double x) {
  const CubicPiece& piece = pieceAt(curve, x);
  double u = x - piece.origin;
  return piece.c[0] + u * (piece.c[1] + u * (piece.c[2] + u * piece.c[3]));
}

double cubicSlope(const PiecewiseCubic& curve, double x) {
  const CubicPiece& piece = pieceAt(curve, x);
  double u = x - piece.origin;
  return piece.c[1] + u * (2 * piece.c[2] + u * 3 * piece.c[3]);
}

double integrateCubic(const PiecewiseCubic& curve, double low, double high) {
  double sum = 0;
  for (const CubicPiece& piece : curve.pieces) {
    double a = std::max(low, piece.from);
    double b = std::min(high, piece.to);
    if (b <= a) continue;
    sum += antiderivative(piece, b - piece.origin) - antiderivative(piece, a - piece.origin);
  }
  return sum;
}
