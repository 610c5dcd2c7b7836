#include "cli/bd_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cli/option_words.h"
#include "cli/usage_error.h"
#include "report/report_target.h"

namespace {

enum BdOptionId { kBdRate = 1000, kBdMethod, kJson, kPlot, kHelp, kVersion };

const option kBdOptions[] = {
    {"bd-rate", no_argument, nullptr, kBdRate},
    {"bd-method", required_argument, nullptr, kBdMethod},
    {"json", required_argument, nullptr, kJson},
    {"plot", required_argument, nullptr, kPlot},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

const char kOptionList[] = "(the options of --bd-rate are --bd-method, --json and --plot)";

// A report never replaces an input, nor the other report.
void checkReportPath(const char* option, const std::string& path, const BdSettings& settings) {
  if (path == "-") return;
  if (const char* stream = standardStreamFile(path)) {
    failUsage(std::string(option) + " " + quoted(path) + " is the file that " + stream +
              " writes to; the report would overwrite it");
  }
  for (const std::string* input : {&settings.anchor, &settings.test}) {
    if (*input != "-" && sameFile(path, *input)) {
      failUsage(std::string(option) + " " + quoted(path) +
                " is also an input; a report never replaces an input");
    }
  }
}

}  // namespace

bool selectsBdRate(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--bd-rate") == 0 || std::strncmp(argv[i], "--bd-rate=", 10) == 0) {
      return true;
    }
  }
  return false;
}

void parseBdOptions(int argc, char** argv, BdSettings* settings) {
  opterr = 0;
  optind = 0;  // also resets glibc's scan state for a second parse in one process
  bool seen[kVersion + 1 - kBdRate] = {};
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, ":", kBdOptions, &index);
    if (c == -1) break;
    // The option's own word: one back, or two when its value came apart.
    const char* word = argv[optind - 1];
    if (c != '?' && c != ':' && optarg && optarg == argv[optind - 1]) word = argv[optind - 2];
    if (c == '?') {
      if (optopt >= kBdRate) failUsage("option '" + std::string(word) + "' takes no value");
      if (optopt) {
        failUsage("unknown option '-" + std::string(1, static_cast<char>(optopt)) +
                  "' (options are long: --name)");
      }
      std::string name(word, std::strcspn(word, "="));
      failUsage("unknown option '" + name + "' " + kOptionList);
    }
    if (c == ':') failUsage("option '" + std::string(word) + "' needs a value");
    requireFullName(word, kBdOptions[index]);
    if (seen[c - kBdRate])
      failUsage("--" + std::string(kBdOptions[index].name) + " is given twice");
    seen[c - kBdRate] = true;
    switch (c) {
      case kBdMethod:
        if (std::strcmp(optarg, "pchip") == 0) {
          settings->method = BdMethod::kPchip;
        } else if (std::strcmp(optarg, "cubic") == 0) {
          settings->method = BdMethod::kCubic;
        } else {
          failUsage("--bd-method needs pchip or cubic, not " + quoted(optarg));
        }
        break;
      case kJson:
        settings->hasJson = true;
        settings->jsonPath = optarg;
        break;
      case kPlot:
        settings->hasPlot = true;
        settings->plotPath = optarg;
        break;
      case kHelp:
        printHelpAndExit();
        break;
      case kVersion:
        printVersionAndExit();
        break;
    }
  }
  int files = argc - optind;
  if (files != 2) {
    failUsage("--bd-rate compares two files, ANCHOR and TEST; " +
              std::string(files == 0 ? "none was"
                                     : std::to_string(files) + (files == 1 ? " was" : " were")) +
              " given");
  }
  settings->anchor = argv[optind];
  settings->test = argv[optind + 1];
  if (settings->anchor == "-" && settings->test == "-") {
    failUsage("standard input ('-') can be only one of ANCHOR and TEST");
  }
  if (settings->hasJson && settings->hasPlot) {
    if (settings->jsonPath == "-" && settings->plotPath == "-") {
      failUsage("at most one of --json and --plot may be '-' (standard output)");
    }
    if (settings->jsonPath != "-" && settings->plotPath != "-" &&
        sameFile(settings->jsonPath, settings->plotPath)) {
      failUsage("--json and --plot name the same file, " + quoted(settings->jsonPath));
    }
  }
  if (settings->hasJson) checkReportPath("--json", settings->jsonPath, *settings);
  if (settings->hasPlot) checkReportPath("--plot", settings->plotPath, *settings);
}
