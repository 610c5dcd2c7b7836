// Writes a deterministic 176x144 sequence of 10 frames (a moving gradient
// with a bright square) and a degraded copy (coarser samples plus noise), so
// that a first run shows typical figures.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 10;

uint8_t clampSample(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

void fillPlane(std::vector<uint8_t>& plane, int width, int height, int frame, int bias) {
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int value = bias + (c * 3 + r * 2 + frame * 5) % 160;
      int side = width / 4;
      // The square moves right by a twentieth of the width per frame: at width 176, frame 1 gives
      // 8 and frame 9 gives 79, short of the wrap at 132.
      int left = (frame * width / 20) % (width - side);
      if (c >= left && c < left + side && r >= height / 3 && r < height / 3 + side) value = 230;
      plane[r * width + c] = clampSample(value);
    }
  }
}

bool writePlane(FILE* out, const std::vector<uint8_t>& plane) {
  return std::fwrite(plane.data(), 1, plane.size(), out) == plane.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <original.yuv> <degraded.yuv>\n", argv[0]);
    return 1;
  }
  FILE* org = std::fopen(argv[1], "wb");
  FILE* rec = std::fopen(argv[2], "wb");
  if (!org || !rec) {
    std::fprintf(stderr, "cannot create the sample files\n");
    return 1;
  }
  uint32_t noise = 12345;
  bool ok = true;
  for (int frame = 0; frame < kFrames; ++frame) {
    // Width, height and bias of each plane in the order written: one at full size, then two halved
    // both ways, 38016 bytes per frame.
    const int sizes[3][3] = {
        {kWidth, kHeight, 40}, {kWidth / 2, kHeight / 2, 90}, {kWidth / 2, kHeight / 2, 70}};
    for (const auto& size : sizes) {
      std::vector<uint8_t> plane(static_cast<size_t>(size[0]) * size[1]);
      fillPlane(plane, size[0], size[1], frame, size[2]);
      // Must come before the loop below, which degrades the same plane in place.
      ok = ok && writePlane(org, plane);
      for (uint8_t& sample : plane) {
        noise = noise * 1664525u + 1013904223u;
        int amplitude = 2 + frame % 3;
        // Amplitude 2 takes the remainder by 5, 0 to 4, and shifts it to -2 to 2.
        int delta = static_cast<int>((noise >> 24) % (2 * amplitude + 1)) - amplitude;
        // Clearing the low two bits and adding 2 lands mid-step: 101 becomes 102 before the noise.
        sample = clampSample((sample & ~3) + 2 + delta);
      }
      ok = ok && writePlane(rec, plane);
    }
  }
  // Closing flushes buffered bytes, so a write error may show only here; fclose stands first so
  // that it runs even when ok is already false.
  ok = (std::fclose(org) == 0) && ok;
  ok = (std::fclose(rec) == 0) && ok;
  if (!ok) std::fprintf(stderr, "cannot write the sample files\n");
  return ok ? 0 : 1;
}
