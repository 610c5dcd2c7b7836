// Per-frame integer motion and motion2 of a raw 4:2:0 or 4:4:4 original, in
// libvmaf's six-decimal form, for bench/motion_vs_libvmaf.sh; its CPU time
// goes to standard error. Usage: motion_frames WIDTH HEIGHT BITS 420|444 FILE
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/cpu.h"
#include "measure/motion.h"

namespace {

// The frame number comes from the value itself, not from the reading loop, because the push after
// a read may have nothing to print and the flush can add a line after the last read.
void print(const MotionValue& value) {
  std::printf("%lld %.6f %.6f\n", static_cast<long long>(value.frame), value.motion, value.motion2);
}

template <typename Sample>
int run(std::FILE* in, const MotionConfig& config, bool full) {
  const size_t luma = static_cast<size_t>(config.width) * config.height;
  // Counted in samples, not bytes. 4:2:0 rounds both chroma sides up, so a 5x5 frame has 25 luma
  // and 3 * 3 * 2 = 18 chroma samples.
  const size_t chroma =
      full ? 2 * luma : static_cast<size_t>((config.width + 1) / 2) * ((config.height + 1) / 2) * 2;
  std::vector<Sample> frame(luma + chroma);
  MotionState state;
  motionStart(config, &state);
  MotionValue value;
  // Chroma is read only to bring the file to the next frame's luma. A cut-off last frame ends the
  // loop unmeasured.
  while (std::fread(frame.data(), sizeof(Sample), frame.size(), in) == frame.size()) {
    PlaneView<Sample> plane{frame.data(), config.width, config.width, config.height};
    if (motionPushOriginal(&state, plane, &value)) print(value);
  }
  // Must follow the last push: it collects a value still held in the state.
  if (motionFlush(&state, &value)) print(value);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: motion_frames WIDTH HEIGHT BITS 420|444 FILE\n");
    return 2;
  }
  if (!applyCpuEnvironment()) return 2;
  MotionConfig config{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
  const bool full = std::atoi(argv[4]) == 444;
  std::FILE* in = std::fopen(argv[5], "rb");
  if (!in) {
    std::perror(argv[5]);
    return 1;
  }
  int status = config.bits == 8 ? run<uint8_t>(in, config, full) : run<uint16_t>(in, config, full);
  std::fclose(in);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // User plus system time of the whole process, reading included.
  std::fprintf(stderr, "cpu %.3f s (%s)\n",
               usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec * 1e-6,
               cpuLevelName(cpuFlags()));
  return status;
}
