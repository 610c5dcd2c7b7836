#pragma once

#include <cstdint>

#include "measure/pixel_format.h"
#include "measure/plane_view.h"

// The PSNR of one frame pair, plane by plane (Y, U, V; Y only for gray).
struct FramePsnr {
  int planes = 0;
  uint64_t sse[3] = {0, 0, 0};
  double psnr[3] = {0, 0, 0};
  double yuv = 0;  // (6 Y + U + V) / 8; Y for gray
};

// PSNR reported for a perfect match.
constexpr double kPerfectMatchPsnr = 99.99;

// 10 log10(peak^2 * samples / sse), or kPerfectMatchPsnr when sse is 0.
double psnrOfSse(uint64_t sse, uint64_t samples, double peak);

// (6 Y + U + V) / 8, the weighting of common test conditions.
double weightedYuv(double y, double u, double v);

// Plane p of a frame stored as layout says, starting at frame.
template <typename Sample>
PlaneView<Sample> framePlane(const FrameLayout& layout, const uint8_t* frame, int p);

// Measures org against rec into result. sampleBits
// receives, per plane, the OR of every sample of both frames, so that the
// caller can refuse samples above the format's maximum.
void measureFrame(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec, double peak,
                  FramePsnr* result, uint32_t sampleBits[3]);
