#include "measure/ciede.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "measure/ciede_lab.h"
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
  PlaneView<Sample> views[3];
};

template <typename Sample>
Planes<Sample> toPlanes(const Frame& f, bool original, int pad) {
  Planes<Sample> planes;
  for (int p = 0; p < 3; ++p) {
    const std::vector<uint16_t>& from = original ? f.org[p] : f.rec[p];
    const ptrdiff_t stride = f.width[p] + pad;
    planes.storage[p].assign(size_t(stride) * f.height[p], Sample(0x5a));
    for (int y = 0; y < f.height[p]; ++y)
      for (int x = 0; x < f.width[p]; ++x)
        planes.storage[p][size_t(y) * stride + x] = Sample(from[size_t(y) * f.width[p] + x]);
    planes.views[p] = {planes.storage[p].data(), stride, f.width[p], f.height[p]};
  }
  return planes;
}

CiedeConfig configOf(int w, int h, int bits, int shiftX, int shiftY) {
  CiedeConfig config;
  config.width = w;
  config.height = h;
  config.bits = bits;
  config.chromaShiftX = shiftX;
  config.chromaShiftY = shiftY;
  return config;
}

template <typename Sample>
CiedeValue measureFrame(const CiedeConfig& config, const Frame& f, const CiedeKernels& kernels,
                        int pad) {
  const Planes<Sample> org = toPlanes<Sample>(f, true, pad), rec = toPlanes<Sample>(f, false, pad);
  CiedeOriginal original;
  prepareCiedeOriginal<Sample>(config, org.views, kernels, original);
  CiedeScratch scratch;
  return measureCiede<Sample>(config, original, rec.views, kernels, scratch);
}

CiedeValue measureFrame(const CiedeConfig& config, const Frame& f, const CiedeKernels& kernels,
                        int pad = 0) {
  return config.bits > 8 ? measureFrame<uint16_t>(config, f, kernels, pad)
                         : measureFrame<uint8_t>(config, f, kernels, pad);
}

std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::vector<CiedeKernels> everyLevel() {
  std::vector<CiedeKernels> levels;
  const unsigned detected = detectedCpuFlags();
  for (unsigned flags = 0; flags <= detected; ++flags)
    if ((flags & ~detected) == 0) levels.push_back(initCiedeKernels(flags));
  return levels;
}

struct FixtureSpec {
  const char* name;
  int width, height, bits, shiftX, shiftY;
  uint32_t seed;  // of frame 0; frame n has seed + n
};
constexpr FixtureSpec kFixtures[] = {
    {"a", 64, 48, 8, 1, 1, 11},  {"c", 67, 44, 8, 1, 1, 13},  {"d", 64, 48, 10, 1, 1, 14},
    {"e", 40, 40, 12, 0, 0, 15}, {"f", 48, 32, 8, 1, 0, 16},  {"g", 64, 48, 16, 1, 1, 17},
    {"h", 72, 40, 10, 0, 0, 18}, {"i", 64, 48, 12, 1, 1, 21},
};

// libvmaf's vmaf tool (v3.x, commit f85a853) with --feature ciede on the
// fixtures above, written as raw planar files (-p 420/422/444, -b bits).
// "f" is 4:2:2, where libvmaf repeats each chroma row twice and reads the
// row on past its half; "c" has an odd width.
struct Expected {
  const char* fixture;
  int frame;
  const char* value;
};
constexpr Expected kLibvmaf[] = {
    {"a", 0, "43.417469"}, {"a", 1, "43.247616"}, {"a", 2, "43.449905"}, {"c", 0, "43.512328"},
    {"c", 1, "43.428014"}, {"d", 0, "47.121069"}, {"d", 1, "46.654641"}, {"e", 0, "48.631055"},
    {"e", 1, "48.866358"}, {"f", 0, "43.212288"}, {"f", 1, "43.540069"}, {"g", 0, "48.903980"},
    {"g", 1, "49.156794"}, {"h", 0, "47.912318"}, {"h", 1, "47.565295"}, {"i", 0, "48.609418"},
    {"i", 1, "48.108906"},
};

