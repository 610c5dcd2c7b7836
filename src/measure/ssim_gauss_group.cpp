/*
 * Lets several metric rows share one SSIM pass per frame by filling in their callback tables. The
 * first row owns the prepared original and the measured value; joining rows hold pointers to both
 * and do no pixel work. Joins must come before the first original is prepared, because they can
 * raise the number of scales it needs. Within a frame, the first row's band call must run before
 * another row reads the value.
 */
#include "measure/ssim_gauss_group.h"

#include <algorithm>
#include <memory>

#include "measure/plane_view.h"

namespace {

struct GroupOriginal {
  MsSsimConfig config;
  int scales = kSsimGaussGroupFullSize;  // the first row's: what every row needs
  MsSsimOriginal maps;                   // prepared in the first row's only
  // Not owned: the first row's object has to outlive the use of this pointer by joined rows.
  GroupOriginal* first = nullptr;        // the row that prepares (itself there)
};

MsSsimConfig configOf(const MetricSetup& setup) {
  return {setup.layout.width, setup.layout.height, setup.layout.format->bits};
}

template <int kScales>
void* createOriginal(const MetricSetup& setup) {
  auto* o = new GroupOriginal;
  o->config = configOf(setup);
  o->scales = kScales;
  o->first = o;
  return o;
}

// Before any frame: the first row widens its pyramid to the joining row's
// needs.
template <int kScales>
void* joinOriginal(const MetricSetup& setup, void* firstOriginal) {
  auto* first = static_cast<GroupOriginal*>(firstOriginal);
  // If a full-size row came first with 1 scale and a pyramid row joins, this becomes
  // kMsSsimScales. originalBand reads the result, so a later join would leave the current maps too
  // small.
  first->scales = std::max(first->scales, kScales);
  auto* o = new GroupOriginal;
  o->config = configOf(setup);
  o->scales = kScales;
  // The pointer is stored as given, without following its own first, so the caller must pass the
  // preparing row's object and not a joined one.
  o->first = first;
  return o;
}

// Each band is a whole plane (wholePlanes): the window spans 11 rows and
// the pyramid needs all of it.
void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  auto* o = static_cast<GroupOriginal*>(original);
  // Luma alone is used, and joined rows return here so that the maps are built once per frame.
  if (plane != 0 || o->first != o) return;
  const MsSsimConfig& c = o->config;
  const ptrdiff_t stride = setup.layout.planeWidth[0];
  if (c.bits > 8) {
    prepareMsSsimOriginal(
        c, PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(org), stride, c.width, c.height},
        &o->maps, o->scales);
  } else {
    prepareMsSsimOriginal(c, PlaneView<uint8_t>{org, stride, c.width, c.height}, &o->maps,
                          o->scales);
  }
}

void destroyOriginal(void* original) { delete static_cast<GroupOriginal*>(original); }

struct Measured {
  MsSsimMeasureScratch scratch;
  MsSsimValue value;
};

struct State {
  // Null in a joined state, which is how band and beginFrame tell the two kinds apart.
  std::unique_ptr<Measured> own;  // the first row measures
  const MsSsimValue* value = nullptr;
};

void* create(const MetricSetup&) {
  auto* s = new State;
  s->own.reset(new Measured);
  s->value = &s->own->value;
  return s;
}

void* join(const MetricSetup&, void* firstState) {
  auto* s = new State;
  s->value = static_cast<State*>(firstState)->value;
  return s;
}

void beginFrame(void* state) {
  auto* s = static_cast<State*>(state);
  // The value is overwritten in place, so the pointers held by joined rows stay good and the
  // scratch buffers survive for the next frame.
  if (s->own) s->own->value = MsSsimValue();
}

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t* org, const uint8_t* rec) {
  auto* s = static_cast<State*>(state);
  if (plane != 0 || !s->own) return 0;
  // The maps are reached through first, since a joined row's own maps stay empty.
  const GroupOriginal& o = *static_cast<const GroupOriginal*>(original)->first;
  const MsSsimConfig& c = o.config;
  const ptrdiff_t stride = setup.layout.planeWidth[0];
  Measured& m = *s->own;
  if (c.bits > 8) {
    auto view = [&](const uint8_t* p) {
      return PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(p), stride, c.width, c.height};
    };
    m.value = measureMsSsim(c, o.maps, view(org), view(rec), &m.scratch);
  } else {
    auto view = [&](const uint8_t* p) { return PlaneView<uint8_t>{p, stride, c.width, c.height}; };
    m.value = measureMsSsim(c, o.maps, view(org), view(rec), &m.scratch);
  }
  // The result travels through m.value and ssimGaussGroupValue, not through this return value.
  return 0;
}

void destroy(void* state) { delete static_cast<State*>(state); }

// Its address serves as the group's identity; the content is not read here.
const char kGroup = 0;

}  // namespace

void setSsimGaussGroupRow(Metric* row, int scales) {
  const bool pyramid = scales == kSsimGaussGroupPyramid;
  row->wholePlanes = true;
  // The scale count is a template argument because a plain function pointer cannot carry it as
  // data.
  row->createOriginal =
      pyramid ? createOriginal<kSsimGaussGroupPyramid> : createOriginal<kSsimGaussGroupFullSize>;
  row->originalBand = originalBand;
  row->destroyOriginal = destroyOriginal;
  row->create = create;
  row->beginFrame = beginFrame;
  row->band = band;
  row->destroy = destroy;
  row->shareGroup = &kGroup;
  row->joinOriginal =
      pyramid ? joinOriginal<kSsimGaussGroupPyramid> : joinOriginal<kSsimGaussGroupFullSize>;
  row->join = join;
}

const MsSsimValue& ssimGaussGroupValue(const void* state) {
  return *static_cast<const State*>(state)->value;
}
