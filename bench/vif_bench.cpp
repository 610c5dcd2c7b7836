// Integer VIF over a raw 4:2:0 pair, frame by frame, one thread: the
// original prepared once per frame, then the reconstruction measured. Prints
// the CPU time of the whole run and, with a third argument, each frame's
// four scale scores to that file (six decimals, as libvmaf prints them).
//
//   vif_bench W H BITS ORG.yuv REC.yuv [SCORES.txt]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "measure/vif.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <typename Sample>
VifScores measureFrame(const VifConfig& config, const std::vector<uint8_t>& org,
                       const std::vector<uint8_t>& rec, VifOriginal* original,
                       VifScratch* scratch) {
  const Sample* o = reinterpret_cast<const Sample*>(org.data());
  const Sample* r = reinterpret_cast<const Sample*>(rec.data());
  prepareVifOriginal(config, PlaneView<Sample>{o, config.width, config.width, config.height},
                     original);
  return measureVif(config, *original,
                    PlaneView<Sample>{r, config.width, config.width, config.height}, scratch);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: vif_bench W H BITS ORG.yuv REC.yuv [SCORES.txt]\n");
    return 2;
  }
  VifConfig config;
  config.width = std::atoi(argv[1]);
  config.height = std::atoi(argv[2]);
  config.bits = std::atoi(argv[3]);
  FILE* org = std::fopen(argv[4], "rb");
  FILE* rec = std::fopen(argv[5], "rb");
  FILE* scores = argc > 6 ? std::fopen(argv[6], "w") : nullptr;
  if (!org || !rec || (argc > 6 && !scores)) {
    std::perror("vif_bench");
    return 1;
  }
  const size_t bytes = config.bits > 8 ? 2 : 1;
  const size_t luma = static_cast<size_t>(config.width) * config.height * bytes;
  const size_t chroma =
      2 * static_cast<size_t>((config.width + 1) / 2) * ((config.height + 1) / 2) * bytes;
  std::vector<uint8_t> a(luma + chroma), b(luma + chroma);
  VifOriginal original;
  VifScratch scratch;
  double sum[kVifScales] = {0, 0, 0, 0};
  int frames = 0;
  while (std::fread(a.data(), 1, a.size(), org) == a.size() &&
         std::fread(b.data(), 1, b.size(), rec) == b.size()) {
    const VifScores s = bytes == 1 ? measureFrame<uint8_t>(config, a, b, &original, &scratch)
                                   : measureFrame<uint16_t>(config, a, b, &original, &scratch);
    if (!s.defined) {
      std::fprintf(stderr, "vif_bench: no VIF for this size or depth\n");
      return 1;
    }
    for (int k = 0; k < kVifScales; ++k) sum[k] += s.scale[k];
    if (scores)
      std::fprintf(scores, "%d %.6f %.6f %.6f %.6f\n", frames, s.scale[0], s.scale[1],
                   s.scale[2], s.scale[3]);
    ++frames;
  }
  std::printf("frames %d cpu %.3f s mean %.6f %.6f %.6f %.6f\n", frames, cpuSeconds(),
              sum[0] / frames, sum[1] / frames, sum[2] / frames, sum[3] / frames);
  return 0;
}
