// PSNR of a frame through the measure both command lines share: defined
// cases, the per-sample double sum matched bit for bit at every kernel level,
// and the classic layout's chroma rounded down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/cpu.h"
#include "kernel_levels.h"
#include "measure/frame_measure.h"

namespace {

// The measure as defined: squares summed one by one in double precision.
double referencePsnr(const uint8_t* a, const uint8_t* b, size_t samples, double peak) {
  double sum = 0.0;
  for (size_t i = 0; i < samples; ++i) {
    int d = a[i] - b[i];
    sum += static_cast<double>(d * d);
  }
  if (sum == 0.0) return 99.99;
  return 10.0 * std::log10((static_cast<double>(samples) * peak * peak) / sum);
}

TEST(Psnr, DefinedCases) {
  EXPECT_EQ(psnrOfSse(0, 8, 255), 99.99);
  EXPECT_EQ(psnrOfSse(0, 0, 255), 99.99);
  EXPECT_EQ(psnrOfSse(1, 8, 255), 10 * std::log10(8 * 65025.0));
  EXPECT_NEAR(psnrOfSse(1, 8, 255), 57.1617, 5e-5);
  EXPECT_NEAR(psnrOfSse(4, 8, 255), 51.1411, 5e-5);
  EXPECT_EQ(psnrOfSse(uint64_t{65025} * 15, 15, 255), 0.0);
  EXPECT_EQ(weightedYuv(40, 32, 48), (6.0 * 40 + 32 + 48) / 8);
}

// Every level of the kernel table: integer sums give the same bits.
TEST(Psnr, FramesMatchThePerSampleDoubleSumBitForBit) {
  std::mt19937 random(20261222);
  const PixelFormat& format = *findPixelFormat("yuv420p");
  for (ChromaRounding rounding : {ChromaRounding::kUp, ChromaRounding::kDown}) {
    for (int width : {1, 2, 3, 7, 16, 33, 65, 176, 352}) {
      for (int height : {1, 2, 5, 144}) {
        FrameLayout layout = layoutFrame(format, width, height, rounding);
        std::vector<uint8_t> a(layout.frameBytes), b(layout.frameBytes);
        for (size_t i = 0; i < a.size(); ++i) {
          a[i] = static_cast<uint8_t>(random());
          b[i] = static_cast<uint8_t>(a[i] + (random() % 9) - 4);
        }
        for (const KernelLevel& level : kernelLevels()) {
          setCpuMask(level.flags);
          FramePsnr got;
          uint32_t bits[3];
          measureFrame(layout, a.data(), b.data(), 255, &got, bits);
          for (int p = 0; p < 3; ++p) {
            size_t at = layout.planeOffset[p];
            size_t samples = static_cast<size_t>(layout.planeWidth[p]) * layout.planeHeight[p];
            EXPECT_EQ(got.psnr[p], referencePsnr(&a[at], &b[at], samples, 255))
                << level.name << " " << width << "x" << height << " plane " << p;
          }
        }
        setCpuMask(~0u);
      }
    }
  }
}

// The classic line's 4:2:0: chroma (W/2) x (H/2), the halves truncated, and
// W*H + 2*(W/2)*(H/2) bytes a frame.
TEST(Psnr, ClassicLayoutRoundsChromaDown) {
  const PixelFormat& format = *findPixelFormat("yuv420p");
  struct Case {
    int32_t width, height, chromaWidth, chromaHeight;
  };
  for (Case c : {Case{4, 2, 2, 1}, Case{5, 3, 2, 1}, Case{1, 1, 0, 0}, Case{176, 144, 88, 72}}) {
    FrameLayout down = layoutFrame(format, c.width, c.height, ChromaRounding::kDown);
    EXPECT_EQ(down.planeWidth[1], c.chromaWidth) << c.width << "x" << c.height;
    EXPECT_EQ(down.planeHeight[2], c.chromaHeight) << c.width << "x" << c.height;
    EXPECT_EQ(down.frameBytes,
              static_cast<size_t>(c.width) * c.height + 2u * c.chromaWidth * c.chromaHeight);
    EXPECT_EQ(down.planeOffset[2], static_cast<size_t>(c.width) * c.height +
                                       static_cast<size_t>(c.chromaWidth) * c.chromaHeight);
  }
  EXPECT_EQ(layoutFrame(format, 5, 3).planeWidth[1], 3);
}

}  // namespace
