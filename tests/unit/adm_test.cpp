// Integer ADM against libvmaf's figures on fixtures this test makes, every
// kernel variant against the reference, and the measure's contracts (the
// original prepared once, the variants, the undefined sizes).
//
// The fixtures come from makePicture below. With YUVPSNR_ADM_FIXTURE_DIR
// set, the fixture test also writes each pair there as raw 4:4:4 with
// neutral chroma (NAME_org.yuv, NAME_rec.yuv), which is how the figures
// below were taken from libvmaf.
#include "measure/adm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/task_pool.h"
#include "measure/adm_kernels.h"

namespace {

// ---- fixtures ---------------------------------------------------------------

enum class Kind { kBlurNoise, kSharpen };

// A seeded picture with edges, gradients and texture, and a reconstruction
// of it: blurred with noise, or sharpened (which the gain limit acts on).
template <typename Sample>
struct Pair {
  // Rows are packed: the sample at row i, column j is at index i * width + j, so the stride handed
  // to PlaneView is the width.
  int32_t width, height;
  std::vector<Sample> org, rec;
};

// Both pictures draw from one generator, the original completely before the reconstruction. The
// same size, depth and seed therefore give the same original whatever the kind, which the tests
// that measure two reconstructions against one original rely on. The raw mt19937 output is fixed
// by the C++ standard, so the pictures, and the figures recorded for them, do not change with the
// library.
template <typename Sample>
Pair<Sample> makePair(int32_t w, int32_t h, int bits, Kind kind, uint32_t seed) {
  std::mt19937 random(seed);
  const int32_t max = (1 << bits) - 1;
  // The picture is designed in 0..255 and stretched afterwards: at 10 bits max is 1023 and scale
  // about 4.012.
  const double scale = max / 255.0;
  Pair<Sample> p{w, h, std::vector<Sample>(static_cast<size_t>(w) * h), {}};
  std::vector<int32_t> base(p.org.size());
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      // The two gradients reach at most 159 + 79 = 238. Blocks and texture can lift that to 290,
      // and rings and texture can pull 0 down to -42, which is why v is clamped below.
      int32_t v = (i * 160) / h + (j * 80) / w;       // gradients
      if (((i / 7) + (j / 9)) % 2) v += 40;           // blocks with edges
      if ((i * i + 2 * j * j) % 97 < 30) v -= 30;     // rings
      v += static_cast<int32_t>(random() % 25) - 12;  // texture
      v = std::min(255, std::max(0, v));
      base[static_cast<size_t>(i) * w + j] = v;
    }
  }
  // At 10 bits a base of 200 becomes 802.35, and adding 0.5 before the cut gives 802. A base of
  // 255 comes to 1023.5 and is cut to 1023, the maximum.
  for (size_t k = 0; k < base.size(); ++k)
    p.org[k] =
        static_cast<Sample>(std::min<int32_t>(max, static_cast<int32_t>(base[k] * scale + 0.5)));
  p.rec.resize(p.org.size());
  // Coordinates outside the picture are moved to the nearest edge sample, so border samples have
  // four neighbours too. It reads only the original, so rows of the reconstruction already written
  // have no influence.
  auto at = [&](int32_t i, int32_t j) {
    i = std::min(h - 1, std::max(0, i));
    j = std::min(w - 1, std::max(0, j));
    return static_cast<int32_t>(p.org[static_cast<size_t>(i) * w + j]);
  };
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      const int32_t around = at(i - 1, j) + at(i + 1, j) + at(i, j - 1) + at(i, j + 1);
      int32_t v;
      if (kind == Kind::kBlurNoise) {
        // The weights 4 + 1 + 1 + 1 + 1 add up to 8, so flat areas keep their level. A centre of
        // 100 among neighbours of 60 gives (400 + 240 + 4) / 8 = 80. The noise of -6..6 grows with
        // the depth, to at most 24 either way at 10 bits.
        v = (4 * at(i, j) + around + 4) / 8;
        v += static_cast<int32_t>((static_cast<int32_t>(random() % 13) - 6) * scale);
      } else {
        // The weights 8 - 4 add up to 4, and the centre moves away from its neighbours: 100 among
        // 60s gives (800 - 240 + 2) / 4 = 140. Contrast above the original's is what a gain limit
        // cuts back.
        v = (8 * at(i, j) - around + 2) / 4;
        v += static_cast<int32_t>((static_cast<int32_t>(random() % 5) - 2) * scale);
      }
      // Sharpening and noise can both leave the range, and without the clamp the cast to Sample
      // would wrap a bright sample to a dark one.
      p.rec[static_cast<size_t>(i) * w + j] = static_cast<Sample>(std::min(max, std::max(0, v)));
    }
  }
  return p;
}

// Writes nothing unless the environment variable names a directory, which must exist already. It
// returns void because ASSERT_NE leaves the function with a plain return.
template <typename Sample>
void writeFixture(const std::string& name, const Pair<Sample>& p, int bits) {
  const char* dir = std::getenv("YUVPSNR_ADM_FIXTURE_DIR");
  if (!dir || !*dir) return;
  for (int which = 0; which < 2; ++which) {
    const std::string path = std::string(dir) + "/" + name + (which ? "_rec.yuv" : "_org.yuv");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const std::vector<Sample>& plane = which ? p.rec : p.org;
    std::fwrite(plane.data(), sizeof(Sample), plane.size(), f);
    // Middle grey is 128 at 8 bits and 512 at 10. Each chroma plane is as large as the luma plane,
    // as 4:4:4 wants, so one vector serves for both. Samples wider than a byte go out in the
    // machine's own byte order.
    const std::vector<Sample> chroma(plane.size(), static_cast<Sample>(1 << (bits - 1)));
    std::fwrite(chroma.data(), sizeof(Sample), chroma.size(), f);
    std::fwrite(chroma.data(), sizeof(Sample), chroma.size(), f);
    std::fclose(f);
  }
}

// Measures from scratch, with a new prepared original and a new scratch, which makes it the
// yardstick for the tests that reuse them. The gain limits stay at AdmConfig's defaults;
// MatchesLibvmaf holds variant 0 against the figures for limit 100 and variant 1 against those for
// limit 1.
template <typename Sample>
AdmResult measurePair(const Pair<Sample>& p, int bits) {
  AdmConfig config;
  config.bits = bits;
  config.width = p.width;
  config.height = p.height;
  config.variantCount = 2;
  AdmOriginal original;
  AdmScratch scratch;
  // A PlaneView is given as data, row stride, width and height, the first two sizes being equal
  // for packed planes.
  prepareAdmOriginal(config, PlaneView<Sample>{p.org.data(), p.width, p.width, p.height},
                     &original);
  return measureAdm(config, original, PlaneView<Sample>{p.rec.data(), p.width, p.width, p.height},
                    &scratch);
}

