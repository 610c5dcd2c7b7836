/*
 * Detects the CPU's vector levels once and limits them by a process-wide mask, set from an
 * environment word or by a caller. The mask is applied at each cpuFlags call, so a change shows
 * only in later calls, and it can take levels away but not add one the CPU lacks.
 */
#include "base/cpu.h"

#include <cstdlib>
#include <cstring>

#include "base/quoting.h"

namespace {

unsigned gMask = ~0u;

unsigned detect() {
  unsigned flags = 0;
#if defined(__x86_64__) || defined(__i386__)
  // __builtin_cpu_supports also checks that the OS saves the registers.
  if (__builtin_cpu_supports("avx2")) flags |= kCpuAvx2;
  // AVX-512 counts only along with AVX2, so the result is 0, 1 or 3 and the higher level includes
  // the lower.
  if ((flags & kCpuAvx2) && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw")) {
    flags |= kCpuAvx512;
  }
#endif
  return flags;
}

}  // namespace

unsigned detectedCpuFlags() {
  static const unsigned flags = detect();
  return flags;
}

unsigned cpuFlags() { return detectedCpuFlags() & gMask; }

bool cpuMaskFromName(const char* word, unsigned* mask) {
  if (std::strcmp(word, "c") == 0) {
    *mask = 0;
  } else if (std::strcmp(word, "avx2") == 0) {
    *mask = kCpuAvx2;
  } else if (std::strcmp(word, "avx512") == 0) {
    *mask = kCpuAvx2 | kCpuAvx512;
  } else {
    return false;
  }
  return true;
}

bool applyCpuEnvironment() {
  const char* word = std::getenv("YUVPSNR_CPU");
  if (word == nullptr || *word == '\0') return true;
  unsigned mask = 0;
  if (!cpuMaskFromName(word, &mask)) return false;
  gMask = mask;
  return true;
}

std::string cpuEnvironmentProblem() {
  const char* word = std::getenv("YUVPSNR_CPU");
  return "YUVPSNR_CPU holds an unknown level '" + escapeControls(word ? word : "") +
         "' (use c, avx2 or avx512)";
}

void setCpuMask(unsigned mask) { gMask = mask; }

const char* cpuLevelName(unsigned flags) {
  // Tested from the highest down: flags of 3 hold both bits and must give "avx512".
  if (flags & kCpuAvx512) return "avx512";
  if (flags & kCpuAvx2) return "avx2";
  return "c";
}
