// The frame step with a look-ahead metric made here: work of the original is
// done once per original frame whatever the number of reconstructions, a
// frame's values wait until the metric gives them one frame later, and the
// run's end flushes the last, undefined; and rows of a share group: the
// first does the work, the others read it in the same band, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/task_pool.h"
#include "input/sequence_input.h"
#include "measure/psnr_metric.h"
#include "run/frame_step.h"
#include "temp_dir.h"

namespace {

// Per original frame: its first sample, kept.
struct Original {
  std::vector<int> first;
  int current = -1;
  int bands = 0;
};

// How many frames this reconstruction has been given values for.
struct Given {
  int64_t frames = 0;
};

// The value of frame i is the first sample of the original's frame i + 1.
Metric nextFrameMetric() {
  Metric m{};
  m.name = "next";
  m.key = "next";
  m.textLabel = "NEXT";
  m.shape = MetricShape::kScalar;
  m.lookAhead = 1;
  m.createOriginal = [](const MetricSetup&) -> void* { return new Original; };
  m.originalBand = [](void* original, const MetricSetup&, int plane, int32_t row, int32_t,
                      const uint8_t* org) {
    auto* o = static_cast<Original*>(original);
    ++o->bands;
    if (plane == 0 && row == 0) o->current = org[0];
  };
  m.finishOriginalFrame = [](void* original) {
    auto* o = static_cast<Original*>(original);
    o->first.push_back(o->current);
  };
  m.destroyOriginal = [](void* original) { delete static_cast<Original*>(original); };
  m.create = [](const MetricSetup&) -> void* { return new Given; };
  m.band = [](void*, const void*, const MetricSetup&, int, int32_t, int32_t, const uint8_t*,
              const uint8_t*) -> uint32_t { return 0; };
  // Called before the original's frame is finished: frames [0, first.size())
  // are behind, current is the frame at hand.
  m.finishFrame = [](void* state, const void* original, const MetricSetup&, MetricValues* values) {
    auto* g = static_cast<Given*>(state);
    const auto* o = static_cast<const Original*>(original);
    int64_t behind = static_cast<int64_t>(o->first.size());
    if (g->frames >= behind) return false;
    values->value[0] = g->frames + 1 == behind ? o->current : o->first[g->frames + 1];
    values->defined[0] = true;
    ++g->frames;
    return true;
  };
  m.flush = [](void* state, const void* original, const MetricSetup&, MetricValues*) {
    auto* g = static_cast<Given*>(state);
    if (g->frames >= static_cast<int64_t>(static_cast<const Original*>(original)->first.size())) {
      return false;
    }
    ++g->frames;
    return true;  // nothing after the last frame: undefined
  };
  m.destroy = [](void* state) { delete static_cast<Given*>(state); };
  return m;
}

TEST(FrameQueue, LookAheadValuesComeOneFrameLateAndTheLastIsFlushed) {
  const int frames = 5, recs = 3;
  std::string org, rec;
  for (int f = 0; f < frames; ++f) {
    org += std::string(1, static_cast<char>(10 * f)) + std::string(15, '\0');
    rec += std::string(16, '\1');
  }
  writeFixture("queue_org", org);
  writeFixture("queue_rec", rec);
  const FrameLayout layout = layoutFrame(*findPixelFormat("gray"), 4, 4);
  SequenceInput original;
  openSequence(&original, fixtureDir() + "/queue_org");
  original.layout = layout;
  std::vector<SequenceInput> reconstructions(recs);
  for (SequenceInput& r : reconstructions) {
    openSequence(&r, fixtureDir() + "/queue_rec");
    r.layout = layout;
  }
  const Metric next = nextFrameMetric();
  MetricSetup setup;
  setup.layout = layout;
  FrameComparer comparer;
  createFrameComparer(&comparer, setup, {&kPsnrMetric, &next}, recs);

  std::vector<std::vector<FrameResult>> taken;
  std::vector<FrameResult> results;
  for (int f = 0;; ++f) {
    FrameStep step = compareFrame(comparer, original, reconstructions);
    if (step.originalEnded) break;
    ASSERT_EQ(step.recsWithFrame, static_cast<size_t>(recs));
    while (takeFrame(comparer, &results)) taken.push_back(results);
    // Frame f waits for the original's frame f + 1.
    EXPECT_EQ(taken.size(), static_cast<size_t>(f)) << "after frame " << f;
  }
  flushFrames(comparer);
  while (takeFrame(comparer, &results)) taken.push_back(results);

  ASSERT_EQ(taken.size(), static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    ASSERT_EQ(taken[f].size(), static_cast<size_t>(recs));
    for (int k = 0; k < recs; ++k) {
      const FrameResult& r = taken[f][k];
      EXPECT_EQ(r.frame, f);
      EXPECT_EQ(r.originalFrame, f);
      EXPECT_EQ(r.metrics, 2);
      EXPECT_TRUE(r.values[0].defined[0]) << "PSNR of frame " << f;
      EXPECT_EQ(r.values[1].defined[0], f + 1 < frames) << "frame " << f << ", rec " << k;
      if (f + 1 < frames) {
        EXPECT_EQ(r.values[1].value[0], 10 * (f + 1)) << "frame " << f;
      }
    }
  }
  // One band per original frame, however many reconstructions share it.
  EXPECT_EQ(static_cast<const Original*>(comparer.originalStates[1])->bands, frames);
  deleteFrameComparer(&comparer);
  closeSequence(&original);
  for (SequenceInput& r : reconstructions) closeSequence(&r);
}

// A share group made here: the first row keeps, per reconstruction, its
// band's first sample plus the original's; a row that joins it gives that
// sum as its own value, read in its band (a band that ran before the first
// row's would read the previous frame's); a row whose joinOriginal refuses
// keeps its own, the reconstruction's sample alone.
const char kTestGroup = 0;
struct GroupOriginal {
  int bands = 0;
  int sample = 0;
};
struct GroupState {
  int value = 0;
  const GroupState* first = nullptr;  // a joined row's
};
std::vector<std::string> gDestroyed;

Metric groupMetric(const char* name, bool joins, bool ownAlone) {
  Metric m{};
  m.name = name;
  m.key = name;
  m.textLabel = name;
  m.shape = MetricShape::kScalar;
  m.wholePlanes = true;
  m.shareGroup = &kTestGroup;
  m.createOriginal = [](const MetricSetup&) -> void* { return new GroupOriginal; };
  m.originalBand = [](void* original, const MetricSetup&, int plane, int32_t, int32_t,
                      const uint8_t* org) {
    auto* o = static_cast<GroupOriginal*>(original);
    ++o->bands;
    if (plane == 0) o->sample = org[0];
  };
  m.destroyOriginal = [](void* original) { delete static_cast<GroupOriginal*>(original); };
  if (joins) {
    m.joinOriginal = [](const MetricSetup&, void*) -> void* { return new GroupOriginal; };
  } else {
    m.joinOriginal = [](const MetricSetup&, void*) -> void* { return nullptr; };
  }
  m.join = [](const MetricSetup&, void* first) -> void* {
    auto* s = new GroupState;
    s->first = static_cast<GroupState*>(first);
    return s;
  };
  m.create = [](const MetricSetup&) -> void* { return new GroupState; };
  if (ownAlone) {
    m.band = [](void* state, const void*, const MetricSetup&, int plane, int32_t, int32_t,
                const uint8_t*, const uint8_t* rec) -> uint32_t {
      if (plane == 0) static_cast<GroupState*>(state)->value = rec[0];
      return 0;
    };
  } else {
    m.band = [](void* state, const void* original, const MetricSetup&, int plane, int32_t, int32_t,
                const uint8_t*, const uint8_t* rec) -> uint32_t {
      auto* s = static_cast<GroupState*>(state);
      if (plane != 0) return 0;
      s->value =
          s->first ? s->first->value : rec[0] + static_cast<const GroupOriginal*>(original)->sample;
      return 0;
    };
  }
  m.finishFrame = [](void* state, const void*, const MetricSetup&, MetricValues* values) {
    auto* s = static_cast<GroupState*>(state);
    values->value[0] = s->value;
    values->defined[0] = true;
    return true;
  };
  m.destroy = [](void* state) {
    auto* s = static_cast<GroupState*>(state);
    gDestroyed.push_back(s->first ? "joined" : "own");
    delete s;
  };
  return m;
}

TEST(FrameQueue, AShareGroupsFirstRowWorksForTheOthersInTheSameBand) {
  const int frames = 4, recs = 2;
  std::string org, rec[recs];
  for (int f = 0; f < frames; ++f) {
    org += std::string(1, static_cast<char>(10 * f)) + std::string(15, '\0');
    for (int k = 0; k < recs; ++k) rec[k] += std::string(16, static_cast<char>(1 + f + 5 * k));
  }
  writeFixture("group_org", org);
  writeFixture("group_rec0", rec[0]);
  writeFixture("group_rec1", rec[1]);
  const FrameLayout layout = layoutFrame(*findPixelFormat("gray"), 4, 4);
  const Metric first = groupMetric("first", true, false);
  const Metric joined = groupMetric("joined", true, false);
  const Metric alone = groupMetric("alone", false, true);
  for (int threads : {1, 4}) {
    setTaskThreads(threads);
    SequenceInput original;
    openSequence(&original, fixtureDir() + "/group_org");
    original.layout = layout;
    std::vector<SequenceInput> reconstructions(recs);
    for (int k = 0; k < recs; ++k) {
      openSequence(&reconstructions[k], fixtureDir() + "/group_rec" + std::to_string(k));
      reconstructions[k].layout = layout;
    }
    MetricSetup setup;
    setup.layout = layout;
    FrameComparer comparer;
    createFrameComparer(&comparer, setup, {&kPsnrMetric, &first, &alone, &joined}, recs);
    EXPECT_EQ(comparer.groupFirst, (std::vector<size_t>{0, 1, 2, 1}));
    std::vector<FrameResult> results;
    for (int f = 0; f < frames; ++f) {
      ASSERT_FALSE(compareFrame(comparer, original, reconstructions).originalEnded);
      ASSERT_TRUE(takeFrame(comparer, &results));
      for (int k = 0; k < recs; ++k) {
        const int sample = 1 + f + 5 * k;
        EXPECT_EQ(results[k].values[1].value[0], sample + 10 * f) << threads << " " << f << k;
        EXPECT_EQ(results[k].values[2].value[0], sample) << threads << " " << f << k;
        EXPECT_EQ(results[k].values[3].value[0], sample + 10 * f) << threads << " " << f << k;
      }
    }
    // The first row's original state saw each frame once.
    EXPECT_EQ(static_cast<const GroupOriginal*>(comparer.originalStates[1])->bands, frames);
    gDestroyed.clear();
    deleteFrameComparer(&comparer);
    // Per reconstruction, the joined state before the first's.
    EXPECT_EQ(gDestroyed,
              (std::vector<std::string>{"joined", "own", "own", "joined", "own", "own"}));
    closeSequence(&original);
    for (SequenceInput& r : reconstructions) closeSequence(&r);
  }
  setTaskThreads(1);
}

}  // namespace
