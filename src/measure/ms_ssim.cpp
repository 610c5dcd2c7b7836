#include "measure/ms_ssim.h"

#include <algorithm>
#include <cmath>

#include "measure/ms_ssim_kernels.h"
#include "measure/ssim_gauss.h"

namespace {

// Wang's exponents as libvmaf holds them (floats).
const float kAlphas[kMsSsimScales] = {0.0000f, 0.0000f, 0.0000f, 0.0000f, 0.1333f};
const float kBetas[kMsSsimScales] = {0.0448f, 0.2856f, 0.3001f, 0.2363f, 0.1333f};
const float kGammas[kMsSsimScales] = {0.0448f, 0.2856f, 0.3001f, 0.2363f, 0.1333f};

constexpr int32_t kHalf = kMsSsimLowPassTaps / 2;

int32_t halved(int32_t size) { return size / 2 + (size & 1); }

int32_t mirrored(int32_t i, int32_t size) {
  if (i < 0) return -1 - i;
  if (i >= size) return size - (i - size) - 1;
  return i;
}

}  // namespace

bool msSsimDefined(const MsSsimConfig& config) {
  const bool depth =
      config.bits == 8 || config.bits == 10 || config.bits == 12 || config.bits == 16;
  if (!depth) return false;
  int32_t width = config.width;
  int32_t height = config.height;
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    if (!ssimGaussWindowFits(width, height)) return false;
    width /= 2;
    height /= 2;
  }
  return true;
}

void msSsimHalve(const SsimGaussSource& in, int32_t width, int32_t height,
                 std::vector<float>* split, std::vector<float>* out) {
  const MsSsimKernels& kernels = activeMsSsimKernels();
  const int32_t paddedWidth = width + 2 * kHalf;
  const size_t evenLength = static_cast<size_t>(paddedWidth + 1) / 2;
  const size_t oddLength = static_cast<size_t>(paddedWidth) / 2;
  const size_t rowLength = evenLength + oddLength;
  // Output row y reads input rows 2y - 4 .. 2y + 4, mirrored ones included,
  // all within 9 real rows: a ring of 16 split rows holds them.
  constexpr int32_t kRing = 16;
  split->resize(rowLength * kRing + static_cast<size_t>(paddedWidth) + width);
  float* padded = split->data() + rowLength * kRing;
  float* converted = padded + paddedWidth;
  int32_t rowInSlot[kRing];
  for (int32_t& row : rowInSlot) row = -1;
  auto splitRow = [&](int32_t y) {
    float* even = split->data() + rowLength * static_cast<size_t>(y % kRing);
    if (rowInSlot[y % kRing] == y) return even;
    rowInSlot[y % kRing] = y;
    float* odd = even + evenLength;
    const float* row = in.row(y, width, converted);
    for (int32_t i = 0; i < kHalf; ++i) {
      padded[i] = row[mirrored(i - kHalf, width)];
      padded[paddedWidth - 1 - i] = row[mirrored(width + kHalf - 1 - i, width)];
    }
    std::copy(row, row + width, padded + kHalf);
    for (size_t j = 0; j < oddLength; ++j) {
      even[j] = padded[2 * j];
      odd[j] = padded[2 * j + 1];
    }
    if (evenLength > oddLength) even[evenLength - 1] = padded[2 * (evenLength - 1)];
    return even;
  };
  const int32_t outWidth = halved(width);
  const int32_t outHeight = halved(height);
  out->resize(static_cast<size_t>(outWidth) * outHeight);
  for (int32_t y = 0; y < outHeight; ++y) {
    const float* even[kMsSsimLowPassTaps];
    const float* odd[kMsSsimLowPassTaps];
    for (int v = 0; v < kMsSsimLowPassTaps; ++v) {
      even[v] = splitRow(mirrored(2 * y + v - kHalf, height));
      odd[v] = even[v] + evenLength;
    }
    kernels.decimate(even, odd, outWidth, out->data() + static_cast<size_t>(y) * outWidth);
  }
}

template <typename Sample>
void prepareMsSsimOriginal(const MsSsimConfig& config, const PlaneView<Sample>& luma,
                           MsSsimOriginal* original, int scales) {
  const SsimGaussConfig fullSize = {config.width, config.height, config.bits};
  original->fullSizeDefined = ssimGaussDefined(fullSize);
  original->defined = scales == kMsSsimScales && msSsimDefined(config);
  if (!original->fullSizeDefined) return;
  SsimGaussOriginalMaps* maps = original->scales;
  const SsimGaussSource plane = integerSource(luma.data, luma.stride, config.bits);
  int32_t width = config.width;
  int32_t height = config.height;
  const SsimGaussKernels& kernels = activeSsimGaussKernels();
  for (int scale = 0; scale < (original->defined ? kMsSsimScales : 1); ++scale) {
    if (scale > 0) {
      msSsimHalve(scale == 1 ? plane : floatSource(maps[scale - 1].samples.data(), width), width,
                  height, &original->split, &maps[scale].samples);
      width = halved(width);
      height = halved(height);
    }
    const SsimGaussSource samples =
        scale == 0 ? plane : floatSource(maps[scale].samples.data(), width);
    prepareSsimGaussOriginalMaps(width, height, samples, kernels, &maps[scale], &original->work);
  }
}

