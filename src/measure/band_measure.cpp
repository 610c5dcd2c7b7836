/*
 * Chooses how many rows to measure at a time and gathers a frame's squared errors from those
 * pieces. bandRows turns a byte target, such as the one from cacheBandBytes, into a row count;
 * addBand then adds each band to a FrameSums that the caller keeps for the frame. finishFrameSums
 * turns the sums into PSNR and divides by whole planes, so it must run after the last band.
 */
#include "measure/band_measure.h"

#include <unistd.h>

#include <algorithm>

#include "measure/kernels.h"

int32_t bandRows(const FrameLayout& layout, int p, size_t targetBytes) {
  size_t rowBytes = bandBytes(layout, p, 1);
  size_t rows = rowBytes > 0 ? targetBytes / rowBytes : 0;
  // At 1920 bytes a row and a 512 KiB target, 273 rows become 272. The cap at the plane's height
  // comes last, so a 3-row plane gives 3.
  rows -= rows % kBandRowMultiple;
  if (rows < static_cast<size_t>(kBandRowMultiple)) rows = kBandRowMultiple;
  if (rows > static_cast<size_t>(layout.planeHeight[p])) rows = layout.planeHeight[p];
  return static_cast<int32_t>(rows);
}

size_t bandBytes(const FrameLayout& layout, int p, int32_t rows) {
  return static_cast<size_t>(layout.planeWidth[p]) * static_cast<size_t>(rows) *
         static_cast<size_t>(bytesPerSample(*layout.format));
}

size_t cacheBandBytes() {
  static const size_t bytes = [] {
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    // sysconf gives 0 or -1 when the size is unknown, hence the 128 KiB fallback. The result stays
    // within 32 KiB and 1 MiB.
    size_t quarter = l2 > 0 ? static_cast<size_t>(l2) / 4 : size_t{128} << 10;
    return std::min(std::max(quarter, size_t{32} << 10), size_t{1} << 20);
  }();
  return bytes;
}

uint32_t addBand(const FrameLayout& layout, int p, int32_t rows, const uint8_t* org,
                 const uint8_t* rec, FrameSums* sums) {
  int32_t width = layout.planeWidth[p];
  uint32_t bits = 0;
  if (bytesPerSample(*layout.format) == 1) {
    // Width doubles as the stride, so rows must be packed without padding.
    sums->sse[p] += regionSse(activeKernels<uint8_t>().sumSquaredErrors, org, width, rec, width,
                              width, rows, &bits);
    return 0;
  }
  sums->sse[p] +=
      regionSse(activeKernels<uint16_t>().sumSquaredErrors, reinterpret_cast<const uint16_t*>(org),
                width, reinterpret_cast<const uint16_t*>(rec), width, width, rows, &bits);
  sums->sampleBits[p] |= bits;
  return bits;
}

void finishFrameSums(const FrameLayout& layout, const FrameSums& sums, double peak,
                     FramePsnr* result) {
  result->planes = layout.planes;
  for (int p = 0; p < layout.planes; ++p) {
    uint64_t samples =
        static_cast<uint64_t>(layout.planeWidth[p]) * static_cast<uint64_t>(layout.planeHeight[p]);
    result->sse[p] = sums.sse[p];
    result->psnr[p] = psnrOfSse(sums.sse[p], samples, peak);
  }
  result->yuv = layout.planes == 3 ? weightedYuv(result->psnr[0], result->psnr[1], result->psnr[2])
                                   : result->psnr[0];
}

bool findSampleAboveInBand(const FrameLayout& layout, int p, int32_t rows, const uint8_t* data,
                           uint32_t maxValue, int32_t* row, int32_t* column, uint32_t* value) {
  int32_t width = layout.planeWidth[p];
  bool wide = bytesPerSample(*layout.format) == 2;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      size_t at = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
      uint32_t sample = wide ? reinterpret_cast<const uint16_t*>(data)[at] : data[at];
      // Scans in raster order; the outputs are written only when a sample is found.
      if (sample > maxValue) {
        *row = r, *column = c, *value = sample;
        return true;
      }
    }
  }
  return false;
}
