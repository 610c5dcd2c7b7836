// SSIM of planes and frames: hand-checked windows (identical, a constant
// offset, one window, windows 4 samples apart, planes too small, 16-bit
// extremes), every block-sums variant through whole planes, the weighted
// `all`, and figures printed by FFmpeg's ssim filter for fixtures made here.
#include "measure/ssim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel_levels.h"
#include "measure/pixel_format.h"
#include "xorshift32.h"

namespace {

template <typename Sample>
struct Plane {
  int32_t width, height;
  std::vector<Sample> samples;

  Sample& at(int32_t x, int32_t y) { return samples[static_cast<size_t>(y) * width + x]; }
  PlaneView<Sample> view() const { return {samples.data(), width, width, height}; }
};

template <typename Sample>
Plane<Sample> filled(int32_t width, int32_t height, uint32_t value) {
  return {width, height,
          std::vector<Sample>(static_cast<size_t>(width) * height, static_cast<Sample>(value))};
}

// The plane's SSIM through the kernel table at every level, which must all
// agree bit for bit.
template <typename Sample>
PlaneSsim ssimOf(const Plane<Sample>& a, const Plane<Sample>& b, int bits) {
  std::vector<KernelLevel> levels = kernelLevels();
  PlaneSsim first = planeSsim(a.view(), b.view(), bits, initKernels<Sample>(levels[0].flags));
  for (const KernelLevel& level : levels) {
    PlaneSsim got = planeSsim(a.view(), b.view(), bits, initKernels<Sample>(level.flags));
    EXPECT_EQ(got.hasSsim, first.hasSsim) << level.name;
    EXPECT_EQ(got.ssim, first.ssim) << level.name;
  }
  return first;
}

// The plane figure when all its windows (across x down) have the figure
// `window`: FFmpeg sums each row of windows in float above 8 bits, so the
// mean is then not the window's figure itself.
double meanOfEqualWindows(float window, int across, int down, int bits) {
  double total = 0;
  for (int y = 0; y < down; ++y) {
    if (bits == 8) {
      double row = 0;
      for (int x = 0; x < across; ++x) row += window;
      total += row;
    } else {
      float row = 0;
      for (int x = 0; x < across; ++x) row += window;
      total += row;
    }
  }
  return total / (across * down);
}

std::string sixDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(SsimConstants, AreTheRoundedProductsAtEveryBitDepth) {
  // 416 and 235963 are the constants FFmpeg's 8-bit path (and x264) write
  // out; the others are the same products rounded half up, in integers.
  EXPECT_EQ(ssimConstants(8).c1, 416);
  EXPECT_EQ(ssimConstants(8).c2, 235963);
  for (int bits = 8; bits <= 16; ++bits) {
    int64_t max = (int64_t{1} << bits) - 1;
    int64_t c1 = (max * max * 64 * 2 + 10000) / 20000;           // 0.0001·max²·64
    int64_t c2 = (max * max * 64 * 63 * 9 * 2 + 10000) / 20000;  // 0.0009·max²·64·63
    EXPECT_EQ(ssimConstants(bits).c1, c1) << bits << " bits";
    EXPECT_EQ(ssimConstants(bits).c2, c2) << bits << " bits";
  }
}

TEST(WindowSsim, HandCheckedWindows) {
  const SsimConstants k8 = ssimConstants(8), k16 = ssimConstants(16);
  const int64_t m = 65535;
  struct Case {
    const char* name;
    int64_t s1, s2, ss, s12;
    SsimConstants constants;
    float expected;
  };
  const Case cases[] = {
      // 32 samples of 10 and 32 of 20 against 64 of 15: s1 = s2 = 960,
      // ss = 3200 + 12800 + 14400, s12 = 15·960; vars = 64·30400 − 2·960²
      // = 102400, covar = 0.
      {"contrast lost", 960, 960, 30400, 14400, k8,
       float(2 * 960 * 960 + 416) * float(235963) /
           (float(2 * 960 * 960 + 416) * float(102400 + 235963))},
      // 64 samples of 100 against 64 of 110: vars = covar = 0, so the
      // figure is (8192·100·110 + c1) / (4096·(100² + 110²) + c1).
      {"constant offset", 6400, 7040, 64 * (10000 + 12100), 64 * 11000, k8,
       float(90112000 + 416) * float(235963) / (float(90521600 + 416) * float(235963))},
      // 16-bit maximum against 0: only c1 is left above the line.
      {"16-bit max against 0", 64 * m, 0, 64 * m * m, 0, k16,
       float(27486952) * float(15585101693) /
           (float(64 * m * 64 * m + 27486952) * float(15585101693))},
      // A 0/65535 checkerboard against its inverse: s1 = s2 = 32·65535,
      // ss = 64·65535², s12 = 0; vars = 2048·65535², covar = −1024·65535².
      {"16-bit inverted checkerboard", 32 * m, 32 * m, 64 * m * m, 0, k16,
       float(2048 * m * m + 27486952) * float(-2048 * m * m + 15585101693) /
           (float(2048 * m * m + 27486952) * float(2048 * m * m + 15585101693))},
      // The same at 8 bits, where it comes out just above −1.
      {"8-bit inverted checkerboard", 32 * 255, 32 * 255, 64 * 255 * 255, 0, k8,
       float(2048 * 255 * 255 + 416) * float(-2048 * 255 * 255 + 235963) /
           (float(2048 * 255 * 255 + 416) * float(2048 * 255 * 255 + 235963))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowSsim(c.s1, c.s2, c.ss, c.s12, c.constants), c.expected) << c.name;
  }
  EXPECT_NEAR(windowSsim(960, 960, 30400, 14400, k8), 235963.0 / 338363.0, 1e-7);
  EXPECT_NEAR(windowSsim(6400, 7040, 64 * 22100, 64 * 11000, k8), 90112416.0 / 90522016.0, 1e-7);
  EXPECT_LT(windowSsim(32 * 255, 32 * 255, 64 * 255 * 255, 0, k8), -0.99);
}

TEST(WindowSsim, IdenticalWindowsGiveExactlyOneUpToTheSixteenBitMaximum) {
  for (int bits : {8, 10, 16}) {
    const int64_t max = (int64_t{1} << bits) - 1;
    for (int64_t value : {int64_t{0}, int64_t{1}, max / 3, max - 1, max}) {
      // Every window of a 64-sample region of one value, and a mixed one.
      EXPECT_EQ(windowSsim(64 * value, 64 * value, 128 * value * value, 64 * value * value,
                           ssimConstants(bits)),
                1.0f)
          << bits << " bits, value " << value;
    }
    int64_t s1 = 32 * max, sq = 32 * max * max;  // half at max, half at 0
    EXPECT_EQ(windowSsim(s1, s1, 2 * sq, sq, ssimConstants(bits)), 1.0f) << bits << " bits";
  }
}

TEST(PlaneSsim, IdenticalPlanesGiveExactlyOne) {
  std::mt19937 random(7);
  for (int bits : {8, 10, 16}) {
    for (auto [w, h] : {std::pair{8, 8}, {9, 13}, {64, 64}, {353, 41}, {1920, 12}}) {
      if (bits == 8) {
        Plane<uint8_t> a = filled<uint8_t>(w, h, 0);
        for (uint8_t& s : a.samples) s = static_cast<uint8_t>(random());
        EXPECT_EQ(ssimOf(a, a, bits).ssim, 1.0) << w << "x" << h;
      } else {
        Plane<uint16_t> a = filled<uint16_t>(w, h, 0);
        for (uint16_t& s : a.samples) s = static_cast<uint16_t>(random() >> (32 - bits));
        EXPECT_EQ(ssimOf(a, a, bits).ssim, 1.0) << w << "x" << h << " " << bits << " bits";
      }
    }
  }
}

TEST(PlaneSsim, ConstantOffsetGivesEveryWindowsFigure) {
  // Every window of a plane of 100 against one of 110 has the figure of the
  // "constant offset" window above, so the mean is that figure.
  float window = float(90112416) * float(235963) / (float(90522016) * float(235963));
  for (auto [w, h] : {std::pair{8, 8}, {12, 8}, {8, 12}, {33, 17}, {100, 7 + 8}}) {
    PlaneSsim got = ssimOf(filled<uint8_t>(w, h, 100), filled<uint8_t>(w, h, 110), 8);
    EXPECT_TRUE(got.hasSsim);
    EXPECT_EQ(got.ssim, double(window)) << w << "x" << h;
  }
  // At 10 bits the constants differ: 400 against 440 is (8192·400·440 + c1)
  // / (4096·(400² + 440²) + c1).
  float window10 = float(int64_t{8192} * 400 * 440 + 6698) * float(3797644) /
                   (float(int64_t{4096} * (160000 + 193600) + 6698) * float(3797644));
  PlaneSsim got10 = ssimOf(filled<uint16_t>(16, 16, 400), filled<uint16_t>(16, 16, 440), 10);
  EXPECT_EQ(got10.ssim, meanOfEqualWindows(window10, 3, 3, 10));
  EXPECT_NE(got10.ssim, double(window10));
}

// The "contrast lost" window as a plane: left half 10, right half 20,
// against 15 everywhere.
Plane<uint8_t> halves(int32_t w, int32_t h) {
  Plane<uint8_t> a = filled<uint8_t>(w, h, 10);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 4; x < w; ++x) a.at(x, y) = 20;
  }
  return a;
}

