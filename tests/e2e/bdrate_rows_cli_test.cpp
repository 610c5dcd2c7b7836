// yuvpsnr --bd-rate on whole sweeps: reports joined into arrays (jq -s .)
// and one per line, several TEST curves against one ANCHOR, gray curves,
// --bd-psnr, the metric rows of --bd-metric, and rows that break a rule.
//
// Expected figures were computed outside this project with SciPy 1.10.1
// (PchipInterpolator.integrate over log10 rates) and NumPy 1.24.2
// (polyfit(deg=3), polyint) from the values written below, as
// tests/tools/bdrate_crosscheck.py does.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

// One encoded point of a sweep: its per-run figures as a report holds them.
struct SweepPoint {
  const char* label;  // nullptr: no label
  // Figures are kept as text and pasted into the JSON or the RD lines as they stand, so "35.0"
  // reaches the tool without a round trip through double. A null rate, PSNR or vmaf is not
  // allowed: it would be joined to a std::string.
  const char* rate;
  const char* mean[3];    // PSNR Y, U, V
  const char* global[3];  // likewise
  // When null, comparison() drops ms_ssim as well, since that entry repeats this figure.
  const char* ssim;       // summary.ssim.mean.all; nullptr: no SSIM in the report
  const char* vmaf;
};

// Points are in rising order of rate and quality, which the tool requires of a curve. The tests
// build on this order when they change one point and expect exactly one message.
const std::vector<SweepPoint> kAnchor = {
    {"x264 crf36", "500", {"32.1", "38.0", "39.0"}, {"31.9", "37.9", "38.8"}, "0.9012", "61.5"},
    {"x264 crf30", "1000", {"35.0", "39.6", "40.5"}, {"34.85", "39.5", "40.4"}, "0.9403", "75.2"},
    {"x264 crf24", "2000", {"37.6", "41.0", "41.8"}, {"37.5", "40.95", "41.7"}, "0.9651", "85.9"},
    {"x264 crf18", "4000", {"39.9", "42.2", "43.0"}, {"39.82", "42.1", "42.95"}, "0.9802", "92.4"},
};
// At each step this curve spends less rate than kAnchor for a little more quality (420 kbit/s at
// 32.3 dB against 500 at 32.1), so its BD-rates are negative and its BD-PSNR figures positive.
const std::vector<SweepPoint> kTest1 = {
    {"x265 crf36", "420", {"32.3", "38.1", "39.2"}, {"32.1", "38.0", "39.0"}, "0.9050", "63.0"},
    {"x265 crf30", "870", {"35.3", "39.8", "40.6"}, {"35.1", "39.7", "40.5"}, "0.9431", "76.4"},
    {"x265 crf24", "1790", {"37.8", "41.1", "42.0"}, {"37.7", "41.0", "41.9"}, "0.9668", "86.8"},
    {"x265 crf18", "3700", {"40.2", "42.5", "43.1"}, {"40.1", "42.4", "43.0"}, "0.9815", "93.1"},
};
// The opposite of kTest1: more rate for less quality, so the signs turn round. It has one point
// more than the anchor and runs on to 8000 kbit/s, beyond the anchor's 4000, which brings out the
// warning in kThirdShare. Without labels, it also covers reports that hold a null label.
const std::vector<SweepPoint> kTest2 = {
    {nullptr, "600", {"31.8", "37.8", "38.7"}, {"31.6", "37.7", "38.6"}, "0.8990", "60.1"},
    {nullptr, "1150", {"34.6", "39.3", "40.2"}, {"34.5", "39.2", "40.1"}, "0.9380", "73.8"},
    {nullptr, "2300", {"37.2", "40.8", "41.6"}, {"37.1", "40.7", "41.5"}, "0.9630", "84.7"},
    {nullptr, "4500", {"39.5", "42.0", "42.8"}, {"39.4", "41.9", "42.7"}, "0.9790", "91.6"},
    {nullptr, "8000", {"41.3", "43.0", "43.7"}, {"41.2", "42.9", "43.6"}, "0.9870", "95.2"},
};

