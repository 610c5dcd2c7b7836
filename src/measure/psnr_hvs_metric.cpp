#include "measure/psnr_hvs_metric.h"

#include <cmath>

#include "measure/psnr_hvs.h"

namespace {

PsnrHvsConfig configOf(const MetricSetup& setup) {
  const FrameLayout& layout = setup.layout;
  PsnrHvsConfig config;
  config.width = layout.width;
  config.height = layout.height;
  config.bits = layout.format->bits;
  config.chromaShiftX = layout.format->chromaShiftX;
  config.chromaShiftY = layout.format->chromaShiftY;
  config.gray = layout.planes == 1;
  return config;
}

// Plane p of a band as libvmaf sizes it (chroma floored), rows planeWidth
// samples apart.
template <typename Sample>
PlaneView<Sample> viewOf(const MetricSetup& setup, const PsnrHvsConfig& config, int plane,
                         const uint8_t* data) {
  return {reinterpret_cast<const Sample*>(data), setup.layout.planeWidth[plane],
          psnrHvsPlaneWidth(config, plane), psnrHvsPlaneHeight(config, plane)};
}

void* createOriginal(const MetricSetup&) { return new PsnrHvsOriginal; }

// Each band is a whole plane (wholePlanes): blocks straddle any band.
void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  const PsnrHvsConfig config = configOf(setup);
  if (!psnrHvsDefined(config)) return;
  PsnrHvsPlaneState& state = static_cast<PsnrHvsOriginal*>(original)->planes[plane];
  const PsnrHvsKernels& kernels = activePsnrHvsKernels();
  if (config.bits > 8)
    preparePsnrHvsPlane(config, plane, viewOf<uint16_t>(setup, config, plane, org), kernels, state);
  else
    preparePsnrHvsPlane(config, plane, viewOf<uint8_t>(setup, config, plane, org), kernels, state);
}

void destroyOriginal(void* original) { delete static_cast<PsnrHvsOriginal*>(original); }

struct State {
  double score[3] = {0, 0, 0};
};

void* create(const MetricSetup&) { return new State; }

void beginFrame(void* state) { *static_cast<State*>(state) = State(); }

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  const PsnrHvsConfig config = configOf(setup);
  if (!psnrHvsDefined(config)) return 0;
  const PsnrHvsPlaneState& org = static_cast<const PsnrHvsOriginal*>(original)->planes[plane];
  const PsnrHvsKernels& kernels = activePsnrHvsKernels();
  double& score = static_cast<State*>(state)->score[plane];
  if (config.bits > 8)
    score = measurePsnrHvsPlane(config, plane, org, viewOf<uint16_t>(setup, config, plane, rec),
                                kernels);
  else
    score = measurePsnrHvsPlane(config, plane, org, viewOf<uint8_t>(setup, config, plane, rec),
                                kernels);
  return 0;
}

bool finishFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  const PsnrHvsValues v = psnrHvsValues(configOf(setup), static_cast<const State*>(state)->score);
  const double dB[4] = {v.y, v.cb, v.cr, v.all};
  for (int slot = 0; slot < kMetricSlots; ++slot) {
    values->value[slot] = dB[slot];
    // An identical plane is +inf dB, which libvmaf writes as null too.
    values->defined[slot] = v.defined && std::isfinite(dB[slot]);
  }
  return true;
}

void destroy(void* state) { delete static_cast<State*>(state); }

}  // namespace

const Metric kPsnrHvsMetric = [] {
  Metric m{};
  m.name = "psnr-hvs";
  m.key = "psnr_hvs";
  m.textLabel = "PSNR-HVS";
  m.shape = MetricShape::kPlanes;
  m.combinedKey = "all";
  m.wholePlanes = true;
  // Null passes silently: most often it is the +inf of identical pictures,
  // which libvmaf too writes as null without a word (and the record's one
  // warning cannot tell that from an input libvmaf refuses).
  m.createOriginal = createOriginal;
  m.originalBand = originalBand;
  m.destroyOriginal = destroyOriginal;
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
  m.ctcNames[0] = "psnr_hvs_y";
  m.ctcNames[1] = "psnr_hvs_cb";
  m.ctcNames[2] = "psnr_hvs_cr";
  m.ctcNames[3] = "psnr_hvs";
  return m;
}();
