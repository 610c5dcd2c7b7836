// Report targets end to end: a device, a FIFO or standard output through a
// link is written in place and stays what it was; a link to a file has its
// end replaced and stays a link; a full device fails the run; long names
// still get a temporary; two report names that end in one place are refused.
// Every device node, FIFO and link is made in the test's own directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// Names stay relative to the fixture directory, because that is how they are handed to the tool
// and how they appear in its messages. path() gives the full name for the test's own system calls.
std::string path(const std::string& name) { return fixtureDir() + "/" + name; }

// A file that cannot be opened reads as an empty string, the same as an empty file. Where absence
// matters, the tests ask typeOf() instead.
std::string readFile(const std::string& name) {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names of a directory that a report's temporary file would have.
std::vector<std::string> temporariesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(path(dir).c_str());
  // A directory that cannot be opened gives an empty list, just like one that holds no
  // temporaries.
  if (!handle) return names;
  while (dirent* entry = readdir(handle)) {
    // The mark is looked for anywhere in the name, so a shortened temporary name is found too.
    if (std::string(entry->d_name).find(".tmp-") != std::string::npos) {
      names.push_back(entry->d_name);
    }
  }
  closedir(handle);
  return names;
}

// A fresh directory under the fixture directory.
std::string freshDir(const std::string& name) {
  std::string dir = path(name);
  mkdir(dir.c_str(), 0755);
  // The relative name is returned, not the full one, so a caller can build both tool arguments and
  // path() arguments from it. A parent must be made first: "links" before "links/real".
  return name;
}

