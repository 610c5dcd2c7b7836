// Integer ADM as libvmaf computes it (feature "adm", its default options).
// Constants are libvmaf's (BSD-2-Clause-Patent): the Watson et al. 1997
// noise-floor model for luma (their Table IV, subject "sfl") with the 7-9
// basis amplitudes (Table V), and libvmaf's fixed-point shifts and rounding,
// including its quirks (noted where they occur).
#include "measure/adm.h"

#include <math.h>

#include <algorithm>
#include <cstdlib>

#include "measure/adm_kernels.h"
#include "measure/adm_scales.h"

static_assert(kAdmMaxVariants == kAdmMaxGains, "one set of decoupled rows per variant");

namespace {

// The rectangle the sums cover: libvmaf leaves out a tenth of each side.
struct Region {
  int32_t left, top, right, bottom;
};
Region sumRegion(int32_t w, int32_t h) {
  const int32_t left = static_cast<int32_t>(w * 0.1 - 0.5);
  const int32_t top = static_cast<int32_t>(h * 0.1 - 0.5);
  return Region{left, top, w - left, h - top};
}

// The noise floor every band adds to its pooled figure.
float noiseFloor(const Region& r) {
  return powf(static_cast<float>((r.bottom - r.top) * (r.right - r.left) * 0.03125), 1.0f / 3.0f);
}

template <typename Int>
void ensureBands(AdmBands<Int>* b, int32_t w, int32_t h) {
  const size_t n = static_cast<size_t>(w) * h;
  b->width = w;
  b->height = h;
  b->stride = w;
  for (auto* p : {&b->a, &b->h, &b->v, &b->d})
    if (p->size() < n) p->resize(n);
}

template <typename T>
void ensureSize(std::vector<T>* v, size_t n) {
  if (v->size() < n) v->resize(n);
}

// ---- wavelet ------------------------------------------------------------

template <typename Sample>
void dwtScale0(const AdmKernels& k, const PlaneView<Sample>& src, int bits, AdmBands<int16_t>* out,
               std::vector<int16_t>* rows) {
  const int32_t w = src.width, h = src.height;
  ensureBands(out, (w + 1) / 2, (h + 1) / 2);
  ensureSize(rows, 2 * static_cast<size_t>(w) + 64);
  int16_t* lo = rows->data();
  int16_t* hi = lo + w + 32;
  AdmDwtVertical0Fn<Sample> vertical;
  if constexpr (sizeof(Sample) == 1)
    vertical = k.dwtVertical0_8;
  else
    vertical = k.dwtVertical0_16;
  for (int32_t i = 0; i < out->height; ++i) {
    const Sample* r[4];
    for (int t = 0; t < 4; ++t) r[t] = src.data + admDwtIndex(i, t, h) * src.stride;
    vertical(r[0], r[1], r[2], r[3], w, bits, lo, hi);
    const size_t o = static_cast<size_t>(i) * out->stride;
    k.dwtHorizontal0(lo, hi, w, out->a.data() + o, out->v.data() + o, out->h.data() + o,
                     out->d.data() + o);
  }
}

template <typename Sample>
void buildPyramid(const AdmKernels& k, const PlaneView<Sample>& plane, int bits, AdmPyramid* p,
                  AdmScratch* s) {
  dwtScale0(k, plane, bits, &p->scale0, &s->row16);
  admDwtScale(k, p->scale0, 1, &p->scale[0], &s->row32);
  admDwtScale(k, p->scale[0], 2, &p->scale[1], &s->row32);
  admDwtScale(k, p->scale[1], 3, &p->scale[2], &s->row32);
}

// ---- scale 0 --------------------------------------------------------------

float denominator0(const AdmKernels& k, const AdmBands<int16_t>& ref) {
  const Region r = sumRegion(ref.width, ref.height);
  int32_t shift = static_cast<int32_t>(ceil(log2((r.bottom - r.top) * (r.right - r.left)) - 20));
  shift = shift > 0 ? shift : 0;
  const uint64_t add = shift > 0 ? (uint64_t{1} << (shift - 1)) : 0;
  uint64_t acc[3] = {0, 0, 0};
  for (int32_t i = r.top; i < r.bottom; ++i) {
    const size_t o = static_cast<size_t>(i) * ref.stride;
    uint64_t inner[3];
    k.cubes0(ref.h.data() + o, ref.v.data() + o, ref.d.data() + o, r.left, r.right, inner);
    for (int b = 0; b < 3; ++b) acc[b] += (inner[b] + add) >> shift;
  }
  float factor[3];
  admCsfFactors(0, factor);
  const double scaleDown = pow(2, 18 - shift);
  const float noise = noiseFloor(r);
  float den[3];
  for (int b = 0; b < 3; ++b) {
    const double csf = static_cast<double>(acc[b] / scaleDown) * pow(factor[b], 3);
    den[b] = powf(static_cast<float>(csf), 1.0f / 3.0f) + noise;
  }
  return den[0] + den[1] + den[2];
}

// Decoupling, CSF and masking of scale 0 for every gain limit at once (the
// ratios and angles are shared), three decoupled rows at a time: the
// numerators, one per gain limit.
void numerators0(const AdmKernels& k, const AdmBands<int16_t>& ref, const AdmBands<int16_t>& dis,
                 const AdmGains& gains, std::vector<int16_t>* ringBuffer, float num[]) {
  const int32_t w = ref.width, h = ref.height;
  const size_t slot = static_cast<size_t>(w) + 32;
  ensureSize(ringBuffer, 27 * kAdmMaxGains * slot);
  int16_t* ring = ringBuffer->data();
  // Row r's restored, csfA and csfF rows of band b for gain limit v.
  auto rowOf = [&](int v, int32_t r, int part, int b) {
    return ring + (((v * 3 + r % 3) * 3 + part) * 3 + b) * slot;
  };

  const Region r = sumRegion(w, h);
  const int32_t colBegin = std::max(r.left - 1, 0), colEnd = std::min(r.right + 1, w);
  int32_t next = std::max(r.top - 1, 0);
  auto decoupleThrough = [&](int32_t last) {
    for (; next <= last; ++next) {
      const size_t o = static_cast<size_t>(next) * ref.stride;
      const AdmDecoupleIn<int16_t> in{{ref.h.data() + o, ref.v.data() + o, ref.d.data() + o},
                                      {dis.h.data() + o, dis.v.data() + o, dis.d.data() + o}};
      AdmDecoupleOut<int16_t> out[kAdmMaxGains];
      for (int v = 0; v < gains.count; ++v)
        out[v] = {{rowOf(v, next, 0, 0), rowOf(v, next, 0, 1), rowOf(v, next, 0, 2)},
                  {rowOf(v, next, 1, 0), rowOf(v, next, 1, 1), rowOf(v, next, 1, 2)},
                  {rowOf(v, next, 2, 0), rowOf(v, next, 2, 1), rowOf(v, next, 2, 2)}};
      k.decouple0(in, colBegin, colEnd, gains, out);
    }
  };

  const double lw = log2(w);
  const uint32_t cubeShift[3] = {static_cast<uint32_t>(ceil(lw - 4)),
                                 static_cast<uint32_t>(ceil(lw - 4)),
                                 static_cast<uint32_t>(ceil(lw - 3))};
  const uint32_t innerShift = static_cast<uint32_t>(ceil(log2(h)));
  const int64_t innerAdd = int64_t{1} << (innerShift - 1);
  int64_t acc[kAdmMaxGains][3] = {};
  for (int32_t i = r.top; i < r.bottom; ++i) {
    const int32_t up = admMaskIndex(i - 1, h), down = admMaskIndex(i + 1, h);
    decoupleThrough(std::max(up, down));
    for (int v = 0; v < gains.count; ++v) {
      AdmMaskRows<int16_t> rows;
      for (int b = 0; b < 3; ++b) {
        rows.above[b] = rowOf(v, up, 2, b);
        rows.row[b] = rowOf(v, i, 2, b);
        rows.below[b] = rowOf(v, down, 2, b);
        rows.centre[b] = rowOf(v, i, 1, b);
        rows.rest[b] = rowOf(v, i, 0, b);
      }
      int64_t sums[3];
      k.mask0(rows, w, r.left, r.right, cubeShift, sums);
      for (int b = 0; b < 3; ++b) acc[v][b] += (sums[b] + innerAdd) >> innerShift;
    }
  }
  const uint32_t exponent[3] = {52, 52, 57};
  const float noise = noiseFloor(r);
  for (int v = 0; v < gains.count; ++v) {
    float n[3];
    for (int b = 0; b < 3; ++b) {
      const float f =
          static_cast<float>(acc[v][b] / pow(2, exponent[b] - cubeShift[b] - innerShift));
      n[b] = powf(f, 1.0f / 3.0f) + noise;
    }
    num[v] = n[0] + n[1] + n[2];
  }
}

bool largeEnough(int32_t w, int32_t h) { return w >= kAdmMinSize && h >= kAdmMinSize; }
bool knownBits(int bits) { return bits >= 8 && bits <= 16; }

}  // namespace

