// Integer VIF over raw YUV files, frame by frame, one thread: each frame of
// the original prepared once, then every reconstruction measured against
// it. Prints the CPU time of the whole run and, with --scores, each frame's
// figures (libvmaf's integer_vif_scale0..3 and num/den per scale, as its
// JSON prints them: six decimals).
//
//   vif_bench [--444] [--gain-limit X] [--scores FILE] W H BITS ORG REC...
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "measure/vif.h"

namespace {

// User plus system time since the process started, so the printed figure includes reading the
// files as well as measuring.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The view points into the frame's bytes without copying, so it is valid only while that vector
// keeps its storage. Luma comes first with rows packed at the picture width, which is why the
// chroma behind it can be ignored.
template <typename Sample>
PlaneView<Sample> lumaOf(const VifConfig& config, const std::vector<uint8_t>& frame) {
  return PlaneView<Sample>{reinterpret_cast<const Sample*>(frame.data()), config.width,
                           config.width, config.height};
}

// The original is prepared once and shared by every reconstruction, which is the saving this
// benchmark exercises. The scores vector must already have one entry per reconstruction, since
// results are assigned by index.
template <typename Sample>
void measureFrame(const VifConfig& config, const std::vector<uint8_t>& org,
                  const std::vector<std::vector<uint8_t>>& recs, VifOriginal* original,
                  VifScratch* scratch, std::vector<VifScores>* scores) {
  prepareVifOriginal(config, lumaOf<Sample>(config, org), original);
  for (size_t r = 0; r < recs.size(); ++r)
    (*scores)[r] = measureVif(config, *original, lumaOf<Sample>(config, recs[r]), scratch);
}

}  // namespace

int main(int argc, char** argv) {
  VifConfig config;
  bool full = false;
  const char* scoresPath = nullptr;
  int a = 1;
  // Options come first: the loop ends at the first argument without a leading dash. An option with
  // a value steps over it with its own ++a, hence the a + 1 < argc guards.
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (!std::strcmp(argv[a], "--444")) {
      full = true;
    } else if (!std::strcmp(argv[a], "--gain-limit") && a + 1 < argc) {
      config.gainLimit = std::atof(argv[++a]);
    } else if (!std::strcmp(argv[a], "--scores") && a + 1 < argc) {
      scoresPath = argv[++a];
    } else {
      break;
    }
  }
  // Five are needed at least: W, H, BITS, ORG and one REC.
  if (argc - a < 5) {
    std::fprintf(stderr,
                 "usage: vif_bench [--444] [--gain-limit X] [--scores FILE] W H BITS ORG REC...\n");
    return 2;
  }
  config.width = std::atoi(argv[a]);
  config.height = std::atoi(argv[a + 1]);
  config.bits = std::atoi(argv[a + 2]);
  FILE* org = std::fopen(argv[a + 3], "rb");
  std::vector<FILE*> recFiles;
  for (int i = a + 4; i < argc; ++i) recFiles.push_back(std::fopen(argv[i], "rb"));
  FILE* scores = scoresPath ? std::fopen(scoresPath, "w") : nullptr;
  // A null scores file counts as a failure only if a path was given.
  bool opened = org && (!scoresPath || scores);
  for (FILE* f : recFiles) opened = opened && f;
  if (!opened) {
    std::perror("vif_bench");
    return 1;
  }
  const size_t bytes = config.bits > 8 ? 2 : 1;
  const size_t w = static_cast<size_t>(config.width), h = static_cast<size_t>(config.height);
  // 4:4:4 has two full-size chroma planes, otherwise each side is halved and rounded up. At
  // 1920x1080 and 8 bits without --444 that is 2073600 + 1036800 = 3110400 bytes a frame, and
  // twice that above 8 bits.
  const size_t chroma = full ? 2 * w * h : 2 * ((w + 1) / 2) * ((h + 1) / 2);
  const size_t frameBytes = (w * h + chroma) * bytes;
  std::vector<uint8_t> orgFrame(frameBytes);
  // Copying orgFrame only gives each reconstruction a buffer of the right size; the reads
  // overwrite the contents.
  std::vector<std::vector<uint8_t>> recFrames(recFiles.size(), orgFrame);
  std::vector<VifScores> results(recFiles.size());
  VifOriginal original;
  VifScratch scratch;
  double sum[kVifScales] = {0, 0, 0, 0};
  int frames = 0;
  for (;;) {
    bool whole = std::fread(orgFrame.data(), 1, frameBytes, org) == frameBytes;
    // The first short read makes the remaining reads be skipped and ends the run, so only frames
    // complete in all files are scored.
    for (size_t r = 0; r < recFiles.size(); ++r)
      whole = whole && std::fread(recFrames[r].data(), 1, frameBytes, recFiles[r]) == frameBytes;
    if (!whole) break;
    if (bytes == 1)
      measureFrame<uint8_t>(config, orgFrame, recFrames, &original, &scratch, &results);
    else
      measureFrame<uint16_t>(config, orgFrame, recFrames, &original, &scratch, &results);
    for (size_t r = 0; r < results.size(); ++r) {
      const VifScores& s = results[r];
      if (!s.defined) {
        std::fprintf(stderr, "vif_bench: no VIF for this size, depth or gain limit\n");
        return 1;
      }
      // Summed before the check for a scores file, so the means are printed with or without
      // --scores.
      for (int k = 0; k < kVifScales; ++k) sum[k] += s.scale[k];
      if (!scores) continue;
      // Each line has 14 fields: reconstruction index, frame index, both from 0, then score,
      // numerator and denominator for each of the four scales.
      std::fprintf(scores, "%zu %d", r, frames);
      for (int k = 0; k < kVifScales; ++k)
        std::fprintf(scores, " %.6f %.6f %.6f", s.scale[k], s.num[k], s.den[k]);
      std::fprintf(scores, "\n");
    }
    ++frames;
  }
  // The means run over frames and reconstructions together: 10 frames of 3 reconstructions divide
  // each scale's sum by 30.
  const double n = static_cast<double>(frames) * static_cast<double>(recFiles.size());
  std::printf("frames %d recs %zu cpu %.3f s mean %.6f %.6f %.6f %.6f\n", frames, recFiles.size(),
              cpuSeconds(), sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
  return 0;
}
