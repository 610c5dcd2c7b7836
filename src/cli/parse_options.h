#pragma once

#include "cli/compare_settings.h"

// Reads the long-option command line into settings. --help and --version
// print and end the process with status 0; any command-line error ends it
// with status 2 before a file is opened.
void parseLongOptions(int argc, char** argv, CompareSettings* settings);
