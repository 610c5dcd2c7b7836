// Integer VIF against libvmaf's figures on fixtures made here, and every
// kernel variant this CPU can run against the C reference, bit for bit.
#include "measure/vif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "measure/vif_kernels.h"

namespace {

// A picture with edges, gradients and texture, and a blurred, noisy
// reconstruction of it, from a seed.
struct FixtureRandom {
  // The whole state of the generator. It wraps modulo 2^64, which is defined for unsigned types,
  // so a seed gives the same pictures on every platform.
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the top 31 bits, because the low bits of such a generator repeat after short periods.
    // The result is below 2^31, so casting it to int32_t never makes it negative.
    return static_cast<uint32_t>(state >> 33);
  }
};

// Both planes are packed row by row in 16-bit samples whatever the depth; samplesOf() narrows them
// where a test needs 8 bits.
struct FixturePair {
  std::vector<uint16_t> org, rec;
};

// enhance: the reconstruction has 3/2 of the original's contrast instead
// (a gain that vif_enhn_gain_limit caps).
inline FixturePair makeFixture(int32_t width, int32_t height, int bits, uint64_t seed,
                               bool enhance) {
  // The order and number of draws are part of the fixture: first two per original sample, then one
  // per reconstructed sample. Any change to them changes the pictures, and the figures in
  // kLibvmafCases would no longer belong to them.
  FixtureRandom random{seed};
  // The picture is made on an 8-bit scale and shifted up: by 0 at 8 bits, 2 at 10 and 8 at 16. A
  // depth below 8 would make the shift negative, so callers must not pass one.
  const int up = bits - 8;
  const int32_t max = (1 << bits) - 1;
  FixturePair pair;
  pair.org.resize(static_cast<size_t>(width) * height);
  pair.rec.resize(pair.org.size());
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // A curved ramp of 0 to 159, a checkerboard of 0 or 40 and a texture of 0 to 16 on a base of
      // 20, so v lies in 20 to 235. With seed 1 at x = 8, y = 0, the ramp is 69 / 7 = 9 and the
      // board adds 40, giving 69 before the texture.
      int32_t v = 20 + (x * x + 3 * y * y + static_cast<int32_t>(seed) * 5) / 7 % 160 +
                  ((x / 8 + y / 6) % 2) * 40 + static_cast<int32_t>(random.next() % 17);
      // Fills the low bits that the shift left empty, so deeper pictures use their full precision.
      // At 8 bits the remainder is 0, but the draw still happens and keeps the sequence the same
      // at every depth.
      v = (v << up) + static_cast<int32_t>(random.next() % (1u << up));
      pair.org[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v > max ? max : v);
    }
  // Reads the original with mirrored borders that don't repeat the edge sample: x = -1 reads
  // column 1, and in a 67-wide picture x = 67 reads column 65. It folds once only, which is enough
  // for the blur's reach of one sample but needs at least 2 samples each way.
  auto at = [&](int32_t x, int32_t y) {
    x = x < 0 ? -x : x >= width ? 2 * width - 2 - x : x;
    y = y < 0 ? -y : y >= height ? 2 * height - 2 - y : y;
    return int32_t{pair.org[static_cast<size_t>(y) * width + x]};
  };
  // A second pass, because the blur also reads the row below, which must already be filled in.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      int32_t sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += at(x + dx, y + dy);
      // Noise of -6 to 6 on the 8-bit scale, so -24 to 24 at 10 bits. It multiplies rather than
      // shifts because the value can be negative.
      const int32_t noise = (static_cast<int32_t>(random.next() % 13) - 6) * (1 << up);
      const int32_t mid = 1 << (bits - 1);
      // The enhanced branch stretches contrast about mid-grey: at 8 bits a sample of 200 becomes
      // 128 + 72 * 3 / 2 = 236, plus at most 2 of noise either way. The other branch is the 3x3
      // mean with the full noise.
      int32_t v = enhance ? mid + (at(x, y) - mid) * 3 / 2 + noise / 3 : sum / 9 + noise;
      // Stretched samples do leave the range: at 8 bits 235 becomes 288 and is held at 255, and 20
      // becomes -34 and is held at 0.
      v = v < 0 ? 0 : v > max ? max : v;
      pair.rec[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v);
    }
  return pair;
}

// Extremes: independent full-range noise in both (maxApart false), or an
// original of 0s and maxima with the reconstruction its inverse.
inline FixturePair makeExtremes(int32_t width, int32_t height, int bits, uint64_t seed,
                                bool maxApart) {
  FixtureRandom random{seed};
  // The bounds come straight from the depth, so these samples cover the whole range, unlike
  // makeFixture()'s originals, which stay between 20 and 235 on the 8-bit scale.
  const uint32_t max = (1u << bits) - 1;
  FixturePair pair;
  pair.org.resize(static_cast<size_t>(width) * height);
  pair.rec.resize(pair.org.size());
  for (size_t i = 0; i < pair.org.size(); ++i) {
    if (maxApart) {
      pair.org[i] = static_cast<uint16_t>((random.next() & 1) ? max : 0);
      // Exactly the inverse, so wherever the original rises the reconstruction falls: the two are
      // perfectly anti-correlated. The libvmaf figures for such pairs have numerators of 0 at
      // every scale.
      pair.rec[i] = static_cast<uint16_t>(max - pair.org[i]);
    } else {
      // Two separate statements fix the order of the draws, original first, so a seed always gives
      // the same pair.
      pair.org[i] = static_cast<uint16_t>(random.next() & max);
      pair.rec[i] = static_cast<uint16_t>(random.next() & max);
    }
  }
  return pair;
}

// The test traces print the kind as its number, from 0 for kBlur to 3 for kMaxApart.
enum class Kind { kBlur, kEnhance, kNoise, kMaxApart };

FixturePair makePair(int32_t width, int32_t height, int bits, uint64_t seed, Kind kind) {
  // The two extreme kinds share one maker and the two picture kinds the other; in each case the
  // last argument selects between the two.
  if (kind == Kind::kNoise || kind == Kind::kMaxApart)
    return makeExtremes(width, height, bits, seed, kind == Kind::kMaxApart);
  return makeFixture(width, height, bits, seed, kind == Kind::kEnhance);
}

template <typename Sample>
std::vector<Sample> samplesOf(const std::vector<uint16_t>& values) {
  // Converts value by value. Narrowing to 8 bits loses nothing only because the makers keep 8-bit
  // fixtures at or below 255.
  return std::vector<Sample>(values.begin(), values.end());
}

