/*
 * Fills CompareSettings from the command line in two stages. While parseOptionWords scans argv, it
 * hands each accepted option to handleOption, whose readers check one value at a time and store
 * it. Once the scan is over, parseLongOptions builds the metric list, takes the operands and makes
 * the checks that need several options together, ending with the report paths. Errors leave
 * through failUsage, which does not return, so code after a check may rely on it.
 */
#include "cli/parse_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/task_pool.h"
#include "cli/option_words.h"
#include "cli/usage_error.h"
#include "report/report_target.h"

namespace {

// The ids start above any character code, which lets parseOptionWords tell a long option in optopt
// from a short one. kSize must stay first and kVersion last: the table's id range is computed from
// these two.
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
  kMetricList,
  kCtc,
  kVmafModel,
  kThreads,
  kJson,
  kCsv,
  kQuiet,
  kPlotFrames,
  kHelp,
  kVersion,
};

// The null flag field makes getopt_long return the id itself. Rows with no_argument reach
// handleOption with a null value.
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
    {"metrics", required_argument, nullptr, kMetricList},
    {"ctc", required_argument, nullptr, kCtc},
    {"vmaf-model", required_argument, nullptr, kVmafModel},
    {"threads", required_argument, nullptr, kThreads},
    {"json", required_argument, nullptr, kJson},
    {"csv", required_argument, nullptr, kCsv},
    {"quiet", no_argument, nullptr, kQuiet},
    {"plot-frames", required_argument, nullptr, kPlotFrames},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Options that make sense once; --stream and --label repeat, one per REC.
bool repeatable(int id) { return id == kStream || id == kLabel; }

// A whole decimal number: digits only, no sign, no blanks, no suffix.
bool readWholeNumber(const char* text, int64_t* value) {
  // Without this, strtoll would turn an empty string into 0 with nothing left over, and it would
  // pass.
  if (!*text) return false;
  // strtoll skips leading blanks and takes a sign, so " 5" and "+5" have to be refused here.
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  // strtoll sets errno only on failure; a stale ERANGE would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno == ERANGE || *end) return false;
  *value = v;
  return true;
}

