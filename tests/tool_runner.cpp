/*
 * Runs the built tool in a forked child and hands back its output, error text and status.
 * expectRun feeds a CliCase through runTool and compares all three, while zeros and frames4x2 make
 * input bytes. Each run truncates the same error file in fixtureDir(), so runs must follow one
 * another.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

const char* const kUsage =
    "\nUsage: yuvpsnr <w> <h> <org> <rec> [<t> [<skip> [<strm> <fps> [strg]]]] [-r]\n\n"
    "\t    w : original width  (luma samples)\n"
    "\t    h : original height (luma samples)\n"
    "\t  org : original file\n"
    "\t  rec : reconstructed file\n"
    "\t    t : number of temporal downsampling stages (default: 0)\n"
    "\t skip : number of frames to skip at start      (default: 0)\n"
    "\t strm : coded stream\n"
    "\t fps  : frames per second\n"
    "\t strg : prefix string for summary output\n"
    "\t -r   : return Luma psnr (default: return -1 when failed and 0 otherwise)\n"
    "\n";

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const std::string& stdoutPath) {
  const std::string dir = fixtureDir();
  const std::string outPath = stdoutPath.empty() ? dir + "/.stdout" : stdoutPath;
  const std::string errPath = dir + "/.stderr";
  std::vector<char*> argv;
  std::string program = "yuvpsnr";
  argv.push_back(program.data());
  // The copies are complete before their data() pointers go into argv; growing the vector later
  // would leave those pointers dangling.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so that a relative stdoutPath is taken from the test's own directory.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    // Setup that fails ends in 126, a failed execv in 127; _exit skips the exit handlers inherited
    // from the test process.
    if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    execv(YUVPSNR_EXE, argv.data());
    _exit(127);
  }
  ToolResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  // With a stdoutPath given, out stays empty.
  if (stdoutPath.empty()) result.out = readWhole(outPath);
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
    // The cast keeps the low byte, so 255 is stored as 0xFF.
    frame[0] = static_cast<char>(value);
    bytes += frame;
  }
  return bytes;
}
