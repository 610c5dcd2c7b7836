#pragma once

#include "classic/run_options.h"
#include "classic/yuv_frame.h"

// The whole run of "<w> <h> <org> <rec> [<t> [<skip> [<strm> <fps> [strg]]]] [-r]":
// fills options, compares the two sequences frame by frame into orgFrame and
// recFrame, prints the report and returns the exit code. Every failure ends
// the process with status -1. The caller owns the three records.
int runComparison(int argc, char** argv, RunOptions& options, YuvFrame& orgFrame,
                  YuvFrame& recFrame);

// Releases the frames and closes the files; harmless on what is already
// released.
void releaseRun(RunOptions& options, YuvFrame& orgFrame, YuvFrame& recFrame);
