#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expected_usage.h"

struct ToolResult {
  std::string out;
  std::string err;
  int status = 0;  // exit status 0..255; 1000 + signal number when killed
};

// Runs the built yuvpsnr with argv[0] "yuvpsnr" and the given arguments, in
// fixtureDir(). stdoutPath, when given, receives standard output instead of
// a capture file (for instance /dev/full).
ToolResult runTool(const std::vector<std::string>& args, const std::string& stdoutPath = "");

// How runTool sets up the process beyond its arguments.
struct ToolSetup {
  std::string stdoutPath;                // as for runTool; empty: a capture file
  bool stdoutToPipe = false;             // standard output is a pipe read by the test
  uint64_t addressSpaceLimit = 0;        // RLIMIT_AS in bytes for the tool; 0: none
  std::vector<std::string> wrapper;      // command run in front of the tool, e.g. strace
  int runAsUid = -1;                     // user (and group of the same number) to run as; -1: as is
  std::vector<std::string> environment;  // "NAME=value" settings added for the tool
  std::string stdinPath;                 // file opened as standard input; empty: /dev/null
};
ToolResult runTool(const std::vector<std::string>& args, const ToolSetup& setup);

// The unprivileged user the suites run the tool as when they are root, and
// whether it can reach and run the built tool (a build tree inside a private
// directory, such as mktemp -d's, is out of its reach).
constexpr int kNobody = 65534;
bool nobodyCanRunTheTool();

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

// Expected standard error of a command-line refusal ("\nERROR: <message>\n"
// and the usage text) and of a run that ends with "\nERROR: <what>!\n\n".
std::string usageError(const std::string& message);
std::string runError(const std::string& what);

// The report of the 4x2 frame pair that differs by 1 in one luma sample.
// Inline, so that they are ready for other files' namespace-scope texts.
inline const std::string kOneFrameLine = "0\t57.1617\t99.9900\t99.9900\n";
inline const std::string kOneFrameSummary = "RD\t57.1617\t99.9900\t99.9900\n";
