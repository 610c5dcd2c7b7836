#pragma once

#include "measure/metric.h"

// VMAF as libvmaf computes it by default: its integer VIF (four scales),
// integer ADM and integer motion2 features, then a model's prediction. One
// row per model: vmaf_v0.6.1 ("vmaf"; --vmaf-model replaces it),
// vmaf_v0.6.1neg ("vmaf-neg", whose features cap the enhancement gain) and
// vmaf_4k_v0.6.1 ("vmaf-4k").
extern const Metric kVmafMetric;
extern const Metric kVmafNegMetric;
extern const Metric kVmaf4kMetric;
