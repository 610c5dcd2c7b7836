/*
 * Tests a banding index measured on synthetic frames. One table of recorded libvmaf figures ties
 * the results to an outside reference; most of the other tests then demand exact equality between
 * ways of computing the same thing: CPU levels, thread counts, fresh and reused scratch, fast and
 * ordered pooling. The path under test has a fixed order: a state is prepared from size and bit
 * depth, a scratch is built from that state and a set of kernels, and both go into the measuring
 * call with a view of the luma plane. Kernels are also compared one by one with their C versions
 * on random rows, which places a mismatch more closely than a whole-frame figure can. The thread
 * count is shared by the whole process, so the test that changes it sets it back to one.
 */
#include "measure/cambi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "cambi_fixtures.h"

namespace {

using namespace cambi_fixtures;

// Builds state and scratch anew on each call, so a figure from here cannot depend on earlier
// frames. That makes it the yardstick for the scratch reuse test. Flags of 0 select the C kernels.
CambiResult measureFixture(const Fixture& f, unsigned flags) {
  const std::vector<uint16_t> luma = fixtureLuma(f);
  const CambiState state = prepareCambi(CambiConfig{f.width, f.height, f.bits});
  CambiScratch scratch = makeCambiScratch(state, initCambiKernels(flags));
  if (f.bits == 8) {
    // Fixtures come as 16-bit samples whatever their depth. At 8 bits they are narrowed first, so
    // that the 8-bit input path is the one measured.
    std::vector<uint8_t> bytes(luma.begin(), luma.end());
    return measureCambi(state, PlaneView<uint8_t>{bytes.data(), f.width, f.width, f.height},
                        &scratch);
  }
  return measureCambi(state, PlaneView<uint16_t>{luma.data(), f.width, f.width, f.height},
                      &scratch);
}

// Figures of libvmaf v3.x at commit f85a853, its `vmaf` tool:
//   vmaf -r F.y4m -d F.y4m --feature cambi -n --json
// on each fixture written as 4:4:4 Y4M with mid-grey chroma (the WriteFixtures
// test below writes them), as printed (six decimals). The stripes' second
// scale pools 311040 values from just below 1 to about 1000, whose sum
// passes 2^28: past 2^53 units of the smallest one's last place, so its sum
// takes libvmaf's selection order there.
struct Expected {
  // The name is also the stem of the file that the writing test creates, so it has to be unique in
  // the table and valid in a path.
  Fixture fixture;
  double cambi;
};

// The rows cover 8, 10 and 12 bits and mostly odd sizes, where halving has to round and vector
// loops leave a tail. Changing a pattern, size, depth or last number changes the luma or its
// measurement, so the figure beside it must then be measured again.
const Expected kLibvmafFigures[] = {
    {{"banded8_321x243", Pattern::kBandedRamp, 321, 243, 8, 1}, 22.989848},
    {{"noisy8_321x243", Pattern::kNoisyRamp, 321, 243, 8, 2}, 7.963265},
    {{"mixed8_401x233", Pattern::kBandsAndNoise, 401, 233, 8, 3}, 12.915633},
    {{"mixed8_135x251", Pattern::kBandsAndNoise, 135, 251, 8, 4}, 9.837105},
    {{"banded10_321x243", Pattern::kBandedRamp, 321, 243, 10, 5}, 6.090790},
    {{"noisy10_321x243", Pattern::kNoisyRamp, 321, 243, 10, 6}, 7.225458},
    {{"mixed10_401x233", Pattern::kBandsAndNoise, 401, 233, 10, 7}, 6.634157},
    {{"mixed12_301x221", Pattern::kBandsAndNoise, 301, 221, 12, 8}, 7.204361},
    {{"banded8_1920x1080", Pattern::kBandedRamp, 1920, 1080, 8, 9}, 22.175740},
    {{"mixed10_1281x719", Pattern::kBandsAndNoise, 1281, 719, 10, 10}, 4.594180},
    {{"stripes8_1920x1080", Pattern::kStripesAndDots, 1920, 1080, 8, 13}, 29.163721},
};

TEST(Cambi, MatchesLibvmafOnTheFixtures) {
  for (const Expected& e : kLibvmafFigures) {
    const CambiResult result = measureFixture(e.fixture, detectedCpuFlags());
    ASSERT_TRUE(result.defined) << e.fixture.name;
    // The figures carry six decimals, so the true value may lie half a unit of the sixth to either
    // side: 22.989848 stands for 22.9898475 to 22.9898485. A tighter tolerance would fail on
    // rounding alone.
    EXPECT_NEAR(result.value, e.cambi, 5e-7) << e.fixture.name;
  }
}

// Compares doubles with exact equality, not a tolerance. A kernel that adds floats in another
// order must therefore still reach the same bits, or pooling and kernels no longer agree between
// machines.
TEST(Cambi, EveryLevelGivesTheCFigureBitForBit) {
  const unsigned detected = detectedCpuFlags();
  for (const Expected& e : kLibvmafFigures) {
    const CambiResult reference = measureFixture(e.fixture, 0);
    for (unsigned flags = 1; flags <= detected; ++flags) {
      // Keeps the combinations made only of detected bits. With detected = 5 (binary 101) the loop
      // measures 1, 4 and 5 and skips 2 and 3, which would call for instructions the CPU lacks.
      // With nothing detected the loop body never runs.
      if ((flags & ~detected) != 0) continue;
      const CambiResult result = measureFixture(e.fixture, flags);
      EXPECT_EQ(result.value, reference.value) << e.fixture.name << " " << cpuLevelName(flags);
    }
  }
}

TEST(Cambi, StateFollowsLibvmafsDefaults) {
  const CambiState hd = prepareCambi(CambiConfig{1920, 1080, 8});
  ASSERT_TRUE(hd.defined);
  EXPECT_EQ(hd.windowSize, 33);     // ((65·3000)/375) >> 4 = 32, made odd
  EXPECT_EQ(hd.maskThreshold, 21);  // (49 + 3(ceil log2(30·16) − 11) − 1) / 2
  // The pooled share is 0.6 of the samples: 0.6 · 1920 · 1080 = 1244160.
  EXPECT_EQ(hd.topk[0], 1244160);
  EXPECT_EQ(hd.scaleWidth[4], 120);
  // Halving rounds up: 1080, 540, 270, 135, then 68 where plain division would give 67.
  EXPECT_EQ(hd.scaleHeight[4], 68);
  // Visibility thresholds of contrasts 1..4 at 10 bits, BT.1886, tvi 0.019.
  EXPECT_EQ(hd.tvi[0], 178);
  // Neighbouring thresholds lie 127 apart here: 178, 305, 432, 559. They are compared as exact
  // integers because a shift by one would move samples in or out of a contrast.
  EXPECT_EQ(hd.tvi[1], 305);
  EXPECT_EQ(hd.tvi[2], 432);
  EXPECT_EQ(hd.tvi[3], 559);
  EXPECT_EQ(hd.bandSize, 564);

  const CambiState uhd = prepareCambi(CambiConfig{3840, 2160, 10});
  ASSERT_TRUE(uhd.defined);
  // By the formula above, (65·6000)/375 = 1040 and 1040 >> 4 = 65, which is odd already and stays
  // as it is. Its square, 4225, still fits the reciprocal table.
  EXPECT_EQ(uhd.windowSize, 65);
  // The larger frame raises the logarithm to 11, so its correction term vanishes and (49 − 1) / 2
  // = 24 remains.
  EXPECT_EQ(uhd.maskThreshold, 24);

  struct Refused {
    CambiConfig config;
    const char* why;
  };
  // Each row breaks a different limit, apart from the first two, which share one. For 4096x2160,
  // (65·6256)/375 = 1084 and 1084 >> 4 = 67, one odd size beyond the accepted 65.
  const Refused refused[] = {
      {{215, 215, 8}, "both sides below 216"},
      {{67, 45, 8}, "both sides below 216"},
      {{4096, 2160, 8}, "window 67: 67² passes the reciprocal table"},
      {{1920, 12, 8}, "the window is higher than the scales"},
      {{320, 240, 7}, "bit depth"},
  };
  for (const Refused& r : refused) {
    const CambiState state = prepareCambi(r.config);
    EXPECT_FALSE(state.defined) << r.why;
    // A refused state must still pass through scratch creation and measuring, and come out as an
    // undefined result. Callers may thus look at the result alone without checking the state
    // first.
    CambiScratch scratch = makeCambiScratch(state, initCambiKernels(0));
    std::vector<uint8_t> plane(static_cast<size_t>(r.config.width) * r.config.height, 50);
    EXPECT_FALSE(measureCambi(state,
                              PlaneView<uint8_t>{plane.data(), r.config.width, r.config.width,
                                                 r.config.height},
                              &scratch)
                     .defined)
        << r.why;
  }
  // One side of 216 is enough, even with the other at 20: the window is then (65·236)/375 = 40, 40
  // >> 4 = 2, made odd as 3.
  EXPECT_TRUE(prepareCambi(CambiConfig{216, 20, 8}).defined);
  // The same limit met by the height instead of the width.
  EXPECT_TRUE(prepareCambi(CambiConfig{135, 251, 8}).defined);
}

TEST(Cambi, ReciprocalsAreLibvmafsNineDigitTable) {
  const float* table = cambiReciprocals();
  // Entry 0 is zero and not infinity, so a product of zero counts looked up with a total of zero
  // gives 0, where 0 · infinity would give NaN.
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[1], 1.0f);
  EXPECT_EQ(table[2], 0.5f);
  int differing = 0;
  for (int i = 1; i < kCambiReciprocals; ++i) {
    if (table[i] != 1.0f / static_cast<float>(i)) ++differing;
    EXPECT_NEAR(table[i], 1.0 / i, 1e-7 / i) << i;
  }
  // Pins the table as it is: 42 entries differ from the correctly rounded float of 1/i. Filling it
  // by division would look equivalent but shift results in their last bits, and the exact
  // comparisons elsewhere would not show it, since both sides read the same table.
  EXPECT_EQ(differing, 42);
}

