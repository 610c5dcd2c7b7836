#include "measure/cambi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/task_pool.h"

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
  scratch.image.assign(static_cast<size_t>(scratch.stride) * height + kPadding, 0);
  // What one thread uses (the other scales' buffers come with a layout
  // for more threads).
  for (int s = 0; s < 2; ++s) {
    const size_t plane = static_cast<size_t>(scratch.stride) * state.scaleHeight[s] + kPadding;
    scratch.filtered[s].assign(plane, 0);
    scratch.mask[s].assign(plane, 0);
  }
  scratch.contrast[0].assign(static_cast<size_t>(width) * height + kPadding, 0.0f);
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

// Where scale s keeps its samples, mask and values. One thread takes the
// scales one after another, each wholly, as libvmaf does: two buffers
// take turns for the samples and masks, the values of every scale share
// one, and a scale's samples are decimated into the work image, which is
// no longer needed then. More threads keep every scale's own.
bool alone(const CambiScratch* scratch) { return scratch->layoutThreads == 1; }
uint16_t* filteredOf(CambiScratch* scratch, int s) {
  return scratch->filtered[alone(scratch) ? s % 2 : s].data();
}
uint8_t* maskOf(CambiScratch* scratch, int s) {
  return scratch->mask[alone(scratch) ? s % 2 : s].data();
}
float* contrastOf(CambiScratch* scratch, int s) {
  return scratch->contrast[alone(scratch) ? 0 : s].data();
}

// Rows [first, end) of the spatial mask of the full-size work image: 1
// where more than the threshold of the 7x7 flat flags around a sample are
// set (zeros outside). The flags of the three rows either side are the
// stripe's own.
void maskStripe(const CambiState& state, CambiScratch* scratch, int32_t first, int32_t end,
                CambiRowScratch* own) {
  const int32_t width = state.config.width;
  const int32_t height = state.config.height;
  const ptrdiff_t stride = scratch->stride;
  const ptrdiff_t flagStride = stride + 2 * kPadding;
  // The flag kernel writes the rows' samples only: the slack either side
  // and the eighth row stay zero from frame to frame.
  if (own->flags.size() != static_cast<size_t>(flagStride) * 8)
    own->flags.assign(static_cast<size_t>(flagStride) * 8, 0);
  own->sums.resize(static_cast<size_t>(flagStride));
  uint8_t* slot[8];
  for (int k = 0; k < 8; ++k) slot[k] = own->flags.data() + k * flagStride + kPadding;
  const uint8_t* zero = slot[7];
  const uint16_t* image = scratch->image.data();
  auto flagRow = [&](int32_t r) {
    const uint16_t* row = image + r * stride;
    scratch->kernels.flatRow(row, r + 1 < height ? row + stride : nullptr, slot[r % 7], width);
  };
  for (int32_t r = std::max(first - 3, 0); r < std::min(first + 3, height); ++r) flagRow(r);
  const uint8_t* rows[7];
  for (int32_t r = first; r < end; ++r) {
    if (r + 3 < height) flagRow(r + 3);
    for (int k = 0; k < 7; ++k) {
      const int32_t at = r - 3 + k;
      rows[k] = at >= 0 && at < height ? slot[at % 7] : zero;
    }
    scratch->kernels.maskRow(rows, own->sums.data(), maskOf(scratch, 0) + r * stride, width,
                             state.maskThreshold);
  }
}

