// MS-SSIM: the pyramid's low-pass at every CPU level against the C
// reference and against libvmaf's definition written out plainly, then the
// frame values against libvmaf's float_ms_ssim on pairs the test makes.
#include "measure/ms_ssim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "measure/ms_ssim_kernels.h"
#include "measure/ssim_gauss.h"

namespace {

// A picture-like luma pair: diagonal ramps, a checkerboard of 8x8 cells and
// seeded noise for the original; a [1 2 1] blur of it with a little noise
// for the reconstruction. Integer steps and mt19937 only, so the bytes are
// the same everywhere (the libvmaf figures below were taken on these bytes,
// written out as 4:4:4 with mid-grey chroma).
struct FixturePair {
  std::vector<uint16_t> original;
  std::vector<uint16_t> reconstruction;
};

FixturePair makeFixturePair(int32_t width, int32_t height, int bits, uint32_t seed) {
  std::mt19937 random(seed);
  const int32_t max = (1 << bits) - 1;
  const int shift = bits - 8;
  FixturePair pair;
  pair.original.resize(static_cast<size_t>(width) * height);
  pair.reconstruction.resize(pair.original.size());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t v = ((x * 5 + y * 3 + static_cast<int32_t>(seed)) & 255) / 2 +
                  ((((x / 8) + (y / 8)) & 1) ? 90 : 20) + static_cast<int32_t>(random() % 17) - 8;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      v = (v << shift) | static_cast<int32_t>(random() & ((1u << shift) - 1));
      pair.original[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v);
    }
  }
  const int32_t noise = 3 << shift;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t* row = &pair.original[static_cast<size_t>(y) * width];
      const int32_t left = row[x > 0 ? x - 1 : x];
      const int32_t right = row[x + 1 < width ? x + 1 : x];
      int32_t v = (left + 2 * row[x] + right + 2) / 4 +
                  static_cast<int32_t>(random() % (2 * noise + 1)) - noise;
      v = v < 0 ? 0 : v > max ? max : v;
      pair.reconstruction[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v);
    }
  }
  return pair;
}

std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::vector<unsigned> levels() {
  std::vector<unsigned> masks;
  for (unsigned mask : {0u, unsigned{kCpuAvx2}, unsigned{kCpuAvx2 | kCpuAvx512}}) {
    if ((mask & detectedCpuFlags()) == mask) masks.push_back(mask);
  }
  return masks;
}

TEST(MsSsimKernels, DecimateMatchesTheReferenceAtEveryLevel) {
  const MsSsimKernels reference = initMsSsimKernels(0);
  for (unsigned mask : levels()) {
    const MsSsimKernels kernels = initMsSsimKernels(mask);
    std::mt19937 random(77 + mask);
    for (int32_t width : {1, 3, 7, 8, 9, 15, 16, 17, 24, 33, 61, 130}) {
      SCOPED_TRACE(std::string(kernels.name) + " width " + std::to_string(width));
      std::vector<std::vector<float>> rows;
      const float* even[kMsSsimLowPassTaps];
      const float* odd[kMsSsimLowPassTaps];
      for (int v = 0; v < 2 * kMsSsimLowPassTaps; ++v) {
        // Pyramid levels above the first hold negative values too.
        std::vector<float> row(width + kMsSsimLowPassTaps);
        for (float& x : row)
          x = static_cast<float>(static_cast<int>(random() % 70000) - 4000) / 256.0f;
        rows.push_back(row);
      }
      for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
        even[v] = rows[2 * v].data();
        odd[v] = rows[2 * v + 1].data();
      }
      std::vector<float> expected(width + 1, -1.0f), actual(width + 1, -1.0f);
      reference.decimate(even, odd, width, expected.data());
      kernels.decimate(even, odd, width, actual.data());
      EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * (width + 1)), 0);
    }
  }
}

