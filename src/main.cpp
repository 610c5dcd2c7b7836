#include "classic/comparison_run.h"
#include "classic/run_options.h"
#include "classic/yuv_frame.h"
#include "cli/long_main.h"

int main(int argc, char** argv) {
  if (selectsLongOptions(argc, argv)) return runLongOptions(argc, argv);
  RunOptions options;
  YuvFrame orgFrame;
  YuvFrame recFrame;
  return runComparison(argc, argv, options, orgFrame, recFrame);
}
