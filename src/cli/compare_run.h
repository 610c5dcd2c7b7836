#pragma once

#include <cstdio>
#include <vector>

#include "cli/compare_settings.h"
#include "report/report_writer.h"

// Compares settings.original with every reconstruction in one pass over the
// original and writes the reports; returns the exit status (0). A failure
// ends the process with status 1 after its message.
int runLongComparison(const CompareSettings& settings);

// Where a front end that runs in-process (the Python module) takes a
// comparison: the JSON report into a stream of its own instead of the
// reports and the text the settings ask for. (Inputs it holds in memory it
// names with holdMemoryInput, input/memory_source.h.)
struct ComparisonIo {
  FILE* json = nullptr;  // non-null: the JSON report alone, written here
  // Also given every frame, with no stream of its own: the module looks
  // for an interrupt there (a failure it raises ends the run as any does).
  const ReportWriter* watcher = nullptr;
};
int runComparison(const CompareSettings& settings, const ComparisonIo& io);