// lstat() does not follow links, so a link reports S_IFLNK whatever it points to. No file type has
// the value 0, which therefore stands for a name that cannot be looked up; the tests compare with
// 0u to show that no report was left.
mode_t typeOf(const std::string& name) {
  struct stat info;
  return lstat(path(name).c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

std::string linkOf(const std::string& name) {
  char buffer[4096];
  ssize_t n = readlink(path(name).c_str(), buffer, sizeof buffer);
  // readlink() does not end the text with a null, so the length has to come from its result.
  return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

// Two identical 16x8 yuv420p frames: the text report and its RD line.
const std::string kPair = std::string(384, '\x10');
const std::string kLine = "99.9900\t99.9900\t99.9900\n";
// kLine brings its own newline, so the extra ones make an empty line after the two frame rows and
// another after the RD row. Standard error gets the RD row without that empty line, as kRdLine.
const std::string kText = "0\t" + kLine + "1\t" + kLine + "\nRD\t" + kLine + "\n";
const std::string kRdLine = "RD\t" + kLine;
const std::string kCsvHeader =
    "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv\n";

// One file is both original and reconstruction, so the squared errors are 0. A 16x8 frame takes
// 128 + 32 + 32 = 192 bytes, so the 384 bytes of kPair are two frames. The inputs are appended,
// which keeps the report option and its target at args[0] and args[1] for the failure messages.
std::vector<std::string> compare(std::vector<std::string> reportArgs) {
  reportArgs.insert(reportArgs.end(), {"--size", "16x8", "pair.yuv", "pair.yuv"});
  return reportArgs;
}

class ReportTargets : public testing::Test {
 protected:
  // Written once for the whole suite; the tests share this file and must not change its bytes.
  static void SetUpTestSuite() { writeFixture("pair.yuv", kPair); }
};

TEST_F(ReportTargets, DeviceNodeIsWrittenInPlaceAndStaysADevice) {
  std::string dir = freshDir("dev-null");
  // Device 1, 3 is the null device on Linux. Making a node takes privilege, and without it the
  // test stops here.
  ASSERT_EQ(mknod(path(dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  // Both runs use the same node, so the second also shows that the first left it usable.
  for (const char* option : {"--json", "--csv"}) {
    ToolResult result = runTool(compare({option, dir + "/null"}));
    EXPECT_EQ(result.out, kText) << option;
    EXPECT_EQ(result.err, kRdLine) << option;
    EXPECT_EQ(result.status, 0) << option;
    struct stat info;
    ASSERT_EQ(lstat(path(dir + "/null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << option;
    // The type alone would accept another character device; the number shows it is still this one.
    EXPECT_EQ(info.st_rdev, makedev(1, 3)) << option;
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>()) << option;
  }
}

TEST_F(ReportTargets, FullDeviceFailsTheRun) {
  std::string dir = freshDir("dev-full");
  // Device 1, 7 is Linux's full device: it can be opened, but writes to it fail with "No space
  // left on device".
  ASSERT_EQ(mknod(path(dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {compare({"--json", dir + "/full"}), kText,
       kRdLine + "error: " + dir + "/full: cannot write the report: No space left on device\n"},
      {compare({"--csv", dir + "/full", "--json", dir + "/kept.json"}), kText,
       kRdLine + "error: " + dir + "/full: cannot write the report: No space left on device\n"},
  };
  for (const auto& c : cases) {
    // The text report and the RD line are expected whole even though the run fails, with the error
    // after them. The second case adds a JSON report to an ordinary file, which must not appear
    // when its CSV neighbour fails.
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.out, c.out) << c.args[1];
    EXPECT_EQ(result.err, c.err) << c.args[1];
    EXPECT_EQ(result.status, 1) << c.args[1];
    EXPECT_EQ(typeOf(dir + "/full"), S_IFCHR);
    EXPECT_EQ(typeOf(dir + "/kept.json"), 0u) << "a failed run leaves no report";
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>());
  }
  // --bd-rate's reports go the same way.
  writeFixture(dir + "/a.txt",
               "RD\t100\t30\t40\t40\nRD\t200\t32\t41\t41\nRD\t400\t34\t42\t42\n"
               "RD\t800\t36\t43\t43\n");
  // These rates are nine tenths of those in a.txt at the same PSNR (90 against 100, 720 against
  // 800), so the two curves cover the same quality range and the run gets as far as writing its
  // plot.
  writeFixture(dir + "/b.txt",
               "RD\t90\t30\t40\t40\nRD\t180\t32\t41\t41\nRD\t360\t34\t42\t42\n"
               "RD\t720\t36\t43\t43\n");
  ToolResult bd = runTool({"--bd-rate", "--plot", dir + "/full", dir + "/a.txt", dir + "/b.txt"});
  EXPECT_EQ(bd.err, "error: " + dir + "/full: cannot write the report: No space left on device\n");
  EXPECT_EQ(bd.status, 1);
  EXPECT_EQ(typeOf(dir + "/full"), S_IFCHR);
}

TEST_F(ReportTargets, StandardOutputThroughALinkIsWrittenInPlace) {
  std::string dir = freshDir("stdout-link");
  // /proc/self is resolved by the process that opens it, so the link leads to the tool's standard
  // output and not to the test's.
  ASSERT_EQ(symlink("/proc/self/fd/1", path(dir + "/out").c_str()), 0);
  ToolSetup setup;
  // Opening /proc/self/fd/1 on a regular file would start at an offset of its own, over the text
  // already there. In a pipe the bytes simply follow each other, so the output can be split at the
  // length of kText.
  setup.stdoutToPipe = true;
  ToolResult result = runTool(compare({"--json", dir + "/out"}), setup);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kRdLine);
  // The text report is flushed before the JSON report is closed.
  ASSERT_EQ(result.out.compare(0, kText.size(), kText), 0) << result.out;
  // parse() throws on anything left over after the value, so this also shows that nothing follows
  // the JSON.
  nlohmann::json report = nlohmann::json::parse(result.out.substr(kText.size()));
  EXPECT_EQ(report["comparisons"][0]["frames_compared"], 2);
  EXPECT_EQ(linkOf(dir + "/out"), "/proc/self/fd/1");
  EXPECT_EQ(temporariesIn(dir), std::vector<std::string>());
}

TEST_F(ReportTargets, FifoWithAReaderGetsTheReport) {
  std::string dir = freshDir("fifo");
  ASSERT_EQ(mkfifo(path(dir + "/f.csv").c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for reading blocks until a writer opens it, and the reverse, so the reader
  // needs a thread of its own, started before the tool. Its read ends when the writing end is
  // closed.
  std::thread reader([&] {
    std::ifstream in(path(dir + "/f.csv"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    got = text.str();
  });
  ToolResult result = runTool(compare({"--csv", dir + "/f.csv"}));
  // The thread assigns got, so it may be looked at only after the join.
  reader.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kText);
  // No label was given, hence the empty second field. Zero squared errors show as 99.99 dB.
  EXPECT_EQ(got, kCsvHeader +
                     "pair.yuv,,0,0,0,0,0,99.99,99.99,99.99,99.99\n"
                     "pair.yuv,,1,1,0,0,0,99.99,99.99,99.99,99.99\n");
  EXPECT_EQ(typeOf(dir + "/f.csv"), S_IFIFO);
  EXPECT_EQ(temporariesIn(dir), std::vector<std::string>());

  // A run that fails once the report is written (standard output is a full
  // device) gives the FIFO nothing of it, nor the file beside it its report.
  ASSERT_EQ(mknod(path(dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  // got still holds the first report here, and the assignment replaces it, so the empty string
  // checked below comes from this run. The thread returns only if the tool opens the FIFO even
  // though it sends nothing.
  std::thread failedReader([&] {
    std::ifstream in(path(dir + "/f.csv"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    got = text.str();
  });
  ToolResult failed =
      runTool(compare({"--csv", dir + "/f.csv", "--json", dir + "/r.json"}), path(dir + "/full"));
  failedReader.join();
  EXPECT_EQ(failed.err, kRdLine + "error: cannot write the report to standard output\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(got, "");
  EXPECT_EQ(typeOf(dir + "/r.json"), 0u);
  EXPECT_EQ(temporariesIn(dir), std::vector<std::string>());
}

TEST_F(ReportTargets, LinksAreFollowedAndStay) {
  std::string dir = freshDir("links");
  std::string real = freshDir("links/real");
  writeFixture(real + "/old.csv", "previous\n");
  ASSERT_EQ(symlink("real/old.csv", path(dir + "/to-old").c_str()), 0);
  ASSERT_EQ(symlink("real/new.csv", path(dir + "/dangling").c_str()), 0);
  // Relative targets count from the directory that holds the link, not from the working directory:
  // links/real/chain leads to links/to-old, and that to links/real/old.csv.
  ASSERT_EQ(symlink("../to-old", path(real + "/chain").c_str()), 0);
  const struct {
    const char* link;
    const char* pointsTo;
    // The regular file, relative to dir, in which the report must arrive. For "dangling" it does
    // not exist until the run makes it.
    const char* end;
  } cases[] = {
      {"to-old", "real/old.csv", "real/old.csv"},
      {"dangling", "real/new.csv", "real/new.csv"},
      {"real/chain", "../to-old", "real/old.csv"},
  };
  for (const auto& c : cases) {
    std::string link = dir + "/" + c.link;
    ToolResult result = runTool(compare({"--csv", link}));
    EXPECT_EQ(result.status, 0) << c.link << ": " << result.err;
    EXPECT_EQ(result.out, kText) << c.link;
    EXPECT_EQ(typeOf(link), S_IFLNK) << c.link;
    EXPECT_EQ(linkOf(link), c.pointsTo) << c.link;
    // old.csv began as "previous", so a header at offset 0 shows that the old content was
    // replaced, not added to.
    EXPECT_EQ(readFile(dir + "/" + c.end).compare(0, kCsvHeader.size(), kCsvHeader), 0) << c.link;
    EXPECT_EQ(typeOf(dir + "/" + c.end), S_IFREG) << c.link;
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>()) << c.link;
    // A temporary could be left beside the link or beside the file it leads to, so both
    // directories are searched.
    EXPECT_EQ(temporariesIn(real), std::vector<std::string>()) << c.link;
  }
  // A link to itself has no end, so there is no place for the report and the run must fail.
  ASSERT_EQ(symlink("loop", path(dir + "/loop").c_str()), 0);
  ToolResult loop = runTool(compare({"--json", dir + "/loop"}));
  EXPECT_EQ(loop.err, "error: " + dir +
                          "/loop: cannot create the report beside it: Too many "
                          "levels of symbolic links\n");
  EXPECT_EQ(loop.status, 1);
}

TEST_F(ReportTargets, LongNamesGetAShorterTemporary) {
  std::string dir = freshDir("long");
  for (size_t length : {243u, 244u, 250u, 255u}) {
    // ".json" takes five bytes, so the last component is exactly length bytes: 238 + 5 = 243 for
    // the first. Common Linux file systems allow 255 in a component, which leaves no room to
    // append a temporary's suffix to the longest name.
    std::string name = dir + "/" + std::string(length - 5, 'n') + ".json";
    ToolResult result = runTool(compare({"--json", name}));
    EXPECT_EQ(result.status, 0) << length << ": " << result.err;
    EXPECT_EQ(typeOf(name), S_IFREG) << length;
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>()) << length;
  }
  // One byte over the limit, so the report's own name is impossible and a shorter temporary cannot
  // help.
  std::string tooLong = dir + "/" + std::string(256, 'n');
  ToolResult result = runTool(compare({"--json", tooLong}));
  EXPECT_EQ(result.err, "error: " + tooLong + ": cannot create the report: File name too long\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(temporariesIn(dir), std::vector<std::string>());
}

// Only an unprivileged user meets a directory it may not write.
TEST_F(ReportTargets, ReadOnlyDirectoryFailsBeforeAnythingIsWritten) {
  std::string dir = freshDir("read-only");
  ASSERT_EQ(chmod(path(dir).c_str(), 0555), 0);
  ToolSetup setup;
  // Permission bits do not hold root back, so under root the tool has to run as another user for
  // the directory to be read-only to it.
  if (geteuid() == 0) {
    if (!nobodyCanRunTheTool()) {
      GTEST_SKIP() << "running as root, and user nobody cannot reach " << YUVPSNR_EXE
                   << ": a directory cannot be made read-only for root";
    }
    setup.runAsUid = kNobody;
    // The other user must be able to enter the fixture directory and read the input; otherwise the
    // run could fail for a reason other than the read-only directory.
    ASSERT_EQ(chmod(fixtureDir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("pair.yuv").c_str(), 0644), 0);
  }
  ToolResult result = runTool(compare({"--json", dir + "/r.json"}), setup);
  // Empty output shows that the failure comes before the text report, unlike that of a full
  // device.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: " + dir + "/r.json: cannot create the report beside it: Permission denied\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(typeOf(dir + "/r.json"), 0u);
}

TEST_F(ReportTargets, NamesThatEndInOnePlaceAreRefused) {
  std::string dir = freshDir("one-place");
  // "sub/../x" resolves only if sub exists.
  freshDir("one-place/sub");
  ASSERT_EQ(symlink("x", path(dir + "/to-x").c_str()), 0);
  // No file x is made, so the names have to be matched by where they lead; there is no existing
  // file whose identity could be compared.
  const std::string x = dir + "/x";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {compare({"--json", x, "--csv", dir + "/./x"}),
       "error: --json and --csv name the same file '" + dir + "/./x'\n"},
      {compare({"--json", x, "--csv", dir + "/sub/../x"}),
       "error: --json and --csv name the same file '" + dir + "/sub/../x'\n"},
      {compare({"--csv", x, "--json", dir + "/to-x"}),
       "error: --json and --csv name the same file '" + x + "'\n"},
      {{"--bd-rate", "--json", x, "--plot", dir + "/./x", "a.txt", "b.txt"},
       "error: --json and --plot name the same file, '" + x + "'\n"},
      {{"--bd-rate", "--json", dir + "/sub/../x", "--plot", dir + "/to-x", "a.txt", "b.txt"},
       "error: --json and --plot name the same file, '" + dir + "/sub/../x'\n"},
  };
  for (const auto& c : cases) {
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err + "Try 'yuvpsnr --help'.\n");
    // Status 2 marks a refused command line, against 1 for a run that failed.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(typeOf(x), 0u);
  }
  // Standard input that is a regular file is the original "-" names.
  writeFixture(dir + "/org.yuv", kPair);
  ToolSetup setup;
  // "-" carries no file name, so the clash with --json shows only in the file that standard input
  // is open on.
  setup.stdinPath = path(dir + "/org.yuv");
  ToolResult result =
      runTool({"--json", dir + "/org.yuv", "--size", "16x8", "-", "pair.yuv"}, setup);
  EXPECT_EQ(result.err, "error: --json '" + dir +
                            "/org.yuv' is the original; the report would overwrite it\nTry "
                            "'yuvpsnr --help'.\n");
  EXPECT_EQ(result.status, 2);
  // The refusal must come before the original is touched.
  EXPECT_EQ(readFile(dir + "/org.yuv"), kPair);
}

// Runs the tool in fixtureDir() with the given standard descriptors closed;
// standard output and error, when open, go to .closed-stdout and
// .closed-stderr. Returns the wait status.
int runWithClosed(const std::vector<std::string>& args, std::vector<int> closed) {
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(path(".closed-stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The arguments are relative to the fixture directory. The child leaves by _exit() so that it
    // neither runs the test program's exit handlers nor flushes its copied buffers; 126 and 127
    // keep a failed setup or exec apart from the statuses the tests expect.
    if (err < 0 || chdir(fixtureDir().c_str()) != 0) _exit(126);
    int out = open(path(".closed-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    // This comes last, after the redirections. open() takes the lowest free number, so with {1}
    // closed and 0 open, the next file the tool opens gets descriptor 1, which is the situation
    // under test.
    for (int fd : closed) close(fd);
    // execv() wants writable char pointers. They point into copies, which must not change or go
    // away before the call.
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {const_cast<char*>("yuvpsnr")};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(YUVPSNR_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// With standard output or error closed at start, a report must not take
// descriptor 1 or 2 and receive the text report, the RD line or a message.
TEST_F(ReportTargets, ClosedStandardStreamsAreNotTakenByAReport) {
  std::string dir = freshDir("closed");
  writeFixture(dir + "/a.txt",
               "RD\t100\t30\t40\t40\nRD\t200\t32\t41\t41\nRD\t400\t34\t42\t42\n"
               "RD\t800\t36\t43\t43\n");
  writeFixture(dir + "/b.txt",
               "RD\t90\t30\t40\t40\nRD\t180\t32\t41\t41\nRD\t360\t34\t42\t42\n"
               "RD\t720\t36\t43\t43\n");
  const std::string json = dir + "/r.json", csv = dir + "/r.csv", svg = dir + "/r.svg";
  const struct {
    std::vector<std::string> args;
    std::vector<int> closed;
    std::vector<std::string> reports;
  } cases[] = {
      {compare({"--json", json}), {1}, {json}},
      {compare({"--json", json}), {2}, {json}},
      {compare({"--json", json, "--csv", csv}), {1, 2}, {json, csv}},
      {compare({"--csv", csv}), {0, 1, 2}, {csv}},
      {{"--bd-rate", "--json", json, dir + "/a.txt", dir + "/b.txt"}, {1}, {json}},
      {{"--bd-rate", "--plot", svg, dir + "/a.txt", dir + "/b.txt"}, {1, 2}, {svg}},
  };
  for (const auto& c : cases) {
    std::string what = c.args[0] + " " + c.args[1] + ", closed " + std::to_string(c.closed.size());
    int status = runWithClosed(c.args, c.closed);
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << what;
    for (const std::string& report : c.reports) {
      std::string text = readFile(report);
      // These marks belong to the text reports; finding one here would mean that a report had
      // received what was written to descriptor 1 or 2.
      EXPECT_EQ(text.find("RD\t"), std::string::npos) << what << ": " << report;
      EXPECT_EQ(text.find("BD-rate\tBD-PSNR"), std::string::npos) << what << ": " << report;
      if (report == json) {
        EXPECT_NO_THROW(nlohmann::json::parse(text)) << what;
      } else if (report == csv) {
        EXPECT_EQ(text.compare(0, kCsvHeader.size(), kCsvHeader), 0) << what;
      } else {
        EXPECT_NE(text.find("<svg"), std::string::npos) << what;
      }
      // Later cases use the same names again, so a leftover report could pass for a new one. The
      // last check of this test also needs json to be absent.
      unlink(path(report).c_str());
    }
    // With descriptor 2 closed the file stays empty, and --bd-rate is not held to the RD line, so
    // only comparisons with standard error open are checked.
    bool stderrOpen = std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end();
    if (stderrOpen && c.args[0] != "--bd-rate") {
      EXPECT_EQ(readFile(".closed-stderr"), kRdLine) << what;
    }
  }
  // A closed standard input reads as /dev/null does.
  int status = runWithClosed({"--json", json, "--size", "16x8", "-", "pair.yuv"}, {0});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(".closed-stderr"), "error: standard input: is empty\n");
  EXPECT_EQ(typeOf(json), 0u);
}

}  // namespace
