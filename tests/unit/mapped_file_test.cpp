// The windows of a mapped file: 2 MiB-aligned offsets and lengths, the right
// bytes wherever a request falls, one window at a time; and the SIGBUS guard:
// a fault in a window of a file cut meanwhile returns from the access, while
// any other SIGBUS keeps its previous disposition.
#include "input/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/bus_fault.h"
#include "input/sequence_input.h"
#include "measure/pixel_format.h"
#include "measure/psnr_metric.h"
#include "measure/ssim_gauss_metric.h"
#include "temp_dir.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// A sparse file whose byte at offset x is x * 7 % 251 wherever the test
// wrote it: at marks only.
int makeFile(const std::string& name, int64_t size, const std::vector<int64_t>& marks) {
  const std::string path = writeFixture(name, "");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  for (int64_t at : marks) {
    uint8_t byte = static_cast<uint8_t>(at * 7 % 251);
    EXPECT_EQ(pwrite(fd, &byte, 1, at), 1);
  }
  return fd;
}

uint8_t expectedAt(int64_t at) { return static_cast<uint8_t>(at * 7 % 251); }

TEST(MappedFile, WindowsAreAlignedAndHoldEveryRequestWhole) {
  const int64_t size = 70 * kMiB + 12345;
  struct Request {
    int64_t offset;
    size_t bytes;
  };
  // In the first window, across a window's end, far ahead, larger than a
  // window, and at the file's very end.
  const Request requests[] = {{100, 1000},
                              {16 * kMiB - 10, 20},
                              {31 * kMiB + 5, 3 * static_cast<size_t>(kMiB)},
                              {40 * kMiB + 1, 20 * static_cast<size_t>(kMiB)},
                              {size - 1, 1}};
  std::vector<int64_t> marks;
  for (const Request& r : requests) {
    marks.push_back(r.offset);
    marks.push_back(r.offset + static_cast<int64_t>(r.bytes) - 1);
  }
  int fd = makeFile("windows", size, marks);
  MappedFile file;
  ASSERT_TRUE(openMappedFile(&file, fd, size));
  for (const Request& r : requests) {
    const uint8_t* bytes = mappedBytes(&file, r.offset, r.bytes);
    ASSERT_NE(bytes, nullptr) << r.offset;
    EXPECT_EQ(file.windowStart % static_cast<int64_t>(kMapGranule), 0) << r.offset;
    EXPECT_EQ(file.windowBytes % kMapGranule, 0u) << r.offset;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(file.window) % kMapGranule, 0u) << r.offset;
    EXPECT_LE(file.windowStart, r.offset);
    EXPECT_GE(file.windowStart + static_cast<int64_t>(file.windowBytes),
              r.offset + static_cast<int64_t>(r.bytes));
    EXPECT_EQ(bytes[0], expectedAt(r.offset)) << r.offset;
    EXPECT_EQ(bytes[r.bytes - 1], expectedAt(r.offset + static_cast<int64_t>(r.bytes) - 1))
        << r.offset;
  }
  closeMappedFile(&file);
  EXPECT_EQ(file.window, nullptr);
  close(fd);
}

TEST(MappedFile, LimitedWindowsSpanAboutARequestAndStillHoldItWhole) {
  const int64_t size = 64 * kMiB + 999;
  const size_t frame = 3110400;  // a 1080p 8-bit 4:2:0 frame
  // A frame at a window's start, one just short of a granule past it, one
  // across granules, and the last whole one.
  const int64_t offsets[] = {0, 2 * kMiB - 1, 7 * static_cast<int64_t>(frame),
                             size - static_cast<int64_t>(frame)};
  std::vector<int64_t> marks;
  for (int64_t at : offsets) {
    marks.push_back(at);
    marks.push_back(at + static_cast<int64_t>(frame) - 1);
  }
  int fd = makeFile("limited", size, marks);
  MappedFile file;
  ASSERT_TRUE(openMappedFile(&file, fd, size));
  ASSERT_NE(mappedBytes(&file, 0, 1), nullptr);
  EXPECT_GE(file.windowBytes, 8 * kMapGranule);  // the build's 16 MiB
  limitMappedWindows(&file, frame);
  // A 16 MiB window is given back at once: its pages would stay resident.
  EXPECT_EQ(file.window, nullptr);
  for (int64_t at : offsets) {
    const uint8_t* bytes = mappedBytes(&file, at, frame);
    ASSERT_NE(bytes, nullptr) << at;
    EXPECT_LE(file.windowBytes, 3 * kMapGranule) << at;  // 2 MiB past 3 MB, rounded
    EXPECT_LE(file.windowStart, at);
    EXPECT_GE(file.windowStart + static_cast<int64_t>(file.windowBytes),
              at + static_cast<int64_t>(frame));
    EXPECT_EQ(bytes[0], expectedAt(at)) << at;
    EXPECT_EQ(bytes[frame - 1], expectedAt(at + static_cast<int64_t>(frame) - 1)) << at;
  }
  // A request larger than the limit still gets a window that holds it.
  ASSERT_NE(mappedBytes(&file, 20 * kMiB + 3, 10 * static_cast<size_t>(kMiB)), nullptr);
  EXPECT_GE(file.windowStart + static_cast<int64_t>(file.windowBytes), 30 * kMiB + 3);
  closeMappedFile(&file);
  close(fd);
}

