// Reads files by one strategy as the tool reads a pair: a piece of each in
// turn, the pieces' sum of squared errors formed by the tool's kernel while
// they are in cache; prints the wall and CPU time and the page faults.
// bench/cache_states.py runs it on files in each state the page cache can
// hold them in.
//   read_strategies STRATEGY FILE...
//     map            16 MiB windows at 2 MiB-aligned offsets and addresses,
//                    each unmapped once passed, 128 KiB pieces (the tool's)
//     map-late       the same, every window unmapped only at the end
//     populate:SPAN  the windows, each SPAN of them made present by
//                    MADV_POPULATE_READ before its pieces are used
//     read:PIECE     read(2) into page-aligned buffers of PIECE bytes
//     copy:PIECE     the same reads, nothing measured (what cat does)
//     sse:PIECE      no reads: the kernel over buffers of PIECE bytes as
//                    often as the reads would fill them (what measuring adds)
//     huge:read:PIECE, huge:copy:PIECE
//                    the same with every input's buffer in one region of
//                    2 MiB pages (MADV_HUGEPAGE)
//     probe          how probeFolios classifies each 2 MiB of each file
// SPAN and PIECE in bytes, or with a suffix k or m.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "input/mapped_file.h"
#include "measure/kernels.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace {

constexpr size_t kGranule = size_t{2} << 20;
constexpr size_t kWindow = size_t{16} << 20;
constexpr size_t kMapPiece = size_t{128} << 10;

struct Input {
  int fd = -1;
  size_t size = 0;
  size_t offset = 0;
  // Mapped strategies: the current window.
  const uint8_t* window = nullptr;
  size_t windowStart = 0, windowBytes = 0;
  size_t populatedTo = 0;                      // file offset up to which the window is populated
  std::vector<std::pair<void*, size_t>> late;  // windows left for the end
  uint8_t* buffer = nullptr;                   // read strategies
};

size_t parseBytes(const char* text) {
  char* end = nullptr;
  size_t n = std::strtoull(text, &end, 10);
  if (*end == 'k') n <<= 10;
  if (*end == 'm') n <<= 20;
  return n;
}