// Rows [first, end) of scale s's mode filter, libvmaf's 3x3: the mode of
// the horizontal modes of the rows above, at and below; the first and last
// columns of each horizontal pass and the first and last rows are kept as
// they are. The scale's samples are the work image at scale 0, else every
// other sample of every other row of the scale above's filtered samples,
// made here for the stripe's rows and one either side; the mask is
// decimated alike.
void modeStripe(const CambiState& state, CambiScratch* scratch, int s, int32_t first, int32_t end,
                CambiRowScratch* own) {
  const int32_t width = state.scaleWidth[s];
  const int32_t height = state.scaleHeight[s];
  const ptrdiff_t stride = scratch->stride;
  const CambiKernels& kernels = scratch->kernels;
  const int32_t low = std::max(first - 1, 0);
  const int32_t high = std::min(end + 1, height);
  const uint16_t* source = scratch->image.data();
  int32_t sourceFirst = 0;  // the scale's row that source holds first
  if (s > 0) {
    uint16_t* decimated = scratch->image.data();
    if (!alone(scratch)) {
      const size_t rows = static_cast<size_t>(high - low) * stride + kPadding;
      if (own->image.size() < rows) own->image.resize(rows);
      decimated = own->image.data();
    }
    const uint16_t* above = filteredOf(scratch, s - 1);
    for (int32_t r = low; r < high; ++r)
      kernels.decimateRow(above + 2 * r * stride, decimated + (r - low) * stride, width);
    const uint8_t* aboveMask = maskOf(scratch, s - 1);
    uint8_t* mask = maskOf(scratch, s);
    for (int32_t r = first; r < end; ++r)
      kernels.decimateMaskRow(aboveMask + 2 * r * stride, mask + r * stride, width);
    source = decimated;
    sourceFirst = low;
  }
  auto row = [&](int32_t r) { return source + (r - sourceFirst) * stride; };
  own->modeRows.resize(static_cast<size_t>(stride) * 3);
  uint16_t* lines[3];
  for (int k = 0; k < 3; ++k) lines[k] = own->modeRows.data() + k * stride;
  auto horizontal = [&](int32_t r, uint16_t* line) {
    const uint16_t* in = row(r);
    line[0] = in[0];
    if (width >= 3) kernels.modeRow(in, in + 1, in + 2, line + 1, width - 2);
    line[width - 1] = in[width - 1];
  };
  uint16_t* out = filteredOf(scratch, s);
  int32_t made = -1;  // the horizontal modes of rows up to this one are in lines
  for (int32_t r = first; r < end; ++r) {
    if (r == 0 || r == height - 1) {
      std::memcpy(out + r * stride, row(r), sizeof(uint16_t) * width);
      continue;
    }
    for (int32_t k = std::max(made + 1, r - 1); k <= r + 1; ++k) horizontal(k, lines[k % 3]);
    made = r + 1;
    kernels.modeRow(lines[(r - 1) % 3], lines[r % 3], lines[(r + 1) % 3], out + r * stride, width);
  }
}

// Moves a band's histograms' windows down one row: the runs leaving them,
// then those entering.
void stepHistograms(const CambiKernels& kernels, const uint16_t* leavingImage,
                    const uint8_t* leavingMask, const uint16_t* enteringImage,
                    const uint8_t* enteringMask, int32_t width, int32_t pad, int32_t size,
                    CambiBand* band) {
  int32_t removals = 0;
  int32_t additions = 0;
  kernels.changeRuns(leavingImage, leavingMask, enteringImage, enteringMask, width, size,
                     band->removals.data(), &removals, band->additions.data(), &additions);
  uint16_t* histogram = band->histogram.data();
  const ptrdiff_t stride = band->histogramStride;
  for (int32_t i = 0; i < removals; ++i) {
    const CambiRun& run = band->removals[i];
    kernels.histogramRun(histogram + run.value * stride, width, run.first, run.last, pad, true);
  }
  for (int32_t i = 0; i < additions; ++i) {
    const CambiRun& run = band->additions[i];
    kernels.histogramRun(histogram + run.value * stride, width, run.first, run.last, pad, false);
  }
}

// The contrast values of one band of scale s into its rows of the scale's
// values: each row's histograms hold the masked samples within pad rows and
// columns of it (clipped to the scale), as libvmaf's sliding histograms do.
// The band's histograms are filled with its first row's window, slide down
// to its last row, and are emptied of that row's window: they are all zero
// between frames.
void contrastBand(const CambiState& state, const CambiContrastTables& tables, int s,
                  CambiScratch* scratch, CambiBand* band) {
  const int32_t width = state.scaleWidth[s];
  const int32_t height = state.scaleHeight[s];
  const ptrdiff_t stride = scratch->stride;
  const int32_t pad = state.pad;
  const int32_t size = state.bandSize;
  const uint16_t* image = filteredOf(scratch, s);
  const uint8_t* mask = maskOf(scratch, s);
  float* out = contrastOf(scratch, s);
  const CambiKernels& kernels = scratch->kernels;
  band->stats = CambiValueStats();
  const int32_t first = band->first, last = band->end - 1;
  for (int32_t r = std::max(first - pad, 0); r <= std::min(first + pad, height - 1); ++r) {
    stepHistograms(kernels, nullptr, nullptr, image + r * stride, mask + r * stride, width, pad,
                   size, band);
  }
  for (int32_t r = first; r <= last; ++r) {
    const int32_t entering = r + pad;
    const int32_t leaving = r - pad - 1;
    if (r > first && (entering < height || leaving >= 0)) {
      stepHistograms(kernels, leaving >= 0 ? image + leaving * stride : nullptr,
                     leaving >= 0 ? mask + leaving * stride : nullptr,
                     entering < height ? image + entering * stride : nullptr,
                     entering < height ? mask + entering * stride : nullptr, width, pad, size,
                     band);
    }
    kernels.contrastRow(band->histogram.data(), band->histogramStride, image + r * stride,
                        mask + r * stride, out + static_cast<ptrdiff_t>(r) * width, width, tables,
                        &band->stats);
  }
  for (int32_t r = std::max(last - pad, 0); r <= std::min(last + pad, height - 1); ++r) {
    stepHistograms(kernels, image + r * stride, mask + r * stride, nullptr, nullptr, width, pad,
                   size, band);
  }
}

