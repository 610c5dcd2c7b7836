// libFuzzer harness for the long-option command line, run in-process through
// runLongOptions. The fuzz input chooses the command line from token tables
// (good and bad values of every option, unknown options, "--", one to three
// RECs, "-" for standard input) and the bytes of every input: raw samples or
// a Y4M file whose header is built from fuzzed tags, with FRAME lines that
// are sometimes broken and samples sometimes above the bit depth's maximum.
// Every run is checked against the harness's own reckoning, written from the
// documented behaviour (the README and the man page), not from the tool's
// code: the exit status and its kind of message, every figure of the report,
// the warnings (of the metrics beyond PSNR, whose figures it does not
// compute, the form and place of every text line and field, and which are
// null); and no descriptor may leak, no input change, and a command-line
// error must come before any input is opened.
//
// Input layout (missing bytes read as 0):
//   [0]  files: count (b & 7 through kFileCounts), standard input's kind
//        (b >> 3 & 3: pipe, regular file, /dev/null, closed), "--" before the
//        files (b >> 5 & 1), file placement (b >> 6 & 1: at the end, or one by
//        one among the options), b >> 7: a pipe fed in pieces, or a file
//        already read up to some offset
//   [1]  option items: count b % 10; b >> 7: --json on a device node of the
//        workspace (root only), which must stay a device (as must those of
//        --csv and --plot-frames, items of kinds 230 to 233 for root)
//   [2]  base layout: width 1 + (b & 7), height 1 + (b >> 3 & 7), both four
//        times that when b >> 6 is 3, and 31 more (32 to 39) when it is 2
//   [3]  base format kFormats[b % 16]
//   [.]  with a pipe fed in pieces, the piece size 1 + b % 64; with a file
//        read up to an offset, the offset 1 + b * 37 (bytes of junk before
//        what the tool must read)
//   then two bytes per option item (kind, value), then per file a path kind,
//   a placement byte and, for a file with content, its content spec (see
//   makeContent), then the lengths of the two stream files.
// Item kinds: below 220 an option of kOptionNames (kind % 13) with a value
// from its table, joined with '=' when kind / 13 % 4 is 3; then unknown
// options, "--", --help, --version, an option word alone (its value is the
// next word), and the flags --ssim and --quiet (sometimes with a value).
// A run that ends with status 0 or 1 and reads no standard input is made
// again on another number of threads (and without a model file that
// repeats the built-in one), and must give the same bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/process_exit.h"
#include "cli/long_main.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif
#ifndef YUVPSNR_MODEL_DIR
#error "YUVPSNR_MODEL_DIR must come from the build"
#endif

extern "C" void __sanitizer_set_report_fd(void* fd);

namespace {

// Carries the status of a process exit back to the harness.
struct ExitRequest {
  int status;
};

// Opens made by the tool during a run (the build wraps open64).
bool countOpens = false;
int toolOpens = 0;

}  // namespace

void exitProcess(int status) { throw ExitRequest{status}; }

extern "C" int __real_open64(const char* path, int flags, ...);
extern "C" int __wrap_open64(const char* path, int flags, ...) {
  int mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, int);
    va_end(ap);
  }
  if (countOpens) ++toolOpens;
  return __real_open64(path, flags, mode);
}

namespace {

// ---------------------------------------------------------------------------
// Sample formats and frame layouts, as the contract defines them.

struct Format {
  const char* name;
  int bits;
  int planes;
  int shiftX, shiftY;
  const char* y4mTag;  // the tag FFmpeg writes for it
};

const Format kFormats[16] = {
    {"gray", 8, 1, 0, 0, "mono"},           {"gray10le", 10, 1, 0, 0, "mono10"},
    {"gray12le", 12, 1, 0, 0, "mono12"},    {"gray16le", 16, 1, 0, 0, "mono16"},
    {"yuv420p", 8, 3, 1, 1, "420jpeg"},     {"yuv420p10le", 10, 3, 1, 1, "420p10"},
    {"yuv420p12le", 12, 3, 1, 1, "420p12"}, {"yuv420p16le", 16, 3, 1, 1, "420p16"},
    {"yuv422p", 8, 3, 1, 0, "422"},         {"yuv422p10le", 10, 3, 1, 0, "422p10"},
    {"yuv422p12le", 12, 3, 1, 0, "422p12"}, {"yuv422p16le", 16, 3, 1, 0, "422p16"},
    {"yuv444p", 8, 3, 0, 0, "444"},         {"yuv444p10le", 10, 3, 0, 0, "444p10"},
    {"yuv444p12le", 12, 3, 0, 0, "444p12"}, {"yuv444p16le", 16, 3, 0, 0, "444p16"},
};

const Format* formatNamed(const std::string& name) {
  for (const Format& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Every C tag the contract names.
const struct {
  const char* tag;
  const char* format;
} kY4mTags[] = {
    {"420jpeg", "yuv420p"},    {"420paldv", "yuv420p"},   {"420mpeg2", "yuv420p"},
    {"420", "yuv420p"},        {"422", "yuv422p"},        {"444", "yuv444p"},
    {"mono", "gray"},          {"420p10", "yuv420p10le"}, {"420p12", "yuv420p12le"},
    {"420p16", "yuv420p16le"}, {"422p10", "yuv422p10le"}, {"422p12", "yuv422p12le"},
    {"422p16", "yuv422p16le"}, {"444p10", "yuv444p10le"}, {"444p12", "yuv444p12le"},
    {"444p16", "yuv444p16le"}, {"mono10", "gray10le"},    {"mono12", "gray12le"},
    {"mono16", "gray16le"},
};
constexpr size_t kY4mTagCount = sizeof kY4mTags / sizeof kY4mTags[0];

struct Layout {
  const Format* format = nullptr;
  int64_t width = 0, height = 0;
  int planes = 0;
  int bytesPerSample = 1;
  int64_t planeWidth[3] = {0, 0, 0}, planeHeight[3] = {0, 0, 0};
  int64_t planeOffset[3] = {0, 0, 0};
  int64_t frameBytes = 0;
  uint32_t maxSample() const { return (1u << format->bits) - 1u; }
};

// Chroma rounded up: width (W+1)/2, and for 4:2:0 height (H+1)/2.
Layout layoutOf(const Format* format, int64_t width, int64_t height) {
  Layout l;
  l.format = format;
  l.width = width;
  l.height = height;
  l.planes = format->planes;
  l.bytesPerSample = format->bits > 8 ? 2 : 1;
  int64_t at = 0;
  for (int p = 0; p < l.planes; ++p) {
    l.planeWidth[p] = p == 0 || format->shiftX == 0 ? width : (width + 1) / 2;
    l.planeHeight[p] = p == 0 || format->shiftY == 0 ? height : (height + 1) / 2;
    l.planeOffset[p] = at;
    at += l.planeWidth[p] * l.planeHeight[p] * l.bytesPerSample;
  }
  l.frameBytes = at;
  return l;
}

std::string describe(const Layout& l) {
  return std::to_string(l.width) + "x" + std::to_string(l.height) + " " + l.format->name;
}

int64_t sampleCount(const Layout& l, int p) { return l.planeWidth[p] * l.planeHeight[p]; }

uint32_t sampleAt(const std::string& bytes, int64_t frameStart, const Layout& l, int p, int64_t i) {
  const size_t at = static_cast<size_t>(frameStart + l.planeOffset[p] + i * l.bytesPerSample);
  uint32_t v = static_cast<uint8_t>(bytes[at]);
  if (l.bytesPerSample == 2) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  return v;
}

void setSample(std::string& body, const Layout& l, int64_t i, uint32_t v) {
  const size_t at = static_cast<size_t>(i * l.bytesPerSample);
  if (at + l.bytesPerSample > body.size()) return;
  body[at] = static_cast<char>(v & 0xff);
  if (l.bytesPerSample == 2) body[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

// ---------------------------------------------------------------------------
// Y4M, read from the bytes as the contract describes it.

constexpr size_t kMaxLine = 4096;  // a header or FRAME line, '\n' included

bool digitsValue(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool isY4m(const std::string& bytes) { return bytes.compare(0, 10, "YUV4MPEG2 ") == 0; }

struct Header {
  bool ok = false;
  std::string errorKey;  // what the tool's message must hold when !ok
  Layout layout;
  double fps = 0;
  size_t dataStart = 0;
};

Header readHeader(const std::string& bytes) {
  Header h;
  size_t nl = bytes.find('\n');
  if (nl == std::string::npos || nl >= kMaxLine) {
    h.errorKey = bytes.size() >= kMaxLine ? "no end of line" : "ends inside";
    return h;
  }
  const std::string line = bytes.substr(0, nl);
  h.dataStart = nl + 1;
  const Format* format = formatNamed("yuv420p");
  int64_t width = -1, height = -1;
  size_t start = 10;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string token = line.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;
    const std::string quotedToken = "'" + token + "'";
    int64_t v = 0;
    switch (token[0]) {
      case 'W':
      case 'H':
        if (!digitsValue(token.substr(1), &v) || v < 1 || v > 65535) {
          h.errorKey = quotedToken;
          return h;
        }
        (token[0] == 'W' ? width : height) = v;
        break;
      case 'F': {
        size_t colon = token.find(':');
        int64_t num = 0, den = 0;
        if (colon == std::string::npos || !digitsValue(token.substr(1, colon - 1), &num) ||
            !digitsValue(token.substr(colon + 1), &den) || (den == 0 && num != 0)) {
          h.errorKey = quotedToken;
          return h;
        }
        h.fps = den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
        break;
      }
      case 'C': {
        const Format* found = nullptr;
        for (const auto& t : kY4mTags) {
          if (token.compare(1, std::string::npos, t.tag) == 0) found = formatNamed(t.format);
        }
        if (!found) {
          h.errorKey = quotedToken;
          return h;
        }
        format = found;
        break;
      }
      default:
        break;  // I, A, X and unknown tags change nothing
    }
  }
  if (width < 0) {
    h.errorKey = "(W tag)";
    return h;
  }
  if (height < 0) {
    h.errorKey = "(H tag)";
    return h;
  }
  h.ok = true;
  h.layout = layoutOf(format, width, height);
  return h;
}

// What one frame of a Y4M file turns out to be.
struct Entry {
  enum Kind { kOk, kEnd, kCutLine, kMalformed, kCutSamples } kind = kOk;
  int64_t start = 0;    // where its FRAME line starts
  int64_t samples = 0;  // where its samples start (kOk)
  std::string failure;  // the message of a failure here
  std::string problem;  // what a warning says about it
};

std::vector<Entry> readEntries(const std::string& bytes, size_t at, int64_t frameBytes) {
  std::vector<Entry> entries;
  for (int64_t k = 0;; ++k) {
    Entry e;
    e.start = static_cast<int64_t>(at);
    const std::string where = "frame " + std::to_string(k);
    if (at >= bytes.size()) {
      e.kind = Entry::kEnd;
      entries.push_back(e);
      return entries;
    }
    size_t nl = bytes.find('\n', at);
    bool whole = nl != std::string::npos && nl - at < kMaxLine;
    std::string line =
        whole ? bytes.substr(at, nl - at) : bytes.substr(at, std::min(kMaxLine, bytes.size() - at));
    size_t next = whole ? nl + 1 : at + line.size();
    bool isFrame = line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
    if (!whole && line.size() < kMaxLine &&
        (std::string("FRAME").compare(0, line.size(), line) == 0 || isFrame)) {
      e.kind = Entry::kCutLine;
      e.failure = e.problem = where + " is cut short inside its FRAME line";
    } else if (!whole || !isFrame) {
      std::string shown = line.substr(0, 16);
      for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
      }
      e.kind = Entry::kMalformed;
      e.failure = e.problem = where + " does not start with FRAME (found '" + shown + "')";
    } else if (static_cast<int64_t>(next) + frameBytes <= static_cast<int64_t>(bytes.size())) {
      e.samples = static_cast<int64_t>(next);
      entries.push_back(e);
      at = next + static_cast<size_t>(frameBytes);
      continue;
    } else {
      e.kind = Entry::kCutSamples;
      e.failure = where + " is cut short (" + std::to_string(bytes.size() - next) + " of " +
                  std::to_string(frameBytes) + " bytes)";
      e.problem = where + " is cut short";
    }
    entries.push_back(e);
    return entries;
  }
}

// ---------------------------------------------------------------------------
// Reading the fuzz input.

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  unsigned u16() {
    unsigned low = byte();
    return low | (static_cast<unsigned>(byte()) << 8);
  }
};

struct Rng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

template <size_t N>
const char* pick(const char* const (&table)[N], unsigned index) {
  return table[index % N];
}

// ---------------------------------------------------------------------------
// Token tables of the command line.

enum Option {
  kSize,
  kPixFmt,
  kPeak,
  kSkip,
  kStages,
  kFrames,
  kFps,
  kStream,
  kLabel,
  kMetricList,
  kThreads,
  kCtc,
  kVmafModel,
  kOptionCount
};
const char* const kOptionNames[] = {"size",    "pix-fmt", "peak",      "skip",  "stages",
                                    "frames",  "fps",     "stream",    "label", "metrics",
                                    "threads", "ctc",     "vmaf-model"};

// Options without a value.
enum Flag { kSsimFlag, kQuietFlag, kFlagCount };
const char* const kFlagNames[] = {"ssim", "quiet"};
const char* const kFlagValues[] = {"", "x", "1", "0", "yes", "\n"};

const char* const kOddSizes[] = {
    "0x2",     "4x0",   "x2",    "4x",    "4",     "4X2",     "-4x2",    "4x-2",    "4x2x",
    "65536x1", " 4x2",  "4x2 ",  "",      "4 x2",  "0004x02", "65535x1", "1x65535", "16x16",
    "2x2",     "+4x2",  "4x+2",  "1x1",   "3x5",   "9x7",     "4x2\n",   "11x11",   "10x11",
    "11x10",   "33x33", "32x33", "33x32", "17x16", "16x17",   "1x4",     "3x2",     "40x36"};
const char* const kBadFormats[] = {"yuv420",     "YUV420P",   "yuv420p10be", "nv12",   "",
                                   "gray8",      "yuv420p10", "yuv444p16",   "gray16", "yuv420p ",
                                   "yuv422p9le", "rgb24",     "yuv420p\n"};
const char* const kPeaks[] = {"max", "max", "scaled", "scaled", "MAX", "", "scale", "max "};
const char* const kOddCounts[] = {"",
                                  "3x",
                                  "-1",
                                  "+1",
                                  " 1",
                                  "007",
                                  "4611686018427387903",
                                  "4611686018427387904",
                                  "9223372036854775807",
                                  "99999999999999999999",
                                  "1e2",
                                  "0x1",
                                  "0",
                                  "1",
                                  "2",
                                  "5",
                                  "1\n"};
const char* const kOddStages[] = {"30", "31", "-1", "", "1x", "03", "29", "4", "2", "1"};
const char* const kFpsTokens[] = {
    "25",        "30000/1001", "1",     "0.5",  "1e308",      "1.7976931348623157e308",
    "1e300",     "0",          "-1",    "abc",  "nan",        "inf",
    "1e400",     " 25",        "0x1p4", "25/0", "1/3",        "1e-310",
    "25/",       "/25",        ".5",    "5.",   "+25",        "30000/1001/1",
    "1e308/0.5", "2/1e-308",   "25 ",   "",     "24000/1001", "60",
    "25\r"};
const char* const kLabels[] = {"QP32",   "",         "a b",  "x\ty",     "a\nb", "a\rb",
                               "--size", "\xc3\xa9", "RD",   "%s",       "-",    "--",
                               "QP22",   "rate 1",   "\xff", "a\xe2\x82"};
const char* const kUnknownOptions[] = {
    "--bogus",     "--siz",   "--s",       "--st",         "--SIZE",    "--size-x", "--=x",
    "-x",          "---size", "--help=1",  "--version=",   "--jso",     "--cs",     "--ssi",
    "--bd",        "-s",      "--f",       "--frame",      "--labels",  "--fps=",   "--peak=",
    "--pix",       "--stage", "--bo\ngus", "--size\r",     "-\n",       "--quie",   "--metric",
    "--thread",    "--vmaf",  "--ct",      "--ssim-gauss", "--ms-ssim", "--QUIET",  "--vmaf-models",
    "--metrics-x", "-q"};

// --metrics: the words of the metric table, in its order (the order of the
// text lines), and lists that are refused or that only look odd.
const char* const kMetricWords[] = {"ssim", "ssim-gauss", "ms-ssim", "psnr-hvs", "ciede2000",
                                    "vmaf", "vmaf-neg",   "vmaf-4k", "cambi"};
constexpr int kMetricWordCount = sizeof kMetricWords / sizeof kMetricWords[0];
const char* const kOddMetricLists[] = {
    "",
    ",",
    "ssim,",
    ",ssim",
    "ssim,,vmaf",
    "SSIM",
    "Vmaf",
    "ssim,x",
    "ssim ",
    " ssim",
    "ssim;vmaf",
    "ms_ssim",
    "ctc-psnr",
    "float_ssim",
    "vmaf-4K",
    "ssim\n",
    "cambi,",
    "all",
    "ssim,ssim",
    "vmaf,vmaf",
    "ssim-gauss,x,y",
    "ssim,\xff",
    "ssim\t",
    "vmaf,,",
    "vmaf,vmaf-neg,vmaf-4k",
    "psnr-hvs,ciede2000",
    "ciede",
    "vmaf_neg",
    "ssim,ssim-gauss,ms-ssim,psnr-hvs,ciede2000,vmaf,vmaf-neg,vmaf-4k,cambi",
    "cambi,vmaf-4k,vmaf-neg,vmaf,ciede2000,psnr-hvs,ms-ssim,ssim-gauss,ssim"};
const char* const kThreadCounts[] = {"1", "2", "3", "4", "7", "16"};
const char* const kOddThreadCounts[] = {"0",
                                        "257",
                                        "256",
                                        "+1",
                                        "-1",
                                        " 1",
                                        "1 ",
                                        "",
                                        "1x",
                                        "01",
                                        "0x10",
                                        "1e1",
                                        "99999999999999999999",
                                        "4\n",
                                        "007",
                                        "18446744073709551617"};
const char* const kOddCtcSets[] = {"AOM", "", "aom ", "jvet", "aom,aom", "Aom", "aom\n", " aom"};

// ---------------------------------------------------------------------------
// The harness's files.

enum StdinKind { kStdinPipe, kStdinFile, kStdinNull, kStdinClosed };
const char* const kStdinKindNames[] = {"pipe", "file", "/dev/null", "closed"};

struct Workspace {
  std::string dir;
  int stdoutFd = -1;  // memfd behind standard output
  int stderrFd = -1;  // memfd that stands in for standard error during a run
  int savedStderr = -1;
  int savedStdin = -1;      // -1: the harness started with standard input closed
  int cwdFd = -1;           // the harness's own working directory
  int dirFd = -1;           // the workspace, the tool's working directory during a run
  bool nullDevice = false;  // report-null, a device node like /dev/null, could be made
  struct ModelFile {
    int kind;  // a ModelKind
    std::string bytes;
  };
  std::map<std::string, ModelFile> models;  // the --vmaf-model files, by path
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

std::string wsPath(const char* name) { return workspace().dir + "/" + name; }

void die(const char* what) {
  std::fprintf(stderr, "harness: %s (%s)\n", what, std::strerror(errno));
  std::abort();
}

std::string (*describeRun)() = nullptr;

void check(bool ok, const char* what) {
  if (ok) return;
  Workspace& w = workspace();
  dup2(w.savedStderr, 2);
  if (fchdir(w.cwdFd) != 0) std::perror("fchdir");
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what,
               describeRun ? describeRun().c_str() : "");
  std::abort();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create an input file");
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    die("cannot write an input file");
  }
  close(fd);
}

std::string readFd(int fd) {
  std::string bytes;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

std::string readWhole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot open>";
  std::string bytes = readFd(fd);
  close(fd);
  return bytes;
}

int openDescriptorCount() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) die("cannot list /proc/self/fd");
  int count = 0;
  while (readdir(d)) ++count;
  closedir(d);
  return count;
}

