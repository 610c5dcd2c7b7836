/*
 * Connects the CAMBI computation to the metric interface through a table of callbacks. The state
 * made by create travels as a void pointer and is freed by destroy. Within a frame, beginFrame
 * clears the result, band fills it from plane 0 and finishFrame copies it out, so they must run in
 * that order.
 */
#include "measure/cambi_metric.h"

#include "measure/cambi.h"

namespace {

// No-reference: nothing of the original is kept, and each reconstruction
// has its own buffers.
struct CambiMetricState {
  CambiState cambi;
  CambiScratch scratch;
  CambiResult result;
};

void* create(const MetricSetup& setup) {
  auto* state = new CambiMetricState;
  // The scratch is built from the prepared state, so this comes first.
  state->cambi =
      prepareCambi(CambiConfig{setup.layout.width, setup.layout.height, setup.layout.format->bits});
  state->scratch = makeCambiScratch(state->cambi, activeCambiKernels());
  return state;
}

// Without this reset, a frame whose luma was not measured would report the previous frame's
// result.
void beginFrame(void* state) { static_cast<CambiMetricState*>(state)->result = CambiResult(); }

// The luma plane arrives whole (wholePlanes); the chroma planes are not read.
uint32_t band(void* state, const void*, const MetricSetup& setup, int plane, int32_t, int32_t,
              const uint8_t*, const uint8_t* rec) {
  if (plane != 0) return 0;
  auto* s = static_cast<CambiMetricState*>(state);
  const FrameLayout& layout = setup.layout;
  // Samples deeper than 8 bits are read as 16-bit units, so rec must then be aligned for uint16_t.
  if (layout.format->bits > 8) {
    s->result = measureCambi(s->cambi,
                             PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(rec),
                                                 layout.planeWidth[0], layout.width, layout.height},
                             &s->scratch);
  } else {
    s->result = measureCambi(
        s->cambi, PlaneView<uint8_t>{rec, layout.planeWidth[0], layout.width, layout.height},
        &s->scratch);
  }
  return 0;
}

// Returns true even when there is no value; defined[0] carries that.
bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
  const CambiResult& result = static_cast<const CambiMetricState*>(state)->result;
  values->value[0] = result.value;
  values->defined[0] = result.defined;
  return true;
}

void destroy(void* state) { delete static_cast<CambiMetricState*>(state); }

}  // namespace

const Metric kCambiMetric = [] {
  // Members not assigned below keep their value-initialised state.
  Metric m{};
  m.name = "cambi";
  m.key = "cambi";
  m.textLabel = "CAMBI";
  m.shape = MetricShape::kScalar;
  m.lowerIsBetter = true;
  m.wholePlanes = true;
  m.undefinedWarning =
      "no CAMBI for this size (null): libvmaf's cambi needs a luma width or height of at least "
      "216, and no side so short that its window outgrows the smaller scales";
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
  m.ctcNames[0] = "cambi";
  return m;
}();
