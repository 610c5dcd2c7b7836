// SSIM with the Gaussian window: every kernel variant this CPU can run
// against the C reference bit for bit, then the frame values against
// libvmaf's float_ssim on pairs the test makes.
#include "measure/ssim_gauss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "measure/ssim_gauss_kernels.h"

namespace {

// A picture-like luma pair: diagonal ramps, a checkerboard of 8x8 cells and
// seeded noise for the original; a [1 2 1] blur of it with a little noise
// for the reconstruction. Integer steps and mt19937 only, so the bytes are
// the same everywhere (the libvmaf figures below were taken on these bytes,
// written out as 4:4:4 with mid-grey chroma).
struct FixturePair {
  // Both planes are row-major with no padding, width times height samples, held in 16 bits at
  // every depth. measurePair narrows them to bytes for 8-bit measurements.
  std::vector<uint16_t> original;
  std::vector<uint16_t> reconstruction;
};

// Needs bits of at least 8, since the shift is bits - 8. One generator feeds both planes in a
// fixed order, so adding, dropping or moving a single random() call changes all later samples and
// makes the recorded libvmaf figures invalid.
FixturePair makeFixturePair(int32_t width, int32_t height, int bits, uint32_t seed) {
  std::mt19937 random(seed);
  const int32_t max = (1 << bits) - 1;
  const int shift = bits - 8;
  FixturePair pair;
  pair.original.resize(static_cast<size_t>(width) * height);
  pair.reconstruction.resize(pair.original.size());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The ramp gives 0 to 127, the checkerboard 20 or 90, the noise -8 to 8, so the sum runs
      // from 12 to 225 and stays within 8 bits before it is shifted up.
      int32_t v = ((x * 5 + y * 3 + static_cast<int32_t>(seed)) & 255) / 2 +
                  ((((x / 8) + (y / 8)) & 1) ? 90 : 20) + static_cast<int32_t>(random() % 17) - 8;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      // Fills the low bits added by the deeper format: at 10 bits the shift is 2 and the mask 3,
      // so 100 becomes 400 to 403. At 8 bits the mask is 0 and the value stays as it is, but the
      // draw still advances the generator.
      v = (v << shift) | static_cast<int32_t>(random() & ((1u << shift) - 1));
      pair.original[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v);
    }
  }
  // The noise amplitude is 3 steps of an 8-bit sample at every depth: 3 at 8 bits, 12 at 10 bits,
  // 768 at 16 bits.
  const int32_t noise = 3 << shift;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t* row = &pair.original[static_cast<size_t>(y) * width];
      // At the left and right edges the sample stands in for its missing neighbour, so no read
      // leaves the row. The blur reads only the finished original, never the reconstruction being
      // written.
      const int32_t left = row[x > 0 ? x - 1 : x];
      const int32_t right = row[x + 1 < width ? x + 1 : x];
      // The + 2 rounds the quarter to nearest, halves up: 10, 20, 32 sum to 82, and 84 / 4 gives
      // 21. The modulus 2 * noise + 1 makes the added noise run from -noise to +noise, both ends
      // included.
      int32_t v = (left + 2 * row[x] + right + 2) / 4 +
                  static_cast<int32_t>(random() % (2 * noise + 1)) - noise;
      v = v < 0 ? 0 : v > max ? max : v;
      pair.reconstruction[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v);
    }
  }
  return pair;
}

// Scores are compared as text, so that they are rounded just as the recorded six-decimal strings
// were and no tolerance has to be chosen.
std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Every level the CPU has, through the real init.
std::vector<unsigned> levels() {
  std::vector<unsigned> masks;
  // The masks are cumulative: the AVX-512 level also carries the AVX2 flag.
  for (unsigned mask : {0u, unsigned{kCpuAvx2}, unsigned{kCpuAvx2 | kCpuAvx512}}) {
    // A level is kept only if the CPU has all of its flags. Mask 0 passes on any CPU, so the list
    // is never empty and the reference is also compared with itself.
    if ((mask & detectedCpuFlags()) == mask) masks.push_back(mask);
  }
  return masks;
}

