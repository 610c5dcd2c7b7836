#include "measure/cambi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// libvmaf's defaults.
constexpr int kWindowAt4k = 65;          // about one degree at 4K
constexpr double kTopk = 0.6;            // share of each scale's values pooled
constexpr double kTviThreshold = 0.019;  // visible: ΔL > 0.019 L (BT.1886)
constexpr double kMaxValue = 1000.0;
constexpr int32_t kMinSide = 216;  // one side at least this long
constexpr int kMaskSide = 7;
constexpr int kScaleWeights[kCambiScales] = {16, 8, 4, 2, 1};

// BT.1886 with a white of 300 cd/m² and a black of 0.01, on 10-bit limited
// range (64..940), in libvmaf's order of operations.
double bt1886Luminance(int sample) {
  const int clipped = std::min(std::max(sample, 64), 940);
  const double v = static_cast<double>(clipped - 64) / (940 - 64);
  const double gamma = 2.4;
  const double a = std::pow(std::pow(300.0, 1.0 / gamma) - std::pow(0.01, 1.0 / gamma), gamma);
  const double b =
      std::pow(0.01, 1.0 / gamma) / (std::pow(300.0, 1.0 / gamma) - std::pow(0.01, 1.0 / gamma));
  return a * std::pow(std::max(v + b, 0.0), gamma);
}

bool contrastVisible(int sample, int diff) {
  const double mean = bt1886Luminance(sample);
  const double shifted = bt1886Luminance(sample + diff);
  return shifted - mean > kTviThreshold * mean;
}

enum class Bisect { kTooSmall, kCorrect, kTooBig };

Bisect tviBisect(int sample, int diff) {
  if (!contrastVisible(sample, diff)) return Bisect::kTooBig;
  if (contrastVisible(sample + 1, diff)) return Bisect::kTooSmall;
  return Bisect::kCorrect;
}

// The highest 10-bit value at which a contrast of diff is still visible, by
// libvmaf's bisection between the limited range's foot and head.
int tviForDiff(int diff) {
  int foot = 64;
  int head = 940 - diff - 1;
  Bisect at = tviBisect(foot, diff);
  if (at == Bisect::kTooBig) return 0;
  if (at == Bisect::kCorrect) return foot;
  at = tviBisect(head, diff);
  if (at == Bisect::kTooSmall) return 1023;
  if (at == Bisect::kCorrect) return head;
  for (;;) {
    const int mid = foot + (head - foot) / 2;
    at = tviBisect(mid, diff);
    if (at == Bisect::kTooBig) {
      head = mid;
    } else if (at == Bisect::kTooSmall) {
      foot = mid;
    } else {
      return mid;
    }
  }
}

int ceilLog2(uint32_t value) {
  if (value == 0) return 0;
  int shift = 0;
  for (uint32_t rest = value - 1; rest > 0; rest >>= 1) ++shift;
  return shift;
}

struct Reciprocals {
  float values[kCambiReciprocals];
  Reciprocals() {
    values[0] = 0.0f;
    for (int i = 1; i < kCambiReciprocals; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%.9g", 1.0 / i);
      values[i] = std::strtof(text, nullptr);
    }
  }
};

}  // namespace

const float* cambiReciprocals() {
  static const Reciprocals table;
  return table.values;
}

CambiState prepareCambi(const CambiConfig& config) {
  CambiState state;
  state.config = config;
  const int64_t width = config.width;
  const int64_t height = config.height;
  if (config.bits < 8 || config.bits > 16 || width <= 0 || height <= 0) {
    state.reason = "cambi takes luma of 8 to 16 bits";
    return state;
  }
  if (width < kMinSide && height < kMinSide) {
    state.reason = "cambi needs a luma width or height of at least 216";
    return state;
  }
  // The window scales with width + height against 4K's 3840 + 2160 = 16·375.
  const int64_t window = ((kWindowAt4k * (width + height)) / 375 >> 4) | 1;
  if (window * window >= kCambiReciprocals) {
    state.reason = "cambi's window for this size is larger than its reciprocal table";
    return state;
  }
  state.windowSize = static_cast<int32_t>(window);
  state.pad = state.windowSize / 2;

  int32_t w = config.width;
  int32_t h = config.height;
  for (int s = 0; s < kCambiScales; ++s) {
    if (s > 0) {
      w = (w + 1) >> 1;
      h = (h + 1) >> 1;
    }
    state.scaleWidth[s] = w;
    state.scaleHeight[s] = h;
    // libvmaf's first window rows and columns are taken whole: a scale
    // narrower or lower than the pad would read outside it.
    if (w < state.pad || h < state.pad || (s == 0 && h == state.pad)) {
      state.reason = "cambi's window is too large for this frame's smaller scales";
      return state;
    }
    const int64_t count = static_cast<int64_t>(w) * h;
    const int64_t topk = static_cast<int64_t>(kTopk * static_cast<double>(count));
    state.topk[s] = static_cast<int32_t>(std::min(std::max<int64_t>(topk, 1), count));
  }

  const uint32_t blocks =
      static_cast<uint32_t>(config.width >> 6) * static_cast<uint32_t>(config.height >> 6);
  state.maskThreshold = (kMaskSide * kMaskSide + 3 * (ceilLog2(blocks) - 11) - 1) >> 1;

  for (int d = 0; d < kCambiContrasts; ++d) state.tvi[d] = static_cast<uint16_t>(tviForDiff(d + 1));
  state.bandSize = state.tvi[kCambiContrasts - 1] + kCambiContrasts + 1;
  state.defined = true;
  return state;
}

