#pragma once

// One PSNR-HVS block, in libvmaf's order of operations. Included by the C
// kernels and by the vector kernels for the blocks left over from a group,
// so that both run the same text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "measure/psnr_hvs.h"

namespace psnr_hvs_detail {

// Daala's unbiased shift: rounds toward zero.
inline int32_t unbiasedShift(int32_t a, int b) {
  return static_cast<int32_t>((static_cast<uint32_t>(a) >> (32 - b)) + static_cast<uint32_t>(a)) >>
         b;
}

// (t·c + r) >> s as libvmaf's compiled int arithmetic gives it: the
// product wraps in 32 bits (12-bit extremes can pass 2^31, where C leaves
// signed overflow undefined), the shift is arithmetic.
inline int32_t mulShift(int32_t t, int32_t c, int32_t r, int s) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) * static_cast<uint32_t>(c) +
                              static_cast<uint32_t>(r)) >>
         s;
}

// od_bin_fdct8: the lifting steps of Daala's 8-point integer DCT.
inline void fdct8(int32_t out[8], const int32_t* in, ptrdiff_t step) {
  int32_t t0 = in[0 * step], t4 = in[1 * step], t2 = in[2 * step], t6 = in[3 * step];
  int32_t t7 = in[4 * step], t3 = in[5 * step], t5 = in[6 * step], t1 = in[7 * step];
  t1 = t0 - t1;
  const int32_t t1h = unbiasedShift(t1, 1);
  t0 -= t1h;
  t4 += t5;
  const int32_t t4h = unbiasedShift(t4, 1);
  t5 -= t4h;
  t3 = t2 - t3;
  t2 -= unbiasedShift(t3, 1);
  t6 += t7;
  const int32_t t6h = unbiasedShift(t6, 1);
  t7 = t6h - t7;
  t0 += t6h;
  t6 = t0 - t6;
  t2 = t4h - t2;
  t4 = t2 - t4;
  t0 -= mulShift(t4, 13573, 16384, 15);
  t4 += mulShift(t0, 11585, 8192, 14);
  t0 -= mulShift(t4, 13573, 16384, 15);
  t6 -= mulShift(t2, 21895, 16384, 15);
  t2 += mulShift(t6, 15137, 8192, 14);
  t6 -= mulShift(t2, 21895, 16384, 15);
  t3 += mulShift(t5, 19195, 16384, 15);
  t5 += mulShift(t3, 11585, 8192, 14);
  t3 -= mulShift(t5, 7489, 4096, 13);
  t7 = unbiasedShift(t5, 1) - t7;
  t5 -= t7;
  t3 = t1h - t3;
  t1 -= t3;
  t7 += mulShift(t1, 3227, 16384, 15);
  t1 -= mulShift(t7, 6393, 16384, 15);
  t7 += mulShift(t1, 3227, 16384, 15);
  t5 += mulShift(t3, 2485, 4096, 13);
  t3 -= mulShift(t5, 18205, 16384, 15);
  t5 += mulShift(t3, 2485, 4096, 13);
  out[0] = t0;
  out[1] = t1;
  out[2] = t2;
  out[3] = t3;
  out[4] = t4;
  out[5] = t5;
  out[6] = t6;
  out[7] = t7;
}

// The 2-D transform in place: columns into rows of z, then z's columns.
inline void fdct8x8(int32_t block[64]) {
  int32_t z[64];
  for (int i = 0; i < 8; ++i) fdct8(z + 8 * i, block + i, 8);
  for (int i = 0; i < 8; ++i) fdct8(block + 8 * i, z + i, 8);
}

// The constants as libvmaf's float expressions give them.
constexpr float kGlobalVarianceScale = 1 / 63.f * 64;
constexpr float kSubVarianceScale = 1 / 15.f * 16;

inline int subBlock(int i, int j) { return ((i & 12) >> 2) + ((j & 12) >> 1); }

// Loads the block at `top` (row stride in samples) into v and returns its
// masking energy; v ends as the block's DCT.
template <typename Sample>
float analyseBlock(const Sample* top, ptrdiff_t stride, const float maskTable[64], int32_t v[64]) {
  float gmean = 0, means[4] = {0, 0, 0, 0}, gvar = 0, vars[4] = {0, 0, 0, 0};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      v[i * 8 + j] = top[i * stride + j];
      gmean += v[i * 8 + j];
      means[subBlock(i, j)] += v[i * 8 + j];
    }
  gmean /= 64.f;
  for (float& m : means) m /= 16.f;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const int sub = subBlock(i, j);
      gvar += (v[i * 8 + j] - gmean) * (v[i * 8 + j] - gmean);
      vars[sub] += (v[i * 8 + j] - means[sub]) * (v[i * 8 + j] - means[sub]);
    }
  gvar *= kGlobalVarianceScale;
  for (float& s : vars) s *= kSubVarianceScale;
  if (gvar > 0) gvar = (vars[0] + vars[1] + vars[2] + vars[3]) / gvar;
  fdct8x8(v);
  float energy = 0;
  // The square in 64 bits: the same integer as libvmaf's for samples in
  // range, and no overflow for a frame that is refused for samples above
  // the maximum only after it was measured.
  for (int e = 1; e < 64; ++e)
    energy += static_cast<float>(static_cast<int64_t>(v[e]) * v[e]) * maskTable[e];
  return static_cast<float>(std::sqrt(static_cast<double>(energy * gvar)) / 32.f);
}

// Where a block's nonzero terms go, in order: into a running float sum (a
// zero term would leave the sum, never negative, as it is), or into a list.
struct SumTerms {
  float sum;
  void add(float term) { sum += term; }
};
struct ListTerms {
  float* out;
  int32_t count;
  void add(float term) { out[count++] = term; }
};

// The block's 64 terms in order, against the original's DCT and masking
// energy: the nonzero ones to sink.
template <typename Sink>
inline void blockTerms(const int32_t orgDct[64], float orgMask, const int32_t recDct[64],
                       float recMask, const PsnrHvsTables& tables, Sink& sink) {
  const float mask = recMask > orgMask ? recMask : orgMask;
  Sink local = sink;  // in registers: its address is not taken
  for (int e = 0; e < 64; ++e) {
    float err = static_cast<float>(std::abs(orgDct[e] - recDct[e]));
    if (e != 0) {
      const float threshold = mask / tables.mask[e];
      err = err < threshold ? 0 : err - threshold;
    }
    const float term = (err * tables.csf[e]) * (err * tables.csf[e]);
    if (term != 0) local.add(term);
  }
  sink = local;
}

}  // namespace psnr_hvs_detail
