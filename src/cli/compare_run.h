#pragma once

#include "cli/compare_settings.h"

// Compares settings.original with every reconstruction in one pass over the
// original and writes the reports; returns the exit status (0). A failure
// ends the process with status 1 after its message.
int runLongComparison(const CompareSettings& settings);
