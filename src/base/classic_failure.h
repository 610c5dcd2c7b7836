#pragma once

// The classic line's dialect of failure: writes "\nERROR: <what>!\n\n" to
// standard error, runs the failure cleanups (base/failure.h) and ends the
// process with status -1.
[[noreturn]] void failRun(const char* what);