template <typename Sample>
PlaneView<Sample> planeOf(const std::vector<Sample>& samples, int32_t width, int32_t height) {
  // Stride equals width, as the samples are packed. The view only points into the vector, which
  // must outlive it.
  return PlaneView<Sample>{samples.data(), width, width, height};
}

template <typename Sample>
VifScores measurePair(const VifConfig& config, const FixturePair& pair) {
  // The sample copies must live until measureVif() returns, because the plane views point into
  // them.
  const std::vector<Sample> org = samplesOf<Sample>(pair.org), rec = samplesOf<Sample>(pair.rec);
  const VifOriginal original =
      prepareVifOriginal(config, planeOf(org, config.width, config.height));
  // A new scratch for each call, so the result can't depend on an earlier measurement. Other tests
  // use it as the baseline for reused scratches.
  VifScratch scratch;
  return measureVif(config, original, planeOf(rec, config.width, config.height), &scratch);
}

VifScores measureFixture(const VifConfig& config, const FixturePair& pair) {
  // Depths other than 8 go through 16-bit samples, including ones VIF refuses such as 9 and 14, so
  // the refusal itself can be tested on this path.
  return config.bits == 8 ? measurePair<uint8_t>(config, pair)
                          : measurePair<uint16_t>(config, pair);
}

// Holds the input as the arguments of makePair() rather than as samples, beside the figures
// expected for it. The first three entries show which inputs matter: they share an original, so
// their denominators agree while the numerators change with the reconstruction and the limit.
struct LibvmafCase {
  int32_t width, height;
  int bits;
  uint64_t seed;
  Kind kind;
  double gainLimit;
  // Indexed by scale, where 0 is the full-size picture and each later one is half as wide and
  // high. scale is num / den: the first entry's 4964.055664 / 30453.085938 gives 0.163007.
  double scale[kVifScales], num[kVifScales], den[kVifScales];
};

// libvmaf v3.0.0 (commit f85a853), its vmaf tool run on makePair(width,
// height, bits, seed, kind) written as raw 4:4:4 with mid-grey chroma:
//   vmaf -r org.yuv -d rec.yuv -w W -h H -p 444 -b BITS -n --threads 1 --json
//        --feature vif=debug=true[:vif_enhn_gain_limit=1.0]
// integer_vif_scaleN, integer_vif_num_scaleN and integer_vif_den_scaleN as
// printed (six decimals; on the AVX2 machine, which gives the C path's
// figures too: --cpumask 255).
const LibvmafCase kLibvmafCases[] = {
    {67,
     45,
     8,
     1,
     Kind::kBlur,
     100.0,
     {0.163007, 0.851922, 0.909929, 0.966725},
     {4964.055664, 4250.921387, 815.056641, 141.926788},
     {30453.085938, 4989.802734, 895.736816, 146.812012}},
    {67,
     45,
     8,
     1,
     Kind::kEnhance,
     100.0,
     {0.807950, 1.100886, 1.159189, 1.142306},
     {24604.570312, 5493.201660, 1038.328125, 167.704315},
     {30453.085938, 4989.802734, 895.736816, 146.812012}},
    {67,
     45,
     8,
     1,
     Kind::kEnhance,
     1.0,
     {0.702678, 0.945758, 0.957922, 0.934451},
     {21398.699219, 4719.145508, 858.046387, 137.188690},
     {30453.085938, 4989.802734, 895.736816, 146.812012}},
    {67,
     45,
     10,
     2,
     Kind::kBlur,
     100.0,
     {0.162860, 0.854444, 0.913511, 0.959986},
     {4967.158691, 4267.214844, 813.970703, 140.185547},
     {30499.484375, 4994.144531, 891.035645, 146.028809}},
    {67,
     45,
     10,
     2,
     Kind::kEnhance,
     100.0,
     {0.806991, 1.104241, 1.163200, 1.160740},
     {24612.822266, 5514.738281, 1036.452637, 169.501450},
     {30499.484375, 4994.144531, 891.035645, 146.028809}},
    {67,
     45,
     10,
     2,
     Kind::kEnhance,
     1.0,
     {0.701384, 0.948038, 0.959542, 0.953693},
     {21391.843750, 4734.638672, 854.986328, 139.266586},
     {30499.484375, 4994.144531, 891.035645, 146.028809}},
    {41,
     33,
     12,
     3,
     Kind::kBlur,
     100.0,
     {0.194521, 0.873233, 0.933029, 0.972537},
     {2596.995117, 2098.405762, 462.230957, 111.890137},
     {13350.748047, 2403.031738, 495.409180, 115.049805}},
    {41,
     33,
     12,
     3,
     Kind::kEnhance,
     1.0,
     {0.714954, 0.930764, 0.944405, 0.936241},
     {9545.171875, 2236.654297, 467.866699, 107.714355},
     {13350.748047, 2403.031738, 495.409180, 115.049805}},
    {41,
     33,
     16,
     4,
     Kind::kBlur,
     100.0,
     {0.197090, 0.868426, 0.925674, 0.964848},
     {2633.684570, 2089.969727, 457.428711, 111.908203},
     {13362.861328, 2406.618164, 494.157227, 115.985352}},
    {41,
     33,
     16,
     4,
     Kind::kEnhance,
     1.0,
     {0.712012, 0.933148, 0.947135, 0.935135},
     {9514.513672, 2245.730957, 468.033691, 108.461914},
     {13362.861328, 2406.618164, 494.157227, 115.985352}},
    {16,
     16,
     8,
     5,
     Kind::kBlur,
     100.0,
     {0.317965, 0.926727, 0.970429, 0.979920},
     {685.062988, 453.154785, 115.707520, 29.046387},
     {2154.521484, 488.983887, 119.233398, 29.641602}},
    {17,
     16,
     10,
     7,
     Kind::kEnhance,
     100.0,
     {0.923450, 1.054751, 1.058654, 1.058933},
     {2121.001465, 514.561523, 125.868164, 31.260742},
     {2296.822266, 487.851074, 118.894531, 29.520996}},
    {96,
     20,
     8,
     8,
     Kind::kEnhance,
     1.0,
     {0.712788, 0.952982, 0.971751, 0.965622},
     {13740.771484, 3451.602539, 715.125488, 105.838867},
     {19277.509766, 3621.898438, 735.914062, 109.606934}},
    {37,
     29,
     8,
     11,
     Kind::kNoise,
     100.0,
     {0.000483, 0.023127, 0.030474, 0.258088},
     {5.879395, 33.558105, 8.579590, 10.068848},
     {12171.472656, 1451.020020, 281.537598, 39.013184}},
    {37,
     29,
     16,
     12,
     Kind::kNoise,
     100.0,
     {0.000743, 0.013375, 0.038348, 0.045568},
     {9.105469, 19.486328, 11.336426, 2.236328},
     {12249.168945, 1456.893066, 295.623047, 49.076660}},
    {37,
     29,
     16,
     13,
     Kind::kMaxApart,
     1.0,
     {0.000000, 0.000000, 0.000000, 0.000000},
     {0.000000, 0.000000, 0.000000, 0.000000},
     {13932.035156, 1834.005371, 383.118164, 67.601562}},
    {37,
     29,
     8,
     14,
     Kind::kMaxApart,
     100.0,
     {0.000000, 0.000000, 0.000000, 0.000000},
     {0.000000, 0.000000, 0.000000, 0.000000},
     {13905.867188, 1907.678223, 409.690918, 77.326172}},
    {40,
     24,
     10,
     15,
     Kind::kNoise,
     1.0,
     {0.000577, 0.014330, 0.035075, 0.038042},
     {6.305664, 20.677734, 9.687500, 2.108887},
     {10928.683594, 1442.937988, 276.195312, 55.435547}},
};

