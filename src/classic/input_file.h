#pragma once

#include <cstdint>
#include <cstdio>

#include "classic/yuv_frame.h"
#include "input/mapped_file.h"

// Opens path for binary reading; nullptr when it cannot be opened. Never
// blocks on a FIFO that has no writer.
FILE* openInputFile(const char* path);

// Size in bytes of an input that must be a regular file; ends the run with an
// error naming the input (for instance "original file") otherwise.
int64_t inputFileSize(FILE* file, const char* inputName);

// Whether the file's first bytes are a Y4M signature ("YUV4MPEG2 "); the
// stream's position is not moved.
bool startsAsY4m(FILE* file);

// Where the run is in one input, and its mapping when it has one: frames are
// then borrowed from the mapping, else read with fread into the frame's own
// buffers.
struct InputMapping {
  MappedFile file;
  bool mapped = false;
  int64_t position = 0;  // bytes from the start: the next frame's offset
  int64_t size = 0;      // bytes when the run began
};

// Maps the input when it can; a file that cannot be mapped is read instead.
void mapInputFile(InputMapping* input, FILE* file, int64_t size);
void unmapInputFile(InputMapping* input);

// Moves the input forward by frames frames; a distance past the end stops at
// the end, so that the next read fails as it would there.
void skipInputFrames(InputMapping* input, FILE* file, int64_t frames, int64_t frameBytes);

// Takes the next frame: true when it is borrowed from the mapping into
// frame's planes; false when the caller must read its frameBytes from file,
// which stands at its start. A file that ends inside it ends the run with the
// read error.
bool viewInputFrame(InputMapping* input, FILE* file, YuvFrame* frame, int64_t frameBytes);

// Whether the file now holds fewer bytes than the run has read from it: a cut
// by another process that a mapping may have read as zeros.
bool inputWasCut(const InputMapping& input, FILE* file);
