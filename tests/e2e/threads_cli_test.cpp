// Frames measured side by side: every run of regular files prints, writes
// and ends exactly as on one thread, whatever the number of threads (their
// frames are taken by several workers once there are two threads or more),
// at the inputs' ends, with skip, stages and a frame limit, with Y4M frame
// lines, several reconstructions, a reconstruction that fails in the middle
// of the run, damage met in a frame line, and on the classic line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return names;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// What a run leaves: its output, status and the reports it wrote (absent
// ones as empty).
struct Outcome {
  ToolResult result;
  std::string json, csv;
};

Outcome runWithThreads(const std::vector<std::string>& args, int threads) {
  const std::string dir = fixtureDir();
  unlink((dir + "/t.json").c_str());
  unlink((dir + "/t.csv").c_str());
  ToolSetup setup;
  setup.environment = {"YUVPSNR_THREADS=" + std::to_string(threads)};
  Outcome outcome;
  outcome.result = runTool(args, setup);
  outcome.json = readFile(dir + "/t.json");
  outcome.csv = readFile(dir + "/t.csv");
  return outcome;
}

size_t countLines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class FrameWorkers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 101 frames: odd against every number of threads tried, and more than
    // a batch of frames for two threads.
    const Sequence org = makeSequence(formatNamed("yuv420p"), 32, 16, 101, 7);
    writeFixture("th-org.yuv", rawBytes(org));
    writeFixture("th-rec1.yuv", rawBytes(distort(org, 11)));
    writeFixture("th-rec2.yuv", rawBytes(distort(org, 12)));
    // Shorter, and ending inside a frame.
    std::string shortRec = rawBytes(distort(org, 13));
    shortRec.resize(shortRec.size() / 101 * 80 + 100);
    writeFixture("th-rec3.yuv", shortRec);
    // 10-bit Y4M, frame lines of odd length: samples at odd offsets.
    const Sequence org10 = makeSequence(formatNamed("yuv420p10le"), 24, 8, 75, 21);
    writeFixture("th-org.y4m", y4mBytes(org10, " F25:1", "FRAME Ixyz\n"));
    writeFixture("th-rec.y4m", y4mBytes(distort(org10, 22), " F25:1", "FRAME\n"));
    // A sample above the 10-bit maximum in frame 57 of one reconstruction.
    Sequence high = distort(org10, 23);
    high.frames[57][0][5] = 2000;
    writeFixture("th-high.y4m", y4mBytes(high, " F25:1"));
    // A FRAME line damaged at frame 40.
    std::string damaged = y4mBytes(distort(org10, 24), " F25:1");
    const size_t frameBytes = 24 * 8 * 3 / 2 * 2;
    const size_t first = damaged.find("FRAME\n");
    damaged.replace(first + 40 * (6 + frameBytes), 6, "FRAMX\n");
    writeFixture("th-damaged.y4m", damaged);
    // The classic line's 4:2:0 frames.
    const Sequence classic = makeSequence(formatNamed("yuv420p"), 16, 8, 53, 31);
    writeFixture("th-corg.yuv", rawBytes(classic));
    writeFixture("th-crec.yuv", rawBytes(distort(classic, 32)));
  }
};

TEST_F(FrameWorkers, EveryNumberOfThreadsGivesTheOneThreadRun) {
  const std::vector<std::string> reports = {"--json", "t.json", "--csv", "t.csv"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    size_t minLines;  // standard output of the one-thread run, at least
    int status;
  } cases[] = {
      {"one reconstruction", {"--size", "32x16", "th-org.yuv", "th-rec1.yuv"}, 103, 0},
      {"skip, stages and a frame limit",
       {"--size", "32x16", "--skip", "3", "--stages", "1", "--frames", "37", "th-org.yuv",
        "th-rec1.yuv"},
       39,
       0},
      {"stages to the original's end",
       {"--size", "32x16", "--skip", "2", "--stages", "2", "th-org.yuv", "th-rec1.yuv"},
       27,
       0},
      {"fewer frames than threads",
       {"--size", "32x16", "--frames", "3", "th-org.yuv", "th-rec1.yuv"},
       5,
       0},
      {"a skip past the original's end",
       {"--size", "32x16", "--skip", "101", "th-org.yuv", "th-rec1.yuv"},
       0,
       1},
      {"several reconstructions, one shorter",
       {"--size", "32x16", "th-org.yuv", "th-rec1.yuv", "th-rec2.yuv", "th-rec3.yuv"},
       3 * 82,
       0},
      {"Y4M frame lines of their own lengths", {"th-org.y4m", "th-rec.y4m"}, 77, 0},
      {"Y4M, skip and stages", {"--skip", "5", "--stages", "1", "th-org.y4m", "th-rec.y4m"}, 37, 0},
      {"a reconstruction above the maximum, among others",
       {"th-org.y4m", "th-rec.y4m", "th-high.y4m", "th-rec.y4m"},
       2 * 77,
       1},
      {"a reconstruction above the maximum, alone", {"th-org.y4m", "th-high.y4m"}, 0, 1},
      {"a damaged frame line", {"th-org.y4m", "th-damaged.y4m"}, 0, 1},
      {"classic line", {"16", "8", "th-corg.yuv", "th-crec.yuv"}, 55, 0},
      // The classic line's count comes from the shorter file: the original
      // runs out under the stages, a read error after the frames it held.
      {"classic line, stages and skip",
       {"16", "8", "th-corg.yuv", "th-crec.yuv", "1", "3"},
       25,
       255},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const bool classic = c.args[0] == "16";
    if (!classic) args.insert(args.begin(), reports.begin(), reports.end());
    Outcome one = runWithThreads(args, 1);
    EXPECT_EQ(one.result.status, c.status) << c.name << "\n" << one.result.err;
    EXPECT_GE(countLines(one.result.out), c.minLines) << c.name;
    for (int threads : {2, 3, 7, 16}) {
      Outcome many = runWithThreads(args, threads);
      EXPECT_EQ(many.result.out, one.result.out) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.result.err, one.result.err) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.result.status, one.result.status) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.json, one.json) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.csv, one.csv) << c.name << ", " << threads << " threads";
    }
  }
}

