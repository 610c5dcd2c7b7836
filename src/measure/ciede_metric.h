#pragma once

#include "measure/metric.h"

// CIEDE2000 as libvmaf's ciede (measure/ciede.h): one value per frame,
// 45 − 20·log10 of the mean colour difference.
extern const Metric kCiedeMetric;
