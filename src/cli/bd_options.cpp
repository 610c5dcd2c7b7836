/*
 * Turns the command line of the BD-rate mode into a BdSettings and refuses what cannot be run.
 * selectsBdRate only looks for the mode's option; parseBdOptions does the reading, with
 * handleBdOption storing one option at a time. The remaining words become the anchor and the
 * tests, and only then come the checks that need several settings at once. Code after a failUsage
 * call relies on it not returning.
 */
#include "cli/bd_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "bdrate/rd_curve.h"
#include "cli/option_words.h"
#include "cli/usage_error.h"
#include "report/report_target.h"

namespace {

// The ids start above any character code, so they cannot be confused with a short option. They
// must stay consecutive, with kBdRate first and kVersion last, because parseBdOptions derives
// their number from those two: 1009 + 1 - 1000 = 10.
enum BdOptionId {
  kBdRate = 1000,
  kBdMethod,
  kBdPsnr,
  kBdMetric,
  kBdNames,
  kPlotMetric,
  kJson,
  kPlot,
  kHelp,
  kVersion
};

const option kBdOptions[] = {
    {"bd-rate", no_argument, nullptr, kBdRate},
    {"bd-method", required_argument, nullptr, kBdMethod},
    {"bd-psnr", required_argument, nullptr, kBdPsnr},
    {"bd-metric", required_argument, nullptr, kBdMetric},
    {"bd-names", required_argument, nullptr, kBdNames},
    {"plot-metric", required_argument, nullptr, kPlotMetric},
    {"json", required_argument, nullptr, kJson},
    {"plot", required_argument, nullptr, kPlot},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

const char kOptionList[] =
    "(the options of --bd-rate are --bd-method, --bd-psnr, --bd-metric, --bd-names, --json, "
    "--plot and --plot-metric)";

// Empty words are kept: "a,,b" gives three words and an empty text gives one, so the result is
// never empty.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    words.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return words;
    start = comma + 1;
  }
}

// The metrics BD rows can be made of: those with a per-run mean where
// higher is better.
std::string bdMetricNames() {
  std::string names;
  // Entry 0 is PSNR, whose rows are always in the table, so it is not offered as a choice.
  for (size_t m = 1; m < kMetricCount; ++m) {
    const Metric& metric = *kMetrics[m];
    if (metric.ctcOnly || metric.lowerIsBetter) continue;
    names += std::string(names.empty() ? "" : ", ") + metric.name;
  }
  return names;
}

// Appends to the list, so a repeated --bd-metric adds metrics instead of replacing the earlier
// ones.
void readBdMetrics(const char* value, BdSettings* settings) {
  for (const std::string& word : splitCommas(value)) {
    const Metric* metric = findMetric(word.c_str());
    if (metric && metric->lowerIsBetter) {
      failUsage("--bd-metric: " + quoted(word) +
                " is lower where quality is higher; a BD-rate needs a metric that rises with "
                "the bit rate (" +
                bdMetricNames() + ")");
    }
    // A null metric is an unknown name, while kMetrics[0] is a known one that would only repeat
    // the PSNR rows; the message tells the two apart.
    if (!metric || metric == kMetrics[0]) {
      failUsage("--bd-metric needs a comma-separated list of " + bdMetricNames() + ", not " +
                quoted(word) + (metric ? " (the PSNR rows are always there)" : ""));
    }
    // The list also holds metrics from earlier --bd-metric options, so a repeat across two options
    // is caught as well.
    for (const Metric* known : settings->metrics) {
      if (known == metric) failUsage("--bd-metric names " + quoted(word) + " twice");
    }
    settings->metrics.push_back(metric);
  }
}

// A report never replaces an input, nor the other report.
void checkReportPath(const char* option, const std::string& path, const BdSettings& settings) {
  // Here "-" means standard output, so there is no path to compare.
  if (path == "-") return;
  if (const char* stream = standardStreamFile(path)) {
    failUsage(std::string(option) + " " + quoted(path) + " is the file that " + stream +
              " writes to; the report would overwrite it");
  }
  std::vector<const std::string*> inputs = {&settings.anchor};
  for (const std::string& test : settings.tests) inputs.push_back(&test);
  for (const std::string* input : inputs) {
    // An input of "-" is standard input and must not be looked up as a file of that name.
    if (*input != "-" && sameFile(path, *input)) {
      failUsage(std::string(option) + " " + quoted(path) +
                " is also an input; a report never replaces an input");
    }
  }
}

}  // namespace

