#include "classic/color_component.h"

#include <stdlib.h>

#include <cstdlib>

#include "base/classic_failure.h"

size_t sampleCount(const ColorComponent& plane) {
  if (plane.width <= 0 || plane.height <= 0) return 0;
  return static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height);
}

void createColorComponent(ColorComponent* plane) {
  // Cache-line aligned: the kernel copies a read into an unaligned buffer
  // at a fraction of the speed. A size of 0 still gets a buffer.
  size_t bytes = sampleCount(*plane);
  void* data = nullptr;
  if (posix_memalign(&data, kPlaneAlignment, bytes > 0 ? bytes : 1) != 0) data = nullptr;
  plane->data = static_cast<uint8_t*>(data);
  if (!plane->data) failRun("memory allocation failed");
}

void deleteColorComponent(ColorComponent* plane) {
  std::free(plane->data);
  plane->data = nullptr;
  plane->view = nullptr;
}

void readColorComponentPart(ColorComponent* plane, FILE* file, size_t bytes) {
  plane->view = nullptr;
  if (std::fread(plane->data, 1, bytes, file) != bytes) failRun("while reading from input file");
}

void readColorComponent(ColorComponent* plane, FILE* file) {
  plane->view = nullptr;
  size_t bytes = sampleCount(*plane);
  if (std::fread(plane->data, 1, bytes, file) != bytes) failRun("while reading from input file");
}
