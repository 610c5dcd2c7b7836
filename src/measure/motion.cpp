/*
 * Turns a sequence of original luma planes into motion and motion2 values, one frame behind its
 * input. motionStart sets the options and picks the SAD kernels; each motionPushOriginal then
 * compares the new plane with the copy kept of the one before, scores the SAD, and closes the
 * frame that was waiting for a successor. The SAD is split into stripes of rows on the task pool,
 * each with its own result slot and a claimed scratch row. motionFlush closes the last frame.
 * Everything carried between calls is in MotionState, so frames must be fed in order.
 */
#include "measure/motion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "measure/vmaf_metric_scratch.h"
#ifdef YUVPSNR_X86_KERNELS
#include "measure/x86/motion_x86.h"
#endif

namespace {

// libvmaf's integer_motion.h taps (they sum to 2^16); BSD-2-Clause-Patent.
constexpr int32_t kTaps[5] = {3571, 16004, 26386, 16004, 3571};

// Reflection about the edge sample: -1 -> 1, size -> size - 2.
inline int32_t mirror(int32_t index, int32_t size) {
  if (index < 0) return -index;
  // The filter reaches two samples past the edge. With size 3, index 4 gives 6 - 4 - 2 = 0, still
  // inside; with size 2, index 3 would give -1, hence the minimum of 3 in motionDefined.
  if (index >= size) return 2 * size - index - 2;
  return index;
}

// The horizontal pass over one row of vertically filtered differences,
// padded by two mirrored values each side. libvmaf sums a row in 32 bits.
uint32_t rowSad(const int32_t* padded, int32_t width) {
  uint32_t sum = 0;
  for (int32_t j = 0; j < width; ++j) {
    int64_t accum = 0;
    for (int k = 0; k < 5; ++k) accum += static_cast<int64_t>(kTaps[k]) * padded[j + k];
    int32_t value = static_cast<int32_t>((accum + (1 << 15)) >> 16);
    sum += static_cast<uint32_t>(std::abs(value));
  }
  return sum;
}

template <typename Sample>
uint64_t motionSad(const Sample* prev, ptrdiff_t prevStride, const Sample* cur, ptrdiff_t curStride,
                   int32_t width, int32_t height, int32_t first, int32_t end, int bits,
                   int32_t* row) {
  // Shifting by the bit depth, not by 16, leaves results at 256 times an 8-bit difference: a
  // uniform difference of 1 gives (65536 + 128) >> 8 = 256, and 4 at 10 bits gives 256 too.
  // motionScore divides the 256 out.
  const int64_t round = int64_t{1} << (bits - 1);
  int32_t* padded = row;
  // Both names share one buffer, filtered two values in, so the mirrored borders are written
  // around the row without copying it.
  int32_t* filtered = row + 2;
  uint64_t sad = 0;
  for (int32_t i = first; i < end; ++i) {
    const Sample* p[5];
    const Sample* c[5];
    for (int k = 0; k < 5; ++k) {
      // Mirrors at the plane's height, not at first or end: a stripe reads its neighbours' rows,
      // which is why stripe SADs add up exactly.
      int32_t r = mirror(i - 2 + k, height);
      p[k] = prev + r * prevStride;
      c[k] = cur + r * curStride;
    }
    int32_t any = 0;
    for (int32_t j = 0; j < width; ++j) {
      int64_t accum = 0;
      for (int k = 0; k < 5; ++k) {
        accum += static_cast<int64_t>(kTaps[k]) *
                 (static_cast<int32_t>(p[k][j]) - static_cast<int32_t>(c[k][j]));
      }
      filtered[j] = static_cast<int32_t>((accum + round) >> bits);
      any |= filtered[j];
    }
    // An all-zero row adds nothing to the SAD, so still content skips the horizontal pass.
    if (!any) continue;
    // Samples -2 and -1 take the values of 2 and 1, and samples width and width + 1 those of width
    // - 2 and width - 3. This must follow the vertical pass, which fills the values copied.
    padded[0] = filtered[2];
    padded[1] = filtered[1];
    filtered[width] = filtered[width - 2];
    filtered[width + 1] = filtered[width - 3];
    sad += rowSad(padded, width);
  }
  return sad;
}

template <typename Sample>
std::vector<Sample>& previousOf(MotionState* state);
template <>
std::vector<uint8_t>& previousOf<uint8_t>(MotionState* state) {
  return state->previous8;
}
template <>
std::vector<uint16_t>& previousOf<uint16_t>(MotionState* state) {
  return state->previous16;
}

// The kept plane is stored without row padding, so its stride is the width, while the current
// plane keeps its own stride. Overloading on the sample type picks the matching kernel.
uint64_t sadOf(const MotionState& state, const uint8_t* prev, const PlaneView<uint8_t>& cur,
               int32_t first, int32_t end, int32_t* row) {
  return state.kernels.sad8(prev, state.config.width, cur.data, cur.stride, state.config.width,
                            state.config.height, first, end, row);
}
uint64_t sadOf(const MotionState& state, const uint16_t* prev, const PlaneView<uint16_t>& cur,
               int32_t first, int32_t end, int32_t* row) {
  return state.kernels.sad16(prev, state.config.width, cur.data, cur.stride, state.config.width,
                             state.config.height, first, end, state.config.bits, row);
}

template <typename Sample>
struct SadJob {
  MotionState* state;
  const PlaneView<Sample>* cur;
  ScratchClaims* claims;
};

// One stripe's SAD into its slot: the stripes' integer SADs are added after.
template <typename Sample>
void sadStripe(void* context, size_t t) {
  const auto& job = *static_cast<const SadJob<Sample>*>(context);
  MotionState& state = *job.state;
  const int32_t first = static_cast<int32_t>(t) * kMotionStripeRows;
  const int32_t end = std::min(state.config.height, first + kMotionStripeRows);
  // The claimed slot keeps tasks running at once off each other's scratch row, so resizing that
  // row here needs no lock.
  const ScratchSlot slot(job.claims);
  std::vector<int32_t>& row = state.rows[slot.index()];
  if (row.size() < motionRowLength(state.config.width))
    row.resize(motionRowLength(state.config.width));
  state.sads[t] = sadOf(state, previousOf<Sample>(&state).data(), *job.cur, first, end, row.data());
}

template <typename Sample>
uint64_t frameSad(MotionState* state, const PlaneView<Sample>& cur) {
  // Rounds up so that a short last stripe counts: 1080 rows give 17 stripes, the last of 56 rows.
  const size_t stripes =
      static_cast<size_t>((state->config.height + kMotionStripeRows - 1) / kMotionStripeRows);
  // The outer vector must have its full size before the tasks start, since they index it
  // concurrently.
  if (state->rows.size() < scratchSlotCount()) state->rows.resize(scratchSlotCount());
  state->sads.resize(stripes);
  ScratchClaims claims(scratchSlotCount());
  SadJob<Sample> job = {state, &cur, &claims};
  runTasks(stripes, sadStripe<Sample>, &job);
  uint64_t sad = 0;
  for (uint64_t s : state->sads) sad += s;
  return sad;
}

}  // namespace

