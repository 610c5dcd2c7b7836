#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/plane_view.h"

// libvmaf's integer motion feature (integer_motion.c), the temporal input of
// the VMAF models. Between two consecutive originals it blurs their luma
// difference with the 5-tap filter {3571, 16004, 26386, 16004, 3571} / 2^16,
// vertically (rounded, shifted by the bit depth) then horizontally (rounded,
// shifted by 16), mirroring at the borders without repeating the edge, and
// sums the absolute values: the SAD. motion = SAD / 256 / (W * H), at most
// 10000 (by default); frame 0 has motion 0. motion2 of frame i is the
// smaller of frame i's and frame i+1's motion, except that frame 0 has 0 and
// the last frame keeps its own motion: so a frame's motion2 is known only
// once the next original has arrived, or at the end. Motion depends on the
// original alone: it is computed once per frame for every reconstruction.

// The luma geometry of the originals, and the options of libvmaf's motion
// extractor that change motion2, with its defaults (its five-frame window is
// not provided; its blend and moving average change only motion3).
struct MotionConfig {
  int32_t width = 0;
  int32_t height = 0;
  int bits = 8;               // 8 (uint8_t samples) or 9..16 (uint16_t samples)
  bool forceZero = false;     // motion_force_zero: every motion 0
  double fpsWeight = 1.0;     // motion_fps_weight: a factor on the motion
  double maxValue = 10000.0;  // motion_max_val: the cap
};

// The filter's mirror needs three samples each way; below that libvmaf reads
// outside the plane, and the value is left undefined.
bool motionDefined(const MotionConfig& config);

// SAD of the blurred difference prev - cur over rows [first, end) of a
// plane of width x height (the filter mirrors at the plane's edges, so the
// SADs of stripes of rows add up to the plane's). row holds
// motionRowLength(width) int32 values of scratch. Sizes at least 3 by 3.
using MotionSad8Fn = uint64_t (*)(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                                  ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                                  int32_t end, int32_t* row);
using MotionSad16Fn = uint64_t (*)(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                                   ptrdiff_t curStride, int32_t width, int32_t height,
                                   int32_t first, int32_t end, int bits, int32_t* row);

size_t motionRowLength(int32_t width);

uint64_t motionSad8_c(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                      ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                      int32_t end, int32_t* row);
uint64_t motionSad16_c(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                       ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                       int32_t end, int bits, int32_t* row);

struct MotionKernels {
  MotionSad8Fn sad8 = nullptr;
  MotionSad16Fn sad16 = nullptr;
};

// The C versions, then each level the flags allow (a subset of
// detectedCpuFlags()); every level gives the same SAD.
void initMotionKernels(MotionKernels* kernels, unsigned flags);

// The table for cpuFlags().
MotionKernels activeMotionKernels();

// libvmaf's motion score of a SAD: SAD / 256 / (W * H) * fpsWeight, capped
// at maxValue.
double motionScore(uint64_t sad, const MotionConfig& config);

// One frame's final values.
struct MotionValue {
  int64_t frame = 0;
  double motion = 0;   // libvmaf's VMAF_integer_feature_motion_sad_score
  double motion2 = 0;  // libvmaf's integer_motion2
  bool defined = false;
};

// Rows of a task of the SAD: a frame's stripes run on the task pool
// (base/task_pool.h), the same whatever the number of threads.
constexpr int32_t kMotionStripeRows = 64;

// The state between originals: the previous original's luma (copied, so the
// caller's buffers need not outlive a call), the motion of the frame whose
// motion2 is still open, the stripes' scratch rows (one per task running at
// once, measure/vmaf_metric_scratch.h) and each stripe's SAD. Allocated on
// the first frame, reused after.
struct MotionState {
  MotionConfig config;
  MotionKernels kernels;
  std::vector<uint8_t> previous8;
  std::vector<uint16_t> previous16;
  std::vector<std::vector<int32_t>> rows;  // per scratch slot
  std::vector<uint64_t> sads;              // per stripe
  int64_t framesSeen = 0;
  double openMotion = 0;  // motion of frame framesSeen - 1
};

void motionStart(const MotionConfig& config, MotionState* state);

// Feeds original frame number state->framesSeen (in order). From the second
// frame on, frame framesSeen - 2's values are final and written to *out
// (returns true); the first call returns false.
template <typename Sample>
bool motionPushOriginal(MotionState* state, const PlaneView<Sample>& luma, MotionValue* out);

// After the last original: the last frame's values (returns false when no
// frame was fed). The state is then empty.
bool motionFlush(MotionState* state, MotionValue* out);
