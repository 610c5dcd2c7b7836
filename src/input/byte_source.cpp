#include "input/byte_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/classic_failure.h"
#include "base/failure.h"
#include "input/bus_fault.h"

namespace {

// A read, seek or status that failed: named in the long line's dialect, one
// message for all of them in the classic line's.
[[noreturn]] void failSource(const ByteSource& source, const std::string& what) {
  if (source.classic) failRun("while reading from input file");
  failInput(source.path, what);
}

constexpr size_t kLookAheadChunk = 4096;

size_t aheadAvailable(const ByteSource& source) { return source.ahead.size() - source.aheadStart; }

// Bytes read but not taken yet: the look-ahead's or the piece's.
size_t waitingBytes(const ByteSource& source) {
  return aheadAvailable(source) + (source.pieceEnd - source.pieceAt);
}
const uint8_t* waitingData(const ByteSource& source) {
  return aheadAvailable(source) > 0 ? source.ahead.data() + source.aheadStart
                                    : source.piece + source.pieceAt;
}
void takeWaiting(ByteSource& source, size_t n) {
  if (aheadAvailable(source) > 0) {
    source.aheadStart += n;
  } else {
    source.pieceAt += n;
  }
}
void dropWaiting(ByteSource& source) {
  source.ahead.clear();
  source.aheadStart = 0;
  source.pieceAt = source.pieceEnd = 0;
}

// Bytes of a regular file left to read past the descriptor's position
// (offset plus what waits in the look-ahead); streams have no limit.
size_t readableBytes(const ByteSource& source, size_t n) {
  if (source.stream) return n;
  int64_t position = source.offset + static_cast<int64_t>(waitingBytes(source));
  int64_t left = source.size > position ? source.size - position : 0;
  return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left));
}

