// How a file that can be mapped is read: the probe's decision from its fault
// counts, the probe on files the test writes in small and in large pieces,
// and a byte source that reads a file held in small folios with read(2),
// giving the bytes the mapping gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/task_pool.h"
#include "input/byte_source.h"
#include "input/mapped_file.h"
#include "input/sequence_input.h"
#include "input/worker_input.h"
#include "measure/pixel_format.h"
#include "measure/psnr_metric.h"
#include "measure/ssim_metric.h"
#include "run/frame_workers.h"
#include "temp_dir.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr long kTmpfsMagic = 0x01021994;

// PSNR alone is bound by memory: at most four frame workers, two where the
// original is mapped in wide folios (one thread is fast there); other
// metrics take every thread.
TEST(ReadPathChoice, PsnrAloneStartsFewFrameWorkers) {
  const int threadsBefore = taskThreads();
  FrameComparer psnr, more;
  psnr.metrics = {&kPsnrMetric};
  more.metrics = {&kPsnrMetric, &kSsimMetric};
  SequenceInput read, mapped, wide, wideRead;
  mapped.source.mapped = wide.source.mapped = true;
  wide.source.wideFolios = wideRead.source.wideFolios = true;
  struct Case {
    int threads;
    const FrameComparer* comparer;
    const SequenceInput* org;
    size_t workers;
  };
  const Case cases[] = {{15, &psnr, &read, 4},     {15, &psnr, &mapped, 4}, {15, &psnr, &wide, 2},
                        {15, &psnr, &wideRead, 4}, {5, &psnr, &read, 4},    {3, &psnr, &read, 3},
                        {1, &psnr, &wide, 1},      {1, &psnr, &read, 1},    {15, &more, &wide, 15},
                        {5, &more, &read, 5}};
  for (const Case& c : cases) {
    setTaskThreads(c.threads);
    EXPECT_EQ(frameWorkerCount(*c.comparer, *c.org), c.workers)
        << c.threads << " " << c.org->source.mapped << c.org->source.wideFolios;
  }
  setTaskThreads(threadsBefore);
}

TEST(ReadPathChoice, TheFaultCountsDecide) {
  struct Case {
    int aligned, shifted;
    FolioSize expected;
  };
  // Of 8 touches: a 2 MiB folio faults once aligned; 256 KiB folios once in
  // four; 64 KiB folios at every touch aligned but every other one shifted;
  // 4 KiB pages at every touch both ways. Negative: not counted.
  const Case cases[] = {
      {1, -1, FolioSize::kLarge},   {2, -1, FolioSize::kLarge},   {5, -1, FolioSize::kLarge},
      {8, 4, FolioSize::kLarge},    {8, 5, FolioSize::kLarge},    {6, 6, FolioSize::kSmall},
      {8, 8, FolioSize::kSmall},    {7, 6, FolioSize::kSmall},    {-1, -1, FolioSize::kUnknown},
      {8, -1, FolioSize::kUnknown}, {-1, 8, FolioSize::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyFolioFaults(c.aligned, c.shifted, 8), c.expected)
        << c.aligned << " " << c.shifted;
  }
}

std::string patternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  return bytes;
}

// The file, new, written in pieces of piece bytes.
std::string writeInPieces(const std::string& name, const std::string& bytes, size_t piece) {
  const std::string path = fixtureDir() + "/" + name;
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    EXPECT_EQ(write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
  }
  close(fd);
  return path;
}

bool onTmpfs() {
  struct statfs info;
  return statfs(fixtureDir().c_str(), &info) == 0 && info.f_type == kTmpfsMagic;
}

// Whether the kernel maps the file's first 2 MiB with one 2 MiB entry
// (FilePmdMapped in smaps): it holds them in one folio.
bool firstGranuleIsOneFolio(int fd) {
  void* area = mmap(nullptr, 3 * kMapGranule, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  uintptr_t at = (reinterpret_cast<uintptr_t>(area) + kMapGranule - 1) / kMapGranule * kMapGranule;
  void* mapped =
      mmap(reinterpret_cast<void*>(at), kMapGranule, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
  if (mapped == MAP_FAILED) return false;
  volatile uint8_t first = *static_cast<volatile uint8_t*>(mapped);
  (void)first;
  std::ifstream smaps("/proc/self/smaps");
  char head[32];
  std::snprintf(head, sizeof head, "%lx-", static_cast<unsigned long>(at));
  bool inside = false;
  long pmd = 0;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find(':') > line.find('-')) {
      inside = line.rfind(head, 0) == 0;
    } else if (inside && line.rfind("FilePmdMapped:", 0) == 0) {
      pmd = std::stol(line.substr(14));
    }
  }
  munmap(area, 3 * kMapGranule);
  return pmd > 0;
}