// Runs with a metric of whole planes read their mapped inputs in windows of
// about a frame; PSNR alone keeps the long ones.
TEST(MappedFile, MetricsOfWholePlanesReadInFrameWindows) {
  const FrameLayout layout = layoutFrame(*findPixelFormat("yuv420p"), 1920, 1080);
  const int64_t frames = 12;  // 37 MB: more than a long window
  const std::string bytes(static_cast<size_t>(layout.frameBytes * frames), '\x40');
  const std::string org = writeFixture("frames_org.yuv", bytes);
  const std::string rec = writeFixture("frames_rec.yuv", bytes);
  struct Case {
    std::vector<const Metric*> metrics;
    bool limited;
  };
  const Case cases[] = {{{&kPsnrMetric}, false},
                        {{&kPsnrMetric, &kSsimGaussMetric}, true},
                        {{&kSsimGaussMetric}, true}};
  for (const Case& c : cases) {
    SequenceInput original;
    std::vector<SequenceInput> recs(1);
    openSequence(&original, org);
    openSequence(&recs[0], rec);
    original.layout = recs[0].layout = layout;
    fitReadingToMetrics(original, recs, c.metrics);
    for (SequenceInput* input : {&original, &recs[0]}) {
      // Read with read(2) for now (a file system that serves that better),
      // the limit still holds for when the file is mapped again.
      ASSERT_TRUE(input->source.mapped || input->source.choosesPath);
      EXPECT_EQ(input->source.map.windowTarget > 0, c.limited);
      if (!input->source.mapped) continue;
      std::vector<uint8_t> spare(layout.frameBytes);
      ASSERT_TRUE(beginFrame(*input));
      TakenBytes taken = takeFrameBytes(*input, layout.frameBytes, spare.data());
      ASSERT_EQ(taken.bytes, layout.frameBytes);
      EXPECT_EQ(taken.data[layout.frameBytes - 1], 0x40);
      if (c.limited) {
        EXPECT_LE(input->source.map.windowBytes, 3 * kMapGranule);
      } else {
        EXPECT_GE(input->source.map.windowBytes, 8 * kMapGranule);
      }
    }
    closeSequence(&original);
    closeSequence(&recs[0]);
  }
}

struct Touch {
  const volatile uint8_t* at;
  uint8_t value;
};

void touch(void* context) {
  Touch* t = static_cast<Touch*>(context);
  t->value = *t->at;
}

TEST(MappedFile, AFaultInsideAWindowOfACutFileReturnsItsSlot) {
  int fd = makeFile("cut", 8 * kMiB, {5 * kMiB});
  MappedFile file;
  ASSERT_TRUE(openMappedFile(&file, fd, 8 * kMiB));
  const uint8_t* bytes = mappedBytes(&file, 0, static_cast<size_t>(8 * kMiB));
  ASSERT_NE(bytes, nullptr);
  Touch before = {bytes + 5 * kMiB, 0};
  EXPECT_EQ(guardedAccess(touch, &before), -1);
  EXPECT_EQ(before.value, expectedAt(5 * kMiB));
  ASSERT_EQ(ftruncate(fd, 1 * kMiB), 0);
  Touch after = {bytes + 5 * kMiB, 0};
  EXPECT_EQ(guardedAccess(touch, &after), file.faultSlot);
  // The guard is disarmed again: a later access inside the file works.
  Touch inside = {bytes + 4096, 1};
  EXPECT_EQ(guardedAccess(touch, &inside), -1);
  EXPECT_EQ(inside.value, 0);
  closeMappedFile(&file);
  close(fd);
}

TEST(MappedFile, EveryOneOfManyFilesKeepsItsOwnSlot) {
  // More files than the handler's first table holds: it grows, and a fault
  // still names the file it is in.
  constexpr int kFiles = 20;
  MappedFile files[kFiles];
  int fds[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    fds[i] = makeFile("many" + std::to_string(i), 3 * kMiB, {});
    ASSERT_TRUE(openMappedFile(&files[i], fds[i], 3 * kMiB));
  }
  for (int i = 0; i < kFiles; ++i) {
    for (int j = 0; j < i; ++j) ASSERT_NE(files[i].faultSlot, files[j].faultSlot);
  }
  const uint8_t* bytes = mappedBytes(&files[15], 0, static_cast<size_t>(3 * kMiB));
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(ftruncate(fds[15], 0), 0);
  Touch t = {bytes + 2 * kMiB, 0};
  EXPECT_EQ(guardedAccess(touch, &t), files[15].faultSlot);
  for (int i = 0; i < kFiles; ++i) {
    closeMappedFile(&files[i]);
    close(fds[i]);
  }
}

// In a child: a SIGBUS that is not a fault in a window of the tool's must
// meet the disposition that was there before the guard was installed (the
// default's end of the process, or a sanitizer's report), so the child ends
// as one that never installed it.
int statusOfChild(bool guard, void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    if (guard) {
      int fd = makeFile("guard", 4096, {});
      MappedFile file;
      if (!openMappedFile(&file, fd, 4096)) _exit(3);
    }
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void raiseBusError() { raise(SIGBUS); }

// A fault in a mapping of a cut file that is no window of the tool's.
void faultOutsideTheWindows() {
  int fd = makeFile("other", 8192, {});
  auto* other = static_cast<volatile uint8_t*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
  if (ftruncate(fd, 0) != 0) _exit(4);
  Touch t = {other + 4096, 0};
  guardedAccess(touch, &t);
  _exit(5);
}

TEST(MappedFile, OtherBusErrorsKeepTheirDisposition) {
  for (void (*body)() : {raiseBusError, faultOutsideTheWindows}) {
    int without = statusOfChild(false, body);
    EXPECT_FALSE(WIFEXITED(without) && WEXITSTATUS(without) == 5) << "no fault at all";
    EXPECT_EQ(statusOfChild(true, body), without);
  }
}

}  // namespace
