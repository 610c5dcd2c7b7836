#pragma once

#include "measure/metric.h"

// PSNR per plane from the exact sum of squared errors, and (6 Y + U + V) / 8
// over the planes; its run summary adds the PSNR of the total sse ("global").
// Every run has it: its sums also give the range check the samples' bits.
extern const Metric kPsnrMetric;
