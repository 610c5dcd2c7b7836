/*
 * Reports a failed run on standard error, then exits with -1.
 */
#include "frame/fatal.h"

#include <cstdio>

#include "frame/process_exit.h"

void failRun(const char* what) {
  std::fprintf(stderr, "\nERROR: %s!\n\n", what);
  exitProcess(-1);
}
