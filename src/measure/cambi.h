#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/plane_view.h"

// CAMBI, the banding index of Tandon et al. (PCS 2021), as libvmaf's `cambi`
// feature computes it with its defaults. It is no-reference: it reads the
// reconstruction's luma alone, so nothing is prepared per original frame.
//
// The luma, at its own size, goes to 10 bits (below 10 bits with the 2x2
// anti-dithering average, above with a rounding shift); a spatial mask marks
// the samples whose 7x7 neighbourhood is flat enough; five scales follow
// (a 3x3 mode filter, then 2:1 decimation of the image and the mask), each
// giving per masked sample the largest over contrasts d of 1..4 code values
// (weights 1, 2, 3, 4; only up to the BT.1886 visibility threshold, tvi
// 0.019, limited range) of w·p0·p/(p0 + p), p0 and p the counts of the
// sample's value and of value ± d in a window of 65 samples at 4K scaled to
// the frame. Each scale pools the mean of its highest 60 % of values; the
// scales are weighted 16, 8, 4, 2, 1 over the window's area, and the result
// is capped at 1000. Lower is better.

constexpr int kCambiScales = 5;
constexpr int kCambiContrasts = 4;  // 2^max_log_contrast with its default 2

// What the measure depends on: the luma size and bit depth of the
// reconstruction.
struct CambiConfig {
  int32_t width = 0;
  int32_t height = 0;
  int bits = 8;  // 8..16
};

// Everything derived from the config, once per run; shared read-only by
// every measuring thread.
struct CambiState {
  CambiConfig config;
  // False where libvmaf gives no value (it refuses to start, or its sliding
  // window would read outside a scale); reason says which.
  bool defined = false;
  const char* reason = "";
  int32_t windowSize = 0;     // odd, in samples, the same at every scale
  int32_t pad = 0;            // windowSize / 2
  int32_t maskThreshold = 0;  // masked in: the 7x7 flat count exceeds this
  int32_t scaleWidth[kCambiScales] = {};
  int32_t scaleHeight[kCambiScales] = {};
  int32_t topk[kCambiScales] = {};  // values pooled per scale
  // A 10-bit value v shows a contrast of d + 1 code values only where
  // v <= tvi[d]; tvi rises with d.
  uint16_t tvi[kCambiContrasts] = {};
  // Values 0..bandSize-1 (tvi[3] + 4 and below) take part in some contrast;
  // samples above are left out of the histograms, as nothing reads them.
  int32_t bandSize = 0;
};

CambiState prepareCambi(const CambiConfig& config);

// libvmaf's reciprocal table: entry i is 1/i printed to nine significant
// digits and read back as a float ([0] = 0); 42 entries differ from 1.0f / i.
constexpr int kCambiReciprocals = 4226;
const float* cambiReciprocals();

// The constants a contrast row kernel needs.
struct CambiContrastTables {
  const float* reciprocals;  // cambiReciprocals()
  uint16_t tvi[kCambiContrasts];
  int32_t bandSize;
};

// Pooling counts values in bins of their top float bits (bits >> shift).
constexpr int kCambiPoolShift = 18;
constexpr int kCambiPoolBins = 1 << (31 - kCambiPoolShift);

// Columns first..last whose samples of one value enter or leave the
// histograms together.
struct CambiRun {
  int32_t first;
  int32_t last;
  int32_t value;
  bool operator==(const CambiRun& o) const {
    return first == o.first && last == o.last && value == o.value;
  }
};

// What pooling needs of a scale's values besides the values themselves:
// their sum (in double, in a kernel's own order), how many are nonzero and
// the least bit pattern of a nonzero one (~0 for none).
struct CambiValueStats {
  double sum = 0;
  int64_t nonzero = 0;
  uint32_t smallest = ~0u;
};