// Figures are compared as text because libvmaf's are known to six decimals only: 0.9206094 and
// 0.920609 give the same string.
std::string sixDecimals(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

// libvmaf's figures for one variant: adm2, scale0..3, then the debug
// numerators and denominators of scales 0..3 (whose six decimals pin down
// the floats they print).
struct Figures {
  // The figures hang together, which helps when checking a new entry. For odd8_blur at limit 100,
  // scale 0 is 13.215302 / 17.225807 = 0.767180, and adm2 is the sum of the four numerators over
  // the sum of the denominators, 118.074723 / 128.257171 = 0.920609.
  const char* adm2;
  const char* scale[4];
  const char* num[4];
  const char* den[4];
};

// One picture pair, named by what makePair needs to build it again, with the figures for both gain
// limits. In each entry below the denominators are the same under both limits and the numerators
// differ. Changing the size, bits, kind or seed makes the figures invalid.
struct FixtureCase {
  const char* name;
  int32_t width, height;
  int bits;
  Kind kind;
  uint32_t seed;
  Figures egl100;  // --feature adm=debug=true
  Figures egl1;    // --feature adm=debug=true:adm_enhn_gain_limit=1.0
};

// The trace puts the fixture's name and limit on each failure below, whose own texts give at most
// the scale.
void expectFigures(const char* name, const char* egl, const AdmScores& s, const Figures& f) {
  SCOPED_TRACE(std::string(name) + " egl " + egl);
  // An undefined result has no figures worth comparing, so the checks stop here instead of failing
  // thirteen times.
  ASSERT_TRUE(s.defined);
  EXPECT_EQ(sixDecimals(s.adm2), f.adm2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(sixDecimals(s.scale[k]), f.scale[k]) << "scale " << k;
    EXPECT_EQ(sixDecimals(s.num[k]), f.num[k]) << "num scale " << k;
    EXPECT_EQ(sixDecimals(s.den[k]), f.den[k]) << "den scale " << k;
  }
}

// Figures: libvmaf f85a853's vmaf tool, `vmaf -r NAME_org.yuv -d NAME_rec.yuv
// -w W -h H -p 444 -b BITS --no_prediction --threads 1 --json` with the
// --feature options above. The sizes are odd and keep clear of the widths
// where libvmaf's AVX2 wavelet reads past a row's end (a coarser scale's
// half-width of 1 mod 4), so its AVX2 and C builds agree on them; the last
// case is such a width, with the figures of its C build (--cpumask 255).
const FixtureCase kFixtures[] = {
    // BEGIN FIGURES
    {"odd8_blur",
     85,
     49,
     8,
     Kind::kBlurNoise,
     1,
     {"0.920609",
      {"0.767180", "0.859343", "0.946011", "0.983025"},
      {"13.215302", "19.249649", "38.762997", "46.846775"},
      {"17.225807", "22.400421", "40.975189", "47.655754"}},
     {"0.917149",
      {"0.766970", "0.859117", "0.943987", "0.975636"},
      {"13.211678", "19.244593", "38.680065", "46.494656"},
      {"17.225807", "22.400421", "40.975189", "47.655754"}}},
    {"odd8_sharp",
     85,
     49,
     8,
     Kind::kSharpen,
     2,
     {"0.989932",
      {"0.989364", "1.002014", "1.001439", "0.974869"},
      {"16.989496", "22.454002", "40.673954", "47.141354"},
      {"17.172140", "22.408869", "40.615513", "48.356621"}},
     {"0.919295",
      {"0.795210", "0.858881", "0.956338", "0.960242"},
      {"13.655456", "19.246557", "38.842159", "46.434074"},
      {"17.172140", "22.408869", "40.615513", "48.356621"}}},
    {"odd10_blur",
     93,
     41,
     10,
     Kind::kBlurNoise,
     3,
     {"0.920373",
      {"0.767082", "0.849373", "0.954195", "0.986465"},
      {"13.006086", "18.715435", "39.188660", "41.410992"},
      {"16.955275", "22.034401", "41.069862", "41.979183"}},
     {"0.918678",
      {"0.767012", "0.848285", "0.951089", "0.985176"},
      {"13.004903", "18.691446", "39.061089", "41.356884"},
      {"16.955275", "22.034401", "41.069862", "41.979183"}}},
    {"odd10_sharp",
     93,
     41,
     10,
     Kind::kSharpen,
     4,
     {"0.989402",
      {"1.010464", "0.978001", "1.002440", "0.974338"},
      {"17.253756", "21.795040", "40.596649", "40.978458"},
      {"17.075089", "22.285286", "40.497833", "42.057732"}},
     {"0.920754",
      {"0.793442", "0.864215", "0.956694", "0.967794"},
      {"13.548096", "19.259277", "38.744041", "40.703209"},
      {"17.075089", "22.285286", "40.497833", "42.057732"}}},
    {"odd12_sharp",
     85,
     37,
     12,
     Kind::kSharpen,
     5,
     {"0.987990",
      {"1.011372", "0.953492", "1.008568", "0.978708"},
      {"16.402542", "21.215565", "39.352077", "43.703423"},
      {"16.218105", "22.250391", "39.017784", "44.654182"}},
     {"0.922210",
      {"0.792667", "0.864095", "0.957353", "0.967509"},
      {"12.855562", "19.226460", "37.353779", "43.203339"},
      {"16.218105", "22.250391", "39.017784", "44.654182"}}},
    {"odd16_blur",
     93,
     35,
     16,
     Kind::kBlurNoise,
     6,
     {"0.928169",
      {"0.763194", "0.856071", "0.957268", "0.989203"},
      {"12.149650", "17.477959", "38.724918", "47.343117"},
      {"15.919468", "20.416477", "40.453564", "47.859844"}},
     {"0.921249",
      {"0.763168", "0.855139", "0.955277", "0.973272"},
      {"12.149235", "17.458925", "38.644348", "46.580639"},
      {"15.919468", "20.416477", "40.453564", "47.859844"}}},
    {"cif8_sharp",
     352,
     288,
     8,
     Kind::kSharpen,
     8,
     {"0.983504",
      {"1.012552", "0.946587", "1.002449", "0.960862"},
      {"48.320740", "54.522804", "93.631134", "43.679298"},
      {"47.721725", "57.599342", "93.402420", "45.458443"}},
     {"0.898130",
      {"0.800546", "0.865314", "0.945957", "0.943884"},
      {"38.203430", "49.841499", "88.354645", "42.907501"},
      {"47.721725", "57.599342", "93.402420", "45.458443"}}},
    {"c_build_67x45",
     67,
     45,
     8,
     Kind::kSharpen,
     7,
     {"0.990573",
      {"1.021905", "0.947657", "1.007313", "0.983907"},
      {"16.307415", "19.141636", "37.884735", "38.769096"},
      {"15.957859", "20.198906", "37.609699", "39.403225"}},
     {"0.925199",
      {"0.793227", "0.862394", "0.962521", "0.975217"},
      {"12.658197", "17.419416", "36.200111", "38.426712"},
      {"15.957859", "20.198906", "37.609699", "39.403225"}}},
    // END FIGURES
};

// The suite runs once for each entry of kFixtures, so a new entry needs no new test code.
class AdmFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(AdmFixture, MatchesLibvmaf) {
  const FixtureCase& c = GetParam();
  AdmResult r;
  // The sample type must match the depth, since a mismatch leaves the result undefined: 8 bits in
  // uint8_t, anything deeper in uint16_t.
  if (c.bits == 8) {
    const Pair<uint8_t> p = makePair<uint8_t>(c.width, c.height, c.bits, c.kind, c.seed);
    writeFixture(c.name, p, c.bits);
    r = measurePair(p, c.bits);
  } else {
    const Pair<uint16_t> p = makePair<uint16_t>(c.width, c.height, c.bits, c.kind, c.seed);
    writeFixture(c.name, p, c.bits);
    r = measurePair(p, c.bits);
  }
  // One measurement yields both variants, so this also checks that two gain limits handled
  // together do not disturb each other.
  expectFigures(c.name, "100", r.variant[0], c.egl100);
  expectFigures(c.name, "1", r.variant[1], c.egl1);
}

// The fixture's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Libvmaf, AdmFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the measure's contracts -------------------------------------------------

TEST(Adm, UndefinedUnderTheMinimumSize) {
  // One short side is enough to leave the result undefined: 32x64 fails on its width and 64x32 on
  // its height, while 33x33 is measured. Both variants must agree, as the size concerns the
  // picture and not the gain limit.
  const struct {
    int32_t w, h;
    bool defined;
  } cases[] = {{32, 64, false}, {64, 32, false}, {33, 33, true}, {kAdmMinSize, 40, true}};
  for (const auto& c : cases) {
    const Pair<uint8_t> p = makePair<uint8_t>(c.w, c.h, 8, Kind::kBlurNoise, 5);
    const AdmResult r = measurePair(p, 8);
    EXPECT_EQ(r.variant[0].defined, c.defined) << c.w << "x" << c.h;
    EXPECT_EQ(r.variant[1].defined, c.defined) << c.w << "x" << c.h;
  }
}

// A gain limit libvmaf refuses leaves its variant undefined and the other
// as it is; so do a sample type that does not match the bit depth, and a
// reconstruction of another size.
TEST(Adm, RefusedSettingsLeaveFiguresUndefined) {
  const Pair<uint8_t> p = makePair<uint8_t>(85, 49, 8, Kind::kSharpen, 3);
  // Taken with the default limits, so that the variant left standing below has a figure to equal.
  const AdmResult both = measurePair(p, 8);
  AdmConfig config;
  config.width = 85;
  config.height = 49;
  config.variantCount = 2;
  // A limit below 1 is refused. Only the first variant gets it; the second keeps its default.
  config.gainLimit[0] = 0.5;
  AdmOriginal original = prepareAdmOriginal(config, PlaneView<uint8_t>{p.org.data(), 85, 85, 49});
  AdmScratch scratch;
  const PlaneView<uint8_t> rec{p.rec.data(), 85, 85, 49};
  AdmResult r = measureAdm(config, original, rec, &scratch);
  EXPECT_FALSE(r.variant[0].defined);
  ASSERT_TRUE(r.variant[1].defined);
  EXPECT_EQ(r.variant[1].adm2, both.variant[1].adm2);
  // The upper end is refused as well, here just past 100. The original is not prepared again, so
  // the refusal has to come from measureAdm reading the limits it is given.
  config.gainLimit[0] = 100.5;
  EXPECT_FALSE(measureAdm(config, original, rec, &scratch).variant[0].defined);

  AdmConfig wide = config;
  // This is refused at preparation already: the returned AdmOriginal itself is marked undefined.
  wide.bits = 10;  // with 8-bit samples
  EXPECT_FALSE(prepareAdmOriginal(wide, PlaneView<uint8_t>{p.org.data(), 85, 85, 49}).defined);
  // The stride stays 85 and only the width drops to 84, so the view is a valid one and differs
  // from the configured size alone. Variant 1 is the one to look at, because variant 0 is
  // undefined anyway through its limit of 100.5.
  const PlaneView<uint8_t> smaller{p.rec.data(), 85, 84, 49};
  EXPECT_FALSE(measureAdm(config, original, smaller, &scratch).variant[1].defined);
}

// Identical planes are restored whole (bar the reciprocal table's rounding
// of the ratio, which the gain limit of 1 keeps): every figure is near 1.
TEST(Adm, IdenticalPlanesScoreNearOne) {
  Pair<uint16_t> p = makePair<uint16_t>(71, 53, 12, Kind::kSharpen, 9);
  // The sharpened reconstruction is thrown away; makePair is used here for its original only.
  p.rec = p.org;
  const AdmResult r = measurePair(p, 12);
  for (int v = 0; v < 2; ++v) {
    // Exact equality would be too strict because of the rounding named above. The tolerance of
    // 1e-4 accepts 0.99995 but not 0.9998.
    EXPECT_NEAR(r.variant[v].adm2, 1.0, 1e-4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.variant[v].scale[k], 1.0, 1e-4);
  }
}

// One prepared original serves several reconstructions, in any order, with
// one scratch: each figure equals a fresh measure's, and a variant measured
// alone equals the same variant measured beside another.
TEST(Adm, PreparedOriginalAndScratchAreReusable) {
  const Pair<uint8_t> a = makePair<uint8_t>(85, 49, 8, Kind::kBlurNoise, 1);
  const Pair<uint8_t> b = makePair<uint8_t>(85, 49, 8, Kind::kSharpen, 1);
  // The rest of the test means something only if one prepared original is right for both
  // reconstructions, so the equality of the two is checked and not assumed.
  ASSERT_EQ(a.org, b.org);
  AdmConfig config;
  config.width = 85;
  config.height = 49;
  config.variantCount = 2;
  AdmOriginal original;
  AdmScratch scratch;
  prepareAdmOriginal(config, PlaneView<uint8_t>{a.org.data(), 85, 85, 49}, &original);
  const AdmResult ra =
      measureAdm(config, original, PlaneView<uint8_t>{a.rec.data(), 85, 85, 49}, &scratch);
  // The scratch still holds what measuring a left in it. Anything carried over would make rb
  // differ from the fresh measurement of b.
  const AdmResult rb =
      measureAdm(config, original, PlaneView<uint8_t>{b.rec.data(), 85, 85, 49}, &scratch);
  const AdmResult freshA = measurePair(a, 8), freshB = measurePair(b, 8);
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(ra.variant[v].adm2, freshA.variant[v].adm2);
    EXPECT_EQ(rb.variant[v].adm2, freshB.variant[v].adm2);
  }
  // If the two limits gave one figure, the comparison with the variant measured alone could not
  // tell which of them had been used.
  EXPECT_NE(rb.variant[0].adm2, rb.variant[1].adm2);  // the sharpened one gains
  AdmConfig alone = config;
  alone.variantCount = 1;
  // The limit moves from slot 1 to slot 0. The figure must follow the limit and not the slot, so
  // r1's variant 0 is compared with rb's variant 1.
  alone.gainLimit[0] = kAdmNegGainLimit;
  const AdmResult r1 =
      measureAdm(alone, original, PlaneView<uint8_t>{b.rec.data(), 85, 85, 49}, &scratch);
  EXPECT_EQ(r1.variant[0].adm2, rb.variant[1].adm2);
  // Slots from variantCount upwards stay undefined, even though the original was prepared with a
  // count of 2.
  EXPECT_FALSE(r1.variant[1].defined);
}