bool motionDefined(const MotionConfig& config) {
  return config.width >= 3 && config.height >= 3 && config.bits >= 8 && config.bits <= 16;
}

// The last term is in int32 values: 3 * (width + 16) of them hold six int16 rows of width + 16,
// enough for the five needed.
size_t motionRowLength(int32_t width) {
  // The C versions use width + 4 values (two mirrored each side). The vector
  // kernels keep in this space two int16 rows of motionSplitRowLength(width)
  // and five int16 rows of vertical differences of width + 16 each.
  return static_cast<size_t>(width) + 68 + 3 * (static_cast<size_t>(width) + 16);
}

uint64_t motionSad8_c(const uint8_t* prev, ptrdiff_t prevStride, const uint8_t* cur,
                      ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                      int32_t end, int32_t* row) {
  return motionSad(prev, prevStride, cur, curStride, width, height, first, end, 8, row);
}

uint64_t motionSad16_c(const uint16_t* prev, ptrdiff_t prevStride, const uint16_t* cur,
                       ptrdiff_t curStride, int32_t width, int32_t height, int32_t first,
                       int32_t end, int bits, int32_t* row) {
  return motionSad(prev, prevStride, cur, curStride, width, height, first, end, bits, row);
}

void initMotionKernels(MotionKernels* kernels, unsigned flags) {
  // The C kernels go in first, so both pointers are set even where no vector level applies.
  kernels->sad8 = motionSad8_c;
  kernels->sad16 = motionSad16_c;
#ifdef YUVPSNR_X86_KERNELS
  initMotionKernelsX86(kernels, flags);
#else
  (void)flags;
#endif
}

