#include "cli/option_words.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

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

int parseOptionWords(int argc, char** argv, const OptionTable& table, OptionHandler handle,
                     void* context) {
  opterr = 0;
  optind = 0;  // also resets glibc's scan state for a second parse in one process
  std::vector<bool> seen(static_cast<size_t>(table.ids), false);
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, ":h", table.options, &index);
    if (c == -1) break;
    if (c == 'h') printHelpAndExit();  // the one short option, as GNU tools take it
    // The option's own word: one back, or two when its value came apart.
    const char* word = argv[optind - 1];
    if (c != '?' && c != ':' && optarg && optarg == argv[optind - 1]) word = argv[optind - 2];
    if (c == '?') {
      if (optopt >= table.firstId) failUsage("option " + quoted(word) + " takes no value");
      if (optopt) {
        failUsage("unknown option " + quoted("-" + std::string(1, static_cast<char>(optopt))) +
                  " (options are long: --name)");
      }
      // A value given with '=' is not part of the name.
      std::string name(word, std::strcspn(word, "="));
      failUsage("unknown option " + quoted(name) +
                (table.unknownHint ? " " + std::string(table.unknownHint) : ""));
    }
    if (c == ':') failUsage("option " + quoted(word) + " needs a value");
    requireFullName(word, table.options[index]);
    if (!table.repeatable || !table.repeatable(c)) {
      size_t slot = static_cast<size_t>(c - table.firstId);
      if (seen[slot]) failUsage("--" + std::string(table.options[index].name) + " is given twice");
      seen[slot] = true;
    }
    handle(c, optarg, table.options[index], context);
  }
  return optind;
}