// Six printed decimals identify the float libvmaf held where num and den
// are at least 16 (the pictures; floats there lie 1.9e-6 or more apart),
// and a float with seven binary places prints rounded half up (5e-7 off).
// The extremes' small numerators are held to the six decimals.
constexpr double kPrinted = 6e-7;

TEST(VifLibvmaf, EveryScaleMatchesTheFiguresLibvmafPrints) {
  for (const LibvmafCase& c : kLibvmafCases) {
    // Names the case by its makePair() arguments, which is enough to build the failing input
    // again.
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                 std::to_string(c.bits) + " bits, seed " + std::to_string(c.seed) + ", kind " +
                 std::to_string(static_cast<int>(c.kind)) + ", gain limit " +
                 std::to_string(c.gainLimit));
    VifConfig config;
    config.width = c.width;
    config.height = c.height;
    config.bits = c.bits;
    config.gainLimit = c.gainLimit;
    const VifScores scores =
        measureFixture(config, makePair(c.width, c.height, c.bits, c.seed, c.kind));
    // Stops here if the measurement was refused, since the comparisons below would then look at
    // figures with no meaning.
    ASSERT_TRUE(scores.defined);
    for (int s = 0; s < kVifScales; ++s) {
      SCOPED_TRACE("scale " + std::to_string(s));
      EXPECT_NEAR(scores.num[s], c.num[s], kPrinted);
      EXPECT_NEAR(scores.den[s], c.den[s], kPrinted);
      EXPECT_NEAR(scores.scale[s], c.scale[s], kPrinted);
      // An exact check, unlike the ones above: the score must be the quotient taken in the type of
      // num and den and widened afterwards. Dividing in double precision could give different last
      // digits.
      EXPECT_EQ(scores.scale[s], static_cast<double>(scores.num[s] / scores.den[s]));
    }
  }
}

TEST(VifLibvmaf, TheNegModelsGainLimitOnlyLowersTheNumerators) {
  VifConfig config;
  config.width = 67;
  config.height = 45;
  config.bits = 8;
  // The enhanced pair has more contrast than its original, so its gains exceed the NEG limit and
  // the cap has something to act on. A blurred pair would not assure the strict inequality below.
  const FixturePair pair = makeFixture(config.width, config.height, config.bits, 1, true);
  // Measured before gainLimit changes, so this run uses VifConfig's default limit.
  const VifScores plain = measureFixture(config, pair);
  config.gainLimit = kVifNegGainLimit;
  const VifScores neg = measureFixture(config, pair);
  for (int s = 0; s < kVifScales; ++s) {
    // Strictly lower at every scale. The three sums after it must be identical, so the limit may
    // act on the numerator's logarithmic sum and nowhere else.
    EXPECT_LT(neg.sums[s].numLog, plain.sums[s].numLog);
    EXPECT_EQ(neg.sums[s].numNonLog, plain.sums[s].numNonLog);
    EXPECT_EQ(neg.sums[s].denLog, plain.sums[s].denLog);
    EXPECT_EQ(neg.sums[s].denNonLog, plain.sums[s].denNonLog);
  }
}

TEST(VifLibvmaf, BothGainLimitsInOnePassGiveLibvmafsFiguresForEach) {
  // kLibvmafCases[1] and [2]: the same enhanced pair at the default limit
  // and at the NEG model's.
  const LibvmafCase& plain = kLibvmafCases[1];
  const LibvmafCase& neg = kLibvmafCases[2];
  // Guards the fixed index: if the table's order changes so that another limit stands here, the
  // test stops instead of comparing with the wrong figures.
  ASSERT_EQ(neg.gainLimit, kVifNegGainLimit);
  VifConfig config;
  config.width = plain.width;
  config.height = plain.height;
  config.bits = plain.bits;
  const FixturePair pair = makeFixture(plain.width, plain.height, plain.bits, plain.seed, true);
  const std::vector<uint8_t> org = samplesOf<uint8_t>(pair.org), rec = samplesOf<uint8_t>(pair.rec);
  const VifOriginal original =
      prepareVifOriginal(config, planeOf(org, config.width, config.height));
  VifScratch scratch;
  // scores is filled in the order of these limits, so scores[0] belongs to the default and
  // scores[1] to NEG.
  const double limits[] = {kVifDefaultGainLimit, kVifNegGainLimit};
  VifScores scores[2];
  measureVifLimits(config, original, planeOf(rec, config.width, config.height), limits, 2, &scratch,
                   scores);
  for (int l = 0; l < 2; ++l) {
    const LibvmafCase& c = l == 0 ? plain : neg;
    ASSERT_TRUE(scores[l].defined);
    for (int s = 0; s < kVifScales; ++s) {
      EXPECT_NEAR(scores[l].num[s], c.num[s], kPrinted);
      EXPECT_NEAR(scores[l].den[s], c.den[s], kPrinted);
      EXPECT_NEAR(scores[l].scale[s], c.scale[s], kPrinted);
    }
  }
  // A limit libvmaf refuses leaves every figure undefined.
  const double refused[] = {kVifDefaultGainLimit, 0.5};
  // scores still holds the defined results of the call before, so this also shows that a refused
  // call clears them. One bad limit is enough to refuse both, although the first is valid by
  // itself.
  measureVifLimits(config, original, planeOf(rec, config.width, config.height), refused, 2,
                   &scratch, scores);
  EXPECT_FALSE(scores[0].defined);
  EXPECT_FALSE(scores[1].defined);
}