// Scale s's pooled value from its bands' values. Their sums join in band
// order; as every such sum, theirs is used only where it is exact.
double poolScale(const CambiState& state, int s, CambiScratch* scratch,
                 const std::vector<CambiBand>& bands) {
  CambiValueStats stats;
  for (const CambiBand& band : bands) {
    stats.sum += band.stats.sum;
    stats.nonzero += band.stats.nonzero;
    stats.smallest = std::min(stats.smallest, band.stats.smallest);
  }
  return cambiTopkMean(scratch->kernels, contrastOf(scratch, s),
                       static_cast<int64_t>(state.scaleWidth[s]) * state.scaleHeight[s],
                       state.topk[s], &stats, &scratch->pool[s]);
}

// How a frame is cut for threads: rows in stripes of at least 16, two per
// thread, for the filters; and for the contrast values, bands of at least
// three windows' height, one per thread (a band first fills its histograms
// with a window of 2·pad + 1 rows and empties them at its end, so fewer
// and higher bands cost less). One thread: one stripe and one band, the
// plain order of the whole frame.
int32_t rowStripes(int32_t height, int threads) {
  if (threads <= 1) return 1;
  return std::max<int32_t>(1, std::min<int32_t>(2 * threads, height / 16));
}

int32_t contrastBands(int32_t height, int32_t pad, int threads) {
  if (threads <= 1) return 1;
  return std::max<int32_t>(1, std::min<int32_t>(threads, height / (3 * (2 * pad + 1))));
}

void sizeBand(const CambiState& state, int32_t width, CambiBand* band) {
  band->histogramStride = roundUp(width, 16) + kPadding;
  band->histogram.assign(static_cast<size_t>(band->histogramStride) * state.bandSize, 0);
  band->removals.assign(static_cast<size_t>(width) + 1, CambiRun{0, 0, 0});
  band->additions.assign(static_cast<size_t>(width) + 1, CambiRun{0, 0, 0});
}

void layOutBands(const CambiState& state, int threads, CambiScratch* scratch) {
  if (scratch->layoutThreads == threads) return;
  scratch->layoutThreads = threads;
  for (int s = 1; s < kCambiScales; ++s) {
    if (threads == 1 || !scratch->contrast[s].empty()) continue;
    const size_t plane = static_cast<size_t>(scratch->stride) * state.scaleHeight[s] + kPadding;
    scratch->filtered[s].resize(plane);
    scratch->mask[s].resize(plane);
    scratch->contrast[s].resize(static_cast<size_t>(state.scaleWidth[s]) * state.scaleHeight[s] +
                                kPadding);
  }
  for (int s = 0; s < kCambiScales; ++s) {
    std::vector<CambiBand>& bands = scratch->bands[s];
    if (threads == 1 && s > 0) {
      bands.clear();
      continue;
    }
    const int32_t height = state.scaleHeight[s];
    const int32_t count = contrastBands(height, state.pad, threads);
    bands.assign(static_cast<size_t>(count), CambiBand());
    for (int32_t k = 0; k < count; ++k) {
      CambiBand& band = bands[k];
      band.first = static_cast<int32_t>(static_cast<int64_t>(height) * k / count);
      band.end = static_cast<int32_t>(static_cast<int64_t>(height) * (k + 1) / count);
      sizeBand(state, state.scaleWidth[s], &band);
    }
  }
}

// The tasks of one batch. A task writes only what it names: its rows of a
// scale's mask or filtered samples (and its own row scratch), a band's
// rows of a scale's contrast values (and the band), or a scale's
// pooled value (and its pool scratch); what it reads, an earlier batch
// wrote.
enum class CambiTaskKind { kMaskAndMode, kMode, kModes, kContrast, kPool };

struct CambiTask {
  CambiTaskKind kind;
  int scale;      // kModes: the first of the scales, each whole, to the last
  int32_t first;  // rows, or the band
  int32_t end;
  int slot;  // the row scratch of a row task
};

struct CambiBatch {
  const CambiState* state;
  const CambiContrastTables* tables;
  CambiScratch* scratch;
  double* scores;
  std::vector<CambiTask> tasks;
  int slots = 0;

  void rows(CambiTaskKind kind, int scale, int32_t height, int threads) {
    const int32_t count = rowStripes(height, threads);
    for (int32_t k = 0; k < count; ++k) {
      tasks.push_back({kind, scale, static_cast<int32_t>(static_cast<int64_t>(height) * k / count),
                       static_cast<int32_t>(static_cast<int64_t>(height) * (k + 1) / count),
                       slots++});
    }
  }
  void contrast(int scale) {
    for (int32_t k = 0; k < static_cast<int32_t>(scratch->bands[scale].size()); ++k)
      tasks.push_back({CambiTaskKind::kContrast, scale, k, k + 1, 0});
  }
  void run() {
    if (scratch->rows.size() < static_cast<size_t>(slots)) scratch->rows.resize(slots);
    runTasks(tasks.size(), runTask, this);
    tasks.clear();
    slots = 0;
  }

