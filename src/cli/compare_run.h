#pragma once

#include <cstdio>
#include <vector>

#include "cli/compare_settings.h"
#include "input/memory_source.h"

// Compares settings.original with every reconstruction in one pass over the
// original and writes the reports; returns the exit status (0). A failure
// ends the process with status 1 after its message.
int runLongComparison(const CompareSettings& settings);

// Where a front end that runs in-process (the Python module) takes a
// comparison: inputs that may be held in memory, and the JSON report into a
// stream of its own instead of the reports and the text the settings ask for.
struct ComparisonIo {
  // Per input, the original first: the spans of its bytes, or nullptr for
  // the path in the settings (which then names the memory input). Empty:
  // every input is a path.
  std::vector<const std::vector<MemorySpan>*> memory;
  FILE* json = nullptr;  // non-null: the JSON report alone, written here
  // Also given every frame, with no stream of its own: the module looks
  // for an interrupt there (a failure it raises ends the run as any does).
  const ReportWriter* watcher = nullptr;
};
int runComparison(const CompareSettings& settings, const ComparisonIo& io);
