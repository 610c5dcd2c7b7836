// Per-frame integer ADM of two raw planar files, for bench/adm_vs_libvmaf.sh:
//   adm_frames WxH BITS CHROMA ORG REC [VARIANTS]
// CHROMA is 420, 422 or 444 (only luma is measured; the chroma planes are
// passed over). VARIANTS is 1 (adm_enhn_gain_limit 100, libvmaf's default)
// or 2 (also 1.0, vmaf_v0.6.1neg's). For each frame and variant one line:
//   frame egl adm2 scale0 scale1 scale2 scale3 num den num0 den0 ... num3 den3
// with every figure at 17 significant digits. YUVPSNR_CPU picks the kernels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "measure/adm.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "adm_frames: %s\n", message.c_str());
  std::exit(1);
}

template <typename Sample>
void run(const AdmConfig& config, size_t frameBytes, FILE* org, FILE* rec) {
  std::vector<Sample> a(frameBytes / sizeof(Sample)), b(a.size());
  AdmOriginal original;
  AdmScratch scratch;
  for (int frame = 0;; ++frame) {
    if (std::fread(a.data(), 1, frameBytes, org) != frameBytes) break;
    if (std::fread(b.data(), 1, frameBytes, rec) != frameBytes) break;
    const PlaneView<Sample> orgY{a.data(), config.width, config.width, config.height};
    const PlaneView<Sample> recY{b.data(), config.width, config.width, config.height};
    prepareAdmOriginal(config, orgY, &original);
    const AdmResult result = measureAdm(config, original, recY, &scratch);
    for (int v = 0; v < config.variantCount; ++v) {
      const AdmScores& s = result.variant[v];
      if (!s.defined) {
        std::printf("%d %g undefined\n", frame, config.gainLimit[v]);
        continue;
      }
      std::printf("%d %g %.17g %.17g %.17g %.17g %.17g %.17g %.17g", frame, config.gainLimit[v],
                  s.adm2, s.scale[0], s.scale[1], s.scale[2], s.scale[3], s.numSum, s.denSum);
      for (int k = 0; k < 4; ++k) std::printf(" %.17g %.17g", s.num[k], s.den[k]);
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) fail("usage: adm_frames WxH BITS CHROMA ORG REC [VARIANTS]");
  if (!applyCpuEnvironment()) fail("YUVPSNR_CPU holds an unknown word");
  AdmConfig config;
  if (std::sscanf(argv[1], "%dx%d", &config.width, &config.height) != 2) fail("bad size");
  config.bits = std::atoi(argv[2]);
  const std::string chroma = argv[3];
  const size_t w = config.width, h = config.height;
  size_t chromaSamples = 0;
  if (chroma == "420")
    chromaSamples = ((w + 1) / 2) * ((h + 1) / 2);
  else if (chroma == "422")
    chromaSamples = ((w + 1) / 2) * h;
  else if (chroma == "444")
    chromaSamples = w * h;
  else
    fail("CHROMA is 420, 422 or 444");
  config.variantCount = argc > 6 ? std::atoi(argv[6]) : 2;
  if (config.variantCount < 1 || config.variantCount > 2) fail("VARIANTS is 1 or 2");
  FILE* org = std::fopen(argv[4], "rb");
  FILE* rec = std::fopen(argv[5], "rb");
  if (!org || !rec) fail("cannot open the inputs");
  const size_t sampleBytes = config.bits > 8 ? 2 : 1;
  const size_t frameBytes = (w * h + 2 * chromaSamples) * sampleBytes;
  if (config.bits > 8)
    run<uint16_t>(config, frameBytes, org, rec);
  else
    run<uint8_t>(config, frameBytes, org, rec);
  return 0;
}
