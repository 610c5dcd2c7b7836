#include "measure/vmaf_metric.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task_pool.h"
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

// What depends on the original alone, shared by every reconstruction and by
// the VMAF rows of the run that join the first (see Metric::shareGroup): its
// VIF scales and ADM bands of the frame under way, prepared for every gain
// limit the rows need, and the motion2 of each original frame once it is
// final.
// A frame's luma copied out of the band it came in (where the caller guards
// the read), for work that reads it later or on other threads.
struct LumaCopy {
  std::vector<uint8_t> samples8;
  std::vector<uint16_t> samples16;
  template <typename Sample>
  std::vector<Sample>& samples();
};
template <>
std::vector<uint8_t>& LumaCopy::samples<uint8_t>() {
  return samples8;
}
template <>
std::vector<uint16_t>& LumaCopy::samples<uint16_t>() {
  return samples16;
}

template <typename Sample>
PlaneView<Sample> copyLuma(const PlaneView<Sample>& luma, LumaCopy* into) {
  std::vector<Sample>& copy = into->samples<Sample>();
  const size_t w = static_cast<size_t>(luma.width);
  copy.resize(w * static_cast<size_t>(luma.height));
  for (int32_t i = 0; i < luma.height; ++i)
    std::memcpy(copy.data() + w * i, luma.data + luma.stride * i, w * sizeof(Sample));
  return {copy.data(), luma.width, luma.width, luma.height};
}

struct VmafSide {
  std::vector<double> vifLimits;  // distinct, in first-use order
  AdmConfig adm;                  // its variants: the distinct ADM gain limits
  VifConfig vif;
  MotionConfig motionConfig;
  bool defined = false;  // the geometry and depth VIF, ADM and motion take
  VifOriginal vifOriginal;
  AdmOriginal admOriginal;
  MotionState motion;
  LumaCopy aheadLuma;                 // a look-ahead frame's
  int64_t frames = 0;                 // original frames fed so far
  std::map<int64_t, double> motion2;  // final values, by frame
  std::map<int64_t, double> motions;  // each original frame's own motion
};

// One row: its model, and where its features lie in the side's figures.
struct VmafOriginal {
  VmafModel model;
  bool modelLoaded = false;
  std::vector<FeatureSource> sources;
  std::vector<double> vifLimits, admLimits;  // the row's own, distinct
  MotionConfig motion;
  std::unique_ptr<VmafSide> own;  // the group's first row holds the side
  VmafSide* side = nullptr;
  bool defined = false;
};

int addLimit(std::vector<double>* limits, double limit) {
  for (size_t i = 0; i < limits->size(); ++i) {
    if ((*limits)[i] == limit) return static_cast<int>(i);
  }
  limits->push_back(limit);
  return static_cast<int>(limits->size() - 1);
}

int findLimit(const double* limits, int count, double limit) {
  int i = 0;
  while (i < count && limits[i] != limit) ++i;
  return i;
}

// The row's model and its needs, from --vmaf-model for the vmaf row when it
// was given, else the built-in model.
VmafOriginal* loadRow(const MetricSetup& setup, const char* version, bool takesModelOption) {
  auto* o = new VmafOriginal;
  std::string error;
  if (takesModelOption && setup.vmafModel) {
    o->model = *setup.vmafModel;
    o->modelLoaded = true;
  } else {
    o->modelLoaded = loadBuiltInVmafModel(version, VmafModelFlags{}, &o->model, &error);
  }
  for (const VmafModelFeature& feature : o->model.features) {
    FeatureSource source = sourceOf(feature);
    if (source.extractor == VmafExtractor::kVif) addLimit(&o->vifLimits, source.gainLimit);
    if (source.extractor == VmafExtractor::kAdm) addLimit(&o->admLimits, source.gainLimit);
    o->sources.push_back(source);
  }
  // The motion extractor's options that change motion2, from the model's
  // motion feature (a five-frame window the model parser refuses).
  for (const VmafModelFeature& feature : o->model.features) {
    if (feature.extractor != VmafExtractor::kMotion) continue;
    for (const VmafFeatureOption& option : feature.options) {
      if (option.name == "motion_force_zero") o->motion.forceZero = option.number != 0;
      if (option.name == "motion_fps_weight") o->motion.fpsWeight = option.number;
      if (option.name == "motion_max_val") o->motion.maxValue = option.number;
    }
  }
  const FrameLayout& layout = setup.layout;
  o->motion.width = layout.width;
  o->motion.height = layout.height;
  o->motion.bits = layout.format->bits;
  return o;
}

