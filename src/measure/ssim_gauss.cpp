/*
 * Scores a luma plane against its original with Gaussian-window SSIM and converts such scores to
 * decibels. Preparation stores the original's samples as floats and derives window statistics from
 * them; measuring combines these with a reconstruction's integer samples and averages the window
 * products. An original must be prepared before it is measured against, and an unsupported depth
 * or size yields a value whose defined flag is false.
 */
#include "measure/ssim_gauss.h"

#include <cmath>

bool ssimGaussDefined(const SsimGaussConfig& config) {
  const bool depth =
      config.bits == 8 || config.bits == 10 || config.bits == 12 || config.bits == 16;
  return depth && ssimGaussWindowFits(config.width, config.height);
}

template <typename Sample>
void libvmafFloatSamples(const PlaneView<Sample>& plane, int bits, float* out,
                         ptrdiff_t outStride) {
  // libvmaf divides by the power of two; the quotient is exact.
  const float divisor = bits == 10 ? 4.0f : bits == 12 ? 16.0f : bits == 16 ? 256.0f : 1.0f;
  for (int32_t y = 0; y < plane.height; ++y) {
    const Sample* in = plane.data + y * plane.stride;
    float* row = out + y * outStride;
    for (int32_t x = 0; x < plane.width; ++x) row[x] = static_cast<float>(in[x]) / divisor;
  }
}

template <typename Sample>
void prepareSsimGaussOriginal(const SsimGaussConfig& config, const PlaneView<Sample>& luma,
                              SsimGaussOriginal* original) {
  original->defined = ssimGaussDefined(config);
  if (!original->defined) return;
  original->maps.samples.resize(static_cast<size_t>(config.width) * config.height);
  libvmafFloatSamples(luma, config.bits, original->maps.samples.data(), config.width);
  // The source floats live in the same maps object that is being filled. That works because the
  // preparation resizes mu and var but not samples, so the pointer stays valid.
  prepareSsimGaussOriginalMaps(config.width, config.height,
                               floatSource(original->maps.samples.data(), config.width),
                               activeSsimGaussKernels(), &original->maps, &original->work);
}

template <typename Sample>
SsimGaussValue measureSsimGauss(const SsimGaussConfig& config, const SsimGaussOriginal& original,
                                const PlaneView<Sample>& luma, SsimGaussMeasureScratch* scratch) {
  SsimGaussValue value;
  // The maps fix how many rows and columns of luma are read, while config supplies the float
  // stride and the depth, so both must describe the same plane.
  if (!original.defined || !ssimGaussDefined(config)) return value;
  const SsimGaussSums sums =
      ssimGaussSums(original.maps, floatSource(original.maps.samples.data(), config.width),
                    integerSource(luma.data, luma.stride, config.bits), SsimGaussForm::kProduct,
                    activeSsimGaussKernels(), &scratch->window);
  value.defined = true;
  value.ssim = static_cast<float>(sums.lcs / static_cast<double>(sums.windows));
  return value;
}

double ssimClipDb(int32_t width, int32_t height, int bits) {
  // libvmaf's unsigned arithmetic: peak² and W·H in 32 bits.
  const unsigned peak = (1u << bits) - 1u;
  // For 1920 x 1080 at 8 bits mse is 0.5 / 2073600 and 114.3 dB rounds up to 115. At 16 bits peak
  // * peak is 4294836225, which still fits in 32 bits.
  const double mse = 0.5 / (static_cast<unsigned>(width) * static_cast<unsigned>(height));
  return std::ceil(10. * std::log10(peak * peak / mse));
}

double ssimToDb(double value, double maxDb) {
  const double db = -10. * std::log10(1 - value);
  // For a value of 1 the logarithm is minus infinity and db plus infinity, so the comparison fails
  // and maxDb is returned. A value above 1 makes db NaN and ends the same way.
  return db < maxDb ? db : maxDb;
}

template void libvmafFloatSamples<uint8_t>(const PlaneView<uint8_t>&, int, float*, ptrdiff_t);
template void libvmafFloatSamples<uint16_t>(const PlaneView<uint16_t>&, int, float*, ptrdiff_t);
template void prepareSsimGaussOriginal<uint8_t>(const SsimGaussConfig&, const PlaneView<uint8_t>&,
                                                SsimGaussOriginal*);
template void prepareSsimGaussOriginal<uint16_t>(const SsimGaussConfig&, const PlaneView<uint16_t>&,
                                                 SsimGaussOriginal*);
template SsimGaussValue measureSsimGauss<uint8_t>(const SsimGaussConfig&, const SsimGaussOriginal&,
                                                  const PlaneView<uint8_t>&,
                                                  SsimGaussMeasureScratch*);
template SsimGaussValue measureSsimGauss<uint16_t>(const SsimGaussConfig&, const SsimGaussOriginal&,
                                                   const PlaneView<uint16_t>&,
                                                   SsimGaussMeasureScratch*);