// libvmaf's halving read plainly: output (x, y) filters around input
// (2x, 2y), the plane mirrored at its edges, the 81 float products added in
// double from 0.0, row of the window by row.
std::vector<float> plainHalving(const std::vector<float>& in, int32_t width, int32_t height) {
  auto mirror = [](int32_t i, int32_t size) {
    return i < 0 ? -1 - i : i >= size ? size - (i - size) - 1 : i;
  };
  const int32_t outWidth = width / 2 + (width & 1);
  const int32_t outHeight = height / 2 + (height & 1);
  std::vector<float> out(static_cast<size_t>(outWidth) * outHeight);
  for (int32_t y = 0; y < outHeight; ++y) {
    for (int32_t x = 0; x < outWidth; ++x) {
      double sum = 0.0;
      for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
        for (int u = 0; u < kMsSsimLowPassTaps; ++u) {
          const int32_t sy = mirror(2 * y + v - 4, height);
          const int32_t sx = mirror(2 * x + u - 4, width);
          const float product = in[static_cast<size_t>(sy) * width + sx] * kMsSsimLowPass[v][u];
          sum += product;
        }
      }
      out[static_cast<size_t>(y) * outWidth + x] = static_cast<float>(sum);
    }
  }
  return out;
}

// The halving's inputs at their extremes: the first scale's samples (0 to
// 255 in steps of 1/256 at 16 bits), later scales' floats with every
// mantissa bit and either sign, floats of widely spread exponents, zeros,
// maxima, and zeros against maxima.
TEST(MsSsimKernels, DecimateMatchesTheReferenceOnExtremeInputs) {
  struct Input {
    const char* name;
    float (*value)(std::mt19937& random, int32_t i);
  };
  const Input inputs[] = {
      {"8-bit samples", [](std::mt19937& r, int32_t) { return static_cast<float>(r() % 256); }},
      {"16-bit samples",
       [](std::mt19937& r, int32_t) { return static_cast<float>(r() % 65536) / 256.0f; }},
      {"full mantissas",
       [](std::mt19937& r, int32_t) {
         return std::uniform_real_distribution<float>(-20.0f, 280.0f)(r);
       }},
      // Where the double sums are not exact, so that their order shows.
      {"wide exponents",
       [](std::mt19937& r, int32_t) {
         const float v = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(r),
                                    static_cast<int>(r() % 120) - 60);
         return r() % 2 ? v : -v;
       }},
      {"zeros", [](std::mt19937&, int32_t) { return 0.0f; }},
      {"maxima", [](std::mt19937&, int32_t) { return 255.0f; }},
      {"zeros and maxima", [](std::mt19937&, int32_t i) { return (i / 2) % 2 ? 255.0f : 0.0f; }},
  };
  const MsSsimKernels reference = initMsSsimKernels(0);
  for (unsigned mask : levels()) {
    const MsSsimKernels kernels = initMsSsimKernels(mask);
    for (const Input& input : inputs) {
      std::mt19937 random(11 + mask);
      for (int32_t width : {15, 16, 17, 31, 32, 33, 49, 960}) {
        SCOPED_TRACE(std::string(kernels.name) + " " + input.name + " width " +
                     std::to_string(width));
        std::vector<std::vector<float>> rows(2 * kMsSsimLowPassTaps,
                                             std::vector<float>(width + kMsSsimLowPassTaps));
        const float* even[kMsSsimLowPassTaps];
        const float* odd[kMsSsimLowPassTaps];
        for (size_t v = 0; v < rows.size(); ++v) {
          for (size_t i = 0; i < rows[v].size(); ++i) {
            rows[v][i] = input.value(random, static_cast<int32_t>(2 * i + v));
          }
        }
        for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
          even[v] = rows[2 * v].data();
          odd[v] = rows[2 * v + 1].data();
        }
        std::vector<float> expected(width + 1, -1.0f), actual(width + 1, -1.0f);
        reference.decimate(even, odd, width, expected.data());
        kernels.decimate(even, odd, width, actual.data());
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * (width + 1)), 0);
      }
    }
  }
}

