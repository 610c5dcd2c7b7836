/*
 * Tests the life of a plane buffer: its sample count, allocation, alignment, reading and release,
 * including empty planes and an allocation that cannot succeed.
 */
#include "classic/color_component.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "temp_dir.h"

namespace {

TEST(ColorComponent, SampleCountIsWidthTimesHeightInSixtyFourBits) {
  struct Case {
    int32_t width, height;
    size_t samples;
  };
  // A negative side counts as no samples, and 65536 x 65536 gives 2^32, which a 32-bit product
  // would wrap to 0.
  const Case cases[] = {{4, 2, 8},  {2, 1, 2},  {0, 5, 0},         {5, 0, 0},
                        {-4, 2, 0}, {4, -2, 0}, {176, 144, 25344}, {65536, 65536, size_t{1} << 32}};
  for (const Case& c : cases) {
    ColorComponent plane{c.width, c.height, nullptr};
    EXPECT_EQ(sampleCount(plane), c.samples) << c.width << "x" << c.height;
  }
}

TEST(ColorComponent, DeleteReleasesOnceAndIsHarmlessAfterwards) {
  ColorComponent plane{3, 3, nullptr};
  createColorComponent(&plane);
  ASSERT_NE(plane.data, nullptr);
  deleteColorComponent(&plane);
  EXPECT_EQ(plane.data, nullptr);
  // The first call left data null, so this one must accept a null buffer and leave it null.
  deleteColorComponent(&plane);
  EXPECT_EQ(plane.data, nullptr);
}

TEST(ColorComponent, EmptyPlaneGetsABufferAndReadsNothing) {
  ColorComponent plane{0, 7, nullptr};
  createColorComponent(&plane);
  EXPECT_NE(plane.data, nullptr);
  FILE* file = std::fopen(writeFixture("empty-plane", "xyz").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The file holds three bytes, so a position still at 0 shows that a plane of width 0 consumed
  // none of them.
  readColorComponent(&plane, file);
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
  deleteColorComponent(&plane);
}

TEST(ColorComponent, BuffersAreAlignedForFastReads) {
  // Width 0 checks that even an empty plane's buffer is aligned.
  for (int32_t width : {0, 1, 3, 176, 1920}) {
    ColorComponent plane{width, 5, nullptr};
    createColorComponent(&plane);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plane.data) % kPlaneAlignment, 0u) << width;
    deleteColorComponent(&plane);
  }
}

TEST(ColorComponentDeathTest, AllocationFailureEndsTheRun) {
  // Nearly 2^62 samples still fit in a 64-bit count, so the request itself is what fails.
  // EXPECT_EXIT runs it in a child process, and the closing $ requires the message to end the
  // error output.
  ColorComponent plane{INT_MAX, INT_MAX, nullptr};
  EXPECT_EXIT(createColorComponent(&plane), testing::ExitedWithCode(255),
              "\nERROR: memory allocation failed!\n\n$");
}

}  // namespace
