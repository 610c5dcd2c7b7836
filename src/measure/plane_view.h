#pragma once

#include <cstddef>
#include <cstdint>

// A plane as the kernels see it: a region of samples owned elsewhere (a read
// buffer, a mapped file), with its row stride counted in samples.
template <typename Sample>
struct PlaneView {
  const Sample* data = nullptr;
  ptrdiff_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Samples in the region, in 64 bits.
template <typename Sample>
uint64_t sampleCount(const PlaneView<Sample>& plane) {
  if (plane.width <= 0 || plane.height <= 0) return 0;
  return static_cast<uint64_t>(plane.width) * static_cast<uint64_t>(plane.height);
}
