#include "cli/option_words.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "base/process_exit.h"
#include "base/quoting.h"
#include "cli/help_text.h"
#include "cli/usage_error.h"
#include "report/report_target.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif

namespace {

[[noreturn]] void flushAndExit() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("error: standard output: write failed\n", stderr);
    exitProcess(1);
  }
  exitProcess(0);
}

}  // namespace

std::string quoted(const std::string& text) { return "'" + escapeControls(text) + "'"; }

void printHelpAndExit() {
  printHelp(stdout);
  flushAndExit();
}

void printVersionAndExit() {
  std::fputs("yuvpsnr " YUVPSNR_VERSION "\n", stdout);
  flushAndExit();
}

void requireFullName(const char* given, const option& chosen) {
  const char* name = given + 2;
  size_t length = std::strcspn(name, "=");
  if (length != std::strlen(chosen.name) || std::strncmp(name, chosen.name, length) != 0) {
    failUsage("unknown option " + quoted(std::string(given, name + length)) + " (did you mean '--" +
              chosen.name + "'?)");
  }
}

namespace {

// "-" is standard input, which a report can overwrite only when it is a
// regular file.
bool statInput(const std::string& path, struct stat* info) {
  if (path != "-") return stat(path.c_str(), info) == 0;
  return fstat(0, info) == 0 && S_ISREG(info->st_mode);
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat x, y;
  if (statInput(a, &x) && statInput(b, &y)) return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  // Names of files that need not exist yet end in one place.
  return a != "-" && b != "-" && sameReportPlace(a, b);
}
