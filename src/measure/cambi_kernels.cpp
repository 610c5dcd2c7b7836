/*
 * Portable row kernels for a banding measure, handed out as a table of function pointers that the
 * CPU flags may upgrade. One group prepares the image: 2x2 sums, flatness flags, a mask counted
 * over 7x7 windows, a mode of three and halving. Another works on a histogram with one row per
 * value and one column per pixel: changeRuns_c turns rows leaving and entering the window into
 * runs, histogramRun_c applies a run to the counts, and contrastRow_c reads them. The last two
 * sort floats by bit pattern, which matches numeric order for non-negative values.
 */
#include "measure/cambi_kernels.h"

#include <cstring>

#include "base/cpu.h"
#include "measure/cambi.h"

namespace {

constexpr int kContrastWeights[kCambiContrasts] = {1, 2, 3, 4};

// Sums each 2x2 block, repeating the last column and, when below is null, the last row, so results
// stay at four times the sample scale (0 to 1020). Row {10, 12} over {11, 13} gives 46 and 2 * (12
// + 13) = 50. The width must be at least 1.
void workRow8_c(const uint8_t* row, const uint8_t* below, uint16_t* out, int32_t width) {
  if (below == nullptr) {
    for (int32_t j = 0; j + 1 < width; ++j)
      out[j] = static_cast<uint16_t>(2 * (row[j] + row[j + 1]));
    out[width - 1] = static_cast<uint16_t>(4 * row[width - 1]);
    return;
  }
  for (int32_t j = 0; j + 1 < width; ++j) {
    out[j] = static_cast<uint16_t>(row[j] + row[j + 1] + below[j] + below[j + 1]);
  }
  out[width - 1] = static_cast<uint16_t>(2 * (row[width - 1] + below[width - 1]));
}

// A neighbour outside the picture counts as equal, so the last column depends only on the row
// below and the last row only on the right.
void flatRow_c(const uint16_t* row, const uint16_t* below, uint8_t* out, int32_t width) {
  for (int32_t j = 0; j < width; ++j) {
    const bool right = j + 1 == width || row[j] == row[j + 1];
    const bool down = below == nullptr || row[j] == below[j];
    out[j] = right && down;
  }
}

// The box count is split into a vertical and a horizontal pass. The seven rows must be readable
// from column -3 to width + 2, and sums needs width + 6 entries. With 0 or 1 inputs a column sum
// is at most 7 and a window at most 49; the count must exceed the threshold, not just reach it.
void maskRow_c(const uint8_t* const rows[7], uint8_t* sums, uint8_t* mask, int32_t width,
               int32_t threshold) {
  uint8_t* column = sums + 3;
  for (int32_t j = -3; j < width + 3; ++j) {
    int sum = 0;
    for (int k = 0; k < 7; ++k) sum += rows[k][j];
    column[j] = static_cast<uint8_t>(sum);
  }
  for (int32_t j = 0; j < width; ++j) {
    int sum = 0;
    for (int k = -3; k <= 3; ++k) sum += column[j + k];
    mask[j] = sum > threshold;
  }
}

// With no two equal the smallest wins: 5, 9, 7 gives 5.
uint16_t mode3(uint16_t a, uint16_t b, uint16_t c) {
  if (a == b || a == c) return a;
  if (b == c) return b;
  uint16_t least = a < b ? a : b;
  return least < c ? least : c;
}

void modeRow_c(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* out,
               int32_t count) {
  for (int32_t j = 0; j < count; ++j) out[j] = mode3(a[j], b[j], c[j]);
}

// The read at 2j is never behind the write at j, so this loop also works in place.
void decimateRow_c(const uint16_t* src, uint16_t* dst, int32_t count) {
  for (int32_t j = 0; j < count; ++j) dst[j] = src[2 * j];
}

void decimateMaskRow_c(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t j = 0; j < count; ++j) dst[j] = src[2 * j];
}

// Negative, so it can't equal a 16-bit sample.
constexpr int32_t kNoValue = -1;

// Appends maximal runs of equal values, column by column.
struct RunBuilder {
  CambiRun* runs;
  int32_t count = 0;
  int32_t value = kNoValue;
  int32_t first = 0;
  // A run is stored only when a different value follows, so the row must end with a kNoValue call
  // one past its last column. Values 7, 7, none, 9, 9 give {0, 1, 7} and {3, 4, 9}.
  void at(int32_t column, int32_t v) {
    if (v == value) return;
    if (value != kNoValue) runs[count++] = CambiRun{first, column - 1, value};
    value = v;
    first = column;
  }
};