void resetCapture(int fd) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) die("cannot reset a capture");
}

// ---------------------------------------------------------------------------
// The world of one run: what every path on the command line is.

struct Target {
  enum Kind { kFile, kMissing, kDirectory, kStream } kind = kMissing;
  std::string bytes;
};

struct World {
  StdinKind stdinKind = kStdinPipe;
  std::string stdinBytes;
  std::map<std::string, std::string> files;  // regular files, by the path given
  std::map<std::string, int> models;         // the model files, by path: a ModelKind

  Target resolve(const std::string& path) const {
    Target t;
    if (path == "-") {
      switch (stdinKind) {
        case kStdinPipe:
          t.kind = Target::kStream;
          t.bytes = stdinBytes;
          break;
        case kStdinFile:
          t.kind = Target::kFile;
          t.bytes = stdinBytes;
          break;
        case kStdinNull:
          t.kind = Target::kStream;
          break;
        case kStdinClosed:
          // The tool opens /dev/null in its place first.
          t.kind = Target::kStream;
          break;
      }
      return t;
    }
    if (path == "/dev/null") {
      t.kind = Target::kStream;
      return t;
    }
    if (path == wsPath("dir")) {
      t.kind = Target::kDirectory;
      return t;
    }
    auto found = files.find(path);
    if (found != files.end()) {
      t.kind = Target::kFile;
      t.bytes = found->second;
    }
    return t;
  }
};

// Control characters as escapes: \t, \n, \r, \xHH.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Inputs are named as given, control characters escaped.
std::string displayName(const std::string& path) {
  return path == "-" ? "standard input" : escaped(path);
}

// ---------------------------------------------------------------------------
// The reckoning: what the tool must do with this command line in this world.

// Four decimals of q = floor(0.5 + 10000 x), for any integral q.
std::string fixed(double q) {
  if (q < 0) return "-" + fixed(-q);
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", q);
  std::string d = digits;
  while (d.size() < 5) d = "0" + d;
  return d.substr(0, d.size() - 4) + "." + d.substr(d.size() - 4);
}
double quantize(double x) { return std::floor(0.5 + x * 10000.0); }

// The rows of the metric table in the order of the reports: those --metrics
// names, and those only --ctc aom adds. What a row's values are is not this
// oracle's to compute; what it knows is when a row is undefined (from the
// layout alone: null, with the row's one warning per run naming the
// original), and the form of its text line.
enum Row {
  kRowSsim,
  kRowSsimGauss,
  kRowMsSsim,
  kRowPsnrHvs,
  kRowCiede,
  kRowCtcPsnr,
  kRowCtcSsim,
  kRowVmaf,
  kRowVmafNeg,
  kRowVmaf4k,
  kRowCambi,
  kRowCount
};
struct RowInfo {
  const char* word;     // its --metrics word; nullptr for a row of the --ctc set alone
  const char* label;    // its text line's first field
  bool inCtc;           // part of the --ctc aom set
  bool lookAhead;       // a frame's value needs the next original frame
  const char* warning;  // when undefined; nullptr: silent
};
const RowInfo kRows[kRowCount] = {
    {"ssim", "SSIM", false, false, nullptr},
    {"ssim-gauss", "SSIM-GAUSS", false, false,
     "ssim-gauss needs a luma plane of at least 11x11; its values are null"},
    {"ms-ssim", "MS-SSIM", false, false,
     "ms-ssim needs a luma plane of at least 176x176; its values are null"},
    {"psnr-hvs", "PSNR-HVS", true, false,
     "PSNR-HVS is undefined for gray input, above 12 bits and for planes under 8x8, as in "
     "libvmaf: its values are null"},
    {"ciede2000", "CIEDE2000", true, false,
     "CIEDE2000 is undefined for gray input, at bit depths other than 8, 10, 12 and 16, and "
     "for 4:2:0 of an odd height, as in libvmaf: its values are null"},
    {nullptr, nullptr, true, false, nullptr},
    {nullptr, nullptr, true, false,
     "the --ctc aom set's float_ssim and float_ms_ssim need a luma plane of at least 176x176 "
     "(libvmaf's float_ms_ssim); their values are null"},
    {"vmaf", "VMAF", true, true,
     "VMAF is undefined for luma under 33x33 samples or at a bit depth other than 8, 10, 12 and "
     "16, as in libvmaf: its values are null"},
    {"vmaf-neg", "VMAF-NEG", true, true,
     "VMAF is undefined for luma under 33x33 samples or at a bit depth other than 8, 10, 12 and "
     "16, as in libvmaf: its values are null"},
    {"vmaf-4k", "VMAF-4K", false, true,
     "VMAF is undefined for luma under 33x33 samples or at a bit depth other than 8, 10, 12 and "
     "16, as in libvmaf: its values are null"},
    {"cambi", "CAMBI", true, false,
     "no CAMBI for this size (null): libvmaf's cambi needs a luma width or height of at least "
     "216, and no side so short that its window outgrows the smaller scales"},
};

