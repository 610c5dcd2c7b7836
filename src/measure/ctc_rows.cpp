/*
 * Builds three metric records from two patterns. PSNR-HVS and CIEDE2000 share one template that
 * copies planes until the last one, then wraps the stored bytes in typed views and calls the
 * measure; a small adapter type supplies what differs between them. The original is prepared in
 * its own state and afterwards read as const, so it must be complete before the last plane of a
 * reconstruction is handed to band. CTC PSNR needs no copies: it sums squared errors plane by
 * plane, keeps the sums in its state, and derives frame and run figures from such sums.
 */
#include "measure/ctc_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "measure/ciede.h"
#include "measure/ctc_psnr.h"
#include "measure/kernels.h"
#include "measure/psnr_hvs.h"

namespace {

bool highDepth(const MetricSetup& setup) { return setup.layout.format->bits > 8; }

// The planes of one frame, copied as they go by: PSNR-HVS and CIEDE2000 need
// all three at once, and a band read into the run's buffer is gone when the
// next plane comes.
struct FramePlanes {
  std::vector<uint8_t> bytes[3];
};

// The band must hold the whole plane, since the byte count comes from the layout and not from a
// row count: 1920x1080 at two bytes a sample is 4147200 bytes.
void keepPlane(FramePlanes* planes, const MetricSetup& setup, int plane, const uint8_t* data) {
  const FrameLayout& layout = setup.layout;
  size_t bytes = static_cast<size_t>(layout.planeWidth[plane]) * layout.planeHeight[plane] *
                 bytesPerSample(*layout.format);
  planes->bytes[plane].assign(data, data + bytes);
}

template <typename Sample>
void views(const MetricSetup& setup, const FramePlanes& planes, PlaneView<Sample> out[3]) {
  const FrameLayout& layout = setup.layout;
  for (int p = 0; p < 3; ++p) {
    // Planes the layout lacks stay empty views, so the measures get three entries in either case.
    out[p] = {};
    if (p >= layout.planes) continue;
    out[p] = {reinterpret_cast<const Sample*>(planes.bytes[p].data()), layout.planeWidth[p],
              layout.planeWidth[p], layout.planeHeight[p]};
  }
}

// Relies on planes arriving in ascending order; the index is 2 for three planes and 0 for gray,
// where the only plane is also the last.
bool lastPlane(const MetricSetup& setup, int plane) { return plane == setup.layout.planes - 1; }

// The configuration both libvmaf measures of whole frames take.
template <typename Config>
Config frameConfig(const MetricSetup& setup) {
  const FrameLayout& layout = setup.layout;
  Config config;
  config.width = layout.width;
  config.height = layout.height;
  config.bits = layout.format->bits;
  config.chromaShiftX = layout.format->chromaShiftX;
  config.chromaShiftY = layout.format->chromaShiftY;
  config.gray = layout.planes == 1;
  return config;
}

// A row of the table for a measure of whole frames (PSNR-HVS, CIEDE2000):
// the original's planes kept as they come and prepared at its last plane,
// once for every reconstruction; each reconstruction's planes kept likewise
// and measured at its last. M gives the measure: Config, Original, Scratch,
// Value, defined, prepare, measure and fill.
template <typename M>
struct WholeFrameRow {
  // Holds the configuration and the verdict on it from creation, so originalBand and band take the
  // same decision for every plane.
  struct OriginalState {
    typename M::Config config;
    bool defined = false;
    FramePlanes planes;
    typename M::Original prepared;
  };
  struct State {
    FramePlanes planes;
    typename M::Scratch scratch;
    typename M::Value value;
  };

  static void* createOriginal(const MetricSetup& setup) {
    auto* o = new OriginalState;
    o->config = frameConfig<typename M::Config>(setup);
    o->defined = M::defined(o->config);
    return o;
  }

  static void originalBand(void* state, const MetricSetup& setup, int plane, int32_t, int32_t,
                           const uint8_t* org) {
    auto* o = static_cast<OriginalState*>(state);
    // An undefined input returns before the copy, so neither plane memory nor preparation is spent
    // on it.
    if (!o->defined) return;
    keepPlane(&o->planes, setup, plane, org);
    if (!lastPlane(setup, plane)) return;
    if (highDepth(setup)) {
      PlaneView<uint16_t> planes[3];
      views(setup, o->planes, planes);
      M::prepare(o->config, planes, o->prepared);
    } else {
      PlaneView<uint8_t> planes[3];
      views(setup, o->planes, planes);
      M::prepare(o->config, planes, o->prepared);
    }
  }

  static void destroyOriginal(void* state) { delete static_cast<OriginalState*>(state); }

  static void* create(const MetricSetup&) { return new State; }

  // Without this reset, an early return in band would leave the previous frame's value to be
  // reported.
  static void beginFrame(void* state) { static_cast<State*>(state)->value = typename M::Value(); }