void changeRuns_c(const uint16_t* leavingImage, const uint8_t* leavingMask,
                  const uint16_t* enteringImage, const uint8_t* enteringMask, int32_t width,
                  int32_t bandSize, CambiRun* removals, int32_t* removalCount, CambiRun* additions,
                  int32_t* additionCount) {
  RunBuilder out{removals};
  RunBuilder in{additions};
  for (int32_t j = 0; j < width; ++j) {
    int32_t leaving = kNoValue;
    int32_t entering = kNoValue;
    // A null image stands for no row on that side; its mask is then not read.
    if (leavingImage != nullptr && leavingMask[j] && leavingImage[j] < bandSize) {
      leaving = leavingImage[j];
    }
    if (enteringImage != nullptr && enteringMask[j] && enteringImage[j] < bandSize) {
      entering = enteringImage[j];
    }
    // The same value leaving and entering a column cancels out, so neither list mentions it and
    // the histogram is spared two opposite updates.
    if (leaving == entering) leaving = entering = kNoValue;
    out.at(j, leaving);
    in.at(j, entering);
  }
  out.at(width, kNoValue);
  in.at(width, kNoValue);
  *removalCount = out.count;
  *additionCount = in.count;
}

// Adds or removes a run of one value in that value's histogram row. Each column within pad of the
// run changes by the overlap of its window with the run: first 4, last 6, pad 2 changes columns 2
// to 8 by 1, 2, 3, 3, 3, 2, 1.
void histogramRun_c(uint16_t* row, int32_t width, int32_t first, int32_t last, int32_t pad,
                    bool subtract) {
  const int32_t begin = first - pad > 0 ? first - pad : 0;
  const int32_t end = last + pad < width - 1 ? last + pad : width - 1;
  for (int32_t c = begin; c <= end; ++c) {
    const int32_t high = c + pad < last ? c + pad : last;
    const int32_t low = c - pad > first ? c - pad : first;
    const uint16_t change = static_cast<uint16_t>(high - low + 1);
    row[c] = static_cast<uint16_t>(subtract ? row[c] - change : row[c] + change);
  }
}

void contrastRow_c(const uint16_t* histogram, ptrdiff_t histogramStride, const uint16_t* image,
                   const uint8_t* mask, float* out, int32_t width,
                   const CambiContrastTables& tables, CambiValueStats* stats) {
  for (int32_t j = 0; j < width; ++j) {
    const int v = image[j];
    if (!mask[j] || v >= tables.bandSize) {
      out[j] = 0.0f;
      continue;
    }
    const uint16_t* column = histogram + j;
    const int p0 = column[v * histogramStride];
    float best = 0.0f;
    for (int d = 0; d < kCambiContrasts; ++d) {
      if (v > tables.tvi[d]) continue;
      // The histogram needs rows above v for every step that the tvi test lets through.
      const int above = column[(v + d + 1) * histogramStride];
      const int below = v - d - 1 >= 0 ? column[(v - d - 1) * histogramStride] : 0;
      const int p = above > below ? above : below;
      // With d = 1, p0 = 30 and p = 10, this is 2 * 30 * 10 = 600 times reciprocals[40].
      const float value =
          static_cast<float>(kContrastWeights[d] * p0 * p) * tables.reciprocals[p + p0];
      if (value > best) best = value;
    }
    out[j] = best;
    if (best != 0.0f) {
      uint32_t bits;
      std::memcpy(&bits, &best, sizeof bits);
      // The statistics accumulate over calls, so the caller sets their starting values.
      stats->sum += best;
      ++stats->nonzero;
      if (bits < stats->smallest) stats->smallest = bits;
    }
  }
}

// Splits values by bit pattern: from high up they are summed, from low to below high they are
// copied out in order, and the rest are dropped. The collected array may need room for count
// entries; smallest stays ~0u when nothing was summed.
void sumRange_c(const float* values, int64_t count, uint32_t low, uint32_t high, double* sum,
                int64_t* summed, uint32_t* smallest, float* collected, int64_t* collectedCount) {
  double total = 0;
  int64_t above = 0;
  uint32_t least = ~0u;
  int64_t kept = 0;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    if (bits >= high) {
      total += values[i];
      ++above;
      if (bits < least) least = bits;
    } else if (bits >= low) {
      collected[kept++] = values[i];
    }
  }
  *sum = total;
  *summed = above;
  *smallest = least;
  *collectedCount = kept;
}

// Counts add to what bins already holds, so several calls can share one set.
void binValues_c(const float* values, int64_t count, uint32_t* bins) {
  for (int64_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    ++bins[bits >> kCambiPoolShift];
  }
}

}  // namespace

CambiKernels initCambiKernels(unsigned flags) {
  CambiKernels kernels;
  kernels.workRow8 = workRow8_c;
  kernels.flatRow = flatRow_c;
  kernels.maskRow = maskRow_c;
  kernels.modeRow = modeRow_c;
  kernels.decimateRow = decimateRow_c;
  kernels.decimateMaskRow = decimateMaskRow_c;
  kernels.changeRuns = changeRuns_c;
  kernels.histogramRun = histogramRun_c;
  kernels.contrastRow = contrastRow_c;
  kernels.sumRange = sumRange_c;
  kernels.binValues = binValues_c;
#ifdef YUVPSNR_X86_KERNELS
  if (flags & kCpuAvx2) raiseCambiKernelsAvx2(&kernels);
#else
  (void)flags;
#endif
  return kernels;
}

CambiKernels activeCambiKernels() { return initCambiKernels(cpuFlags()); }
