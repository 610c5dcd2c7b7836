// libFuzzer harness for the whole run: the command line after the program
// name, the kinds, lengths and bytes of the original, reconstructed and
// stream files all come from the fuzz input. Every run is checked against an
// independent reckoning of what the tool must print, and for leaks of
// descriptors and writes to its inputs.
//
// Input layout (missing bytes read as 0):
//   [0]      argument count: 5 + b % 7, or a bad count when b >= 240
//   [1] [2]  width and height tokens
//   [3]      file kinds: original b & 7, reconstruction (b >> 3) & 7, stream b >> 6
//   [4..9]   tokens of the optional tail, argv[5] onward
//   [10..15] lengths of the original, reconstruction and stream (little endian)
//   [16..]   bytes of the original, then of the reconstruction; zeros past the end
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/process_exit.h"
#include "classic/comparison_run.h"
#include "classic/run_options.h"
#include "expected_usage.h"

// Declared by hand; the descriptor number travels in the pointer value itself, not as the address
// of an int.
extern "C" void __sanitizer_set_report_fd(void* fd);

namespace {

// Carries the status of a process exit back to the harness.
struct ExitRequest {
  // The value given to exitProcess. A run that ends by this exception must carry -1.
  int status;
};

}  // namespace

// Throws instead of ending the process, so a refused run unwinds to the catch in
// LLVMFuzzerTestOneInput and the same process can go on to the next input. It stands outside the
// unnamed namespace because the tool's code has to link against it.
void exitProcess(int status) { throw ExitRequest{status}; }

namespace {

// Lengths are taken modulo this plus one, so 2048 itself can occur. The largest common size,
// 16x16, has 256 + 2 * 64 = 384 bytes a frame, which leaves room for five whole frames.
constexpr size_t kMaxSequenceBytes = 2048;

enum FileKind { kRegular, kMissing, kDirectory, kFifo, kDevNull };

// Indexed by three bits of the kinds byte. Half the entries are regular, so a quarter of the
// pairings give two regular sequences.
const FileKind kSequenceKinds[8] = {kRegular, kRegular,   kRegular, kRegular,
                                    kMissing, kDirectory, kFifo,    kDevNull};
const FileKind kStreamKinds[4] = {kRegular, kRegular, kMissing, kDevNull};

// Mixes malformed text with values at arithmetic limits. 4294967300 is 2^32 + 4, so a parse cut to
// 32 bits would yield 4; 46341 is the first integer whose square passes 2147483647.
const char* const kSizeTokens[] = {"0",           "-1",         "-8",     "abc",   "",
                                   " 4",          "4x",         "+6",     "0x10",  "2147483647",
                                   "-2147483648", "4294967300", "100000", "65536", "46341",
                                   "3037000500",  "1e3",        "007"};
// 30 is the highest stage count that checkFailure treats as valid and 31 the first it expects to
// be refused.
const char* const kNumberTokens[] = {"-1",          "30",  "31",  "32", "1000000", "2147483647",
                                     "-2147483648", "abc", "-r0", "-R", "1e2",     " 3"};
// With a 1000-byte stream and one frame, 1e300 gives a finite rate too large for fixed() to
// render, while 1e308 makes the rate infinite, which must be refused.
const char* const kFpsTokens[] = {"25",    "30",    "0",     "-1",    "abc",   "nan",
                                  "inf",   "1e400", " 25",   "0x1p4", "0.001", "1e300",
                                  "1e308", "-nan",  "29.97", "1e-310"};
// A prefix with a percent sign would come out changed if it were used as a format string. The one
// with a tab splits into two fields, in the expected text and the output alike.
const char* const kPrefixTokens[] = {"A", "QP32", "", "-r", "%s%n", "a\tb"};

// The table length is deduced from the array, so adding a token needs no other edit, though it
// changes which token an existing fuzz input selects.
template <size_t N>
const char* pick(const char* const (&table)[N], unsigned index) {
  return table[index % N];
}

// Shared by all runs of the process: LLVMFuzzerInitialize fills it once and removeWorkspace
// deletes the directory at exit.
struct Workspace {
  std::string dir;
  int stdoutFd = -1;  // memfd behind standard output
  int stderrFd = -1;  // memfd that stands in for standard error during a run
  // Duplicate of the real standard error, used to restore descriptor 2 after a run and as the
  // target of sanitizer reports.
  int savedStderr = -1;
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// regularName matters only for kRegular; the other kinds share one fixed path each, whichever slot
// asks.
std::string pathOf(FileKind kind, const char* regularName) {
  const std::string& dir = workspace().dir;
  switch (kind) {
    case kRegular:
      return dir + "/" + regularName;
    case kMissing:
      return dir + "/missing";
    case kDirectory:
      return dir + "/dir";
    case kFifo:
      return dir + "/fifo";
    case kDevNull:
      return "/dev/null";
  }
  return "";
}

// For failures of the harness's own setup, as opposed to check(), which reports on the tool. The
// abort makes the fuzzer stop on either.
void die(const char* what) {
  std::fprintf(stderr, "harness: %s\n", what);
  std::abort();
}

// Describes the run under test when an invariant breaks.
std::string (*describeRun)() = nullptr;

void check(bool ok, const char* what) {
  if (ok) return;
  // Puts the real standard error back first, so the message cannot end up in the capture file.
  dup2(workspace().savedStderr, 2);
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what,
               describeRun ? describeRun().c_str() : "");
  std::abort();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  // O_TRUNC matters because the same paths are reused from run to run; without it a shorter input
  // would keep the tail of a longer earlier one.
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
    // pread takes its own offset, so reading starts at the first byte even though the writes left
    // the shared file offset at the end. An error ends the loop just as end of file does.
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

// The count includes ".", ".." and the descriptor opendir itself holds, so three open descriptors
// give 6. Those extras are the same on each call; only the difference between two calls means
// anything.
int openDescriptorCount() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) die("cannot list /proc/self/fd");
  int count = 0;
  while (readdir(d)) ++count;
  closedir(d);
  return count;
}

