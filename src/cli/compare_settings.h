#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/metric.h"
#include "measure/pixel_format.h"
#include "report/report_writer.h"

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
  // The metrics measured, in the table's order (kMetrics): PSNR, then
  // those --metrics (or --ssim) adds.
  std::vector<const Metric*> metrics;
  // Per metric above: whether it has its own keys in the reports (asked for
  // by --metrics, or PSNR); false for those only --ctc added.
  std::vector<bool> ownKeys;
  bool quiet = false;     // --quiet: no per-frame lines in the text report
  bool ctc = false;       // --ctc aom
  int threads = 0;        // --threads N; 0: YUVPSNR_THREADS, else the usable CPUs up to 16
  std::string vmafModel;  // --vmaf-model FILE: the model of "vmaf"; empty: built in
  bool hasFps = false;
  double fps = 0;
  std::vector<std::string> streams;  // one per reconstruction, or none
  std::vector<std::string> labels;   // likewise
  // The reports asked for by their options (--json FILE, --csv FILE), in
  // the writer table's order; "-" is standard output.
  struct Report {
    const ReportWriter* writer;
    std::string path;
  };
  std::vector<Report> reports;
  std::string original;
  std::vector<std::string> reconstructions;
};
