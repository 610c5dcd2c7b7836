// yuvpsnr --bd-rate end to end: RD lines and JSON reports in, the table, the
// JSON report and the SVG plot out; every refusal with its message and
// status, and what is left on disk. Expected figures were computed outside
// this project with SciPy 1.10.1 and NumPy 1.24.2 from the same four-decimal
// points (tests/tools/bdrate_crosscheck.py does the same).
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "svg_check.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// Runs the yuvpsnr program on small fixture files and compares its standard output, standard error
// and exit status with exact expected text, then looks at the reports left on disk. Tables of
// points are turned into captured output and JSON reports by the helpers, written once before the
// first test, and named on the command lines relative to the fixture directory. Most checks go
// through tables of CliCase passed to expectRun; runs that need a pipe, a full device or a look at
// a picture call runTool directly. Tests add files of their own to the same directory, so the
// shared fixtures must keep their contents.
const std::string kTryHelp = "Try 'yuvpsnr --help'.\n";
// Text of a refused command line: the message, then the hint at the help. The cases that expect it
// expect status 2 as well.
std::string usage(const std::string& what) { return "error: " + what + "\n" + kTryHelp; }
// Text of a refusal that concerns a file or a report path: the name as given on the command line
// comes first, and there is no help hint. It goes with status 1.
std::string failure(const std::string& file, const std::string& what) {
  return "error: " + file + ": " + what + "\n";
}

// The figures stay text so that the same digits, trailing zeros included ("45.1210"), reach the RD
// lines and the JSON reports without a round trip through double. They are pasted into JSON
// unquoted, so each must also be a valid JSON number.
struct Point {
  const char* label;
  const char* rate;
  const char* y;
  const char* u;
  const char* v;
};

// The luma of JCTVC-E137's first example; chroma made up, rising too.
const std::vector<Point> kAnchor = {
    {"QP22", "108048.8736", "43.6471", "45.1210", "46.0102"},
    {"QP27", "61279.9760", "40.3953", "43.0156", "44.2025"},
    {"QP32", "33905.6656", "37.2470", "41.2188", "42.4109"},
    {"QP37", "18883.6928", "34.2911", "39.5012", "40.8830"},
};
// Y and V lie above the anchor's at each point and U lies below, at nearly the same rates. The U
// row therefore has the opposite sign to the others, so a mix-up of planes, or of anchor and test,
// shows in the table.
const std::vector<Point> kTest = {
    {"QP22", "108061.2784", "43.6768", "45.0500", "46.1000"},
    {"QP27", "61299.9936", "40.4232", "42.9809", "44.2500"},
    {"QP32", "33928.7472", "37.2761", "41.1502", "42.4900"},
    {"QP37", "18910.9120", "34.3147", "39.4001", "40.9302"},
};
// The anchor at 1.8 times the rate and 0.3 dB higher: the rates overlap in
// 66.3% of either curve's log range.
const std::vector<Point> kPartial = {
    {"QP22", "194487.9725", "43.9471", "45.4210", "46.3102"},
    {"QP27", "110303.9568", "40.6953", "43.3156", "44.5025"},
    {"QP32", "61030.1981", "37.5470", "41.5188", "42.7109"},
    {"QP37", "33990.6470", "34.5911", "39.8012", "41.1830"},
};

// SciPy: PchipInterpolator.integrate, and polyfit/polyint for the cubic.
const std::string kPchipTable =
    "\tBD-rate\tBD-PSNR\nY\t-0.4652%\t0.0251\nU\t1.9073%\t-0.0621\nV\t-2.0926%\t0.0630\n"
    "YUV\t-0.3923%\t0.0189\n";
// Y BD-PSNR rounds to 0.0251 with either method; the rate column is what tells them apart
// (-0.4644% here, -0.4652% with pchip), so a method option that had no effect would fail the cubic
// cases.
const std::string kCubicTable =
    "\tBD-rate\tBD-PSNR\nY\t-0.4644%\t0.0251\nU\t1.8766%\t-0.0622\nV\t-2.0660%\t0.0632\n"
    "YUV\t-0.3908%\t0.0189\n";
// The test spends 1.8 times the rate, yet the Y row says 70.2%, not 80%: its extra 0.3 dB makes up
// for part of the cost.
const std::string kPartialTable =
    "\tBD-rate\tBD-PSNR\nY\t70.2069%\t-2.8412\nU\t63.9480%\t-1.5497\nV\t62.5816%\t-1.4460\n"
    "YUV\t69.0763%\t-2.5054\n";

// Without the label its tab goes too, which leaves four fields after RD instead of five; an empty
// label field would be a different line.
std::string rdLine(const Point& p, bool label = true) {
  return std::string("RD\t") + (label ? std::string(p.label) + "\t" : "") + p.rate + "\t" + p.y +
         "\t" + p.u + "\t" + p.v + "\n";
}

// What a comparison of several reconstructions prints on standard output:
// frame lines, a blank line, the RD line, a blank line, for each.
std::string capturedStdout(const std::vector<Point>& points) {
  std::string text;
  for (const Point& p : points) {
    for (int f = 0; f < 3; ++f) {
      text += std::to_string(f) + "\t" + p.y + "\t" + p.u + "\t" + p.v + "\n";
    }
    text += "\n" + rdLine(p) + "\n";
  }
  return text;
}

