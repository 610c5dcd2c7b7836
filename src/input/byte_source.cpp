#include "input/byte_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "input/input_error.h"

namespace {

constexpr size_t kLookAheadChunk = 4096;

size_t aheadAvailable(const ByteSource& source) { return source.ahead.size() - source.aheadStart; }

// read(2) until n bytes or the end; a failing read ends the run.
size_t readFully(ByteSource& source, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(source.fd, dst + got, std::min<size_t>(n - got, 1u << 30));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failInput(source.path, std::string("read failed: ") + std::strerror(errno));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Makes at least n bytes (fewer at the end) wait in the look-ahead buffer.
void fillAhead(ByteSource& source, size_t n) {
  if (aheadAvailable(source) >= n) return;
  source.ahead.erase(source.ahead.begin(),
                     source.ahead.begin() + static_cast<ptrdiff_t>(source.aheadStart));
  source.aheadStart = 0;
  size_t have = source.ahead.size();
  size_t want = std::max(n, kLookAheadChunk);
  source.ahead.resize(want);
  // A stream may deliver in small pieces; one read is enough unless n is not
  // reached yet.
  size_t got = 0;
  while (have + got < n) {
    ssize_t r = read(source.fd, source.ahead.data() + have + got, want - have - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failInput(source.path, std::string("read failed: ") + std::strerror(errno));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  source.ahead.resize(have + got);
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
  if (!source->stream) {
    off_t at = lseek(source->fd, 0, SEEK_CUR);
    source->start = at > 0 ? static_cast<int64_t>(at) : 0;
  }
  source->size = source->stream
                     ? -1
                     : std::max<int64_t>(0, static_cast<int64_t>(info.st_size) - source->start);
  if (!source->stream) posix_fadvise(source->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void closeByteSource(ByteSource* source) {
  removeFailureCleanup(closeOnFailure, source);
  // Standard input is the process's, not the source's.
  if (source->fd >= 0 && source->path != "-") close(source->fd);
  source->fd = -1;
}

size_t readBytes(ByteSource& source, void* dst, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t fromAhead = std::min(n, aheadAvailable(source));
  if (fromAhead > 0) {
    std::memcpy(out, source.ahead.data() + source.aheadStart, fromAhead);
    source.aheadStart += fromAhead;
  }
  size_t got = fromAhead + readFully(source, out + fromAhead, n - fromAhead);
  source.offset += static_cast<int64_t>(got);
  return got;
}

size_t peekBytes(ByteSource& source, void* dst, size_t n) {
  fillAhead(source, n);
  size_t got = std::min(n, aheadAvailable(source));
  std::memcpy(dst, source.ahead.data() + source.aheadStart, got);
  return got;
}

bool readLine(ByteSource& source, std::string* line, size_t maxBytes) {
  line->clear();
  while (line->size() < maxBytes) {
    fillAhead(source, 1);
    if (aheadAvailable(source) == 0) return false;
    const uint8_t* start = source.ahead.data() + source.aheadStart;
    size_t n = std::min(aheadAvailable(source), maxBytes - line->size());
    const void* newline = std::memchr(start, '\n', n);
    size_t take =
        newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - start) + 1 : n;
    line->append(reinterpret_cast<const char*>(start), take);
    source.aheadStart += take;
    source.offset += static_cast<int64_t>(take);
    if (newline) {
      line->pop_back();
      return true;
    }
  }
  return false;
}

uint64_t skipBytes(ByteSource& source, uint64_t n) {
  uint64_t skipped = std::min<uint64_t>(n, aheadAvailable(source));
  source.aheadStart += skipped;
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
      failInput(source.path, std::string("cannot seek: ") + std::strerror(errno));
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