const FixtureSpec& fixtureNamed(const std::string& name) {
  for (const FixtureSpec& spec : kFixtures)
    if (name == spec.name) return spec;
  return kFixtures[0];
}

TEST(Ciede, MatchesLibvmafOnTheFixturesAtEveryLevel) {
  for (const CiedeKernels& kernels : everyLevel())
    for (const Expected& e : kLibvmaf) {
      const FixtureSpec& s = fixtureNamed(e.fixture);
      const CiedeConfig config = configOf(s.width, s.height, s.bits, s.shiftX, s.shiftY);
      const Frame f = makeFixture(s.width, s.height, s.bits, s.shiftX, s.shiftY, s.seed + e.frame);
      const CiedeValue v = measureFrame(config, f, kernels, 3);
      ASSERT_TRUE(v.defined);
      EXPECT_EQ(sixDecimals(v.value), e.value)
          << kernels.name << " fixture " << e.fixture << " frame " << e.frame;
    }
}

// The fast conversion against libvmaf's text, call for call, on triples
// spread over the whole cube of each depth and on the corners of it.
TEST(Ciede, FastLabIsTheReferenceLab) {
  for (int bits : {8, 10, 12, 16}) {
    const uint32_t maxValue = (1u << bits) - 1;
    FixtureRng rng{uint32_t(bits) * 977u};
    auto check = [&](uint32_t y, uint32_t u, uint32_t v) {
      const LabFloat want = ciedeLabReference(float(y), float(u), float(v), bits);
      const LabFloat got = ciede_detail::labFast(float(y), float(u), float(v), bits);
      ASSERT_TRUE(want.l == got.l && want.a == got.a && want.b == got.b)
          << bits << " bits, yuv " << y << " " << u << " " << v;
    };
    for (int i = 0; i < 200000; ++i)
      check(rng.next() & maxValue, rng.next() & maxValue, rng.next() & maxValue);
    for (uint32_t y : {0u, 1u, maxValue / 2, maxValue})
      for (uint32_t u : {0u, maxValue / 2 + 1, maxValue})
        for (uint32_t v : {0u, maxValue / 2 + 1, maxValue}) check(y, u, v);
  }
}

// Each level's Lab rows against the C rows (libvmaf's text), on rows of
// triples spread over the whole cube of each depth.
TEST(Ciede, EveryLevelConvertsRowsAsTheReference) {
  const std::vector<CiedeKernels> levels = everyLevel();
  constexpr int32_t kCount = 100003;
  for (int bits : {8, 10, 12, 16}) {
    FixtureRng rng{uint32_t(bits) * 31u};
    const uint32_t maxValue = (1u << bits) - 1;
    std::vector<uint16_t> y(kCount), u(kCount), v(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
      y[i] = uint16_t(rng.next() & maxValue);
      u[i] = uint16_t(rng.next() & maxValue);
      v[i] = uint16_t(rng.next() & maxValue);
    }
    std::vector<uint8_t> y8(y.begin(), y.end()), u8(u.begin(), u.end()), v8(v.begin(), v.end());
    std::vector<float> want[3], got[3];
    for (auto* set : {want, got})
      for (int c = 0; c < 3; ++c) set[c].assign(kCount, 0.f);
    auto convert = [&](const CiedeKernels& kernels, std::vector<float>* out) {
      if (bits == 8)
        kernels.labRow8(y8.data(), u8.data(), v8.data(), kCount, bits, out[0].data(), out[1].data(),
                        out[2].data());
      else
        kernels.labRow16(y.data(), u.data(), v.data(), kCount, bits, out[0].data(), out[1].data(),
                         out[2].data());
    };
    convert(levels[0], want);
    for (const CiedeKernels& kernels : levels) {
      convert(kernels, got);
      for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < kCount; ++i)
          ASSERT_TRUE(want[c][i] == got[c][i])
              << kernels.name << " " << bits << " bits, yuv " << y[i] << " " << u[i] << " " << v[i]
              << " channel " << c;
    }
  }
}

