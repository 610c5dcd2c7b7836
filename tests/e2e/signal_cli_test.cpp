// Interrupts end to end: the tool is held mid-run on an original that is a
// FIFO fed by the test, once its temporary reports exist; each signal then
// ends it by that signal, and neither a temporary nor a report is left. A
// broken standard output does the same through a real SIGPIPE, and a
// SIGPIPE ignored at start turns into a write failure.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

std::string path(const std::string& name) { return fixtureDir() + "/" + name; }

std::string readFile(const std::string& name) {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(path(dir).c_str());
  if (!handle) return names;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  return names;
}

bool holdsTemporaries(const std::string& dir, size_t count) {
  size_t found = 0;
  for (const std::string& name : namesIn(dir)) found += name.find(".tmp-") != std::string::npos;
  return found == count;
}

// 16x8 yuv420p frames.
constexpr size_t kFrameBytes = 192;

struct Held {
  pid_t pid = -1;
  int fifo = -1;          // the original's writing end
  int outputReader = -1;  // standard output's reading end
};

struct HoldSetup {
  bool ignorePipeSignal = false;
};

// Starts the tool on a FIFO original and a regular reconstruction of three
// frames, with both reports in dir, and feeds it one frame; returns once
// both temporaries exist.
Held startHeld(const std::string& dir, const HoldSetup& setup) {
  Held held;
  mkdir(path(dir).c_str(), 0755);
  writeFixture(dir + "/rec.yuv", std::string(3 * kFrameBytes, '\x20'));
  std::string fifo = path(dir + "/org.fifo");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  held.pid = fork();
  if (held.pid == 0) {
    int err = open(path(dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || chdir(path(dir).c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    dup2(err, 2);
    close(out[0]);
    // The test's own dispositions (nohup, say) are not the tool's.
    for (int caught : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(caught, SIG_DFL);
    if (setup.ignorePipeSignal) signal(SIGPIPE, SIG_IGN);
    execl(YUVPSNR_EXE, "yuvpsnr", "--json", "r.json", "--csv", "r.csv", "--size", "16x8",
          "org.fifo", "rec.yuv", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  held.outputReader = out[0];
  held.fifo = open(fifo.c_str(), O_WRONLY);
  EXPECT_GE(held.fifo, 0);
  std::string frame(kFrameBytes, '\x20');
  EXPECT_EQ(write(held.fifo, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  // The reports are open before the first frame is compared; a bounded
  // wait, so that a tool that never makes them fails the test, not hangs it.
  for (int i = 0; i < 2000 && !holdsTemporaries(dir, 2); ++i) usleep(5000);
  EXPECT_TRUE(holdsTemporaries(dir, 2)) << dir;
  return held;
}

int finish(Held* held) {
  if (held->fifo >= 0) close(held->fifo);
  if (held->outputReader >= 0) close(held->outputReader);
  int status = 0;
  waitpid(held->pid, &status, 0);
  return status;
}

TEST(Interrupts, EachSignalEndsTheRunByItselfAndLeavesNothing) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::string dir = std::string("signal-") + std::to_string(signal);
    Held held = startHeld(dir, {});
    ASSERT_EQ(kill(held.pid, signal), 0);
    int status = finish(&held);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    std::vector<std::string> left = namesIn(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".stderr", "org.fifo", "rec.yuv"})) << signal;
  }
}

// The reader of standard output goes away; the tool meets it when it writes
// the text report at the end.
TEST(Interrupts, BrokenStandardOutput) {
  const struct {
    const char* dir;
    bool ignored;
  } cases[] = {{"broken-pipe", false}, {"broken-pipe-ignored", true}};
  for (const auto& c : cases) {
    HoldSetup setup;
    setup.ignorePipeSignal = c.ignored;
    Held held = startHeld(c.dir, setup);
    close(held.outputReader);
    held.outputReader = -1;
    std::string rest(2 * kFrameBytes, '\x20');
    EXPECT_EQ(write(held.fifo, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    int status = finish(&held);
    if (c.ignored) {
      ASSERT_TRUE(WIFEXITED(status)) << c.dir;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(
          readFile(std::string(c.dir) + "/.stderr"),
          "RD\t99.9900\t99.9900\t99.9900\nerror: cannot write the report to standard output\n");
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.dir;
      EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    }
    std::vector<std::string> left = namesIn(c.dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".stderr", "org.fifo", "rec.yuv"})) << c.dir;
  }
}

}  // namespace