TEST(Cambi, FlatFramesShowNoBanding) {
  // One value everywhere: no contrast to count.
  const CambiState state = prepareCambi(CambiConfig{300, 220, 8});
  CambiScratch scratch = makeCambiScratch(state, activeCambiKernels());
  std::vector<uint8_t> plane(300 * 220, 77);
  const CambiResult result =
      measureCambi(state, PlaneView<uint8_t>{plane.data(), 300, 300, 220}, &scratch);
  // Zero is a real measurement here and has to be told apart from a refused frame, so the flag is
  // checked before the value.
  ASSERT_TRUE(result.defined);
  EXPECT_EQ(result.value, 0.0);
}

TEST(Cambi, ScratchIsReusedFrameAfterFrame) {
  // A second frame through the same scratch gives what a fresh one gives.
  const Fixture a{"a", Pattern::kBandsAndNoise, 257, 219, 8, 11};
  const Fixture b{"b", Pattern::kBandedRamp, 257, 219, 8, 12};
  const CambiState state = prepareCambi(CambiConfig{257, 219, 8});
  CambiScratch scratch = makeCambiScratch(state, activeCambiKernels());
  const std::vector<uint16_t> lumaA = fixtureLuma(a), lumaB = fixtureLuma(b);
  std::vector<uint8_t> bytesA(lumaA.begin(), lumaA.end()), bytesB(lumaB.begin(), lumaB.end());
  // The result is dropped on purpose: this call is there to leave the scratch used. Both frames
  // share one size because the scratch is built for one state.
  measureCambi(state, PlaneView<uint8_t>{bytesA.data(), 257, 257, 219}, &scratch);
  const CambiResult second =
      measureCambi(state, PlaneView<uint8_t>{bytesB.data(), 257, 257, 219}, &scratch);
  // The reused scratch ran with the active kernels and the fresh one with the detected flags, so
  // this equality also leans on the levels agreeing bit for bit.
  EXPECT_EQ(second.value, measureFixture(b, detectedCpuFlags()).value);
  // Every sample a band puts into its histograms it takes out again.
  for (const std::vector<CambiBand>& bands : scratch.bands)
    for (const CambiBand& band : bands)
      EXPECT_EQ(std::count(band.histogram.begin(), band.histogram.end(), 0),
                static_cast<std::ptrdiff_t>(band.histogram.size()));
}

