// Per-frame integer ADM of raw planar files, for bench/adm_vs_libvmaf.sh and
// bench/adm_crosscheck.py:
//   adm_frames [--variants N] WxH BITS CHROMA ORG REC [REC...]
// CHROMA is 420, 422 or 444 (only luma is measured; the chroma planes are
// passed over). N is 1 (adm_enhn_gain_limit 100, libvmaf's default) or 2
// (also 1.0, vmaf_v0.6.1neg's; the default). Each original frame is prepared
// once for all the RECs. For each frame, REC and variant one line:
//   frame egl adm2 scale0 scale1 scale2 scale3 num den num0 den0 ... num3 den3
// (rec index first when there are several RECs), every figure at 17
// significant digits. YUVPSNR_CPU picks the kernels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "measure/adm.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "adm_frames: %s\n", message.c_str());
  std::exit(1);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

template <typename Sample>
void run(const AdmConfig& config, size_t frameBytes, FILE* org, const std::vector<File>& recs) {
  std::vector<Sample> a(frameBytes / sizeof(Sample)), b(a.size());
  AdmOriginal original;
  AdmScratch scratch;
  for (int frame = 0;; ++frame) {
    if (std::fread(a.data(), 1, frameBytes, org) != frameBytes) break;
    prepareAdmOriginal(
        config, PlaneView<Sample>{a.data(), config.width, config.width, config.height}, &original);
    for (size_t r = 0; r < recs.size(); ++r) {
      if (std::fread(b.data(), 1, frameBytes, recs[r].get()) != frameBytes) return;
      const PlaneView<Sample> recY{b.data(), config.width, config.width, config.height};
      const AdmResult result = measureAdm(config, original, recY, &scratch);
      for (int v = 0; v < config.variantCount; ++v) {
        if (recs.size() > 1) std::printf("%zu ", r);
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
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  AdmConfig config;
  config.variantCount = 2;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--variants") == 0) {
    config.variantCount = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (argc - arg < 5) fail("usage: adm_frames [--variants N] WxH BITS CHROMA ORG REC [REC...]");
  if (config.variantCount < 1 || config.variantCount > 2) fail("--variants takes 1 or 2");
  if (!applyCpuEnvironment()) fail("YUVPSNR_CPU holds an unknown word");
  if (std::sscanf(argv[arg], "%dx%d", &config.width, &config.height) != 2) fail("bad size");
  config.bits = std::atoi(argv[arg + 1]);
  const std::string chroma = argv[arg + 2];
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
  File org(std::fopen(argv[arg + 3], "rb"));
  if (!org) fail(std::string("cannot open ") + argv[arg + 3]);
  std::vector<File> recs;
  for (int i = arg + 4; i < argc; ++i) {
    recs.emplace_back(std::fopen(argv[i], "rb"));
    if (!recs.back()) fail(std::string("cannot open ") + argv[i]);
  }
  const size_t sampleBytes = config.bits > 8 ? 2 : 1;
  const size_t frameBytes = (w * h + 2 * chromaSamples) * sampleBytes;
  if (config.bits > 8)
    run<uint16_t>(config, frameBytes, org.get(), recs);
  else
    run<uint8_t>(config, frameBytes, org.get(), recs);
  return 0;
}