FolioSize probeFile(const std::string& path, int64_t offset, bool* wide = nullptr) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  struct stat info;
  fstat(fd, &info);
  MappedFile file;
  FolioSize folios = FolioSize::kUnknown;
  if (openMappedFile(&file, fd, info.st_size)) {
    folios = probeFolios(&file, offset, wide);
    closeMappedFile(&file);
  }
  close(fd);
  return folios;
}

TEST(ReadPathChoice, TheProbeFindsSmallWritesInSmallFolios) {
  const std::string bytes = patternBytes(5 * kMiB);
  const std::string path = writeInPieces("small.bin", bytes, 4096);
  bool wide = true;
  EXPECT_EQ(probeFile(path, 0, &wide), FolioSize::kSmall);
  EXPECT_FALSE(wide);
  EXPECT_EQ(probeFile(path, 1), FolioSize::kSmall);  // the 2 MiB boundary after it
  // Too near the end to tell: the probe needs its half MiB and more.
  EXPECT_EQ(probeFile(path, static_cast<int64_t>(4 * kMiB + 1)), FolioSize::kUnknown);
  const std::string shortPath = writeInPieces("short.bin", bytes.substr(0, kMiB / 2), 4096);
  EXPECT_EQ(probeFile(shortPath, 0), FolioSize::kUnknown);
}

TEST(ReadPathChoice, TheProbeFindsA2MiBFolioLarge) {
  if (onTmpfs()) GTEST_SKIP() << "tmpfs holds its files in pages as it is mounted";
  const std::string path = writeInPieces("large.bin", patternBytes(6 * kMiB), 6 * kMiB);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool oneFolio = firstGranuleIsOneFolio(fd);
  close(fd);
  if (!oneFolio) GTEST_SKIP() << "this file system holds a 2 MiB write in smaller folios";
  bool wide = false;
  EXPECT_EQ(probeFile(path, 0, &wide), FolioSize::kLarge);
  EXPECT_TRUE(wide);  // one fault of all the touches
}

TEST(ReadPathChoice, TheProbeSeesEachPartOfAFileWrittenInTwoWays) {
  if (onTmpfs()) GTEST_SKIP() << "tmpfs holds its files in pages as it is mounted";
  // 6 MiB in 4 KiB writes, then 6 MiB in one.
  const std::string bytes = patternBytes(12 * kMiB);
  const std::string path = fixtureDir() + "/two_ways.bin";
  writeInPieces("two_ways.bin", bytes.substr(0, 6 * kMiB), 4096);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data() + 6 * kMiB, 6 * kMiB), static_cast<ssize_t>(6 * kMiB));
  close(fd);
  EXPECT_EQ(probeFile(path, 0), FolioSize::kSmall);
  EXPECT_EQ(probeFile(path, static_cast<int64_t>(2 * kMiB)), FolioSize::kSmall);
  FolioSize second = probeFile(path, static_cast<int64_t>(8 * kMiB));
  EXPECT_NE(second, FolioSize::kUnknown);
  if (second == FolioSize::kSmall) GTEST_SKIP() << "this file system holds a large write in pages";
}

// Every byte through takeBytes in bands of band bytes; whether the source
// read any with the mapping and any with read(2).
struct Taken {
  std::string bytes;
  bool mapped = false, read = false;
};

Taken takeAll(const std::string& path, size_t band) {
  ByteSource source;
  openByteSource(&source, path);
  Taken taken;
  std::vector<uint8_t> spare(band);
  for (;;) {
    bool wasMapped = source.mapped;
    TakenBytes got = takeBytes(source, band, 1, spare.data());
    if (got.bytes == 0) break;
    // The path of this band: the source may change it as the band is taken.
    (source.mapped && wasMapped ? taken.mapped : taken.read) = true;
    taken.bytes.append(reinterpret_cast<const char*>(got.data), got.bytes);
  }
  closeByteSource(&source);
  return taken;
}

