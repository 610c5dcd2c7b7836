// The long-option command line end to end: options and their refusals,
// several reconstructions, skip/stages/frames, bit rates, warnings, and the
// refusals of bad inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// Closes the messages that blame the command line, so the hint is written in one place. In the
// tests below such messages go with exit status 2, while a message built by failure() carries no
// hint and goes with status 1.
const std::string kTryHelp = "Try 'yuvpsnr --help'.\n";

// Builds the whole expected standard error of a refused command line: the "error: " line, then the
// hint. The text is compared as a whole, so a changed word in the tool's message has to be changed
// here too.
std::string usage(const std::string& what) { return "error: " + what + "\n" + kTryHelp; }
// Builds the expected line for an input that was accepted on the command line but cannot be used.
// The name comes first, as it was given on the command line, except that "-" appears as "standard
// input".
std::string failure(const std::string& file, const std::string& what) {
  return "error: " + file + ": " + what + "\n";
}

// Original frame numbers a test expects to be compared, in order. range(3, 7) gives 3 to 9, as
// after --skip 3 on ten frames; range(0, 5, 2) gives 0, 2, 4, 6, 8, as with --stages 1. A count of
// 0 gives an empty list.
std::vector<int> range(int first, int count, int step = 1) {
  std::vector<int> frames;
  for (int i = 0; i < count; ++i) frames.push_back(first + i * step);
  return frames;
}

// 8x4 yuv420p frames: 48 bytes. The original has 10 frames; A and B are
// distorted copies of all 10, C of 5 of them and D of every second frame.
class LongCli : public testing::Test {
 protected:
  // Shared by the whole suite and filled once, so a test must not change them: one that needs a
  // shorter or altered sequence takes a copy first. Files a test adds need names other than the
  // ones written in SetUpTestSuite, since later tests read those again.
  static Sequence org, a, b, c, d;
  // googletest calls this once before the first test of the suite. The order matters: the
  // distorted copies are derived from org, and the files are written from the finished sequences,
  // so memory and disk hold the same samples.
  static void SetUpTestSuite() {
    org = makeSequence(formatNamed("yuv420p"), 8, 4, 10, 1);
    a = distort(org, 2);
    b = distort(org, 3);
    c = distort(org, 4);
    // Leaves 5 frames, 240 bytes, so that c is the shortest input wherever it is compared with org
    // and a.
    c.frames.resize(5);
    d = distort(org, 5);
    // Takes original frames 0, 2, 4, 6 and 8 and distorts those, so frame i of d belongs to
    // original frame 2 * i. That is the pairing --stages 1 has to find.
    Sequence even = org;
    even.frames.clear();
    for (int f = 0; f < 10; f += 2) even.frames.push_back(org.frames[f]);
    d = distort(even, 5);
    writeFixture("org", rawBytes(org));
    writeFixture("a", rawBytes(a));
    writeFixture("b", rawBytes(b));
    writeFixture("c", rawBytes(c));
    writeFixture("d", rawBytes(d));
    // Same samples as the raw org, but with a header that gives size, format and a rate of
    // 30000/1001. Tests of a frame rate taken from the file need this one, because raw org has
    // none.
    writeFixture("org.y4m", y4mBytes(org, " F30000:1001"));
    // Stands in for a coded stream: the bit rate depends on the file's length, not its content.
    // The lengths are part of the expected rates below, so changing one means recomputing those.
    writeFixture("s1000", std::string(1000, 'x'));
    writeFixture("s3000", std::string(3000, 'x'));
    // A directory under the name of an input, for the cases that expect "is a directory" both for
    // a video and for a --stream.
    mkdir((fixtureDir() + "/dir").c_str(), 0700);
  }
  // Computes the expected report for rec against org: frame i of rec is paired with original frame
  // frames[i]. The list must not be longer than rec, or the resize below would add empty frames.
  // The prefix is what the RD line starts with, so a label or a bit rate goes there, each followed
  // by its tab.
  static ExpectedBlock block(const Sequence& rec, const std::vector<int>& frames,
                             const std::string& prefix = "RD\t") {
    // Cuts a copy, since the parameter refers to a sequence the other tests share. The 255 below
    // is the peak of 8-bit samples, so this helper does not suit the deeper formats.
    Sequence shortRec = rec;
    shortRec.frames.resize(frames.size());
    return expectedBlock(org, shortRec, frames, 255, prefix);
  }
};
Sequence LongCli::org, LongCli::a, LongCli::b, LongCli::c, LongCli::d;

