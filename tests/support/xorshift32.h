#pragma once

// Marsaglia's 32-bit xorshift (13, 17, 5): the seeded fixtures whose
// figures were computed elsewhere (FFmpeg, libvmaf) come from it, so it
// must give the same numbers on every machine and compiler.
#include <cstdint>

struct Xorshift32 {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};
