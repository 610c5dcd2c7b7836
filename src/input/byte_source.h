#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the bytes of one input arrive, apart from how they are laid out: a
// regular file (sized, seekable) or a stream (a pipe, FIFO, character device
// or standard input, read in order until its end).
struct ByteSource {
  std::string path;  // as given; "-" is standard input
  int fd = -1;
  bool stream = false;
  int64_t size = -1;   // bytes of a regular file from start to its end when it was opened
  int64_t start = 0;   // where a regular file stood when opened: standard input may be
                       // partly read already, and the input begins there
  int64_t offset = 0;  // bytes taken so far, from start
  // Bytes read ahead while looking at headers, taken before any new read.
  std::vector<uint8_t> ahead;
  size_t aheadStart = 0;
};

// Opens path ("-": standard input); a failure ends the run naming the file.
void openByteSource(ByteSource* source, const std::string& path);
void closeByteSource(ByteSource* source);

// Takes up to n bytes into dst; fewer only at the end of the input.
size_t readBytes(ByteSource& source, void* dst, size_t n);
// Copies up to n of the next bytes into dst without taking them.
size_t peekBytes(ByteSource& source, void* dst, size_t n);
// Takes one line ending in '\n' of at most maxBytes bytes (the '\n' not kept).
// False when the input ends or maxBytes pass before a '\n'; *line then holds
// what was taken.
bool readLine(ByteSource& source, std::string* line, size_t maxBytes);
// Passes over n bytes (seeking where it can); returns how many there were.
uint64_t skipBytes(ByteSource& source, uint64_t n);