LabFloat randomLab(FixtureRng& rng) {
  auto unit = [&] { return float(rng.next() >> 8) / float(1 << 24); };
  return {unit() * 120 - 10, unit() * 300 - 150, unit() * 300 - 150};
}

TEST(Ciede, OneCallPerArgumentGivesTheReferenceDifference) {
  FixtureRng rng{99};
  for (int i = 0; i < 100000; ++i) {
    const LabFloat first = randomLab(rng);
    LabFloat second = randomLab(rng);
    if (i % 3 == 0) second = {first.l + 0.5f, first.a, first.b - 0.25f};
    const float want = ciede2000Reference(first, second), got = ciede2000(first, second);
    ASSERT_TRUE(want == got) << i;
  }
}

// Each level's row sums against the C rows (ciede2000() pixel by pixel) on
// random colours, near-greys, equal and opposite hues, zero chroma and
// equal pixels, four pixels at a time (each group of four summed from 0, so
// that one pixel's difference shows).
TEST(Ciede, EveryLevelSumsRowsAsTheReference) {
  const std::vector<CiedeKernels> levels = everyLevel();
  constexpr int32_t kCount = 200000;
  FixtureRng rng{1234};
  std::vector<float> lab[6];
  for (auto& channel : lab) channel.resize(kCount);
  for (int32_t i = 0; i < kCount; ++i) {
    LabFloat first = randomLab(rng), second = randomLab(rng);
    switch (i % 8) {
      case 1:
        second = first;
        break;
      case 2:
        first.a = first.b = 0;
        break;
      case 3:
        second = {first.l + 1, -first.a, -first.b};
        break;
      case 4:
        first.a *= 1e-3f;
        first.b *= 1e-3f;
        second.a = 0;
        break;
      case 5:
        second = {first.l, first.a * 1.01f, first.b * 0.99f};
        break;
      case 6:
        first.b = 0;
        second.a = 0;
        break;
      default:
        break;
    }
    const float values[6] = {first.l, first.a, first.b, second.l, second.a, second.b};
    for (int c = 0; c < 6; ++c) lab[c][i] = values[c];
  }
  auto sums = [&](const CiedeKernels& kernels) {
    std::vector<double> out;
    for (int32_t i = 0; i + 4 <= kCount; i += 4)
      out.push_back(kernels.sumRow(&lab[0][i], &lab[1][i], &lab[2][i], &lab[3][i], &lab[4][i],
                                   &lab[5][i], 4, 0.0));
    out.push_back(kernels.sumRow(lab[0].data(), lab[1].data(), lab[2].data(), lab[3].data(),
                                 lab[4].data(), lab[5].data(), kCount, 0.0));
    return out;
  };
  const std::vector<double> want = sums(levels[0]);
  for (const CiedeKernels& kernels : levels) {
    const std::vector<double> got = sums(kernels);
    for (size_t k = 0; k < want.size(); ++k)
      ASSERT_EQ(want[k], got[k]) << kernels.name << " pixels from " << 4 * k;
  }
  // The differences one by one: the same bits at every level, and added in
  // pixel order they give the row's sum (what lets rows be spread over
  // threads and the sum still be libvmaf's).
  std::vector<double> reference(kCount);
  levels[0].deltaRow(lab[0].data(), lab[1].data(), lab[2].data(), lab[3].data(), lab[4].data(),
                     lab[5].data(), kCount, reference.data());
  for (const CiedeKernels& kernels : levels) {
    std::vector<double> deltas(kCount);
    kernels.deltaRow(lab[0].data(), lab[1].data(), lab[2].data(), lab[3].data(), lab[4].data(),
                     lab[5].data(), kCount, deltas.data());
    double sum = 0;
    for (int32_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(std::memcmp(&deltas[i], &reference[i], sizeof(double)), 0)
          << kernels.name << " pixel " << i;
      sum += deltas[i];
    }
    EXPECT_EQ(sum, want.back()) << kernels.name;
  }
}

