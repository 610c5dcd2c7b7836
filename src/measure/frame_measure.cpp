#include "measure/frame_measure.h"

#include <cmath>

#include "measure/band_measure.h"

double psnrOfSse(uint64_t sse, uint64_t samples, double peak) {
  if (sse == 0) return kPerfectMatchPsnr;
  // Integer sums are exact in double up to 2^53 and the nearest double past
  // it, so this is the figure of the per-sample sum.
  double peakEnergy = static_cast<double>(samples) * (peak * peak);
  return 10.0 * std::log10(peakEnergy / static_cast<double>(sse));
}

double weightedYuv(double y, double u, double v) { return (6.0 * y + u + v) / 8.0; }

template <typename Sample>
PlaneView<Sample> framePlane(const FrameLayout& layout, const uint8_t* frame, int p) {
  PlaneView<Sample> plane;
  // Plane offsets are whole samples from an aligned frame start.
  plane.data = reinterpret_cast<const Sample*>(frame + layout.planeOffset[p]);
  plane.stride = layout.planeWidth[p];
  plane.width = layout.planeWidth[p];
  plane.height = layout.planeHeight[p];
  return plane;
}
template PlaneView<uint8_t> framePlane<uint8_t>(const FrameLayout&, const uint8_t*, int);
template PlaneView<uint16_t> framePlane<uint16_t>(const FrameLayout&, const uint8_t*, int);

// The band measure with each plane one band: the one measuring path.
void measureFrame(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec, double peak,
                  FramePsnr* result, uint32_t sampleBits[3]) {
  FrameSums sums;
  for (int p = 0; p < layout.planes; ++p) {
    addBand(layout, p, layout.planeHeight[p], org + layout.planeOffset[p],
            rec + layout.planeOffset[p], &sums);
    sampleBits[p] = sums.sampleBits[p];
  }
  finishFrameSums(layout, sums, peak, result);
}
