// Raw planar frames back to back, with nothing before or between them: the
// size and sample format come from the command line.
#include "input/input_format.h"

namespace {

bool recognizesRaw(const uint8_t*, size_t) { return true; }

void readRawHeader(ByteSource&, SequenceHeader* header) { header->describesFrames = false; }

FrameStart startRawFrame(ByteSource&, int64_t, std::string*) { return FrameStart::kStarts; }

}  // namespace

const InputFormat kRawFormat = {"raw", recognizesRaw, readRawHeader, startRawFrame, false};
