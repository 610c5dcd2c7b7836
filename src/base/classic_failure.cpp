#include "base/classic_failure.h"

#include <cstdio>

#include "base/failure.h"

void failRun(const char* what) {
  if (failuresDeferred()) throw DeferredFailure{DeferredFailure::kClassic, std::string(), what};
  std::fprintf(stderr, "\nERROR: %s!\n\n", what);
  // What the run holds (inputs, buffers, the report's state) is released on
  // the way out, as in the long line's dialect.
  exitAfterFailure(-1);
}
