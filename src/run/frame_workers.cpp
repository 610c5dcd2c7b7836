#include "run/frame_workers.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "base/failure.h"
#include "base/task_pool.h"
#include "input/worker_input.h"
#include "measure/ctc_rows.h"
#include "measure/psnr_metric.h"
#include "measure/ssim_metric.h"

namespace {

// A worker takes this many consecutive frames at a time (they often share a
// mapping window), and a batch holds this many frames per worker: the
// threads wait for one another only at a batch's end (8 frames a worker
// lost about a tenth of the wall time there on 4 threads), and what waits
// for its turn is only the frames' values (about 1 KiB a frame and
// reconstruction), never their samples.
constexpr size_t kFramesPerTake = 2;
constexpr size_t kFramesPerWorker = 32;

// One thread's readers and comparer. The records stay where they are once
// opened (failure cleanups know them by their addresses). The first worker
// measures with the loop's comparer, which no frame has used yet: one set
// of metric states fewer.
struct Worker {
  FrameComparer own;
  FrameComparer* comparer = &own;
  SequenceInput org;
  std::vector<SequenceInput> recs;
  bool opened = false;
};

void closeWorker(Worker& worker) {
  if (!worker.opened) return;
  if (worker.comparer == &worker.own) deleteFrameComparer(&worker.own);
  closeSequence(&worker.org);
  for (SequenceInput& rec : worker.recs) closeSequence(&rec);
  worker.opened = false;
}

// Released however the loop is left: a held failure (a reconstruction left
// out and the run started again) or an exception of an in-process front end
// unwinds through it. A failure that ends the process releases them through
// their own failure cleanups instead.
struct Workers {
  std::vector<std::unique_ptr<Worker>> all;
  ~Workers() {
    for (std::unique_ptr<Worker>& worker : all) closeWorker(*worker);
  }
};

bool openWorker(Worker* worker, FrameComparer& comparer, const SequenceInput& org,
                const std::vector<SequenceInput>& recs, bool first) {
  worker->recs.resize(recs.size());
  if (!openWorkerInput(&worker->org, org)) return false;
  for (size_t k = 0; k < recs.size(); ++k) {
    if (openWorkerInput(&worker->recs[k], recs[k])) continue;
    closeSequence(&worker->org);
    for (size_t j = 0; j < k; ++j) closeSequence(&worker->recs[j]);
    return false;
  }
  if (first) {
    worker->comparer = &comparer;
  } else {
    createFrameComparer(&worker->own, comparer.setup, comparer.metrics, recs.size());
  }
  worker->opened = true;
  return true;
}

// Whether the metrics' frames can be measured apart: independent of one
// another, or looking one frame ahead and able to go in pieces (see
// measure/metric.h).
bool frameIndependent(const FrameComparer& comparer, const SequenceInput& org,
                      const std::vector<SequenceInput>& recs) {
  if (taskThreads() < 2 || !canReadInWorkers(org)) return false;
  for (const Metric* metric : comparer.metrics) {
    if (metric->lookAhead > 0 && (metric->lookAhead > 1 || !metric->lookAheadBand)) return false;
  }
  for (const SequenceInput& rec : recs) {
    if (!canReadInWorkers(rec)) return false;
  }
  return true;
}

bool looksAhead(const FrameComparer& comparer) {
  for (const Metric* metric : comparer.metrics) {
    if (metric->lookAhead > 0) return true;
  }
  return false;
}

// Frames measured at once. Frames of metrics of bands of rows (PSNR) take
// a thread each. A metric of whole planes keeps whole frames and their
// working maps in its states (about 240 MiB a comparer for the 1080p --ctc
// aom set on 15 threads) and spreads each frame's work over the pool
// itself: two frames at once, whose tasks every thread helps with, fill the
// waits within one frame for a part of the memory of a comparer a thread.
// Several reconstructions give one frame tasks enough for the pool, and each
// adds its states to every comparer: beyond two, frames go one at a time.
constexpr size_t kWholePlaneFrames = 2;
constexpr size_t kWholePlaneMostRecs = 2;

// Where an input stood before a frame was planned.
struct InputMark {
  int64_t offset, nextFrame, cutBytes, samplesStart;
  bool ended;
};

InputMark markInput(const SequenceInput& input) {
  return {input.source.offset, input.nextFrame, input.cutBytes, input.samplesStart, input.ended};
}

void restoreInput(SequenceInput& input, const InputMark& mark) {
  rewindSource(input.source, mark.offset);
  input.nextFrame = mark.nextFrame;
  input.cutBytes = mark.cutBytes;
  input.samplesStart = mark.samplesStart;
  input.ended = mark.ended;
}

// What ended a worker's read of an original frame alone (the frame after
// its piece): raised in that frame's turn unless the frame's own
// measurement failed first.
struct AheadFailure {
  bool failed = false;
  DeferredFailure failure;
  std::exception_ptr exception;
};

// The frames of a batch: per frame and input (the original first), where
// the frame begins, its index in the input and the offset after it. With
// look-ahead metrics, frame count (when planned: hasAhead) is the next
// batch's first, and the original's frame before the batch is prior.
struct Batch {
  size_t inputs = 0;
  size_t count = 0;
  bool lookAhead = false;
  bool hasAhead = false;
  int64_t priorStart = 0, priorIndex = 0;
  std::vector<int64_t> start, index, end;  // [frame * inputs + input]
  std::vector<Worker*> workers;
  // Per frame: its results, or what ended the run there.
  std::vector<std::vector<FrameResult>> results;
  std::vector<char> failed;
  std::vector<DeferredFailure> failures;
  std::vector<std::exception_ptr> exceptions;
  std::vector<char> changed;        // the worker did not find the frame planned
  std::vector<AheadFailure> ahead;  // [frame]: its original read alone failed
  // With look-ahead and no frame after the batch: the worker whose comparer
  // still holds the batch's last frame, which the loop's comparer takes over.
  Worker* holder = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailed{SIZE_MAX};
  int64_t firstIndex = 0;  // compared frames before the batch
};

// Takes the next frame as the one-thread loop would, skip or stages first,
// without its samples; false (the inputs as they were) unless every input
// holds it whole and plain, and so the workers can take it.
bool planFrame(SequenceInput& org, std::vector<SequenceInput>& recs, int64_t pass, Batch& b) {
  std::vector<InputMark> marks;
  marks.push_back(markInput(org));
  for (const SequenceInput& rec : recs) marks.push_back(markInput(rec));
  auto restore = [&] {
    restoreInput(org, marks[0]);
    for (size_t k = 0; k < recs.size(); ++k) restoreInput(recs[k], marks[k + 1]);
    return false;
  };
  const size_t at = b.count * b.inputs;
  // Failures here are the one-thread loop's to raise, in its own order: it
  // meets them again from the same place.
  DeferredFailures deferred;
  try {
    if (pass > 0 && !skipSequenceFrames(org, pass)) return restore();
    b.start[at] = org.source.offset;
    b.index[at] = org.nextFrame;
    if (!beginFrame(org) || !wholeFrameLeft(org)) return restore();
    for (size_t k = 0; k < recs.size(); ++k) {
      b.start[at + k + 1] = recs[k].source.offset;
      b.index[at + k + 1] = recs[k].nextFrame;
      std::string problem;
      if (probeFrameStart(recs[k], &problem) != FrameStart::kStarts || !wholeFrameLeft(recs[k])) {
        return restore();
      }
    }
    const uint64_t frameBytes = org.layout.frameBytes;
    for (size_t j = 0; j < b.inputs; ++j) {
      SequenceInput& input = j == 0 ? org : recs[j - 1];
      endFrame(input, static_cast<size_t>(skipBytes(input.source, frameBytes)));
      b.end[at + j] = input.source.offset;
    }
  } catch (const DeferredFailure&) {
    return restore();
  }
  ++b.count;
  return true;
}

// Workers stop before frames after i.
void stopAfter(Batch& b, size_t i) {
  size_t first = b.firstFailed.load();
  while (i < first && !b.firstFailed.compare_exchange_weak(first, i)) {
  }
}

void noteFailure(Batch& b, size_t i) {
  b.failed[i] = 1;
  stopAfter(b, i);
}

// The worker's frames that every metric has given, from frame *next of the
// batch on.
void takeResults(Batch& b, Worker& worker, size_t* next) {
  while (*next < b.count && takeFrame(*worker.comparer, &b.results[*next])) {
    for (FrameResult& result : b.results[*next]) {
      result.frame = b.firstIndex + static_cast<int64_t>(*next);
    }
    ++*next;
  }
}

// False when the frame was not what planning found.
bool measureFrame(Batch& b, Worker& worker, size_t i, size_t* next) {
  const size_t at = i * b.inputs;
  placeWorkerInput(worker.org, b.start[at], b.index[at]);
  for (size_t k = 0; k < worker.recs.size(); ++k) {
    placeWorkerInput(worker.recs[k], b.start[at + k + 1], b.index[at + k + 1]);
  }
  FrameStep step = compareFrame(*worker.comparer, worker.org, worker.recs);
  if (step.originalEnded || step.recsWithFrame < worker.recs.size()) return false;
  takeResults(b, worker, next);
  // Without look-ahead every frame's values are there at once.
  return b.lookAhead || *next == i + 1;
}

// The original's frame before frame i (i > 0, or the batch's first after
// others) or after frame i - 1, through the look-ahead metrics alone.
void feedOriginalOfFrame(Batch& b, Worker& worker, size_t i, bool before) {
  int64_t start = b.priorStart, index = b.priorIndex;
  if (!before || i > 0) {
    size_t frame = before ? i - 1 : i;
    start = b.start[frame * b.inputs];
    index = b.index[frame * b.inputs];
  }
  placeWorkerInput(worker.org, start, index);
  feedOriginalAlone(*worker.comparer, worker.org);
}

// Frames [first, end) of the batch through one worker's comparer. With
// look-ahead metrics the piece starts from the original's frame before it
// and ends with the one after it, each read alone, so that every frame
// gets the values the one-thread loop gives it; the batch's last frame,
// when no frame of the run is planned after it, stays queued.
void measurePiece(Batch& b, Worker& worker, size_t first, size_t end) {
  size_t next = first;
  size_t i = first;
  try {
    if (b.lookAhead && b.firstIndex + static_cast<int64_t>(first) > 0) {
      feedOriginalOfFrame(b, worker, first, true);
    }
    for (; i < end; ++i) {
      if (i > b.firstFailed.load()) return;
      if (!measureFrame(b, worker, i, &next)) {
        b.changed[i] = 1;
        noteFailure(b, i);
        return;
      }
    }
  } catch (const DeferredFailure& failure) {
    b.failures[i] = failure;
    noteFailure(b, i);
    return;
  } catch (...) {
    b.exceptions[i] = std::current_exception();
    noteFailure(b, i);
    return;
  }
  if (!b.lookAhead) return;
  if (end == b.count && !b.hasAhead) {
    b.holder = &worker;
    return;
  }
  // Frame end is another piece's (or the next batch's): a failure reading
  // its original here is its to raise, in its turn.
  AheadFailure& ahead = b.ahead[end];
  try {
    feedOriginalOfFrame(b, worker, end, false);
  } catch (const DeferredFailure& failure) {
    ahead.failure = failure;
    ahead.failed = true;
  } catch (...) {
    ahead.exception = std::current_exception();
    ahead.failed = true;
  }
  if (ahead.failed) {
    stopAfter(b, end);
    return;
  }
  takeResults(b, worker, &next);
  if (next < end) {
    b.changed[next] = 1;
    noteFailure(b, next);
  }
}

// One worker's task: pieces of consecutive frames taken in turn until the
// batch has none left, or none that can still be reported (a frame before
// them failed).
void measureFrames(void* context, size_t w) {
  Batch& b = *static_cast<Batch*>(context);
  Worker& worker = *b.workers[w];
  DeferredFailures deferred;
  for (;;) {
    size_t first = b.next.fetch_add(kFramesPerTake);
    if (first >= b.count || first > b.firstFailed.load()) return;
    measurePiece(b, worker, first, std::min(first + kFramesPerTake, b.count));
  }
}

// The one-thread loop's check before a frame's lines, at that frame's end in
// each input: no figure from the zeros a mapping reads past a cut.
void checkFrameNotCut(const SequenceInput& org, const std::vector<SequenceInput>& recs,
                      const Batch& b, size_t i) {
  for (size_t j = 0; j < b.inputs; ++j) {
    const ByteSource& source = j == 0 ? org.source : recs[j - 1].source;
    struct stat info;
    if (fstat(source.fd, &info) == 0 && info.st_size < source.start + b.end[i * b.inputs + j]) {
      failCutDuringRun(source);
    }
  }
}

// Raises what ended the run at frame i, if anything did there.
void raiseAt(const SequenceInput& org, const std::vector<SequenceInput>& recs, const Batch& b,
             size_t i) {
  if (!b.failed[i]) return;
  if (b.exceptions[i]) std::rethrow_exception(b.exceptions[i]);
  if (!b.changed[i]) raiseFailure(b.failures[i]);
  // The frame was not what planning found, though no read failed: a
  // file changed in place, or was cut and grew again.
  checkFrameNotCut(org, recs, b, i);
  failCutDuringRun(org.source);
}

// A frame's original read alone failed where the frame itself did not: the
// file changed between the two reads.
void raiseAhead(const AheadFailure& ahead) {
  if (!ahead.failed) return;
  if (ahead.exception) std::rethrow_exception(ahead.exception);
  raiseFailure(ahead.failure);
}

void copyPlan(const std::vector<int64_t>& from, size_t at, size_t inputs,
              std::vector<int64_t>* to) {
  std::copy(from.begin() + at * inputs, from.begin() + (at + 1) * inputs, to->begin());
}

}  // namespace