bool selectsBdRate(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Words after "--" are operands, so a file may itself be called --bd-rate.
    if (std::strcmp(argv[i], "--") == 0) return false;
    // The option must be spelled in full. The form with "=" counts too, although kBdOptions gives
    // it no value; 10 is the length of that prefix.
    if (std::strcmp(argv[i], "--bd-rate") == 0 || std::strncmp(argv[i], "--bd-rate=", 10) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

// Judges each value by itself. Options may come in any order, so whatever depends on two of them
// waits for parseBdOptions. kBdRate has no case because it carries no setting.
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
    case kBdPsnr:
      if (std::strcmp(value, "mean") == 0) {
        settings->psnr = BdPsnr::kMean;
      } else if (std::strcmp(value, "global") == 0) {
        settings->psnr = BdPsnr::kGlobal;
      } else {
        failUsage("--bd-psnr needs mean or global, not " + quoted(value));
      }
      break;
    case kBdMetric:
      readBdMetrics(value, settings);
      break;
    case kBdNames:
      settings->hasNames = true;
      // A later --bd-names replaces the whole list.
      settings->names = splitCommas(value);
      break;
    case kPlotMetric:
      if (!*value) failUsage("--plot-metric needs a row name, such as Y or SSIM");
      settings->plotRow = value;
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
  // The words from first onward are the files: argc 5 with first 2 leaves 3, an anchor and two
  // tests.
  int files = argc - first;
  if (files < 2) {
    failUsage("--bd-rate compares ANCHOR with one TEST or more; " +
              std::string(files == 0 ? "no file was" : "1 file was") + " given");
  }
  settings->anchor = argv[first];
  int stdinCount = settings->anchor == "-";
  for (int i = first + 1; i < argc; ++i) {
    settings->tests.push_back(argv[i]);
    stdinCount += settings->tests.back() == "-";
  }
  // Standard input can be read through only once, so a second curve from it would find nothing
  // left.
  if (stdinCount > 1) {
    failUsage("standard input ('-') can be only one of ANCHOR and the TESTs");
  }
  // The anchor needs a name too, so two tests call for three names.
  if (settings->hasNames && settings->names.size() != static_cast<size_t>(files)) {
    failUsage("--bd-names gives " + std::to_string(settings->names.size()) +
              (settings->names.size() == 1 ? " name" : " names") + " for " + std::to_string(files) +
              " curves (ANCHOR and each TEST, in order)");
  }
  // The valid rows depend on --bd-metric, which may follow --plot-metric, so the name is checked
  // only now. The check runs even when --plot-metric was not given, on the value plotRow already
  // holds.
  bool plotRowKnown = false;
  for (const RdRow& row : bdRows(settings->metrics)) plotRowKnown |= row.name == settings->plotRow;
  if (!plotRowKnown) {
    std::string known;
    for (const RdRow& row : bdRows(settings->metrics))
      known += (known.empty() ? "" : ", ") + row.name;
    failUsage("--plot-metric " + quoted(settings->plotRow) + " is not a row of the table (" +
              known + ")");
  }
  if (settings->hasJson && settings->hasPlot) {
    if (settings->jsonPath == "-" && settings->plotPath == "-") {
      failUsage("at most one of --json and --plot may be '-' (standard output)");
    }
    // Paths are compared only when both are real files; one report on standard output and the
    // other in a file cannot collide.
    if (settings->jsonPath != "-" && settings->plotPath != "-" &&
        sameFile(settings->jsonPath, settings->plotPath)) {
      failUsage("--json and --plot name the same file, " + quoted(settings->jsonPath));
    }
  }
  // These checks read the anchor and the tests, so they must stay after the loop that fills them.
  if (settings->hasJson) checkReportPath("--json", settings->jsonPath, *settings);
  if (settings->hasPlot) checkReportPath("--plot", settings->plotPath, *settings);
}