double seconds(const timespec& a, const timespec& b) {
  return (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
}

double cpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

const uint8_t* mapAligned(int fd, size_t offset, size_t bytes) {
  void* area = mmap(nullptr, bytes + kGranule, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  uintptr_t aligned = (start + kGranule - 1) / kGranule * kGranule;
  void* mapped = mmap(reinterpret_cast<void*>(aligned), bytes, PROT_READ, MAP_SHARED | MAP_FIXED,
                      fd, static_cast<off_t>(offset));
  if (aligned > start) munmap(area, aligned - start);
  if (start + kGranule > aligned)
    munmap(reinterpret_cast<void*>(aligned + bytes), start + kGranule - aligned);
  return mapped == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(mapped);
}

// The next n bytes of a mapped input (n within a granule, as the tool's bands).
const uint8_t* mappedPiece(Input& in, size_t n, bool late, size_t populate) {
  if (!in.window || in.offset + n > in.windowStart + in.windowBytes) {
    if (in.window) {
      if (late) {
        in.late.emplace_back(const_cast<uint8_t*>(in.window), in.windowBytes);
      } else {
        munmap(const_cast<uint8_t*>(in.window), in.windowBytes);
      }
    }
    in.windowStart = in.offset / kGranule * kGranule;
    size_t rest = (in.size - in.windowStart + kGranule - 1) / kGranule * kGranule;
    in.windowBytes = rest < kWindow ? rest : kWindow;
    in.window = mapAligned(in.fd, in.windowStart, in.windowBytes);
    in.populatedTo = in.windowStart;
    if (!in.window) std::exit(3);
  }
  while (populate > 0 && in.populatedTo < in.offset + n &&
         in.populatedTo < in.windowStart + in.windowBytes) {
    size_t end = in.windowStart + in.windowBytes;
    size_t span = end - in.populatedTo < populate ? end - in.populatedTo : populate;
    if (in.populatedTo + span > in.size) span = (in.size - in.populatedTo + 4095) / 4096 * 4096;
    madvise(const_cast<uint8_t*>(in.window) + (in.populatedTo - in.windowStart), span,
            MADV_POPULATE_READ);
    in.populatedTo += span;
  }
  return in.window + (in.offset - in.windowStart);
}

// The probe at every 2 MiB of the file: one letter each (s small, l large,
// u unknown), and the time the probes took.
void probe(const char* path, int fd, size_t size) {
  MappedFile file;
  if (!openMappedFile(&file, fd, static_cast<int64_t>(size))) return;
  std::string letters;
  int counts[3] = {0, 0, 0};
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (size_t at = 0; at < size; at += kGranule) {
    FolioSize folios = probeFolios(&file, static_cast<int64_t>(at));
    letters += "usl"[static_cast<int>(folios)];
    ++counts[static_cast<int>(folios)];
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  std::printf("%s: %d small, %d large, %d unknown (%.0f us each)\n  %s\n", path, counts[1],
              counts[2], counts[0], seconds(t0, t1) * 1e6 / static_cast<double>(letters.size()),
              letters.c_str());
  closeMappedFile(&file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: read_strategies map|map-late|populate:SPAN|[huge:]read:PIECE|[huge:]copy:PIECE|"
        "sse:PIECE|probe "
        "FILE...\n");
    return 2;
  }
  std::string how = argv[1];
  std::vector<Input> inputs(static_cast<size_t>(argc - 2));
  for (size_t i = 0; i < inputs.size(); ++i) {
    struct stat info;
    inputs[i].fd = open(argv[i + 2], O_RDONLY);
    if (inputs[i].fd < 0 || fstat(inputs[i].fd, &info) != 0) return 2;
    inputs[i].size = static_cast<size_t>(info.st_size);
  }
  if (how == "probe") {
    for (size_t i = 0; i < inputs.size(); ++i) probe(argv[i + 2], inputs[i].fd, inputs[i].size);
    return 0;
  }
  // huge:read:PIECE, huge:copy:PIECE: the buffers of all inputs in one
  // region of 2 MiB pages (MADV_HUGEPAGE) instead of separate 4 KiB pages.
  bool huge = how.rfind("huge:", 0) == 0;
  if (huge) how = how.substr(5);
  bool copyOnly = how.rfind("copy:", 0) == 0;
  bool sseOnly = how.rfind("sse:", 0) == 0;
  bool reading = how.rfind("read:", 0) == 0 || copyOnly || sseOnly;
  bool late = how == "map-late";
  size_t populate = how.rfind("populate:", 0) == 0 ? parseBytes(how.c_str() + 9) : 0;
  if (!reading && !late && how != "map" && populate == 0) return 2;
  size_t piece = reading ? parseBytes(how.c_str() + how.find(':') + 1) : kMapPiece;
  if (piece == 0) return 2;
  const size_t bufferBytes = (piece + 4095) / 4096 * 4096;
  uint8_t* region = nullptr;
  if (reading && huge) {
    size_t total = (bufferBytes * inputs.size() + kGranule - 1) / kGranule * kGranule;
    region = static_cast<uint8_t*>(std::aligned_alloc(kGranule, total));
    if (!region) return 3;
    madvise(region, total, MADV_HUGEPAGE);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& in = inputs[i];
    if (reading) {
      in.buffer = region ? region + i * bufferBytes
                         : static_cast<uint8_t*>(std::aligned_alloc(4096, bufferBytes));
      std::memset(in.buffer, 0, piece);
    }
  }
  SumSquaredErrorsFn<uint8_t> sse = initKernels<uint8_t>(cpuFlags()).sumSquaredErrors;
  rusage u0, u1;
  timespec t0, t1;
  getrusage(RUSAGE_SELF, &u0);
  clock_gettime(CLOCK_MONOTONIC, &t0);
  uint64_t sum = 0;
  for (;;) {
    std::vector<const uint8_t*> pieces;
    size_t n = piece;
    for (Input& in : inputs) {
      size_t left = in.size - in.offset;
      if (left < n) n = left;
    }
    if (n == 0) break;
    for (Input& in : inputs) {
      if (sseOnly) {
        pieces.push_back(in.buffer);
      } else if (reading) {
        size_t got = 0;
        while (got < n) {
          ssize_t r = read(in.fd, in.buffer + got, n - got);
          if (r <= 0) return 3;
          got += static_cast<size_t>(r);
        }
        pieces.push_back(in.buffer);
      } else {
        pieces.push_back(mappedPiece(in, n, late, populate));
      }
      in.offset += n;
    }
    uint32_t bits = 0;
    if (copyOnly) continue;
    for (size_t i = 1; i < pieces.size(); ++i) {
      sum += sse(pieces[0], static_cast<ptrdiff_t>(n), pieces[i], static_cast<ptrdiff_t>(n),
                 static_cast<int32_t>(n), 1, &bits);
    }
    if (pieces.size() == 1) {
      sum += sse(pieces[0], static_cast<ptrdiff_t>(n), pieces[0], static_cast<ptrdiff_t>(n),
                 static_cast<int32_t>(n), 1, &bits);
    }
    sum += bits;
  }
  for (Input& in : inputs) {
    for (auto& w : in.late) munmap(w.first, w.second);
    if (in.window) munmap(const_cast<uint8_t*>(in.window), in.windowBytes);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  getrusage(RUSAGE_SELF, &u1);
  std::printf("%s wall=%.4f cpu=%.4f minflt=%ld sum=%llu\n", how.c_str(), seconds(t0, t1),
              cpuSeconds(u1) - cpuSeconds(u0), u1.ru_minflt - u0.ru_minflt,
              static_cast<unsigned long long>(sum));
  return 0;
}
