#pragma once

#include <string>
#include <vector>

// The planes a BD figure is given for; YUV is (6*Y + U + V) / 8 of a point's
// PSNR values, the weighting of the common test conditions for 4:2:0.
enum RdPlane { kRdY, kRdU, kRdV, kRdYuv, kRdPlanes };
extern const char* const kRdPlaneNames[kRdPlanes];  // "Y", "U", "V", "YUV"

double combinedPsnr(double y, double u, double v);

// One quality point of a rate-distortion curve.
struct RdPoint {
  double rate = 0;              // kbit/s
  double psnr[kRdPlanes] = {};  // dB
  std::string origin;           // where the input gives it: "line 7", "comparisons[2]"
  bool hasLabel = false;
  std::string label;
};

// The points of one input file, sorted by rate once validated.
struct RdCurve {
  std::string path;  // as given; "-" is standard input
  std::vector<RdPoint> points;
};

// "line 7" or "line 7 (QP22)": how messages name a point.
std::string describePoint(const RdPoint& point);
