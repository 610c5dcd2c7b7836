#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/cpu.h"
#include "measure/plane_view.h"

// CIEDE2000 as libvmaf's `ciede` feature computes it: each pixel's Y'CbCr
// (chroma repeated up to luma size as libvmaf does) taken as BT.709 to
// R'G'B', linearised, to XYZ (D65) and CIELAB, the colour difference of
// the two pictures' pixels (kL = 0.65, kC = 1, kH = 4), and the frame's
// value 45 − 20·log10(mean difference). Every float and double rounding of
// libvmaf's text is kept, and the libm functions it calls are called on
// the same arguments (the C kernels), or, in the AVX2 kernels, replaced by
// polynomials and Newton roots wherever only a float rounding of their
// result is used and that rounding is sure to be libvmaf's (the double
// lies farther from a float midpoint than both errors together; see
// ciede_lab.h); libvmaf's text computes each value too close to call. So
// the figures agree to the last bit at every level.

struct CiedeConfig {
  int32_t width = 0;  // luma
  int32_t height = 0;
  int bits = 8;  // 8, 10, 12 or 16 (libvmaf refuses the others)
  int chromaShiftX = 1;
  int chromaShiftY = 1;
  bool gray = false;  // libvmaf refuses 4:0:0
};

// What libvmaf defines: three planes, 8/10/12/16 bits, and no read past its
// picture buffer (4:2:0 with an odd height reads a row below the Cr plane).
bool ciedeDefined(const CiedeConfig& config);

// A pixel's CIELAB values as libvmaf's get_lab_color rounds them.
struct LabFloat {
  float l, a, b;
};

// libvmaf's get_lab_color, call for call: the reference.
LabFloat ciedeLabReference(double y, double u, double v, int bits);

// libvmaf's ciede2000(), call for call: the reference.
float ciede2000Reference(LabFloat first, LabFloat second);

// The same difference with each libm call made once per distinct argument
// (libvmaf calls pow(c̄, 7) four times and powf(c̄', 7) twice).
float ciede2000(LabFloat first, LabFloat second);

// The kernels: a row of pixels to Lab (y, u, v are the luma-size rows
// libvmaf's chroma repetition gives), and a row's differences added to a
// double sum in pixel order.
struct CiedeKernels {
  const char* name;  // "c", "avx2"
  void (*labRow8)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t count, int bits,
                  float* l, float* a, float* b);
  void (*labRow16)(const uint16_t* y, const uint16_t* u, const uint16_t* v, int32_t count, int bits,
                   float* l, float* a, float* b);
  double (*sumRow)(const float* l1, const float* a1, const float* b1, const float* l2,
                   const float* a2, const float* b2, int32_t count, double sum);
  // The same row's differences, each as the float libvmaf adds (0 for equal
  // colours), into out: rows may be taken in any order and their values
  // then added in pixel order, which gives sumRow's sum bit for bit.
  void (*deltaRow)(const float* l1, const float* a1, const float* b1, const float* l2,
                   const float* a2, const float* b2, int32_t count, double* out);
};

CiedeKernels initCiedeKernels(unsigned flags);
const CiedeKernels& activeCiedeKernels();

#ifdef YUVPSNR_X86_KERNELS
void raiseCiedeKernelsAvx2(CiedeKernels& kernels);
#endif

// The original's side: views of its planes, which must stay as they are
// until the frame's reconstructions are measured. A reconstruction's
// stripe repeats the original's chroma and converts the original's colours
// of its changed pixels itself (a pixel whose three samples are the
// original's differs from it by exactly 0), so that no Lab plane is held:
// the tables of colours and of pairs of colours met before (per worker)
// serve the original's triples as they serve the reconstruction's.
struct CiedeOriginal {
  bool prepared = false;
  PlaneView<uint8_t> planes8[3];
  PlaneView<uint16_t> planes16[3];
};

// A reconstruction's state, kept by the caller: the lists of stripes'
// differences, kept for reuse between frames. A stripe's list is added in
// pixel order as soon as every stripe above it has been, then reused, so
// that no more are held than stripes finish out of order.
struct CiedeScratch {
  std::vector<std::vector<float>> idle;
};

// Identical pictures give a mean of 0 and a value of +inf, which libvmaf's
// JSON writes as null.
struct CiedeValue {
  bool defined = false;
  double value = 0;      // ciede2000
  double meanDelta = 0;  // the frame's mean CIEDE2000 difference
};

// Chroma planes are libvmaf's: (W>>sx)x(H>>sy), sizes floored.
template <typename Sample>
void prepareCiedeOriginal(const CiedeConfig& config, const PlaneView<Sample> planes[3],
                          const CiedeKernels& kernels, CiedeOriginal& original);

template <typename Sample>
CiedeValue measureCiede(const CiedeConfig& config, const CiedeOriginal& original,
                        const PlaneView<Sample> planes[3], const CiedeKernels& kernels,
                        CiedeScratch& scratch);

// Row i of a chroma plane as libvmaf repeats it to luma width: sample j is
// read from the plane laid out as libvmaf's picture (rows of
// align32(width) samples, zero after each row's end, Cr right after Cb),
// at row i/2 for 4:2:0 and 4:2:2 and column j/2 for 4:2:0 only (libvmaf's
// 4:2:2 repetition reads past the row's half). next is the plane after
// this one (Cr for Cb), or null. False where the read falls beyond both.
template <typename Sample>
bool ciedeChromaRow(const CiedeConfig& config, const PlaneView<Sample>& plane,
                    const PlaneView<Sample>* next, int32_t row, Sample* out);
