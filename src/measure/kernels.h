#pragma once

#include <cstdint>

#include "measure/sse.h"
#include "measure/ssim_blocks.h"
#include "measure/ssim_window.h"

// One kernel table per sample type (uint8_t, uint16_t), as dav1d's dsp
// contexts: initKernels fills the portable C versions, then the x86 init
// raises them level by level while the flags hold (kCpuAvx2, then
// kCpuAvx512; see base/cpu.h). Every entry gives the same result at every
// level, bit for bit.
template <typename Sample>
struct Kernels {
  SumSquaredErrorsFn<Sample> sumSquaredErrors;
  BlockSumsFn<Sample> blockSums;          // SSIM's 4x4 block sums
  WindowFiguresFn<Sample> windowFigures;  // SSIM's 8x8 window figures
};

// The table for the given flags (a subset of detectedCpuFlags()). Defined
// for uint8_t and uint16_t.
template <typename Sample>
Kernels<Sample> initKernels(unsigned flags);

// The table for cpuFlags(): the detected levels under the YUVPSNR_CPU mask.
// Cheap enough to call per plane.
template <typename Sample>
Kernels<Sample> activeKernels();

// The levels this build holds kernels for (0 in a build without the x86
// kernels), for tests and benchmarks that name what runs.
unsigned builtCpuFlags();