// Whether every VIF gain limit is one libvmaf takes: one it refuses leaves
// all the limits of the pass undefined, so such a row keeps its own.
bool vifLimitsTaken(const std::vector<double>& limits) {
  for (double limit : limits) {
    if (!(limit >= 1.0 && limit <= kVifDefaultGainLimit)) return false;
  }
  return true;
}

void* createOriginal(const MetricSetup& setup, const char* version, bool takesModelOption) {
  VmafOriginal* o = loadRow(setup, version, takesModelOption);
  o->own.reset(new VmafSide);
  VmafSide& side = *o->own;
  o->side = &side;
  const FrameLayout& layout = setup.layout;
  side.vif.width = side.adm.width = layout.width;
  side.vif.height = side.adm.height = layout.height;
  side.vif.bits = side.adm.bits = layout.format->bits;
  side.vifLimits = o->vifLimits;
  side.adm.variantCount = static_cast<int>(std::min<size_t>(o->admLimits.size(), kAdmMaxVariants));
  for (int i = 0; i < side.adm.variantCount; ++i) side.adm.gainLimit[i] = o->admLimits[i];
  side.motionConfig = o->motion;
  motionStart(o->motion, &side.motion);
  side.defined = vifDefined(side.vif) && layout.width >= kAdmMinSize &&
                 layout.height >= kAdmMinSize && motionDefined(o->motion);
  o->defined = o->modelLoaded && side.defined && o->admLimits.size() <= kAdmMaxVariants;
  return o;
}

bool sameMotion(const MotionConfig& a, const MotionConfig& b) {
  return a.forceZero == b.forceZero && a.fpsWeight == b.fpsWeight && a.maxValue == b.maxValue;
}