// Where the order of the 81 additions shows: two huge products that cancel
// exactly (equal taps k[0][1] = k[0][7], samples of opposite sign) and a
// small one before them, which survives only if it is added after both.
TEST(MsSsimKernels, DecimateAddsInTheReferencesOrder) {
  const MsSsimKernels reference = initMsSsimKernels(0);
  const int32_t width = 48;
  std::vector<std::vector<float>> rows(2 * kMsSsimLowPassTaps,
                                       std::vector<float>(width + kMsSsimLowPassTaps, 0.0f));
  const float* even[kMsSsimLowPassTaps];
  const float* odd[kMsSsimLowPassTaps];
  for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
    even[v] = rows[2 * v].data();
    odd[v] = rows[2 * v + 1].data();
  }
  // Output x reads P[2x + u] of window row 0: u = 0 even[0][x], u = 1
  // odd[0][x], u = 7 odd[0][x + 3]. Outputs 0, 8, 16, ... get the pattern.
  for (int32_t x = 0; x < width; x += 8) {
    rows[0][x] = 1.0f;
    rows[1][x] = 0x1p60f;
    rows[1][x + 3] = -0x1p60f;
  }
  std::vector<float> expected(width), actual(width);
  reference.decimate(even, odd, width, expected.data());
  // The reference adds the small product first: it is lost in the huge sum.
  EXPECT_EQ(expected[0], 0.0f);
  for (unsigned mask : levels()) {
    const MsSsimKernels kernels = initMsSsimKernels(mask);
    SCOPED_TRACE(kernels.name);
    kernels.decimate(even, odd, width, actual.data());
    EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * width), 0);
  }
}

// The later scales' halving of floats: summed by window rows where no
// addition can round (samples within 2^16 of each other), else the 81
// products in order; both against the plain one. Rows of either kind mix
// in one plane, and a window that holds a huge sample beside tiny ones
// must keep the reference's order.
TEST(MsSsim, HalvingIsLibvmafsDecimation) {
  struct Fill {
    const char* name;
    float (*value)(std::mt19937& random, int32_t x, int32_t y);
  };
  const Fill fills[] = {
      {"integers", [](std::mt19937& r, int32_t, int32_t) { return static_cast<float>(r() % 256); }},
      {"full mantissas of either sign",
       [](std::mt19937& r, int32_t, int32_t) {
         const float v = std::uniform_real_distribution<float>(1.0f, 65536.0f)(r);
         return r() % 2 ? v : -v;
       }},
      {"wide exponents",
       [](std::mt19937& r, int32_t, int32_t) {
         return std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(r),
                           static_cast<int>(r() % 60) - 30);
       }},
      {"a huge sample among tiny ones every few rows",
       [](std::mt19937& r, int32_t x, int32_t y) {
         if (y % 7 == 3 && x % 5 == 1) return (x + y) % 2 ? 0x1p40f : -0x1p40f;
         return std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(r), -20);
       }},
      {"zeros and subnormals",
       [](std::mt19937& r, int32_t, int32_t) { return r() % 3 ? 0.0f : 0x1p-140f; }},
  };
  std::mt19937 random(5);
  for (const Fill& fill : fills) {
    for (int32_t width : {5, 8, 11, 22, 23, 40, 67}) {
      for (int32_t height : {5, 6, 11, 22, 23, 45}) {
        std::vector<float> in(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < width; ++x)
            in[static_cast<size_t>(y) * width + x] = fill.value(random, x, y);
        MsSsimHalvingScratch split;
        std::vector<float> out;
        msSsimHalve(floatSource(in.data(), width), width, height, &split, &out);
        const std::vector<float> expected = plainHalving(in, width, height);
        ASSERT_EQ(out.size(), expected.size()) << width << "x" << height;
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), 4 * out.size()), 0)
            << fill.name << ", " << width << "x" << height;
      }
    }
  }
}

