#include "frame/yuv_frame.h"
#include "tool/comparison_run.h"
#include "tool/run_options.h"

int main(int argc, char** argv) {
  RunOptions options;
  YuvFrame orgFrame;
  YuvFrame recFrame;
  return runComparison(argc, argv, options, orgFrame, recFrame);
}
