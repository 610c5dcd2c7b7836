// Bytes per second of each sum-of-squared-errors variant this CPU can run,
// counting the samples of both planes. The 64 KiB pair stays in L2, a
// 1080p luma pair in L3, as they do in a run. The 16-bit variants run on
// 10-bit samples over the same shapes, twice the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "measure/sse.h"
#include "measure/sse16.h"

namespace {

struct Shape {
  const char* name;
  int32_t width, height;
};

void measure(benchmark::State& state, SumSquaredErrorsFn kernel, Shape shape) {
  size_t samples = static_cast<size_t>(shape.width) * shape.height;
  std::vector<uint8_t> a(samples), b(samples);
  std::mt19937 random(1);
  for (size_t i = 0; i < samples; ++i) {
    a[i] = static_cast<uint8_t>(random());
    b[i] = static_cast<uint8_t>(a[i] + random() % 9 - 4);
  }
  for (auto _ : state) {
    uint64_t sum = kernel(a.data(), shape.width, b.data(), shape.width, shape.width, shape.height);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(samples));
}

void measure16(benchmark::State& state, SumSquaredErrors16Fn kernel, Shape shape) {
  size_t samples = static_cast<size_t>(shape.width) * shape.height;
  std::vector<uint16_t> a(samples), b(samples);
  std::mt19937 random(1);
  for (size_t i = 0; i < samples; ++i) {
    a[i] = static_cast<uint16_t>(random() & 1023);
    b[i] = static_cast<uint16_t>((a[i] + random() % 9 - 4) & 1023);
  }
  for (auto _ : state) {
    uint32_t bits;
    uint64_t sum =
        kernel(a.data(), shape.width, b.data(), shape.width, shape.width, shape.height, &bits);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(samples * sizeof(uint16_t)));
}

}  // namespace

int main(int argc, char** argv) {
  const Shape shapes[] = {
      {"64KiB_row", 65536, 1}, {"1920x1080", 1920, 1080}, {"176x144", 176, 144}};
  SseKernel kernels[kMaxSseKernels];
  size_t count = listSseKernels(kernels);
  for (size_t k = 0; k < count; ++k) {
    for (Shape shape : shapes) {
      std::string name = std::string("sumSquaredErrors_") + kernels[k].name + "/" + shape.name;
      benchmark::RegisterBenchmark(name.c_str(), measure, kernels[k].function, shape);
    }
  }
  Sse16Kernel kernels16[kMaxSse16Kernels];
  size_t count16 = listSse16Kernels(kernels16);
  for (size_t k = 0; k < count16; ++k) {
    for (Shape shape : shapes) {
      std::string name = std::string("sumSquaredErrors16_") + kernels16[k].name + "/" + shape.name;
      benchmark::RegisterBenchmark(name.c_str(), measure16, kernels16[k].function, shape);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
