// What a newcomer meets first, end to end: which command line a first
// argument chooses, formats taken from a Y4M header, inputs that are empty
// or read as the wrong depth, bit rates of reconstructions longer than the
// comparison, a failing reconstruction among good ones, --quiet and the
// offset check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// Runs the built tool on small generated inputs and compares its standard output, standard error
// and exit status with blocks computed from the same sequences in memory. The suite setup writes
// the shared Y4M and raw files once; each test then adds the damaged, shifted or empty inputs it
// needs to the same fixture directory. Most checks go through tables of cases handed to expectRun,
// while runs that need a pipe, a FIFO or a look at a report file call runTool directly. Since the
// tests share one directory and one set of sequences, a test alters a copy of a sequence and
// writes it under a name of its own.
const std::string kTryHelp = "Try 'yuvpsnr --help'.\n";

// The frame list expectedBlock takes: count consecutive original indices, so range(2, 10) is 2 to
// 11. A count of 0 gives an empty list.
std::vector<int> range(int first, int count) {
  std::vector<int> frames;
  for (int i = 0; i < count; ++i) frames.push_back(first + i);
  return frames;
}

// A file that cannot be opened reads as an empty string, so a report the tool failed to write
// shows up as a failed comparison or a JSON parse error in the caller.
std::string readFixture(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// 8x4 frames: a 10-bit Y4M pair of 4 frames and an 8-bit one of 3.
class Usability : public testing::Test {
 protected:
  // Built once and shared by the tests, which must leave them as they are: the files on disk and
  // the expected blocks both come from them.
  static Sequence org10, rec10, org8, rec8;
  // Each sequence is written both as Y4M and as raw, so a run on either form must give the same
  // figures. This runs once before the first test of the suite, hence the static members.
  static void SetUpTestSuite() {
    org10 = makeSequence(formatNamed("yuv420p10le"), 8, 4, 4, 21);
    rec10 = distort(org10, 22);
    org8 = makeSequence(formatNamed("yuv420p"), 8, 4, 3, 23);
    rec8 = distort(org8, 24);
    writeFixture("u_org10.y4m", y4mBytes(org10));
    writeFixture("u_rec10.y4m", y4mBytes(rec10));
    writeFixture("u_rec10.raw", rawBytes(rec10));
    writeFixture("u_org10.raw", rawBytes(org10));
    writeFixture("u_org8.y4m", y4mBytes(org8));
    writeFixture("u_rec8.y4m", y4mBytes(rec8));
    writeFixture("u_org8.raw", rawBytes(org8));
    writeFixture("u_rec8.raw", rawBytes(rec8));
  }
  // The block expected on standard output for the 10-bit pair over its 4 frames; 1023 is the
  // largest 10-bit sample, as 255 is for the 8-bit pair.
  static std::string report10() { return textOf(expectedBlock(org10, rec10, range(0, 4), 1023)); }
  // The RD line alone, which the tool also writes to standard error; that is why it stands in the
  // error column of the case tables.
  static std::string rd10() { return expectedBlock(org10, rec10, range(0, 4), 1023).rd; }
};
// The class only declares its static members; without these definitions the test would not link.
Sequence Usability::org10, Usability::rec10, Usability::org8, Usability::rec8;

TEST_F(Usability, AFirstArgumentThatIsNotANumberChoosesTheLongLine) {
  // The -h cases below are compared with what --help prints here, so the help text is not copied
  // into the test. The assertion stops the test if there is nothing valid to compare with.
  ToolResult help = runTool({"--help"});
  ASSERT_EQ(help.status, 0);
  // Each case gives a name, the arguments, the expected standard output and standard error, and
  // the exit status. The status also tells the two lines apart: a usage error ends with 2 on the
  // long line but 255 on the classic one, and an input that cannot be opened ends the long line
  // with 1. The empty width stays classic because atoi reads it as 0, which the classic line then
  // rejects as a width.
  const CliCase cases[] = {
      {"two Y4M files", {"u_org10.y4m", "u_rec10.y4m"}, report10(), rd10(), 0},
      {"options after the files",
       {"u_org10.y4m", "u_rec10.y4m", "--frames", "4"},
       report10(),
       rd10(),
       0},
      {"-h", {"-h"}, help.out, "", 0},
      {"-h among files", {"u_org10.y4m", "-h"}, help.out, "", 0},
      {"standard input first",
       {"-", "u_rec10.y4m", "--bogus"},
       "",
       "error: unknown option '--bogus'\n" + kTryHelp,
       2},
      {"a short option",
       {"-x", "a", "b"},
       "",
       "error: unknown option '-x' (options are long: --name)\n" + kTryHelp,
       2},
      {"a missing file",
       {"missing.y4m", "u_rec10.y4m"},
       "",
       "error: missing.y4m: cannot open: No such file or directory\n",
       1},
      {"one file",
       {"u_org10.y4m"},
       "",
       "error: a comparison needs ORG and at least one REC\n" + kTryHelp,
       2},
      // What atoi reads as a number stays on the classic line.
      {"a sign and blanks before the width",
       {" +8", "4", "u_org8.raw", "u_rec8.raw"},
       textOf(expectedBlock(org8, rec8, range(0, 3), 255)),
       expectedBlock(org8, rec8, range(0, 3), 255).rd,
       0},
      {"no argument", {}, "", kUsage, 255},
      {"an empty width",
       {"", "4", "u_org8.raw", "u_rec8.raw"},
       "",
       runError("width and height must be greater than 0"),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);

  ToolResult json = runTool({"u_org10.y4m", "u_rec10.y4m", "--json", "u_first.json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, report10());
  // No format was given on the command line, so this name can only come from the Y4M header.
  EXPECT_EQ(nlohmann::json::parse(readFixture("u_first.json"))["original"]["pix_fmt"],
            "yuv420p10le");
}

TEST_F(Usability, ARawInputTakesTheLayoutOfTheY4mOneAndWideSamplesAreNotReadAsBytes) {
  // Two frames of 32 samples at 2 bytes make 128 bytes. Read as 16x4 yuv420p, 96 bytes a frame,
  // they hold one whole frame, which is enough to look at.
  Sequence gray12 = makeSequence(formatNamed("gray12le"), 8, 4, 2, 25);
  writeFixture("u_gray12.raw", rawBytes(gray12));
  // 8-bit samples that are all small: dark, not wide.
  Sequence dark = makeSequence(formatNamed("yuv420p"), 8, 4, 2, 26);
  for (auto& frame : dark.frames) {
    for (auto& plane : frame) {
      // Keeps samples within 0 to 15. The high byte of a 12-bit little-endian sample has that same
      // range (4095 is 0x0FFF), so small high bytes alone must not make a file look wide; here the
      // low bytes are small too.
      for (uint32_t& sample : plane) sample &= 0x0F;
    }
  }
  writeFixture("u_dark.raw", rawBytes(dark));
  // The dark file is compared with itself, so org and rec are the same sequence.
  const std::string darkReport = textOf(expectedBlock(dark, dark, range(0, 2), 255));
  const std::string darkRd = expectedBlock(dark, dark, range(0, 2), 255).rd;
  // The suggested name is built from the format the file was read as, not from the one it was made
  // in: the 12-bit gray file read as yuv420p gets the hint yuv420p12le.
  auto wide = [](const std::string& file, int bits, const std::string& format) {
    return "error: " + file + ": looks like " + std::to_string(bits) +
           "-bit little-endian samples, not " + format + "; is --pix-fmt " + format +
           std::to_string(bits) + "le meant? (--pix-fmt " + format + " reads it as 8-bit)\n";
  };
  // With --size the raw file is yuv420p whatever the Y4M header says, so that case ends in a
  // layout mismatch instead of taking the header's format. The 16x4 cases double the width so that
  // a 96-byte frame of the 10-bit file, or the whole 96-byte dark file, is exactly one 8-bit
  // frame. The dark original passes the check there, which leaves the reconstruction to be named.
  const CliCase cases[] = {
      {"raw REC beside a Y4M ORG", {"u_org10.y4m", "u_rec10.raw"}, report10(), rd10(), 0},
      {"raw ORG beside a Y4M REC", {"u_org10.raw", "u_rec10.y4m"}, report10(), rd10(), 0},
      {"raw among several",
       {"u_org10.y4m", "u_rec10.raw", "u_rec10.y4m"},
       report10() + report10(),
       rd10() + rd10(),
       0},
      {"--size alone keeps yuv420p",
       {"--size", "8x4", "u_org10.y4m", "u_rec10.raw"},
       "",
       "error: u_rec10.raw: is 8x4 yuv420p, but the original u_org10.y4m is 8x4 yuv420p10le\n",
       1},
      {"10-bit raw read as 8-bit",
       {"--size", "8x4", "u_org10.raw", "u_rec10.raw"},
       "",
       wide("u_org10.raw", 10, "yuv420p"),
       1},
      {"only the REC looks wide",
       {"--size", "16x4", "u_dark.raw", "u_rec10.raw"},
       "",
       wide("u_rec10.raw", 10, "yuv420p"),
       1},
      {"12-bit gray, format not given",
       {"--size", "16x4", "u_gray12.raw", "u_gray12.raw"},
       "",
       wide("u_gray12.raw", 12, "yuv420p"),
       1},
      {"dark 8-bit samples", {"--size", "8x4", "u_dark.raw", "u_dark.raw"}, darkReport, darkRd, 0},
  };
  for (const CliCase& c : cases) expectRun(c);
  // Given explicitly, 8-bit is what is meant.
  ToolResult asBytes =
      runTool({"--size", "8x4", "--pix-fmt", "yuv420p", "u_org10.raw", "u_rec10.raw"});
  EXPECT_EQ(asBytes.status, 0);
  // rfind with position 0 matches only at the start, so this also shows that no warning or error
  // comes before the RD line.
  EXPECT_EQ(asBytes.err.rfind("RD\t", 0), 0u) << asBytes.err;
}

TEST_F(Usability, AnEmptyStandardInputOrPipeIsReportedAsEmpty) {
  writeFixture("u_empty", "");
  ToolSetup fromEmptyFile;
  fromEmptyFile.stdinPath = fixtureDir() + "/u_empty";
  ToolResult file = runTool({"u_org10.y4m", "-"}, fromEmptyFile);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "error: standard input: is empty\n");
  EXPECT_EQ(file.status, 1);

  ToolSetup emptyPipe;
  // The script runs the tool as "$0" with its arguments as "$@". true exits without writing, so
  // the tool meets the end of the pipe before any byte.
  emptyPipe.wrapper = {"sh", "-c", "true | \"$0\" \"$@\""};
  ToolResult pipe = runTool({"-", "u_rec10.y4m"}, emptyPipe);
  EXPECT_EQ(pipe.out, "");
  EXPECT_EQ(pipe.err, "error: standard input: is empty\n");
  EXPECT_EQ(pipe.status, 1);

  std::string fifo = fixtureDir() + "/u_fifo";
  // mkfifo fails if the path exists, so a FIFO left by an earlier run has to go first.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ToolSetup fed;
  // Opening a FIFO for writing blocks until a reader opens it, so the writer must run in the
  // background or the tool would never start. It opens and closes the FIFO without writing. exec
  // then puts the tool in the shell's place, so its exit status is the one seen.
  fed.wrapper = {"sh", "-c", ": > u_fifo & exec \"$0\" \"$@\""};
  ToolResult viaFifo = runTool({"u_org10.y4m", "u_fifo"}, fed);
  EXPECT_EQ(viaFifo.out, "");
  EXPECT_EQ(viaFifo.err, "error: u_fifo: is empty\n");
  EXPECT_EQ(viaFifo.status, 1);
}

// 1000 bytes of stream at 25 frames a second: 200 / frames kbit/s.
TEST_F(Usability, TheBitRateIsOverTheFramesTheReconstructionHolds) {
  writeFixture("u_stream.bin", std::string(1000, 's'));
  // Original frames 0 and 2, the ones --stages 1 compares. The reconstruction made from them holds
  // just these two, so its frame 1 is paired with original frame 2.
  Sequence even = org10;
  even.frames = {org10.frames[0], org10.frames[2]};
  Sequence recEven = distort(even, 27);
  writeFixture("u_rec_even.y4m", y4mBytes(recEven));
  // With --stream the RD line carries the bit rate as its first field, so the expected prefix is
  // built from it.
  auto block = [](const Sequence& org, const Sequence& rec, const std::vector<int>& frames,
                  const std::string& rate) {
    return expectedBlock(org, rec, frames, 1023, "RD\t" + rate + "\t");
  };
  // The stream is 8000 bits. Over the 4 frames held, 200 / 4 gives 50; over the 2 compared it
  // would be 100.
  const ExpectedBlock two = block(org10, rec10, range(0, 2), "50.0000");
  // Under --stages 1 two held frames span four frame times, so the rate is again 200 / 4 = 50, and
  // comparing only one of them does not change it.
  const ExpectedBlock evenAll = block(org10, recEven, {0, 2}, "50.0000");
  const ExpectedBlock evenOne = block(org10, recEven, {0}, "50.0000");
  // The warning appears only where --frames leaves held frames out, and it comes before the RD
  // line. The second case compares everything the file holds and so has none.
  const CliCase cases[] = {
      {"--frames stops early",
       {"--frames", "2", "--stream", "u_stream.bin", "u_org10.y4m", "u_rec10.y4m"},
       textOf(two),
       "warning: u_rec10.y4m: holds 4 frames, of which 2 were compared (--frames); the bit rate "
       "of u_stream.bin is over all 4\n" +
           two.rd,
       0},
      {"--stages 1",
       {"--stages", "1", "--stream", "u_stream.bin", "u_org10.y4m", "u_rec_even.y4m"},
       textOf(evenAll),
       evenAll.rd,
       0},
      {"--stages 1 --frames 1",
       {"--stages", "1", "--frames", "1", "--stream", "u_stream.bin", "u_org10.y4m",
        "u_rec_even.y4m"},
       textOf(evenOne),
       "warning: u_rec_even.y4m: holds 2 frames, of which 1 was compared (--frames); the bit rate "
       "of u_stream.bin is over all 2\n" +
           evenOne.rd,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);

  // A reconstruction from a pipe: read to its end, so its writer ends
  // cleanly, and counted for the bit rate. Far more than a pipe buffers.
  Sequence big = makeSequence(formatNamed("yuv420p10le"), 64, 64, 40, 28);
  // A frame takes 64 * 64 * 3 / 2 samples of 2 bytes, 12288 bytes, so the 40 frames come to 491520
  // bytes.
  writeFixture("u_big.y4m", y4mBytes(big));
  // All 40 frames count although one is compared: 200 / 40 = 5 kbit/s.
  const ExpectedBlock first = expectedBlock(big, big, {0}, 1023, "RD\t5.0000\t");
  for (const char* via : {"pipe", "fifo"}) {
    SCOPED_TRACE(via);
    // Removes the status left by the previous pass, which would otherwise pass for this one's.
    unlink((fixtureDir() + "/u_writer_status").c_str());
    ToolSetup fed;
    std::string rec = "-";
    if (std::string(via) == "pipe") {
      // The subshell records how cat ended. Had the tool closed the pipe after the one frame it
      // compares, cat would fail on a later write and the recorded status would not be 0.
      fed.wrapper = {"sh", "-c",
                     "(cat u_big.y4m; echo $? > u_writer_status) | \"$0\" \"$@\"; wait"};
    } else {
      std::string fifo = fixtureDir() + "/u_big_fifo";
      unlink(fifo.c_str());
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      // The writer runs in the background because its open waits for the tool to open the FIFO.
      // The script waits for it before ending, so the status file is complete when the test reads
      // it, and returns the tool's own status, saved before the wait.
      fed.wrapper = {"sh", "-c",
                     "(cat u_big.y4m > u_big_fifo; echo $? > u_writer_status) & \"$0\" \"$@\"; "
                     "s=$?; wait; exit $s"};
      rec = "u_big_fifo";
    }
    ToolResult result =
        runTool({"--frames", "1", "--stream", "u_stream.bin", "u_big.y4m", rec}, fed);
    EXPECT_EQ(result.out, textOf(first));
    // Messages name the input given as "-" in words, not by its argument.
    std::string name = rec == "-" ? "standard input" : rec;
    EXPECT_EQ(result.err, "warning: " + name +
                              ": holds 40 frames, of which 1 was compared (--frames); the bit "
                              "rate of u_stream.bin is over all 40\n" +
                              first.rd);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFixture("u_writer_status"), "0\n");
  }
}

TEST_F(Usability, OneFailingReconstructionDoesNotLoseTheOthers) {
  std::string good = y4mBytes(rec10);
  // Frame 3, the last, loses 5 of its 96 bytes; the header and the frames before it stay whole.
  writeFixture("u_cut.y4m", good.substr(0, good.size() - 5));
  std::string damaged = good;
  // The last FRAME in the file is the marker of frame 3: every second byte of a 10-bit sample
  // plane is at most 3, so the samples cannot spell the word. The replacement has the same length,
  // so nothing but the marker is wrong.
  damaged.replace(damaged.rfind("FRAME"), 5, "FRAMX");
  writeFixture("u_damaged.y4m", damaged);
  const std::string block = report10();
  ToolResult result = runTool({"--json", "u_some.json", "u_org10.y4m", "u_rec10.y4m", "u_missing",
                               "u_cut.y4m", "u_damaged.y4m", "u_rec8.y4m", "u_rec10.raw"});
  const std::string missing = "u_missing: cannot open: No such file or directory";
  const std::string cut = "u_cut.y4m: frame 3 is cut short";
  const std::string bad = "u_damaged.y4m: frame 3 does not start with FRAME (found 'FRAMX')";
  const std::string wrong =
      "u_rec8.y4m: is 8x4 yuv420p, but the original u_org10.y4m is 8x4 "
      "yuv420p10le";
  // Standard output keeps the order of the command line, with the error standing where that file's
  // block would be, so each result can be matched to its argument.
  EXPECT_EQ(result.out, block + "error: " + missing + "\n\nerror: " + cut + "\n\nerror: " + bad +
                            "\n\nerror: " + wrong + "\n\n" + block);
  // In the order found: opening, the layout, then the frames of every file.
  EXPECT_EQ(result.err, "error: " + missing + "\nerror: " + wrong + "\nerror: " + cut +
                            "\nerror: " + bad + "\n" + rd10() + rd10());
  EXPECT_EQ(result.status, 1);
  nlohmann::json json = nlohmann::json::parse(readFixture("u_some.json"));
  const auto& comparisons = json["comparisons"];
  ASSERT_EQ(comparisons.size(), 6u);
  // One entry for each reconstruction in command-line order; nullptr marks those measured in full.
  const char* const errors[] = {nullptr,     missing.c_str(), cut.c_str(),
                                bad.c_str(), wrong.c_str(),   nullptr};
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // A failed comparison keeps its place in the array, but without figures: readers must look at
    // error before they use frames or summary.
    if (errors[k]) {
      EXPECT_EQ(comparisons[k]["error"], errors[k]);
      EXPECT_FALSE(comparisons[k].contains("frames"));
      EXPECT_FALSE(comparisons[k].contains("summary"));
      EXPECT_EQ(comparisons[k]["frames_compared"], 0);
    } else {
      EXPECT_TRUE(comparisons[k]["error"].is_null());
      EXPECT_EQ(comparisons[k]["frames"].size(), 4u);
    }
  }

  // When every reconstruction fails, no report is written.
  writeFixture("u_kept.json", "kept");
  ToolResult none = runTool({"--json", "u_kept.json", "u_org10.y4m", "u_missing", "u_cut.y4m"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "error: " + missing + "\nerror: " + cut + "\n");
  EXPECT_EQ(none.status, 1);
  // Text written beforehand shows that the existing report was neither emptied nor replaced;
  // opening it for writing before the inputs were checked would have lost it.
  EXPECT_EQ(readFixture("u_kept.json"), "kept");

  // An original on standard input cannot be counted first: the damage ends
  // the run where it is reached, as with one reconstruction.
  ToolSetup fromStdin;
  fromStdin.stdinPath = fixtureDir() + "/u_org10.y4m";
  ToolResult unknown = runTool({"-", "u_rec10.y4m", "u_cut.y4m"}, fromStdin);
  EXPECT_EQ(unknown.status, 1);
  // Here the message carries the byte counts, unlike the one above: it comes from reading the
  // frame, of which 91 of 96 bytes are there.
  EXPECT_EQ(unknown.err, "error: u_cut.y4m: frame 3 is cut short (91 of 96 bytes)\n");

  // Damage past the frames --frames compares, or past a shorter
  // reconstruction, is not reached.
  ToolResult limited = runTool({"--frames", "2", "u_org10.y4m", "u_rec10.y4m", "u_cut.y4m"});
  // Two frames are compared, and the cut lies in frame 3.
  EXPECT_EQ(limited.status, 0) << limited.err;
  Sequence three = rec10;
  // Leaves frames 0 to 2, so this file sets the length of the comparison and frame 3 of the cut
  // file is not needed. The cut is then a warning, and the run still ends with 0.
  three.frames.resize(3);
  writeFixture("u_three.y4m", y4mBytes(three));
  ToolResult shorter = runTool({"u_org10.y4m", "u_three.y4m", "u_cut.y4m"});
  EXPECT_EQ(shorter.status, 0) << shorter.err;
  EXPECT_NE(shorter.err.find("warning: u_cut.y4m: frame 3 is cut short; not compared\n"),
            std::string::npos)
      << shorter.err;
}

// A failure found only while measuring: the run starts again without it.
TEST_F(Usability, AReconstructionThatFailsWhileMeasuredIsLeftOut) {
  Sequence bad = rec10;
  // Frame 2, plane 0, sample 5: with rows of 8 samples that is row 0, column 5. The value fits the
  // 2 bytes of a sample and leaves the file size and the markers intact, so only reading the
  // samples can find it.
  bad.frames[2][0][5] = 0xFFFF;
  writeFixture("u_above.y4m", y4mBytes(bad));
  const std::string above =
      "u_above.y4m: frame 2, plane Y: sample 65535 at row 0, column 5 is above 1023, the "
      "largest yuv420p10le sample (is the file damaged?)";
  ToolResult result = runTool({"--json", "u_above.json", "--csv", "u_above.csv", "u_org10.y4m",
                               "u_rec10.y4m", "u_above.y4m", "u_rec10.raw"});
  // Frames 0 and 1 of the bad file are valid and come before the failure, yet none of their lines
  // may appear, and the other two blocks must be there once each.
  EXPECT_EQ(result.out, report10() + "error: " + above + "\n\n" + report10());
  EXPECT_EQ(result.err, "error: " + above + "\n" + rd10() + rd10());
  EXPECT_EQ(result.status, 1);
  nlohmann::json json = nlohmann::json::parse(readFixture("u_above.json"));
  ASSERT_EQ(json["comparisons"].size(), 3u);
  EXPECT_EQ(json["comparisons"][1]["error"], above);
  EXPECT_EQ(json["comparisons"][0]["frames"].size(), 4u);
  EXPECT_EQ(json["comparisons"][2]["frames"].size(), 4u);
  // The CSV holds the rows of the two measured in full, none of the other.
  std::string csv = readFixture("u_above.csv");
  EXPECT_EQ(csv.find("u_above.y4m"), std::string::npos);
  // One heading line and 4 rows for each of the two good files; rows kept from the run that was
  // given up would raise the count.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 8);

  // Alone, or beside one that failed already, it ends the run.
  ToolResult alone = runTool({"u_org10.y4m", "u_missing", "u_above.y4m"});
  // u_missing has dropped out already, so this failure leaves nothing to measure: both errors are
  // printed in the order found, and no block.
  EXPECT_EQ(alone.err,
            "error: u_missing: cannot open: No such file or directory\nerror: " + above + "\n");
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.status, 1);
}

TEST_F(Usability, QuietLeavesOutThePerFrameLines) {
  const ExpectedBlock block = expectedBlock(org10, rec10, range(0, 4), 1023);
  // Without its frame lines a block is an empty line, the RD line and another empty line. Standard
  // error is the same as in a run without --quiet.
  const CliCase cases[] = {
      {"one", {"--quiet", "u_org10.y4m", "u_rec10.y4m"}, "\n" + block.rd + "\n", block.rd, 0},
      {"two",
       {"u_org10.y4m", "u_rec10.y4m", "--quiet", "u_rec10.raw"},
       "\n" + block.rd + "\n\n" + block.rd + "\n",
       block.rd + block.rd,
       0},
      {"given twice",
       {"--quiet", "--quiet", "u_org10.y4m", "u_rec10.y4m"},
       "",
       "error: --quiet is given twice\n" + kTryHelp,
       2},
  };
  for (const CliCase& c : cases) expectRun(c);
  // The other reports keep every frame.
  ToolResult json = runTool({"--quiet", "--json", "u_quiet.json", "u_org10.y4m", "u_rec10.y4m"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(nlohmann::json::parse(readFixture("u_quiet.json"))["comparisons"][0]["frames"].size(),
            4u);
}

// Frames of unrelated content give a Y PSNR near 10 dB; the same frames
// two off give 99.99.
TEST_F(Usability, AReconstructionAFewFramesOffIsNamedWithTheShiftThatMatches) {
  Sequence org = makeSequence(formatNamed("yuv420p"), 16, 8, 12, 31);
  Sequence later = org;
  // Frame k is now original frame k + 2, and 10 frames are left.
  later.frames.erase(later.frames.begin(), later.frames.begin() + 2);
  Sequence earlier = makeSequence(formatNamed("yuv420p"), 16, 8, 2, 32);
  // Two unrelated frames, then original frames 0 to 9: 12 in all, so the lengths agree and no
  // warning about a longer input is due.
  earlier.frames.insert(earlier.frames.end(), org.frames.begin(), org.frames.begin() + 10);
  Sequence unrelated = makeSequence(formatNamed("yuv420p"), 16, 8, 12, 33);
  writeFixture("u_off_org.y4m", y4mBytes(org));
  writeFixture("u_off_later.y4m", y4mBytes(later));
  writeFixture("u_off_earlier.y4m", y4mBytes(earlier));
  writeFixture("u_off_unrelated.y4m", y4mBytes(unrelated));
  const ExpectedBlock laterBlock = expectedBlock(org, later, range(0, 10), 255);
  // Pairs original frames 2 to 11 with frames 0 to 9 of the later file, which are equal to them.
  const ExpectedBlock skipped = expectedBlock(org, later, range(2, 10), 255);
  const ExpectedBlock earlierBlock = expectedBlock(org, earlier, range(0, 12), 255);
  const ExpectedBlock unrelatedBlock = expectedBlock(org, unrelated, range(0, 12), 255);
  const std::string longer =
      "warning: u_off_org.y4m: holds 2 more frames to compare than the shortest input; 10 "
      "frames were compared\n";
  // The hint about a shift is only a warning: the figures stay those of the frames as paired, and
  // the status stays 0. With --skip 2 both files have 10 frames to compare and match, so both
  // warnings go away.
  const CliCase cases[] = {
      {"two frames later",
       {"u_off_org.y4m", "u_off_later.y4m"},
       textOf(laterBlock),
       longer +
           "warning: u_off_later.y4m: its frames match the original's best 2 frames later; is "
           "--skip 2 meant?\n" +
           laterBlock.rd,
       0},
      {"with --skip 2",
       {"--skip", "2", "u_off_org.y4m", "u_off_later.y4m"},
       textOf(skipped),
       skipped.rd,
       0},
      {"two frames earlier",
       {"u_off_org.y4m", "u_off_earlier.y4m"},
       textOf(earlierBlock),
       "warning: u_off_earlier.y4m: its frames match the original's best 2 frames earlier; does "
       "it begin with 2 extra frames?\n" +
           earlierBlock.rd,
       0},
      {"no shift matches",
       {"u_off_org.y4m", "u_off_unrelated.y4m"},
       textOf(unrelatedBlock),
       unrelatedBlock.rd,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);

  // Standard input is not read again: no check.
  ToolSetup fromStdin;
  fromStdin.stdinPath = fixtureDir() + "/u_off_org.y4m";
  ToolResult piped = runTool({"-", "u_off_later.y4m"}, fromStdin);
  EXPECT_EQ(piped.out, textOf(laterBlock));
  // Looks only for the hint, as the warning about the longer original may still be printed.
  EXPECT_EQ(piped.err.find("its frames match"), std::string::npos) << piped.err;

  // The check under --stages 30: the original frames around each compared one.
  ToolResult far = runTool({"--stages", "30", "u_off_org.y4m", "u_off_unrelated.y4m"});
  // At this spacing only original frame 0 lies within the 12 frames, so one pair is compared
  // although both files hold more.
  EXPECT_EQ(far.out, textOf(expectedBlock(org, unrelated, {0}, 255)));
  EXPECT_EQ(far.status, 0);
}

}  // namespace
