#include "cli/long_main.h"

#include <cstring>

#include "base/cpu.h"
#include "base/failure.h"
#include "base/standard_streams.h"
#include "base/task_pool.h"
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
    if (!applyCpuEnvironment()) failGeneral(cpuEnvironmentProblem());
    return runBdRate(bd);
  }
  CompareSettings settings;
  parseLongOptions(argc, argv, &settings);
  if (!applyCpuEnvironment()) failGeneral(cpuEnvironmentProblem());
  int threads = defaultTaskThreads();
  if (!threadsFromEnvironment(&threads)) failGeneral(threadsEnvironmentProblem());
  setTaskThreads(settings.threads > 0 ? settings.threads : threads);
  return runLongComparison(settings);
}