  static void runTask(void* context, size_t index) {
    auto& b = *static_cast<CambiBatch*>(context);
    const CambiTask& t = b.tasks[index];
    const CambiState& state = *b.state;
    CambiScratch* scratch = b.scratch;
    switch (t.kind) {
      case CambiTaskKind::kMaskAndMode:
        // Both read the same rows of the work image, which stay in this
        // thread's cache from one to the other.
        maskStripe(state, scratch, t.first, t.end, &scratch->rows[t.slot]);
        modeStripe(state, scratch, 0, t.first, t.end, &scratch->rows[t.slot]);
        break;
      case CambiTaskKind::kMode:
        modeStripe(state, scratch, t.scale, t.first, t.end, &scratch->rows[t.slot]);
        break;
      case CambiTaskKind::kModes:
        for (int s = t.scale; s <= t.end; ++s)
          modeStripe(state, scratch, s, 0, state.scaleHeight[s], &scratch->rows[t.slot]);
        break;
      case CambiTaskKind::kContrast:
        contrastBand(state, *b.tables, t.scale, scratch, &scratch->bands[t.scale][t.first]);
        break;
      case CambiTaskKind::kPool:
        b.scores[t.scale] = poolScale(state, t.scale, scratch, scratch->bands[t.scale]);
        break;
    }
  }
};

// The index from the scales' pooled values.
CambiResult finish(const CambiState& state, const double scores[kCambiScales]) {
  double score = 0.0;
  for (int s = 0; s < kCambiScales; ++s) score += scores[s] * kScaleWeights[s];
  score = score / static_cast<double>(state.windowSize * state.windowSize);
  CambiResult result;
  result.value = score < kMaxValue ? score : kMaxValue;
  result.defined = true;
  return result;
}

template <typename Sample>
CambiResult measure(const CambiState& state, const PlaneView<Sample>& luma, CambiScratch* scratch) {
  CambiResult result;
  if (!state.defined || scratch->width != state.config.width ||
      scratch->height != state.config.height || luma.width != state.config.width ||
      luma.height != state.config.height) {
    return result;
  }
  // The luma is read here, on the calling thread, alone: the tasks read
  // only the scratch.
  workImage(luma, state.config.bits, scratch);
  const int threads = taskThreads();
  layOutBands(state, threads, scratch);
  CambiContrastTables tables;
  tables.reciprocals = cambiReciprocals();
  std::copy(state.tvi, state.tvi + kCambiContrasts, tables.tvi);
  tables.bandSize = state.bandSize;
  double scores[kCambiScales];
  if (threads == 1) {
    // One band, its histograms sized for the first scale, serves each
    // scale in turn over the scale's rows.
    if (scratch->rows.empty()) scratch->rows.resize(1);
    CambiRowScratch* own = &scratch->rows[0];
    std::vector<CambiBand>& bands = scratch->bands[0];
    maskStripe(state, scratch, 0, state.scaleHeight[0], own);
    for (int s = 0; s < kCambiScales; ++s) {
      modeStripe(state, scratch, s, 0, state.scaleHeight[s], own);
      bands[0].first = 0;
      bands[0].end = state.scaleHeight[s];
      contrastBand(state, tables, s, scratch, &bands[0]);
      scores[s] = poolScale(state, s, scratch, bands);
    }
    return finish(state, scores);
  }
  CambiBatch batch{&state, &tables, scratch, scores, {}, 0};
  // The scales come one from another, each after its mode filter; a
  // scale's contrast values go beside the next one's filter, its pooling
  // beside the next one's values. Scales 2 to 4, small, are filtered in
  // one task.
  batch.rows(CambiTaskKind::kMaskAndMode, 0, state.scaleHeight[0], threads);
  batch.run();
  batch.contrast(0);
  batch.rows(CambiTaskKind::kMode, 1, state.scaleHeight[1], threads);
  batch.run();
  batch.tasks.push_back({CambiTaskKind::kModes, 2, 0, kCambiScales - 1, batch.slots++});
  batch.tasks.push_back({CambiTaskKind::kPool, 0, 0, 0, 0});
  batch.contrast(1);
  batch.run();
  batch.tasks.push_back({CambiTaskKind::kPool, 1, 0, 0, 0});
  for (int s = 2; s < kCambiScales; ++s) batch.contrast(s);
  batch.run();
  for (int s = 2; s < kCambiScales; ++s)
    scores[s] = poolScale(state, s, scratch, scratch->bands[s]);
  return finish(state, scores);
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
