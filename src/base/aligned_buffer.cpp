/*
 * Allocates and frees buffers aligned to 64 bytes, and keeps each one registered as a failure
 * cleanup in between. The cleanup holds the AlignedBuffer's address, so that object must not move
 * or go away before deleteAlignedBuffer.
 */
#include "base/aligned_buffer.h"

#include <stdlib.h>

#include <string>

#include "base/failure.h"

namespace {

// A failure that ends the run releases the buffer too.
void freeOnFailure(void* buffer) { deleteAlignedBuffer(static_cast<AlignedBuffer*>(buffer)); }

}  // namespace

bool tryCreateAlignedBuffer(AlignedBuffer* buffer, size_t bytes) {
  void* data = nullptr;
  // A size of zero asks for one byte, so that success still gives a real block to free.
  if (posix_memalign(&data, 64, bytes > 0 ? bytes : 1) != 0) return false;
  buffer->data = static_cast<uint8_t*>(data);
  buffer->bytes = bytes;
  addFailureCleanup(freeOnFailure, buffer);
  return true;
}

void createAlignedBuffer(AlignedBuffer* buffer, size_t bytes) {
  if (!tryCreateAlignedBuffer(buffer, bytes)) {
    failGeneral("cannot allocate a frame buffer of " + std::to_string(bytes) + " bytes");
  }
}

void deleteAlignedBuffer(AlignedBuffer* buffer) {
  removeFailureCleanup(freeOnFailure, buffer);
  free(buffer->data);
  buffer->data = nullptr;
  buffer->bytes = 0;
}
