#pragma once

#include <cstdio>
#include <string>

// Where a report goes: standard output, or a file written beside its final
// name and renamed into place only when the run has completed, so that a
// failed run leaves neither a half-written report nor a temporary file, and
// an existing report of that name stays as it was.
struct ReportTarget {
  std::string path;      // as given; "-" is standard output
  std::string tempPath;  // the file being written; empty for standard output
  FILE* file = nullptr;
};

// Opens the target ("-": standard output); a failure ends the run naming it.
void openReportTarget(ReportTarget* target, const std::string& path);
// Flushes, closes and renames the file into place; a failure ends the run.
void commitReportTarget(ReportTarget* target);