// A frame's wavelet rows and sums run in stripes on the task pool (16
// output rows a wavelet stripe, 32 region rows a stripe of the sums): every
// figure is the same on any number of threads, on sizes whose scales' rows
// fall before, on and after the stripes' edges, one scratch and one
// prepared original reused throughout.
template <typename Sample>
void expectSameOnAnyThreads(int32_t w, int32_t h, int bits, uint32_t seed) {
  // The same seed gives p and q one original, so p.org serves for both reconstructions.
  const Pair<Sample> p = makePair<Sample>(w, h, bits, Kind::kSharpen, seed);
  const Pair<Sample> q = makePair<Sample>(w, h, bits, Kind::kBlurNoise, seed);
  AdmConfig config;
  config.bits = bits;
  config.width = w;
  config.height = h;
  config.variantCount = 2;
  AdmOriginal original;
  AdmScratch scratch;
  std::vector<AdmResult> one;
  // One thread has to come first: its results become the reference for the other counts.
  for (int threads : {1, 2, 3, 7}) {
    // The thread count is a setting outside this test's own objects, so it applies to preparation
    // and measurement alike and is put back to 1 at the end.
    setTaskThreads(threads);
    prepareAdmOriginal(config, PlaneView<Sample>{p.org.data(), w, w, h}, &original);
    std::vector<AdmResult> results;
    for (const Pair<Sample>* rec : {&p, &q})
      results.push_back(
          measureAdm(config, original, PlaneView<Sample>{rec->rec.data(), w, w, h}, &scratch));
    if (threads == 1) one = results;
    for (size_t r = 0; r < results.size(); ++r) {
      for (int v = 0; v < 2; ++v) {
        const AdmScores& got = results[r].variant[v];
        const AdmScores& want = one[r].variant[v];
        const std::string where = std::to_string(w) + "x" + std::to_string(h) + " bits " +
                                  std::to_string(bits) + ", " + std::to_string(threads) +
                                  " threads, variant " + std::to_string(v);
        ASSERT_TRUE(got.defined) << where;
        EXPECT_EQ(got.adm2, want.adm2) << where;
        // The sums are compared exactly, as floating-point addition depends on its order: a total
        // that followed the order in which stripes finish could differ in its last bits.
        EXPECT_EQ(got.numSum, want.numSum) << where;
        EXPECT_EQ(got.denSum, want.denSum) << where;
        for (int s = 0; s < 4; ++s) {
          EXPECT_EQ(got.num[s], want.num[s]) << where << " scale " << s;
          EXPECT_EQ(got.den[s], want.den[s]) << where << " scale " << s;
        }
      }
    }
  }
  // Later tests would otherwise run with 7 threads.
  setTaskThreads(1);
}

