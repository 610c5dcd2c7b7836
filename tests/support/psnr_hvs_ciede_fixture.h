#pragma once

// The PSNR-HVS and CIEDE2000 fixtures: seeded pictures, the same samples on
// every machine, for the measures' tests and the end-to-end ones (their
// libvmaf figures are in ciede_test.cpp, psnr_hvs_test.cpp and
// psnr_hvs_ciede_cli_test.cpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xorshift32.h"

namespace psnr_hvs_ciede_fixtures {

// The seeded pictures the libvmaf figures below were computed on: a pattern
// with edges and noise, and a reconstruction that differs by small steps in
// three samples of four. Written out as planar files by the same code for
// the vmaf tool.
using FixtureRng = Xorshift32;

struct Frame {
  std::vector<uint16_t> org[3], rec[3];
  int32_t width[3], height[3];
};

inline Frame makeFixture(int w, int h, int bits, int shiftX, int shiftY, uint32_t seed) {
  Frame f;
  FixtureRng rng{seed * 2654435761u + 1};
  const int maxValue = (1 << bits) - 1;
  const int scale = 1 << (bits - 8);
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? w >> shiftX : w, ph = p ? h >> shiftY : h;
    f.width[p] = pw;
    f.height[p] = ph;
    f.org[p].resize(size_t(pw) * ph);
    f.rec[p].resize(size_t(pw) * ph);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int base = p == 0 ? (x * 3 + y * 5 + ((x ^ y) & 15) * 4 + (x * y >> 5)) % 220 + 16
                                : 128 + ((x * (p + 1) + y * 2 + (x * y >> 4)) % 90) - 45;
        int o = base * scale + int(rng.next() % uint32_t(8 * scale)) - 4 * scale;
        o = o < 0 ? 0 : o > maxValue ? maxValue : o;
        const uint32_t r = rng.next();
        int d = (r & 3) == 0 ? 0 : int((r >> 2) % 7) - 3;
        d *= int((r >> 8) % uint32_t(scale)) + 1;
        int c = o + d;
        c = c < 0 ? 0 : c > maxValue ? maxValue : c;
        f.org[p][size_t(y) * pw + x] = uint16_t(o);
        f.rec[p][size_t(y) * pw + x] = uint16_t(c);
      }
  }
  return f;
}

}  // namespace psnr_hvs_ciede_fixtures
