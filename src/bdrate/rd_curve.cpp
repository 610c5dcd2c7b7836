#include "bdrate/rd_curve.h"

#include "base/quoting.h"

const char* const kRdPlaneNames[kRdPlanes] = {"Y", "U", "V", "YUV"};

double combinedPsnr(double y, double u, double v) { return (6 * y + u + v) / 8; }

std::string describePoint(const RdPoint& point) {
  // A label from a file may hold any character: a message stays one line.
  return point.hasLabel ? point.origin + " (" + escapeControls(point.label) + ")" : point.origin;
}