TEST(PlaneSsim, AnEightByEightPlaneIsOneWindow) {
  float window = float(1843616) * float(235963) / (float(1843616) * float(338363));
  PlaneSsim got = ssimOf(halves(8, 8), filled<uint8_t>(8, 8, 15), 8);
  EXPECT_TRUE(got.hasSsim);
  EXPECT_EQ(got.ssim, double(window));
}

TEST(PlaneSsim, ANineByNinePlaneIsOneWindowAndItsLastRowAndColumnAreUnused) {
  Plane<uint8_t> a = halves(9, 9), b = filled<uint8_t>(9, 9, 15);
  for (int32_t i = 0; i < 9; ++i) {
    a.at(8, i) = 255, b.at(8, i) = 0;
    a.at(i, 8) = 0, b.at(i, 8) = 255;
  }
  PlaneSsim got = ssimOf(a, b, 8);
  EXPECT_TRUE(got.hasSsim);
  EXPECT_EQ(got.ssim, ssimOf(halves(8, 8), filled<uint8_t>(8, 8, 15), 8).ssim);
}

TEST(PlaneSsim, WindowsAreFourSamplesApart) {
  // 16x8 has three windows, at x = 0, 4 and 8. Only the last 4 columns
  // differ, so only the last window sees them: (1 + 1 + w) / 3, where w is
  // the window of columns 8..15: 4 columns of 15 and 4 of 20 against 15,
  // s1 = 32·15 + 32·20 = 1120, s2 = 960, ss = 32·225 + 32·400 + 64·225,
  // s12 = 15·1120.
  Plane<uint8_t> a = filled<uint8_t>(16, 8, 15), b = filled<uint8_t>(16, 8, 15);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 12; x < 16; ++x) a.at(x, y) = 20;
  }
  const int64_t s1 = 1120, s2 = 960, ss = 7200 + 12800 + 14400, s12 = 16800;
  const int64_t vars = 64 * ss - s1 * s1 - s2 * s2, covar = 64 * s12 - s1 * s2;
  float w = float(2 * s1 * s2 + 416) * float(2 * covar + 235963) /
            (float(s1 * s1 + s2 * s2 + 416) * float(vars + 235963));
  EXPECT_EQ(ssimOf(a, b, 8).ssim, (1.0 + 1.0 + double(w)) / 3);
}

