#pragma once

// Small sequences in any of the long-option line's pixel formats, written by
// the tests, with the report the tool must print for them worked out here
// from the samples.
#include <cstdint>
#include <string>
#include <vector>

struct FormatInfo {
  std::string name;  // FFmpeg's name
  std::string y4mTag;
  int bits;
  int planes;
  int shiftX, shiftY;
};

// The 16 formats, gray to 4:4:4 at 8 to 16 bits.
const std::vector<FormatInfo>& allFormats();
const FormatInfo& formatNamed(const std::string& name);

// Samples of a sequence: frames[f][plane][row * width + column].
struct Sequence {
  FormatInfo format;
  int width = 0, height = 0;
  std::vector<std::vector<std::vector<uint32_t>>> frames;
};

int planeWidth(const Sequence& s, int plane);
int planeHeight(const Sequence& s, int plane);

// A sequence of n frames filled from seed, every sample within the format's range.
Sequence makeSequence(const FormatInfo& format, int width, int height, int frames, uint32_t seed);
// A copy in which sample i of every plane of every frame moves by a
// seed-chosen step (some planes left equal), clamped to the range.
Sequence distort(const Sequence& original, uint32_t seed);

// The file bytes: raw planes, or a Y4M header (with extra tags) and FRAME lines.
std::string rawBytes(const Sequence& s);
std::string y4mBytes(const Sequence& s, const std::string& extraTags = " F25:1 Ip A1:1",
                     const std::string& frameLine = "FRAME\n");

// Per-plane sum of squared differences of frame f.
std::vector<uint64_t> frameSse(const Sequence& a, const Sequence& b, int f);
// 10 log10(peak^2 * samples / sse), or 99.99 when sse is 0.
double expectedPsnr(uint64_t sse, uint64_t samples, double peak);
// Four decimals, rounded half up from x * 10000 as the report rounds.
std::string fourDecimals(double x);
// The integer q (units of 1/10000) with four decimals.
std::string fixedPointText(double q);

// The text block of one reconstruction: frame lines, a blank line, the RD
// line built from rdPrefix ("RD\t", label and rate fields), a blank line.
// origFrames maps compared frame k to the original's frame.
struct ExpectedBlock {
  std::string lines;
  std::string rd;
};
ExpectedBlock expectedBlock(const Sequence& org, const Sequence& rec,
                            const std::vector<int>& origFrames, double peak,
                            const std::string& rdPrefix = "RD\t");
std::string textOf(const ExpectedBlock& block);
