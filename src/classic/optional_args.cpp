#include "classic/optional_args.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "classic/usage.h"

namespace {

// Only the exact two-character argument counts.
bool isReturnLumaFlag(const char* arg) { return std::strcmp(arg, "-r") == 0; }

}  // namespace

int32_t readInteger(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void readOptionalArguments(int argc, char** argv, RunOptions& options) {
  int c = 5;  // index just past the last optional argument taken as a value
  if (argc > 5) {
    if (isReturnLumaFlag(argv[5])) {
      options.stages = 0;
    } else {
      options.stages = readInteger(argv[5]);
      c = 6;
    }
    // 32-bit with the shift count taken modulo 32, in unsigned arithmetic so
    // that no value of stages overflows.
    uint32_t shift = static_cast<uint32_t>(options.stages) & 31u;
    options.frameStep = static_cast<int32_t>((1u << shift) - 1u);
  }
  if (argc > 6) {
    if (isReturnLumaFlag(argv[6])) {
      options.skip = 0;
    } else {
      options.skip = readInteger(argv[6]);
      c += 1;
    }
  }
  // The stream and its frame rate come as a pair: the slot is read only when
  // both positions exist.
  if (argc > 8 && !isReturnLumaFlag(argv[7])) {
    options.streamOpen = openClassicByteSource(&options.stream, argv[7]);
    print_usage_and_exit(isReturnLumaFlag(argv[8]), argv[0], nullptr);
    c += 2;
    options.fps = std::atof(argv[8]);
    options.streamMode = true;
  }
  if (argc > 9) {
    if (isReturnLumaFlag(argv[9])) {
      options.strg = nullptr;
    } else {
      options.strg = argv[9];
      c += 1;
    }
  }
  if (c < argc) {
    if (isReturnLumaFlag(argv[c])) {
      options.returnLuma = true;
    } else {
      print_usage_and_exit(1, argv[0], "Wrong number of argument!");
    }
  }
}
