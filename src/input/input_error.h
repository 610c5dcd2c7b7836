#pragma once

#include <string>

// Messages of the long-option command line, one line each on standard error.
// Inputs are named as given, standard input as "standard input"; control
// characters in a name are written as escapes.
std::string displayName(const std::string& path);

// Text from the command line as a message shows it: tab, newline and carriage
// return as \t, \n and \r, other control characters as \xHH, so that the
// message stays one line.
std::string escapeControls(const std::string& text);

// "error: <file>: <what>", then the process ends with status 1 (a failed run).
[[noreturn]] void failInput(const std::string& path, const std::string& what);
// "error: <what>" for a failure that belongs to no one input; status 1.
[[noreturn]] void failGeneral(const std::string& what);
// "warning: <file>: <what>"; the run goes on.
void warnInput(const std::string& path, const std::string& what);

// Work to undo when a failure ends the process (a half-written report, say).
// Runs in reverse order of registration, before the process ends.
using FailureCleanup = void (*)(void* context);
void addFailureCleanup(FailureCleanup cleanup, void* context);
void removeFailureCleanup(FailureCleanup cleanup, void* context);
void runFailureCleanups();

// Ends the process with status after the failure cleanups.
[[noreturn]] void exitAfterFailure(int status);