template <typename Sample>
void prepareAdmOriginal(const AdmConfig& config, const PlaneView<Sample>& orgY,
                        AdmOriginal* original) {
  original->defined = orgY.width == config.width && orgY.height == config.height &&
                      largeEnough(orgY.width, orgY.height) && knownBits(config.bits) &&
                      (config.bits == 8) == (sizeof(Sample) == 1);
  if (!original->defined) return;
  AdmScratch rows;
  const AdmKernels k = activeAdmKernels();
  buildPyramid(k, orgY, config.bits, &original->bands, &rows);
  original->den[0] = denominator0(k, original->bands.scale0);
  for (int scale = 1; scale <= 3; ++scale)
    original->den[scale] = admDenominator(k, original->bands.scale[scale - 1], scale);
}

template <typename Sample>
AdmResult measureAdm(const AdmConfig& config, const AdmOriginal& original,
                     const PlaneView<Sample>& recY, AdmScratch* scratch) {
  AdmResult result;
  if (!original.defined || recY.width != config.width || recY.height != config.height ||
      !largeEnough(recY.width, recY.height))
    return result;
  const AdmKernels k = activeAdmKernels();
  buildPyramid(k, recY, config.bits, &scratch->bands, scratch);

  // libvmaf's floor under which the summed numerators and denominators
  // count as zero.
  const double limit = 1e-10 * (recY.width * recY.height) / (1920.0 * 1080.0);
  // The variants with a gain limit libvmaf takes, measured together.
  AdmGains gains;
  gains.count = 0;
  int variantOf[kAdmMaxGains];
  for (int v = 0; v < std::min(config.variantCount, kAdmMaxVariants); ++v) {
    if (!(config.gainLimit[v] >= 1.0 && config.gainLimit[v] <= 100.0)) continue;
    variantOf[gains.count] = v;
    gains.limit[gains.count++] = config.gainLimit[v];
  }
  if (gains.count == 0) return result;
  float numbers[4][kAdmMaxGains];
  numerators0(k, original.bands.scale0, scratch->bands.scale0, gains, &scratch->ring16, numbers[0]);
  for (int scale = 1; scale <= 3; ++scale)
    admNumerators(k, original.bands.scale[scale - 1], scratch->bands.scale[scale - 1], scale, gains,
                  &scratch->ring32, numbers[scale]);
  for (int g = 0; g < gains.count; ++g) {
    float num[4];
    for (int scale = 0; scale < 4; ++scale) num[scale] = numbers[scale][g];
    double n = 0, d = 0;
    AdmScores& out = result.variant[variantOf[g]];
    for (int scale = 0; scale < 4; ++scale) {
      n += num[scale];
      d += original.den[scale];
      out.scale[scale] = static_cast<double>(num[scale]) / static_cast<double>(original.den[scale]);
      out.num[scale] = num[scale];
      out.den[scale] = original.den[scale];
    }
    n = n < limit ? 0 : n;
    d = d < limit ? 0 : d;
    out.adm2 = d == 0.0 ? 1.0 : n / d;
    out.numSum = n;
    out.denSum = d;
    out.defined = true;
  }
  return result;
}

template void prepareAdmOriginal<uint8_t>(const AdmConfig&, const PlaneView<uint8_t>&,
                                          AdmOriginal*);
template void prepareAdmOriginal<uint16_t>(const AdmConfig&, const PlaneView<uint16_t>&,
                                           AdmOriginal*);
template AdmResult measureAdm<uint8_t>(const AdmConfig&, const AdmOriginal&,
                                       const PlaneView<uint8_t>&, AdmScratch*);
template AdmResult measureAdm<uint16_t>(const AdmConfig&, const AdmOriginal&,
                                        const PlaneView<uint16_t>&, AdmScratch*);