// Gives multiples of scale / 65536, rounded to float, from 0 up to but not including scale. They
// are never negative, so a leftover -1 in an output buffer cannot be mistaken for a filtered
// value.
std::vector<float> randomFloats(std::mt19937& random, size_t count, float scale) {
  std::vector<float> values(count);
  for (float& v : values) v = scale * static_cast<float>(random() % 65536) / 65536.0f;
  return values;
}

// Stricter than == on floating-point values: +0 and -0 differ here, while NaNs with the same bits
// match. On a struct it compares every byte, including fields the caller did not set.
bool sameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

TEST(SsimGaussKernels, FiltersMatchTheReferenceAtEveryLevel) {
  const SsimGaussKernels reference = initSsimGaussKernels(0);
  for (unsigned mask : levels()) {
    const SsimGaussKernels kernels = initSsimGaussKernels(mask);
    // The seed depends on the level, so levels see different inputs. That is harmless because the
    // reference is run again on the same input each time.
    std::mt19937 random(1234 + mask);
    // The widths lie on and to both sides of 8, 16 and 32. An AVX2 register holds 8 floats and an
    // AVX-512 one 16, so full vectors, leftovers and rows shorter than one vector are all met.
    for (int32_t width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 70, 257}) {
      for (float scale : {255.0f, 65025.0f, 1e-3f}) {
        SCOPED_TRACE(std::string(kernels.name) + " width " + std::to_string(width));
        // Each output reads kSsimGaussTaps consecutive inputs starting at its own index, so the
        // input has to extend past the output width.
        const std::vector<float> in = randomFloats(random, width + kSsimGaussTaps, scale);
        // One extra element set to -1 follows the output. The comparisons cover width + 1 floats,
        // so a kernel that writes past its width where the reference does not is caught.
        std::vector<float> expected(width + 1, -1.0f), actual(width + 1, -1.0f);
        reference.row(in.data(), width, expected.data());
        kernels.row(in.data(), width, actual.data());
        EXPECT_TRUE(sameBits(expected.data(), actual.data(), sizeof(float) * (width + 1)));
        std::vector<std::vector<float>> rows;
        const float* taps[kSsimGaussTaps];
        for (int v = 0; v < kSsimGaussTaps; ++v) {
          rows.push_back(randomFloats(random, width, scale));
          // The pointer stays good when rows grows: reallocating the outer vector moves the inner
          // ones, and a moved vector keeps its heap buffer.
          taps[v] = rows.back().data();
        }
        // The buffers still hold the row results here. An element the column kernel skips would
        // keep its old row value and differ from the reference unless the two happen to be equal.
        reference.column(taps, width, expected.data());
        kernels.column(taps, width, actual.data());
        EXPECT_TRUE(sameBits(expected.data(), actual.data(), sizeof(float) * (width + 1)));
      }
    }
  }
}

// The inputs the filters meet, at their extremes: integer samples and
// their squares and cross products up to 16 bits, floats with every
// mantissa bit (the window sums the column filter reads), floats of widely
// spread exponents, all-zero and all-maximum runs, a lone spike in zeros,
// and zeros against maxima.
struct FilterInput {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. All state comes
  // in through the generator and the sample index i.
  float (*value)(std::mt19937& random, int32_t i);
};
const FilterInput kFilterInputs[] = {
    {"8-bit samples", [](std::mt19937& r, int32_t) { return static_cast<float>(r() % 256); }},
    {"16-bit squares",
     [](std::mt19937& r, int32_t) {
       // The sample is exact in float, but its square can need 32 significant bits and is rounded
       // to the 24 that a float has.
       const float v = static_cast<float>(r() % 65536) / 256.0f;
       return v * v;
     }},
    {"full mantissas",
     [](std::mt19937& r, int32_t) {
       // The standard does not fix the numbers this distribution yields, so they may vary between
       // libraries. The test holds anyway, as both kernels read the same array.
       return std::uniform_real_distribution<float>(0.0f, 65025.0f)(r);
     }},
    // Where the double sums are not exact, so that their order shows.
    {"wide exponents",
     [](std::mt19937& r, int32_t) {
       // Exponents run from -60 to 59. C++ leaves open which argument draws from the generator
       // first, so these inputs too may vary by compiler without affecting the comparison.
       return std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(r),
                         static_cast<int>(r() % 120) - 60);
     }},
    {"zeros", [](std::mt19937&, int32_t) { return 0.0f; }},
    {"maxima", [](std::mt19937&, int32_t) { return 65025.0f; }},
    {"a spike", [](std::mt19937&, int32_t i) { return i == 37 ? 255.0f : 0.0f; }},
    {"zeros and maxima", [](std::mt19937&, int32_t i) { return (i / 3) % 2 ? 65025.0f : 0.0f; }},
};

