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

namespace {

void handleBdOption(int id, const char* value, const option&, void* context) {
  BdSettings* settings = static_cast<BdSettings*>(context);
  switch (id) {
    case kBdMethod:
      if (std::strcmp(value, "pchip") == 0) {
        settings->method = BdMethod::kPchip;
      } else if (std::strcmp(value, "cubic") == 0) {
        settings->method = BdMethod::kCubic;
      } else {
        failUsage("--bd-method needs pchip or cubic, not " + quoted(value));
      }
      break;
    case kJson:
      settings->hasJson = true;
      settings->jsonPath = value;
      break;
    case kPlot:
      settings->hasPlot = true;
      settings->plotPath = value;
      break;
    case kHelp:
      printHelpAndExit();
      break;
    case kVersion:
      printVersionAndExit();
      break;
  }
}

}  // namespace

void parseBdOptions(int argc, char** argv, BdSettings* settings) {
  const OptionTable table = {kBdOptions, kBdRate, kVersion + 1 - kBdRate, nullptr, kOptionList};
  const int first = parseOptionWords(argc, argv, table, handleBdOption, settings);
  int files = argc - first;
  if (files != 2) {
    failUsage("--bd-rate compares two files, ANCHOR and TEST; " +
              std::string(files == 0 ? "none was"
                                     : std::to_string(files) + (files == 1 ? " was" : " were")) +
              " given");
  }
  settings->anchor = argv[first];
  settings->test = argv[first + 1];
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
