#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One plane of 8-bit samples; rows follow each other without padding, so the
// sample in row r, column c is data[r * width + c].
struct ColorComponent {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* data = nullptr;  // owned; nullptr when the plane has no buffer
};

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
// Reads exactly sampleCount() bytes from the stream's current position.
void readColorComponent(ColorComponent* plane, FILE* file);
