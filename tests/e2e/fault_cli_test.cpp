// Bad inputs and faults end to end: files that end early, inputs that are not
// files, sizes past every limit, unusual names, inputs that must stay
// untouched and output that must survive an error exit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// Standard output of a one-frame comparison whose only difference is one luma sample off by 1.
const std::string kDiffReport = kOneFrameLine + "\n" + kOneFrameSummary + "\n";
const std::string kPerfect = "\t99.9900\t99.9900\t99.9900\n";

// The message when a frame cannot be read in full after the run has passed its opening checks.
// Frame lines printed before it stay in the output, but no summary follows.
const std::string kReadError = runError("while reading from input file");

// Builds the lines of the first count frames, numbered from 0, for a run where all of them are
// equal. It adds no blank line or summary, because the runs it serves end in an error first.
std::string perfectLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += std::to_string(i) + kPerfect;
  return lines;
}

class Faults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 4x2 frames are 12 bytes: Y 0..7, U 8..9, V 10..11. A tail of 5 bytes
    // ends inside Y, 9 inside U, 11 inside V.
    for (int tail : {0, 5, 9, 11}) {
      // The tail length becomes part of the name: o01+5 is two whole frames and 5 more bytes, 29
      // in all. The digits before the plus are the values given to frames4x2, one per frame, where
      // 0 equals the all-zero files and 1 differs from them.
      const std::string t = std::to_string(tail);
      writeFixture("o01+" + t, frames4x2({0, 1}) + zeros(tail));
      writeFixture("o10+" + t, frames4x2({1, 0}) + zeros(tail));
      writeFixture("o010+" + t, frames4x2({0, 1, 0}) + zeros(tail));
    }
    writeFixture("Z1", zeros(12));
    writeFixture("Z2", zeros(24));
    writeFixture("Z3", zeros(36));
    writeFixture("Y1", frames4x2({1}));
    writeFixture("Y01+7", frames4x2({0, 1}) + zeros(7));
    // The stream for bit rates. With one frame at 25 frames per second, 1000 bytes give 1000 * 8 *
    // 25 / 1000 = 200 kbit/s.
    writeFixture("S", zeros(1000));
    writeFixture("five", zeros(5));
    writeFixture("nine", zeros(9));
    writeFixture("empty", "");
    mkdir((fixtureDir() + "/D").c_str(), 0700);
    mkfifo((fixtureDir() + "/F").c_str(), 0600);
  }
};

// The original runs out mid-run when skip and stages reach past its end; the
// lines already compared stay. The reconstruction is read from its first
// frame and the count comes from the shorter file, so it cannot run out
// mid-run.
TEST_F(Faults, OriginalEndsInsideAFrameItMustSupply) {
  // Both members are text because they are only spliced into case names and file names.
  struct Tail {
    const char* plane;
    const char* bytes;
  };
  // Of the optional arguments the first is the stages and the second the skip; n stages take every
  // 2^n-th frame of the original. In each row with a line expected, the first frame read is the
  // one that differs, so the line also proves which frame was picked. With skip 1 and 1 stage,
  // o010 supplies frame 1 and then needs frame 3, at byte 36, where the tail begins.
  for (const Tail& tail : {Tail{"Y", "5"}, Tail{"U", "9"}, Tail{"V", "11"}}) {
    const std::string t = tail.bytes;
    const std::string in = std::string(" ends inside ") + tail.plane;
    // Declared before the rows and in the same scope, so the pointers taken from these strings
    // stay valid while the cases run.
    const std::string names[] = {"skip 1: second frame" + in, "skip 2: first frame" + in,
                                 "1 stage: second frame" + in,
                                 "skip 1 and 1 stage: second frame" + in};
    const CliCase rows[] = {
        {names[0].c_str(), {"4", "2", "o01+" + t, "Z2", "0", "1"}, kOneFrameLine, kReadError, 255},
        {names[1].c_str(), {"4", "2", "o01+" + t, "Z2", "0", "2"}, "", kReadError, 255},
        {names[2].c_str(), {"4", "2", "o10+" + t, "Z2", "1"}, kOneFrameLine, kReadError, 255},
        {names[3].c_str(), {"4", "2", "o010+" + t, "Z2", "1", "1"}, kOneFrameLine, kReadError, 255},
    };
    for (const CliCase& c : rows) expectRun(c);
  }
  // Here the missing frame starts at the end of the file or beyond it, with no part of it to read.
  // Two stages step by 4, to byte 48 of a 29-byte file. The two extreme cases need offsets past 32
  // bits: 2147483647 * 12 and 2^30 * 12 bytes. The -r in the last one does not alter the error
  // status.
  const CliCase boundaries[] = {
      {"skip 1: the original ends where the frame starts",
       {"4", "2", "o01+0", "Z2", "0", "1"},
       kOneFrameLine,
       kReadError,
       255},
      {"2 stages jump past the end",
       {"4", "2", "o10+5", "Z2", "2"},
       kOneFrameLine,
       kReadError,
       255},
      {"skip far past the end", {"4", "2", "Z2", "Z2", "0", "2147483647"}, "", kReadError, 255},
      {"30 stages jump past the end",
       {"4", "2", "Z2", "Z2", "30", "-r"},
       "0" + kPerfect,
       kReadError,
       255},
  };
  for (const CliCase& c : boundaries) expectRun(c);
}

