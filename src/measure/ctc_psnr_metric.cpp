/*
 * Accumulates exact squared errors per plane and turns them into the capped PSNR of the frame and
 * of the run. beginFrame zeroes the sums, band adds to them so that a plane may come in several
 * bands, and finishFrame publishes both the PSNR and the raw sum. global works from summed errors
 * and a frame count, not from the per-frame PSNRs. Both use the same floored plane sizes as band,
 * so sums and sample counts cover the same area.
 */
#include "measure/ctc_psnr_metric.h"

#include <algorithm>

#include "measure/ctc_psnr.h"
#include "measure/kernels.h"

namespace {

// Only the depth is set; minSse 0.5 and the reduced peak keep their defaults, so 10 bits gives a
// peak of 255 << 2 = 1020.
CtcPsnrConfig configOf(const MetricSetup& setup) {
  CtcPsnrConfig config;
  config.bits = setup.layout.format->bits;
  return config;
}

// libvmaf's plane sizes: chroma floored.
int32_t planeWidth(const FrameLayout& layout, int p) {
  return p ? layout.width >> layout.format->chromaShiftX : layout.width;
}
int32_t planeHeight(const FrameLayout& layout, int p) {
  return p ? layout.height >> layout.format->chromaShiftY : layout.height;
}

struct State {
  uint64_t sse[3] = {0, 0, 0};
};

void* create(const MetricSetup&) { return new State; }

void beginFrame(void* state) { *static_cast<State*>(state) = State(); }

// The exact sums over the rows of the band inside libvmaf's plane.
uint32_t band(void* state, const void*, const MetricSetup& setup, int plane, int32_t row,
              int32_t rows, const uint8_t* org, const uint8_t* rec) {
  const FrameLayout& layout = setup.layout;
  // Rows below the floored plane are left out: with a luma height of 5 and a shift of 1 the plane
  // has 2 rows, so a one-row band at row 2 gives min(1, 0) = 0 and adds nothing.
  const int32_t height = std::min(rows, planeHeight(layout, plane) - row);
  if (height <= 0) return 0;
  const int32_t width = planeWidth(layout, plane);
  const ptrdiff_t stride = layout.planeWidth[plane];
  // The kernel needs this output argument, but band returns 0 whatever it holds.
  uint32_t bits = 0;
  uint64_t sse;
  if (layout.format->bits > 8) {
    sse = activeKernels<uint16_t>().sumSquaredErrors(reinterpret_cast<const uint16_t*>(org), stride,
                                                     reinterpret_cast<const uint16_t*>(rec), stride,
                                                     width, height, &bits);
  } else {
    sse = activeKernels<uint8_t>().sumSquaredErrors(org, stride, rec, stride, width, height, &bits);
  }
  static_cast<State*>(state)->sse[plane] += sse;
  return 0;
}

bool finishFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  const CtcPsnrConfig config = configOf(setup);
  const FrameLayout& layout = setup.layout;
  const State& s = *static_cast<const State*>(state);
  for (int p = 0; p < 3; ++p) {
    const uint64_t samples = static_cast<uint64_t>(planeWidth(layout, p)) *
                             static_cast<uint64_t>(planeHeight(layout, p));
    values->exact[p] = s.sse[p];
    // A floored size can be 0, as 1 >> 1 is, and the sample test then keeps ctcPsnr from dividing
    // by zero.
    values->defined[p] = ctcPsnrDefined(config) && p < layout.planes && samples > 0;
    if (values->defined[p]) values->value[p] = ctcPsnr(config, s.sse[p], samples);
  }
  return true;
}

void global(const uint64_t exactSum[3], int64_t frames, const MetricSetup& setup,
            MetricValues* values) {
  const CtcPsnrConfig config = configOf(setup);
  const FrameLayout& layout = setup.layout;
  for (int p = 0; p < 3; ++p) {
    const uint64_t samples = static_cast<uint64_t>(planeWidth(layout, p)) *
                             static_cast<uint64_t>(planeHeight(layout, p)) *
                             static_cast<uint64_t>(frames);
    // No frames means no samples, so an empty run is undefined too.
    values->defined[p] = ctcPsnrDefined(config) && p < layout.planes && samples > 0;
    if (values->defined[p]) values->value[p] = ctcApsnr(config, exactSum[p], samples);
  }
}

void destroy(void* state) { delete static_cast<State*>(state); }

}  // namespace

const Metric kCtcPsnrMetric = [] {
  Metric m{};
  m.name = "ctc-psnr";
  m.key = "ctc_psnr";
  m.textLabel = "CTC-PSNR";
  // Its values are reported under the set's names alone (psnr_cb and psnr_cr
  // too); the shape only says that a luma value missing calls for the
  // warning.
  m.shape = MetricShape::kLuma;
  m.undefinedWarning =
      "no CTC PSNR for this input (null): libvmaf's psnr takes 8, 10, 12 and 16 bits";
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
  m.global = global;
  m.ctcNames[0] = "psnr_y";
  m.ctcNames[1] = "psnr_cb";
  m.ctcNames[2] = "psnr_cr";
  m.ctcGlobalNames[0] = "apsnr_y";
  m.ctcGlobalNames[1] = "apsnr_cb";
  m.ctcGlobalNames[2] = "apsnr_cr";
  m.ctcOnly = true;
  return m;
}();