// The full-size plane's halving, taken by window rows (its sums are exact),
// against the plain one on the plane's floats: samples at random, at the
// maximum, and maxima and zeros in 2x2 blocks (large partial sums of either
// sign), at every depth, mirrored edges and all.
TEST(MsSsim, IntegerHalvingIsLibvmafsDecimation) {
  enum class Fill { kRandom, kMaxima, kBlocks };
  std::mt19937 random(9);
  for (int bits : {8, 10, 12, 16}) {
    const uint32_t max = (1u << bits) - 1;
    const float divisor = bits == 8 ? 1.0f : static_cast<float>(1 << (bits - 8));
    for (Fill fill : {Fill::kRandom, Fill::kMaxima, Fill::kBlocks}) {
      for (int32_t width : {5, 9, 22, 23, 40, 67}) {
        for (int32_t height : {5, 6, 11, 23, 30}) {
          std::vector<uint16_t> words(static_cast<size_t>(width) * height);
          std::vector<uint8_t> bytes(words.size());
          std::vector<float> plane(words.size());
          for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
              const bool onBlock = (x / 2 + y / 2) % 2 == 0;
              const uint32_t v = fill == Fill::kRandom   ? random() % (max + 1)
                                 : fill == Fill::kMaxima ? max
                                 : onBlock               ? max
                                                         : 0;
              const size_t i = static_cast<size_t>(y) * width + x;
              words[i] = static_cast<uint16_t>(v);
              bytes[i] = static_cast<uint8_t>(v);
              plane[i] = static_cast<float>(v) / divisor;
            }
          }
          const SsimGaussSource source = bits == 8 ? integerSource(bytes.data(), width, bits)
                                                   : integerSource(words.data(), width, bits);
          MsSsimHalvingScratch split;
          std::vector<float> out;
          msSsimHalve(source, width, height, &split, &out);
          const std::vector<float> expected = plainHalving(plane, width, height);
          ASSERT_EQ(out.size(), expected.size());
          EXPECT_EQ(std::memcmp(out.data(), expected.data(), 4 * out.size()), 0)
              << bits << " bits, fill " << static_cast<int>(fill) << ", " << width << "x" << height;
        }
      }
    }
  }
}

// The window-row kernels at every level against the C ones, on any floats
// (they add in the C order whatever the inputs).
TEST(MsSsimKernels, WindowRowsMatchTheReferenceAtEveryLevel) {
  const MsSsimKernels reference = initMsSsimKernels(0);
  for (unsigned mask : levels()) {
    const MsSsimKernels kernels = initMsSsimKernels(mask);
    std::mt19937 random(31 + mask);
    for (int32_t width : {1, 3, 4, 7, 8, 15, 16, 17, 33, 130}) {
      SCOPED_TRACE(std::string(kernels.name) + " width " + std::to_string(width));
      auto value = [&] {
        const float v = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random),
                                   static_cast<int>(random() % 80) - 40);
        return random() % 2 ? v : -v;
      };
      std::vector<float> even(width + kMsSsimLowPassTaps), odd(width + kMsSsimLowPassTaps);
      for (float& v : even) v = value();
      for (float& v : odd) v = value();
      for (int tapRow = 0; tapRow < kMsSsimLowPassTaps; ++tapRow) {
        std::vector<double> expected(width + 1, -1.0), actual(width + 1, -1.0);
        reference.lowPassRow(even.data(), odd.data(), tapRow, width, expected.data());
        kernels.lowPassRow(even.data(), odd.data(), tapRow, width, actual.data());
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(double) * (width + 1)), 0)
            << "window row " << tapRow;
      }
      std::vector<std::vector<double>> sums(kMsSsimLowPassTaps, std::vector<double>(width));
      const double* rows[kMsSsimLowPassTaps];
      for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
        for (double& d : sums[v]) d = static_cast<double>(value()) * (1.0 + 0x1p-40);
        rows[v] = sums[v].data();
      }
      std::vector<float> expected(width + 1, -1.0f), actual(width + 1, -1.0f);
      reference.addRows(rows, width, expected.data());
      kernels.addRows(rows, width, actual.data());
      EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * (width + 1)), 0);
    }
  }
}

template <typename Sample>
MsSsimValue measurePair(const FixturePair& pair, const MsSsimConfig& config, bool againstItself) {
  std::vector<Sample> a(pair.original.begin(), pair.original.end());
  std::vector<Sample> b(pair.reconstruction.begin(), pair.reconstruction.end());
  if (againstItself) b = a;
  const PlaneView<Sample> original{a.data(), config.width, config.width, config.height};
  const PlaneView<Sample> reconstruction{b.data(), config.width, config.width, config.height};
  MsSsimOriginal state;
  prepareMsSsimOriginal(config, original, &state);
  MsSsimMeasureScratch scratch;
  return measureMsSsim(config, state, original, reconstruction, &scratch);
}

