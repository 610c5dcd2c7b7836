// Reads a file once by one strategy and adds up its bytes, as a measure
// would touch them, then prints the wall and CPU time and the page faults
// the read cost. bench/cache_states.sh runs it on files in each state the
// page cache can hold them in.
//   read_strategies FILE map|populate|map64|read|pread256k
//     map        16 MiB windows, faulted in by the loop that reads them
//     populate   16 MiB windows, each made present by MADV_POPULATE_READ first
//     map64      64 MiB windows, faulted in
//     read       read(2) into a 1 MiB buffer
//     read256k   read(2) into a 256 KiB buffer (a quarter of a 1 MiB L2)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace {

// Eight bytes at a time: as fast as the memory, like a measuring kernel.
uint64_t sumBytes(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    sum += word;
  }
  for (; i < n; ++i) sum += p[i];
  return sum;
}

double seconds(const timespec& a, const timespec& b) {
  return (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
}

double cpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

uint64_t readMapped(int fd, int64_t size, size_t window, bool populate) {
  uint64_t sum = 0;
  for (int64_t at = 0; at < size; at += static_cast<int64_t>(window)) {
    size_t bytes =
        static_cast<size_t>(size - at) < window ? static_cast<size_t>(size - at) : window;
    void* p = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, at);
    if (p == MAP_FAILED) return 0;
    if (populate) madvise(p, bytes, MADV_POPULATE_READ);
    sum += sumBytes(static_cast<const uint8_t*>(p), bytes);
    munmap(p, bytes);
  }
  return sum;
}

uint64_t readPieces(int fd, size_t piece) {
  std::vector<uint8_t> buffer(piece);
  uint64_t sum = 0;
  for (;;) {
    ssize_t got = read(fd, buffer.data(), piece);
    if (got <= 0) break;
    sum += sumBytes(buffer.data(), static_cast<size_t>(got));
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_strategies FILE map|populate|map64|read|read256k\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 2;
  const char* how = argv[2];
  rusage u0, u1;
  timespec t0, t1;
  getrusage(RUSAGE_SELF, &u0);
  clock_gettime(CLOCK_MONOTONIC, &t0);
  uint64_t sum = 0;
  if (std::strcmp(how, "map") == 0) {
    sum = readMapped(fd, info.st_size, size_t{16} << 20, false);
  } else if (std::strcmp(how, "populate") == 0) {
    sum = readMapped(fd, info.st_size, size_t{16} << 20, true);
  } else if (std::strcmp(how, "map64") == 0) {
    sum = readMapped(fd, info.st_size, size_t{64} << 20, false);
  } else if (std::strcmp(how, "read") == 0) {
    sum = readPieces(fd, size_t{1} << 20);
  } else if (std::strcmp(how, "read256k") == 0) {
    sum = readPieces(fd, size_t{256} << 10);
  } else {
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  getrusage(RUSAGE_SELF, &u1);
  std::printf("%s wall=%.4f cpu=%.4f minflt=%ld sum=%llu\n", how, seconds(t0, t1),
              cpuSeconds(u1) - cpuSeconds(u0), u1.ru_minflt - u0.ru_minflt,
              static_cast<unsigned long long>(sum));
  return 0;
}
