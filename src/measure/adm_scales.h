#pragma once

#include <cstdint>
#include <vector>

#include "measure/adm.h"
#include "measure/adm_kernels.h"

// Scales 1..3 of integer ADM, in 32-bit bands (libvmaf's "i4" path), and
// the CSF weights every scale shares.

// Watson's CSF weights of scale 0..3 as libvmaf rounds them to float:
// {h, v, d}.
void admCsfFactors(int scale, float out[3]);

// The db2 wavelet of the previous scale's approximation band (in.a) into
// the four bands of scale (1..3).
template <typename Int>
void admDwtScale(const AdmKernels& kernels, const AdmBands<Int>& in, int scale,
                 AdmBands<int32_t>* out, std::vector<int32_t>* rows);

// The original's denominator of scale 1..3.
float admDenominator(const AdmKernels& kernels, const AdmBands<int32_t>& ref, int scale);

// The numerators of scale 1..3, one per gain limit: decoupling (the ratios
// and angles shared), CSF and masking. ring holds three decoupled rows per
// gain limit.
void admNumerators(const AdmKernels& kernels, const AdmBands<int32_t>& ref,
                   const AdmBands<int32_t>& dis, int scale, const AdmGains& gains,
                   std::vector<int32_t>* ring, float num[]);
