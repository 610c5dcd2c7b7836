#pragma once

#include <cstdint>

#include "classic/color_component.h"
#include "classic/yuv_frame.h"

// PSNR reported for a perfect match (and for an empty region).
constexpr double kPerfectPsnr = 99.99;

// PSNR in dB of the region that a's size describes against the same region of
// b, each plane stepped by its own width: 10 * log10(W * H * 255^2 / SSE).
double psnr(const ColorComponent& a, const ColorComponent& b);

// The PSNR of W x H samples whose squared errors sum to sse.
double psnrFromSquaredErrors(uint64_t sse, int32_t width, int32_t height);

// psnrY/U/V = psnr(second.y, first.y) and so on: the second frame's planes set
// the regions.
void getPSNR(double& psnrY, double& psnrU, double& psnrV, const YuvFrame& first,
             const YuvFrame& second);