void resetCapture(int fd) {
  // Both steps are needed: truncating does not move the offset, and a write at the old offset
  // would leave a run of zero bytes before the new output.
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) die("cannot reset a capture");
}

// An input the harness wrote, to be found unchanged after the run.
struct WrittenInput {
  std::string path;
  std::string bytes;
  // Catches a rewrite with identical bytes, which comparing contents would miss.
  struct timespec mtime;
};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Yields 0 past the end without advancing, so an input of any length, even none, describes a
  // full run.
  uint8_t byte() { return at < size ? data[at++] : 0; }
  unsigned u16() {
    // Read in its own statement to fix the order, low byte first: 0x34 then 0x12 gives 0x1234.
    unsigned low = byte();
    return low | (static_cast<unsigned>(byte()) << 8);
  }
};

std::string sizeToken(uint8_t b) {
  // Three quarters of the byte values give a plain size from 1 to 16 (0 gives 1, 17 gives 2), so
  // many runs get as far as comparing frames. The rest index kSizeTokens and wrap around.
  if (b < 192) return std::to_string(1 + b % 16);
  return pick(kSizeTokens, b - 192u);
}

// The report's fixed-point rendering, from its definition: q = floor(0.5 +
// 10000 x), shown as q / 10000 "." q % 10000 with four digits; kUnchecked
// when q is too large to check here.
constexpr char kUnchecked = '\x01';
std::string fixed(double q) {
  // Written as a negated range so that NaN, which fails both comparisons, is also left unchecked,
  // along with negatives and infinity. Below 1e15 the cast to long long cannot overflow.
  if (!(q >= 0 && q < 1e15)) return std::string(1, kUnchecked);
  long long n = static_cast<long long>(q);
  char text[64];
  // The remainder is padded to four digits: 361234 becomes 36.1234 and 300005 becomes 30.0005.
  std::snprintf(text, sizeof text, "%lld.%04lld", n / 10000, n % 10000);
  return text;
}
double quantize(double x) { return std::floor(0.5 + x * 10000.0); }

double planePsnr(const std::string& org, int64_t orgAt, const std::string& rec, int64_t recAt,
                 int64_t samples) {
  // Chroma planes are empty when the width or height is 1. They score 99.99, the same as identical
  // planes, which also avoids dividing by a zero error sum below.
  if (samples == 0) return 99.99;
  double sse = 0;
  for (int64_t k = 0; k < samples; ++k) {
    // Goes through uint8_t because plain char may be signed, and a sample of 255 would then count
    // as -1.
    double d = static_cast<double>(static_cast<uint8_t>(org[orgAt + k])) -
               static_cast<double>(static_cast<uint8_t>(rec[recAt + k]));
    sse += d * d;
  }
  if (sse == 0) return 99.99;
  // 65025 is 255 squared, the peak of an 8-bit sample. Four samples each off by one give sse 4 and
  // 10 * log10(65025), about 48.13.
  return 10.0 * std::log10(static_cast<double>(samples) * 65025.0 / sse);
}

