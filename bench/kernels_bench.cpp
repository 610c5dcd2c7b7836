// Bytes per second of the sum of squared errors at each level of the kernel
// table this CPU can run,
// counting the samples of both planes. The 64 KiB pair stays in L2, a
// 1080p luma pair in L3, as they do in a run. The 16-bit variants run on
// 10-bit samples over the same shapes, twice the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "measure/kernels.h"

namespace {

struct Shape {
  const char* name;
  int32_t width, height;
};

void measure(benchmark::State& state, SumSquaredErrorsFn<uint8_t> kernel, Shape shape) {
  size_t samples = static_cast<size_t>(shape.width) * shape.height;
  std::vector<uint8_t> a(samples), b(samples);
  std::mt19937 random(1);
  for (size_t i = 0; i < samples; ++i) {
    a[i] = static_cast<uint8_t>(random());
    b[i] = static_cast<uint8_t>(a[i] + random() % 9 - 4);
  }
  for (auto _ : state) {
    uint32_t bits;
    uint64_t sum =
        kernel(a.data(), shape.width, b.data(), shape.width, shape.width, shape.height, &bits);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(samples));
}

void measure16(benchmark::State& state, SumSquaredErrorsFn<uint16_t> kernel, Shape shape) {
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
  const unsigned detected = detectedCpuFlags();
  for (unsigned flags : {0u, unsigned{kCpuAvx2}, unsigned{kCpuAvx2 | kCpuAvx512}}) {
    if ((flags & detected) != flags) continue;
    const std::string level = cpuLevelName(flags);
    for (Shape shape : shapes) {
      std::string name = "sumSquaredErrors_" + level + "/" + shape.name;
      benchmark::RegisterBenchmark(name.c_str(), measure,
                                   initKernels<uint8_t>(flags).sumSquaredErrors, shape);
    }
    for (Shape shape : shapes) {
      std::string name = "sumSquaredErrors16_" + level + "/" + shape.name;
      benchmark::RegisterBenchmark(name.c_str(), measure16,
                                   initKernels<uint16_t>(flags).sumSquaredErrors, shape);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
