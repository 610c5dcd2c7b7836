#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/ssim_gauss_kernels.h"

// The Gaussian-window SSIM of one float plane pair, as libvmaf's iqa code
// computes it at one scale: maps of (W - 10) x (H - 10) window statistics,
// then the terms of each window summed in one double each, row by row and
// left to right (libvmaf's order, so the sums are its sums bit for bit).

// A plane's samples as the maps read them, row by row: floats as they are,
// or integer samples converted as libvmaf's float features convert them
// (v / divisor, exact), so that no float copy of a full-size plane is kept.
struct SsimGaussSource {
  const float* floats = nullptr;  // one of these three
  const uint8_t* bytes = nullptr;
  const uint16_t* words = nullptr;
  ptrdiff_t stride = 0;  // in samples
  float divisor = 1.0f;

  // Row y's first width samples as floats: the plane's own row, or buffer
  // (width floats) filled.
  const float* row(int32_t y, int32_t width, float* buffer) const;
};

SsimGaussSource floatSource(const float* samples, ptrdiff_t stride);
// 8 bits: uint8_t samples; 10, 12, 16: uint16_t scaled to 0..255 (ssim_gauss.h's
// libvmafFloatSamples, row by row).
SsimGaussSource integerSource(const void* samples, ptrdiff_t stride, int bits);

// The original's side, computed once per original plane: its window means
// and clamped window variances (and, at the smaller scales of MS-SSIM, the
// samples the halving made, which the reconstruction's cross products read;
// the full-size scale reads the original's own plane).
struct SsimGaussOriginalMaps {
  int32_t width = 0;  // of the plane
  int32_t height = 0;
  std::vector<float> samples;  // width x height, where the maps were made from them
  std::vector<float> mu;       // (width - 10) x (height - 10)
  std::vector<float> var;
};

// Rolling rows of the reconstruction's filtered statistics; one per caller
// thread, reused from frame to frame.
struct SsimGaussScratch {
  std::vector<float> inputs;    // the rows of both planes, d², r·d
  std::vector<float> filtered;  // 11 rows x 3 statistics, horizontally filtered
  std::vector<float> columns;   // mu2, sq2, cross of one output row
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

// Fills the maps of the width x height plane of samples; the plane must fit
// a window. Buffers are reused.
void prepareSsimGaussOriginalMaps(int32_t width, int32_t height, const SsimGaussSource& samples,
                                  const SsimGaussKernels& kernels, SsimGaussOriginalMaps* maps,
                                  SsimGaussScratch* scratch);

// The same maps made in pieces: sized once, then any rows [first, end) of
// the (width - 10) x (height - 10) maps, each piece with its own scratch.
// Each map sample depends on the samples alone, so pieces give the maps
// prepareSsimGaussOriginalMaps gives.
void sizeSsimGaussOriginalMaps(int32_t width, int32_t height, SsimGaussOriginalMaps* maps);
void ssimGaussOriginalMapRows(const SsimGaussSource& samples, const SsimGaussKernels& kernels,
                              int32_t first, int32_t end, SsimGaussOriginalMaps* maps,
                              SsimGaussScratch* scratch);

// kProduct sums l·c·s alone (float_ssim); kParts sums l, c and s too
// (float_ms_ssim, whose full-size scale then gives float_ssim as well).
enum class SsimGaussForm { kProduct, kParts };

// The window sums of the reconstruction (same size as the original)
// against the original's maps and samples (the plane the maps were made
// from).
SsimGaussSums ssimGaussSums(const SsimGaussOriginalMaps& original,
                            const SsimGaussSource& originalSamples,
                            const SsimGaussSource& reconstruction, SsimGaussForm form,
                            const SsimGaussKernels& kernels, SsimGaussScratch* scratch);

// The per-window terms of map rows [first, end), stored row after row (row
// stride the maps' width) from l, c and s, for summing apart from the
// divisions: rows can then be computed in pieces, each with its own
// scratch, and summed in libvmaf's order afterwards.
struct SsimGaussTermRows {
  double* l;
  double* c;
  float* s;
};
void ssimGaussTerms(const SsimGaussOriginalMaps& original, const SsimGaussSource& originalSamples,
                    const SsimGaussSource& reconstruction, const SsimGaussKernels& kernels,
                    int32_t first, int32_t end, const SsimGaussTermRows& out,
                    SsimGaussScratch* scratch);

// Adds count stored terms to *sums one after another, as ssimGaussSums adds
// them (l·c·s as (l·c)·s; l, c and s too in the parts form).
void addSsimGaussTerms(const double* l, const double* c, const float* s, size_t count,
                       SsimGaussForm form, SsimGaussTermSums* sums);