struct Expected {
  std::string lines;  // the frame lines that must be printed
  // Stays false when the original runs out partway; lines then holds the frames before that point.
  bool completes = false;
  std::string summary;  // the RD line, when the run completes
  long long lumaQ = 0;
  // Set before any frame is reckoned, so it is valid even when completes is false. It stays 0
  // outside stream mode.
  double rateQ = 0;  // the bit rate's fixed-point integer
};

// What a run with these options over these files must print.
Expected reckon(const RunOptions& o, const std::string& org, const std::string& rec,
                size_t streamBytes) {
  Expected e;
  // Widened to 64 bits before multiplying, since 100000 x 100000 does not fit in 32. Both must be
  // positive, because the frame size is a divisor below.
  const int64_t w = o.width, h = o.height;
  // Chroma dimensions round down: 5x3 has 15 luma samples and 2 * 1 = 2 in each chroma plane, so a
  // frame is 19 bytes.
  const int64_t ySamples = w * h, cSamples = (w / 2) * (h / 2);
  const int64_t frame = ySamples + 2 * cSamples;
  // Whole frames in the shorter file; a trailing partial frame is dropped. With 19-byte frames,
  // files of 100 and 60 bytes give 3.
  const int64_t count = static_cast<int64_t>(std::min(org.size(), rec.size())) / frame;
  const int64_t step = int64_t{1} << o.stages;
  if (o.streamMode) {
    double span = static_cast<double>(static_cast<uint64_t>(count) << o.stages);
    // Kilobits divided by the seconds the original frames span. For 1000 bytes, 2 frames, 1 stage
    // and 25 fps the span is 4 frames or 0.16 s, so the rate is 8 / 0.16 = 50 and rateQ is 500000.
    e.rateQ = quantize(((static_cast<double>(streamBytes) * 8) / 1000) / (span / o.fps));
  }
  double sumY = 0, sumU = 0, sumV = 0;
  for (int64_t i = 0; i < count; ++i) {
    // Reconstructed frames are consecutive while the original is sampled: with skip 1 and 2
    // stages, frames 0, 1, 2 are compared with original frames 1, 5, 9.
    const int64_t orgIndex = o.skip + i * step;
    // count ignores skip and step, so the original can end early. The lines gathered so far are
    // kept, because the tool must have printed them before its read failed.
    if ((orgIndex + 1) * frame > static_cast<int64_t>(org.size())) return e;
    const int64_t oa = orgIndex * frame, ra = i * frame;
    double y = planePsnr(org, oa, rec, ra, ySamples);
    double u = planePsnr(org, oa + ySamples, rec, ra + ySamples, cSamples);
    double v = planePsnr(org, oa + ySamples + cSamples, rec, ra + ySamples + cSamples, cSamples);
    sumY += y;
    sumU += u;
    sumV += v;
    e.lines += std::to_string(i) + "\t" + fixed(quantize(y)) + "\t" + fixed(quantize(u)) + "\t" +
               fixed(quantize(v)) + "\n";
  }
  e.completes = true;
  const double n = static_cast<double>(count);
  // Averages the unrounded frame values, not the printed ones. The sum is scaled before the
  // division, so the last bit can differ from quantize(sumY / n).
  const double qY = std::floor(0.5 + (sumY * 10000.0) / n);
  const double qU = std::floor(0.5 + (sumU * 10000.0) / n);
  const double qV = std::floor(0.5 + (sumV * 10000.0) / n);
  e.lumaQ = static_cast<long long>(qY);
  e.summary = "RD\t";
  if (o.streamMode) {
    // A null prefix leaves out the whole field, its tab included.
    if (o.strg) e.summary += std::string(o.strg) + "\t";
    e.summary += fixed(e.rateQ) + "\t";
  }
  e.summary += fixed(qY) + "\t" + fixed(qU) + "\t" + fixed(qV) + "\n";
  return e;
}

// Pieces of a report, each field with the tab or newline after it.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\t\n", start);
    // Keeps the separator with its field, so a tab printed where a newline belongs is a mismatch.
    // Every piece holds at least one character, which sameFields relies on when it looks at the
    // first and last.
    end = end == std::string::npos ? text.size() : end + 1;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// Whether piece is a figure "<digits>.<4 digits>" and then its separator.