int rowNamed(const std::string& word) {
  for (int r = 0; r < kRowCount; ++r) {
    if (kRows[r].word && word == kRows[r].word) return r;
  }
  return -1;
}

// What --vmaf-model names.
enum ModelKind {
  kModelVmaf,     // a copy of vmaf_v0.6.1: the same figures as the built-in model
  kModelNeg,      // a copy of vmaf_v0.6.1neg: the figures of the vmaf-neg row
  kModel4k,       // a copy of vmaf_4k_v0.6.1: those of the vmaf-4k row
  kModelBroken,   // a file that is no usable model
  kModelMissing,  // no such file
  kModelUnread,   // a directory: no model either
  kModelNone
};

ModelKind resolveModel(const std::string& path, const World& world) {
  auto found = world.models.find(path);
  if (found != world.models.end()) return static_cast<ModelKind>(found->second);
  Target t = world.resolve(path);
  switch (t.kind) {
    case Target::kMissing:
      return kModelMissing;
    case Target::kDirectory:
      return kModelUnread;
    default:
      return kModelBroken;  // an input, or a device that reads empty
  }
}

struct Settings {
  bool hasSize = false;
  int64_t width = 0, height = 0;
  const Format* format = nullptr;
  bool scaledPeak = false;
  int64_t skip = 0;
  int64_t stages = 0;
  int64_t maxFrames = -1;
  bool hasFps = false;
  double fps = 0;
  std::vector<std::string> streams, labels, files;
  bool wanted[kRowCount] = {};  // rows asked for by --metrics or --ssim
  bool ctc = false;
  bool quiet = false;
  int64_t threads = 0;    // 0: not given
  size_t threadsArg = 0;  // the word that holds the count
  bool threadsJoined = false;
  bool hasModel = false;
  std::string model;
  size_t modelArg = 0, modelWords = 0;  // the words of --vmaf-model
};

struct Expected {
  enum Kind { kOk, kHelp, kVersion, kUsage, kLateUsage, kFail } kind = kOk;
  std::string usageWhat;     // text the usage message must hold
  bool failGeneral = false;  // a failure of no one input: "error: <text>"
  std::string failName;      // the file the message names
  std::string failText;      // what follows "error: <name>: " (exact) or is held (not exact)
  bool failExact = false;
  std::string out, err;  // exact output of a completed run; lines before a failure
  // What this oracle does not model yet (see unmodelled()): set by reckon.
  bool streamInput = false;   // an input that is a stream (pipe, FIFO, device, stdin)
  bool y4mInput = false;      // an input with a Y4M header
  size_t recs = 0;            // reconstructions on the command line
  bool streams = false;       // --stream given
  bool sizeOrFormat = false;  // --size or --pix-fmt given
  std::string failWarnings;   // the warnings before a failure's message
  ModelKind model = kModelNone;
  Settings settings;
  int64_t planeSamples[3] = {0, 0, 0};  // of the compared layout
};

const char* const kKindNames[] = {
    "completes", "help", "version", "usage error", "usage error after opening", "failure"};

struct UsageError {
  std::string what;
};
struct RunFailure {
  std::string name, text;
  bool exact;
  bool general = false;  // names no input: "error: <text>"
};

[[noreturn]] void usage(const std::string& what) { throw UsageError{what}; }
[[noreturn]] void fail(const std::string& name, const std::string& text, bool exact) {
  throw RunFailure{name, text, exact};
}

// A whole decimal number: digits only, within int64.
bool wholeNumber(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return false;
  *value = static_cast<int64_t>(v);
  return true;
}

void readCount(const std::string& option, const std::string& text, int64_t low, int64_t high,
               int64_t* value) {
  if (!wholeNumber(text, value) || *value < low || *value > high) usage(option);
}

// A positive finite decimal number (strtod, whole; no hexadecimal), or a
// ratio of two.
bool fpsPart(const std::string& text, double* value) {
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
  if (text.find_first_of("xX") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno != ERANGE && std::isfinite(*value) && *value > 0;
}

// What a message shows of text as typed, up to its first control character
// (which the message writes as an escape).
std::string shownPart(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && static_cast<unsigned char>(text[k]) >= 0x20 && text[k] != 0x7f) ++k;
  return text.substr(0, k);
}

// Returns the kind of the parse: kOk to run, kHelp, kVersion; throws
// UsageError.
Expected::Kind parseCommandLine(const std::vector<std::string>& args, Settings* s) {
  bool seen[kOptionCount] = {};
  bool flagSeen[kFlagCount] = {};
  std::set<std::string> reportSeen;
  bool endOfOptions = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (endOfOptions || a.size() < 2 || a[0] != '-') {
      s->files.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    if (a[1] != '-') usage(shownPart(a.substr(0, 2)));  // short options do not exist
    size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (name == "help" || name == "version") {
      if (eq != std::string::npos) usage("--" + name);
      return name == "help" ? Expected::kHelp : Expected::kVersion;
    }
    // The harness gives the reports only as device nodes, one each, which
    // changes nothing of what the run prints.
    const bool report = name == "json" || name == "csv" || name == "plot-frames";
    if (report) {
      if (eq == std::string::npos && i + 1 >= args.size()) usage("--" + name);
      if (eq == std::string::npos) ++i;
      if (reportSeen.count(name)) usage("--" + name);
      reportSeen.insert(name);
      continue;
    }
    int flag = -1;
    for (int f = 0; f < kFlagCount; ++f) {
      if (name == kFlagNames[f]) flag = f;
    }
    if (flag >= 0) {
      // --quiet=x: the flag takes no value; twice: once is all it means.
      if (eq != std::string::npos || flagSeen[flag]) usage("--" + name);
      flagSeen[flag] = true;
      if (flag == kSsimFlag) s->wanted[kRowSsim] = true;
      if (flag == kQuietFlag) s->quiet = true;
      continue;
    }
    int option = -1;
    for (int o = 0; o < kOptionCount; ++o) {
      if (name == kOptionNames[o]) option = o;
    }
    if (option < 0) usage(shownPart(a.substr(0, eq)));
    const size_t optionAt = i;
    const std::string optionWord = "--" + name;
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      usage(optionWord);
    }
    if (option != kStream && option != kLabel) {
      if (seen[option]) usage(optionWord);
      seen[option] = true;
    }
    switch (option) {
      case kSize: {
        size_t x = value.find('x');
        if (x == std::string::npos || !wholeNumber(value.substr(0, x), &s->width) ||
            !wholeNumber(value.substr(x + 1), &s->height) || s->width < 1 || s->height < 1 ||
            s->width > 65535 || s->height > 65535) {
          usage(optionWord);
        }
        s->hasSize = true;
        break;
      }
      case kPixFmt:
        s->format = formatNamed(value);
        if (!s->format) usage(optionWord);
        break;
      case kPeak:
        if (value != "max" && value != "scaled") usage(optionWord);
        s->scaledPeak = value == "scaled";
        break;
      case kSkip:
        readCount(optionWord, value, 0, INT64_MAX / 2, &s->skip);
        break;
      case kStages:
        readCount(optionWord, value, 0, 30, &s->stages);
        break;
      case kFrames:
        readCount(optionWord, value, 1, INT64_MAX / 2, &s->maxFrames);
        break;
      case kFps: {
        size_t slash = value.find('/');
        double num = 0, den = 1;
        bool ok = slash == std::string::npos ? fpsPart(value, &num)
                                             : fpsPart(value.substr(0, slash), &num) &&
                                                   fpsPart(value.substr(slash + 1), &den);
        if (!ok || !std::isfinite(num / den) || !(num / den > 0)) usage(optionWord);
        s->hasFps = true;
        s->fps = num / den;
        break;
      }
      case kStream:
        s->streams.push_back(value);
        break;
      case kLabel:
        if (value.find_first_of("\t\n\r") != std::string::npos) usage(optionWord);
        s->labels.push_back(value);
        break;
      case kMetricList:
        // Every element must be a word of the table; the message quotes
        // the first that is not (an empty one too).
        for (size_t start = 0;;) {
          const size_t comma = value.find(',', start);
          const std::string element =
              value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          const int row = rowNamed(element);
          if (row < 0) usage("not '" + escaped(element) + "'");
          s->wanted[row] = true;
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        break;
      case kThreads:
        readCount(optionWord, value, 1, 256, &s->threads);
        s->threadsArg = i;
        s->threadsJoined = eq != std::string::npos;
        break;
      case kCtc:
        if (value != "aom") usage(optionWord);
        s->ctc = true;
        break;
      case kVmafModel:
        // A model is a file: standard input is refused as one.
        if (value.empty() || value == "-") usage(optionWord);
        s->hasModel = true;
        s->model = value;
        s->modelArg = optionAt;
        s->modelWords = i + 1 - optionAt;
        break;
    }
  }
  // A model replaces the one of the vmaf row: without that row it is a
  // mistake, whatever else the command line lacks.
  if (s->hasModel && !s->wanted[kRowVmaf] && !s->ctc) usage("--vmaf-model");
  if (s->files.size() < 2) usage("ORG");
  const size_t recs = s->files.size() - 1;
  if (!s->streams.empty() && s->streams.size() != recs) usage("--stream");
  if (!s->labels.empty() && s->labels.size() != recs) usage("--label");
  if (std::count(s->files.begin(), s->files.end(), "-") > 1) usage("standard input");
  return Expected::kOk;
}

// One input being read.
struct Sequence {
  std::string path, name;
  bool stream = false, y4m = false;
  std::string bytes;
  Header header;
  Layout layout;
  std::vector<Entry> entries;  // Y4M
  int64_t taken = 0;           // frames read or passed over
  bool ended = false;
  int64_t cut = 0;  // bytes of a raw part frame at the end, once ended

  int64_t rawFrames() const { return static_cast<int64_t>(bytes.size()) / layout.frameBytes; }

  // Takes the next frame; its samples start at *at. False at the end.
  bool read(int64_t* at) {
    if (ended) return false;
    if (!y4m) {
      if (taken < rawFrames()) {
        *at = taken++ * layout.frameBytes;
        return true;
      }
      ended = true;
      cut = static_cast<int64_t>(bytes.size()) - taken * layout.frameBytes;
      return false;
    }
    const Entry& e = entries[static_cast<size_t>(taken)];
    if (e.kind == Entry::kEnd) {
      ended = true;
      return false;
    }
    if (e.kind != Entry::kOk) fail(name, e.failure, true);
    *at = e.samples;
    ++taken;
    return true;
  }

  // Passes over n frames; false when the input ends first.
  bool pass(int64_t n) {
    if (ended) return false;
    if (!y4m) {
      if (n > rawFrames() - taken) {
        taken = rawFrames();
        ended = true;
        cut = static_cast<int64_t>(bytes.size()) - taken * layout.frameBytes;
        return false;
      }
      taken += n;
      return true;
    }
    for (int64_t k = 0; k < n; ++k) {
      int64_t at;
      if (!read(&at)) return false;
    }
    return true;
  }

  // Bytes up to where the next frame starts.
  int64_t consumed() const {
    if (!y4m) return taken * layout.frameBytes;
    return entries[static_cast<size_t>(taken)].start;
  }
};

struct Leftover {
  int64_t whole = 0;
  bool more = false;  // a stream that holds more
  int64_t part = 0;
  std::string problem;
};