  static uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane,
                       int32_t, int32_t, const uint8_t*, const uint8_t* rec) {
    auto* s = static_cast<State*>(state);
    // const because one prepared original serves several reconstructions; their changing data
    // lives in State.
    const auto& o = *static_cast<const OriginalState*>(original);
    if (!o.defined) return 0;
    keepPlane(&s->planes, setup, plane, rec);
    if (!lastPlane(setup, plane)) return 0;
    if (highDepth(setup)) {
      PlaneView<uint16_t> planes[3];
      // The views point into the planes kept in s, so they hold only until the next keepPlane
      // call; measure runs at once, before another can follow.
      views(setup, s->planes, planes);
      s->value = M::measure(o.config, o.prepared, planes, s->scratch);
    } else {
      PlaneView<uint8_t> planes[3];
      views(setup, s->planes, planes);
      s->value = M::measure(o.config, o.prepared, planes, s->scratch);
    }
    return 0;
  }

  static bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
    M::fill(static_cast<const State*>(state)->value, values);
    return true;
  }

  static void destroy(void* state) { delete static_cast<State*>(state); }

  // Sets only what the two whole-frame metrics have in common; names, shape and warning are left
  // to the caller.
  static void fillRecord(Metric* m) {
    // keepPlane and lastPlane both count on a plane coming as a single band.
    m->wholePlanes = true;
    m->createOriginal = createOriginal;
    m->originalBand = originalBand;
    m->destroyOriginal = destroyOriginal;
    m->create = create;
    m->beginFrame = beginFrame;
    m->band = band;
    m->finishFrame = finishFrame;
    m->destroy = destroy;
  }
};

struct PsnrHvsMeasure {
  using Config = PsnrHvsConfig;
  using Original = PsnrHvsOriginal;
  using Scratch = PsnrHvsScratch;
  using Value = PsnrHvsValues;
  static bool defined(const Config& config) { return psnrHvsDefined(config); }
  template <typename Sample>
  static void prepare(const Config& config, const PlaneView<Sample> planes[3], Original& original) {
    preparePsnrHvsOriginal(config, planes, activePsnrHvsKernels(), original);
  }
  template <typename Sample>
  static Value measure(const Config& config, const Original& original,
                       const PlaneView<Sample> planes[3], Scratch& scratch) {
    return measurePsnrHvs(config, original, planes, activePsnrHvsKernels(), scratch);
  }
  static void fill(const Value& v, MetricValues* values) {
    // The order must match ctcNames in the record: slot 3 is the combined figure, named psnr_hvs.
    // The array has four entries, so kMetricSlots may not exceed 4.
    const double figures[4] = {v.y, v.cb, v.cr, v.all};
    for (int slot = 0; slot < kMetricSlots; ++slot) {
      // Undefined results are written as 0.0 with the flag off, so no number from an earlier frame
      // remains in a slot.
      values->value[slot] = v.defined ? figures[slot] : 0.0;
      values->defined[slot] = v.defined;
    }
  }
};

struct CiedeMeasure {
  using Config = CiedeConfig;
  using Original = CiedeOriginal;
  using Scratch = CiedeScratch;
  using Value = CiedeValue;
  static bool defined(const Config& config) { return ciedeDefined(config); }
  template <typename Sample>
  static void prepare(const Config& config, const PlaneView<Sample> planes[3], Original& original) {
    prepareCiedeOriginal(config, planes, activeCiedeKernels(), original);
  }
  template <typename Sample>
  static Value measure(const Config& config, const Original& original,
                       const PlaneView<Sample> planes[3], Scratch& scratch) {
    return measureCiede(config, original, planes, activeCiedeKernels(), scratch);
  }
  // Writes slot 0 alone, as the metric is a scalar; the other slots keep what the caller put
  // there.
  static void fill(const Value& v, MetricValues* values) {
    values->value[0] = v.defined ? v.value : 0.0;
    values->defined[0] = v.defined;
  }
};

// ---- The CTC PSNR ----

CtcPsnrConfig ctcConfig(const MetricSetup& setup) {
  CtcPsnrConfig config;
  config.bits = setup.layout.format->bits;
  return config;
}

// The region libvmaf's psnr measures of a plane: chroma sizes floored.
void ctcRegion(const MetricSetup& setup, int plane, int32_t* width, int32_t* height) {
  const FrameLayout& layout = setup.layout;
  *width = plane == 0 ? layout.width : layout.width >> layout.format->chromaShiftX;
  *height = plane == 0 ? layout.height : layout.height >> layout.format->chromaShiftY;
}

struct CtcPsnrState {
  uint64_t sse[3] = {0, 0, 0};
};

void* createCtcPsnr(const MetricSetup&) { return new CtcPsnrState; }

void beginCtcPsnrFrame(void* state) { *static_cast<CtcPsnrState*>(state) = CtcPsnrState(); }

template <typename Sample>
uint64_t regionSum(const MetricSetup& setup, int plane, const uint8_t* org, const uint8_t* rec) {
  int32_t width = 0, height = 0;
  ctcRegion(setup, plane, &width, &height);
  // Rows are stepped by the stored plane width, which may exceed the floored width that is summed.
  const ptrdiff_t stride = setup.layout.planeWidth[plane];
  uint32_t bits = 0;
  return regionSse(activeKernels<Sample>().sumSquaredErrors, reinterpret_cast<const Sample*>(org),
                   stride, reinterpret_cast<const Sample*>(rec), stride, width, height, &bits);
}

