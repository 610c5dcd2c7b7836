#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/pixel_format.h"

// A reconstruction whose frames sit a few frames off the original's gives
// low figures that look like bad coding. When the first frames' mean Y PSNR
// is low, they are compared again with the reconstruction shifted, so that
// a warning can name the shift that matches.

struct OffsetProbe {
  std::string originalPath;  // regular files only: both are read again
  std::string reconstructionPath;
  FrameLayout layout;
  double peak = 255;
  int64_t skip = 0;    // original frames before the first compared one
  int64_t stride = 1;  // original frames from one compared frame to the next
};

constexpr int kOffsetFrames = 8;    // the first compared frames looked at
constexpr int kLargestOffset = 4;   // shifts -4..4
constexpr double kLowMeanDb = 25;   // below this mean Y PSNR the shifts are tried
constexpr double kBetterByDb = 10;  // a shift must gain at least this much

// The shift (in original frames, reconstruction frame i against original
// frame skip + i*stride + shift) whose mean Y PSNR over the first frames
// beats mean by kBetterByDb or more, the best of them; 0 when none does.
// frames: the compared frames looked at (at most kOffsetFrames).
int findFrameOffset(const OffsetProbe& probe, int frames, double mean);
