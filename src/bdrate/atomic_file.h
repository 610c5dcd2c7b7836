#pragma once

#include <string>

// A report written beside its final name and renamed into place only when
// the run has completed, so that a failed run leaves an existing file of that
// name as it was and no half-written one.
struct StagedFile {
  std::string path;      // the final name
  std::string tempPath;  // ".<name>.XXXXXX" in the same directory; empty when none
};

// Writes contents to a new temporary file beside path (mode 0666 less the
// umask, as a new file gets), which a failure of the run removes. A failure
// here ends the run naming path.
void stageFile(StagedFile* file, const std::string& path, const std::string& contents);

// Renames the temporary file to its final name.
void commitStagedFile(StagedFile* file);

// Writes contents to standard output and flushes it; a failure ends the run.
void writeStandardOutput(const std::string& contents);
