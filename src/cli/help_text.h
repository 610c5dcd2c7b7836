#pragma once

#include <cstdio>

// Both command lines and every option, for --help.
void printHelp(FILE* out);
