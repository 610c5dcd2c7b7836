#include "bdrate/rd_curve.h"

#include <cstdio>

#include "base/quoting.h"
#include "bdrate/number_text.h"

const char* const kRdPlaneNames[kRdPlanes] = {"Y", "U", "V", "YUV"};

double combinedPsnr(double y, double u, double v) { return (6 * y + u + v) / 8; }

std::vector<RdRow> bdRows(const std::vector<const Metric*>& metrics) {
  static const char* const kPlaneKeys[kRdPlanes] = {"y", "u", "v", "yuv"};
  std::vector<RdRow> rows;
  for (int p = 0; p < kRdPlanes; ++p) {
    RdRow row;
    row.name = kRdPlaneNames[p];
    row.key = kPlaneKeys[p];
    row.slot = p;
    rows.push_back(row);
  }
  for (const Metric* metric : metrics) {
    RdRow row;
    row.name = metric->textLabel;
    row.key = metric->key;
    row.metric = metric;
    row.decibels = false;
    MetricSlots slots = metricSlots(*metric, 3);
    // The last slot: the all-planes value, the luma value or the scalar.
    const MetricSlot& chosen = slots.slot[slots.count - 1];
    row.slot = chosen.slot;
    row.slotKey = chosen.key;
    rows.push_back(row);
  }
  return rows;
}

std::string describePoint(const RdPoint& point) {
  // A label from a file may hold any character: a message stays one line.
  return point.hasLabel ? point.origin + " (" + escapeControls(point.label) + ")" : point.origin;
}

std::string qualityText(const RdRow& row, double value) {
  if (row.decibels) return messageNumber(value) + " dB";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}
