// Per-frame SSIM of two raw files, printed as FFmpeg's ssim filter prints
// its stats file, for bench/ffmpeg_ssim_crosscheck.sh:
//   ssim_frames [--with-psnr|--psnr-only] WxH PIX_FMT ORG REC [LEVEL]
//   n:1 Y:0.987654 U:0.991234 V:0.990000 All:0.988888
// LEVEL (c, avx2, avx512) is the highest level of the kernel table to use;
// by default the highest this CPU runs. A plane
// with no SSIM prints "none". For bench/ssim_timing.py, --with-psnr also
// runs the PSNR measure on each frame and --psnr-only runs only that (both
// then print the sum of the PSNR figures last), so that the cost of SSIM
// beside PSNR shows on one read path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "measure/frame_measure.h"
#include "measure/kernels.h"
#include "measure/pixel_format.h"
#include "measure/ssim.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "ssim_frames: %s\n", message.c_str());
  std::exit(1);
}

template <typename Sample>
FrameSsim measure(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                  const Kernels<Sample>& kernel) {
  FrameSsim result;
  result.planes = layout.planes;
  for (int p = 0; p < layout.planes; ++p) {
    result.plane[p] = planeSsim(framePlane<Sample>(layout, org, p),
                                framePlane<Sample>(layout, rec, p), layout.format->bits, kernel);
  }
  result.all = weightedFrameSsim(layout, result.plane);
  return result;
}

void printValue(const char* name, const PlaneSsim& value, const char* end) {
  if (value.hasSsim) {
    std::printf("%s:%f%s", name, value.ssim, end);
  } else {
    std::printf("%s:none%s", name, end);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool psnr = false, ssim = true;
  if (argc > 1 && std::strcmp(argv[1], "--with-psnr") == 0) {
    psnr = true, ++argv, --argc;
  } else if (argc > 1 && std::strcmp(argv[1], "--psnr-only") == 0) {
    psnr = true, ssim = false, ++argv, --argc;
  }
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr,
                 "usage: ssim_frames [--with-psnr|--psnr-only] WxH PIX_FMT ORG REC "
                 "[LEVEL]\n");
    return 2;
  }
  int width = 0, height = 0;
  if (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
    fail(std::string("bad size '") + argv[1] + "'");
  }
  const PixelFormat* format = findPixelFormat(argv[2]);
  if (!format) fail(std::string("unknown pixel format '") + argv[2] + "'");
  unsigned mask = ~0u;
  if (argc > 5 && !cpuMaskFromName(argv[5], &mask))
    fail(std::string("unknown level '") + argv[5] + "'");
  const unsigned flags = detectedCpuFlags() & mask;
  Kernels<uint8_t> kernel8 = initKernels<uint8_t>(flags);
  Kernels<uint16_t> kernel16 = initKernels<uint16_t>(flags);

  FrameLayout layout = layoutFrame(*format, width, height);
  FILE* org = std::fopen(argv[3], "rb");
  if (!org) fail(std::string("cannot open ") + argv[3]);
  FILE* rec = std::fopen(argv[4], "rb");
  if (!rec) fail(std::string("cannot open ") + argv[4]);
  // 16-bit samples are read in place: keep the buffers 2-byte aligned.
  std::vector<uint16_t> orgFrame((layout.frameBytes + 1) / 2),
      recFrame((layout.frameBytes + 1) / 2);
  const char* names[3] = {"Y", "U", "V"};
  const double peak = static_cast<double>(maxSample(*format));
  double psnrSum = 0;
  for (long n = 1;; ++n) {
    uint8_t* o = reinterpret_cast<uint8_t*>(orgFrame.data());
    uint8_t* r = reinterpret_cast<uint8_t*>(recFrame.data());
    if (std::fread(o, 1, layout.frameBytes, org) != layout.frameBytes ||
        std::fread(r, 1, layout.frameBytes, rec) != layout.frameBytes) {
      break;
    }
    if (psnr) {
      FramePsnr frame;
      uint32_t sampleBits[3];
      measureFrame(layout, o, r, peak, &frame, sampleBits);
      psnrSum += frame.yuv;
    }
    if (!ssim) continue;
    FrameSsim result = bytesPerSample(*format) == 1 ? measure<uint8_t>(layout, o, r, kernel8)
                                                    : measure<uint16_t>(layout, o, r, kernel16);
    std::printf("n:%ld ", n);
    for (int p = 0; p < result.planes; ++p) printValue(names[p], result.plane[p], " ");
    printValue("All", result.all, "\n");
  }
  if (psnr) std::printf("psnr sum %.4f\n", psnrSum);
  std::fclose(org);
  std::fclose(rec);
  return 0;
}
