#pragma once

#include "measure/metric.h"

// MS-SSIM on luma (measure/ms_ssim.h), libvmaf's float_ms_ssim:
// --metrics ms-ssim, key ms_ssim {y}.
extern const Metric kMsSsimMetric;

// The --ctc aom set's float_ssim and float_ms_ssim in libvmaf's clipped dB
// form (enable_db=true:clip_db=true), both from one MS-SSIM pass (its
// full-size scale is float_ssim with scale=1). Null where libvmaf's run
// gives neither: a luma plane under 176x176, which float_ms_ssim refuses.
extern const Metric kSsimCtcMetric;