// Gray leaves out the "u" and "v" keys altogether; that is what makes a curve lose its U, V and
// YUV rows.
std::string planes(const char* const values[3], bool gray) {
  std::string text = std::string("{\"y\": ") + values[0];
  if (!gray) text += std::string(", \"u\": ") + values[1] + ", \"v\": " + values[2];
  // The "yuv" value is the same at every point, so a YUV row read from it could not rise with the
  // rate. The expected row comes from the planes instead, as (6Y + U + V) / 8: 35.3, 39.8 and 40.6
  // give 36.525.
  return text + ", \"yuv\": 40}";
}

// Builds one entry of "comparisons". Keep "path" and "label" first and next to each other:
// AComparisonThatFailedInItsRunIsPassedOver searches for that exact text to find where to insert
// an entry.
std::string comparison(const SweepPoint& p, bool gray) {
  std::string label = p.label ? std::string("\"") + p.label + "\"" : "null";
  std::string summary = std::string("{\"psnr\": {\"mean\": ") + planes(p.mean, gray) +
                        ", \"global\": " + planes(p.global, gray) + "}";
  if (p.ssim) {
    std::string all = p.ssim;
    // The plane values stay at 0.5 while "all" carries the point's figure, so an SSIM row taken
    // from "y" would be flat and miss the expected numbers.
    summary += ", \"ssim\": {\"mean\": {\"y\": 0.5" +
               std::string(gray ? "" : ", \"u\": 0.5, \"v\": 0.5") + ", \"all\": " + all + "}}";
    // A luma metric with the same figures: its row must match SSIM's.
    summary += ", \"ms_ssim\": {\"mean\": {\"y\": " + all + "}}";
  }
  summary += std::string(", \"vmaf\": {\"mean\": ") + p.vmaf + ", \"min\": 1}}";
  return std::string("{\"path\": \"rec.y4m\", \"label\": ") + label +
         ", \"frames_compared\": 3, \"stream\": {\"path\": \"rec.264\", \"bytes\": 1, " +
         "\"fps\": 30, \"bitrate_kbps\": " + p.rate + "}, \"summary\": " + summary + "}";
}

// Puts all the points into a single report, so point k has the origin comparisons[k]. The text
// holds line breaks even for one point, which oneReportPerLine() has to remove.
std::string report(const std::vector<SweepPoint>& points, bool gray = false) {
  std::string list;
  for (const SweepPoint& p : points) list += (list.empty() ? "" : ",\n  ") + comparison(p, gray);
  return "{\"tool\": \"yuvpsnr\", \"original\": {\"path\": \"org.y4m\"},\n \"comparisons\": [" +
         list + "]}";
}

// Each point in a report of its own, as a sweep's runs write them.
std::string joinedArray(const std::vector<SweepPoint>& points) {
  // Origins in this form count the array first: the second point is [1].comparisons[0].
  std::string text = "[\n";
  for (size_t k = 0; k < points.size(); ++k) {
    text += (k ? ",\n" : "") + report({points[k]});
  }
  return text + "\n]\n";
}
std::string oneReportPerLine(const std::vector<SweepPoint>& points, bool gray = false) {
  std::string text;
  for (const SweepPoint& p : points) {
    std::string one = report({p}, gray);
    for (char& c : one) c = c == '\n' ? ' ' : c;
    text += one + "\n";
  }
  return text;
}