namespace {

constexpr ptrdiff_t kPadding = 32;  // columns of slack before and after a row

ptrdiff_t roundUp(ptrdiff_t value, ptrdiff_t step) { return (value + step - 1) / step * step; }

}  // namespace

CambiScratch makeCambiScratch(const CambiState& state, const CambiKernels& kernels) {
  CambiScratch scratch;
  scratch.kernels = kernels;
  if (!state.defined) return scratch;
  const int32_t width = state.config.width;
  const int32_t height = state.config.height;
  scratch.width = width;
  scratch.height = height;
  scratch.stride = roundUp(width, 32) + kPadding;
  const size_t plane = static_cast<size_t>(scratch.stride) * height + kPadding;
  scratch.image.assign(plane, 0);
  scratch.filtered.assign(plane, 0);
  scratch.mask.assign(plane, 0);
  scratch.scaleMask.assign(plane, 0);
  scratch.flags.assign(static_cast<size_t>(scratch.stride + 2 * kPadding) * 8, 0);
  scratch.sums.assign(static_cast<size_t>(scratch.stride + 2 * kPadding), 0);
  scratch.modeRows.assign(static_cast<size_t>(scratch.stride) * 3, 0);
  scratch.histogramStride = roundUp(width, 16) + kPadding;
  scratch.histogram.assign(static_cast<size_t>(scratch.histogramStride) * state.bandSize, 0);
  scratch.removals.assign(static_cast<size_t>(width) + 1, CambiRun{0, 0, 0});
  scratch.additions.assign(static_cast<size_t>(width) + 1, CambiRun{0, 0, 0});
  scratch.contrast.assign(static_cast<size_t>(width) * height + kPadding, 0.0f);
  return scratch;
}

namespace {

// The luma to the 10-bit working scale, as libvmaf's preprocessing does at
// the input's own size: below 10 bits shifted up and then averaged over
// 2x2 (the last row and column over two, the corner kept); above 10 bits a
// rounding shift down.
void workImage(const PlaneView<uint8_t>& luma, int bits, CambiScratch* scratch) {
  const int32_t width = luma.width;
  const int32_t height = luma.height;
  uint16_t* out = scratch->image.data();
  if (bits == 8) {
    for (int32_t i = 0; i < height; ++i) {
      const uint8_t* row = luma.data + i * luma.stride;
      const uint8_t* below = i + 1 < height ? row + luma.stride : nullptr;
      scratch->kernels.workRow8(row, below, out + i * scratch->stride, width);
    }
    return;
  }
  // Not produced by the tool (8-bit samples come as uint8_t), kept general.
  const int shift = 10 - bits;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* row = luma.data + i * luma.stride;
    const uint8_t* below = i + 1 < height ? row + luma.stride : nullptr;
    uint16_t* o = out + i * scratch->stride;
    for (int32_t j = 0; j < width; ++j) {
      const int a = row[j] << shift;
      if (below != nullptr) {
        const int c = below[j] << shift;
        if (j + 1 < width) {
          o[j] =
              static_cast<uint16_t>((a + (row[j + 1] << shift) + c + (below[j + 1] << shift)) >> 2);
        } else {
          o[j] = static_cast<uint16_t>((a + c) >> 1);
        }
      } else {
        o[j] = static_cast<uint16_t>(j + 1 < width ? (a + (row[j + 1] << shift)) >> 1 : a);
      }
    }
  }
}

