/*
 * Turns a failure into one of three outcomes: a DeferredFailure thrown while the thread defers, an
 * InputFailure thrown while input failures are held, or a reported line followed by the cleanups
 * and the end of the process. raiseFailure sends a deferred failure through the same functions
 * again. Signals take a separate path: a handler unlinks the names held in a fixed table and
 * leaves the cleanup list alone, since it may use only async-signal-safe calls.
 */
#include "base/failure.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/classic_failure.h"
#include "base/process_exit.h"
#include "base/quoting.h"

namespace {

struct Cleanup {
  FailureCleanup function;
  void* context;
};

std::vector<Cleanup>& cleanups() {
  static std::vector<Cleanup> list;
  return list;
}

bool heldInputFailures = false;
// One flag per thread, so a thread that defers does not change how others fail; heldInputFailures
// is shared by all threads.
thread_local bool tDeferred = false;
DiagnosticSink diagnosticSink = nullptr;
void* diagnosticContext = nullptr;

}  // namespace

void holdInputFailures(bool hold) { heldInputFailures = hold; }

void setDiagnosticSink(DiagnosticSink sink, void* context) {
  diagnosticSink = sink;
  diagnosticContext = context;
}

bool divertDiagnostic(bool error, const std::string& text) {
  if (!diagnosticSink) return false;
  diagnosticSink(diagnosticContext, error, text);
  return true;
}

// Keeping the earlier value lets scopes nest: when an inner one ends, the outer one still defers.
DeferredFailures::DeferredFailures() : before(tDeferred) { tDeferred = true; }
DeferredFailures::~DeferredFailures() { tDeferred = before; }

bool failuresDeferred() { return tDeferred; }

void raiseFailure(const DeferredFailure& failure) {
  switch (failure.kind) {
    // The cases need no break, since failInput and failGeneral do not return. On a thread that
    // still defers they throw once more.
    case DeferredFailure::kInput:
      failInput(failure.path, failure.what);
    case DeferredFailure::kGeneral:
      failGeneral(failure.what);
    case DeferredFailure::kClassic:
      break;
  }
  failRun(failure.what.c_str());
}

void failInput(const std::string& path, const std::string& what) {
  if (tDeferred) throw DeferredFailure{DeferredFailure::kInput, path, what};
  std::string text = displayName(path) + ": " + escapeControls(what);
  if (heldInputFailures) throw InputFailure{path, text};
  if (!divertDiagnostic(true, text)) std::fprintf(stderr, "error: %s\n", text.c_str());
  exitAfterFailure(1);
}

void failGeneral(const std::string& what) {
  if (tDeferred) throw DeferredFailure{DeferredFailure::kGeneral, std::string(), what};
  std::string text = escapeControls(what);
  if (!divertDiagnostic(true, text)) std::fprintf(stderr, "error: %s\n", text.c_str());
  exitAfterFailure(1);
}

void warnInput(const std::string& path, const std::string& what) {
  std::string text = displayName(path) + ": " + escapeControls(what);
  if (!divertDiagnostic(false, text)) std::fprintf(stderr, "warning: %s\n", text.c_str());
}

void addFailureCleanup(FailureCleanup cleanup, void* context) {
  cleanups().push_back({cleanup, context});
}

void removeFailureCleanup(FailureCleanup cleanup, void* context) {
  std::vector<Cleanup>& list = cleanups();
  // Searches from the newest entry, so of two equal registrations the later one goes; without a
  // match nothing changes.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].function == cleanup && list[i].context == context) {
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

void runFailureCleanups() {
  std::vector<Cleanup>& list = cleanups();
  while (!list.empty()) {
    Cleanup last = list.back();
    // Taken off the list before the call, so a cleanup may itself call removeFailureCleanup, as
    // freeOnFailure does through deleteAlignedBuffer, without upsetting this loop.
    list.pop_back();
    last.function(last.context);
  }
}

void exitAfterFailure(int status) {
  runFailureCleanups();
  exitProcess(status);
}

namespace {

// Room for every report of a run, with some to spare.
constexpr int kHeldNames = 8;
constexpr size_t kHeldNameBytes = 4096;

struct HeldName {
  volatile sig_atomic_t held;
  char path[kHeldNameBytes];
};
HeldName heldNames[kHeldNames];

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];
// What each signal did before: done again once the names are gone.
struct sigaction previousActions[kInterruptCount];

// Async-signal-safe: unlink, sigaction and raise only, on names prepared
// before.
void removeHeldNames(int signal) {
  int saved = errno;
  for (HeldName& name : heldNames) {
    if (name.held) unlink(name.path);
  }
  for (int i = 0; i < kInterruptCount; ++i) {
    if (kInterrupts[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  errno = saved;
  // The signal stays blocked in the handler: raised again, it meets its
  // previous action (the default: the process ends by it) as soon as the
  // handler returns.
  raise(signal);
}

void installInterruptHandlers() {
  static bool installed = false;
  // A second pass would record removeHeldNames as the previous action, and the handler would then
  // put itself back and raise the signal again.
  if (installed) return;
  installed = true;
  for (int i = 0; i < kInterruptCount; ++i) {
    struct sigaction& old = previousActions[i];
    if (sigaction(kInterrupts[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = removeHeldNames;
    sigemptyset(&action.sa_mask);
    // All four signals are blocked while the handler runs, so another of them waits until it
    // returns.
    for (int other : kInterrupts) sigaddset(&action.sa_mask, other);
    sigaction(kInterrupts[i], &action, nullptr);
  }
}

}  // namespace

int holdTemporaryName(const std::string& path) {
  // The terminating NUL needs a byte too, so the longest path that fits has 4095.
  if (path.size() >= kHeldNameBytes) return -1;
  installInterruptHandlers();
  for (int slot = 0; slot < kHeldNames; ++slot) {
    HeldName& name = heldNames[slot];
    if (name.held) continue;
    std::memcpy(name.path, path.c_str(), path.size() + 1);
    // The name is whole before a handler may read it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    name.held = 1;
    return slot;
  }
  return -1;
}

void releaseTemporaryName(int slot) {
  // The -1 of a name that could not be held is accepted and does nothing.
  if (slot >= 0 && slot < kHeldNames) heldNames[slot].held = 0;
}