TEST(Adm, SameFiguresOnAnyNumberOfThreads) {
  // The heights are chosen around the stripes. With (h + 1) / 2 output rows, 63 and 64 rows give
  // 32, exactly two wavelet stripes of 16, while 65 gives 33, one row into a third. Taller
  // pictures such as 257 and 321 carry such edges on to the coarser scales.
  const struct {
    int32_t w, h;
    int bits;
  } cases[] = {{33, 33, 8},  {35, 34, 10}, {41, 63, 12},  {37, 64, 16},  {45, 65, 8}, {39, 67, 10},
               {34, 97, 12}, {47, 130, 8}, {36, 131, 16}, {33, 257, 10}, {90, 33, 9}, {51, 321, 8}};
  // Raised before each use, so the twelve cases get the seeds 41 to 52 and no two share their
  // texture.
  uint32_t seed = 40;
  for (const auto& c : cases) {
    if (c.bits == 8)
      expectSameOnAnyThreads<uint8_t>(c.w, c.h, c.bits, ++seed);
    else
      expectSameOnAnyThreads<uint16_t>(c.w, c.h, c.bits, ++seed);
  }
}

// Rows further apart than the width (a plane inside a larger buffer) give
// the same figures.
TEST(Adm, RowStrideIsHonoured) {
  const Pair<uint16_t> p = makePair<uint16_t>(67, 41, 10, Kind::kSharpen, 12);
  // 80 - 67 leaves 13 samples of padding after each row.
  const int32_t stride = 80;
  // The padding is 1023, the largest 10-bit value, in both buffers, since rec starts as a copy of
  // org before the rows go in. A kernel that took padding for picture, or stepped by the width,
  // would meet it and change the figures.
  std::vector<uint16_t> org(static_cast<size_t>(stride) * 41, 1023), rec(org);
  for (int32_t i = 0; i < 41; ++i) {
    std::copy_n(&p.org[static_cast<size_t>(i) * 67], 67, &org[static_cast<size_t>(i) * stride]);
    std::copy_n(&p.rec[static_cast<size_t>(i) * 67], 67, &rec[static_cast<size_t>(i) * stride]);
  }
  AdmConfig config;
  config.bits = 10;
  config.width = 67;
  config.height = 41;
  config.variantCount = 2;
  AdmScratch scratch;
  const AdmOriginal original =
      prepareAdmOriginal(config, PlaneView<uint16_t>{org.data(), stride, 67, 41});
  const AdmResult r =
      measureAdm(config, original, PlaneView<uint16_t>{rec.data(), stride, 67, 41}, &scratch);
  // The same samples without padding, measured with stride equal to width, are the reference.
  const AdmResult packed = measurePair(p, 10);
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(r.variant[v].adm2, packed.variant[v].adm2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.variant[v].scale[k], packed.variant[v].scale[k]);
  }
}

// ---- every kernel variant against the reference ---------------------------------

// The CPU levels to run: every subset of what this CPU has (as masks).
std::vector<unsigned> levels() {
  std::vector<unsigned> out;
  const unsigned all = detectedCpuFlags();
  // The loop keeps each mask that has no bit outside all. If all were 5 (binary 101), the result
  // would be 0, 1, 4 and 5. The list begins with 0, the level without any CPU feature, and
  // SameFiguresAtEveryLevel depends on that order.
  for (unsigned m = 0; m <= all; ++m)
    if ((m & all) == m) out.push_back(m);
  return out;
}