// A JSON report of a comparison with a stream per reconstruction.
std::string jsonReport(const std::vector<Point>& points) {
  std::string comparisons;
  for (const Point& p : points) {
    // The yuv figure is 40 at every point, although the tables expected from these reports have
    // the same YUV row as those from RD lines. The row can come out right only if it is worked out
    // from y, u and v; taking the 40 would give a flat curve.
    std::string mean =
        std::string("{\"y\": ") + p.y + ", \"u\": " + p.u + ", \"v\": " + p.v + ", \"yuv\": 40}";
    // The comma goes before each comparison but the first, for which the text is still empty. The
    // one set of means also serves as global, min and max.
    comparisons += std::string(comparisons.empty() ? "" : ",\n") + "  {\"path\": \"" + p.label +
                   ".yuv\", \"label\": \"" + p.label +
                   "\", \"frames_compared\": 3,\n"
                   "   \"stream\": {\"path\": \"" +
                   p.label + ".264\", \"bytes\": 1234, \"fps\": 30, \"bitrate_kbps\": " + p.rate +
                   "},\n"
                   "   \"frames\": [{\"frame\": 0, \"original_frame\": 0, \"sse\": {\"y\": 1, "
                   "\"u\": 0, \"v\": 0}, \"psnr\": " +
                   mean + "}],\n   \"summary\": {\"psnr\": {\"mean\": " + mean +
                   ", \"global\": " + mean + ", \"min\": " + mean + ", \"max\": " + mean + "}}}";
  }
  return "{\"tool\": \"yuvpsnr\", \"version\": \"1.1.0\",\n"
         " \"original\": {\"path\": \"org.y4m\", \"pix_fmt\": \"yuv420p\", \"width\": 352, "
         "\"height\": 288, \"frames\": 3},\n"
         " \"peak\": 255, \"skip\": 0, \"stages\": 0,\n \"comparisons\": [\n" +
         comparisons + "]}\n";
}

// Binary mode keeps the bytes as they are, since reports are compared with standard output byte
// for byte. A file that cannot be opened gives an empty string, not a failure of its own.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists hidden entries and subdirectories too, so a temporary file left beside a report is
// noticed. The set makes the result independent of the order readdir returns. A directory that
// cannot be opened looks like an empty one.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

// The inputs are written once for the whole suite, not before each test. A test that changed
// anchor.txt or test.txt would alter what the later ones read; files needed by a single test are
// written in that test.
class BdRateCli : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeFixture("anchor.txt", capturedStdout(kAnchor));
    // Standard error of a run: RD lines without labels, CRLF line ends.
    std::string err = "warning: org.yuv: holds 2 more frames\r\n";
    // Puts the carriage return before the final newline: "...\t40.9302\n" becomes
    // "...\t40.9302\r\n". Unless the reader drops it, the V field is no longer a plain number. The
    // warning line ahead of the points has to be skipped as well.
    for (const Point& p : kTest) err += rdLine(p, false).insert(rdLine(p, false).size() - 1, "\r");
    writeFixture("test.txt", err);
    // Both streams into one file: every RD line twice.
    std::string both;
    // Eight RD lines, but only four different points. Exact repeats must count once, because two
    // different points at one rate are refused (same.txt in the test of bad inputs).
    for (const Point& p : kAnchor) both += rdLine(p) + "\n" + rdLine(p);
    writeFixture("both.txt", both);
    writeFixture("partial.txt", capturedStdout(kPartial));
    writeFixture("anchor.json", jsonReport(kAnchor));
    writeFixture("test.json", jsonReport(kTest));
    // Stands in for an input that exists but is not a file.
    mkdir((fixtureDir() + "/dir").c_str(), 0700);
  }
};

// Whatever form the same points arrive in, labelled or not, repeated, as text or as JSON, the
// table must be the same to the last digit, and standard error must stay empty unless a warning is
// due.
TEST_F(BdRateCli, TablesFromRdLinesAndJsonReportsAlike) {
  // The shared range runs from the higher of the two lowest rates to the lower of the two highest.
  // Its share of the test's range is ln(108048.8736 / 33990.647) / ln(194487.9725 / 33990.647) =
  // 1.1565 / 1.7443, or 66.3%. It is a warning only: the table is still printed and the status is
  // 0.
  const std::string partialWarning =
      "warning: the curves share only 66.3% of the log bit-rate range of the test partial.txt "
      "(33990.647 to 194487.9725 kbit/s; shared 33990.647 to 108048.8736 kbit/s): BD-PSNR is "
      "averaged over the shared part alone\n";
  const CliCase cases[] = {
      {"RD lines", {"--bd-rate", "anchor.txt", "test.txt"}, kPchipTable, "", 0},
      {"pchip named",
       {"--bd-rate", "--bd-method", "pchip", "anchor.txt", "test.txt"},
       kPchipTable,
       "",
       0},
      {"cubic", {"--bd-rate", "--bd-method=cubic", "anchor.txt", "test.txt"}, kCubicTable, "", 0},
      {"JSON reports", {"--bd-rate", "anchor.json", "test.json"}, kPchipTable, "", 0},
      {"JSON reports, cubic",
       {"--bd-method", "cubic", "--bd-rate", "anchor.json", "test.json"},
       kCubicTable,
       "",
       0},
      {"JSON and RD lines", {"--bd-rate", "anchor.json", "test.txt"}, kPchipTable, "", 0},
      {"both streams in one file", {"--bd-rate", "both.txt", "test.json"}, kPchipTable, "", 0},
      {"options after the files",
       {"--bd-method", "cubic", "anchor.txt", "test.txt", "--bd-rate"},
       kCubicTable,
       "",
       0},
      {"-- before the files", {"--bd-rate", "--", "anchor.txt", "test.txt"}, kPchipTable, "", 0},
      {"identity",
       {"--bd-rate", "anchor.txt", "anchor.json"},
       "\tBD-rate\tBD-PSNR\nY\t0.0000%\t0.0000\nU\t0.0000%\t0.0000\nV\t0.0000%\t0.0000\n"
       "YUV\t0.0000%\t0.0000\n",
       "",
       0},
      {"small overlap warned",
       {"--bd-rate", "anchor.txt", "partial.txt"},
       kPartialTable,
       partialWarning,
       0},
  };
  for (const CliCase& c : cases) expectRun(c);

  // Standard input needs a ToolSetup, so this run stands outside the table. A pipe has no file
  // name, so JSON has to be told from RD lines by the content alone.
  ToolSetup fromStdin;
  fromStdin.stdinPath = fixtureDir() + "/anchor.json";
  ToolResult piped = runTool({"--bd-rate", "-", "test.txt"}, fromStdin);
  EXPECT_EQ(piped.out, kPchipTable);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
}

