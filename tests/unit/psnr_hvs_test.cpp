/*
 * Tests the PSNR-HVS measurement in three ways: against the figures libvmaf prints, against the C
 * kernels bit for bit, and against a plain block-by-block sum. A seeded fixture frame is copied
 * into planes of 8-bit or 16-bit samples, the original is prepared first, and the reconstruction
 * is then measured against it. The tests that compare kernels repeat this for the flag sets the
 * CPU supports. The task pool's thread count is shared state, which the threading test changes and
 * sets back to one. The last two tests need no pictures: they pin down which configurations are
 * defined and how many blocks fit a length.
 */
#include "measure/psnr_hvs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "measure/psnr_hvs_block.h"
#include "psnr_hvs_ciede_fixture.h"

namespace {

using psnr_hvs_ciede_fixtures::FixtureRng;
using psnr_hvs_ciede_fixtures::Frame;
using psnr_hvs_ciede_fixtures::makeFixture;

// Planes of one picture in the sample type of its depth, each row followed
// by `pad` samples of garbage, so that strides differ from widths.
template <typename Sample>
struct Planes {
  std::vector<Sample> storage[3];
  // These point into storage, so they hold only as long as it does. Moving a Planes keeps them
  // valid because a moved vector keeps its buffer, but a copy's views would still point at the
  // source's samples.
  PlaneView<Sample> views[3];
};

template <typename Sample>
Planes<Sample> toPlanes(const Frame& f, bool original, int pad) {
  Planes<Sample> planes;
  for (int p = 0; p < 3; ++p) {
    const std::vector<uint16_t>& from = original ? f.org[p] : f.rec[p];
    const ptrdiff_t stride = f.width[p] + pad;
    // The fill covers picture and padding alike; the loop below overwrites only the picture part,
    // so 0x5a stays in the padding and a kernel that reads past the width picks it up.
    planes.storage[p].assign(size_t(stride) * f.height[p], Sample(0x5a));
    for (int y = 0; y < f.height[p]; ++y)
      for (int x = 0; x < f.width[p]; ++x)
        planes.storage[p][size_t(y) * stride + x] = Sample(from[size_t(y) * f.width[p] + x]);
    // The stride counts samples, not bytes. With width 67 and pad 3 it is 70, so sample x = 5 of
    // row 2 is at index 145 here and at 139 in the unpadded fixture.
    planes.views[p] = {planes.storage[p].data(), stride, f.width[p], f.height[p]};
  }
  return planes;
}

// Fields not set here, such as gray, keep the defaults of PsnrHvsConfig.
PsnrHvsConfig configOf(int w, int h, int bits, int shiftX, int shiftY) {
  PsnrHvsConfig config;
  config.width = w;
  config.height = h;
  config.bits = bits;
  config.chromaShiftX = shiftX;
  config.chromaShiftY = shiftY;
  return config;
}

template <typename Sample>
PsnrHvsValues measureFrame(const PsnrHvsConfig& config, const Frame& f,
                           const PsnrHvsKernels& kernels, int pad) {
  const Planes<Sample> org = toPlanes<Sample>(f, true, pad), rec = toPlanes<Sample>(f, false, pad);
  PsnrHvsOriginal original;
  // Has to run before the measurement, which reads what this call stores in `original`.
  preparePsnrHvsOriginal<Sample>(config, org.views, kernels, original);
  return measurePsnrHvs<Sample>(config, original, rec.views, kernels);
}

// Picks the sample type from the depth: 8 bits go through uint8_t, anything deeper through
// uint16_t. The explicit template argument in the calls selects the template above, so this
// overload doesn't call itself.
PsnrHvsValues measureFrame(const PsnrHvsConfig& config, const Frame& f,
                           const PsnrHvsKernels& kernels, int pad = 0) {
  return config.bits > 8 ? measureFrame<uint16_t>(config, f, kernels, pad)
                         : measureFrame<uint8_t>(config, f, kernels, pad);
}

// Fixture figures are compared as text because libvmaf's are known only to six decimals; comparing
// the doubles themselves would fail on the digits it doesn't print.
std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Every kernel level this CPU runs, the C versions first.
std::vector<PsnrHvsKernels> everyLevel() {
  std::vector<PsnrHvsKernels> levels;
  const unsigned detected = detectedCpuFlags();
  // Walks the numbers up to the detected mask and keeps those with no bit outside it. For a mask
  // of 5 (binary 101) that gives 0, 1, 4 and 5, while 2 and 3 are dropped for bit 1. So the front
  // of the list has no flags and the back has all the detected ones, which the tests below rely
  // on.
  for (unsigned flags = 0; flags <= detected; ++flags)
    if ((flags & ~detected) == 0) levels.push_back(initPsnrHvsKernels(flags));
  return levels;
}

struct FixtureSpec {
  const char* name;
  int width, height, bits, shiftX, shiftY;
  uint32_t seed;  // of frame 0; frame n has seed + n
};
constexpr FixtureSpec kFixtures[] = {
    {"a", 64, 48, 8, 1, 1, 11},  {"b", 67, 45, 8, 1, 1, 12}, {"d", 64, 48, 10, 1, 1, 14},
    {"e", 40, 40, 12, 0, 0, 15}, {"f", 48, 32, 8, 1, 0, 16}, {"h", 72, 40, 10, 0, 0, 18},
    {"i", 64, 48, 12, 1, 1, 21},
};

// libvmaf's vmaf tool (v3.x, commit f85a853) with --feature psnr_hvs on
// the fixtures above, written as raw planar files (-p 420/422/444, -b
// bits): psnr_hvs_y, psnr_hvs_cb, psnr_hvs_cr, psnr_hvs.
struct Expected {
  const char* fixture;
  int frame;
  // In the order luma, Cb, Cr, combined; the `got` array of the test that reads them must keep the
  // same order.
  const char* values[4];
};
constexpr Expected kLibvmaf[] = {
    {"a", 0, {"56.914856", "51.902683", "51.708407", "55.304955"}},
    {"a", 1, {"54.120738", "50.664374", "49.753427", "52.998069"}},
    {"a", 2, {"56.591140", "51.519483", "51.423667", "54.977014"}},
    {"b", 0, {"55.112015", "53.619185", "51.165730", "54.359752"}},
    {"b", 1, {"54.511183", "52.028625", "52.957256", "54.018483"}},
    {"d", 0, {"59.694764", "56.046018", "57.968191", "58.974136"}},
    {"d", 1, {"59.195730", "60.607575", "60.944594", "59.468620"}},
    {"e", 0, {"62.384124", "58.118796", "58.853155", "61.269861"}},
    {"e", 1, {"61.951445", "59.741178", "57.658943", "61.034632"}},
    {"f", 0, {"53.558529", "49.787316", "52.933759", "52.937335"}},
    {"f", 1, {"56.451054", "51.419188", "49.114882", "54.249764"}},
    {"h", 0, {"60.663841", "59.168283", "58.419519", "60.215425"}},
    {"h", 1, {"59.895920", "60.110111", "57.388736", "59.588668"}},
    {"i", 0, {"62.302955", "64.511297", "57.951472", "61.762559"}},
    {"i", 1, {"60.077402", "58.267843", "58.071699", "59.622658"}},
};

// An unknown name falls back to the first fixture, so a mistyped name in the table shows up as
// wrong figures for "a" and not as a lookup error.
const FixtureSpec& fixtureNamed(const std::string& name) {
  for (const FixtureSpec& spec : kFixtures)
    if (name == spec.name) return spec;
  return kFixtures[0];
}

TEST(PsnrHvs, MatchesLibvmafOnTheFixturesAtEveryLevel) {
  for (const PsnrHvsKernels& kernels : everyLevel())
    for (const Expected& e : kLibvmaf) {
      const FixtureSpec& s = fixtureNamed(e.fixture);
      const PsnrHvsConfig config = configOf(s.width, s.height, s.bits, s.shiftX, s.shiftY);
      // Frames differ only by seed: frame 1 of "d" is made with 14 + 1 = 15. Changing a seed or a
      // size makes the expected strings above invalid.
      const Frame f = makeFixture(s.width, s.height, s.bits, s.shiftX, s.shiftY, s.seed + e.frame);
      const PsnrHvsValues v = measureFrame(config, f, kernels, 3);
      ASSERT_TRUE(v.defined);
      const double got[4] = {v.y, v.cb, v.cr, v.all};
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(sixDecimals(got[k]), e.values[k])
            << kernels.name << " fixture " << e.fixture << " frame " << e.frame << " value " << k;
    }
}

// Random pictures of every depth libvmaf takes, odd sizes (so that rows end
// with groups of fewer than eight blocks), and samples over the whole
// range: every level gives the C versions' doubles.
TEST(PsnrHvs, EveryLevelGivesTheReferenceBits) {
  const std::vector<PsnrHvsKernels> levels = everyLevel();
  struct Size {
    int w, h, shiftX, shiftY;
  };
  // A width of 121 gives 17 luma blocks across, two groups of eight and one left over; 200 gives
  // 28, three groups and four over; 453 gives 64, which leaves none. The 16x16 case has chroma
  // planes that hold a single block.
  constexpr Size kSizes[] = {{16, 16, 1, 1}, {121, 37, 1, 1}, {200, 23, 0, 0}, {453, 30, 1, 0}};
  uint32_t seed = 7;
  for (int bits = 8; bits <= 12; ++bits)
    for (const Size& size : kSizes) {
      Frame f = makeFixture(size.w, size.h, bits, size.shiftX, size.shiftY, ++seed);
      FixtureRng rng{seed};
      // Full-range noise in one plane of the reconstruction, saturated
      // runs in the original.
      for (uint16_t& s : f.rec[1]) s = uint16_t(rng.next() % (1u << bits));
      // Every fifth sample in raster order goes to the maximum, 255 at 8 bits. At width 200 these
      // line up in columns; at width 121 they move one column left per row.
      for (size_t i = 0; i < f.org[0].size(); i += 5) f.org[0][i] = uint16_t((1 << bits) - 1);
      const PsnrHvsConfig config = configOf(size.w, size.h, bits, size.shiftX, size.shiftY);
      // The reference has no row padding while the runs below have five samples of it, so a result
      // that depends on the stride fails too, even for the C versions.
      const PsnrHvsValues reference = measureFrame(config, f, levels[0], 0);
      ASSERT_TRUE(reference.defined);
      for (const PsnrHvsKernels& kernels : levels) {
        const PsnrHvsValues v = measureFrame(config, f, kernels, 5);
        for (int p = 0; p < 3; ++p)
          EXPECT_EQ(v.score[p], reference.score[p]) << kernels.name << " " << bits << " bits "
                                                    << size.w << "x" << size.h << " plane " << p;
        EXPECT_EQ(v.all, reference.all);
      }
    }
}

// 8-bit pictures of extremes (checkerboards, stripes, edges of 0 and the
// maximum), whose DCT coefficients are the largest: the AVX2 path takes
// 8-bit DCTs in 16-bit lanes, which must hold them.
TEST(PsnrHvs, ExtremeBlocksGiveTheReferenceBits) {
  const std::vector<PsnrHvsKernels> levels = everyLevel();
  for (int bits : {8, 10, 12}) {
    const int maxValue = (1 << bits) - 1;
    // Only the plane sizes of this fixture matter, since the loops below overwrite both pictures
    // completely.
    Frame f = makeFixture(130, 66, bits, 1, 1, 77);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < f.height[p]; ++y)
        for (int x = 0; x < f.width[p]; ++x) {
          // Cells of 7x7 samples follow the block step of seven, so a block covers one cell plus a
          // row and a column of its neighbours. For x = 15, y = 8 in plane 0 the sum is 2 + 3 + 0
          // = 5, which is pattern 0, the checkerboard; 15 ^ 8 is odd, so the original gets the
          // maximum and the reconstruction 0.
          const int pattern = (x / 7 + y / 7 * 3 + p) % 5;
          const bool on = pattern == 0   ? ((x ^ y) & 1)
                          : pattern == 1 ? (x & 1)
                          : pattern == 2 ? (y & 1)
                          : pattern == 3 ? (x % 8 < 4)
                                         : true;
          f.org[p][size_t(y) * f.width[p] + x] = uint16_t(on ? maxValue : 0);
          // The reconstruction is the complement of the original, so the two differ by the full
          // range at every sample.
          f.rec[p][size_t(y) * f.width[p] + x] = uint16_t(on ? 0 : maxValue);
        }
    const PsnrHvsConfig config = configOf(130, 66, bits, 1, 1);
    const PsnrHvsValues reference = measureFrame(config, f, levels[0], 0);
    for (const PsnrHvsKernels& kernels : levels) {
      const PsnrHvsValues v = measureFrame(config, f, kernels, 1);
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(v.score[p], reference.score[p])
            << kernels.name << " " << bits << " bits plane " << p;
    }
  }
}