TEST(VifLibvmaf, OneOriginalServesManyReconstructionsAndScratchesOfAnySize) {
  VifConfig config;
  config.width = 67;
  config.height = 45;
  config.bits = 10;
  // Same size, depth and seed, so a and b have the same original; the enhance flag changes only
  // the reconstruction. That is why one prepared original can serve both.
  const FixturePair a = makeFixture(67, 45, 10, 2, false);
  const FixturePair b = makeFixture(67, 45, 10, 2, true);
  const VifOriginal original = prepareVifOriginal(config, planeOf(a.org, 67, 45));
  VifScratch scratch;
  // A scratch that measured a larger picture first.
  {
    VifConfig large = config;
    large.width = 96;
    large.height = 40;
    const FixturePair big = makeFixture(96, 40, 10, 9, false);
    // The scores are dropped; the call matters only for what it leaves in the scratch, buffers
    // sized and filled for 96x40 that the smaller measurements below must not be affected by.
    measureVif(large, prepareVifOriginal(large, planeOf(big.org, 96, 40)), planeOf(big.rec, 96, 40),
               &scratch);
  }
  const VifScores first = measureVif(config, original, planeOf(a.rec, 67, 45), &scratch);
  const VifScores second = measureVif(config, original, planeOf(b.rec, 67, 45), &scratch);
  const VifScores alone = measureFixture(config, b);
  for (int s = 0; s < kVifScales; ++s) {
    // Entry 3 is this very input: 67x45, 10 bits, seed 2, blurred, at the default limit.
    EXPECT_NEAR(first.num[s], kLibvmafCases[3].num[s], kPrinted);
    EXPECT_NEAR(first.den[s], kLibvmafCases[3].den[s], kPrinted);
    // Compared exactly with a run on a new scratch, so neither the larger picture nor the first
    // reconstruction may leave a trace in the second result.
    EXPECT_EQ(second.scale[s], alone.scale[s]);
    EXPECT_EQ(second.sums[s].numLog, alone.sums[s].numLog);
  }
}

// Each scale's rows run in stripes of kVifStripeRows on the task pool: every
// sum is the same on any number of threads, for heights whose scales end
// before, on and after a stripe's edge and scales smaller than one stripe,
// one scratch and one prepared original reused throughout, both gain limits
// in one pass.
template <typename Sample>
void expectSameOnAnyThreads(int32_t w, int32_t h, int bits, uint64_t seed) {
  VifConfig config;
  config.width = w;
  config.height = h;
  config.bits = bits;
  // p and q come from one seed and so have the same original. Only p's is prepared, and both
  // reconstructions are measured against it.
  const FixturePair p = makeFixture(w, h, bits, seed, true);
  const FixturePair q = makeFixture(w, h, bits, seed, false);
  const std::vector<Sample> org = samplesOf<Sample>(p.org);
  const std::vector<Sample> recs[2] = {samplesOf<Sample>(p.rec), samplesOf<Sample>(q.rec)};
  const double limits[2] = {kVifDefaultGainLimit, kVifNegGainLimit};
  VifOriginal original;
  VifScratch scratch;
  // The single-thread results, by reconstruction and then by limit, that the other thread counts
  // are compared with.
  VifScores one[2][2];
  // 1 must come first, since that round fills the reference. 7 exceeds the number of stripes in
  // the smaller pictures, so some threads find no work there.
  for (int threads : {1, 2, 3, 7}) {
    setTaskThreads(threads);
    // Prepared again for each thread count into the same object, so the denominators too are
    // computed under that count, and storage left from the round before is reused.
    prepareVifOriginal(config, planeOf(org, w, h), &original);
    for (int r = 0; r < 2; ++r) {
      VifScores scores[2];
      measureVifLimits(config, original, planeOf(recs[r], w, h), limits, 2, &scratch, scores);
      for (int l = 0; l < 2; ++l) {
        // In the single-thread round the comparisons below therefore compare a result with itself;
        // they begin to test something from 2 threads on.
        if (threads == 1) one[r][l] = scores[l];
        const std::string where = std::to_string(w) + "x" + std::to_string(h) + " bits " +
                                  std::to_string(bits) + ", " + std::to_string(threads) +
                                  " threads, limit " + std::to_string(l);
        ASSERT_TRUE(scores[l].defined) << where;
        for (int s = 0; s < kVifScales; ++s) {
          const VifSums &got = scores[l].sums[s], &want = one[r][l].sums[s];
          // Integer sums must agree exactly. Adding the stripes' integers gives the same total in
          // any order, so a difference means rows were missed, counted twice or read before they
          // were ready.
          EXPECT_EQ(got.numLog, want.numLog) << where << " scale " << s;
          EXPECT_EQ(got.numNonLog, want.numNonLog) << where << " scale " << s;
          EXPECT_EQ(got.denLog, want.denLog) << where << " scale " << s;
          EXPECT_EQ(got.denNonLog, want.denNonLog) << where << " scale " << s;
          EXPECT_EQ(scores[l].scale[s], one[r][l].scale[s]) << where << " scale " << s;
        }
      }
    }
  }
  // The thread count is a setting shared by the whole process, so it goes back to 1 before other
  // tests run.
  setTaskThreads(1);
}

