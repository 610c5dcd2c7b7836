#include "measure/vmaf_metric.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "measure/adm.h"
#include "measure/motion.h"
#include "measure/vif.h"
#include "measure/vmaf_model.h"

namespace {

// Which value of which extractor a model feature reads, and at which
// enhancement gain limit.
struct FeatureSource {
  VmafExtractor extractor;
  int scale;  // VIF: 0..3; ADM: -1 for adm2, else its scale
  double gainLimit;
};

FeatureSource sourceOf(const VmafModelFeature& feature) {
  FeatureSource source = {feature.extractor, -1, 100.0};
  for (const VmafFeatureOption& option : feature.options) {
    if (option.name == "vif_enhn_gain_limit" || option.name == "adm_enhn_gain_limit") {
      source.gainLimit = option.number;
    }
  }
  const std::string& name = feature.name;
  size_t at = name.find("scale");
  if (at != std::string::npos && at + 5 < name.size()) source.scale = name[at + 5] - '0';
  return source;
}

// What depends on the original alone, shared by every reconstruction: its
// VIF scales and ADM bands of the frame under way, and the motion2 of each
// original frame once it is final.
struct VmafOriginal {
  VmafModel model;
  bool modelLoaded = false;
  std::vector<FeatureSource> sources;
  std::vector<double> vifLimits;  // distinct, in first-use order
  AdmConfig adm;
  VifConfig vif;
  bool defined = false;
  VifOriginal vifOriginal;
  AdmOriginal admOriginal;
  MotionState motion;
  int64_t frames = 0;                 // original frames fed so far
  std::map<int64_t, double> motion2;  // final values, by frame
  std::map<int64_t, double> motions;  // each original frame's own motion
};

int addLimit(std::vector<double>* limits, double limit) {
  for (size_t i = 0; i < limits->size(); ++i) {
    if ((*limits)[i] == limit) return static_cast<int>(i);
  }
  limits->push_back(limit);
  return static_cast<int>(limits->size() - 1);
}

void* createOriginal(const MetricSetup& setup, const char* version, bool takesModelOption) {
  auto* o = new VmafOriginal;
  std::string error;
  if (takesModelOption && setup.vmafModel) {
    o->model = *setup.vmafModel;
    o->modelLoaded = true;
  } else {
    o->modelLoaded = loadBuiltInVmafModel(version, VmafModelFlags{}, &o->model, &error);
  }
  const FrameLayout& layout = setup.layout;
  int bits = layout.format->bits;
  o->vif.width = o->adm.width = layout.width;
  o->vif.height = o->adm.height = layout.height;
  o->vif.bits = o->adm.bits = bits;
  std::vector<double> admLimits;
  for (const VmafModelFeature& feature : o->model.features) {
    FeatureSource source = sourceOf(feature);
    if (source.extractor == VmafExtractor::kVif) addLimit(&o->vifLimits, source.gainLimit);
    if (source.extractor == VmafExtractor::kAdm) addLimit(&admLimits, source.gainLimit);
    o->sources.push_back(source);
  }
  o->adm.variantCount = static_cast<int>(std::min<size_t>(admLimits.size(), kAdmMaxVariants));
  for (int i = 0; i < o->adm.variantCount; ++i) o->adm.gainLimit[i] = admLimits[i];
  // The motion extractor's options that change motion2, from the model's
  // motion feature (a five-frame window the model parser refuses).
  MotionConfig motion;
  for (const VmafModelFeature& feature : o->model.features) {
    if (feature.extractor != VmafExtractor::kMotion) continue;
    for (const VmafFeatureOption& option : feature.options) {
      if (option.name == "motion_force_zero") motion.forceZero = option.number != 0;
      if (option.name == "motion_fps_weight") motion.fpsWeight = option.number;
      if (option.name == "motion_max_val") motion.maxValue = option.number;
    }
  }
  motion.width = layout.width;
  motion.height = layout.height;
  motion.bits = bits;
  motionStart(motion, &o->motion);
  o->defined = o->modelLoaded && vifDefined(o->vif) && layout.width >= kAdmMinSize &&
               layout.height >= kAdmMinSize && admLimits.size() <= kAdmMaxVariants &&
               motionDefined(motion);
  return o;
}

void* createVmafOriginal(const MetricSetup& setup) {
  return createOriginal(setup, "vmaf_v0.6.1", true);
}
void* createNegOriginal(const MetricSetup& setup) {
  return createOriginal(setup, "vmaf_v0.6.1neg", false);
}
void* create4kOriginal(const MetricSetup& setup) {
  return createOriginal(setup, "vmaf_4k_v0.6.1", false);
}

template <typename Sample>
PlaneView<Sample> lumaView(const MetricSetup& setup, const uint8_t* plane) {
  return {reinterpret_cast<const Sample*>(plane), setup.layout.planeWidth[0], setup.layout.width,
          setup.layout.height};
}

bool highDepth(const MetricSetup& setup) { return setup.layout.format->bits > 8; }

// The original's luma, once per frame: its scales and bands for every
// reconstruction, and its motion, which makes the previous frame's motion2
// final.
void originalBand(void* state, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  auto* o = static_cast<VmafOriginal*>(state);
  if (plane != 0) return;
  MotionValue value;
  bool final = false;
  if (highDepth(setup)) {
    PlaneView<uint16_t> luma = lumaView<uint16_t>(setup, org);
    if (o->defined) {
      prepareVifOriginal(o->vif, luma, &o->vifOriginal);
      prepareAdmOriginal(o->adm, luma, &o->admOriginal);
    }
    final = motionPushOriginal(&o->motion, luma, &value);
  } else {
    PlaneView<uint8_t> luma = lumaView<uint8_t>(setup, org);
    if (o->defined) {
      prepareVifOriginal(o->vif, luma, &o->vifOriginal);
      prepareAdmOriginal(o->adm, luma, &o->admOriginal);
    }
    final = motionPushOriginal(&o->motion, luma, &value);
  }
  if (final) o->motion2[value.frame] = value.motion2;
  o->motions[o->frames] = o->motion.openMotion;
  ++o->frames;
}

void destroyOriginal(void* state) { delete static_cast<VmafOriginal*>(state); }

// One frame's features but motion2, in the model's feature order (motion2's
// place is filled when it is final).
struct PendingFrame {
  int64_t frame;
  bool defined;
  std::vector<double> features;
};

struct VmafState {
  VifScratch vif;
  AdmScratch adm;
  std::vector<VifScores> vifScores;
  int64_t frames = 0;  // frames measured so far
  std::deque<PendingFrame> pending;
};

void* create(const MetricSetup&) { return new VmafState; }

template <typename Sample>
void measureFeatures(const VmafOriginal& o, const PlaneView<Sample>& luma, VmafState* s,
                     PendingFrame* frame) {
  s->vifScores.resize(o.vifLimits.size());
  measureVifLimits(o.vif, o.vifOriginal, luma, o.vifLimits.data(),
                   static_cast<int>(o.vifLimits.size()), &s->vif, s->vifScores.data());
  AdmResult adm = measureAdm(o.adm, o.admOriginal, luma, &s->adm);
  frame->features.assign(o.sources.size(), 0.0);
  for (size_t i = 0; i < o.sources.size(); ++i) {
    const FeatureSource& source = o.sources[i];
    if (source.extractor == VmafExtractor::kVif) {
      int limit = 0;
      while (o.vifLimits[limit] != source.gainLimit) ++limit;
      const VifScores& scores = s->vifScores[limit];
      frame->defined = frame->defined && scores.defined;
      frame->features[i] = scores.scale[source.scale];
    } else if (source.extractor == VmafExtractor::kAdm) {
      int variant = 0;
      while (o.adm.gainLimit[variant] != source.gainLimit) ++variant;
      const AdmScores& scores = adm.variant[variant];
      frame->defined = frame->defined && scores.defined;
      frame->features[i] = source.scale < 0 ? scores.adm2 : scores.scale[source.scale];
    }
  }
}

uint32_t band(void* state, const void* original, const MetricSetup& setup, int plane, int32_t,
              int32_t, const uint8_t*, const uint8_t* rec) {
  if (plane != 0) return 0;
  auto* s = static_cast<VmafState*>(state);
  const auto& o = *static_cast<const VmafOriginal*>(original);
  PendingFrame frame = {s->frames++, o.defined, {}};
  if (o.defined) {
    if (highDepth(setup)) {
      measureFeatures(o, lumaView<uint16_t>(setup, rec), s, &frame);
    } else {
      measureFeatures(o, lumaView<uint8_t>(setup, rec), s, &frame);
    }
  }
  s->pending.push_back(std::move(frame));
  return 0;
}

// The oldest pending frame's score with its motion2.
void score(const VmafOriginal& o, PendingFrame& frame, double motion2, MetricValues* values) {
  values->defined[0] = frame.defined;
  if (!frame.defined) return;
  for (size_t i = 0; i < o.sources.size(); ++i) {
    if (o.sources[i].extractor == VmafExtractor::kMotion) frame.features[i] = motion2;
  }
  values->value[0] = vmafPredict(o.model, frame.features);
}

bool finishFrame(void* state, const void* original, const MetricSetup&, MetricValues* values) {
  auto* s = static_cast<VmafState*>(state);
  const auto& o = *static_cast<const VmafOriginal*>(original);
  if (s->pending.empty()) return false;
  auto final = o.motion2.find(s->pending.front().frame);
  if (final == o.motion2.end()) return false;
  score(o, s->pending.front(), final->second, values);
  s->pending.pop_front();
  return true;
}

// At the run's end: the last compared frame, still waiting for motion2. It
// has no successor in the comparison (the original may hold more frames), so
// its motion2 is its own motion (0 for a lone frame), as libvmaf's
// last-frame rule gives it on the compared frames.
bool flush(void* state, const void* original, const MetricSetup&, MetricValues* values) {
  auto* s = static_cast<VmafState*>(state);
  const auto& o = *static_cast<const VmafOriginal*>(original);
  if (s->pending.empty()) return false;
  PendingFrame& frame = s->pending.front();
  double motion2 = 0;
  auto own = o.motions.find(frame.frame);
  if (frame.frame > 0 && own != o.motions.end()) motion2 = own->second;
  score(o, frame, motion2, values);
  s->pending.pop_front();
  return true;
}

void destroy(void* state) { delete static_cast<VmafState*>(state); }

Metric vmafRow(const char* name, const char* key, const char* label, const char* ctcName,
               void* (*makeOriginal)(const MetricSetup&)) {
  Metric m{};
  m.name = name;
  m.key = key;
  m.textLabel = label;
  m.shape = MetricShape::kScalar;
  m.wholePlanes = true;
  m.lookAhead = 1;
  m.undefinedWarning =
      "VMAF is undefined for luma under 33x33 samples or at a bit depth other than 8, 10, "
      "12 and 16, as in libvmaf: its values are null";
  m.createOriginal = makeOriginal;
  m.originalBand = originalBand;
  m.destroyOriginal = destroyOriginal;
  m.create = create;
  m.band = band;
  m.finishFrame = finishFrame;
  m.flush = flush;
  m.destroy = destroy;
  m.ctcNames[0] = ctcName;
  return m;
}

}  // namespace

const Metric kVmafMetric = vmafRow("vmaf", "vmaf", "VMAF", "vmaf", createVmafOriginal);
const Metric kVmafNegMetric =
    vmafRow("vmaf-neg", "vmaf_neg", "VMAF-NEG", "vmaf_neg", createNegOriginal);
const Metric kVmaf4kMetric = vmafRow("vmaf-4k", "vmaf_4k", "VMAF-4K", nullptr, create4kOriginal);
