#include "measure/ctc_psnr.h"

#include <cmath>

// The expressions keep libvmaf's order of operations and integer types
// (integer_psnr.c), so that the figures agree to the last bit, not only to
// six decimals.

namespace {

// libvmaf's MIN macro: the second operand unless the first is smaller
// (so a NaN first operand gives the second).
double minLikeLibvmaf(double x, double y) { return x < y ? x : y; }

}  // namespace

bool ctcPsnrDefined(const CtcPsnrConfig& config) {
  return config.bits == 8 || config.bits == 10 || config.bits == 12 || config.bits == 16;
}

uint32_t ctcPsnrPeak(const CtcPsnrConfig& config) {
  if (config.bits <= 8) return 255;
  return config.reducedHbdPeak ? uint32_t{255} << (config.bits - 8)
                               : (uint32_t{1} << config.bits) - 1;
}

double ctcPsnrMax(const CtcPsnrConfig& config, uint64_t samples) {
  if (config.minSse == 0.0) return 6.0 * config.bits + 12;
  const uint32_t peak = ctcPsnrPeak(config);
  // The sample count is an unsigned 32-bit product there.
  const double mse = config.minSse / static_cast<uint32_t>(samples);
  // peak·peak is an unsigned 32-bit product there too (below 2^32 for
  // every peak above).
  return std::ceil(10. * std::log10(static_cast<uint32_t>(peak * peak) / mse));
}

double ctcPsnr(const CtcPsnrConfig& config, uint64_t sse, uint64_t samples) {
  const uint32_t peak = ctcPsnrPeak(config);
  const double mse = static_cast<double>(sse) / static_cast<uint32_t>(samples);
  const double msePositive = mse > 1e-16 ? mse : 1e-16;
  const double psnr = 10. * std::log10(static_cast<uint32_t>(peak * peak) / msePositive);
  return minLikeLibvmaf(psnr, ctcPsnrMax(config, samples));
}

double ctcApsnr(const CtcPsnrConfig& config, uint64_t totalSse, uint64_t totalSamples) {
  const uint32_t peak2 = ctcPsnrPeak(config) * ctcPsnrPeak(config);
  const double apsnr =
      10 * (std::log10(static_cast<double>(peak2)) + std::log10(static_cast<double>(totalSamples)) -
            std::log10(static_cast<double>(totalSse)));
  const uint64_t capProduct = peak2 * totalSamples * 2;
  const double cap = std::ceil(10 * std::log10(static_cast<double>(capProduct)));
  return minLikeLibvmaf(apsnr, cap);
}
