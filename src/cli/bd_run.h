#pragma once

#include "cli/bd_options.h"

// Reads both curves, prints the BD table (unless --json - or --plot - takes
// standard output) and writes the reports; returns the exit status (0). A
// failure ends the process with status 1 after its message.
int runBdRate(const BdSettings& settings);