// The size check needs one whole frame, so 5 or 9 bytes out of 12 get the same message whichever
// plane they end in, and no frame line comes first. An empty file is still a regular file and
// therefore gets this message too.
TEST_F(Faults, FilesEndingInsideTheFirstFrameAreRefused) {
  const CliCase cases[] = {
      {"original ends inside Y",
       {"4", "2", "five", "Z1"},
       "",
       runError("original file is shorter than one frame (12 bytes)"),
       255},
      {"original ends inside U",
       {"4", "2", "nine", "Z1"},
       "",
       runError("original file is shorter than one frame (12 bytes)"),
       255},
      {"reconstruction ends inside Y",
       {"4", "2", "Z1", "five"},
       "",
       runError("reconstructed file is shorter than one frame (12 bytes)"),
       255},
      {"reconstruction ends inside U",
       {"4", "2", "Z1", "nine"},
       "",
       runError("reconstructed file is shorter than one frame (12 bytes)"),
       255},
      {"empty original",
       {"4", "2", "empty", "Z1"},
       "",
       runError("original file is shorter than one frame (12 bytes)"),
       255},
      {"empty reconstruction",
       {"4", "2", "Z1", "empty"},
       "",
       runError("reconstructed file is shorter than one frame (12 bytes)"),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// Only whole frames count, and the smaller count wins: 31 bytes against 24 compare two frames, and
// so do 35 against 24, though the 11 spare bytes are just one short of a third.
TEST_F(Faults, LengthsThatDiffer) {
  const std::string twoLines = "0" + kPerfect + "1\t57.1617\t99.9900\t99.9900\n";
  // The mean of 99.99 and 57.1617, taken before rounding to four decimals.
  const std::string twoSummary = "RD\t78.5759\t99.9900\t99.9900\n";
  const CliCase cases[] = {
      {"original shorter than the reconstruction",
       {"4", "2", "Y1", "Z3"},
       kDiffReport,
       kOneFrameSummary,
       0},
      {"trailing part frame in the reconstruction only",
       {"4", "2", "Z2", "Y01+7"},
       twoLines + "\n" + twoSummary + "\n",
       twoSummary,
       0},
      {"trailing part frame in the original only",
       {"4", "2", "o01+11", "Z2"},
       twoLines + "\n" + twoSummary + "\n",
       twoSummary,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// The stream is the seventh argument and its frame rate the eighth. In the last case both are bad,
// and the expected message fixes the order: the stream is opened before the rate is judged. With
// /dev/null for both inputs, the original is the one named.
TEST_F(Faults, InputsThatAreNotRegularFiles) {
  const CliCase cases[] = {
      {"original is a FIFO",
       {"4", "2", "F", "Z1"},
       "",
       runError("original file is not a regular file"),
       255},
      {"original is /dev/null",
       {"4", "2", "/dev/null", "/dev/null"},
       "",
       runError("original file is not a regular file"),
       255},
      {"reconstruction is a directory",
       {"4", "2", "Z1", "D"},
       "",
       runError("reconstructed file is not a regular file"),
       255},
      {"stream is a FIFO",
       {"4", "2", "Z1", "Y1", "0", "0", "F", "25"},
       "",
       runError("stream is not a regular file"),
       255},
      {"stream is /dev/null",
       {"4", "2", "Z1", "Y1", "0", "0", "/dev/null", "25"},
       "",
       runError("stream is not a regular file"),
       255},
      {"missing stream is reported before a bad frame rate",
       {"4", "2", "Z1", "Y1", "0", "0", "missing", "0"},
       "",
       usageError("Cannot open stream!"),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// A finite frame rate can still give a bit rate, or its fixed-point integer,
// past the range of double: there is no figure to print for it.
TEST_F(Faults, BitRateBeyondTheRangeOfNumbers) {
  // The stream S has 8000 bits for one frame. At 1e308 its rate in kbit/s would be 8e308, above
  // the largest double of about 1.8e308. At 1e304 the rate is 8e304 and still finite, but 10000
  // times that is not. The case with skip 5 would end in a read error if frames were read first,
  // so it pins the rate check ahead of them. An empty stream gives 0 at any finite rate.
  const std::string tooLarge = runError("frames per second too large for a bit rate");
  const CliCase cases[] = {
      {"bit rate itself infinite",
       {"4", "2", "Z1", "Y1", "0", "0", "S", "1e308"},
       "",
       tooLarge,
       255},
      {"bit rate times 10000 infinite",
       {"4", "2", "Z1", "Y1", "0", "0", "S", "1e304"},
       "",
       tooLarge,
       255},
      {"refused before the original runs out",
       {"4", "2", "Z1", "Y1", "0", "5", "S", "1e308"},
       "",
       tooLarge,
       255},
      {"empty stream has a zero rate at any frame rate",
       {"4", "2", "Z1", "Y1", "0", "0", "empty", "1e308"},
       kOneFrameLine + "\nRD\t0.0000\t57.1617\t99.9900\t99.9900\n\n",
       "RD\t0.0000\t57.1617\t99.9900\t99.9900\n",
       0},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// Root reads any file, so as root the tool runs as the unprivileged user
// "nobody".
TEST_F(Faults, InputsWithoutReadPermissionCannotBeOpened) {
  ToolSetup setup;
  if (geteuid() == 0) {
    if (!nobodyCanRunTheTool()) {
      // Skipping is the only honest result here: root would open the files regardless of their
      // mode, and the expected refusals could not occur.
      GTEST_SKIP() << "running as root, and user nobody cannot reach " << YUVPSNR_EXE
                   << ": read permission cannot be taken away";
    }
    setup.runAsUid = kNobody;
    // Search permission for others lets that user reach files here by name without being able to
    // list the directory.
    ASSERT_EQ(chmod(fixtureDir().c_str(), 0711), 0);
  }
  for (const char* name : {"unreadable-org", "unreadable-rec", "unreadable-stream"}) {
    writeFixture(name, zeros(12));
    // The mode is taken away only after the contents are written, since an unprivileged test could
    // not open the file for writing afterwards.
    ASSERT_EQ(chmod((fixtureDir() + "/" + name).c_str(), 0), 0);
  }
  writeFixture("readable", zeros(12));
  // Set outright because a strict umask could leave the file closed to other users, and the wrong
  // input would then be refused.
  ASSERT_EQ(chmod((fixtureDir() + "/readable").c_str(), 0644), 0);
  const CliCase cases[] = {
      {"original",
       {"4", "2", "unreadable-org", "readable"},
       "",
       usageError("Cannot open original file!"),
       255},
      {"reconstruction",
       {"4", "2", "readable", "unreadable-rec"},
       "",
       usageError("Cannot open reconstructed file!"),
       255},
      {"stream",
       {"4", "2", "readable", "readable", "0", "0", "unreadable-stream", "25"},
       "",
       usageError("Cannot open stream!"),
       255},
  };
  // The checks are spelled out because these runs need the setup, which expectRun is not passed.
  for (const CliCase& c : cases) {
    ToolResult result = runTool(c.args, setup);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

// Numbers beyond 32 bits are held at the nearest limit. 4294967300 is 2^32 + 4 and becomes
// 2147483647; with height 2 that is 4294967294 luma bytes and twice 1073741823 for chroma,
// 6442450940 in all. Wrapped to 4 it would have matched the files and given a report. The largest
// size of all, 6917529019051147267 bytes, still fits in a signed 64-bit integer.
TEST_F(Faults, SizesPastEveryLimit) {
  const std::string badStages =
      usageError("Number of temporal downsampling stages must be between 0 and 30!");
  const CliCase cases[] = {
      {"largest width and height: 64-bit frame size",
       {"2147483647", "2147483647", "Z1", "Y1"},
       "",
       runError("original file is shorter than one frame (6917529019051147267 bytes)"),
       255},
      {"width past 32 bits is held at the limit, not wrapped to 4",
       {"4294967300", "2", "Z1", "Y1"},
       "",
       runError("original file is shorter than one frame (6442450940 bytes)"),
       255},
      {"width past 64 bits",
       {"99999999999999999999", "2", "Z1", "Y1"},
       "",
       runError("original file is shorter than one frame (6442450940 bytes)"),
       255},
      {"height below -2^32 is not wrapped to 4",
       {"4", "-4294967292", "Z1", "Y1"},
       "",
       runError("width and height must be greater than 0"),
       255},
      {"smallest width",
       {"-2147483648", "2", "Z1", "Y1"},
       "",
       runError("width and height must be greater than 0"),
       255},
      {"stages past 32 bits are not wrapped to 1",
       {"4", "2", "Z1", "Y1", "4294967297"},
       "",
       badStages,
       255},
      {"skip past 32 bits is not wrapped to 0",
       {"4", "2", "Z1", "Y1", "0", "4294967296"},
       "",
       kReadError,
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(Faults, FrameThatCannotBeAllocated) {
  // A sparse 1.35 GB file holds one 30000x30000 frame; its 900 MB luma plane
  // does not fit in 512 MiB.
  const std::string path = writeFixture("huge", "");
  // The 64-bit first factor matters: 30000 * 30000 * 3 is 2700000000, past a 32-bit int, before
  // the halving. The length must be exactly one frame, or the run would stop at the size check and
  // never reach the allocation.
  ASSERT_EQ(truncate(path.c_str(), int64_t{30000} * 30000 * 3 / 2), 0);
  ToolSetup setup;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves far more address space than that, so its own
  // allocator holds the limit; its warning about the refusal goes to a log.
  setup.environment = {
      "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512:"
      "log_path=" +
      fixtureDir() + "/.asan"};
#else
  // Caps the address space of the tool at 512 MiB, so the luma plane is refused however much
  // memory the machine has.
  setup.addressSpaceLimit = uint64_t{512} << 20;
#endif
  ToolResult result = runTool({"30000", "30000", "huge", "huge"}, setup);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, runError("memory allocation failed"));
  EXPECT_EQ(result.status, 255);
}

// Files are told from options by position: -r is the option only as the last argument, while in
// third place it names the original. Its effect shows in the exit status, 225 where the same
// comparison without it gives 0.
TEST_F(Faults, UnusualFileNames) {
  writeFixture("-r", zeros(12));
  writeFixture("-rec", frames4x2({1}));
  writeFixture("--stream", zeros(1000));
  // A hex escape swallows all hex digits that follow it. These literals work because the next
  // letter, q here and t in the prefix below, is not one; before a letter from a to f the literal
  // would have to be split.
  writeFixture("s\xc3\xa9quence.yuv", zeros(12));
  writeFixture("\xff\xfe.yuv", frames4x2({1}));
  const std::string rated = "RD\t200.0000\t57.1617\t99.9900\t99.9900\n";
  // The prefix argument is printed between RD and the bit rate, with its bytes unchanged.
  const std::string prefixed = "RD\tQualit\xc3\xa4t\t200.0000\t57.1617\t99.9900\t99.9900\n";
  const CliCase cases[] = {
      {"leading dashes", {"4", "2", "-r", "-rec"}, kDiffReport, kOneFrameSummary, 0},
      {"leading dashes, -r last",
       {"4", "2", "-r", "-rec", "-r"},
       kDiffReport,
       kOneFrameSummary,
       225},
      {"stream with leading dashes",
       {"4", "2", "-r", "-rec", "0", "0", "--stream", "25"},
       kOneFrameLine + "\n" + rated + "\n",
       rated,
       0},
      {"UTF-8 and invalid UTF-8 names",
       {"4", "2", "s\xc3\xa9quence.yuv", "\xff\xfe.yuv"},
       kDiffReport,
       kOneFrameSummary,
       0},
      {"non-ASCII prefix",
       {"4", "2", "-r", "-rec", "0", "0", "--stream", "25", "Qualit\xc3\xa4t"},
       kOneFrameLine + "\n" + prefixed + "\n",
       prefixed,
       0},
      {"missing name with a leading dash",
       {"4", "2", "-missing", "-rec"},
       "",
       usageError("Cannot open original file!"),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// Output already written survives the error exit, whatever standard output is.
TEST_F(Faults, OutputBeforeAnErrorIsFlushed) {
  writeFixture("Z600", zeros(600 * 12));
  // Both kinds of output are tried because neither is a terminal, so stdio holds lines back until
  // its buffer fills or is flushed.
  struct Sink {
    const char* name;
    bool pipe;
  };
  for (const Sink& sink : {Sink{"file", false}, Sink{"pipe", true}}) {
    // One line stays in the stdio buffer; 599 lines (15 KB) overflow it.
    for (int lines : {1, 599}) {
      ToolSetup setup;
      setup.stdoutToPipe = sink.pipe;
      // Both files have 600 frames, so the run sets out to compare 600. Skipping 600 - lines
      // leaves just that many in the original: a skip of 599 gives one line and then the read
      // error, a skip of 1 gives 599.
      const std::string skip = std::to_string(600 - lines);
      ToolResult result = runTool({"4", "2", "Z600", "Z600", "0", skip}, setup);
      EXPECT_EQ(result.out, perfectLines(lines)) << sink.name << ", " << lines << " lines";
      EXPECT_EQ(result.err, kReadError) << sink.name;
      EXPECT_EQ(result.status, 255) << sink.name;
    }
  }
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, not an
// error, so a caller for whom that matters must check the contents.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists one directory without descending into others; the entries . and .. are included, which is
// harmless as the sets are only compared with each other. A directory that cannot be opened gives
// an empty set.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) names.insert(entry->d_name);
    closedir(d);
  }
  // The test's own captures and trace.
  for (const char* own : {".stdout", ".stderr", ".trace"}) names.erase(own);
  return names;
}

// The shell returns a nonzero status when it finds no strace, so a missing program reads as false.
bool haveStrace() { return system("strace -V >/dev/null 2>&1") == 0; }

// Every open in the trace of the tool, one per line, that asks for more than
// reading; empty when there is none.
std::string writeOpens(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line, bad;
  for (; std::getline(lines, line);) {
    // This call has no flags to look for: it opens for writing by definition.
    if (line.find("creat(") != std::string::npos) bad += line + "\n";
    if (line.find("open") == std::string::npos) continue;
    for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE"}) {
      if (line.find(flag) != std::string::npos) {
        bad += line + "\n";
        // One match is enough: an open with O_WRONLY|O_CREAT|O_TRUNC is listed once, not three
        // times.
        break;
      }
    }
  }
  return bad;
}

// Four signs are compared around each run: directory listings, modification times, contents and,
// where strace is present, the opens themselves. They complement each other: rewriting the same
// bytes shows in the time, and an attempt to open for writing that fails shows only in the trace.
TEST_F(Faults, InputsAreNeverWritten) {
  // The inputs get a directory of their own, so its listing can be compared apart from the one
  // where the tool runs.
  const std::string dir = fixtureDir() + "/ro";
  mkdir(dir.c_str(), 0755);
  struct Input {
    const char* name;
    std::string bytes;
  };
  const Input inputs[] = {{"org", frames4x2({0, 1, 2}) + zeros(5)},
                          {"rec", frames4x2({3, 4, 5})},
                          {"strm", zeros(100)}};
  struct timespec mtimes[3];
  for (int k = 0; k < 3; ++k) {
    const std::string path = writeFixture(std::string("ro/") + inputs[k].name, inputs[k].bytes);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Taken after the chmod as the baseline for all the runs; changing the mode does not touch the
    // modification time.
    mtimes[k] = info.st_mtim;
  }
  // Every kind of run: reports, a read failure, refusals of each stage.
  const std::vector<std::vector<std::string>> runs = {
      {"4", "2", "ro/org", "ro/rec"},
      {"4", "2", "ro/org", "ro/rec", "1", "0", "ro/strm", "25", "A", "-r"},
      {"4", "2", "ro/org", "ro/rec", "0", "1"},
      {"4", "2", "ro/org", "ro/rec", "31"},
      {"4", "2", "ro/org", "ro/rec", "0", "0", "ro/strm", "nan"},
      {"4", "2", "ro/org", "ro/rec", "0", "0", "ro/strm"},
      {"0", "2", "ro/org", "ro/rec"},
      {"64", "64", "ro/org", "ro/rec"},
      {"4", "2", "ro/org", "ro"},
      {"4", "2", "ro/org"},
  };
  const bool strace = haveStrace();
  const std::string tracePath = fixtureDir() + "/.trace";
  for (const std::vector<std::string>& args : runs) {
    std::string name;
    for (const std::string& arg : args) name += arg + " ";
    // Listed anew for each run, so a stray file is reported with the arguments that produced it.
    const std::set<std::string> before = namesIn(dir), beforeCwd = namesIn(fixtureDir());
    // This first run is untraced; its status is what the traced one must repeat.
    const int status = runTool(args).status;
    if (strace) {
      ToolSetup traced;
      // LeakSanitizer cannot run under ptrace; the sanitizer build would fail.
      const char* asan = std::getenv("ASAN_OPTIONS");
      // Keeps the options already set and adds the new one at the end, where it overrides an
      // earlier setting of the same name. The -E below passes the result to the traced tool only.
      const std::string asanOptions =
          "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
      // The wrapper goes in front of the tool's command line. -f follows child processes as well,
      // and -o keeps the trace out of the tool's standard error.
      traced.wrapper = {
          "strace", "-f",     "-qq", "-E", asanOptions, "-e", "trace=open,openat,openat2,creat",
          "-o",     tracePath};
      // strace exits with the status of the program it ran, so a difference means that tracing
      // changed the run.
      EXPECT_EQ(runTool(args, traced).status, status) << name;
      const std::string trace = readBytes(tracePath);
      // A wrong argument count ends the run before anything is opened.
      if (args.size() >= 4) {
        // Without this check an empty or missing trace would pass the next one, which looks only
        // for forbidden opens.
        EXPECT_NE(trace.find("ro/org"), std::string::npos) << name << ": the trace shows no open";
      }
      EXPECT_EQ(writeOpens(trace), "") << name;
    }
    EXPECT_EQ(namesIn(dir), before) << name << ": files appeared or vanished";
    EXPECT_EQ(namesIn(fixtureDir()), beforeCwd) << name << ": files appeared where the tool runs";
    for (int k = 0; k < 3; ++k) {
      const std::string path = dir + "/" + inputs[k].name;
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mtim.tv_sec, mtimes[k].tv_sec) << name << ": " << path;
      // Whole seconds alone would miss a write made soon after the file was created, so the
      // nanoseconds are compared too.
      EXPECT_EQ(info.st_mtim.tv_nsec, mtimes[k].tv_nsec) << name << ": " << path;
      EXPECT_EQ(readBytes(path), inputs[k].bytes) << name << ": " << path;
    }
  }
  // Placed last so that the other checks have already run on every command line; a failure among
  // them still fails the test.
  if (!strace) GTEST_SKIP() << "strace is not installed: opens were not traced";
}

}  // namespace
