// Frames measured by workers: they take exactly the frames that every input
// holds plainly, give the values the frame step gives one frame at a time,
// in frame order, and leave the inputs where the one-thread loop would stand
// before the frame they stopped at; on one thread, or with a metric that
// looks ahead, they take none.
#include "run/frame_workers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/task_pool.h"
#include "input/sequence_input.h"
#include "measure/psnr_metric.h"
#include "run/frame_step.h"
#include "temp_dir.h"

namespace {

// A gray frame has one byte per sample here, so it takes 32 bytes; the Y4M header below states the
// same 8 by 4 size.
constexpr int kWidth = 8, kHeight = 4;
constexpr size_t kFrameBytes = kWidth * kHeight;

// With seed 2, sample 3 is (62 + 21) % 251 = 83. The next seed shifts each sample by 31 modulo
// 251, so neighbouring frames differ in every sample.
std::string frameBytes(int seed) {
  std::string bytes(kFrameBytes, '\0');
  for (size_t i = 0; i < kFrameBytes; ++i) bytes[i] = static_cast<char>((seed * 31 + i * 7) % 251);
  return bytes;
}

// Frame f is frameBytes(seed + f), with nothing between frames. A partBytes below kFrameBytes
// leaves a tail too short for another frame.
std::string rawFrames(int frames, int seed, size_t partBytes = 0) {
  std::string bytes;
  for (int f = 0; f < frames; ++f) bytes += frameBytes(seed + f);
  return bytes + std::string(partBytes, '\x05');
}

// Y4M frames whose frame line at damagedAt (if any) is not one.
std::string y4mFrames(int frames, int seed, int damagedAt = -1) {
  std::string bytes = "YUV4MPEG2 W8 H4 Cmono\n";
  // The damaged line is as long as a proper one, so the frames after it keep their offsets.
  for (int f = 0; f < frames; ++f)
    bytes += (f == damagedAt ? "FRAMX\n" : "FRAME\n") + frameBytes(seed + f);
  return bytes;
}

struct OpenRun {
  SequenceInput org;
  std::vector<SequenceInput> recs;
  FrameComparer comparer;
};

void openRun(OpenRun* run, const std::string& org, const std::vector<std::string>& recs,
             const std::vector<const Metric*>& metrics = {&kPsnrMetric}) {
  const FrameLayout layout = layoutFrame(*findPixelFormat("gray"), kWidth, kHeight);
  openSequence(&run->org, fixtureDir() + "/" + org);
  run->org.layout = layout;
  // Sized once before any reconstruction is opened, so none of them moves in memory afterwards.
  run->recs.resize(recs.size());
  for (size_t k = 0; k < recs.size(); ++k) {
    openSequence(&run->recs[k], fixtureDir() + "/" + recs[k]);
    run->recs[k].layout = layout;
  }
  MetricSetup setup;
  setup.layout = layout;
  createFrameComparer(&run->comparer, setup, metrics, recs.size());
}

void closeRun(OpenRun* run) {
  deleteFrameComparer(&run->comparer);
  closeSequence(&run->org);
  for (SequenceInput& rec : run->recs) closeSequence(&rec);
}

// The context is the caller's list of frames; the copy pushed here keeps the results beyond the
// call, in the order the calls come.
void collect(void* context, std::vector<FrameResult>& results) {
  static_cast<std::vector<std::vector<FrameResult>>*>(context)->push_back(results);
}

// Where an input stands.
struct Place {
  int64_t offset, nextFrame;
  bool ended;
  bool operator==(const Place& o) const {
    return offset == o.offset && nextFrame == o.nextFrame && ended == o.ended;
  }
};

// The original comes first and the reconstructions follow in their order, so two runs over the
// same files compare element by element.
std::vector<Place> places(const OpenRun& run) {
  std::vector<Place> all = {{run.org.source.offset, run.org.nextFrame, run.org.ended}};
  for (const SequenceInput& rec : run.recs) {
    all.push_back({rec.source.offset, rec.nextFrame, rec.ended});
  }
  return all;
}

// The one-thread loop's first `frames` steps; then whether the next one
// would compare a frame too.
std::vector<std::vector<FrameResult>> oneByOne(OpenRun& run, const WorkerLoop& loop, int64_t frames,
                                               std::vector<Place>* before, bool* nextCompared) {
  std::vector<std::vector<FrameResult>> taken;
  // Each stage doubles the distance between compared frames: 2 stages pass over 3 frames between
  // two compared ones, 0 stages over none.
  const int64_t step = (int64_t{1} << loop.stages) - 1;
  for (int64_t compared = 0;; ++compared) {
    // Noted before the step below skips or reads, since that step can move the inputs even when it
    // compares no frame.
    if (compared == frames) *before = places(run);
    if (loop.maxFrames >= 0 && compared == loop.maxFrames) {
      *nextCompared = false;
      break;
    }
    // The first step passes over loop.skip frames, later ones over step. With skip 3 and 2 stages,
    // frames 3, 7 and so on up to 43 of 47 are compared, which makes 11.
    const int64_t pass = compared == 0 ? loop.skip : step;
    bool whole = false;
    // A damaged frame ends the run there: here, it is a frame not compared.
    HeldInputFailures held;
    try {
      whole = !(pass > 0 && !skipSequenceFrames(run.org, pass));
      FrameStep frame;
      if (whole) frame = compareFrame(run.comparer, run.org, run.recs);
      // A frame counts only if every reconstruction had one too, so the shortest input ends the
      // run.
      whole = whole && !frame.originalEnded && frame.recsWithFrame == run.recs.size();
    } catch (const InputFailure&) {
      whole = false;
    }
    // The step after the last wanted one only probes whether another frame could be compared, so
    // its results are not taken.
    if (compared == frames) {
      *nextCompared = whole;
      break;
    }
    // A stop this early leaves before and nextCompared unwritten; the caller starts nextCompared
    // at true, so its check then fails.
    if (!whole) break;
    std::vector<FrameResult> results;
    while (takeFrame(run.comparer, &results)) taken.push_back(results);
  }
  return taken;
}

class FrameWorkerRuns : public testing::Test {
 protected:
  // The workers need more than one thread. The count outlives the fixture, so TearDown puts it
  // back to one for the tests that follow.
  void SetUp() override { setTaskThreads(4); }
  void TearDown() override { setTaskThreads(1); }
};

TEST_F(FrameWorkerRuns, TakeThePlainFramesAndLeaveTheInputsWhereTheLoopStands) {
  writeFixture("fw-org.yuv", rawFrames(47, 1, 10));
  writeFixture("fw-rec1.yuv", rawFrames(47, 2));
  writeFixture("fw-rec2.yuv", rawFrames(40, 3, 5));
  writeFixture("fw-org.y4m", y4mFrames(30, 4));
  writeFixture("fw-rec.y4m", y4mFrames(30, 5));
  writeFixture("fw-damaged.y4m", y4mFrames(30, 6, 17));
  // The loop values are skip, stages and maxFrames in that order; a negative maxFrames sets no
  // limit.
  const struct {
    const char* name;
    std::string org;
    std::vector<std::string> recs;
    WorkerLoop loop;
    int64_t frames;  // that the workers take
  } cases[] = {
      {"to the shorter reconstruction", "fw-org.yuv", {"fw-rec1.yuv", "fw-rec2.yuv"}, {}, 40},
      {"to the original's part frame", "fw-org.yuv", {"fw-rec1.yuv"}, {}, 47},
      {"skip and stages", "fw-org.yuv", {"fw-rec1.yuv"}, {3, 2, -1}, 11},
      {"a frame limit", "fw-org.yuv", {"fw-rec1.yuv", "fw-rec2.yuv"}, {0, 0, 13}, 13},
      {"a skip past the end", "fw-org.yuv", {"fw-rec1.yuv"}, {47, 0, -1}, 0},
      {"Y4M, skip and stages", "fw-org.y4m", {"fw-rec.y4m"}, {1, 1, -1}, 15},
      {"Y4M, a damaged frame line", "fw-org.y4m", {"fw-rec.y4m", "fw-damaged.y4m"}, {}, 17},
  };
  for (const auto& c : cases) {
    // Each run opens the same files for itself, so the reference loop starts at the beginning
    // whatever the workers have read.
    OpenRun workers, reference;
    openRun(&workers, c.org, c.recs);
    openRun(&reference, c.org, c.recs);
    std::vector<std::vector<FrameResult>> taken;
    int64_t n = compareFramesInWorkers(workers.comparer, workers.org, workers.recs, c.loop, collect,
                                       &taken);
    EXPECT_EQ(n, c.frames) << c.name;
    std::vector<Place> before;
    bool nextCompared = true;
    std::vector<std::vector<FrameResult>> expected =
        oneByOne(reference, c.loop, n, &before, &nextCompared);
    EXPECT_FALSE(nextCompared) << c.name << ": the workers stopped before a plain frame";
    EXPECT_TRUE(places(workers) == before) << c.name;
    EXPECT_EQ(workers.comparer.queued, n) << c.name;
    ASSERT_EQ(taken.size(), expected.size()) << c.name;
    for (size_t f = 0; f < taken.size(); ++f) {
      ASSERT_EQ(taken[f].size(), c.recs.size());
      for (size_t k = 0; k < c.recs.size(); ++k) {
        const FrameResult &got = taken[f][k], &want = expected[f][k];
        EXPECT_EQ(got.frame, want.frame) << c.name << ", frame " << f;
        EXPECT_EQ(got.originalFrame, want.originalFrame) << c.name << ", frame " << f;
        for (int p = 0; p < 3; ++p) {
          EXPECT_EQ(got.values[0].exact[p], want.values[0].exact[p]) << c.name << ", frame " << f;
        }
        // Compared without a tolerance: the workers must reach the very figure the frame step
        // gives.
        EXPECT_EQ(got.values[0].value[kCombinedSlot], want.values[0].value[kCombinedSlot]);
      }
    }
    closeRun(&workers);
    closeRun(&reference);
  }
}

TEST_F(FrameWorkerRuns, TakeNoneOnOneThreadOrWithALookAheadMetric) {
  writeFixture("fw1-org.yuv", rawFrames(9, 1));
  writeFixture("fw1-rec.yuv", rawFrames(9, 2));
  OpenRun run;
  openRun(&run, "fw1-org.yuv", {"fw1-rec.yuv"});
  std::vector<std::vector<FrameResult>> taken;
  // With four threads and plain PSNR all nine frames are taken, so the zeros below come from the
  // thread count and the metric, not from the files.
  EXPECT_EQ(compareFramesInWorkers(run.comparer, run.org, run.recs, {}, collect, &taken), 9);
  closeRun(&run);

  setTaskThreads(1);
  OpenRun alone;
  openRun(&alone, "fw1-org.yuv", {"fw1-rec.yuv"});
  EXPECT_EQ(compareFramesInWorkers(alone.comparer, alone.org, alone.recs, {}, collect, &taken), 0);
  // The original still stands at its first frame, so a one-thread loop can start there and miss
  // nothing.
  EXPECT_EQ(alone.org.nextFrame, 0);
  closeRun(&alone);

  // Back at four threads, the look-ahead is the only difference from the first run, which took all
  // nine.
  setTaskThreads(4);
  // Changed on a copy, so kPsnrMetric itself keeps its lookAhead for the other tests.
  Metric ahead = kPsnrMetric;
  ahead.lookAhead = 1;
  OpenRun looking;
  openRun(&looking, "fw1-org.yuv", {"fw1-rec.yuv"}, {&ahead});
  EXPECT_EQ(
      compareFramesInWorkers(looking.comparer, looking.org, looking.recs, {}, collect, &taken), 0);
  EXPECT_EQ(looking.org.nextFrame, 0);
  closeRun(&looking);
}

}  // namespace
