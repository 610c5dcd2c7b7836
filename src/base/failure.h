#pragma once

#include <string>

// The long-option line's dialect of failure: one line each on standard
// error, inputs named as displayName shows them (base/quoting.h), and the
// control characters of what is said escaped too, since it may quote bytes
// from inside a file (a Y4M tag, a label of an RD line) or hold a NUL.

// "error: <file>: <what>", then the process ends with status 1 (a failed run).
[[noreturn]] void failInput(const std::string& path, const std::string& what);
// While a run of several reconstructions opens and checks them, the failure
// of one of them must not end the run: failInput then throws this, with the
// message it would have written, for the caller to report in its place.
struct InputFailure {
  std::string path;     // as given
  std::string message;  // "<file>: <what>"
};
void holdInputFailures(bool hold);
// Holds them for its lifetime, however the scope is left: a failure of
// another kind that unwinds through it (in-process: the Python module, the
// fuzz harness) must not leave the next run's failures held.
struct HeldInputFailures {
  HeldInputFailures() { holdInputFailures(true); }
  ~HeldInputFailures() { holdInputFailures(false); }
  HeldInputFailures(const HeldInputFailures&) = delete;
  HeldInputFailures& operator=(const HeldInputFailures&) = delete;
};

// A thread that measures frames for the one that runs the frame loop must
// not end the process, nor write a line, where its frame has not had its
// turn yet: while it defers (its own setting, per thread), failInput,
// failGeneral and the classic failRun throw what they would have said, and
// the loop's thread raises it again in its turn, frame by frame.
struct DeferredFailure {
  enum Kind { kInput, kGeneral, kClassic } kind = kInput;
  std::string path;  // kInput: as given
  std::string what;  // as passed to the failing call
};
// Defers for its lifetime on this thread, however the scope is left.
struct DeferredFailures {
  DeferredFailures();
  ~DeferredFailures();
  DeferredFailures(const DeferredFailures&) = delete;
  DeferredFailures& operator=(const DeferredFailures&) = delete;
  bool before;
};
bool failuresDeferred();
// The failure as the call that was deferred makes it, on this thread.
[[noreturn]] void raiseFailure(const DeferredFailure& failure);

// "error: <what>" for a failure that belongs to no one input; status 1.
[[noreturn]] void failGeneral(const std::string& what);
// "warning: <file>: <what>"; the run goes on.
void warnInput(const std::string& path, const std::string& what);

// Where the lines of failures and warnings go: standard error, unless a
// front end that runs the engine in-process (the Python module) takes them
// to raise or pass on. text is the line without its "error: "/"warning: "
// and newline; error is false for a warning.
using DiagnosticSink = void (*)(void* context, bool error, const std::string& text);
void setDiagnosticSink(DiagnosticSink sink, void* context);  // nullptr: standard error
// Gives text to the sink; false when there is none (write it yourself).
bool divertDiagnostic(bool error, const std::string& text);

// Work to undo when a failure ends the process (a half-written report, say).
// Runs in reverse order of registration, before the process ends.
using FailureCleanup = void (*)(void* context);
void addFailureCleanup(FailureCleanup cleanup, void* context);
void removeFailureCleanup(FailureCleanup cleanup, void* context);
void runFailureCleanups();

// Temporary files that an interrupt (SIGINT, SIGTERM, SIGHUP, SIGPIPE) must
// not leave behind. The names are copied into a fixed table before a signal
// can need them; the handlers, installed with the first name unless the
// signal was ignored at start, only unlink the held names, put back the
// signal's previous action and raise it again, so that the process ends by
// that signal as it would have without them. A name is held before its file is created, so
// that no interrupt falls between the two. holdTemporaryName returns the
// name's slot, or -1 when the table is full or the name too long for it.
int holdTemporaryName(const std::string& path);
void releaseTemporaryName(int slot);

// Ends the process with status after the failure cleanups.
[[noreturn]] void exitAfterFailure(int status);