TEST(SsimGaussKernels, FiltersMatchTheReferenceOnExtremeInputs) {
  const SsimGaussKernels reference = initSsimGaussKernels(0);
  for (unsigned mask : levels()) {
    const SsimGaussKernels kernels = initSsimGaussKernels(mask);
    for (const FilterInput& input : kFilterInputs) {
      std::mt19937 random(7 + mask);
      // Besides the widths around 32 and 64, 1910 is the number of 11-sample windows in a row of
      // 1920.
      for (int32_t width : {31, 32, 33, 63, 64, 65, 97, 1910}) {
        SCOPED_TRACE(std::string(kernels.name) + " " + input.name + " width " +
                     std::to_string(width));
        std::vector<float> in(width + kSsimGaussTaps);
        for (size_t i = 0; i < in.size(); ++i) in[i] = input.value(random, static_cast<int32_t>(i));
        std::vector<float> expected(width + 1, -1.0f), actual(width + 1, -1.0f);
        reference.row(in.data(), width, expected.data());
        kernels.row(in.data(), width, actual.data());
        EXPECT_TRUE(sameBits(expected.data(), actual.data(), sizeof(float) * (width + 1)));
        std::vector<std::vector<float>> rows(kSsimGaussTaps, std::vector<float>(width));
        const float* taps[kSsimGaussTaps];
        for (int v = 0; v < kSsimGaussTaps; ++v) {
          // Shifting the index by 3 per tap makes the pattern vary down a column. The spike at
          // index 37 lands at x = 28 in row 3 and x = 25 in row 4, and the runs of three zeros and
          // three maxima swap from one row to the next.
          for (int32_t x = 0; x < width; ++x) rows[v][x] = input.value(random, x + 3 * v);
          taps[v] = rows[v].data();
        }
        reference.column(taps, width, expected.data());
        kernels.column(taps, width, actual.data());
        EXPECT_TRUE(sameBits(expected.data(), actual.data(), sizeof(float) * (width + 1)));
      }
    }
  }
}

// Where the order of the additions shows: two huge products that cancel
// exactly (equal taps 1 and 9, samples of opposite sign) after a small one,
// which survives only if it is added after both. (The planes' own inputs
// are never negative; the kernels take any floats.)
TEST(SsimGaussKernels, FiltersAddInTheReferencesOrder) {
  const SsimGaussKernels reference = initSsimGaussKernels(0);
  const int32_t width = 64;
  std::vector<float> in(width + kSsimGaussTaps, 0.0f);
  std::vector<std::vector<float>> rows(kSsimGaussTaps, std::vector<float>(width, 0.0f));
  const float* taps[kSsimGaussTaps];
  for (int v = 0; v < kSsimGaussTaps; ++v) taps[v] = rows[v].data();
  // Each group spans 10 samples and the next starts 16 on, so an 11-sample window starting at x
  // sees one whole group and nothing of another. The row and column inputs carry the same three
  // values at taps 0, 1 and 9.
  for (int32_t x = 0; x < width; x += 16) {
    in[x] = 1.0f;
    in[x + 1] = 0x1p60f;
    in[x + 9] = -0x1p60f;
    rows[0][x] = 1.0f;
    rows[1][x] = 0x1p60f;
    rows[9][x] = -0x1p60f;
  }
  std::vector<float> expectedRow(width), expectedColumn(width), actual(width);
  reference.row(in.data(), width, expectedRow.data());
  reference.column(taps, width, expectedColumn.data());
  // Checks that the input does its job: a reference that added the small product last would give a
  // nonzero result, and the comparisons below would then no longer be about this order.
  EXPECT_EQ(expectedRow[0], 0.0f);  // the small product lost in the huge sum
  EXPECT_EQ(expectedColumn[0], 0.0f);
  for (unsigned mask : levels()) {
    const SsimGaussKernels kernels = initSsimGaussKernels(mask);
    SCOPED_TRACE(kernels.name);
    kernels.row(in.data(), width, actual.data());
    EXPECT_TRUE(sameBits(expectedRow.data(), actual.data(), sizeof(float) * width));
    kernels.column(taps, width, actual.data());
    EXPECT_TRUE(sameBits(expectedColumn.data(), actual.data(), sizeof(float) * width));
  }
}

