/*
 * Turns a byte source into a sequence of frames. Opening picks the format and reads its header;
 * the caller then sets layout, since each step that takes, skips or counts samples relies on
 * layout.frameBytes being nonzero. A frame goes through its format's startFrame, the taking of its
 * samples and endFrame, which alone moves nextFrame on in that path. What the end of the input
 * looked like is kept in ended, cutBytes, heldMore and heldFrames, and countLeftover turns these
 * into a report. It comes last, because on a pipe or a Y4M input it consumes what remains.
 */
#include "input/sequence_input.h"

#include <sys/stat.h>

#include "base/failure.h"
#include "input/memory_source.h"

// 16-bit samples are read in place as little-endian words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit samples are read as stored");

namespace {

// Reads what precedes the next frame's samples; false at the end.
bool startNextFrame(SequenceInput& input) {
  if (input.ended) return false;
  std::string problem;
  switch (input.format->startFrame(input.source, input.nextFrame, &problem)) {
    case FrameStart::kStarts:
      // Recorded after startFrame has consumed any FRAME line, so that rewindFrame can later tell
      // sample bytes from header bytes.
      input.samplesStart = input.source.offset;
      return true;
    case FrameStart::kEnds:
      input.ended = true;
      return false;
    case FrameStart::kCut:
    case FrameStart::kMalformed:
      failInput(input.source.path, problem);
  }
  return false;
}

void frameCut(SequenceInput& input, size_t got) {
  input.ended = true;
  // For raw input, zero bytes at a frame boundary is the ordinary end. With Y4M a FRAME line has
  // already promised samples, so even zero bytes count as a cut frame.
  if (got == 0 && !input.format->cutFrameIsMalformed) return;
  if (input.format->cutFrameIsMalformed) {
    failInput(input.source.path, "frame " + std::to_string(input.nextFrame) + " is cut short (" +
                                     std::to_string(got) + " of " +
                                     std::to_string(input.layout.frameBytes) + " bytes)");
  }
  input.cutBytes = static_cast<int64_t>(got);
}

}  // namespace

