// Every window-figures variant this CPU can run against windowSsim called
// window by window, bit for bit: block sums of seeded random and extreme
// planes at 8, 10, 12 and 16 bits, every row length up to 70 windows and
// longer ones, and nothing written past the last window.
#include "measure/ssim_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel_levels.h"
#include "measure/ssim_blocks.h"

namespace {

// fillName() indexes its names by these values, so the two lists must keep the same order. kNear,
// kBothMax and kMaxApart reach what plain random samples rarely give: almost equal planes, the
// largest sums, and the largest differences.
enum class Fill { kRandom, kNear, kZero, kBothMax, kMaxApart };

const char* fillName(Fill fill) {
  const char* names[] = {"random", "near", "zero", "both max", "max apart"};
  return names[static_cast<int>(fill)];
}

// Two rows of block sums taken, through the reference, from 8 rows of
// samples: the sums a real plane gives.
template <typename Sample>
struct TwoRows {
  // Holds four runs of one value per block: two for the upper row, then two for the lower. squares
  // is laid out the same way.
  std::vector<uint32_t> counts;
  std::vector<SquareSum<Sample>> squares;
  // These point into the two vectors above. Moving a TwoRows keeps the vectors' buffers and so the
  // pointers, but a copy would still point into the source's buffers.
  BlockSumsRow<Sample> above, below;
};

template <typename Sample>
TwoRows<Sample> makeRows(std::mt19937& random, int32_t blocks, Fill fill, int bits) {
  // A block is 4 samples wide and 4 high, so the 8 rows of samples make exactly two rows of
  // blocks.
  const int32_t width = 4 * blocks;
  const uint32_t max = (uint32_t{1} << bits) - 1;
  std::vector<Sample> a(8 * static_cast<size_t>(width)), b(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    uint32_t sa = random() & max, sb = random() & max;
    switch (fill) {
      case Fill::kRandom:
        break;
      case Fill::kNear:
        // Moves sb by -4 to 4 from sa. The arithmetic is unsigned and masked, so it wraps at the
        // ends of the range: at 8 bits, sa = 2 with a draw of 0 gives -2, which the mask turns
        // into 254.
        sb = (sa + random() % 9 - 4) & max;
        break;
      case Fill::kZero:
        sa = sb = 0;
        break;
      case Fill::kBothMax:
        sa = sb = max;
        break;
      case Fill::kMaxApart:
        // One plane sits at 0 wherever the other sits at the maximum, so every sample pair differs
        // by the full range, and the sign of the difference changes at random.
        sa = (random() & 1) ? max : 0;
        sb = max - sa;
        break;
    }
    a[i] = static_cast<Sample>(sa);
    b[i] = static_cast<Sample>(sb);
  }
  TwoRows<Sample> rows{std::vector<uint32_t>(4 * static_cast<size_t>(blocks)),
                       std::vector<SquareSum<Sample>>(4 * static_cast<size_t>(blocks)),
                       {},
                       {}};
  // The pointers can be taken only now, once the vectors have their final size; resizing them
  // later would leave the rows dangling.
  rows.above = {&rows.counts[0], &rows.counts[blocks], &rows.squares[0], &rows.squares[blocks]};
  rows.below = {&rows.counts[2 * blocks], &rows.counts[3 * blocks], &rows.squares[2 * blocks],
                &rows.squares[3 * blocks]};
  blockSums_c<Sample>(a.data(), width, b.data(), width, blocks, rows.above);
  // The lower row of blocks starts 4 sample rows down, at index 4 * width of the packed planes.
  blockSums_c<Sample>(&a[4 * width], width, &b[4 * width], width, blocks, rows.below);
  return rows;
}

// windowSsim of window i, its sums added here.
template <typename Sample>
float expectedFigure(const TwoRows<Sample>& rows, int32_t i, SsimConstants constants) {
  // Window i covers blocks i and i + 1 of both rows, 8x8 samples, so neighbouring windows overlap
  // by half. Each term is widened before the addition, so the total cannot overflow the blocks'
  // narrower type.
  auto sum = [i](const auto* above, const auto* below) {
    return static_cast<int64_t>(above[i]) + static_cast<int64_t>(above[i + 1]) +
           static_cast<int64_t>(below[i]) + static_cast<int64_t>(below[i + 1]);
  };
  const BlockSumsRow<Sample>& x = rows.above;
  const BlockSumsRow<Sample>& y = rows.below;
  return windowSsim(sum(x.s1, y.s1), sum(x.s2, y.s2), sum(x.ss, y.ss), sum(x.s12, y.s12),
                    constants);
}

// Comparing the bits is stricter than comparing floats: it tells -0 from +0, and it accepts a NaN
// only against the same NaN, where == would reject every NaN.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

template <typename Sample>
std::vector<KernelVariant<WindowFiguresFn<Sample>>> kernels() {
  return variantsAtEveryLevel(&Kernels<Sample>::windowFigures);
}

std::mt19937 seededRandom() {
  int seed = testing::UnitTest::GetInstance()->random_seed();
  std::printf("ssim_window_test seed %d (repeat with --gtest_random_seed=%d)\n", seed, seed);
  // The seed also goes into the test's report as a property, so it is kept where the printed
  // output is not.
  testing::Test::RecordProperty("seed", seed);
  return std::mt19937(static_cast<uint32_t>(seed));
}

// One generator runs through the variants, lengths and fills, so the data of a case depends on
// each draw before it, and on how many variants this CPU offers.
template <typename Sample>
void expectEveryVariantMatches(std::mt19937& random,
                               const std::vector<std::pair<Fill, int>>& fills) {
  std::vector<int32_t> windowCounts;
  for (int32_t n = 1; n <= 70; ++n) windowCounts.push_back(n);
  for (int32_t n : {239, 479, 960}) windowCounts.push_back(n);
  constexpr int32_t kGuard = 9;
  const float guard = -12345.0f;
  for (const auto& k : kernels<Sample>()) {
    for (int32_t windows : windowCounts) {
      for (auto [fill, bits] : fills) {
        // n windows need n + 1 blocks, because the last window also reads the block to its right:
        // 239 windows take 240 blocks, or 960 samples.
        TwoRows<Sample> rows = makeRows<Sample>(random, windows + 1, fill, bits);
        const SsimConstants constants = ssimConstants(bits);
        // Every figure starts as the guard value, so a window the kernel skips shows up as a
        // mismatch, and the 9 floats past the end show whether it wrote too far.
        std::vector<float> figures(windows + kGuard, guard);
        k.function(rows.above, rows.below, windows, constants, figures.data());
        for (int32_t i = 0; i < windows; ++i) {
          ASSERT_EQ(bitsOf(figures[i]), bitsOf(expectedFigure(rows, i, constants)))
              << k.name << " window " << i << " of " << windows << ", " << fillName(fill) << " "
              << bits << "-bit: " << figures[i];
        }
        for (int32_t i = windows; i < windows + kGuard; ++i) {
          ASSERT_EQ(figures[i], guard) << k.name << " wrote past " << windows << " windows";
        }
      }
    }
  }
}

TEST(SsimWindowFigures, Every8BitVariantMatchesWindowSsimBitForBit) {
  std::mt19937 random = seededRandom();
  expectEveryVariantMatches<uint8_t>(random, {{Fill::kRandom, 8},
                                              {Fill::kNear, 8},
                                              {Fill::kZero, 8},
                                              {Fill::kBothMax, 8},
                                              {Fill::kMaxApart, 8}});
}

TEST(SsimWindowFigures, Every16BitVariantMatchesWindowSsimBitForBit) {
  std::mt19937 random = seededRandom();
  // The 10 and 12-bit cases use the same sample type as 16 bits but other constants, since
  // ssimConstants() takes the depth.
  expectEveryVariantMatches<uint16_t>(random, {{Fill::kRandom, 10},
                                               {Fill::kNear, 10},
                                               {Fill::kRandom, 12},
                                               {Fill::kNear, 12},
                                               {Fill::kRandom, 16},
                                               {Fill::kNear, 16},
                                               {Fill::kZero, 16},
                                               {Fill::kBothMax, 16},
                                               {Fill::kMaxApart, 16}});
}

}  // namespace
