#pragma once

#include <cstdint>

#include "frame/pixel_format.h"
#include "frame/plane_view.h"
#include "frame/ssim_blocks.h"

// SSIM as FFmpeg's ssim filter (and x264) computes it: sums over 4x4 blocks
// at multiples of 4 (rows and columns past the last whole block unused);
// each window is 2x2 neighbouring blocks, 8x8 samples, windows 4 samples
// apart; a plane's SSIM is the mean over its windows.

// c1 = round(0.0001·max²·64) and c2 = round(0.0009·max²·64·63) for
// max = 2^bits − 1, whatever peak the PSNR uses.
struct SsimConstants {
  int64_t c1;
  int64_t c2;
};
SsimConstants ssimConstants(int bits);

// SSIM of one window from its sums over 64 sample pairs (s1 = Σa, s2 = Σb,
// ss = Σa² + Σb², s12 = Σab): with vars = 64·ss − s1² − s2² and
// covar = 64·s12 − s1·s2, (2·s1·s2 + c1)(2·covar + c2) / ((s1² + s2² + c1)(vars + c2)).
// The integer terms are exact in 64 bits for 16-bit samples (64·ss < 2^46);
// each is rounded to float and the products and quotient are taken in
// float, as FFmpeg does: every path calls this one function, so every path
// gives the same figure.
float windowSsim(int64_t s1, int64_t s2, int64_t ss, int64_t s12, SsimConstants constants);

// A plane's SSIM, or none for a plane smaller than one window (fewer than 8
// samples across or down).
struct PlaneSsim {
  bool hasSsim = false;
  double ssim = 0;
};

// SSIM of b against a, samples of `bits` bits, through the given block-sums
// variant. Defined for uint8_t and uint16_t.
template <typename Sample>
PlaneSsim planeSsim(const PlaneView<Sample>& a, const PlaneView<Sample>& b, int bits,
                    BlockSumsFn<Sample> blockSums);

// SSIM of one compared frame, plane by plane (Y, U, V; Y only for gray).
// all is the mean of the planes' SSIM weighted by their sample counts; like
// FFmpeg's "All" it needs every plane: when one plane has no SSIM, all has
// none either (FFmpeg prints nan for both).
struct FrameSsim {
  int planes = 0;
  PlaneSsim plane[3];
  PlaneSsim all;
};

// Measures rec against org, frames stored as layout says: the same buffers
// measureFrame takes. Uses the fastest block-sums variant this CPU runs.
void measureFrameSsim(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                      FrameSsim* result);

// all of a frame whose planes' SSIM is known: Σ (plane samples / frame
// samples) · plane SSIM, in plane order, as FFmpeg adds them.
PlaneSsim weightedFrameSsim(const FrameLayout& layout, const PlaneSsim plane[3]);