// A later row of the run: it reads the first row's side when its motion
// options are the same and the side can take its gain limits (ADM measures
// at most kAdmMaxVariants), which it then adds.
void* joinOriginal(const MetricSetup& setup, void* firstOriginal, const char* version,
                   bool takesModelOption) {
  auto* first = static_cast<VmafOriginal*>(firstOriginal);
  VmafSide& side = *first->side;
  std::unique_ptr<VmafOriginal> o(loadRow(setup, version, takesModelOption));
  std::vector<double> vif = side.vifLimits;
  for (double limit : o->vifLimits) addLimit(&vif, limit);
  std::vector<double> adm(side.adm.gainLimit, side.adm.gainLimit + side.adm.variantCount);
  for (double limit : o->admLimits) addLimit(&adm, limit);
  if (!o->modelLoaded || !first->defined || !sameMotion(o->motion, side.motionConfig) ||
      !vifLimitsTaken(vif) || adm.size() > kAdmMaxVariants)
    return nullptr;
  side.vifLimits = vif;
  side.adm.variantCount = static_cast<int>(adm.size());
  for (size_t i = 0; i < adm.size(); ++i) side.adm.gainLimit[i] = adm[i];
  o->side = &side;
  o->defined = true;
  return o.release();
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
void* joinVmafOriginal(const MetricSetup& setup, void* first) {
  return joinOriginal(setup, first, "vmaf_v0.6.1", true);
}
void* joinNegOriginal(const MetricSetup& setup, void* first) {
  return joinOriginal(setup, first, "vmaf_v0.6.1neg", false);
}
void* join4kOriginal(const MetricSetup& setup, void* first) {
  return joinOriginal(setup, first, "vmaf_4k_v0.6.1", false);
}

template <typename Sample>
PlaneView<Sample> lumaView(const MetricSetup& setup, const uint8_t* plane) {
  return {reinterpret_cast<const Sample*>(plane), setup.layout.planeWidth[0], setup.layout.width,
          setup.layout.height};
}

bool highDepth(const MetricSetup& setup) { return setup.layout.format->bits > 8; }

// The original's VIF, ADM and motion, three tasks on the task pool (each
// spreads its rows in stripes over it too), all reading one copy of the
// frame: the caller's luma is read by the calling thread alone, so a fault
// reading it (a mapped file cut meanwhile) is met where the caller guards
// against it. VIF's, the longest, is the first task, which the caller
// takes: a caller whose batch is all taken waits without helping, so its
// own task should be the last to end. Without VIF and ADM, motion alone.
template <typename Sample>
struct SideJob {
  VmafSide* side;
  PlaneView<Sample> luma;
  bool ready;
  MotionValue value;
};

template <typename Sample>
void sideTask(void* context, size_t task) {
  auto& job = *static_cast<SideJob<Sample>*>(context);
  VmafSide* side = job.side;
  if (task == 0 && side->defined) {
    prepareVifOriginal(side->vif, job.luma, &side->vifOriginal);
  } else if (task == 1) {
    prepareAdmOriginal(side->adm, job.luma, &side->admOriginal);
  } else if (task == 2 || !side->defined) {
    job.ready = motionPushOriginal(&side->motion, job.luma, &job.value);
  }
}

template <typename Sample>
void prepareSide(VmafSide* side, const PlaneView<Sample>& luma) {
  SideJob<Sample> job = {side, luma, false, {}};
  if (side->defined) job.luma = keepVifOriginalLuma(side->vif, luma, &side->vifOriginal);
  runTasks(side->defined ? 3 : 1, sideTask<Sample>, &job);
  if (job.ready) side->motion2[job.value.frame] = job.value.motion2;
  side->motions[side->frames] = side->motion.openMotion;
  ++side->frames;
}

// The original's luma, once per frame, by the row that holds the side: its
// scales and bands for every reconstruction and row, and its motion, which
// makes the previous frame's motion2 final.
void originalBand(void* state, const MetricSetup& setup, int plane, int32_t, int32_t,
                  const uint8_t* org) {
  auto* o = static_cast<VmafOriginal*>(state);
  if (plane != 0 || !o->own) return;
  if (highDepth(setup)) {
    prepareSide(o->own.get(), lumaView<uint16_t>(setup, org));
  } else {
    prepareSide(o->own.get(), lumaView<uint8_t>(setup, org));
  }
}

// An original frame that no reconstruction sees (frames in pieces, see
// measure/metric.h): its motion alone, from a copy of its luma made here,
// where the caller guards the read.
template <typename Sample>
void pushMotionAlone(VmafSide* side, const PlaneView<Sample>& luma) {
  MotionValue value;
  const PlaneView<Sample> view = copyLuma(luma, &side->aheadLuma);
  if (motionPushOriginal(&side->motion, view, &value)) side->motion2[value.frame] = value.motion2;
  side->motions[side->frames] = side->motion.openMotion;
  ++side->frames;
}

void lookAheadBand(void* state, const MetricSetup& setup, int plane, int32_t, int32_t,
                   const uint8_t* org) {
  auto* o = static_cast<VmafOriginal*>(state);
  if (plane != 0 || !o->own) return;
  if (highDepth(setup)) {
    pushMotionAlone(o->own.get(), lumaView<uint16_t>(setup, org));
  } else {
    pushMotionAlone(o->own.get(), lumaView<uint8_t>(setup, org));
  }
}

void destroyOriginal(void* state) { delete static_cast<VmafOriginal*>(state); }

// One frame's features but motion2, in the model's feature order (motion2's
// place is filled when it is final).
struct PendingFrame {
  int64_t frame;
  bool defined;
  bool taken;  // features taken (when the frame was finished)
  std::vector<double> features;
};

// One reconstruction's figures of the frame under way at every gain limit
// of the side, measured by the row that holds them and read by the others.
struct VmafFigures {
  VifScratch vif;
  AdmScratch adm;
  std::vector<VifScores> vifScores;
  AdmResult admResult;
  LumaCopy luma;  // the reconstruction's, when the work spreads over threads
};

struct VmafState {
  std::unique_ptr<VmafFigures> own;  // the group's first row measures
  const VmafFigures* figures = nullptr;
  std::deque<PendingFrame> pending;
};

void* create(const MetricSetup&) {
  auto* s = new VmafState;
  s->own.reset(new VmafFigures);
  s->figures = s->own.get();
  return s;
}

void* join(const MetricSetup&, void* firstState) {
  auto* s = new VmafState;
  s->figures = static_cast<VmafState*>(firstState)->figures;
  return s;
}

// A reconstruction's VIF and ADM, two tasks on the task pool (each spreads
// its rows in stripes over it too).
template <typename Sample>
struct FiguresJob {
  const VmafSide* side;
  PlaneView<Sample> luma;
  VmafFigures* f;
};

template <typename Sample>
void figuresTask(void* context, size_t task) {
  const auto& job = *static_cast<const FiguresJob<Sample>*>(context);
  const VmafSide& side = *job.side;
  VmafFigures* f = job.f;
  if (task == 0)
    measureVifLimits(side.vif, side.vifOriginal, job.luma, side.vifLimits.data(),
                     static_cast<int>(side.vifLimits.size()), &f->vif, f->vifScores.data());
  else
    f->admResult = measureAdm(side.adm, side.admOriginal, job.luma, &f->adm);
}

template <typename Sample>
void measureFigures(const VmafSide& side, const PlaneView<Sample>& luma, VmafFigures* f) {
  f->vifScores.resize(side.vifLimits.size());
  FiguresJob<Sample> job = {&side, luma, f};
  runTasks(2, figuresTask<Sample>, &job);
}

// The row's features but motion2, in its model's order, from the figures.
void takeFeatures(const VmafOriginal& o, const VmafFigures& f, PendingFrame* frame) {
  const VmafSide& side = *o.side;
  frame->features.assign(o.sources.size(), 0.0);
  for (size_t i = 0; i < o.sources.size(); ++i) {
    const FeatureSource& source = o.sources[i];
    if (source.extractor == VmafExtractor::kVif) {
      const VifScores& scores = f.vifScores[findLimit(
          side.vifLimits.data(), static_cast<int>(side.vifLimits.size()), source.gainLimit)];
      frame->defined = frame->defined && scores.defined;
      frame->features[i] = scores.scale[source.scale];
    } else if (source.extractor == VmafExtractor::kAdm) {
      const AdmScores& scores =
          f.admResult
              .variant[findLimit(side.adm.gainLimit, side.adm.variantCount, source.gainLimit)];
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
  // Numbered as the side numbers the original's frames, which it has fed
  // this frame's luma already: frames seen by the original alone count too.
  s->pending.push_back({o.side->frames - 1, o.defined, false, {}});
  if (!s->own || !o.side->defined) return 0;
  // With more than one thread the measure spreads over the pool from a copy
  // of the luma: the luma is read here alone, where the frame step guards
  // against a fault reading it (a mapped file cut meanwhile), as at
  // prepareSide. The frame step runs band beside the other metrics' bands,
  // so the measure overlaps their work.
  if (taskThreads() > 1) {
    VmafFigures* f = s->own.get();
    if (highDepth(setup)) {
      measureFigures(*o.side, copyLuma(lumaView<uint16_t>(setup, rec), &f->luma), f);
    } else {
      measureFigures(*o.side, copyLuma(lumaView<uint8_t>(setup, rec), &f->luma), f);
    }
  } else if (highDepth(setup)) {
    measureFigures(*o.side, lumaView<uint16_t>(setup, rec), s->own.get());
  } else {
    measureFigures(*o.side, lumaView<uint8_t>(setup, rec), s->own.get());
  }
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

// The frame's features, taken from the figures that the group's first row
// measured in its band.
bool finishFrame(void* state, const void* original, const MetricSetup&, MetricValues* values) {
  auto* s = static_cast<VmafState*>(state);
  const auto& o = *static_cast<const VmafOriginal*>(original);
  if (s->pending.empty()) return false;
  PendingFrame& newest = s->pending.back();
  if (!newest.taken && o.defined) takeFeatures(o, *s->figures, &newest);
  newest.taken = true;
  auto final = o.side->motion2.find(s->pending.front().frame);
  if (final == o.side->motion2.end()) return false;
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
  if (!frame.taken) {
    // Never finished (a reconstruction lacked the frame): not reported.
    s->pending.pop_front();
    return true;
  }
  double motion2 = 0;
  auto own = o.side->motions.find(frame.frame);
  if (frame.frame > 0 && own != o.side->motions.end()) motion2 = own->second;
  score(o, frame, motion2, values);
  s->pending.pop_front();
  return true;
}

void destroy(void* state) { delete static_cast<VmafState*>(state); }

// The rows' share group.
const char kVmafGroup = 0;

Metric vmafRow(const char* name, const char* key, const char* label, const char* ctcName,
               void* (*makeOriginal)(const MetricSetup&),
               void* (*joinFirst)(const MetricSetup&, void*)) {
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
  m.lookAheadBand = lookAheadBand;
  m.destroyOriginal = destroyOriginal;
  m.create = create;
  m.band = band;
  m.finishFrame = finishFrame;
  m.flush = flush;
  m.destroy = destroy;
  m.ctcNames[0] = ctcName;
  m.shareGroup = &kVmafGroup;
  m.joinOriginal = joinFirst;
  m.join = join;
  return m;
}

}  // namespace

const Metric kVmafMetric =
    vmafRow("vmaf", "vmaf", "VMAF", "vmaf", createVmafOriginal, joinVmafOriginal);
const Metric kVmafNegMetric =
    vmafRow("vmaf-neg", "vmaf_neg", "VMAF-NEG", "vmaf_neg", createNegOriginal, joinNegOriginal);
const Metric kVmaf4kMetric =
    vmafRow("vmaf-4k", "vmaf_4k", "VMAF-4K", nullptr, create4kOriginal, join4kOriginal);
