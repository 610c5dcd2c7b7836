/*
 * Opens an input and steps through it frame by frame, lending each frame from a mapping or leaving
 * the caller to read it from the FILE. InputMapping holds the shared state, and its position is
 * the next frame's offset in both modes. inputFileSize leaves the stream at the start and
 * mapInputFile sets position to 0, so both come before any skip or view.
 */
#include "classic/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/classic_failure.h"

namespace {

void failRead() { failRun("while reading from input file"); }

}  // namespace

FILE* openInputFile(const char* path) {
  // O_NONBLOCK only for the open itself: a FIFO would otherwise wait for a
  // writer before the run could refuse it.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    // Until fdopen succeeds the descriptor belongs to this function; afterwards the FILE owns it.
    close(fd);
    return nullptr;
  }
  // Unbuffered: every read goes in one system call straight into the plane,
  // with no copy through a stdio buffer.
  setvbuf(file, nullptr, _IONBF, 0);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

int64_t inputFileSize(FILE* file, const char* inputName) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    failRun((std::string(inputName) + " is not a regular file").c_str());
  }
  off_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
    failRun((std::string("cannot find the size of the ") + inputName).c_str());
  }
  return size;
}

bool startsAsY4m(FILE* file) {
  static const char kSignature[] = "YUV4MPEG2 ";
  char head[sizeof kSignature - 1];
  // A file shorter than the ten signature bytes gives a short count, and the comparison then never
  // looks at the unset part of head.
  ssize_t got = pread(fileno(file), head, sizeof head, 0);
  return got == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, kSignature, sizeof head) == 0;
}

void mapInputFile(InputMapping* input, FILE* file, int64_t size) {
  input->size = size;
  input->position = 0;
  input->mapped = openMappedFile(&input->file, fileno(file), size);
}

void unmapInputFile(InputMapping* input) {
  if (input->mapped) closeMappedFile(&input->file);
  input->mapped = false;
}

void skipInputFrames(InputMapping* input, FILE* file, int64_t frames, int64_t frameBytes) {
  if (frames == 0) return;
  int64_t distance = 0;
  // Comparing with what is left avoids a sum that could overflow. With size 1000 and position 300,
  // skipping 3 frames of 300 bytes asks for 900 where 700 remain, so position becomes 1000.
  if (__builtin_mul_overflow(frames, frameBytes, &distance) ||
      distance > input->size - input->position) {
    input->position = input->size;
  } else {
    input->position += distance;
  }
  if (!input->mapped) fseeko(file, input->position, SEEK_SET);
}

bool viewInputFrame(InputMapping* input, FILE* file, YuvFrame* frame, int64_t frameBytes) {
  if (input->mapped) {
    if (input->size - input->position < frameBytes) failRead();
    const uint8_t* bytes =
        mappedBytes(&input->file, input->position, static_cast<size_t>(frameBytes));
    if (bytes) {
      viewFrame(frame, bytes);
      input->position += frameBytes;
      return true;
    }
    // No room for the window: the rest is read.
    unmapInputFile(input);
    // The stream stood still while frames came from the mapping, so it must catch up with position
    // before the caller reads.
    if (fseeko(file, input->position, SEEK_SET) != 0) failRead();
  }
  // Counted before the caller has read anything: it must read exactly frameBytes to keep the
  // stream and position together.
  input->position += frameBytes;
  return false;
}

bool inputWasCut(const InputMapping& input, FILE* file) {
  struct stat info;
  // A file ending exactly at position is whole, and a failed fstat counts as not cut.
  return fstat(fileno(file), &info) == 0 && info.st_size < input.position;
}