TEST(VifLibvmaf, SameSumsOnAnyNumberOfThreads) {
  static_assert(kVifStripeRows == 16, "the heights below straddle stripes of 16 rows");
  // A height of 33 makes stripes of 16, 16 and 1 rows, and its next scale has 16 rows, exactly one
  // stripe. 129 does the same for longer runs: its scales have 129, 64, 32 and 16 rows.
  const struct {
    int32_t w, h;
    int bits;
  } cases[] = {{16, 16, 8},  {37, 17, 10},  {23, 31, 12}, {40, 32, 16},
               {33, 33, 8},  {19, 47, 10},  {45, 64, 12}, {31, 65, 16},
               {50, 129, 8}, {17, 100, 10}, {29, 255, 8}, {64, 257, 12}};
  // Raised before each use, so the twelve cases get seeds 61 to 72 and no two share a picture.
  uint64_t seed = 60;
  for (const auto& c : cases) {
    if (c.bits == 8)
      expectSameOnAnyThreads<uint8_t>(c.w, c.h, c.bits, ++seed);
    else
      expectSameOnAnyThreads<uint16_t>(c.w, c.h, c.bits, ++seed);
  }
}

TEST(VifLibvmaf, StridesWiderThanThePictureAreFollowed) {
  VifConfig config;
  config.width = 41;
  config.height = 33;
  config.bits = 8;
  const FixturePair pair = makeFixture(41, 33, 8, 3, false);
  const VifScores packed = measureFixture(config, pair);
  const int32_t stride = 50;
  // Each row has 9 samples of padding after its 41. It holds 255 in the original and 0 in the
  // reconstruction, so a row step taken from the width, or a filter reading past the edge instead
  // of mirroring, would change the scores.
  std::vector<uint8_t> org(stride * 33, 255), rec(stride * 33, 0);
  for (int32_t y = 0; y < 33; ++y)
    for (int32_t x = 0; x < 41; ++x) {
      org[y * stride + x] = static_cast<uint8_t>(pair.org[y * 41 + x]);
      rec[y * stride + x] = static_cast<uint8_t>(pair.rec[y * 41 + x]);
    }
  const VifOriginal original =
      prepareVifOriginal(config, PlaneView<uint8_t>{org.data(), stride, 41, 33});
  VifScratch scratch;
  const VifScores strided =
      measureVif(config, original, PlaneView<uint8_t>{rec.data(), stride, 41, 33}, &scratch);
  // Exact equality, since the same samples must go through the same arithmetic wherever they lie
  // in memory.
  for (int s = 0; s < kVifScales; ++s) EXPECT_EQ(strided.scale[s], packed.scale[s]);
}

TEST(VifLibvmaf, NoValueWhereLibvmafDefinesNone) {
  struct Case {
    int32_t width, height;
    int bits;
    double gainLimit;
    bool defined;
  };
  // Each refusal sits beside an accepted neighbour: 16 samples is the least for either side, and
  // the limits 1 and 100 are themselves allowed while 0.5 and 100.5 are not. Depths 9 and 14 are
  // refused although they lie between supported ones.
  const Case cases[] = {{16, 16, 8, 100.0, true},   {15, 16, 8, 100.0, false},
                        {16, 15, 8, 100.0, false},  {16, 16, 9, 100.0, false},
                        {16, 16, 14, 100.0, false}, {16, 16, 16, 100.0, true},
                        {16, 16, 8, 0.5, false},    {16, 16, 8, 100.5, false},
                        {16, 16, 8, 1.0, true},     {0, 0, 8, 100.0, false}};
  for (const Case& c : cases) {
    VifConfig config;
    config.width = c.width;
    config.height = c.height;
    config.bits = c.bits;
    config.gainLimit = c.gainLimit;
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                 std::to_string(c.bits) + " bits, limit " + std::to_string(c.gainLimit));
    EXPECT_EQ(vifDefined(config), c.defined);
    // The empty picture is put only to vifDefined(); no samples are made or measured for it.
    if (c.width <= 0) continue;
    const FixturePair pair = makeFixture(c.width, c.height, c.bits > 8 ? c.bits : 8, 1, false);
    // Measuring must agree with vifDefined(), so a caller who skips that check still gets a result
    // marked undefined.
    EXPECT_EQ(measureFixture(config, pair).defined, c.defined);
  }
  // An original of another size, or samples of the wrong width.
  VifConfig config;
  config.width = 20;
  config.height = 20;
  const FixturePair pair = makeFixture(20, 20, 8, 1, false);
  const std::vector<uint8_t> org = samplesOf<uint8_t>(pair.org);
  const VifOriginal original = prepareVifOriginal(config, planeOf(org, 20, 20));
  VifScratch scratch;
  VifConfig other = config;
  // 19x20 is large enough to be measured, so the refusal can only come from the mismatch with the
  // original prepared at 20x20.
  other.width = 19;
  EXPECT_FALSE(measureVif(other, original, planeOf(org, 19, 20), &scratch).defined);
  // 400 values are the full 20x20, so the size is right and only the sample type differs from what
  // the original was prepared with.
  const std::vector<uint16_t> wide(400, 0);
  EXPECT_FALSE(measureVif(config, original, planeOf(wide, 20, 20), &scratch).defined);
  // The same original and scratch still work after the two refusals, which shows that these left
  // both usable.
  EXPECT_TRUE(measureVif(config, original, planeOf(org, 20, 20), &scratch).defined);
}

TEST(VifLibvmaf, ScaleSizesHalveRoundingDown) {
  VifConfig config;
  config.width = 67;
  config.height = 45;
  // Each size is half the one before, with the remainder dropped: 67, 33, 16, 8 and 45, 22, 11, 5.
  // Halving the rounded size again is what makes the last height 5.
  const int32_t widths[] = {67, 33, 16, 8}, heights[] = {45, 22, 11, 5};
  for (int s = 0; s < kVifScales; ++s) {
    EXPECT_EQ(vifScaleWidth(config, s), widths[s]);
    EXPECT_EQ(vifScaleHeight(config, s), heights[s]);
  }
}

