// The classic command line without the long-option dispatch in front of it:
// the classic suites run against this executable too, so that the
// dispatching one is shown to print the same bytes.
#include "classic/comparison_run.h"
#include "classic/run_options.h"

int main(int argc, char** argv) {
  RunOptions options;
  return runComparison(argc, argv, options);
}
