#include "measure/ctc_psnr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

CtcPsnrConfig configFor(int bits) {
  CtcPsnrConfig config;
  config.bits = bits;
  return config;
}

TEST(CtcPsnr, PeakIsReducedAboveEightBits) {
  EXPECT_EQ(ctcPsnrPeak(configFor(8)), 255u);
  EXPECT_EQ(ctcPsnrPeak(configFor(10)), 1020u);
  EXPECT_EQ(ctcPsnrPeak(configFor(12)), 4080u);
  EXPECT_EQ(ctcPsnrPeak(configFor(16)), 65280u);
  CtcPsnrConfig full = configFor(10);
  full.reducedHbdPeak = false;
  EXPECT_EQ(ctcPsnrPeak(full), 1023u);
}

TEST(CtcPsnr, OnlyLibvmafsBitDepthsAreDefined) {
  for (int bits = 1; bits <= 17; ++bits)
    EXPECT_EQ(ctcPsnrDefined(configFor(bits)), bits == 8 || bits == 10 || bits == 12 || bits == 16)
        << bits;
}

// Per-plane sums of squared errors of the 64x48 and 40x40 fixtures of
// psnr_hvs_test.cpp and ciede_test.cpp (the seeded generator there), with
// the figures libvmaf's vmaf tool (v3.x, commit f85a853) wrote for them
// with --feature psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5.
struct PlaneCase {
  int bits;
  uint64_t sse;
  uint64_t samples;
  const char* libvmaf;
};
constexpr PlaneCase kPlanes[] = {
    {8, 9347, 3072, "43.298293"},
    {8, 2240, 768, "43.481936"},
    {8, 2429, 768, "43.130141"},
    {8, 9457, 3072, "43.247482"},
    {10, 71792, 3072, "46.485455"},
    {10, 16157, 768, "46.942008"},
    {10, 18431, 768, "46.370127"},
    {12, 419216, 1600, "48.030025"},
    {12, 500982, 1600, "47.256182"},
    {12, 462324, 1600, "47.604939"},
    {16, 203253658, 3072, "48.089431"},
    {16, 54284496, 768, "47.802457"},
    {16, 42994153, 768, "48.815121"},
    // Identical planes: the cap from min_sse (libvmaf, the same options,
    // the 64x48 8-bit fixture against itself).
    {8, 0, 3072, "87.000000"},
    {8, 0, 768, "80.000000"},
};

TEST(CtcPsnr, PerFrameValuesAreLibvmafs) {
  for (const PlaneCase& c : kPlanes)
    EXPECT_EQ(sixDecimals(ctcPsnr(configFor(c.bits), c.sse, c.samples)), c.libvmaf)
        << c.bits << " bits, sse " << c.sse << " of " << c.samples;
}

TEST(CtcPsnr, CapFollowsMinSseAndSamples) {
  // ceil(10·log10(255²·n / 0.5)) for 1080p luma and chroma.
  EXPECT_EQ(ctcPsnrMax(configFor(8), 1920 * 1080), 115.0);
  EXPECT_EQ(ctcPsnrMax(configFor(8), 960 * 540), 109.0);
  CtcPsnrConfig noMinimum = configFor(10);
  noMinimum.minSse = 0;
  EXPECT_EQ(ctcPsnrMax(noMinimum, 3072), 72.0);
  EXPECT_EQ(ctcPsnr(noMinimum, 0, 3072), 72.0);
  // A tiny error stays below the cap; none reaches it exactly.
  EXPECT_LT(ctcPsnr(configFor(8), 1, 1920 * 1080), 115.0);
  EXPECT_EQ(ctcPsnr(configFor(8), 0, 1920 * 1080), 115.0);
}

// apsnr over the fixtures' frames: libvmaf's aggregate_metrics, same run.
struct RunCase {
  int bits;
  uint64_t sse;
  uint64_t samples;
  const char* libvmaf;
};
constexpr RunCase kRuns[] = {
    {8, 9347 + 9457 + 9085, 3 * 3072, "43.321899"},
    {8, 2240 + 2255 + 2213, 3 * 768, "43.489698"},
    {10, 71792 + 70423, 2 * 3072, "46.527061"},
    {12, 500982 + 438906, 2 * 1600, "47.533942"},
    {16, 49068135 + 42994153, 2 * 768, "48.518697"},
    {8, 0, 3 * 3072, "91.000000"},
    {8, 0, 3 * 768, "85.000000"},
};

TEST(CtcPsnr, RunValuesAreLibvmafs) {
  for (const RunCase& c : kRuns)
    EXPECT_EQ(sixDecimals(ctcApsnr(configFor(c.bits), c.sse, c.samples)), c.libvmaf)
        << c.bits << " bits, sse " << c.sse << " of " << c.samples;
}

TEST(CtcPsnr, RunCapWrapsAsLibvmafsUnsignedProduct) {
  // 65280²·n·2 passes 2^64 for n above 2^31 samples (about 1000 frames of
  // 1080p at 16 bits); libvmaf's product wraps and so does this one.
  const uint64_t samples = (uint64_t{1} << 31) + 12345;
  const uint64_t peak2 = uint64_t{65280} * 65280;
  const double wrapped = std::ceil(10 * std::log10(static_cast<double>(peak2 * samples * 2)));
  EXPECT_EQ(ctcApsnr(configFor(16), 0, samples), wrapped);
}

}  // namespace