// Returns an empty string for a file that cannot be opened as well as for an empty one, so
// comparing with "" covers both.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The input files are written once and shared by all tests of the suite. A test that needs a
// changed curve copies the vector and writes it under a new file name; reusing one of the names
// below would change what the other tests read.
class BdRowsCli : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeFixture("sweep_anchor.json", report(kAnchor) + "\n");
    writeFixture("sweep_x265.json", joinedArray(kTest1));
    writeFixture("sweep_third.jsonl", oneReportPerLine(kTest2));
    // The same reports pretty-printed one after another, as cat *.json gives.
    std::string concatenated;
    // Each report is itself broken over lines, so the reader has to find where one JSON value ends
    // and the next begins, and cannot go line by line.
    for (const SweepPoint& p : kTest1) concatenated += report({p}) + "\n";
    writeFixture("sweep_cat.json", concatenated);
    writeFixture("gray_anchor.jsonl", oneReportPerLine(kAnchor, true));
    writeFixture("gray_test.json", report(kTest1, true));
  }
};

// SciPy / NumPy on the values above (mean PSNR).
const std::string kTable1 =
    "\tBD-rate\tBD-PSNR\nY\t-17.8424%\t0.7153\nU\t-18.8723%\t0.4162\nV\t-18.7157%\t0.3844\n"
    "YUV\t-17.9901%\t0.6366\n";
// The share is measured on log rates: ln(4000/600) / ln(8000/600) = 1.897 / 2.590 = 73.2%. On
// plain rates it would be 3400 of 7400, or about 46%.
const std::string kThirdShare =
    "warning: the curves share only 73.2% of the log bit-rate range of the test "
    "sweep_third.jsonl (600 to 8000 kbit/s; shared 600 to 4000 kbit/s): BD-PSNR is averaged "
    "over the shared part alone\n";
const std::string kTable2 =
    "\tBD-rate\tBD-PSNR\nY\t27.8437%\t-0.9281\nU\t29.6950%\t-0.5341\nV\t30.6998%\t-0.5293\n"
    "YUV\t28.2001%\t-0.8290\n";

