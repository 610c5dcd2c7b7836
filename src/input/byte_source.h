#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/mapped_file.h"

// How the bytes of one input arrive, apart from how they are laid out: a
// regular file (sized, seekable; read through a mapping when it can be
// mapped, unless the page cache holds it in small folios) or a stream (a
// pipe, FIFO, character device or standard input, read in order until its
// end).
//
// Two modes, one per command line: the long line's (failures name the file,
// base/failure.h) and the classic one's, which opens without failing (the
// classic front end refuses what it cannot open in its own order), reads only
// regular files, and ends every failed read, cut file or fault the classic
// way ("ERROR: while reading from input file!", base/classic_failure.h).
struct ByteSource {
  std::string path;  // as given; "-" is standard input
  bool classic = false;
  int fd = -1;
  bool stream = false;
  int64_t size = -1;    // bytes of a regular file from start to its end when it was opened;
                        // nothing past it is read
  int64_t start = 0;    // where a regular file stood when opened: standard input may be
                        // partly read already, and the input begins there
  int64_t offset = 0;   // bytes taken so far, from start
  bool mapped = false;  // a regular file read through map
  MappedFile map;
  // A file that could be mapped is read through the mapping or with read(2),
  // whichever costs less for how the page cache holds it, looked at as the
  // run goes (see takeBytes): map stays ready while it is read.
  bool choosesPath = false;
  int64_t nextPathCheck = 0;      // offset of the next look
  int64_t pathCheckInterval = 0;  // bytes from one look to the next
  // The last look found folios of 256 KiB and more (probeFolios' wide):
  // a mapping reads them at its fastest, at about 0.6 times cat's time.
  bool wideFolios = false;
  // Bytes read ahead while looking at headers, taken before any new read.
  std::vector<uint8_t> ahead;
  size_t aheadStart = 0;
  // A regular file read with read(2) is read in pieces of 1 MiB into this
  // page-aligned buffer (owned), and takeBytes hands out its bands from
  // there: bytes [pieceAt, pieceEnd) come next. Never at once with the
  // look-ahead's bytes.
  uint8_t* piece = nullptr;
  size_t pieceAt = 0;
  size_t pieceEnd = 0;
};

// Opens path ("-": standard input); a failure ends the run naming the file.
void openByteSource(ByteSource* source, const std::string& path);
// The classic mode: false when path cannot be opened. A FIFO without a
// writer does not block; anything but a regular file is opened as a stream,
// for the front end to refuse.
bool openClassicByteSource(ByteSource* source, const std::string& path);
void closeByteSource(ByteSource* source);
// Moves an open source to another record, its failure cleanup with it (the
// cleanup knows the record by its address).
void moveByteSource(ByteSource* to, ByteSource* from);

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

// Up to n of the next bytes, taken, where the caller can read them: in the
// mapping when the file is mapped and the address is a multiple of
// alignment, else copied or read into spare (n bytes, aligned). The pointer
// stays good until the next call on this source. Fewer bytes only at the end.
// A file held in small page-cache folios (as small writes leave it) costs a
// mapping a fault per 64 KiB and a costly unmap: it is read with read(2)
// instead, for as long as the probe (probeFolios) at every look finds it so.
struct TakenBytes {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
};
TakenBytes takeBytes(ByteSource& source, size_t n, size_t alignment, uint8_t* spare);

// A second reader of the file leader reads (a worker thread's) takes the
// way leader takes now, mapping or read(2), and looks no further: leader
// has looked at how the page cache holds the file, on its own thread, and
// looks on as the run passes the places it looks at (a look costs a few
// hundred microseconds where the folios are small). Not while both ways are
// taken by turns (alternatingReadPathBytes), which goes by the offset.
void followReadPath(ByteSource& source, const ByteSource& leader);

// Moves a regular file back to offset (at most where it is), as if the bytes
// after it had not been taken.
void rewindSource(ByteSource& source, int64_t offset);

// Ends the run naming the file (in its mode's dialect): it shrank below its
// size at the start, so another process cut it while it was read.
[[noreturn]] void failCutDuringRun(const ByteSource& source);
// Ends the run that way when a regular file now holds fewer bytes than when
// it was opened; one fstat. A mapping reads a cut inside its last page as
// zeros without any fault: this is what catches it.
void checkNotCut(const ByteSource& source);
// Whether a regular file still holds every byte taken from it so far (one
// fstat; a stream: true). Checked before a frame's line is written, so that
// no figure is printed from the zeros a mapping reads past a cut.
bool stillHoldsTaken(const ByteSource& source);

// Weak: 0. A test executable links read_paths_alternating.cpp, which gives a
// number of bytes: a file that could be mapped then takes the mapping and
// read(2) in turn, whatever the probe says: bytes [0, n) mapped, [n, 2n)
// read, and so on (a request takes the way of the stretch it starts in).
int64_t alternatingReadPathBytes();
