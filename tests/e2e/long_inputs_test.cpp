// The long-option line's readers end to end: every pixel format, raw and
// Y4M, odd and tiny sizes, the same bytes from a file, standard input, a
// pipe and a FIFO, and from files the page cache holds in small or large
// folios (read with read(2) or through the mapping).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

double peakOf(const FormatInfo& f) { return static_cast<double>((1u << f.bits) - 1); }

struct Pair {
  Sequence org, rec;
};

Pair makePair(const FormatInfo& format, int width, int height, int frames, uint32_t seed) {
  Sequence org = makeSequence(format, width, height, frames, seed);
  return {org, distort(org, seed + 1)};
}

std::vector<int> firstFrames(int n) {
  std::vector<int> frames;
  for (int i = 0; i < n; ++i) frames.push_back(i);
  return frames;
}

std::string sizeArg(const Sequence& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

TEST(LongInputs, EveryPixelFormatRawAndY4mGivesTheSamplesReport) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {5, 3}, {3, 5}, {16, 9}, {33, 17}};
  uint32_t seed = 7;
  for (const FormatInfo& format : allFormats()) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(format.name + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      Pair pair = makePair(format, size[0], size[1], 3, seed++);
      std::string expected =
          textOf(expectedBlock(pair.org, pair.rec, firstFrames(3), peakOf(format)));
      std::string rd = expectedBlock(pair.org, pair.rec, firstFrames(3), peakOf(format)).rd;

      writeFixture("in_org.raw", rawBytes(pair.org));
      writeFixture("in_rec.raw", rawBytes(pair.rec));
      ToolResult raw = runTool(
          {"--size", sizeArg(pair.org), "--pix-fmt", format.name, "in_org.raw", "in_rec.raw"});
      EXPECT_EQ(raw.out, expected);
      EXPECT_EQ(raw.err, rd);
      EXPECT_EQ(raw.status, 0);

      writeFixture("in_org.y4m", y4mBytes(pair.org));
      writeFixture("in_rec.y4m", y4mBytes(pair.rec, " F30000:1001", "FRAME Ixyz\n"));
      ToolResult y4m = runTool({"--frames", "3", "in_org.y4m", "in_rec.y4m"});
      EXPECT_EQ(y4m.out, expected);
      EXPECT_EQ(y4m.err, rd);
      EXPECT_EQ(y4m.status, 0);

      // A Y4M original against a raw reconstruction described by the options.
      ToolResult mixed = runTool(
          {"--size", sizeArg(pair.org), "--pix-fmt", format.name, "in_org.y4m", "in_rec.raw"});
      EXPECT_EQ(mixed.out, expected);
      EXPECT_EQ(mixed.status, 0);
    }
  }
}

// Writes bytes to fixtureDir()/name in pieces of piece bytes, as a decoder
// writing through stdio would: the page cache then holds 4 KiB folios.
void writeInPieces(const std::string& name, const std::string& bytes, size_t piece) {
  const std::string path = fixtureDir() + "/" + name;
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    ASSERT_EQ(write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
  }
  close(fd);
}

TEST(LongInputs, FilesWrittenInSmallOrLargePiecesGiveTheSameReport) {
  // Some MiB each, enough for the tool to look at how they are held; the
  // 8-bit raw pair has planes larger than the read path's pieces, whose
  // first MiB the check for wider samples peeks before the bands are taken.
  struct Case {
    const char* format;
    int width, height, frames;
  };
  for (const Case& c : {Case{"yuv420p10le", 256, 256, 24}, Case{"yuv420p", 1024, 1024, 6}}) {
    const FormatInfo& format = formatNamed(c.format);
    Pair pair = makePair(format, c.width, c.height, c.frames, 91);
    const std::string size = sizeArg(pair.org);
    const ExpectedBlock block =
        expectedBlock(pair.org, pair.rec, firstFrames(c.frames), peakOf(format));
    const std::string expected = textOf(block), rd = block.rd;
    const std::string raw[2] = {rawBytes(pair.org), rawBytes(pair.rec)};
    const std::string y4m[2] = {y4mBytes(pair.org), y4mBytes(pair.rec, " F30000:1001", "FRAME\n")};
    for (size_t piece : {size_t{4096}, size_t{64} << 10, raw[0].size()}) {
      SCOPED_TRACE(std::string(c.format) + " " + std::to_string(piece));
      writeInPieces("p_org.yuv", raw[0], piece);
      writeInPieces("p_rec.yuv", raw[1], piece);
      writeInPieces("p_org.y4m", y4m[0], piece);
      writeInPieces("p_rec.y4m", y4m[1], piece);
      for (const char* threads : {"1", "2"}) {
        // yuv420p is the default, taken unnamed as a raw 8-bit input usually is.
        std::vector<std::string> args = {"--threads", threads, "--size", size};
        if (format.bits > 8) args.insert(args.end(), {"--pix-fmt", format.name});
        args.insert(args.end(), {"p_org.yuv", "p_rec.yuv"});
        ToolResult rawRun = runTool(args);
        EXPECT_EQ(rawRun.out, expected);
        EXPECT_EQ(rawRun.err, rd);
        EXPECT_EQ(rawRun.status, 0);
      }
      ToolResult y4mRun = runTool({"p_org.y4m", "p_rec.y4m"});
      EXPECT_EQ(y4mRun.out, expected);
      EXPECT_EQ(y4mRun.status, 0);
      // Y4M against raw: one read, one mapped, when the probe tells them apart.
      ToolResult mixed = runTool({"p_org.y4m", "p_rec.yuv"});
      EXPECT_EQ(mixed.out, expected);
      EXPECT_EQ(mixed.status, 0);
    }
  }
}

