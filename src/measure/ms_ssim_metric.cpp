/*
 * Defines two metric records fed by the same per-frame SSIM group value: one reports MS-SSIM as it
 * stands, the other full-size SSIM and MS-SSIM in clipped dB. Both begin as msSsimRecord's common
 * part, and their finish callbacks only copy or convert results.
 */
#include "measure/ms_ssim_metric.h"

#include "measure/ssim_gauss.h"
#include "measure/ssim_gauss_group.h"

namespace {

bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
  const MsSsimValue& value = ssimGaussGroupValue(state);
  values->value[0] = value.msSsim;
  // A frame without a value still returns true; only this flag tells it from a real 0.
  values->defined[0] = value.defined;
  return true;
}

// Slot 0 float_ssim, slot 1 float_ms_ssim, each min(-10·log10(1 - x), clip);
// both null where float_ms_ssim is (libvmaf's run then has neither).
bool finishCtcFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  const MsSsimValue& value = ssimGaussGroupValue(state);
  const double clip =
      ssimClipDb(setup.layout.width, setup.layout.height, setup.layout.format->bits);
  // Tests defined, not ssimGaussDefined: a plane too small for the pyramid may still have a
  // full-size SSIM, which must not be reported here.
  values->value[0] = value.defined ? ssimToDb(value.ssimGauss, clip) : 0.0;
  values->value[1] = value.defined ? ssimToDb(value.msSsim, clip) : 0.0;
  values->defined[0] = value.defined;
  values->defined[1] = value.defined;
  return true;
}

Metric msSsimRecord() {
  Metric m{};
  m.shape = MetricShape::kLuma;
  setSsimGaussGroupRow(&m, kSsimGaussGroupPyramid);
  m.finishFrame = finishFrame;
  return m;
}

}  // namespace

const Metric kMsSsimMetric = [] {
  Metric m = msSsimRecord();
  m.name = "ms-ssim";
  m.key = "ms_ssim";
  m.textLabel = "MS-SSIM";
  m.undefinedWarning = "ms-ssim needs a luma plane of at least 176x176; its values are null";
  return m;
}();

const Metric kSsimCtcMetric = [] {
  Metric m = msSsimRecord();
  m.name = "float_ssim";
  m.key = "float_ssim";
  m.textLabel = "FLOAT_SSIM";
  m.undefinedWarning =
      "the --ctc aom set's float_ssim and float_ms_ssim need a luma plane of at least 176x176 "
      "(libvmaf's float_ms_ssim); their values are null";
  // Replaces the callback set by msSsimRecord; the names below must keep the slot order
  // finishCtcFrame writes.
  m.finishFrame = finishCtcFrame;
  m.ctcNames[0] = "float_ssim";
  m.ctcNames[1] = "float_ms_ssim";
  m.ctcOnly = true;
  return m;
}();
