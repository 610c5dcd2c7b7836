#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/cpu.h"
#include "measure/plane_view.h"

// PSNR-HVS (Egiazarian et al. 2006) as libvmaf's `psnr_hvs` feature computes
// it: on each plane, 8x8 blocks at a step of 7 samples, each block's integer
// DCT (Daala's od_bin_fdct8x8), contrast masking from the block's variances
// and the plane's CSF table, the masked errors summed in one float in block
// order. The float and double operations keep libvmaf's order, so the
// figures agree to the last bit.
//
// The planes are those libvmaf measures: luma WxH, chroma (W>>sx)x(H>>sy),
// sizes floored. Chroma uses the 4:2:0 tables whatever the subsampling, as
// libvmaf does.

struct PsnrHvsConfig {
  int32_t width = 0;  // luma
  int32_t height = 0;
  int bits = 8;  // 8..12 (libvmaf refuses more)
  int chromaShiftX = 1;
  int chromaShiftY = 1;
  bool gray = false;  // libvmaf refuses 4:0:0
};

// What libvmaf defines: 8..12 bits, three planes, and every plane at least
// 8x8 (a smaller plane has no block, and libvmaf's figure is 0/0).
bool psnrHvsDefined(const PsnrHvsConfig& config);

// Width and height of plane p (0 luma, 1 and 2 chroma) as libvmaf sizes it.
int32_t psnrHvsPlaneWidth(const PsnrHvsConfig& config, int plane);
int32_t psnrHvsPlaneHeight(const PsnrHvsConfig& config, int plane);

// Blocks of a plane: (w − 1) / 7 across, (h − 1) / 7 down (positions 0, 7,
// 14, ... below w − 7 and h − 7).
int32_t psnrHvsBlocksAcross(int32_t width);

// The DCT coefficients of 8-bit blocks stay below 2^15 in magnitude (below
// 28929: interval bounds through the transform's steps), so they are kept
// in 16 bits, which halves the original's state; deeper samples keep 32.
template <typename Sample>
using PsnrHvsCoefficient = std::conditional_t<sizeof(Sample) == 1, int16_t, int32_t>;

// One plane of the original: each block's DCT and masking energy, in
// groups of 8 blocks of a block row (coefficient e of the block at lane l
// of group g is at g·512 + e·8 + l); rows padded to a whole group.
struct PsnrHvsPlaneState {
  int32_t blocksAcross = 0;
  int32_t blocksDown = 0;
  int32_t groupsAcross = 0;
  std::vector<int16_t> dct16;  // 8-bit samples
  std::vector<int32_t> dct32;  // 9 to 12 bits
  std::vector<float> mask;     // per block, same lane order
};

struct PsnrHvsOriginal {
  PsnrHvsPlaneState planes[3];
};

// The block rows of a plane go in stripes of this many, each its own task
// on the task pool: the original's rows straight into its state, a
// reconstruction's terms into the stripe's part of the scratch, then added
// stripe after stripe in one float, so the sum is the sequential one. One
// thread adds the terms as they are made, with no list.
constexpr int32_t kPsnrHvsStripeBlockRows = 8;

// A reconstruction's buffers, kept from frame to frame: per plane, room
// for every term of the plane (left uninitialised: only the pages the
// nonzero terms reach are touched), and each stripe's count of terms.
struct PsnrHvsScratch {
  struct Plane {
    std::unique_ptr<float[]> terms;
    size_t capacity = 0;
    std::vector<int32_t> counts;
  };
  Plane planes[3];
};

// Per-frame values: the plane scores (libvmaf's float results before the dB
// form) and their dB forms. An identical plane scores 0, which is +inf dB,
// as in libvmaf (it has no cap; its JSON writes null there).
struct PsnrHvsValues {
  bool defined = false;
  double score[3] = {0, 0, 0};
  double y = 0, cb = 0, cr = 0;  // psnr_hvs_y, psnr_hvs_cb, psnr_hvs_cr
  double all = 0;                // psnr_hvs: from 0.8·Y + 0.1·(Cb + Cr) of the scores
};

