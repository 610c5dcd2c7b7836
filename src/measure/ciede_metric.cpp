/*
 * Computes one CIEDE2000 value per frame by gathering all three planes of a picture before doing
 * any colour work. The original's bands are copied and, once plane 2 arrives, turned into a
 * prepared form that reconstructions then read without changing it. Each reconstruction is copied
 * the same way and measured against that form when its own plane 2 arrives. The code therefore
 * needs planes in the order 0, 1, 2, the original finished before a reconstruction's last plane,
 * and beginFrame ahead of each frame's bands.
 */
#include "measure/ciede_metric.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "measure/ciede.h"

namespace {

CiedeConfig configOf(const MetricSetup& setup) {
  const FrameLayout& layout = setup.layout;
  CiedeConfig config;
  config.width = layout.width;
  config.height = layout.height;
  config.bits = layout.format->bits;
  config.chromaShiftX = layout.format->chromaShiftX;
  config.chromaShiftY = layout.format->chromaShiftY;
  config.gray = layout.planes == 1;
  return config;
}

// A frame's three planes, copied as their bands arrive (each a whole
// plane), since the conversion needs all three at once.
struct Planes {
  std::vector<uint8_t> bytes[3];

  void keep(const MetricSetup& setup, int plane, const uint8_t* data) {
    const FrameLayout& layout = setup.layout;
    const size_t size = static_cast<size_t>(layout.planeWidth[plane]) *
                        static_cast<size_t>(layout.planeHeight[plane]) *
                        static_cast<size_t>(bytesPerSample(*layout.format));
    // resize keeps the buffer when the size is unchanged, so later frames copy without allocating.
    bytes[plane].resize(size);
    // An empty plane skips the copy, since data() of an empty vector may be null and memcpy must
    // not be given a null pointer.
    if (size) std::memcpy(bytes[plane].data(), data, size);
  }

  // Views of libvmaf's plane sizes (chroma floored), rows planeWidth apart.
  template <typename Sample>
  void views(const MetricSetup& setup, PlaneView<Sample> out[3]) const {
    const FrameLayout& layout = setup.layout;
    for (int p = 0; p < 3; ++p) {
      const int shiftX = p ? layout.format->chromaShiftX : 0;
      const int shiftY = p ? layout.format->chromaShiftY : 0;
      // The stride and the view width can differ: a luma width of 5 with a shift of 1 gives a view
      // 2 samples wide, while rows still step by planeWidth[p].
      out[p] = {reinterpret_cast<const Sample*>(bytes[p].data()), layout.planeWidth[p],
                layout.width >> shiftX, layout.height >> shiftY};
    }
  }
};

struct Original {
  Planes planes;
  CiedeOriginal lab;
};

void* createOriginal(const MetricSetup&) { return new Original; }

void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  const CiedeConfig config = configOf(setup);
  if (!ciedeDefined(config)) return;
  auto* o = static_cast<Original*>(original);
  o->planes.keep(setup, plane, org);
  // Planes 0 and 1 are only stored; a refused configuration has already returned without copying.
  if (plane != 2) return;
  if (config.bits > 8) {
    PlaneView<uint16_t> views[3];
    o->planes.views(setup, views);
    prepareCiedeOriginal(config, views, activeCiedeKernels(), o->lab);
  } else {
    PlaneView<uint8_t> views[3];
    o->planes.views(setup, views);
    prepareCiedeOriginal(config, views, activeCiedeKernels(), o->lab);
  }
}

void destroyOriginal(void* original) { delete static_cast<Original*>(original); }

struct State {
  Planes planes;
  CiedeScratch scratch;
  CiedeValue value;
};

void* create(const MetricSetup&) { return new State; }

// Only the result is cleared; the plane buffers and scratch stay for reuse, and a frame that band
// refuses ends with this default value.
void beginFrame(void* state) { static_cast<State*>(state)->value = CiedeValue(); }

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  const CiedeConfig config = configOf(setup);
  if (!ciedeDefined(config)) return 0;
  auto* s = static_cast<State*>(state);
  s->planes.keep(setup, plane, rec);
  if (plane != 2) return 0;
  const CiedeOriginal& lab = static_cast<const Original*>(original)->lab;
  if (config.bits > 8) {
    PlaneView<uint16_t> views[3];
    s->planes.views(setup, views);
    s->value = measureCiede(config, lab, views, activeCiedeKernels(), s->scratch);
  } else {
    PlaneView<uint8_t> views[3];
    s->planes.views(setup, views);
    s->value = measureCiede(config, lab, views, activeCiedeKernels(), s->scratch);
  }
  return 0;
}

bool finishFrame(void* state, const void*, const MetricSetup&, MetricValues* values) {
  const CiedeValue& v = static_cast<const State*>(state)->value;
  // Stored even when not finite, so readers must look at defined[0] first.
  values->value[0] = v.value;
  // Identical pictures give +inf, which libvmaf writes as null too.
  values->defined[0] = v.defined && std::isfinite(v.value);
  return true;
}

void destroy(void* state) { delete static_cast<State*>(state); }

}  // namespace

const Metric kCiedeMetric = [] {
  Metric m{};
  m.name = "ciede2000";
  m.key = "ciede2000";
  m.textLabel = "CIEDE2000";
  m.shape = MetricShape::kScalar;
  // keep copies a full plane from the band pointer, so a shorter band would be read past its end.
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
  m.ctcNames[0] = "ciede2000";
  return m;
}();
