#pragma once

#include <cstdint>
#include <string>

// Report figures are shown with four decimals: the value scaled by 10000 is
// rounded half up, q = floor(0.5 + scaled). The rounding acts on the binary
// product, so the caller forms the scaled value (x * 10000, or
// sum * 10000 / n for an average) exactly as the report defines it. q stays a
// double so that no figure, however large, wraps.
double roundHalfUp(double scaled);
inline double toFixedPoint(double x) { return roundHalfUp(x * 10000.0); }

// Fixed-point integer of the average of frameCount values whose sum is given.
double averageFixedPoint(double sum, int64_t frameCount);

// Appends the non-negative integer q as "%d.%04d" of q / 10000 and q % 10000.
void appendFixedPoint(std::string& out, double q);
