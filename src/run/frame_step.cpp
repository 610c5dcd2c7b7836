#include "run/frame_step.h"

#include <algorithm>
#include <string>

#include "base/failure.h"
#include "base/task_pool.h"
#include "input/bus_fault.h"
#include "measure/band_measure.h"

namespace {

const char* const kPlaneNames[3] = {"Y", "U", "V"};

// Inputs may be mapped: a file cut by another process faults where its
// pages are gone, and the run ends naming it, as a short read would.
[[noreturn]] void failFault(int slot, const SequenceInput& org,
                            const std::vector<SequenceInput>& recs) {
  for (const SequenceInput& rec : recs) {
    if (rec.source.mapped && rec.source.map.faultSlot == slot) failCutDuringRun(rec.source);
  }
  failCutDuringRun(org.source);
}

// One band through every metric, as a guarded access: the bands may lie in
// mappings. states is nullptr for the original's band alone.
struct BandAccess {
  const FrameComparer* comparer;
  void* const* states;
  int plane;
  int32_t row;
  int32_t rows;
  const uint8_t* org;
  const uint8_t* rec;
  uint32_t bits;
};

// A sample above the format's maximum: where it is in its plane.
struct SampleAbove {
  bool found = false;
  int32_t row = 0, column = 0;
  uint32_t value = 0;
};

// The search of one band for a sample above the maximum, likewise guarded.
struct SearchAccess {
  const FrameLayout* layout;
  int plane;
  int32_t rows;
  const uint8_t* data;
  uint32_t limit;
  SampleAbove* above;
};

// Where a frame loop step stands with one reconstruction.
struct RecFrame {
  int64_t startOffset = 0;  // before what precedes the frame's samples
  FrameStart start = FrameStart::kStarts;
  std::string problem;
  bool partial = false;      // a regular file without the whole frame
  bool endedInside = false;  // a stream that ended inside the frame
  size_t got = 0;
  uint32_t sampleBits[3] = {0, 0, 0};  // OR of every sample of both frames, per plane
  SampleAbove above[3];
};

// Everything one step of the frame loop works on.
struct Step {
  FrameComparer& c;
  const FrameLayout& layout;
  SequenceInput& org;
  std::vector<SequenceInput>& recs;
  std::vector<RecFrame> state;
  size_t started = 0;  // reconstructions [0, started) had their frame start read
  size_t active = 0;   // reconstructions [0, active) take part in the frame
  size_t orgGot = 0;
  bool orgEndedInside = false;  // a stream original that ended inside the frame
  SampleAbove orgAbove[3];
};

// The original's frame start; false when it holds no whole frame as far as
// can be told before reading it (a stream can tell only at its end).
bool takeOriginalStart(Step& s) {
  if (!beginFrame(s.org)) return false;
  if (!wholeFrameLeft(s.org)) {
    takeRestOfFrame(s.org);
    return false;
  }
  return true;
}

// Each reconstruction's frame start in turn, up to the first that has no
// whole frame as far as can be told before reading it.
void startReconstructions(Step& s) {
  s.active = s.recs.size();
  for (size_t k = 0; k < s.recs.size(); ++k) {
    RecFrame& r = s.state[k];
    r.startOffset = s.recs[k].source.offset;
    s.started = k + 1;
    r.start = probeFrameStart(s.recs[k], &r.problem);
    if (r.start == FrameStart::kStarts && !wholeFrameLeft(s.recs[k])) r.partial = true;
    if (r.start != FrameStart::kStarts || r.partial) {
      s.active = k;
      return;
    }
  }
}

SampleAbove search(Step& s, int p, int32_t row, int32_t rows, const uint8_t* data, uint32_t limit) {
  SampleAbove above;
  SearchAccess access = {&s.layout, p, rows, data, limit, &above};
  auto find = [](void* context) {
    SearchAccess* a = static_cast<SearchAccess*>(context);
    SampleAbove* at = a->above;
    at->found = findSampleAboveInBand(*a->layout, a->plane, a->rows, a->data, a->limit, &at->row,
                                      &at->column, &at->value);
  };
  int slot = guardedAccess(find, &access);
  if (slot >= 0) failFault(slot, s.org, s.recs);
  above.row += row;
  return above;
}

void guardBand(Step& s, BandAccess* access, void (*work)(void*)) {
  int slot = guardedAccess(work, access);
  if (slot >= 0) failFault(slot, s.org, s.recs);
}

// Several metrics of whole planes: each band goes through them on the task
// pool, one task per metric (a share group's rows, one after another, are
// one task: the later ones read what the first wrote), each task its own
// guarded access. A task writes only its metrics' states (and its own slot
// of the results), so the values are those of one thread, whatever the
// number of threads.
struct MetricTasks {
  const FrameComparer* comparer;
  bool original;  // the original's band, first
  bool rec;       // the reconstruction's band (after the original's, in a task of both)
  int plane;
  int32_t row;
  int32_t rows;
  const uint8_t* org;
  std::vector<const uint8_t*> recs;  // each reconstruction's band
  // The tasks: (reconstruction, metric) pairs with work for this band, the
  // metric the first of its share group.
  std::vector<std::pair<size_t, size_t>> items;
  std::vector<uint32_t> bits;  // per task
  std::vector<int> faults;     // per task: the slot of a fault, or -1
};

bool parallelBands(const Step& s) {
  return taskThreads() > 1 && s.c.bandRows[0] == s.layout.planeHeight[0] && s.c.metrics.size() > 1;
}

void runMetricTasks(Step& s, MetricTasks& tasks) {
  tasks.bits.assign(tasks.items.size(), 0);
  tasks.faults.assign(tasks.items.size(), -1);
  runTasks(
      tasks.items.size(),
      [](void* context, size_t i) {
        auto* t = static_cast<MetricTasks*>(context);
        struct One {
          MetricTasks* tasks;
          size_t i;
        } one = {t, i};
        t->faults[i] = guardedAccess(
            [](void* c) {
              auto* o = static_cast<One*>(c);
              MetricTasks& t = *o->tasks;
              const FrameComparer& comparer = *t.comparer;
              size_t k = t.items[o->i].first, first = t.items[o->i].second;
              for (size_t m = first; m < comparer.metrics.size() && t.original; ++m) {
                if (comparer.groupFirst[m] != first) continue;
                const Metric& metric = *comparer.metrics[m];
                if (!metric.originalBand) continue;
                metric.originalBand(comparer.originalStates[m], comparer.setup, t.plane, t.row,
                                    t.rows, t.org);
              }
              for (size_t m = first; m < comparer.metrics.size() && t.rec; ++m) {
                if (comparer.groupFirst[m] != first) continue;
                const Metric& metric = *comparer.metrics[m];
                t.bits[o->i] |=
                    metric.band(comparer.recStates[k][m], comparer.originalStates[m],
                                comparer.setup, t.plane, t.row, t.rows, t.org, t.recs[k]);
              }
            },
            &one);
      },
      &tasks);
  // The first fault in the tasks' order, so that the message does not
  // depend on which thread met it first.
  for (int slot : tasks.faults) {
    if (slot >= 0) failFault(slot, s.org, s.recs);
  }
}

// The original's band for the metrics that keep work of the original alone:
// once, before any reconstruction's band.
void prepareOriginalBand(Step& s, int p, int32_t row, int32_t rows, const uint8_t* orgBand) {
  if (parallelBands(s)) {
    MetricTasks tasks = {&s.c, true, false, p, row, rows, orgBand, {}, {}, {}, {}};
    std::vector<bool> work(s.c.metrics.size(), false);
    for (size_t m = 0; m < s.c.metrics.size(); ++m) {
      if (s.c.metrics[m]->originalBand) work[s.c.groupFirst[m]] = true;
    }
    for (size_t m = 0; m < s.c.metrics.size(); ++m) {
      if (work[m]) tasks.items.push_back({0, m});
    }
    runMetricTasks(s, tasks);
    return;
  }
  BandAccess access = {&s.c, nullptr, p, row, rows, orgBand, nullptr, 0};
  guardBand(s, &access, [](void* context) {
    BandAccess* a = static_cast<BandAccess*>(context);
    const FrameComparer& c = *a->comparer;
    for (size_t m = 0; m < c.metrics.size(); ++m) {
      if (!c.metrics[m]->originalBand) continue;
      c.metrics[m]->originalBand(c.originalStates[m], c.setup, a->plane, a->row, a->rows, a->org);
    }
  });
}

// What a reconstruction's band showed of its sample range: noted for the
// range check, and where a sample lies above the maximum.
void noteBandBits(Step& s, size_t k, int p, int32_t row, int32_t rows, const uint8_t* orgBand,
                  const uint8_t* recBand, uint32_t bits) {
  s.state[k].sampleBits[p] |= bits;
  const uint32_t limit = maxSample(*s.layout.format);
  if (s.layout.format->bits >= 16 || (bits & ~limit) == 0) return;
  // Above the maximum in one of the two bands: note the first such sample of
  // each frame's plane, for the message.
  if (!s.orgAbove[p].found) s.orgAbove[p] = search(s, p, row, rows, orgBand, limit);
  if (!s.state[k].above[p].found) s.state[k].above[p] = search(s, p, row, rows, recBand, limit);
}

void measureBand(Step& s, size_t k, int p, int32_t row, int32_t rows, const uint8_t* orgBand,
                 const uint8_t* recBand) {
  BandAccess access = {&s.c, s.c.recStates[k].data(), p, row, rows, orgBand, recBand, 0};
  guardBand(s, &access, [](void* context) {
    BandAccess* a = static_cast<BandAccess*>(context);
    const FrameComparer& c = *a->comparer;
    // Every metric from the same bytes, while they are in cache.
    for (size_t m = 0; m < c.metrics.size(); ++m) {
      a->bits |= c.metrics[m]->band(a->states[m], c.originalStates[m], c.setup, a->plane, a->row,
                                    a->rows, a->org, a->rec);
    }
  });
  noteBandBits(s, k, p, row, rows, orgBand, recBand, access.bits);
}

// Every reconstruction's band through every metric in one batch of tasks.
// The bands were taken in order first (each into its own buffer where it is
// read), so each reconstruction's states see exactly what they see one at a
// time.
//
// With one reconstruction, each metric's task does the original's band
// first and then the reconstruction's: a metric does not wait for the
// original's work of the others.
void measureBandsTogether(Step& s, int p, int32_t row, int32_t rows, const uint8_t* orgBand,
                          const std::vector<const uint8_t*>& recBands) {
  const bool withOriginal = recBands.size() == 1;
  if (!withOriginal) prepareOriginalBand(s, p, row, rows, orgBand);
  MetricTasks tasks = {&s.c, withOriginal, true, p, row, rows, orgBand, recBands, {}, {}, {}};
  for (size_t k = 0; k < recBands.size(); ++k) {
    for (size_t m = 0; m < s.c.metrics.size(); ++m) {
      if (s.c.groupFirst[m] == m) tasks.items.push_back({k, m});
    }
  }
  runMetricTasks(s, tasks);
  for (size_t k = 0; k < recBands.size(); ++k) {
    uint32_t bits = 0;
    for (size_t i = 0; i < tasks.items.size(); ++i) {
      if (tasks.items[i].first == k) bits |= tasks.bits[i];
    }
    noteBandBits(s, k, p, row, rows, orgBand, recBands[k], bits);
  }
}

// A stream reconstruction ended inside the frame: it and those after it are
// out of this frame, and those after it are left as they were, the one whose
// frame start was read and found wanting (cut, damaged, a part frame)
// included: read in turn, it would not have been reached.
void endInside(Step& s, size_t k) {
  s.state[k].endedInside = true;
  for (size_t j = k + 1; j < s.started; ++j) rewindFrame(s.recs[j], s.state[j].startOffset);
  s.active = k;
}

// Reconstruction k's band buffer when the bands are measured together: each
// its own (the first is the comparer's), made with the comparer.
uint8_t* recBandBuffer(FrameComparer& c, size_t k) {
  if (k == 0) return c.recBand.data;
  if (c.moreRecBands.size() < k) c.moreRecBands.resize(k);
  AlignedBuffer& buffer = c.moreRecBands[k - 1];
  if (!buffer.data) createAlignedBuffer(&buffer, c.recBand.bytes);
  return buffer.data;
}

void measurePlane(Step& s, int p) {
  const FrameLayout& layout = s.layout;
  for (int32_t row = 0; row < layout.planeHeight[p]; row += s.c.bandRows[p]) {
    int32_t rows = std::min(s.c.bandRows[p], layout.planeHeight[p] - row);
    size_t bytes = bandBytes(layout, p, rows);
    // A regular file was known to hold the frame (were it cut meanwhile, the
    // read ends the run); a stream may end here.
    TakenBytes org = takeFrameBytes(s.org, bytes, s.c.orgBand.data);
    s.orgGot += org.bytes;
    if (org.bytes < bytes) {
      s.orgEndedInside = true;
      return;
    }
    const uint8_t* orgBand = org.data;
    if (parallelBands(s)) {
      // Every reconstruction's band is taken before the original's is
      // measured: the metrics' work on the two goes together.
      std::vector<const uint8_t*> recBands;
      for (size_t k = 0; k < s.active; ++k) {
        TakenBytes band = takeFrameBytes(s.recs[k], bytes, recBandBuffer(s.c, k));
        s.state[k].got += band.bytes;
        if (band.bytes < bytes) {
          endInside(s, k);
          break;
        }
        recBands.push_back(band.data);
      }
      measureBandsTogether(s, p, row, rows, orgBand, recBands);
      continue;
    }
    prepareOriginalBand(s, p, row, rows, orgBand);
    for (size_t k = 0; k < s.active; ++k) {
      TakenBytes band = takeFrameBytes(s.recs[k], bytes, s.c.recBand.data);
      s.state[k].got += band.bytes;
      if (band.bytes < bytes) {
        endInside(s, k);
        break;
      }
      measureBand(s, k, p, row, rows, orgBand, band.data);
    }
  }
}

// Ends the run when the frame pair holds a sample the format cannot hold:
// the first in the original's plane, else the first in the reconstruction's.
void checkSampleRange(const Step& s, size_t k, int64_t originalFrame) {
  const FrameLayout& layout = s.layout;
  uint32_t limit = maxSample(*layout.format);
  const RecFrame& r = s.state[k];
  for (int p = 0; p < layout.planes; ++p) {
    if ((r.sampleBits[p] & ~limit) == 0 || layout.format->bits >= 16) continue;
    bool inOriginal = s.orgAbove[p].found;
    const SampleAbove& above = inOriginal ? s.orgAbove[p] : r.above[p];
    const SequenceInput& culprit = inOriginal ? s.org : s.recs[k];
    // A raw file read with the wrong format is the usual cause; a file with
    // its own header is more likely damaged.
    const char* hint =
        culprit.header.describesFrames ? " (is the file damaged?)" : " (is --pix-fmt right?)";
    failInput(culprit.source.path,
              "frame " + std::to_string(inOriginal ? originalFrame : s.recs[k].nextFrame - 1) +
                  ", plane " + kPlaneNames[p] + ": sample " + std::to_string(above.value) +
                  " at row " + std::to_string(above.row) + ", column " +
                  std::to_string(above.column) + " is above " + std::to_string(limit) +
                  ", the largest " + layout.format->name + " sample" + hint);
  }
}

// The first reconstruction without the frame, in its turn: it ends its
// sequence, or the run when its frame is damaged or cut.
void endReconstruction(Step& s, size_t k) {
  RecFrame& r = s.state[k];
  SequenceInput& rec = s.recs[k];
  if (r.endedInside) {
    endFrame(rec, r.got);
  } else if (r.start == FrameStart::kCut || r.start == FrameStart::kMalformed) {
    failInput(rec.source.path, r.problem);
  } else if (r.partial) {
    takeRestOfFrame(rec);
  }
}

// A failure that ends the run releases the metrics' states.
void deleteOnFailure(void* comparer) { deleteFrameComparer(static_cast<FrameComparer*>(comparer)); }

// Values of reconstruction k for metric m, for the oldest frame it has not
// given yet; values of a frame that was not queued (the run stops at it)
// are dropped.
void deliver(FrameComparer& c, size_t k, size_t m, const MetricValues& values) {
  int64_t at = c.delivered[k][m]++ - c.taken;
  if (at < static_cast<int64_t>(c.pending.size())) c.pending[at][k].values[m] = values;
}

void finishMetrics(FrameComparer& c, size_t k) {
  for (size_t m = 0; m < c.metrics.size(); ++m) {
    MetricValues values;
    if (c.metrics[m]->finishFrame(c.recStates[k][m], c.originalStates[m], c.setup, &values)) {
      deliver(c, k, m, values);
    }
  }
}

}  // namespace

