#include "base/classic_failure.h"

#include <cstdio>

#include "base/process_exit.h"

void failRun(const char* what) {
  std::fprintf(stderr, "\nERROR: %s!\n\n", what);
  exitProcess(-1);
}