MsSsimValue measureFixture(int32_t width, int32_t height, int bits, uint32_t seed,
                           bool againstItself = false) {
  const FixturePair pair = makeFixturePair(width, height, bits, seed);
  const MsSsimConfig config{width, height, bits};
  return bits == 8 ? measurePair<uint8_t>(pair, config, againstItself)
                   : measurePair<uint16_t>(pair, config, againstItself);
}

struct LibvmafCase {
  int32_t width;
  int32_t height;
  int bits;
  uint32_t seed;
  const char* msSsim;  // float_ms_ssim as printed (6 decimals)
  const char* db;      // float_ms_ssim with enable_db=true:clip_db=true
};

// libvmaf v3.x vmaf tool (commit f85a853), -p 444 -b BITS, --feature
// float_ms_ssim and --feature float_ms_ssim=enable_db=true:clip_db=true,
// JSON output, on makeFixturePair(width, height, bits, seed).
const LibvmafCase kLibvmafCases[] = {
    {176, 176, 8, 51u, "0.993701", "22.007201"},  {176, 176, 8, 52u, "0.993721", "22.021122"},
    {200, 180, 8, 11u, "0.993729", "22.026850"},  {200, 180, 8, 12u, "0.993782", "22.063594"},
    {201, 177, 10, 21u, "0.993705", "22.009994"}, {201, 177, 10, 22u, "0.993790", "22.069324"},
    {201, 177, 10, 23u, "0.993808", "22.081759"}, {256, 176, 10, 101u, "0.993734", "22.030423"},
    {190, 181, 12, 31u, "0.993778", "22.060872"}, {190, 181, 12, 32u, "0.993714", "22.016466"},
    {180, 176, 16, 41u, "0.993925", "22.164767"}, {180, 176, 16, 42u, "0.993904", "22.149398"},
};

TEST(MsSsim, MatchesLibvmaf) {
  for (const LibvmafCase& c : kLibvmafCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bits " +
                 std::to_string(c.bits) + " seed " + std::to_string(c.seed));
    const MsSsimValue value = measureFixture(c.width, c.height, c.bits, c.seed);
    ASSERT_TRUE(value.defined);
    EXPECT_EQ(sixDecimals(value.msSsim), c.msSsim);
    EXPECT_EQ(sixDecimals(ssimToDb(value.msSsim, ssimClipDb(c.width, c.height, c.bits))), c.db);
  }
}

// The full-size scale's l·c·s mean is float_ssim (scale=1) bit for bit.
TEST(MsSsim, FullSizeScaleGivesSsimGauss) {
  for (const LibvmafCase& c : kLibvmafCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const FixturePair pair = makeFixturePair(c.width, c.height, c.bits, c.seed);
    const MsSsimValue value = measureFixture(c.width, c.height, c.bits, c.seed);
    const SsimGaussConfig config{c.width, c.height, c.bits};
    SsimGaussOriginal original;
    SsimGaussMeasureScratch scratch;
    SsimGaussValue alone;
    if (c.bits == 8) {
      std::vector<uint8_t> a(pair.original.begin(), pair.original.end());
      std::vector<uint8_t> b(pair.reconstruction.begin(), pair.reconstruction.end());
      prepareSsimGaussOriginal(config, PlaneView<uint8_t>{a.data(), c.width, c.width, c.height},
                               &original);
      alone = measureSsimGauss(config, original,
                               PlaneView<uint8_t>{b.data(), c.width, c.width, c.height}, &scratch);
    } else {
      prepareSsimGaussOriginal(
          config, PlaneView<uint16_t>{pair.original.data(), c.width, c.width, c.height}, &original);
      alone = measureSsimGauss(
          config, original,
          PlaneView<uint16_t>{pair.reconstruction.data(), c.width, c.width, c.height}, &scratch);
    }
    ASSERT_TRUE(value.defined && alone.defined);
    EXPECT_EQ(value.ssimGauss, alone.ssim);
  }
}

