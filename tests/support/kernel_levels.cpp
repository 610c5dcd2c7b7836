/*
 * Builds the list of CPU levels by walking the subsets of two flags and keeping those the machine
 * has in full. Subset 0 needs no flag, so the list always starts with "c".
 */
#include "kernel_levels.h"

#include "base/cpu.h"

std::vector<KernelLevel> kernelLevels() {
  const unsigned detected = detectedCpuFlags();
  const struct {
    unsigned flag;
    const char* name;
  } flags[] = {{kCpuAvx2, "avx2"}, {kCpuAvx512, "avx512"}};
  std::vector<KernelLevel> levels;
  for (unsigned subset = 0; subset < (1u << 2); ++subset) {
    unsigned mask = 0;
    std::string name;
    for (unsigned i = 0; i < 2; ++i) {
      if (!(subset & (1u << i))) continue;
      mask |= flags[i].flag;
      name += (name.empty() ? "" : "+") + std::string(flags[i].name);
    }
    if ((mask & detected) != mask) continue;
    levels.push_back({mask, name.empty() ? "c" : name});
  }
  return levels;
}
