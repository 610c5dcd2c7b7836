#include "input/mapped_file.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "input/bus_fault.h"
#include "input/memory_source.h"

namespace {

// Length of a window unless one request needs more; the build sets it
// (YUVPSNR_MAP_WINDOW_MIB) so that bench/ can measure others.
constexpr size_t kMapWindowBytes = size_t{YUVPSNR_MAP_WINDOW_MIB} << 20;

size_t roundUp(size_t n, size_t granule) { return (n + granule - 1) / granule * granule; }

void unmapWindow(MappedFile* file) {
  if (!file->window) return;
  setFaultWindow(file->faultSlot, nullptr, 0);
  // The page-table entries go first, under the mapping lock held for
  // reading: munmap holds it for writing, and with threads that read frames
  // of their own, every other thread's faults and windows would wait for
  // the teardown of 16 MiB of 4 KiB entries.
  madvise(const_cast<uint8_t*>(file->window), file->windowBytes, MADV_DONTNEED);
  munmap(const_cast<uint8_t*>(file->window), file->windowBytes);
  file->window = nullptr;
  file->windowBytes = 0;
}

// Maps bytes bytes of the file from offset (a multiple of kMapGranule) at an
// address that is a multiple of kMapGranule too: a 2 MiB folio can then be
// mapped whole. The address range is reserved with room to spare, the file
// mapped over its aligned part and the rest given back.
const uint8_t* mapAligned(int fd, int64_t offset, size_t bytes) {
  size_t reserved = bytes + kMapGranule;
  void* area =
      mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  uintptr_t aligned = roundUp(start, kMapGranule);
  void* mapped = mmap(reinterpret_cast<void*>(aligned), bytes, PROT_READ, MAP_SHARED | MAP_FIXED,
                      fd, static_cast<off_t>(offset));
  if (mapped == MAP_FAILED) {
    munmap(area, reserved);
    return nullptr;
  }
  if (aligned > start) munmap(area, aligned - start);
  uintptr_t end = aligned + bytes, reservedEnd = start + reserved;
  if (reservedEnd > end) munmap(reinterpret_cast<void*>(end), reservedEnd - end);
  return static_cast<const uint8_t*>(mapped);
}

bool mapWindow(MappedFile* file, int64_t offset, size_t n) {
  unmapWindow(file);
  int64_t start = offset / static_cast<int64_t>(kMapGranule) * static_cast<int64_t>(kMapGranule);
  size_t needed = static_cast<size_t>(offset - start) + n;
  const size_t target = file->windowTarget > 0 ? file->windowTarget : kMapWindowBytes;
  size_t bytes = roundUp(needed > target ? needed : target, kMapGranule);
  // Nothing past the file's end: the last window is shorter.
  size_t rest = roundUp(static_cast<size_t>(file->size - start), kMapGranule);
  if (bytes > rest) bytes = rest;
  const uint8_t* window = mapAligned(file->fd, start, bytes);
  if (!window) return false;
#ifdef YUVPSNR_MAP_ADVICE
  madvise(const_cast<uint8_t*>(window), bytes, YUVPSNR_MAP_ADVICE);
#endif
  file->window = window;
  file->windowStart = start;
  file->windowBytes = bytes;
  setFaultWindow(file->faultSlot, window, bytes);
  return true;
}

// The probe: one touch per fault-around reach, 48 KiB into it (in the second
// half of a 64 KiB folio, so that with the 32 KiB shift the fault-around
// reach starts in that folio and ends in the next).
constexpr size_t kProbeStride = size_t{64} << 10;
constexpr int kProbeTouches = 8;
constexpr size_t kProbeTouchAt = size_t{48} << 10;
constexpr size_t kProbeShift = size_t{32} << 10;

struct ProbeTouches {
  const volatile uint8_t* first;
  unsigned sum;
};

// Not instrumented: a sanitizer's check of each address would fault its own
// shadow pages in and be counted with the touches.
__attribute__((no_sanitize("address"))) void touchProbe(void* context) {
  ProbeTouches* t = static_cast<ProbeTouches*>(context);
  for (int i = 0; i < kProbeTouches; ++i) t->sum += t->first[kProbeTouchAt + i * kProbeStride];
}

void threadFaults(long* minor, long* major) {
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  *minor = usage.ru_minflt;
  *major = usage.ru_majflt;
}

// Minor faults of the probe's touches through a mapping of bytes bytes of
// the file from start placed shift bytes past a 2 MiB-aligned address; -1
// when it could not be mapped, a page had to come from the disk, or the file
// turned out cut (the run then finds the cut where it reads).
int probeFaults(MappedFile* file, int64_t start, size_t bytes, size_t shift) {
  size_t reserved = bytes + shift + kMapGranule;
  void* area =
      mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return -1;
  uintptr_t at = roundUp(reinterpret_cast<uintptr_t>(area), kMapGranule) + shift;
  void* mapped = mmap(reinterpret_cast<void*>(at), bytes, PROT_READ, MAP_SHARED | MAP_FIXED,
                      file->fd, static_cast<off_t>(start));
  int faults = -1;
  if (mapped != MAP_FAILED) {
    setFaultWindow(file->faultSlot, mapped, bytes);
    ProbeTouches touches = {static_cast<const volatile uint8_t*>(mapped), 0};
    long minor0, major0, minor1, major1;
    threadFaults(&minor0, &major0);
    bool faulted = guardedAccess(touchProbe, &touches) >= 0;
    threadFaults(&minor1, &major1);
    setFaultWindow(file->faultSlot, file->window, file->windowBytes);
    if (!faulted && major1 == major0) faults = static_cast<int>(minor1 - minor0);
  }
  munmap(area, reserved);
  return faults;
}

}  // namespace

