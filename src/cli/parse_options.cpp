#include "cli/parse_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "cli/option_words.h"
#include "cli/usage_error.h"
#include "report/report_target.h"

namespace {

enum OptionId {
  kSize = 1000,
  kPixFmt,
  kPeak,
  kSkip,
  kStages,
  kFrames,
  kStream,
  kFps,
  kLabel,
  kSsim,
  kJson,
  kCsv,
  kHelp,
  kVersion,
};

const option kOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"pix-fmt", required_argument, nullptr, kPixFmt},
    {"peak", required_argument, nullptr, kPeak},
    {"skip", required_argument, nullptr, kSkip},
    {"stages", required_argument, nullptr, kStages},
    {"frames", required_argument, nullptr, kFrames},
    {"stream", required_argument, nullptr, kStream},
    {"fps", required_argument, nullptr, kFps},
    {"label", required_argument, nullptr, kLabel},
    {"ssim", no_argument, nullptr, kSsim},
    {"json", required_argument, nullptr, kJson},
    {"csv", required_argument, nullptr, kCsv},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Options that make sense once; --stream and --label repeat, one per REC.
bool repeatable(int id) { return id == kStream || id == kLabel; }

// Text from the command line in quotes, control characters escaped.
// A whole decimal number: digits only, no sign, no blanks, no suffix.
bool readWholeNumber(const char* text, int64_t* value) {
  if (!*text) return false;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno == ERANGE || *end) return false;
  *value = v;
  return true;
}