// Rows of bands as a db2 pass gives them: from random and extreme planes.
template <typename Sample>
std::vector<Sample> randomPlane(std::mt19937& random, size_t n, int bits, int fill) {
  // With fill 0 the samples cover the full range, with fill 1 each is either 0 or max, and with
  // fill 2 all are max. The last two push the filters' sums to their limits, where a too narrow
  // intermediate type would overflow.
  const uint32_t max = (1u << bits) - 1;
  std::vector<Sample> plane(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = random() & max;
    if (fill == 1) v = (random() & 1) ? max : 0;  // extreme edges
    if (fill == 2) v = max;
    plane[i] = static_cast<Sample>(v);
  }
  return plane;
}

// Each round draws new rows, so a level is compared with the reference on its own input and never
// with another level's output.
template <typename Sample>
void checkDwtVertical(int bits) {
  std::mt19937 random(bits);
  for (unsigned level : levels()) {
    AdmKernels k, ref;
    initAdmKernels(&k, level);
    // Flags of 0 select the kernels that use no CPU feature; they provide the expected rows.
    initAdmKernels(&ref, 0);
    // The widths lie on, just below and just above multiples of 16, so that whole vectors, vectors
    // with a tail and tails alone are all met.
    for (int32_t width : {1, 7, 15, 16, 17, 31, 33, 64, 67, 129}) {
      for (int fill = 0; fill < 3; ++fill) {
        const std::vector<Sample> rows = randomPlane<Sample>(random, 4 * width, bits, fill);
        const Sample* r = rows.data();
        // The outputs have 16 elements more than the width, preset to 7. Whole vectors are
        // compared, so a kernel that writes beyond width into this margin fails unless it happens
        // to write what the reference has there.
        std::vector<int16_t> lo(width + 16, 7), hi(width + 16, 7), lo0(lo), hi0(hi);
        // The two sample sizes have separate entries with different pointer types, so the branch
        // for the other type must not be compiled.
        if constexpr (sizeof(Sample) == 1) {
          k.dwtVertical0_8(r, r + width, r + 2 * width, r + 3 * width, width, bits, lo.data(),
                           hi.data());
          ref.dwtVertical0_8(r, r + width, r + 2 * width, r + 3 * width, width, bits, lo0.data(),
                             hi0.data());
        } else {
          k.dwtVertical0_16(r, r + width, r + 2 * width, r + 3 * width, width, bits, lo.data(),
                            hi.data());
          ref.dwtVertical0_16(r, r + width, r + 2 * width, r + 3 * width, width, bits, lo0.data(),
                              hi0.data());
        }
        ASSERT_EQ(lo, lo0) << cpuLevelName(level) << " width " << width << " bits " << bits;
        ASSERT_EQ(hi, hi0) << cpuLevelName(level) << " width " << width << " bits " << bits;
      }
    }
  }
}

// 8-bit samples go through one entry and the deeper ones through the other. The depth is an
// argument of the kernel, so each depth listed is a case of its own.
TEST(AdmKernels, DwtVerticalAtEveryLevel) {
  checkDwtVertical<uint8_t>(8);
  for (int bits : {9, 10, 12, 14, 15, 16}) checkDwtVertical<uint16_t>(bits);
}

// Low and high rows from real vertical passes, so their range is a real one.
struct LowHigh {
  // The low and high outputs of one vertical pass, each as long as the input rows.
  std::vector<int16_t> lo, hi;
};
LowHigh lowHighRows(std::mt19937& random, int32_t width, int fill) {
  // Four rows lie one after another in a single vector, because a vertical step takes four input
  // rows for one output row.
  const std::vector<uint16_t> rows = randomPlane<uint16_t>(random, 4 * width, 16, fill);
  LowHigh out{std::vector<int16_t>(width), std::vector<int16_t>(width)};
  const uint16_t* r = rows.data();
  // The reference kernel is used at each level under test, so the input of the later kernels does
  // not depend on the variant being checked.
  admDwtVertical0_c<uint16_t>(r, r + width, r + 2 * width, r + 3 * width, width, 16, out.lo.data(),
                              out.hi.data());
  return out;
}

TEST(AdmKernels, DwtHorizontalAtEveryLevel) {
  std::mt19937 random(3);
  for (unsigned level : levels()) {
    AdmKernels k;
    initAdmKernels(&k, level);
    // Each width from 2 to 80 is tried: the odd ones end on half a pair, and the range covers
    // tails of many lengths. A width of 1 is left out, as in the horizontal passes of the scale
    // test below.
    for (int32_t width = 2; width <= 80; ++width) {
      for (int fill = 0; fill < 3; ++fill) {
        const LowHigh in = lowHighRows(random, width, fill);
        // The output is half as wide, rounded up: 5 columns give 3.
        const int32_t ow = (width + 1) / 2;
        // One buffer holds the four bands, each followed by 16 preset elements. A single
        // comparison then covers the figures, writes past a band's end and bands stored in the
        // wrong place.
        std::vector<int16_t> got(4 * (ow + 16), 5), want(got);
        int16_t* g = got.data();
        int16_t* w = want.data();
        const int32_t s = ow + 16;
        k.dwtHorizontal0(in.lo.data(), in.hi.data(), width, g, g + s, g + 2 * s, g + 3 * s);
        admDwtHorizontal0_c(in.lo.data(), in.hi.data(), width, w, w + s, w + 2 * s, w + 3 * s);
        ASSERT_EQ(got, want) << cpuLevelName(level) << " width " << width;
      }
    }
  }
}

// Band rows of an original and a reconstruction, through the reference
// wavelet of seeded planes (fill 0 random, 1 extreme, 2 a copy of the
// original with small changes, so that angles and gains come into play).
struct BandRows {
  // Index 0 is h, 1 is v and 2 is d, the order in which the decoupling and masking kernels expect
  // their bands.
  std::vector<int16_t> org[3], dis[3];
};
BandRows bandRows(std::mt19937& random, int32_t width, int fill) {
  BandRows out;
  // Twice the width goes in, because the horizontal pass halves it again.
  const LowHigh a = lowHighRows(random, 2 * width, fill == 1 ? 1 : 0);
  LowHigh b = lowHighRows(random, 2 * width, fill == 1 ? 1 : 0);
  if (fill == 2) {
    // The changes are made before the horizontal pass. Low values move by -3 to 3, and high values
    // are scaled by 0.8 to 1.2, so that 100 becomes 80, 90, 100, 110 or 120. Bands with factors
    // above 1 give a gain limit something to act on.
    for (size_t i = 0; i < b.lo.size(); ++i) {
      b.lo[i] = static_cast<int16_t>(a.lo[i] + static_cast<int>(random() % 7) - 3);
      b.hi[i] = static_cast<int16_t>((a.hi[i] * static_cast<int>(random() % 5 + 8)) / 10);
    }
  }
  std::vector<int16_t> scratch(width);
  for (int b3 = 0; b3 < 3; ++b3) {
    out.org[b3].resize(width);
    out.dis[b3].resize(width);
  }
  // v from the low row, h and d from the high row (a is left out).
  admDwtHorizontal0_c(a.lo.data(), a.hi.data(), 2 * width, scratch.data(), out.org[1].data(),
                      out.org[0].data(), out.org[2].data());
  // The same order of outputs as for the original: a, which is dropped, then v, h and d.
  admDwtHorizontal0_c(b.lo.data(), b.hi.data(), 2 * width, scratch.data(), out.dis[1].data(),
                      out.dis[0].data(), out.dis[2].data());
  return out;
}

