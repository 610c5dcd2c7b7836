#pragma once

#include <cstdint>
#include <cstdio>

// Opens path for binary reading; nullptr when it cannot be opened. Never
// blocks on a FIFO that has no writer.
FILE* openInputFile(const char* path);

// Size in bytes of an input that must be a regular file; ends the run with an
// error naming the input (for instance "original file") otherwise.
int64_t inputFileSize(FILE* file, const char* inputName);

// Whether the file's first bytes are a Y4M signature ("YUV4MPEG2 "); the
// stream's position is not moved.
bool startsAsY4m(FILE* file);