TEST(SsimGaussKernels, TermsMatchTheReferenceAtEveryLevel) {
  const SsimGaussKernels reference = initSsimGaussKernels(0);
  const SsimGaussConstants constants = ssimGaussConstants();
  for (unsigned mask : levels()) {
    const SsimGaussKernels kernels = initSsimGaussKernels(mask);
    std::mt19937 random(99 + mask);
    for (int32_t width : {1, 5, 8, 13, 16, 29, 64, 101}) {
      SCOPED_TRACE(std::string(kernels.name) + " width " + std::to_string(width));
      // Window statistics of real planes: means, squares near mean², and
      // flat windows (sd = 0) with a tiny negative covariance.
      std::vector<float> mu1(width), var1(width), mu2(width), sq2(width), cross(width);
      for (int32_t x = 0; x < width; ++x) {
        mu1[x] = static_cast<float>(random() % 25600) / 100.0f;
        mu2[x] = (x % 5 == 0) ? mu1[x] : static_cast<float>(random() % 25600) / 100.0f;
        var1[x] = (x % 5 == 0) ? 0.0f : static_cast<float>(random() % 100000) / 100.0f;
        // sq2 is the mean of squares, not a variance like var1: the kernel has to take mu2² off
        // it. Flat windows therefore get exactly mu2².
        sq2[x] = mu2[x] * mu2[x] + ((x % 5 == 0) ? 0.0f : static_cast<float>(random() % 1000));
        if (x % 7 == 3) sq2[x] = mu2[x] * mu2[x] - 0.001f;  // rounding leaves var2 < 0
        // cross is a mean of products, so the covariance is what lies above or below mu1 * mu2: up
        // to 100 either way, or at most 0.001 on flat windows. The remainder is cast to int before
        // 1000 is subtracted, because an unsigned difference would wrap.
        cross[x] = mu1[x] * mu2[x] + static_cast<float>(static_cast<int>(random() % 2001) - 1000) /
                                         ((x % 5 == 0) ? 1e6f : 10.0f);
      }
      // Holds bare pointers into the five vectors, which must stay alive and unresized while row
      // or at is in use.
      const SsimGaussRow row{mu1.data(), var1.data(), mu2.data(), sq2.data(), cross.data()};
      // Each window's terms alone, then the row's sums from a running start.
      for (int32_t x = 0; x <= width; ++x) {
        // The loop makes width + 1 passes. At width 5, passes 0 to 4 take one window each, and
        // pass 5 takes all five from index 0. A failure labelled with window equal to width is
        // thus about the whole row.
        const int32_t count = x < width ? 1 : width;
        const int32_t from = x < width ? x : 0;
        const SsimGaussRow at{row.mu1 + from, row.var1 + from, row.mu2 + from, row.sq2 + from,
                              row.cross + from};
        // The kernels add to the value they are given. Starting the whole row at 12.5 exposes one
        // that overwrites it, or that sums from zero and adds the start last with different
        // rounding.
        const double start = x < width ? 0.0 : 12.5;
        double expected = start, actual = start;
        reference.product(at, count, constants, &expected);
        kernels.product(at, count, constants, &actual);
        EXPECT_TRUE(sameBits(&expected, &actual, sizeof expected)) << "window " << x;
        SsimGaussTermSums expectedParts, actualParts;
        expectedParts.lcs = actualParts.lcs = start;
        // l starts at twice the start of lcs, 25 against 12.5, so that swapping the two sums
        // cannot go unnoticed.
        expectedParts.l = actualParts.l = 2 * start;
        reference.parts(at, count, constants, &expectedParts);
        kernels.parts(at, count, constants, &actualParts);
        EXPECT_TRUE(sameBits(&expectedParts, &actualParts, sizeof expectedParts)) << "window " << x;
        // The parts form's l·c·s is the product form's.
        EXPECT_TRUE(sameBits(&expectedParts.lcs, &expected, sizeof expected)) << "window " << x;
        // The stored terms, the reference's at every level, give the same
        // sums added afterwards.
        std::vector<double> l(count), c(count), expectedL(count), expectedC(count);
        std::vector<float> s(count), expectedS(count);
        reference.terms(at, count, constants, expectedL.data(), expectedC.data(), expectedS.data());
        kernels.terms(at, count, constants, l.data(), c.data(), s.data());
        EXPECT_TRUE(sameBits(l.data(), expectedL.data(), sizeof(double) * count));
        EXPECT_TRUE(sameBits(c.data(), expectedC.data(), sizeof(double) * count));
        EXPECT_TRUE(sameBits(s.data(), expectedS.data(), sizeof(float) * count));
        SsimGaussTermSums stored;
        stored.lcs = start;
        stored.l = 2 * start;
        addSsimGaussTerms(l.data(), c.data(), s.data(), count, SsimGaussForm::kParts, &stored);
        EXPECT_TRUE(sameBits(&stored, &expectedParts, sizeof stored)) << "window " << x;
        SsimGaussTermSums product;
        product.lcs = start;
        // Only lcs is compared for this form, since it is the one sum the product kernel yields.
        addSsimGaussTerms(l.data(), c.data(), s.data(), count, SsimGaussForm::kProduct, &product);
        EXPECT_TRUE(sameBits(&product.lcs, &expected, sizeof expected)) << "window " << x;
      }
    }
  }
}

