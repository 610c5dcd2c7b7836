#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A planar sample layout under its FFmpeg name: 8-bit samples in bytes, or
// samples of up to 16 bits in 16-bit little-endian words, value in the low bits.
struct PixelFormat {
  const char* name;  // "yuv420p10le"
  int bits;          // 8, 10, 12 or 16
  int planes;        // 1 (gray) or 3
  int chromaShiftX;  // log2 of the chroma subsampling across
  int chromaShiftY;  // and down
};

// The 16 formats: gray and 4:2:0, 4:2:2, 4:4:4, each at 8, 10, 12 and 16 bits.
extern const PixelFormat kPixelFormats[];
extern const size_t kPixelFormatCount;

// nullptr when name is not one of kPixelFormats.
const PixelFormat* findPixelFormat(const char* name);

inline int bytesPerSample(const PixelFormat& format) { return format.bits > 8 ? 2 : 1; }
inline uint32_t maxSample(const PixelFormat& format) { return (1u << format.bits) - 1u; }

// Where the planes of one frame lie in its bytes.
struct FrameLayout {
  const PixelFormat* format = nullptr;
  int32_t width = 0;  // luma
  int32_t height = 0;
  int planes = 0;
  int32_t planeWidth[3] = {0, 0, 0};
  int32_t planeHeight[3] = {0, 0, 0};
  size_t planeOffset[3] = {0, 0, 0};  // bytes from the frame's start
  size_t frameBytes = 0;
};

// Chroma sizes of subsampled formats: rounded up, as FFmpeg and Y4M store
// them, or down, as the classic line has always read its 4:2:0 files.
enum class ChromaRounding { kUp, kDown };

FrameLayout layoutFrame(const PixelFormat& format, int32_t width, int32_t height,
                        ChromaRounding rounding = ChromaRounding::kUp);

// "352x288 yuv420p10le", for messages that compare two inputs.
std::string describeLayout(const FrameLayout& layout);
