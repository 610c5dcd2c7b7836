// A byte source whose file switches between the mapping and read(2) every
// alternatingReadPathBytes() bytes (this executable links
// read_paths_alternating.cpp): the same bytes whatever the requests, and a
// file cut meanwhile caught on either path, by the read that comes short or
// by the SIGBUS guard of the mapping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/bus_fault.h"
#include "input/byte_source.h"
#include "temp_dir.h"

namespace {

// No '\n' among them: the test puts its own.
std::string patternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(11 + (i * 7 + i / 4093) % 240);
  return bytes;
}

// Whether offset lies in a stretch that reads with read(2): the source
// starts mapped and switches at every multiple of the period.
bool readsAt(int64_t offset) { return offset / alternatingReadPathBytes() % 2 == 1; }

TEST(ReadPathSwitch, EveryMixOfRequestsGivesTheFileBytes) {
  const int64_t period = alternatingReadPathBytes();
  ASSERT_GT(period, 0);
  const std::string bytes = patternBytes(static_cast<size_t>(9 * period + 321));
  const std::string path = writeFixture("switch.bin", bytes);
  struct Case {
    const char* name;
    std::vector<size_t> sizes;  // taken in turn, round and round
    size_t alignment;
  };
  // Requests within a stretch, across one, longer than one; 16-bit samples
  // at odd offsets too.
  const Case cases[] = {{"bands", {4096}, 1},
                        {"odd", {999, 1, 6007}, 1},
                        {"long", {static_cast<size_t>(3 * period + 17)}, 1},
                        {"words", {2000, 1, 3002}, 2}};
  for (const Case& c : cases) {
    ByteSource source;
    openByteSource(&source, path);
    std::string got;
    bool sawMapped = false, sawRead = false;
    for (size_t i = 0;; ++i) {
      size_t n = c.sizes[i % c.sizes.size()];
      std::vector<uint8_t> spare(n);
      (source.mapped ? sawMapped : sawRead) = true;
      TakenBytes taken = takeBytes(source, n, c.alignment, spare.data());
      if (taken.bytes == 0) break;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(taken.data) % c.alignment, 0u) << c.name;
      got.append(reinterpret_cast<const char*>(taken.data), taken.bytes);
    }
    EXPECT_TRUE(sawMapped && sawRead) << c.name;
    EXPECT_TRUE(got == bytes) << c.name;
    closeByteSource(&source);
  }
}

TEST(ReadPathSwitch, PeekLineSkipAndRewindKeepTheirPlaceAcrossSwitches) {
  const int64_t period = alternatingReadPathBytes();
  std::string bytes = patternBytes(static_cast<size_t>(6 * period));
  for (int64_t at : {period - 3, 3 * period + 5}) bytes[static_cast<size_t>(at)] = '\n';
  const std::string path = writeFixture("lines.bin", bytes);
  auto text = [](const TakenBytes& t) {
    return std::string(reinterpret_cast<const char*>(t.data), t.bytes);
  };
  auto expected = [&](int64_t from, size_t n) {
    return bytes.substr(static_cast<size_t>(from), n);
  };
  ByteSource source;
  openByteSource(&source, path);
  std::vector<uint8_t> spare(static_cast<size_t>(2 * period));
  EXPECT_EQ(text(takeBytes(source, static_cast<size_t>(period - 10), 1, spare.data())),
            expected(0, static_cast<size_t>(period - 10)));
  std::string line;
  ASSERT_TRUE(readLine(source, &line, 1000));
  EXPECT_EQ(line, expected(period - 10, 7));
  EXPECT_EQ(source.offset, period - 2);
  uint8_t peeked[8];
  ASSERT_EQ(peekBytes(source, peeked, 8), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(peeked), 8), expected(period - 2, 8));
  EXPECT_EQ(text(takeBytes(source, 100, 1, spare.data())), expected(period - 2, 100));
  EXPECT_TRUE(source.mapped);
  // Past the switch: read with read(2) from here, and back before it.
  EXPECT_EQ(text(takeBytes(source, 50, 1, spare.data())), expected(period + 98, 50));
  EXPECT_FALSE(source.mapped);
  rewindSource(source, period - 50);
  EXPECT_EQ(text(takeBytes(source, 200, 1, spare.data())), expected(period - 50, 200));
  ASSERT_EQ(peekBytes(source, peeked, 8), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(peeked), 8), expected(period + 150, 8));
  EXPECT_EQ(skipBytes(source, static_cast<uint64_t>(period)), static_cast<uint64_t>(period));
  // Mapped again, past what the peek read ahead.
  EXPECT_EQ(text(takeBytes(source, 10, 1, spare.data())), expected(2 * period + 150, 10));
  ASSERT_TRUE(readLine(source, &line, 100000));
  EXPECT_EQ(line, expected(2 * period + 160, static_cast<size_t>(period - 155)));
  EXPECT_EQ(text(takeBytes(source, spare.size(), 1, spare.data())),
            expected(3 * period + 6, spare.size()));
  EXPECT_EQ(text(takeBytes(source, spare.size(), 1, spare.data())),
            expected(5 * period + 6, static_cast<size_t>(period - 6)));
  EXPECT_EQ(takeBytes(source, 10, 1, spare.data()).bytes, 0u);
  closeByteSource(&source);
}

