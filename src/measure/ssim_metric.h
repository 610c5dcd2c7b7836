#pragma once

#include "measure/metric.h"

// SSIM as FFmpeg's ssim filter computes it (measure/ssim.h), per plane and
// over all planes weighted by their sample counts.
extern const Metric kSsimMetric;
