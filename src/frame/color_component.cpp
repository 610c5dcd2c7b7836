/*
 * Manages one plane's buffer. Width and height must be set before the buffer is created and stay
 * unchanged until it is read, since both steps take their size from sampleCount.
 */
#include "frame/color_component.h"

#include <cstdlib>

#include "frame/fatal.h"

size_t sampleCount(const ColorComponent& plane) {
  if (plane.width <= 0 || plane.height <= 0) return 0;
  return static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height);
}

void createColorComponent(ColorComponent* plane) {
  // malloc(0) may return nullptr, which is not a failure for an empty plane.
  size_t bytes = sampleCount(*plane);
  plane->data = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
  if (!plane->data) failRun("memory allocation failed");
}

void deleteColorComponent(ColorComponent* plane) {
  std::free(plane->data);
  // free accepts nullptr, so clearing the pointer makes a second call do nothing.
  plane->data = nullptr;
}

void readColorComponent(ColorComponent* plane, FILE* file) {
  size_t bytes = sampleCount(*plane);
  if (std::fread(plane->data, 1, bytes, file) != bytes) failRun("while reading from input file");
}
