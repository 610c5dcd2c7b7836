#pragma once

#include "tool/run_options.h"

// Reads argv[5] onward ("[<t> [<skip> [<strm> <fps> [strg]]]] [-r]") into
// options by fixed slots; a malformed tail ends the process with the usage
// text. argc must lie between 5 and 11.
void readOptionalArguments(int argc, char** argv, RunOptions& options);
