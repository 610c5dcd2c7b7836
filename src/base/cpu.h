#pragma once

#include <string>

// The instruction-set levels the kernel tables are raised through, lowest
// first. A kernel init fills the portable C versions, then overrides them
// level by level while the flags hold, as dav1d's dsp inits do.
enum CpuFlag : unsigned {
  kCpuAvx2 = 1u << 0,    // AVX2 (with the OS saving the ymm registers)
  kCpuAvx512 = 1u << 1,  // AVX-512 F and BW (with the OS saving zmm and k)
};

// What this CPU can run, detected once.
unsigned detectedCpuFlags();

// The detected flags limited by the mask, as every kernel init should use
// them. The mask starts from YUVPSNR_CPU (see cpuMaskFromName) and can be
// narrowed further by tests that run each level in turn.
unsigned cpuFlags();

// The highest level named by word: "c" (portable code only), "avx2" or
// "avx512"; false for any other word.
bool cpuMaskFromName(const char* word, unsigned* mask);

// Reads YUVPSNR_CPU into the mask; false (and the mask left as it was) when
// it holds a word cpuMaskFromName does not know. Unset or empty: no limit.
bool applyCpuEnvironment();

// What is wrong with YUVPSNR_CPU when applyCpuEnvironment refused it, for
// the front ends' failure messages: it names the word (control characters
// escaped) and the words known.
std::string cpuEnvironmentProblem();

// Limits cpuFlags() to mask (for tests that run every level in turn).
void setCpuMask(unsigned mask);

// The flags as the levels' names, for messages and test names: "c",
// "avx2", "avx512".
const char* cpuLevelName(unsigned flags);