// Each input form holds the same points, so the expected table stays the same while the form
// changes. Tables go to standard output and warnings to standard error, which is why kThirdShare
// is given apart from the tables.
TEST_F(BdRowsCli, SeveralTestsFromArraysAndReportsOnePerLine) {
  // Two TESTs bring the "# file" headings and an empty line between the tables; the next case
  // shows that a single TEST has neither.
  expectRun({"one table each, headed by its file",
             {"--bd-rate", "sweep_anchor.json", "sweep_x265.json", "sweep_third.jsonl"},
             "# sweep_x265.json\n" + kTable1 + "\n# sweep_third.jsonl\n" + kTable2,
             kThirdShare,
             0});
  expectRun({"one TEST keeps the plain table",
             {"--bd-rate", "sweep_anchor.json", "sweep_x265.json"},
             kTable1,
             "",
             0});
  expectRun({"reports one after another, pretty-printed",
             {"--bd-rate", "sweep_anchor.json", "sweep_cat.json"},
             kTable1,
             "",
             0});
  // Metric rows follow YUV in the order of the option's list; the case with vmaf,ssim below
  // expects them the other way round.
  expectRun({"metric rows",
             {"--bd-rate", "--bd-metric", "ssim,vmaf", "sweep_anchor.json", "sweep_x265.json",
              "sweep_third.jsonl"},
             "# sweep_x265.json\n" + kTable1 +
                 "SSIM\t-18.1345%\t0.0071\nVMAF\t-18.7173%\t2.9233\n" + "\n# sweep_third.jsonl\n" +
                 kTable2 + "SSIM\t21.9133%\t-0.0077\nVMAF\t25.2862%\t-3.4464\n",
             kThirdShare,
             0});
  expectRun({"a luma metric's row",
             {"--bd-rate", "--bd-metric", "ms-ssim", "sweep_anchor.json", "sweep_x265.json"},
             kTable1 + "MS-SSIM\t-18.1345%\t0.0071\n",
             "",
             0});
  // Every PSNR figure differs from kTable1 and kTable2 here, since both the PSNR kind and the fit
  // change. The metric rows change through the cubic fit alone. The option is written with "="
  // here and as a separate word in the next case, so both spellings are covered.
  expectRun({"rows in the order given, global PSNR, cubic",
             {"--bd-rate", "--bd-psnr=global", "--bd-method", "cubic", "--bd-metric", "vmaf,ssim",
              "sweep_anchor.json", "sweep_x265.json", "sweep_third.jsonl"},
             "# sweep_x265.json\n\tBD-rate\tBD-PSNR\nY\t-17.3102%\t0.7003\nU\t-18.5169%\t0.3958\n"
             "V\t-18.0054%\t0.3866\nYUV\t-17.4603%\t0.6230\nVMAF\t-18.5914%\t2.9278\n"
             "SSIM\t-18.0927%\t0.0071\n\n# sweep_third.jsonl\n\tBD-rate\tBD-PSNR\n"
             "Y\t27.1065%\t-0.9162\nU\t30.5576%\t-0.5558\nV\t30.6178%\t-0.5292\n"
             "YUV\t27.6188%\t-0.8228\nVMAF\t25.5561%\t-3.4540\nSSIM\t22.7053%\t-0.0076\n",
             kThirdShare,
             0});
  expectRun({"global PSNR, pchip",
             {"--bd-rate", "--bd-psnr", "global", "sweep_anchor.json", "sweep_third.jsonl"},
             "\tBD-rate\tBD-PSNR\nY\t27.1494%\t-0.9183\nU\t30.8463%\t-0.5549\n"
             "V\t30.3879%\t-0.5302\nYUV\t27.6646%\t-0.8244\n",
             kThirdShare,
             0});

  // The JSON report at full precision: every table, every row.
  ToolResult run = runTool({"--bd-rate", "--bd-metric", "ssim,vmaf", "--json", "-",
                            "sweep_anchor.json", "sweep_x265.json", "sweep_third.jsonl"});
  // Stops here on a failed run, because parsing an empty or partial output would throw and hide
  // the tool's own message. The parse takes one JSON value and nothing after it, so with "--json
  // -" no table may share standard output.
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json bd = nlohmann::json::parse(run.out);
  EXPECT_EQ(bd["psnr"], "mean");
  EXPECT_EQ(bd["anchor"]["points"][0]["origin"], "comparisons[0]");
  EXPECT_EQ(bd["anchor"]["points"][0]["metrics"]["vmaf"], 61.5);
  ASSERT_EQ(bd["tests"].size(), 2u);
  // The three origin checks cover the three input forms: one report with many comparisons, an
  // array of reports, and one report per line.
  EXPECT_EQ(bd["tests"][0]["test"]["points"][1]["origin"], "[1].comparisons[0]");
  EXPECT_EQ(bd["tests"][1]["test"]["points"][4]["origin"], "report 5 (line 5) comparisons[0]");
  // Indexed by test, row and then BD-rate in percent or BD quality, with rows in the order of
  // names[]. These are the figures that the printed tables round to four decimals: -17.84243510...
  // is shown as -17.8424%.
  const double figures[2][6][2] = {
      {{-17.84243510120851, 0.7153123064291836},
       {-18.87225633017423, 0.41619436353076567},
       {-18.71573135819039, 0.3843530071309878},
       {-17.99011301579313, 0.6365548980264053},
       {-18.134495694696927, 0.007082648247196118},
       {-18.717272838459465, 2.923264894900165}},
      {{27.843688555234557, -0.9281359267635679},
       {29.695047762353965, -0.5341097462722968},
       {30.699834244399614, -0.5292634473898271},
       {28.200089859411936, -0.8290290490985593},
       {21.9133120214003, -0.007653236538227151},
       {25.28621660256558, -3.446356777332732}},
  };
  const char* names[6] = {"Y", "U", "V", "YUV", "SSIM", "VMAF"};
  for (int t = 0; t < 2; ++t) {
    const nlohmann::json& rows = bd["tests"][t]["rows"];
    // Must stop the test on a mismatch: rows is a const json, and indexing one past its end is
    // undefined.
    ASSERT_EQ(rows.size(), 6u);
    for (int r = 0; r < 6; ++r) {
      EXPECT_EQ(rows[r]["row"], names[r]);
      // Rate figures are percentages in the tens, quality figures go down to 0.007, so the second
      // tolerance is a hundred times tighter.
      EXPECT_NEAR(rows[r]["bd_rate_percent"].get<double>(), figures[t][r][0], 1e-9) << t << r;
      EXPECT_NEAR(rows[r]["bd_quality"].get<double>(), figures[t][r][1], 1e-11) << t << r;
      EXPECT_EQ(rows[r]["problem"], nullptr);
    }
  }
}

