#include "bdrate/rd_curve.h"

const char* const kRdPlaneNames[kRdPlanes] = {"Y", "U", "V", "YUV"};

double combinedPsnr(double y, double u, double v) { return (6 * y + u + v) / 8; }

std::string describePoint(const RdPoint& point) {
  return point.hasLabel ? point.origin + " (" + point.label + ")" : point.origin;
}
