#pragma once

// The Lab conversion without libm: libvmaf's get_lab_color calls pow six
// times per pixel (x^2.4 for each linearised channel, x^(1/3) for each Lab
// channel), and only the three Lab floats leave it. Here the powers come
// from Newton iterations in double, within 2e-14 of the true value (glibc's
// pow is within 0.52 ULP of it, its documented bound). The two
// computations then differ by less than 1e-13, so they round
// to the same float unless the double lies within that distance of a
// point halfway between two floats, or of a branch threshold; there (about
// one value in 10^4) the reference itself is computed. The branches on the
// linear R'G'B' values see the same doubles as libvmaf's.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "measure/ciede.h"

namespace ciede_detail {

// The arithmetic constants of libvmaf's conversion.
constexpr double kLinearThreshold = 10. / 255.;
constexpr double kGammaOffset = 0.055;
constexpr double kGammaScale = 1.0 / 1.055;
constexpr double kLinearScale = 1.0 / 12.92;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kLinearLab = 1.0 / 116.0;
constexpr double kWhiteX = 1.0 / 0.95047;
constexpr double kWhiteZ = 1.0 / 1.08883;

// Distance from a float midpoint or threshold within which the reference is
// computed instead. The two computations are within 1e-13 of each other
// for the values this conversion meets (below 6; near the cube root's
// threshold the linear values are small, so are their errors).
constexpr double kMargin = 1e-12;

struct Yuv709 {
  double r, g, b;
};

// libvmaf's normalisation and BT.709 matrix, in its order.
inline Yuv709 toRgb(double y, double u, double v, int bits) {
  const double scale = 1 << (bits - 8);
  y = (y - 16. * scale) * (1. / (219. * scale));
  u = (u - 128. * scale) * (1. / (224. * scale));
  v = (v - 128. * scale) * (1. / (224. * scale));
  return {y + 1.28033 * v, y - 0.21482 * u - 0.38059 * v, y + 2.12798 * u};
}

inline double bitsToDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline uint64_t doubleToBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Starting values of a^(−1/n) for the exponent's residue mod n and the top
// ten bits of the mantissa (at the middle of each interval): within 1.6e-4
// of the root.
constexpr int kStartBits = 10;
constexpr int kStarts = 1 << kStartBits;
template <int kN>
struct InverseRootTable {
  double start[kN][kStarts];
  InverseRootTable() {
    for (int residue = 0; residue < kN; ++residue)
      for (int i = 0; i < kStarts; ++i)
        start[residue][i] = std::pow(std::ldexp(1.0 + (i + 0.5) / kStarts, residue), -1.0 / kN);
  }
};

constexpr int kNewtonSteps = 2;

template <int kN>
const InverseRootTable<kN>& inverseRootTable() {
  static const InverseRootTable<kN> table;
  return table;
}

// z^n for n = 3 or 5, by squaring (a shorter chain than n − 1 products).
template <int kN>
inline double power(double z) {
  const double z2 = z * z;
  return kN == 3 ? z2 * z : (z2 * z2) * z;
}

// a^(−1/n) for a positive normal a: the table's start scaled by the
// exponent, then two Newton steps z·((n+1)/n − (a/n)·zⁿ), whose relative
// error squares (1.6e-4 → 5e-8 → rounding: measured below 1.2e-14 for the
// roots over (1e-4, 8)), without a division.
template <int kN>
inline double inverseRoot(double a) {
  const uint64_t bits = doubleToBits(a);
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  const int residue = ((exponent % kN) + kN) % kN;
  const int quotient = (exponent - residue) / kN;
  double z = inverseRootTable<kN>().start[residue][(bits >> (52 - kStartBits)) & (kStarts - 1)] *
             bitsToDouble(static_cast<uint64_t>(1023 - quotient) << 52);
  const double aOverN = a * (1.0 / kN);
  for (int step = 0; step < kNewtonSteps; ++step) z = z * ((kN + 1.0) / kN - aOverN * power<kN>(z));
  return z;
}

// a^(1/n) = a·(a^(−1/n))^(n−1).
template <int kN>
inline double root(double a) {
  const double z = inverseRoot<kN>(a);
  const double z2 = z * z;
  return a * (kN == 3 ? z2 : z2 * z2);
}

// x^2.4 = x²·(x²)^(1/5) for the gamma branch's x in (0.089, 2).
inline double power24(double x) {
  const double square = x * x;
  return square * root<5>(square);
}

// libvmaf's rgb_to_xyz_map, pow and all.
inline double lineariseReference(double c) {
  return c > kLinearThreshold ? ::pow((c + kGammaOffset) * kGammaScale, 2.4) : c * kLinearScale;
}

inline double linearise(double c) {
  return c > kLinearThreshold ? power24((c + kGammaOffset) * kGammaScale) : c * kLinearScale;
}

// True when d rounds to the same float as any value within kMargin of it.
inline bool roundsClearly(double d) {
  const float f = static_cast<float>(d);
  const float up = std::nextafter(f, HUGE_VALF), down = std::nextafter(f, -HUGE_VALF);
  const double toUp = (static_cast<double>(f) + up) * 0.5 - d;
  const double toDown = d - (static_cast<double>(f) + down) * 0.5;
  return toUp > kMargin && toDown > kMargin;
}

// xyz_to_lab_map's double, before the rounding to float; false where it
// is too close to call.
inline bool labChannel(double c, double& out) {
  if (std::fabs(c - kEpsilon) <= kMargin) return false;
  out = c > kEpsilon ? root<3>(c) : (kKappa * c + 16.0) * kLinearLab;
  return roundsClearly(out);
}

// get_lab_color's floats, computed without libm where that is sure to
// give libvmaf's; its own text otherwise.
inline LabFloat labFast(double yIn, double uIn, double vIn, int bits) {
  const Yuv709 rgb = toRgb(yIn, uIn, vIn, bits);
  const double r = linearise(rgb.r), g = linearise(rgb.g), b = linearise(rgb.b);
  const double x = r * 0.4124564390896921 + g * 0.357576077643909 + b * 0.18043748326639894;
  const double y = r * 0.21267285140562248 + g * 0.715152155287818 + b * 0.07217499330655958;
  const double z = r * 0.019333895582329317 + g * 0.119192025881303 + b * 0.9503040785363677;
  double lx, ly, lz;
  if (!labChannel(x * kWhiteX, lx) || !labChannel(y, ly) || !labChannel(z * kWhiteZ, lz))
    return ciedeLabReference(yIn, uIn, vIn, bits);
  const double fx = static_cast<float>(lx), fy = static_cast<float>(ly),
               fz = static_cast<float>(lz);
  return {static_cast<float>((116.0 * fy) - 16.0), static_cast<float>(500.0 * (fx - fy)),
          static_cast<float>(200.0 * (fy - fz))};
}

}  // namespace ciede_detail