bool isFigure(const std::string& piece) {
  const size_t n = piece.size();
  // The shortest figure is "0.0000" plus a separator, 7 characters, and the point is always sixth
  // from the end. Which separator follows is left for the caller to compare.
  if (n < 7 || piece[n - 6] != '.') return false;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (k != n - 6 && !std::isdigit(static_cast<unsigned char>(piece[k]))) return false;
  }
  return true;
}

// Matches a report field by field; kUnchecked in the expected text accepts
// any figure there.
bool sameFields(const std::string& expected, const std::string& actual) {
  std::vector<std::string> e = fields(expected), a = fields(actual);
  if (e.size() != a.size()) return false;
  for (size_t k = 0; k < e.size(); ++k) {
    if (e[k] == a[k]) continue;
    if (e[k][0] != kUnchecked || !isFigure(a[k]) || e[k].back() != a[k].back()) return false;
  }
  return true;
}

// The decimal digits a size argument spells, without blanks, sign or leading
// zeros: what a completed run must have compared at.
std::string spelledNumber(const std::string& text) {
  size_t k = text.find_first_not_of(" \t\n\v\f\r");
  if (k == std::string::npos) return "";
  // Only a plus sign is skipped. "-8" therefore yields no digits and cannot match the size of a
  // completed run.
  if (text[k] == '+') ++k;
  // Stops before the last digit, so "007" gives "7" but "0" stays "0".
  while (k + 1 < text.size() && text[k] == '0' &&
         std::isdigit(static_cast<unsigned char>(text[k + 1])))
    ++k;
  size_t end = k;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(k, end - k);
}

// Failures of the run itself end in a blank line; command-line refusals end in the usage text
// instead. checkFailure tells the two apart by that.
std::string runError(const std::string& what) { return "\nERROR: " + what + "!\n\n"; }

// What the classic line refuses as a Y4M file: the first ten bytes are the
// signature.
bool startsAsY4m(const std::string& bytes) { return bytes.compare(0, 10, "YUV4MPEG2 ") == 0; }

const char kY4mRefusal[] =
    " is a Y4M file; compare Y4M files with the long options (yuvpsnr --help)";

struct Case {
  std::vector<std::string> args;  // argv[0] onward
  FileKind orgKind, recKind, streamKind;
  std::string org, rec;
  // Starts as the fuzzed length and is replaced after the run by the size of whatever file the
  // stream argument names.
  size_t streamBytes = 0;
};

