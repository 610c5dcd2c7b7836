#include "measure/vmaf_metric.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure/adm.h"
#include "measure/motion.h"
#include "measure/vif.h"
#include "measure/vmaf_model.h"

namespace {

// Where each of the model's features comes from.
enum class Source { kAdm2, kAdmScale, kMotion2, kVifScale };

struct FeatureSource {
  Source source;
  int scale;  // kAdmScale, kVifScale
};

// The built-in model of a row and what its features need of the measures.
struct VmafPlan {
  VmafModel model;
  std::vector<FeatureSource> sources;  // in the model's feature order
  double vifGainLimit = kVifDefaultGainLimit;
  double admGainLimit = kAdmDefaultGainLimit;
  MotionConfig motion;  // the options; the geometry comes from the run
};

double optionOf(const VmafModelFeature& feature, const char* name, double fallback) {
  for (const VmafFeatureOption& option : feature.options)
    if (option.name == name) return option.number;
  return fallback;
}

VmafPlan planFor(const char* version) {
  VmafPlan plan;
  std::string error;
  // The built-in texts are part of the build and parse (vmaf_model_tests).
  if (!loadBuiltInVmafModel(version, {}, &plan.model, &error)) std::abort();
  for (const VmafModelFeature& feature : plan.model.features) {
    const std::string& name = feature.name;
    FeatureSource source{Source::kAdm2, 0};
    switch (feature.extractor) {
      case VmafExtractor::kVif:
        source = {Source::kVifScale, name[name.size() - 7] - '0'};  // "..._scaleN_score"
        plan.vifGainLimit = optionOf(feature, "vif_enhn_gain_limit", kVifDefaultGainLimit);
        break;
      case VmafExtractor::kAdm:
        source = name == "VMAF_integer_feature_adm2_score"
                     ? FeatureSource{Source::kAdm2, 0}
                     : FeatureSource{Source::kAdmScale, name.back() - '0'};  // integer_adm_scaleN
        plan.admGainLimit = optionOf(feature, "adm_enhn_gain_limit", kAdmDefaultGainLimit);
        break;
      case VmafExtractor::kMotion:
        source = {Source::kMotion2, 0};
        plan.motion.forceZero = optionOf(feature, "motion_force_zero", 0) != 0;
        plan.motion.fpsWeight = optionOf(feature, "motion_fps_weight", 1.0);
        plan.motion.maxValue = optionOf(feature, "motion_max_val", 10000.0);
        break;
    }
    plan.sources.push_back(source);
  }
  return plan;
}

constexpr int kRows = 3;  // vmaf, vmaf-neg, vmaf-4k

template <int Row>
const VmafPlan& planOfRow() {
  static const char* const kVersions[kRows] = {"vmaf_v0.6.1", "vmaf_v0.6.1neg", "vmaf_4k_v0.6.1"};
  static const VmafPlan plan = planFor(kVersions[Row]);
  return plan;
}

// The rows of one run share their work: the original's side (its VIF
// scales and ADM bands, prepared once per frame for every reconstruction,
// and the motion of every original frame so far, as frame i's motion2 needs
// frame i + 1's) and, per reconstruction, one pass of VIF and ADM at every
// gain limit the rows ask for (VMAF and VMAF-4K read the same features,
// VMAF-NEG the same with the gains limited); rows whose motion options
// differ keep their own (the built-in models all leave them at libvmaf's
// defaults).
struct SharedRec;

struct SharedOriginal {
  const MetricSetup* setup;  // the run's, while its states are created
  MotionConfig motion;
  int users = 0;
  bool rowAttached[kRows] = {false, false, false};
  VifConfig vif;
  AdmConfig adm;
  std::vector<double> vifLimits;  // the rows' distinct VIF gain limits
  VifOriginal vifOriginal;
  AdmOriginal admOriginal;
  MotionState motionState;
  std::vector<double> motions;  // by original frame, from the first compared
  int64_t framesPrepared = 0;
  bool defined = false;
  // Reconstruction n's shared state, found by each row's n-th create.
  std::vector<SharedRec*> recs;
  size_t created[kRows] = {0, 0, 0};
};

struct RowOriginal {
  SharedOriginal* shared = nullptr;
  const VmafPlan* plan = nullptr;
  int vifLimit = 0;    // index into shared->vifLimits
  int admVariant = 0;  // index into shared->adm.gainLimit
  int64_t framesSeen = 0;
};

// The run whose states are being created (the engine creates every metric's
// original state, then each reconstruction's states, before any frame).
SharedOriginal* gCreating = nullptr;

bool sameMotion(const MotionConfig& a, const MotionConfig& b) {
  return a.forceZero == b.forceZero && a.fpsWeight == b.fpsWeight && a.maxValue == b.maxValue;
}

// Whether a row can join the shared state: same motion options, and room
// for its gain limits.
bool canJoin(const SharedOriginal& shared, const VmafPlan& plan, int row) {
  if (shared.rowAttached[row] || !sameMotion(shared.motion, plan.motion)) return false;
  const auto& limits = shared.vifLimits;
  bool vifRoom = std::find(limits.begin(), limits.end(), plan.vifGainLimit) != limits.end() ||
                 limits.size() < static_cast<size_t>(kAdmMaxVariants);
  bool admRoom = shared.adm.variantCount < kAdmMaxVariants;
  for (int v = 0; v < shared.adm.variantCount; ++v)
    admRoom = admRoom || shared.adm.gainLimit[v] == plan.admGainLimit;
  return vifRoom && admRoom;
}

template <int Row>
void* createOriginal(const MetricSetup& setup) {
  const VmafPlan& plan = planOfRow<Row>();
  const FrameLayout& layout = setup.layout;
  SharedOriginal* shared = gCreating;
  if (!shared || shared->setup != &setup || !canJoin(*shared, plan, Row)) {
    shared = new SharedOriginal;
    shared->setup = &setup;
    shared->motion = plan.motion;
    shared->vif = VifConfig{layout.width, layout.height, layout.format->bits, kVifDefaultGainLimit};
    shared->adm.bits = layout.format->bits;
    shared->adm.width = layout.width;
    shared->adm.height = layout.height;
    shared->adm.variantCount = 0;
    MotionConfig motion = plan.motion;
    motion.width = layout.width;
    motion.height = layout.height;
    motion.bits = layout.format->bits;
    motionStart(motion, &shared->motionState);
    shared->defined = vifDefined(shared->vif) && layout.width >= kAdmMinSize &&
                      layout.height >= kAdmMinSize && motionDefined(motion);
    gCreating = shared;
  }
  ++shared->users;
  shared->rowAttached[Row] = true;
  auto* row = new RowOriginal;
  row->shared = shared;
  row->plan = &plan;
  auto& limits = shared->vifLimits;
  auto found = std::find(limits.begin(), limits.end(), plan.vifGainLimit);
  row->vifLimit = static_cast<int>(found - limits.begin());
  if (found == limits.end()) limits.push_back(plan.vifGainLimit);
  AdmConfig& adm = shared->adm;
  row->admVariant = adm.variantCount;
  for (int v = 0; v < adm.variantCount; ++v)
    if (adm.gainLimit[v] == plan.admGainLimit) row->admVariant = v;
  if (row->admVariant == adm.variantCount) adm.gainLimit[adm.variantCount++] = plan.admGainLimit;
  return row;
}

template <typename Sample>
PlaneView<Sample> lumaOf(const MetricSetup& setup, const uint8_t* data) {
  const FrameLayout& layout = setup.layout;
  return PlaneView<Sample>{reinterpret_cast<const Sample*>(data), layout.planeWidth[0],
                           layout.width, layout.height};
}

template <typename Sample>
void prepareOriginal(SharedOriginal* s, const PlaneView<Sample>& luma) {
  if (s->defined) {
    prepareVifOriginal(s->vif, luma, &s->vifOriginal);
    prepareAdmOriginal(s->adm, luma, &s->admOriginal);
  }
  MotionValue ignored;  // motion2 is formed per reconstruction, from s->motions
  motionPushOriginal(&s->motionState, luma, &ignored);
  // The motion of the frame just fed.
  s->motions.push_back(s->motionState.openMotion);
}

// The luma plane arrives whole (wholePlanes); chroma is not read. The first
// row to see a frame prepares it for all.
void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  if (plane != 0) return;
  auto* row = static_cast<RowOriginal*>(original);
  SharedOriginal* s = row->shared;
  if (gCreating == s) gCreating = nullptr;  // frames have begun: creation is over
  if (s->framesPrepared >= ++row->framesSeen) return;
  if (setup.layout.format->bits > 8) {
    prepareOriginal(s, lumaOf<uint16_t>(setup, org));
  } else {
    prepareOriginal(s, lumaOf<uint8_t>(setup, org));
  }
  ++s->framesPrepared;
}