TEST(SsimGaussKernels, ConstantsAreLibvmafFloats) {
  const SsimGaussConstants constants = ssimGaussConstants();
  // Exact equality needs each step done in float, as here. A constant worked out in double and
  // rounded once could differ in its last bit, and with it every score.
  EXPECT_EQ(constants.c1, (0.01f * 255.0f) * (0.01f * 255.0f));
  EXPECT_EQ(constants.c2, (0.03f * 255.0f) * (0.03f * 255.0f));
  EXPECT_EQ(constants.c3, constants.c2 / 2.0f);
  // The plain values are 2.55² = 6.5025 and 7.65² = 58.5225, a guard against the same slip on both
  // sides of the exact checks.
  EXPECT_NEAR(constants.c1, 6.5025, 1e-5);
  EXPECT_NEAR(constants.c2, 58.5225, 1e-4);
}

// Takes a pair along the whole public path: narrow to Sample, lay out with padding, prepare the
// original, measure. Sample must be able to hold the configured depth, for the narrowing here
// drops high bits silently.
template <typename Sample>
SsimGaussValue measurePair(const FixturePair& pair, const SsimGaussConfig& config,
                           bool againstItself = false) {
  std::vector<Sample> a(pair.original.begin(), pair.original.end());
  std::vector<Sample> b(pair.reconstruction.begin(), pair.reconstruction.end());
  if (againstItself) b = a;
  // Rows padded past the width, as a frame buffer may be.
  const int32_t stride = config.width + 3;
  // The padding is 0 in both planes. Code that stepped by the width instead of the stride would
  // slip 3 samples further on each row.
  std::vector<Sample> pa(static_cast<size_t>(stride) * config.height, 0);
  std::vector<Sample> pb(pa.size(), 0);
  for (int32_t y = 0; y < config.height; ++y) {
    for (int32_t x = 0; x < config.width; ++x) {
      pa[static_cast<size_t>(y) * stride + x] = a[static_cast<size_t>(y) * config.width + x];
      pb[static_cast<size_t>(y) * stride + x] = b[static_cast<size_t>(y) * config.width + x];
    }
  }
  const PlaneView<Sample> original{pa.data(), stride, config.width, config.height};
  const PlaneView<Sample> reconstruction{pb.data(), stride, config.width, config.height};
  // State and scratch are new for each call, so no measurement made through this helper can depend
  // on an earlier one.
  SsimGaussOriginal state;
  prepareSsimGaussOriginal(config, original, &state);
  SsimGaussMeasureScratch scratch;
  return measureSsimGauss(config, state, reconstruction, &scratch);
}