// Stripes and bands of rows go to the task pool, laid out for the thread
// count: every count gives the one-thread index, bit for bit, on frames of
// a single stripe (20 rows), narrow ones (135 wide), odd sizes and every
// depth, with a scratch kept across frames and counts.
TEST(Cambi, EveryThreadCountGivesTheOneThreadIndex) {
  const Fixture fixtures[] = {
      {"banded8_321x243", Pattern::kBandedRamp, 321, 243, 8, 21},
      {"mixed8_135x251", Pattern::kBandsAndNoise, 135, 251, 8, 22},
      {"noisy8_216x20", Pattern::kNoisyRamp, 216, 20, 8, 23},
      {"mixed10_401x233", Pattern::kBandsAndNoise, 401, 233, 10, 24},
      {"mixed12_301x221", Pattern::kBandsAndNoise, 301, 221, 12, 25},
      {"stripes8_1023x577", Pattern::kStripesAndDots, 1023, 577, 8, 26},
      {"stripes10_1920x1080", Pattern::kStripesAndDots, 1920, 1080, 10, 27},
  };
  for (const Fixture& f : fixtures) {
    const CambiState state = prepareCambi(CambiConfig{f.width, f.height, f.bits});
    ASSERT_TRUE(state.defined) << f.name;
    const std::vector<uint16_t> luma = fixtureLuma(f);
    // Filled at any depth but read only at 8 bits. For deeper fixtures the narrowing drops high
    // bits, and the lambda below takes the 16-bit samples instead.
    const std::vector<uint8_t> bytes(luma.begin(), luma.end());
    CambiScratch kept = makeCambiScratch(state, activeCambiKernels());
    const auto measure = [&](CambiScratch* scratch) {
      if (f.bits == 8)
        return measureCambi(state, PlaneView<uint8_t>{bytes.data(), f.width, f.width, f.height},
                            scratch);
      return measureCambi(state, PlaneView<uint16_t>{luma.data(), f.width, f.width, f.height},
                          scratch);
    };
    setTaskThreads(1);
    const CambiResult reference = measure(&kept);
    ASSERT_TRUE(reference.defined) << f.name;
    // The list ends with 1 so that the kept scratch also goes back from seven threads to one, not
    // just upwards.
    for (int threads : {2, 3, 7, 1}) {
      setTaskThreads(threads);
      // Made after the thread count is set, so a layout chosen at creation and one left from
      // another count are both put to the test.
      CambiScratch fresh = makeCambiScratch(state, activeCambiKernels());
      EXPECT_EQ(measure(&fresh).value, reference.value) << f.name << " threads " << threads;
      EXPECT_EQ(measure(&kept).value, reference.value) << f.name << " threads " << threads;
      // The second run follows a frame with the same thread count, while the first followed a
      // change of count. Leftovers from either kind of predecessor would show.
      EXPECT_EQ(measure(&kept).value, reference.value) << f.name << " threads " << threads;
    }
  }
  // The setting outlives this test, and later tests in the same process would otherwise run with
  // whatever count came last.
  setTaskThreads(1);
}

