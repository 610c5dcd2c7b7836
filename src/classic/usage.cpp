/*
 * Acts as a guard for command-line checks: the caller passes the failing condition, and control
 * returns only when it is zero. The text goes to standard error, which keeps it out of a report on
 * standard output.
 */
#include "classic/usage.h"

#include <cstdio>

#include "base/failure.h"

void print_usage_and_exit(int condition, const char* programName, const char* message) {
  if (!condition) return;
  // A null message leaves the usage text to stand alone, with no ERROR line.
  if (message) std::fprintf(stderr, "\nERROR: %s\n", message);
  // argv[0] may be missing when the tool is started with an empty argument list.
  std::fprintf(stderr,
               "\nUsage: %s <w> <h> <org> <rec> [<t> [<skip> [<strm> <fps> [strg]]]] [-r]\n\n",
               programName ? programName : "yuvpsnr");
  std::fputs("\t    w : original width  (luma samples)\n", stderr);
  std::fputs("\t    h : original height (luma samples)\n", stderr);
  std::fputs("\t  org : original file\n", stderr);
  std::fputs("\t  rec : reconstructed file\n", stderr);
  std::fputs("\t    t : number of temporal downsampling stages (default: 0)\n", stderr);
  std::fputs("\t skip : number of frames to skip at start      (default: 0)\n", stderr);
  std::fputs("\t strm : coded stream\n", stderr);
  std::fputs("\t fps  : frames per second\n", stderr);
  std::fputs("\t strg : prefix string for summary output\n", stderr);
  std::fputs("\t -r   : return Luma psnr (default: return -1 when failed and 0 otherwise)\n",
             stderr);
  std::fputs("\n", stderr);
  // A POSIX parent sees only the low eight bits of an exit status, so -1 arrives as 255.
  exitAfterFailure(-1);
}