void createFrameComparer(FrameComparer* comparer, const MetricSetup& setup,
                         const std::vector<const Metric*>& metrics, size_t reconstructions) {
  const FrameLayout& layout = setup.layout;
  addFailureCleanup(deleteOnFailure, comparer);
  comparer->layout = layout;
  comparer->setup = setup;
  comparer->metrics = metrics;
  bool wholePlanes = false;
  for (size_t m = 0; m < metrics.size(); ++m) {
    const Metric* metric = metrics[m];
    wholePlanes = wholePlanes || metric->wholePlanes;
    // A row of a share group joins the group's first row that takes it.
    void* original = nullptr;
    comparer->groupFirst.push_back(m);
    for (size_t first = 0; first < m && metric->shareGroup; ++first) {
      if (metrics[first]->shareGroup != metric->shareGroup || comparer->groupFirst[first] != first)
        continue;
      original = metric->joinOriginal(setup, comparer->originalStates[first]);
      if (!original) continue;
      comparer->groupFirst[m] = first;
      break;
    }
    if (comparer->groupFirst[m] == m && metric->createOriginal) {
      original = metric->createOriginal(setup);
    }
    comparer->originalStates.push_back(original);
  }
  comparer->recStates.resize(reconstructions);
  for (std::vector<void*>& states : comparer->recStates) {
    for (size_t m = 0; m < metrics.size(); ++m) {
      size_t first = comparer->groupFirst[m];
      states.push_back(first == m ? metrics[m]->create(setup)
                                  : metrics[m]->join(setup, states[first]));
    }
  }
  comparer->delivered.assign(reconstructions, std::vector<int64_t>(metrics.size(), 0));
  size_t largest = 0;
  for (int p = 0; p < layout.planes; ++p) {
    comparer->bandRows[p] =
        wholePlanes ? layout.planeHeight[p] : bandRows(layout, p, cacheBandBytes());
    largest = std::max(largest, bandBytes(layout, p, comparer->bandRows[p]));
  }
  // Buffers the caller made large enough already stay (the classic line
  // holds a whole frame of each input).
  for (AlignedBuffer* buffer : {&comparer->orgBand, &comparer->recBand}) {
    if (buffer->bytes >= largest) continue;
    deleteAlignedBuffer(buffer);
    createAlignedBuffer(buffer, largest);
  }
  // The other reconstructions' buffers for bands measured together, made
  // here: a comparer of a frame worker measures on a pool thread, and
  // failure cleanups are registered from one thread only.
  if (wholePlanes && metrics.size() > 1) {
    for (size_t k = 1; k < reconstructions; ++k) recBandBuffer(*comparer, k);
  }
}

