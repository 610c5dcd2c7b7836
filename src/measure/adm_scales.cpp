// Scales 1..3 of integer ADM in libvmaf's 32-bit arithmetic, and the CSF
// weights. Constants, shifts and rounding are libvmaf's (BSD-2-Clause-Patent),
// its quirks included: the squares of the denominators round by adding the
// whole divisor, and the 1/15 and 1/30 of the 32-bit path "round" by adding
// -2^31 (2^31 stored in an int32_t).
#include "measure/adm_scales.h"

#include <math.h>

#include <algorithm>
#include <cstdlib>

#include "measure/adm_kernels.h"

namespace {

// Watson's quantisation step of scale lambda, orientation theta, in
// libvmaf's mix of float and double.
float quantStep(int lambda, int theta) {
  // The log is squared, so its sign does not matter; the step grows as the band's frequency moves
  // away from kF0 * kG[theta]. At scale 1, theta 1, r is about 56.55, temp about -1.547 and the
  // step about 31.3, a weight near 0.032. The casts to float after r and temp are part of the
  // result: staying in double would change the last bits of the weights.
  constexpr float kA = 0.495f, kK = 0.466f, kF0 = 0.401f;
  constexpr float kG[4] = {1.501f, 1.0f, 0.534f, 1.0f};
  constexpr float kAmplitude[4][4] = {{0.62171f, 0.67234f, 0.72709f, 0.67234f},
                                      {0.34537f, 0.41317f, 0.49428f, 0.41317f},
                                      {0.18004f, 0.22727f, 0.28688f, 0.22727f},
                                      {0.091401f, 0.11792f, 0.15214f, 0.11792f}};
  const float r = static_cast<float>(3.0 * 1080 * M_PI / 180.0);
  const float temp = static_cast<float>(log10(pow(2.0, lambda + 1) * kF0 * kG[theta] / r));
  return static_cast<float>(2.0 * kA * pow(10.0, kK * temp * temp) / kAmplitude[lambda][theta]);
}

uint32_t ceilLog2(double x) { return static_cast<uint32_t>(ceil(log2(x))); }

}  // namespace

// The cast truncates toward zero, so a side under 5 samples gives 0 and not a negative margin. A
// 480x270 band gives left 47 and top 26, hence right 433 and bottom 244, both exclusive.
AdmRegion admSumRegion(int32_t w, int32_t h) {
  const int32_t left = static_cast<int32_t>(w * 0.1 - 0.5);
  const int32_t top = static_cast<int32_t>(h * 0.1 - 0.5);
  return AdmRegion{left, top, w - left, h - top};
}

// The cube root of a 32nd of the region's area, in the same domain as the pooled cube roots it is
// added to: an area of 256 gives 2.
float admNoiseFloor(const AdmRegion& r) {
  return powf(static_cast<float>((r.bottom - r.top) * (r.right - r.left) * 0.03125), 1.0f / 3.0f);
}

// Theta 1 serves both h and v, since entries 1 and 3 of quantStep's tables are equal; theta 2 is
// the diagonal.
void admCsfFactors(int scale, float out[3]) {
  const float f1 = 1.0f / quantStep(scale, 1);
  const float f2 = 1.0f / quantStep(scale, 2);
  out[0] = f1;
  out[1] = f1;
  out[2] = f2;
}

template <typename Int>
void admSizeScale(const AdmBands<Int>& in, AdmBands<int32_t>* out) {
  const int32_t ow = (in.width + 1) / 2, oh = (in.height + 1) / 2;
  out->width = ow;
  out->height = oh;
  out->stride = ow;
  const size_t n = static_cast<size_t>(ow) * oh;
  // The vectors only grow, so they may hold more than the band after a larger one; width, height
  // and stride describe the valid part, not size().
  for (auto* p : {&out->a, &out->h, &out->v, &out->d})
    if (p->size() < n) p->resize(n);
}

template <typename Int>
void admDwtScaleRows(const AdmKernels& k, const AdmBands<Int>& in, int scale, AdmRows rows,
                     AdmBands<int32_t>* out, std::vector<int32_t>* rowBuffer) {
  const int32_t w = in.width, h = in.height;
  const int32_t ow = out->width;
  const size_t rowSize = static_cast<size_t>(w) + 16;
  // One buffer holds both vertical outputs and is overwritten for each output row, so stripes
  // running at once need a buffer each. They can share out, as they write different rows.
  if (rowBuffer->size() < 2 * rowSize) rowBuffer->resize(2 * rowSize);
  int32_t* lo = rowBuffer->data();
  int32_t* hi = lo + rowSize;
  for (int32_t i = rows.first; i < rows.end; ++i) {
    const Int* r[4];
    for (int t = 0; t < 4; ++t)
      r[t] = in.a.data() + static_cast<size_t>(admDwtIndex(i, t, h)) * in.stride;
    // The sample type picks the vertical kernel: int16 input is scale 0's band feeding scale 1,
    // int32 input feeds scales 2 and 3. The scale argument must agree with it, as it sets the
    // horizontal shift.
    if constexpr (sizeof(Int) == 2)
      k.dwtVertical1(r[0], r[1], r[2], r[3], w, lo, hi);
    else
      k.dwtVertical23(r[0], r[1], r[2], r[3], w, lo, hi);
    const size_t o = static_cast<size_t>(i) * ow;
    k.dwtHorizontalS(lo, hi, w, scale, out->a.data() + o, out->v.data() + o, out->h.data() + o,
                     out->d.data() + o);
  }
}

