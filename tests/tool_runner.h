#pragma once

#include <string>
#include <vector>

struct ToolResult {
  std::string out;
  std::string err;
  int status = 0;  // exit status 0..255; 1000 + signal number when killed
};

// Runs the built yuvpsnr with argv[0] "yuvpsnr" and the given arguments, in
// fixtureDir(). stdoutPath, when given, receives standard output instead of
// a capture file (for instance /dev/full).
ToolResult runTool(const std::vector<std::string>& args, const std::string& stdoutPath = "");

// The usage text as the tool writes it for argv[0] "yuvpsnr".
extern const char* const kUsage;

// One command line and everything it must produce.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Runs the case and compares standard output, standard error and status.
void expectRun(const CliCase& c);

// Byte fixtures: n zero bytes; 4x2 frames (12 bytes) that are all zero except
// the first luma sample of frame k, which is lumaZero[k].
std::string zeros(size_t n);
std::string frames4x2(const std::vector<int>& lumaZero);
