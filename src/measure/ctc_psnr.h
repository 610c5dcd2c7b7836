#pragma once

#include <cstdint>

// The PSNR of the AOM common test conditions, as libvmaf's `psnr` feature
// computes it with reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5
// (what `vmaf --aom_ctc v7.0` runs). Pure functions of a plane's sum of
// squared errors, its sample count and the bit depth: the sums come from
// the exact SSE kernels, over the planes libvmaf measures, whose chroma is
// (W>>1)x(H>>1) for 4:2:0 and (W>>1)xH for 4:2:2 (sizes floored).
struct CtcPsnrConfig {
  int bits = 8;         // 8, 10, 12 or 16
  double minSse = 0.5;  // libvmaf's min_sse; 0 caps at 6·bits + 12 instead
  bool reducedHbdPeak = true;
};

// The bit depths libvmaf's psnr measures; any other is refused there.
bool ctcPsnrDefined(const CtcPsnrConfig& config);

// 255·2^(bits−8) with the reduced peak (1020 at 10 bits), 2^bits − 1
// without; 255 at 8 bits either way.
uint32_t ctcPsnrPeak(const CtcPsnrConfig& config);

// The cap of one plane of `samples` samples: ceil(10·log10(peak² / (min_sse /
// samples))), or 6·bits + 12 when min_sse is 0.
double ctcPsnrMax(const CtcPsnrConfig& config, uint64_t samples);

// The per-frame value: min(10·log10(peak² / max(sse / samples, 1e-16)), cap).
double ctcPsnr(const CtcPsnrConfig& config, uint64_t sse, uint64_t samples);

// apsnr_y/cb/cr from the totals over the run: 10·(log10 peak² + log10 samples
// − log10 sse), capped at ceil(10·log10(2·peak²·samples)) with that product
// taken in unsigned 64 bits as libvmaf takes it; an sse of 0 gives the cap.
double ctcApsnr(const CtcPsnrConfig& config, uint64_t totalSse, uint64_t totalSamples);