// The per-plane tables: libvmaf's CSF (float) and the masking table derived
// from it in double as libvmaf does ((csf·k)·(csf·k) rounded to float).
struct PsnrHvsTables {
  float csf[64];
  float mask[64];
};
const PsnrHvsTables& psnrHvsTables(int plane);

// The kernels of one block row. `row` points at the top-left sample of the
// row's first block; blocks run at x = 0, 7, 14, ...
template <typename Sample>
struct PsnrHvsRowKernels {
  // The original's DCTs and masking energies into the group layout.
  void (*analyse)(const Sample* row, ptrdiff_t stride, int32_t blocks, const PsnrHvsTables& tables,
                  PsnrHvsCoefficient<Sample>* dct, float* mask);
  // The reconstruction's side, then each block's 64 masked, weighted
  // squared errors added to sum in block order; returns the sum.
  float (*accumulate)(const Sample* row, ptrdiff_t stride, int32_t blocks,
                      const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                      const PsnrHvsTables& tables, float sum);
  // The same terms, the nonzero ones written to terms in block order (room
  // for 64 per block); returns how many. A zero term leaves the sum, which
  // is never negative, as it is, so adding the written terms in order
  // gives accumulate's sum bit for bit.
  int32_t (*terms)(const Sample* row, ptrdiff_t stride, int32_t blocks,
                   const PsnrHvsCoefficient<Sample>* dct, const float* mask,
                   const PsnrHvsTables& tables, float* terms);
};

struct PsnrHvsKernels {
  const char* name;  // "c", "avx2"
  PsnrHvsRowKernels<uint8_t> row8;
  PsnrHvsRowKernels<uint16_t> row16;
};

// The C versions raised level by level while flags hold.
PsnrHvsKernels initPsnrHvsKernels(unsigned flags);
const PsnrHvsKernels& activePsnrHvsKernels();

#ifdef YUVPSNR_X86_KERNELS
void raisePsnrHvsKernelsAvx2(PsnrHvsKernels& kernels);
#endif

// The original's side of every plane, once per original frame. Samples are
// uint8_t at 8 bits, uint16_t above.
template <typename Sample>
void preparePsnrHvsOriginal(const PsnrHvsConfig& config, const PlaneView<Sample> planes[3],
                            const PsnrHvsKernels& kernels, PsnrHvsOriginal& original);

// The values of one reconstruction against the prepared original; the
// scratch is the reconstruction's own (a temporary one without it).
template <typename Sample>
PsnrHvsValues measurePsnrHvs(const PsnrHvsConfig& config, const PsnrHvsOriginal& original,
                             const PlaneView<Sample> planes[3], const PsnrHvsKernels& kernels,
                             PsnrHvsScratch& scratch);
template <typename Sample>
PsnrHvsValues measurePsnrHvs(const PsnrHvsConfig& config, const PsnrHvsOriginal& original,
                             const PlaneView<Sample> planes[3], const PsnrHvsKernels& kernels);

// The same plane by plane (the planes are independent): the original's
// plane p, a reconstruction's score for it, and the values from the three
// scores. The views span libvmaf's plane sizes (psnrHvsPlaneWidth/Height).
template <typename Sample>
void preparePsnrHvsPlane(const PsnrHvsConfig& config, int plane, const PlaneView<Sample>& view,
                         const PsnrHvsKernels& kernels, PsnrHvsPlaneState& state);
template <typename Sample>
double measurePsnrHvsPlane(const PsnrHvsConfig& config, int plane, const PsnrHvsPlaneState& state,
                           const PlaneView<Sample>& view, const PsnrHvsKernels& kernels);
PsnrHvsValues psnrHvsValues(const PsnrHvsConfig& config, const double score[3]);