TEST(PlaneSsim, PlanesSmallerThanOneWindowHaveNone) {
  struct Case {
    int32_t width, height;
    bool hasSsim;
  };
  const Case cases[] = {{7, 9, false},   {9, 7, false}, {7, 7, false},  {4, 100, false},
                        {100, 4, false}, {3, 3, false}, {1, 1, false},  {0, 0, false},
                        {8, 8, true},    {9, 9, true},  {8, 100, true}, {100, 8, true}};
  for (const Case& c : cases) {
    Plane<uint8_t> a = filled<uint8_t>(c.width, c.height, 30);
    Plane<uint8_t> b = filled<uint8_t>(c.width, c.height, 200);
    EXPECT_EQ(ssimOf(a, b, 8).hasSsim, c.hasSsim) << c.width << "x" << c.height;
    Plane<uint16_t> a16 = filled<uint16_t>(c.width, c.height, 30);
    Plane<uint16_t> b16 = filled<uint16_t>(c.width, c.height, 900);
    EXPECT_EQ(ssimOf(a16, b16, 10).hasSsim, c.hasSsim) << c.width << "x" << c.height;
  }
}

TEST(PlaneSsim, SixteenBitExtremesDoNotOverflow) {
  // Max against 0 everywhere: every window is the "16-bit max against 0"
  // one; and a 0/65535 checkerboard against its inverse is near −1.
  const int64_t m = 65535;
  float maxAgainstZero = float(27486952) * float(15585101693) /
                         (float(64 * m * 64 * m + 27486952) * float(15585101693));
  EXPECT_EQ(ssimOf(filled<uint16_t>(24, 16, 65535), filled<uint16_t>(24, 16, 0), 16).ssim,
            meanOfEqualWindows(maxAgainstZero, 5, 3, 16));
  EXPECT_EQ(ssimOf(filled<uint16_t>(24, 16, 65535), filled<uint16_t>(24, 16, 65535), 16).ssim, 1.0);
  Plane<uint16_t> a = filled<uint16_t>(24, 16, 0), b = filled<uint16_t>(24, 16, 0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) ((x + y) % 2 ? a : b).at(x, y) = 65535;
  }
  float inverted = float(2048 * m * m + 27486952) * float(-2048 * m * m + 15585101693) /
                   (float(2048 * m * m + 27486952) * float(2048 * m * m + 15585101693));
  EXPECT_EQ(ssimOf(a, b, 16).ssim, meanOfEqualWindows(inverted, 5, 3, 16));
  EXPECT_LT(inverted, -0.99f);
}