// A table has the rows that both curves can give. One gray side is enough to drop U, V and YUV,
// without a warning and with status 0.
TEST_F(BdRowsCli, GrayCurvesHaveTheYRowAlone) {
  const std::string yOnly = "\tBD-rate\tBD-PSNR\nY\t-17.8424%\t0.7153\n";
  expectRun({"gray reports", {"--bd-rate", "gray_anchor.jsonl", "gray_test.json"}, yOnly, "", 0});
  expectRun(
      {"gray against colour", {"--bd-rate", "sweep_anchor.json", "gray_test.json"}, yOnly, "", 0});
  // A gray comparison's RD line with a stream: RD [label] R Y.
  std::string anchorLines, testLines;
  for (const SweepPoint& p : kAnchor) {
    // Labels such as "x264 crf36" contain a space, so the fields have to be split at tabs. The
    // test lines below have no label, which covers both shapes of a gray line.
    anchorLines += std::string("RD\t") + p.label + "\t" + p.rate + "\t" + p.mean[0] + "\n";
  }
  for (const SweepPoint& p : kTest1)
    testLines += std::string("RD\t") + p.rate + "\t" + p.mean[0] + "\n";
  writeFixture("gray_anchor.txt", anchorLines);
  writeFixture("gray_test.txt", testLines);
  expectRun({"gray RD lines", {"--bd-rate", "gray_anchor.txt", "gray_test.txt"}, yOnly, "", 0});
  expectRun({"gray with metric rows",
             {"--bd-rate", "--bd-metric", "ssim", "gray_anchor.jsonl", "gray_test.json"},
             yOnly + "SSIM\t-18.1345%\t0.0071\n",
             "",
             0});
  writeFixture("mixed.txt", testLines + "RD\t8000\t42\t44\t45\n");
  expectRun({"gray and colour lines in one file",
             {"--bd-rate", "gray_anchor.txt", "mixed.txt"},
             "",
             "error: mixed.txt: line 5: an RD line with U and V among gray ones (R and Y)\n",
             1});
}