// The kernels, one record per run: C first, then the widest level the flags
// allow. Every variant gives the same integers and floats, bit for bit.
struct CambiKernels {
  // 8-bit samples to the 10-bit scale with the 2x2 anti-dithering average:
  // out[j] = row[j] + row[j+1] + below[j] + below[j+1]; the last column
  // 2(row + below); on the last row (below == nullptr) 2(row[j] + row[j+1]),
  // its last sample 4 row.
  void (*workRow8)(const uint8_t* row, const uint8_t* below, uint16_t* out, int32_t width);
  // 1 where a sample equals its right and lower neighbours (the last column
  // and the last row, below == nullptr, count as equal), else 0.
  void (*flatRow)(const uint16_t* row, const uint16_t* below, uint8_t* out, int32_t width);
  // mask[j] = 1 where the 7x7 sum of flat flags around column j exceeds
  // threshold. rows[0..6] are the flag rows from 3 above to 3 below, each
  // readable at [-3, width + 3) with zeros outside the frame; sums is a
  // scratch row of at least width + 6 + 32 bytes.
  void (*maskRow)(const uint8_t* const rows[7], uint8_t* sums, uint8_t* mask, int32_t width,
                  int32_t threshold);
  // out[j] = the mode of a[j], b[j], c[j] (the least where all differ).
  void (*modeRow)(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* out,
                  int32_t count);
  // dst[j] = src[2j] for j < count.
  void (*decimateRow)(const uint16_t* src, uint16_t* dst, int32_t count);
  // dst[j] = src[2j] for j < count, for the mask.
  void (*decimateMaskRow)(const uint8_t* src, uint8_t* dst, int32_t count);
  // The histogram changes of one row step as runs of equal values: a
  // column's leaving sample (leavingImage/leavingMask, nullptr for none)
  // and entering one count where masked in and below bandSize, and neither
  // where both are the same value. Writes the maximal runs of columns with
  // the same leaving value to removals and of the same entering value to
  // additions, left to right (each room for width runs), and their numbers.
  void (*changeRuns)(const uint16_t* leavingImage, const uint8_t* leavingMask,
                     const uint16_t* enteringImage, const uint8_t* enteringMask, int32_t width,
                     int32_t bandSize, CambiRun* removals, int32_t* removalCount,
                     CambiRun* additions, int32_t* additionCount);
  // Adds (or, subtract true, removes) a run of samples at columns
  // first..last to one value's histogram row: column c changes by the number
  // of run columns within pad of it, for c in [max(first - pad, 0),
  // min(last + pad, width - 1)]. Counts wrap modulo 2^16.
  void (*histogramRun)(uint16_t* row, int32_t width, int32_t first, int32_t last, int32_t pad,
                       bool subtract);
  // The contrast values of one row: out[j] = 0 where mask[j] is 0 or the
  // sample is at or above the band, else the largest over the contrasts d
  // it shows of float(w_d·p0·p) · reciprocal[p0 + p], p0 the window's count
  // of its own value v, p the larger count of v ± (d + 1) (0 below 0).
  // histogram holds bandSize rows of histogramStride counts for this row's
  // windows, readable 32 entries past each row's width. Adds the row's
  // values to stats.
  void (*contrastRow)(const uint16_t* histogram, ptrdiff_t histogramStride, const uint16_t* image,
                      const uint8_t* mask, float* out, int32_t width,
                      const CambiContrastTables& tables, CambiValueStats* stats);
  // Pooling over non-negative floats, by their bit patterns b: *sum (in
  // double) and *summed count the values with b >= high, *smallest is the
  // least such b (~0 for none); those with low <= b < high are copied, in
  // order, to collected (nullptr where low == high), *collectedCount of them.
  // The order of the sum is the kernel's own: exact where it matters.
  void (*sumRange)(const float* values, int64_t count, uint32_t low, uint32_t high, double* sum,
                   int64_t* summed, uint32_t* smallest, float* collected, int64_t* collectedCount);
  // bins[b >> kCambiPoolShift] += 1 for each value's bits b.
  void (*binValues)(const float* values, int64_t count, uint32_t* bins);
};

