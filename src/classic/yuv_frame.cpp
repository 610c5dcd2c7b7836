/*
 * Sizes, fills and frees the three planes of a picture, always in the order y, u, v. createFrame
 * comes first, because viewFrame finds the chroma planes from the sizes it sets.
 */
#include "classic/yuv_frame.h"

// Each chroma side is halved before multiplying: 5x5 takes 25 + 2 * (2 * 2) = 33 bytes.
int64_t frameByteCount(int32_t width, int32_t height) {
  int64_t chroma = static_cast<int64_t>(width / 2) * (height / 2);
  return static_cast<int64_t>(width) * height + 2 * chroma;
}

void createFrame(YuvFrame* frame, int width, int height) {
  frame->y.width = width;
  frame->y.height = height;
  createColorComponent(&frame->y);
  frame->u.width = width / 2;
  frame->u.height = height / 2;
  createColorComponent(&frame->u);
  frame->v.width = width / 2;
  frame->v.height = height / 2;
  createColorComponent(&frame->v);
}

void deleteFrame(YuvFrame* frame) {
  deleteColorComponent(&frame->y);
  deleteColorComponent(&frame->u);
  deleteColorComponent(&frame->v);
}

// Nothing is copied, so bytes must outlive every use of the view.
void viewFrame(YuvFrame* frame, const uint8_t* bytes) {
  frame->y.view = bytes;
  frame->u.view = frame->y.view + sampleCount(frame->y);
  frame->v.view = frame->u.view + sampleCount(frame->u);
}

void readFrame(YuvFrame* frame, FILE* file) {
  readColorComponent(&frame->y, file);
  readColorComponent(&frame->u, file);
  readColorComponent(&frame->v, file);
}
