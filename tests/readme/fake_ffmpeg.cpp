// A stand-in for the one thing the README's examples ask of FFmpeg, so that
// they run with no FFmpeg at test time: `ffmpeg [-v L] -i IN.y4m ... -f
// yuv4mpegpipe|rawvideo [-y] OUT` (OUT "-" is standard output) copies the
// Y4M input as Y4M, or as raw frames without the header and FRAME lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "fake ffmpeg: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, format, out;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if ((word == "-i" || word == "-f" || word == "-v" || word == "-strict") && i + 1 < argc) {
      if (word == "-i") in = argv[i + 1];
      if (word == "-f") format = argv[i + 1];
      ++i;
    } else if (word != "-y" && word != "-hide_banner") {
      out = word;
    }
  }
  if (in.empty() || out.empty()) return fail("needs -i IN and an output");
  if (format != "yuv4mpegpipe" && format != "rawvideo") return fail("unknown format " + format);
  FILE* src = std::fopen(in.c_str(), "rb");
  if (!src) return fail("cannot open " + in);
  FILE* dst = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
  if (!dst) return fail("cannot create " + out);
  std::vector<char> line(1 << 16);
  // Header and FRAME lines end in '\n'; the samples between them are copied
  // by the frame size the header gives.
  if (!std::fgets(line.data(), static_cast<int>(line.size()), src)) return fail("empty input");
  std::string header = line.data();
  if (header.compare(0, 10, "YUV4MPEG2 ") != 0) return fail(in + " is not Y4M");
  long width = 0, height = 0;
  int bytes = 1;
  double chroma = 0.5;
  size_t at = 0;
  while ((at = header.find(' ', at)) != std::string::npos) {
    ++at;
    char tag = header[at];
    std::string value = header.substr(at + 1, header.find_first_of(" \n", at) - at - 1);
    if (tag == 'W') width = std::stol(value);
    if (tag == 'H') height = std::stol(value);
    if (tag == 'C') {
      if (value.find("p10") != std::string::npos || value.find("p12") != std::string::npos ||
          value.find("p16") != std::string::npos)
        bytes = 2;
      if (value.compare(0, 3, "444") == 0) chroma = 2;
      if (value.compare(0, 3, "422") == 0) chroma = 1;
      if (value.compare(0, 4, "mono") == 0) chroma = 0;
    }
  }
  size_t frameBytes = static_cast<size_t>(width * height * (1 + chroma)) * bytes;
  if (format == "yuv4mpegpipe") std::fputs(header.c_str(), dst);
  std::vector<char> frame(frameBytes);
  while (std::fgets(line.data(), static_cast<int>(line.size()), src)) {
    if (std::strncmp(line.data(), "FRAME", 5) != 0) return fail("no FRAME line");
    if (std::fread(frame.data(), 1, frameBytes, src) != frameBytes) return fail("cut frame");
    if (format == "yuv4mpegpipe") std::fputs(line.data(), dst);
    if (std::fwrite(frame.data(), 1, frameBytes, dst) != frameBytes) return fail("write failed");
  }
  std::fclose(src);
  return std::fclose(dst) == 0 ? 0 : fail("write failed");
}
