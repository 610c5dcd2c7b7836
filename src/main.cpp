/*
 * Hands the command line to runLongOptions if selectsLongOptions accepts it, otherwise to
 * runComparison.
 */
#include "classic/comparison_run.h"
#include "classic/run_options.h"
#include "cli/long_main.h"

int main(int argc, char** argv) {
  if (selectsLongOptions(argc, argv)) return runLongOptions(argc, argv);
  RunOptions options;
  return runComparison(argc, argv, options);
}