TEST(VifLibvmaf, TheLog2TableIsLibvmafsFromLog2f) {
  const uint16_t* table = vifLog2Table();
  // From 32767 to 65535, entry i is 2048 * log2(i), rounded. The entries just outside that range
  // are 0, so an index that strays over either end reads a zero and not a logarithm.
  EXPECT_EQ(table[32766], 0);
  EXPECT_EQ(table[32767], 30720);  // 2048 * (15 - 0.000044) rounds up
  EXPECT_EQ(table[32768], 15 * 2048);
  EXPECT_EQ(table[46341], 31744);  // sqrt(2) * 2^15
  EXPECT_EQ(table[65535], 16 * 2048);
  EXPECT_EQ(table[65536], 0);
  // Neighbours may be equal: one step of the index raises 2048 * log2(i) by less than 0.1 here, so
  // runs of entries round to the same value. The loop starts by comparing entry 32767 with 32768.
  for (int i = 32768; i < 65536; ++i) ASSERT_LE(table[i - 1], table[i]) << i;
  // libvmaf rounds log2f's float: 38 entries lie above the rounding of the
  // exact log2 (2048 * log2(33108) is 30750.4993; log2f's float gives
  // 30751), so the whole table is pinned, as glibc's log2f gives it to
  // libvmaf's tool on this machine (FNV-1a over entries 32767..65535).
  EXPECT_EQ(table[33108], 30751);
  EXPECT_EQ(table[38620], 31206);
  uint64_t hash = 1469598103934665603ull;
  // Each 16-bit entry goes in whole rather than byte by byte, and in index order. A tool that
  // hashes the table's bytes would get another value.
  for (int i = 32767; i < 65536; ++i) hash = (hash ^ table[i]) * 1099511628211ull;
  EXPECT_EQ(hash, 15541313066611669458ull);
}

// ---- Kernels: every level against C. ----

std::vector<unsigned> levels() {
  std::vector<unsigned> masks;
  const unsigned detected = detectedCpuFlags();
  // Goes through every mask up to both flags together and keeps those with no bit this CPU lacks.
  // Mask 0 is always kept, so a machine with neither extension still tests the C level.
  for (unsigned m = 0; m <= (kCpuAvx2 | kCpuAvx512); ++m)
    if ((m & ~detected) == 0) masks.push_back(m);
  return masks;
}

// Here each value is filled by itself, so kMaxApart means random 0s and maxima, not a pair of
// inverse planes.
enum class Fill { kRandom, kMax, kZero, kMaxApart };

template <typename Sample>
std::vector<Sample> fillRows(std::mt19937& random, size_t count, int bits, Fill fill) {
  const uint32_t max = (uint32_t{1} << bits) - 1;
  std::vector<Sample> v(count);
  for (size_t i = 0; i < count; ++i) {
    switch (fill) {
      case Fill::kRandom:
        v[i] = static_cast<Sample>(random() & max);
        break;
      case Fill::kMax:
        // The maximum or one less, 255 or 254 at 8 bits. Sums stay close to their largest, where
        // an overflow would show, while the low bit still varies between neighbours.
        v[i] = static_cast<Sample>(max - (random() & 1));
        break;
      case Fill::kZero:
        v[i] = 0;
        break;
      case Fill::kMaxApart:
        v[i] = static_cast<Sample>((random() & 1) ? max : 0);
        break;
    }
  }
  return v;
}

const Fill kFills[] = {Fill::kRandom, Fill::kMax, Fill::kZero, Fill::kMaxApart};

// Every width to 70 gives vector loops each possible remainder over several vector lengths,
// including rows too short for one vector. 255 and 1000 add long rows with an odd and an even
// width.
std::vector<int32_t> widths() {
  std::vector<int32_t> w;
  for (int32_t i = 1; i <= 70; ++i) w.push_back(i);
  w.push_back(255);
  w.push_back(1000);
  return w;
}

// Output rows with guards on both sides that no kernel may touch.
template <typename T>
struct Guarded {
  std::vector<T> buffer;
  int32_t width;
  // 32 guard values, then width outputs, then 32 more. The outputs also start as the guard
  // pattern, so an element the variant leaves unwritten differs from the reference unless the true
  // value happens to be the pattern.
  explicit Guarded(int32_t w) : buffer(static_cast<size_t>(w) + 64, T(0x5a5a)), width(w) {}
  T* data() { return buffer.data() + 32; }
  bool guardsIntact() const {
    // One loop covers both ends: i counts in from the front and size() - 1 - i from the back.
    for (int32_t i = 0; i < 32; ++i)
      if (buffer[i] != T(0x5a5a) || buffer[buffer.size() - 1 - i] != T(0x5a5a)) return false;
    return true;
  }
  std::vector<T> values() const {
    // Copies the outputs without the guards, so comparing two buffers says nothing about writes
    // outside the row; guardsIntact() has to be asked separately.
    return std::vector<T>(buffer.begin() + 32, buffer.begin() + 32 + width);
  }
};