SsimGaussValue measureFixture(int32_t width, int32_t height, int bits, uint32_t seed,
                              bool againstItself = false) {
  const FixturePair pair = makeFixturePair(width, height, bits, seed);
  const SsimGaussConfig config{width, height, bits};
  return bits == 8 ? measurePair<uint8_t>(pair, config, againstItself)
                   : measurePair<uint16_t>(pair, config, againstItself);
}

// The first four fields are the arguments of makeFixturePair, and the two strings belong to
// exactly the bytes it makes from them. A change to the generator means taking every figure again.
struct LibvmafCase {
  int32_t width;
  int32_t height;
  int bits;
  uint32_t seed;
  const char* ssim;  // float_ssim as printed (6 decimals)
  const char* db;    // float_ssim with enable_db=true:clip_db=true
};

// libvmaf v3.x vmaf tool (commit f85a853), -p 444 -b BITS, --feature
// float_ssim=scale=1 and --feature float_ssim=scale=1:enable_db=true:clip_db=true,
// JSON output, on makeFixturePair(width, height, bits, seed).
const LibvmafCase kLibvmafCases[] = {
    {67, 45, 8, 5u, "0.933147", "11.748784"},     {67, 45, 8, 6u, "0.934222", "11.819169"},
    {67, 45, 8, 7u, "0.935093", "11.877064"},     {11, 11, 8, 71u, "0.926440", "11.333569"},
    {175, 200, 8, 61u, "0.933241", "11.754914"},  {176, 176, 8, 51u, "0.933520", "11.773064"},
    {200, 180, 8, 11u, "0.931253", "11.627448"},  {201, 177, 10, 21u, "0.932760", "11.723754"},
    {201, 177, 10, 22u, "0.934334", "11.826617"}, {256, 176, 10, 101u, "0.933304", "11.759007"},
    {190, 181, 12, 31u, "0.932661", "11.717314"}, {190, 181, 12, 32u, "0.932432", "11.702620"},
    {180, 176, 16, 41u, "0.935002", "11.870986"}, {180, 176, 16, 42u, "0.933682", "11.783668"},
};

TEST(SsimGauss, MatchesLibvmaf) {
  for (const LibvmafCase& c : kLibvmafCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bits " +
                 std::to_string(c.bits) + " seed " + std::to_string(c.seed));
    const SsimGaussValue value = measureFixture(c.width, c.height, c.bits, c.seed);
    ASSERT_TRUE(value.defined);
    EXPECT_EQ(sixDecimals(value.ssim), c.ssim);
    // The dB figure comes from the unrounded score. For the first case -10·log10(1 - 0.933147) is
    // about 11.7488, far below the clip, so these cases test the conversion and not the limit.
    EXPECT_EQ(sixDecimals(ssimToDb(value.ssim, ssimClipDb(c.width, c.height, c.bits))), c.db);
  }
}

