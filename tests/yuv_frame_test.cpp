/*
 * Checks the plane layout, byte count, reading and freeing of a YuvFrame whose chroma planes have
 * half the luma width and height, rounded down. One table of sizes drives the layout test, and its
 * first two rows also drive the read test. Tests that read write a counting pattern to a fixture
 * file, so a misplaced plane shows up as wrong bytes. Frames are created before they are read
 * into, and a short file must end the process, so that case runs in a death test.
 */
#include "classic/yuv_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "temp_dir.h"

namespace {

// Bytes 0, 1, 2, ... so that every sample shows where it was read from.
std::string countingBytes(size_t n) {
  // Values repeat after 256 bytes; the fixtures here hold at most 24, so no two bytes in one are
  // equal.
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

struct FrameSize {
  int width, height;
  int chromaWidth, chromaHeight;
  int64_t frameBytes;
};

// Odd sizes drop the last column or row of chroma: 5x3 gives 2x1 chroma, so 15 + 2 + 2 = 19 bytes.
const FrameSize kFrameSizes[] = {
    {4, 2, 2, 1, 12},
    {5, 3, 2, 1, 19},
    {1, 1, 0, 0, 1},
    {2, 2, 1, 1, 6},
    {3, 5, 1, 2, 19},
    {176, 144, 88, 72, 38016},
    {0, 4, 0, 2, 0},
    {1920, 1080, 960, 540, 3110400},
    // 16K: the size of one frame would not fit 32-bit arithmetic times 3.
    {15360, 8640, 7680, 4320, 199065600},
};

class FrameSizeTest : public testing::TestWithParam<FrameSize> {};

TEST_P(FrameSizeTest, PlanesHaveHalfSizeChroma) {
  const FrameSize& size = GetParam();
  YuvFrame frame;
  createFrame(&frame, size.width, size.height);
  EXPECT_EQ(frame.y.width, size.width);
  EXPECT_EQ(frame.y.height, size.height);
  for (const ColorComponent* chroma : {&frame.u, &frame.v}) {
    EXPECT_EQ(chroma->width, size.chromaWidth);
    EXPECT_EQ(chroma->height, size.chromaHeight);
    // Holds for empty planes too: 1x1 and 0x4 have no chroma samples, yet their pointers must not
    // be null.
    EXPECT_NE(chroma->data, nullptr);
  }
  EXPECT_EQ(frameByteCount(size.width, size.height), size.frameBytes);
  deleteFrame(&frame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameSizeTest, testing::ValuesIn(kFrameSizes));

TEST(YuvFrame, LargeFrameByteCountDoesNotWrap) {
  // 2^32 luma bytes plus two chroma planes of 2^30 each make 6 * 2^30.
  EXPECT_EQ(frameByteCount(65536, 65536), int64_t{6} << 30);
  EXPECT_EQ(frameByteCount(INT32_MAX, INT32_MAX),
            int64_t{INT32_MAX} * INT32_MAX + 2 * int64_t{INT32_MAX / 2} * (INT32_MAX / 2));
}

TEST(YuvFrame, ReadFrameConsumesExactlyOneFramePlaneByPlane) {
  for (const FrameSize& size : {kFrameSizes[0], kFrameSizes[1]}) {
    // The 5 extra bytes let the ftell check catch a read that goes past the frame.
    std::string bytes = countingBytes(static_cast<size_t>(size.frameBytes) + 5);
    FILE* file = std::fopen(writeFixture("frame", bytes).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    YuvFrame frame;
    createFrame(&frame, size.width, size.height);
    readFrame(&frame, file);
    EXPECT_EQ(std::ftell(file), size.frameBytes);

    size_t lumaBytes = static_cast<size_t>(size.width) * size.height;
    size_t chromaBytes = static_cast<size_t>(size.chromaWidth) * size.chromaHeight;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.y.data), lumaBytes),
              bytes.substr(0, lumaBytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.u.data), chromaBytes),
              bytes.substr(lumaBytes, chromaBytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.v.data), chromaBytes),
              bytes.substr(lumaBytes + chromaBytes, chromaBytes));
    deleteFrame(&frame);
    std::fclose(file);
  }
}

TEST(YuvFrame, DeleteFrameTwiceIsHarmless) {
  YuvFrame frame;
  createFrame(&frame, 4, 2);
  deleteFrame(&frame);
  deleteFrame(&frame);
  EXPECT_EQ(frame.y.data, nullptr);
  EXPECT_EQ(frame.u.data, nullptr);
  EXPECT_EQ(frame.v.data, nullptr);
}

TEST(YuvFrameDeathTest, FileEndingInsideAPlaneEndsTheRun) {
  // 4x2 frames are 8 + 2 + 2 bytes; the second frame ends inside y, u or v.
  for (size_t length : {0, 5, 8, 9, 11, 12 + 7, 12 + 9, 12 + 11}) {
    std::string path = writeFixture("short-" + std::to_string(length), countingBytes(length));
    // Lengths below 12 fail in the first read, the others in the second: 19 leaves y one byte
    // short. If both reads returned, the statement would finish without exiting and the test would
    // fail.
    EXPECT_EXIT(
        {
          FILE* file = std::fopen(path.c_str(), "rb");
          YuvFrame frame;
          createFrame(&frame, 4, 2);
          readFrame(&frame, file);
          readFrame(&frame, file);
        },
        testing::ExitedWithCode(255), "^\nERROR: while reading from input file!\n\n$")
        << "file of " << length << " bytes";
  }
}

}  // namespace