template <typename Sample>
void checkVertical(const VifKernels& ref, const VifKernels& k, int bits) {
  // Seeded from the depth and not from the level, so every CPU level gets the same rows and
  // failures at different levels can be compared.
  std::mt19937 random(bits * 1000 + 17);
  for (int scale = 0; scale < kVifScales; ++scale) {
    // Each scale has its own filter length, and with it the number of source rows one output row
    // needs. The shifts below follow the depth at scale 0 only: 8 bits gives the pair 8 and 0, and
    // 10 bits gives 10 and 4.
    const int taps = kVifFilterTaps[scale];
    // The shifts each pass uses at this depth and scale.
    const VifShift shift = scale == 0 ? VifShift{bits, 2 * (bits - 8)} : VifShift{16, 16};
    for (Fill fill : kFills)
      for (int32_t width : widths()) {
        SCOPED_TRACE("scale " + std::to_string(scale) + " width " + std::to_string(width) +
                     " fill " + std::to_string(static_cast<int>(fill)));
        // Later scales are 16-bit images; the 8-bit kernels take any filter
        // (the next scale's for the decimation).
        const int sampleBits = scale == 0 || sizeof(Sample) == 1 ? bits : 16;
        const std::vector<Sample> org =
            fillRows<Sample>(random, static_cast<size_t>(width) * taps, sampleBits, fill);
        const std::vector<Sample> dis =
            fillRows<Sample>(random, static_cast<size_t>(width) * taps, sampleBits, fill);
        // Row pointers, one per tap, so no filter may have more than 17 taps. The kernels find
        // their rows only through these and can't rely on them being adjacent in memory.
        const Sample* orgRows[17];
        const Sample* disRows[17];
        for (int t = 0; t < taps; ++t) {
          // Rows in a shuffled order, as mirroring gives repeats.
          const int r = (t * 7 + 3) % taps;
          // Both planes use the same row r at each tap, so the samples multiplied together in the
          // pair kernels come from the same place. With 17 taps the order starts 3, 10, 0, 7.
          orgRows[t] = org.data() + static_cast<size_t>(width) * r;
          disRows[t] = dis.data() + static_cast<size_t>(width) * r;
        }
        const uint16_t* coeff = kVifFilter[scale];
        // Names with 0 take the reference's output and names with 1 the variant's. They are reused
        // by the three kernels below, so each result must be compared before the next call
        // overwrites it.
        Guarded<int16_t> m0(width), m1(width), s0h(width), s0l(width), s1h(width), s1l(width),
            c0h(width), c0l(width), c1h(width), c1l(width);
        // Must be if constexpr: the 8-bit and 16-bit kernels take different row types, so the
        // branch not chosen would fail to compile if it were instantiated.
        if constexpr (sizeof(Sample) == 1) {
          ref.verticalMean8(orgRows, coeff, taps, width, shift.mu, m0.data());
          k.verticalMean8(orgRows, coeff, taps, width, shift.mu, m1.data());
        } else {
          ref.verticalMean16(orgRows, coeff, taps, width, shift.mu, m0.data());
          k.verticalMean16(orgRows, coeff, taps, width, shift.mu, m1.data());
        }
        // Values first, then the guards of the variant's buffer alone; the reference's guards are
        // not checked.
        ASSERT_EQ(m0.values(), m1.values());
        ASSERT_TRUE(m1.guardsIntact());
        if constexpr (sizeof(Sample) == 1) {
          ref.verticalOriginal8(orgRows, coeff, taps, width, shift, m0.data(),
                                {s0h.data(), s0l.data()});
          k.verticalOriginal8(orgRows, coeff, taps, width, shift, m1.data(),
                              {s1h.data(), s1l.data()});
        } else {
          ref.verticalOriginal16(orgRows, coeff, taps, width, shift, m0.data(),
                                 {s0h.data(), s0l.data()});
          k.verticalOriginal16(orgRows, coeff, taps, width, shift, m1.data(),
                               {s1h.data(), s1l.data()});
        }
        ASSERT_EQ(m0.values(), m1.values());
        ASSERT_EQ(s0h.values(), s1h.values());
        ASSERT_EQ(s0l.values(), s1l.values());
        ASSERT_TRUE(m1.guardsIntact() && s1h.guardsIntact() && s1l.guardsIntact());
        if constexpr (sizeof(Sample) == 1) {
          ref.verticalPair8(orgRows, disRows, coeff, taps, width, shift, m0.data(),
                            {s0h.data(), s0l.data()}, {c0h.data(), c0l.data()});
          k.verticalPair8(orgRows, disRows, coeff, taps, width, shift, m1.data(),
                          {s1h.data(), s1l.data()}, {c1h.data(), c1l.data()});
        } else {
          ref.verticalPair16(orgRows, disRows, coeff, taps, width, shift, m0.data(),
                             {s0h.data(), s0l.data()}, {c0h.data(), c0l.data()});
          k.verticalPair16(orgRows, disRows, coeff, taps, width, shift, m1.data(),
                           {s1h.data(), s1l.data()}, {c1h.data(), c1l.data()});
        }
        ASSERT_EQ(m0.values(), m1.values());
        ASSERT_EQ(s0h.values(), s1h.values());
        ASSERT_EQ(s0l.values(), s1l.values());
        ASSERT_EQ(c0h.values(), c1h.values());
        ASSERT_EQ(c0l.values(), c1l.values());
        // All five outputs are written by one call, so an overrun in any of them must be caught
        // here.
        ASSERT_TRUE(m1.guardsIntact() && s1h.guardsIntact() && s1l.guardsIntact() &&
                    c1h.guardsIntact() && c1l.guardsIntact());
      }
  }
}

// A row between the passes (values less 32768) with room for its margins.
std::vector<int16_t> biasedRow(std::mt19937& random, int32_t width, Fill fill) {
  const std::vector<uint16_t> values =
      fillRows<uint16_t>(random, static_cast<size_t>(width) + 64, 16, fill);
  std::vector<int16_t> row(values.size());
  // Maps 0 to 65535 onto -32768 to 32767, exactly the range of int16_t, so nothing is lost.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<int16_t>(values[i] - 32768);
  return row;
}

void checkHorizontal(const VifKernels& ref, const VifKernels& k) {
  // A fixed seed makes the rows the same for every CPU level.
  std::mt19937 random(4242);
  for (int scale = 0; scale < kVifScales; ++scale) {
    const int taps = kVifFilterTaps[scale];
    const uint16_t* coeff = kVifFilter[scale];
    for (Fill fill : kFills)
      for (int32_t width : widths()) {
        if (width <= taps / 2) continue;  // the mirror needs taps/2 values inside
        SCOPED_TRACE("scale " + std::to_string(scale) + " width " + std::to_string(width) +
                     " fill " + std::to_string(static_cast<int>(fill)));
        std::vector<int16_t> a = biasedRow(random, width, fill);
        std::vector<int16_t> b = biasedRow(random, width, fill);
        // The row starts at index 32, which leaves 32 values on each side for the margins. They
        // must be mirrored before any kernel runs, because a filter centred on the first or last
        // value reads taps / 2 values beyond the row.
        vifMirrorRow(a.data() + 32, width, taps / 2);
        vifMirrorRow(b.data() + 32, width, taps / 2);
        Guarded<uint32_t> o0(width), o1(width);
        ref.horizontalMean(a.data() + 32, coeff, taps, width, o0.data());
        k.horizontalMean(a.data() + 32, coeff, taps, width, o1.data());
        ASSERT_EQ(o0.values(), o1.values());
        ASSERT_TRUE(o1.guardsIntact());
        // Takes the two rows together and writes into the same buffers as the mean above, whose
        // results have been compared by now.
        ref.horizontalWide({a.data() + 32, b.data() + 32}, coeff, taps, width, o0.data());
        k.horizontalWide({a.data() + 32, b.data() + 32}, coeff, taps, width, o1.data());
        ASSERT_EQ(o0.values(), o1.values());
        ASSERT_TRUE(o1.guardsIntact());
        if (scale == 0) continue;  // the decimation filters are those of scales 1..3
        // Decimation keeps every second position, so a row of 255 gives 127 outputs. The kernels
        // are told this output count, not the source width.
        Guarded<uint16_t> d0(width / 2), d1(width / 2);
        ref.horizontalDecimate(a.data() + 32, coeff, taps, width / 2, d0.data());
        k.horizontalDecimate(a.data() + 32, coeff, taps, width / 2, d1.data());
        ASSERT_EQ(d0.values(), d1.values());
        ASSERT_TRUE(d1.guardsIntact());
      }
  }
}

