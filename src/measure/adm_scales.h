#pragma once

#include <cstdint>
#include <vector>

#include "measure/adm.h"
#include "measure/adm_kernels.h"

// Scales 1..3 of integer ADM, in 32-bit bands (libvmaf's "i4" path), the
// CSF weights every scale shares, and the rectangle the sums cover. The
// sums over rows are exact integers: a frame's rows may be summed in
// stripes (AdmRows), each on its own, and the stripes' sums added after.

// The rectangle the sums cover: libvmaf leaves out a tenth of each side.
struct AdmRegion {
  int32_t left, top, right, bottom;
};
AdmRegion admSumRegion(int32_t width, int32_t height);

// The noise floor every band adds to its pooled figure.
float admNoiseFloor(const AdmRegion& region);

// Rows [first, end) of a band, or of the wavelet's output.
struct AdmRows {
  int32_t first, end;
};

// Watson's CSF weights of scale 0..3 as libvmaf rounds them to float:
// {h, v, d}.
void admCsfFactors(int scale, float out[3]);

// Sizes out for the db2 wavelet of in's approximation band.
template <typename Int>
void admSizeScale(const AdmBands<Int>& in, AdmBands<int32_t>* out);

// Output rows `rows` of the db2 wavelet of the previous scale's
// approximation band (in.a) into the four bands of scale (1..3), sized by
// admSizeScale. rowBuffer holds the vertical pass.
template <typename Int>
void admDwtScaleRows(const AdmKernels& kernels, const AdmBands<Int>& in, int scale, AdmRows rows,
                     AdmBands<int32_t>* out, std::vector<int32_t>* rowBuffer);

// The original's denominator sums of scale 1..3 over region rows `rows`
// (added to acc), and the denominator from the whole region's sums.
void admDenominatorRows(const AdmKernels& kernels, const AdmBands<int32_t>& ref, int scale,
                        AdmRows rows, uint64_t acc[3]);
float admDenominatorOf(const AdmBands<int32_t>& ref, int scale, const uint64_t acc[3]);

// The numerator sums of scale 1..3 over region rows `rows`, one set per
// gain limit (added to acc): decoupling (the ratios and angles shared), CSF
// and masking. ring holds three decoupled rows per gain limit. Then the
// numerators, one per gain limit, from the whole region's sums.
void admNumeratorRows(const AdmKernels& kernels, const AdmBands<int32_t>& ref,
                      const AdmBands<int32_t>& dis, int scale, const AdmGains& gains, AdmRows rows,
                      std::vector<int32_t>* ring, int64_t acc[][3]);
void admNumeratorsOf(const AdmBands<int32_t>& ref, int scale, const AdmGains& gains,
                     const int64_t acc[][3], float num[]);