// Pooling: the exact sum in any order against libvmaf's selection order.
TEST(Cambi, TopkMeanIsLibvmafsSelectionAndSum) {
  Lcg random(99);
  const float* reciprocals = cambiReciprocals();
  struct Case {
    int64_t count;
    double share;  // of nonzero values
    int maxCount;  // histogram counts behind each value
  };
  // Counts run from a single value to 300000, with sparse and dense rows. The large dense ones
  // give long sums, where the order of adding would show first if the sum were not exact.
  const Case cases[] = {{1, 1.0, 5},      {2, 0.5, 5},        {1000, 0.3, 40},    {4097, 0.9, 1000},
                        {70001, 0.1, 60}, {70001, 1.0, 2000}, {300000, 1.0, 4000}};
  for (const Case& c : cases) {
    std::vector<float> values(static_cast<size_t>(c.count));
    for (float& v : values) {
      // With a share of 0.3, draws from 300 to 999 become zero, which leaves about three values in
      // ten. With a share of 1.0 no draw reaches 1000 and none is zeroed.
      if (random.range(1000) >= c.share * 1000) {
        v = 0.0f;
        continue;
      }
      const int p0 = 1 + random.range(c.maxCount), p = 1 + random.range(c.maxCount);
      // Keeps the index inside the table. With maxCount 4000 the two counts can add up to 8000,
      // past the table's end, which lies below 67² = 4489.
      const int total = p0 + p < kCambiReciprocals ? p0 + p : kCambiReciprocals - 1;
      // Gives values of the shape contrast · p0 · p / (p0 + p): contrast 2 with counts 3 and 6
      // gives 36 / 9 = 4. The largest product, 4 · 4000 · 4000 = 64000000, fits an int but exceeds
      // 24 bits, so the cast to float may round.
      v = static_cast<float>((1 + random.range(4)) * p0 * p) * reciprocals[total];
    }
    for (int64_t topk :
         {int64_t{1}, c.count / 2 + 1, static_cast<int64_t>(0.6 * c.count), c.count}) {
      // Needed for a count of 1, where 0.6 · 1 truncates to 0 and the mean would have nothing to
      // divide by.
      if (topk < 1) topk = 1;
      // The ordered version rearranges its input, and b is read again below in that new order.
      // Each call therefore works on its own copy, and values stays intact for the next topk.
      std::vector<float> b = values;
      const double ordered = cambiTopkMeanInOrder(b.data(), c.count, topk);
      for (unsigned flags : {0u, detectedCpuFlags()}) {
        std::vector<float> a = values;
        CambiPoolScratch scratch;
        const double fast =
            cambiTopkMean(initCambiKernels(flags), a.data(), c.count, topk, nullptr, &scratch);
        EXPECT_EQ(fast, ordered) << c.count << " " << topk << " " << cpuLevelName(flags);
      }
      // The selection puts the topk largest first.
      for (int64_t i = topk; i < c.count && i < topk + 50; ++i) EXPECT_LE(b[i], b[topk - 1]);
    }
  }
}

