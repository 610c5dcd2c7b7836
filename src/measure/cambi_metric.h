#pragma once

#include "measure/metric.h"

// CAMBI, libvmaf's banding index with its defaults (measure/cambi.h): one
// value per frame from the reconstruction's luma alone; lower is better.
extern const Metric kCambiMetric;
