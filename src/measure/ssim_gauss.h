#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/plane_view.h"
#include "measure/ssim_gauss_map.h"

// SSIM with the 11x11 Gaussian window (sigma 1.5) of Wang et al. 2004 on
// luma at full resolution, as libvmaf's float_ssim computes it with
// scale=1: samples as floats scaled to 0..255 (8, 10, 12 and 16 bits; the
// depths libvmaf reads), the window where it fits wholly in the plane, and
// the mean of the windows' l·c·s rounded to float.

struct SsimGaussConfig {
  int32_t width = 0;  // luma
  int32_t height = 0;
  int bits = 8;  // 8 to 16; samples are uint8_t at 8, uint16_t above
};

// libvmaf defines a value for 8, 10, 12 and 16 bits and planes of at least
// 11 x 11.
bool ssimGaussDefined(const SsimGaussConfig& config);

// Samples as libvmaf's float features see them: v at 8 bits, v / 4 at 10,
// v / 16 at 12, v / 256 at 16 (all exact). out has width floats per row,
// row stride outStride floats. Defined for uint8_t and uint16_t.
template <typename Sample>
void libvmafFloatSamples(const PlaneView<Sample>& plane, int bits, float* out, ptrdiff_t outStride);

// The original's maps and its samples as floats, so that measuring needs
// the reconstruction alone (the MS-SSIM pass of ms_ssim.h reads the
// original's own plane instead).
struct SsimGaussOriginal {
  bool defined = false;
  SsimGaussOriginalMaps maps;
  SsimGaussScratch work;  // the preparation's rolling rows
};

// Per reconstruction, reused from frame to frame by one thread.
struct SsimGaussMeasureScratch {
  SsimGaussScratch window;
};

struct SsimGaussValue {
  bool defined = false;
  double ssim = 0.0;  // libvmaf's float_ssim (a float widened to double)
};

// Once per original frame, into *original (its buffers reused from the
// last frame). Defined for uint8_t and uint16_t.
template <typename Sample>
void prepareSsimGaussOriginal(const SsimGaussConfig& config, const PlaneView<Sample>& luma,
                              SsimGaussOriginal* original);

// Once per reconstruction frame; threads call it concurrently with their own
// scratch. Defined for uint8_t and uint16_t.
template <typename Sample>
SsimGaussValue measureSsimGauss(const SsimGaussConfig& config, const SsimGaussOriginal& original,
                                const PlaneView<Sample>& luma, SsimGaussMeasureScratch* scratch);

// The dB forms libvmaf's float_ssim and float_ms_ssim write with enable_db:
// min(-10·log10(1 - x), maxDb). With clip_db, maxDb is
// ceil(10·log10(peak² / (0.5 / (W·H)))) for peak = 2^bits - 1 and the luma
// size; without it, +infinity.
double ssimClipDb(int32_t width, int32_t height, int bits);
double ssimToDb(double value, double maxDb);