TEST(Ciede, EqualColoursDifferByZero) {
  // What lets the row sums pass over equal pixels.
  FixtureRng rng{5};
  for (int i = 0; i < 100000; ++i) {
    const LabFloat c = randomLab(rng);
    ASSERT_EQ(ciede2000Reference(c, c), 0.0f) << i;
  }
  EXPECT_EQ(ciede2000Reference({50, 0, 0}, {50, 0, 0}), 0.0f);
}

TEST(Ciede, EveryLevelGivesTheReferenceBits) {
  const std::vector<CiedeKernels> levels = everyLevel();
  struct Size {
    int w, h, shiftX, shiftY;
  };
  constexpr Size kSizes[] = {{3, 2, 1, 1}, {37, 10, 1, 1}, {70, 9, 0, 0}, {45, 12, 1, 0}};
  uint32_t seed = 40;
  for (int bits : {8, 10, 12, 16})
    for (const Size& size : kSizes) {
      Frame f = makeFixture(size.w, size.h, bits, size.shiftX, size.shiftY, ++seed);
      FixtureRng rng{seed};
      for (uint16_t& s : f.rec[2]) s = uint16_t(rng.next() % (1u << bits));
      const CiedeConfig config = configOf(size.w, size.h, bits, size.shiftX, size.shiftY);
      const CiedeValue reference = measureFrame(config, f, levels[0]);
      ASSERT_TRUE(reference.defined) << size.w << "x" << size.h;
      for (const CiedeKernels& kernels : levels) {
        const CiedeValue v = measureFrame(config, f, kernels, 7);
        EXPECT_EQ(v.meanDelta, reference.meanDelta)
            << kernels.name << " " << bits << " bits " << size.w << "x" << size.h;
      }
    }
}

TEST(Ciede, IdenticalPicturesAreInfinite) {
  // 45 − 20·log10(0): libvmaf's JSON writes it as null.
  Frame f = makeFixture(32, 16, 8, 1, 1, 2);
  for (int p = 0; p < 3; ++p) f.rec[p] = f.org[p];
  const CiedeValue v = measureFrame(configOf(32, 16, 8, 1, 1), f, everyLevel().back());
  ASSERT_TRUE(v.defined);
  EXPECT_EQ(v.meanDelta, 0.0);
  EXPECT_TRUE(std::isinf(v.value) && v.value > 0);
}

TEST(Ciede, ChromaRowsRepeatAsLibvmafDoes) {
  // A 6x4 picture: chroma rows of 3 samples, laid out by libvmaf in rows
  // of 32 with zeros after each row's end.
  std::vector<uint8_t> cb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> cr = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  uint8_t row[6];
  // 4:2:0 (3x2 chroma): rows 0 and 1 from chroma row 0, columns halved.
  const PlaneView<uint8_t> cb420{cb.data(), 3, 3, 2}, cr420{cr.data(), 3, 3, 2};
  ASSERT_TRUE(ciedeChromaRow(configOf(6, 4, 8, 1, 1), cb420, &cr420, 1, row));
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3}));
  ASSERT_TRUE(ciedeChromaRow(configOf(6, 4, 8, 1, 1), cb420, &cr420, 2, row));
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{4, 4, 5, 5, 6, 6}));
  // 4:2:2 (3x4 chroma): rows still halved, columns not, so the row runs
  // into the zeros after the chroma row's end.
  const PlaneView<uint8_t> cb422{cb.data(), 3, 3, 4}, cr422{cr.data(), 3, 3, 4};
  ASSERT_TRUE(ciedeChromaRow(configOf(6, 4, 8, 1, 0), cb422, &cr422, 3, row));
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{4, 5, 6, 0, 0, 0}));
  // 4:2:0 with an odd width: the last column is the zero after the row.
  uint8_t odd[7];
  ASSERT_TRUE(ciedeChromaRow(configOf(7, 4, 8, 1, 1), cb420, &cr420, 0, odd));
  EXPECT_EQ(std::vector<uint8_t>(odd, odd + 7), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 0}));
  // A 64-wide 4:2:2 row of 32 chroma samples reads the next chroma row,
  // and from the last Cb row on into Cr.
  std::vector<uint8_t> wide(32 * 2 * 2);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint8_t(i);
  const PlaneView<uint8_t> cbWide{wide.data(), 32, 32, 2}, crWide{wide.data() + 64, 32, 32, 2};
  uint8_t wideRow[64];
  ASSERT_TRUE(ciedeChromaRow(configOf(64, 2, 8, 1, 0), cbWide, &crWide, 1, wideRow));
  for (int j = 0; j < 64; ++j) EXPECT_EQ(wideRow[j], j) << j;
}

