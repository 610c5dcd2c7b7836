#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/frame_measure.h"
#include "measure/pixel_format.h"

// One reconstruction of a run as the reports show it.
struct ComparedInput {
  std::string path;
  bool hasLabel = false;
  std::string label;
  bool hasStream = false;
  std::string streamPath;
  int64_t streamBytes = 0;
  double bitRate = 0;  // kbit/s, set once the frame count is known
};

// Running figures of one reconstruction over the compared frames.
struct RunTotals {
  int64_t frames = 0;
  double psnrSum[3] = {0, 0, 0};  // in frame order, as the mean is defined
  double yuvSum = 0;
  uint64_t sseSum[3] = {0, 0, 0};
  double psnrMin[3] = {0, 0, 0};
  double psnrMax[3] = {0, 0, 0};
  double yuvMin = 0;
  double yuvMax = 0;
  // SSIM of planes 0..2 and of all (slot 3); a plane without SSIM has none in
  // every frame, since every frame has the same size.
  bool hasSsim = false;
  bool ssimDefined[4] = {false, false, false, false};
  double ssimSum[4] = {0, 0, 0, 0};
  double ssimMin[4] = {0, 0, 0, 0};
  double ssimMax[4] = {0, 0, 0, 0};
};

void addFrameToTotals(RunTotals* totals, const FrameResult& frame);

// Everything the reports know about a run besides the per-frame figures.
struct RunReport {
  std::string originalPath;
  FrameLayout layout;
  int64_t originalFrames = -1;  // whole frames of the original; -1 for a stream
  double peak = 255;
  int64_t skip = 0;
  int32_t stages = 0;
  bool hasFps = false;
  double fps = 0;
  std::vector<ComparedInput> compared;
  bool ssim = false;           // SSIM measured
  int64_t framesCompared = 0;  // set when the loop has ended
};

// Per-plane summary figures of a reconstruction's run.
struct RunSummary {
  double mean[3] = {0, 0, 0};
  double global[3] = {0, 0, 0};
  double min[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  double meanYuv = 0, globalYuv = 0, minYuv = 0, maxYuv = 0;
  bool ssimDefined[4] = {false, false, false, false};  // planes, then all
  double ssimMean[4] = {0, 0, 0, 0};
  double ssimMin[4] = {0, 0, 0, 0};
  double ssimMax[4] = {0, 0, 0, 0};
};
RunSummary summarizeRun(const RunTotals& totals, const FrameLayout& layout, double peak);