Leftover leftover(const Sequence& q) {
  Leftover left;
  if (q.ended) {
    left.part = q.cut;
    return left;
  }
  if (q.stream) {
    left.more = q.consumed() < static_cast<int64_t>(q.bytes.size());
    return left;
  }
  if (!q.y4m) {
    int64_t rest = static_cast<int64_t>(q.bytes.size()) - q.consumed();
    left.whole = rest / q.layout.frameBytes;
    left.part = rest % q.layout.frameBytes;
    return left;
  }
  for (size_t k = static_cast<size_t>(q.taken); k < q.entries.size(); ++k) {
    const Entry& e = q.entries[k];
    if (e.kind == Entry::kOk) {
      ++left.whole;
    } else {
      left.problem = e.problem;
      break;
    }
  }
  return left;
}

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string warning(const Sequence& q, int64_t extra, const Leftover& left, int64_t compared) {
  std::vector<std::string> parts;
  if (left.more) {
    parts.push_back("holds more than the " + plural(compared, "frame", "frames") +
                    " compared (a stream: the rest is not read)");
  } else if (extra > 0) {
    parts.push_back("holds " + plural(extra, "more frame", "more frames") +
                    " to compare than the shortest input; " +
                    plural(compared, "frame was", "frames were") + " compared");
  }
  if (!left.problem.empty()) {
    parts.push_back(left.problem + "; not compared");
  } else if (left.part > 0) {
    parts.push_back("ends inside a frame (" + std::to_string(left.part) + " of " +
                    std::to_string(q.layout.frameBytes) +
                    " bytes); the part frame is not compared");
  }
  if (parts.empty()) return "";
  std::string line = "warning: " + q.name + ": " + parts[0];
  for (size_t i = 1; i < parts.size(); ++i) line += "; " + parts[i];
  return line + "\n";
}

void openInput(Sequence* q, const std::string& path, const World& world) {
  q->path = path;
  q->name = displayName(path);
  Target t = world.resolve(path);
  switch (t.kind) {
    case Target::kMissing:
      fail(q->name, "cannot open: No such file or directory", true);
    case Target::kDirectory:
      fail(q->name, "is a directory", true);
    case Target::kFile:
    case Target::kStream:
      break;
  }
  q->stream = t.kind == Target::kStream;
  q->bytes = t.bytes;
  // A decoder that failed leaves an empty pipe: the tool says so at once.
  if (q->bytes.empty() && (q->stream || path == "-")) fail(q->name, "is empty", true);
  q->y4m = isY4m(q->bytes);
  if (q->y4m) {
    q->header = readHeader(q->bytes);
    if (!q->header.ok) fail(q->name, "Y4M header: ", false);
  }
}

// The original's layout decides; every input must agree with it.
Layout settle(const Sequence& q, const Settings& s) {
  if (!q.y4m) {
    if (!s.hasSize) throw UsageError{q.name};
    return layoutOf(s.format ? s.format : formatNamed("yuv420p"), s.width, s.height);
  }
  const Layout& own = q.header.layout;
  if ((s.hasSize && (s.width != own.width || s.height != own.height)) ||
      (s.format && s.format != own.format)) {
    Layout given = layoutOf(s.format ? s.format : own.format, s.hasSize ? s.width : own.width,
                            s.hasSize ? s.height : own.height);
    fail(q.name, describe(own) + "\x01" + describe(given), false);
  }
  return own;
}

struct PlaneFigures {
  uint64_t sse = 0;
  double psnr = 0;
};

// The first sample of plane p above the maximum: row, column, value.
bool sampleAbove(const std::string& bytes, int64_t at, const Layout& l, int p, int64_t* row,
                 int64_t* column, uint32_t* value) {
  for (int64_t i = 0; i < sampleCount(l, p); ++i) {
    uint32_t v = sampleAt(bytes, at, l, p, i);
    if (v > l.maxSample()) {
      *row = i / l.planeWidth[p];
      *column = i % l.planeWidth[p];
      *value = v;
      return true;
    }
  }
  return false;
}

struct Reckoning {
  Expected e;
  std::vector<std::string> frameLines;  // the first REC's frame lines so far
  size_t lookAhead = 0;                 // frames whose lines wait for the next original frame
  bool loopOver = false;                // every frame measured and reported
  std::string metricWarnings;
};

// Fields of a metric line whose value the oracle leaves to the tool: a
// number in [-1, 1], a score in [0, 100], or any number or "-" (a value that
// may be infinite, so that its mean is null).
constexpr char kUnitField = '\x02';
constexpr char kScoreField = '\x03';
constexpr char kAnyField = '\x04';

std::string shownReckoning(const std::string& text) {
  std::string shown;
  for (char c : text) {
    shown += c == kUnitField    ? "<-1..1>"
             : c == kScoreField ? "<0..100>"
             : c == kAnyField   ? "<number or ->"
                                : std::string(1, c);
  }
  return shown;
}

bool inRun(const Settings& s, int row) { return s.wanted[row] || (s.ctc && kRows[row].inCtc); }

// A row with no value at all for this layout (libvmaf's chroma sizes are
// floored).
bool undefinedFor(int row, const Layout& l) {
  const int64_t w = l.width, h = l.height;
  const int64_t chromaW = l.planes == 3 ? w >> l.format->shiftX : 0;
  const int64_t chromaH = l.planes == 3 ? h >> l.format->shiftY : 0;
  switch (row) {
    case kRowSsimGauss:
      return w < 11 || h < 11;
    case kRowMsSsim:
    case kRowCtcSsim:
      return w < 176 || h < 176;
    case kRowPsnrHvs:
      return l.planes == 1 || l.format->bits > 12 || w < 8 || h < 8 || chromaW < 8 || chromaH < 8;
    case kRowCiede:
      return l.planes == 1 || chromaW < 1 || chromaH < 1 || (l.format->shiftY == 1 && h % 2 == 1);
    case kRowVmaf:
    case kRowVmafNeg:
    case kRowVmaf4k:
      return w < 33 || h < 33;
    case kRowCambi:
      return w < 216 && h < 216;
    default:
      return false;
  }
}

// SSIM (FFmpeg's) has no value for a plane under one 8x8 window.
bool ssimPlaneDefined(const Layout& l, int p) {
  return l.planeWidth[p] >= 8 && l.planeHeight[p] >= 8;
}

// The metric lines of one REC: zeroPlane[p], a frame whose plane p is the
// original's; zeroFrame, a frame that is the original's in every plane.
std::string metricLines(const Settings& s, const Layout& l, const std::string& label,
                        const bool zeroPlane[3], bool zeroFrame) {
  std::string out;
  for (int row = 0; row < kRowCount; ++row) {
    if (!s.wanted[row]) continue;
    const RowInfo& info = kRows[row];
    const bool undefined = undefinedFor(row, l);
    std::vector<std::string> fields;
    switch (row) {
      case kRowSsim: {
        bool all = true;
        for (int p = 0; p < l.planes; ++p) {
          fields.push_back(ssimPlaneDefined(l, p) ? std::string(1, kUnitField) : "-");
          all &= ssimPlaneDefined(l, p);
        }
        fields.push_back(all ? std::string(1, kUnitField) : "-");
        break;
      }
      case kRowSsimGauss:
      case kRowMsSsim:
        fields.push_back(undefined ? "-" : std::string(1, kUnitField));
        break;
      case kRowPsnrHvs:
        for (int p = 0; p < l.planes; ++p) {
          fields.push_back(undefined || zeroPlane[p] ? "-" : std::string(1, kAnyField));
        }
        fields.push_back(undefined || zeroFrame ? "-" : std::string(1, kAnyField));
        break;
      case kRowCiede:
        fields.push_back(undefined || zeroFrame ? "-" : std::string(1, kAnyField));
        break;
      case kRowCambi:
        fields.push_back(undefined ? "-" : std::string(1, kAnyField));
        break;
      default:  // the VMAF rows
        fields.push_back(undefined ? "-" : std::string(1, kScoreField));
        break;
    }
    out += info.label;
    if (!s.labels.empty()) out += "\t" + label;
    for (const std::string& f : fields) out += "\t" + f;
    out += "\n";
  }
  return out;
}

void reckonRun(const Settings& s, const World& world, Reckoning* r) {
  // The model is read and checked before any input is opened.
  if (s.hasModel) {
    r->e.model = resolveModel(s.model, world);
    const std::string name = displayName(s.model);
    switch (r->e.model) {
      case kModelMissing:
        fail(name, "not a usable VMAF model: No such file or directory", true);
      case kModelBroken:
      case kModelUnread:
        fail(name, "not a usable VMAF model: ", false);
      default:
        break;
    }
  }
  for (int row = 0; row < kRowCount; ++row) {
    if (inRun(s, row) && kRows[row].lookAhead) r->lookAhead = 1;
  }
  std::vector<Sequence> inputs(s.files.size());
  for (size_t k = 0; k < inputs.size(); ++k) openInput(&inputs[k], s.files[k], world);
  Sequence& org = inputs[0];
  org.layout = settle(org, s);
  for (size_t k = 1; k < inputs.size(); ++k) {
    Sequence& rec = inputs[k];
    rec.layout = settle(rec, s);
    if (rec.layout.format != org.layout.format || rec.layout.width != org.layout.width ||
        rec.layout.height != org.layout.height) {
      fail(rec.name, describe(rec.layout) + "\x01" + describe(org.layout), false);
    }
  }
  const Layout layout = org.layout;
  for (Sequence& q : inputs) {
    if (q.y4m) q.entries = readEntries(q.bytes, q.header.dataStart, layout.frameBytes);
  }
  for (int p = 0; p < layout.planes; ++p) r->e.planeSamples[p] = sampleCount(layout, p);
  // One warning per row and run, in the table's order, once a frame has its
  // values.
  for (int row = 0; row < kRowCount; ++row) {
    if (inRun(s, row) && kRows[row].warning && undefinedFor(row, layout)) {
      r->metricWarnings += "warning: " + org.name + ": " + kRows[row].warning + "\n";
    }
  }
  const int bits = layout.format->bits;
  const double peak = s.scaledPeak ? static_cast<double>(255u << (bits - 8))
                                   : static_cast<double>((1u << bits) - 1u);
  const bool hasFps = s.hasFps || (org.y4m && org.header.fps > 0);
  const double fps = s.hasFps ? s.fps : org.header.fps;
  if (!s.streams.empty() && !hasFps) throw UsageError{"--stream needs --fps"};
  std::vector<int64_t> streamBytes;
  for (const std::string& path : s.streams) {
    Target t = world.resolve(path);
    const std::string name = displayName(path);
    switch (t.kind) {
      case Target::kMissing:
        fail(name, "cannot open: No such file or directory", true);
      case Target::kDirectory:
        fail(name, "is a directory", true);
      case Target::kStream:
        fail(name, "is not a regular file; a stream's size gives its bit rate", true);
      case Target::kFile:
        break;
    }
    streamBytes.push_back(static_cast<int64_t>(t.bytes.size()));
  }

  const size_t recs = inputs.size() - 1;
  const int64_t step = int64_t{1} << s.stages;
  std::vector<std::string> lines(recs);
  std::vector<std::vector<double>> sums(recs, std::vector<double>(3, 0.0));
  std::vector<std::array<bool, 3>> zeroPlane(recs, std::array<bool, 3>{});
  std::vector<bool> zeroFrame(recs, false);
  int64_t compared = 0;
  const Sequence* endedBy = nullptr;
  size_t recsWithFrame = 0;
  bool originalHadFrame = false;
  for (;;) {
    recsWithFrame = 0;
    if (s.maxFrames >= 0 && compared == s.maxFrames) break;
    int64_t pass = compared == 0 ? s.skip : step - 1;
    int64_t orgAt = 0;
    if ((pass > 0 && !org.pass(pass)) || !org.read(&orgAt)) {
      endedBy = &org;
      break;
    }
    const int64_t originalFrame = org.taken - 1;
    std::vector<std::vector<PlaneFigures>> frame(recs);
    for (recsWithFrame = 0; recsWithFrame < recs; ++recsWithFrame) {
      Sequence& rec = inputs[1 + recsWithFrame];
      int64_t recAt = 0;
      if (!rec.read(&recAt)) break;
      for (int p = 0; p < layout.planes; ++p) {
        PlaneFigures f;
        const int64_t n = sampleCount(layout, p);
        for (int64_t i = 0; i < n; ++i) {
          int64_t d = static_cast<int64_t>(sampleAt(org.bytes, orgAt, layout, p, i)) -
                      static_cast<int64_t>(sampleAt(rec.bytes, recAt, layout, p, i));
          f.sse += static_cast<uint64_t>(d * d);
        }
        f.psnr = f.sse == 0 ? 99.99
                            : 10.0 * std::log10(static_cast<double>(n) * (peak * peak) /
                                                static_cast<double>(f.sse));
        frame[recsWithFrame].push_back(f);
      }
      if (bits > 8 && bits < 16) {
        for (int p = 0; p < layout.planes; ++p) {
          int64_t row = 0, column = 0;
          uint32_t value = 0;
          const Sequence* at = &org;
          int64_t index = originalFrame;
          if (!sampleAbove(org.bytes, orgAt, layout, p, &row, &column, &value)) {
            if (!sampleAbove(rec.bytes, recAt, layout, p, &row, &column, &value)) continue;
            at = &rec;
            index = rec.taken - 1;
          }
          static const char* const kPlanes[3] = {"Y", "U", "V"};
          fail(at->name,
               "frame " + std::to_string(index) + ", plane " + kPlanes[p] + ": sample " +
                   std::to_string(value) + " at row " + std::to_string(row) + ", column " +
                   std::to_string(column) + " is above " + std::to_string(layout.maxSample()),
               false);
        }
      }
    }
    if (recsWithFrame < recs) {
      endedBy = &inputs[1 + recsWithFrame];
      originalHadFrame = true;
      break;
    }
    for (size_t k = 0; k < recs; ++k) {
      std::string line = std::to_string(compared);
      bool same = true;
      for (int p = 0; p < layout.planes; ++p) {
        const PlaneFigures& f = frame[k][static_cast<size_t>(p)];
        line += "\t" + fixed(quantize(f.psnr));
        sums[k][static_cast<size_t>(p)] += f.psnr;
        zeroPlane[k][static_cast<size_t>(p)] = zeroPlane[k][static_cast<size_t>(p)] || f.sse == 0;
        same &= f.sse == 0;
      }
      if (same) zeroFrame[k] = true;
      lines[k] += line + "\n";
      if (k == 0) r->frameLines.push_back(line + "\n");
    }
    ++compared;
  }
  r->loopOver = true;

  if (compared == 0) {
    std::string what = endedBy == &org && s.skip > 0
                           ? "holds no frame to compare after --skip " + std::to_string(s.skip)
                           : "holds no whole frame to compare";
    if (endedBy->cut > 0) {
      what += " (" + std::to_string(endedBy->cut) + " bytes of a " +
              std::to_string(layout.frameBytes) + "-byte frame)";
    }
    fail(endedBy->name, what, true);
  }

  std::vector<double> rateQ(recs, 0.0);
  for (size_t k = 0; k < streamBytes.size(); ++k) {
    const double span = static_cast<double>(compared) * static_cast<double>(step);
    rateQ[k] = quantize(((static_cast<double>(streamBytes[k]) * 8) / 1000) / (span / fps));
    if (!std::isfinite(rateQ[k])) {
      throw RunFailure{"",
                       "the frame rate is too large for a bit rate of " + displayName(s.streams[k]),
                       true, true};
    }
  }

  std::string warnings;
  if (endedBy) {
    Leftover left = leftover(org);
    int64_t extra = (left.more ? 0 : left.whole / step) + (originalHadFrame ? 1 : 0);
    warnings += warning(org, extra, left, compared);
    for (size_t k = 0; k < recs; ++k) {
      const Sequence& rec = inputs[1 + k];
      Leftover recLeft = leftover(rec);
      int64_t recExtra = recLeft.whole;
      if (&rec != endedBy && k < recsWithFrame) ++recExtra;
      warnings += warning(rec, recExtra, recLeft, compared);
    }
  }

  std::string out, rd;
  for (size_t k = 0; k < recs; ++k) {
    std::string line = "RD\t";
    if (!s.labels.empty()) line += s.labels[k] + "\t";
    if (!s.streams.empty()) line += fixed(rateQ[k]) + "\t";
    for (int p = 0; p < layout.planes; ++p) {
      if (p > 0) line += "\t";
      line += fixed(std::floor(0.5 + (sums[k][static_cast<size_t>(p)] * 10000.0) /
                                         static_cast<double>(compared)));
    }
    line += "\n";
    const bool* zero = zeroPlane[k].data();
    out += (s.quiet ? "" : lines[k]) + "\n" + line +
           metricLines(s, layout, s.labels.empty() ? "" : s.labels[k], zero, zeroFrame[k]) + "\n";
    rd += line;
  }
  r->e.out = out;
  r->e.err = r->metricWarnings + warnings + rd;
}

