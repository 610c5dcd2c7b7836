// The classic command line without the long-option dispatch in front of it:
// the classic suites run against this executable too, so that the
// dispatching one is shown to print the same bytes.
#include "frame/yuv_frame.h"
#include "tool/comparison_run.h"
#include "tool/run_options.h"

int main(int argc, char** argv) {
  RunOptions options;
  YuvFrame orgFrame;
  YuvFrame recFrame;
  return runComparison(argc, argv, options, orgFrame, recFrame);
}
