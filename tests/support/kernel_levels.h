#pragma once

// The kernel tables at every CPU level this machine has: each kernel test
// runs every entry through the real init, checkasm style, so that what is
// tested is what a run picks.
#include <string>
#include <vector>

#include "measure/kernels.h"

struct KernelLevel {
  unsigned flags;    // a subset of detectedCpuFlags()
  std::string name;  // "c", "avx2", "avx2+avx512", ...
};

// Every subset of detectedCpuFlags(), the portable level ("c") first.
std::vector<KernelLevel> kernelLevels();

// One entry of the table, named by the level that filled it.
template <typename Fn>
struct KernelVariant {
  std::string name;
  Fn function;
};

// The entry `entry` of Kernels<Sample> as initKernels fills it at each level.
template <typename Sample, typename Fn>
std::vector<KernelVariant<Fn>> variantsAtEveryLevel(Fn Kernels<Sample>::*entry) {
  std::vector<KernelVariant<Fn>> variants;
  for (const KernelLevel& level : kernelLevels()) {
    variants.push_back({level.name, initKernels<Sample>(level.flags).*entry});
  }
  return variants;
}
