// Per-frame PSNR-HVS, CIEDE2000 and the AOM CTC PSNR of two raw planar
// files, printed as libvmaf's tool prints them (six decimals), for
// bench/psnr_hvs_ciede_vs_libvmaf.sh. One thread; the original's side of
// each metric is prepared once per frame, as the engine will.
//
//   psnr_hvs_ciede_frames W H BITS 420|422|444 ORG REC METRICS
//
// METRICS: psnr-hvs, ciede2000, ctc-psnr, or a comma-separated list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measure/ciede.h"
#include "measure/ctc_psnr.h"
#include "measure/kernels.h"
#include "measure/psnr_hvs.h"

namespace {

// The exact sums through the project's SSE kernels.
template <typename Sample>
uint64_t planeSse(const std::vector<Sample>& a, const std::vector<Sample>& b, int w, int h) {
  // The kernel needs somewhere to write this, but only the sum is used. Both strides are w because
  // the planes are packed without padding.
  uint32_t sampleBits = 0;
  return activeKernels<Sample>().sumSquaredErrors(a.data(), w, b.data(), w, w, h, &sampleBits);
}

// A shift of 1 halves that chroma dimension and 0 keeps it full.
struct Options {
  int width, height, bits, shiftX, shiftY;
  bool hvs, ciede, psnr;
};

template <typename Sample>
int run(const Options& o, FILE* org, FILE* rec) {
  // Index 0 is luma, 1 and 2 are chroma: 1920x1080 with both shifts 1 gives 960x540 chroma planes.
  const int pw[3] = {o.width, o.width >> o.shiftX, o.width >> o.shiftX};
  const int ph[3] = {o.height, o.height >> o.shiftY, o.height >> o.shiftY};
  std::vector<Sample> a[3], b[3];
  for (int p = 0; p < 3; ++p) {
    a[p].resize(static_cast<size_t>(pw[p]) * ph[p]);
    b[p].resize(a[p].size());
  }
  PsnrHvsConfig hc;
  hc.width = o.width;
  hc.height = o.height;
  hc.bits = o.bits;
  hc.chromaShiftX = o.shiftX;
  hc.chromaShiftY = o.shiftY;
  CiedeConfig cc;
  cc.width = o.width;
  cc.height = o.height;
  cc.bits = o.bits;
  cc.chromaShiftX = o.shiftX;
  cc.chromaShiftY = o.shiftY;
  CtcPsnrConfig pc;
  pc.bits = o.bits;
  const PsnrHvsKernels& hk = activePsnrHvsKernels();
  const CiedeKernels& ck = activeCiedeKernels();
  PsnrHvsOriginal hvsOriginal;
  CiedeOriginal ciedeOriginal;
  CiedeScratch scratch;
  // Kept per plane over the whole run, for the closing apsnr line.
  uint64_t totalSse[3] = {0, 0, 0}, totalSamples[3] = {0, 0, 0};
  for (int frame = 0;; ++frame) {
    bool whole = true;
    // After a short read the && skips all further reads. A frame counts only when all three planes
    // of both files arrived whole, so the shorter file ends the run.
    for (int p = 0; p < 3; ++p)
      whole = whole && fread(a[p].data(), sizeof(Sample), a[p].size(), org) == a[p].size();
    for (int p = 0; p < 3; ++p)
      whole = whole && fread(b[p].data(), sizeof(Sample), b[p].size(), rec) == b[p].size();
    if (!whole) break;
    PlaneView<Sample> va[3], vb[3];
    for (int p = 0; p < 3; ++p) {
      va[p] = {a[p].data(), pw[p], pw[p], ph[p]};
      vb[p] = {b[p].data(), pw[p], pw[p], ph[p]};
    }
    printf("%d", frame);
    // Columns keep this order whatever the order in METRICS: three PSNR values, four PSNR-HVS
    // values, then one CIEDE2000 value.
    if (o.psnr) {
      for (int p = 0; p < 3; ++p) {
        const uint64_t sse = planeSse(a[p], b[p], pw[p], ph[p]);
        totalSse[p] += sse;
        totalSamples[p] += a[p].size();
        printf(" %.6f", ctcPsnr(pc, sse, a[p].size()));
      }
    }
    if (o.hvs) {
      // Preparation has to come before the measurement, which takes the original only through
      // hvsOriginal, refilled for each frame.
      preparePsnrHvsOriginal(hc, va, hk, hvsOriginal);
      const PsnrHvsValues v = measurePsnrHvs(hc, hvsOriginal, vb, hk);
      printf(" %.6f %.6f %.6f %.6f", v.y, v.cb, v.cr, v.all);
    }
    if (o.ciede) {
      prepareCiedeOriginal(cc, va, ck, ciedeOriginal);
      printf(" %.6f", measureCiede(cc, ciedeOriginal, vb, ck, scratch).value);
    }
    printf("\n");
  }
  // Formed from the summed errors, not by averaging the frames' PSNRs: two frames of 1000 samples
  // with errors 100 and 300 go in as 400 over 2000.
  if (o.psnr)
    printf("apsnr %.6f %.6f %.6f\n", ctcApsnr(pc, totalSse[0], totalSamples[0]),
           ctcApsnr(pc, totalSse[1], totalSamples[1]), ctcApsnr(pc, totalSse[2], totalSamples[2]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: %s W H BITS 420|422|444 ORG REC METRICS\n", argv[0]);
    return 2;
  }
  // Both shifts start at 1, which is 4:2:0. 422 clears only the vertical one, and 444 clears both.
  Options o{atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), 1, 1, false, false, false};
  const std::string format = argv[4], metrics = argv[7];
  if (format == "422") o.shiftY = 0;
  if (format == "444") o.shiftX = o.shiftY = 0;
  // The list is searched for each name rather than split at commas, so order is free and unknown
  // words are ignored. With no known name, only frame numbers are printed.
  o.hvs = metrics.find("psnr-hvs") != std::string::npos;
  o.ciede = metrics.find("ciede2000") != std::string::npos;
  o.psnr = metrics.find("ctc-psnr") != std::string::npos;
  FILE* org = fopen(argv[5], "rb");
  FILE* rec = fopen(argv[6], "rb");
  if (!org || !rec) {
    fprintf(stderr, "cannot open the inputs\n");
    return 1;
  }
  // Samples deeper than 8 bits are read as two bytes each, in the machine's own byte order.
  return o.bits > 8 ? run<uint16_t>(o, org, rec) : run<uint8_t>(o, org, rec);
}
