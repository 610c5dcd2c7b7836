// The JSON and CSV reports end to end: exact integers, figures recomputed
// here from the SSE, every key of the report, quoting, and reports that a
// failed run must not leave behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

// A file that cannot be opened reads as an empty string, so a test that a file is absent has to
// use exists() instead.
std::string readFile(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& name) {
  struct stat info;
  return stat((fixtureDir() + "/" + name).c_str(), &info) == 0;
}

// Names in the fixture directory that a report's temporary file would have.
std::vector<std::string> temporaries() {
  std::vector<std::string> names;
  DIR* dir = opendir(fixtureDir().c_str());
  while (dirent* entry = readdir(dir)) {
    // The marker may stand anywhere in the name, so a leftover is found whichever report it
    // belonged to.
    if (std::string(entry->d_name).find(".tmp-") != std::string::npos) {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

// The position is the plane number in a Sequence and the text is its key in the JSON, so the order
// matters.
const char* const kPlanes[] = {"y", "u", "v"};

// The suite writes its inputs once and also keeps the samples in memory. expectComparison can
// therefore work out every figure from the samples and hold the tool's report against them. Tests
// may add files of their own but must leave the shared inputs unchanged.
class Reports : public testing::Test {
 protected:
  static Sequence org, a, b, gray, grayRec;
  static void SetUpTestSuite() {
    // The odd size makes the chroma planes round up to 5x3. A frame thus has 45 + 15 + 15 = 75
    // samples of two bytes, the 150 bytes that the message about the cut file names.
    org = makeSequence(formatNamed("yuv420p10le"), 9, 5, 4, 31);
    a = distort(org, 32);
    b = distort(org, 33);
    // The 50 fps in this header is the source of the frame rate for the bit rates; no test passes
    // one on the command line.
    writeFixture("org.y4m", y4mBytes(org, " F50:1"));
    writeFixture("a.yuv", rawBytes(a));
    writeFixture("b.yuv", rawBytes(b));
    // The contents of the streams do not matter to the figures checked, just their lengths of 5000
    // and 2000 bytes.
    writeFixture("a.264", std::string(5000, 's'));
    writeFixture("b.264", std::string(2000, 's'));
    gray = makeSequence(formatNamed("gray"), 6, 3, 3, 41);
    grayRec = distort(gray, 42);
    writeFixture("gray.yuv", rawBytes(gray));
    writeFixture("gray_rec.yuv", rawBytes(grayRec));
  }

  // Checks one comparison's frames and summary against the samples.
  static void expectComparison(const json& comparison, const Sequence& o, const Sequence& r,
                               double peak) {
    int planes = o.format.planes;
    ASSERT_EQ(comparison["frames"].size(), r.frames.size());
    // Slots 0 to 2 are the planes and slot 3 is the combined yuv figure. The start values lie far
    // outside any PSNR, so the first frame replaces them.
    std::vector<double> sums(4, 0), mins(4, 1e300), maxs(4, -1e300);
    std::vector<uint64_t> sseTotals(3, 0);
    for (size_t f = 0; f < r.frames.size(); ++f) {
      const json& frame = comparison["frames"][f];
      EXPECT_EQ(frame["frame"], f);
      // Equal indexes are right because the runs checked here skip no frames and use no stages.
      EXPECT_EQ(frame["original_frame"], f);
      std::vector<uint64_t> sse = frameSse(o, r, static_cast<int>(f));
      std::vector<double> psnr;
      for (int p = 0; p < planes; ++p) {
        EXPECT_EQ(frame["sse"][kPlanes[p]].get<uint64_t>(), sse[p]);
        uint64_t samples = static_cast<uint64_t>(planeWidth(o, p)) * planeHeight(o, p);
        psnr.push_back(expectedPsnr(sse[p], samples, peak));
        // The doubles are compared exactly, so the JSON must carry enough digits to read back as
        // the same value. The expressions here must also keep their order of operations, since
        // another order could round differently.
        EXPECT_EQ(frame["psnr"][kPlanes[p]].get<double>(), psnr[p]);
        sseTotals[p] += sse[p];
      }
      // Luma weighs 6 and each chroma plane 1: planes at 40, 44 and 48 dB give (240 + 44 + 48) / 8
      // = 41.5. With a single plane the combined figure is the luma figure.
      double yuv = planes == 3 ? (6 * psnr[0] + psnr[1] + psnr[2]) / 8 : psnr[0];
      EXPECT_EQ(frame["psnr"]["yuv"].get<double>(), yuv);
      psnr.push_back(yuv);
      for (size_t i = 0; i < psnr.size(); ++i) {
        // The last entry is always yuv and goes to slot 3. That is entry 3 with three planes but
        // entry 1 for gray, where slots 1 and 2 stay unused.
        size_t slot = i == psnr.size() - 1 ? 3 : i;
        sums[slot] += psnr[i];
        mins[slot] = std::min(mins[slot], psnr[i]);
        maxs[slot] = std::max(maxs[slot], psnr[i]);
      }
    }
    const json& summary = comparison["summary"]["psnr"];
    double n = static_cast<double>(r.frames.size());
    std::vector<double> global;
    for (int p = 0; p < planes; ++p) {
      uint64_t samples =
          static_cast<uint64_t>(planeWidth(o, p)) * planeHeight(o, p) * r.frames.size();
      // The global PSNR comes from the error summed over all frames and all their samples, which
      // in general differs from the mean of the frame PSNRs.
      global.push_back(expectedPsnr(sseTotals[p], samples, peak));
      EXPECT_EQ(summary["mean"][kPlanes[p]].get<double>(), sums[p] / n);
      EXPECT_EQ(summary["global"][kPlanes[p]].get<double>(), global[p]);
      EXPECT_EQ(summary["min"][kPlanes[p]].get<double>(), mins[p]);
      EXPECT_EQ(summary["max"][kPlanes[p]].get<double>(), maxs[p]);
    }
    EXPECT_EQ(summary["mean"]["yuv"].get<double>(), sums[3] / n);
    EXPECT_EQ(summary["min"]["yuv"].get<double>(), mins[3]);
    EXPECT_EQ(summary["max"]["yuv"].get<double>(), maxs[3]);
    // The weights are applied to the global PSNRs of the planes, not to their summed errors.
    double globalYuv = planes == 3 ? (6 * global[0] + global[1] + global[2]) / 8 : global[0];
    EXPECT_EQ(summary["global"]["yuv"].get<double>(), globalYuv);
  }
};
Sequence Reports::org, Reports::a, Reports::b, Reports::gray, Reports::grayRec;

TEST_F(Reports, JsonHoldsEveryFigureOfSeveralReconstructions) {
  // The comma, the quotes and the two-byte UTF-8 letter check that a label comes back from the
  // JSON exactly as it was given.
  const std::string label = "QP 22, \"slow\" \xc3\xa9";
  // The first --stream and --label belong to a.yuv and the second to b.yuv: they are matched to
  // the reconstructions by order.
  ToolResult result = runTool({"--json", "r.json", "--size", "9x5", "--pix-fmt", "yuv420p10le",
                               "--stream", "a.264", "--label", label, "--stream", "b.264",
                               "--label", "QP37", "org.y4m", "a.yuv", "b.yuv"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The text report is still printed when the JSON goes to a file.
  EXPECT_EQ(result.out.substr(0, 2), "0\t");
  json report = json::parse(readFile("r.json"));
  EXPECT_EQ(report["tool"], "yuvpsnr");
  EXPECT_EQ(report["version"], YUVPSNR_VERSION);
  // Whole objects are compared, so an extra key fails here as well as a missing or wrong one.
  EXPECT_EQ(report["original"],
            json::parse(R"({"path": "org.y4m", "pix_fmt": "yuv420p10le", "width": 9,
                            "height": 5, "frames": 4})"));
  // The peak of 10-bit samples is 2^10 - 1.
  EXPECT_EQ(report["peak"], 1023);
  EXPECT_EQ(report["skip"], 0);
  EXPECT_EQ(report["stages"], 0);
  ASSERT_EQ(report["comparisons"].size(), 2u);
  const json& first = report["comparisons"][0];
  EXPECT_EQ(first["path"], "a.yuv");
  EXPECT_EQ(first["label"], label);
  EXPECT_EQ(first["frames_compared"], 4);
  // 5000 bytes over 4 frames at 50 fps: 5000 * 8 / 1000 / (4 / 50) kbit/s.
  EXPECT_EQ(first["stream"], json::parse(R"({"path": "a.264", "bytes": 5000, "fps": 50,
                                             "bitrate_kbps": 500})"));
  // 2000 bytes are 16 kbit, and 4 frames at 50 fps last 0.08 s, which gives 200 kbit/s.
  EXPECT_EQ(report["comparisons"][1]["stream"]["bitrate_kbps"].get<double>(), 200.0);
  expectComparison(first, org, a, 1023);
  expectComparison(report["comparisons"][1], org, b, 1023);
}

TEST_F(Reports, EveryKeyIsPresentWithItsType) {
  ToolResult result =
      runTool({"--json", "-", "--size", "9x5", "--pix-fmt", "yuv420p10le", "org.y4m", "a.yuv"});
  ASSERT_EQ(result.status, 0) << result.err;
  json report = json::parse(result.out);
  // The key is checked first because operator[] on a const object must not be given a missing key.
  // The ASSERT leaves just the lambda, so the remaining keys are still checked after a failure.
  auto expectType = [](const json& object, const char* key, json::value_t type) {
    ASSERT_TRUE(object.contains(key)) << key;
    EXPECT_EQ(object[key].type(), type) << key;
  };
  using T = json::value_t;
  expectType(report, "tool", T::string);
  expectType(report, "version", T::string);
  expectType(report, "original", T::object);
  for (const char* key : {"path", "pix_fmt"}) expectType(report["original"], key, T::string);
  // The parser calls a number unsigned if it is written without sign, fraction or exponent. A
  // count written as 9.0 would fail, and so would a PSNR below written as a bare integer.
  for (const char* key : {"width", "height", "frames"}) {
    expectType(report["original"], key, T::number_unsigned);
  }
  for (const char* key : {"peak", "skip", "stages"}) expectType(report, key, T::number_unsigned);
  expectType(report, "comparisons", T::array);
  const json& comparison = report["comparisons"][0];
  expectType(comparison, "path", T::string);
  // A label or stream that was not given is still present, as null, unlike the metrics that were
  // not asked for, whose keys are absent.
  expectType(comparison, "label", T::null);
  expectType(comparison, "frames_compared", T::number_unsigned);
  expectType(comparison, "stream", T::null);
  expectType(comparison, "frames", T::array);
  const json& frame = comparison["frames"][0];
  expectType(frame, "frame", T::number_unsigned);
  expectType(frame, "original_frame", T::number_unsigned);
  for (const char* plane : kPlanes) {
    expectType(frame["sse"], plane, T::number_unsigned);
    expectType(frame["psnr"], plane, T::number_float);
  }
  expectType(frame["psnr"], "yuv", T::number_float);
  EXPECT_FALSE(frame.contains("ssim"));
  for (const char* figure : {"mean", "global", "min", "max"}) {
    for (const char* plane : {"y", "u", "v", "yuv"}) {
      expectType(comparison["summary"]["psnr"][figure], plane, T::number_float);
    }
  }
  EXPECT_FALSE(comparison["summary"].contains("ssim"));
  // With standard output taken by the JSON, no text report anywhere.
  EXPECT_EQ(result.err, "");
}

TEST_F(Reports, GrayHasNoChromaKeysAndNoChromaFields) {
  ToolResult result = runTool({"--json", "g.json", "--csv", "-", "--size", "6x3", "--pix-fmt",
                               "gray", "gray.yuv", "gray_rec.yuv"});
  ASSERT_EQ(result.status, 0) << result.err;
  json report = json::parse(readFile("g.json"));
  const json& comparison = report["comparisons"][0];
  expectComparison(comparison, gray, grayRec, 255);
  for (const json& frame : comparison["frames"]) {
    EXPECT_EQ(frame["sse"].size(), 1u);
    EXPECT_EQ(frame["psnr"].size(), 2u);  // y and yuv
  }
  EXPECT_FALSE(comparison["summary"]["psnr"]["mean"].contains("u"));
  // The CSV keeps every column, the chroma ones empty.
  std::istringstream csv(result.out);
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv");
  for (int f = 0; f < 3; ++f) {
    std::getline(csv, line);
    const json& frame = comparison["frames"][f];
    // dump() writes the parsed number back as text, so this also requires the CSV to spell each
    // figure the way the JSON library does.
    std::string y = frame["psnr"]["y"].dump();
    // After the SSE and after the luma PSNR, three commas enclose the two empty chroma fields. The
    // last field, yuv, repeats the luma figure because there is no other plane.
    EXPECT_EQ(line, "gray_rec.yuv,," + std::to_string(f) + "," + std::to_string(f) + "," +
                        frame["sse"]["y"].dump() + ",,," + y + ",,," + y);
  }
  // Nothing may follow the three rows, not even an empty line.
  EXPECT_FALSE(std::getline(csv, line));
}

TEST_F(Reports, CsvQuotesTextFieldsAndMatchesTheJson) {
  writeFixture("we,ird \"name\".yuv", rawBytes(a));
  ToolResult result = runTool({"--csv", "r.csv", "--json", "r2.json", "--size", "9x5", "--pix-fmt",
                               "yuv420p10le", "--label", "a,b", "--label", "say \"hi\"", "org.y4m",
                               "we,ird \"name\".yuv", "b.yuv"});
  ASSERT_EQ(result.status, 0) << result.err;
  json report = json::parse(readFile("r2.json"));
  std::string expected =
      "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv\n";
  // A field holding a comma or a quote is put in quotes and its inner quotes are doubled; b.yuv
  // has neither and stays bare.
  const std::string prefixes[] = {"\"we,ird \"\"name\"\".yuv\",\"a,b\",",
                                  "b.yuv,\"say \"\"hi\"\"\","};
  for (int k = 0; k < 2; ++k) {
    // The rows follow the order of the reconstructions, then of the frames, under a single header.
    // Taking the numbers from the JSON makes the two reports agree digit for digit.
    for (const json& frame : report["comparisons"][k]["frames"]) {
      expected += prefixes[k] + frame["frame"].dump() + "," + frame["original_frame"].dump();
      for (const char* plane : kPlanes) expected += "," + frame["sse"][plane].dump();
      for (const char* plane : {"y", "u", "v", "yuv"})
        expected += "," + frame["psnr"][plane].dump();
      expected += "\n";
    }
  }
  EXPECT_EQ(readFile("r.csv"), expected);
}

TEST_F(Reports, SixteenBitSumsPastTwoToTheFiftyThreeStayExact) {
  // 2048 x 1100 samples 65535 apart: 2048 * 1100 * 65535^2, above 2^53, and
  // odd, so a detour through double would lose it.
  const int width = 2048, height = 1100;
  std::string high, low;
  for (int i = 0; i < width * height; ++i) {
    high += "\xff\xff";
    // The first sample is 1 in little-endian order and the others 0, so one difference is 65534.
    // This makes the sum odd; with all differences 65535 it would be an even number. The explicit
    // length of 2 is needed because the bytes include a zero, where a plain literal would end.
    low += i == 0 ? std::string("\x01\x00", 2) : std::string("\x00\x00", 2);
  }
  writeFixture("high16", high);
  writeFixture("low16", low);
  ToolResult result =
      runTool({"--json", "-", "--size", "2048x1100", "--pix-fmt", "gray16le", "high16", "low16"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The factors are widened before they are multiplied, as 65535 * 65535 already overflows a
  // 32-bit int. Between 2^53 and 2^54 a double can hold just the even integers, so the odd sum
  // shows any rounding.
  uint64_t expected = uint64_t{65535} * 65535 * (uint64_t{width} * height - 1) + 65534ull * 65534;
  ASSERT_GT(expected, uint64_t{1} << 53);
  json report = json::parse(result.out);
  EXPECT_EQ(report["comparisons"][0]["frames"][0]["sse"]["y"].get<uint64_t>(), expected);
  // Searching the raw text proves that the digits are written out in full, independently of how
  // the parser reads numbers.
  EXPECT_NE(result.out.find(std::to_string(expected)), std::string::npos);
}

TEST_F(Reports, RefusedOrFailedRunsLeaveTheFileSystemAsItWas) {
  writeFixture("keep.json", "previous report\n");
  std::string cut = y4mBytes(org);
  // Ten bytes are missing from the last frame, so three frames are read before the run fails with
  // 140 of 150 bytes. By then a report could already have been started.
  writeFixture("cut.y4m", cut.substr(0, cut.size() - 10));
  // Status 1 marks a run that failed on its files and status 2 a command line that was refused.
  // The error text is compared whole, so rewording a message means changing it here too.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {"missing input",
       {"--json", "keep.json", "--csv", "new.csv", "org.y4m", "missing.y4m"},
       "error: missing.y4m: cannot open: No such file or directory\n",
       1},
      {"read error in the middle of the run",
       {"--json", "keep.json", "--csv", "new.csv", "org.y4m", "cut.y4m"},
       "error: cut.y4m: frame 3 is cut short (140 of 150 bytes)\n",
       1},
      {"report directory missing",
       {"--json", "nodir/r.json", "org.y4m", "org.y4m"},
       "error: nodir/r.json: cannot create the report beside it: No such file or directory\n",
       1},
      {"report directory is a file",
       {"--csv", "a.yuv/r.csv", "--json", "new.json", "org.y4m", "org.y4m"},
       "error: a.yuv/r.csv: cannot create the report beside it: Not a directory\n",
       1},
      {"report is the original",
       {"--json", "org.y4m", "org.y4m", "a.yuv"},
       "error: --json 'org.y4m' is the original; the report would overwrite it\nTry 'yuvpsnr "
       "--help'.\n",
       2},
      {"report is a reconstruction by another name",
       {"--csv", "./b.yuv", "org.y4m", "a.yuv", "b.yuv"},
       "error: --csv './b.yuv' is a reconstruction; the report would overwrite it\nTry "
       "'yuvpsnr --help'.\n",
       2},
      {"report is a stream",
       {"--csv", "a.264", "--stream", "a.264", "org.y4m", "a.yuv"},
       "error: --csv 'a.264' is a stream; the report would overwrite it\nTry 'yuvpsnr "
       "--help'.\n",
       2},
      {"report is a directory",
       {"--json", ".", "org.y4m", "a.yuv"},
       "error: --json '.' is a directory; name the report file\nTry 'yuvpsnr --help'.\n",
       2},
      {"both on standard output",
       {"--csv", "-", "--json", "-", "org.y4m", "a.yuv"},
       "error: --json and --csv cannot both be '-' (standard output)\nTry 'yuvpsnr --help'.\n",
       2},
      {"both in one file",
       {"--csv", "same", "--json", "same", "org.y4m", "a.yuv"},
       "error: --json and --csv name the same file 'same'\nTry 'yuvpsnr --help'.\n",
       2},
  };
  // Taken before the loop because one of the cases names org.y4m as its own report.
  std::string orgBefore = readFile("org.y4m");
  for (const auto& c : cases) {
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    // The old report must survive every case, including the one that fails after several frames,
    // so it may not be opened for writing before the run has succeeded.
    EXPECT_EQ(readFile("keep.json"), "previous report\n") << c.name;
    EXPECT_FALSE(exists("new.csv")) << c.name;
    EXPECT_FALSE(exists("new.json")) << c.name;
    EXPECT_FALSE(exists("same")) << c.name;
    // No temporary file may remain either, whether the run was refused at the start or stopped
    // halfway.
    EXPECT_EQ(temporaries(), std::vector<std::string>()) << c.name;
  }
  EXPECT_EQ(readFile("org.y4m"), orgBefore);
  // A run that completes replaces the old report, keeping its mode.
  ASSERT_EQ(chmod((fixtureDir() + "/keep.json").c_str(), 0640), 0);
  // The options stand after the file names here, an order the tool has to accept as well.
  ASSERT_EQ(runTool({"--json", "keep.json", "org.y4m", "a.yuv", "--size", "9x5", "--pix-fmt",
                     "yuv420p10le"})
                .status,
            0);
  EXPECT_EQ(json::parse(readFile("keep.json"))["comparisons"][0]["path"], "a.yuv");
  struct stat info;
  ASSERT_EQ(stat((fixtureDir() + "/keep.json").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds and keeps the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(temporaries(), std::vector<std::string>());
}

TEST_F(Reports, TextReportIsTheSameWithOrWithoutFileReports) {
  std::vector<std::string> args = {"--size",  "9x5", "--pix-fmt", "yuv420p10le", "--label", "x",
                                   "--label", "y",   "org.y4m",   "a.yuv",       "b.yuv"};
  ToolResult plain = runTool(args);
  // The report options are put in front and the rest of the command line is left alone, so the two
  // runs differ in nothing else.
  args.insert(args.begin(), {"--json", "t.json", "--csv", "t.csv"});
  ToolResult withReports = runTool(args);
  EXPECT_EQ(withReports.out, plain.out);
  EXPECT_EQ(withReports.err, plain.err);
  EXPECT_EQ(withReports.status, 0);
}

}  // namespace