MotionKernels activeMotionKernels() {
  MotionKernels kernels;
  initMotionKernels(&kernels, cpuFlags());
  return kernels;
}

double motionScore(uint64_t sad, const MotionConfig& config) {
  // libvmaf divides by the product in unsigned arithmetic, then multiplies
  // by its frame-rate weight.
  unsigned area = static_cast<unsigned>(config.width) * static_cast<unsigned>(config.height);
  double score = static_cast<double>(sad) / 256. / area * config.fpsWeight;
  // Written so that a score that is not a number also ends up as maxValue.
  return score < config.maxValue ? score : config.maxValue;
}

void motionStart(const MotionConfig& config, MotionState* state) {
  state->config = config;
  state->kernels = activeMotionKernels();
  // A count of zero also keeps an earlier run's leftover plane from being read: the first push
  // overwrites it before any SAD.
  state->framesSeen = 0;
  state->openMotion = 0;
}

template <typename Sample>
bool motionPushOriginal(MotionState* state, const PlaneView<Sample>& luma, MotionValue* out) {
  const MotionConfig& config = state->config;
  const bool defined = motionDefined(config);
  std::vector<Sample>& previous = previousOf<Sample>(state);
  const size_t area = static_cast<size_t>(config.width) * static_cast<size_t>(config.height);
  double motion = 0;
  // With forceZero or an undefined size the SAD is skipped and motion stays 0, but frames are
  // still counted and values still come out one frame late.
  if (defined && state->framesSeen > 0 && !config.forceZero)
    motion = motionScore(frameSad(state, luma), config);
  bool ready = false;
  if (state->framesSeen > 0) {
    // The open frame's motion2 is the smaller of its motion and this one's.
    out->frame = state->framesSeen - 1;
    out->motion = state->openMotion;
    // With motions 0, 5, 3, 4 for frames 0 to 3, the pushes of frames 1, 2 and 3 give motion2 of
    // 0, min(5, 3) = 3 and min(3, 4) = 3; the flush then gives frame 3 its own 4.
    out->motion2 = out->frame == 0 ? 0. : (state->openMotion < motion ? state->openMotion : motion);
    out->defined = defined;
    ready = true;
  }
  // Has to come after frameSad, which still reads the older plane from this buffer. Copying row by
  // row drops the source's stride padding.
  if (defined) {
    if (previous.size() != area) previous.resize(area);
    for (int32_t r = 0; r < config.height; ++r) {
      std::memcpy(previous.data() + static_cast<size_t>(r) * config.width,
                  luma.data + r * luma.stride, sizeof(Sample) * config.width);
    }
  }
  // Replaces the open motion only now that the previous frame's values have been written out.
  state->openMotion = motion;
  ++state->framesSeen;
  return ready;
}

bool motionFlush(MotionState* state, MotionValue* out) {
  if (state->framesSeen == 0) return false;
  out->frame = state->framesSeen - 1;
  out->motion = state->openMotion;
  // The last frame has no successor: its motion2 is its own motion.
  out->motion2 = out->frame == 0 ? 0. : state->openMotion;
  out->defined = motionDefined(state->config);
  // Resetting the count makes a second flush return false. Configuration, kernels and buffers
  // stay, so a new sequence could be pushed from frame 0.
  state->framesSeen = 0;
  state->openMotion = 0;
  return true;
}

// The template's body is visible only here, so the two sample types callers may link against are
// instantiated explicitly.
template bool motionPushOriginal<uint8_t>(MotionState*, const PlaneView<uint8_t>&, MotionValue*);
template bool motionPushOriginal<uint16_t>(MotionState*, const PlaneView<uint16_t>&, MotionValue*);
