#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/pixel_format.h"

// Everything the long options settle for a comparison.
struct CompareSettings {
  bool hasSize = false;
  int32_t width = 0;
  int32_t height = 0;
  const PixelFormat* pixelFormat = nullptr;  // nullptr: not given (yuv420p for raw input)
  bool scaledPeak = false;                   // --peak scaled
  int64_t skip = 0;
  int32_t stages = 0;
  int64_t maxFrames = -1;  // --frames; -1 for no limit
  bool ssim = false;       // --ssim
  bool hasFps = false;
  double fps = 0;
  std::vector<std::string> streams;  // one per reconstruction, or none
  std::vector<std::string> labels;   // likewise
  std::string jsonPath;              // empty: no JSON report; "-": standard output
  std::string csvPath;               // likewise for the CSV
  std::string original;
  std::vector<std::string> reconstructions;
};