void openSequence(SequenceInput* input, const std::string& path) {
  // Held names win over files of the same name. Returning here leaves drains false, since there is
  // no pipe to empty.
  if (const std::vector<MemorySpan>* spans = heldMemoryInput(path)) {
    openMemorySequence(input, path, spans);
    return;
  }
  openByteSource(&input->source, path);
  uint8_t head[kFormatProbeBytes];
  // Only a look: the bytes stay in the source, and readHeader must still find the signature at the
  // start.
  size_t n = peekBytes(input->source, head, sizeof head);
  // A decoder that failed leaves an empty pipe: say so, not what a raw input lacks.
  if (n == 0 && (input->source.stream || path == "-")) failInput(path, "is empty");
  input->format = &findInputFormat(head, n);
  input->format->readHeader(input->source, &input->header);
  struct stat info;
  // Stays false for a character device, which may have no end for countLeftover to reach.
  input->drains = input->source.stream && fstat(input->source.fd, &info) == 0 &&
                  (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

void closeSequence(SequenceInput* input) { closeByteSource(&input->source); }

void moveSequence(SequenceInput* to, SequenceInput* from) {
  ByteSource source;
  // The member-wise move below also assigns to->source, so the live source waits in a local and is
  // put in last; placed earlier, it would be overwritten.
  moveByteSource(&source, &from->source);
  *to = std::move(*from);
  moveByteSource(&to->source, &source);
}

void takeRawSequence(SequenceInput* input, const FrameLayout& layout) {
  input->format = &kRawFormat;
  input->header = SequenceHeader();
  input->layout = layout;
}

void readInFrameWindows(SequenceInput& input) {
  ByteSource& source = input.source;
  // Window length means nothing for a stream, nor for a file that is neither mapped now nor able
  // to switch to its mapping later.
  if (source.stream || (!source.mapped && !source.choosesPath)) return;
  limitMappedWindows(&source.map, static_cast<size_t>(input.layout.frameBytes));
}

void fitReadingToMetrics(SequenceInput& org, std::vector<SequenceInput>& recs,
                         const std::vector<const Metric*>& metrics) {
  bool wholePlanes = false;
  // One metric of whole planes is enough to shorten the windows of the original and every
  // reconstruction.
  for (const Metric* metric : metrics) wholePlanes = wholePlanes || metric->wholePlanes;
  if (!wholePlanes) return;
  readInFrameWindows(org);
  for (SequenceInput& rec : recs) readInFrameWindows(rec);
}

bool beginFrame(SequenceInput& input) { return startNextFrame(input); }

// Unlike beginFrame, hands kCut and kMalformed back without failing and without setting ended.
// nextFrame stays put too; endFrame advances it.
FrameStart probeFrameStart(SequenceInput& input, std::string* problem) {
  if (input.ended) return FrameStart::kEnds;
  FrameStart start = input.format->startFrame(input.source, input.nextFrame, problem);
  if (start == FrameStart::kEnds) input.ended = true;
  if (start == FrameStart::kStarts) input.samplesStart = input.source.offset;
  return start;
}

bool wholeFrameLeft(const SequenceInput& input) {
  const ByteSource& source = input.source;
  // Measured from the current offset, so whatever precedes the samples must already be taken for
  // the answer to be about samples alone.
  return source.stream ||
         source.size - source.offset >= static_cast<int64_t>(input.layout.frameBytes);
}

void takeRestOfFrame(SequenceInput& input) {
  // The shortfall in what skipBytes passed over is what makes endFrame close the sequence.
  endFrame(input, static_cast<size_t>(skipBytes(input.source, input.layout.frameBytes)));
}

void rewindFrame(SequenceInput& input, int64_t offset) {
  if (!input.source.stream) {
    rewindSource(input.source, offset);
  } else if (input.source.offset > offset) {
    // nextFrame is not advanced: the frame counts as not read, though a stream cannot give its
    // bytes again.
    input.heldMore = true;
    if (input.drains) {
      // Taken on to the frame's end, so that the count of what it holds
      // (countLeftover) starts at a frame's start.
      uint64_t taken = static_cast<uint64_t>(input.source.offset - input.samplesStart);
      // With frames of 152064 bytes and 50000 taken, 102064 remain. If all arrive, one whole frame
      // is held; if only 2064 do, the sequence ends with cutBytes 52064. samplesStart must belong
      // to this frame and no more than frameBytes may be taken, or the unsigned difference wraps.
      uint64_t rest = input.layout.frameBytes - taken;
      uint64_t got = skipBytes(input.source, rest);
      if (got == rest) {
        input.heldFrames = 1;
      } else {
        input.ended = true;
        input.cutBytes = static_cast<int64_t>(taken + got);
      }
    }
  }
}

TakenBytes takeFrameBytes(SequenceInput& input, size_t n, uint8_t* spare) {
  return takeBytes(input.source, n, static_cast<size_t>(bytesPerSample(*input.layout.format)),
                   spare);
}

bool endFrame(SequenceInput& input, size_t got) {
  // got is the total over all pieces of the frame, not the size of the last one.
  if (got < input.layout.frameBytes) {
    frameCut(input, got);
    return false;
  }
  ++input.nextFrame;
  return true;
}

bool skipSequenceFrames(SequenceInput& input, int64_t n) {
  uint64_t frameBytes = input.layout.frameBytes;
  // The flag doubles as the sign that nothing lies between frames, which is what lets a division
  // find frame boundaries.
  if (!input.format->cutFrameIsMalformed && !input.source.stream) {
    // Raw frames in a file: one seek.
    int64_t left = input.source.size - input.source.offset;
    int64_t whole = left > 0 ? left / static_cast<int64_t>(frameBytes) : 0;
    // With 1000 bytes left, frames of 300 and n = 5, whole is 3: nextFrame moves by 3 and cutBytes
    // becomes 100. Comparing before multiplying also keeps n * frameBytes within the bytes of the
    // file.
    if (n > whole) {
      skipBytes(input.source, static_cast<uint64_t>(left > 0 ? left : 0));
      input.nextFrame += whole;
      input.ended = true;
      input.cutBytes = left > 0 ? left % static_cast<int64_t>(frameBytes) : 0;
      return false;
    }
    skipBytes(input.source, static_cast<uint64_t>(n) * frameBytes);
    input.nextFrame += n;
    return true;
  }
  // FRAME lines may differ in length, and a pipe has no known size, so these frames are passed one
  // at a time.
  for (int64_t i = 0; i < n; ++i) {
    if (!startNextFrame(input)) return false;
    uint64_t got = skipBytes(input.source, frameBytes);
    if (got < frameBytes) {
      frameCut(input, static_cast<size_t>(got));
      return false;
    }
    ++input.nextFrame;
  }
  return true;
}

Leftover countLeftover(SequenceInput& input) {
  Leftover left;
  // The end was already seen, and cutBytes holds the part frame if there was one.
  if (input.ended) {
    left.partBytes = input.cutBytes;
    return left;
  }
  ByteSource& source = input.source;
  uint64_t frameBytes = input.layout.frameBytes;
  if (source.stream && input.drains) {
    // A frame that rewindFrame drained is gone from the pipe but still belongs to what was not
    // compared.
    left.wholeFrames = input.heldFrames;
    if (!input.format->cutFrameIsMalformed) {
      uint64_t rest = skipBytes(source, UINT64_MAX);
      left.wholeFrames += static_cast<int64_t>(rest / frameBytes);
      left.partBytes = static_cast<int64_t>(rest % frameBytes);
      return left;
    }
  } else if (source.stream) {
    // Counting would mean reading a device without end: only say whether
    // there is more.
    if (input.heldMore) {
      // Once bytes were taken and given up there is certainly more, so the device need not be read
      // again.
      left.wholeFrames = -1;
      return left;
    }
    uint8_t byte;
    if (peekBytes(source, &byte, 1) == 1) left.wholeFrames = -1;
    return left;
  }
  if (!source.stream && !input.format->cutFrameIsMalformed) {
    int64_t rest = source.size - source.offset;
    if (rest > 0) {
      left.wholeFrames = rest / static_cast<int64_t>(frameBytes);
      left.partBytes = rest % static_cast<int64_t>(frameBytes);
    }
    return left;
  }
  // Held frames shift the index: with nextFrame 10 and one frame held, that one was frame 10 and
  // the next in the pipe is 11.
  for (int64_t index = input.nextFrame + left.wholeFrames;; ++index) {
    int64_t before = source.offset;
    FrameStart start = input.format->startFrame(source, index, &left.problem);
    if (start == FrameStart::kEnds) break;
    if (start != FrameStart::kStarts) {
      // Only the bytes startFrame consumed are counted; nothing after a damaged FRAME line can be
      // divided into frames.
      left.partBytes = source.offset - before;
      break;
    }
    uint64_t got = skipBytes(source, frameBytes);
    if (got < frameBytes) {
      // Counted from before the FRAME line, so the line's own bytes are included.
      left.partBytes = source.offset - before;
      left.problem = "frame " + std::to_string(index) + " is cut short";
      break;
    }
    ++left.wholeFrames;
  }
  return left;
}
