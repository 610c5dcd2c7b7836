/*
 * Reports the Gaussian-window SSIM of the luma plane as one metric row, taking its value from the
 * group's state instead of measuring anything itself.
 */
#include "measure/ssim_gauss_metric.h"

#include "measure/ssim_gauss_group.h"

namespace {

bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
  const MsSsimValue& value = ssimGaussGroupValue(state);
  values->value[0] = value.ssimGauss;
  values->defined[0] = value.ssimGaussDefined;
  // True even for an undefined value; the defined flag carries that.
  return true;
}

}  // namespace

const Metric kSsimGaussMetric = [] {
  Metric m{};
  m.name = "ssim-gauss";
  m.key = "ssim_gauss";
  m.textLabel = "SSIM-GAUSS";
  m.shape = MetricShape::kLuma;
  m.undefinedWarning = "ssim-gauss needs a luma plane of at least 11x11; its values are null";
  setSsimGaussGroupRow(&m, kSsimGaussGroupFullSize);
  m.finishFrame = finishFrame;
  return m;
}();
