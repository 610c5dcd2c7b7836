/*
 * Holds the fixed list of metric records and answers three questions from them: which row an
 * option word selects, whether a row is in the --ctc aom set, and which slots and keys a row's
 * values take. The lookups read only the records and keep no state.
 */
#include <cstring>

#include "measure/cambi_metric.h"
#include "measure/ciede_metric.h"
#include "measure/ctc_psnr_metric.h"
#include "measure/metric.h"
#include "measure/ms_ssim_metric.h"
#include "measure/psnr_hvs_metric.h"
#include "measure/psnr_metric.h"
#include "measure/ssim_gauss_metric.h"
#include "measure/ssim_metric.h"
#include "measure/vmaf_metric.h"

// One row per metric, in the order of the reports. A new metric is one line
// here (and its own files): see the README's "Adding a metric".
const Metric* const kMetrics[] = {
    &kPsnrMetric,   &kCtcPsnrMetric, &kSsimMetric,    &kSsimGaussMetric,
    &kMsSsimMetric, &kSsimCtcMetric, &kPsnrHvsMetric, &kCiedeMetric,
    &kVmafMetric,   &kVmafNegMetric, &kVmaf4kMetric,  &kCambiMetric,
};
const size_t kMetricCount = sizeof kMetrics / sizeof kMetrics[0];
// FrameResult::values has kMaxRunMetrics entries, so a longer table could overrun it.
static_assert(sizeof kMetrics / sizeof kMetrics[0] <= kMaxRunMetrics,
              "a run must be able to hold every metric");

const Metric* findMetric(const char* name) {
  for (const Metric* metric : kMetrics) {
    if (!metric->ctcOnly && std::strcmp(metric->name, name) == 0) return metric;
  }
  return nullptr;
}

bool inCtcSet(const Metric& metric) {
  for (const char* name : metric.ctcNames) {
    if (name) return true;
  }
  return false;
}

MetricSlots metricSlots(const Metric& metric, int planes) {
  MetricSlots slots;
  switch (metric.shape) {
    case MetricShape::kPlanes:
      // Gray (planes = 1) still gets y, u and v, the last two with present false, so the slot
      // count stays 4 whatever the format.
      for (int p = 0; p < 3; ++p) slots.slot[slots.count++] = {p, kPlaneKeys[p], p < planes};
      slots.slot[slots.count++] = {kCombinedSlot, metric.combinedKey, true};
      break;
    case MetricShape::kLuma:
      slots.slot[slots.count++] = {0, kPlaneKeys[0], true};
      break;
    case MetricShape::kScalar:
      slots.slot[slots.count++] = {0, nullptr, true};
      break;
  }
  return slots;
}
