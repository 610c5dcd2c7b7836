#pragma once

// Writes "\nERROR: <what>!\n\n" to standard error and ends the process with
// status -1.
[[noreturn]] void failRun(const char* what);