TEST(Ciede, DefinedWhereLibvmafIs) {
  struct Case {
    CiedeConfig config;
    bool defined;
  };
  CiedeConfig gray = configOf(64, 48, 8, 1, 1);
  gray.gray = true;
  const Case cases[] = {
      {configOf(64, 48, 8, 1, 1), true},
      {configOf(64, 48, 10, 1, 1), true},
      {configOf(64, 48, 12, 0, 0), true},
      {configOf(64, 48, 16, 1, 0), true},
      {configOf(64, 48, 9, 1, 1), false},
      {configOf(64, 48, 14, 0, 0), false},
      {gray, false},
      {configOf(67, 44, 8, 1, 1), true},
      {configOf(64, 45, 8, 1, 1), false},
      {configOf(64, 45, 8, 1, 0), true},
      {configOf(65, 44, 8, 1, 1), false},
      {configOf(1, 2, 8, 0, 0), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ciedeDefined(c.config), c.defined)
        << c.config.width << "x" << c.config.height << " " << c.config.bits << " bits";
}

// ---- Only the changed pixels measured ----

// The whole frame the plain way, as a check of the measure that converts
// and differences only the pixels whose samples are not the original's:
// every row of both pictures to Lab (chroma repeated by ciedeChromaRow, the
// C kernels), every pixel's difference added in pixel order.
template <typename Sample>
double wholeFrameSum(const CiedeConfig& config, const Planes<Sample>& org,
                     const Planes<Sample>& rec) {
  const CiedeKernels reference = initCiedeKernels(0);
  const int32_t w = config.width;
  std::vector<Sample> rows[2][3];
  std::vector<float> lab[2][3];
  for (auto& picture : rows)
    for (auto& row : picture) row.resize(w);
  for (auto& picture : lab)
    for (auto& row : picture) row.resize(w);
  double sum = 0;
  for (int32_t i = 0; i < config.height; ++i) {
    const Planes<Sample>* pictures[2] = {&org, &rec};
    for (int k = 0; k < 2; ++k) {
      const PlaneView<Sample>* v = pictures[k]->views;
      for (int32_t j = 0; j < w; ++j) rows[k][0][j] = v[0].data[i * v[0].stride + j];
      if (config.chromaShiftX == 0 && config.chromaShiftY == 0) {
        for (int32_t j = 0; j < w; ++j) {
          rows[k][1][j] = v[1].data[i * v[1].stride + j];
          rows[k][2][j] = v[2].data[i * v[2].stride + j];
        }
      } else {
        EXPECT_TRUE(ciedeChromaRow(config, v[1], &v[2], i, rows[k][1].data()));
        EXPECT_TRUE(ciedeChromaRow<Sample>(config, v[2], nullptr, i, rows[k][2].data()));
      }
      if (sizeof(Sample) == 1)
        reference.labRow8(reinterpret_cast<const uint8_t*>(rows[k][0].data()),
                          reinterpret_cast<const uint8_t*>(rows[k][1].data()),
                          reinterpret_cast<const uint8_t*>(rows[k][2].data()), w, config.bits,
                          lab[k][0].data(), lab[k][1].data(), lab[k][2].data());
      else
        reference.labRow16(reinterpret_cast<const uint16_t*>(rows[k][0].data()),
                           reinterpret_cast<const uint16_t*>(rows[k][1].data()),
                           reinterpret_cast<const uint16_t*>(rows[k][2].data()), w, config.bits,
                           lab[k][0].data(), lab[k][1].data(), lab[k][2].data());
    }
    sum = reference.sumRow(lab[0][0].data(), lab[0][1].data(), lab[0][2].data(), lab[1][0].data(),
                           lab[1][1].data(), lab[1][2].data(), w, sum);
  }
  return sum;
}

// How a reconstruction departs from its original.
enum class Change {
  kNone,        // every sample the original's
  kEverywhere,  // every luma sample off by one
  kRectangles,  // rectangles across rows 15/16 and 31/32 (stripe ends), and
                // runs from each row's end into the next row's start
  kChromaOnly,  // one chroma plane changed in a band: whole runs of luma
                // pixels change at once
  kFlattened,   // a rectangle of one colour over the original's noise: runs
                // of one reconstructed triple against changing originals
  kNoise,       // three samples of four (the seeded fixture)
};

// An original of flat blocks (runs of equal triples across rows and
// stripes) beside noisy ones, and its reconstruction; every sample in range
// for the depth.
Frame makeChangedFrame(int w, int h, int bits, int shiftX, int shiftY, Change change,
                       uint32_t seed) {
  Frame f = makeFixture(w, h, bits, shiftX, shiftY, seed);
  if (change == Change::kNoise) return f;
  const int scale = 1 << (bits - 8), maxValue = (1 << bits) - 1;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < f.height[p]; ++y)
      for (int x = 0; x < f.width[p]; ++x) {
        const int lx = p ? x << shiftX : x, ly = p ? y << shiftY : y;
        if (((lx / 13) + (ly / 9)) % 3 != 0)
          f.org[p][size_t(y) * f.width[p] + x] =
              uint16_t((p ? 128 + 20 * ((lx / 13) % 3) - 20 : 60 + 30 * ((lx / 13) % 5)) * scale);
      }
  for (int p = 0; p < 3; ++p) {
    f.rec[p] = f.org[p];
    for (int y = 0; y < f.height[p]; ++y)
      for (int x = 0; x < f.width[p]; ++x) {
        const int lx = p ? x << shiftX : x, ly = p ? y << shiftY : y;
        uint16_t& s = f.rec[p][size_t(y) * f.width[p] + x];
        bool changed = false;
        switch (change) {
          case Change::kEverywhere:
            changed = p == 0;
            break;
          case Change::kRectangles:
            changed = (ly >= 13 && ly < 19 && lx >= w / 3) || (ly >= 30 && ly < 34) ||
                      (lx >= w - 5 && ly % 7 != 3) || (lx < 4 && ly % 7 != 2);
            break;
          case Change::kChromaOnly:
            changed = p == 2 && ly >= 8 && ly < 40;
            break;
          case Change::kFlattened:
            if (ly >= 5 && ly < 30 && lx >= w / 4 && lx < w - 3)
              s = uint16_t((p ? 120 : 100) * scale);
            break;
          default:
            break;
        }
        if (changed) s = uint16_t(s == maxValue ? s - 1 : s + 1);
      }
  }
  return f;
}

