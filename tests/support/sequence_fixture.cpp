/*
 * Makes seeded sequences, writes them as raw or Y4M bytes, and works out the report text expected
 * for a pair of them. Planes are stored without padding, and their sizes come from planeWidth and
 * planeHeight both when they are filled and when the PSNR is formed. expectedBlock ties the rest
 * together: it pairs frames, takes the squared errors from frameSse, and formats the figures.
 */
#include "sequence_fixture.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

const std::vector<FormatInfo>& allFormats() {
  // Built once, on the first call, and never changed afterwards, so the references that
  // formatNamed returns stay valid.
  static const std::vector<FormatInfo> formats = [] {
    std::vector<FormatInfo> list;
    struct Family {
      const char* prefix;
      const char* tag;
      int planes, shiftX, shiftY;
    };
    const Family families[] = {
        {"gray", "mono", 1, 0, 0},
        {"yuv420p", "420", 3, 1, 1},
        {"yuv422p", "422", 3, 1, 0},
        {"yuv444p", "444", 3, 0, 0},
    };
    for (const Family& f : families) {
      for (int bits : {8, 10, 12, 16}) {
        std::string suffix = bits == 8 ? "" : std::to_string(bits) + "le";
        // At 10 bits this gives "420p10" but "mono10" for gray, while 8-bit tags carry no depth.
        std::string tag = std::string(f.tag) +
                          (bits == 8 ? "" : (f.planes == 1 ? "" : "p") + std::to_string(bits));
        list.push_back({f.prefix + suffix, tag, bits, f.planes, f.shiftX, f.shiftY});
      }
    }
    return list;
  }();
  return formats;
}

const FormatInfo& formatNamed(const std::string& name) {
  for (const FormatInfo& f : allFormats()) {
    if (f.name == name) return f;
  }
  throw std::invalid_argument("no format " + name);
}

int planeWidth(const Sequence& s, int plane) {
  int shift = plane == 0 ? 0 : s.format.shiftX;
  // Rounds up, so an odd width keeps its last chroma column: width 5 with shift 1 gives (5 + 1) >>
  // 1 = 3.
  return (s.width + (1 << shift) - 1) >> shift;
}

int planeHeight(const Sequence& s, int plane) {
  int shift = plane == 0 ? 0 : s.format.shiftY;
  return (s.height + (1 << shift) - 1) >> shift;
}

Sequence makeSequence(const FormatInfo& format, int width, int height, int frames, uint32_t seed) {
  Sequence s{format, width, height, {}};
  std::mt19937 random(seed);
  uint32_t max = (1u << format.bits) - 1;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::vector<uint32_t>> planes;
    for (int p = 0; p < format.planes; ++p) {
      std::vector<uint32_t> plane(static_cast<size_t>(planeWidth(s, p)) * planeHeight(s, p));
      // max + 1 is a power of two, so the remainder is just the low bits and every value is
      // equally likely.
      for (uint32_t& v : plane) v = random() % (max + 1);
      planes.push_back(plane);
    }
    s.frames.push_back(planes);
  }
  return s;
}

Sequence distort(const Sequence& original, uint32_t seed) {
  Sequence s = original;
  std::mt19937 random(seed);
  int64_t max = (1 << s.format.bits) - 1;
  for (auto& frame : s.frames) {
    for (auto& plane : frame) {
      // About one plane in four stays equal, so 99.99 shows up too.
      if (random() % 4 == 0) continue;
      for (uint32_t& v : plane) {
        if (random() % 3 == 0) continue;
        int64_t step = static_cast<int64_t>(random() % 41) - 20;
        // The step grows with the depth: its unit is 255/255 + 1 = 2 at 8 bits and 1023/255 + 1 =
        // 5 at 10, so samples move by up to 40 or 100. Signed 64-bit arithmetic lets the result
        // fall below 0 before it is clamped.
        int64_t moved = static_cast<int64_t>(v) + step * (max / 255 + 1);
        v = static_cast<uint32_t>(moved < 0 ? 0 : moved > max ? max : moved);
      }
    }
  }
  return s;
}

