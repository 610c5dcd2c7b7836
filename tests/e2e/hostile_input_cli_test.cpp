// Hostile input end to end: bytes that are not UTF-8 in names and labels,
// bytes from inside files in messages, streams that would hold the run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

std::string readFile(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> temporaries() {
  std::vector<std::string> names;
  DIR* dir = opendir(fixtureDir().c_str());
  while (dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).find(".tmp-") != std::string::npos) {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kLine = "99.9900\t99.9900\t99.9900\n";

class HostileInput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeFixture("pair.yuv", std::string(384, '\x10'));
    writeFixture("rec\xFF.yuv", std::string(384, '\x10'));
    writeFixture("s\xFE.264", std::string(100, 's'));
  }
};

// JSON strings must be UTF-8: such bytes become U+FFFD there, and in the CSV
// too, so that both reports name an input alike. The text report and the
// messages keep the bytes as given.
TEST_F(HostileInput, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  ToolResult result =
      runTool({"--json", "u.json", "--csv", "u.csv", "--label", "\xFF\xE2\x82", "--stream",
               "s\xFE.264", "--fps", "25", "--size", "16x8", "pair.yuv", "rec\xFF.yuv"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "0\t" + kLine + "1\t" + kLine + "\nRD\t\xFF\xE2\x82\t10.0000\t" + kLine + "\n");
  EXPECT_EQ(result.err, "RD\t\xFF\xE2\x82\t10.0000\t" + kLine);
  nlohmann::json report = nlohmann::json::parse(readFile("u.json"));
  const nlohmann::json& comparison = report["comparisons"][0];
  EXPECT_EQ(comparison["path"], "rec" + kFffd + ".yuv");
  EXPECT_EQ(comparison["label"], kFffd + kFffd);
  EXPECT_EQ(comparison["stream"]["path"], "s" + kFffd + ".264");
  std::string prefix = "rec" + kFffd + ".yuv," + kFffd + kFffd + ",";
  std::string csv = readFile("u.csv");
  EXPECT_EQ(csv.substr(csv.find('\n') + 1), prefix + "0,0,0,0,0,99.99,99.99,99.99,99.99\n" +
                                                prefix + "1,1,0,0,0,99.99,99.99,99.99,99.99\n");
  EXPECT_EQ(temporaries(), std::vector<std::string>());

  ToolResult original = runTool({"--json", "o.json", "--size", "16x8", "rec\xFF.yuv", "pair.yuv"});
  EXPECT_EQ(original.status, 0) << original.err;
  EXPECT_EQ(nlohmann::json::parse(readFile("o.json"))["original"]["path"], "rec" + kFffd + ".yuv");
}

// What a file holds reaches a message with its control characters escaped,
// as a file name's are: no terminal sequence, no NUL that cuts it short.
TEST_F(HostileInput, BytesFromInsideFilesAreEscapedInMessages) {
  const std::string kColours =
      " is not one this tool reads (C420jpeg, C422, C444, Cmono, C420p10, C444p16, Cmono12, ...)\n";
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"hostile-esc.y4m",
       "YUV4MPEG2 W16 H8 C\033[2J\n",
       {"--", "hostile-esc.y4m", "hostile-esc.y4m"},
       "error: hostile-esc.y4m: Y4M header: colour space 'C\\x1b[2J'" + kColours},
      {"hostile-nul.y4m",
       std::string("YUV4MPEG2 W16 H8 C\0x\n", 21),
       {"--", "hostile-nul.y4m", "hostile-nul.y4m"},
       "error: hostile-nul.y4m: Y4M header: colour space 'C\\x00x'" + kColours},
      {"hostile-cr.y4m",
       "YUV4MPEG2 W16 H8 F\r1:1\n",
       {"--", "hostile-cr.y4m", "hostile-cr.y4m"},
       "error: hostile-cr.y4m: Y4M header: frame rate 'F\\r1:1' is not of the form Fnum:den\n"},
      {"hostile-rd.txt",
       "RD\tlabel\t\033[2J\t30\t40\t40\n",
       {"--bd-rate", "hostile-rd.txt", "hostile-rd.txt"},
       "error: hostile-rd.txt: line 1: R, '\\x1b[2J', is not a number\n"},
  };
  for (const auto& c : cases) {
    writeFixture(c.name, c.bytes);
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
  }
}

// A stream that is not a regular file is refused before it is opened: a FIFO
// with no writer would otherwise hold the run. The timeout only bounds a
// tool that hangs.
TEST_F(HostileInput, StreamThatIsAFifoIsRefusedUnopened) {
  ASSERT_EQ(mkfifo((fixtureDir() + "/hostile-stream.fifo").c_str(), 0600), 0);
  ToolSetup setup;
  setup.wrapper = {"timeout", "60"};
  ToolResult result = runTool(
      {"--stream", "hostile-stream.fifo", "--fps", "25", "--size", "16x8", "pair.yuv", "pair.yuv"},
      setup);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: hostile-stream.fifo: is not a regular file; a stream's size gives its bit "
            "rate\n");
  EXPECT_EQ(result.status, 1);
}