struct ChangedCase {
  int width, height, bits, shiftX, shiftY;
  Change change;
};
constexpr ChangedCase kChangedCases[] = {
    {64, 48, 8, 1, 1, Change::kNone},         {64, 48, 8, 1, 1, Change::kEverywhere},
    {64, 48, 8, 1, 1, Change::kRectangles},   {67, 50, 8, 1, 1, Change::kRectangles},
    {67, 50, 8, 1, 1, Change::kChromaOnly},   {45, 41, 8, 1, 0, Change::kRectangles},
    {64, 36, 8, 1, 0, Change::kChromaOnly},   {33, 37, 8, 0, 0, Change::kRectangles},
    {66, 40, 10, 1, 1, Change::kRectangles},  {61, 35, 10, 1, 0, Change::kEverywhere},
    {40, 40, 12, 0, 0, Change::kChromaOnly},  {64, 48, 8, 1, 1, Change::kFlattened},
    {45, 40, 10, 1, 0, Change::kFlattened},   {30, 32, 16, 0, 0, Change::kFlattened},
    {64, 34, 16, 1, 1, Change::kRectangles},  {3, 2, 8, 1, 1, Change::kEverywhere},
    {1, 17, 8, 0, 0, Change::kRectangles},    {70, 34, 12, 1, 1, Change::kNoise},
    {97, 18, 8, 0, 0, Change::kNoise},        {40, 410, 8, 1, 1, Change::kNoise},
    {21, 300, 10, 1, 0, Change::kRectangles},
};

