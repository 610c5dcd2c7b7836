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
