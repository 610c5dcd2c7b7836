#pragma once

#include <cstdint>

#include "measure/kernels.h"
#include "measure/pixel_format.h"
#include "measure/plane_view.h"

// SSIM as FFmpeg's ssim filter (and x264) computes it: sums over 4x4 blocks
// at multiples of 4 (rows and columns past the last whole block unused);
// each window is 2x2 neighbouring blocks, 8x8 samples, windows 4 samples
// apart; a plane's SSIM is the mean over its windows.

// A plane's SSIM, or none for a plane smaller than one window (fewer than 8
// samples across or down). FFmpeg's C code gives such a plane 0/0, nan,
// when a side has 4 to 7 samples, and 0 or -0 when a side has fewer than 4
// and the other not 4 to 7; its 8-bit x86 code gives inf or a figure of
// samples past the plane. none stands for all of these.
struct PlaneSsim {
  bool hasSsim = false;
  double ssim = 0;
};

// SSIM of b against a, samples of `bits` bits, through the table's block
// sums and window figures: every level gives the same figure. Defined for
// uint8_t and uint16_t.
template <typename Sample>
PlaneSsim planeSsim(const PlaneView<Sample>& a, const PlaneView<Sample>& b, int bits,
                    const Kernels<Sample>& kernels);

// SSIM of one compared frame, plane by plane (Y, U, V; Y only for gray).
// all is the mean of the planes' SSIM weighted by their sample counts; like
// FFmpeg's "All", which a nan plane makes nan, it needs every plane: when
// one plane has no SSIM, all has none either.
struct FrameSsim {
  int planes = 0;
  PlaneSsim plane[3];
  PlaneSsim all;
};

// Measures rec against org, frames stored as layout says: the same buffers
// measureFrame takes. Uses activeKernels().
void measureFrameSsim(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                      FrameSsim* result);

// SSIM of plane p of two frames stored as layout says, org and rec pointing
// at the plane's first sample (a whole plane, wherever it lies).
PlaneSsim measurePlaneSsim(const FrameLayout& layout, int p, const uint8_t* org,
                           const uint8_t* rec);

// all of a frame whose planes' SSIM is known: Σ plane samples · plane SSIM,
// in plane order, over the frame's samples.
PlaneSsim weightedFrameSsim(const FrameLayout& layout, const PlaneSsim plane[3]);