template <typename Sample>
void checkChangedCase(const ChangedCase& c, const std::vector<CiedeKernels>& levels) {
  const CiedeConfig config = configOf(c.width, c.height, c.bits, c.shiftX, c.shiftY);
  ASSERT_TRUE(ciedeDefined(config)) << c.width << "x" << c.height;
  // Two reconstructions of one original (the second the first's change and
  // noise over it), measured with one prepared original, each twice with
  // the same scratch, on 1, 2 and 7 threads: always the plain sum (the tall
  // cases' stripes may finish out of order; they are added in order).
  const Frame f = makeChangedFrame(c.width, c.height, c.bits, c.shiftX, c.shiftY, c.change, 77);
  Frame noisier = f;
  FixtureRng rng{uint32_t(c.width * 31 + c.height)};
  for (uint16_t& s : noisier.rec[0])
    if (rng.next() % 5 == 0) s = uint16_t(s ^ 1);
  const Planes<Sample> org = toPlanes<Sample>(f, true, 5);
  const Planes<Sample> recs[2] = {toPlanes<Sample>(f, false, 3),
                                  toPlanes<Sample>(noisier, false, 0)};
  const double want[2] = {wholeFrameSum(config, org, recs[0]), wholeFrameSum(config, org, recs[1])};
  const double pixels = double(c.width) * c.height;
  if (c.change == Change::kNone) {
    EXPECT_EQ(want[0], 0.0);
  }
  const int threadsBefore = taskThreads();
  for (int threads : {1, 2, 7}) {
    setTaskThreads(threads);
    for (const CiedeKernels& kernels : levels) {
      CiedeOriginal original;
      prepareCiedeOriginal<Sample>(config, org.views, kernels, original);
      CiedeScratch scratch[2];
      for (int round = 0; round < 2; ++round)
        for (int r = 0; r < 2; ++r) {
          const CiedeValue v = measureCiede<Sample>(config, original, recs[r].views, kernels,
                                                    scratch[(r + round) % 2]);
          ASSERT_TRUE(v.defined);
          EXPECT_EQ(v.meanDelta, want[r] / pixels)
              << kernels.name << " " << c.width << "x" << c.height << " " << c.bits << " bits "
              << c.shiftX << c.shiftY << " change " << int(c.change) << " rec " << r << " on "
              << threads << " threads";
        }
    }
  }
  setTaskThreads(threadsBefore);
}

TEST(Ciede, ChangedPixelsGiveTheWholeFramesSum) {
  const std::vector<CiedeKernels> levels = everyLevel();
  for (const ChangedCase& c : kChangedCases) {
    if (c.bits > 8)
      checkChangedCase<uint16_t>(c, levels);
    else
      checkChangedCase<uint8_t>(c, levels);
  }
}