// PSNR alone is bound by memory: each worker past a few waits longer for
// its bytes, which counts as CPU time, for little gain in wall time. On the
// 15-CPU machine measured, 15 workers took 0.2 to 0.4 times the wall time
// of cat at 1.6 to 3 times the one-thread CPU time. Where one thread is
// slow (files read, or mapped in 64 KiB folios: 1.0 to 1.2 times cat's
// time), 4 took 0.3 to 0.45 times cat's time at 1.1 to 1.35 times its CPU
// time, 3 over half cat's time. Where the original is mapped in folios of
// 256 KiB and more, one thread takes about 0.6 times cat's time, and 2 took
// 0.35 to 0.5 at 1.1 to 1.2 times its CPU time, 3 and 4 1.3 to 1.7.
size_t frameWorkerCount(const FrameComparer& comparer, const SequenceInput& org) {
  const size_t threads = static_cast<size_t>(taskThreads());
  // SSIM's 8x8 windows keep rows of sums, not maps of a whole plane.
  for (const Metric* metric : comparer.metrics) {
    if (!metric->wholePlanes || metric == &kSsimMetric) continue;
    if (comparer.recStates.size() > kWholePlaneMostRecs) return 1;
    return std::min(threads, kWholePlaneFrames);
  }
  for (const Metric* metric : comparer.metrics) {
    if (metric != &kPsnrMetric && metric != &kCtcPsnrMetric) return threads;
  }
  const bool fast = org.source.mapped && org.source.wideFolios;
  return std::min<size_t>(threads, fast ? 2 : 4);
}