int64_t readCount(const char* name, const char* text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (!readWholeNumber(text, &value) || value < low || value > high) {
    failUsage("--" + std::string(name) + " needs a whole number from " + std::to_string(low) +
              " to " + std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

void readSize(const char* text, CompareSettings* settings) {
  const char* x = std::strchr(text, 'x');
  int64_t width = 0, height = 0;
  std::string w = x ? std::string(text, x) : std::string();
  if (!x || !readWholeNumber(w.c_str(), &width) || !readWholeNumber(x + 1, &height) || width < 1 ||
      height < 1 || width > 65535 || height > 65535) {
    failUsage("--size needs WxH with width and height from 1 to 65535, such as 1920x1080, not " +
              quoted(text));
  }
  settings->hasSize = true;
  settings->width = static_cast<int32_t>(width);
  settings->height = static_cast<int32_t>(height);
}

// A positive finite decimal number, or a ratio of two such as 30000/1001.
// Hexadecimal (which strtod reads) is refused, as for every other number.
void readFps(const char* text, CompareSettings* settings) {
  auto number = [](const char* begin, const char* end, double* value) {
    if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.')) return false;
    std::string part(begin, end);
    if (part.find_first_of("xX") != std::string::npos) return false;
    char* stop = nullptr;
    errno = 0;
    *value = std::strtod(part.c_str(), &stop);
    return *stop == '\0' && errno != ERANGE && std::isfinite(*value) && *value > 0;
  };
  const char* slash = std::strchr(text, '/');
  const char* end = text + std::strlen(text);
  double num = 0, den = 1;
  bool ok =
      slash ? number(text, slash, &num) && number(slash + 1, end, &den) : number(text, end, &num);
  double fps = num / den;
  if (!ok || !std::isfinite(fps) || !(fps > 0)) {
    failUsage("--fps needs a positive number or a ratio such as 30000/1001, not " + quoted(text));
  }
  settings->hasFps = true;
  settings->fps = fps;
}

void readLabel(const char* text, CompareSettings* settings) {
  if (std::strpbrk(text, "\t\n\r")) {
    failUsage("--label " + quoted(text) +
              " holds a tab, newline or carriage return, which would break the RD line");
  }
  settings->labels.push_back(text);
}

void readPixFmt(const char* text, CompareSettings* settings) {
  settings->pixelFormat = findPixelFormat(text);
  if (!settings->pixelFormat) {
    std::string names;
    for (size_t i = 0; i < kPixelFormatCount; ++i) {
      names += (i ? ", " : "") + std::string(kPixelFormats[i].name);
    }
    failUsage("--pix-fmt " + quoted(text) + " is not one of " + names);
  }
}

// A report must never overwrite what the run reads, and two reports cannot
// share one file.
void checkReportPaths(const CompareSettings& settings) {
  if (settings.jsonPath == "-" && settings.csvPath == "-") {
    failUsage("--json and --csv cannot both be '-' (standard output)");
  }
  const struct {
    const char* option;
    const std::string& path;
  } reports[] = {{"--json", settings.jsonPath}, {"--csv", settings.csvPath}};
  for (const auto& report : reports) {
    if (report.path.empty() || report.path == "-") continue;
    auto refuse = [&](const std::string& what) {
      failUsage(std::string(report.option) + " " + quoted(report.path.c_str()) + " is " + what +
                "; the report would overwrite it");
    };
    struct stat info;
    if (stat(report.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      failUsage(std::string(report.option) + " " + quoted(report.path.c_str()) +
                " is a directory; name the report file");
    }
    if (const char* stream = standardStreamFile(report.path)) {
      refuse(std::string("the file that ") + stream + " writes to");
    }
    if (sameFile(report.path, settings.original)) refuse("the original");
    for (const std::string& rec : settings.reconstructions) {
      if (sameFile(report.path, rec)) refuse("a reconstruction");
    }
    for (const std::string& stream : settings.streams) {
      if (sameFile(report.path, stream)) refuse("a stream");
    }
  }
  if (!settings.jsonPath.empty() && settings.jsonPath != "-" &&
      sameFile(settings.jsonPath, settings.csvPath)) {
    failUsage("--json and --csv name the same file " + quoted(settings.csvPath.c_str()));
  }
}

}  // namespace

void parseLongOptions(int argc, char** argv, CompareSettings* settings) {
  opterr = 0;
  optind = 0;  // also resets glibc's scan state for a second parse in one process
  bool seen[kVersion + 1 - kSize] = {};
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, ":", kOptions, &index);
    if (c == -1) break;
    // The option's own word: one back, or two when its value came apart.
    const char* word = argv[optind - 1];
    if (c != '?' && c != ':' && optarg && optarg == argv[optind - 1]) word = argv[optind - 2];
    if (c == '?') {
      if (optopt >= kSize) failUsage("option " + quoted(word) + " takes no value");
      if (optopt) {
        failUsage("unknown option " + quoted("-" + std::string(1, static_cast<char>(optopt))) +
                  " (options are long: --name)");
      }
      failUsage("unknown option " + quoted(word));
    }
    if (c == ':') {
      failUsage("option " + quoted(word) + " needs a value");
    }
    requireFullName(word, kOptions[index]);
    if (!repeatable(c)) {
      if (seen[c - kSize]) failUsage("--" + std::string(kOptions[index].name) + " is given twice");
      seen[c - kSize] = true;
    }
    switch (c) {
      case kSize:
        readSize(optarg, settings);
        break;
      case kPixFmt:
        readPixFmt(optarg, settings);
        break;
      case kPeak:
        if (std::strcmp(optarg, "max") != 0 && std::strcmp(optarg, "scaled") != 0) {
          failUsage("--peak needs max or scaled, not " + quoted(optarg));
        }
        settings->scaledPeak = std::strcmp(optarg, "scaled") == 0;
        break;
      case kSkip:
        settings->skip = readCount("skip", optarg, 0, INT64_MAX / 2);
        break;
      case kStages:
        settings->stages = static_cast<int32_t>(readCount("stages", optarg, 0, 30));
        break;
      case kFrames:
        settings->maxFrames = readCount("frames", optarg, 1, INT64_MAX / 2);
        break;
      case kStream:
        settings->streams.push_back(optarg);
        break;
      case kFps:
        readFps(optarg, settings);
        break;
      case kLabel:
        readLabel(optarg, settings);
        break;
      case kSsim:
        settings->ssim = true;
        break;
      case kJson:
      case kCsv:
        if (!*optarg) failUsage("--" + std::string(kOptions[index].name) + " needs a file name");
        (c == kJson ? settings->jsonPath : settings->csvPath) = optarg;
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
  if (files < 2) failUsage("a comparison needs ORG and at least one REC");
  settings->original = argv[optind];
  settings->reconstructions.assign(argv + optind + 1, argv + argc);
  size_t recs = settings->reconstructions.size();
  if (!settings->streams.empty() && settings->streams.size() != recs) {
    failUsage("--stream is given " + std::to_string(settings->streams.size()) + " times for " +
              std::to_string(recs) + " REC files; give it once per REC, in order");
  }
  if (!settings->labels.empty() && settings->labels.size() != recs) {
    failUsage("--label is given " + std::to_string(settings->labels.size()) + " times for " +
              std::to_string(recs) + " REC files; give it once per REC, in order");
  }
  int stdinInputs = settings->original == "-";
  for (const std::string& rec : settings->reconstructions) stdinInputs += rec == "-";
  if (stdinInputs > 1) failUsage("standard input ('-') can be only one of the inputs");
  checkReportPaths(*settings);
}
