#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/aligned_buffer.h"
#include "input/sequence_input.h"
#include "measure/frame_measure.h"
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
struct FrameComparer {
  FrameLayout layout;
  double peak = 0;
  bool ssim = false;  // SSIM too: each plane is then one band
  int32_t bandRows[3] = {0, 0, 0};
  AlignedBuffer orgBand;  // bands read or copied
  AlignedBuffer recBand;
};

void createFrameComparer(FrameComparer* comparer, const FrameLayout& layout, double peak,
                         bool ssim);
void deleteFrameComparer(FrameComparer* comparer);

struct FrameStep {
  bool originalEnded = false;  // no whole frame of the original: nothing was compared
  int64_t originalFrame = 0;   // the original's frame, when it had one
  size_t recsWithFrame = 0;    // reconstructions that had the frame; all: it was compared
};

// results[k] receives the figures of reconstruction k for k < recsWithFrame
// (frame numbers untouched). A sample above the format's maximum, a damaged
// or cut Y4M frame, or a file cut during the run ends the run naming the file.
FrameStep compareFrame(FrameComparer& comparer, SequenceInput& org,
                       std::vector<SequenceInput>& recs, std::vector<FrameResult>& results);
