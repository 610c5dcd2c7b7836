#pragma once

#include <cstddef>
#include <cstdint>

// Bytes aligned to a cache line (64): a frame or band read into them puts
// every plane of 16-bit samples on whole samples, and reads run at full speed.
struct AlignedBuffer {
  uint8_t* data = nullptr;
  size_t bytes = 0;
};

// A failed allocation ends the run in the long line's dialect
// (base/failure.h); a failure that ends the run releases the buffer.
void createAlignedBuffer(AlignedBuffer* buffer, size_t bytes);
// The same, false when the bytes cannot be had: the caller fails in its own
// dialect.
bool tryCreateAlignedBuffer(AlignedBuffer* buffer, size_t bytes);
void deleteAlignedBuffer(AlignedBuffer* buffer);
