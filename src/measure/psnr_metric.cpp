/*
 * Turns squared-error sums into PSNR per plane and for the whole frame. One FrameSums object is
 * the state: beginFrame clears it, band adds the error of some rows of a plane, and finishFrame
 * converts the sums to decibels. The run-wide figure bypasses that state and starts from error
 * sums totalled over the frames.
 */
#include "measure/psnr_metric.h"

#include "measure/band_measure.h"
#include "measure/frame_measure.h"

namespace {

void* create(const MetricSetup&) { return new FrameSums; }

void beginFrame(void* state) { *static_cast<FrameSums*>(state) = FrameSums(); }

uint32_t band(void* state, const void*, const MetricSetup& setup, int plane, int32_t, int32_t rows,
              const uint8_t* org, const uint8_t* rec) {
  return addBand(setup.layout, plane, rows, org, rec, static_cast<FrameSums*>(state));
}

bool finishFrame(void* state, const void*, const MetricSetup& setup, MetricValues* values) {
  FramePsnr psnr;
  finishFrameSums(setup.layout, *static_cast<const FrameSums*>(state), setup.peak, &psnr);
  for (int p = 0; p < psnr.planes; ++p) {
    values->value[p] = psnr.psnr[p];
    values->defined[p] = true;
    // The integer sum goes out beside the decibels because global needs summed errors; decibel
    // values cannot be added up.
    values->exact[p] = psnr.sse[p];
  }
  values->value[kCombinedSlot] = psnr.yuv;
  values->defined[kCombinedSlot] = true;
  return true;
}

void destroy(void* state) { delete static_cast<FrameSums*>(state); }

void global(const uint64_t exactSum[3], int64_t frames, const MetricSetup& setup,
            MetricValues* values) {
  const FrameLayout& layout = setup.layout;
  for (int p = 0; p < layout.planes; ++p) {
    // Widened before multiplying: 600 frames of 3840x2160 hold 4976640000 samples, more than 32
    // bits can count.
    uint64_t samples = static_cast<uint64_t>(layout.planeWidth[p]) *
                       static_cast<uint64_t>(layout.planeHeight[p]) * static_cast<uint64_t>(frames);
    values->value[p] = psnrOfSse(exactSum[p], samples, setup.peak);
    values->defined[p] = true;
  }
  // With other than three planes, the combined figure is plane 0's PSNR.
  values->value[kCombinedSlot] =
      layout.planes == 3 ? weightedYuv(values->value[0], values->value[1], values->value[2])
                         : values->value[0];
  values->defined[kCombinedSlot] = true;
}

}  // namespace

// Filled by name: the record is read by the reports, the loop and the help.
const Metric kPsnrMetric = [] {
  Metric m{};
  m.name = "psnr";
  m.key = "psnr";
  m.textLabel = "RD";
  m.shape = MetricShape::kPlanes;
  m.combinedKey = "yuv";
  m.exactKey = "sse";
  m.create = create;
  m.beginFrame = beginFrame;
  m.band = band;
  m.finishFrame = finishFrame;
  m.destroy = destroy;
  m.global = global;
  return m;
}();
