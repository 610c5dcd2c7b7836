#pragma once

#include "measure/metric.h"

// VMAF as libvmaf computes it by default: the models vmaf_v0.6.1,
// vmaf_v0.6.1neg and vmaf_4k_v0.6.1 (measure/vmaf_model.h) on the integer
// VIF scales, ADM2 and motion2 of the luma (measure/vif.h, adm.h, motion.h).
// One value per frame, known once the next original frame has been read
// (motion2 looks one frame ahead).
extern const Metric kVmafMetric;
extern const Metric kVmafNegMetric;
extern const Metric kVmaf4kMetric;