template <typename Sample>
MsSsimValue measureMsSsim(const MsSsimConfig& config, const MsSsimOriginal& original,
                          const PlaneView<Sample>& originalLuma, const PlaneView<Sample>& luma,
                          MsSsimMeasureScratch* scratch) {
  MsSsimValue value;
  const SsimGaussConfig fullSize = {config.width, config.height, config.bits};
  if (!original.fullSizeDefined || !ssimGaussDefined(fullSize)) return value;
  const bool pyramid = original.defined && msSsimDefined(config);
  const SsimGaussSource originalPlane =
      integerSource(originalLuma.data, originalLuma.stride, config.bits);
  const SsimGaussSource plane = integerSource(luma.data, luma.stride, config.bits);
  const SsimGaussKernels& kernels = activeSsimGaussKernels();
  if (!pyramid) {
    // float_ssim alone: the product form's l·c·s sum is the parts form's.
    const SsimGaussSums sums = ssimGaussSums(original.scales[0], originalPlane, plane,
                                             SsimGaussForm::kProduct, kernels, &scratch->window);
    value.ssimGaussDefined = true;
    value.ssimGauss = static_cast<float>(sums.lcs / static_cast<double>(sums.windows));
    return value;
  }
  double product = 1.0;
  int32_t width = config.width;
  int32_t height = config.height;
  for (int scale = 0; scale < kMsSsimScales; ++scale) {
    if (scale > 0) {
      msSsimHalve(scale == 1 ? plane : floatSource(scratch->pyramid[scale - 1].data(), width),
                  width, height, &scratch->split, &scratch->pyramid[scale]);
      width = halved(width);
      height = halved(height);
    }
    const SsimGaussOriginalMaps& maps = original.scales[scale];
    const SsimGaussSums sums =
        scale == 0 ? ssimGaussSums(maps, originalPlane, plane, SsimGaussForm::kParts, kernels,
                                   &scratch->window)
                   : ssimGaussSums(maps, floatSource(maps.samples.data(), width),
                                   floatSource(scratch->pyramid[scale].data(), width),
                                   SsimGaussForm::kParts, kernels, &scratch->window);
    const double windows = static_cast<double>(sums.windows);
    const float l = static_cast<float>(sums.l / windows);
    const float c = static_cast<float>(sums.c / windows);
    const float s = static_cast<float>(sums.s / windows);
    product *= std::pow(static_cast<double>(l), static_cast<double>(kAlphas[scale])) *
               std::pow(static_cast<double>(c), static_cast<double>(kBetas[scale])) *
               std::pow(static_cast<double>(s), static_cast<double>(kGammas[scale]));
    if (scale == 0) {
      value.ssimGaussDefined = true;
      value.ssimGauss = static_cast<float>(sums.lcs / windows);
    }
    value.l[scale] = l;
    value.c[scale] = c;
    value.s[scale] = s;
    // libvmaf fails the frame when the product overflows (its float_ssim,
    // a separate feature, keeps its value).
    if (product == INFINITY) {
      MsSsimValue failed;
      failed.ssimGaussDefined = true;
      failed.ssimGauss = value.ssimGauss;
      return failed;
    }
  }
  value.defined = true;
  value.msSsim = product;
  return value;
}

template void prepareMsSsimOriginal<uint8_t>(const MsSsimConfig&, const PlaneView<uint8_t>&,
                                             MsSsimOriginal*, int);
template void prepareMsSsimOriginal<uint16_t>(const MsSsimConfig&, const PlaneView<uint16_t>&,
                                              MsSsimOriginal*, int);
template MsSsimValue measureMsSsim<uint8_t>(const MsSsimConfig&, const MsSsimOriginal&,
                                            const PlaneView<uint8_t>&, const PlaneView<uint8_t>&,
                                            MsSsimMeasureScratch*);
template MsSsimValue measureMsSsim<uint16_t>(const MsSsimConfig&, const MsSsimOriginal&,
                                             const PlaneView<uint16_t>&, const PlaneView<uint16_t>&,
                                             MsSsimMeasureScratch*);