// The tool's own RD lines and JSON reports, fed back: reconstructions 1 to 4 grey levels off a
// flat original, and streams of 1000 to 4000 bytes for the anchor, 900 to
// 3600 for the test (10 frames at 25 fps: 20 to 80 and 18 to 72 kbit/s).
// Equal PSNR at 0.9 times the rate is -10% in every plane.
TEST_F(BdRateCli, ReadsTheRdLinesOfItsOwnComparisons) {
  // An 8x4 frame in 4:2:0 takes 32 + 8 + 8 = 48 bytes, so 480 bytes are 10 frames, with each
  // sample at 128.
  writeFixture("flat", std::string(480, '\x80'));
  std::vector<std::string> anchorArgs = {"--size", "8x4", "--fps", "25"};
  std::vector<std::string> testArgs = anchorArgs;
  for (int k = 1; k <= 4; ++k) {
    // Quality has to rise with k as the stream size does. k = 1 gives samples of 124, an error of
    // 4 and 20 log10(255 / 4) = 36.0896 dB; k = 4 gives 127, an error of 1 and 48.1308 dB.
    writeFixture("rec" + std::to_string(k), std::string(480, static_cast<char>(128 - (5 - k))));
    // Ten frames at 25 fps last 0.4 s, so 1000 bytes are 8000 bits / 0.4 s = 20 kbit/s, and the
    // 900 bytes of the test's stream are 18 kbit/s.
    writeFixture("sa" + std::to_string(k), std::string(1000 * k, 'x'));
    writeFixture("st" + std::to_string(k), std::string(900 * k, 'x'));
    // Labels run from QP37 for k = 1 down to QP22 for k = 4. Only the anchor gets them, so the
    // tool's RD lines are read back both with a label and without.
    anchorArgs.insert(anchorArgs.end(), {"--stream", "sa" + std::to_string(k), "--label",
                                         "QP" + std::to_string(42 - 5 * k)});
    testArgs.insert(testArgs.end(), {"--stream", "st" + std::to_string(k)});
  }
  anchorArgs.insert(anchorArgs.end(), {"--json", "own_anchor.json"});
  testArgs.insert(testArgs.end(), {"--json", "own_test.json"});
  // The original comes first, then the reconstructions in the order in which their --stream
  // options were added, so that stream k belongs to rec k.
  for (auto* args : {&anchorArgs, &testArgs}) {
    args->push_back("flat");
    for (int k = 1; k <= 4; ++k) args->push_back("rec" + std::to_string(k));
  }
  ToolResult anchorRun = runTool(anchorArgs), testRun = runTool(testArgs);
  ASSERT_EQ(anchorRun.status, 0) << anchorRun.err;
  ASSERT_EQ(testRun.status, 0) << testRun.err;
  // One run's standard output and the other's standard error are kept, so the comparison succeeds
  // only if the tool writes its RD lines to both.
  writeFixture("own_anchor.txt", anchorRun.out);  // standard output
  writeFixture("own_test.txt", testRun.err);      // standard error
  // SciPy on RD 20/40/60/80 against 18/36/54/72 kbit/s at 36.0896, 38.5884,
  // 42.1102 and 48.1308 dB: BD-PSNR 0.87685 (pchip), 0.84829 (cubic).
  const std::string pchip =
      "\tBD-rate\tBD-PSNR\nY\t-10.0000%\t0.8769\nU\t-10.0000%\t0.8769\n"
      "V\t-10.0000%\t0.8769\nYUV\t-10.0000%\t0.8769\n";
  // A constant factor of 0.9 in rate is a constant distance between the log-rate curves, so
  // BD-rate is 0.9 - 1 = -10% whichever way the points are joined. BD-PSNR averages over rate and
  // depends on the shape between the points, hence 0.8483 here against 0.8769.
  const std::string cubic =
      "\tBD-rate\tBD-PSNR\nY\t-10.0000%\t0.8483\nU\t-10.0000%\t0.8483\n"
      "V\t-10.0000%\t0.8483\nYUV\t-10.0000%\t0.8483\n";
  expectRun({"own RD lines", {"--bd-rate", "own_anchor.txt", "own_test.txt"}, pchip, "", 0});
  // Its JSON reports of the same runs: unrounded PSNR, the same table.
  expectRun({"own JSON reports", {"--bd-rate", "own_anchor.json", "own_test.json"}, pchip, "", 0});
  expectRun({"own JSON reports, cubic",
             {"--bd-rate", "--bd-method", "cubic", "own_anchor.json", "own_test.json"},
             cubic,
             "",
             0});
  expectRun({"own RD lines, cubic",
             {"--bd-rate", "--bd-method", "cubic", "own_anchor.txt", "own_test.txt"},
             cubic,
             "",
             0});
}