// The same samples read at several depths in turn, at each level: a
// triple's Lab at one depth is not another's.
TEST(Ciede, EachDepthConvertsItsOwnTriples) {
  const Frame f = makeChangedFrame(48, 34, 10, 1, 1, Change::kRectangles, 5);
  const Planes<uint16_t> org = toPlanes<uint16_t>(f, true, 0),
                         rec = toPlanes<uint16_t>(f, false, 0);
  for (const CiedeKernels& kernels : everyLevel())
    for (int bits : {10, 12, 16, 10, 12}) {
      const CiedeConfig config = configOf(48, 34, bits, 1, 1);
      CiedeOriginal original;
      prepareCiedeOriginal<uint16_t>(config, org.views, kernels, original);
      CiedeScratch scratch;
      const CiedeValue v = measureCiede<uint16_t>(config, original, rec.views, kernels, scratch);
      EXPECT_EQ(v.meanDelta, wholeFrameSum(config, org, rec) / (48 * 34))
          << kernels.name << " " << bits << " bits";
    }
}

// ciedeChromaRow against libvmaf's picture laid out sample by sample: Cb
// rows of align32(cw) samples, zeros after each row's end, Cr right after
// Cb; row i reads flat index (i/2)·stride + j/2 (4:2:0) or + j (4:2:2).
TEST(Ciede, ChromaRowsReadTheFlatLayout) {
  for (int shiftY : {1, 0})
    for (int w : {1, 2, 3, 5, 31, 62, 63, 64, 65, 66, 67, 96, 97, 130, 191})
      for (int h : {2, 3, 4, 7, 10}) {
        const CiedeConfig config = configOf(w, h, 8, 1, shiftY);
        const int cw = w >> 1, ch = h >> shiftY;
        if (cw == 0 || ch == 0) continue;
        const int stride = (cw + 31) & ~31;
        std::vector<uint8_t> flat(size_t(stride) * ch * 2, 0);
        std::vector<uint8_t> cb(size_t(cw) * ch), cr(size_t(cw) * ch);
        FixtureRng rng{uint32_t(w * 100 + h)};
        for (int r = 0; r < ch; ++r)
          for (int c = 0; c < cw; ++c) {
            cb[size_t(r) * cw + c] = uint8_t(1 + rng.next() % 255);
            cr[size_t(r) * cw + c] = uint8_t(1 + rng.next() % 255);
            flat[size_t(r) * stride + c] = cb[size_t(r) * cw + c];
            flat[size_t(ch + r) * stride + c] = cr[size_t(r) * cw + c];
          }
        const PlaneView<uint8_t> cbView{cb.data(), cw, cw, ch}, crView{cr.data(), cw, cw, ch};
        std::vector<uint8_t> row(w);
        for (int i = 0; i < h; ++i) {
          const size_t first = size_t(i / 2) * stride;
          const size_t last = first + size_t(shiftY ? (w - 1) / 2 : w - 1);
          for (int plane = 0; plane < 2; ++plane) {
            const size_t offset = plane ? size_t(stride) * ch : 0;
            const bool inside = offset + last < flat.size();
            const bool read = plane
                                  ? ciedeChromaRow<uint8_t>(config, crView, nullptr, i, row.data())
                                  : ciedeChromaRow(config, cbView, &crView, i, row.data());
            ASSERT_EQ(read, inside) << w << "x" << h << " 42" << (shiftY ? 0 : 2) << " row " << i;
            if (!inside) continue;
            for (int j = 0; j < w; ++j)
              ASSERT_EQ(row[j], flat[offset + first + size_t(shiftY ? j / 2 : j)])
                  << w << "x" << h << " 42" << (shiftY ? 0 : 2) << " row " << i << " plane "
                  << plane << " column " << j;
          }
        }
      }
}

}  // namespace