TEST(ReadPathSwitch, APeekLongerThanAPieceIsTakenInBandsOnTheReadPath) {
  // The depth probe of a raw 8-bit input peeks up to a MiB of the first
  // plane before its bands are taken: more than the read path's piece holds.
  const int64_t period = alternatingReadPathBytes();
  const int64_t at = period + 100;  // read with read(2)
  ASSERT_TRUE(readsAt(at));
  const size_t peek = size_t{1} << 20;
  const std::string bytes = patternBytes(static_cast<size_t>(at) + 2 * peek);
  const std::string path = writeFixture("long_peek.bin", bytes);
  for (size_t band : {size_t{4000}, size_t{130560}, size_t{1} << 19}) {
    ByteSource source;
    openByteSource(&source, path);
    std::vector<uint8_t> spare(std::max(peek, static_cast<size_t>(at)));
    takeBytes(source, static_cast<size_t>(period), 1, spare.data());
    takeBytes(source, static_cast<size_t>(at - period), 1, spare.data());
    ASSERT_FALSE(source.mapped);
    ASSERT_EQ(peekBytes(source, spare.data(), peek), peek);
    int64_t offset = at;
    // Up to the next switch, and one band past it.
    while (offset < 2 * period + static_cast<int64_t>(band)) {
      TakenBytes taken = takeBytes(source, band, 1, spare.data());
      ASSERT_EQ(taken.bytes, band) << band << " at " << offset;
      ASSERT_TRUE(std::string(reinterpret_cast<const char*>(taken.data), band) ==
                  bytes.substr(static_cast<size_t>(offset), band))
          << band << " at " << offset;
      offset += static_cast<int64_t>(band);
    }
    closeByteSource(&source);
  }
}

// Takes the file up to offset (a stretch of the path wanted), cuts it to
// cutBytes, then takes a band that reaches past the cut.
struct Touch {
  const volatile uint8_t* at;
  uint8_t value;
};

TEST(ReadPathSwitch, ACutAfterASwitchEndsTheRunOnTheReadPath) {
  const int64_t period = alternatingReadPathBytes();
  const int64_t at = period + 100;  // read with read(2)
  ASSERT_TRUE(readsAt(at));
  const std::string path =
      writeFixture("cut_read.bin", patternBytes(static_cast<size_t>(8 * period)));
  EXPECT_EXIT(
      {
        ByteSource source;
        openByteSource(&source, path);
        std::vector<uint8_t> spare(static_cast<size_t>(period));
        takeBytes(source, static_cast<size_t>(at), 1, spare.data());
        if (truncate(path.c_str(), at + 1000) != 0) _exit(4);
        takeBytes(source, 4000, 1, spare.data());
        _exit(5);
      },
      testing::ExitedWithCode(1),
      "was cut short while it was read: it held " + std::to_string(8 * period) +
          " bytes when opened");
}

TEST(ReadPathSwitch, ACutInsideWhatTheReadTookAheadIsCaughtBeforeALine) {
  // The read path takes a piece ahead, as the mapping maps a window: bytes
  // it holds from before the cut are handed out, and the check before each
  // line (stillHoldsTaken) finds the file short of them.
  const int64_t period = alternatingReadPathBytes();
  const int64_t size = 8 * period;
  const std::string bytes = patternBytes(static_cast<size_t>(size));
  const std::string path = writeFixture("cut_ahead.bin", bytes);
  ByteSource source;
  openByteSource(&source, path);
  std::vector<uint8_t> spare(4000);
  takeBytes(source, static_cast<size_t>(period), 1, spare.data());
  TakenBytes first = takeBytes(source, 4000, 1, spare.data());
  ASSERT_FALSE(source.mapped);
  EXPECT_TRUE(stillHoldsTaken(source));
  ASSERT_EQ(truncate(path.c_str(), period + 6000), 0);
  TakenBytes second = takeBytes(source, 4000, 1, spare.data());
  ASSERT_EQ(second.bytes, 4000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data), second.bytes),
            bytes.substr(static_cast<size_t>(period + 4000), 4000));
  EXPECT_FALSE(stillHoldsTaken(source));
  (void)first;
  closeByteSource(&source);
}

TEST(ReadPathSwitch, ACutAfterTheSwitchBackFaultsInsideTheGuard) {
  const int64_t period = alternatingReadPathBytes();
  const int64_t at = 2 * period + 100;  // mapped again
  ASSERT_FALSE(readsAt(at));
  const int64_t size = 8 * period;
  const std::string path = writeFixture("cut_map.bin", patternBytes(static_cast<size_t>(size)));
  ByteSource source;
  openByteSource(&source, path);
  if (!source.mapped) GTEST_SKIP() << "this build reads every file";
  std::vector<uint8_t> spare(static_cast<size_t>(period));
  takeBytes(source, static_cast<size_t>(period), 1, spare.data());
  takeBytes(source, static_cast<size_t>(period), 1, spare.data());
  takeBytes(source, 100, 1, spare.data());
  ASSERT_TRUE(source.mapped);
  TakenBytes band = takeBytes(source, 6000, 1, spare.data());
  ASSERT_EQ(band.bytes, 6000u);
  ASSERT_NE(band.data, spare.data());  // in the mapping
  // Cut to the page before the band's end: its last bytes are gone.
  ASSERT_EQ(truncate(path.c_str(), (at + 6000) / 4096 * 4096 - 4096), 0);
  Touch touch = {band.data + 5999, 0};
  auto access = [](void* context) {
    Touch* t = static_cast<Touch*>(context);
    t->value = *t->at;
  };
  EXPECT_EQ(guardedAccess(access, &touch), source.map.faultSlot);
  EXPECT_FALSE(stillHoldsTaken(source));
  closeByteSource(&source);
}

}  // namespace