Expected reckon(const std::vector<std::string>& args, const World& world) {
  Reckoning r;
  Settings s;
  try {
    r.e.kind = parseCommandLine(args, &s);
  } catch (const UsageError& u) {
    r.e.kind = Expected::kUsage;
    r.e.usageWhat = u.what;
    return r.e;
  }
  if (r.e.kind != Expected::kOk) return r.e;
  r.e.settings = s;
  r.e.recs = s.files.size() > 0 ? s.files.size() - 1 : 0;
  r.e.streams = !s.streams.empty();
  r.e.sizeOrFormat = s.hasSize || s.format != nullptr;
  for (const std::string& path : s.files) {
    Target t = world.resolve(path);
    r.e.streamInput |= t.kind == Target::kStream;
    r.e.y4mInput |= (t.kind == Target::kFile || t.kind == Target::kStream) && isY4m(t.bytes);
  }
  try {
    reckonRun(s, world, &r);
  } catch (const UsageError& u) {
    r.e.kind = Expected::kLateUsage;
    r.e.usageWhat = u.what;
  } catch (const RunFailure& f) {
    r.e.kind = Expected::kFail;
    r.e.failName = f.name;
    r.e.failText = f.text;
    r.e.failExact = f.exact;
    r.e.failGeneral = f.general;
    // A frame's line waits for its values: with a row that needs the next
    // original frame, the last frame measured before the failure has none.
    const size_t shown = r.loopOver                          ? r.frameLines.size()
                         : r.frameLines.size() > r.lookAhead ? r.frameLines.size() - r.lookAhead
                                                             : 0;
    r.e.out.clear();
    if (!s.quiet) {
      for (size_t k = 0; k < shown; ++k) r.e.out += r.frameLines[k];
    }
    if (shown > 0) r.e.failWarnings = r.metricWarnings;
  }
  return r.e;
}

// ---------------------------------------------------------------------------
// Making the inputs.

struct Base {
  Layout layout;  // what files that agree with the command line hold
};

constexpr size_t kMaxFileBytes = 16384;
constexpr int64_t kMaxFrameBytes = int64_t{1} << 22;

// A frame's samples in layout l, made as mode says.
std::string makeBody(Reader& in, const Layout& l, uint8_t mode, const std::string* reference) {
  std::string body(static_cast<size_t>(l.frameBytes), '\0');
  const uint32_t mask = l.maxSample();
  int64_t samples = l.frameBytes / l.bytesPerSample;
  switch ((mode >> 3) & 3) {
    case 0:  // the original's frame
    case 1:  // the original's frame with one sample changed
      if (reference) {
        body = reference->substr(0, body.size());
        body.resize(static_cast<size_t>(l.frameBytes), '\0');
      }
      if (((mode >> 3) & 3) == 1 && samples > 0) {
        int64_t i = in.u16() % samples;
        uint32_t v = in.byte();
        uint32_t old = l.bytesPerSample == 2
                           ? static_cast<uint8_t>(body[i * 2]) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(body[i * 2 + 1])) << 8
                           : static_cast<uint8_t>(body[i]);
        setSample(body, l, i, (old + 1 + v) & mask);
      }
      break;
    case 2: {  // noise
      Rng rng{(in.u16() + 1u) * 2654435761u};
      for (int64_t i = 0; i < samples; ++i) setSample(body, l, i, rng.next() & mask);
      break;
    }
    case 3: {  // one value, 255 standing for the maximum
      uint32_t v = in.byte();
      for (int64_t i = 0; i < samples; ++i) setSample(body, l, i, v * mask / 255);
      break;
    }
  }
  if ((mode >> 5) & 1 && samples > 0 && l.format->bits > 8 && l.format->bits < 16) {
    int64_t i = in.byte() % samples;
    setSample(body, l, i, (mask + 1 + in.byte()) & 0xffff);
  }
  return body;
}

const char* const kGoodRates[] = {"",      "F25:1", "F30000:1001",           "F0:0",
                                  "F50:1", "F1:1",  "F999999999999999999:1", "F24000:1001"};
const char* const kExtraTags[] = {"", " Ip A1:1", " It A128:117 XYSCSS=420JPEG", " Ib Xfoo=bar"};
const char* const kBadDimensions[] = {"W0",
                                      "W",
                                      "W-4",
                                      "W4x",
                                      "W65536",
                                      "W65535",
                                      "W0004",
                                      "W1e3",
                                      "H0",
                                      "H",
                                      "H65536",
                                      "H65535",
                                      "H002",
                                      "W+4",
                                      "H00000000000000000002",
                                      "W999999999999999999"};
const char* const kBadRates[] = {"F",
                                 "F25",
                                 "F25:",
                                 "F:1",
                                 "F25:0",
                                 "F0:5",
                                 "F-1:1",
                                 "F25:1:1",
                                 "F1.5:1",
                                 "Fabc",
                                 "F1000000000000000000:1"};
const char* const kBadColours[] = {"C",         "C420p9",    "C411",     "C420JPEG", "Cmono8",
                                   "C444alpha", "C420p10le", "Cyuv420p", "Cmono9",   "C422p14"};
const char* const kOtherTags[] = {"Ip",
                                  "It",
                                  "Ib",
                                  "Im",
                                  "I?",
                                  "Ixyz",
                                  "A1:1",
                                  "A0:0",
                                  "A128:117",
                                  "Abad",
                                  "XYSCSS=420JPEG",
                                  "XCOLORRANGE=FULL",
                                  "X",
                                  "X=",
                                  "Z1",
                                  "w4",
                                  "h2",
                                  "c420",
                                  "?",
                                  "\x01",
                                  "\xc3\xa9",
                                  "FRAME"};

std::string headerToken(uint8_t kind, uint8_t v, const Base& base) {
  const Layout& b = base.layout;
  switch (kind % 12) {
    case 0:
      return "W" + std::to_string(v < 128 ? b.width : 1 + v % 16);
    case 1:
      return "H" + std::to_string(v < 128 ? b.height : 1 + v % 16);
    case 2:
      return pick(kGoodRates, v % 7 + 1u);
    case 3:
      return std::string("C") + (v < 128 ? b.format->y4mTag : kY4mTags[v % kY4mTagCount].tag);
    case 4:
      return pick(kBadDimensions, v);
    case 5:
      return pick(kBadRates, v);
    case 6:
      return pick(kBadColours, v);
    case 7:
    case 8:
      return pick(kOtherTags, v);
    case 9:
      return v % 2 ? "" : "\t";  // an empty token, or one that is no tag
    case 10:
      return v % 3 == 0 ? "W" + std::to_string(b.width) + "\r" : "C420jpeg\r";
    default:
      return v == 255 ? "X" + std::string(4100, 'a') : "X" + std::string(v % 8, 'x');
  }
}

const char* const kBrokenFrameLines[] = {"FRAM\n",   "FRAMEX\n", "frame\n",   "FRAME\r\n",
                                         "\n",       "",         "FRAME  \n", "FRAME\tI\n",
                                         "FRAMES\n", "FRAME",    " FRAME\n",  "FRAME Ip\n"};

