#pragma once

// libvmaf's integer VIF feature ("vif"): the four scale scores
// integer_vif_scale0..3 that the VMAF models read, bit-exact with libvmaf's
// fixed-point arithmetic. Luma only.
//
// The work splits in two: prepareVifOriginal filters the original's scales
// and keeps, per scale, its decimated image, its local means and variances
// and the denominator sums (which depend on the original alone);
// measureVif then filters one reconstruction and the cross terms against
// them. One prepared original serves any number of reconstructions, from
// any number of threads at once (it is only read).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/plane_view.h"

constexpr int kVifScales = 4;

// libvmaf's vif_enhn_gain_limit: its default, and the value the NEG model
// (vmaf_v0.6.1neg) sets for every VIF scale.
constexpr double kVifDefaultGainLimit = 100.0;
constexpr double kVifNegGainLimit = 1.0;

struct VifConfig {
  int32_t width = 0;  // luma
  int32_t height = 0;
  int bits = 8;  // 8, 10, 12 or 16 (libvmaf's accepted depths); uint8_t samples at 8
  double gainLimit = kVifDefaultGainLimit;  // 1..100, as libvmaf accepts it
};

// False where libvmaf defines no value: a depth it refuses, a gain limit
// outside 1..100, or a side below 16 samples. There the mirror of some
// scale reaches past the picture (at scale 3 a side of 1), and libvmaf
// reads whatever its row buffers hold from earlier rows and scales: a
// figure it prints, but no mirror rule's.
bool vifDefined(const VifConfig& config);

// Width and height of scale s (0..3): each scale halves the one before,
// rounding down.
int32_t vifScaleWidth(const VifConfig& config, int scale);
int32_t vifScaleHeight(const VifConfig& config, int scale);

// The integer sums one scale's score is made of, as libvmaf accumulates
// them: log terms in units of 1/2048 of an octave.
struct VifSums {
  int64_t numLog = 0;
  int64_t denLog = 0;
  int64_t numNonLog = 0;  // sigma2 summed where the original is flat
  int64_t denNonLog = 0;  // positions where the original is flat
};

// Each stripe of rows of a scale is a task of its own on the task pool
// (base/task_pool.h), with row buffers that no task running beside it
// touches (measure/vmaf_metric_scratch.h) and partial sums of its own; the
// stripes' integer sums are added after the batch, in stripe order (though
// integer sums do not depend on it).
struct VifRows {
  std::vector<int16_t> rows;       // vertical sums, halves of 32-bit values
  std::vector<uint32_t> filtered;  // horizontal results of one row
  const void* taps[2 * 17];        // row pointers of the vertical filter
};
struct VifStripe {
  int64_t denLog = 0, denNonLog = 0;
  std::vector<VifSums> sums;  // per gain limit
};

// Rows per stripe (even, so that the next scale's rows split at the same
// places): the stripes are the same whatever the number of threads.
constexpr int32_t kVifStripeRows = 16;

// What depends on the original alone. Scale 0's samples are copied (as
// uint8_t at 8 bits, else uint16_t) so that the caller's frame may go, and
// the scales are then computed from that copy.
struct VifOriginal {
  VifConfig config;
  bool defined = false;
  std::vector<uint8_t> samples8;            // scale 0 at 8 bits
  std::vector<uint16_t> image[kVifScales];  // scale 0 above 8 bits; scales 1..3
  std::vector<uint32_t> mu[kVifScales];     // filtered mean, unshifted (16.16)
  std::vector<int32_t> sigma[kVifScales];   // filtered variance
  int64_t denLog[kVifScales] = {0, 0, 0, 0};
  int64_t denNonLog[kVifScales] = {0, 0, 0, 0};
  // The preparation's, reused from frame to frame.
  std::vector<VifRows> rows;
  std::vector<VifStripe> stripes;
};

// Buffers of a measure, grown on first use and reused: measures that run at
// the same time need different scratches (a measure's own stripes share it
// through its slots).
struct VifScratch {
  std::vector<uint16_t> image[kVifScales];  // the reconstruction's scales 1..3
  std::vector<VifRows> rows;
  std::vector<VifStripe> stripes;
};

struct VifScores {
  bool defined = false;
  double scale[kVifScales] = {0, 0, 0, 0};  // integer_vif_scale0..3
  float num[kVifScales] = {0, 0, 0, 0};     // libvmaf's integer_vif_num_scale0..3
  float den[kVifScales] = {0, 0, 0, 0};     // and integer_vif_den_scale0..3
  VifSums sums[kVifScales];
};

// The original's side. Sample is uint8_t at 8 bits, uint16_t above.
template <typename Sample>
VifOriginal prepareVifOriginal(const VifConfig& config, const PlaneView<Sample>& luma);
// The copy of scale 0 alone (luma of config's size), into original: the
// view it returns, given to prepareVifOriginal, is not copied again (a
// caller copies the frame once, and its other measures may read the copy).
template <typename Sample>
PlaneView<Sample> keepVifOriginalLuma(const VifConfig& config, const PlaneView<Sample>& luma,
                                      VifOriginal* original);
// The same into a state whose buffers are reused.
template <typename Sample>
void prepareVifOriginal(const VifConfig& config, const PlaneView<Sample>& luma,
                        VifOriginal* original);

// One reconstruction against a prepared original of the same size and
// depth (the gain limit is the measure's alone: one original serves both).
template <typename Sample>
VifScores measureVif(const VifConfig& config, const VifOriginal& original,
                     const PlaneView<Sample>& reconstruction, VifScratch* scratch);

// The same at several gain limits in one pass, scores[i] for gainLimits[i]
// (config.gainLimit unused): VMAF and VMAF-NEG share everything but the
// cap on the gain, which is applied per position in the last step.
template <typename Sample>
void measureVifLimits(const VifConfig& config, const VifOriginal& original,
                      const PlaneView<Sample>& reconstruction, const double* gainLimits, int count,
                      VifScratch* scratch, VifScores* scores);

// libvmaf's figures of one scale from its sums: num and den rounded to
// float, and the score their float quotient.
void vifScaleScore(const VifSums& sums, float* num, float* den, double* score);