// Statistics on filtered rows of real pictures (each depth, plain and
// enhanced, both gain limits) and on random 32-bit values.
void checkStatistics(const VifKernels& ref, const VifKernels& k) {
  std::mt19937 random(777);
  for (int32_t width : widths()) {
    // Kind 0 is arbitrary bits, kind 1 a variance below 4 and kind 2 a variance below 4000, where
    // the variance is held in units of 1/65536.
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE("width " + std::to_string(width) + " kind " + std::to_string(kind));
      std::vector<uint32_t> orgMu(width), orgSquare(width), mu(width), square(width), cross(width);
      for (int32_t j = 0; j < width; ++j) {
        // Such values may fit no real picture, with a mean square below the squared mean for
        // example, yet the variant must still agree with the reference on them.
        if (kind == 0) {  // anything
          orgMu[j] = random();
          orgSquare[j] = random();
          mu[j] = random();
          square[j] = random();
          cross[j] = random();
        } else {  // a mean and a variance near the threshold or far above it
          // The mean is held in units of 2^-24, below 255. Its square shifted down by 32 is then
          // in units of 2^-16: a mean of 128 is 2^31, its square 2^62, and the shift leaves 2^30,
          // which is 16384 * 65536.
          const uint32_t m = random() % (255u << 24);
          const uint32_t spread = kind == 1 ? random() % (4u << 16) : random() % (4000u << 16);
          orgMu[j] = m;
          // Squared mean, rounded to nearest by the added half, plus the wanted variance.
          // Subtracting the same rounded square gives back spread, so each test row has a variance
          // known in advance.
          orgSquare[j] = static_cast<uint32_t>((uint64_t{m} * m + 0x80000000u) >> 32) + spread;
          const uint32_t m2 = m + random() % (8u << 24);
          mu[j] = m2;
          // The + 1 makes the upper bound reachable and keeps the divisor from being 0 when spread
          // is 0. The covariance below does the same with three times the spread.
          const uint32_t spread2 = random() % (2 * spread + 1);
          square[j] = static_cast<uint32_t>((uint64_t{m2} * m2 + 0x80000000u) >> 32) + spread2;
          cross[j] = static_cast<uint32_t>((uint64_t{m} * m2 + 0x80000000u) >> 32) +
                     static_cast<uint32_t>(random() % (3 * spread + 1));  // gains up to 3
        }
      }
      std::vector<int32_t> sigma0(width), sigma1(width);
      // The totals start from nonzero values, equal for both sides, so a variant that overwrites
      // its totals where the reference adds to them would be found.
      int64_t denLog0 = 5, denNonLog0 = 7, denLog1 = 5, denNonLog1 = 7;
      ref.originalStatistics(orgMu.data(), orgSquare.data(), width, sigma0.data(), &denLog0,
                             &denNonLog0);
      k.originalStatistics(orgMu.data(), orgSquare.data(), width, sigma1.data(), &denLog1,
                           &denNonLog1);
      ASSERT_EQ(sigma0, sigma1);
      ASSERT_EQ(denLog0, denLog1);
      ASSERT_EQ(denNonLog0, denNonLog1);
      // The default, the NEG limit, and one that is not a whole number, so a variant can't pass by
      // treating the limit as an integer.
      for (double limit : {kVifDefaultGainLimit, kVifNegGainLimit, 3.5}) {
        VifSums s0, s1;
        s0.numLog = s1.numLog = 11;
        s0.numNonLog = s1.numNonLog = 13;
        // Both sides get the reference's sigma0, so a mismatch here can't be carried over from
        // originalStatistics(). Only the numerator sums are compared, as the denominators belong
        // to that other kernel.
        ref.pairStatistics(orgMu.data(), sigma0.data(), mu.data(), square.data(), cross.data(),
                           width, limit, &s0);
        k.pairStatistics(orgMu.data(), sigma0.data(), mu.data(), square.data(), cross.data(), width,
                         limit, &s1);
        ASSERT_EQ(s0.numLog, s1.numLog);
        ASSERT_EQ(s0.numNonLog, s1.numNonLog);
      }
    }
  }
}

TEST(VifKernels, EveryLevelMatchesTheCReference) {
  VifKernels ref;
  // Mask 0 selects the C kernels. levels() includes 0 as well, so the first round compares C with
  // itself.
  initVifKernels(&ref, 0);
  for (unsigned mask : levels()) {
    SCOPED_TRACE(cpuLevelName(mask));
    VifKernels k;
    initVifKernels(&k, mask);
    checkVertical<uint8_t>(ref, k, 8);
    // One set of 16-bit kernels serves all three depths; what changes is the shifts and the range
    // of the samples at scale 0.
    for (int bits : {10, 12, 16}) checkVertical<uint16_t>(ref, k, bits);
    checkHorizontal(ref, k);
    checkStatistics(ref, k);
  }
}

TEST(VifKernels, EveryLevelGivesTheSameSumsOnEveryFixture) {
  // The whole frame loop at each level (the loop takes its kernels from
  // cpuFlags()), against the C level's integer sums.
  for (const LibvmafCase& c : kLibvmafCases) {
    VifConfig config;
    config.width = c.width;
    config.height = c.height;
    config.bits = c.bits;
    config.gainLimit = c.gainLimit;
    const FixturePair pair = makePair(c.width, c.height, c.bits, c.seed, c.kind);
    // Needed for each case, because the inner loop leaves the mask at the last level it tried and
    // the reference would otherwise be measured with those kernels.
    setCpuMask(0);
    const VifScores ref = measureFixture(config, pair);
    for (unsigned mask : levels()) {
      SCOPED_TRACE(cpuLevelName(mask));
      setCpuMask(mask);
      // Both the preparation and the measurement run inside this call, so the original's
      // denominators are computed at the level under test too.
      const VifScores scores = measureFixture(config, pair);
      for (int s = 0; s < kVifScales; ++s) {
        EXPECT_EQ(scores.sums[s].numLog, ref.sums[s].numLog);
        EXPECT_EQ(scores.sums[s].denLog, ref.sums[s].denLog);
        EXPECT_EQ(scores.sums[s].numNonLog, ref.sums[s].numNonLog);
        EXPECT_EQ(scores.sums[s].denNonLog, ref.sums[s].denNonLog);
      }
    }
  }
  // Lifts the limit again, since the mask is shared by the process and later tests should see
  // every feature the CPU has.
  setCpuMask(~0u);
}

}  // namespace
