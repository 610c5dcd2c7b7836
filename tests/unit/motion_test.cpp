// libvmaf's integer motion: every kernel level against the C reference
// (seeded planes, odd sizes, every tail, extremes), and motion / motion2 per
// frame against libvmaf's figures on sequences generated here, first and
// last frame rules included.
#include "measure/motion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "kernel_levels.h"

namespace {

// kAllUp and kAllDown put the largest difference everywhere, which takes the
// filtered sums to their bounds.
enum class Fill { kRandom, kNear, kMaxApart, kNearlyMaxApart, kEqual, kAllUp, kAllDown };

struct KernelCase {
  int32_t width, height;
  int bits;
  Fill fill;
};

template <typename Sample>
struct PlanePair {
  ptrdiff_t stride;
  std::vector<Sample> prev, cur;
};

template <typename Sample>
PlanePair<Sample> makePair(const KernelCase& c, std::mt19937* rng) {
  PlanePair<Sample> pair;
  pair.stride = c.width + 7;  // samples between rows that a kernel must not read
  const size_t size = static_cast<size_t>(pair.stride) * c.height;
  const uint32_t maxValue = (1u << c.bits) - 1;
  pair.prev.resize(size);
  pair.cur.resize(size);
  for (size_t i = 0; i < size; ++i) {
    uint32_t r = (*rng)();
    uint32_t p = r & maxValue, q = (r >> 16) & maxValue;
    switch (c.fill) {
      case Fill::kRandom:
        break;
      case Fill::kNear:
        q = std::min<uint32_t>(maxValue, p + ((r >> 28) & 3));
        break;
      case Fill::kMaxApart:  // blocks of maximum difference of either sign
        p = ((i / 5) & 1) ? maxValue : 0;
        q = maxValue - p;
        break;
      case Fill::kNearlyMaxApart:
        p = maxValue - ((r >> 3) & 1);
        q = (r >> 7) & 1;
        if ((r >> 11) & 1) std::swap(p, q);
        break;
      case Fill::kEqual:
        q = p;
        break;
      case Fill::kAllUp:
        p = maxValue;
        q = 0;
        break;
      case Fill::kAllDown:
        p = 0;
        q = maxValue;
        break;
    }
    pair.prev[i] = static_cast<Sample>(p);
    pair.cur[i] = static_cast<Sample>(q);
  }
  return pair;
}

uint64_t runSad(const MotionKernels& k, const PlanePair<uint8_t>& pair, const KernelCase& c,
                int32_t* row) {
  return k.sad8(pair.prev.data(), pair.stride, pair.cur.data(), pair.stride, c.width, c.height, 0,
                c.height, row);
}
uint64_t runSad(const MotionKernels& k, const PlanePair<uint16_t>& pair, const KernelCase& c,
                int32_t* row) {
  return k.sad16(pair.prev.data(), pair.stride, pair.cur.data(), pair.stride, c.width, c.height, 0,
                 c.height, c.bits, row);
}

template <typename Sample>
void checkLevels(const KernelCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  PlanePair<Sample> pair = makePair<Sample>(c, &rng);
  MotionKernels reference;
  initMotionKernels(&reference, 0);
  std::vector<int32_t> row(motionRowLength(c.width), 0x5a5a5a5a);
  const uint64_t expected = runSad(reference, pair, c, row.data());
  if (c.fill == Fill::kEqual) {
    EXPECT_EQ(expected, 0u);
  }
  for (const KernelLevel& level : kernelLevels()) {
    MotionKernels kernels;
    initMotionKernels(&kernels, level.flags);
    std::fill(row.begin(), row.end(), -1);
    EXPECT_EQ(runSad(kernels, pair, c, row.data()), expected)
        << level.name << " " << c.width << "x" << c.height << " bits " << c.bits << " fill "
        << static_cast<int>(c.fill) << " seed " << seed;
  }
}

TEST(MotionKernels, EveryLevelMatchesC) {
  const int32_t sizes[][2] = {{3, 3},  {4, 5},  {5, 3},   {7, 9},   {15, 4},  {16, 3},
                              {17, 6}, {31, 5}, {32, 4},  {33, 7},  {47, 3},  {63, 5},
                              {64, 3}, {65, 4}, {97, 11}, {130, 6}, {352, 5}, {1921, 3}};
  const int bitDepths[] = {8, 9, 10, 12, 14, 15, 16};
  const Fill fills[] = {Fill::kRandom, Fill::kNear,  Fill::kMaxApart, Fill::kNearlyMaxApart,
                        Fill::kEqual,  Fill::kAllUp, Fill::kAllDown};
  uint32_t seed = 20;
  for (const auto& size : sizes) {
    for (int bits : bitDepths) {
      for (Fill fill : fills) {
        KernelCase c{size[0], size[1], bits, fill};
        ++seed;
        if (bits == 8) {
          checkLevels<uint8_t>(c, seed);
        } else {
          checkLevels<uint16_t>(c, seed);
        }
      }
    }
  }
}

// The SAD of rows [first, end): the plane's is the sum of any split's, at
// every level (the stripes of a frame mirror at the plane's edges, not at
// their own).
template <typename Sample>
void checkSplits(const KernelCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  PlanePair<Sample> pair = makePair<Sample>(c, &rng);
  std::vector<int32_t> row(motionRowLength(c.width));
  auto sad = [&](const MotionKernels& k, int32_t first, int32_t end) {
    if constexpr (sizeof(Sample) == 1)
      return k.sad8(pair.prev.data(), pair.stride, pair.cur.data(), pair.stride, c.width, c.height,
                    first, end, row.data());
    else
      return k.sad16(pair.prev.data(), pair.stride, pair.cur.data(), pair.stride, c.width, c.height,
                     first, end, c.bits, row.data());
  };
  MotionKernels reference;
  initMotionKernels(&reference, 0);
  const uint64_t whole = sad(reference, 0, c.height);
  for (const KernelLevel& level : kernelLevels()) {
    MotionKernels kernels;
    initMotionKernels(&kernels, level.flags);
    for (int32_t split = 0; split <= c.height; ++split) {
      for (int32_t second = split; second <= c.height; second += 3) {
        const uint64_t parts =
            sad(kernels, 0, split) + sad(kernels, split, second) + sad(kernels, second, c.height);
        EXPECT_EQ(parts, whole) << level.name << " " << c.width << "x" << c.height << " bits "
                                << c.bits << " split at " << split << " and " << second;
      }
    }
  }
}

TEST(MotionKernels, StripesOfRowsAddUpToThePlane) {
  const KernelCase cases[] = {
      {17, 3, 8, Fill::kRandom},    {33, 7, 8, Fill::kMaxApart},        {19, 9, 10, Fill::kRandom},
      {40, 11, 12, Fill::kNear},    {21, 8, 14, Fill::kAllUp},          {35, 10, 15, Fill::kRandom},
      {16, 12, 16, Fill::kAllDown}, {67, 6, 16, Fill::kNearlyMaxApart},
  };
  uint32_t seed = 700;
  for (const KernelCase& c : cases) {
    if (c.bits == 8)
      checkSplits<uint8_t>(c, ++seed);
    else
      checkSplits<uint16_t>(c, ++seed);
  }
}

// The blur of a single differing sample in the middle of a flat 5x5 plane,
// written out. The mirror folds each outer tap back onto the sample from the
// far side, so the edge rows and columns weigh it by two outer taps; each
// pass rounds by adding half and shifting (a floor, so the two signs of the
// difference give different sums).
TEST(MotionKernels, SingleSampleByHand) {
  const int64_t weight[5] = {2 * 3571, 16004, 26386, 16004, 2 * 3571};
  for (int sign : {1, -1}) {
    std::vector<uint8_t> prev(25, 100), cur(25, 100);
    (sign > 0 ? prev : cur)[2 * 5 + 2] = 200;
    uint64_t expected = 0;
    for (int i = 0; i < 5; ++i) {
      int64_t y = (weight[i] * 100 * sign + 128) >> 8;
      for (int j = 0; j < 5; ++j) expected += std::llabs((weight[j] * y + 32768) >> 16);
    }
    for (const KernelLevel& level : kernelLevels()) {
      MotionKernels kernels;
      initMotionKernels(&kernels, level.flags);
      std::vector<int32_t> row(motionRowLength(5));
      EXPECT_EQ(kernels.sad8(prev.data(), 5, cur.data(), 5, 5, 5, 0, 5, row.data()), expected)
          << level.name << " sign " << sign;
      std::vector<uint16_t> prev16(prev.begin(), prev.end()), cur16(cur.begin(), cur.end());
      for (uint16_t& v : prev16) v = static_cast<uint16_t>(v << 2);
      for (uint16_t& v : cur16) v = static_cast<uint16_t>(v << 2);
      EXPECT_EQ(kernels.sad16(prev16.data(), 5, cur16.data(), 5, 5, 5, 0, 5, 10, row.data()),
                expected)
          << level.name << " sign " << sign << " 10 bits";
    }
  }
}

// Fixture sequences: a texture drifting by a few samples a frame with seeded
// noise, chroma flat. The same bytes are written to disk by the disabled test
// WriteFixtures below, which is how libvmaf's figures were taken.
struct Sequence {
  const char* name;
  int32_t width, height;
  int bits;
  int frames;
};

const Sequence kSequences[] = {
    {"motion8_37x23", 37, 23, 8, 7},   {"motion10_33x19", 33, 19, 10, 5},
    {"motion12_20x13", 20, 13, 12, 4}, {"motion16_18x11", 18, 11, 16, 3},
    {"motion8_one", 21, 9, 8, 1},      {"motion8_two", 21, 9, 8, 2},
};

uint32_t nextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Luma of frame t; in 16-bit little-endian storage above 8 bits.
std::vector<uint16_t> fixtureLuma(const Sequence& s, int t) {
  std::vector<uint16_t> luma(static_cast<size_t>(s.width) * s.height);
  const uint32_t maxValue = (1u << s.bits) - 1;
  uint32_t state = 0x9e3779b9u ^ static_cast<uint32_t>(t * 7919 + s.width * 31 + s.bits);
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      uint32_t pattern = (((x + 2 * t) * 13) ^ ((y + t) * 29)) & 255;
      uint32_t noise = nextRandom(&state) % 24;
      uint32_t value =
          ((pattern + noise) << (s.bits - 8)) + (nextRandom(&state) & ((1u << (s.bits - 8)) - 1));
      luma[static_cast<size_t>(y) * s.width + x] = static_cast<uint16_t>(std::min(value, maxValue));
    }
  }
  return luma;
}