void workImage(const PlaneView<uint16_t>& luma, int bits, CambiScratch* scratch) {
  const int32_t width = luma.width;
  const int32_t height = luma.height;
  uint16_t* out = scratch->image.data();
  if (bits < 10) {
    const int shift = 10 - bits;
    for (int32_t i = 0; i < height; ++i) {
      const uint16_t* row = luma.data + i * luma.stride;
      const uint16_t* below = i + 1 < height ? row + luma.stride : nullptr;
      uint16_t* o = out + i * scratch->stride;
      for (int32_t j = 0; j < width; ++j) {
        const int a = row[j] << shift;
        if (below != nullptr) {
          const int c = below[j] << shift;
          if (j + 1 < width) {
            o[j] = static_cast<uint16_t>(
                (a + (row[j + 1] << shift) + c + (below[j + 1] << shift)) >> 2);
          } else {
            o[j] = static_cast<uint16_t>((a + c) >> 1);
          }
        } else {
          o[j] = static_cast<uint16_t>(j + 1 < width ? (a + (row[j + 1] << shift)) >> 1 : a);
        }
      }
    }
    return;
  }
  const int shift = bits - 10;
  const int rounding = shift == 0 ? 0 : 1 << (shift - 1);
  for (int32_t i = 0; i < height; ++i) {
    const uint16_t* row = luma.data + i * luma.stride;
    uint16_t* o = out + i * scratch->stride;
    for (int32_t j = 0; j < width; ++j) o[j] = static_cast<uint16_t>((row[j] + rounding) >> shift);
  }
}

// The spatial mask of the full-size work image: 1 where more than the
// threshold of the 7x7 flat flags around a sample are set (zeros outside).
void spatialMask(const CambiState& state, CambiScratch* scratch) {
  const int32_t width = state.config.width;
  const int32_t height = state.config.height;
  const ptrdiff_t flagStride = scratch->stride + 2 * kPadding;
  uint8_t* slot[8];
  for (int k = 0; k < 8; ++k) slot[k] = scratch->flags.data() + k * flagStride + kPadding;
  const uint8_t* zero = slot[7];
  const uint16_t* image = scratch->image.data();
  auto flagRow = [&](int32_t r) {
    const uint16_t* row = image + r * scratch->stride;
    scratch->kernels.flatRow(row, r + 1 < height ? row + scratch->stride : nullptr, slot[r % 7],
                             width);
  };
  for (int32_t r = 0; r < std::min(3, height); ++r) flagRow(r);
  const uint8_t* rows[7];
  for (int32_t r = 0; r < height; ++r) {
    if (r + 3 < height) flagRow(r + 3);
    for (int k = 0; k < 7; ++k) {
      const int32_t at = r - 3 + k;
      rows[k] = at >= 0 && at < height ? slot[at % 7] : zero;
    }
    scratch->kernels.maskRow(rows, scratch->sums.data(), scratch->mask.data() + r * scratch->stride,
                             width, state.maskThreshold);
  }
}

// libvmaf's 3x3 mode filter: the mode of the horizontal modes of the rows
// above, at and below; the first and last columns of each horizontal pass
// and the first and last rows are kept as they are.
void modeFilter(const uint16_t* image, uint16_t* out, ptrdiff_t stride, int32_t width,
                int32_t height, CambiScratch* scratch) {
  uint16_t* lines[3];
  for (int k = 0; k < 3; ++k) lines[k] = scratch->modeRows.data() + k * scratch->stride;
  auto horizontal = [&](int32_t r, uint16_t* line) {
    const uint16_t* row = image + r * stride;
    line[0] = row[0];
    if (width >= 3) scratch->kernels.modeRow(row, row + 1, row + 2, line + 1, width - 2);
    line[width - 1] = row[width - 1];
  };
  std::memcpy(out, image, sizeof(uint16_t) * width);
  if (height > 1) {
    std::memcpy(out + (height - 1) * stride, image + (height - 1) * stride,
                sizeof(uint16_t) * width);
  }
  if (height < 3) return;
  horizontal(0, lines[0]);
  horizontal(1, lines[1]);
  for (int32_t r = 1; r + 1 < height; ++r) {
    horizontal(r + 1, lines[(r + 1) % 3]);
    scratch->kernels.modeRow(lines[(r - 1) % 3], lines[r % 3], lines[(r + 1) % 3], out + r * stride,
                             width);
  }
}

