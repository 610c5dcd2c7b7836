/*
 * Starts the tool in a forked child and collects what it wrote and how it ended. The short runTool
 * puts its path in a ToolSetup and hands over to the full one; expectRun goes that way to check a
 * CliCase. Captured text passes through files in fixtureDir() that the next run truncates, or
 * through a pipe, so runs must follow one another.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const std::string& stdoutPath) {
  ToolSetup setup;
  setup.stdoutPath = stdoutPath;
  return runTool(args, setup);
}

ToolResult runTool(const std::vector<std::string>& args, const ToolSetup& setup) {
  const std::string dir = fixtureDir();
  const std::string outPath = setup.stdoutPath.empty() ? dir + "/.stdout" : setup.stdoutPath;
  const std::string errPath = dir + "/.stderr";
  std::vector<std::string> copies = setup.wrapper;
  // Run bare, the tool sees "yuvpsnr" as argv[0] while file holds its real path; behind a wrapper
  // the real path becomes an argument, since the wrapper has to find it.
  copies.push_back(setup.wrapper.empty() ? "yuvpsnr" : YUVPSNR_EXE);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* file = setup.wrapper.empty() ? YUVPSNR_EXE : copies[0].c_str();

  int pipeFds[2] = {-1, -1};
  if (setup.stdoutToPipe && pipe(pipeFds) != 0) ADD_FAILURE() << "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    // Files are opened before chdir and before the user changes: relative paths keep the test's
    // directory, and the descriptors stay usable afterwards.
    int out =
        setup.stdoutToPipe ? pipeFds[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open(setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    // Groups go first and the user last, because setuid gives up the right to change the others.
    if (setup.runAsUid >= 0 && (setgroups(0, nullptr) != 0 || setgid(setup.runAsUid) != 0 ||
                                setuid(setup.runAsUid) != 0)) {
      _exit(126);
    }
    for (const std::string& setting : setup.environment) {
      size_t eq = setting.find('=');
      setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    if (setup.addressSpaceLimit > 0) {
      struct rlimit limit = {setup.addressSpaceLimit, setup.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    if (setup.stdoutToPipe) close(pipeFds[0]);
    execvp(file, argv.data());
    _exit(127);
  }
  ToolResult result;
  if (setup.stdoutToPipe) {
    // While the parent held a write end, read would never report the end. Draining comes before
    // waitpid, or a tool that fills the pipe would block with nobody reading.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
    close(pipeFds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  if (setup.stdoutPath.empty() && !setup.stdoutToPipe) result.out = readWhole(outPath);
  result.err = readWhole(errPath);
  return result;
}

void expectRun(const CliCase& c) {
  ToolResult result = runTool(c.args);
  EXPECT_EQ(result.out, c.out) << c.name << ": standard output";
  EXPECT_EQ(result.err, c.err) << c.name << ": standard error";
  EXPECT_EQ(result.status, c.status) << c.name << ": exit status";
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

std::string frames4x2(const std::vector<int>& lumaZero) {
  std::string bytes;
  for (int value : lumaZero) {
    std::string frame = zeros(12);
    // frames4x2({0, 1}) gives 24 bytes with the 1 at index 12.
    frame[0] = static_cast<char>(value);
    bytes += frame;
  }
  return bytes;
}

std::string usageError(const std::string& message) { return "\nERROR: " + message + "\n" + kUsage; }
std::string runError(const std::string& what) { return "\nERROR: " + what + "!\n\n"; }

bool nobodyCanRunTheTool() {
  // The ids are changed in a child, so the test process keeps its own; a process not allowed to
  // change them gets false.
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = setgid(kNobody) == 0 && setuid(kNobody) == 0 && access(YUVPSNR_EXE, X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