std::vector<MotionValue> measureSequence(const Sequence& s, MotionConfig config = {}) {
  config.width = s.width;
  config.height = s.height;
  config.bits = s.bits;
  MotionState state;
  motionStart(config, &state);
  std::vector<MotionValue> values;
  MotionValue value;
  for (int t = 0; t < s.frames; ++t) {
    std::vector<uint16_t> luma = fixtureLuma(s, t);
    bool ready;
    if (s.bits == 8) {
      std::vector<uint8_t> bytes(luma.begin(), luma.end());
      ready = motionPushOriginal(
          &state, PlaneView<uint8_t>{bytes.data(), s.width, s.width, s.height}, &value);
    } else {
      ready = motionPushOriginal(
          &state, PlaneView<uint16_t>{luma.data(), s.width, s.width, s.height}, &value);
    }
    EXPECT_EQ(ready, t > 0);
    if (ready) {
      EXPECT_EQ(value.frame, t - 1);
      values.push_back(value);
    }
  }
  EXPECT_TRUE(motionFlush(&state, &value));
  values.push_back(value);
  EXPECT_FALSE(motionFlush(&state, &value));
  return values;
}

std::string sixDecimals(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

// libvmaf f85a8536, `vmaf -r NAME.yuv -d NAME.yuv --width W --height H
// --pixel_format 444 --bitdepth B --feature motion --no_prediction --threads 1
// --json -o out.json`, frames[].metrics.VMAF_integer_feature_motion_sad_score
// (the motion) and integer_motion2, on the files WriteFixtures writes.
struct Expected {
  const char* name;
  std::vector<const char*> motion, motion2;
};

const Expected kExpected[] = {
#include "motion_expected.inc"
};

TEST(Motion, MatchesLibvmafPerFrame) {
  for (const Expected& e : kExpected) {
    const Sequence* s = nullptr;
    for (const Sequence& candidate : kSequences)
      if (std::string(candidate.name) == e.name) s = &candidate;
    ASSERT_NE(s, nullptr) << e.name;
    for (const KernelLevel& level : kernelLevels()) {
      setCpuMask(level.flags);
      std::vector<MotionValue> values = measureSequence(*s);
      ASSERT_EQ(values.size(), e.motion2.size()) << e.name;
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(values[i].defined);
        EXPECT_EQ(values[i].frame, static_cast<int64_t>(i));
        EXPECT_EQ(sixDecimals(values[i].motion), e.motion[i]) << e.name << " frame " << i;
        EXPECT_EQ(sixDecimals(values[i].motion2), e.motion2[i]) << e.name << " frame " << i;
      }
    }
    setCpuMask(~0u);
  }
}