// Compares each level's decoupling with the reference on whole buffers. One set of input rows
// serves all the gain sets and starting columns, and what neither kernel should write is compared
// as well.
TEST(AdmKernels, DecoupleAtEveryLevel) {
  std::mt19937 random(4);
  for (unsigned level : levels()) {
    AdmKernels k;
    initAdmKernels(&k, level);
    for (int32_t width : {1, 2, 9, 16, 17, 31, 40, 63, 100}) {
      for (int fill = 0; fill < 3; ++fill) {
        const BandRows in = bandRows(random, width, fill);
        // One gain limit, and two at once (whose second set must equal the
        // one-limit figures of that limit).
        const AdmGains gainSets[] = {
            {1, {100.0, 1.0}}, {1, {2.5, 1.0}}, {2, {100.0, 1.0}}, {2, {1.0, 3.75}}};
        // count says how many limits are in force. In the sets with a count of 1 the second number
        // only fills the array.
        for (const AdmGains& gains : gainSets) {
          // Starting columns of 1 and 3 move the loop off the row's beginning, and the columns
          // before begin must keep their preset 9 in both buffers.
          for (int32_t begin : {0, 1, 3}) {
            if (begin >= width) continue;
            const int32_t s = width + 16;
            // The 18 rows are two sets of nine, a set being three parts of three bands. With a
            // single limit the second set stays at 9 throughout, so a kernel that filled it anyway
            // would fail.
            std::vector<int16_t> got(18 * s, 9), want(got);
            auto outOf = [&](std::vector<int16_t>& v, int set) {
              // Within a set the rest comes first, then csfA, then csfF, each with the bands h, v
              // and d. The masking test below cuts its rows out by the same order.
              int16_t* p = v.data() + 9 * s * set;
              return AdmDecoupleOut<int16_t>{{p, p + s, p + 2 * s},
                                             {p + 3 * s, p + 4 * s, p + 5 * s},
                                             {p + 6 * s, p + 7 * s, p + 8 * s}};
            };
            const AdmDecoupleIn<int16_t> rows{
                {in.org[0].data(), in.org[1].data(), in.org[2].data()},
                {in.dis[0].data(), in.dis[1].data(), in.dis[2].data()}};
            const AdmDecoupleOut<int16_t> gotOut[2] = {outOf(got, 0), outOf(got, 1)};
            const AdmDecoupleOut<int16_t> wantOut[2] = {outOf(want, 0), outOf(want, 1)};
            k.decouple0(rows, begin, width, gains, gotOut);
            admDecouple0_c(rows, begin, width, gains, wantOut);
            ASSERT_EQ(got, want) << cpuLevelName(level) << " width " << width << " fill " << fill
                                 << " gains " << gains.count << " " << gains.limit[0] << " begin "
                                 << begin;
            // The second set of a pair must match what its limit gives alone. Only the reference
            // is tested here, which is enough because got has just been found equal to want.
            if (gains.count == 2) {
              const AdmGains second{1, {gains.limit[1], 1.0}};
              std::vector<int16_t> alone(18 * s, 9);
              // The lone run is directed into the second half of its buffer, so both ranges
              // compared start at 9 * s.
              const AdmDecoupleOut<int16_t> aloneOut[1] = {outOf(alone, 1)};
              admDecouple0_c(rows, begin, width, second, aloneOut);
              ASSERT_TRUE(std::equal(alone.begin() + 9 * s, alone.end(), want.begin() + 9 * s));
            }
          }
        }
      }
    }
  }
}

// The kernel returns three sums, one a band, from five rows. Those come from the reference
// decoupling, so the test does not depend on the variant of decoupling that the level would
// choose.
TEST(AdmKernels, MaskAtEveryLevel) {
  std::mt19937 random(5);
  for (unsigned level : levels()) {
    AdmKernels k;
    initAdmKernels(&k, level);
    for (int32_t width : {3, 5, 8, 17, 18, 33, 47, 64, 101}) {
      for (int fill = 0; fill < 3; ++fill) {
        // Five decoupled rows: three csfF rows, the centre's csfA and rest.
        std::vector<int16_t> rows[5][3];
        // Each of the five rows has its own random input. They are not neighbours in any picture,
        // which the comparison of two kernels does not need.
        for (int r = 0; r < 5; ++r) {
          const BandRows in = bandRows(random, width, fill);
          std::vector<int16_t> all(9 * width);
          int16_t* p = all.data();
          const AdmDecoupleOut<int16_t> out[1] = {{{p, p + width, p + 2 * width},
                                                   {p + 3 * width, p + 4 * width, p + 5 * width},
                                                   {p + 6 * width, p + 7 * width, p + 8 * width}}};
          admDecouple0_c({{in.org[0].data(), in.org[1].data(), in.org[2].data()},
                          {in.dis[0].data(), in.dis[1].data(), in.dis[2].data()}},
                         0, width, AdmGains{}, out);
          // part picks the three bands to keep from the nine rows: 2 is csfF for the rows above,
          // at and below, 1 is csfA for the centre, and 0 is the rest. For r = 3 and b = 2 the
          // slice kept is row 1 * 3 + 2 = 5.
          const int part = r < 3 ? 2 : (r == 3 ? 1 : 0);
          for (int b = 0; b < 3; ++b)
            rows[r][b].assign(p + (part * 3 + b) * width, p + (part * 3 + b + 1) * width);
        }
        AdmMaskRows<int16_t> m;
        for (int b = 0; b < 3; ++b) {
          m.above[b] = rows[0][b].data();
          m.row[b] = rows[1][b].data();
          m.below[b] = rows[2][b].data();
          m.centre[b] = rows[3][b].data();
          m.rest[b] = rows[4][b].data();
        }
        // The third band's value differs from the others, so a kernel that used one value for all
        // three bands would be noticed.
        const uint32_t cube[3] = {1, 1, 2};
        // width describes the rows, and [begin, end) the columns that are summed. Leaving out the
        // first or the last column checks that the two are kept apart.
        for (int32_t begin : {0, 1, 2}) {
          for (int32_t end : {width, width - 1}) {
            // At width 3, begin 2 and end 2 would give an empty range.
            if (end <= begin) continue;
            int64_t got[3], want[3];
            k.mask0(m, width, begin, end, cube, got);
            admMask0_c(m, width, begin, end, cube, want);
            for (int b = 0; b < 3; ++b)
              ASSERT_EQ(got[b], want[b]) << cpuLevelName(level) << " width " << width << " ["
                                         << begin << "," << end << ") band " << b;
          }
        }
      }
    }
  }
}