// Checks a failed run's messages against what the harness knows to be true.
void checkFailure(const Case& c, const RunOptions& o, const std::string& out,
                  const std::string& err) {
  const std::string usage = kUsage;
  // Compares the tail of the message with the usage text; what precedes it is the specific
  // complaint, if there is one.
  if (err.size() >= usage.size() &&
      err.compare(err.size() - usage.size(), usage.size(), usage) == 0) {
    check(out.empty(), "output before a command-line refusal");
    std::string head = err.substr(0, err.size() - usage.size());
    if (head.empty()) return;
    if (head == "\nERROR: Cannot open original file!\n") {
      check(c.orgKind == kMissing, "original refused though it opens");
    } else if (head == "\nERROR: Cannot open reconstructed file!\n") {
      // Also requires that the original was not missing, which pins the order: the original is
      // opened first and is the one named when both are absent.
      check(c.recKind == kMissing && c.orgKind != kMissing, "reconstruction wrongly refused");
    } else if (head == "\nERROR: Unvalid frames per second!\n") {
      // The negated form counts NaN as a bad rate, since NaN > 0 is false.
      check(o.streamMode && !(o.fps > 0 && std::isfinite(o.fps)), "good frame rate refused");
    } else if (head ==
               "\nERROR: Number of temporal downsampling stages must be between 0 and 30!\n") {
      check(o.stages < 0 || o.stages > 30, "good stage count refused");
    } else if (head == "\nERROR: Number of frames to skip must not be negative!\n") {
      check(o.skip < 0, "good skip refused");
    } else {
      check(head == "\nERROR: Wrong number of argument!\n" ||
                head == "\nERROR: Cannot open stream!\n",
            "unknown command-line message");
    }
    return;
  }
  const int64_t frame = static_cast<int64_t>(o.width) * o.height +
                        2 * static_cast<int64_t>(o.width / 2) * (o.height / 2);
  if (err == runError("while reading from input file")) {
    check(o.width > 0 && o.height > 0, "read with a bad size");
    check(!startsAsY4m(c.org) && !startsAsY4m(c.rec), "Y4M input read as samples");
    Expected e = reckon(o, c.org, c.rec, c.streamBytes);
    // With both files regular and at least a frame long, the read can fail only because skip and
    // step lead past the end of the original.
    check(!e.completes, "read failure in a run that fits its files");
    // An infinite bit rate has to be refused before the first frame is read.
    check(!o.streamMode || std::isfinite(e.rateQ), "read after a bit rate with no figure");
    check(sameFields(e.lines, out), "wrong lines before a read failure");
    return;
  }
  // The remaining refusals must come before any frame line is printed.
  check(out.empty(), "output before a refusal");
  struct stat streamInfo;
  // args[7] is the stream argument and is consulted only in stream mode. It may name any path the
  // tail tokens produced, so the file is examined directly instead of trusting streamKind. Outside
  // stream mode the condition counts as met.
  const bool streamRegular =
      !o.streamMode || (stat(c.args[7].c_str(), &streamInfo) == 0 && S_ISREG(streamInfo.st_mode));
  // The Y4M refusal comes after the size and not-a-regular-file checks and
  // before the shorter-than-one-frame ones.
  const bool y4mRefused = startsAsY4m(c.org) || startsAsY4m(c.rec);
  if (err == runError(std::string("original file") + kY4mRefusal)) {
    check(o.width > 0 && o.height > 0 && c.orgKind == kRegular && c.recKind == kRegular &&
              streamRegular && startsAsY4m(c.org),
          "original refused as Y4M out of turn");
    return;
  }
  if (err == runError(std::string("reconstructed file") + kY4mRefusal)) {
    // Requires that the original lacks the signature: when both files carry it, the original must
    // be the one refused.
    check(o.width > 0 && o.height > 0 && c.orgKind == kRegular && c.recKind == kRegular &&
              streamRegular && !startsAsY4m(c.org) && startsAsY4m(c.rec),
          "reconstruction refused as Y4M out of turn");
    return;
  }
  if (err == runError("width and height must be greater than 0")) {
    check(o.width <= 0 || o.height <= 0, "good size refused");
  } else if (err == runError("original file is not a regular file")) {
    check(c.orgKind != kRegular, "regular original refused");
  } else if (err == runError("reconstructed file is not a regular file")) {
    check(c.recKind != kRegular, "regular reconstruction refused");
  } else if (err == runError("stream is not a regular file")) {
    check(o.streamMode && !streamRegular, "regular stream refused");
  } else if (err == runError("frames per second too large for a bit rate")) {
    Expected e = reckon(o, c.org, c.rec, c.streamBytes);
    check(o.streamMode && !std::isfinite(e.rateQ), "bit rate refused that has a figure");
    check(!y4mRefused, "Y4M input not refused");
  } else if (err == runError("original file is shorter than one frame (" + std::to_string(frame) +
                             " bytes)")) {
    // The harness empties org for irregular kinds, so its size is that of the file actually laid
    // down.
    check(static_cast<int64_t>(c.org.size()) < frame, "long enough original refused");
    check(!y4mRefused, "Y4M input not refused");
  } else if (err == runError("reconstructed file is shorter than one frame (" +
                             std::to_string(frame) + " bytes)")) {
    check(static_cast<int64_t>(c.rec.size()) < frame, "long enough reconstruction refused");
    check(!y4mRefused, "Y4M input not refused");
  } else {
    // Any text not matched above ends here, so a new or reworded message in the tool needs its own
    // branch.
    check(false, "unexpected failure message");
  }
}

// Kinds appear as their enum positions, from 0 for kRegular to 4 for kDevNull.
std::string describe(const Case& c, const std::string& out, const std::string& err, int status) {
  std::string text = "args:";
  for (const std::string& a : c.args) text += " [" + a + "]";
  text += "\norg " + std::to_string(c.org.size()) + " bytes, rec " + std::to_string(c.rec.size()) +
          " bytes, stream " + std::to_string(c.streamBytes) + " bytes; kinds " +
          std::to_string(c.orgKind) + " " + std::to_string(c.recKind) + " " +
          std::to_string(c.streamKind) + "\nstatus " + std::to_string(status) + "\n--- stdout\n" +
          out + "--- stderr\n" + err;
  return text;
}

