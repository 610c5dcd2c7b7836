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

// The original's side: its VIF scales and ADM bands, prepared once per frame
// for every reconstruction, and the motion of every original frame so far
// (frame i's motion2 needs frame i + 1's motion).
struct VmafOriginalState {
  const VmafPlan* plan;
  VifConfig vif;
  AdmConfig adm;
  VifOriginal vifOriginal;
  AdmOriginal admOriginal;
  MotionState motionState;
  std::vector<double> motions;  // by original frame, from the first compared
  bool defined;
};

// One frame's features but its motion2, waiting for the next original.
struct PendingFrame {
  int64_t frame = 0;
  bool defined = false;
  VifScores vif;
  AdmScores adm;
};

struct VmafRecState {
  VifScratch vifScratch;
  AdmScratch admScratch;
  int64_t frames = 0;  // frames begun
  PendingFrame current;
  PendingFrame pending;
  bool hasPending = false;
};

template <int Row>
const VmafPlan& planOfRow() {
  static const char* const kVersions[3] = {"vmaf_v0.6.1", "vmaf_v0.6.1neg", "vmaf_4k_v0.6.1"};
  static const VmafPlan plan = planFor(kVersions[Row]);
  return plan;
}

template <int Row>
void* createOriginal(const MetricSetup& setup) {
  const VmafPlan& plan = planOfRow<Row>();
  const FrameLayout& layout = setup.layout;
  auto* s = new VmafOriginalState;
  s->plan = &plan;
  s->vif = VifConfig{layout.width, layout.height, layout.format->bits, plan.vifGainLimit};
  s->adm.bits = layout.format->bits;
  s->adm.width = layout.width;
  s->adm.height = layout.height;
  s->adm.variantCount = 1;
  s->adm.gainLimit[0] = plan.admGainLimit;
  MotionConfig motion = plan.motion;
  motion.width = layout.width;
  motion.height = layout.height;
  motion.bits = layout.format->bits;
  motionStart(motion, &s->motionState);
  s->defined = vifDefined(s->vif) && layout.width >= kAdmMinSize && layout.height >= kAdmMinSize &&
               motionDefined(motion);
  return s;
}

template <typename Sample>
PlaneView<Sample> lumaOf(const MetricSetup& setup, const uint8_t* data) {
  const FrameLayout& layout = setup.layout;
  return PlaneView<Sample>{reinterpret_cast<const Sample*>(data), layout.planeWidth[0],
                           layout.width, layout.height};
}

// The luma plane arrives whole (wholePlanes); chroma is not read.
void originalBand(void* original, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  if (plane != 0) return;
  auto* s = static_cast<VmafOriginalState*>(original);
  MotionValue ignored;  // motion2 is formed per reconstruction, from s->motions
  if (setup.layout.format->bits > 8) {
    PlaneView<uint16_t> luma = lumaOf<uint16_t>(setup, org);
    if (s->defined) {
      prepareVifOriginal(s->vif, luma, &s->vifOriginal);
      prepareAdmOriginal(s->adm, luma, &s->admOriginal);
    }
    motionPushOriginal(&s->motionState, luma, &ignored);
  } else {
    PlaneView<uint8_t> luma = lumaOf<uint8_t>(setup, org);
    if (s->defined) {
      prepareVifOriginal(s->vif, luma, &s->vifOriginal);
      prepareAdmOriginal(s->adm, luma, &s->admOriginal);
    }
    motionPushOriginal(&s->motionState, luma, &ignored);
  }
  // The motion of the frame just fed.
  s->motions.push_back(s->motionState.openMotion);
}

void destroyOriginal(void* original) { delete static_cast<VmafOriginalState*>(original); }

void* create(const MetricSetup&) { return new VmafRecState; }

void beginFrame(void* state) {
  auto* s = static_cast<VmafRecState*>(state);
  s->current = PendingFrame();
  s->current.frame = s->frames++;
}

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  if (plane != 0) return 0;
  auto* s = static_cast<VmafRecState*>(state);
  const auto* o = static_cast<const VmafOriginalState*>(original);
  if (!o->defined) return 0;
  if (setup.layout.format->bits > 8) {
    PlaneView<uint16_t> luma = lumaOf<uint16_t>(setup, rec);
    s->current.vif = measureVif(o->vif, o->vifOriginal, luma, &s->vifScratch);
    s->current.adm = measureAdm(o->adm, o->admOriginal, luma, &s->admScratch).variant[0];
  } else {
    PlaneView<uint8_t> luma = lumaOf<uint8_t>(setup, rec);
    s->current.vif = measureVif(o->vif, o->vifOriginal, luma, &s->vifScratch);
    s->current.adm = measureAdm(o->adm, o->admOriginal, luma, &s->admScratch).variant[0];
  }
  s->current.defined = s->current.vif.defined && s->current.adm.defined;
  return 0;
}

// The score of a waiting frame with its motion2: libvmaf's smaller of its
// motion and the next frame's, 0 for the first frame, and its own motion for
// the last (no next frame).
void scoreFrame(const VmafOriginalState& o, const PendingFrame& f, bool hasNext,
                MetricValues* values) {
  const size_t i = static_cast<size_t>(f.frame);
  double motion2 = 0;
  if (i > 0) motion2 = hasNext ? std::min(o.motions[i], o.motions[i + 1]) : o.motions[i];
  const VmafPlan& plan = *o.plan;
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
  auto* s = static_cast<VmafRecState*>(state);
  const auto* o = static_cast<const VmafOriginalState*>(original);
  bool given = false;
  if (s->hasPending) {
    scoreFrame(*o, s->pending, true, values);
    given = true;
  }
  s->pending = s->current;
  s->hasPending = true;
  return given;
}

// The last frame: no next frame, its own motion.
bool flush(void* state, const void* original, const MetricSetup&, MetricValues* values) {
  auto* s = static_cast<VmafRecState*>(state);
  if (!s->hasPending) return false;
  scoreFrame(*static_cast<const VmafOriginalState*>(original), s->pending, false, values);
  s->hasPending = false;
  return true;
}

void destroy(void* state) { delete static_cast<VmafRecState*>(state); }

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
  m.create = create;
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