// A plane's score the plain way: block after block in raster order, each
// block's terms added to one float as they come.
double sequentialScore(const Frame& f, int p, int bits) {
  const PsnrHvsTables& tables = psnrHvsTables(p);
  const int32_t w = f.width[p], h = f.height[p];
  std::vector<int32_t> org(f.org[p].begin(), f.org[p].end()), rec(f.rec[p].begin(), f.rec[p].end());
  float sum = 0;
  int blocks = 0;
  // Blocks are 8 samples wide but start 7 apart, so neighbours share one row or column. A height
  // of 15 gives starts 0 and 7; samples past the last whole block are left out.
  for (int32_t y = 0; y + 8 <= h; y += 7)
    for (int32_t x = 0; x + 8 <= w; x += 7) {
      int32_t a[64], b[64];
      float terms[64];
      // Fills `a` as well as returning a value, and blockTerms needs both, so the two analyses
      // come first.
      const float ma = psnr_hvs_detail::analyseBlock(org.data() + y * w + x, w, tables.mask, a);
      const float mb = psnr_hvs_detail::analyseBlock(rec.data() + y * w + x, w, tables.mask, b);
      psnr_hvs_detail::ListTerms list{terms, 0};
      psnr_hvs_detail::blockTerms(a, ma, b, mb, tables, list);
      // Float addition rounds at each step, so the order is part of the result: summing per block
      // or in double first could change the last bits and break the exact comparison.
      for (int32_t k = 0; k < list.count; ++k) sum += terms[k];
      ++blocks;
    }
  // Needs at least one block, or this would be 0 / 0. The two divisions stay separate because
  // merging them could round differently.
  sum /= static_cast<float>(64 * blocks);
  const int32_t sampleMax = (1 << bits) - 1;
  // At 12 bits this is 4095 * 4095 = 16769025, which fits an int32_t and, being below 2^24,
  // converts to float exactly.
  sum /= static_cast<float>(sampleMax * sampleMax);
  return sum;
}