void deleteFrameComparer(FrameComparer* comparer) {
  removeFailureCleanup(deleteOnFailure, comparer);
  // In reverse: a share group's first row goes last.
  for (std::vector<void*>& states : comparer->recStates) {
    for (size_t m = states.size(); m-- > 0;) comparer->metrics[m]->destroy(states[m]);
  }
  for (size_t m = comparer->originalStates.size(); m-- > 0;) {
    if (comparer->metrics[m]->destroyOriginal) {
      comparer->metrics[m]->destroyOriginal(comparer->originalStates[m]);
    }
  }
  comparer->recStates.clear();
  comparer->originalStates.clear();
  comparer->groupFirst.clear();
  deleteAlignedBuffer(&comparer->orgBand);
  deleteAlignedBuffer(&comparer->recBand);
  for (AlignedBuffer& buffer : comparer->moreRecBands) deleteAlignedBuffer(&buffer);
  comparer->moreRecBands.clear();
}

FrameStep compareFrame(FrameComparer& comparer, SequenceInput& org,
                       std::vector<SequenceInput>& recs) {
  FrameStep step;
  Step s = {comparer, comparer.layout, org, recs, std::vector<RecFrame>(recs.size()), 0, 0,
            0,        false,           {}};
  if (!takeOriginalStart(s)) {
    step.originalEnded = true;
    return step;
  }
  step.originalFrame = org.nextFrame;
  for (size_t m = 0; m < comparer.metrics.size(); ++m) {
    const Metric& metric = *comparer.metrics[m];
    if (metric.beginOriginalFrame) metric.beginOriginalFrame(comparer.originalStates[m]);
    if (!metric.beginFrame) continue;
    for (std::vector<void*>& states : comparer.recStates) metric.beginFrame(states[m]);
  }
  startReconstructions(s);
  for (int p = 0; p < s.layout.planes && !s.orgEndedInside; ++p) measurePlane(s, p);
  if (s.orgEndedInside) {
    // Read in turn, the original would have ended before any reconstruction
    // was touched.
    for (size_t k = 0; k < s.started; ++k) rewindFrame(recs[k], s.state[k].startOffset);
    endFrame(org, s.orgGot);
    step.originalEnded = true;
    return step;
  }
  endFrame(org, s.layout.frameBytes);
  for (size_t k = 0; k < s.active; ++k) endFrame(recs[k], s.layout.frameBytes);
  for (size_t k = 0; k < s.active; ++k) checkSampleRange(s, k, step.originalFrame);
  if (s.active == recs.size()) {
    std::vector<FrameResult> frame(recs.size());
    for (FrameResult& result : frame) {
      result.frame = comparer.queued;
      result.originalFrame = step.originalFrame;
      result.metrics = static_cast<int>(comparer.metrics.size());
    }
    comparer.pending.push_back(std::move(frame));
    ++comparer.queued;
  }
  // A frame some reconstruction lacks ends the comparison before it: no
  // metric finishes it, so a look-ahead metric's last frame is the last one
  // compared (VMAF's motion2 then takes that frame's own motion).
  if (s.active == recs.size()) {
    for (size_t k = 0; k < s.active; ++k) finishMetrics(comparer, k);
  }
  for (size_t m = 0; m < comparer.metrics.size(); ++m) {
    const Metric& metric = *comparer.metrics[m];
    if (metric.finishOriginalFrame) metric.finishOriginalFrame(comparer.originalStates[m]);
  }
  if (s.active < recs.size()) endReconstruction(s, s.active);
  step.recsWithFrame = s.active;
  return step;
}

