#pragma once

#include <string>
#include <vector>

#include "measure/metric.h"

// The PSNR rows every BD table starts with; YUV is (6*Y + U + V) / 8 of a
// point's PSNR values, the weighting of the common test conditions for 4:2:0.
enum RdPlane { kRdY, kRdU, kRdV, kRdYuv, kRdPlanes };
extern const char* const kRdPlaneNames[kRdPlanes];  // "Y", "U", "V", "YUV"

double combinedPsnr(double y, double u, double v);

// One row of a BD table: a quality figure that each point may give. The
// PSNR planes come first (rows kRdY..kRdYuv); a metric of the metric table
// gives one row from its per-run mean: the all-planes value of a metric with
// planes, the luma value of a luma metric, the value of a scalar one.
struct RdRow {
  std::string name;                // "Y", "SSIM", "VMAF-NEG"
  std::string key;                 // in the BD JSON report: "y", "ssim", "vmaf_neg"
  const Metric* metric = nullptr;  // nullptr for a PSNR plane
  int slot = 0;                    // the PSNR plane, or the metric's slot
  const char* slotKey = nullptr;   // the metric's slot key in a report, nullptr for a scalar
  bool decibels = true;            // PSNR: BD-PSNR in dB; other metrics in their own unit
};

// The four PSNR rows, then one per metric, in the order given.
std::vector<RdRow> bdRows(const std::vector<const Metric*>& metrics);

// One quality point of a rate-distortion curve: its value in each row of
// the run's row list, where the input gives one.
struct RdPoint {
  double rate = 0;  // kbit/s
  std::vector<double> value;
  std::vector<char> has;
  std::string origin;  // where the input gives it: "line 7", "comparisons[2]"
  bool hasLabel = false;
  std::string label;
};

// The points of one input file, sorted by rate once validated.
struct RdCurve {
  std::string path;  // as given; "-" is standard input
  std::vector<RdPoint> points;
  bool gray = false;  // its comparisons have no chroma: only the Y row
  // Per row: why this input gives no such figure (empty when it gives one),
  // e.g. "comparisons[1] (QP27): has no summary.ssim; ...".
  std::vector<std::string> rowProblem;
};

// "line 7" or "line 7 (QP22)": how messages name a point.
std::string describePoint(const RdPoint& point);

// A quality value in a message: "38.25 dB" for PSNR, "0.981234" otherwise.
std::string qualityText(const RdRow& row, double value);