// Kernels: every level the CPU has against the C versions, on random rows.
std::vector<unsigned> levelsToCompare() {
  // Level 0 is left out because it is the reference. On a CPU with no detected flags the list
  // stays empty and the kernel test compares nothing.
  std::vector<unsigned> levels;
  const unsigned detected = detectedCpuFlags();
  for (unsigned flags = 1; flags <= detected; ++flags) {
    if ((flags & ~detected) == 0) levels.push_back(flags);
  }
  return levels;
}

// Both sides get the same input and outputs filled with the same marker, and whole buffers are
// compared, not just the first width entries. A vector kernel that spills past the row is caught
// unless it leaves the same bytes there as the C version.
TEST(CambiKernels, EveryLevelMatchesC) {
  const CambiKernels c = initCambiKernels(0);
  const CambiState state = prepareCambi(CambiConfig{1920, 1080, 8});
  CambiContrastTables tables;
  tables.reciprocals = cambiReciprocals();
  std::copy(state.tvi, state.tvi + kCambiContrasts, tables.tvi);
  tables.bandSize = state.bandSize;
  Lcg random(7);
  const std::vector<unsigned> levels = levelsToCompare();
  // Stops the test from passing without having compared anything on a machine that has AVX2.
  EXPECT_FALSE(levels.empty() && (detectedCpuFlags() & kCpuAvx2) != 0);
  for (unsigned flags : levels) {
    const CambiKernels k = initCambiKernels(flags);
    const char* level = cpuLevelName(flags);
    // Widths sit on and around multiples of 16 and 32, so full vectors, tails and rows shorter
    // than one vector all occur.
    for (int32_t width : {1, 2, 3, 15, 16, 17, 31, 33, 64, 95, 250}) {
      // The extra 128 entries give vector loads and stores room past the row's end.
      const size_t room = static_cast<size_t>(width) + 128;
      // Samples from a few values, so that equal neighbours are common.
      for (int spread : {2, 6, 600}) {
        std::vector<uint8_t> row8(room), below8(room);
        std::vector<uint16_t> row(room), below(room), third(room);
        for (size_t i = 0; i < room; ++i) {
          // At spread 600 the draw is capped at 256 values, and 100 + 255 = 355 wraps to 99, so
          // the full byte range can occur.
          row8[i] = static_cast<uint8_t>(100 + random.range(spread < 256 ? spread : 256));
          below8[i] = static_cast<uint8_t>(100 + random.range(spread < 256 ? spread : 256));
          // Small spreads stay near 300, well inside the band of 564 values. Spread 600 draws 0 to
          // 599 and so also gives samples beyond the band.
          row[i] = static_cast<uint16_t>(random.range(spread) + (spread > 6 ? 0 : 300));
          below[i] = static_cast<uint16_t>(random.range(spread) + (spread > 6 ? 0 : 300));
          third[i] = static_cast<uint16_t>(random.range(spread) + (spread > 6 ? 0 : 300));
        }
        // The last row has no row below it, which the kernels are told by a null pointer.
        for (bool last : {false, true}) {
          std::vector<uint16_t> outC(room, 9), outK(room, 9);
          c.workRow8(row8.data(), last ? nullptr : below8.data(), outC.data(), width);
          k.workRow8(row8.data(), last ? nullptr : below8.data(), outK.data(), width);
          EXPECT_EQ(outC, outK) << "workRow8 " << level << " " << width;
          std::vector<uint8_t> flagC(room, 9), flagK(room, 9);
          c.flatRow(row.data(), last ? nullptr : below.data(), flagC.data(), width);
          k.flatRow(row.data(), last ? nullptr : below.data(), flagK.data(), width);
          EXPECT_EQ(flagC, flagK) << "flatRow " << level << " " << width;
        }
        std::vector<uint16_t> modeC(room, 9), modeK(room, 9);
        c.modeRow(row.data(), below.data(), third.data(), modeC.data(), width);
        k.modeRow(row.data(), below.data(), third.data(), modeK.data(), width);
        EXPECT_EQ(modeC, modeK) << "modeRow " << level << " " << width;
        std::vector<uint16_t> decC(room, 9), decK(room, 9);
        // The output length is rounded up, as in the scale sizes: 33 samples give 17, and a single
        // sample still gives 1.
        c.decimateRow(row.data(), decC.data(), (width + 1) / 2);
        k.decimateRow(row.data(), decK.data(), (width + 1) / 2);
        EXPECT_EQ(decC, decK) << "decimateRow " << level << " " << width;
        std::vector<uint8_t> maskDecC(room, 9), maskDecK(room, 9);
        c.decimateMaskRow(row8.data(), maskDecC.data(), (width + 1) / 2);
        k.decimateMaskRow(row8.data(), maskDecK.data(), (width + 1) / 2);
        EXPECT_EQ(maskDecC, maskDecK) << "decimateMaskRow " << level << " " << width;

        // The runs of one row step, with either side absent.
        std::vector<uint8_t> maskA(room), maskB(room);
        for (size_t i = 0; i < room; ++i) {
          // Masked out in a stretch of the middle: long spans with no change.
          const bool stretch = i > room / 5 && i < room / 2;
          // At width 250 the room is 378, so samples 76 to 188 are masked out. Elsewhere about
          // three in four are kept.
          maskA[i] = static_cast<uint8_t>(!stretch && random.range(4) != 0);
          maskB[i] = static_cast<uint8_t>(!stretch && random.range(4) != 0);
        }
        // Bit 0 supplies the outgoing row and bit 1 the incoming one: 1 removes only, 2 adds only,
        // 3 does both. An absent row takes its mask with it.
        for (int sides = 1; sides < 4; ++sides) {
          const uint16_t* out = sides & 1 ? row.data() : nullptr;
          const uint16_t* in = sides & 2 ? below.data() : nullptr;
          std::vector<CambiRun> removeC(width + 1), addC(width + 1), removeK(width + 1),
              addK(width + 1);
          // The start values differ between the two sides, so a count that neither kernel writes
          // ends as -1 against -2 and fails.
          int32_t removeCountC = -1, addCountC = -1, removeCountK = -2, addCountK = -2;
          c.changeRuns(out, out ? maskA.data() : nullptr, in, in ? maskB.data() : nullptr, width,
                       state.bandSize, removeC.data(), &removeCountC, addC.data(), &addCountC);
          k.changeRuns(out, out ? maskA.data() : nullptr, in, in ? maskB.data() : nullptr, width,
                       state.bandSize, removeK.data(), &removeCountK, addK.data(), &addCountK);
          ASSERT_EQ(removeCountC, removeCountK) << "changeRuns " << level << " " << width;
          ASSERT_EQ(addCountC, addCountK) << "changeRuns " << level << " " << width;
          // Cuts each list to the runs reported, so that unused entries take no part in the
          // comparison. The counts were asserted equal just before.
          removeC.resize(removeCountC);
          removeK.resize(removeCountK);
          addC.resize(addCountC);
          addK.resize(addCountK);
          EXPECT_TRUE(removeC == removeK) << "changeRuns " << level << " " << width;
          EXPECT_TRUE(addC == addK) << "changeRuns " << level << " " << width;
        }
      }

      // Masks from 7 flag rows padded with zeros.
      std::vector<std::vector<uint8_t>> flagRows(7, std::vector<uint8_t>(width + 80, 0));
      const uint8_t* rows[7];
      for (int r = 0; r < 7; ++r) {
        for (int32_t j = 0; j < width; ++j) flagRows[r][32 + j] = random.range(5) != 0;
        // Column 0 lies 32 entries into the buffer, so a window may reach left of the row, and 48
        // past its end, and read zeros.
        rows[r] = flagRows[r].data() + 32;
      }
      // 21 and 24 are the thresholds that the state test finds for 1920x1080 and 3840x2160; 7 and
      // 48 lie far to either side.
      for (int32_t threshold : {7, 21, 24, 48}) {
        // Both calls share the sums buffer, so the second starts from what the first left in it.
        std::vector<uint8_t> sums(width + 128), maskC(width + 64, 9), maskK(width + 64, 9);
        c.maskRow(rows, sums.data(), maskC.data(), width, threshold);
        k.maskRow(rows, sums.data(), maskK.data(), width, threshold);
        EXPECT_EQ(maskC, maskK) << "maskRow " << level << " " << width << " " << threshold;
      }

      // Histogram runs of every length at every place, both ways.
      for (int32_t pad : {1, 3, 16, 32}) {
        std::vector<uint16_t> histC(width + 64, 0), histK(width + 64, 0);
        for (int n = 0; n < 20; ++n) {
          const int32_t first = random.range(width);
          const int32_t last = first + random.range(width - first);
          // Six of the 20 runs subtract, at places drawn afresh and not matched to an earlier
          // addition. Counts can thus drop below zero and wrap, 0 − 1 giving 65535, and a kernel
          // that saturates instead would differ.
          const bool subtract = n % 3 == 2;
          c.histogramRun(histC.data(), width, first, last, pad, subtract);
          k.histogramRun(histK.data(), width, first, last, pad, subtract);
        }
        EXPECT_EQ(histC, histK) << "histogramRun " << level << " " << width << " " << pad;
      }

      // Contrast rows over random histograms: values near the band's ends,
      // runs of equal values and scattered ones.
      const ptrdiff_t stride = width + 32;
      std::vector<uint16_t> histogram(static_cast<size_t>(stride) * state.bandSize + 64);
      // Counts stop at 544, so two of them add up to at most 1088, within the 33² = 1089 samples
      // of this state's window.
      for (uint16_t& count : histogram) count = static_cast<uint16_t>(random.range(545));
      for (int kind = 0; kind < 4; ++kind) {
        std::vector<uint16_t> image(room);
        std::vector<uint8_t> mask(room);
        // Kind 0 gives values 0 to 2, kind 1 gives 555 to 557 near the band's top of 564, and kind
        // 2 starts somewhere from 170 to 469, a range that holds the thresholds 178, 305 and 432.
        // Kind 3 ignores the base and scatters up to 699, past the band.
        const int base = kind == 0 ? 0 : (kind == 1 ? 555 : 170 + random.range(300));
        for (size_t i = 0; i < room; ++i) {
          image[i] =
              static_cast<uint16_t>(kind == 3 ? random.range(700) : base + random.range(12) / 5);
          mask[i] = random.range(8) != 0;
        }
        std::vector<float> outC(room, -1.0f), outK(room, -1.0f);
        CambiValueStats statsC, statsK;
        c.contrastRow(histogram.data(), stride, image.data(), mask.data(), outC.data(), width,
                      tables, &statsC);
        k.contrastRow(histogram.data(), stride, image.data(), mask.data(), outK.data(), width,
                      tables, &statsK);
        // Runs over the whole room, so the -1 markers beyond the width are compared too. The
        // assertion stops at the first difference, which names the column.
        for (int32_t j = 0; j < static_cast<int32_t>(room); ++j) {
          ASSERT_EQ(outC[j], outK[j]) << "contrastRow " << level << " " << width << " " << j;
        }
        // These sums are exact, so the kernels' orders agree.
        EXPECT_EQ(statsC.sum, statsK.sum) << "contrastRow " << level << " " << width;
        EXPECT_EQ(statsC.nonzero, statsK.nonzero) << "contrastRow " << level << " " << width;
        EXPECT_EQ(statsC.smallest, statsK.smallest) << "contrastRow " << level << " " << width;
        CambiValueStats found;
        int64_t none = 0;
        // Adds up the finished row a second time. The statistics gathered while the row was
        // computed must match those of its stored values, or pooling would rest on figures that do
        // not belong to the row.
        c.sumRange(outC.data(), width, 1, 1, &found.sum, &found.nonzero, &found.smallest, nullptr,
                   &none);
        EXPECT_EQ(found.sum, statsC.sum);
        EXPECT_EQ(found.nonzero, statsC.nonzero);
        EXPECT_EQ(found.smallest, statsC.smallest);
      }
    }
  }
}

