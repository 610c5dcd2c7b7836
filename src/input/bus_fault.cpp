#include "input/bus_fault.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// A window's bounds with a version that is odd while they change: threads
// that read frames of their own move their windows while another thread's
// access may fault, and that thread's handler must never take one window's
// start with another's end. A window that is changing is not the faulting
// thread's (a thread moves only windows it reads, and never inside an
// access), so the handler passes it over.
struct Window {
  std::atomic<uint64_t> version{0};
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
};

// Slots are claimed and released under the lock, from any thread. A table
// that grows keeps the one it replaces: a handler on another thread may
// still be reading it (they are few and small: the table doubles).
std::mutex gClaims;
std::atomic<Window*> gWindows{nullptr};
std::atomic<size_t> gWindowCount{0};
size_t gWindowCapacity = 0;
std::vector<bool> gSlotInUse;
// Plain storage, never destroyed: a handler may run during the process's exit.
Window* gRetiredTables[64];  // the tables double: far more than a process claims
size_t gRetiredCount = 0;

struct Armed {
  sigjmp_buf jump;
  volatile int slot;
};
// Per thread: a SIGBUS is delivered to the thread whose access faulted, and
// each thread that measures arms its own accesses.
thread_local Armed* volatile tArmed = nullptr;

struct sigaction gPrevious;

void onBusFault(int signal, siginfo_t* info, void* context) {
  Armed* armed = tArmed;
  // si_code > 0: the kernel raised it for an access, so si_addr is real.
  if (armed && info->si_code > 0) {
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    // The count first: a table grows before the count does, so the table
    // read after it holds at least that many windows.
    size_t count = gWindowCount.load();
    Window* windows = gWindows.load();
    for (size_t i = 0; i < count; ++i) {
      uint64_t version = windows[i].version.load();
      if (version & 1) continue;
      uintptr_t start = windows[i].start.load(), end = windows[i].end.load();
      if (windows[i].version.load() != version) continue;
      if (address >= start && address < end) {
        tArmed = nullptr;
        armed->slot = static_cast<int>(i);
        siglongjmp(armed->jump, 1);
      }
    }
  }
  // Not a fault of ours: back to the disposition before ours. A real fault
  // repeats when this returns and meets it; a sent signal is sent again.
  sigaction(SIGBUS, &gPrevious, nullptr);
  if (info->si_code <= 0) raise(signal);
  (void)context;
}

void installHandler() {
  struct sigaction action = {};
  action.sa_sigaction = onBusFault;
  // SA_NODEFER: the jump leaves the handler without restoring a signal mask,
  // so SIGBUS must not be blocked while it runs.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gPrevious);
}

}  // namespace

int claimFaultSlot() {
  std::lock_guard<std::mutex> lock(gClaims);
  static bool installed = false;
  if (!installed) {
    installHandler();
    installed = true;
  }
  for (size_t i = 0; i < gSlotInUse.size(); ++i) {
    if (!gSlotInUse[i]) {
      gSlotInUse[i] = true;
      return static_cast<int>(i);
    }
  }
  size_t count = gSlotInUse.size();
  if (count == gWindowCapacity) {
    size_t capacity = count == 0 ? 8 : count * 2;
    Window* old = gWindows.load();
    Window* grown = new Window[capacity];
    for (size_t i = 0; i < count; ++i) {
      grown[i].version.store(old[i].version.load());
      grown[i].start.store(old[i].start.load());
      grown[i].end.store(old[i].end.load());
    }
    gWindows.store(grown);
    if (old) gRetiredTables[gRetiredCount++] = old;
    gWindowCapacity = capacity;
  }
  gSlotInUse.push_back(true);
  gWindowCount.store(gSlotInUse.size());
  return static_cast<int>(gSlotInUse.size() - 1);
}

namespace {

// Under the lock, so that a table being copied as it grows misses no change.
void storeWindow(int slot, const void* start, size_t bytes) {
  Window& window = gWindows.load()[slot];
  uintptr_t begin = reinterpret_cast<uintptr_t>(start);
  uint64_t version = window.version.load();
  window.version.store(version + 1);
  window.start.store(begin);
  window.end.store(begin + bytes);
  window.version.store(version + 2);
}

}  // namespace

void setFaultWindow(int slot, const void* start, size_t bytes) {
  std::lock_guard<std::mutex> lock(gClaims);
  storeWindow(slot, start, bytes);
}

void releaseFaultSlot(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(gClaims);
  storeWindow(slot, nullptr, 0);
  gSlotInUse[static_cast<size_t>(slot)] = false;
}

int guardedAccess(void (*access)(void* context), void* context) {
  Armed armed;
  armed.slot = -1;
  // No signal mask saved: saving it costs a system call per access.
  if (sigsetjmp(armed.jump, 0) != 0) return armed.slot;
  tArmed = &armed;
  access(context);
  tArmed = nullptr;
  return -1;
}