FolioSize classifyFolioFaults(int alignedFaults, int shiftedFaults, int touches) {
  if (alignedFaults < 0) return FolioSize::kUnknown;
  if (alignedFaults * 4 < touches * 3) return FolioSize::kLarge;
  if (shiftedFaults < 0) return FolioSize::kUnknown;
  return shiftedFaults * 4 < touches * 3 ? FolioSize::kLarge : FolioSize::kSmall;
}

FolioSize probeFolios(MappedFile* file, int64_t offset, bool* wide) {
  if (wide) *wide = false;
  if (file->spans || file->fd < 0 || file->faultSlot < 0) return FolioSize::kUnknown;
  const int64_t granule = static_cast<int64_t>(kMapGranule);
  int64_t start = (offset + granule - 1) / granule * granule;
  const int64_t span = static_cast<int64_t>(kProbeTouchAt + kProbeTouches * kProbeStride);
  if (start + span > file->size) return FolioSize::kUnknown;
  // Pages past the end are not mapped: the kernel maps no folio whole across it.
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t bytes = roundUp(static_cast<size_t>(std::min<int64_t>(granule, file->size - start)), page);
  int aligned = probeFaults(file, start, bytes, 0);
  if (wide) *wide = aligned >= 0 && aligned * 4 <= kProbeTouches;
  // Few faults aligned: large folios, no need to look closer.
  if (aligned < 0 || aligned * 4 < kProbeTouches * 3) {
    return classifyFolioFaults(aligned, -1, kProbeTouches);
  }
  int shifted = probeFaults(file, start, static_cast<size_t>(span), kProbeShift);
  return classifyFolioFaults(aligned, shifted, kProbeTouches);
}

// Weak: map_disabled.cpp, linked into an executable, takes its place.
__attribute__((weak)) bool mappingEnabled() { return true; }

bool openMappedFile(MappedFile* file, int fd, int64_t size) {
  if (!mappingEnabled() || size <= 0) return false;
  file->fd = fd;
  file->size = size;
  file->faultSlot = claimFaultSlot();
  if (!mapWindow(file, 0, 1)) {
    closeMappedFile(file);
    return false;
  }
  return true;
}

void releaseMappedWindow(MappedFile* file) {
  if (!file->spans) unmapWindow(file);
}

void limitMappedWindows(MappedFile* file, size_t bytes) {
  if (file->spans) return;
  // A request of bytes starts at most a granule past its window's start.
  file->windowTarget = std::min(roundUp(bytes, kMapGranule) + kMapGranule, kMapWindowBytes);
  if (file->windowBytes > file->windowTarget) unmapWindow(file);
}

void closeMappedFile(MappedFile* file) {
  if (file->spans) {
    file->spans = nullptr;
    return;
  }
  unmapWindow(file);
  releaseFaultSlot(file->faultSlot);
  file->faultSlot = -1;
  file->fd = -1;
}

const uint8_t* mappedBytes(MappedFile* file, int64_t offset, size_t n) {
  if (file->spans) return memorySpanBytes(file, offset, n);
  if (file->window && offset >= file->windowStart &&
      static_cast<size_t>(offset - file->windowStart) + n <= file->windowBytes) {
    return file->window + (offset - file->windowStart);
  }
  if (!mapWindow(file, offset, n)) return nullptr;
  return file->window + (offset - file->windowStart);
}