void removeWorkspace() {
  const std::string& dir = workspace().dir;
  // Names never created just make unlink fail, which is ignored. The directory must be emptied
  // before the last rmdir can succeed.
  for (const char* name : {"org", "rec", "stream", "fifo"}) unlink((dir + "/" + name).c_str());
  rmdir((dir + "/dir").c_str());
  rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Workspace& w = workspace();
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/yuvpsnr-fuzz-XXXXXX";
    // mkdtemp writes the generated name over the X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data())) {
      w.dir = pattern;
      break;
    }
  }
  if (w.dir.empty()) die("cannot make a work directory");
  // Registered after the workspace object was constructed, so it runs before that object is
  // destroyed and can still read dir.
  std::atexit(removeWorkspace);
  mkdir((w.dir + "/dir").c_str(), 0700);
  mkfifo((w.dir + "/fifo").c_str(), 0600);
  w.stdoutFd = memfd_create("yuvpsnr-stdout", MFD_CLOEXEC);
  w.stderrFd = memfd_create("yuvpsnr-stderr", MFD_CLOEXEC);
  // Asks for a number of at least 10, clear of the low descriptors.
  w.savedStderr = fcntl(2, F_DUPFD_CLOEXEC, 10);
  if (w.stdoutFd < 0 || w.stderrFd < 0 || w.savedStderr < 0) die("cannot set up the captures");
  // Sanitizer reports must reach the real standard error even mid-run.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(w.savedStderr)));
  // Sends text buffered so far to the real standard output before descriptor 1 is switched. Unlike
  // descriptor 2, it stays on its capture for the life of the process.
  std::fflush(stdout);
  dup2(w.stdoutFd, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Workspace& w = workspace();
  Reader in{data, size};
  Case c;

  const uint8_t countByte = in.byte();
  const uint8_t wByte = in.byte(), hByte = in.byte(), kinds = in.byte();
  uint8_t tail[6];
  for (uint8_t& t : tail) t = in.byte();
  const size_t orgLen = in.u16() % (kMaxSequenceBytes + 1);
  const size_t recLen = in.u16() % (kMaxSequenceBytes + 1);
  c.streamBytes = in.u16();
  for (size_t k = 0; k < orgLen; ++k) c.org += static_cast<char>(in.byte());
  for (size_t k = 0; k < recLen; ++k) c.rec += static_cast<char>(in.byte());

  // For example, 0x65 gives 5 (directory) for the original, 4 (missing) for the reconstruction and
  // 1 (regular) for the stream.
  c.orgKind = kSequenceKinds[kinds & 7];
  c.recKind = kSequenceKinds[(kinds >> 3) & 7];
  c.streamKind = kStreamKinds[kinds >> 6];
  const std::string orgPath = pathOf(c.orgKind, "org");
  const std::string recPath = pathOf(c.recKind, "rec");
  const std::string streamPath = pathOf(c.streamKind, "stream");

  std::vector<WrittenInput> written;
  // Writes only regular inputs and records the modification time right after writing, as the
  // baseline for the check after the run.
  auto lay = [&](FileKind kind, const std::string& path, const std::string& bytes) {
    if (kind != kRegular) return;
    writeWhole(path, bytes);
    struct stat info;
    stat(path.c_str(), &info);
    written.push_back({path, bytes, info.st_mtim});
  };
  lay(c.orgKind, orgPath, c.org);
  lay(c.recKind, recPath, c.rec);
  lay(c.streamKind, streamPath, std::string(c.streamBytes, 'x'));
  // The bytes of an irregular kind never reached a file, so they must not count towards lengths or
  // signatures in the later checks.
  if (c.orgKind != kRegular) c.org.clear();
  if (c.recKind != kRegular) c.rec.clear();

  int argc = 5 + countByte % 7;
  // Odd bytes give 0 to 4 arguments and even ones 12: 241 gives 1, 240 gives 12. Other bytes give
  // 5 to 11.
  if (countByte >= 240) argc = countByte % 2 ? countByte % 5 : 12;
  c.args = {"yuvpsnr", sizeToken(wByte), sizeToken(hByte), orgPath, recPath};
  for (int k = 0; static_cast<int>(c.args.size()) < argc; ++k) {
    // Six tokens cover argv[5] to argv[10]; with 12 arguments the seventh reuses the first.
    const uint8_t b = tail[k % 6];
    // The low three bits choose the sort of token and the upper five the entry: 42 gives case 2
    // and sub 5, which is "2147483647".
    const unsigned sub = b / 8u;
    switch (b % 8) {
      case 0:
        c.args.push_back("-r");
        break;
      case 1:
        c.args.push_back(std::to_string(sub % 8));
        break;
      case 2:
        c.args.push_back(pick(kNumberTokens, sub));
        break;
      case 3:
        c.args.push_back(streamPath);
        break;
      case 4:
        c.args.push_back(pick(kFpsTokens, sub));
        break;
      case 5:
        c.args.push_back(pick(kPrefixTokens, sub));
        break;
      case 6:
        c.args.push_back(w.dir + "/missing");
        break;
      default:
        c.args.push_back(orgPath);
        break;
    }
  }
  // Cuts the five fixed arguments down when the count is below 5.
  c.args.resize(argc);
  std::vector<char*> argv;
  // The pointers refer to the strings' own storage, so c.args must not change from here until the
  // run is released.
  for (std::string& a : c.args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::clearerr(stdout);
  resetCapture(w.stdoutFd);
  resetCapture(w.stderrFd);
  const int descriptorsBefore = openDescriptorCount();

  // Declared outside the try block so that it survives an exception. The checks below read its
  // fields after releaseRun, which must therefore leave them readable.
  RunOptions options;
  int status = 0;
  bool exited = false;
  dup2(w.stderrFd, 2);
  try {
    status = runComparison(argc, argv.data(), options);
  } catch (const ExitRequest& request) {
    status = request.status;
    exited = true;
  }
  // What the process exit would do: flush the output, release the run.
  std::fflush(stdout);
  // Restored before any check, and before the captured text is read back.
  dup2(w.savedStderr, 2);
  releaseRun(options);

  const std::string out = readFd(w.stdoutFd);
  const std::string err = readFd(w.stderrFd);
  // The stream slot may name any of the files.
  struct stat streamInfo;
  if (options.streamMode && stat(c.args[7].c_str(), &streamInfo) == 0) {
    c.streamBytes = static_cast<size_t>(streamInfo.st_size);
  }
  // A lambda with captures cannot become a plain function pointer, so the run is reached through
  // statics. They point at locals of this call and are set again in each run before its first
  // check.
  static const Case* runCase;
  static const std::string *runOut, *runErr;
  static int runStatus;
  runCase = &c;
  runOut = &out;
  runErr = &err;
  runStatus = status;
  describeRun = [] { return describe(*runCase, *runOut, *runErr, runStatus); };

  check(openDescriptorCount() == descriptorsBefore, "descriptor leaked");
  for (const WrittenInput& input : written) {
    struct stat info;
    // Only reads follow the baseline, and reading does not alter the modification time, so any
    // difference comes from a write.
    check(stat(input.path.c_str(), &info) == 0 && info.st_mtim.tv_sec == input.mtime.tv_sec &&
              info.st_mtim.tv_nsec == input.mtime.tv_nsec,
          "input modified");
    check(readWhole(input.path) == input.bytes, "input bytes changed");
  }

  if (exited) {
    check(status == -1, "failure status is not -1");
    checkFailure(c, options, out, err);
    return 0;
  }
  // Completed: everything the report holds must be right.
  check(c.orgKind == kRegular && c.recKind == kRegular, "run over an irregular input");
  check(!startsAsY4m(c.org) && !startsAsY4m(c.rec), "run over a Y4M input");
  check(options.width > 0 && options.height > 0, "run with a bad size");
  // Compares digits as text, so a size that overflowed while being parsed is caught: 4294967300
  // taken as 4 would not match.
  check(spelledNumber(c.args[1]) == std::to_string(options.width) &&
            spelledNumber(c.args[2]) == std::to_string(options.height),
        "run at a size the command line does not give");
  Expected e = reckon(options, c.org, c.rec, c.streamBytes);
  check(e.completes, "run completed past the end of the original");
  // Standard output holds the frame lines, a blank line, the summary and another blank line;
  // standard error gets the summary alone.
  check(sameFields(e.lines + "\n" + e.summary + "\n", out), "wrong report");
  check(sameFields(e.summary, err), "wrong summary on standard error");
  // When asked for, the status is the mean luma figure in ten-thousandths: 36.1234 gives 361234.
  check(status == (options.returnLuma ? e.lumaQ : 0), "wrong exit status");
  return 0;
}
