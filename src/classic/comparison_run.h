#pragma once

#include "classic/run_options.h"

// The classic command line, a front end of the one engine: it reads
// "<w> <h> <org> <rec> [<t> [<skip> [<strm> <fps> [strg]]]] [-r]" in its
// fixed order with its own messages, then runs the frame loop with the
// classic profile: raw 4:2:0 8-bit inputs with the chroma sizes rounded
// down, peak 255, the frame count of the shorter file (an original that runs
// out before it is a read error), its bit-rate rule, the RD prefix only with
// a stream, and its dialect of failure (status -1). Returns the exit code.
// The caller owns options.
int runComparison(int argc, char** argv, RunOptions& options);

// Closes what the run left open; harmless on what is closed already (a
// failure closes everything on its way out).
void releaseRun(RunOptions& options);