// The whole window pass (maps of the original, rolling rows of the
// reconstruction, the sums) with each level's table gives the reference's
// sums bit for bit, from float planes and from the integer samples alike.
TEST(SsimGauss, WindowSumsAreTheSameAtEveryLevel) {
  const SsimGaussKernels reference = initSsimGaussKernels(0);
  for (const LibvmafCase& c : kLibvmafCases) {
    const FixturePair pair = makeFixturePair(c.width, c.height, c.bits, c.seed);
    // Brings deeper samples to the 8-bit scale: at 10 bits the divisor is 4 and 1023 becomes
    // 255.75. Dividing 16-bit integers by a power of two is exact in float, which is what lets
    // float and integer sources agree bit for bit.
    const float divisor = static_cast<float>(1 << (c.bits - 8));
    std::vector<float> original, reconstruction;
    for (uint16_t v : pair.original) original.push_back(v / divisor);
    for (uint16_t v : pair.reconstruction) reconstruction.push_back(v / divisor);
    const SsimGaussSource originalFloats = floatSource(original.data(), c.width);
    const SsimGaussSource reconstructionFloats = floatSource(reconstruction.data(), c.width);
    // Above 8 bits these copies hold truncated samples and are not used: the choice below then
    // points the source at the 16-bit data.
    const std::vector<uint8_t> originalBytes(pair.original.begin(), pair.original.end());
    const std::vector<uint8_t> reconstructionBytes(pair.reconstruction.begin(),
                                                   pair.reconstruction.end());
    const bool bytes = c.bits == 8;
    const SsimGaussSource originalSamples =
        integerSource(bytes ? static_cast<const void*>(originalBytes.data()) : pair.original.data(),
                      c.width, c.bits);
    const SsimGaussSource reconstructionSamples = integerSource(
        bytes ? static_cast<const void*>(reconstructionBytes.data()) : pair.reconstruction.data(),
        c.width, c.bits);
    SsimGaussOriginalMaps expectedMaps;
    // One scratch serves all levels, sources and forms of a case, so the results must not depend
    // on what an earlier call left in it.
    SsimGaussScratch scratch;
    prepareSsimGaussOriginalMaps(c.width, c.height, originalFloats, reference, &expectedMaps,
                                 &scratch);
    for (unsigned mask : levels()) {
      SCOPED_TRACE(std::string(cpuLevelName(mask)) + " " + std::to_string(c.width) + "x" +
                   std::to_string(c.height));
      const SsimGaussKernels kernels = initSsimGaussKernels(mask);
      for (const SsimGaussSource* source : {&originalFloats, &originalSamples}) {
        SsimGaussOriginalMaps maps;
        prepareSsimGaussOriginalMaps(c.width, c.height, *source, kernels, &maps, &scratch);
        EXPECT_TRUE(sameBits(maps.mu.data(), expectedMaps.mu.data(), 4 * maps.mu.size()));
        EXPECT_TRUE(sameBits(maps.var.data(), expectedMaps.var.data(), 4 * maps.var.size()));
      }
      for (SsimGaussForm form : {SsimGaussForm::kProduct, SsimGaussForm::kParts}) {
        // Every run of the sums starts from the reference's maps, not from the level's own, so a
        // failure here points to the sums and not to the preparation checked above.
        const SsimGaussSums expected = ssimGaussSums(
            expectedMaps, originalFloats, reconstructionFloats, form, reference, &scratch);
        const SsimGaussSums fromFloats = ssimGaussSums(
            expectedMaps, originalFloats, reconstructionFloats, form, kernels, &scratch);
        const SsimGaussSums fromSamples = ssimGaussSums(
            expectedMaps, originalSamples, reconstructionSamples, form, kernels, &scratch);
        for (const SsimGaussSums* actual : {&fromFloats, &fromSamples}) {
          EXPECT_EQ(actual->lcs, expected.lcs);
          EXPECT_EQ(actual->l, expected.l);
          EXPECT_EQ(actual->c, expected.c);
          EXPECT_EQ(actual->s, expected.s);
          // An 11x11 window fits at width - 10 by height - 10 positions: 57 · 35 = 1995 for 67x45.
          // The first factor is widened so that the product is taken in 64 bits.
          EXPECT_EQ(actual->windows, int64_t{c.width - 10} * (c.height - 10));
        }
      }
    }
  }
}

TEST(SsimGauss, IdenticalPlanesScoreOneAndTheClip) {
  // libvmaf, as above, with the original as the reconstruction: 1.000000,
  // and 86.000000 (8 bits, 67x45) and 145.000000 (16 bits, 180x176) in dB.
  const SsimGaussValue eight = measureFixture(67, 45, 8, 5u, true);
  ASSERT_TRUE(eight.defined);
  // The score has to be exactly 1. Then 1 - ssim is 0 and the dB value infinite, so the next line
  // sees the clip itself: 10·log10(255² · 2 · 67 · 45) is about 85.93, rounded up to 86.
  EXPECT_EQ(eight.ssim, 1.0);
  EXPECT_EQ(ssimToDb(eight.ssim, ssimClipDb(67, 45, 8)), 86.0);
  const SsimGaussValue sixteen = measureFixture(180, 176, 16, 41u, true);
  ASSERT_TRUE(sixteen.defined);
  EXPECT_EQ(sixteen.ssim, 1.0);
  EXPECT_EQ(ssimToDb(sixteen.ssim, ssimClipDb(180, 176, 16)), 145.0);
  // With an infinite clip nothing limits the result, so a perfect score stays infinite.
  EXPECT_EQ(ssimToDb(1.0, INFINITY), INFINITY);
}