TEST(ReadPathChoice, AFileInSmallFoliosIsReadAndGivesTheSameBytes) {
  if (!mappingEnabled()) GTEST_SKIP() << "this build reads every file";
  const std::string bytes = patternBytes(9 * kMiB + 12345);
  const std::string small = writeInPieces("small_pair.bin", bytes, 4096);
  for (size_t band : {size_t{130560}, size_t{4096}, size_t{3 * kMiB + 5}}) {
    Taken taken = takeAll(small, band);
    EXPECT_TRUE(taken.read) << band;
    EXPECT_FALSE(taken.mapped) << band;
    EXPECT_TRUE(taken.bytes == bytes) << band;
  }
}

// A worker's reader of a file takes the input's way, mapped or read, and
// does not look again: the input looked on its own thread and goes on
// looking as the run passes its places.
TEST(ReadPathChoice, AWorkersReaderTakesTheInputsWay) {
  if (!mappingEnabled()) GTEST_SKIP() << "this build reads every file";
  const FrameLayout layout = layoutFrame(*findPixelFormat("yuv420p"), 1024, 1024);
  const std::string bytes = patternBytes(26 * layout.frameBytes);  // past the first look
  for (size_t piece : {size_t{4096}, bytes.size()}) {
    const std::string path = writeInPieces("worker_" + std::to_string(piece), bytes, piece);
    SequenceInput input;
    openSequence(&input, path);
    input.layout = layout;
    ASSERT_TRUE(input.source.choosesPath) << piece;
    SequenceInput worker;
    ASSERT_TRUE(openWorkerInput(&worker, input)) << piece;
    EXPECT_FALSE(worker.source.choosesPath) << piece;
    EXPECT_EQ(worker.source.mapped, input.source.mapped) << piece;
    std::vector<uint8_t> spare(layout.frameBytes);
    for (int64_t frame : {int64_t{23}, int64_t{2}, int64_t{3}}) {
      placeWorkerInput(worker, frame * static_cast<int64_t>(layout.frameBytes), frame);
      ASSERT_TRUE(beginFrame(worker));
      TakenBytes taken = takeFrameBytes(worker, layout.frameBytes, spare.data());
      ASSERT_EQ(taken.bytes, layout.frameBytes);
      EXPECT_EQ(
          std::memcmp(taken.data, bytes.data() + frame * layout.frameBytes, layout.frameBytes), 0)
          << piece << " " << frame;
      EXPECT_TRUE(endFrame(worker, taken.bytes));
    }
    closeSequence(&worker);
    closeSequence(&input);
  }
}

// A peek at the first MiB of a file that is read, not mapped (as the check
// of wide samples makes), goes into the read piece the bands are then taken
// from: no look-ahead buffer is filled, and every byte still comes once.
TEST(ReadPathChoice, APeekOfAMiBOfAReadFileFillsTheReadPiece) {
  const std::string bytes = patternBytes(3 * kMiB + 777);
  const std::string path = writeInPieces("peeked.bin", bytes, 4096);
  ByteSource source;
  openByteSource(&source, path);
  std::vector<uint8_t> head(kMiB);
  ASSERT_EQ(peekBytes(source, head.data(), head.size()), head.size());
  EXPECT_EQ(std::memcmp(head.data(), bytes.data(), head.size()), 0);
  if (source.mapped) {
    closeByteSource(&source);
    GTEST_SKIP() << "this file system holds small writes in large folios";
  }
  EXPECT_EQ(source.ahead.capacity(), 0u);
  std::string taken;
  std::vector<uint8_t> spare(130560);
  for (TakenBytes got; (got = takeBytes(source, spare.size(), 1, spare.data())).bytes > 0;) {
    taken.append(reinterpret_cast<const char*>(got.data), got.bytes);
  }
  EXPECT_TRUE(taken == bytes);
  closeByteSource(&source);
}

}  // namespace
