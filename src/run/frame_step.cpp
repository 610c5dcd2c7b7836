#include "run/frame_step.h"

#include <algorithm>
#include <string>

#include "base/failure.h"
#include "input/bus_fault.h"
#include "measure/band_measure.h"
#include "measure/ssim.h"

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

// One band through the kernel, as a guarded access: the bands may lie in
// mappings.
struct BandAccess {
  const FrameLayout* layout;
  int plane;
  int32_t rows;
  const uint8_t* org;
  const uint8_t* rec;
  FrameSums* sums;
  uint32_t bits;
  PlaneSsim* ssim;  // nullptr: no SSIM; else the band is the whole plane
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
  FrameSums sums;
  PlaneSsim ssim[3];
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

void measureBand(Step& s, size_t k, int p, int32_t row, int32_t rows, const uint8_t* orgBand,
                 const uint8_t* recBand) {
  PlaneSsim* ssim = s.c.ssim ? &s.state[k].ssim[p] : nullptr;
  BandAccess access = {&s.layout, p, rows, orgBand, recBand, &s.state[k].sums, 0, ssim};
  auto add = [](void* context) {
    BandAccess* a = static_cast<BandAccess*>(context);
    a->bits = addBand(*a->layout, a->plane, a->rows, a->org, a->rec, a->sums);
    // From the same bytes, while they are at hand.
    if (a->ssim) *a->ssim = measurePlaneSsim(*a->layout, a->plane, a->org, a->rec);
  };
  int slot = guardedAccess(add, &access);
  if (slot >= 0) failFault(slot, s.org, s.recs);
  const uint32_t limit = maxSample(*s.layout.format);
  if (s.layout.format->bits >= 16 || (access.bits & ~limit) == 0) return;
  // Above the maximum in one of the two bands: note the first such sample of
  // each frame's plane, for the message.
  if (!s.orgAbove[p].found) s.orgAbove[p] = search(s, p, row, rows, orgBand, limit);
  if (!s.state[k].above[p].found) s.state[k].above[p] = search(s, p, row, rows, recBand, limit);
}

// A stream reconstruction ended inside the frame: it and those after it are
// out of this frame.
void endInside(Step& s, size_t k) {
  s.state[k].endedInside = true;
  for (size_t j = k + 1; j < s.active; ++j) rewindFrame(s.recs[j], s.state[j].startOffset);
  s.active = k;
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
    if ((r.sums.sampleBits[p] & ~limit) == 0 || layout.format->bits >= 16) continue;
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

}  // namespace

void createFrameComparer(FrameComparer* comparer, const FrameLayout& layout, double peak,
                         bool ssim) {
  comparer->layout = layout;
  comparer->peak = peak;
  comparer->ssim = ssim;
  size_t largest = 0;
  for (int p = 0; p < layout.planes; ++p) {
    // SSIM's windows reach across 8 rows of a plane: it takes the plane whole.
    comparer->bandRows[p] = ssim ? layout.planeHeight[p] : bandRows(layout, p, cacheBandBytes());
    largest = std::max(largest, bandBytes(layout, p, comparer->bandRows[p]));
  }
  createAlignedBuffer(&comparer->orgBand, largest);
  createAlignedBuffer(&comparer->recBand, largest);
}

void deleteFrameComparer(FrameComparer* comparer) {
  deleteAlignedBuffer(&comparer->orgBand);
  deleteAlignedBuffer(&comparer->recBand);
}

FrameStep compareFrame(FrameComparer& comparer, SequenceInput& org,
                       std::vector<SequenceInput>& recs, std::vector<FrameResult>& results) {
  FrameStep step;
  Step s = {comparer, comparer.layout, org, recs, std::vector<RecFrame>(recs.size()), 0, 0,
            0,        false,           {}};
  if (!takeOriginalStart(s)) {
    step.originalEnded = true;
    return step;
  }
  step.originalFrame = org.nextFrame;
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
  for (size_t k = 0; k < s.active; ++k) {
    checkSampleRange(s, k, step.originalFrame);
    finishFrameSums(s.layout, s.state[k].sums, comparer.peak, &results[k]);
    results[k].hasSsim = comparer.ssim;
    if (comparer.ssim) {
      results[k].ssim.planes = s.layout.planes;
      for (int p = 0; p < s.layout.planes; ++p) results[k].ssim.plane[p] = s.state[k].ssim[p];
      results[k].ssim.all = weightedFrameSsim(s.layout, results[k].ssim.plane);
    }
  }
  if (s.active < recs.size()) endReconstruction(s, s.active);
  step.recsWithFrame = s.active;
  return step;
}