// The bytes of one input file, and its frames' samples in *frames.
std::string makeContent(Reader& in, const Base& base, const std::vector<std::string>& reference,
                        std::vector<std::string>* frames) {
  const uint8_t spec = in.byte();
  const int form = spec & 3;
  const int frameCount = (spec >> 2) & 7;
  const int tail = spec >> 5;
  std::string out;
  Layout l = base.layout;
  const bool y4m = form >= 2;
  if (form == 2) {
    const uint8_t a = in.byte();
    out = "YUV4MPEG2 W" + std::to_string(l.width) + " H" + std::to_string(l.height);
    if (a & 7) out += std::string(" ") + kGoodRates[a & 7];
    const bool is420 = std::strcmp(l.format->name, "yuv420p") == 0;
    if (!(is420 && (a >> 5) & 1)) {
      static const char* const k420[] = {"420jpeg", "420", "420mpeg2", "420paldv"};
      out += std::string(" C") + (is420 ? k420[(a >> 6) & 3] : l.format->y4mTag);
    }
    out += kExtraTags[(a >> 3) & 3];
    out += "\n";
  } else if (form == 3) {
    const int tokens = in.byte() % 9;
    out = "YUV4MPEG2";
    for (int k = 0; k < tokens; ++k) {
      const uint8_t kind = in.byte();
      out += " " + headerToken(kind, in.byte(), base);
    }
    const uint8_t end = in.byte() % 8;
    out += end < 6 ? "\n" : end == 6 ? "" : "\r\n";
    if (tokens == 0 && end == 6) out += " ";
  }
  if (y4m) {
    Header h = readHeader(out);
    // W65535 with H65535 is a legal frame of gigabytes, which the tool
    // allocates twice: keep every run small.
    if (h.ok && h.layout.frameBytes > kMaxFrameBytes) {
      for (size_t at; (at = out.find(" H65535")) != std::string::npos;) out.replace(at, 7, " H2");
      h = readHeader(out);
    }
    if (h.ok) l = h.layout;
  }
  for (int f = 0; f < frameCount; ++f) {
    const uint8_t mode = in.byte();
    if (y4m) {
      switch (mode & 7) {
        case 5:
          out += "FRAME Ixyz\n";
          break;
        case 6:
          out += "FRAME XFOO=1 A1:1\n";
          break;
        case 7:
          out += pick(kBrokenFrameLines, in.byte());
          break;
        default:
          out += "FRAME\n";
      }
    }
    const size_t refIndex = static_cast<size_t>(f) + (mode >> 6);
    const std::string* ref = refIndex < reference.size() ? &reference[refIndex] : nullptr;
    std::string body = makeBody(in, l, mode, ref);
    out += body;
    frames->push_back(body);
    if (out.size() > kMaxFileBytes) break;
  }
  const uint8_t t = tail >= 4 ? in.byte() : 0;
  const int64_t partBytes = l.frameBytes > 1 ? 1 + t % (l.frameBytes - 1) : 0;
  switch (tail) {
    case 4:  // a frame cut short
      if (y4m) out += "FRAME\n";
      out += std::string(static_cast<size_t>(y4m ? t % (l.frameBytes + 1) : partBytes), '\x07');
      break;
    case 5:
      out += y4m ? "FRA" : "\x01";
      break;
    case 6:
      if (y4m) out += "FRAME";
      break;
    case 7:
      if (y4m) out += "JUNK\n" + std::string(static_cast<size_t>(l.frameBytes), '\0');
      break;
    default:
      break;
  }
  if (out.size() > kMaxFileBytes) out.resize(kMaxFileBytes);
  return out;
}

const int kFileCounts[8] = {2, 2, 3, 2, 3, 4, 1, 0};

struct Item {
  std::vector<std::string> words;
};

// A list of one to four table words, duplicates among them now and then.
std::string metricList(uint8_t v) {
  const int first = v % kMetricWordCount;
  const int count = 1 + (v / kMetricWordCount) % 4;
  const int stride = 1 + (v / 36) % 5;
  std::string list;
  for (int k = 0; k < count; ++k) {
    if (k > 0) list += ",";
    list += kMetricWords[(first + k * stride) % kMetricWordCount];
  }
  return list;
}

// The --vmaf-model paths: mostly models that work, then every way of not
// being one. The last is filled in with the original's path.
enum { kModelPathOrg = 13 };
std::vector<std::string> modelPaths() {
  return {wsPath("model-vmaf.json"),
          wsPath("model-neg.json"),
          wsPath("model-4k.json"),
          wsPath("model-cut1.json"),
          wsPath("model-cut2.json"),
          wsPath("model-cut3.json"),
          wsPath("model-empty.json"),
          wsPath("model-object.json"),
          wsPath("model-nodict.json"),
          wsPath("model-junk.json"),
          wsPath("missing"),
          wsPath("dir"),
          "/dev/null",
          "<org>"};
}

std::string modelValue(uint8_t v, const std::vector<std::string>& models) {
  if (v < 96 || v >= 240) return models[0];
  if (v < 120) return models[1];
  if (v < 136) return models[2];
  if (v < 232) return models[3 + (v - 136) / 8 % 11];
  return "";
}

std::string optionValue(int option, uint8_t v, const Base& base,
                        const std::vector<std::string>& streamPaths,
                        const std::vector<std::string>& models) {
  switch (option) {
    case kMetricList:
      return v < 160 ? metricList(v) : pick(kOddMetricLists, v);
    case kThreads:
      return v < 160 ? pick(kThreadCounts, v) : pick(kOddThreadCounts, v);
    case kCtc:
      return v < 192 ? "aom" : pick(kOddCtcSets, v);
    case kVmafModel:
      return modelValue(v, models);
    case kSize:
      if (v < 64)
        return std::to_string(base.layout.width) + "x" + std::to_string(base.layout.height);
      if (v < 160) return std::to_string(1 + (v & 7)) + "x" + std::to_string(1 + ((v >> 3) & 7));
      return pick(kOddSizes, v);
    case kPixFmt:
      if (v < 64) return base.layout.format->name;
      if (v < 208) return kFormats[v % 16].name;
      return pick(kBadFormats, v);
    case kPeak:
      return pick(kPeaks, v);
    case kSkip:
    case kFrames:
      if (v < 160) return std::to_string(option == kFrames ? 1 + v % 4 : v % 4);
      return pick(kOddCounts, v);
    case kStages:
      if (v < 160) return std::to_string(v % 3);
      return pick(kOddStages, v);
    case kFps:
      return pick(kFpsTokens, v);
    case kStream:
      return streamPaths[v % streamPaths.size()];
    default:
      return pick(kLabels, v);
  }
}

std::string printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

void removeWorkspace() {
  const Workspace& w = workspace();
  for (const char* name : {"in0", "in1", "in2", "in3", "--x", "s0", "s1", "stdin", "report-null",
                           "report-csv", "report-plot"}) {
    unlink(wsPath(name).c_str());
  }
  for (const auto& m : w.models) unlink(m.first.c_str());
  rmdir(wsPath("dir").c_str());
  rmdir(w.dir.c_str());
}

// Feeds a pipe in pieces from a thread: each piece once the reader has taken
// the one before, so that the tool's reads come back short.
struct Trickle {
  int fd = -1;  // the pipe's write end
  const std::string* bytes = nullptr;
  size_t piece = 1;
  std::atomic<bool> done{false};  // the run is over
  std::atomic<size_t> written{0};
  std::thread thread;
};

void trickleInto(Trickle* t) {
  const std::string& bytes = *t->bytes;
  size_t at = 0;
  while (at < bytes.size() && !t->done) {
    size_t n = std::min(t->piece, bytes.size() - at);
    if (write(t->fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
    at += n;
    t->written = at;
    for (;;) {
      int unread = 0;
      if (ioctl(t->fd, FIONREAD, &unread) != 0 || unread == 0 || t->done) break;
      sched_yield();
    }
  }
  close(t->fd);
}

struct Run {
  std::vector<std::string> args;
  World world;
  Expected expected;
  std::string out, err;
  int status = 0;
  int opens = 0;
  bool trickle = false;
  size_t stdinOffset = 0;
};

// Behaviour of the comparison line that this oracle does not predict yet,
// so that it checks the rest without a false alarm: streams are read to
// their end and counted, bit rates span the frames a reconstruction holds,
// one failing reconstruction of several is reported in its block while the
// others are measured, a raw input without --size takes a Y4M input's
// layout, an 8-bit raw input that looks 16-bit is refused, and frames that
// match the original best a few frames off are warned of. What they do is
// held by the end-to-end suites (tests/e2e/usability_cli_test.cpp); every
// other outcome of such a case (descriptors, inputs untouched, temporary
// files, a report device kept) is still checked above.
bool unmodelled(const Expected& e, const std::string& err) {
  if (e.kind == Expected::kHelp || e.kind == Expected::kVersion || e.kind == Expected::kUsage) {
    return false;
  }
  if (e.recs > 1 && e.kind == Expected::kFail) return true;
  if (e.kind == Expected::kFail && e.failExact && e.failText == "is empty") return false;
  if (e.streamInput) return true;
  if (e.streams && e.kind == Expected::kOk) return true;
  if (e.kind == Expected::kLateUsage && e.y4mInput && !e.sizeOrFormat) return true;
  if (err.find("little-endian samples") != std::string::npos) return true;
  if (err.find("frames match the original's best") != std::string::npos) return true;
  return false;
}

std::string describeCase(const Run& r) {
  std::string text = "args:";
  for (const std::string& a : r.args) text += " [" + printable(a) + "]";
  text += "\nstandard input: " + std::string(kStdinKindNames[r.world.stdinKind]) +
          (r.trickle ? " fed in pieces" : "") +
          (r.stdinOffset ? " read from offset " + std::to_string(r.stdinOffset) : "") + ", " +
          std::to_string(r.world.stdinBytes.size()) +
          " bytes: " + printable(r.world.stdinBytes.substr(0, 96)) + "\n";
  for (const auto& f : r.world.files) {
    text += f.first + ": " + std::to_string(f.second.size()) +
            " bytes: " + printable(f.second.substr(0, 160)) + "\n";
  }
  const Expected& e = r.expected;
  text += "expected: " + std::string(kKindNames[e.kind]);
  if (!e.usageWhat.empty()) text += " [" + printable(e.usageWhat) + "]";
  if (e.kind == Expected::kFail) {
    text += " naming [" + e.failName + "]: [" + printable(e.failText) + "]";
  }
  text += "\n--- expected stdout\n" + shownReckoning(e.out) + "--- expected stderr\n" +
          e.failWarnings + e.err;
  text += "--- status " + std::to_string(r.status) + ", " + std::to_string(r.opens) +
          " opens\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
  return text;
}

bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A mean as the text report prints it: four decimals.
bool fourDecimals(const std::string& field, double* value) {
  size_t k = field.size() > 0 && field[0] == '-' ? 1 : 0;
  const size_t digits = k;
  while (k < field.size() && field[k] >= '0' && field[k] <= '9') ++k;
  if (k == digits || field.size() != k + 5 || field[k] != '.') return false;
  for (size_t d = k + 1; d < field.size(); ++d) {
    if (field[d] < '0' || field[d] > '9') return false;
  }
  *value = std::strtod(field.c_str(), nullptr);
  return true;
}

// The report against the reckoning, whose metric fields are left open.
bool matchesReckoning(const std::string& actual, const std::string& expected) {
  size_t a = 0;
  for (char c : expected) {
    if (c == kUnitField || c == kScoreField || c == kAnyField) {
      const size_t end = actual.find_first_of("\t\n", a);
      if (end == std::string::npos) return false;
      const std::string field = actual.substr(a, end - a);
      a = end;
      double v = 0;
      if (c == kAnyField && field == "-") continue;
      if (!fourDecimals(field, &v)) return false;
      if (c == kUnitField && !(v >= -1 && v <= 1)) return false;
      if (c == kScoreField && !(v >= 0 && v <= 100)) return false;
      continue;
    }
    if (a >= actual.size() || actual[a] != c) return false;
    ++a;
  }
  return a == actual.size();
}

// With a model file that is a copy of another built-in model, the vmaf row's
// line must be that row's line: same label field, same figures.
bool sameAsRow(const std::string& out, const std::string& row) {
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (startsWith(line, "VMAF\t")) {
      const std::string rest = line.substr(4);
      const size_t partner = out.find("\n" + row + rest + "\n", at);
      const size_t blockEnd = out.find("\n\n", at);
      if (partner == std::string::npos || partner > blockEnd) return false;
    }
    at = end + 1;
  }
  return true;
}

// SSIM's all is the planes' SSIM weighted by their sample counts in every
// frame, so its mean is that of the planes' means: within the rounding of
// the four printed decimals.
bool ssimAllWeighted(const std::string& out, bool labelled, const int64_t samples[3]) {
  size_t at = 0;
  while ((at = out.find("SSIM\t", at)) != std::string::npos) {
    if (at > 0 && out[at - 1] != '\n') {
      at += 5;
      continue;
    }
    const size_t end = out.find('\n', at);
    std::vector<std::string> fields;
    for (size_t f = at; f < end;) {
      size_t tab = out.find('\t', f);
      if (tab == std::string::npos || tab > end) tab = end;
      fields.push_back(out.substr(f, tab - f));
      f = tab + 1;
    }
    at = end;
    const size_t first = labelled ? 2 : 1;
    if (fields.size() != first + 4) continue;
    double v[4];
    bool numbers = true;
    for (int k = 0; k < 4; ++k) numbers &= fourDecimals(fields[first + k], &v[k]);
    if (!numbers) continue;
    const double n = static_cast<double>(samples[0] + samples[1] + samples[2]);
    const double weighted =
        (static_cast<double>(samples[0]) * v[0] + static_cast<double>(samples[1]) * v[1] +
         static_cast<double>(samples[2]) * v[2]) /
        n;
    if (std::fabs(weighted - v[3]) > 1.01e-4) return false;
  }
  return true;
}

struct Outcome {
  int status = 0;
  std::string out, err;
  bool descriptorsKept = true;
};

// Runs the tool once more on the same files, standard input /dev/null (no
// input of such a run is '-').
Outcome runAgain(const std::vector<std::string>& args) {
  Workspace& w = workspace();
  Outcome o;
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0) die("cannot open /dev/null");
  dup2(in, 0);
  close(in);
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::clearerr(stdout);
  resetCapture(w.stdoutFd);
  resetCapture(w.stderrFd);
  const int before = openDescriptorCount();
  if (fchdir(w.dirFd) != 0) die("cannot enter the workspace");
  dup2(w.stderrFd, 2);
  try {
    o.status = runLongOptions(static_cast<int>(store.size()), argv.data());
  } catch (const ExitRequest& request) {
    o.status = request.status;
  }
  std::fflush(stdout);
  dup2(w.savedStderr, 2);
  if (fchdir(w.cwdFd) != 0) die("cannot leave the workspace");
  o.descriptorsKept = openDescriptorCount() == before;
  if (w.savedStdin >= 0) {
    dup2(w.savedStdin, 0);
  } else {
    close(0);
  }
  o.out = readFd(w.stdoutFd);
  o.err = readFd(w.stderrFd);
  return o;
}