TEST_F(BdRateCli, CommandLineErrorsExitWithStatusTwo) {
  // Messages quote names as typed, but the check of a report against an input cannot compare
  // spelling alone: './anchor.txt' must be recognised as anchor.txt. When editing the
  // control-character case, mind that a C++ hex escape takes in every hex digit after it: "\x01o"
  // ends at the o, while "\x01a" would be a single character.
  const CliCase cases[] = {
      {"one file",
       {"--bd-rate", "anchor.txt"},
       "",
       usage("--bd-rate compares ANCHOR with one TEST or more; 1 file was given"),
       2},
      {"no file",
       {"--bd-rate"},
       "",
       usage("--bd-rate compares ANCHOR with one TEST or more; no file was given"),
       2},
      {"unknown method",
       {"--bd-rate", "--bd-method", "linear", "anchor.txt", "test.txt"},
       "",
       usage("--bd-method needs pchip or cubic, not 'linear'"),
       2},
      {"method twice",
       {"--bd-rate", "--bd-method", "pchip", "--bd-method=cubic", "anchor.txt", "test.txt"},
       "",
       usage("--bd-method is given twice"),
       2},
      {"--bd-rate twice",
       {"--bd-rate", "--bd-rate", "anchor.txt", "test.txt"},
       "",
       usage("--bd-rate is given twice"),
       2},
      {"a comparison option",
       {"--bd-rate", "--size=8x4", "anchor.txt", "test.txt"},
       "",
       usage("unknown option '--size' (the options of --bd-rate are --bd-method, --bd-psnr, "
             "--bd-metric, --bd-names, --json, --plot and --plot-metric)"),
       2},
      {"abbreviation",
       {"--bd-rate", "--bd-meth", "cubic", "anchor.txt", "test.txt"},
       "",
       usage("unknown option '--bd-meth' (did you mean '--bd-method'?)"),
       2},
      {"value for --bd-rate",
       {"--bd-rate=yes", "anchor.txt", "test.txt"},
       "",
       usage("option '--bd-rate=yes' takes no value"),
       2},
      {"missing value",
       {"--bd-rate", "anchor.txt", "test.txt", "--json"},
       "",
       usage("option '--json' needs a value"),
       2},
      {"control characters in an unknown option are escaped, as on the comparison line",
       {"--bd-rate", "--fo\x01o=1", "anchor.txt", "test.txt"},
       "",
       usage("unknown option '--fo\\x01o' (the options of --bd-rate are --bd-method, "
             "--bd-psnr, --bd-metric, --bd-names, --json, --plot and --plot-metric)"),
       2},
      {"short option",
       {"--bd-rate", "-j", "anchor.txt", "test.txt"},
       "",
       usage("unknown option '-j' (options are long: --name)"),
       2},
      {"standard input twice",
       {"--bd-rate", "-", "-"},
       "",
       usage("standard input ('-') can be only one of ANCHOR and the TESTs"),
       2},
      {"standard output twice",
       {"--bd-rate", "--json", "-", "--plot", "-", "anchor.txt", "test.txt"},
       "",
       usage("at most one of --json and --plot may be '-' (standard output)"),
       2},
      {"report onto an input",
       {"--bd-rate", "--json", "test.txt", "anchor.txt", "test.txt"},
       "",
       usage("--json 'test.txt' is also an input; a report never replaces an input"),
       2},
      {"plot onto an input by another name",
       {"--bd-rate", "--plot", "./anchor.txt", "anchor.txt", "test.txt"},
       "",
       usage("--plot './anchor.txt' is also an input; a report never replaces an input"),
       2},
      {"both reports in one file",
       {"--bd-rate", "--json", "out", "--plot", "out", "anchor.txt", "test.txt"},
       "",
       usage("--json and --plot name the same file, 'out'"),
       2},
  };
  for (const CliCase& c : cases) expectRun(c);
  // The refusal of two reports in one file must come before that file is created.
  EXPECT_EQ(filesIn(fixtureDir()).count("out"), 0u);
}

