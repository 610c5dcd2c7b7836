// The kernel tables and the CPU mask: the C versions at the portable level,
// each entry raised at every level this build and CPU have, and YUVPSNR_CPU
// read into the mask that every run's table comes from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "kernel_levels.h"
#include "measure/kernels.h"

namespace {

template <typename Sample>
void expectPortable(const Kernels<Sample>& k) {
  EXPECT_EQ(k.sumSquaredErrors, sumSquaredErrors_c<Sample>);
  EXPECT_EQ(k.blockSums, blockSums_c<Sample>);
  EXPECT_EQ(k.windowFigures, windowFigures_c<Sample>);
}

// Which entries a level has a twin for: the AVX2 level raises all three, the
// AVX-512 level the sums of squared errors and the block sums (its window
// figures gain nothing over AVX2's).
template <typename Sample>
void expectRaisedAtEachLevel() {
  const unsigned levels = detectedCpuFlags() & builtCpuFlags();
  expectPortable(initKernels<Sample>(0));
  // A level without the one below it is not run: the init stops at the
  // first missing flag.
  expectPortable(initKernels<Sample>(kCpuAvx512));
  if (!(levels & kCpuAvx2)) return;
  Kernels<Sample> avx2 = initKernels<Sample>(kCpuAvx2);
  EXPECT_NE(avx2.sumSquaredErrors, sumSquaredErrors_c<Sample>);
  EXPECT_NE(avx2.blockSums, blockSums_c<Sample>);
  EXPECT_NE(avx2.windowFigures, windowFigures_c<Sample>);
  if (!(levels & kCpuAvx512)) return;
  Kernels<Sample> avx512 = initKernels<Sample>(kCpuAvx2 | kCpuAvx512);
  EXPECT_NE(avx512.sumSquaredErrors, avx2.sumSquaredErrors);
  EXPECT_NE(avx512.blockSums, avx2.blockSums);
  EXPECT_EQ(avx512.windowFigures, avx2.windowFigures);
}

TEST(KernelTable, TheInitRaisesEachEntryAtEveryLevelThisCpuHas) {
  expectRaisedAtEachLevel<uint8_t>();
  expectRaisedAtEachLevel<uint16_t>();
  std::string names;
  for (const KernelLevel& level : kernelLevels()) names += level.name + " ";
  std::printf("kernel levels tested: %s(built: %s, detected: %s)\n", names.c_str(),
              cpuLevelName(builtCpuFlags()), cpuLevelName(detectedCpuFlags()));
}

TEST(KernelTable, LevelsStartWithThePortableOneAndCoverEveryDetectedSubset) {
  std::vector<KernelLevel> levels = kernelLevels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels[0].flags, 0u);
  EXPECT_EQ(levels[0].name, "c");
  unsigned detected = detectedCpuFlags();
  size_t expected = 1;
  for (unsigned flag : {kCpuAvx2, kCpuAvx512}) expected *= (detected & flag) ? 2 : 1;
  EXPECT_EQ(levels.size(), expected);
}

// The table a run gets follows the mask: cpuFlags() under setCpuMask.
TEST(KernelTable, ActiveKernelsFollowTheMask) {
  for (const KernelLevel& level : kernelLevels()) {
    setCpuMask(level.flags);
    EXPECT_EQ(cpuFlags(), level.flags) << level.name;
    EXPECT_EQ(activeKernels<uint8_t>().sumSquaredErrors,
              initKernels<uint8_t>(level.flags).sumSquaredErrors)
        << level.name;
    EXPECT_EQ(activeKernels<uint16_t>().blockSums, initKernels<uint16_t>(level.flags).blockSums)
        << level.name;
  }
  setCpuMask(~0u);
  EXPECT_EQ(cpuFlags(), detectedCpuFlags());
}

TEST(CpuMask, TheEnvironmentWordsNameTheHighestLevel) {
  struct Case {
    const char* word;
    bool known;
    unsigned mask;
  };
  const Case cases[] = {
      {"c", true, 0},        {"avx2", true, kCpuAvx2}, {"avx512", true, kCpuAvx2 | kCpuAvx512},
      {"", true, ~0u},       {"sse2", false, ~0u},     {"AVX2", false, ~0u},
      {"avx2 ", false, ~0u}, {"c,avx2", false, ~0u}};
  for (const Case& c : cases) {
    setCpuMask(~0u);
    ASSERT_EQ(setenv("YUVPSNR_CPU", c.word, 1), 0);
    EXPECT_EQ(applyCpuEnvironment(), c.known) << "'" << c.word << "'";
    // A word not known leaves the mask as it was.
    EXPECT_EQ(cpuFlags(), detectedCpuFlags() & c.mask) << "'" << c.word << "'";
  }
  unsetenv("YUVPSNR_CPU");
  setCpuMask(~0u);
  EXPECT_TRUE(applyCpuEnvironment());
  EXPECT_EQ(cpuFlags(), detectedCpuFlags());
}

}  // namespace