// Moves the histograms' windows down one row: the runs leaving them, then
// those entering.
void stepHistograms(const uint16_t* leavingImage, const uint8_t* leavingMask,
                    const uint16_t* enteringImage, const uint8_t* enteringMask, int32_t width,
                    int32_t pad, int32_t band, CambiScratch* scratch) {
  int32_t removals = 0;
  int32_t additions = 0;
  scratch->kernels.changeRuns(leavingImage, leavingMask, enteringImage, enteringMask, width, band,
                              scratch->removals.data(), &removals, scratch->additions.data(),
                              &additions);
  uint16_t* histogram = scratch->histogram.data();
  const ptrdiff_t stride = scratch->histogramStride;
  for (int32_t i = 0; i < removals; ++i) {
    const CambiRun& run = scratch->removals[i];
    scratch->kernels.histogramRun(histogram + run.value * stride, width, run.first, run.last, pad,
                                  true);
  }
  for (int32_t i = 0; i < additions; ++i) {
    const CambiRun& run = scratch->additions[i];
    scratch->kernels.histogramRun(histogram + run.value * stride, width, run.first, run.last, pad,
                                  false);
  }
}

// The contrast values of one scale into scratch->contrast, row after row:
// each row's histograms hold the masked samples within pad rows and
// columns of it (clipped to the scale), as libvmaf's sliding histograms do.
void contrastValues(const CambiState& state, const uint16_t* image, const uint8_t* mask,
                    int32_t width, int32_t height, CambiScratch* scratch, CambiValueStats* stats) {
  const ptrdiff_t stride = scratch->stride;
  const int32_t pad = state.pad;
  const int32_t band = state.bandSize;
  CambiContrastTables tables;
  tables.reciprocals = cambiReciprocals();
  std::copy(state.tvi, state.tvi + kCambiContrasts, tables.tvi);
  tables.bandSize = band;
  // The histograms are all zero between scales: each scale takes out at
  // its end every sample it put in.
  for (int32_t r = 0; r < pad; ++r) {
    stepHistograms(nullptr, nullptr, image + r * stride, mask + r * stride, width, pad, band,
                   scratch);
  }
  for (int32_t r = 0; r < height; ++r) {
    const int32_t in = r + pad;
    const int32_t out = r - pad - 1;
    if (in < height || out >= 0) {
      stepHistograms(out >= 0 ? image + out * stride : nullptr,
                     out >= 0 ? mask + out * stride : nullptr,
                     in < height ? image + in * stride : nullptr,
                     in < height ? mask + in * stride : nullptr, width, pad, band, scratch);
    }
    scratch->kernels.contrastRow(
        scratch->histogram.data(), scratch->histogramStride, image + r * stride, mask + r * stride,
        scratch->contrast.data() + static_cast<ptrdiff_t>(r) * width, width, tables, stats);
  }
  for (int32_t r = std::max(height - pad - 1, 0); r < height; ++r) {
    stepHistograms(image + r * stride, mask + r * stride, nullptr, nullptr, width, pad, band,
                   scratch);
  }
}

template <typename Sample>
CambiResult measure(const CambiState& state, const PlaneView<Sample>& luma, CambiScratch* scratch) {
  CambiResult result;
  if (!state.defined || scratch->width != state.config.width ||
      scratch->height != state.config.height || luma.width != state.config.width ||
      luma.height != state.config.height) {
    return result;
  }
  workImage(luma, state.config.bits, scratch);
  spatialMask(state, scratch);
  const ptrdiff_t stride = scratch->stride;
  double scores[kCambiScales];
  uint8_t* mask = scratch->mask.data();
  for (int s = 0; s < kCambiScales; ++s) {
    const int32_t width = state.scaleWidth[s];
    const int32_t height = state.scaleHeight[s];
    if (s > 0) {
      uint8_t* target =
          mask == scratch->mask.data() ? scratch->scaleMask.data() : scratch->mask.data();
      for (int32_t i = 0; i < height; ++i) {
        scratch->kernels.decimateRow(scratch->filtered.data() + 2 * i * stride,
                                     scratch->image.data() + i * stride, width);
        scratch->kernels.decimateMaskRow(mask + 2 * i * stride, target + i * stride, width);
      }
      mask = target;
    }
    modeFilter(scratch->image.data(), scratch->filtered.data(), stride, width, height, scratch);
    CambiValueStats stats;
    contrastValues(state, scratch->filtered.data(), mask, width, height, scratch, &stats);
    scores[s] =
        cambiTopkMean(scratch->kernels, scratch->contrast.data(),
                      static_cast<int64_t>(width) * height, state.topk[s], &stats, &scratch->pool);
  }
  double score = 0.0;
  for (int s = 0; s < kCambiScales; ++s) score += scores[s] * kScaleWeights[s];
  score = score / static_cast<double>(state.windowSize * state.windowSize);
  result.value = score < kMaxValue ? score : kMaxValue;
  result.defined = true;
  return result;
}

}  // namespace

