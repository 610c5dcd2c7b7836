#include "classic/psnr.h"

#include <cmath>

#include "measure/kernels.h"

double psnrFromSquaredErrors(uint64_t sse, int32_t width, int32_t height) {
  if (height <= 0 || sse == 0) return kPerfectPsnr;
  // Integer sums of squares are exact in double, so this matches summing the
  // squares as doubles one by one.
  double peakEnergy = static_cast<double>(width) * static_cast<double>(height) * 65025.0;
  return 10.0 * std::log10(peakEnergy / static_cast<double>(sse));
}

double psnr(const ColorComponent& a, const ColorComponent& b) {
  if (a.height <= 0 || a.width <= 0) return kPerfectPsnr;
  uint32_t bits = 0;
  uint64_t sse = regionSse(activeKernels<uint8_t>().sumSquaredErrors, samples(a), a.width,
                           samples(b), b.width, a.width, a.height, &bits);
  return psnrFromSquaredErrors(sse, a.width, a.height);
}

void getPSNR(double& psnrY, double& psnrU, double& psnrV, const YuvFrame& first,
             const YuvFrame& second) {
  psnrY = psnr(second.y, first.y);
  psnrU = psnr(second.u, first.u);
  psnrV = psnr(second.v, first.v);
}
