// What threads that read and measure frames of their own rely on: the SIGBUS
// guard names the faulting thread's file while other threads claim slots and
// move their windows, and a thread that defers its failures throws them for
// the loop's thread to raise in its turn, as the call itself would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/classic_failure.h"
#include "base/failure.h"
#include "input/bus_fault.h"
#include "input/mapped_file.h"
#include "temp_dir.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

int makeFile(const std::string& name, int64_t size) {
  const std::string path = writeFixture(name, "");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  return fd;
}

struct Touch {
  const volatile uint8_t* at;
  uint8_t value;
};

void touch(void* context) {
  Touch* t = static_cast<Touch*>(context);
  t->value = *t->at;
}

TEST(WorkerThreads, AFaultNamesItsOwnFileWhileOtherThreadsMoveTheirWindows) {
  // Every thread, again and again: claims slots for files of its own (more
  // than the handler's first table holds, so that it grows and shrinks back
  // into reuse), moves their windows, faults in its own cut file, which must
  // name that file's slot, and releases them all. A slot given twice, or a
  // table read while it is replaced, loses a fault (the process dies of it)
  // or names another file.
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<int> cutFds, moverFds;
  for (int t = 0; t < kThreads; ++t) {
    cutFds.push_back(makeFile("threads-cut" + std::to_string(t), 1 * kMiB));
    for (int f = 0; f < 2; ++f) {
      moverFds.push_back(makeFile("threads-move" + std::to_string(t * 2 + f), 40 * kMiB));
    }
  }
  std::atomic<int> wrong{0}, unmapped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        MappedFile cut, files[2];
        // Opened as 8 MiB when it holds 1: the pages past 1 MiB are cut.
        if (!openMappedFile(&cut, cutFds[t], 8 * kMiB) ||
            !openMappedFile(&files[0], moverFds[t * 2], 40 * kMiB) ||
            !openMappedFile(&files[1], moverFds[t * 2 + 1], 40 * kMiB)) {
          unmapped.fetch_add(1);
          return;
        }
        for (MappedFile& file : files) {
          if (!mappedBytes(&file, (round % 2 ? 30 : 2) * kMiB, 4096)) unmapped.fetch_add(1);
        }
        const uint8_t* bytes = mappedBytes(&cut, 4 * kMiB, 4096);
        Touch at = {bytes, 0};
        if (!bytes || guardedAccess(touch, &at) != cut.faultSlot) wrong.fetch_add(1);
        for (MappedFile& file : files) closeMappedFile(&file);
        closeMappedFile(&cut);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(unmapped.load(), 0);
  for (int fd : cutFds) close(fd);
  for (int fd : moverFds) close(fd);
}

TEST(WorkerThreads, ADeferringThreadThrowsWhatTheCallWouldSay) {
  DeferredFailure input, general, classic;
  bool otherDeferred = true;
  std::thread worker([&] {
    DeferredFailures deferred;
    try {
      failInput("a.yuv", "frame 3 is cut short");
    } catch (const DeferredFailure& f) {
      input = f;
    }
    try {
      failGeneral("cannot allocate");
    } catch (const DeferredFailure& f) {
      general = f;
    }
    try {
      failRun("while reading from input file");
    } catch (const DeferredFailure& f) {
      classic = f;
    }
  });
  otherDeferred = failuresDeferred();
  worker.join();
  EXPECT_FALSE(otherDeferred);
  EXPECT_EQ(input.kind, DeferredFailure::kInput);
  EXPECT_EQ(input.path, "a.yuv");
  EXPECT_EQ(input.what, "frame 3 is cut short");
  EXPECT_EQ(general.kind, DeferredFailure::kGeneral);
  EXPECT_EQ(general.what, "cannot allocate");
  EXPECT_EQ(classic.kind, DeferredFailure::kClassic);
  EXPECT_EQ(classic.what, "while reading from input file");

  // Raised again on a thread that holds input failures, it is the failure
  // that failInput gives there.
  HeldInputFailures held;
  try {
    raiseFailure(input);
    ADD_FAILURE() << "raiseFailure returned";
  } catch (const InputFailure& f) {
    EXPECT_EQ(f.path, "a.yuv");
    EXPECT_EQ(f.message, "a.yuv: frame 3 is cut short");
  }
}

TEST(WorkerThreads, DeferringEndsWithItsScopeAndNests) {
  EXPECT_FALSE(failuresDeferred());
  {
    DeferredFailures outer;
    {
      DeferredFailures inner;
      EXPECT_TRUE(failuresDeferred());
    }
    EXPECT_TRUE(failuresDeferred());
  }
  EXPECT_FALSE(failuresDeferred());
}

}  // namespace
