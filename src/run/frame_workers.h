#pragma once

#include <cstdint>
#include <vector>

#include "input/sequence_input.h"
#include "measure/metric.h"
#include "run/frame_step.h"

// Frames measured side by side: for runs whose inputs are regular files and
// whose frames are independent of one another, or whose look-ahead metrics
// can go in pieces (VMAF's motion: measure/metric.h), workers on the task
// pool each take runs of consecutive frames through readers of their own
// (input/worker_input.h: their own descriptors and mapping windows) and
// measure them with comparers of their own (frameWorkerCount: up to 4 for
// PSNR alone, two frames at once for metrics of whole planes with one or
// two reconstructions, whose own tasks the other threads take). A piece of
// a look-ahead run starts from the original's frame before it and ends
// with the one after it, each read alone, and a frame is reported once the
// frame after it was measured, as one thread reports it; the run's last
// frame planned stays queued in its worker's comparer, which the loop's
// comparer takes over.
//
// The loop's thread plans the frames (skip, stages, the frame limit,
// each input's frame start: raw offsets, Y4M FRAME lines) as the one-thread
// loop takes them, hands out a batch of them, and once the batch is done
// reports it in frame order: a failure met in a frame (a fault, a cut, a
// sample above the maximum) is raised there, after the frames before it,
// and the fstat cut check of each input comes before each frame's lines, so
// that every byte of output, and the outcome of every fault, is that of one
// thread. Where a frame is not plainly there in every input (an input ends,
// a frame start is damaged or cut), planning stops and gives the inputs back
// as they stood before it: the one-thread loop takes over from there.

// How many workers take the frames of a run of comparer's metrics on
// taskThreads() threads, org read as it is now (mapped, and in what folios).
size_t frameWorkerCount(const FrameComparer& comparer, const SequenceInput& org);

// Reports one compared frame (one result per reconstruction) in its turn.
using FrameReport = void (*)(void* context, std::vector<FrameResult>& results);

struct WorkerLoop {
  int64_t skip = 0;
  int32_t stages = 0;
  int64_t maxFrames = -1;
};

// Compares and reports frames from the loop's start while workers can take
// them; returns how many (0: the run is not one for workers, or its first
// frame is not plain). The inputs and the comparer's frame count stand as
// the one-thread loop leaves them after that many frames.
int64_t compareFramesInWorkers(FrameComparer& comparer, SequenceInput& org,
                               std::vector<SequenceInput>& recs, const WorkerLoop& loop,
                               FrameReport report, void* context);