// Both bounds are inclusive, and a return means the value lies within them: with 0 to 30, "30"
// passes and "31" ends the process.
int64_t readCount(const char* name, const char* text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (!readWholeNumber(text, &value) || value < low || value > high) {
    failUsage("--" + std::string(name) + " needs a whole number from " + std::to_string(low) +
              " to " + std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

void readSize(const char* text, CompareSettings* settings) {
  // The split is at the first 'x': "1920x1080" gives "1920" and "1080", while "1920x1080x2" leaves
  // "1080x2", which fails the digits-only test. With no 'x' the condition below stops before it
  // uses x + 1.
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
  // Reads the half-open range from begin to end, copied so that strtod stops at the slash. The
  // first character must be a digit or a point, which rules out signs, blanks, "inf" and "nan".
  auto number = [](const char* begin, const char* end, double* value) {
    if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.')) return false;
    std::string part(begin, end);
    if (part.find_first_of("xX") != std::string::npos) return false;
    char* stop = nullptr;
    errno = 0;
    *value = std::strtod(part.c_str(), &stop);
    // The whole part must be consumed, so "25fps" fails. Requiring a value above zero also keeps a
    // zero denominator out of an accepted ratio.
    return *stop == '\0' && errno != ERANGE && std::isfinite(*value) && *value > 0;
  };
  const char* slash = std::strchr(text, '/');
  const char* end = text + std::strlen(text);
  double num = 0, den = 1;
  bool ok =
      slash ? number(text, slash, &num) && number(slash + 1, end, &den) : number(text, end, &num);
  double fps = num / den;
  // The quotient needs its own test, since two good numbers can still overflow or vanish:
  // 1e300/1e-300 is infinite and 1e-300/1e300 is 0.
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
  // Labels keep command-line order, because they are matched to the REC files by position.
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

// --metrics LIST: metric words of kMetrics, comma-separated, any order.
void readMetrics(const char* text, std::vector<bool>* wanted) {
  std::string list = text;
  size_t start = 0;
  // Each pass takes the text up to the next comma. "ssim,,vmaf" therefore yields an empty word in
  // the middle, which is looked up like the others.
  for (;;) {
    size_t comma = list.find(',', start);
    std::string word =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const Metric* metric = findMetric(word.c_str());
    if (!metric) {
      std::string names;
      // The list of suggestions starts at 1 because row 0, PSNR, is in every run and need not be
      // asked for.
      for (size_t m = 1; m < kMetricCount; ++m) {
        if (kMetrics[m]->ctcOnly) continue;
        names += (names.empty() ? "" : ", ") + std::string(kMetrics[m]->name);
      }
      failUsage("--metrics needs metric names, comma-separated, from " + names + "; not " +
                quoted(word));
    }
    // Finds the metric's row by pointer and only ever sets it, so naming a metric twice, or giving
    // --ssim as well, changes nothing.
    for (size_t m = 0; m < kMetricCount; ++m) {
      if (kMetrics[m] == metric) (*wanted)[m] = true;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// --json FILE, --csv FILE: the writer the option asks for, in the table's
// order whatever the command line's.
void addReport(const char* option, const char* path, CompareSettings* settings) {
  if (!*path) failUsage("--" + std::string(option) + " needs a file name");
  const ReportWriter* writer = findReportWriterByOption(option);
  auto& reports = settings->reports;
  auto at = reports.begin();
  // Steps past the reports already present whose writers come earlier in the table. With table
  // order A, B, C and reports A, C, adding B passes A, stops at B and inserts before C. The writer
  // cannot be present already, since a repeated report option is refused during the scan.
  for (size_t w = 0; w < kReportWriterCount && kReportWriters[w] != writer; ++w) {
    if (at != reports.end() && at->writer == kReportWriters[w]) ++at;
  }
  reports.insert(at, {writer, path});
}

// A report must never overwrite what the run reads, and two reports cannot
// share one file.
void checkReportPaths(const CompareSettings& settings) {
  const auto& reports = settings.reports;
  // Pairs of "-" are settled first, because both later loops pass over a report that goes to
  // standard output.
  for (size_t i = 0; i < reports.size(); ++i) {
    for (size_t j = i + 1; j < reports.size(); ++j) {
      std::string pair =
          "--" + std::string(reports[i].writer->option) + " and --" + reports[j].writer->option;
      if (reports[i].path == "-" && reports[j].path == "-") {
        failUsage(pair + " cannot both be '-' (standard output)");
      }
    }
  }
  for (const auto& report : reports) {
    if (report.path == "-") continue;
    const std::string option = "--" + std::string(report.writer->option);
    auto refuse = [&](const std::string& what) {
      failUsage(option + " " + quoted(report.path.c_str()) + " is " + what +
                "; the report would overwrite it");
    };
    struct stat info;
    // A failed stat is no error here: the report file usually does not exist yet.
    if (stat(report.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      failUsage(option + " " + quoted(report.path.c_str()) +
                " is a directory; name the report file");
    }
    // Catches a report path that is also the target of a standard stream, as when output is
    // redirected into the same file.
    if (const char* stream = standardStreamFile(report.path)) {
      refuse(std::string("the file that ") + stream + " writes to");
    }
    // sameFile compares inodes as well as text, so a link to an input is caught too, and so is an
    // input given as "-" when it is a regular file.
    if (sameFile(report.path, settings.original)) refuse("the original");
    for (const std::string& rec : settings.reconstructions) {
      if (sameFile(report.path, rec)) refuse("a reconstruction");
    }
    for (const std::string& stream : settings.streams) {
      if (sameFile(report.path, stream)) refuse("a stream");
    }
  }
  for (size_t i = 0; i < reports.size(); ++i) {
    for (size_t j = i + 1; j < reports.size(); ++j) {
      if (reports[i].path != "-" && sameFile(reports[i].path, reports[j].path)) {
        failUsage("--" + std::string(reports[i].writer->option) + " and --" +
                  reports[j].writer->option + " name the same file " +
                  quoted(reports[j].path.c_str()));
      }
    }
  }
}

}  // namespace

namespace {

// Travels through parseOptionWords as its untyped context. wanted collects flags instead of a list
// so that the final metrics come out in table order, whatever order the options had.
struct Parse {
  CompareSettings* settings;
  std::vector<bool> wanted;  // per row of kMetrics
};

// Abbreviations, missing values and forbidden repeats have been refused before this is called;
// only the value's meaning is left to check.
void handleOption(int id, const char* value, const option& chosen, void* context) {
  Parse& parse = *static_cast<Parse*>(context);
  CompareSettings* settings = parse.settings;
  switch (id) {
    case kSize:
      readSize(value, settings);
      break;
    case kPixFmt:
      readPixFmt(value, settings);
      break;
    case kPeak:
      if (std::strcmp(value, "max") != 0 && std::strcmp(value, "scaled") != 0) {
        failUsage("--peak needs max or scaled, not " + quoted(value));
      }
      settings->scaledPeak = std::strcmp(value, "scaled") == 0;
      break;
    case kSkip:
      // With skip and maxFrames each capped at half the range, their sum still fits in int64_t.
      settings->skip = readCount("skip", value, 0, INT64_MAX / 2);
      break;
    case kStages:
      settings->stages = static_cast<int32_t>(readCount("stages", value, 0, 30));
      break;
    case kFrames:
      settings->maxFrames = readCount("frames", value, 1, INT64_MAX / 2);
      break;
    case kStream:
      settings->streams.push_back(value);
      break;
    case kFps:
      readFps(value, settings);
      break;
    case kLabel:
      readLabel(value, settings);
      break;
    case kSsim:
      readMetrics("ssim", &parse.wanted);
      break;
    case kMetricList:
      readMetrics(value, &parse.wanted);
      break;
    case kThreads:
      // The minimum of 1 matters to runLongOptions, which takes a positive count as given and
      // otherwise falls back to the environment or the default.
      settings->threads = static_cast<int>(readCount("threads", value, 1, kMaxTaskThreads));
      break;
    case kVmafModel:
      // An empty vmafModel later means that the option was not given, so an empty name cannot be
      // let through.
      if (!*value) failUsage("--vmaf-model needs a model file");
      // Models are read from files only; "-" would be taken for one named so.
      if (std::strcmp(value, "-") == 0) {
        failUsage(
            "--vmaf-model needs a model file, not standard input ('-'; ./- is a file of that "
            "name)");
      }
      settings->vmafModel = value;
      break;
    case kCtc:
      if (std::strcmp(value, "aom") != 0) {
        failUsage("--ctc needs aom (the AOM common test conditions' set), not " + quoted(value));
      }
      // Only a flag is set here; the set's metrics are added after the scan, so --ctc and
      // --metrics may come in either order.
      settings->ctc = true;
      break;
    case kJson:
    case kCsv:
    case kPlotFrames:
      addReport(chosen.name, value, settings);
      break;
    case kQuiet:
      settings->quiet = true;
      break;
    // Ends the process during the scan, so no operands are needed, though a faulty option earlier
    // on the line is still refused first.
    case kHelp:
      printHelpAndExit();
      break;
    case kVersion:
      printVersionAndExit();
      break;
  }
}

}  // namespace

void parseLongOptions(int argc, char** argv, CompareSettings* settings) {
  Parse parse = {settings, std::vector<bool>(kMetricCount, false)};
  std::vector<bool>& wanted = parse.wanted;
  wanted[0] = true;  // PSNR: every run has it
  // The id count is 1019 + 1 - 1000 = 20, one slot for each id in the duplicate check.
  const OptionTable table = {kOptions, kSize, kVersion + 1 - kSize, repeatable, nullptr};
  // The scan moves operands behind the options, so "a.yuv --ssim b.yuv" leaves both files from
  // argv[first] onward.
  const int first = parseOptionWords(argc, argv, table, handleOption, &parse);
  // --ctc aom adds the set's metrics; those only it asked for show only in
  // its block, under libvmaf's names.
  settings->metrics.clear();
  // ownKeys runs parallel to metrics, one entry per metric, so the two are cleared and extended
  // together.
  settings->ownKeys.clear();
  for (size_t m = 0; m < kMetricCount; ++m) {
    bool forCtc = settings->ctc && inCtcSet(*kMetrics[m]);
    if (!wanted[m] && !forCtc) continue;
    settings->metrics.push_back(kMetrics[m]);
    settings->ownKeys.push_back(wanted[m] && !kMetrics[m]->ctcOnly);
  }
  // This has to wait for the finished list, since vmaf can come from either --metrics or --ctc.
  if (!settings->vmafModel.empty()) {
    bool vmaf = false;
    for (const Metric* metric : settings->metrics)
      vmaf = vmaf || std::strcmp(metric->name, "vmaf") == 0;
    if (!vmaf)
      failUsage("--vmaf-model replaces the model of vmaf: it needs --metrics vmaf or --ctc aom");
  }
  int files = argc - first;
  if (files < 2) failUsage("a comparison needs ORG and at least one REC");
  settings->original = argv[first];
  settings->reconstructions.assign(argv + first + 1, argv + argc);
  size_t recs = settings->reconstructions.size();
  // Giving no streams at all is fine; otherwise the counts must match, because the pairing is by
  // position. Two streams for three REC files are refused.
  if (!settings->streams.empty() && settings->streams.size() != recs) {
    failUsage("--stream is given " + std::to_string(settings->streams.size()) + " times for " +
              std::to_string(recs) + " REC files; give it once per REC, in order");
  }
  if (!settings->labels.empty() && settings->labels.size() != recs) {
    failUsage("--label is given " + std::to_string(settings->labels.size()) + " times for " +
              std::to_string(recs) + " REC files; give it once per REC, in order");
  }
  // Each comparison adds 0 or 1, so "-" as ORG and as one REC makes 2 and is refused: one input
  // stream cannot supply both.
  int stdinInputs = settings->original == "-";
  for (const std::string& rec : settings->reconstructions) stdinInputs += rec == "-";
  if (stdinInputs > 1) failUsage("standard input ('-') can be only one of the inputs");
  // Comes last because it compares the reports with the original, reconstructions and streams
  // stored above.
  checkReportPaths(*settings);
}
