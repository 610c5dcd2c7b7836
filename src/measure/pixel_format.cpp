/*
 * Finds planar pixel formats by name and computes where each plane of a frame lies when the planes
 * are packed back to back without row padding. A layout keeps a pointer to its format, which must
 * therefore outlive it; describeLayout reads the name through that pointer.
 */
#include "measure/pixel_format.h"

#include <cstring>

// Each row gives name, bits, planes, then the horizontal and vertical chroma shifts; a shift of 1
// halves that dimension.
const PixelFormat kPixelFormats[] = {
    {"gray", 8, 1, 0, 0},         {"gray10le", 10, 1, 0, 0},    {"gray12le", 12, 1, 0, 0},
    {"gray16le", 16, 1, 0, 0},    {"yuv420p", 8, 3, 1, 1},      {"yuv420p10le", 10, 3, 1, 1},
    {"yuv420p12le", 12, 3, 1, 1}, {"yuv420p16le", 16, 3, 1, 1}, {"yuv422p", 8, 3, 1, 0},
    {"yuv422p10le", 10, 3, 1, 0}, {"yuv422p12le", 12, 3, 1, 0}, {"yuv422p16le", 16, 3, 1, 0},
    {"yuv444p", 8, 3, 0, 0},      {"yuv444p10le", 10, 3, 0, 0}, {"yuv444p12le", 12, 3, 0, 0},
    {"yuv444p16le", 16, 3, 0, 0},
};
const size_t kPixelFormatCount = sizeof kPixelFormats / sizeof kPixelFormats[0];

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid and is not freed; an unknown name gives null.
const PixelFormat* findPixelFormat(const char* name) {
  for (const PixelFormat& format : kPixelFormats) {
    if (std::strcmp(format.name, name) == 0) return &format;
  }
  return nullptr;
}

FrameLayout layoutFrame(const PixelFormat& format, int32_t width, int32_t height,
                        ChromaRounding rounding) {
  FrameLayout layout;
  layout.format = &format;
  layout.width = width;
  layout.height = height;
  layout.planes = format.planes;
  size_t offset = 0;
  for (int p = 0; p < format.planes; ++p) {
    int shiftX = p == 0 ? 0 : format.chromaShiftX;
    int shiftY = p == 0 ? 0 : format.chromaShiftY;
    // Rounded up: a 1279-wide 4:2:0 frame has 640-wide chroma; the classic
    // line's 639.
    int64_t upX = rounding == ChromaRounding::kUp ? (1 << shiftX) - 1 : 0;
    int64_t upY = rounding == ChromaRounding::kUp ? (1 << shiftY) - 1 : 0;
    // Widened to 64 bits first, because adding 1 to the largest int32_t would overflow.
    layout.planeWidth[p] = static_cast<int32_t>((int64_t{width} + upX) >> shiftX);
    layout.planeHeight[p] = static_cast<int32_t>((int64_t{height} + upY) >> shiftY);
    layout.planeOffset[p] = offset;
    // For 5x3 yuv420p rounded up, luma takes 15 bytes and each 3x2 chroma plane 6, so the offsets
    // are 0, 15 and 21 and the frame is 27 bytes.
    offset += static_cast<size_t>(layout.planeWidth[p]) *
              static_cast<size_t>(layout.planeHeight[p]) *
              static_cast<size_t>(bytesPerSample(format));
  }
  layout.frameBytes = offset;
  return layout;
}

std::string describeLayout(const FrameLayout& layout) {
  return std::to_string(layout.width) + "x" + std::to_string(layout.height) + " " +
         layout.format->name;
}