// A frame's stripes run on the task pool: every value is the same on any
// number of threads, with stripe edges inside, at and past the plane's
// rows (kMotionStripeRows of them a stripe).
TEST(Motion, SameValuesOnAnyNumberOfThreads) {
  static_assert(kMotionStripeRows == 64, "the heights below straddle stripes of 64 rows");
  const Sequence sequences[] = {
      {"3x3", 3, 3, 8, 3},      {"9x63", 9, 63, 10, 3},    {"7x64", 7, 64, 12, 3},
      {"11x65", 11, 65, 16, 3}, {"6x66", 6, 66, 8, 3},     {"13x129", 13, 129, 15, 3},
      {"5x200", 5, 200, 10, 4}, {"20x127", 20, 127, 8, 3},
  };
  for (const Sequence& s : sequences) {
    setTaskThreads(1);
    const std::vector<MotionValue> one = measureSequence(s);
    for (int threads : {2, 3, 7}) {
      setTaskThreads(threads);
      const std::vector<MotionValue> many = measureSequence(s);
      ASSERT_EQ(many.size(), one.size()) << s.name;
      for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(many[i].motion, one[i].motion) << s.name << " frame " << i << ", " << threads;
        EXPECT_EQ(many[i].motion2, one[i].motion2) << s.name << " frame " << i << ", " << threads;
      }
    }
  }
  setTaskThreads(1);
}

