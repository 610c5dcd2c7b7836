// A file cut by another process while the tool reads it, on both command
// lines: the run ends with the error a file that ends early gives, and the
// lines printed before stay. The tool's standard output is a one-page pipe
// that the test leaves unread, so the tool stops early in the run, blocked
// in a write; the test cuts the file then and lets it go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// 4x2 frames of 12 bytes; 2000 of them fill 24000 bytes, pages 0 to 5.
constexpr int kFrames = 2000;
constexpr size_t kFrameBytes = 12;

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CutRun {
  std::string out, err;
  int status = 0;
  bool blockedBeforeCut = false;  // the tool filled the pipe before the cut
};

// Runs the tool with args (on threads threads, through YUVPSNR_THREADS, which
// both lines take; 0: as the environment says); once its output fills the
// pipe, cuts path to cutBytes, then reads the rest of the output.
CutRun runAndCut(const std::vector<std::string>& args, const std::string& path, off_t cutBytes,
                 int threads = 0) {
  const std::string errPath = fixtureDir() + "/.cut-stderr";
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // One page: the tool's first 4096-byte write fills it.
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::vector<std::string> copies = {"yuvpsnr"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (err < 0 || in < 0 || chdir(fixtureDir().c_str()) != 0) _exit(126);
    if (threads > 0) setenv("YUVPSNR_THREADS", std::to_string(threads).c_str(), 1);
    dup2(fds[1], 1);
    dup2(err, 2);
    dup2(in, 0);
    close(fds[0]);
    execv(YUVPSNR_EXE, argv.data());
    _exit(127);
  }
  close(fds[1]);
  CutRun run;
  // Waits without a deadline: a tool that ends instead leaves the pipe short
  // of full, and the test then fails on blockedBeforeCut.
  for (;;) {
    int queued = 0;
    ioctl(fds[0], FIONREAD, &queued);
    if (queued >= capacity) {
      run.blockedBeforeCut = true;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(truncate(path.c_str(), cutBytes), 0);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
  close(fds[0]);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  run.err = readWhole(errPath);
  return run;
}

std::string lines(int first, int end, const std::string& figures) {
  std::string text;
  for (int i = first; i < end; ++i) text += std::to_string(i) + figures;
  return text;
}

const std::string kOneOff = "\t57.1617\t99.9900\t99.9900\n";

struct CutCase {
  const char* name;
  bool longLine;
  bool cutOriginal;
  off_t cutBytes;
  // Whole frames before the cut. A cut inside the last page reads as zeros
  // through a mapping, without a fault: the fstat before each frame's line
  // finds it, so both builds print the same lines.
  int framesBefore;
};

TEST(Truncation, AFileCutDuringTheRunEndsItWithTheReadError) {
  // A page boundary leaves whole pages past the end (a mapping faults there);
  // 23004 bytes end inside the last page, after 1917 frames.
  const CutCase cases[] = {
      {"classic, reconstruction cut at a page boundary", false, false, 8192, 682},
      {"classic, original cut at a page boundary", false, true, 8192, 682},
      {"classic, reconstruction cut inside its last page", false, false, 23004, 1917},
      {"long options, reconstruction cut at a page boundary", true, false, 8192, 682},
      {"long options, original cut at a page boundary", true, true, 8192, 682},
      {"long options, reconstruction cut inside its last page", true, false, 23004, 1917},
  };
  // On several threads, the frames that workers measure ahead of the lines
  // fault, read short or read zeros past the cut as one thread does.
  for (int threads : {1, 2, 7})
    for (const CutCase& c : cases) {
      // The original is all zeros; every frame of the reconstruction has its
      // first luma sample at 1, so a frame read as zeros shows.
      const std::string org = writeFixture("cut-org", std::string(kFrames * kFrameBytes, '\0'));
      std::string recBytes;
      for (int f = 0; f < kFrames; ++f) recBytes += frames4x2({1});
      const std::string rec = writeFixture("cut-rec", recBytes);
      std::vector<std::string> args = {"4", "2", "cut-org", "cut-rec"};
      if (c.longLine) args = {"--size", "4x2", "cut-org", "cut-rec"};
      const std::string cutName = c.cutOriginal ? "cut-org" : "cut-rec";

      CutRun run = runAndCut(args, c.cutOriginal ? org : rec, c.cutBytes, threads);
      const std::string name = c.name + std::string(", threads ") + std::to_string(threads);
      EXPECT_TRUE(run.blockedBeforeCut) << name << ": the run ended before the cut";
      std::string out = lines(0, c.framesBefore, kOneOff);
      EXPECT_EQ(run.out, out) << name;
      if (c.longLine) {
        EXPECT_EQ(run.err, "error: " + cutName + ": was cut short while it was read: it held " +
                               std::to_string(kFrames * kFrameBytes) + " bytes when opened\n")
            << name;
        EXPECT_EQ(run.status, 1) << name;
      } else {
        EXPECT_EQ(run.err, runError("while reading from input file")) << name;
        EXPECT_EQ(run.status, 255) << name;
      }
    }
}

// A Y4M reconstruction cut at a page boundary and inside a page: its frame
// lines are read ahead of the samples on several threads, and the run still
// ends where, and as, it ends on one. (A frame line is read through a copy
// of up to 4096 bytes: the first whose copy reaches past the cut ends the
// run, so the cuts lie where no frame line was read before them.)
TEST(Truncation, AY4mFileCutDuringTheRunEndsAsOnOneThread) {
  std::string frames;
  for (int f = 0; f < kFrames; ++f) frames += "FRAME\n" + frames4x2({1});
  const std::string header = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n";
  for (off_t cutBytes : {off_t{16384}, off_t{23004}}) {
    CutRun runs[2];
    for (int i = 0; i < 2; ++i) {
      writeFixture("cut-org.y4m", header + std::string(frames.size(), '\0'));
      std::string org = readWhole(fixtureDir() + "/cut-org.y4m");
      for (int f = 0; f < kFrames; ++f) org.replace(header.size() + f * 18, 6, "FRAME\n");
      writeFixture("cut-org.y4m", org);
      const std::string rec = writeFixture("cut-rec.y4m", header + frames);
      runs[i] = runAndCut({"cut-org.y4m", "cut-rec.y4m"}, rec, cutBytes, i == 0 ? 1 : 7);
      EXPECT_TRUE(runs[i].blockedBeforeCut) << cutBytes << ": the run ended before the cut";
    }
    EXPECT_EQ(runs[1].out, runs[0].out) << cutBytes;
    EXPECT_EQ(runs[1].err, runs[0].err) << cutBytes;
    EXPECT_EQ(runs[1].status, runs[0].status) << cutBytes;
    EXPECT_EQ(runs[0].status, 1) << cutBytes;
    // Far past the frames read before the cut (the tool blocks in its
    // second write of 4096 bytes, one batch of frames planned ahead).
    EXPECT_GT(runs[0].out.size(), size_t{600 * 25}) << cutBytes;
    EXPECT_EQ(runs[0].err, "error: cut-rec.y4m: was cut short while it was read: it held " +
                               std::to_string(header.size() + frames.size()) +
                               " bytes when opened\n");
  }
}

// VMAF, whose motion looks one original frame ahead, measured two frames at
// once in pieces on several threads: a file cut during the run ends it
// where, and as, it ends on one thread (the frame before the cut one is not
// printed either: its motion waits for the frame that fails).
TEST(Truncation, AVmafRunCutInTheMiddleEndsAsOnOneThread) {
  const int width = 48, height = 40, frames = 1000;
  const size_t frameBytes = width * height * 3 / 2;
  std::string org(frames * frameBytes, '\0'), rec(org.size(), '\0');
  uint32_t seed = 12345;
  for (size_t i = 0; i < org.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    org[i] = static_cast<char>(seed >> 24);
    rec[i] = static_cast<char>((seed >> 24) ^ ((seed >> 8) & 7));
  }
  // Page boundaries inside frames 364 and 546.
  for (bool cutOriginal : {false, true}) {
    for (off_t cutBytes : {off_t{1 << 20}, off_t{3 << 19}}) {
      CutRun runs[2];
      for (int i = 0; i < 2; ++i) {
        const std::string orgPath = writeFixture("cut-vmaf-org", org);
        const std::string recPath = writeFixture("cut-vmaf-rec", rec);
        runs[i] =
            runAndCut({"--size", "48x40", "--metrics", "vmaf", "cut-vmaf-org", "cut-vmaf-rec"},
                      cutOriginal ? orgPath : recPath, cutBytes, i == 0 ? 1 : 7);
        EXPECT_TRUE(runs[i].blockedBeforeCut) << cutBytes << ": the run ended before the cut";
      }
      const std::string name =
          (cutOriginal ? "original cut at " : "reconstruction cut at ") + std::to_string(cutBytes);
      EXPECT_EQ(runs[1].out, runs[0].out) << name;
      EXPECT_EQ(runs[1].err, runs[0].err) << name;
      EXPECT_EQ(runs[1].status, runs[0].status) << name;
      EXPECT_EQ(runs[0].status, 1) << name;
      const int cutFrame = static_cast<int>(cutBytes / static_cast<off_t>(frameBytes));
      // The frame lines before the one before the cut frame, and no more.
      EXPECT_NE(runs[0].out.find("\n" + std::to_string(cutFrame - 2) + "\t"), std::string::npos)
          << name;
      EXPECT_EQ(runs[0].out.find("\n" + std::to_string(cutFrame - 1) + "\t"), std::string::npos)
          << name;
      EXPECT_EQ(runs[0].err, std::string("error: ") +
                                 (cutOriginal ? "cut-vmaf-org" : "cut-vmaf-rec") +
                                 ": was cut short while it was read: it held " +
                                 std::to_string(org.size()) + " bytes when opened\n")
          << name;
    }
  }
}

}  // namespace
