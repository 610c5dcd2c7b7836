#include "cli/long_main.h"

#include <cctype>
#include <cstring>

#include "base/cpu.h"
#include "base/failure.h"
#include "base/standard_streams.h"
#include "base/task_pool.h"
#include "cli/bd_options.h"
#include "cli/bd_run.h"
#include "cli/compare_run.h"
#include "cli/parse_options.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The classic line reads its first argument with atoi: blanks, a sign, digits.
// A first argument that cannot start a number never gave a classic result.
bool readsAsNumber(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!*text) return true;  // atoi's 0: the classic line's own refusal
  if (*text == '+' || *text == '-') ++text;
  return isDigit(*text);
}

}  // namespace

bool selectsLongOptions(int argc, char** argv) {
  if (argc < 2) return false;
  return std::strncmp(argv[1], "--", 2) == 0 || !readsAsNumber(argv[1]);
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