TEST(Motion, FirstAndLastFrameRules) {
  // Frame 0 has motion and motion2 0; frame i's motion2 is the smaller
  // of motion i and i + 1; the last frame keeps its own motion.
  const Sequence s = kSequences[0];
  std::vector<MotionValue> values = measureSequence(s);
  ASSERT_EQ(values.size(), static_cast<size_t>(s.frames));
  EXPECT_EQ(values[0].motion, 0.);
  EXPECT_EQ(values[0].motion2, 0.);
  for (size_t i = 1; i + 1 < values.size(); ++i)
    EXPECT_EQ(values[i].motion2, std::min(values[i].motion, values[i + 1].motion));
  EXPECT_EQ(values.back().motion2, values.back().motion);
}

TEST(Motion, TooSmallIsUndefined) {
  MotionState state;
  motionStart({2, 9, 8}, &state);
  std::vector<uint8_t> plane(18, 7);
  MotionValue value;
  EXPECT_FALSE(motionPushOriginal(&state, PlaneView<uint8_t>{plane.data(), 2, 2, 9}, &value));
  EXPECT_TRUE(motionPushOriginal(&state, PlaneView<uint8_t>{plane.data(), 2, 2, 9}, &value));
  EXPECT_FALSE(value.defined);
  EXPECT_TRUE(motionFlush(&state, &value));
  EXPECT_FALSE(value.defined);
}

