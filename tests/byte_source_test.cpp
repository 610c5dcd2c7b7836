// A mapped file taken partly through its mapping and partly with pread, as
// the read choice switches between them: the same bytes in the same order
// whatever way each piece took, and a cut caught on either way.
#include "input/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/read_choice.h"
#include "temp_dir.h"

namespace {

std::string patterned(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  return bytes;
}

// Short spans: a file of a few hundred KiB then changes way many times.
constexpr ReadSchedule kShortSpans = {16 << 10, 4, 48 << 10};

TEST(ReadChoice, MapsUntilItsTurnThenAlternatesThenKeepsTheCheaper) {
  for (int phase : {0, 1, 3}) {
    ReadChoice choice;
    const ReadSchedule schedule = {100, 6, 1000};
    startReadChoice(&choice, schedule, phase);
    int64_t at = 0;
    for (; at < 100 * (1 + phase); at += 10) EXPECT_TRUE(mapAt(&choice, at)) << phase << " " << at;
    // Timed: the ways alternate, for at least 100 bytes and 6 takes.
    std::vector<bool> ways;
    while (choice.stage != ReadStage::kKeeping) {
      ways.push_back(mapAt(&choice, at));
      at += 10;
      ASSERT_LT(ways.size(), 100u);
    }
    ASSERT_GE(ways.size(), 7u);
    for (size_t i = 0; i + 1 < ways.size(); ++i) EXPECT_EQ(ways[i], i % 2 == 0) << i;
    EXPECT_GE(choice.mapCost, 0);
    EXPECT_GE(choice.readCost, 0);
    // The cheaper way holds for the long span, then both are timed again.
    const bool kept = !(choice.readCost < kReadMargin * choice.mapCost);
    EXPECT_EQ(ways.back(), kept);
    const int64_t keptUntil = at - 10 + 1000;
    for (; at < keptUntil; at += 10) ASSERT_EQ(mapAt(&choice, at), kept) << at;
    EXPECT_TRUE(mapAt(&choice, at));
    EXPECT_FALSE(mapAt(&choice, at + 10));
  }
}

TEST(ReadChoice, ASpanOfOneBigTakeStillTimesBothWays) {
  // 4K frames are larger than the timed span: it lasts for its takes.
  ReadChoice choice;
  startReadChoice(&choice, {100, 6, 1000}, 0);
  int64_t at = 0;
  int takes = 0;
  bool sawRead = false;
  for (; choice.stage != ReadStage::kKeeping; at += 5000, ++takes) {
    sawRead |= !mapAt(&choice, at);
    ASSERT_LT(takes, 20);
  }
  EXPECT_TRUE(sawRead);
  EXPECT_GE(takes, 8);
}

// Every way of taking bytes, in pieces of odd sizes, against the file.
TEST(ByteSourceReadChoice, BothWaysGiveTheFilesBytes) {
  if (!mappingEnabled()) GTEST_SKIP() << "this build reads without mapping";
  const std::string content = patterned((3 << 20) + 4099);
  const std::string path = writeFixture("choice.bin", content);
  ByteSource source;
  openByteSource(&source, path);
  ASSERT_TRUE(source.mapped);
  setReadSchedule(source, kShortSpans);
  std::string got;
  std::vector<uint8_t> spare(70001);
  const size_t pieces[] = {70001, 4096, 1, 33333, 65536};
  bool sawRead = false, sawMap = false;
  for (size_t i = 0; got.size() < content.size(); ++i) {
    size_t n = pieces[i % 5];
    if (i % 7 == 3) {
      std::vector<char> peeked(n);
      size_t p = peekBytes(source, peeked.data(), n);
      ASSERT_EQ(std::string(peeked.data(), p), content.substr(got.size(), p));
    }
    bool map = mapAt(&source.choice, source.offset);
    (map ? sawMap : sawRead) = true;
    TakenBytes taken = takeBytes(source, n, 16, spare.data());
    ASSERT_GT(taken.bytes, 0u);
    got.append(reinterpret_cast<const char*>(taken.data), taken.bytes);
  }
  EXPECT_EQ(got, content);
  EXPECT_TRUE(sawMap);
  EXPECT_TRUE(sawRead);
  EXPECT_GE(source.choice.readCost, 0);
  closeByteSource(&source);
}

TEST(ByteSourceReadChoice, LinesAndSkipsFollowTheChoice) {
  if (!mappingEnabled()) GTEST_SKIP() << "this build reads without mapping";
  std::string content;
  for (int i = 0; i < 4000; ++i) {
    content += "FRAME " + std::to_string(i) + "\n" + patterned(97);
  }
  const std::string path = writeFixture("lines.bin", content);
  ByteSource source;
  openByteSource(&source, path);
  ASSERT_TRUE(source.mapped);
  setReadSchedule(source, {4096, 4, 8192});
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    ASSERT_TRUE(readLine(source, &line, 64)) << i;
    ASSERT_EQ(line, "FRAME " + std::to_string(i));
    if (i % 2) {
      ASSERT_EQ(skipBytes(source, 97), 97u);
    } else {
      std::string bytes(97, '\0');
      ASSERT_EQ(readBytes(source, bytes.data(), 97), 97u);
      ASSERT_EQ(bytes, patterned(97)) << i;
    }
  }
  std::string line;
  EXPECT_FALSE(readLine(source, &line, 64));
  closeByteSource(&source);
}

// A file cut while the choice reads it with pread ends the run naming it,
// as the mapping's guard does.
TEST(ByteSourceReadChoiceDeathTest, ACutSeenByPread) {
  if (!mappingEnabled()) GTEST_SKIP() << "this build reads without mapping";
  const std::string path = writeFixture("cut.bin", patterned(1 << 20));
  EXPECT_EXIT(
      {
        ByteSource source;
        openByteSource(&source, path);
        setReadSchedule(source, {4096, 4, 8192});
        std::vector<uint8_t> spare(8192);
        takeBytes(source, 4096, 16, spare.data());  // mapped; then a trial of pread
        if (truncate(path.c_str(), 6000) != 0) _exit(3);
        for (int i = 0; i < 300; ++i) takeBytes(source, 4096, 16, spare.data());
        _exit(0);
      },
      testing::ExitedWithCode(1), "was cut short while it was read");
}

}  // namespace
