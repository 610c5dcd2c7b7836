#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MemorySpan;

// A regular file read through a read-only mapping, one window at a time.
// Windows start at multiples of 2 MiB of the file and span multiples of
// 2 MiB, so that a 2 MiB page-cache folio maps with one page-table entry; a
// new window replaces the old one (unmapped) once the reader has passed it,
// so the resident size stays bounded whatever the file's size.
struct MappedFile {
  int fd = -1;                      // not owned
  int64_t size = 0;                 // bytes when opened: nothing past it is read
  const uint8_t* window = nullptr;  // the current window, or nullptr
  int64_t windowStart = 0;          // file offset of window[0]
  size_t windowBytes = 0;
  int faultSlot = -1;  // its entry for the SIGBUS handler
  // Length of a window unless one request needs more; 0: the build's
  // (16 MiB). Mapped pages count in the resident size while mapped, so a run
  // whose metrics are bound by their arithmetic maps only about a frame.
  size_t windowTarget = 0;
  // An input in the caller's memory instead of a file (input/memory_source.h):
  // its spans, in order, are the bytes; nothing is mapped or unmapped.
  const std::vector<MemorySpan>* spans = nullptr;
  size_t spanHint = 0;  // the span of the last request, and where it starts
  int64_t spanHintStart = 0;
  std::vector<uint8_t> gathered;  // a request across spans, copied
};

// Granule of window offsets and lengths.
constexpr size_t kMapGranule = size_t{2} << 20;

// Whether this build maps its inputs: yes, unless the executable links
// map_disabled.cpp (-DYUVPSNR_MAP=OFF, and the test build's second
// executable, so that the suites also run over the read(2) path).
bool mappingEnabled();

// Prepares fd (a regular file of size bytes) for mapped reading and maps its
// first window. False when mapping is disabled or fails: read it with read(2).
bool openMappedFile(MappedFile* file, int fd, int64_t size);
// Unmaps the window; harmless when nothing is mapped.
void closeMappedFile(MappedFile* file);
// Unmaps the window but keeps the file ready for mapping: the next
// mappedBytes maps a new one. For a file read with read(2) for a while.
void releaseMappedWindow(MappedFile* file);
// From now on windows of about bytes (whole 2 MiB granules, enough for any
// request of bytes wherever it starts) instead of the build's length; a
// larger window mapped already is given back now.
void limitMappedWindows(MappedFile* file, size_t bytes);

// Bytes [offset, offset + n) of the file, which must lie within its size, in
// one window: the current one, or a new one starting at the 2 MiB boundary at
// or before offset (consecutive windows overlap, so no request straddles
// two). nullptr when the new window cannot be mapped; the old one is then
// gone as well, and the caller reads the rest with read(2).
const uint8_t* mappedBytes(MappedFile* file, int64_t offset, size_t n);

// How the page cache holds a stretch of a mapped file, as the page faults of
// touching it show (probeFolios).
enum class FolioSize {
  kUnknown,  // not told: too short, not all in the cache, or cut meanwhile
  kSmall,    // mostly pages of under 64 KiB (a file written in small pieces)
  kLarge,
};

// Classifies the folios of the half MiB at the 2 MiB boundary at or after
// offset by the minor faults (RUSAGE_THREAD) of touching one page in every
// 64 KiB of it through two mappings of its own: 2 MiB-aligned (a 2 MiB folio
// maps at the first touch, 256 KiB ones at one touch in four), then, when
// nearly every touch faulted, shifted by 32 KiB against the file's 64 KiB
// grid (the kernel maps a large folio whole, so 64 KiB folios then fault at
// every other touch, while 4 to 32 KiB folios still fault at every one, the
// fault-around reach of 64 KiB covering none of the next). A few hundred
// microseconds at most; the window is left as it is. *wide, when given, is
// set to whether the aligned touches faulted at most once in four: folios of
// 256 KiB and more, which a mapping reads at its fastest.
FolioSize probeFolios(MappedFile* file, int64_t offset, bool* wide = nullptr);

// The decision from the probe's counts (touches each): small when both
// mappings faulted at three quarters of the touches or more; unknown when a
// count is missing (negative).
FolioSize classifyFolioFaults(int alignedFaults, int shiftedFaults, int touches);
