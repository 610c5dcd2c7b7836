#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/input_format.h"
#include "measure/metric.h"
#include "measure/pixel_format.h"

// One input sequence being read frame by frame.
struct SequenceInput {
  ByteSource source;
  const InputFormat* format = nullptr;
  SequenceHeader header;
  FrameLayout layout;     // set by the caller once the size and format are settled
  int64_t nextFrame = 0;  // index of the next frame in the file
  bool ended = false;     // no further whole frame
  int64_t cutBytes = 0;   // bytes of a part frame at the end, once seen
  // A stream that gave bytes of a frame the run then counted as not read:
  // it holds more than was compared.
  bool heldMore = false;
  // Whether the source is a pipe or FIFO, read to its end once the run has
  // taken what it compares (a character device is not).
  bool drains = false;
  int64_t samplesStart = 0;  // source offset where the frame begun last has its samples
  int64_t heldFrames = 0;    // whole frames of a stream begun, then counted as not read
};

// Opens path, recognizes its format and reads its header.
void openSequence(SequenceInput* input, const std::string& path);
// Raw frames of layout from a source already open (the classic line's).
void takeRawSequence(SequenceInput* input, const FrameLayout& layout);
void closeSequence(SequenceInput* input);
// Moves an open sequence to another record (see moveByteSource).
void moveSequence(SequenceInput* to, SequenceInput* from);

// How the inputs are read for the metrics of a run, set before its first
// frame and invisible in its output. Metrics of whole planes are bound by
// their arithmetic, not by reading: a mapped input then keeps a window of
// about one frame instead of the 16 MiB that reading at full speed wants
// (mapped pages count in the resident size). Metrics of bands (PSNR) keep
// the large windows.
void fitReadingToMetrics(SequenceInput& org, std::vector<SequenceInput>& recs,
                         const std::vector<const Metric*>& metrics);
// A mapped input's windows from now on about one frame of its layout long.
void readInFrameWindows(SequenceInput& input);

// A frame taken piece by piece: beginFrame reads what precedes its samples
// (false at the end; a bad FRAME line ends the run), takeFrameBytes takes up
// to n more of them (see takeBytes; fewer only at the end), and endFrame
// closes it after got bytes: true for a whole frame; fewer end the sequence,
// a raw part frame with cutBytes set, while a Y4M frame cut short ends the
// run naming the file.
bool beginFrame(SequenceInput& input);
TakenBytes takeFrameBytes(SequenceInput& input, size_t n, uint8_t* spare);
bool endFrame(SequenceInput& input, size_t got);

// What precedes the next frame, read without ending the run: kStarts, kEnds
// (the sequence ends), or kCut and kMalformed with *problem saying what is
// wrong, for the caller to report in its turn.
FrameStart probeFrameStart(SequenceInput& input, std::string* problem);
// Whether a regular file holds the whole frame that comes next (a stream
// cannot tell: true).
bool wholeFrameLeft(const SequenceInput& input);
// Takes what is left of a frame that wholeFrameLeft said is not whole, and
// ends the sequence as endFrame does.
void takeRestOfFrame(SequenceInput& input);
// Undoes the start of a frame from offset on: a regular file goes back; a
// stream cannot, and if it gave bytes it is marked as holding more.
void rewindFrame(SequenceInput& input, int64_t offset);

// Passes over n frames; false when the sequence ends first.
bool skipSequenceFrames(SequenceInput& input, int64_t n);

// What is left after the frames taken: whole frames (-1: a character device
// that holds more, not counted) and the bytes of a part frame at the end. A
// pipe or FIFO is read to its end to count them.
struct Leftover {
  int64_t wholeFrames = 0;
  int64_t partBytes = 0;
  std::string problem;  // a damaged frame found on the way, if any
};
Leftover countLeftover(SequenceInput& input);
