// Built with -mavx2 and called only when the CPU has AVX2: the window
// formula's one text, which the compiler vectorizes here. Its integer steps
// are exact and each float step is one correctly rounded IEEE operation per
// window (no fused multiply-add, no reassociation in this build), so every
// figure equals the baseline one bit for bit.
#include "measure/ssim_window.h"
#include "measure/ssim_window_formula.h"
#include "measure/x86/kernels_x86.h"

void windowFigures_avx2(const BlockSumsRow<uint8_t>& above, const BlockSumsRow<uint8_t>& below,
                        int32_t windows, SsimConstants constants, float* figures) {
  windowFiguresOf<uint8_t>(above, below, windows, constants, figures);
}

void windowFigures16_avx2(const BlockSumsRow<uint16_t>& above, const BlockSumsRow<uint16_t>& below,
                          int32_t windows, SsimConstants constants, float* figures) {
  windowFiguresOf<uint16_t>(above, below, windows, constants, figures);
}