// The 32-bit wavelet passes of scales 1..3 take any int32 (and, at scale 1,
// any int16) rows; the cubes of the denominator any int16 row.
TEST(AdmKernels, ScaleWaveletAndCubesAtEveryLevel) {
  std::mt19937 random(6);
  // Fill 0 covers the whole int32 range, fill 1 holds only its two ends, and fill 2 shifts the
  // values down to 24 bits, -8388608 to 8388607.
  auto int32Row = [&](int32_t n, int fill) {
    std::vector<int32_t> row(n);
    for (auto& x : row) {
      x = static_cast<int32_t>(random());
      if (fill == 1) x = (random() & 1) ? INT32_MAX : INT32_MIN;
      if (fill == 2) x >>= 8;
    }
    return row;
  };
  for (unsigned level : levels()) {
    AdmKernels k;
    initAdmKernels(&k, level);
    for (int32_t width = 1; width <= 41; ++width) {
      for (int fill = 0; fill < 3; ++fill) {
        const std::vector<int32_t> r = int32Row(4 * width, fill);
        std::vector<int16_t> r16(r.size());
        // Either shift lands on the full int16 range: INT32_MAX >> 16 is 32767, and with fill 2
        // the values have lost 8 bits already, so 8388607 >> 8 is 32767 too.
        for (size_t i = 0; i < r.size(); ++i)
          r16[i] = static_cast<int16_t>(r[i] >> (fill == 2 ? 8 : 16));
        std::vector<int32_t> lo(width + 8, 3), hi(lo), lo0(lo), hi0(lo);
        k.dwtVertical1(&r16[0], &r16[width], &r16[2 * width], &r16[3 * width], width, lo.data(),
                       hi.data());
        admDwtVertical1_c(&r16[0], &r16[width], &r16[2 * width], &r16[3 * width], width, lo0.data(),
                          hi0.data());
        ASSERT_EQ(lo, lo0) << cpuLevelName(level) << " scale 1 width " << width;
        ASSERT_EQ(hi, hi0) << cpuLevelName(level) << " scale 1 width " << width;
        // The buffers are used again without being reset. That is sound because the checks above
        // found lo equal to lo0 and hi equal to hi0, margins included, so both kernels start from
        // the same contents.
        k.dwtVertical23(&r[0], &r[width], &r[2 * width], &r[3 * width], width, lo.data(),
                        hi.data());
        admDwtVertical23_c(&r[0], &r[width], &r[2 * width], &r[3 * width], width, lo0.data(),
                           hi0.data());
        ASSERT_EQ(lo, lo0) << cpuLevelName(level) << " scales 2, 3 width " << width;
        ASSERT_EQ(hi, hi0) << cpuLevelName(level) << " scales 2, 3 width " << width;
        // The horizontal pass is not run on a single column; the vertical passes and the cubes
        // are.
        if (width >= 2) {
          // The rows stay the same and only the scale changes, since the kernel takes it as an
          // argument and one entry serves all three.
          for (int scale = 1; scale <= 3; ++scale) {
            const int32_t ow = (width + 1) / 2, st = ow + 8;
            std::vector<int32_t> got(4 * st, 1), want(got);
            int32_t* g = got.data();
            int32_t* w = want.data();
            k.dwtHorizontalS(&r[0], &r[width], width, scale, g, g + st, g + 2 * st, g + 3 * st);
            admDwtHorizontalS_c(&r[0], &r[width], width, scale, w, w + st, w + 2 * st, w + 3 * st);
            ASSERT_EQ(got, want) << cpuLevelName(level) << " scale " << scale << " width " << width;
          }
        }
        for (int32_t begin : {0, 1, 5}) {
          // begin equal to width is let through on purpose of the range: at width 1 and begin 1
          // there are no columns, and the kernel must still return the reference's sums.
          if (begin > width) continue;
          uint64_t got[3], want[3];
          k.cubes0(&r16[0], &r16[width], &r16[2 * width], begin, width, got);
          admCubes0_c(&r16[0], &r16[width], &r16[2 * width], begin, width, want);
          for (int b = 0; b < 3; ++b) ASSERT_EQ(got[b], want[b]) << cpuLevelName(level) << " cubes";
          for (uint32_t sq : {30u, 31u}) {
            for (uint32_t cube : {1u, 7u}) {
              k.cubesS(&r[0], &r[width], &r[2 * width], begin, width, sq, cube, got);
              admCubesS_c(&r[0], &r[width], &r[2 * width], begin, width, sq, cube, want);
              for (int b = 0; b < 3; ++b)
                ASSERT_EQ(got[b], want[b])
                    << cpuLevelName(level) << " scale cubes " << sq << " " << cube;
            }
          }
        }
      }
    }
  }
}

// Band rows of scales 1..3: from a real wavelet of a seeded plane (fill 0),
// the same scaled by powers of two up to the int32 range (fill 1, where the
// angle test's products pass 2^53), extremes with INT32_MIN (fill 2), a
// reconstruction near the original (fill 3, for the angles and gains), and
// values within ±32767 (fill 4).
struct BandRows32 {
  // Same band order as in BandRows: h, v, d.
  std::vector<int32_t> org[3], dis[3];
};
BandRows32 bandRows32(std::mt19937& random, int32_t width, int fill) {
  BandRows32 out;
  // Only fill 3 asks for a reconstruction close to the original; the others start from two
  // unrelated ones, and fill 2 then ignores them.
  const BandRows base = bandRows(random, width, fill == 3 ? 2 : 0);
  for (int b = 0; b < 3; ++b) {
    out.org[b].resize(width);
    out.dis[b].resize(width);
    for (int32_t j = 0; j < width; ++j) {
      // An int16 times 1000 plus up to 999 is at most 32767999, far inside int32. The random
      // remainder keeps the values from all being multiples of 1000.
      int32_t o = base.org[b][j] * 1000 + static_cast<int32_t>(random() % 1000);
      int32_t t = base.dis[b][j] * 1000 + static_cast<int32_t>(random() % 1000);
      if (fill == 1) {
        const int up = static_cast<int>(random() % 16);
        // Original and reconstruction are raised by the same power, so the angle between them
        // stays while the size grows. The largest shift, 15, takes -32768 to -1073741824, which
        // fits int32. The factor is multiplied in 64 bits because shifting a negative number left
        // was undefined before C++20.
        o = static_cast<int32_t>(static_cast<int64_t>(base.org[b][j]) * (int64_t{1} << up));
        t = static_cast<int32_t>(static_cast<int64_t>(base.dis[b][j]) * (int64_t{1} << up));
      }
      if (fill == 4) {  // within ±32767, as scale 1 of an 8-bit picture mostly is
        o = base.org[b][j];
        t = base.dis[b][j];
      }
      if (fill == 2) {
        // Besides the ends of int32, the list has the values on both sides of the int16 limit,
        // where a kernel with a shortcut for small values would change its path. INT32_MIN has no
        // positive counterpart in int32, so taking its absolute value needs care.
        const int32_t pick[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 32767, 32768, -32768};
        o = pick[random() % 8];
        t = pick[random() % 8];
      }
      out.org[b][j] = o;
      out.dis[b][j] = t;
    }
  }
  return out;
}

