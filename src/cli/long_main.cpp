#include "cli/long_main.h"

#include <cstring>

#include "cli/compare_run.h"
#include "cli/parse_options.h"

bool selectsLongOptions(int argc, char** argv) {
  return argc > 1 && std::strncmp(argv[1], "--", 2) == 0;
}

int runLongOptions(int argc, char** argv) {
  CompareSettings settings;
  parseLongOptions(argc, argv, &settings);
  return runLongComparison(settings);
}
