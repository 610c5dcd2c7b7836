/*
 * Opens a second, independent reader over the file behind an existing input and positions it at
 * chosen frames. openWorkerInput reopens the input's descriptor through /proc, compares device,
 * inode and size, then copies path, format, header and layout. placeWorkerInput must follow before
 * frames are taken from another position.
 */
#include "input/worker_input.h"

#include <sys/stat.h>

#include <string>

#include "base/failure.h"

bool canReadInWorkers(const SequenceInput& input) {
  const ByteSource& source = input.source;
  return !source.stream && source.fd >= 0 && source.path != "-" && source.start == 0 &&
         !source.map.spans;
}

bool openWorkerInput(SequenceInput* worker, const SequenceInput& input) {
  const ByteSource& source = input.source;
  struct stat before;
  if (!canReadInWorkers(input) || fstat(source.fd, &before) != 0) return false;
  // The open descriptor, not the name: the name may point elsewhere by now.
  const std::string self = "/proc/self/fd/" + std::to_string(source.fd);
  struct stat named;
  if (stat(self.c_str(), &named) != 0 || named.st_dev != before.st_dev ||
      named.st_ino != before.st_ino) {
    return false;
  }
  {
    // Within this scope a failed open arrives as an exception, so the caller can carry on alone
    // instead of the run ending.
    DeferredFailures deferred;
    try {
      openByteSource(&worker->source, self);
    } catch (const DeferredFailure&) {
      closeByteSource(&worker->source);
      return false;
    }
  }
  ByteSource& opened = worker->source;
  struct stat after;
  // A reader of other bytes or of another length would not read as the
  // input does: then none.
  if (opened.stream || opened.start != 0 || opened.size != source.size ||
      fstat(opened.fd, &after) != 0 || after.st_ino != before.st_ino ||
      after.st_dev != before.st_dev) {
    closeByteSource(&opened);
    return false;
  }
  followReadPath(opened, source);
  // Replaces the /proc name used for opening, so messages name the input itself.
  opened.path = source.path;
  opened.classic = source.classic;
  worker->format = input.format;
  worker->header = input.header;
  worker->layout = input.layout;
  return true;
}

void placeWorkerInput(SequenceInput& worker, int64_t offset, int64_t index) {
  ByteSource& source = worker.source;
  // Going forward skips; only going back needs a rewind.
  if (offset < source.offset) {
    rewindSource(source, offset);
  } else if (offset > source.offset) {
    skipBytes(source, static_cast<uint64_t>(offset - source.offset));
  }
  worker.nextFrame = index;
  // A worker may have met the end at an earlier place, and that state would otherwise stop it
  // here.
  worker.ended = false;
  worker.cutBytes = 0;
}