// A fault in one row or one TEST gives n/a and a warning, and the status stays 0 as long as some
// figure remains. Status 1 is for a run with no figure at all or an input that cannot serve the
// request.
TEST_F(BdRowsCli, ARowThatBreaksARuleIsNaAndTheOthersAreComputed) {
  // The x265 curve with its third point's Y below its second's: Y and YUV
  // fall there, U and V still rise and keep the figures of kTable1.
  std::vector<SweepPoint> falling = kTest1;
  // With Y at 34.0, YUV becomes (6 * 34 + 41.1 + 42) / 8 = 35.8875, below the second point's
  // 36.525, so the weight of Y pulls YUV down although U and V rise.
  falling[2].mean[0] = "34.0";
  writeFixture("falls.json", report(falling));
  expectRun({"Y falls",
             {"--bd-rate", "sweep_anchor.json", "falls.json"},
             "\tBD-rate\tBD-PSNR\nY\tn/a\tn/a\nU\t-18.8723%\t0.4162\nV\t-18.7157%\t0.3844\n"
             "YUV\tn/a\tn/a\n",
             "warning: falls.json: comparisons[2] (x265 crf24): Y PSNR 34 dB at 1790 kbit/s is "
             "not above the 35.3 dB of comparisons[1] (x265 crf30) at 870 kbit/s; PSNR must rise "
             "with the bit rate: the Y row is n/a\n"
             "warning: falls.json: comparisons[2] (x265 crf24): YUV PSNR 35.8875 dB at 1790 "
             "kbit/s is not above the 36.525 dB of comparisons[1] (x265 crf30) at 870 kbit/s; "
             "PSNR must rise with the bit rate: the YUV row is n/a\n",
             0});
  // One report without SSIM: 3 points give it.
  std::vector<SweepPoint> noSsim = kTest1;
  // The second report lacks the metric, so the warning names [1].comparisons[0]. The point still
  // counts for the PSNR and VMAF rows, which keep all four points and their usual figures.
  noSsim[1].ssim = nullptr;
  writeFixture("no_ssim.json", joinedArray(noSsim));
  expectRun({"a metric one report lacks",
             {"--bd-rate", "--bd-metric", "ssim,vmaf", "sweep_anchor.json", "no_ssim.json"},
             kTable1 + "SSIM\tn/a\tn/a\nVMAF\t-18.7173%\t2.9233\n",
             "warning: no_ssim.json: [1].comparisons[0] (x265 crf30): has no summary.ssim; run "
             "yuvpsnr with --metrics ssim to get it: the SSIM row is n/a\n",
             0});
  // RD lines carry PSNR alone.
  std::string lines;
  // The same mean PSNR values as sweep_x265.json, so the PSNR rows must equal kTable1 whatever the
  // input form.
  for (const SweepPoint& p : kTest1) {
    lines += std::string("RD\t") + p.rate + "\t" + p.mean[0] + "\t" + p.mean[1] + "\t" + p.mean[2] +
             "\n";
  }
  writeFixture("x265.txt", lines);
  expectRun({"metric rows from RD lines",
             {"--bd-rate", "--bd-metric", "vmaf", "sweep_anchor.json", "x265.txt"},
             kTable1 + "VMAF\tn/a\tn/a\n",
             "warning: x265.txt: holds RD lines, which give PSNR alone; VMAF needs JSON reports "
             "of runs with --metrics vmaf: the VMAF row is n/a\n",
             0});
  // A TEST apart from the anchor in rate: its table is all n/a, the other
  // is computed.
  std::vector<SweepPoint> far = kTest1;
  const char* rates[4] = {"42000", "87000", "179000", "370000"};
  // A hundred times the usual rates: the lowest, 42000, lies above the anchor's highest, 4000,
  // which leaves no shared range to average over. The pointers refer to string literals, so they
  // stay valid after the array is gone.
  for (int k = 0; k < 4; ++k) far[k].rate = rates[k];
  writeFixture("far.json", report(far));
  // One warning stands for the whole table rather than one for each row, and both cases below
  // expect the same text.
  const std::string farWarning =
      "warning: the curves do not overlap in bit rate: the anchor sweep_anchor.json spans 500 to "
      "4000 kbit/s, the test far.json 42000 to 370000 kbit/s: every row is n/a\n";
  // The TEST without figures comes first, to show that the tool goes on to the next one and still
  // ends with status 0.
  expectRun({"one table without figures",
             {"--bd-rate", "sweep_anchor.json", "far.json", "sweep_x265.json"},
             "# far.json\n\tBD-rate\tBD-PSNR\nY\tn/a\tn/a\nU\tn/a\tn/a\nV\tn/a\tn/a\n"
             "YUV\tn/a\tn/a\n\n# sweep_x265.json\n" +
                 kTable1,
             farWarning,
             0});
  // No figure at all: the run fails and writes no report.
  expectRun({"no row has a figure",
             {"--bd-rate", "--json", "none.json", "sweep_anchor.json", "far.json"},
             "",
             farWarning + "error: no row of the BD table has a figure\n",
             1});
  EXPECT_EQ(readFile(fixtureDir() + "/none.json"), "");
  // Reuses x265.txt from above. A metric that RD lines lack costs only its own row, but global
  // PSNR would be missing from every PSNR row, so the request is refused with status 1 and no
  // table.
  expectRun({"global PSNR from RD lines",
             {"--bd-rate", "--bd-psnr", "global", "sweep_anchor.json", "x265.txt"},
             "",
             "error: x265.txt: holds RD lines, which give the mean PSNR; --bd-psnr global needs "
             "JSON reports\n",
             1});
}