void destroyOriginal(void* original) {
  auto* row = static_cast<RowOriginal*>(original);
  SharedOriginal* s = row->shared;
  delete row;
  if (--s->users > 0) return;
  if (gCreating == s) gCreating = nullptr;
  delete s;
}

// One reconstruction's pass over every gain limit, shared by the rows.
struct SharedRec {
  int users = 0;
  VifScratch vifScratch;
  AdmScratch admScratch;
  int64_t framesMeasured = 0;
  VifScores vif[kAdmMaxVariants];
  AdmResult adm;
};

// One frame's features but its motion2, waiting for the next original.
struct PendingFrame {
  int64_t frame = 0;
  bool defined = false;
  VifScores vif;
  AdmScores adm;
};

struct RowRec {
  SharedRec* shared = nullptr;
  int64_t frames = 0;  // frames begun
  PendingFrame current;
  PendingFrame pending;
  bool hasPending = false;
};

template <int Row>
void* create(const MetricSetup& setup) {
  SharedOriginal* run = gCreating;
  SharedRec* shared = nullptr;
  if (run && run->setup == &setup) {
    // Each row creates the reconstructions' states in their order.
    const size_t index = run->created[Row]++;
    if (index < run->recs.size()) shared = run->recs[index];
  }
  if (!shared) {
    shared = new SharedRec;
    if (run && run->setup == &setup) run->recs.push_back(shared);
  }
  ++shared->users;
  auto* row = new RowRec;
  row->shared = shared;
  return row;
}