TEST(PlaneSsim, EveryPairOfVariantsGivesTheSameFigureOnRandomPlanes) {
  // ssimOf compares the variants bit for bit.
  std::mt19937 random(11);
  for (auto [w, h] : {std::pair{8, 8}, {37, 21}, {176, 144}, {352, 9}, {1925, 10}}) {
    Plane<uint8_t> a = filled<uint8_t>(w, h, 0), b = a;
    for (size_t i = 0; i < a.samples.size(); ++i) {
      a.samples[i] = static_cast<uint8_t>(random());
      b.samples[i] = static_cast<uint8_t>(a.samples[i] + random() % 31 - 15);
    }
    ssimOf(a, b, 8);
    for (int bits : {10, 16}) {
      Plane<uint16_t> a16 = filled<uint16_t>(w, h, 0), b16 = a16;
      for (size_t i = 0; i < a16.samples.size(); ++i) {
        a16.samples[i] = static_cast<uint16_t>(random() >> (32 - bits));
        b16.samples[i] = static_cast<uint16_t>(random() >> (32 - bits));
      }
      ssimOf(a16, b16, bits);
    }
  }
}

// A frame of the given format, every sample of the original `value` and of
// the reconstruction value + offset[plane].
std::vector<uint8_t> constantFrame(const FrameLayout& layout, uint32_t value, const int offset[3]) {
  std::vector<uint8_t> frame(layout.frameBytes);
  for (int p = 0; p < layout.planes; ++p) {
    size_t samples = static_cast<size_t>(layout.planeWidth[p]) * layout.planeHeight[p];
    for (size_t i = 0; i < samples; ++i) {
      uint32_t v = value + offset[p];
      if (bytesPerSample(*layout.format) == 1) {
        frame[layout.planeOffset[p] + i] = static_cast<uint8_t>(v);
      } else {
        frame[layout.planeOffset[p] + 2 * i] = static_cast<uint8_t>(v);
        frame[layout.planeOffset[p] + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return frame;
}

// Plane p of a frame of constant planes a against b: every window is
// (8192·a·b + c1) / (4096·(a² + b²) + c1) in the window's float arithmetic.
double offsetFigure(const FrameLayout& layout, int p, int64_t a, int64_t b) {
  SsimConstants k = ssimConstants(layout.format->bits);
  float window = float(8192 * a * b + k.c1) * float(k.c2) /
                 (float(4096 * (a * a + b * b) + k.c1) * float(k.c2));
  return meanOfEqualWindows(window, layout.planeWidth[p] / 4 - 1, layout.planeHeight[p] / 4 - 1,
                            layout.format->bits);
}

TEST(FrameSsim, PlanesAndTheirSampleWeightedMean) {
  struct Case {
    const char* format;
    int32_t width, height;
    bool chromaHasSsim;
    double weightY, weightChroma;  // plane samples over frame samples
  };
  const Case cases[] = {
      {"yuv420p", 16, 16, true, 256.0 / 384, 64.0 / 384},
      {"yuv420p", 17, 17, true, 289.0 / 451, 81.0 / 451},   // chroma 9x9
      {"yuv420p", 16, 14, false, 224.0 / 336, 56.0 / 336},  // chroma 8x7
      {"yuv422p10le", 20, 8, true, 160.0 / 320, 80.0 / 320},
      {"yuv444p", 8, 8, true, 1.0 / 3, 1.0 / 3},
      {"yuv420p16le", 14, 30, false, 420.0 / 660, 120.0 / 660},  // chroma 7x15
      {"gray", 9, 9, false, 1.0, 0},
      {"gray12le", 9, 9, false, 1.0, 0},
  };
  const int offsets[3] = {3, 9, 20};
  for (const Case& c : cases) {
    const PixelFormat* format = findPixelFormat(c.format);
    ASSERT_NE(format, nullptr) << c.format;
    FrameLayout layout = layoutFrame(*format, c.width, c.height);
    const int zero[3] = {0, 0, 0};
    std::vector<uint8_t> org = constantFrame(layout, 100, zero);
    std::vector<uint8_t> rec = constantFrame(layout, 100, offsets);
    FrameSsim got;
    got.planes = -1;
    measureFrameSsim(layout, org.data(), rec.data(), &got);
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    ASSERT_EQ(got.planes, format->planes);
    double y = offsetFigure(layout, 0, 100, 103);
    EXPECT_TRUE(got.plane[0].hasSsim);
    EXPECT_EQ(got.plane[0].ssim, y);
    if (format->planes == 1) {
      EXPECT_TRUE(got.all.hasSsim);
      EXPECT_EQ(got.all.ssim, y);
      continue;
    }
    double u = offsetFigure(layout, 1, 100, 109), v = offsetFigure(layout, 2, 100, 120);
    EXPECT_EQ(got.plane[1].hasSsim, c.chromaHasSsim);
    EXPECT_EQ(got.plane[2].hasSsim, c.chromaHasSsim);
    EXPECT_EQ(got.all.hasSsim, c.chromaHasSsim);
    if (!c.chromaHasSsim) continue;
    EXPECT_EQ(got.plane[1].ssim, u);
    EXPECT_EQ(got.plane[2].ssim, v);
    EXPECT_DOUBLE_EQ(got.all.ssim, c.weightY * y + c.weightChroma * u + c.weightChroma * v);
  }
}

// Fixtures for FFmpeg's figures: a ramp with noise and a reconstruction
// within ±8 of it, from a 32-bit xorshift, plane by plane in one stream.
template <typename Sample>
void fillPlanes(Xorshift32& random, int32_t width, int32_t height, int bits, Sample* a, Sample* b) {
  const int32_t max = (1 << bits) - 1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t value = static_cast<int32_t>((x * 3 + y * 5 + (random.next() >> 24)) & max);
      int32_t noisy = value + static_cast<int32_t>(random.next() % 17) - 8;
      a[y * width + x] = static_cast<Sample>(value);
      b[y * width + x] = static_cast<Sample>(noisy < 0 ? 0 : noisy > max ? max : noisy);
    }
  }
}

// The figures FFmpeg 5.1.9 (Debian 12) prints for these fixtures, written
// to raw files and run through
//   ffmpeg -f rawvideo -pix_fmt F -s WxH -i rec -f rawvideo -pix_fmt F -s WxH -i org
//          -lavfi ssim=stats_file=- -f null -
// and again with -cpuflags 0, its C path. Each gray 1920x8 case was picked
// because the other choice of arithmetic prints a different sixth decimal:
// a float sum of each row of 10-bit windows (a double sum prints 0.998424),
// a double sum of each row of 8-bit windows (a float one prints 0.997797),
// float arithmetic in each window (double prints 0.997821).
// Both paths print the same figures but for the 176x144 case, whose chroma
// rows hold 21 windows: there FFmpeg 5.1's SSE4 row function, used for
// 8-bit samples, counts a window past the row's end in place of the row's
// last one when the count is 1 more than a multiple of 4, and prints
// U:0.997825 V:0.997818 All:0.997827. The figures below are its C path's,
// which counts the windows the filter defines.
TEST(FrameSsim, MatchesFfmpegsPrintedFigures) {
  struct Case {
    const char* format;
    int32_t width, height;
    uint32_t seed;
    const char* expected[4];  // Y, U, V, All
  };
  const Case cases[] = {
      {"gray10le", 1920, 8, 6, {"0.998423", "", "", "0.998423"}},
      {"gray", 1920, 8, 4, {"0.997796", "", "", "0.997796"}},
      {"gray", 1920, 8, 36, {"0.997822", "", "", "0.997822"}},
      {"gray", 40, 16, 5, {"0.997629", "", "", "0.997629"}},
      {"yuv420p", 70, 38, 1, {"0.997709", "0.997711", "0.997900", "0.997742"}},
      {"yuv420p", 176, 144, 2, {"0.997830", "0.997823", "0.997816", "0.997826"}},
      {"yuv444p12le", 66, 41, 3, {"0.999097", "0.999112", "0.999091", "0.999100"}},
  };
  for (const Case& c : cases) {
    const PixelFormat* format = findPixelFormat(c.format);
    ASSERT_NE(format, nullptr);
    FrameLayout layout = layoutFrame(*format, c.width, c.height);
    std::vector<uint16_t> org((layout.frameBytes + 1) / 2), rec((layout.frameBytes + 1) / 2);
    uint8_t* o = reinterpret_cast<uint8_t*>(org.data());
    uint8_t* r = reinterpret_cast<uint8_t*>(rec.data());
    Xorshift32 random{c.seed};
    for (int p = 0; p < layout.planes; ++p) {
      size_t at = layout.planeOffset[p];
      if (format->bits == 8) {
        fillPlanes(random, layout.planeWidth[p], layout.planeHeight[p], 8, o + at, r + at);
      } else {
        fillPlanes(random, layout.planeWidth[p], layout.planeHeight[p], format->bits,
                   reinterpret_cast<uint16_t*>(o + at), reinterpret_cast<uint16_t*>(r + at));
      }
    }
    FrameSsim got;
    measureFrameSsim(layout, o, r, &got);
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " seed " + std::to_string(c.seed));
    for (int p = 0; p < layout.planes; ++p) {
      ASSERT_TRUE(got.plane[p].hasSsim);
      EXPECT_EQ(sixDecimals(got.plane[p].ssim), c.expected[p]) << "plane " << p;
    }
    ASSERT_TRUE(got.all.hasSsim);
    EXPECT_EQ(sixDecimals(got.all.ssim), c.expected[3]) << "all";
  }
}

}  // namespace