TEST(Motion, ScoreIsCapped) {
  MotionConfig config{3, 4, 8};
  EXPECT_EQ(motionScore(256u * 12, config), 1.0);
  EXPECT_EQ(motionScore(~uint64_t{0}, config), 10000.0);
  config.fpsWeight = 2.5;
  EXPECT_EQ(motionScore(256u * 12, config), 2.5);
  config.maxValue = 2.0;
  EXPECT_EQ(motionScore(256u * 12, config), 2.0);
}

// libvmaf f85a8536, as above with --feature
// motion=motion_fps_weight=1.3:motion_max_val=44: the weight, then the cap,
// and motion2 taken from the weighted, capped figures.
TEST(Motion, WeightAndCapMatchLibvmaf) {
  const Expected expected[] = {
      {"motion8_37x23",
       {"0.000000", "43.588161", "44.000000", "44.000000", "44.000000", "44.000000", "44.000000"},
       {"0.000000", "43.588161", "44.000000", "44.000000", "44.000000", "44.000000", "44.000000"}},
      {"motion10_33x19",
       {"0.000000", "44.000000", "44.000000", "43.951593", "44.000000"},
       {"0.000000", "44.000000", "43.951593", "43.951593", "44.000000"}},
  };
  MotionConfig options;
  options.fpsWeight = 1.3;
  options.maxValue = 44;
  for (const Expected& e : expected) {
    const Sequence* s = nullptr;
    for (const Sequence& candidate : kSequences)
      if (std::string(candidate.name) == e.name) s = &candidate;
    ASSERT_NE(s, nullptr) << e.name;
    std::vector<MotionValue> values = measureSequence(*s, options);
    ASSERT_EQ(values.size(), e.motion2.size()) << e.name;
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(sixDecimals(values[i].motion), e.motion[i]) << e.name << " frame " << i;
      EXPECT_EQ(sixDecimals(values[i].motion2), e.motion2[i]) << e.name << " frame " << i;
    }
  }
}

// motion_force_zero: every frame's motion and motion2 are 0 (libvmaf writes
// 0 without looking at the frames).
TEST(Motion, ForceZero) {
  MotionConfig options;
  options.forceZero = true;
  for (const MotionValue& value : measureSequence(kSequences[0], options)) {
    EXPECT_TRUE(value.defined);
    EXPECT_EQ(value.motion, 0.);
    EXPECT_EQ(value.motion2, 0.);
  }
}

// Writes the fixture sequences as raw 4:4:4 files (chroma at mid grey) into
// $MOTION_FIXTURE_DIR, for taking libvmaf's figures:
//   MOTION_FIXTURE_DIR=/tmp/fx unit_tests --gtest_also_run_disabled_tests
//     --gtest_filter=Motion.DISABLED_WriteFixtures
TEST(Motion, DISABLED_WriteFixtures) {
  const char* dir = std::getenv("MOTION_FIXTURE_DIR");
  ASSERT_NE(dir, nullptr);
  for (const Sequence& s : kSequences) {
    std::ofstream out(std::string(dir) + "/" + s.name + ".yuv", std::ios::binary);
    // 4:4:4, as libvmaf's raw reader rounds odd chroma sizes down.
    const size_t chroma = static_cast<size_t>(s.width) * s.height * 2;
    const uint16_t grey = static_cast<uint16_t>(1u << (s.bits - 1));
    for (int t = 0; t < s.frames; ++t) {
      std::vector<uint16_t> samples = fixtureLuma(s, t);
      samples.insert(samples.end(), chroma, grey);
      for (uint16_t v : samples) {
        out.put(static_cast<char>(v & 255));
        if (s.bits > 8) out.put(static_cast<char>(v >> 8));
      }
    }
    ASSERT_TRUE(out.good());
  }
}

}  // namespace