// The stripes of block rows go to the task pool: every thread count gives
// the one-thread doubles, for planes of one partial stripe, of stripes
// that end inside a row of groups, and of a last stripe cut short, at
// every depth and subsampling, through a scratch kept from frame to frame.
TEST(PsnrHvs, EveryThreadCountGivesTheOneThreadBits) {
  struct Size {
    int w, h, shiftX, shiftY;
  };
  // Luma block rows: 5 (less than a stripe), 8 (one), 17 (two and one
  // row), 32 (four); chroma halves or keeps them.
  constexpr Size kSizes[] = {
      {121, 37, 1, 1}, {67, 60, 0, 0}, {200, 120, 1, 0}, {453, 230, 1, 1}, {130, 225, 0, 0}};
  const std::vector<PsnrHvsKernels> levels = everyLevel();
  uint32_t seed = 40;
  for (int bits : {8, 10, 12})
    for (const Size& size : kSizes) {
      const PsnrHvsConfig config = configOf(size.w, size.h, bits, size.shiftX, size.shiftY);
      // Two different frames, so that anything left in the scratch or the prepared original from
      // the first would show in the second.
      const Frame frames[2] = {makeFixture(size.w, size.h, bits, size.shiftX, size.shiftY, ++seed),
                               makeFixture(size.w, size.h, bits, size.shiftX, size.shiftY, ++seed)};
      // Only the two ends of the list are run: no CPU flags and all detected flags.
      for (const PsnrHvsKernels& kernels : {levels.front(), levels.back()}) {
        setTaskThreads(1);
        PsnrHvsValues reference[2];
        for (int k = 0; k < 2; ++k) {
          reference[k] = measureFrame(config, frames[k], kernels, 2);
          // Ties the one-thread result to the plain sum, so the threaded runs aren't merely
          // compared with another run of the same code.
          for (int p = 0; p < 3; ++p)
            EXPECT_EQ(reference[k].score[p], sequentialScore(frames[k], p, bits))
                << kernels.name << " " << bits << " bits " << size.w << "x" << size.h << " plane "
                << p;
        }
        for (int threads : {2, 3, 7}) {
          setTaskThreads(threads);
          // Declared outside the frame loop so that both frames reuse them; each thread count
          // starts with fresh ones.
          PsnrHvsScratch scratch;
          PsnrHvsOriginal original;
          for (int k = 0; k < 2; ++k) {
            const auto check = [&](const PsnrHvsValues& v) {
              for (int p = 0; p < 3; ++p)
                EXPECT_EQ(v.score[p], reference[k].score[p])
                    << kernels.name << " " << bits << " bits " << size.w << "x" << size.h
                    << " plane " << p << " frame " << k << " threads " << threads;
            };
            // This path uses a new original and no caller's scratch; the branches below measure
            // the same frame again through the kept objects, without padding.
            check(measureFrame(config, frames[k], kernels, 2));
            if (bits > 8) {
              const Planes<uint16_t> org = toPlanes<uint16_t>(frames[k], true, 0),
                                     rec = toPlanes<uint16_t>(frames[k], false, 0);
              preparePsnrHvsOriginal<uint16_t>(config, org.views, kernels, original);
              check(measurePsnrHvs<uint16_t>(config, original, rec.views, kernels, scratch));
            } else {
              const Planes<uint8_t> org = toPlanes<uint8_t>(frames[k], true, 0),
                                    rec = toPlanes<uint8_t>(frames[k], false, 0);
              preparePsnrHvsOriginal<uint8_t>(config, org.views, kernels, original);
              check(measurePsnrHvs<uint8_t>(config, original, rec.views, kernels, scratch));
            }
          }
        }
      }
    }
  // The setting outlives the test, so it is put back for tests that run later in the same process.
  setTaskThreads(1);
}

