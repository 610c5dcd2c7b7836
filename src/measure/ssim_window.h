#pragma once

#include <cstddef>
#include <cstdint>

#include "measure/ssim_blocks.h"

// The SSIM of each 8x8 window (2x2 neighbouring blocks) from the block sums.

// c1 = round(0.0001·max²·64) and c2 = round(0.0009·max²·64·63) for
// max = 2^bits − 1, whatever peak the PSNR uses.
struct SsimConstants {
  int64_t c1;
  int64_t c2;
};
SsimConstants ssimConstants(int bits);

// SSIM of one window from its sums over 64 sample pairs (s1 = Σa, s2 = Σb,
// ss = Σa² + Σb², s12 = Σab): with vars = 64·ss − s1² − s2² and
// covar = 64·s12 − s1·s2, (2·s1·s2 + c1)(2·covar + c2) / ((s1² + s2² + c1)(vars + c2)).
// The integer terms are exact in 64 bits for 16-bit samples (64·ss < 2^46);
// each is rounded to float and the products and quotient are taken in
// float, as FFmpeg does. Every window-figures variant runs this formula.
float windowSsim(int64_t s1, int64_t s2, int64_t ss, int64_t s12, SsimConstants constants);

// The figures of `windows` neighbouring windows into figures[0..windows):
// window i takes blocks i and i + 1 of the rows above and below. Every
// variant in the kernel table has this prototype and gives the same floats,
// bit for bit.
template <typename Sample>
using WindowFiguresFn = void (*)(const BlockSumsRow<Sample>& above,
                                 const BlockSumsRow<Sample>& below, int32_t windows,
                                 SsimConstants constants, float* figures);

// windowSsim over the row, compiled for the baseline instruction set: the
// reference. Defined for uint8_t and uint16_t.
template <typename Sample>
void windowFigures_c(const BlockSumsRow<Sample>& above, const BlockSumsRow<Sample>& below,
                     int32_t windows, SsimConstants constants, float* figures);
