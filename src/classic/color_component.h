#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One plane of 8-bit samples; rows follow each other without padding, so the
// sample in row r, column c is samples(plane)[r * width + c].
struct ColorComponent {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* data = nullptr;  // owned; nullptr when the plane has no buffer
  // Borrowed samples read instead of data when set: the plane where it lies
  // in a mapped file, so that it reaches the kernel without a copy.
  const uint8_t* view = nullptr;
};

// The samples the plane holds now: its view, or else its own buffer.
inline const uint8_t* samples(const ColorComponent& plane) {
  return plane.view ? plane.view : plane.data;
}

// Samples in the plane, formed in 64 bits; 0 when width or height is not
// positive.
size_t sampleCount(const ColorComponent& plane);

// Alignment of every plane buffer.
constexpr size_t kPlaneAlignment = 64;

// Allocates data for the current width and height, aligned to
// kPlaneAlignment; contents are undefined.
void createColorComponent(ColorComponent* plane);
// Releases data if there is a buffer; harmless when called twice.
void deleteColorComponent(ColorComponent* plane);
// Reads exactly sampleCount() bytes from the stream's current position into
// data, and drops any view.
void readColorComponent(ColorComponent* plane, FILE* file);
// Reads the next bytes bytes of the plane (at most sampleCount()) into the
// start of data, and drops any view: a piece of the plane measured as soon as
// it is read, while it is still in cache.
void readColorComponentPart(ColorComponent* plane, FILE* file, size_t bytes);
