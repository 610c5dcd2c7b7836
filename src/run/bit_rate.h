#pragma once

#include <cstdint>

// kbit/s of a stream of streamBytes spanning frameSpan original frames at
// fps: (bytes * 8 / 1000) / (frameSpan / fps), in that order of operations.
double bitRate(int64_t streamBytes, double frameSpan, double fps);