// The failing cases above fail where they should, not merely alike.
TEST_F(FrameWorkers, FailuresInTheMiddleOfTheRunKeepTheirPlace) {
  Outcome high = runWithThreads({"th-org.y4m", "th-high.y4m"}, 7);
  EXPECT_EQ(countLines(high.result.out), 57u);
  EXPECT_EQ(high.result.err,
            "error: th-high.y4m: frame 57, plane Y: sample 2000 at row 0, column 5 is above "
            "1023, the largest yuv420p10le sample (is the file damaged?)\n");
  Outcome damaged = runWithThreads({"th-org.y4m", "th-damaged.y4m"}, 7);
  EXPECT_EQ(countLines(damaged.result.out), 40u);
  EXPECT_NE(damaged.result.err.find("error: th-damaged.y4m: frame 40"), std::string::npos)
      << damaged.result.err;
  Outcome isolated = runWithThreads({"th-org.y4m", "th-rec.y4m", "th-high.y4m", "th-rec.y4m"}, 7);
  EXPECT_NE(isolated.result.err.find("error: th-high.y4m: frame 57"), std::string::npos)
      << isolated.result.err;
  // Two blocks of 75 frame lines, a blank line, the RD line and a blank
  // line; the failed one's block holds its error line and a blank line.
  EXPECT_EQ(countLines(isolated.result.out), 2u * (75 + 3) + 2);
}

// Metrics of whole planes, VMAF's motion among them, go two frames at once
// in pieces of consecutive frames: a piece starts from the original frame
// before it and ends with the one after it, and a frame's motion2 needs the
// next original. Every run gives the one-thread bytes at piece and batch
// edges (a batch holds 32 frames a thread), at the first and last frames of
// the run, under skip, stages and frame limits, with several
// reconstructions and where one fails or ends in the middle of the run.
class HeavyFrameWorkers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 70 frames: past a batch of frames on two threads.
    const Sequence org = makeSequence(formatNamed("yuv420p"), 48, 40, 70, 51);
    writeFixture("hv-org.yuv", rawBytes(org));
    writeFixture("hv-rec1.yuv", rawBytes(distort(org, 52)));
    writeFixture("hv-rec2.yuv", rawBytes(distort(org, 53)));
    // Ends inside frame 61.
    std::string shortRec = rawBytes(distort(org, 54));
    shortRec.resize(shortRec.size() / 70 * 61 + 333);
    writeFixture("hv-rec3.yuv", shortRec);
    const Sequence org10 = makeSequence(formatNamed("yuv420p10le"), 40, 36, 30, 55);
    writeFixture("hv-org.y4m", y4mBytes(org10, " F25:1", "FRAME Ixyz\n"));
    writeFixture("hv-rec.y4m", y4mBytes(distort(org10, 56), " F25:1"));
    // A sample above the 10-bit maximum in frame 17.
    Sequence high = distort(org10, 57);
    high.frames[17][0][3] = 1500;
    writeFixture("hv-high.y4m", y4mBytes(high, " F25:1"));
  }
};

