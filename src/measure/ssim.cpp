#include "measure/ssim.h"

#include <vector>

#include "measure/frame_measure.h"

// FFmpeg prints six decimals of a double mean of float window figures; the
// choices below are its own (FFmpeg 5.1, libavfilter/vf_ssim.c and its x86
// row function), kept because each can move the sixth decimal:
// - each window's figure is windowSsim's float expression;
// - a row of 8-bit windows is summed in double, window i into sum i mod 4,
//   the row being (sum 0 + sum 2) + (sum 1 + sum 3): the order of FFmpeg's
//   x86 row function (its C one adds in window order; the two differ by
//   parts in 10^16, and four sums let the additions overlap);
// - a row of windows above 8 bits is summed in float, in window order (off
//   by up to ~1e-5 for a 1080p row, as FFmpeg's is);
// - row sums are added in double and divided by the window count in double;
// - all = Σ (plane samples / frame samples) · plane SSIM, in double, plane
//   by plane.
// FFmpeg adds the rows of each of its threads' slices first and the slices
// after; that too changes the double total by parts in 10^16 only.

namespace {

// A row's sum of window figures as FFmpeg adds them for the sample type,
// which the last argument only picks.
double rowSum(const float* figures, int32_t windows, uint8_t) {
  double sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
  int32_t i = 0;
  for (; i + 4 <= windows; i += 4) {
    sum0 += figures[i];
    sum1 += figures[i + 1];
    sum2 += figures[i + 2];
    sum3 += figures[i + 3];
  }
  if (i < windows) sum0 += figures[i];
  if (i + 1 < windows) sum1 += figures[i + 1];
  if (i + 2 < windows) sum2 += figures[i + 2];
  return (sum0 + sum2) + (sum1 + sum3);
}

float rowSum(const float* figures, int32_t windows, uint16_t) {
  float sum = 0;
  for (int32_t i = 0; i < windows; ++i) sum += figures[i];
  return sum;
}

// Two rows of block sums, the one above and the one below a row of
// windows, and the figures of that row.
template <typename Sample>
struct RowBuffers {
  std::vector<uint32_t> counts;
  std::vector<SquareSum<Sample>> squares;
  std::vector<float> figures;
  BlockSumsRow<Sample> row[2];

  explicit RowBuffers(int32_t blocks)
      : counts(4 * size_t(blocks)), squares(4 * size_t(blocks)), figures(blocks) {
    for (size_t r = 0; r < 2; ++r) {
      row[r] = {&counts[(2 * r) * blocks], &counts[(2 * r + 1) * blocks],
                &squares[(2 * r) * blocks], &squares[(2 * r + 1) * blocks]};
    }
  }
};

uint64_t planeSamples(const FrameLayout& layout, int p) {
  return static_cast<uint64_t>(layout.planeWidth[p]) * static_cast<uint64_t>(layout.planeHeight[p]);
}

template <typename Sample>
void measureFrameSsimOf(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                        FrameSsim* result) {
  const Kernels<Sample> kernels = activeKernels<Sample>();
  result->planes = layout.planes;
  for (int p = 0; p < layout.planes; ++p) {
    result->plane[p] = planeSsim(framePlane<Sample>(layout, org, p),
                                 framePlane<Sample>(layout, rec, p), layout.format->bits, kernels);
  }
  result->all = weightedFrameSsim(layout, result->plane);
}

}  // namespace

template <typename Sample>
PlaneSsim planeSsim(const PlaneView<Sample>& a, const PlaneView<Sample>& b, int bits,
                    const Kernels<Sample>& kernels) {
  const int32_t blocksAcross = a.width / 4, blocksDown = a.height / 4;
  if (blocksAcross < 2 || blocksDown < 2) return {};
  const int32_t windowsAcross = blocksAcross - 1;
  const SsimConstants constants = ssimConstants(bits);
  RowBuffers<Sample> buffers(blocksAcross);
  kernels.blockSums(a.data, a.stride, b.data, b.stride, blocksAcross, buffers.row[0]);
  double total = 0;
  for (int32_t y = 1; y < blocksDown; ++y) {
    const BlockSumsRow<Sample>& above = buffers.row[(y - 1) & 1];
    const BlockSumsRow<Sample>& below = buffers.row[y & 1];
    kernels.blockSums(a.data + 4 * y * a.stride, a.stride, b.data + 4 * y * b.stride, b.stride,
                      blocksAcross, below);
    kernels.windowFigures(above, below, windowsAcross, constants, buffers.figures.data());
    total += rowSum(buffers.figures.data(), windowsAcross, Sample{});
  }
  int64_t windows = int64_t{windowsAcross} * (blocksDown - 1);
  return {true, total / static_cast<double>(windows)};
}

template PlaneSsim planeSsim<uint8_t>(const PlaneView<uint8_t>&, const PlaneView<uint8_t>&, int,
                                      const Kernels<uint8_t>&);
template PlaneSsim planeSsim<uint16_t>(const PlaneView<uint16_t>&, const PlaneView<uint16_t>&, int,
                                       const Kernels<uint16_t>&);

PlaneSsim weightedFrameSsim(const FrameLayout& layout, const PlaneSsim plane[3]) {
  uint64_t frameSamples = 0;
  for (int p = 0; p < layout.planes; ++p) frameSamples += planeSamples(layout, p);
  // Weighted sum first, one division last: identical frames give exactly 1,
  // where adding weight-times-SSIM terms gives 0.9999999999999999. The two
  // differ by an ulp or so, far below the six decimals FFmpeg prints.
  double weighted = 0;
  for (int p = 0; p < layout.planes; ++p) {
    if (!plane[p].hasSsim) return {};
    weighted += static_cast<double>(planeSamples(layout, p)) * plane[p].ssim;
  }
  return {true, weighted / static_cast<double>(frameSamples)};
}

PlaneSsim measurePlaneSsim(const FrameLayout& layout, int p, const uint8_t* org,
                           const uint8_t* rec) {
  // framePlane of a frame that starts where the plane would start.
  const uint8_t* orgFrame = org - layout.planeOffset[p];
  const uint8_t* recFrame = rec - layout.planeOffset[p];
  if (bytesPerSample(*layout.format) == 1) {
    return planeSsim(framePlane<uint8_t>(layout, orgFrame, p),
                     framePlane<uint8_t>(layout, recFrame, p), layout.format->bits,
                     activeKernels<uint8_t>());
  }
  return planeSsim(framePlane<uint16_t>(layout, orgFrame, p),
                   framePlane<uint16_t>(layout, recFrame, p), layout.format->bits,
                   activeKernels<uint16_t>());
}

void measureFrameSsim(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                      FrameSsim* result) {
  if (bytesPerSample(*layout.format) == 1) {
    measureFrameSsimOf<uint8_t>(layout, org, rec, result);
  } else {
    measureFrameSsimOf<uint16_t>(layout, org, rec, result);
  }
}
