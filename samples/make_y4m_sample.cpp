// Writes the long-option line's sample into a directory: a deterministic
// 10-bit 4:2:0 CIF original of a few frames (a moving gradient with a bright
// square) as Y4M, four reconstructions of it quantized ever more coarsely
// (steps 4, 8, 16, 32, named after the QPs 22, 27, 32 and 37 that give such
// figures), and for each two stand-ins of coded streams whose sizes fall as
// the step grows: cif_qpNN.bin for an anchor encoder and cif_qpNN_test.bin,
// a tenth smaller, for a test encoder. Only a stream's size counts for the
// bit rate, so the stand-ins show --stream and --bd-rate at work; their
// figures describe no real encoder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrames = 4;
constexpr int kMax = 1023;

struct Point {
  int qp;
  int step;
  long streamBytes;
};
constexpr Point kPoints[] = {{22, 4, 96000}, {27, 8, 51000}, {32, 16, 27000}, {37, 32, 14500}};

int clampSample(int value) { return value < 0 ? 0 : value > kMax ? kMax : value; }

std::vector<int> makePlane(int width, int height, int frame, int bias) {
  std::vector<int> plane(static_cast<size_t>(width) * height);
  int side = width / 4;
  int left = (frame * width / 20) % (width - side);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int value = bias + (c * 5 + r * 3 + frame * 17) % 640;
      if (c >= left && c < left + side && r >= height / 3 && r < height / 3 + side) value = 920;
      plane[static_cast<size_t>(r) * width + c] = clampSample(value);
    }
  }
  return plane;
}

bool writeSamples(FILE* out, const std::vector<int>& plane) {
  std::vector<uint8_t> bytes(plane.size() * 2);
  for (size_t i = 0; i < plane.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(plane[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(plane[i] >> 8);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

bool writeStream(const std::string& path, long bytes, uint32_t seed) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = true;
  for (long i = 0; i < bytes && ok; ++i) {
    seed = seed * 1664525u + 1013904223u;
    ok = std::fputc(static_cast<int>(seed >> 24), out) != EOF;
  }
  return (std::fclose(out) == 0) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 1;
  }
  const std::string dir = argv[1];
  const char header[] = "YUV4MPEG2 W352 H288 F25:1 Ip A1:1 C420p10 XYSCSS=420P10\n";
  std::vector<FILE*> files;
  std::vector<std::string> names = {dir + "/cif_org.y4m"};
  for (const Point& point : kPoints)
    names.push_back(dir + "/cif_qp" + std::to_string(point.qp) + ".y4m");
  for (const std::string& name : names) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) {
      std::fprintf(stderr, "cannot create %s\n", name.c_str());
      return 1;
    }
    files.push_back(file);
  }
  bool ok = true;
  for (FILE* file : files) ok = ok && std::fputs(header, file) >= 0;
  uint32_t noise = 2024;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (FILE* file : files) ok = ok && std::fputs("FRAME\n", file) >= 0;
    const int sizes[3][3] = {
        {kWidth, kHeight, 160}, {kWidth / 2, kHeight / 2, 360}, {kWidth / 2, kHeight / 2, 280}};
    for (const auto& size : sizes) {
      std::vector<int> plane = makePlane(size[0], size[1], frame, size[2]);
      ok = ok && writeSamples(files[0], plane);
      for (size_t p = 0; p < 4; ++p) {
        int step = kPoints[p].step;
        std::vector<int> coded(plane.size());
        for (size_t i = 0; i < plane.size(); ++i) {
          noise = noise * 1664525u + 1013904223u;
          int delta = static_cast<int>((noise >> 24) % 3) - 1;
          coded[i] = clampSample(plane[i] / step * step + step / 2 + delta);
        }
        ok = ok && writeSamples(files[p + 1], coded);
      }
    }
  }
  for (FILE* file : files) ok = (std::fclose(file) == 0) && ok;
  uint32_t seed = 7;
  for (const Point& point : kPoints) {
    std::string base = dir + "/cif_qp" + std::to_string(point.qp);
    ok = ok && writeStream(base + ".bin", point.streamBytes, seed++);
    ok = ok && writeStream(base + "_test.bin", point.streamBytes * 9 / 10, seed++);
  }
  if (!ok) std::fprintf(stderr, "cannot write the sample files\n");
  return ok ? 0 : 1;
}