// The same command line on another number of threads, and without a model
// file that only repeats the built-in one.
std::vector<std::string> variedRun(const std::vector<std::string>& args, const Settings& s,
                                   ModelKind model) {
  std::vector<std::string> again = args;
  const std::string threads = s.threads == 1 ? "3" : "1";
  if (s.threads > 0) again[s.threadsArg] = s.threadsJoined ? "--threads=" + threads : threads;
  if (model == kModelVmaf) {
    again.erase(again.begin() + static_cast<std::ptrdiff_t>(s.modelArg),
                again.begin() + static_cast<std::ptrdiff_t>(s.modelArg + s.modelWords));
  }
  if (s.threads == 0) again.insert(again.begin() + 1, {"--threads", threads});
  return again;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Workspace& w = workspace();
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/yuvpsnr-long-fuzz-XXXXXX";
    if (mkdtemp(pattern.data())) {
      w.dir = pattern;
      break;
    }
  }
  if (w.dir.empty()) die("cannot make a work directory");
  std::atexit(removeWorkspace);
  mkdir(wsPath("dir").c_str(), 0700);
  // A report on a device is written in place; the node must stay a device.
  w.nullDevice = mknod(wsPath("report-null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                 mknod(wsPath("report-csv").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                 mknod(wsPath("report-plot").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  // The model files: the built-in models as files, and files that are none.
  auto model = [](const char* name) {
    const std::string bytes = readWhole(std::string(YUVPSNR_MODEL_DIR) + "/" + name);
    if (bytes.empty() || bytes[0] != '{') die("cannot read a model of the source tree");
    return bytes;
  };
  const std::string vmaf = model("vmaf_v0.6.1.json");
  size_t end = vmaf.find_last_not_of(" \t\r\n") + 1;  // a prefix of less is not JSON
  std::string noDict = vmaf;
  noDict.replace(noDict.find("\"model_dict\""), 12, "\"model_dicx\"");
  w.models[wsPath("model-vmaf.json")] = {kModelVmaf, vmaf};
  w.models[wsPath("model-neg.json")] = {kModelNeg, model("vmaf_v0.6.1neg.json")};
  w.models[wsPath("model-4k.json")] = {kModel4k, model("vmaf_4k_v0.6.1.json")};
  w.models[wsPath("model-cut1.json")] = {kModelBroken, vmaf.substr(0, 1000)};
  w.models[wsPath("model-cut2.json")] = {kModelBroken, vmaf.substr(0, end - 1)};
  w.models[wsPath("model-cut3.json")] = {kModelBroken, vmaf.substr(0, end / 2)};
  w.models[wsPath("model-empty.json")] = {kModelBroken, ""};
  w.models[wsPath("model-object.json")] = {kModelBroken, "{}\n"};
  w.models[wsPath("model-nodict.json")] = {kModelBroken, noDict};
  w.models[wsPath("model-junk.json")] = {kModelBroken, std::string("\0\xff not JSON", 12)};
  for (const auto& m : w.models) writeWhole(m.first, m.second.bytes);
  w.stdoutFd = memfd_create("yuvpsnr-stdout", MFD_CLOEXEC);
  w.stderrFd = memfd_create("yuvpsnr-stderr", MFD_CLOEXEC);
  w.savedStderr = fcntl(2, F_DUPFD_CLOEXEC, 10);
  w.savedStdin = fcntl(0, F_DUPFD_CLOEXEC, 10);
  w.cwdFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  w.dirFd = open(w.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (w.stdoutFd < 0 || w.stderrFd < 0 || w.savedStderr < 0 || w.cwdFd < 0 || w.dirFd < 0) {
    die("cannot set up the captures");
  }
  // Sanitizer reports must reach the real standard error even mid-run.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(w.savedStderr)));
  std::fflush(stdout);
  dup2(w.stdoutFd, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Workspace& w = workspace();
  Reader in{data, size};
  Run run;
  World& world = run.world;

  const uint8_t filesByte = in.byte();
  const int fileCount = kFileCounts[filesByte & 7];
  world.stdinKind = static_cast<StdinKind>((filesByte >> 3) & 3);
  const bool dashDash = (filesByte >> 5) & 1;
  const bool interleave = (filesByte >> 6) & 1;
  const bool trickle = (filesByte >> 7) != 0 && world.stdinKind == kStdinPipe;
  run.trickle = trickle;
  const bool fileAtOffset = (filesByte >> 7) != 0 && world.stdinKind == kStdinFile;
  const uint8_t itemsByte = in.byte();
  const int itemCount = itemsByte % 10;
  // b >> 7 of the item count: a JSON report on the workspace's device node.
  const bool deviceReport = (itemsByte >> 7) != 0 && w.nullDevice;
  const uint8_t sizeByte = in.byte();
  const uint8_t formatByte = in.byte();
  Base base;
  // Sizes of 1 to 8, four times that, or 32 to 39 (about the 33x33 that
  // VMAF needs).
  const int sizeMode = sizeByte >> 6;
  const int scale = sizeMode == 3 ? 4 : 1;
  const int offset = sizeMode == 2 ? 31 : 0;
  base.layout = layoutOf(&kFormats[formatByte % 16], offset + scale * (1 + (sizeByte & 7)),
                         offset + scale * (1 + ((sizeByte >> 3) & 7)));
  size_t piece = trickle ? 1 + in.byte() % 64 : 0;
  const size_t stdinOffset = fileAtOffset ? 1 + in.byte() * 37u : 0;
  run.stdinOffset = stdinOffset;

  // The stream paths the --stream values pick from; the inputs' paths come
  // later, so they are filled in then.
  std::vector<std::string> models = modelPaths();
  for (const auto& m : workspace().models) world.models[m.first] = m.second.kind;
  std::vector<std::string> streamPaths = {
      wsPath("s0"), wsPath("s0"), wsPath("s1"), wsPath("missing"), wsPath("dir"), "/dev/null",
      "-",          "<org>",      "<rec>"};
  std::vector<uint8_t> itemBytes;
  for (int k = 0; k < itemCount * 2; ++k) itemBytes.push_back(in.byte());
  // Files that agree with the command line follow its last good --size and
  // --pix-fmt.
  for (int k = 0; k < itemCount; ++k) {
    const uint8_t kind = itemBytes[2 * k], v = itemBytes[2 * k + 1];
    if (kind >= 220) continue;
    const int option = kind % kOptionCount;
    if (option != kSize && option != kPixFmt) continue;
    std::string value = optionValue(option, v, base, streamPaths, models);
    if (option == kPixFmt && formatNamed(value)) {
      base.layout = layoutOf(formatNamed(value), base.layout.width, base.layout.height);
    } else if (option == kSize) {
      unsigned width = 0, height = 0;
      char rest = 0;
      if (std::sscanf(value.c_str(), "%ux%u%c", &width, &height, &rest) == 2 && width >= 1 &&
          height >= 1 && width <= 64 && height <= 64) {
        base.layout = layoutOf(base.layout.format, width, height);
      }
    }
  }

  // The files: ORG first, whose frames the others copy.
  std::vector<std::string> filePaths;
  std::vector<uint8_t> placements;
  std::vector<std::string> orgFrames;
  bool stdinTaken = false;
  for (int k = 0; k < fileCount; ++k) {
    const uint8_t kind = in.byte();
    placements.push_back(in.byte());
    std::string path;
    bool hasContent = false;
    if (kind < 176) {
      path = wsPath(("in" + std::to_string(k)).c_str());
      hasContent = true;
    } else if (kind < 208) {
      path = "-";
      hasContent = !stdinTaken;
    } else if (kind < 216) {
      path = wsPath("missing");
    } else if (kind < 224) {
      path = wsPath("dir");
    } else if (kind < 232) {
      path = "/dev/null";
    } else if (kind < 240) {
      path = "--x";
      hasContent = !world.files.count(path);
    } else {
      path = k > 0 ? filePaths[0] : wsPath("in0");
      hasContent = k == 0;
    }
    if (hasContent) {
      std::vector<std::string> frames;
      std::string bytes = makeContent(in, base, orgFrames, &frames);
      if (k == 0) orgFrames = frames;
      if (path == "-") {
        world.stdinBytes = bytes;
        stdinTaken = true;
      } else {
        world.files[path] = bytes;
      }
    }
    filePaths.push_back(path);
  }
  if (!stdinTaken) world.stdinBytes = "unread\n";
  world.files[wsPath("s0")] = std::string(in.u16() % 3000, 's');
  world.files[wsPath("s1")] = std::string(in.u16() % 3000, 't');
  streamPaths[7] = filePaths.empty() ? "-" : filePaths[0];
  streamPaths[8] = filePaths.size() < 2 ? "/dev/null" : filePaths[1];
  models[kModelPathOrg] = filePaths.empty()     ? wsPath("missing")
                          : filePaths[0] == "-" ? wsPath("model-junk.json")
                                                : filePaths[0];

  // The command line.
  std::vector<Item> items;
  for (int k = 0; k < itemCount; ++k) {
    const uint8_t kind = itemBytes[2 * k], v = itemBytes[2 * k + 1];
    Item item;
    if (kind < 220) {
      const int option = kind % kOptionCount;
      const std::string word = std::string("--") + kOptionNames[option];
      const std::string value = optionValue(option, v, base, streamPaths, models);
      if ((kind / kOptionCount) % 4 == 3) {
        item.words = {word + "=" + value};
      } else {
        item.words = {word, value};
      }
    } else if (kind >= 230 && kind < 234 && w.nullDevice) {
      // The CSV or the plot on a device node of its own.
      const bool csv = v % 2 == 0;
      const std::string word = csv ? "--csv" : "--plot-frames";
      const std::string node = wsPath(csv ? "report-csv" : "report-plot");
      item.words = (v / 2) % 2 ? std::vector<std::string>{word + "=" + node}
                               : std::vector<std::string>{word, node};
    } else if (kind < 234) {
      item.words = {pick(kUnknownOptions, v)};
    } else if (kind < 242) {
      item.words = {"--"};
    } else if (kind < 244) {
      item.words = {"--help"};
    } else if (kind < 246) {
      item.words = {"--version"};
    } else if (kind < 250) {
      item.words = {std::string("--") +
                    kOptionNames[v % kOptionCount]};  // its value is what follows
    } else {
      // A flag, now and then with a value it does not take.
      const int use = v % 8;
      const int flag = use < 3 ? kSsimFlag : use < 6 ? kQuietFlag : use - 6;
      item.words = {std::string("--") + kFlagNames[flag]};
      if (use >= 6) item.words[0] += std::string("=") + pick(kFlagValues, v / 8u);
    }
    items.push_back(item);
  }
  if (items.empty() || !startsWith(items[0].words[0], "--"))
    items.insert(items.begin(), Item{{"--"}});
  // Files go after the first item: at the end, or each before the item its
  // placement byte picks.
  std::vector<std::vector<std::string>> slots(items.size() + 1);
  for (size_t k = 0; k < filePaths.size(); ++k) {
    size_t at = interleave ? 1 + placements[k] % items.size() : items.size();
    slots[at].push_back(filePaths[k]);
  }
  run.args = {"yuvpsnr"};
  if (deviceReport) {
    run.args.push_back("--json");
    run.args.push_back(wsPath("report-null"));
  }
  bool dashDone = !dashDash;
  for (size_t k = 0; k <= items.size(); ++k) {
    if (!dashDone && !slots[k].empty()) {
      run.args.push_back("--");
      dashDone = true;
    }
    for (const std::string& f : slots[k]) run.args.push_back(f);
    if (k < items.size()) {
      for (const std::string& word : items[k].words) run.args.push_back(word);
    }
  }

  // Lay out the world.
  struct Written {
    std::string path, bytes;
    struct timespec mtime;
  };
  std::vector<Written> written;
  auto lay = [&](const std::string& path, const std::string& bytes) {
    const std::string full = path[0] == '/' ? path : w.dir + "/" + path;
    writeWhole(full, bytes);
    struct stat info;
    stat(full.c_str(), &info);
    written.push_back({full, bytes, info.st_mtim});
  };
  for (const char* name : {"in0", "in1", "in2", "in3", "--x"}) unlink(wsPath(name).c_str());
  for (const auto& f : world.files) lay(f.first, f.second);
  int pipeEnds[2] = {-1, -1};
  Trickle feed;
  switch (world.stdinKind) {
    case kStdinPipe: {
      if (pipe2(pipeEnds, O_CLOEXEC) != 0) die("cannot make a pipe");
      dup2(pipeEnds[0], 0);
      close(pipeEnds[0]);
      const std::string& bytes = world.stdinBytes;
      if (trickle) {
        // At most 256 pieces, so that a run stays quick.
        feed.piece = std::max(piece, (bytes.size() + 255) / 256);
        feed.fd = pipeEnds[1];
        feed.bytes = &bytes;
        break;  // the feed starts with the run
      }
      if (!bytes.empty() &&
          write(pipeEnds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        die("cannot fill the pipe");
      }
      close(pipeEnds[1]);
      break;
    }
    case kStdinFile: {
      // What was before the offset is no part of the input: the tool reads
      // from where standard input stands, as cat would.
      lay(wsPath("stdin"), std::string(stdinOffset, 'J') + world.stdinBytes);
      int fd = open(wsPath("stdin").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) die("cannot open the standard input file");
      if (lseek(fd, static_cast<off_t>(stdinOffset), SEEK_SET) < 0) die("cannot seek");
      dup2(fd, 0);
      close(fd);
      break;
    }
    case kStdinNull: {
      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      dup2(fd, 0);
      close(fd);
      break;
    }
    case kStdinClosed:
      close(0);
      break;
  }

  run.expected = reckon(run.args, world);
  // YUVPSNR_FUZZ_SHOW=1 shows every run, to see what a seed or a crash does:
  // its case before it starts (a crash inside the tool ends it there), its
  // outcome after.
  static const bool show = std::getenv("YUVPSNR_FUZZ_SHOW") != nullptr;
  if (show) dprintf(w.savedStderr, "=== case\n%s\n", describeCase(run).c_str());

  std::vector<std::string> argStore = run.args;
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::clearerr(stdout);
  resetCapture(w.stdoutFd);
  resetCapture(w.stderrFd);
  // The feed's write end is closed by the time the run is over.
  const int descriptorsBefore = openDescriptorCount() - (trickle ? 1 : 0);
  if (trickle) feed.thread = std::thread(trickleInto, &feed);
  if (fchdir(w.dirFd) != 0) die("cannot enter the workspace");
  dup2(w.stderrFd, 2);
  toolOpens = 0;
  countOpens = true;
  try {
    run.status = runLongOptions(static_cast<int>(argStore.size()), argv.data());
  } catch (const ExitRequest& request) {
    run.status = request.status;
  }
  countOpens = false;
  // A closed standard input is opened on /dev/null before anything else: an
  // open that is no input's, and a descriptor the harness closes below.
  const bool stdinReopened = world.stdinKind == kStdinClosed && fcntl(0, F_GETFD) != -1;
  run.opens = toolOpens - (stdinReopened ? 1 : 0);
  if (feed.thread.joinable()) {
    feed.done = true;
    feed.thread.join();
  }
  // What the process exit would do: flush the output.
  std::fflush(stdout);
  dup2(w.savedStderr, 2);
  if (fchdir(w.cwdFd) != 0) die("cannot leave the workspace");
  const int descriptorsAfter = openDescriptorCount() - (stdinReopened ? 1 : 0);
  // Standard input untouched: all of the pipe still there, the file at 0.
  bool stdinUntouched = true;
  if (world.stdinKind == kStdinPipe) {
    int unread = -1;
    const size_t written = trickle ? feed.written.load() : world.stdinBytes.size();
    stdinUntouched = ioctl(0, FIONREAD, &unread) == 0 && unread == static_cast<int>(written);
  } else if (world.stdinKind == kStdinFile) {
    stdinUntouched = lseek(0, 0, SEEK_CUR) == static_cast<off_t>(stdinOffset);
  }
  if (w.savedStdin >= 0) {
    dup2(w.savedStdin, 0);
  } else {
    close(0);
  }

  run.out = readFd(w.stdoutFd);
  run.err = readFd(w.stderrFd);
  static const Run* current;
  current = &run;
  describeRun = [] { return describeCase(*current); };

  if (show) dprintf(w.savedStderr, "=== run\n%s\n", describeCase(run).c_str());
  check(descriptorsAfter == descriptorsBefore, "descriptor leaked");
  check(world.stdinKind != kStdinClosed || stdinReopened, "closed standard input left closed");
  if (w.nullDevice) {
    for (const char* name : {"report-null", "report-csv", "report-plot"}) {
      struct stat node;
      check(lstat(wsPath(name).c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
                node.st_rdev == makedev(1, 3),
            "a report's device node was replaced");
    }
  }
  if (DIR* d = opendir(w.dir.c_str())) {
    bool temporary = false;
    while (dirent* entry = readdir(d)) temporary |= std::strstr(entry->d_name, ".tmp-") != nullptr;
    closedir(d);
    check(!temporary, "a temporary report was left behind");
  }
  for (const Written& input : written) {
    struct stat info;
    check(stat(input.path.c_str(), &info) == 0 && info.st_mtim.tv_sec == input.mtime.tv_sec &&
              info.st_mtim.tv_nsec == input.mtime.tv_nsec,
          "input modified");
    check(readWhole(input.path) == input.bytes, "input bytes changed");
  }
  check(run.status == 0 || run.status == 1 || run.status == 2, "exit status not 0, 1 or 2");
  const bool readsStdin = std::find(run.args.begin(), run.args.end(), "-") != run.args.end();
  if (!readsStdin) check(stdinUntouched, "standard input read though no input is '-'");

  const Expected& e = run.expected;
  if (e.settings.hasModel) {
    for (const auto& m : w.models)
      check(readWhole(m.first) == m.second.bytes, "model file changed");
  }
  // Every byte the same on another number of threads (which spread the
  // metrics of whole planes, and frames of regular files), and without a
  // model file that only repeats the built-in one. Not for --help and
  // --version, whose settings the model does not read (a --threads added to
  // them could meet one the line has).
  if ((run.status == 0 || run.status == 1) && !readsStdin && e.kind != Expected::kHelp &&
      e.kind != Expected::kVersion) {
    const std::vector<std::string> again = variedRun(run.args, e.settings, e.model);
    const Outcome o = runAgain(again);
    if (o.status != run.status || o.out != run.out || o.err != run.err) {
      std::string shown;
      for (const std::string& a : again) shown += " [" + printable(a) + "]";
      dprintf(w.savedStderr, "--- run again:%s\n--- status %d\n--- stdout\n%s--- stderr\n%s",
              shown.c_str(), o.status, o.out.c_str(), o.err.c_str());
    }
    check(o.descriptorsKept, "descriptor leaked in the run again");
    check(o.status == run.status && o.out == run.out && o.err == run.err,
          "another number of threads (or the built-in model) changed the output");
  }
  if (unmodelled(e, run.err)) return 0;
  const std::string tryHelp = "Try 'yuvpsnr --help'.\n";
  switch (e.kind) {
    case Expected::kHelp:
    case Expected::kVersion:
      check(run.status == 0, "--help or --version did not end with status 0");
      check(run.opens == 0 && stdinUntouched, "--help or --version opened an input");
      check(run.err.empty(), "--help or --version wrote to standard error");
      if (e.kind == Expected::kVersion) {
        check(run.out == "yuvpsnr " YUVPSNR_VERSION "\n", "wrong version text");
      } else {
        check(startsWith(run.out, "Usage: yuvpsnr --OPTION"),
              "help text does not start with usage");
        for (const char* name : kOptionNames) {
          check(contains(run.out, std::string("--") + name), "help text misses an option");
        }
        for (const char* name : kFlagNames) {
          check(contains(run.out, std::string("--") + name), "help text misses an option");
        }
      }
      break;
    case Expected::kUsage:
    case Expected::kLateUsage:
      check(run.status == 2, "command-line error without status 2");
      check(run.out.empty(), "output before a command-line error");
      check(startsWith(run.err, "error: ") && lineCount(run.err) == 2 &&
                run.err.size() > tryHelp.size() &&
                run.err.compare(run.err.size() - tryHelp.size(), tryHelp.size(), tryHelp) == 0,
            "command-line error is not one error line and the hint");
      check(contains(run.err.substr(0, run.err.find('\n')), e.usageWhat),
            "command-line error does not name what is wrong");
      if (e.kind == Expected::kUsage) {
        check(run.opens == 0 && stdinUntouched, "input opened before a command-line error");
      }
      break;
    case Expected::kFail: {
      check(run.status == 1, "failure without status 1");
      check(startsWith(run.err, e.failWarnings), "wrong warnings before a failure");
      const std::string message = run.err.substr(std::min(e.failWarnings.size(), run.err.size()));
      check(lineCount(message) == 1 && message.back() == '\n' && startsWith(message, "error: "),
            "failure message is not one error line");
      const std::string head = e.failGeneral ? "error: " : "error: " + e.failName + ": ";
      check(startsWith(message, head), "failure message names the wrong file");
      const std::string rest = message.substr(std::min(head.size(), message.size()));
      if (e.failExact) {
        check(rest == e.failText + "\n", "wrong failure message");
      } else {
        size_t split = e.failText.find('\x01');
        if (split == std::string::npos) {
          check(contains(rest, e.failText), "failure message misses what is wrong");
        } else {
          check(contains(rest, e.failText.substr(0, split)) &&
                    contains(rest, e.failText.substr(split + 1)),
                "layout refusal misses a description");
        }
      }
      check(run.out == e.out, "wrong lines before a failure");
      break;
    }
    case Expected::kOk:
      check(run.status == 0, "run that must complete did not");
      check(run.opens >= 1, "a completed run opened nothing (is open64 wrapped?)");
      check(matchesReckoning(run.out, e.out), "wrong report");
      check(run.err == e.err, "wrong warnings or RD lines on standard error");
      check(ssimAllWeighted(run.out, !e.settings.labels.empty(), e.planeSamples),
            "SSIM's all is not its planes' mean weighted by their samples");
      if (e.model == kModelNeg && e.settings.wanted[kRowVmaf] && e.settings.wanted[kRowVmafNeg]) {
        check(sameAsRow(run.out, "VMAF-NEG"), "VMAF with the NEG model differs from VMAF-NEG");
      }
      if (e.model == kModel4k && e.settings.wanted[kRowVmaf] && e.settings.wanted[kRowVmaf4k]) {
        check(sameAsRow(run.out, "VMAF-4K"), "VMAF with the 4K model differs from VMAF-4K");
      }
      break;
  }
  return 0;
}