TEST(MsSsim, IdenticalPlanesScoreOneAndTheClip) {
  // libvmaf, as above, with the original as the reconstruction: 1.000000
  // and 145.000000 in dB (16 bits, 180x176).
  const MsSsimValue value = measureFixture(180, 176, 16, 41u, true);
  ASSERT_TRUE(value.defined);
  EXPECT_EQ(value.msSsim, 1.0);
  EXPECT_EQ(ssimToDb(value.msSsim, ssimClipDb(180, 176, 16)), 145.0);
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    EXPECT_EQ(value.l[scale], 1.0);
    EXPECT_EQ(value.c[scale], 1.0);
    EXPECT_EQ(value.s[scale], 1.0);
  }
}

TEST(MsSsim, UndefinedWhereLibvmafFails) {
  // libvmaf stops ("scale below 1x1") unless W/16 and H/16 are at least 11.
  struct Case {
    int32_t width, height;
    int bits;
    bool defined;
  };
  const Case cases[] = {{176, 176, 8, true},  {175, 200, 8, false}, {200, 175, 8, false},
                        {67, 45, 8, false},   {176, 176, 9, false}, {176, 176, 10, true},
                        {176, 176, 12, true}, {176, 176, 16, true}, {176, 176, 14, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(msSsimDefined({c.width, c.height, c.bits}), c.defined)
        << c.width << "x" << c.height << " bits " << c.bits;
  }
  EXPECT_FALSE(measureFixture(175, 200, 8, 61u).defined);
}

TEST(MsSsim, OneOriginalServesManyReconstructions) {
  const MsSsimConfig config{181, 190, 8};
  const FixturePair first = makeFixturePair(181, 190, 8, 3u);
  const FixturePair second = makeFixturePair(181, 190, 8, 4u);
  std::vector<uint8_t> org(first.original.begin(), first.original.end());
  std::vector<uint8_t> other(second.original.begin(), second.original.end());
  std::vector<uint8_t> rec1(first.reconstruction.begin(), first.reconstruction.end());
  std::vector<uint8_t> rec2(second.reconstruction.begin(), second.reconstruction.end());
  MsSsimOriginal state;
  prepareMsSsimOriginal(config, PlaneView<uint8_t>{other.data(), 181, 181, 190}, &state);
  prepareMsSsimOriginal(config, PlaneView<uint8_t>{org.data(), 181, 181, 190}, &state);
  MsSsimMeasureScratch scratch;
  for (const std::vector<uint8_t>* rec : {&rec1, &rec2, &rec1}) {
    const PlaneView<uint8_t> view{rec->data(), 181, 181, 190};
    const PlaneView<uint8_t> orgView{org.data(), 181, 181, 190};
    const MsSsimValue shared = measureMsSsim(config, state, orgView, view, &scratch);
    MsSsimOriginal fresh;
    prepareMsSsimOriginal(config, orgView, &fresh);
    MsSsimMeasureScratch freshScratch;
    const MsSsimValue alone = measureMsSsim(config, fresh, orgView, view, &freshScratch);
    ASSERT_TRUE(shared.defined);
    EXPECT_EQ(shared.msSsim, alone.msSsim);
    EXPECT_LT(shared.msSsim, 1.0);
  }
}

// On more than one thread the maps, terms and halvings run in stripes of
// rows and the terms are summed afterwards: every value, and every double
// sum behind the float means, is the same to the bit for any thread count. Sizes put map rows and
// halved rows on, just before and just after stripe and band edges at every scale, and below one
// stripe; the float_ssim-only pass (one scale prepared) and planes too small
// for the pyramid go the same way. One original serves two
// reconstructions, one scratch serves all, after a larger picture.
bool sameValue(const MsSsimValue& a, const MsSsimValue& b) {
  auto same = [](const double& x, const double& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  bool equal = a.defined == b.defined && a.ssimGaussDefined == b.ssimGaussDefined &&
               same(a.msSsim, b.msSsim) && same(a.ssimGauss, b.ssimGauss);
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    const SsimGaussSums& x = a.sums[scale];
    const SsimGaussSums& y = b.sums[scale];
    equal = equal && same(a.l[scale], b.l[scale]) && same(a.c[scale], b.c[scale]) &&
            same(a.s[scale], b.s[scale]) && same(x.lcs, y.lcs) && same(x.l, y.l) &&
            same(x.c, y.c) && same(x.s, y.s) && x.windows == y.windows;
  }
  return equal;
}

template <typename Sample>
std::vector<MsSsimValue> measureOnThreads(int32_t width, int32_t height, int bits, uint32_t seed,
                                          int scales, int threads) {
  setTaskThreads(threads);
  const MsSsimConfig config{width, height, bits};
  const FixturePair one = makeFixturePair(width, height, bits, seed);
  const FixturePair two = makeFixturePair(width, height, bits, seed + 1);
  const std::vector<Sample> original(one.original.begin(), one.original.end());
  const std::vector<Sample> recs[2] = {
      std::vector<Sample>(one.reconstruction.begin(), one.reconstruction.end()),
      std::vector<Sample>(two.reconstruction.begin(), two.reconstruction.end())};
  auto view = [&](const std::vector<Sample>& plane) {
    return PlaneView<Sample>{plane.data(), width, width, height};
  };
  MsSsimMeasureScratch scratch;
  {
    // The scratch measures a larger picture first.
    const FixturePair large = makeFixturePair(width + 37, height + 70, bits, seed + 2);
    const MsSsimConfig largeConfig{width + 37, height + 70, bits};
    const std::vector<Sample> a(large.original.begin(), large.original.end());
    const std::vector<Sample> b(large.reconstruction.begin(), large.reconstruction.end());
    const PlaneView<Sample> va{a.data(), width + 37, width + 37, height + 70};
    const PlaneView<Sample> vb{b.data(), width + 37, width + 37, height + 70};
    MsSsimOriginal state;
    prepareMsSsimOriginal(largeConfig, va, &state, scales);
    measureMsSsim(largeConfig, state, va, vb, &scratch);
  }
  MsSsimOriginal state;
  prepareMsSsimOriginal(config, view(original), &state, scales);
  std::vector<MsSsimValue> values;
  for (const std::vector<Sample>& rec : recs)
    values.push_back(measureMsSsim(config, state, view(original), view(rec), &scratch));
  setTaskThreads(1);
  return values;
}

TEST(MsSsim, SameOnAnyThreadCount) {
  struct Case {
    int32_t width, height;
    int bits;
    int scales;
  };
  // Map rows h - 10; stripes of 32 rows, bands of one stripe per thread.
  const Case cases[] = {
      {177, 176, 8, kMsSsimScales},   // scale 2: 34 map rows, a stripe and two
      {181, 213, 10, kMsSsimScales},  // 203 map rows; halvings of 107, 54, 27
      {190, 234, 12, kMsSsimScales},  // 224 map rows: seven stripes, a band at 7 threads
      {201, 299, 16, kMsSsimScales},  // 289 map rows; a halving of 150
      {203, 107, 8, kMsSsimScales},   // too low for the pyramid: the full size alone
      {45, 42, 10, 1},                // float_ssim alone: one stripe exactly
      {46, 43, 8, 1},                 // one stripe and a row
      {13, 11, 16, 1},                // one map row
      {250, 171, 12, 1},              // 161 map rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bits " +
                 std::to_string(c.bits) + " scales " + std::to_string(c.scales));
    auto measure = [&](int threads) {
      return c.bits == 8
                 ? measureOnThreads<uint8_t>(c.width, c.height, c.bits, 61, c.scales, threads)
                 : measureOnThreads<uint16_t>(c.width, c.height, c.bits, 61, c.scales, threads);
    };
    const std::vector<MsSsimValue> alone = measure(1);
    ASSERT_TRUE(alone[0].ssimGaussDefined);
    EXPECT_EQ(alone[0].defined, c.scales == kMsSsimScales && c.height >= 176);
    for (int threads : {2, 3, 7}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const std::vector<MsSsimValue> spread = measure(threads);
      ASSERT_EQ(spread.size(), alone.size());
      for (size_t k = 0; k < alone.size(); ++k) EXPECT_TRUE(sameValue(spread[k], alone[k])) << k;
    }
  }
}

}  // namespace
