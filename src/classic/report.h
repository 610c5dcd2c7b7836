#pragma once

#include <cstdint>
#include <cstdio>

#include "report/fixed_point.h"

// PSNR of the three planes of a frame, or their sums or averages.
struct PlanePsnr {
  double y = 0.0;
  double u = 0.0;
  double v = 0.0;
};

// "<index>\t<Y>\t<U>\t<V>\n" with the figures in fixed point.
void printFrameLine(FILE* out, int64_t index, const PlanePsnr& psnr);

// The summary's figures: averages already rounded to fixed-point integers.
struct Summary {
  bool showBitRate = false;
  double bitRate = 0.0;          // kbit/s, shown when showBitRate
  const char* prefix = nullptr;  // shown only together with the bit rate
  double averageY = 0.0;         // fixed-point integers (units of 1/10000 dB)
  double averageU = 0.0;
  double averageV = 0.0;
};

// Writes the "RD" line to standard error, then the same line to out.
void printSummary(FILE* out, const Summary& summary);
