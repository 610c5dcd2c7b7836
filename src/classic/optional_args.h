#pragma once

#include <cstdint>

#include "classic/run_options.h"

// atoi's reading of a number (leading blanks, a sign, digits; anything else
// reads as 0), except that a value past 32 bits is held at the nearest limit
// rather than wrapping: 4294967300 must not read as 4.
int32_t readInteger(const char* text);

// Reads argv[5] onward ("[<t> [<skip> [<strm> <fps> [strg]]]] [-r]") into
// options by fixed slots; a malformed tail ends the process with the usage
// text. argc must lie between 5 and 11.
void readOptionalArguments(int argc, char** argv, RunOptions& options);
