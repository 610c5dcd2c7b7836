#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/aligned_buffer.h"
#include "input/sequence_input.h"
#include "measure/metric.h"
#include "measure/pixel_format.h"

// One step of the frame loop: the original's next frame against the next
// frame of every reconstruction, in one pass over the original. The frame
// goes by in bands (see measure/band_measure.h) of about a quarter of the L2
// cache: each band of the original is taken once (a view of its mapping, or
// read) and measured against the same band of every reconstruction while it
// is still in cache.
//
// The outcome is the one of reading the inputs in turn, the original's whole
// frame first and then each reconstruction's: an original that ends inside
// the frame leaves every reconstruction as it was (a file is moved back; a
// stream that gave bytes is marked as holding more), and a reconstruction
// that ends or fails counts only after those before it were measured and
// checked, leaving those after it as they were.
//
// Every metric of the run sees each band: the original's state first, then
// each reconstruction's (see measure/metric.h). The values of a compared
// frame wait in the comparer until every metric has given them (a look-ahead
// metric gives them frames later); takeFrame hands them over in frame order.
struct FrameComparer {
  FrameLayout layout;
  MetricSetup setup;
  std::vector<const Metric*> metrics;  // metrics[0] is PSNR: its sums give the range check
  std::vector<void*> originalStates;   // per metric; nullptr where it keeps none
  // Per metric: the row of its share group whose band work it reads (see
  // Metric::shareGroup), itself when it does its own.
  std::vector<size_t> groupFirst;
  std::vector<std::vector<void*>> recStates;  // [reconstruction][metric]
  int32_t bandRows[3] = {0, 0, 0};            // whole planes when a metric asks for them
  AlignedBuffer orgBand;                      // bands read or copied
  AlignedBuffer recBand;
  // Reconstructions 1.. when their bands are measured side by side.
  // A deque: its buffers stay where they are as it grows (each is registered
  // for release on failure by its address).
  std::deque<AlignedBuffer> moreRecBands;
  // Frames compared and not yet taken, oldest first: [frame][reconstruction].
  std::deque<std::vector<FrameResult>> pending;
  int64_t queued = 0;    // frames compared so far
  int64_t taken = 0;     // frames handed over
  bool flushed = false;  // the run has ended: queued frames go out as they are
  std::vector<std::vector<int64_t>> delivered;  // [reconstruction][metric]: frames given values
};

// A failure that ends the run deletes the comparer on its way out.
void createFrameComparer(FrameComparer* comparer, const MetricSetup& setup,
                         const std::vector<const Metric*>& metrics, size_t reconstructions);
void deleteFrameComparer(FrameComparer* comparer);

struct FrameStep {
  bool originalEnded = false;  // no whole frame of the original: nothing was compared
  int64_t originalFrame = 0;   // the original's frame, when it had one
  size_t recsWithFrame = 0;    // reconstructions that had the frame; all: it was compared
};

// Compares the original's next frame with every reconstruction's; when all
// had it, the frame is queued (numbered from 0) for takeFrame. A sample above
// the format's maximum, a damaged or cut Y4M frame, or a file cut during the
// run ends the run naming the file.
FrameStep compareFrame(FrameComparer& comparer, SequenceInput& org,
                       std::vector<SequenceInput>& recs);

// The oldest queued frame, one result per reconstruction, once every metric
// gave its values; false when there is none yet. At the end of the run,
// after flushFrames, whatever is queued comes out with what it has.
bool takeFrame(FrameComparer& comparer, std::vector<FrameResult>* results);

// The end of the run: look-ahead metrics give the values they still hold.
void flushFrames(FrameComparer& comparer);

// Frames in pieces (see measure/metric.h): the original's next frame, whole
// in a regular file, through the look-ahead metrics alone (lookAheadBand),
// then every reconstruction's finishFrame once more. No reconstruction is
// read and nothing is queued; a fault or a cut ends the run naming the
// original.
void feedOriginalAlone(FrameComparer& comparer, SequenceInput& org);

// Frames measured by others (run/frame_workers.h): the metric states and
// the queued frames of from, which measured the last of the run's first
// compared frames (numbered its own way), go to to, and to's to from; to's
// next frame is numbered compared, from's frames still queued just before
// it. from may be to itself, which is then only numbered on. The buffers
// stay where they are.
void takeOverFrames(FrameComparer& to, FrameComparer& from, int64_t compared);