template void admSizeScale<int16_t>(const AdmBands<int16_t>&, AdmBands<int32_t>*);
template void admSizeScale<int32_t>(const AdmBands<int32_t>&, AdmBands<int32_t>*);
template void admDwtScaleRows<int16_t>(const AdmKernels&, const AdmBands<int16_t>&, int, AdmRows,
                                       AdmBands<int32_t>*, std::vector<int32_t>*);
template void admDwtScaleRows<int32_t>(const AdmKernels&, const AdmBands<int32_t>&, int, AdmRows,
                                       AdmBands<int32_t>*, std::vector<int32_t>*);

// The shifts of a scale's denominator sums.
struct DenominatorShifts {
  uint32_t sq, cube, acc;
};
// The cube and row shifts follow the region's size, not the band's: for a 480x270 band the region
// is 386x218, so cube is 9 and acc is 8. admDenominatorRows and admDenominatorOf both take them
// from here, because the second must undo what the first applied.
DenominatorShifts denominatorShifts(const AdmRegion& r, int scale) {
  return {scale == 2 ? 30u : 31u, ceilLog2(r.right - r.left), ceilLog2(r.bottom - r.top)};
}

void admDenominatorRows(const AdmKernels& k, const AdmBands<int32_t>& ref, int scale, AdmRows rows,
                        uint64_t acc[3]) {
  const AdmRegion r = admSumRegion(ref.width, ref.height);
  const DenominatorShifts shift = denominatorShifts(r, scale);
  const uint64_t accAdd = static_cast<uint32_t>(pow(2, shift.acc - 1));
  for (int32_t i = rows.first; i < rows.end; ++i) {
    const size_t o = static_cast<size_t>(i) * ref.stride;
    uint64_t inner[3];
    k.cubesS(ref.h.data() + o, ref.v.data() + o, ref.d.data() + o, r.left, r.right, shift.sq,
             shift.cube, inner);
    // Rounding happens once per whole row, so splitting the rows into stripes leaves the total
    // unchanged, while splitting a row's columns would not.
    for (int b = 0; b < 3; ++b) acc[b] += (inner[b] + accAdd) >> shift.acc;
  }
}

float admDenominatorOf(const AdmBands<int32_t>& ref, int scale, const uint64_t acc[3]) {
  const AdmRegion r = admSumRegion(ref.width, ref.height);
  const DenominatorShifts shift = denominatorShifts(r, scale);
  const uint32_t convert[3] = {32, 27, 23};
  float factor[3];
  admCsfFactors(scale, factor);
  // The power of two still left in the sums after both shifts: 32 - 8 - 9 = 15 at scale 1 for a
  // 480x270 band.
  const double scaleDown = pow(2, convert[scale - 1] - shift.acc - shift.cube);
  const float noise = admNoiseFloor(r);
  float den[3];
  for (int b = 0; b < 3; ++b) {
    // The sums are of unweighted cubes, so the CSF weight is applied here, cubed.
    const double csf = static_cast<double>(acc[b] / scaleDown) * pow(factor[b], 3);
    den[b] = powf(static_cast<float>(csf), 1.0f / 3.0f) + noise;
  }
  return den[0] + den[1] + den[2];
}