TEST_F(HeavyFrameWorkers, EveryNumberOfThreadsGivesTheOneThreadRun) {
  const std::vector<std::string> reports = {"--json", "t.json", "--csv", "t.csv"};
  const std::vector<std::string> vmaf = {"--metrics", "vmaf,vmaf-neg,ssim-gauss"};
  const std::vector<std::string> raw = {"--size", "48x40"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    size_t minLines;  // standard output of the one-thread run, at least
    int status;
  } cases[] = {
      {"the --ctc aom set", {"--ctc", "aom", "hv-org.yuv", "hv-rec1.yuv"}, 72, 0},
      {"the --ctc aom set, two reconstructions",
       {"--ctc", "aom", "hv-org.yuv", "hv-rec1.yuv", "hv-rec2.yuv"},
       2 * 72,
       0},
      {"skip, stages and a frame limit",
       {"--skip", "3", "--stages", "1", "--frames", "23", "hv-org.yuv", "hv-rec1.yuv"},
       25,
       0},
      {"stages to the original's end",
       {"--skip", "1", "--stages", "1", "hv-org.yuv", "hv-rec1.yuv"},
       36,
       0},
      {"a frame limit at a batch's end", {"--frames", "64", "hv-org.yuv", "hv-rec1.yuv"}, 66, 0},
      {"a frame limit one past it", {"--frames", "65", "hv-org.yuv", "hv-rec1.yuv"}, 67, 0},
      {"one frame", {"--frames", "1", "hv-org.yuv", "hv-rec1.yuv"}, 3, 0},
      {"two frames", {"--frames", "2", "hv-org.yuv", "hv-rec1.yuv"}, 4, 0},
      {"two reconstructions, one ending inside a frame",
       {"hv-org.yuv", "hv-rec1.yuv", "hv-rec3.yuv"},
       2 * 63,
       0},
      {"three reconstructions, frames one at a time",
       {"hv-org.yuv", "hv-rec1.yuv", "hv-rec2.yuv", "hv-rec3.yuv"},
       3 * 63,
       0},
      {"Y4M frame lines of their own lengths", {"hv-org.y4m", "hv-rec.y4m"}, 32, 0},
      {"Y4M, skip and stages", {"--skip", "2", "--stages", "1", "hv-org.y4m", "hv-rec.y4m"}, 16, 0},
      {"a reconstruction above the maximum, alone", {"hv-org.y4m", "hv-high.y4m"}, 0, 1},
      {"a reconstruction above the maximum, among others",
       {"hv-org.y4m", "hv-rec.y4m", "hv-high.y4m"},
       32,
       1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = reports;
    const bool y4m = c.args.back().find(".y4m") != std::string::npos;
    if (!y4m) args.insert(args.end(), raw.begin(), raw.end());
    if (c.args[0] != "--ctc") args.insert(args.end(), vmaf.begin(), vmaf.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome one = runWithThreads(args, 1);
    EXPECT_EQ(one.result.status, c.status) << c.name << "\n" << one.result.err;
    EXPECT_GE(countLines(one.result.out), c.minLines) << c.name;
    for (int threads : {2, 3, 7}) {
      Outcome many = runWithThreads(args, threads);
      EXPECT_EQ(many.result.out, one.result.out) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.result.err, one.result.err) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.result.status, one.result.status) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.json, one.json) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.csv, one.csv) << c.name << ", " << threads << " threads";
    }
  }
}

// A failure keeps its place: the frame before it, whose motion2 waits for
// the failing frame, is not reported either, as on one thread.
TEST_F(HeavyFrameWorkers, AFailureInTheMiddleOfTheRunKeepsItsPlace) {
  Outcome high = runWithThreads({"--metrics", "vmaf", "hv-org.y4m", "hv-high.y4m"}, 7);
  EXPECT_EQ(countLines(high.result.out), 16u);
  EXPECT_EQ(high.result.err,
            "error: hv-high.y4m: frame 17, plane Y: sample 1500 at row 0, column 3 is above "
            "1023, the largest yuv420p10le sample (is the file damaged?)\n");
}

// An interrupt while the workers' run is under way (the tool blocked in
// writing its lines to a pipe nobody reads) ends it by that signal, with no
// temporary report left and no thread left behind to write one.
TEST_F(FrameWorkers, AnInterruptLeavesNothing) {
  const std::string dir = fixtureDir() + "/th-interrupt";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const Sequence org = makeSequence(formatNamed("yuv420p"), 16, 8, 2000, 41);
  writeFixture("th-interrupt/org.yuv", rawBytes(org));
  writeFixture("th-interrupt/rec.yuv", rawBytes(distort(org, 42)));
  // PSNR alone, a frame a thread; metrics of whole planes, two frames at
  // once with VMAF's motion in pieces.
  for (const char* metrics : {"psnr", "ssim-gauss,vmaf"})
    for (int signal : {SIGINT, SIGTERM}) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
      pid_t pid = fork();
      if (pid == 0) {
        int err = open((dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(fds[1], 1);
        dup2(err, 2);
        close(fds[0]);
        for (int caught : {SIGINT, SIGTERM}) ::signal(caught, SIG_DFL);
        execl(YUVPSNR_EXE, "yuvpsnr", "--threads", "7", "--json", "r.json", "--csv", "r.csv",
              "--size", "16x8", "--metrics", metrics, "org.yuv", "rec.yuv",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      // Without a deadline: a tool that ends first leaves the pipe short of
      // full, and the test then fails on it.
      bool blocked = false;
      for (;;) {
        int queued = 0;
        ioctl(fds[0], FIONREAD, &queued);
        if (queued >= capacity) {
          blocked = true;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(blocked) << metrics << ": the run ended before the signal";
      ASSERT_EQ(kill(pid, signal), 0);
      int status = 0;
      waitpid(pid, &status, 0);
      close(fds[0]);
      ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".stderr", "org.yuv", "rec.yuv"}))
          << metrics << ", " << signal;
    }
}

}  // namespace
