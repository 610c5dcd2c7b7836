/*
 * Ends the process with status 2, printing to standard error only when divertDiagnostic returns
 * false.
 */
#include "cli/usage_error.h"

#include <cstdio>

#include "base/failure.h"

void failUsage(const std::string& what) {
  if (!divertDiagnostic(true, what)) {
    std::fprintf(stderr, "error: %s\nTry 'yuvpsnr --help'.\n", what.c_str());
  }
  exitAfterFailure(2);
}
