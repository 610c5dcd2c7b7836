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
// opened (failure cleanups know them by their addresses).
struct Worker {
  FrameComparer comparer;
  SequenceInput org;
  std::vector<SequenceInput> recs;
  bool opened = false;
};

void closeWorker(Worker& worker) {
  if (!worker.opened) return;
  deleteFrameComparer(&worker.comparer);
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

bool openWorker(Worker* worker, const FrameComparer& comparer, const SequenceInput& org,
                const std::vector<SequenceInput>& recs) {
  worker->recs.resize(recs.size());
  if (!openWorkerInput(&worker->org, org)) return false;
  for (size_t k = 0; k < recs.size(); ++k) {
    if (openWorkerInput(&worker->recs[k], recs[k])) continue;
    closeSequence(&worker->org);
    for (size_t j = 0; j < k; ++j) closeSequence(&worker->recs[j]);
    return false;
  }
  createFrameComparer(&worker->comparer, comparer.setup, comparer.metrics, recs.size());
  worker->opened = true;
  return true;
}

bool frameIndependent(const FrameComparer& comparer, const SequenceInput& org,
                      const std::vector<SequenceInput>& recs) {
  if (taskThreads() < 2 || !canReadInWorkers(org)) return false;
  for (const Metric* metric : comparer.metrics) {
    if (metric->wholePlanes || metric->lookAhead > 0) return false;
  }
  for (const SequenceInput& rec : recs) {
    if (!canReadInWorkers(rec)) return false;
  }
  return true;
}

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

// The frames of a batch: per frame and input (the original first), where
// the frame begins, its index in the input and the offset after it.
struct Batch {
  size_t inputs = 0;
  size_t count = 0;
  std::vector<int64_t> start, index, end;  // [frame * inputs + input]
  std::vector<Worker*> workers;
  // Per frame: its results, or what ended the run there.
  std::vector<std::vector<FrameResult>> results;
  std::vector<char> failed;
  std::vector<DeferredFailure> failures;
  std::vector<std::exception_ptr> exceptions;
  std::vector<char> changed;  // the worker did not find the frame planned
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

void noteFailure(Batch& b, size_t i) {
  b.failed[i] = 1;
  size_t first = b.firstFailed.load();
  while (i < first && !b.firstFailed.compare_exchange_weak(first, i)) {
  }
}

void measureFrame(Batch& b, Worker& worker, size_t i) {
  const size_t at = i * b.inputs;
  placeWorkerInput(worker.org, b.start[at], b.index[at]);
  for (size_t k = 0; k < worker.recs.size(); ++k) {
    placeWorkerInput(worker.recs[k], b.start[at + k + 1], b.index[at + k + 1]);
  }
  FrameStep step = compareFrame(worker.comparer, worker.org, worker.recs);
  if (step.originalEnded || step.recsWithFrame < worker.recs.size() ||
      !takeFrame(worker.comparer, &b.results[i])) {
    b.changed[i] = 1;
    noteFailure(b, i);
    return;
  }
  for (FrameResult& result : b.results[i]) result.frame = b.firstIndex + static_cast<int64_t>(i);
}

// One worker's task: frames taken in turn until the batch has none left, or
// none that can still be reported (a frame before them failed).
void measureFrames(void* context, size_t w) {
  Batch& b = *static_cast<Batch*>(context);
  Worker& worker = *b.workers[w];
  DeferredFailures deferred;
  for (;;) {
    size_t first = b.next.fetch_add(kFramesPerTake);
    if (first >= b.count) return;
    for (size_t i = first; i < std::min(first + kFramesPerTake, b.count); ++i) {
      if (i > b.firstFailed.load()) return;
      try {
        measureFrame(b, worker, i);
      } catch (const DeferredFailure& failure) {
        b.failures[i] = failure;
        noteFailure(b, i);
      } catch (...) {
        b.exceptions[i] = std::current_exception();
        noteFailure(b, i);
      }
    }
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
  Workers workers;
  workers.all.push_back(std::make_unique<Worker>());
  if (!openWorker(workers.all[0].get(), comparer, org, recs)) return 0;
  const size_t threads = frameWorkerCount(comparer, org);
  const size_t batchFrames = threads * kFramesPerWorker;
  const int64_t step = (int64_t{1} << loop.stages) - 1;
  int64_t compared = 0;
  for (bool planned = true; planned;) {
    Batch b;
    b.inputs = recs.size() + 1;
    b.firstIndex = compared;
    b.start.resize(batchFrames * b.inputs);
    b.index.resize(batchFrames * b.inputs);
    b.end.resize(batchFrames * b.inputs);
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
    // As many workers as the batch can keep busy; one that cannot have its
    // readers leaves the others the frames.
    const size_t wanted = std::min(threads, (b.count + kFramesPerTake - 1) / kFramesPerTake);
    while (workers.all.size() < wanted) {
      workers.all.push_back(std::make_unique<Worker>());
      if (openWorker(workers.all.back().get(), comparer, org, recs)) continue;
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
    runTasks(b.workers.size(), measureFrames, &b);
    for (size_t i = 0; i < b.count; ++i) {
      if (b.failed[i]) {
        if (b.exceptions[i]) std::rethrow_exception(b.exceptions[i]);
        if (!b.changed[i]) raiseFailure(b.failures[i]);
        // The frame was not what planning found, though no read failed: a
        // file changed in place, or was cut and grew again.
        checkFrameNotCut(org, recs, b, i);
        failCutDuringRun(org.source);
      }
      checkFrameNotCut(org, recs, b, i);
      report(context, b.results[i]);
    }
    compared += static_cast<int64_t>(b.count);
  }
  passFramesComparedElsewhere(comparer, compared);
  return compared;
}