// Starts from the C versions and raises them while flags hold.
CambiKernels initCambiKernels(unsigned flags);
// initCambiKernels(cpuFlags()).
CambiKernels activeCambiKernels();

struct CambiPoolScratch {
  std::vector<uint32_t> bins;   // kCambiPoolBins counts
  std::vector<float> selected;  // the values of the boundary bin
};

// A frame is measured in batches on the task pool: the mask and the first
// scale's mode filter in stripes of rows; then each scale's contrast
// values in bands of rows (each band with its own histograms, filled first
// with the window of its first row), beside the next scales' mode filters
// and the pooling of the scales before. Every value is an
// integer or made from integers alone, and a scale's pooled sum is exact
// (so in any order) or recomputed in libvmaf's order, so the index is the
// same for every partition.

// The own buffers of a task that makes rows: flag rows, the mask kernel's
// sums, horizontal modes, and a scale's decimated rows for its stripe.
struct CambiRowScratch {
  std::vector<uint8_t> flags;      // 8 padded rows: a ring of 7 flag rows and a zero row
  std::vector<uint8_t> sums;       // the mask kernel's row of sums
  std::vector<uint16_t> modeRows;  // 3 rows of horizontal modes
  std::vector<uint16_t> image;     // decimated rows: the stripe's and one either side
};

// One band of rows [first, end) of a scale, with its sliding histograms.
struct CambiBand {
  int32_t first = 0, end = 0;
  std::vector<uint16_t> histogram;  // bandSize rows of histogramStride counts
  ptrdiff_t histogramStride = 0;
  std::vector<CambiRun> removals;   // a row step's runs leaving the windows
  std::vector<CambiRun> additions;  // and entering them
  CambiValueStats stats;            // of the band's values this frame
};

// The buffers of one measuring thread, sized for a state once and reused
// for every frame.
struct CambiScratch {
  CambiKernels kernels;
  int32_t width = 0;  // what the buffers are sized for
  int32_t height = 0;
  ptrdiff_t stride = 0;                          // of image, filtered and mask at every scale
  std::vector<uint16_t> image;                   // the work image at full size
  std::vector<uint16_t> filtered[kCambiScales];  // each scale's mode-filtered samples
  std::vector<uint8_t> mask[kCambiScales];       // each scale's spatial mask
  std::vector<float> contrast[kCambiScales];     // each scale's contrast values, row after row
  int layoutThreads = 0;                         // the task threads the bands are laid out for
  std::vector<CambiBand> bands[kCambiScales];
  std::vector<CambiRowScratch> rows;  // per row task of a batch
  CambiPoolScratch pool[kCambiScales];
};

// A scratch for state, with the given kernels (activeCambiKernels() in the
// tool).
CambiScratch makeCambiScratch(const CambiState& state, const CambiKernels& kernels);

struct CambiResult {
  double value = 0;
  bool defined = false;  // false where state.defined is false
};

// The CAMBI index of one frame from the reconstruction's luma plane (the
// original is not needed), with scratch made for the same state. Samples
// must not exceed 2^bits - 1. Defined for uint8_t (8 bits) and uint16_t
// (9..16 bits).
template <typename Sample>
CambiResult measureCambi(const CambiState& state, const PlaneView<Sample>& luma,
                         CambiScratch* scratch);

// The mean of the topk largest of values[0..count) (non-negative), as
// libvmaf pools a scale: an exact sum where one is possible (then any order
// gives libvmaf's double), else its own selection and summation order.
// values may be reordered. stats, where given, are those of the values
// (else they are found here).
double cambiTopkMean(const CambiKernels& kernels, float* values, int64_t count, int64_t topk,
                     const CambiValueStats* stats, CambiPoolScratch* scratch);

// libvmaf's own pooling: its quickselect of the topk largest to the front,
// then their sum in that order. values is reordered.
double cambiTopkMeanInOrder(float* values, int64_t count, int64_t topk);
