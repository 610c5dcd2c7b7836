#include "measure/frame_measure.h"

#include <cmath>

#include "measure/kernels.h"

namespace {

template <typename Sample>
uint64_t planeSse(const PlaneView<Sample>& a, const PlaneView<Sample>& b, uint32_t* sampleBits) {
  return regionSse(activeKernels<Sample>().sumSquaredErrors, a.data, a.stride, b.data, b.stride,
                   a.width, a.height, sampleBits);
}

template <typename Sample>
void measureFrameOf(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec, double peak,
                    FramePsnr* result, uint32_t sampleBits[3]) {
  result->planes = layout.planes;
  for (int p = 0; p < layout.planes; ++p) {
    PlaneView<Sample> a = framePlane<Sample>(layout, org, p);
    PlaneView<Sample> b = framePlane<Sample>(layout, rec, p);
    result->sse[p] = planeSse(a, b, &sampleBits[p]);
    result->psnr[p] = psnrOfSse(result->sse[p], sampleCount(a), peak);
  }
  result->yuv = layout.planes == 3 ? weightedYuv(result->psnr[0], result->psnr[1], result->psnr[2])
                                   : result->psnr[0];
}

}  // namespace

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

void measureFrame(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec, double peak,
                  FramePsnr* result, uint32_t sampleBits[3]) {
  if (bytesPerSample(*layout.format) == 1) {
    measureFrameOf<uint8_t>(layout, org, rec, peak, result, sampleBits);
  } else {
    measureFrameOf<uint16_t>(layout, org, rec, peak, result, sampleBits);
  }
}
