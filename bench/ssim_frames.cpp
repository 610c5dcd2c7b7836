// Per-frame SSIM of two raw files, printed as FFmpeg's ssim filter prints
// its stats file, for bench/ffmpeg_ssim_crosscheck.sh:
//   ssim_frames WxH PIX_FMT ORG REC [KERNEL]
//   n:1 Y:0.987654 U:0.991234 V:0.990000 All:0.988888
// KERNEL (c, avx2, avx512; default the fastest this CPU runs) picks the
// block-sums variant. A plane with no SSIM prints "none".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame_measure.h"
#include "frame/pixel_format.h"
#include "frame/ssim.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "ssim_frames: %s\n", message.c_str());
  std::exit(1);
}

template <typename Sample>
BlockSumsFn<Sample> findKernel(const char* name) {
  BlockSumsKernel<Sample> kernels[kMaxBlockSumsKernels];
  size_t count = listBlockSumsKernels(kernels);
  if (!name) return kernels[count - 1].function;
  for (size_t k = 0; k < count; ++k) {
    if (std::strcmp(kernels[k].name, name) == 0) return kernels[k].function;
  }
  fail(std::string("no block-sums variant '") + name + "' on this build and CPU");
}

template <typename Sample>
FrameSsim measure(const FrameLayout& layout, const uint8_t* org, const uint8_t* rec,
                  BlockSumsFn<Sample> kernel) {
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
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: ssim_frames WxH PIX_FMT ORG REC [c|avx2|avx512]\n");
    return 2;
  }
  int width = 0, height = 0;
  if (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
    fail(std::string("bad size '") + argv[1] + "'");
  }
  const PixelFormat* format = findPixelFormat(argv[2]);
  if (!format) fail(std::string("unknown pixel format '") + argv[2] + "'");
  const char* kernelName = argc == 6 ? argv[5] : nullptr;
  BlockSumsFn<uint8_t> kernel8 = findKernel<uint8_t>(kernelName);
  BlockSumsFn<uint16_t> kernel16 = findKernel<uint16_t>(kernelName);

  FrameLayout layout = layoutFrame(*format, width, height);
  FILE* org = std::fopen(argv[3], "rb");
  if (!org) fail(std::string("cannot open ") + argv[3]);
  FILE* rec = std::fopen(argv[4], "rb");
  if (!rec) fail(std::string("cannot open ") + argv[4]);
  // 16-bit samples are read in place: keep the buffers 2-byte aligned.
  std::vector<uint16_t> orgFrame((layout.frameBytes + 1) / 2),
      recFrame((layout.frameBytes + 1) / 2);
  const char* names[3] = {"Y", "U", "V"};
  for (long n = 1;; ++n) {
    uint8_t* o = reinterpret_cast<uint8_t*>(orgFrame.data());
    uint8_t* r = reinterpret_cast<uint8_t*>(recFrame.data());
    if (std::fread(o, 1, layout.frameBytes, org) != layout.frameBytes ||
        std::fread(r, 1, layout.frameBytes, rec) != layout.frameBytes) {
      break;
    }
    FrameSsim result = bytesPerSample(*format) == 1 ? measure<uint8_t>(layout, o, r, kernel8)
                                                    : measure<uint16_t>(layout, o, r, kernel16);
    std::printf("n:%ld ", n);
    for (int p = 0; p < result.planes; ++p) printValue(names[p], result.plane[p], " ");
    printValue("All", result.all, "\n");
  }
  std::fclose(org);
  std::fclose(rec);
  return 0;
}
