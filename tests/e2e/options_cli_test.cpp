// The optional tail "[<t> [<skip> [<strm> <fps> [strg]]]] [-r]" and what it
// does to the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// Expected standard output of a run without a bit rate: the line of the single frame, a blank line
// if the constants carry their newline as the tables imply, then the summary. The same summary
// without the frame line is what the tables expect on standard error.
const std::string kReport = kOneFrameLine + "\n" + kOneFrameSummary + "\n";
const std::string kWrongCount = usageError("Wrong number of argument!");
const std::string kBadFps = usageError("Unvalid frames per second!");

// The summary once a stream is given: `fields` holds the bit rate, with the prefix and a tab
// before it if there is one. The luma figure follows from one sample of eight being off by 1: 10 *
// log10(255 * 255 * 8 / 1) = 57.1617, while the untouched chroma planes show 99.99.
std::string withRate(const std::string& fields) {
  return "RD\t" + fields + "\t57.1617\t99.9900\t99.9900\n";
}
std::string reportWithRate(const std::string& fields) {
  return kOneFrameLine + "\n" + withRate(fields) + "\n";
}

// A file of `size` zero bytes that takes no disk space.
void writeSparse(const std::string& name, int64_t size, int64_t oneAt = -1) {
  std::ofstream out(fixtureDir() + "/" + name, std::ios::binary | std::ios::trunc);
  // The default of -1 leaves the file all zeros. Seeking forward from the end of the data leaves a
  // hole that reads back as zeros.
  if (oneAt >= 0) {
    out.seekp(oneAt);
    out.put('\1');
  }
  // Writing the last byte is what gives the file its length, so `size` must be at least 1. This
  // write comes after the 1, so `oneAt` has to lie before the last byte to survive.
  out.seekp(size - 1);
  out.put('\0');
}

// The fixtures are written once for the suite and shared, so a test must not change them. A 4x2
// frame in 4:2:0 takes 8 + 2 + 2 = 12 bytes, which is why O is one frame, O5 five and zero10 ten.
class Options : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeFixture("O", zeros(12));
    writeFixture("R", frames4x2({1}));
    writeFixture("O5", zeros(5 * 12));
    writeFixture("S", zeros(1000));
    writeFixture("zero10", zeros(10 * 12));
    std::vector<int> ramp;
    for (int k = 0; k < 20; ++k) ramp.push_back(k);
    writeFixture("ramp20", frames4x2(ramp));
    mkdir((fixtureDir() + "/dir").c_str(), 0700);
  }
};

