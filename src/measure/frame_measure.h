#pragma once

#include <cstdint>

#include "measure/pixel_format.h"
#include "measure/plane_view.h"
#include "measure/ssim.h"

// What one compared frame measures, plane by plane (Y, U, V; Y only for gray).
struct FrameResult {
  int64_t frame = 0;          // counting the compared frames from 0
  int64_t originalFrame = 0;  // its frame in the original
  int planes = 0;
  uint64_t sse[3] = {0, 0, 0};
  double psnr[3] = {0, 0, 0};
  double yuv = 0;        // (6 Y + U + V) / 8; Y for gray
  bool hasSsim = false;  // measured only when asked for
  FrameSsim ssim;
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

// Measures org against rec into result (frame numbers untouched). sampleBits
// receives, per plane, the OR of every sample of both frames, so that the
// caller can refuse samples above the format's maximum.
void measureFrame(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec, double peak,
                  FrameResult* result, uint32_t sampleBits[3]);

// The first sample of the plane above maxValue, as an index into the plane's
// rows; false when there is none.
bool findSampleAbove(const FrameLayout& layout, const uint8_t* frame, int p, uint32_t maxValue,
                     int32_t* row, int32_t* column, uint32_t* value);
