#pragma once

#include "measure/metric.h"

// PSNR-HVS as libvmaf's psnr_hvs (measure/psnr_hvs.h): per plane and the
// combined 0.8·Y + 0.1·(U + V), in dB.
extern const Metric kPsnrHvsMetric;
