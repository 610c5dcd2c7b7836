#pragma once

#include <cstdio>
#include <string>

// Where a report goes: standard output; an existing device, FIFO or terminal,
// written in place; or a file written beside its final name and renamed into
// place only when the run has completed, so that a failed or interrupted run
// leaves neither a half-written report nor a temporary file, and an existing
// report of that name stays as it was. A symbolic link is followed: the file
// it points to is replaced, in its own directory, and the link stays.
struct ReportTarget {
  std::string path;       // as given; "-" is standard output
  std::string finalPath;  // where a renamed report ends: the links' end
  std::string tempPath;   // the file being written; empty when written in place
  int signalSlot = -1;    // tempPath's slot among the names an interrupt removes
  int fd = -1;            // under file; the first error writing it, or 0
  int writeError = 0;
  bool discard = false;  // a failed run: what is still buffered is dropped
  FILE* file = nullptr;
};

// Opens the target ("-": standard output); a failure ends the run naming it.
void openReportTarget(ReportTarget* target, const std::string& path);
// Flushes and closes the file, and renames it into place unless it was
// written in place; a failure (ENOSPC on a full device too) ends the run.
void commitReportTarget(ReportTarget* target);

// Where a report path that is not "-" puts its report once links are
// followed: the real directory (symbolic links and "." or ".." resolved) and
// the name in it. False, errno set, when the directory cannot be resolved.
bool reportPlace(const std::string& path, std::string* directory, std::string* name);
// Whether two report paths end in one file, though neither need exist yet
// ("x", "./x", "sub/../x", a link to x).
bool sameReportPlace(const std::string& a, const std::string& b);

// "standard output" or "standard error" when path names the regular file
// that descriptor 1 or 2 writes to (/dev/stdout redirected to a file, say):
// replacing that file would lose what the descriptor writes. nullptr else.
const char* standardStreamFile(const std::string& path);
