#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/plane_view.h"
#include "measure/ssim_gauss_map.h"

// Multi-scale SSIM (Wang, Simoncelli, Bovik 2003) on luma, as libvmaf's
// float_ms_ssim computes it: five scales, each halved from the one above by
// the 9/7 wavelet low-pass (ceil(W / 2) x ceil(H / 2)); at each scale the
// Gaussian-window means of l, c and s, each rounded to float; the product of
// l^alpha·c^beta·s^gamma over the scales with Wang's exponents.

constexpr int kMsSsimScales = 5;

struct MsSsimConfig {
  int32_t width = 0;  // luma
  int32_t height = 0;
  int bits = 8;  // 8 to 16; samples are uint8_t at 8, uint16_t above
};

// libvmaf defines a value for 8, 10, 12 and 16 bits where the window fits
// each of W, W/2, ..., W/16 (floor) and likewise for H: W, H >= 176.
bool msSsimDefined(const MsSsimConfig& config);

// The halving's working space: rolling rows of its input split into even
// and odd samples, and (from integer samples) of window rows' sums.
struct MsSsimHalvingScratch {
  std::vector<float> split;
  std::vector<double> rowSums;
};

// One task's working space while a frame's rows are spread over the task
// pool in stripes (one per task running at once).
struct MsSsimStripeScratch {
  SsimGaussScratch window;
  MsSsimHalvingScratch split;
};

// One band of a reconstruction's window terms, row after row.
struct MsSsimTermBuffer {
  std::vector<double> l, c;
  std::vector<float> s;
};

// The original's pyramid and window maps at every scale, or at the full
// size alone where only float_ssim is wanted. The full-size scale keeps no
// samples: measuring reads the original's plane itself.
struct MsSsimOriginal {
  bool defined = false;                         // every scale prepared: float_ms_ssim has a value
  bool fullSizeDefined = false;                 // scale 0 prepared: float_ssim has a value
  SsimGaussOriginalMaps scales[kMsSsimScales];  // scale 0 the full size
  MsSsimHalvingScratch split;                   // the halving's rolling rows
  SsimGaussScratch work;                        // the maps' rolling rows
  std::vector<MsSsimStripeScratch> stripes;     // on more than one thread
};

// Per reconstruction, reused from frame to frame by one thread.
struct MsSsimMeasureScratch {
  std::vector<float> pyramid[kMsSsimScales];  // scale 0 unused: the plane itself
  MsSsimHalvingScratch split;
  SsimGaussScratch window;
  // On more than one thread: the stripes' working space and two bands of
  // stored terms, one filled while the other is summed in order.
  std::vector<MsSsimStripeScratch> stripes;
  MsSsimTermBuffer terms[2];
};

struct MsSsimValue {
  bool defined = false;
  double msSsim = 0.0;  // libvmaf's float_ms_ssim
  // The full-size scale's mean l·c·s: libvmaf's float_ssim with scale=1,
  // bit for bit (the same maps and terms), at no extra cost. Defined where
  // the window fits the plane, so also on planes too small for the pyramid.
  bool ssimGaussDefined = false;
  double ssimGauss = 0.0;
  // Its per-scale means (floats widened), scale 0 the full size.
  double l[kMsSsimScales] = {};
  double c[kMsSsimScales] = {};
  double s[kMsSsimScales] = {};
  // The window sums behind them, as added in libvmaf's order (the full size
  // alone when only float_ssim was prepared).
  SsimGaussSums sums[kMsSsimScales];
};

// Once per original frame, into *original (its buffers reused from the
// last frame): the full-size scale alone (scales 1: float_ssim's maps, the
// same as measure/ssim_gauss.h prepares) or all kMsSsimScales. Defined for
// uint8_t and uint16_t.
template <typename Sample>
void prepareMsSsimOriginal(const MsSsimConfig& config, const PlaneView<Sample>& luma,
                           MsSsimOriginal* original, int scales = kMsSsimScales);

// Once per reconstruction frame, at the scales the original was prepared
// for; threads call it concurrently with their own scratch. Defined for
// uint8_t and uint16_t.
// originalLuma is the plane the original was prepared from.
template <typename Sample>
MsSsimValue measureMsSsim(const MsSsimConfig& config, const MsSsimOriginal& original,
                          const PlaneView<Sample>& originalLuma, const PlaneView<Sample>& luma,
                          MsSsimMeasureScratch* scratch);

// On one thread a frame is measured row after row; on more, the maps, the
// terms and the halvings go over the task pool (base/task_pool.h) in stripes
// of rows fixed by the plane's size, and the terms are summed afterwards in
// the one-thread order, so the values are the same for every thread count.

// One halving of the pyramid: in (width x height) to out (ceil(width / 2) x
// ceil(height / 2), row stride its width).
void msSsimHalve(const SsimGaussSource& in, int32_t width, int32_t height,
                 MsSsimHalvingScratch* scratch, std::vector<float>* out);
// Rows [first, end) of the halving into out (row stride ceil(width / 2)).
void msSsimHalveRows(const SsimGaussSource& in, int32_t width, int32_t height, int32_t first,
                     int32_t end, MsSsimHalvingScratch* scratch, float* out);