bool takeFrame(FrameComparer& comparer, std::vector<FrameResult>* results) {
  if (comparer.pending.empty()) return false;
  if (!comparer.flushed) {
    for (const std::vector<int64_t>& metrics : comparer.delivered) {
      for (int64_t given : metrics) {
        if (given <= comparer.taken) return false;
      }
    }
  }
  *results = std::move(comparer.pending.front());
  comparer.pending.pop_front();
  ++comparer.taken;
  return true;
}

void feedOriginalAlone(FrameComparer& comparer, SequenceInput& org) {
  const FrameLayout& layout = comparer.layout;
  if (!beginFrame(org)) failCutDuringRun(org.source);
  size_t got = 0;
  for (int p = 0; p < layout.planes; ++p) {
    for (int32_t row = 0; row < layout.planeHeight[p]; row += comparer.bandRows[p]) {
      int32_t rows = std::min(comparer.bandRows[p], layout.planeHeight[p] - row);
      size_t bytes = bandBytes(layout, p, rows);
      TakenBytes band = takeFrameBytes(org, bytes, comparer.orgBand.data);
      got += band.bytes;
      if (band.bytes < bytes) failCutDuringRun(org.source);
      BandAccess access = {&comparer, nullptr, p, row, rows, band.data, nullptr, 0};
      int slot = guardedAccess(
          [](void* context) {
            BandAccess* a = static_cast<BandAccess*>(context);
            const FrameComparer& c = *a->comparer;
            for (size_t m = 0; m < c.metrics.size(); ++m) {
              if (!c.metrics[m]->lookAheadBand) continue;
              c.metrics[m]->lookAheadBand(c.originalStates[m], c.setup, a->plane, a->row, a->rows,
                                          a->org);
            }
          },
          &access);
      if (slot >= 0) failCutDuringRun(org.source);
    }
  }
  if (!endFrame(org, got)) failCutDuringRun(org.source);
  for (size_t k = 0; k < comparer.recStates.size(); ++k) {
    for (size_t m = 0; m < comparer.metrics.size(); ++m) {
      const Metric& metric = *comparer.metrics[m];
      if (!metric.lookAheadBand) continue;
      MetricValues values;
      if (metric.finishFrame(comparer.recStates[k][m], comparer.originalStates[m], comparer.setup,
                             &values)) {
        deliver(comparer, k, m, values);
      }
    }
  }
}

