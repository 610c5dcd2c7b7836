#include "base/failure.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "base/process_exit.h"
#include "base/quoting.h"

namespace {

struct Cleanup {
  FailureCleanup function;
  void* context;
};

std::vector<Cleanup>& cleanups() {
  static std::vector<Cleanup> list;
  return list;
}

}  // namespace

void failInput(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "error: %s: %s\n", displayName(path).c_str(), what.c_str());
  exitAfterFailure(1);
}

void failGeneral(const std::string& what) {
  std::fprintf(stderr, "error: %s\n", what.c_str());
  exitAfterFailure(1);
}

void warnInput(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "warning: %s: %s\n", displayName(path).c_str(), what.c_str());
}

void addFailureCleanup(FailureCleanup cleanup, void* context) {
  cleanups().push_back({cleanup, context});
}

void removeFailureCleanup(FailureCleanup cleanup, void* context) {
  std::vector<Cleanup>& list = cleanups();
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].function == cleanup && list[i].context == context) {
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

void runFailureCleanups() {
  std::vector<Cleanup>& list = cleanups();
  while (!list.empty()) {
    Cleanup last = list.back();
    list.pop_back();
    last.function(last.context);
  }
}

void exitAfterFailure(int status) {
  runFailureCleanups();
  exitProcess(status);
}
