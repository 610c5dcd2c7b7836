#include "cli/long_main.h"

#include <cstring>

#include "base/standard_streams.h"
#include "cli/bd_options.h"
#include "cli/bd_run.h"
#include "cli/compare_run.h"
#include "cli/parse_options.h"

bool selectsLongOptions(int argc, char** argv) {
  return argc > 1 && std::strncmp(argv[1], "--", 2) == 0;
}

int runLongOptions(int argc, char** argv) {
  keepStandardDescriptorsOpen();
  if (selectsBdRate(argc, argv)) {
    BdSettings bd;
    parseBdOptions(argc, argv, &bd);
    return runBdRate(bd);
  }
  CompareSettings settings;
  parseLongOptions(argc, argv, &settings);
  return runLongComparison(settings);
}