int64_t compareFramesInWorkers(FrameComparer& comparer, SequenceInput& org,
                               std::vector<SequenceInput>& recs, const WorkerLoop& loop,
                               FrameReport report, void* context) {
  if (!frameIndependent(comparer, org, recs)) return 0;
  const size_t threads = frameWorkerCount(comparer, org);
  if (threads < 2) return 0;
  Workers workers;
  workers.all.push_back(std::make_unique<Worker>());
  if (!openWorker(workers.all[0].get(), comparer, org, recs, true)) return 0;
  const size_t batchFrames = threads * kFramesPerWorker;
  const int64_t step = (int64_t{1} << loop.stages) - 1;
  const bool lookAhead = looksAhead(comparer);
  const size_t inputs = recs.size() + 1;
  // With look-ahead, between batches: the frame planned after the last
  // batch (the next one's first), the original's frame before it, the last
  // batch's last frame's values (reported once the next frame is measured,
  // as the one-thread loop reports them) and how reading the next frame's
  // original alone went; after the last batch, the worker whose comparer
  // holds the last frame.
  Batch carried;
  bool carrying = false;
  std::vector<FrameResult> held;
  bool holding = false;
  AheadFailure carriedAhead;
  Worker* holder = nullptr;
  int64_t compared = 0;
  for (bool planned = true; planned;) {
    Batch b;
    b.inputs = inputs;
    b.lookAhead = lookAhead;
    b.firstIndex = compared;
    b.start.resize((batchFrames + 1) * b.inputs);
    b.index.resize((batchFrames + 1) * b.inputs);
    b.end.resize((batchFrames + 1) * b.inputs);
    if (carrying) {
      copyPlan(carried.start, carried.count, inputs, &b.start);
      copyPlan(carried.index, carried.count, inputs, &b.index);
      copyPlan(carried.end, carried.count, inputs, &b.end);
      b.priorStart = carried.start[(carried.count - 1) * inputs];
      b.priorIndex = carried.index[(carried.count - 1) * inputs];
      b.count = 1;
    }
    while (b.count < batchFrames) {
      const int64_t at = compared + static_cast<int64_t>(b.count);
      if (loop.maxFrames >= 0 && at == loop.maxFrames) {
        planned = false;
        break;
      }
      if (!planFrame(org, recs, at == 0 ? loop.skip : step, b)) {
        planned = false;
        break;
      }
    }
    if (b.count == 0) break;
    if (lookAhead && planned) {
      // The frame after the batch, for its last frame's look-ahead.
      const int64_t at = compared + static_cast<int64_t>(b.count);
      b.hasAhead = !(loop.maxFrames >= 0 && at == loop.maxFrames) && planFrame(org, recs, step, b);
      if (b.hasAhead) --b.count;
      planned = b.hasAhead;
    }
    // As many workers as the batch can keep busy; one that cannot have its
    // readers leaves the others the frames.
    const size_t wanted = std::min(threads, (b.count + kFramesPerTake - 1) / kFramesPerTake);
    while (workers.all.size() < wanted) {
      workers.all.push_back(std::make_unique<Worker>());
      if (openWorker(workers.all.back().get(), comparer, org, recs, false)) continue;
      workers.all.pop_back();
      break;
    }
    for (size_t w = 0; w < std::min(wanted, workers.all.size()); ++w) {
      b.workers.push_back(workers.all[w].get());
    }
    b.results.resize(b.count);
    b.failed.assign(b.count, 0);
    b.failures.resize(b.count);
    b.exceptions.resize(b.count);
    b.changed.assign(b.count, 0);
    b.ahead.resize(b.count + 1);
    runTasks(b.workers.size(), measureFrames, &b);
    for (size_t i = 0; i < b.count; ++i) {
      raiseAt(org, recs, b, i);
      raiseAhead(i == 0 ? carriedAhead : b.ahead[i]);
      checkFrameNotCut(org, recs, b, i);
      if (!lookAhead) {
        report(context, b.results[i]);
        continue;
      }
      // The frame before this one has its look-ahead now.
      if (holding) report(context, held);
      holding = i + 1 < b.count || b.hasAhead;
      if (holding) held = std::move(b.results[i]);
    }
    compared += static_cast<int64_t>(b.count);
    carriedAhead = b.ahead[b.count];
    holder = b.holder;
    carrying = b.hasAhead;
    if (carrying) {
      carried.count = b.count;
      carried.start = std::move(b.start);
      carried.index = std::move(b.index);
      carried.end = std::move(b.end);
    }
  }
  // With look-ahead the last frame waits in its worker's comparer: the
  // loop's goes on from there. Without, every frame was taken.
  if (lookAhead && compared > 0 && !holder) failCutDuringRun(org.source);
  takeOverFrames(comparer, lookAhead && compared > 0 ? *holder->comparer : comparer, compared);
  return compared;
}