// Expected texts are computed from the sequences in memory, not stored. Standard output holds the
// blocks one after the other in REC order; standard error holds any warnings first and then one RD
// line per reconstruction.
TEST_F(LongCli, ComparesOneOrSeveralReconstructions) {
  ExpectedBlock ba = block(a, range(0, 10)), bb = block(b, range(0, 10));
  ExpectedBlock ba5 = block(a, range(0, 5)), bc5 = block(c, range(0, 5));
  ExpectedBlock bd = block(d, range(0, 5, 2));
  ExpectedBlock skipped = block(a, range(3, 7));
  // kbit/s of 1000 bytes over 10 frames at 25 fps, and of 3000 bytes.
  ExpectedBlock rated = block(a, range(0, 10), "RD\tQP22\t20.0000\t");
  // The second --stream and --label go with the second REC. Ten frames at 25 fps last 0.4 s, so
  // 1000 bytes are 8000 bits / 0.4 s = 20 kbit/s, and 3000 bytes are 60 kbit/s.
  ExpectedBlock rated2 = block(b, range(0, 10), "RD\tQP37\t60.0000\t");
  // With --skip 3 the original has 7 frames left while a still holds 10, hence "3 more". Frame i
  // of a was made from original frame i but is now paired with i + 3, so the tool also sees the
  // better match 3 frames earlier and suggests 3 - 3 = 0. With --stages 1 the ten original frames
  // give 5, as many as d holds, so no warning is due.
  const CliCase cases[] = {
      {"one reconstruction", {"--size", "8x4", "org", "a"}, textOf(ba), ba.rd, 0},
      {"value after '='", {"--size=8x4", "org", "a"}, textOf(ba), ba.rd, 0},
      {"options after the files",
       {"--frames", "10", "org", "a", "--size", "8x4"},
       textOf(ba),
       ba.rd,
       0},
      {"two, each in its block, in order",
       {"--size", "8x4", "org", "a", "b"},
       textOf(ba) + textOf(bb),
       ba.rd + bb.rd,
       0},
      {"the same file twice",
       {"--size", "8x4", "org", "a", "a"},
       textOf(ba) + textOf(ba),
       ba.rd + ba.rd,
       0},
      {"--frames caps the count, without warnings",
       {"--size", "8x4", "--frames", "5", "org", "a"},
       textOf(ba5),
       ba5.rd,
       0},
      {"--frames past the end changes nothing",
       {"--size", "8x4", "--frames", "50", "org", "a"},
       textOf(ba),
       ba.rd,
       0},
      {"--skip passes over original frames",
       {"--size", "8x4", "--skip", "3", "org", "a"},
       textOf(skipped),
       "warning: a: holds 3 more frames to compare than the shortest input; 7 frames were "
       "compared\nwarning: a: its frames match the original's best 3 frames earlier; is --skip 0 "
       "meant?\n" +
           skipped.rd,
       0},
      {"--stages 1: every second original frame",
       {"--size", "8x4", "--stages", "1", "org", "d"},
       textOf(bd),
       bd.rd,
       0},
      {"streams and labels, one per reconstruction",
       {"--size", "8x4", "--fps", "25", "--stream", "s1000", "--label", "QP22", "--stream", "s3000",
        "--label", "QP37", "org", "a", "b"},
       textOf(rated) + textOf(rated2),
       rated.rd + rated2.rd,
       0},
      {"the shortest input sets the count",
       {"--size", "8x4", "org", "a", "c"},
       textOf(ba5) + textOf(bc5),
       "warning: org: holds 5 more frames to compare than the shortest input; 5 frames were "
       "compared\n"
       "warning: a: holds 5 more frames to compare than the shortest input; 5 frames were "
       "compared\n" +
           ba5.rd + bc5.rd,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// A label may stand without a rate and a rate without a label; the RD line then has just the one
// extra field. The label holds a comma, quotes and a non-ASCII letter, which must come out
// unchanged.
TEST_F(LongCli, LabelWithoutStreamAndRatesFromTheY4mHeader) {
  ExpectedBlock labelled = block(a, range(0, 10), "RD\tanchor, \"q\" é\t");
  // 1000 bytes over 10 frames at 30000/1001 fps.
  ExpectedBlock headerRate = block(a, range(0, 10), "RD\t23.9760\t");
  // At 30 fps ten frames last 1/3 s, so 8000 bits give 24 kbit/s. At the header's 30000/1001 fps
  // they last 0.333667 s, which gives 23.976. The two differ, so the result shows which rate was
  // used.
  ExpectedBlock optionRate = block(a, range(0, 10), "RD\t24.0000\t");
  const CliCase cases[] = {
      {"label alone",
       {"--size", "8x4", "--label", "anchor, \"q\" é", "org", "a"},
       textOf(labelled),
       labelled.rd,
       0},
      {"fps from the Y4M header",
       {"--size", "8x4", "--stream", "s1000", "org.y4m", "a"},
       textOf(headerRate),
       headerRate.rd,
       0},
      {"--fps as a ratio overrides the header",
       {"--size", "8x4", "--fps", "30/1", "--stream", "s1000", "org.y4m", "a"},
       textOf(optionRate),
       optionRate.rd,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);
}

// Wrong values sit just outside the accepted range where there is one: 31 for --stages, 0 for
// --frames, 65536 for a width. The upper bound 4611686018427387903 in the messages is 2^62 - 1.
TEST_F(LongCli, CommandLineErrorsExitWithStatusTwoBeforeOpeningAFile) {
  // "missing" does not exist: a refusal that opened files would say so.
  const struct {
    const char* name;
    // The first case passes a real control byte, which the message must show as the four
    // characters \x01. In the literal the hex escape ends at the g, which is not a hex digit; a
    // following letter from a to f would be taken into it.
    std::vector<std::string> args;
    // The complete text of standard error. A refused value is quoted as given, apart from escaped
    // control characters, so an empty one shows as '' and a leading blank stays visible.
    std::string err;
  } cases[] = {
      {"unknown option with a value, named without it",
       {"--bo\x01gus=3", "missing", "missing"},
       usage("unknown option '--bo\\x01gus'")},
      {"unknown option", {"--bogus", "missing", "missing"}, usage("unknown option '--bogus'")},
      {"abbreviation",
       {"--pix", "gray", "missing", "missing"},
       usage("unknown option '--pix' (did you mean '--pix-fmt'?)")},
      {"short option",
       {"--size", "8x4", "-r", "missing", "missing"},
       usage("unknown option '-r' (options are long: --name)")},
      {"missing value",
       {"--frames", "1", "missing", "missing", "--size"},
       usage("option '--size' needs a value")},
      {"value to a flag",
       {"--help=yes", "missing", "missing"},
       usage("option '--help=yes' takes no value")},
      {"--skip 3x",
       {"--skip", "3x", "missing", "missing"},
       usage("--skip needs a whole number from 0 to 4611686018427387903, not '3x'")},
      {"--skip empty",
       {"--skip", "", "missing", "missing"},
       usage("--skip needs a whole number from 0 to 4611686018427387903, not ''")},
      {"--skip negative",
       {"--skip", "-1", "missing", "missing"},
       usage("--skip needs a whole number from 0 to 4611686018427387903, not '-1'")},
      {"--skip with a blank",
       {"--skip", " 3", "missing", "missing"},
       usage("--skip needs a whole number from 0 to 4611686018427387903, not ' 3'")},
      {"--skip past 64 bits",
       {"--skip", "99999999999999999999", "missing", "missing"},
       usage("--skip needs a whole number from 0 to 4611686018427387903, not "
             "'99999999999999999999'")},
      {"--stages 31",
       {"--stages", "31", "missing", "missing"},
       usage("--stages needs a whole number from 0 to 30, not '31'")},
      {"--frames 0",
       {"--frames", "0", "missing", "missing"},
       usage("--frames needs a whole number from 1 to 4611686018427387903, not '0'")},
      {"--size without x",
       {"--size", "352", "missing", "missing"},
       usage("--size needs WxH with width and height from 1 to 65535, such as 1920x1080, not "
             "'352'")},
      {"--size 0x4",
       {"--size", "0x4", "missing", "missing"},
       usage("--size needs WxH with width and height from 1 to 65535, such as 1920x1080, not "
             "'0x4'")},
      {"--size too large",
       {"--size", "65536x4", "missing", "missing"},
       usage("--size needs WxH with width and height from 1 to 65535, such as 1920x1080, not "
             "'65536x4'")},
      {"--pix-fmt unknown",
       {"--pix-fmt", "yuv411p", "missing", "missing"},
       usage("--pix-fmt 'yuv411p' is not one of gray, gray10le, gray12le, gray16le, yuv420p, "
             "yuv420p10le, yuv420p12le, yuv420p16le, yuv422p, yuv422p10le, yuv422p12le, "
             "yuv422p16le, yuv444p, yuv444p10le, yuv444p12le, yuv444p16le")},
      {"--peak",
       {"--peak", "1023", "missing", "missing"},
       usage("--peak needs max or scaled, not '1023'")},
      {"--fps 0",
       {"--fps", "0", "missing", "missing"},
       usage("--fps needs a positive number or a ratio such as 30000/1001, not '0'")},
      {"--fps x/0",
       {"--fps", "30000/0", "missing", "missing"},
       usage("--fps needs a positive number or a ratio such as 30000/1001, not '30000/0'")},
      {"--fps nan",
       {"--fps", "nan", "missing", "missing"},
       usage("--fps needs a positive number or a ratio such as 30000/1001, not 'nan'")},
      {"--fps 25fps",
       {"--fps", "25fps", "missing", "missing"},
       usage("--fps needs a positive number or a ratio such as 30000/1001, not '25fps'")},
      {"--label with a tab",
       {"--label", "a\tb", "missing", "missing"},
       usage("--label 'a\\tb' holds a tab, newline or carriage return, which would break the RD "
             "line")},
      {"given twice",
       {"--size", "8x4", "--size", "8x4", "missing", "missing"},
       usage("--size is given twice")},
      {"no reconstruction",
       {"--size", "8x4", "missing"},
       usage("a comparison needs ORG and at least one REC")},
      {"--stream count",
       {"--stream", "s1000", "missing", "missing", "missing"},
       usage("--stream is given 1 times for 2 REC files; give it once per REC, in order")},
      {"--label count",
       {"--label", "x", "--label", "y", "missing", "missing"},
       usage("--label is given 2 times for 1 REC files; give it once per REC, in order")},
      {"standard input twice",
       {"--size", "8x4", "-", "-"},
       usage("standard input ('-') can be only one of the inputs")},
  };
  // Output and status are the same for the whole table, so they are checked here and not stored
  // per case. Standard output must stay empty so that a script reading it gets no partial report.
  for (const auto& c : cases) {
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, 2) << c.name;
  }
}

TEST_F(LongCli, HelpAndVersion) {
  ToolResult version = runTool({"--version"});
  // The macro is joined to its neighbours as adjacent string literals, so the build must define it
  // with its quotes.
  EXPECT_EQ(version.out, "yuvpsnr " YUVPSNR_VERSION "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.status, 0);
  ToolResult help = runTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match at the start alone, so this is a test for a prefix: it gives 0
  // when the help begins with the usage line and npos otherwise.
  EXPECT_EQ(help.out.rfind("Usage: yuvpsnr --OPTION... ORG REC [REC...]\n", 0), 0u);
  // The last entry is not an option but the positional form of the command line, which the help
  // has to mention as well.
  for (const char* option :
       {"--size", "--pix-fmt", "--peak", "--skip", "--stages", "--frames", "--stream", "--fps",
        "--label", "--help", "--version", "<w> <h> <org> <rec>"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Help wins over files that are not there, wherever it stands.
  EXPECT_EQ(runTool({"--size", "8x4", "missing", "--help"}).out, help.out);
}

// YUVPSNR_CPU names the highest kernel level: every level gives the same
// bytes, and a word it does not know fails the run, named and escaped.
TEST_F(LongCli, YuvpsnrCpuPicksTheLevelAndRefusesUnknownWords) {
  // Two reconstructions and --ssim, so that the levels are compared on SSIM as well as on PSNR.
  const std::vector<std::string> args = {"--size", "8x4", "--ssim", "org", "a", "b"};
  // The reference the other runs are measured against. ASSERT stops the test if it fails, since
  // runs that agree with a failed one would prove nothing.
  const ToolResult plain = runTool(args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // No level is left out on a machine that lacks it: naming one above what the processor has must
  // still succeed, with the same output.
  for (const char* level : {"c", "avx2", "avx512"}) {
    ToolSetup setup;
    setup.environment = {std::string("YUVPSNR_CPU=") + level};
    ToolResult result = runTool(args, setup);
    EXPECT_EQ(result.out, plain.out) << level;
    EXPECT_EQ(result.err, plain.err) << level;
    EXPECT_EQ(result.status, 0) << level;
  }
  // A second mode of the tool, which compares no video. Its files are plain filler, yet the
  // expected error speaks of the level alone, so the word has to be refused ahead of any complaint
  // about their content.
  const std::vector<std::string> bdRate = {"--bd-rate", "s1000", "s3000"};
  for (const std::vector<std::string>& line : {args, bdRate}) {
    ToolSetup setup;
    setup.environment = {"YUVPSNR_CPU=avx\x7f"};
    ToolResult result = runTool(line, setup);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "error: YUVPSNR_CPU holds an unknown level 'avx\\x7f' (use c, avx2 or avx512)\n");
    // Status 1 and no help hint: a bad environment variable is not treated as a bad command line.
    EXPECT_EQ(result.status, 1);
  }
}

// Both statuses occur here. What the user can put right by adding an option, a missing --size or
// --fps, ends with the hint and status 2; an input that is absent, unusable or at odds with the
// options gives status 1.
TEST_F(LongCli, InputsThatCannotBeComparedExitWithStatusOne) {
  // One byte less than a frame: 8 * 4 luma samples and two 4 * 2 chroma planes make 48.
  writeFixture("short", std::string(47, '\0'));
  // A rate of 0:0 is valid in a Y4M header and means unknown, so the file is read but cannot
  // supply the rate that --stream needs.
  writeFixture("fps.y4m", y4mBytes(org, " F0:0"));
  // The header is good, but the frame line is in lower case. Used where the frame rate is missing
  // too, to pin down which is reported: the missing --fps wins over the damaged file.
  writeFixture("bad_line.y4m", "YUV4MPEG2 W8 H4 F25:1\nframe\n" + std::string(48, '\x10'));
  mkfifo((fixtureDir() + "/fifo").c_str(), 0600);
  // When --pix-fmt or --size is left out, a mismatch message still shows both parts: yuv420p is
  // filled in for the first, as in the 8x6 case, and the header's own 8x4 for the second.
  const CliCase cases[] = {
      {"missing original",
       {"--size", "8x4", "missing", "a"},
       "",
       failure("missing", "cannot open: No such file or directory"),
       1},
      {"missing reconstruction",
       {"--size", "8x4", "org", "missing"},
       "",
       failure("missing", "cannot open: No such file or directory"),
       1},
      {"directory", {"--size", "8x4", "dir", "a"}, "", failure("dir", "is a directory"), 1},
      {"raw without --size",
       {"--frames", "1", "org", "a"},
       "",
       usage("org is raw, so its size must be given: --size WxH"),
       2},
      {"no whole frame",
       {"--size", "8x4", "org", "short"},
       "",
       failure("short", "holds no whole frame to compare (47 bytes of a 48-byte frame)"),
       1},
      {"skip past the end",
       {"--size", "8x4", "--skip", "10", "org", "a"},
       "",
       failure("org", "holds no frame to compare after --skip 10"),
       1},
      {"stream without a frame rate",
       {"--size", "8x4", "--stream", "s1000", "org", "a"},
       "",
       usage("--stream needs --fps: the original org gives no frame rate"),
       2},
      {"stream without a frame rate, a damaged one among several",
       {"--size", "8x4", "--stream", "s1000", "--stream", "s1000", "org", "bad_line.y4m", "a"},
       "",
       usage("--stream needs --fps: the original org gives no frame rate"),
       2},
      {"F0:0 gives no frame rate",
       {"--stream", "s1000", "fps.y4m", "fps.y4m"},
       "",
       usage("--stream needs --fps: the original fps.y4m gives no frame rate"),
       2},
      {"stream is a directory",
       {"--size", "8x4", "--fps", "25", "--stream", "dir", "org", "a"},
       "",
       failure("dir", "is a directory"),
       1},
      {"missing stream",
       {"--size", "8x4", "--fps", "25", "--stream", "none", "org", "a"},
       "",
       failure("none", "cannot open: No such file or directory"),
       1},
      {"Y4M size against --size",
       {"--size", "8x6", "org.y4m", "a"},
       "",
       failure("org.y4m",
               "its Y4M header says 8x4 yuv420p, but --size and --pix-fmt say 8x6 yuv420p"),
       1},
      {"Y4M format against --pix-fmt",
       {"--pix-fmt", "yuv444p", "org.y4m", "org.y4m"},
       "",
       failure("org.y4m",
               "its Y4M header says 8x4 yuv420p, but --size and --pix-fmt say 8x4 yuv444p"),
       1},
  };
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(LongCli, AnEmptyStreamIsReportedAsEmpty) {
  ToolSetup piped;
  // sh -c takes the word after the script as $0 and the rest as $@, so the script starts the tool
  // with its arguments and only adds a pipe in front. printf '' writes nothing, so the tool meets
  // the end of its input at once.
  piped.wrapper = {"sh", "-c", "printf '' | \"$0\" \"$@\""};
  ToolResult result = runTool({"--size", "8x4", "org", "-"}, piped);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, failure("standard input", "is empty"));
  EXPECT_EQ(result.status, 1);
}

// Each damaged file is built from good parts with one fault, so the message can be tied to that
// fault. The size comes from the headers, as no --size is given.
TEST_F(LongCli, DamagedY4mFilesAreRefusedNamingTheFault) {
  std::string frames = y4mBytes(org);
  // What follows the header line, starting at the first FRAME line, so a case can put its own
  // header in front.
  std::string body = frames.substr(frames.find('\n') + 1);
  // A frame in body is "FRAME\n" and 48 bytes, 54 in all. substr(0, 54) therefore ends exactly
  // where frame 1 should begin, and 54 + 6 + 20 keeps its FRAME line and 20 of its samples, which
  // is the "20 of 48 bytes" of the last case. substr(6) drops the first FRAME line so that another
  // can replace it.
  const struct {
    const char* name;
    std::string bytes;
    std::string what;
  } cases[] = {
      {"no end of header", "YUV4MPEG2 W8 H4", "Y4M header: the file ends inside it"},
      {"header past 4096 bytes", "YUV4MPEG2 W8 H4 X" + std::string(5000, 'x') + "\n",
       "Y4M header: no end of line in its first 4096 bytes"},
      {"no width", "YUV4MPEG2 H4 C420\n" + body, "Y4M header: no width (W tag)"},
      {"no height", "YUV4MPEG2 W8 C420\n" + body, "Y4M header: no height (H tag)"},
      {"bad width", "YUV4MPEG2 W8a H4\n" + body,
       "Y4M header: width 'W8a' is not a whole number from 1 to 65535"},
      {"zero height", "YUV4MPEG2 W8 H0\n" + body,
       "Y4M header: height 'H0' is not a whole number from 1 to 65535"},
      {"bad rate", "YUV4MPEG2 W8 H4 F25\n" + body,
       "Y4M header: frame rate 'F25' is not of the form Fnum:den"},
      {"unknown colour space", "YUV4MPEG2 W8 H4 C411\n" + body,
       "Y4M header: colour space 'C411' is not one this tool reads (C420jpeg, C422, C444, "
       "Cmono, C420p10, C444p16, Cmono12, ...)"},
      {"frame without FRAME", "YUV4MPEG2 W8 H4\nFRAMX\n" + body.substr(6),
       "frame 0 does not start with FRAME (found 'FRAMX')"},
      {"second frame garbled", "YUV4MPEG2 W8 H4\n" + body.substr(0, 54) + "xRAME\n",
       "frame 1 does not start with FRAME (found 'xRAME')"},
      {"cut inside FRAME", "YUV4MPEG2 W8 H4\n" + body.substr(0, 54) + "FRA",
       "frame 1 is cut short inside its FRAME line"},
      {"cut inside the samples", "YUV4MPEG2 W8 H4\n" + body.substr(0, 54 + 6 + 20),
       "frame 1 is cut short (20 of 48 bytes)"},
  };
  for (const auto& c : cases) {
    // The same name is overwritten for every case, so both runs below must come before the next
    // write.
    writeFixture("bad.y4m", c.bytes);
    // Faults lie in the header, frame 0 or frame 1, well inside the 5 frames asked for, so the cap
    // cannot hide them.
    ToolResult asOriginal = runTool({"--frames", "5", "bad.y4m", "org.y4m"});
    EXPECT_EQ(asOriginal.err, failure("bad.y4m", c.what)) << c.name;
    EXPECT_EQ(asOriginal.status, 1) << c.name;
    // The same file in the other place must give the same words: a fault is described by the file,
    // not by its role.
    ToolResult asReconstruction = runTool({"--frames", "5", "org.y4m", "bad.y4m"});
    EXPECT_EQ(asReconstruction.err, failure("bad.y4m", c.what)) << c.name;
    EXPECT_EQ(asReconstruction.status, 1) << c.name;
  }
}

// Both headers are valid on their own; it is the comparison that is refused. The message names the
// reconstruction and gives both descriptions, so the user can tell which file is the odd one.
TEST_F(LongCli, InputsOfDifferentFormatsAreRefusedWithBothDescriptions) {
  Sequence ten = makeSequence(formatNamed("yuv420p10le"), 8, 4, 2, 9);
  writeFixture("ten.y4m", y4mBytes(ten));
  Sequence wide = makeSequence(formatNamed("yuv420p"), 10, 4, 2, 9);
  writeFixture("wide.y4m", y4mBytes(wide));
  // With a single REC a mismatch leaves standard output empty. With several, the refused one gets
  // its error in its own block, and again on standard error, so the blocks still line up with the
  // arguments. The run ends with status 1 although one was measured. The 99.9900 values are the
  // result for identical pictures, org.y4m against itself.
  const CliCase cases[] = {
      {"bit depth",
       {"--frames", "1", "org.y4m", "ten.y4m"},
       "",
       failure("ten.y4m", "is 8x4 yuv420p10le, but the original org.y4m is 8x4 yuv420p"),
       1},
      // One of several is reported in its place; the others are measured.
      {"size, second reconstruction",
       {"--frames", "1", "org.y4m", "org.y4m", "wide.y4m"},
       "0\t99.9900\t99.9900\t99.9900\n\nRD\t99.9900\t99.9900\t99.9900\n\nerror: wide.y4m: is "
       "10x4 yuv420p, but the original org.y4m is 8x4 yuv420p\n\n",
       failure("wide.y4m", "is 10x4 yuv420p, but the original org.y4m is 8x4 yuv420p") +
           "RD\t99.9900\t99.9900\t99.9900\n",
       1},
      {"raw options against a Y4M reconstruction",
       {"--size", "8x4", "--pix-fmt", "yuv420p10le", "org", "org.y4m"},
       "",
       failure("org.y4m",
               "its Y4M header says 8x4 yuv420p, but --size and --pix-fmt say 8x4 yuv420p10le"),
       1},
  };
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(LongCli, SamplesAboveTheFormatsMaximumAreRefused) {
  Sequence ten = makeSequence(formatNamed("yuv420p10le"), 8, 4, 3, 9);
  writeFixture("ten", rawBytes(ten));
  // Differs from ten in a single sample, so frames 0 and 1 stay identical in both files and give
  // the same rows whichever file is the original.
  Sequence bad = ten;
  bad.frames[2][1][5] = 1024;  // U of frame 2, row 1, column 1 (4-wide chroma)
  writeFixture("ten_bad", rawBytes(bad));
  // The report for an undamaged run of ten against itself, from which the next line keeps the
  // beginning.
  std::string lines = textOf(expectedBlock(ten, ten, range(0, 3), 1023));
  // Cuts before the row of frame 2, leaving rows 0 and 1: frames ahead of the fault are printed,
  // the summary is not. The search relies on no earlier field ending in 2, which holds because
  // identical frames give 99.9900 throughout.
  lines = lines.substr(0, lines.find("2\t"));
  // 1024 is one above the 10-bit maximum of 1023. In a 4-wide plane index 5 is row 1, column 1,
  // both counted from 0.
  const std::string what =
      "frame 2, plane U: sample 1024 at row 1, column 1 is above 1023, the largest yuv420p10le "
      "sample (is --pix-fmt right?)";
  const CliCase cases[] = {
      {"in the reconstruction",
       {"--size", "8x4", "--pix-fmt", "yuv420p10le", "ten", "ten_bad"},
       lines,
       failure("ten_bad", what),
       1},
      {"in the original",
       {"--size", "8x4", "--pix-fmt", "yuv420p10le", "ten_bad", "ten"},
       lines,
       failure("ten_bad", what),
       1},
  };
  for (const CliCase& c : cases) expectRun(c);
  // A file with its own header names damage rather than the option.
  writeFixture("ten_bad.y4m", y4mBytes(bad));
  // The bad file is both original and reconstruction here, and the expected text still holds a
  // single error line.
  ToolResult y4m = runTool({"--frames", "3", "ten_bad.y4m", "ten_bad.y4m"});
  EXPECT_EQ(y4m.err,
            failure("ten_bad.y4m", what.substr(0, what.find(" (is")) + " (is the file damaged?)"));
  EXPECT_EQ(y4m.status, 1);
  // Read as 16-bit samples the same bytes are in range.
  ToolResult wide = runTool({"--size", "8x4", "--pix-fmt", "yuv420p16le", "ten", "ten_bad"});
  EXPECT_EQ(wide.status, 0);
}

TEST_F(LongCli, PeakFollowsTheBitDepthAndScaledPeakIsAnOption) {
  // Covers 10, 12 and 16 bits, with a different chroma layout for each. The 5x3 size is odd, so
  // halved chroma does not divide evenly.
  for (const char* name : {"gray10le", "yuv444p12le", "yuv422p16le"}) {
    const FormatInfo& format = formatNamed(name);
    Sequence o = makeSequence(format, 5, 3, 2, 21);
    Sequence r = distort(o, 22);
    writeFixture("peak_o", rawBytes(o));
    writeFixture("peak_r", rawBytes(r));
    for (bool scaled : {false, true}) {
      // The default peak is the largest sample, 1023 for 10 bits; the scaled one is 255 shifted
      // up, 255 * 4 = 1020. For 12 bits they are 4095 and 4080, for 16 bits 65535 and 65280. The
      // gap is small but shows in the four decimals of the report.
      double peak = scaled ? 255u << (format.bits - 8) : (1u << format.bits) - 1;
      ExpectedBlock expected = expectedBlock(o, r, range(0, 2), peak);
      std::vector<std::string> args = {"--size", "5x3", "--pix-fmt", name, "peak_o", "peak_r"};
      // The default run passes no --peak at all, which checks that max is what the tool assumes.
      if (scaled) args.insert(args.begin(), {"--peak", "scaled"});
      expectRun({name, args, textOf(expected), expected.rd, 0});
    }
  }
}

TEST_F(LongCli, WarningsSayWhatWasNotCompared) {
  std::string raw = rawBytes(org);
  // 500 bytes: ten whole frames and 20 bytes of an eleventh. The part frame must be mentioned but
  // must not change the ten that are compared.
  writeFixture("org+part", raw + std::string(20, '\0'));
  // The first 7 frames of a as raw bytes, 336 in all; a7.y4m below holds the same frames, so both
  // must lead to the same report.
  writeFixture("a7", rawBytes(a).substr(0, 7 * 48));
  ExpectedBlock a7 = block(a, range(0, 7));
  ExpectedBlock ba = block(a, range(0, 10));
  Sequence a7seq = a;
  a7seq.frames.resize(7);
  writeFixture("a7.y4m", y4mBytes(a7seq));
  // When a file is both too long and cut inside a frame, the two remarks share one warning line,
  // joined by a semicolon. Warnings follow the order of the inputs, original first, and come
  // before the RD lines.
  const CliCase cases[] = {
      {"original ends inside a frame",
       {"--size", "8x4", "org+part", "a"},
       textOf(ba),
       "warning: org+part: ends inside a frame (20 of 48 bytes); the part frame is not "
       "compared\n" +
           ba.rd,
       0},
      {"original longer and ending inside a frame",
       {"--size", "8x4", "org+part", "a7"},
       textOf(a7),
       "warning: org+part: holds 3 more frames to compare than the shortest input; 7 frames "
       "were compared; ends inside a frame (20 of 48 bytes); the part frame is not compared\n" +
           a7.rd,
       0},
      {"a Y4M reconstruction is counted frame by frame",
       {"--size", "8x4", "org", "a7.y4m", "a"},
       textOf(a7) + textOf(block(a, range(0, 7))),
       "warning: org: holds 3 more frames to compare than the shortest input; 7 frames were "
       "compared\n"
       "warning: a: holds 3 more frames to compare than the shortest input; 7 frames were "
       "compared\n" +
           a7.rd + a7.rd,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);

  // A longer Y4M original counted through its FRAME lines.
  ToolResult y4m = runTool({"--size", "8x4", "org.y4m", "a7"});
  EXPECT_EQ(y4m.err,
            "warning: org.y4m: holds 3 more frames to compare than the shortest input; 7 frames "
            "were compared\n" +
                a7.rd);
  // A pipe that holds more is read to its end and counted like a file.
  ToolSetup piped;
  // The shell reads a by its bare name, so it has to run in the fixture directory, as the tool
  // does with its own file arguments.
  piped.wrapper = {"sh", "-c", "cat a | \"$0\" \"$@\""};
  ToolResult stream = runTool({"--size", "8x4", "a7", "-"}, piped);
  EXPECT_EQ(stream.status, 0);
  // Keeps the first line with its newline, which is the warning; the RD line after it is not
  // checked here. Without any newline, npos + 1 wraps to 0 and the empty result fails the
  // comparison.
  EXPECT_EQ(stream.err.substr(0, stream.err.find('\n') + 1),
            "warning: standard input: holds 3 more frames to compare than the shortest input; 7 "
            "frames were compared\n");
}

}  // namespace
