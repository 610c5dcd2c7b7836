#pragma once

#include <vector>

#include "plot/piecewise_cubic.h"

// The cubic polynomial that fits the points best in least squares (through
// all of them when there are 4), as one piece over [x.front(), x.back()].
// x rises strictly; at least 4 points. The fit is solved by Householder QR
// in x centred on its mean and scaled to [-1, 1], so that PSNR values near
// 40 dB do not make the cubic's columns nearly parallel.
PiecewiseCubic cubicFit(const std::vector<double>& x, const std::vector<double>& y);
