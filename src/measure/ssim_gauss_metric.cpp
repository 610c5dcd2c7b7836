#include "measure/ssim_gauss_metric.h"

#include "measure/plane_view.h"
#include "measure/ssim_gauss.h"

namespace {

SsimGaussConfig configOf(const MetricSetup& setup) {
  return {setup.layout.width, setup.layout.height, setup.layout.format->bits};
}

void* createOriginal(const MetricSetup&) { return new SsimGaussOriginal; }

// Each band is a whole plane (wholePlanes): the window spans 11 rows.
void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  if (plane != 0) return;
  const SsimGaussConfig config = configOf(setup);
  auto* state = static_cast<SsimGaussOriginal*>(original);
  const ptrdiff_t stride = setup.layout.planeWidth[0];
  if (config.bits > 8) {
    prepareSsimGaussOriginal(config,
                             PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(org), stride,
                                                 config.width, config.height},
                             state);
  } else {
    prepareSsimGaussOriginal(config, PlaneView<uint8_t>{org, stride, config.width, config.height},
                             state);
  }
}

void destroyOriginal(void* original) { delete static_cast<SsimGaussOriginal*>(original); }

struct State {
  SsimGaussMeasureScratch scratch;
  SsimGaussValue value;
};

void* create(const MetricSetup&) { return new State; }

void beginFrame(void* state) { static_cast<State*>(state)->value = SsimGaussValue(); }

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  if (plane != 0) return 0;
  const SsimGaussConfig config = configOf(setup);
  auto* s = static_cast<State*>(state);
  const auto& org = *static_cast<const SsimGaussOriginal*>(original);
  const ptrdiff_t stride = setup.layout.planeWidth[0];
  if (config.bits > 8) {
    s->value = measureSsimGauss(config, org,
                                PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(rec), stride,
                                                    config.width, config.height},
                                &s->scratch);
  } else {
    s->value = measureSsimGauss(
        config, org, PlaneView<uint8_t>{rec, stride, config.width, config.height}, &s->scratch);
  }
  return 0;
}

bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
  const SsimGaussValue& value = static_cast<const State*>(state)->value;
  values->value[0] = value.ssim;
  values->defined[0] = value.defined;
  return true;
}

void destroy(void* state) { delete static_cast<State*>(state); }

}  // namespace

const Metric kSsimGaussMetric = [] {
  Metric m{};
  m.name = "ssim-gauss";
  m.key = "ssim_gauss";
  m.textLabel = "SSIM-GAUSS";
  m.shape = MetricShape::kLuma;
  m.wholePlanes = true;
  m.undefinedWarning = "ssim-gauss needs a luma plane of at least 11x11; its values are null";
  m.createOriginal = createOriginal;
  m.originalBand = originalBand;
  m.destroyOriginal = destroyOriginal;
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
  return m;
}();
