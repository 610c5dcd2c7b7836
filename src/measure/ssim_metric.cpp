/*
 * Measures SSIM per plane and for the whole frame. The state holds one result per plane:
 * beginFrame clears it, band fills in one plane, and finishFrame copies the results out and
 * derives the weighted combined value from them, so it has to run after the frame's bands.
 */
#include "measure/ssim_metric.h"

#include "measure/ssim.h"

namespace {

struct SsimState {
  PlaneSsim plane[3];
};

void* create(const MetricSetup&) { return new SsimState; }

// Clears the previous frame's results, so a plane that gets no band in this frame does not keep
// its old figure.
void beginFrame(void* state) { *static_cast<SsimState*>(state) = SsimState(); }

// Each band is a whole plane (wholePlanes): its windows reach across 8 rows.
uint32_t band(void* state, const void*, const MetricSetup& setup, int plane, int32_t, int32_t,
              const uint8_t* org, const uint8_t* rec) {
  static_cast<SsimState*>(state)->plane[plane] = measurePlaneSsim(setup.layout, plane, org, rec);
  return 0;
}

bool finishFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  const SsimState& s = *static_cast<const SsimState*>(state);
  for (int p = 0; p < setup.layout.planes; ++p) {
    values->value[p] = s.plane[p].ssim;
    values->defined[p] = s.plane[p].hasSsim;
  }
  PlaneSsim all = weightedFrameSsim(setup.layout, s.plane);
  values->value[kCombinedSlot] = all.ssim;
  values->defined[kCombinedSlot] = all.hasSsim;
  return true;
}

void destroy(void* state) { delete static_cast<SsimState*>(state); }

}  // namespace

const Metric kSsimMetric = [] {
  Metric m{};
  m.name = "ssim";
  m.key = "ssim";
  m.textLabel = "SSIM";
  m.shape = MetricShape::kPlanes;
  m.combinedKey = "all";
  m.wholePlanes = true;
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
  return m;
}();