std::string rawBytes(const Sequence& s) {
  std::string bytes;
  for (const auto& frame : s.frames) {
    for (const auto& plane : frame) {
      for (uint32_t v : plane) {
        bytes += static_cast<char>(v & 0xff);
        // Deeper samples take two bytes, low byte first: 0x0123 is written as 23 01.
        if (s.format.bits > 8) bytes += static_cast<char>(v >> 8);
      }
    }
  }
  return bytes;
}

// extraTags must bring its own leading space and frameLine its own newline, as neither is added
// here.
std::string y4mBytes(const Sequence& s, const std::string& extraTags,
                     const std::string& frameLine) {
  std::string bytes = "YUV4MPEG2 W" + std::to_string(s.width) + " H" + std::to_string(s.height) +
                      extraTags + " C" + s.format.y4mTag + "\n";
  Sequence one = s;
  for (const auto& frame : s.frames) {
    one.frames = {frame};
    bytes += frameLine + rawBytes(one);
  }
  return bytes;
}

std::vector<uint64_t> frameSse(const Sequence& a, const Sequence& b, int f) {
  std::vector<uint64_t> sse;
  for (int p = 0; p < a.format.planes; ++p) {
    uint64_t sum = 0;
    const auto& x = a.frames[f][p];
    const auto& y = b.frames[f][p];
    for (size_t i = 0; i < x.size(); ++i) {
      // Subtracting as signed values keeps a negative difference from wrapping, and even 65535
      // squared fits in 64 bits.
      int64_t d = static_cast<int64_t>(x[i]) - static_cast<int64_t>(y[i]);
      sum += static_cast<uint64_t>(d * d);
    }
    sse.push_back(sum);
  }
  return sse;
}

double expectedPsnr(uint64_t sse, uint64_t samples, double peak) {
  if (sse == 0) return 99.99;
  return 10.0 * std::log10(static_cast<double>(samples) * (peak * peak) / static_cast<double>(sse));
}

// Padding to five digits leaves at least one before the point: 7 becomes "00007" and then
// "0.0007", while 999900 becomes "99.9900".
std::string fixedPointText(double q) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", q);
  std::string digits = text;
  while (digits.size() < 5) digits = "0" + digits;
  return digits.substr(0, digits.size() - 4) + "." + digits.substr(digits.size() - 4);
}

std::string fourDecimals(double x) { return fixedPointText(std::floor(0.5 + x * 10000.0)); }

// With origFrames {2, 3}, reconstructed frames 0 and 1 are compared with original frames 2 and 3,
// yet their lines are numbered 0 and 1. The list must not be empty, because its size divides the
// sums.
ExpectedBlock expectedBlock(const Sequence& org, const Sequence& rec,
                            const std::vector<int>& origFrames, double peak,
                            const std::string& rdPrefix) {
  ExpectedBlock block;
  std::vector<double> sums(org.format.planes, 0.0);
  for (size_t k = 0; k < origFrames.size(); ++k) {
    Sequence orgFrame = org;
    orgFrame.frames = {org.frames[origFrames[k]]};
    Sequence recFrame = rec;
    recFrame.frames = {rec.frames[k]};
    std::vector<uint64_t> sse = frameSse(orgFrame, recFrame, 0);
    block.lines += std::to_string(k);
    for (int p = 0; p < org.format.planes; ++p) {
      uint64_t samples = static_cast<uint64_t>(planeWidth(org, p)) * planeHeight(org, p);
      double psnr = expectedPsnr(sse[p], samples, peak);
      // The unrounded figure is summed, so the mean can differ in its last digit from one taken
      // over the printed lines.
      sums[p] += psnr;
      block.lines += "\t" + fourDecimals(psnr);
    }
    block.lines += "\n";
  }
  block.rd = rdPrefix;
  for (int p = 0; p < org.format.planes; ++p) {
    // The mean as the report forms it: the sum scaled, then divided.
    double q = std::floor(0.5 + sums[p] * 10000.0 / static_cast<double>(origFrames.size()));
    // No tab goes before the first plane, because rdPrefix ends with its own.
    block.rd += (p ? "\t" : "") + fixedPointText(q);
  }
  block.rd += "\n";
  return block;
}

std::string textOf(const ExpectedBlock& block) { return block.lines + "\n" + block.rd + "\n"; }
