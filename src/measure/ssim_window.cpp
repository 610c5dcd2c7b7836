/*
 * Derives the two SSIM constants from the bit depth and compiles the shared window formula for the
 * baseline instruction set, for a single window and for a row of them.
 */
#include "measure/ssim_window.h"

#include "measure/ssim_window_formula.h"

SsimConstants ssimConstants(int bits) {
  // For 8 bits max is 255, which gives c1 = 416 and c2 = 235963.
  const int64_t max = (int64_t{1} << bits) - 1;
  // FFmpeg's own double expressions, in its order, rounded as it rounds.
  return {static_cast<int64_t>(.01 * .01 * max * max * 64 + .5),
          static_cast<int64_t>(.03 * .03 * max * max * 64 * 63 + .5)};
}

float windowSsim(int64_t s1, int64_t s2, int64_t ss, int64_t s12, SsimConstants constants) {
  return windowFormula<int64_t>(s1, s2, ss, s12, constants.c1, constants.c2);
}

template <typename Sample>
void windowFigures_c(const BlockSumsRow<Sample>& above, const BlockSumsRow<Sample>& below,
                     int32_t windows, SsimConstants constants, float* figures) {
  windowFiguresOf<Sample>(above, below, windows, constants, figures);
}

// The template body is only here, so other files link to these two instantiations.
template void windowFigures_c<uint8_t>(const BlockSumsRow<uint8_t>&, const BlockSumsRow<uint8_t>&,
                                       int32_t, SsimConstants, float*);
template void windowFigures_c<uint16_t>(const BlockSumsRow<uint16_t>&,
                                        const BlockSumsRow<uint16_t>&, int32_t, SsimConstants,
                                        float*);