void admNumeratorRows(const AdmKernels& k, const AdmBands<int32_t>& ref,
                      const AdmBands<int32_t>& dis, int scale, const AdmGains& gains, AdmRows rows,
                      std::vector<int32_t>* ringBuffer, int64_t acc[][3]) {
  const int32_t w = ref.width, h = ref.height;
  const size_t slot = static_cast<size_t>(w) + 8;
  // 27 slots per gain limit: 3 rows of 3 parts (0 rest, 1 csfA, 2 csfF) of 3 bands.
  if (ringBuffer->size() < 27 * kAdmMaxGains * slot) ringBuffer->resize(27 * kAdmMaxGains * slot);
  int32_t* ring = ringBuffer->data();
  auto rowOf = [&](int v, int32_t r, int part, int b) {
    // Row r lives in slot r % 3, so rows i-1, i and i+1 never collide and row i+2 replaces i-1.
    // Gain 1, row 5, part 2, band 1 is slot 52 of 0..53.
    return ring + (((v * 3 + r % 3) * 3 + part) * 3 + b) * slot;
  };
  float f[3];
  admCsfFactors(scale, f);
  uint32_t factor[3];
  // The weights of scales 1..3 are below 1/20, so their Q32 form fits in 32 bits.
  for (int b = 0; b < 3; ++b) factor[b] = static_cast<uint32_t>(f[b] * pow(2, 32));

  const AdmRegion r = admSumRegion(w, h);
  // One column more on each side than is summed, because the masking reads the neighbours of its
  // edge columns.
  const int32_t colBegin = std::max(r.left - 1, 0), colEnd = std::min(r.right + 1, w);
  // The rows' masking windows, from the row above the first: three
  // consecutive rows, each in its slot of the ring.
  int32_t next = std::max(rows.first - 1, 0);
  // next persists between calls, so a row is decoupled once per stripe although up to three
  // masking rows read it. It must not run past i + 1, or it would overwrite a row still in use.
  auto decoupleThrough = [&](int32_t last) {
    for (; next <= last; ++next) {
      const size_t o = static_cast<size_t>(next) * ref.stride;
      const AdmDecoupleIn<int32_t> in{{ref.h.data() + o, ref.v.data() + o, ref.d.data() + o},
                                      {dis.h.data() + o, dis.v.data() + o, dis.d.data() + o}};
      AdmDecoupleOut<int32_t> out[kAdmMaxGains];
      for (int v = 0; v < gains.count; ++v)
        out[v] = {{rowOf(v, next, 0, 0), rowOf(v, next, 0, 1), rowOf(v, next, 0, 2)},
                  {rowOf(v, next, 1, 0), rowOf(v, next, 1, 1), rowOf(v, next, 1, 2)},
                  {rowOf(v, next, 2, 0), rowOf(v, next, 2, 1), rowOf(v, next, 2, 2)}};
      k.decoupleS(in, colBegin, colEnd, gains, factor, out);
    }
  };

  // Unlike the denominator's, these shifts come from the full band's size; admNumeratorsOf derives
  // the same two again and must stay in step.
  const uint32_t cubeShift = ceilLog2(w);
  const uint32_t innerShift = ceilLog2(h);
  const int64_t innerAdd = static_cast<uint32_t>(pow(2, innerShift - 1));
  for (int32_t i = rows.first; i < rows.end; ++i) {
    const int32_t up = admMaskIndex(i - 1, h), down = admMaskIndex(i + 1, h);
    // At row 0 the row above mirrors to 1, so up may be the later of the two; at the last row down
    // is i itself, already in the ring.
    decoupleThrough(std::max(up, down));
    for (int v = 0; v < gains.count; ++v) {
      AdmMaskRows<int32_t> mask;
      for (int b = 0; b < 3; ++b) {
        mask.above[b] = rowOf(v, up, 2, b);
        mask.row[b] = rowOf(v, i, 2, b);
        mask.below[b] = rowOf(v, down, 2, b);
        mask.centre[b] = rowOf(v, i, 1, b);
        mask.rest[b] = rowOf(v, i, 0, b);
      }
      int64_t inner[3];
      k.maskS(mask, w, r.left, r.right, factor, cubeShift, inner);
      for (int b = 0; b < 3; ++b) acc[v][b] += (inner[b] + innerAdd) >> innerShift;
    }
  }
}

void admNumeratorsOf(const AdmBands<int32_t>& ref, int scale, const AdmGains& gains,
                     const int64_t acc[][3], float num[]) {
  const int32_t w = ref.width, h = ref.height;
  const uint32_t cubeShift = ceilLog2(w);
  const uint32_t innerShift = ceilLog2(h);
  const uint32_t exponent[3] = {45, 39, 36};
  // For a 480x270 band at scale 1 this is 2^(45 - 9 - 9) = 2^27. No CSF weight follows, since
  // decoupling and masking already applied it.
  const float finalShift = static_cast<float>(pow(2, exponent[scale - 1] - cubeShift - innerShift));
  const float noise = admNoiseFloor(admSumRegion(w, h));
  for (int v = 0; v < gains.count; ++v) {
    float n[3];
    for (int b = 0; b < 3; ++b) {
      const float value = static_cast<float>(acc[v][b]) / finalShift;
      n[b] = powf(value, 1.0f / 3.0f) + noise;
    }
    num[v] = n[0] + n[1] + n[2];
  }
}
