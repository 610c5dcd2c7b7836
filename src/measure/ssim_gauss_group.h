#pragma once

#include "measure/metric.h"
#include "measure/ms_ssim.h"

// The Gaussian-window rows of a run (ssim-gauss, ms-ssim and the --ctc aom
// set's float_ssim and float_ms_ssim) share one pass over each frame:
// libvmaf's float_ms_ssim filters its full-size scale with float_ssim's
// window, from the same float samples, through the same _iqa_ssim, so that
// scale's means, variances, covariance and l·c·s sum are float_ssim's with
// scale=1 bit for bit. The group's first row in the run prepares the
// original and measures each reconstruction at the scales the group needs
// (the full size alone when ssim-gauss is the only row, else all five); the
// other rows read its value (see Metric::shareGroup).

// The full size alone, or the whole pyramid.
constexpr int kSsimGaussGroupFullSize = 1;
constexpr int kSsimGaussGroupPyramid = kMsSsimScales;

// Sets the row's original, state and share functions; scales is what the
// row itself needs.
void setSsimGaussGroupRow(Metric* row, int scales);

// The frame's value, as the group's first row measured it.
const MsSsimValue& ssimGaussGroupValue(const void* state);
