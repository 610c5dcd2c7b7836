#pragma once

#include <cstdint>
#include <cstdio>

#include "classic/color_component.h"

// One 4:2:0 picture: full-size luma, then two chroma planes of
// (width / 2) x (height / 2), the halves truncated.
struct YuvFrame {
  ColorComponent y;
  ColorComponent u;
  ColorComponent v;
};

// Bytes one frame takes in a sequence file: W*H + 2*(W/2)*(H/2), in 64 bits.
// Defined for non-negative sizes.
int64_t frameByteCount(int32_t width, int32_t height);

void createFrame(YuvFrame* frame, int width, int height);
void deleteFrame(YuvFrame* frame);
// Reads y, u and v in that order from the stream's current position.
void readFrame(YuvFrame* frame, FILE* file);
// Points the planes at one frame's bytes as a sequence file holds them (y,
// then u, then v), borrowed instead of read: a frame in a mapped file.
void viewFrame(YuvFrame* frame, const uint8_t* bytes);