// Writes the fixtures as 4:4:4 Y4M files (libvmaf's reader takes odd sizes
// in 4:4:4 only) into $CAMBI_FIXTURE_DIR, for the
// libvmaf run that gives the figures above.
TEST(Cambi, DISABLED_WriteFixtures) {
  const char* dir = std::getenv("CAMBI_FIXTURE_DIR");
  // Ends the test before a null pointer reaches std::string. The test's DISABLED_ prefix makes
  // GoogleTest skip it unless disabled tests are asked for.
  ASSERT_NE(dir, nullptr);
  for (const Expected& e : kLibvmafFigures) {
    const Fixture& f = e.fixture;
    const std::vector<uint16_t> luma = fixtureLuma(f);
    const std::string path = std::string(dir) + "/" + f.name + ".y4m";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    // Gives 444 at 8 bits, and 444p10 or 444p12 for the deeper fixtures.
    const std::string colour = f.bits == 8 ? "444" : "444p" + std::to_string(f.bits);
    std::fprintf(file, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C%s\nFRAME\n", f.width, f.height,
                 colour.c_str());
    // In 4:4:4 both chroma planes have the size of the luma plane. They hold one constant, so a
    // single insert after the luma covers the two.
    const size_t chroma = luma.size() * 2;
    if (f.bits == 8) {
      std::vector<uint8_t> bytes(luma.begin(), luma.end());
      bytes.insert(bytes.end(), chroma, 128);
      std::fwrite(bytes.data(), 1, bytes.size(), file);
    } else {
      std::vector<uint16_t> samples = luma;
      // Mid-grey scales with the depth: 512 at 10 bits and 2048 at 12, matching the 128 used at 8
      // bits.
      samples.insert(samples.end(), chroma, static_cast<uint16_t>(1 << (f.bits - 1)));
      std::fwrite(samples.data(), 2, samples.size(), file);
    }
    std::fclose(file);
    std::printf("%s %d %d %d\n", path.c_str(), f.width, f.height, f.bits);
  }
}

}  // namespace
