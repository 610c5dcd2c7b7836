/*
 * Looks for a whole-frame shift between two videos by reading the luma of their first compared
 * frames again and scoring each shift except zero. Each file gets one ascending list of wanted
 * frames and one pass over it. The planes come back in a map keyed by frame number, so a frame
 * that could not be read is simply absent, and the scoring passes over pairs with a side missing.
 */
#include "run/offset_check.h"

#include <cmath>
#include <cstring>
#include <map>

#include "base/failure.h"
#include "input/sequence_input.h"

namespace {

using Luma = std::vector<uint8_t>;

size_t lumaBytes(const FrameLayout& layout) {
  return static_cast<size_t>(layout.planeWidth[0]) * layout.planeHeight[0] *
         bytesPerSample(*layout.format);
}

void takeLuma(SequenceInput& input, const FrameLayout& layout, const std::vector<int64_t>& wanted,
              std::map<int64_t, Luma>* planes);

// The luma planes of the frames wanted (ascending), read in one pass; a
// frame past the end is left out.
std::map<int64_t, Luma> readLuma(const std::string& path, const FrameLayout& layout,
                                 const std::vector<int64_t>& wanted) {
  std::map<int64_t, Luma> planes;
  SequenceInput input;
  // What lies past the compared frames may be damaged: the reading stops
  // there, as the check is only a hint.
  holdInputFailures(true);
  // Planes go into the map as they are read, so those taken before a throw are kept. The catch
  // also ensures that the hold is lifted and the input closed after a failure.
  try {
    openSequence(&input, path);
    takeLuma(input, layout, wanted, &planes);
  } catch (const InputFailure&) {
  }
  holdInputFailures(false);
  closeSequence(&input);
  return planes;
}

void takeLuma(SequenceInput& input, const FrameLayout& layout, const std::vector<int64_t>& wanted,
              std::map<int64_t, Luma>* planes) {
  input.layout = layout;
  std::vector<uint8_t> spare(layout.frameBytes);
  for (int64_t index : wanted) {
    if (index < input.nextFrame) continue;
    if (index > input.nextFrame && !skipSequenceFrames(input, index - input.nextFrame)) break;
    if (!beginFrame(input)) break;
    TakenBytes taken = takeFrameBytes(input, layout.frameBytes, spare.data());
    if (taken.bytes < layout.frameBytes) break;
    // Only the luma is copied out, so the next frame can reuse spare.
    const uint8_t* luma = taken.data + layout.planeOffset[0];
    (*planes)[index] = Luma(luma, luma + lumaBytes(layout));
    if (!endFrame(input, taken.bytes)) break;
  }
}

// Both planes must have the same size, as b is indexed by a's length. Four 8-bit samples each off
// by 1, with peak 255, give sse 4 and about 48.13 dB.
double lumaPsnr(const Luma& a, const Luma& b, const FrameLayout& layout, double peak) {
  uint64_t sse = 0;
  size_t samples = a.size();
  if (bytesPerSample(*layout.format) == 1) {
    for (size_t i = 0; i < a.size(); ++i) {
      int64_t d = int64_t{a[i]} - b[i];
      sse += static_cast<uint64_t>(d * d);
    }
  } else {
    samples /= 2;
    for (size_t i = 0; i < samples; ++i) {
      // Samples are stored low byte first: bytes 0x34, 0x12 make 0x1234.
      int64_t d = int64_t{a[2 * i] | (a[2 * i + 1] << 8)} - (b[2 * i] | (b[2 * i + 1] << 8));
      sse += static_cast<uint64_t>(d * d);
    }
  }
  // Identical planes would divide by zero; a finite figure keeps the mean over frames finite.
  if (sse == 0) return 99.99;
  return 10 * std::log10(peak * peak * static_cast<double>(samples) / static_cast<double>(sse));
}

}  // namespace

int findFrameOffset(const OffsetProbe& probe, int frames, double mean) {
  std::vector<int64_t> orgWanted, recWanted;
  for (int i = 0; i < frames; ++i) {
    for (int shift = -kLargestOffset; shift <= kLargestOffset; ++shift) {
      int64_t j = probe.skip + i * probe.stride + shift;
      // Neighbouring windows overlap, and this test keeps the list ascending without duplicates:
      // with skip 0 and stride 1, frame 0 asks for 0 to 4 and frame 1 adds only 5.
      if (j >= 0 && (orgWanted.empty() || j > orgWanted.back())) orgWanted.push_back(j);
    }
  }
  for (int i = 0; i < frames; ++i) recWanted.push_back(i);
  std::map<int64_t, Luma> org = readLuma(probe.originalPath, probe.layout, orgWanted);
  std::map<int64_t, Luma> rec = readLuma(probe.reconstructionPath, probe.layout, recWanted);
  int best = 0;
  // Starting at the required gain makes one comparison serve as both threshold and maximum: with
  // mean 20 a shift needs 30 dB. Of equal means the later shift wins.
  double bestMean = mean + kBetterByDb;
  for (int shift = -kLargestOffset; shift <= kLargestOffset; ++shift) {
    if (shift == 0) continue;
    double sum = 0;
    int n = 0;
    for (int i = 0; i < frames; ++i) {
      auto o = org.find(probe.skip + i * probe.stride + shift);
      auto r = rec.find(i);
      if (o == org.end() || r == rec.end()) continue;
      sum += lumaPsnr(o->second, r->second, probe.layout, probe.peak);
      ++n;
    }
    // Half the frames at least, so that one lucky frame does not decide.
    if (2 * n < frames || n == 0) continue;
    double shifted = sum / n;
    if (shifted >= bestMean) {
      best = shift;
      bestMean = shifted;
    }
  }
  return best;
}