TEST_F(BdRateCli, BadInputsExitWithStatusOneNamingFileAndPoint) {
  // Unlike rdLine it takes loose strings, so a line can carry a zero or negative rate or a control
  // character in its label.
  auto rd = [](const char* label, const char* r, const char* y, const char* u, const char* v) {
    return std::string("RD\t") + label + "\t" + r + "\t" + y + "\t" + u + "\t" + v + "\n";
  };
  const std::string good3 = rd("a", "100", "30", "35", "36") + rd("b", "200", "33", "37", "38") +
                            rd("c", "400", "36", "39", "40");
  struct Fixture {
    const char* name;
    std::string text;
    std::string message;
  };
  const Fixture fixtures[] = {
      {"empty.txt", "", "holds no RD line (a line that begins with RD and a tab)"},
      {"frames.txt", "0\t40\t41\t42\n\n",
       "holds no RD line (a line that begins with RD and a tab)"},
      {"norate.txt", "\n" + good3 + "RD\tQP22\t40.1\t41\t42\n",
       "line 5: an RD line without a bit rate (R); run yuvpsnr with --stream to get one"},
      {"norate2.txt", "RD\t40.1\t41\t42\n",
       "line 1: an RD line without a bit rate (R); run yuvpsnr with --stream to get one"},
      {"gray.txt", "RD\tQP22\t45.1234\n",
       "line 1: an RD line without a bit rate (R); run yuvpsnr with --stream to get one"},
      {"word.txt", good3 + "RD\tQP22\t800\t39\tforty\t41\n", "line 4: U, 'forty', is not a number"},
      {"rate.txt", good3 + "RD\tQP22\t8e2x\t39\t40\t41\n", "line 4: R, '8e2x', is not a number"},
      {"control.txt", good3 + "RD\tQP22\t800\t3\r9\t40\t41\n",
       "line 4: Y, '3\\r9', is not a number"},
      {"label.txt", good3 + rd("d\x01", "0", "39", "40", "41"),
       "line 4 (d\\x01): bit rate 0 is not positive"},
      {"fields.txt", "RD\ta\tb\t800\t39\t40\t41\n",
       "line 1: has 6 fields after RD; an RD line holds an optional label, then R, Y, U and V"},
      {"three.txt", good3,
       "holds 3 points with a bit rate; BD-rate needs at least 4 (RD lines "
       "with R, or comparisons with a stream)"},
      {"zero.txt", good3 + rd("d", "0.0000", "39", "40", "41"),
       "line 4 (d): bit rate 0 is not positive"},
      {"negative.txt", rd("d", "-5", "39", "40", "41") + good3,
       "line 1 (d): bit rate -5 is not positive"},
      {"same.txt", good3 + rd("d", "200.0", "39", "40", "41"),
       "line 4 (d): bit rate 200 kbit/s is also that of line 2 (b); each point needs its own rate"},
      {"bad.json", "{\"comparisons\": [",
       "is not valid JSON: parse error at line 1, column 18: "
       "syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"control.json", "{\"comparisons\": [\x7f",
       "is not valid JSON: parse error at line 1, column 18: syntax error while parsing value - "
       "invalid literal; last read: '\"comparisons\": [\\x7f'"},
      {"array.json", " [1, 2]",
       "is JSON, but not a report of yuvpsnr: it has no \"comparisons\" array"},
      {"other.json", "{\"frames\": []}",
       "is JSON, but not a report of yuvpsnr: it has no \"comparisons\" array"},
      {"nostream.json",
       "{\"comparisons\": [{\"path\": \"r.yuv\", \"label\": null, \"stream\": null}]}",
       "comparisons[0]: has no stream, so no bit rate; run yuvpsnr with --stream to get one"},
      {"gray.json",
       "{\"comparisons\": [{\"label\": \"QP22\", \"stream\": {\"bitrate_kbps\": 100}, "
       "\"summary\": {\"psnr\": {\"mean\": {\"y\": 40}}}}, {\"label\": \"QP27\", "
       "\"stream\": {\"bitrate_kbps\": 50}, \"summary\": {\"psnr\": {\"mean\": {\"y\": 38, "
       "\"u\": 40, \"v\": 41}}}}]}",
       "comparisons[1] (QP27): a comparison with U and V among gray ones (Y only)"},
      {"cat.json", "{\"comparisons\": []}\n{\"comparisons\": [}\n",
       "the report at line 2 is not valid JSON: parse error at line 1, column 18: syntax error "
       "while parsing value - unexpected '}'; expected '[', '{', or a literal"},
      {"string.json",
       "{\"comparisons\": [{\"stream\": {\"bitrate_kbps\": \"100\"}, \"summary\": {}}]}",
       "comparisons[0]: stream.bitrate_kbps is not a number"},
      {"nov.json",
       "{\"comparisons\": [{\"stream\": {\"bitrate_kbps\": 100}, \"summary\": {\"psnr\": "
       "{\"mean\": {\"y\": 40, \"u\": 41}}}}]}",
       "comparisons[0]: summary.psnr.mean.v is missing"},
      {"nosummary.json", "{\"comparisons\": [{\"stream\": {\"bitrate_kbps\": 100}}]}",
       "comparisons[0]: summary.psnr.mean is missing"},
  };
  for (const Fixture& f : fixtures) {
    writeFixture(f.name, f.text);
    expectRun({f.name, {"--bd-rate", "anchor.txt", f.name}, "", failure(f.name, f.message), 1});
  }
  // YUV is (6Y + U + V) / 8: the first point of psnr.txt gives (300 + 40 + 41) / 8 = 47.625 dB,
  // the anchor's lowest (205.7466 + 39.5012 + 40.8830) / 8 = 35.7663 dB. Y dominates, so YUV falls
  // out of range along with it. Without a shared PSNR range both columns of a row are n/a, even
  // though the rates overlap. One row with figures is enough for status 0; a table with none is
  // not printed and gives status 1.
  const CliCase cases[] = {
      {"missing file",
       {"--bd-rate", "missing.txt", "test.txt"},
       "",
       failure("missing.txt", "cannot open: No such file or directory"),
       1},
      {"directory", {"--bd-rate", "anchor.txt", "dir"}, "", failure("dir", "is a directory"), 1},
      // The anchor's figures, but at rates 10 times those of the test.
      {"no overlap in rate",
       {"--bd-rate", "anchor.txt", "rates.txt"},
       "",
       "warning: the curves do not overlap in bit rate: the anchor anchor.txt spans 18883.6928 "
       "to 108048.8736 kbit/s, the test rates.txt 1 to 4 kbit/s: every row is n/a\n"
       "error: no row of the BD table has a figure\n",
       1},
      // Y and YUV are apart; U and V still give figures.
      {"no overlap in Y PSNR",
       {"--bd-rate", "anchor.txt", "psnr.txt"},
       "\tBD-rate\tBD-PSNR\nY\tn/a\tn/a\nU\t1.6703%\t-0.1791\nV\t7.4160%\t-0.3883\n"
       "YUV\tn/a\tn/a\n",
       "warning: the curves do not overlap in Y PSNR: the anchor anchor.txt spans 34.2911 to "
       "43.6471 dB, the test psnr.txt 50 to 53 dB: the Y row is n/a\n"
       "warning: the curves do not overlap in YUV PSNR: the anchor anchor.txt spans 35.7663 to "
       "44.1267 dB, the test psnr.txt 47.625 to 51.125 dB: the YUV row is n/a\n",
       0},
  };
  // The cases above only name these two files, so they must be written before the loop runs. Here
  // the PSNR ranges do overlap the anchor's, which leaves the rates as the only reason for n/a.
  writeFixture("rates.txt", rd("a", "1", "34", "40", "41") + rd("b", "2", "37", "41", "42") +
                                rd("c", "3", "40", "43", "44") + rd("d", "4", "43", "45", "46"));
  // The reverse of rates.txt: the rates lie inside the anchor's range, and U and V overlap the
  // anchor's, but Y starts at 50 dB, above the anchor's 43.6471.
  writeFixture("psnr.txt", rd("a", "20000", "50", "40", "41") + rd("b", "40000", "51", "41", "42") +
                               rd("c", "60000", "52", "43", "44") +
                               rd("d", "80000", "53", "45", "46"));
  for (const CliCase& c : cases) expectRun(c);
}

TEST_F(BdRateCli, HelpAndVersion) {
  ToolResult help = runTool({"--help"});
  for (const char* option : {"--bd-rate", "--bd-method", "--plot"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Help takes precedence over the other checks: a single file, and one that does not exist, would
  // otherwise be an error.
  expectRun({"help in BD mode", {"--bd-rate", "--help", "missing"}, help.out, "", 0});
  expectRun(
      {"version in BD mode", {"--bd-rate", "--version"}, "yuvpsnr " YUVPSNR_VERSION "\n", "", 0});
}

// The reports: complete files put in place at the end, never a half-written
// one, an existing one untouched by a failed run.
TEST_F(BdRateCli, ReportsAreWrittenWholeOrNotAtAll) {
  const std::string dir = fixtureDir() + "/reports";
  mkdir(dir.c_str(), 0700);
  // An earlier report with known contents; the failed run further down aims at it and must leave
  // it alone.
  writeFixture("reports/old.json", "old\n");
  expectRun({"reports",
             {"--bd-rate", "--json", "reports/bd.json", "--plot", "reports/bd.svg", "anchor.txt",
              "test.txt"},
             kPchipTable,
             "",
             0});
  // The whole directory is compared, not just the two new names, so a leftover temporary file
  // fails the test.
  EXPECT_EQ(filesIn(dir), (std::set<std::string>{"old.json", "bd.json", "bd.svg"}));
  struct stat info;
  ASSERT_EQ(stat((dir + "/bd.json").c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. No file should
  // be created between the two calls.
  mode_t mask = umask(0);
  umask(mask);
  // A report gets the permissions of any newly created file, 0644 under a umask of 022, and not
  // the 0600 that mkstemp gives a temporary file.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  nlohmann::json report = nlohmann::json::parse(readFile(dir + "/bd.json"));
  EXPECT_EQ(report["tool"], "yuvpsnr");
  EXPECT_EQ(report["method"], "pchip");
  EXPECT_EQ(report["psnr"], "mean");
  EXPECT_EQ(report["anchor"]["path"], "anchor.txt");
  ASSERT_EQ(report["anchor"]["points"].size(), 4u);
  // Sorted by rate: the last RD line of the file first.
  EXPECT_EQ(report["anchor"]["points"][0]["origin"], "line 23");
  EXPECT_EQ(report["anchor"]["points"][0]["label"], "QP37");
  // Exact equality of doubles: the report has to print enough digits for the rate to read back as
  // the same value.
  EXPECT_EQ(report["anchor"]["points"][0]["bitrate_kbps"], 18883.6928);
  ASSERT_EQ(report["tests"].size(), 1u);
  const nlohmann::json& test = report["tests"][0];
  // test.txt has no labels, so the report must say null and not an empty string.
  EXPECT_EQ(test["test"]["points"][3]["label"], nullptr);
  // The overlap takes the higher minimum, the test's 18910.912 over the anchor's 18883.6928, and
  // the lower maximum, the anchor's 108048.8736 under the test's 108061.2784. The quality range of
  // the Y row follows the same rule, with 34.3147 over 34.2911.
  EXPECT_EQ(test["bitrate_overlap"]["min"], 18910.912);
  EXPECT_EQ(test["bitrate_overlap"]["max"], 108048.8736);
  EXPECT_EQ(test["rows"][0]["quality_overlap"]["min"], 34.3147);
  // Full precision, against SciPy's figures of the same points.
  const double rates[] = {-0.4652154207524628, 1.9072859871934744, -2.0925906516723103,
                          -0.3923466955053079};
  const double psnrs[] = {0.02505021125935584, -0.0621211617126093, 0.0630461431927061,
                          0.0189042952738565};
  const char* keys[] = {"y", "u", "v", "yuv"};
  ASSERT_EQ(test["rows"].size(), 4u);
  // The table shows four decimals, while the report must carry the full value: -0.4652% there is
  // -0.46521542... here. The tolerances leave room only for rounding in the arithmetic.
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(test["rows"][p]["key"], keys[p]);
    EXPECT_EQ(test["rows"][p]["unit"], "dB");
    EXPECT_NEAR(test["rows"][p]["bd_rate_percent"].get<double>(), rates[p], 1e-10) << keys[p];
    EXPECT_NEAR(test["rows"][p]["bd_quality"].get<double>(), psnrs[p], 1e-12) << keys[p];
  }
  // '-' puts the same report on standard output, in place of the table.
  expectRun({"JSON on standard output",
             {"--bd-rate", "--json", "-", "anchor.txt", "test.txt"},
             readFile(dir + "/bd.json"),
             "",
             0});
  // The bytes must equal those of the file from the earlier run, so nothing in the plot may depend
  // on the time or on where it is written.
  expectRun({"plot on standard output",
             {"--bd-rate", "--plot", "-", "anchor.txt", "test.txt"},
             readFile(dir + "/bd.svg"),
             "",
             0});

  // Failures leave the old report as it was and nothing beside it.
  const CliCase failures[] = {
      {"failed run",
       {"--bd-rate", "--json", "reports/old.json", "anchor.txt", "rates.txt"},
       "",
       "warning: the curves do not overlap in bit rate: the anchor anchor.txt spans 18883.6928 "
       "to 108048.8736 kbit/s, the test rates.txt 1 to 4 kbit/s: every row is n/a\n"
       "error: no row of the BD table has a figure\n",
       1},
      {"directory as report",
       {"--bd-rate", "--json", "reports", "anchor.txt", "test.txt"},
       "",
       failure("reports", "is a directory"),
       1},
      {"no such directory",
       {"--bd-rate", "--plot", "nowhere/bd.svg", "anchor.txt", "test.txt"},
       "",
       failure("nowhere/bd.svg", "cannot create the report beside it: No such file or directory"),
       1},
  };
  // Written here again, although another test writes a file of this name, so that this test also
  // passes when it is run alone.
  writeFixture("rates.txt",
               "RD\t1\t34\t40\t41\nRD\t2\t37\t41\t42\nRD\t3\t40\t43\t44\nRD\t4\t43\t45\t46\n");
  for (const CliCase& c : failures) expectRun(c);
  EXPECT_EQ(readFile(dir + "/old.json"), "old\n");
  EXPECT_EQ(filesIn(dir), (std::set<std::string>{"old.json", "bd.json", "bd.svg"}));

  // A table that cannot be written fails the run before any report is put
  // in place.
  ToolResult full =
      runTool({"--bd-rate", "--json", "reports/full.json", "anchor.txt", "test.txt"}, "/dev/full");
  // Writes to /dev/full fail with "no space left". With buffered output such an error may not
  // appear until the flush, so the tool has to check that as well before it puts full.json in
  // place.
  EXPECT_EQ(full.err, "error: cannot write the report to standard output\n");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(filesIn(dir), (std::set<std::string>{"old.json", "bd.json", "bd.svg"}));
}

}  // namespace

// Two straight lines of Y PSNR against log rate, 3 dB an octave: the test
// at 1.2 times the anchor's rates and 0.5 dB higher. At equal PSNR the test
// needs 1.2 / 2^(1/6) times the rate; at equal rate it has 0.5 - 3 log2(1.2)
// dB more.
TEST_F(BdRateCli, PlotShowsThePointsWhereTheirCoordinatesSay) {
  // Each doubling of the rate adds 3 dB, so the points lie on a straight line in log rate. Both
  // interpolations reproduce such a line exactly, which lets the expected figures come from a
  // formula.
  const std::vector<std::pair<double, double>> anchor = {
      {100, 30}, {200, 33}, {400, 36}, {800, 39}};
  std::vector<std::pair<double, double>> test;
  std::string anchorText, testText;
  for (const auto& [rate, y] : anchor) {
    test.push_back({rate * 1.2, y + 0.5});
    char line[200];
    std::snprintf(line, sizeof line, "RD\t%.4f\t%.4f\t%.4f\t%.4f\n", rate, y, y + 2, y + 3);
    anchorText += line;
    std::snprintf(line, sizeof line, "RD\t%.4f\t%.4f\t%.4f\t%.4f\n", rate * 1.2, y + 0.5, y + 2.5,
                  y + 3.5);
    testText += line;
  }
  writeFixture("line_anchor.txt", anchorText);
  // The space, the ampersand and the angle brackets are there for the legend, which shows the file
  // name and must escape it to remain valid XML.
  writeFixture("line & <test>.txt", testText);
  ToolResult run =
      runTool({"--bd-rate", "--plot", "plot.svg", "line_anchor.txt", "line & <test>.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = readFile(fixtureDir() + "/plot.svg");

  char figures[200];
  // 0.5 dB is a sixth of an octave at 3 dB per octave, so BD-rate is 1.2 / 2^(1/6) - 1, about
  // 6.91%. At equal rate the test is 0.5 - 3 × 0.2630 = -0.2891 dB away, that is, below the
  // anchor.
  std::snprintf(figures, sizeof figures, "BD-rate Y %.4f%%, BD-PSNR Y %.4f dB (pchip)",
                (1.2 / std::pow(2, 1.0 / 6) - 1) * 100, 0.5 - 3 * std::log2(1.2));
  EXPECT_NE(svg.find("<title>" + std::string(figures) + "</title>"), std::string::npos) << svg;
  // Curves without labels are named by their files.
  char testEntry[200];
  std::snprintf(testEntry, sizeof testEntry, ">line &amp; &lt;test&gt;.txt: %.4f%%</text>",
                (1.2 / std::pow(2, 1.0 / 6) - 1) * 100);
  EXPECT_NE(svg.find(">line_anchor.txt (anchor)</text>"), std::string::npos);
  EXPECT_NE(svg.find(testEntry), std::string::npos) << svg;
  // Self-contained: no reference to anything outside the file.
  EXPECT_EQ(svg.find("href"), std::string::npos);

  ToolResult lint = runProgram({XMLLINT_EXE, "--noout", "plot.svg"});
  EXPECT_EQ(lint.status, 0) << "xmllint (Debian package libxml2-utils): " << lint.err;
  EXPECT_EQ(lint.err, "");
  ToolResult render = runProgram({RSVG_CONVERT_EXE, "-o", "plot.png", "plot.svg"});
  ASSERT_EQ(render.status, 0) << "rsvg-convert (Debian package librsvg2-bin): " << render.err;
  Image image;
  ASSERT_TRUE(readPng(fixtureDir() + "/plot.png", &image));
  std::smatch size;
  ASSERT_TRUE(
      std::regex_search(svg, size, std::regex("<svg [^>]*width=\"(\\d+)\" height=\"(\\d+)\"")));
  // The picture must be rendered at the size the SVG states, one pixel per unit; the checks below
  // use SVG coordinates directly as pixel positions.
  EXPECT_EQ(image.width, std::stoi(size[1]));
  EXPECT_EQ(image.height, std::stoi(size[2]));

  // The maps come from the axes drawn in the SVG itself, so the markers are checked against the
  // scale a reader of the plot would use. x takes the base-10 logarithm of the rate, y takes dB.
  AxisMap x, y;
  ASSERT_TRUE(readAxis(svg, "x", true, &x));
  ASSERT_TRUE(readAxis(svg, "y", false, &y));
  const std::string anchorColour = "#1f77b4", testColour = "#d62728";
  for (int k = 0; k < 4; ++k) {
    // Each point's marker, in its curve's colour, where its coordinates say.
    double ax = x.pixel(std::log10(anchor[k].first)), ay = y.pixel(anchor[k].second);
    double tx = x.pixel(std::log10(test[k].first)), ty = y.pixel(test[k].second);
    EXPECT_LE(colourDistance(
                  image.at(static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay))),
                  anchorColour),
              8)
        << "anchor point " << k;
    EXPECT_LE(colourDistance(
                  image.at(static_cast<int>(std::lround(tx)), static_cast<int>(std::lround(ty))),
                  testColour),
              8)
        << "test point " << k;
    // The last point has no next one; going on would read past the end of both vectors.
    if (k == 3) break;
    // Half-way (in log rate) to the next point, the straight curve.
    double mx = x.pixel((std::log10(anchor[k].first) + std::log10(anchor[k + 1].first)) / 2);
    double my = y.pixel((anchor[k].second + anchor[k + 1].second) / 2);
    // Between 100 and 200 kbit/s the middle is 141.4 kbit/s at 31.5 dB. A thin line is blended
    // with the background at its edges, so a pixel of tolerance and a looser colour limit than for
    // the markers are allowed.
    EXPECT_LE(nearestColour(image, mx, my, 1, anchorColour), 40) << "anchor curve " << k;
    double nx = x.pixel((std::log10(test[k].first) + std::log10(test[k + 1].first)) / 2);
    double ny = y.pixel((test[k].second + test[k + 1].second) / 2);
    EXPECT_LE(nearestColour(image, nx, ny, 1, testColour), 40) << "test curve " << k;
    // Well above both curves there is neither colour.
    EXPECT_GT(nearestColour(image, mx, my - 40, 3, anchorColour), 100) << "above " << k;
    // Pixel rows count downwards, so my - 40 is higher up. The anchor's midpoint serves for both
    // colours because the test's curve runs below the anchor's.
    EXPECT_GT(nearestColour(image, mx, my - 40, 3, testColour), 100) << "above " << k;
  }
}
