#pragma once

#include "measure/metric.h"

// The PSNR of the --ctc aom set (measure/ctc_psnr.h): libvmaf's psnr_y,
// psnr_cb, psnr_cr with its reduced peak, min_sse cap and apsnr over the run.
// In the set only.
extern const Metric kCtcPsnrMetric;
