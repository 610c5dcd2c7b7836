#pragma once

#include <cstddef>
#include <cstdint>

#include "measure/frame_measure.h"
#include "measure/pixel_format.h"

// A frame measured in bands: runs of whole rows of one plane, handed over
// plane by plane and top to bottom, so that a frame read in cache-sized
// pieces is measured while each piece is still in cache. Sums of squared
// errors add up band by band to exactly the frame's.
//
// Every band but a plane's last starts at a multiple of kBandRowMultiple rows
// and holds a multiple of it, so that a metric with 4x4 blocks never sees one
// straddle two bands. A metric whose windows reach further (SSIM's 8x8
// windows 4 rows apart) asks for whole planes instead (Metric::wholePlanes).
constexpr int32_t kBandRowMultiple = 4;

// Rows of plane p per band for bands of about targetBytes of one frame: a
// multiple of kBandRowMultiple, at least kBandRowMultiple.
int32_t bandRows(const FrameLayout& layout, int p, size_t targetBytes);

// Bytes of rows rows of plane p.
size_t bandBytes(const FrameLayout& layout, int p, int32_t rows);

// Running sums of one frame pair, per plane.
struct FrameSums {
  uint64_t sse[3] = {0, 0, 0};
  uint32_t sampleBits[3] = {0, 0, 0};  // OR of every sample of both frames
};

// Bytes of one frame per band when a frame is read in pieces: a quarter of
// the L2 cache, so that a band of the original and one of a reconstruction
// stay in it from the read to the measure.
size_t cacheBandBytes();

// Adds rows rows of plane p, org and rec pointing at the band's first row of
// each frame; returns the OR of the band's samples (0 for 8-bit samples,
// which are always in range).
uint32_t addBand(const FrameLayout& layout, int p, int32_t rows, const uint8_t* org,
                 const uint8_t* rec, FrameSums* sums);

// The frame's figures from its sums, as measureFrame gives them.
void finishFrameSums(const FrameLayout& layout, const FrameSums& sums, double peak,
                     FramePsnr* result);

// The first sample above maxValue in rows rows of plane p from data (the
// band's first row); row counts from the band's first row.
bool findSampleAboveInBand(const FrameLayout& layout, int p, int32_t rows, const uint8_t* data,
                           uint32_t maxValue, int32_t* row, int32_t* column, uint32_t* value);
