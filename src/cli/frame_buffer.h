#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of one frame, cache-line aligned so that every plane of 16-bit
// samples starts on a whole sample and reads run at full speed.
struct FrameBuffer {
  uint8_t* data = nullptr;
  size_t bytes = 0;
};

// A failed allocation ends the run with a message.
void createFrameBuffer(FrameBuffer* buffer, size_t bytes);
void deleteFrameBuffer(FrameBuffer* buffer);
