// The plain comparison "<w> <h> <org> <rec>": report, refusals and limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// What follows the frame number on the line of two equal frames. The figure 99.9900 stands in for
// the infinite PSNR of zero error; each use puts the frame number in front.
const std::string kPerfectLine = "\t99.9900\t99.9900\t99.9900\n";

class Cli : public testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the tests share these files and must leave
  // them as they are. A 4x2 frame in 4:2:0 takes 8 + 2 + 2 = 12 bytes: zero1, zero2 and zero3 hold
  // one, two and three frames, and short lacks one byte of a frame.
  static void SetUpTestSuite() {
    writeFixture("zero1", zeros(12));
    writeFixture("y1", frames4x2({1}));
    writeFixture("zero2", zeros(24));
    writeFixture("zero2+5", zeros(24 + 5));
    writeFixture("zero3", zeros(36));
    writeFixture("short", zeros(11));
    // Chroma sizes round down: a 5x3 frame has 15 luma samples and 2x1 in each chroma plane, 15 +
    // 2 + 2 = 19 bytes. So 38 bytes are exactly two frames, and offset 19 starts the second.
    writeFixture("odd-org", zeros(38));
    std::string oddRec = zeros(38);
    oddRec[19] = 1;  // first luma sample of the second 5x3 frame
    writeFixture("odd-rec", oddRec);
    writeFixture("name with spaces", zeros(12));
    mkdir((fixtureDir() + "/dir").c_str(), 0700);
    // No test opens the FIFO for writing, so a plain blocking open for reading would hang instead
    // of giving the refusal expected below.
    mkfifo((fixtureDir() + "/fifo").c_str(), 0600);
  }
};

