// Per-frame SSIM-Gauss or MS-SSIM of two raw 4:2:0 files (luma only), as
// yuvpsnr's modules compute them, for bench/ssim_gauss_vs_libvmaf.sh: one
// line per frame, "index value dB" (the dB form with libvmaf's clip), then
// libvmaf's pooling of each ("pooled value|db min max mean harmonic_mean"),
// and the CPU seconds spent in the measure on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/cpu.h"
#include "measure/ms_ssim.h"
#include "measure/ms_ssim_kernels.h"
#include "measure/ssim_gauss.h"
#include "report/pooling.h"

namespace {

// This is processor time for the whole process, all threads added together, so time spent waiting
// does not count; callers use only the difference between two readings.
double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Sample must match the depth in the file, one byte at 8 bits and two otherwise, because frames
// are read straight into vectors of it.
template <typename Sample>
int run(bool multiScale, int32_t width, int32_t height, int bits, FILE* org, FILE* rec) {
  const size_t luma = static_cast<size_t>(width) * height;
  // Chroma is never measured, but it has to be read so that the next read starts on a frame
  // boundary. Halves round up: a 5x3 frame has 15 luma samples and 2 * 3 * 2 = 12 chroma samples.
  const size_t chroma = 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  std::vector<Sample> a(luma + chroma), b(luma + chroma);
  const PlaneView<Sample> va{a.data(), width, width, height};
  const PlaneView<Sample> vb{b.data(), width, width, height};
  const double maxDb = ssimClipDb(width, height, bits);
  // These live outside the loop so that each frame reuses them; only the pair belonging to the
  // chosen measure is ever passed on.
  SsimGaussOriginal ssimOriginal;
  MsSsimOriginal msOriginal;
  SsimGaussMeasureScratch ssimScratch;
  MsSsimMeasureScratch msScratch;
  double spent = 0.0;
  std::vector<double> values, dbs;
  for (int frame = 0;; ++frame) {
    // A short read on either file ends the run, so the shorter file sets the frame count and a
    // partial last frame is dropped.
    if (std::fread(a.data(), sizeof(Sample), a.size(), org) != a.size()) break;
    if (std::fread(b.data(), sizeof(Sample), b.size(), rec) != b.size()) break;
    // The clock starts after both reads, so the reported time covers preparing the original and
    // measuring, not file input.
    const double start = cpuSeconds();
    bool defined = false;
    double value = 0.0;
    if (multiScale) {
      const MsSsimConfig config{width, height, bits};
      // The original must be prepared from this frame before the measure uses it. Unlike the
      // branch below, this measure also takes the original's plane itself.
      prepareMsSsimOriginal(config, va, &msOriginal);
      const MsSsimValue v = measureMsSsim(config, msOriginal, va, vb, &msScratch);
      defined = v.defined;
      value = v.msSsim;
    } else {
      const SsimGaussConfig config{width, height, bits};
      prepareSsimGaussOriginal(config, va, &ssimOriginal);
      const SsimGaussValue v = measureSsimGauss(config, ssimOriginal, vb, &ssimScratch);
      defined = v.defined;
      value = v.ssim;
    }
    spent += cpuSeconds() - start;
    // A frame without a value still prints a line and keeps its index, but stays out of both
    // vectors, so the pooled figures cover the defined frames alone.
    if (defined) {
      std::printf("%d %.6f %.6f\n", frame, value, ssimToDb(value, maxDb));
      values.push_back(value);
      dbs.push_back(ssimToDb(value, maxDb));
    } else {
      std::printf("%d null null\n", frame);
    }
  }
  if (!values.empty()) {
    const LibvmafPooled plain = libvmafPool(values);
    // The dB figures are pooled from each frame's own dB value, not converted from the pooled
    // plain value.
    const LibvmafPooled db = libvmafPool(dbs);
    std::printf("pooled value %.6f %.6f %.6f %.6f\n", plain.min, plain.max, plain.mean,
                plain.harmonicMean);
    std::printf("pooled db %.6f %.6f %.6f %.6f\n", db.min, db.max, db.mean, db.harmonicMean);
  }
  std::fprintf(
      stderr, "measure %.3f s cpu (%s)\n", spent,
      multiScale ? initMsSsimKernels(cpuFlags()).name : initSsimGaussKernels(cpuFlags()).name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 ||
      (std::strcmp(argv[1], "ssim-gauss") != 0 && std::strcmp(argv[1], "ms-ssim") != 0)) {
    std::fprintf(stderr, "usage: ssim_gauss_frames ssim-gauss|ms-ssim W H BITS ORG REC\n");
    return 2;
  }
  if (!applyCpuEnvironment()) {
    std::fprintf(stderr, "YUVPSNR_CPU: c, avx2 or avx512\n");
    return 2;
  }
  const bool multiScale = std::strcmp(argv[1], "ms-ssim") == 0;
  const int32_t width = std::atoi(argv[2]);
  const int32_t height = std::atoi(argv[3]);
  const int bits = std::atoi(argv[4]);
  FILE* org = std::fopen(argv[5], "rb");
  FILE* rec = std::fopen(argv[6], "rb");
  if (org == nullptr || rec == nullptr) {
    std::fprintf(stderr, "cannot open the inputs\n");
    return 1;
  }
  // Any depth other than 8 is read as two-byte samples.
  return bits == 8 ? run<uint8_t>(multiScale, width, height, bits, org, rec)
                   : run<uint16_t>(multiScale, width, height, bits, org, rec);
}
