#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/plane_view.h"

// libvmaf's integer ADM (its feature "adm": VMAF_integer_feature_adm2_score
// and integer_adm_scale0..3) on luma, bit for bit: a four-scale db2 wavelet
// in fixed point, the decoupling of the reconstruction's detail bands into a
// restored and an additive part, Watson's CSF weights, the contrast masking
// and the cube-root pooling, with libvmaf's defaults (Watson 1997 CSF,
// viewing distance 3 heights of a 1080-line display, noise weight 1/32).
// What depends on the original alone (its bands at every scale and the
// denominators) is prepared once per original frame and shared by every
// reconstruction and every enhancement-gain-limit variant.
//
// The figures are those of libvmaf's C code at every size, and so of its
// AVX2 code wherever that agrees with its C code: on a few small widths
// (33, 34, 67 and 99 among those tried) libvmaf's AVX2 wavelet of scales
// 1..3 reads past a row's end (where a band's half-width is 1 mod 4) and
// its figures there depend on what lies beyond; every common frame size
// (QCIF to 2160p, 480p and 576p included) gives the same in both.

// At most this many variants (enhancement gain limits) per measure.
constexpr int kAdmMaxVariants = 2;

// libvmaf's default adm_enhn_gain_limit, and the one vmaf_v0.6.1neg gives
// the feature (its "egl_1" names).
constexpr double kAdmDefaultGainLimit = 100.0;
constexpr double kAdmNegGainLimit = 1.0;

// Luma smaller than this in either direction leaves ADM undefined: libvmaf's
// coarsest wavelet scale would read outside its buffers.
constexpr int32_t kAdmMinSize = 33;

struct AdmConfig {
  int bits = 8;  // 8..16; uint8_t samples at 8, uint16_t above
  int32_t width = 0;
  int32_t height = 0;
  // The variants to measure, each with its adm_enhn_gain_limit (libvmaf
  // takes 1..100). One variant is libvmaf's default feature (vmaf_v0.6.1,
  // vmaf_4k_v0.6.1); variantCount = 2 also gives vmaf_v0.6.1neg's, at the
  // cost of one decoupling pass for both.
  int variantCount = 1;
  double gainLimit[kAdmMaxVariants] = {kAdmDefaultGainLimit, kAdmNegGainLimit};
};

// One variant's figures for one frame, as libvmaf names them.
struct AdmScores {
  // false: luma under kAdmMinSize, bits outside 8..16, a gain limit
  // outside 1..100, or no such variant in the config.
  bool defined = false;
  double adm2 = 0.0;     // VMAF_integer_feature_adm2_score
  double scale[4] = {};  // integer_adm_scale0..3
  // What those come from (libvmaf's debug figures integer_adm_num_scaleN
  // and integer_adm_den_scaleN, and their sums integer_adm_num, _den).
  float num[4] = {}, den[4] = {};
  double numSum = 0.0, denSum = 0.0;
};

struct AdmResult {
  AdmScores variant[kAdmMaxVariants];  // in the config's order
};

// The four bands of one scale, each width x height with rows `stride` apart:
// 16-bit at scale 0, 32-bit at scales 1..3, as libvmaf keeps them.
template <typename Int>
struct AdmBands {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<Int> a, h, v, d;
};

// The wavelet bands of a luma plane at the four scales.
struct AdmPyramid {
  AdmBands<int16_t> scale0;
  AdmBands<int32_t> scale[3];  // scales 1..3
};

// A frame's work runs as tasks on the task pool (base/task_pool.h), each a
// stripe of rows of one scale, with row buffers that no task running beside
// it touches (measure/vmaf_metric_scratch.h) and partial sums of its own;
// the stripes' integer sums are added when the batch is done.
struct AdmRowBuffers {
  std::vector<int16_t> row16;  // the vertical pass of scale 0
  std::vector<int32_t> row32;  // the vertical pass of scales 1..3
  // Three decoupled rows (restored, CSF-weighted additive, its 1/30) of h,
  // v and d per gain limit, the masking filter's window.
  std::vector<int16_t> ring16;
  std::vector<int32_t> ring32;
};
struct AdmStripe {
  int64_t num[kAdmMaxVariants][3] = {};
  uint64_t den[3] = {};
};

// What the original gives every measure of its frame.
struct AdmOriginal {
  bool defined = false;
  AdmPyramid bands;
  float den[4] = {};  // the denominators of scales 0..3
  // The preparation's, reused from frame to frame.
  std::vector<AdmRowBuffers> rows;
  std::vector<AdmStripe> stripes;
};

// Buffers a measure keeps: sized on first use, reused after. Measures that
// run at the same time need different scratches.
struct AdmScratch {
  AdmPyramid bands;
  std::vector<AdmRowBuffers> rows;
  std::vector<AdmStripe> stripes;
};

// The original's side of a frame, into original (whose buffers are reused
// from frame to frame). Defined for uint8_t and uint16_t.
template <typename Sample>
void prepareAdmOriginal(const AdmConfig& config, const PlaneView<Sample>& orgY,
                        AdmOriginal* original);

// The same, into a new record.
template <typename Sample>
AdmOriginal prepareAdmOriginal(const AdmConfig& config, const PlaneView<Sample>& orgY) {
  AdmOriginal original;
  prepareAdmOriginal(config, orgY, &original);
  return original;
}

// The figures of one reconstruction against a prepared original, one per
// configured variant. Defined for uint8_t and uint16_t.
template <typename Sample>
AdmResult measureAdm(const AdmConfig& config, const AdmOriginal& original,
                     const PlaneView<Sample>& recY, AdmScratch* scratch);