// The summary is expected twice, inside the report on standard output and alone on standard error.
// In the odd-sized case one sample of 15 is off by 1, which gives 10 * log10(255 * 255 * 15) =
// 59.8917; its mean with the 99.99 of the equal frame is 79.9409.
TEST_F(Cli, ComparesFrameByFrame) {
  const CliCase cases[] = {
      {"one frame, one luma sample off by 1",
       {"4", "2", "zero1", "y1"},
       kOneFrameLine + "\n" + kOneFrameSummary + "\n",
       kOneFrameSummary,
       0},
      {"the original may be the differing one",
       {"4", "2", "y1", "zero1"},
       kOneFrameLine + "\n" + kOneFrameSummary + "\n",
       kOneFrameSummary,
       0},
      {"identical files",
       {"4", "2", "zero3", "zero3"},
       "0" + kPerfectLine + "1" + kPerfectLine + "2" + kPerfectLine +
           "\nRD\t99.9900\t99.9900\t99.9900\n\n",
       "RD\t99.9900\t99.9900\t99.9900\n",
       0},
      {"the shorter file sets the count",
       {"4", "2", "zero3", "y1"},
       kOneFrameLine + "\n" + kOneFrameSummary + "\n",
       kOneFrameSummary,
       0},
      {"a trailing part frame is ignored",
       {"4", "2", "zero2+5", "zero2+5"},
       "0" + kPerfectLine + "1" + kPerfectLine + "\nRD\t99.9900\t99.9900\t99.9900\n\n",
       "RD\t99.9900\t99.9900\t99.9900\n",
       0},
      // 5x3 frames take 19 bytes, not 3 * 5 * 3 / 2 = 22: both frames count.
      {"odd width and height",
       {"5", "3", "odd-org", "odd-rec"},
       "0" + kPerfectLine + "1\t59.8917\t99.9900\t99.9900\n\nRD\t79.9409\t99.9900\t99.9900\n\n",
       "RD\t79.9409\t99.9900\t99.9900\n",
       0},
      {"file names with spaces",
       {"4", "2", "name with spaces", "y1"},
       kOneFrameLine + "\n" + kOneFrameSummary + "\n",
       kOneFrameSummary,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// A refusal leaves standard output empty. The original is judged first: where both files are
// missing or too short, the message names the original. A 100000x100000 frame needs 15000000000
// bytes, more than a 32-bit size could hold, so the figure in the message also checks the
// arithmetic.
TEST_F(Cli, RefusesWhatItCannotCompare) {
  const CliCase cases[] = {
      {"no arguments", {}, "", kUsage, 255},
      {"three arguments", {"4", "2", "zero1"}, "", kUsage, 255},
      {"eleven arguments",
       {"4", "2", "zero1", "y1", "0", "0", "s", "25", "A", "-r", "x"},
       "",
       kUsage,
       255},
      {"both files missing",
       {"4", "2", "missing", "missing"},
       "",
       usageError("Cannot open original file!"),
       255},
      {"reconstruction missing",
       {"4", "2", "zero1", "missing"},
       "",
       usageError("Cannot open reconstructed file!"),
       255},
      {"width 0",
       {"0", "2", "zero1", "y1"},
       "",
       runError("width and height must be greater than 0"),
       255},
      {"height 0",
       {"4", "0", "zero1", "y1"},
       "",
       runError("width and height must be greater than 0"),
       255},
      {"negative width",
       {"-4", "2", "zero1", "y1"},
       "",
       runError("width and height must be greater than 0"),
       255},
      {"non-numeric height",
       {"4", "two", "zero1", "y1"},
       "",
       runError("width and height must be greater than 0"),
       255},
      {"original shorter than a frame",
       {"4", "2", "short", "y1"},
       "",
       runError("original file is shorter than one frame (12 bytes)"),
       255},
      {"reconstruction shorter than a frame",
       {"4", "2", "zero1", "short"},
       "",
       runError("reconstructed file is shorter than one frame (12 bytes)"),
       255},
      {"frame larger than both files",
       {"100000", "100000", "zero1", "y1"},
       "",
       runError("original file is shorter than one frame (15000000000 bytes)"),
       255},
      {"original is a directory",
       {"4", "2", "dir", "y1"},
       "",
       runError("original file is not a regular file"),
       255},
      {"reconstruction is a FIFO",
       {"4", "2", "zero1", "fifo"},
       "",
       runError("reconstructed file is not a regular file"),
       255},
      {"reconstruction is a device",
       {"4", "2", "zero1", "/dev/null"},
       "",
       runError("reconstructed file is not a regular file"),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(Cli, ReportThatCannotBeWrittenIsAFailure) {
  // The second argument sends standard output to /dev/full, which opens normally but fails writes
  // as a full disk would.
  ToolResult result = runTool({"4", "2", "zero1", "y1"}, "/dev/full");
  // The summary still reaches standard error, ahead of the message about the failed report.
  EXPECT_EQ(result.err, kOneFrameSummary + runError("while writing to standard output"));
  EXPECT_EQ(result.status, 255);
}

TEST_F(Cli, ShippedSampleGivesItsKnownReport) {
  const std::string sample = YUVPSNR_SAMPLE_DIR;
  // The mean of the ten frame lines below, plane by plane: the Y column adds up to 411.1050, hence
  // 41.1105.
  const std::string summary = "RD\t41.1105\t41.1068\t41.1048\n";
  expectRun({"QCIF sample",
             {"176", "144", sample + "/qcif_org.yuv", sample + "/qcif_rec.yuv"},
             "0\t42.8739\t42.9028\t42.7672\n"
             "1\t40.8721\t40.7750\t40.9348\n"
             "2\t39.0982\t39.1889\t39.0343\n"
             "3\t42.8276\t42.8318\t42.8127\n"
             "4\t40.8262\t40.8210\t40.8521\n"
             "5\t39.0481\t39.0980\t39.0596\n"
             "6\t42.8335\t42.7914\t42.8042\n"
             "7\t40.8252\t40.7875\t40.8804\n"
             "8\t39.0389\t39.0674\t39.0831\n"
             "9\t42.8613\t42.8042\t42.8193\n"
             "\n" +
                 summary + "\n",
             summary,
             0});
}

// YUVPSNR_CPU names the highest kernel level: every level gives the same
// bytes, and a word it does not know ends the run naming it.
TEST_F(Cli, YuvpsnrCpuPicksTheLevelAndRefusesUnknownWords) {
  const std::vector<std::string> args = {"4", "2", "zero1", "y1"};
  // The run without a level set here is the reference for the levels in the loop.
  const ToolResult plain = runTool(args);
  for (const char* level : {"c", "avx2", "avx512", ""}) {
    ToolSetup setup;
    setup.environment = {std::string("YUVPSNR_CPU=") + level};
    ToolResult result = runTool(args, setup);
    EXPECT_EQ(result.out, plain.out) << level;
    EXPECT_EQ(result.err, plain.err) << level;
    EXPECT_EQ(result.status, 0) << level;
  }
  ToolSetup setup;
  setup.environment = {"YUVPSNR_CPU=sse4"};
  ToolResult result = runTool(args, setup);
  // The empty output shows that the word is checked before a report line is written.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            runError("YUVPSNR_CPU holds an unknown level 'sse4' (use c, avx2 or avx512)"));
  EXPECT_EQ(result.status, 255);
}

}  // namespace
