#pragma once

// The window formula as one text, included only by the files that compile
// the window-figures variants (the baseline one and each vector one).
// Internal linkage gives every such file its own copy, so that a copy
// built for AVX2 is never what a baseline caller links to.

#include <cstdint>
#include <type_traits>

#include "measure/ssim_blocks.h"
#include "measure/ssim_window.h"

namespace {

// Every term of 8-bit windows fits 32 bits (64·ss ≤ 64·128·255² < 2^30), so
// 8-bit rows run in int32_t, which vector units multiply 8 at a time; the
// same integers in int64_t give the same floats.
template <typename Sample>
using WindowInt = std::conditional_t<sizeof(Sample) == 1, int32_t, int64_t>;

template <typename Int>
inline float windowFormula(Int s1, Int s2, Int ss, Int s12, Int c1, Int c2) {
  Int vars = ss * 64 - s1 * s1 - s2 * s2;
  Int covar = s12 * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + c1) * static_cast<float>(2 * covar + c2) /
         (static_cast<float>(s1 * s1 + s2 * s2 + c1) * static_cast<float>(vars + c2));
}

template <typename Sample>
inline void windowFiguresOf(const BlockSumsRow<Sample>& above, const BlockSumsRow<Sample>& below,
                            int32_t windows, SsimConstants constants, float* figures) {
  using Int = WindowInt<Sample>;
  const Int c1 = static_cast<Int>(constants.c1), c2 = static_cast<Int>(constants.c2);
  // Plain pointers, so that the compiler sees eight independent arrays.
  const uint32_t *s1a = above.s1, *s1b = below.s1, *s2a = above.s2, *s2b = below.s2;
  const SquareSum<Sample>*ssa = above.ss, *ssb = below.ss, *s12a = above.s12, *s12b = below.s12;
  for (int32_t i = 0; i < windows; ++i) {
    Int s1 = static_cast<Int>(s1a[i]) + static_cast<Int>(s1a[i + 1]) + static_cast<Int>(s1b[i]) +
             static_cast<Int>(s1b[i + 1]);
    Int s2 = static_cast<Int>(s2a[i]) + static_cast<Int>(s2a[i + 1]) + static_cast<Int>(s2b[i]) +
             static_cast<Int>(s2b[i + 1]);
    Int ss = static_cast<Int>(ssa[i]) + static_cast<Int>(ssa[i + 1]) + static_cast<Int>(ssb[i]) +
             static_cast<Int>(ssb[i + 1]);
    Int s12 = static_cast<Int>(s12a[i]) + static_cast<Int>(s12a[i + 1]) +
              static_cast<Int>(s12b[i]) + static_cast<Int>(s12b[i + 1]);
    figures[i] = windowFormula<Int>(s1, s2, ss, s12, c1, c2);
  }
}

}  // namespace
