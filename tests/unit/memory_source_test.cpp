// Inputs held in memory: the bytes of the spans in order, whatever their
// split, through every read of ByteSource; a request inside one span is a
// view of the caller's bytes (no copy), one across spans the right bytes.
#include "input/memory_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/sequence_input.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  return bytes;
}

std::vector<MemorySpan> split(const std::vector<uint8_t>& bytes, const std::vector<size_t>& sizes) {
  std::vector<MemorySpan> spans;
  size_t at = 0;
  for (size_t size : sizes) {
    spans.push_back({bytes.data() + at, size});
    at += size;
  }
  return spans;
}

// Splits of 64 bytes: one span, halves, odd pieces, an empty span, single bytes.
const std::vector<std::vector<size_t>> kSplits = {
    {64}, {32, 32}, {1, 6, 17, 40}, {10, 0, 54}, std::vector<size_t>(64, 1),
};

TEST(MemorySource, EveryReadGivesTheBytesInOrderWhateverTheSplit) {
  const std::vector<uint8_t> bytes = pattern(64);
  for (const std::vector<size_t>& sizes : kSplits) {
    SCOPED_TRACE(testing::Message() << sizes.size() << " spans");
    const std::vector<MemorySpan> spans = split(bytes, sizes);
    ByteSource source;
    openMemoryByteSource(&source, "<memory>", &spans);
    EXPECT_EQ(source.size, 64);
    EXPECT_FALSE(source.stream);

    uint8_t out[64] = {};
    ASSERT_EQ(peekBytes(source, out, 5), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5));
    ASSERT_EQ(readBytes(source, out, 9), 9u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9));
    EXPECT_EQ(skipBytes(source, 3), 3u);
    uint8_t spare[64];
    TakenBytes taken = takeBytes(source, 20, 1, spare);
    ASSERT_EQ(taken.bytes, 20u);
    EXPECT_EQ(std::vector<uint8_t>(taken.data, taken.data + 20),
              std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 32));
    rewindSource(source, 4);
    taken = takeBytes(source, 100, 1, spare);  // past the end: what is left
    ASSERT_EQ(taken.bytes, 60u);
    EXPECT_EQ(std::vector<uint8_t>(taken.data, taken.data + 60),
              std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
    EXPECT_EQ(readBytes(source, out, 1), 0u);
    EXPECT_TRUE(stillHoldsTaken(source));
    checkNotCut(source);
    closeByteSource(&source);
  }
}

TEST(MemorySource, ARequestInsideOneSpanIsAViewOfIt) {
  const std::vector<uint8_t> bytes = pattern(64);
  const std::vector<MemorySpan> spans = split(bytes, {16, 48});
  ByteSource source;
  openMemoryByteSource(&source, "<memory>", &spans);
  uint8_t spare[64];
  TakenBytes first = takeBytes(source, 16, 1, spare);
  EXPECT_EQ(first.data, bytes.data());
  TakenBytes second = takeBytes(source, 30, 2, spare);
  EXPECT_EQ(second.data, bytes.data() + 16);
  closeByteSource(&source);
}

TEST(MemorySource, Y4mBytesAreReadAsY4m) {
  std::string text = "YUV4MPEG2 W2 H2 F25:1 Cmono\nFRAME\n";
  text += std::string("\x01\x02\x03\x04", 4);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  // Split inside the header line and inside the FRAME line.
  const std::vector<MemorySpan> spans = split(bytes, {7, 24, 2, bytes.size() - 33});
  SequenceInput input;
  openMemorySequence(&input, "<memory>", &spans);
  EXPECT_TRUE(input.header.describesFrames);
  EXPECT_EQ(input.header.width, 2);
  EXPECT_EQ(input.header.height, 2);
  EXPECT_STREQ(input.header.format->name, "gray");
  closeSequence(&input);
}

}  // namespace
