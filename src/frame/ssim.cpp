#include "frame/ssim.h"

#include <type_traits>
#include <vector>

#include "frame/frame_measure.h"

// FFmpeg prints six decimals of a double mean of float window figures; the
// choices below are its own (FFmpeg 5.1, libavfilter/vf_ssim.c and its x86
// row function), kept because each can move the sixth decimal:
// - each window's figure is the float expression of windowSsim;
// - a row of windows is summed in window order, in double for 8-bit samples
//   but in float above 8 bits (a float sum of 479 figures near 1, a 1080p
//   row, is off by up to ~1e-5, as FFmpeg's is);
// - row sums are added in double and divided by the window count in double;
// - all = Σ (plane samples / frame samples) · plane SSIM, in double, plane
//   by plane.
// FFmpeg adds the rows of each of its threads' slices first and the slices
// after; that changes the double total by parts in 10^16 only.

namespace {

template <typename Sample>
using RowSum = std::conditional_t<sizeof(Sample) == 1, double, float>;

template <typename Sample>
RowSum<Sample> windowRowSum(const BlockSumsRow<Sample>& above, const BlockSumsRow<Sample>& below,
                            int32_t windows, SsimConstants constants) {
  RowSum<Sample> sum = 0;
  for (int32_t i = 0; i < windows; ++i) {
    int64_t s1 = int64_t{above.s1[i]} + above.s1[i + 1] + below.s1[i] + below.s1[i + 1];
    int64_t s2 = int64_t{above.s2[i]} + above.s2[i + 1] + below.s2[i] + below.s2[i + 1];
    int64_t ss =
        static_cast<int64_t>(above.ss[i] + above.ss[i + 1] + below.ss[i] + below.ss[i + 1]);
    int64_t s12 =
        static_cast<int64_t>(above.s12[i] + above.s12[i + 1] + below.s12[i] + below.s12[i + 1]);
    sum += windowSsim(s1, s2, ss, s12, constants);
  }
  return sum;
}

// Two rows of block sums, the one above and the one below a row of windows.
template <typename Sample>
struct BlockRows {
  std::vector<uint32_t> counts;
  std::vector<SquareSum<Sample>> squares;
  BlockSumsRow<Sample> row[2];

  explicit BlockRows(int32_t blocks) : counts(4 * size_t(blocks)), squares(4 * size_t(blocks)) {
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
  const BlockSumsFn<Sample> blockSums = selectedBlockSums<Sample>();
  result->planes = layout.planes;
  for (int p = 0; p < layout.planes; ++p) {
    result->plane[p] =
        planeSsim(framePlane<Sample>(layout, org, p), framePlane<Sample>(layout, rec, p),
                  layout.format->bits, blockSums);
  }
  result->all = weightedFrameSsim(layout, result->plane);
}

}  // namespace

SsimConstants ssimConstants(int bits) {
  const int64_t max = (int64_t{1} << bits) - 1;
  // FFmpeg's own double expressions, in its order, rounded as it rounds.
  return {static_cast<int64_t>(.01 * .01 * max * max * 64 + .5),
          static_cast<int64_t>(.03 * .03 * max * max * 64 * 63 + .5)};
}

float windowSsim(int64_t s1, int64_t s2, int64_t ss, int64_t s12, SsimConstants constants) {
  int64_t vars = ss * 64 - s1 * s1 - s2 * s2;
  int64_t covar = s12 * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + constants.c1) *
         static_cast<float>(2 * covar + constants.c2) /
         (static_cast<float>(s1 * s1 + s2 * s2 + constants.c1) *
          static_cast<float>(vars + constants.c2));
}

template <typename Sample>
PlaneSsim planeSsim(const PlaneView<Sample>& a, const PlaneView<Sample>& b, int bits,
                    BlockSumsFn<Sample> blockSums) {
  const int32_t blocksAcross = a.width / 4, blocksDown = a.height / 4;
  if (blocksAcross < 2 || blocksDown < 2) return {};
  const SsimConstants constants = ssimConstants(bits);
  BlockRows<Sample> rows(blocksAcross);
  blockSums(a.data, a.stride, b.data, b.stride, blocksAcross, rows.row[0]);
  double total = 0;
  for (int32_t y = 1; y < blocksDown; ++y) {
    const BlockSumsRow<Sample>& below = rows.row[y & 1];
    blockSums(a.data + 4 * y * a.stride, a.stride, b.data + 4 * y * b.stride, b.stride,
              blocksAcross, below);
    total += windowRowSum(rows.row[(y - 1) & 1], below, blocksAcross - 1, constants);
  }
  int64_t windows = int64_t{blocksAcross - 1} * (blocksDown - 1);
  return {true, total / static_cast<double>(windows)};
}

template PlaneSsim planeSsim<uint8_t>(const PlaneView<uint8_t>&, const PlaneView<uint8_t>&, int,
                                      BlockSumsFn<uint8_t>);
template PlaneSsim planeSsim<uint16_t>(const PlaneView<uint16_t>&, const PlaneView<uint16_t>&, int,
                                       BlockSumsFn<uint16_t>);

PlaneSsim weightedFrameSsim(const FrameLayout& layout, const PlaneSsim plane[3]) {
  uint64_t frameSamples = 0;
  for (int p = 0; p < layout.planes; ++p) frameSamples += planeSamples(layout, p);
  double all = 0;
  for (int p = 0; p < layout.planes; ++p) {
    if (!plane[p].hasSsim) return {};
    double weight =
        static_cast<double>(planeSamples(layout, p)) / static_cast<double>(frameSamples);
    all += weight * plane[p].ssim;
  }
  return {true, all};
}

void measureFrameSsim(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                      FrameSsim* result) {
  if (bytesPerSample(*layout.format) == 1) {
    measureFrameSsimOf<uint8_t>(layout, org, rec, result);
  } else {
    measureFrameSsimOf<uint16_t>(layout, org, rec, result);
  }
}