TEST_F(BdRowsCli, AComparisonThatFailedInItsRunIsPassedOver) {
  // A run of five reconstructions where one could not be read: its
  // comparison keeps its place with the error and no figures; the other
  // four are the x265 curve of kTable1.
  std::string failed =
      "{\"path\": \"lost.y4m\", \"label\": \"x265 crf27\", \"frames_compared\": 0, "
      "\"stream\": {\"path\": \"lost.265\", \"bytes\": 1, \"fps\": 30, "
      "\"bitrate_kbps\": 1200}, \"error\": \"lost.y4m: cannot open: No such file or "
      "directory\"}";
  std::string text = report(kTest1);
  // Goes in before the third comparison, so the failed entry becomes comparisons[2] and the crf24
  // point moves to [3]. If the searched text is not found, insert() throws std::out_of_range and
  // the test fails at once.
  text.insert(text.find("{\"path\": \"rec.y4m\", \"label\": \"x265 crf24\""), failed + ",\n  ");
  writeFixture("one_failed.json", text);
  const std::string passedOver =
      "warning: one_failed.json: comparisons[2] (x265 crf27): failed in its run, passed over: "
      "lost.y4m: cannot open: No such file or directory\n";
  expectRun({"a failed comparison among five",
             {"--bd-rate", "sweep_anchor.json", "one_failed.json"},
             kTable1,
             passedOver,
             0});
  // With it passed over, three points are too few for a curve.
  std::vector<SweepPoint> three(kTest1.begin(), kTest1.begin() + 3);
  // The file lists four comparisons but only three have figures, so the outcome shows that a
  // failed one does not count as a point. The search finds the first comparison, not the
  // "original" entry, whose path is org.y4m.
  std::string short_ = report(three);
  short_.insert(short_.find("{\"path\": \"rec.y4m\""), failed + ",\n  ");
  writeFixture("three_left.json", short_);
  // Run directly instead of through expectRun(), because only the start of the warning and the
  // start of the error line are pinned, not the full wording.
  const ToolResult r = runTool({"--bd-rate", "sweep_anchor.json", "three_left.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind() with position 0 tests only the beginning of the string, so this is a "starts with"
  // check.
  EXPECT_EQ(r.err.rfind("warning: three_left.json: comparisons[0] (x265 crf27): failed in its "
                        "run, passed over: ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("\nerror: three_left.json: "), std::string::npos) << r.err;
}

// Mistakes in the command line itself give status 2 and point to --help, while the unusable inputs
// in the tests above give status 1.
TEST_F(BdRowsCli, OptionsOfTheRowsAndNames) {
  const std::string tryHelp = "Try 'yuvpsnr --help'.\n";
  auto usage = [&](const std::string& what) { return "error: " + what + "\n" + tryHelp; };
  // SSIM is refused as a plot row because no --bd-metric asks for it, so the table has only the
  // PSNR rows. The last case names a shared fixture as the report file; the refusal has to come
  // before anything is written, or the other tests would lose that input.
  const CliCase cases[] = {
      {"--bd-psnr value",
       {"--bd-rate", "--bd-psnr", "max", "sweep_anchor.json", "sweep_x265.json"},
       "",
       usage("--bd-psnr needs mean or global, not 'max'"),
       2},
      {"a metric lower where quality is higher",
       {"--bd-rate", "--bd-metric", "vmaf,cambi", "sweep_anchor.json", "sweep_x265.json"},
       "",
       "",
       2},
      {"metric twice",
       {"--bd-rate", "--bd-metric", "vmaf,vmaf", "sweep_anchor.json", "sweep_x265.json"},
       "",
       usage("--bd-metric names 'vmaf' twice"),
       2},
      {"names for each curve",
       {"--bd-rate", "--bd-names", "a,b", "sweep_anchor.json", "sweep_x265.json",
        "sweep_third.jsonl"},
       "",
       usage("--bd-names gives 2 names for 3 curves (ANCHOR and each TEST, in order)"),
       2},
      {"plot row",
       {"--bd-rate", "--plot-metric", "SSIM", "sweep_anchor.json", "sweep_x265.json"},
       "",
       usage("--plot-metric 'SSIM' is not a row of the table (Y, U, V, YUV)"),
       2},
      {"one file",
       {"--bd-rate", "sweep_anchor.json"},
       "",
       usage("--bd-rate compares ANCHOR with one TEST or more; 1 file was given"),
       2},
      {"standard input twice",
       {"--bd-rate", "sweep_anchor.json", "-", "-"},
       "",
       usage("standard input ('-') can be only one of ANCHOR and the TESTs"),
       2},
      {"report onto a later TEST",
       {"--bd-rate", "--json", "sweep_third.jsonl", "sweep_anchor.json", "sweep_x265.json",
        "sweep_third.jsonl"},
       "",
       usage("--json 'sweep_third.jsonl' is also an input; a report never replaces an input"),
       2},
  };
  for (const CliCase& c : cases) {
    // An empty err marks the one case checked by its beginning, since its message goes on with a
    // list of metrics. A further case with an empty err would also be compared with the cambi
    // text.
    if (c.err.empty()) {
      ToolResult run = runTool(c.args);
      EXPECT_EQ(run.status, 2) << c.name;
      const std::string refusal =
          "error: --bd-metric: 'cambi' is lower where quality is higher; a BD-rate needs a "
          "metric that rises with the bit rate (ssim, ";
      EXPECT_EQ(run.err.rfind(refusal, 0), 0u) << run.err;
      continue;
    }
    expectRun(c);
  }

  // The list of metrics is the metric table's: every metric higher where
  // quality is higher (the table grows, so only its shape is pinned here).
  struct Refused {
    const char* word;
    std::string tail;
  };
  // The lookahead ends the list before ", not '...'"; without it "not" would be taken as one more
  // metric name, and the tail compared below would start too late.
  const std::regex list(
      "error: --bd-metric needs a comma-separated list of ssim(, (?!not )[a-z0-9-]+)*");
  const Refused refused[] = {{"psnrx", ", not 'psnrx'"},
                             {"psnr", ", not 'psnr' (the PSNR rows are always there)"}};
  for (const Refused& r : refused) {
    // A valid name comes first, so the refusal has to be about the second word.
    ToolResult run = runTool({"--bd-rate", "--bd-metric", std::string("ssim,") + r.word,
                              "sweep_anchor.json", "sweep_x265.json"});
    EXPECT_EQ(run.status, 2) << r.word;
    EXPECT_EQ(run.out, "");
    std::smatch m;
    // Has to stop on no match, because the checks below read from m.
    ASSERT_TRUE(std::regex_search(run.err, m, list)) << run.err;
    EXPECT_EQ(m.position(0), 0);
    EXPECT_NE(m.str(0).find(", vmaf"), std::string::npos) << run.err;
    EXPECT_EQ(m.str(0).find("cambi"), std::string::npos) << run.err;
    // Cutting by the match's length alone is right only because the match starts at position 0, as
    // checked above. What remains must be the reason for this word and the help line, with nothing
    // between.
    EXPECT_EQ(run.err.substr(m.length(0)), r.tail + "\n" + tryHelp) << run.err;
  }
}

}  // namespace