TEST(PsnrHvs, IdenticalPicturesScoreZeroWhichIsInfiniteDecibels) {
  // libvmaf's figure is +inf there, which its JSON writes as null.
  const Frame f = makeFixture(64, 48, 8, 1, 1, 3);
  Frame same = f;
  for (int p = 0; p < 3; ++p) same.rec[p] = same.org[p];
  for (const PsnrHvsKernels& kernels : everyLevel()) {
    const PsnrHvsValues v = measureFrame(configOf(64, 48, 8, 1, 1), same, kernels);
    ASSERT_TRUE(v.defined);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(v.score[p], 0.0);
    // std::isinf accepts both signs, so the sign is checked as well.
    EXPECT_TRUE(std::isinf(v.y) && v.y > 0);
    EXPECT_TRUE(std::isinf(v.all) && v.all > 0);
  }
}

TEST(PsnrHvs, DefinedWhereLibvmafIs) {
  struct Case {
    PsnrHvsConfig config;
    bool defined;
  };
  // Equal to the first defined case except for the flag, so the flag alone makes it undefined.
  PsnrHvsConfig gray = configOf(64, 48, 8, 1, 1);
  gray.gray = true;
  // Depth may be at most 12 bits and each plane must hold a whole 8x8 block after subsampling.
  // Width 15 fails in 4:2:0 because chroma is halved downwards to 7; height 15 passes in 4:2:2,
  // where chroma keeps its height, and fails in 4:2:0.
  const Case cases[] = {
      {configOf(64, 48, 8, 1, 1), true},   {configOf(64, 48, 12, 1, 1), true},
      {configOf(64, 48, 9, 1, 1), true},   {configOf(64, 48, 13, 1, 1), false},
      {configOf(64, 48, 16, 0, 0), false}, {gray, false},
      {configOf(16, 16, 8, 1, 1), true},   {configOf(15, 16, 8, 1, 1), false},
      {configOf(8, 8, 8, 0, 0), true},     {configOf(7, 8, 8, 0, 0), false},
      {configOf(16, 15, 8, 1, 0), true},   {configOf(16, 15, 8, 1, 1), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(psnrHvsDefined(c.config), c.defined)
        << c.config.width << "x" << c.config.height << " " << c.config.bits << " bits";
}

// From 8 samples up the count is (n - 8) / 7 + 1, rounded down: 14 gives 1 because a second block
// would need sample 15, and 1920 gives 1912 / 7 = 273, plus 1. Below 8 it is 0.
TEST(PsnrHvs, BlocksStepBySevenBelowTheLastSevenSamples) {
  EXPECT_EQ(psnrHvsBlocksAcross(7), 0);
  EXPECT_EQ(psnrHvsBlocksAcross(8), 1);
  EXPECT_EQ(psnrHvsBlocksAcross(14), 1);
  EXPECT_EQ(psnrHvsBlocksAcross(15), 2);
  EXPECT_EQ(psnrHvsBlocksAcross(1920), 274);
  EXPECT_EQ(psnrHvsBlocksAcross(1080), 154);
}

}  // namespace
