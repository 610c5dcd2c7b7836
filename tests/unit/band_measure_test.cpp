// A frame measured in bands gives exactly what measuring it whole gives, for
// every pixel format, odd sizes and band sizes from the smallest to one band
// per plane; band row counts keep to multiples of 4.
#include "measure/band_measure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "measure/frame_measure.h"

namespace {

// gtest's seed: new each run, repeated with --gtest_random_seed=<seed>.
std::mt19937 seededRandom() {
  int seed = testing::UnitTest::GetInstance()->random_seed();
  std::printf("band_measure_test seed %d (repeat with --gtest_random_seed=%d)\n", seed, seed);
  return std::mt19937(static_cast<uint32_t>(seed));
}

// A frame's bytes: random samples in the format's range, or, with
// aboveMax, one sample past it somewhere in the frame.
std::vector<uint8_t> frameBytes(const FrameLayout& layout, std::mt19937& random, bool extremes) {
  // Both frames of a pair are drawn from one generator in turn, so their contents depend on the
  // order of calls as well as on the seed.
  std::vector<uint8_t> bytes(layout.frameBytes);
  uint32_t max = maxSample(*layout.format);
  size_t samples = layout.frameBytes / bytesPerSample(*layout.format);
  for (size_t i = 0; i < samples; ++i) {
    // With extremes each sample is 0 or max, so a pair of samples differs by nothing or by the
    // full range and pushes the squared sums to their largest terms. Otherwise the modulus max + 1
    // keeps max itself reachable.
    uint32_t value = extremes ? (random() & 1 ? max : 0) : random() % (max + 1);
    if (bytesPerSample(*layout.format) == 1) {
      bytes[i] = static_cast<uint8_t>(value);
    } else {
      // Samples wider than a byte are stored low byte first.
      bytes[2 * i] = static_cast<uint8_t>(value);
      bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
  return bytes;
}

struct Size {
  int32_t width, height;
};

TEST(BandMeasure, BandsAddUpToTheWholeFrame) {
  std::mt19937 random = seededRandom();
  const Size sizes[] = {{1, 1}, {3, 5}, {17, 9}, {64, 33}, {130, 70}};
  // A target of 1 byte asks for the smallest bands, while 2^30 exceeds any plane of these sizes
  // and so gives one band per plane.
  const size_t targets[] = {1, 200, 4096, size_t{1} << 30};
  for (size_t f = 0; f < kPixelFormatCount; ++f) {
    const PixelFormat& format = kPixelFormats[f];
    for (Size size : sizes) {
      FrameLayout layout = layoutFrame(format, size.width, size.height);
      for (bool extremes : {false, true}) {
        std::vector<uint8_t> org = frameBytes(layout, random, extremes);
        std::vector<uint8_t> rec = frameBytes(layout, random, extremes);
        FramePsnr whole;
        uint32_t wholeBits[3] = {0, 0, 0};
        measureFrame(layout, org.data(), rec.data(), 1023, &whole, wholeBits);
        for (size_t target : targets) {
          // The sums start afresh for each target and then gather every band of every plane before
          // finishFrameSums turns them into figures.
          FrameSums sums;
          for (int p = 0; p < layout.planes; ++p) {
            int32_t rows = bandRows(layout, p, target);
            // The loop below advances by rows, so zero would never end it.
            ASSERT_GT(rows, 0);
            // A band that covers its whole plane is exempt from the multiple, since a plane may
            // have any height, such as 33.
            if (rows < layout.planeHeight[p]) {
              ASSERT_EQ(rows % kBandRowMultiple, 0);
            }
            for (int32_t row = 0; row < layout.planeHeight[p]; row += rows) {
              // The size of the first row rows serves as the byte offset of the band within its
              // plane.
              size_t at = layout.planeOffset[p] + bandBytes(layout, p, row);
              // The last band takes what is left: 33 rows in bands of 4 end with a band of 1.
              int32_t n = std::min(rows, layout.planeHeight[p] - row);
              addBand(layout, p, n, org.data() + at, rec.data() + at, &sums);
            }
          }
          FramePsnr banded;
          finishFrameSums(layout, sums, 1023, &banded);
          const std::string where = std::string(format.name) + " " + std::to_string(size.width) +
                                    "x" + std::to_string(size.height) + ", bands of " +
                                    std::to_string(target) + " bytes";
          ASSERT_EQ(banded.planes, whole.planes) << where;
          for (int p = 0; p < layout.planes; ++p) {
            // Equality is exact, with no tolerance, because banding must not change even the last
            // bit of a figure.
            EXPECT_EQ(banded.sse[p], whole.sse[p]) << where << ", plane " << p;
            EXPECT_EQ(banded.psnr[p], whole.psnr[p]) << where << ", plane " << p;
            if (format.bits > 8) {
              EXPECT_EQ(sums.sampleBits[p], wholeBits[p]) << where;
            }
          }
          EXPECT_EQ(banded.yuv, whole.yuv) << where;
        }
      }
    }
  }
}

TEST(BandMeasure, FindsTheFirstSampleAboveTheMaximumInABand) {
  const PixelFormat& format = *findPixelFormat("yuv420p10le");
  FrameLayout layout = layoutFrame(format, 6, 8);
  std::vector<uint8_t> frame(layout.frameBytes, 0);
  // Writes one 16-bit sample; row 5, column 2 of the 6 wide luma plane lands at byte 2 * (5 * 6 +
  // 2) = 64.
  auto put = [&](int p, int32_t row, int32_t column, uint16_t value) {
    size_t at = layout.planeOffset[p] +
                2 * (static_cast<size_t>(row) * layout.planeWidth[p] + static_cast<size_t>(column));
    frame[at] = static_cast<uint8_t>(value);
    frame[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put(0, 5, 2, 1024);
  // A larger value in a later row shows that the search reports the first hit, not the greatest.
  put(0, 6, 1, 2000);
  int32_t row = -1, column = -1;
  uint32_t value = 0;
  // Rows 4 to 7 of luma: the first one above 1023 is row 1 of the band.
  const uint8_t* band = frame.data() + bandBytes(layout, 0, 4);
  ASSERT_TRUE(findSampleAboveInBand(layout, 0, 4, band, 1023, &row, &column, &value));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(value, 1024u);
  // Rows 0 to 3 hold only zeros, so nothing is found there.
  EXPECT_FALSE(findSampleAboveInBand(layout, 0, 4, frame.data(), 1023, &row, &column, &value));
  // The limit itself passes: 2000 is not above 2000.
  EXPECT_FALSE(findSampleAboveInBand(layout, 0, 4, band, 2000, &row, &column, &value));
}

}  // namespace
