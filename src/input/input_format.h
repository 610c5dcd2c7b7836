#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/byte_source.h"
#include "measure/pixel_format.h"

// What a sequence header says (or, for raw input, nothing).
struct SequenceHeader {
  bool describesFrames = false;  // the header gives size and format
  const PixelFormat* format = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  double fps = 0;  // 0 when not known
};

enum class FrameStart {
  kStarts,     // the frame's samples come next
  kEnds,       // the sequence ended cleanly before this frame
  kCut,        // the input ended inside what comes before the samples
  kMalformed,  // what comes before the samples is not what the format says
};

// One input layout: raw planes, Y4M, ... Each is a plain record in the table
// kInputFormats; the first whose recognizes() accepts the input's first bytes
// reads it.
struct InputFormat {
  const char* name;
  // Accepts the first bytes of an input (fewer when the input is shorter).
  bool (*recognizes)(const uint8_t* head, size_t n);
  // Reads what precedes the first frame; a header that cannot be read ends the
  // run naming the file.
  void (*readHeader)(ByteSource& source, SequenceHeader* header);
  // Reads what precedes frame `index`'s samples; *problem says what is wrong
  // for kCut and kMalformed.
  FrameStart (*startFrame)(ByteSource& source, int64_t index, std::string* problem);
  // Whether a frame whose samples end early breaks the format (Y4M) rather
  // than merely ending the sequence (raw).
  bool cutFrameIsMalformed;
};

extern const InputFormat kRawFormat;
extern const InputFormat kY4mFormat;

// Bytes recognizes() is shown.
constexpr size_t kFormatProbeBytes = 16;

// The format that reads an input starting with head; raw when no other does.
const InputFormat& findInputFormat(const uint8_t* head, size_t n);