// W H O R stands for "4 2 O R"; S is a 1000-byte stream and A a prefix.
TEST_F(Options, SlotsAreReadByPosition) {
  // Each row gives the name, arguments, standard output, standard error and exit status. The
  // refusals here end with 255, and an accepted -r turns the status from 0 into 225. The row with
  // O5 skips 4 frames and so compares the fifth; its one stage makes the frame last two original
  // frames, so 8000 bits * 30 / 2 gives 120 kbit/s.
  const CliCase cases[] = {
      {"W H O R", {"4", "2", "O", "R"}, kReport, kOneFrameSummary, 0},
      {"W H O R -r", {"4", "2", "O", "R", "-r"}, kReport, kOneFrameSummary, 225},
      {"W H O R 2 -r", {"4", "2", "O", "R", "2", "-r"}, kReport, kOneFrameSummary, 225},
      {"W H O R 1 4 S 30 A -r",
       {"4", "2", "O5", "R", "1", "4", "S", "30", "A", "-r"},
       reportWithRate("A\t120.0000"),
       withRate("A\t120.0000"),
       225},
      {"W H O R 1 4 S 30 A x",
       {"4", "2", "O5", "R", "1", "4", "S", "30", "A", "x"},
       "",
       kWrongCount,
       255},
      {"W H O R -r 3", {"4", "2", "O", "R", "-r", "3"}, "", kWrongCount, 255},
      {"W H O R -r -r", {"4", "2", "O", "R", "-r", "-r"}, kReport, kOneFrameSummary, 225},
      {"W H O R 0 0 S", {"4", "2", "O", "R", "0", "0", "S"}, "", kWrongCount, 255},
      {"W H O R 0 0 S -r", {"4", "2", "O", "R", "0", "0", "S", "-r"}, "", kUsage, 255},
      {"W H O R -r -r S never looks at S",
       {"4", "2", "O", "R", "-r", "-r", "missing"},
       kReport,
       kOneFrameSummary,
       225},
      {"W H O R 0 0 -r x",
       {"4", "2", "O", "R", "0", "0", "-r", "x"},
       kReport,
       kOneFrameSummary,
       225},
      {"W H O R 0 0 S 0", {"4", "2", "O", "R", "0", "0", "S", "0"}, "", kBadFps, 255},
      {"W H O R 0 0 S 30 -r",
       {"4", "2", "O", "R", "0", "0", "S", "30", "-r"},
       reportWithRate("240.0000"),
       withRate("240.0000"),
       225},
      {"-r is compared exactly: -rx is t",
       {"4", "2", "O", "R", "-rx"},
       kReport,
       kOneFrameSummary,
       0},
      {"-r is compared exactly: -R is skip",
       {"4", "2", "O", "R", "0", "-R"},
       kReport,
       kOneFrameSummary,
       0},
      {"the tail is judged before the files",
       {"4", "2", "missing", "missing", "0", "0", "S"},
       "",
       kWrongCount,
       255},
      {"the prefix slot may hold -r",
       {"4", "2", "O", "R", "0", "0", "S", "25", "-r"},
       reportWithRate("200.0000"),
       withRate("200.0000"),
       225},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// The rate is the stream's size over the playing time of the compared frames. One frame at 25 fps
// gives 1000 * 8 * 25 / 1000 = 200 kbit/s; with 2 stages that frame lasts 4 original frames, so
// 50. The rate 0x1p4 is 16, hence 128.
TEST_F(Options, StreamGivesTheBitRate) {
  const CliCase cases[] = {
      {"1000 bytes at 25 fps",
       {"4", "2", "O", "R", "0", "0", "S", "25"},
       reportWithRate("200.0000"),
       withRate("200.0000"),
       0},
      {"with the prefix A",
       {"4", "2", "O", "R", "0", "0", "S", "25", "A"},
       reportWithRate("A\t200.0000"),
       withRate("A\t200.0000"),
       0},
      {"no prefix without a stream",
       {"4", "2", "O", "R", "0", "0", "-r", "25"},
       kReport,
       kOneFrameSummary,
       225},
      {"2 stages: 4 original frames a frame",
       {"4", "2", "O", "R", "2", "0", "S", "25"},
       reportWithRate("50.0000"),
       withRate("50.0000"),
       0},
      {"hexadecimal frame rate",
       {"4", "2", "O", "R", "0", "0", "S", "0x1p4"},
       reportWithRate("128.0000"),
       withRate("128.0000"),
       0},
      {"leading blank in the frame rate",
       {"4", "2", "O", "R", "0", "0", "S", " 25"},
       reportWithRate("200.0000"),
       withRate("200.0000"),
       0},
      {"stream missing",
       {"4", "2", "O", "R", "0", "0", "missing", "25"},
       "",
       usageError("Cannot open stream!"),
       255},
      {"stream is a directory",
       {"4", "2", "O", "R", "0", "0", "dir", "25"},
       "",
       "\nERROR: stream is not a regular file!\n\n",
       255},
      {"original missing is reported before the stream",
       {"4", "2", "missing", "R", "0", "0", "missing", "25"},
       "",
       usageError("Cannot open original file!"),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(Options, FrameRateMustBeAPositiveNumber) {
  // NaN needs its own check, since a test such as fps <= 0 is false for it. 1e400 is beyond the
  // range of a double and must be refused like a written infinity.
  for (const char* fps : {"0", "-1", "abc", "nan", "-nan", "inf", "-inf", "1e400"}) {
    expectRun({fps, {"4", "2", "O", "R", "0", "0", "S", fps}, "", kBadFps, 255});
  }
}

// 30 is the last accepted value because 2^30 is the largest power of two a signed 32-bit integer
// holds. That row can still run on a one-frame original, as the first compared frame is frame 0
// whatever the step.
TEST_F(Options, StagesAndSkipOutsideTheirRangeAreRefused) {
  const std::string badStages =
      usageError("Number of temporal downsampling stages must be between 0 and 30!");
  const std::string badSkip = usageError("Number of frames to skip must not be negative!");
  const CliCase cases[] = {
      {"31 stages", {"4", "2", "O", "R", "31"}, "", badStages, 255},
      {"32 stages", {"4", "2", "O", "R", "32"}, "", badStages, 255},
      {"-1 stages", {"4", "2", "O", "R", "-1"}, "", badStages, 255},
      {"30 stages", {"4", "2", "O", "R", "30"}, kReport, kOneFrameSummary, 0},
      {"skip -1", {"4", "2", "O", "R", "0", "-1"}, "", badSkip, 255},
      {"the frame rate is judged first",
       {"4", "2", "O", "R", "31", "-1", "S", "0"},
       "",
       kBadFps,
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(Options, SkipAndStagesPickTheOriginalFrames) {
  std::string eightLines;
  for (int i = 0; i < 8; ++i) eightLines += std::to_string(i) + "\t99.9900\t99.9900\t99.9900\n";
  // Skipping 2 of 10 original frames leaves 8 for the 10 reconstructed ones. The eight lines
  // printed before the original ends stay on standard output, but no summary follows them.
  expectRun({"skip 2 runs the original out after 8 frames",
             {"4", "2", "zero10", "zero10", "0", "2"},
             eightLines,
             "\nERROR: while reading from input file!\n\n",
             255});

  // Original frame k differs from the reconstruction by k in one luma sample.
  const std::string summary = "RD\t10.0000\t44.9065\t99.9900\t99.9900\n";
  expectRun({"1 stage compares original frames 0, 2, ..., 18",
             {"4", "2", "ramp20", "zero10", "1", "0", "S", "25"},
             "0\t99.9900\t99.9900\t99.9900\n"
             "1\t51.1411\t99.9900\t99.9900\n"
             "2\t45.1205\t99.9900\t99.9900\n"
             "3\t41.5987\t99.9900\t99.9900\n"
             "4\t39.0999\t99.9900\t99.9900\n"
             "5\t37.1617\t99.9900\t99.9900\n"
             "6\t35.5781\t99.9900\t99.9900\n"
             "7\t34.2391\t99.9900\t99.9900\n"
             "8\t33.0793\t99.9900\t99.9900\n"
             "9\t32.0563\t99.9900\t99.9900\n"
             "\n" +
                 summary + "\n",
             summary,
             0});
}

TEST_F(Options, SixtyFourBitSizesAndRates) {
  // 1000 frames of 1080p are 3.1 GB: past 32 bits. Frame 1000 of the original
  // holds a single 1 in its luma plane.
  const int64_t frame1080 = 1920 * 1080 * 3 / 2;
  // The 1 lands on the first luma sample of frame 1000, at byte 3110400000, more than a signed
  // 32-bit offset can hold. Reading another frame would find only zeros and report 99.99 instead
  // of 10 * log10(255 * 255 * 1920 * 1080) = 111.2981.
  writeSparse("org1080", 1001 * frame1080, 1000 * frame1080);
  writeSparse("rec1080", frame1080);
  const std::string summary = "RD\t111.2981\t99.9900\t99.9900\n";
  expectRun({"skip of 1000 frames of 1080p",
             {"1920", "1080", "org1080", "rec1080", "0", "1000"},
             "0\t111.2981\t99.9900\t99.9900\n\n" + summary + "\n",
             summary,
             0});

  // 1.5 MB for one frame at 25 fps is 300 Mbit/s.
  writeSparse("stream300M", 1500000);
  expectRun({"bit rate above 215 Mbit/s",
             {"4", "2", "O", "R", "0", "0", "stream300M", "25"},
             reportWithRate("300000.0000"),
             withRate("300000.0000"),
             0});
}

}  // namespace
