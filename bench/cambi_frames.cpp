// Per-frame CAMBI of a raw 4:2:0 reconstruction, one thread, for
// bench/cambi_vs_libvmaf.sh: prints "frame value" lines with six decimals,
// as libvmaf's JSON has them, and the luma is all it reads of each frame.
//   cambi_frames REC.yuv WIDTH HEIGHT BITS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/cpu.h"
#include "measure/cambi.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: cambi_frames REC.yuv WIDTH HEIGHT BITS\n");
    return 2;
  }
  const int32_t width = std::atoi(argv[2]);
  const int32_t height = std::atoi(argv[3]);
  const int bits = std::atoi(argv[4]);
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const size_t bytes = bits > 8 ? 2 : 1;
  const size_t lumaSize = static_cast<size_t>(width) * height * bytes;
  const size_t chromaSize = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2) * bytes * 2;
  std::vector<uint8_t> frame(lumaSize + chromaSize);
  const CambiState state = prepareCambi(CambiConfig{width, height, bits});
  if (!state.defined) {
    std::fprintf(stderr, "cambi: %s\n", state.reason);
    return 1;
  }
  CambiScratch scratch = makeCambiScratch(state, activeCambiKernels());
  for (int index = 0; std::fread(frame.data(), 1, frame.size(), file) == frame.size(); ++index) {
    CambiResult result;
    if (bits == 8) {
      result =
          measureCambi(state, PlaneView<uint8_t>{frame.data(), width, width, height}, &scratch);
    } else {
      result = measureCambi(state,
                            PlaneView<uint16_t>{reinterpret_cast<const uint16_t*>(frame.data()),
                                                width, width, height},
                            &scratch);
    }
    std::printf("%d %.6f\n", index, result.value);
  }
  std::fclose(file);
  return 0;
}
