#include "cli/long_main.h"
#include "frame/yuv_frame.h"
#include "tool/comparison_run.h"
#include "tool/run_options.h"

int main(int argc, char** argv) {
  if (selectsLongOptions(argc, argv)) return runLongOptions(argc, argv);
  RunOptions options;
  YuvFrame orgFrame;
  YuvFrame recFrame;
  return runComparison(argc, argv, options, orgFrame, recFrame);
}