void beginFrame(void* state) {
  auto* s = static_cast<RowRec*>(state);
  s->current = PendingFrame();
  s->current.frame = s->frames++;
}

template <typename Sample>
void measureShared(SharedRec* shared, const SharedOriginal& o, const PlaneView<Sample>& luma) {
  measureVifLimits(o.vif, o.vifOriginal, luma, o.vifLimits.data(),
                   static_cast<int>(o.vifLimits.size()), &shared->vifScratch, shared->vif);
  shared->adm = measureAdm(o.adm, o.admOriginal, luma, &shared->admScratch);
}

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  if (plane != 0) return 0;
  auto* s = static_cast<RowRec*>(state);
  const auto* row = static_cast<const RowOriginal*>(original);
  const SharedOriginal& o = *row->shared;
  if (!o.defined) return 0;
  SharedRec* shared = s->shared;
  // The first row to see the frame measures it for all.
  if (shared->framesMeasured < s->frames) {
    if (setup.layout.format->bits > 8) {
      measureShared(shared, o, lumaOf<uint16_t>(setup, rec));
    } else {
      measureShared(shared, o, lumaOf<uint8_t>(setup, rec));
    }
    shared->framesMeasured = s->frames;
  }
  s->current.vif = shared->vif[row->vifLimit];
  s->current.adm = shared->adm.variant[row->admVariant];
  s->current.defined = s->current.vif.defined && s->current.adm.defined;
  return 0;
}

// The score of a waiting frame with its motion2: libvmaf's smaller of its
// motion and the next frame's, 0 for the first frame, and its own motion for
// the last (no next frame).
void scoreFrame(const RowOriginal& row, const PendingFrame& f, bool hasNext, MetricValues* values) {
  const SharedOriginal& o = *row.shared;
  const size_t i = static_cast<size_t>(f.frame);
  double motion2 = 0;
  if (i > 0) motion2 = hasNext ? std::min(o.motions[i], o.motions[i + 1]) : o.motions[i];
  const VmafPlan& plan = *row.plan;
  std::vector<double> features(plan.sources.size());
  for (size_t k = 0; k < plan.sources.size(); ++k) {
    const FeatureSource& source = plan.sources[k];
    switch (source.source) {
      case Source::kAdm2:
        features[k] = f.adm.adm2;
        break;
      case Source::kAdmScale:
        features[k] = f.adm.scale[source.scale];
        break;
      case Source::kMotion2:
        features[k] = motion2;
        break;
      case Source::kVifScale:
        features[k] = f.vif.scale[source.scale];
        break;
    }
  }
  values->defined[0] = f.defined && o.defined;
  values->value[0] = values->defined[0] ? vmafPredict(plan.model, features) : 0;
}

// Frame i's score waits for frame i + 1's motion: each call gives the frame
// before the one just measured.
bool finishFrame(void* state, const void* original, const MetricSetup&, MetricValues* values) {
  auto* s = static_cast<RowRec*>(state);
  const auto* row = static_cast<const RowOriginal*>(original);
  bool given = false;
  if (s->hasPending) {
    scoreFrame(*row, s->pending, true, values);
    given = true;
  }
  s->pending = s->current;
  s->hasPending = true;
  return given;
}

// The last frame: no next frame, its own motion.
bool flush(void* state, const void* original, const MetricSetup&, MetricValues* values) {
  auto* s = static_cast<RowRec*>(state);
  if (!s->hasPending) return false;
  scoreFrame(*static_cast<const RowOriginal*>(original), s->pending, false, values);
  s->hasPending = false;
  return true;
}

void destroy(void* state) {
  auto* s = static_cast<RowRec*>(state);
  SharedRec* shared = s->shared;
  delete s;
  if (--shared->users == 0) delete shared;
}

template <int Row>
Metric vmafRow(const char* name, const char* key, const char* label, const char* ctcName) {
  Metric m{};
  m.name = name;
  m.key = key;
  m.textLabel = label;
  m.shape = MetricShape::kScalar;
  m.wholePlanes = true;
  m.lookAhead = 1;
  m.undefinedWarning =
      "no VMAF for this size (null): libvmaf's integer VIF and ADM need a luma of at least "
      "33x33";
  m.createOriginal = createOriginal<Row>;
  m.originalBand = originalBand;
  m.destroyOriginal = destroyOriginal;
  m.create = create<Row>;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.flush = flush;
  m.destroy = destroy;
  m.ctcNames[0] = ctcName;
  return m;
}

}  // namespace

const Metric kVmafMetric = vmafRow<0>("vmaf", "vmaf", "VMAF", "vmaf");
const Metric kVmafNegMetric = vmafRow<1>("vmaf-neg", "vmaf_neg", "VMAF-NEG", "vmaf_neg");
const Metric kVmaf4kMetric = vmafRow<2>("vmaf-4k", "vmaf_4k", "VMAF-4K", nullptr);
