#include "bdrate/cubic_fit.h"

#include <cmath>

namespace {

constexpr int kTerms = 4;

// Solves min |A a - b| for the n x 4 matrix A (rows of 1, t, t^2, t^3),
// reducing A to upper triangular form by Householder reflections applied
// to A and b alike.
void solveLeastSquares(std::vector<double> a, std::vector<double> b, double coefficients[kTerms]) {
  size_t n = b.size();
  auto at = [&](size_t row, int column) -> double& { return a[row * kTerms + column]; };
  for (int j = 0; j < kTerms; ++j) {
    double norm = 0;
    for (size_t i = j; i < n; ++i) norm += at(i, j) * at(i, j);
    norm = std::sqrt(norm);
    if (norm == 0) continue;
    double alpha = at(j, j) > 0 ? -norm : norm;
    // v = column j below the diagonal minus alpha e_j, kept in place.
    at(j, j) -= alpha;
    double vv = 0;
    for (size_t i = j; i < n; ++i) vv += at(i, j) * at(i, j);
    for (int k = j + 1; k < kTerms; ++k) {
      double dot = 0;
      for (size_t i = j; i < n; ++i) dot += at(i, j) * at(i, k);
      double f = 2 * dot / vv;
      for (size_t i = j; i < n; ++i) at(i, k) -= f * at(i, j);
    }
    double dot = 0;
    for (size_t i = j; i < n; ++i) dot += at(i, j) * b[i];
    double f = 2 * dot / vv;
    for (size_t i = j; i < n; ++i) b[i] -= f * at(i, j);
    at(j, j) = alpha;
  }
  for (int j = kTerms - 1; j >= 0; --j) {
    double sum = b[j];
    for (int k = j + 1; k < kTerms; ++k) sum -= at(j, k) * coefficients[k];
    coefficients[j] = sum / at(j, j);
  }
}

}  // namespace

PiecewiseCubic cubicFit(const std::vector<double>& x, const std::vector<double>& y) {
  size_t n = x.size();
  double centre = 0;
  for (double v : x) centre += v;
  centre /= static_cast<double>(n);
  double scale = 0;
  for (double v : x) scale = std::fmax(scale, std::fabs(v - centre));
  std::vector<double> a(n * kTerms);
  for (size_t i = 0; i < n; ++i) {
    double t = (x[i] - centre) / scale;
    a[i * kTerms] = 1;
    for (int j = 1; j < kTerms; ++j) a[i * kTerms + j] = a[i * kTerms + j - 1] * t;
  }
  double inT[kTerms];
  solveLeastSquares(a, y, inT);
  CubicPiece piece;
  piece.from = x.front();
  piece.to = x.back();
  piece.origin = centre;
  // From t = u / scale to u = x - centre.
  double power = 1;
  for (int j = 0; j < kTerms; ++j) {
    piece.c[j] = inT[j] / power;
    power *= scale;
  }
  PiecewiseCubic curve;
  curve.pieces.push_back(piece);
  return curve;
}