TEST(SsimGauss, UndefinedWhereLibvmafGivesNoValue) {
  struct Case {
    int32_t width, height;
    int bits;
    bool defined;
  };
  // 11 is the smallest side that holds a window, so 10 on either side is enough to leave the score
  // undefined. Depths 9, 11 and 14 are refused even where the size would do.
  const Case cases[] = {{11, 11, 8, true},   {10, 40, 8, false}, {40, 10, 8, false},
                        {0, 0, 8, false},    {64, 64, 9, false}, {64, 64, 11, false},
                        {64, 64, 14, false}, {64, 64, 12, true}, {64, 64, 16, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ssimGaussDefined({c.width, c.height, c.bits}), c.defined)
        << c.width << "x" << c.height << " bits " << c.bits;
  }
  // The full path must report the same as the predicate: preparing and measuring a plane too
  // narrow for a window has to return normally with defined false.
  const SsimGaussValue value = measureFixture(10, 40, 8, 1u);
  EXPECT_FALSE(value.defined);
}

TEST(SsimGauss, OneOriginalServesManyReconstructions) {
  const SsimGaussConfig config{83, 61, 10};
  const FixturePair first = makeFixturePair(83, 61, 10, 7u);
  const FixturePair second = makeFixturePair(83, 61, 10, 8u);
  const PlaneView<uint16_t> original{first.original.data(), 83, 83, 61};
  SsimGaussOriginal state;
  // The state is refilled in place: a first fill from another frame must
  // leave nothing behind.
  prepareSsimGaussOriginal(config, PlaneView<uint16_t>{second.original.data(), 83, 83, 61}, &state);
  prepareSsimGaussOriginal(config, original, &state);
  SsimGaussMeasureScratch scratch;
  // Coming back to the first reconstruction after the second shows that neither the shared state
  // nor the shared scratch keeps anything from the measurement between. The second one was made
  // from another original, which does not matter, as only equality with a fresh run is tested.
  for (const FixturePair* rec : {&first, &second, &first}) {
    const SsimGaussValue shared = measureSsimGauss(
        config, state, PlaneView<uint16_t>{rec->reconstruction.data(), 83, 83, 61}, &scratch);
    SsimGaussOriginal fresh;
    prepareSsimGaussOriginal(config, original, &fresh);
    SsimGaussMeasureScratch freshScratch;
    const SsimGaussValue alone = measureSsimGauss(
        config, fresh, PlaneView<uint16_t>{rec->reconstruction.data(), 83, 83, 61}, &freshScratch);
    ASSERT_TRUE(shared.defined);
    EXPECT_EQ(shared.ssim, alone.ssim);
  }
}

TEST(SsimGauss, ClipFollowsLibvmafsFormula) {
  // ceil(10·log10(peak² · 2·W·H)).
  EXPECT_EQ(ssimClipDb(1920, 1080, 8), 115.0);
  // The peak is the raw maximum 1023, not the 255.75 it scales to: 10·log10(1023² · 2 · 1920 ·
  // 1080) is about 126.4, which rounds up to 127.
  EXPECT_EQ(ssimClipDb(1920, 1080, 10), 127.0);
  // Compared exactly, so the expression has to follow the same double operations in the same order
  // as ssimToDb.
  EXPECT_EQ(ssimToDb(0.9, 100.0), 10.0 * -std::log10(1 - 0.9));
  // 1 - ssim is about 1e-12, which would be 120 dB, so the clip of 100 takes effect on a score
  // below 1 as well.
  EXPECT_EQ(ssimToDb(0.999999999999, 100.0), 100.0);
}

}  // namespace
