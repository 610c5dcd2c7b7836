#pragma once

#include "measure/metric.h"

// The rows of the metric table for libvmaf's psnr_hvs ("psnr-hvs") and
// ciede ("ciede2000"), and the AOM common test conditions' PSNR (its peak,
// cap and min_sse; in the --ctc aom set only).
extern const Metric kPsnrHvsMetric;
extern const Metric kCiedeMetric;
extern const Metric kCtcPsnrMetric;