// Runs decoupling and masking together: the reference output of the first is the input of the
// second. The three rows of factors are tried in turn with the same kinds of band rows.
TEST(AdmKernels, ScaleDecoupleAndMaskAtEveryLevel) {
  std::mt19937 random(7);
  const uint32_t factors[3][3] = {{137373792, 137373792, 61414028},
                                  {186284160, 186284160, 104783920},
                                  {196165808, 196165808, 134487184}};
  for (unsigned level : levels()) {
    AdmKernels k;
    initAdmKernels(&k, level);
    // Small widths on both sides of 4 and 8, then larger ones with odd tails.
    for (int32_t width : {1, 3, 4, 5, 8, 13, 17, 30}) {
      for (int fill = 0; fill < 5; ++fill) {
        for (int scale = 0; scale < 3; ++scale) {
          const uint32_t* factor = factors[scale];
          // Decoupling of five rows, compared whole.
          std::vector<int32_t> rows[5][9];
          for (int r = 0; r < 5; ++r) {
            const BandRows32 in = bandRows32(random, width, fill);
            const AdmDecoupleIn<int32_t> rin{
                {in.org[0].data(), in.org[1].data(), in.org[2].data()},
                {in.dis[0].data(), in.dis[1].data(), in.dis[2].data()}};
            const AdmGains gainSets[] = {{1, {100.0, 1.0}}, {2, {1.0, 100.0}}, {2, {100.0, 2.5}}};
            for (const AdmGains& gains : gainSets) {
              // The rows of a set follow each other without gaps, so a write past one row lands in
              // the next and shows there. Nine preset elements at the end do the same for the last
              // row.
              std::vector<int32_t> got(18 * width + 9, 4), want(got);
              auto outOf = [&](std::vector<int32_t>& v, int set) {
                int32_t* p = v.data() + 9 * width * set;
                return AdmDecoupleOut<int32_t>{{p, p + width, p + 2 * width},
                                               {p + 3 * width, p + 4 * width, p + 5 * width},
                                               {p + 6 * width, p + 7 * width, p + 8 * width}};
              };
              const AdmDecoupleOut<int32_t> gotOut[2] = {outOf(got, 0), outOf(got, 1)};
              const AdmDecoupleOut<int32_t> wantOut[2] = {outOf(want, 0), outOf(want, 1)};
              k.decoupleS(rin, 0, width, gains, factor, gotOut);
              admDecoupleS_c(rin, 0, width, gains, factor, wantOut);
              ASSERT_EQ(got, want) << cpuLevelName(level) << " width " << width << " fill " << fill
                                   << " gains " << gains.count << " " << gains.limit[0];
              // Each gain set overwrites these slices, so the masking below sees the last one.
              // Parts 0 to 8 are the first of its two output sets, the one for limit 100.
              for (int part = 0; part < 9; ++part)
                rows[r][part].assign(want.begin() + part * width,
                                     want.begin() + (part + 1) * width);
            }
          }
          AdmMaskRows<int32_t> m;
          for (int b = 0; b < 3; ++b) {
            // Parts 6 to 8 are csfF, 3 to 5 csfA and 0 to 2 the rest, following the layout in
            // outOf.
            m.above[b] = rows[0][6 + b].data();
            m.row[b] = rows[1][6 + b].data();
            m.below[b] = rows[2][6 + b].data();
            m.centre[b] = rows[3][3 + b].data();
            m.rest[b] = rows[4][b].data();
          }
          // The masking filter needs two columns to mirror.
          for (uint32_t cube : {1u, 5u, 11u}) {
            for (int32_t begin : {0, 1}) {
              // At width 1 only the decoupling is tested, as there is no second column.
              if (width < 2 || begin >= width) continue;
              int64_t got[3], want[3];
              k.maskS(m, width, begin, width, factor, cube, got);
              admMaskS_c(m, width, begin, width, factor, cube, want);
              for (int b = 0; b < 3; ++b)
                ASSERT_EQ(got[b], want[b]) << cpuLevelName(level) << " width " << width << " fill "
                                           << fill << " cube " << cube << " band " << b;
            }
          }
        }
      }
    }
  }
}

// The whole measure at every level equals the reference's, bit for bit, at
// every bit depth and on sizes with every edge case of the vector loops.
TEST(Adm, SameFiguresAtEveryLevel) {
  // The sizes start at 33, the smallest that is measured, and mix odd and even widths with depths
  // in both sample types.
  struct Size {
    int32_t w, h;
    int bits;
  } sizes[] = {{33, 33, 8}, {67, 45, 8}, {130, 70, 8}, {85, 49, 10}, {99, 71, 12}, {64, 40, 16}};
  for (const Size& s : sizes) {
    // Set in the first round, when level is 0, and kept for the remaining levels of this size.
    AdmResult want;
    for (unsigned level : levels()) {
      // The mask has to be set before measurePair, so that preparation and measurement both run at
      // this level.
      setCpuMask(level);
      AdmResult got;
      if (s.bits == 8)
        got = measurePair(makePair<uint8_t>(s.w, s.h, s.bits, Kind::kSharpen, 77), s.bits);
      else
        got = measurePair(makePair<uint16_t>(s.w, s.h, s.bits, Kind::kSharpen, 77), s.bits);
      // levels() begins with 0, so want is filled before a higher level is compared; level 0 is
      // compared with itself.
      if (level == 0) want = got;
      for (int v = 0; v < 2; ++v) {
        EXPECT_EQ(got.variant[v].adm2, want.variant[v].adm2) << cpuLevelName(level) << " " << s.w;
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(got.variant[v].scale[k], want.variant[v].scale[k]) << cpuLevelName(level);
      }
    }
  }
  // The mask outlives the test, so all bits are set again for whatever runs next.
  setCpuMask(~0u);
}

}  // namespace