uint32_t ctcPsnrBand(void* state, const void*, const MetricSetup& setup, int plane, int32_t,
                     int32_t, const uint8_t* org, const uint8_t* rec) {
  auto* s = static_cast<CtcPsnrState*>(state);
  // Assignment is enough because a plane comes as one band; with several bands each would
  // overwrite the sum before it.
  s->sse[plane] = highDepth(setup) ? regionSum<uint16_t>(setup, plane, org, rec)
                                   : regionSum<uint8_t>(setup, plane, org, rec);
  return 0;
}

// Uses ctcRegion as regionSum does, so the divisor counts the same samples that were summed:
// 1921x1080 in 4:2:0 gives chroma of 960x540, or 518400.
uint64_t regionSamples(const MetricSetup& setup, int plane) {
  int32_t width = 0, height = 0;
  ctcRegion(setup, plane, &width, &height);
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

bool finishCtcPsnrFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  const auto& s = *static_cast<const CtcPsnrState*>(state);
  CtcPsnrConfig config = ctcConfig(setup);
  bool defined = ctcPsnrDefined(config);
  for (int p = 0; p < setup.layout.planes; ++p) {
    uint64_t samples = regionSamples(setup, p);
    // The raw sum goes out even when the PSNR is undefined, so that run totals can be formed from
    // it.
    values->exact[p] = s.sse[p];
    values->defined[p] = defined && samples > 0;
    // At 8 bits, 1920x1080 luma with an sse of 2073600 has a mean of 1 and gives 10·log10(65025),
    // about 48.13; an sse of 0 gives the cap, 115.
    if (values->defined[p]) values->value[p] = ctcPsnr(config, s.sse[p], samples);
  }
  return true;
}

// apsnr_*: from the run's total sse over its total samples, per plane.
void ctcPsnrGlobal(const uint64_t exactSum[3], int64_t frames, const MetricSetup& setup,
                   MetricValues* values) {
  CtcPsnrConfig config = ctcConfig(setup);
  // Tested before the cast below, which would turn a negative count into a huge unsigned one.
  bool defined = ctcPsnrDefined(config) && frames > 0;
  for (int p = 0; p < setup.layout.planes; ++p) {
    uint64_t samples = regionSamples(setup, p) * static_cast<uint64_t>(frames);
    values->defined[p] = defined && samples > 0;
    if (values->defined[p]) values->value[p] = ctcApsnr(config, exactSum[p], samples);
  }
}

void destroyCtcPsnr(void* state) { delete static_cast<CtcPsnrState*>(state); }

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it, the
// record would be visible in this file only.
const Metric kPsnrHvsMetric = [] {
  Metric m{};
  m.name = "psnr-hvs";
  m.key = "psnr_hvs";
  m.textLabel = "PSNR-HVS";
  m.shape = MetricShape::kPlanes;
  m.combinedKey = "all";
  m.undefinedWarning =
      "PSNR-HVS is undefined for gray input, above 12 bits and for planes under 8x8, as in "
      "libvmaf: its values are null";
  WholeFrameRow<PsnrHvsMeasure>::fillRecord(&m);
  m.ctcNames[0] = "psnr_hvs_y";
  m.ctcNames[1] = "psnr_hvs_cb";
  m.ctcNames[2] = "psnr_hvs_cr";
  m.ctcNames[3] = "psnr_hvs";
  return m;
}();

const Metric kCiedeMetric = [] {
  Metric m{};
  m.name = "ciede2000";
  m.key = "ciede2000";
  m.textLabel = "CIEDE2000";
  m.shape = MetricShape::kScalar;
  m.undefinedWarning =
      "CIEDE2000 is undefined for gray input, at bit depths other than 8, 10, 12 and 16, and "
      "for 4:2:0 of an odd height, as in libvmaf: its values are null";
  WholeFrameRow<CiedeMeasure>::fillRecord(&m);
  m.ctcNames[0] = "ciede2000";
  return m;
}();

// No original-side callbacks are set: band gets both pictures and nothing is prepared in advance.
const Metric kCtcPsnrMetric = [] {
  Metric m{};
  m.name = "ctc-psnr";
  m.key = "ctc_psnr";
  m.textLabel = "CTC-PSNR";
  m.shape = MetricShape::kPlanes;
  m.combinedKey = "all";
  m.wholePlanes = true;
  m.create = createCtcPsnr;
  m.beginFrame = beginCtcPsnrFrame;
  m.band = ctcPsnrBand;
  m.finishFrame = finishCtcPsnrFrame;
  m.destroy = destroyCtcPsnr;
  m.global = ctcPsnrGlobal;
  m.ctcNames[0] = "psnr_y";
  m.ctcNames[1] = "psnr_cb";
  m.ctcNames[2] = "psnr_cr";
  m.ctcGlobalNames[0] = "apsnr_y";
  m.ctcGlobalNames[1] = "apsnr_cb";
  m.ctcGlobalNames[2] = "apsnr_cr";
  m.ctcOnly = true;
  return m;
}();