void takeOverFrames(FrameComparer& to, FrameComparer& from, int64_t compared) {
  std::swap(to.originalStates, from.originalStates);
  std::swap(to.groupFirst, from.groupFirst);
  std::swap(to.recStates, from.recStates);
  std::swap(to.pending, from.pending);
  std::swap(to.queued, from.queued);
  std::swap(to.taken, from.taken);
  std::swap(to.flushed, from.flushed);
  std::swap(to.delivered, from.delivered);
  const int64_t shift = compared - to.queued;
  to.queued += shift;
  to.taken += shift;
  for (std::vector<int64_t>& metrics : to.delivered) {
    for (int64_t& given : metrics) given += shift;
  }
  for (std::vector<FrameResult>& frame : to.pending) {
    for (FrameResult& result : frame) result.frame += shift;
  }
}

void flushFrames(FrameComparer& comparer) {
  for (size_t k = 0; k < comparer.recStates.size(); ++k) {
    for (size_t m = 0; m < comparer.metrics.size(); ++m) {
      const Metric& metric = *comparer.metrics[m];
      if (!metric.flush) continue;
      MetricValues values;
      while (comparer.delivered[k][m] < comparer.queued &&
             metric.flush(comparer.recStates[k][m], comparer.originalStates[m], comparer.setup,
                          &values)) {
        deliver(comparer, k, m, values);
        values = MetricValues();
      }
    }
  }
  comparer.flushed = true;
}
