#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/ssim_gauss_kernels.h"

// The Gaussian-window SSIM of one float plane pair, as libvmaf's iqa code
// computes it at one scale: maps of (W - 10) x (H - 10) window statistics,
// then the terms of each window summed in one double each, row by row and
// left to right (libvmaf's order, so the sums are its sums bit for bit).

// The original's side, computed once per original plane: its samples (as
// the reconstruction's cross products need them), its window means and
// clamped window variances.
struct SsimGaussOriginalMaps {
  int32_t width = 0;  // of the plane
  int32_t height = 0;
  std::vector<float> samples;  // width x height
  std::vector<float> mu;       // (width - 10) x (height - 10)
  std::vector<float> var;
};

// Rolling rows of the reconstruction's filtered statistics; one per caller
// thread, reused from frame to frame.
struct SsimGaussScratch {
  std::vector<float> inputs;    // d, d², r·d of one row
  std::vector<float> filtered;  // 11 rows x 3 statistics, horizontally filtered
  std::vector<float> columns;   // mu2, sq2, cross of one output row
  std::vector<double> terms;    // per-window l·c·s, or l, c, s
};

struct SsimGaussSums {
  double lcs = 0.0;  // Σ l·c·s
  double l = 0.0;    // Σ l, Σ c, Σ s (parts form only)
  double c = 0.0;
  double s = 0.0;
  int64_t windows = 0;  // (W - 10)·(H - 10)
};

// True when an 11x11 window fits in a width x height plane.
bool ssimGaussWindowFits(int32_t width, int32_t height);

// Fills the maps of maps->samples (width x height floats, row stride width,
// set by the caller); the plane must fit a window. Buffers are reused.
void prepareSsimGaussOriginalMaps(int32_t width, int32_t height, const SsimGaussKernels& kernels,
                                  SsimGaussOriginalMaps* maps, SsimGaussScratch* scratch);

// kProduct sums l·c·s alone (float_ssim); kParts sums l, c and s too
// (float_ms_ssim, whose full-size scale then gives float_ssim as well).
enum class SsimGaussForm { kProduct, kParts };

// The window sums of the reconstruction (same size as the original, row
// stride `stride` floats) against the original's maps.
SsimGaussSums ssimGaussSums(const SsimGaussOriginalMaps& original, const float* reconstruction,
                            ptrdiff_t stride, SsimGaussForm form, const SsimGaussKernels& kernels,
                            SsimGaussScratch* scratch);
