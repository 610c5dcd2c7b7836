#include "measure/ms_ssim_metric.h"

#include "measure/ms_ssim.h"
#include "measure/plane_view.h"
#include "measure/ssim_gauss.h"

namespace {

MsSsimConfig configOf(const MetricSetup& setup) {
  return {setup.layout.width, setup.layout.height, setup.layout.format->bits};
}

void* createOriginal(const MetricSetup&) { return new MsSsimOriginal; }

// Each band is a whole plane (wholePlanes): the pyramid needs all of it.
void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  if (plane != 0) return;
  const MsSsimConfig config = configOf(setup);
  auto* state = static_cast<MsSsimOriginal*>(original);
  const ptrdiff_t stride = setup.layout.planeWidth[0];
  if (config.bits > 8) {
    prepareMsSsimOriginal(config,
                          PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(org), stride,
                                              config.width, config.height},
                          state);
  } else {
    prepareMsSsimOriginal(config, PlaneView<uint8_t>{org, stride, config.width, config.height},
                          state);
  }
}

void destroyOriginal(void* original) { delete static_cast<MsSsimOriginal*>(original); }

struct State {
  MsSsimMeasureScratch scratch;
  MsSsimValue value;
};

void* create(const MetricSetup&) { return new State; }

void beginFrame(void* state) { static_cast<State*>(state)->value = MsSsimValue(); }

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  if (plane != 0) return 0;
  const MsSsimConfig config = configOf(setup);
  auto* s = static_cast<State*>(state);
  const auto& org = *static_cast<const MsSsimOriginal*>(original);
  const ptrdiff_t stride = setup.layout.planeWidth[0];
  if (config.bits > 8) {
    s->value = measureMsSsim(config, org,
                             PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(rec), stride,
                                                 config.width, config.height},
                             &s->scratch);
  } else {
    s->value = measureMsSsim(
        config, org, PlaneView<uint8_t>{rec, stride, config.width, config.height}, &s->scratch);
  }
  return 0;
}

bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
  const MsSsimValue& value = static_cast<const State*>(state)->value;
  values->value[0] = value.msSsim;
  values->defined[0] = value.defined;
  return true;
}

// Slot 0 float_ssim, slot 1 float_ms_ssim, each min(-10·log10(1 - x), clip).
bool finishCtcFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  const MsSsimValue& value = static_cast<const State*>(state)->value;
  const double clip =
      ssimClipDb(setup.layout.width, setup.layout.height, setup.layout.format->bits);
  values->value[0] = value.defined ? ssimToDb(value.ssimGauss, clip) : 0.0;
  values->value[1] = value.defined ? ssimToDb(value.msSsim, clip) : 0.0;
  values->defined[0] = value.defined;
  values->defined[1] = value.defined;
  return true;
}

void destroy(void* state) { delete static_cast<State*>(state); }

Metric msSsimRecord() {
  Metric m{};
  m.shape = MetricShape::kLuma;
  m.wholePlanes = true;
  m.createOriginal = createOriginal;
  m.originalBand = originalBand;
  m.destroyOriginal = destroyOriginal;
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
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
  m.finishFrame = finishCtcFrame;
  m.ctcNames[0] = "float_ssim";
  m.ctcNames[1] = "float_ms_ssim";
  m.ctcOnly = true;
  return m;
}();