template <>
CambiResult measureCambi<uint8_t>(const CambiState& state, const PlaneView<uint8_t>& luma,
                                  CambiScratch* scratch) {
  return measure(state, luma, scratch);
}

template <>
CambiResult measureCambi<uint16_t>(const CambiState& state, const PlaneView<uint16_t>& luma,
                                   CambiScratch* scratch) {
  return measure(state, luma, scratch);
}

double cambiTopkMeanInOrder(float* values, int64_t count, int64_t topk) {
  // Hoare partitions around values[topk] until it sits at its rank, the
  // larger values before it (Wirth's selection, descending).
  if (count != topk) {
    int64_t left = 0;
    int64_t right = count - 1;
    while (left < right) {
      const float pivot = values[topk];
      int64_t i = left;
      int64_t j = right;
      do {
        while (values[i] > pivot) ++i;
        while (values[j] < pivot) --j;
        if (i <= j) {
          std::swap(values[i], values[j]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (j < topk) left = i;
      if (topk < i) right = j;
    }
  }
  double sum = 0;
  for (int64_t i = 0; i < topk; ++i) sum += values[i];
  return sum / static_cast<double>(topk);
}

namespace {

// The exponent field of the smallest value summed: every summed value is a
// multiple of its unit in the last place, and while the total stays below
// 2^52 such units each partial sum is exact in any order, libvmaf's
// included.
bool sumIsExact(double sum, uint32_t smallestBits) {
  const int exponent = std::max(static_cast<int>(smallestBits >> 23), 1);
  return sum < std::ldexp(1.0, exponent - 127 - 23 + 52);
}

}  // namespace

double cambiTopkMean(const CambiKernels& kernels, float* values, int64_t count, int64_t topk,
                     const CambiValueStats* stats, CambiPoolScratch* scratch) {
  // Where no more than topk values are nonzero, the topk largest are all of
  // them and zeros.
  double sum = 0;
  int64_t nonzero = 0;
  uint32_t smallest = ~0u;
  int64_t collected = 0;
  if (stats != nullptr) {
    sum = stats->sum;
    nonzero = stats->nonzero;
    smallest = stats->smallest;
  } else {
    kernels.sumRange(values, count, 1, 1, &sum, &nonzero, &smallest, nullptr, &collected);
  }
  if (nonzero <= topk) {
    if (nonzero == 0 || sumIsExact(sum, smallest)) return sum / static_cast<double>(topk);
    return cambiTopkMeanInOrder(values, count, topk);
  }
  // Non-negative floats order as their bit patterns: count them in bins of
  // their top bits, find the bin holding the topk-th largest, sum what lies
  // above it and the largest of that bin.
  std::vector<uint32_t>& bins = scratch->bins;
  bins.assign(kCambiPoolBins, 0);
  kernels.binValues(values, count, bins.data());
  int64_t above = 0;
  int bin = kCambiPoolBins - 1;
  for (; bin > 0; --bin) {
    if (above + bins[bin] >= topk) break;
    above += bins[bin];
  }
  // Zeros are left out of the boundary bin's values: they add nothing.
  const uint32_t low = std::max<uint32_t>(static_cast<uint32_t>(bin) << kCambiPoolShift, 1);
  const uint32_t high = static_cast<uint32_t>(bin + 1) << kCambiPoolShift;
  scratch->selected.resize(bins[bin]);
  int64_t summed = 0;
  kernels.sumRange(values, count, low, high, &sum, &summed, &smallest, scratch->selected.data(),
                   &collected);
  std::vector<float>& selected = scratch->selected;
  const int64_t rest = std::min<int64_t>(topk - above, collected);
  if (rest > 0) {
    std::nth_element(selected.begin(), selected.begin() + (rest - 1), selected.begin() + collected,
                     std::greater<float>());
    for (int64_t i = 0; i < rest; ++i) sum += selected[i];
    smallest = std::min(smallest, low);
  }
  if (sumIsExact(sum, smallest)) return sum / static_cast<double>(topk);
  return cambiTopkMeanInOrder(values, count, topk);
}