// The README's "Hostile input" decisions, each as the tool now behaves.
TEST_F(HostileInput, DebatableCasesAsDecided) {
  const std::string frame = "FRAME\n" + std::string(192, '\x10');
  writeFixture("hostile-twice.y4m", "YUV4MPEG2 W8 H8 W16 F25:1\n" + frame);
  writeFixture("hostile-rate.y4m", "YUV4MPEG2 W16 H8 F12345678901234567890123:1\n" + frame);
  writeFixture("hostile-frame.y4m",
               "YUV4MPEG2 W16 H8\nFRAME " + std::string(5000, 'x') + "\n" + std::string(192, 0));
  ASSERT_EQ(symlink("/proc/self/fd/1", (fixtureDir() + "/hostile-stdout").c_str()), 0);
  const std::string kTry = "Try 'yuvpsnr --help'.\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"a tag given twice: the last wins, as FFmpeg reads it",
       {"--", "hostile-twice.y4m", "hostile-twice.y4m"},
       "0\t" + kLine + "\nRD\t" + kLine + "\n",
       "RD\t" + kLine,
       0},
      {"a frame rate past 18 digits",
       {"--", "hostile-rate.y4m", "hostile-rate.y4m"},
       "",
       "error: hostile-rate.y4m: Y4M header: frame rate 'F12345678901234567890123:1' has a number "
       "of more than 18 digits\n",
       1},
      {"a FRAME line over 4 KB",
       {"--", "hostile-frame.y4m", "hostile-frame.y4m"},
       "",
       "error: hostile-frame.y4m: frame 0 has a FRAME line with no end in its first 4096 bytes\n",
       1},
      {"a hexadecimal frame rate",
       {"--fps", "0x19", "--size", "16x8", "pair.yuv", "pair.yuv"},
       "",
       "error: --fps needs a positive number or a ratio such as 30000/1001, not '0x19'\n" + kTry,
       2},
      {"a hexadecimal ratio",
       {"--fps", "25/0x1", "--size", "16x8", "pair.yuv", "pair.yuv"},
       "",
       "error: --fps needs a positive number or a ratio such as 30000/1001, not '25/0x1'\n" + kTry,
       2},
      {"standard output, a regular file, through a link",
       {"--json", "hostile-stdout", "--size", "16x8", "pair.yuv", "pair.yuv"},
       "",
       "error: --json 'hostile-stdout' is the file that standard output writes to; the report "
       "would overwrite it\n" +
           kTry,
       2},
      {"standard error's file named as a report",
       {"--csv", ".stderr", "--size", "16x8", "pair.yuv", "pair.yuv"},
       "",
       "error: --csv '.stderr' is the file that standard error writes to; the report would "
       "overwrite it\n" +
           kTry,
       2},
      {"--bd-rate: standard output's file",
       {"--bd-rate", "--plot", ".stdout", "a.txt", "b.txt"},
       "",
       "error: --plot '.stdout' is the file that standard output writes to; the report would "
       "overwrite it\n" +
           kTry,
       2},
  };
  for (const auto& c : cases) {
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

// A reconstruction cut inside its page while the tool waits for the next
// frame of a FIFO original: the frames it held are reported, the first one
// it no longer holds ends the run as a read error, and no line, row or report
// is written for it (a mapping would read that frame as zeros, no fault).
TEST_F(HostileInput, FileCutWhileTheRunWaitsPrintsNoLineFromMissingBytes) {
  const std::string dir = fixtureDir() + "/hostile-cut";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const size_t frameBytes = 192;
  writeFixture("hostile-cut/rec.yuv", std::string(20 * frameBytes, '\x10'));
  ASSERT_EQ(mkfifo((dir + "/org.fifo").c_str(), 0600), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open((dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execl(YUVPSNR_EXE, "yuvpsnr", "--csv", "r.csv", "--json", "r.json", "--size", "16x8",
          "org.fifo", "rec.yuv", static_cast<char*>(nullptr));
    _exit(127);
  }
  int fifo = open((dir + "/org.fifo").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  const std::string five(5 * frameBytes, '\x10');
  ASSERT_EQ(write(fifo, five.data(), five.size()), static_cast<ssize_t>(five.size()));
  // The reports are opened after the inputs: once they exist, the tool has
  // the reconstruction's size. A bounded wait, so that a tool that never
  // gets there fails the test rather than hangs it.
  auto reportsOpen = [&] {
    size_t found = 0;
    DIR* handle = opendir(dir.c_str());
    while (dirent* entry = readdir(handle)) {
      found += std::string(entry->d_name).find(".tmp-") != std::string::npos;
    }
    closedir(handle);
    return found == 2;
  };
  for (int i = 0; i < 2000 && !reportsOpen(); ++i) usleep(5000);
  EXPECT_TRUE(reportsOpen());
  // Inside frame 5 and inside the first page.
  ASSERT_EQ(truncate((dir + "/rec.yuv").c_str(), 5 * frameBytes + 96), 0);
  const std::string rest(15 * frameBytes, '\x10');
  // The tool may stop reading at the cut: the rest goes in until it does.
  signal(SIGPIPE, SIG_IGN);
  (void)!write(fifo, rest.data(), rest.size());
  signal(SIGPIPE, SIG_DFL);
  close(fifo);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string expected;
  for (int f = 0; f < 5; ++f) expected += std::to_string(f) + "\t" + kLine;
  EXPECT_EQ(readFile("hostile-cut/.stdout"), expected);
  EXPECT_EQ(readFile("hostile-cut/.stderr"),
            "error: rec.yuv: was cut short while it was read: it held 3840 bytes when opened\n");
  EXPECT_FALSE(reportsOpen());
  struct stat info;
  EXPECT_NE(stat((dir + "/r.csv").c_str(), &info), 0);
  EXPECT_NE(stat((dir + "/r.json").c_str(), &info), 0);
}

}  // namespace
