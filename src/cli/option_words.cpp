#include "cli/option_words.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "base/process_exit.h"
#include "base/quoting.h"
#include "cli/help_text.h"
#include "cli/usage_error.h"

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

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}
