#pragma once

// The CAMBI fixtures: luma planes made by a seeded generator, the same bytes
// on every machine, for the measure's tests and the end-to-end ones (their
// libvmaf figures are in cambi_test.cpp).
#include <cstdint>
#include <vector>

namespace cambi_fixtures {

// A small deterministic generator (64-bit LCG), so the fixtures are the
// same bytes on every machine.
struct Lcg {
  uint64_t state;
  explicit Lcg(uint64_t seed) : state(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  int range(int count) { return static_cast<int>(next() % static_cast<uint32_t>(count)); }
};

enum class Pattern {
  kBandedRamp,     // a diagonal ramp quantised to whole code values: wide flat bands
  kNoisyRamp,      // the same ramp with sparse noise of ±1 code: smaller flat areas
  kBandsAndNoise,  // banded ramp on the left half, noise on the right, a dark disc
  // Dark stripes 16 samples wide, one code apart, on the left 58 %; flat on
  // the right with scattered dots one code up: strong and faint contrasts
  // together, so that a scale's pooled sum is not exact in every order.
  kStripesAndDots,
};

struct Fixture {
  const char* name;
  Pattern pattern;
  int32_t width;
  int32_t height;
  int bits;
  uint64_t seed;
};

// Luma samples of a fixture, row after row (the value in the low bits).
inline std::vector<uint16_t> fixtureLuma(const Fixture& f) {
  Lcg random(f.seed);
  const int maxValue = (1 << f.bits) - 1;
  const double unit = static_cast<double>(1 << (f.bits - 8));
  std::vector<uint16_t> luma(static_cast<size_t>(f.width) * f.height);
  if (f.pattern == Pattern::kStripesAndDots) {
    const int32_t stripes = f.width * 58 / 100;
    for (int32_t y = 0; y < f.height; ++y) {
      for (int32_t x = 0; x < f.width; ++x) {
        const int value = 40 + (x < stripes ? (x / 16) % 2 : 0);
        luma[static_cast<size_t>(y) * f.width + x] = static_cast<uint16_t>(value * unit);
      }
    }
    for (int dot = 0; dot < f.width * f.height / 700; ++dot) {
      const int32_t x = stripes + 6 + random.range(f.width - stripes - 6);
      const int32_t y = random.range(f.height);
      luma[static_cast<size_t>(y) * f.width + x] = static_cast<uint16_t>(41 * unit);
    }
    return luma;
  }
  for (int32_t y = 0; y < f.height; ++y) {
    for (int32_t x = 0; x < f.width; ++x) {
      // 8-bit levels 30..75 across the frame: bands of a few samples.
      const double ramp = 30.0 + 45.0 * (0.7 * x / f.width + 0.3 * y / f.height);
      int value = static_cast<int>(ramp * unit);
      bool noisy = f.pattern == Pattern::kNoisyRamp ||
                   (f.pattern == Pattern::kBandsAndNoise && x >= f.width / 2);
      if (f.pattern == Pattern::kBandsAndNoise) {
        const double dx = x - f.width * 0.25, dy = y - f.height * 0.5;
        if (dx * dx + dy * dy < f.height * f.height / 16.0) value = static_cast<int>(20 * unit);
      }
      if (noisy) {
        const int draw = random.range(16);
        value += static_cast<int>((draw == 0 ? -1 : (draw == 1 ? 1 : 0)) * unit);
      }
      value = value < 0 ? 0 : (value > maxValue ? maxValue : value);
      luma[static_cast<size_t>(y) * f.width + x] = static_cast<uint16_t>(value);
    }
  }
  return luma;
}

}  // namespace cambi_fixtures
