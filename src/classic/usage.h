#pragma once

// When condition is non-zero: writes "\nERROR: <message>\n" (if message is
// given) and the usage text to standard error and ends the process with
// status -1. Does nothing when condition is 0.
void print_usage_and_exit(int condition, const char* programName, const char* message);