TEST(LongInputs, Y4mTagsThatNameTheSameLayout) {
  Pair pair = makePair(formatNamed("yuv420p"), 6, 4, 2, 3);
  std::string expected = textOf(expectedBlock(pair.org, pair.rec, firstFrames(2), 255));
  writeFixture("tags_rec.raw", rawBytes(pair.rec));
  std::string header = "YUV4MPEG2 W6 H4 F25:1";
  const struct {
    const char* name;
    std::string tags;
  } cases[] = {
      {"no C tag", ""},
      {"C420jpeg", " C420jpeg"},
      {"C420paldv", " C420paldv"},
      {"C420mpeg2", " C420mpeg2"},
      {"C420", " C420"},
      {"interlaced, aspect, extension", " It A16:11 XYSCSS=420JPEG C420jpeg"},
      {"unknown tag letter", " Zsomething C420"},
      {"F0:0, unknown rate", " F0:0 C420"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = header + c.tags + "\n";
    for (const auto& frame : pair.org.frames) {
      Sequence one = pair.org;
      one.frames = {frame};
      bytes += "FRAME\n" + rawBytes(one);
    }
    writeFixture("tags_org.y4m", bytes);
    ToolResult result = runTool({"--size", "6x4", "tags_org.y4m", "tags_rec.raw"});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(LongInputs, StandardInputPipeAndFifoGiveTheBytesOfTheFile) {
  for (const char* format : {"yuv420p", "yuv422p10le", "gray12le"}) {
    SCOPED_TRACE(format);
    for (bool y4m : {false, true}) {
      Pair pair = makePair(formatNamed(format), 7, 5, 4, 11);
      std::string ext = y4m ? ".y4m" : ".raw";
      writeFixture("s_org" + ext, y4m ? y4mBytes(pair.org) : rawBytes(pair.org));
      writeFixture("s_rec" + ext, y4m ? y4mBytes(pair.rec) : rawBytes(pair.rec));
      std::vector<std::string> options = {"--size", "7x5", "--pix-fmt", format};
      auto withFiles = [&](const std::string& org, const std::string& rec) {
        std::vector<std::string> args = options;
        args.push_back(org);
        args.push_back(rec);
        return args;
      };
      ToolResult file = runTool(withFiles("s_org" + ext, "s_rec" + ext));
      ASSERT_EQ(file.status, 0) << file.err;

      ToolSetup fromStdin;
      fromStdin.stdinPath = fixtureDir() + "/s_rec" + ext;
      ToolResult viaStdin = runTool(withFiles("s_org" + ext, "-"), fromStdin);
      EXPECT_EQ(viaStdin.out, file.out);
      EXPECT_EQ(viaStdin.err, file.err);
      EXPECT_EQ(viaStdin.status, 0);

      ToolSetup originalFromStdin;
      originalFromStdin.stdinPath = fixtureDir() + "/s_org" + ext;
      ToolResult orgViaStdin = runTool(withFiles("-", "s_rec" + ext), originalFromStdin);
      EXPECT_EQ(orgViaStdin.out, file.out);
      EXPECT_EQ(orgViaStdin.status, 0);

      // A pipe from a slow writer: the bytes arrive in pieces.
      ToolSetup piped;
      piped.wrapper = {
          "sh", "-c",
          "(head -c 5 s_rec" + ext + "; sleep 0.05; tail -c +6 s_rec" + ext + ") | \"$0\" \"$@\""};
      ToolResult viaPipe = runTool(withFiles("s_org" + ext, "-"), piped);
      EXPECT_EQ(viaPipe.out, file.out);
      EXPECT_EQ(viaPipe.status, 0);

      std::string fifo = fixtureDir() + "/s_fifo";
      unlink(fifo.c_str());
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      ToolSetup fed;
      fed.wrapper = {"sh", "-c", "cat s_org" + ext + " > s_fifo & exec \"$0\" \"$@\""};
      ToolResult viaFifo = runTool(withFiles("s_fifo", "s_rec" + ext), fed);
      EXPECT_EQ(viaFifo.out, file.out);
      EXPECT_EQ(viaFifo.status, 0);
    }
  }
}

// A piped reconstruction that ends first leaves those after it as they
// were, as if the inputs were read in turn: one after it whose next FRAME
// line is damaged is reported from that line, not from past it.
TEST(LongInputs, AReconstructionAfterOneThatEndsIsLeftAtItsFrameLine) {
  Pair pair = makePair(formatNamed("yuv420p"), 4, 2, 3, 5);
  writeFixture("e_org.y4m", y4mBytes(pair.org));
  Sequence two = pair.rec;
  two.frames.resize(2);
  writeFixture("e_two.raw", rawBytes(two));
  // Frame 2's line ends in a carriage return.
  std::string damaged = y4mBytes(pair.rec);
  size_t third = damaged.find("FRAME\n");
  for (int f = 0; f < 2; ++f) third = damaged.find("FRAME\n", third + 1);
  damaged.replace(third, 6, "FRAME\r\n");
  writeFixture("e_damaged.y4m", damaged);
  ToolSetup piped;
  piped.wrapper = {"sh", "-c", "cat e_two.raw | \"$0\" \"$@\""};
  ToolResult result = runTool({"--size", "4x2", "e_org.y4m", "-", "e_damaged.y4m"}, piped);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("warning: e_damaged.y4m: frame 2 does not start with FRAME (found "
                            "'FRAME.'); not compared\n"),
            std::string::npos)
      << result.err;
}

}  // namespace