// read(2) until n bytes or the end; a failing read ends the run. A regular
// file is read only up to its size when opened, both so that a mapped and a
// read file give the same bytes and because a shorter read means that it was
// cut meanwhile.
size_t readFully(ByteSource& source, uint8_t* dst, size_t n) {
  size_t want = readableBytes(source, n);
  size_t got = 0;
  while (got < want) {
    ssize_t r = read(source.fd, dst + got, std::min<size_t>(want - got, 1u << 30));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failSource(source, std::string("read failed: ") + std::strerror(errno));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (!source.stream && got < want) failCutDuringRun(source);
  return got;
}

// Makes at least n bytes (fewer at the end) wait in the look-ahead buffer.
void fillAhead(ByteSource& source, size_t n) {
  if (waitingBytes(source) >= n) return;
  if (source.pieceEnd > source.pieceAt) {
    // The piece's last bytes become the look-ahead's first.
    source.ahead.assign(source.piece + source.pieceAt, source.piece + source.pieceEnd);
    source.aheadStart = 0;
    source.pieceAt = source.pieceEnd = 0;
  }
  source.ahead.erase(source.ahead.begin(),
                     source.ahead.begin() + static_cast<ptrdiff_t>(source.aheadStart));
  source.aheadStart = 0;
  size_t have = source.ahead.size();
  size_t want = readableBytes(source, std::max(n, kLookAheadChunk));
  source.ahead.resize(have + want);
  // A stream may deliver in small pieces; one read is enough unless n is not
  // reached yet.
  size_t got = 0;
  bool ended = false;
  while (have + got < n && got < want) {
    ssize_t r = read(source.fd, source.ahead.data() + have + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failSource(source, std::string("read failed: ") + std::strerror(errno));
    if (r == 0) {
      ended = true;
      break;
    }
    got += static_cast<size_t>(r);
  }
  source.ahead.resize(have + got);
  if (ended && !source.stream) failCutDuringRun(source);
}

// Pieces read with read(2): large enough that the calls cost little beside
// the copy (the kernel's per-call work is a tenth of a 128 KiB read), and
// read into a page-aligned buffer, where the kernel's copy runs at full
// speed (at a 16-byte offset it took 4.6 times as long here).
constexpr size_t kReadPieceBytes = size_t{1} << 20;
constexpr size_t kPieceAlignment = 64;

// Makes the piece hold the waiting bytes (fewer than n), then reads on to a
// whole number of n-byte requests (n at most half a piece), the read landing
// at a multiple of 64 bytes. A read that comes short (a file cut meanwhile) leaves the piece
// short: the request that needs the missing bytes fails.
void refillPiece(ByteSource& source, size_t n) {
  if (!source.piece) {
    source.piece = static_cast<uint8_t*>(std::aligned_alloc(4096, kReadPieceBytes + 4096));
    if (!source.piece) failSource(source, "out of memory for a read buffer");
  }
  size_t kept = waitingBytes(source);
  size_t pad = (kPieceAlignment - kept % kPieceAlignment) % kPieceAlignment;
  std::memmove(source.piece + pad, waitingData(source), kept);
  source.ahead.clear();
  source.aheadStart = 0;
  source.pieceAt = pad;
  source.pieceEnd = pad + kept;
  size_t want = readableBytes(source, kReadPieceBytes / n * n - kept);
  size_t got = 0;
  while (got < want) {
    ssize_t r = read(source.fd, source.piece + source.pieceEnd + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failSource(source, std::string("read failed: ") + std::strerror(errno));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  source.pieceEnd += got;
}

// Mapped reading: from the mapping at offset. When a window cannot be mapped
// the file is read with read(2) from there on.
size_t mappedLeft(const ByteSource& source, size_t n) {
  int64_t left = source.size - source.offset;
  return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left > 0 ? left : 0));
}

void stopMapping(ByteSource& source) {
  closeMappedFile(&source.map);
  source.mapped = false;
  source.choosesPath = false;
  if (lseek(source.fd, source.offset, SEEK_SET) < 0) {
    failSource(source, std::string("cannot seek: ") + std::strerror(errno));
  }
}

struct Copy {
  void* dst;
  const void* src;
  size_t n;
};

// Copies n mapped bytes at the source's offset; false when no window could
// be mapped (the source then reads instead).
bool copyMapped(ByteSource& source, void* dst, size_t n) {
  if (n == 0) return true;
  const uint8_t* bytes = mappedBytes(&source.map, source.offset, n);
  if (!bytes) {
    stopMapping(source);
    return false;
  }
  Copy copy = {dst, bytes, n};
  auto access = [](void* context) {
    Copy* c = static_cast<Copy*>(context);
    std::memcpy(c->dst, c->src, c->n);
  };
  if (guardedAccess(access, &copy) >= 0) failCutDuringRun(source);
  return true;
}

// The first look at how a file is held comes with the first bytes taken;
// the next ones further and further apart while the answer stays the same
// (a file written in one go is held alike throughout), closer again once it
// changed.
constexpr int64_t kFirstPathCheck = int64_t{128} << 20;
constexpr int64_t kLongestPathCheck = int64_t{1} << 30;
// A first look before this offset looks here instead: a file the kernel
// read back from the disk (by read(2) or through a mapping) begins with some
// MiB of small folios while its readahead grows, and large ones after.
constexpr int64_t kFirstLookAt = int64_t{32} << 20;
constexpr int64_t kFirstLookSpan = int64_t{4} << 20;

void readWithoutMapping(ByteSource& source) {
  releaseMappedWindow(&source.map);
  source.mapped = false;
  if (lseek(source.fd, source.offset, SEEK_SET) < 0) {
    failSource(source, std::string("cannot seek: ") + std::strerror(errno));
  }
  posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Takes the mapping or read(2) for the bytes from here to the next look.
// Bytes read ahead are dropped for the mapping, which reads at offset.
void lookAtReadPath(ByteSource& source) {
  bool read = !source.mapped;
  if (int64_t alternate = alternatingReadPathBytes(); alternate > 0) {
    // By the offset, so that every reader of the file (a worker thread's
    // too) takes each byte the same way.
    int64_t stretch = source.offset / alternate;
    read = stretch % 2 == 1;
    source.pathCheckInterval = (stretch + 1) * alternate - source.offset;
  } else {
    int64_t at = source.offset;
    if (at < kFirstLookAt && source.size >= kFirstLookAt + kFirstLookSpan) at = kFirstLookAt;
    switch (probeFolios(&source.map, at, &source.wideFolios)) {
      case FolioSize::kSmall:
        read = true;
        break;
      case FolioSize::kLarge:
        read = false;
        break;
      case FolioSize::kUnknown:
        break;
    }
    bool same = read == !source.mapped;
    source.pathCheckInterval = same && source.pathCheckInterval > 0
                                   ? std::min(kLongestPathCheck, 2 * source.pathCheckInterval)
                                   : kFirstPathCheck;
  }
  source.nextPathCheck = source.offset + source.pathCheckInterval;
  if (read && source.mapped) {
    readWithoutMapping(source);
  } else if (!read && !source.mapped) {
    dropWaiting(source);
    source.mapped = true;
  }
}

void choosePathAsRead(ByteSource& source) {
  if (source.choosesPath && source.offset >= source.nextPathCheck) lookAtReadPath(source);
}

// A file just mapped: the path is chosen at the first bytes taken, on the
// thread that takes them (a second reader of the file, opened for a worker
// thread, looks where and when that thread starts).
void startChoosingPath(ByteSource& source) {
  if (!source.mapped || source.map.spans) return;
  source.choosesPath = true;
  source.pathCheckInterval = 0;
  // Taking both paths in turn starts with the mapping.
  source.nextPathCheck = alternatingReadPathBytes();
}

// A failure that ends the run closes the inputs still open, so that nothing
// of a run is left behind when the process goes on (a harness that runs the
// tool in-process replaces the exit).
void closeOnFailure(void* source) { closeByteSource(static_cast<ByteSource*>(source)); }

}  // namespace

void openByteSource(ByteSource* source, const std::string& path) {
  source->path = path;
  if (path == "-") {
    source->fd = STDIN_FILENO;
  } else {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failInput(path, std::string("cannot open: ") + std::strerror(errno));
    // With standard input (or output, or error) closed, the file would take
    // its descriptor, and a later "-" would read this file instead of being
    // refused: keep the file above the standard descriptors.
    if (fd <= STDERR_FILENO) {
      int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      int saved = errno;
      close(fd);
      if (moved < 0) failInput(path, std::string("cannot open: ") + std::strerror(saved));
      fd = moved;
    }
    source->fd = fd;
  }
  addFailureCleanup(closeOnFailure, source);
  struct stat info;
  if (fstat(source->fd, &info) != 0) {
    failInput(path, std::string("cannot read its status: ") + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) failInput(path, "is a directory");
  source->stream = !S_ISREG(info.st_mode);
  source->size = source->stream ? -1 : static_cast<int64_t>(info.st_size);
  if (source->stream) {
    // A pipe of 1 MiB instead of 64 KiB: a writer and this reader then wake
    // each other a sixteenth as often. Refused beyond the system's limit, and
    // harmless then.
    if (S_ISFIFO(info.st_mode)) fcntl(source->fd, F_SETPIPE_SZ, 1 << 20);
    return;
  }
  // Standard input may be a file read from where the caller left it: only
  // what follows is the input.
  off_t start = lseek(source->fd, 0, SEEK_CUR);
  if (start > 0) {
    source->start = start;
    source->size = source->size > start ? source->size - start : 0;
  }
  if (start == 0) source->mapped = openMappedFile(&source->map, source->fd, source->size);
  if (!source->mapped) posix_fadvise(source->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  startChoosingPath(*source);
}

bool openClassicByteSource(ByteSource* source, const std::string& path) {
  source->path = path;
  source->classic = true;
  // O_NONBLOCK only for the open itself: a FIFO would otherwise wait for a
  // writer before the run could refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  source->fd = fd;
  addFailureCleanup(closeOnFailure, source);
  struct stat info;
  source->stream = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  if (source->stream) return true;
  source->size = static_cast<int64_t>(info.st_size);
  source->mapped = openMappedFile(&source->map, source->fd, source->size);
  if (!source->mapped) posix_fadvise(source->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  startChoosingPath(*source);
  return true;
}

void closeByteSource(ByteSource* source) {
  removeFailureCleanup(closeOnFailure, source);
  if (source->mapped || source->choosesPath) closeMappedFile(&source->map);
  source->mapped = false;
  source->choosesPath = false;
  // Standard input is the process's, not the source's.
  if (source->fd >= 0 && source->path != "-") close(source->fd);
  source->fd = -1;
  std::free(source->piece);
  source->piece = nullptr;
  source->pieceAt = source->pieceEnd = 0;
}

void moveByteSource(ByteSource* to, ByteSource* from) {
  bool open = from->fd >= 0;
  removeFailureCleanup(closeOnFailure, from);
  *to = std::move(*from);
  from->fd = -1;
  from->mapped = false;
  from->choosesPath = false;
  from->piece = nullptr;
  if (open) addFailureCleanup(closeOnFailure, to);
}

size_t readBytes(ByteSource& source, void* dst, size_t n) {
  choosePathAsRead(source);
  if (source.mapped) {
    size_t take = mappedLeft(source, n);
    if (copyMapped(source, dst, take)) {
      source.offset += static_cast<int64_t>(take);
      return take;
    }
  }
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t fromAhead = std::min(n, waitingBytes(source));
  if (fromAhead > 0) {
    std::memcpy(out, waitingData(source), fromAhead);
    takeWaiting(source, fromAhead);
  }
  source.offset += static_cast<int64_t>(fromAhead);
  size_t got = readFully(source, out + fromAhead, n - fromAhead);
  source.offset += static_cast<int64_t>(got);
  return fromAhead + got;
}

size_t peekBytes(ByteSource& source, void* dst, size_t n) {
  choosePathAsRead(source);
  if (source.mapped) {
    size_t take = mappedLeft(source, n);
    if (copyMapped(source, dst, take)) return take;
  }
  if (!source.stream && aheadAvailable(source) == 0 && n <= kReadPieceBytes) {
    // Into the read piece, where the bands that follow are taken from: a
    // peek at the first MiB of samples then fills and copies out of no
    // buffer of its own.
    size_t left = readableBytes(source, n) + (source.pieceEnd - source.pieceAt);
    size_t want = std::min(n, left);
    if (source.pieceEnd - source.pieceAt < want) refillPiece(source, want);
    // A file that holds less than when it was opened was cut meanwhile.
    if (source.pieceEnd - source.pieceAt < want) failCutDuringRun(source);
    if (want > 0) std::memcpy(dst, source.piece + source.pieceAt, want);
    return want;
  }
  fillAhead(source, n);
  size_t got = std::min(n, waitingBytes(source));
  // An empty look-ahead may have no buffer at all.
  if (got > 0) std::memcpy(dst, waitingData(source), got);
  return got;
}

bool readLine(ByteSource& source, std::string* line, size_t maxBytes) {
  choosePathAsRead(source);
  line->clear();
  while (line->size() < maxBytes) {
    const uint8_t* start = nullptr;
    size_t n = 0;
    uint8_t copied[kLookAheadChunk];
    if (source.mapped) {
      // Copied out of the mapping first, so that a fault can only happen in
      // the guarded copy.
      n = mappedLeft(source, std::min(sizeof copied, maxBytes - line->size()));
      if (n == 0) return false;
      if (!copyMapped(source, copied, n)) continue;
      start = copied;
    } else {
      fillAhead(source, 1);
      if (waitingBytes(source) == 0) return false;
      start = waitingData(source);
      n = std::min(waitingBytes(source), maxBytes - line->size());
    }
    const void* newline = std::memchr(start, '\n', n);
    size_t take =
        newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - start) + 1 : n;
    line->append(reinterpret_cast<const char*>(start), take);
    if (!source.mapped) takeWaiting(source, take);
    source.offset += static_cast<int64_t>(take);
    if (newline) {
      line->pop_back();
      return true;
    }
  }
  return false;
}

uint64_t skipBytes(ByteSource& source, uint64_t n) {
  choosePathAsRead(source);
  if (source.mapped) {
    uint64_t step = mappedLeft(source, static_cast<size_t>(std::min<uint64_t>(n, INT64_MAX)));
    source.offset += static_cast<int64_t>(step);
    return step;
  }
  uint64_t skipped = std::min<uint64_t>(n, waitingBytes(source));
  takeWaiting(source, static_cast<size_t>(skipped));
  source.offset += static_cast<int64_t>(skipped);
  if (skipped == n) return n;
  uint64_t rest = n - skipped;
  if (!source.stream) {
    // Past the end stops at the end, as a read would.
    uint64_t left =
        source.offset < source.size ? static_cast<uint64_t>(source.size - source.offset) : 0;
    uint64_t step = std::min(rest, left);
    source.offset += static_cast<int64_t>(step);
    if (lseek(source.fd, source.start + source.offset, SEEK_SET) < 0) {
      failSource(source, std::string("cannot seek: ") + std::strerror(errno));
    }
    return skipped + step;
  }
  std::vector<uint8_t> discard(std::min<uint64_t>(rest, 1u << 20));
  while (rest > 0) {
    size_t got = readFully(source, discard.data(), std::min<uint64_t>(rest, discard.size()));
    source.offset += static_cast<int64_t>(got);
    skipped += got;
    rest -= got;
    if (got == 0) break;
  }
  return skipped;
}

TakenBytes takeBytes(ByteSource& source, size_t n, size_t alignment, uint8_t* spare) {
  TakenBytes taken;
  choosePathAsRead(source);
  if (source.mapped) {
    size_t take = mappedLeft(source, n);
    const uint8_t* bytes = take > 0 ? mappedBytes(&source.map, source.offset, take) : nullptr;
    if (bytes && reinterpret_cast<uintptr_t>(bytes) % alignment == 0) {
      source.offset += static_cast<int64_t>(take);
      return {bytes, take};
    }
    if (take == 0) return {spare, 0};
    // Samples at an odd address (a Y4M frame after a FRAME line of odd
    // length) are copied, never read through a misaligned pointer.
  } else if (!source.stream) {
    int64_t left = source.size - source.offset;
    size_t take =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left > 0 ? left : 0));
    if (take == 0) return {spare, 0};
    // A look-ahead that holds the request already (a peek of a whole plane
    // at the start) is handed out by the copy below: the piece takes only
    // fewer waiting bytes than one request.
    if (take <= kReadPieceBytes / 2 && aheadAvailable(source) < take) {
      if (source.pieceEnd - source.pieceAt < take || aheadAvailable(source) > 0) {
        refillPiece(source, take);
      }
      // Short only when the file was cut: the read below then fails.
      if (source.pieceEnd - source.pieceAt >= take) {
        const uint8_t* bytes = source.piece + source.pieceAt;
        source.pieceAt += take;
        source.offset += static_cast<int64_t>(take);
        if (reinterpret_cast<uintptr_t>(bytes) % alignment == 0) return {bytes, take};
        std::memcpy(spare, bytes, take);
        return {spare, take};
      }
    }
  }
  taken.data = spare;
  taken.bytes = readBytes(source, spare, n);
  return taken;
}

void followReadPath(ByteSource& source, const ByteSource& leader) {
  if (!source.choosesPath || !leader.choosesPath || alternatingReadPathBytes() > 0) return;
  if (leader.mapped) {
    source.choosesPath = false;
    return;
  }
  stopMapping(source);
  posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void rewindSource(ByteSource& source, int64_t offset) {
  if (source.stream || offset >= source.offset) return;
  source.offset = offset;
  if (source.mapped) return;
  dropWaiting(source);
  if (lseek(source.fd, source.start + offset, SEEK_SET) < 0) {
    failSource(source, std::string("cannot seek: ") + std::strerror(errno));
  }
}

void failCutDuringRun(const ByteSource& source) {
  failSource(source, "was cut short while it was read: it held " + std::to_string(source.size) +
                         " bytes when opened");
}

void checkNotCut(const ByteSource& source) {
  if (source.stream) return;
  struct stat info;
  if (fstat(source.fd, &info) == 0 && info.st_size < source.start + source.size) {
    failCutDuringRun(source);
  }
}

__attribute__((weak)) int64_t alternatingReadPathBytes() { return 0; }

bool stillHoldsTaken(const ByteSource& source) {
  if (source.stream) return true;
  struct stat info;
  return fstat(source.fd, &info) != 0 || info.st_size >= source.start + source.offset;
}
