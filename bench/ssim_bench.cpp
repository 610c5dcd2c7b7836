// SSIM's cost beside PSNR's: bytes per second of each block-sums variant
// this CPU can run (both planes' samples counted), a whole plane's SSIM
// through each, and the per-frame SSIM of a 1080p 4:2:0 8-bit frame against
// the PSNR measure of the same frame. The 16-bit variants run on 10-bit
// samples. Frames come from a seeded ramp with noise, as coded video
// changes every sample a little.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "measure/frame_measure.h"
#include "measure/kernels.h"
#include "measure/pixel_format.h"
#include "measure/ssim.h"
#include "measure/ssim_blocks.h"

namespace {

struct Shape {
  const char* name;
  int32_t width, height;
};

template <typename Sample>
struct PlanePair {
  std::vector<Sample> a, b;
};

template <typename Sample>
PlanePair<Sample> makePair(Shape shape, int bits) {
  size_t samples = static_cast<size_t>(shape.width) * shape.height;
  PlanePair<Sample> p{std::vector<Sample>(samples), std::vector<Sample>(samples)};
  std::mt19937 random(1);
  const uint32_t max = (1u << bits) - 1;
  for (size_t i = 0; i < samples; ++i) {
    p.a[i] = static_cast<Sample>((i % shape.width + i / shape.width + random() % 16) & max);
    p.b[i] = static_cast<Sample>((p.a[i] + random() % 9 - 4) & max);
  }
  return p;
}

// Block sums of every row of blocks of the plane, as the plane SSIM takes them.
template <typename Sample>
void blockSumsOfPlane(benchmark::State& state, BlockSumsFn<Sample> kernel, Shape shape) {
  PlanePair<Sample> p = makePair<Sample>(shape, sizeof(Sample) == 1 ? 8 : 10);
  const int32_t blocks = shape.width / 4;
  std::vector<uint32_t> counts(2 * blocks);
  std::vector<SquareSum<Sample>> squares(2 * blocks);
  BlockSumsRow<Sample> row = {&counts[0], &counts[blocks], &squares[0], &squares[blocks]};
  for (auto _ : state) {
    for (int32_t y = 0; y + 4 <= shape.height; y += 4) {
      kernel(&p.a[static_cast<size_t>(y) * shape.width], shape.width,
             &p.b[static_cast<size_t>(y) * shape.width], shape.width, blocks, row);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(p.a.size() * sizeof(Sample)));
}

template <typename Sample>
void planeSsimOf(benchmark::State& state, Kernels<Sample> kernels, Shape shape) {
  const int bits = sizeof(Sample) == 1 ? 8 : 10;
  PlanePair<Sample> p = makePair<Sample>(shape, bits);
  PlaneView<Sample> a = {p.a.data(), shape.width, shape.width, shape.height};
  PlaneView<Sample> b = {p.b.data(), shape.width, shape.width, shape.height};
  for (auto _ : state) {
    PlaneSsim result = planeSsim(a, b, bits, kernels);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(p.a.size() * sizeof(Sample)));
}

// One 1080p 4:2:0 8-bit frame pair in the layout the frame loop reads.
struct FramePair {
  FrameLayout layout;
  std::vector<uint8_t> org, rec;
};

FramePair makeFrame() {
  FramePair f;
  f.layout = layoutFrame(*findPixelFormat("yuv420p"), 1920, 1080);
  f.org.resize(f.layout.frameBytes);
  f.rec.resize(f.layout.frameBytes);
  std::mt19937 random(1);
  for (size_t i = 0; i < f.org.size(); ++i) {
    f.org[i] = static_cast<uint8_t>(i % 1920 + i / 1920 + random() % 16);
    f.rec[i] = static_cast<uint8_t>(f.org[i] + random() % 9 - 4);
  }
  return f;
}

void framePsnr(benchmark::State& state) {
  FramePair f = makeFrame();
  for (auto _ : state) {
    FramePsnr result;
    uint32_t sampleBits[3];
    measureFrame(f.layout, f.org.data(), f.rec.data(), 255, &result, sampleBits);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void frameSsim(benchmark::State& state) {
  FramePair f = makeFrame();
  for (auto _ : state) {
    FrameSsim result;
    measureFrameSsim(f.layout, f.org.data(), f.rec.data(), &result);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

// The figures of every row of windows of a plane, from block sums made once.
template <typename Sample>
void windowFiguresOfPlane(benchmark::State& state, WindowFiguresFn<Sample> kernel, Shape shape) {
  PlanePair<Sample> p = makePair<Sample>(shape, sizeof(Sample) == 1 ? 8 : 10);
  const int32_t blocks = shape.width / 4;
  std::vector<uint32_t> counts(4 * blocks);
  std::vector<SquareSum<Sample>> squares(4 * blocks);
  std::vector<float> figures(blocks);
  BlockSumsRow<Sample> above = {&counts[0], &counts[blocks], &squares[0], &squares[blocks]};
  BlockSumsRow<Sample> below = {&counts[2 * blocks], &counts[3 * blocks], &squares[2 * blocks],
                                &squares[3 * blocks]};
  blockSums_c<Sample>(p.a.data(), shape.width, p.b.data(), shape.width, blocks, above);
  blockSums_c<Sample>(&p.a[4 * shape.width], shape.width, &p.b[4 * shape.width], shape.width,
                      blocks, below);
  const SsimConstants constants = ssimConstants(sizeof(Sample) == 1 ? 8 : 10);
  for (auto _ : state) {
    for (int32_t y = 4; y + 4 <= shape.height; y += 4) {
      kernel(above, below, blocks - 1, constants, figures.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(p.a.size() * sizeof(Sample)));
}

// Each level of the kernel table this CPU runs: the block sums, the window
// figures and the whole plane through them.
template <typename Sample>
void registerVariants(const char* prefix, const std::vector<Shape>& shapes) {
  const unsigned detected = detectedCpuFlags();
  for (unsigned flags : {0u, unsigned{kCpuAvx2}, unsigned{kCpuAvx2 | kCpuAvx512}}) {
    if ((flags & detected) != flags) continue;
    const Kernels<Sample> kernels = initKernels<Sample>(flags);
    const std::string level = cpuLevelName(flags);
    for (Shape shape : shapes) {
      std::string name = std::string(prefix);
      benchmark::RegisterBenchmark((name + "blockSums_" + level + "/" + shape.name).c_str(),
                                   blockSumsOfPlane<Sample>, kernels.blockSums, shape);
      benchmark::RegisterBenchmark((name + "windowFigures_" + level + "/" + shape.name).c_str(),
                                   windowFiguresOfPlane<Sample>, kernels.windowFigures, shape);
      benchmark::RegisterBenchmark((name + "planeSsim_" + level + "/" + shape.name).c_str(),
                                   planeSsimOf<Sample>, kernels, shape);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Shape> shapes = {{"1920x1080", 1920, 1080}, {"176x144", 176, 144}};
  registerVariants<uint8_t>("", shapes);
  registerVariants<uint16_t>("16bit_", shapes);
  benchmark::RegisterBenchmark("frame_1080p420_psnr", framePsnr);
  benchmark::RegisterBenchmark("frame_1080p420_ssim", frameSsim);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
