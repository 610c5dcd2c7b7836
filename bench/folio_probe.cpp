// Maps a file whole at a 2 MiB-aligned address, optionally with madvise
// advice, reads one byte of every page and prints how much of the mapping the
// kernel mapped with 2 MiB entries (FilePmdMapped of /proc/self/smaps) and
// the time the touching took: the share of the file's page cache that sits
// in 2 MiB folios, and what that costs or saves a mapped read.
//   folio_probe FILE [none|hugepage|sequential|willneed]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* advice = argc > 2 ? argv[2] : "none";
  int fd = open(argv[1], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 2;
  const size_t granule = size_t{2} << 20;
  size_t bytes = (static_cast<size_t>(info.st_size) + granule - 1) / granule * granule;
  void* area = mmap(nullptr, bytes + granule, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(area) + granule - 1) / granule * granule;
  auto* data = static_cast<const volatile uint8_t*>(
      mmap(reinterpret_cast<void*>(aligned), bytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0));
  if (data == MAP_FAILED) return 2;
  void* start = const_cast<uint8_t*>(data);
  if (std::strcmp(advice, "hugepage") == 0) madvise(start, bytes, MADV_HUGEPAGE);
  if (std::strcmp(advice, "sequential") == 0) madvise(start, bytes, MADV_SEQUENTIAL);
  if (std::strcmp(advice, "willneed") == 0) madvise(start, bytes, MADV_WILLNEED);
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  unsigned sum = 0;
  for (off_t at = 0; at < info.st_size; at += 4096) sum += data[at];
  clock_gettime(CLOCK_MONOTONIC, &t1);
  // The mapping's own entry in smaps.
  char head[32];
  std::snprintf(head, sizeof head, "%lx-", static_cast<unsigned long>(aligned));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  long rss = 0, pmd = 0;
  while (std::getline(smaps, line)) {
    if (line.find('-') != std::string::npos && line.find(':') > 12 && !line.empty() &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      inside = line.rfind(head, 0) == 0;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("Rss:", 0) == 0) rss = std::stol(line.substr(4));
    if (line.rfind("FilePmdMapped:", 0) == 0) pmd = std::stol(line.substr(14));
  }
  double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) * 1e-6;
  std::printf("%s advice=%s rss_kib=%ld pmd_mapped_kib=%ld pmd_share=%.2f touch_ms=%.1f (%u)\n",
              argv[1], advice, rss, pmd, rss > 0 ? static_cast<double>(pmd) / rss : 0.0, ms,
              sum & 1);
  return 0;
}
