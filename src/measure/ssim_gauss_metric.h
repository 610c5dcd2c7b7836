#pragma once

#include "measure/metric.h"

// SSIM with the Gaussian window on luma (measure/ssim_gauss.h), libvmaf's
// float_ssim with scale=1: --metrics ssim-gauss, key ssim_gauss {y}.
extern const Metric kSsimGaussMetric;
