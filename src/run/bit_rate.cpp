/*
 * Computes a stream's average rate: 250000 bytes over 50 frames at 25 fps give 1000.
 */
#include "run/bit_rate.h"

double bitRate(int64_t streamBytes, double frameSpan, double fps) {
  return ((static_cast<double>(streamBytes) * 8) / 1000) / (frameSpan / fps);
}
