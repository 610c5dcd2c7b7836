// VMAF, VMAF-NEG and VMAF-4K end to end: the per-frame scores against
// libvmaf's on generated pairs, the text line, undefined values, and a
// model given by file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

json readJson(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

std::string readSource(const std::string& path) {
  std::ifstream in(std::string(YUVPSNR_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// libvmaf's vmaf tool (commit f85a853, integer features, the default
// models) on the pairs below, written as raw files:
//   vmaf -r org.yuv -d rec.yuv -w 96 -h 64 -p 420 -b 8|10
//        --model version=vmaf_v0.6.1 --model version=vmaf_v0.6.1neg:name=vmaf_neg
//        --model version=vmaf_4k_v0.6.1:name=vmaf_4k --json
// six decimals, as it prints them.
struct Expected {
  const char* format;
  double vmaf[5], neg[5], k4[5];
};
const Expected kExpected[] = {
    {"yuv420p",
     {97.429558, 81.253400, 78.535597, 77.382796, 80.776340},
     {97.426958, 77.428027, 74.182618, 73.793074, 75.920723},
     {100.000000, 95.542197, 93.654389, 93.122943, 95.182831}},
    {"yuv420p10le",
     {97.429800, 97.208556, 95.811152, 92.703987, 100.000000},
     {97.427135, 94.675105, 92.641524, 90.263826, 98.739956},
     {100.000000, 100.000000, 100.000000, 100.000000, 100.000000}},
};

void writePair(const std::string& format) {
  Sequence org = makeSequence(formatNamed(format), 96, 64, 5, 71);
  writeFixture("vmaf_org_" + format + ".yuv", rawBytes(org));
  writeFixture("vmaf_rec_" + format + ".yuv", rawBytes(distort(org, 72)));
}

TEST(Vmaf, ScoresAsLibvmafsAtEightAndTenBits) {
  for (const Expected& e : kExpected) {
    const std::string f = e.format;
    SCOPED_TRACE(f);
    writePair(f);
    ToolResult r =
        runTool({"--size", "96x64", "--pix-fmt", f, "--metrics", "vmaf-4k,vmaf,vmaf-neg", "--json",
                 "vmaf.json", "vmaf_org_" + f + ".yuv", "vmaf_rec_" + f + ".yuv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    const json frames = readJson("vmaf.json")["comparisons"][0]["frames"];
    ASSERT_EQ(frames.size(), 5u);
    double sum = 0;
    for (int i = 0; i < 5; ++i) {
      // The first frame has no motion and the last no successor: libvmaf's
      // rules for motion2 at both ends.
      EXPECT_NEAR(frames[i]["vmaf"].get<double>(), e.vmaf[i], 5e-7) << i;
      EXPECT_NEAR(frames[i]["vmaf_neg"].get<double>(), e.neg[i], 5e-7) << i;
      EXPECT_NEAR(frames[i]["vmaf_4k"].get<double>(), e.k4[i], 5e-7) << i;
      sum += frames[i]["vmaf"].get<double>();
    }
    // The text report: after the RD line, one line per model in the
    // table's order, whatever the order of --metrics.
    std::string vmafLine = "\nVMAF\t" + fourDecimals(sum / 5) + "\nVMAF-NEG\t";
    EXPECT_NE(r.out.find(vmafLine), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("\nVMAF-NEG\t"), r.out.find("\nVMAF-4K\t"));
  }
}

TEST(Vmaf, SeveralReconstructionsShareTheOriginalsWork) {
  writePair("yuv420p");
  Sequence org = makeSequence(formatNamed("yuv420p"), 96, 64, 5, 71);
  writeFixture("vmaf_rec_b.yuv", rawBytes(distort(org, 73)));
  ToolResult both = runTool({"--size", "96x64", "--metrics", "vmaf", "--json", "both.json",
                             "vmaf_org_yuv420p.yuv", "vmaf_rec_b.yuv", "vmaf_rec_yuv420p.yuv"});
  ASSERT_EQ(both.status, 0) << both.err;
  ToolResult alone = runTool({"--size", "96x64", "--metrics", "vmaf", "--json", "alone.json",
                              "vmaf_org_yuv420p.yuv", "vmaf_rec_yuv420p.yuv"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(readJson("both.json")["comparisons"][1]["frames"],
            readJson("alone.json")["comparisons"][0]["frames"]);
}

TEST(Vmaf, TooSmallALumaGivesNullAndOneWarning) {
  writeFixture("vmaf_small.yuv", std::string(32 * 16 * 3 / 2 * 3, '\x50'));
  ToolResult r = runTool({"--size", "32x16", "--metrics", "vmaf", "--json", "small.json",
                          "vmaf_small.yuv", "vmaf_small.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One warning for the run (then the RD line, which standard error gets too).
  EXPECT_EQ(r.err,
            "warning: vmaf_small.yuv: VMAF is undefined for luma under 33x33 samples or at a bit "
            "depth other than 8, 10, 12 and 16, as in libvmaf: its values are null\n"
            "RD\t99.9900\t99.9900\t99.9900\n");
  EXPECT_NE(r.out.find("\nVMAF\t-\n"), std::string::npos) << r.out;
  const json report = readJson("small.json")["comparisons"][0];
  for (const json& frame : report["frames"]) EXPECT_TRUE(frame["vmaf"].is_null());
  EXPECT_TRUE(report["summary"]["vmaf"]["mean"].is_null());
}

TEST(Vmaf, AModelFileReplacesTheBuiltInOne) {
  writePair("yuv420p");
  writeFixture("neg_model.json", readSource("data/models/vmaf_v0.6.1neg.json"));
  ToolResult r = runTool({"--size", "96x64", "--metrics", "vmaf", "--vmaf-model", "neg_model.json",
                          "--json", "model.json", "vmaf_org_yuv420p.yuv", "vmaf_rec_yuv420p.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json frames = readJson("model.json")["comparisons"][0]["frames"];
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(frames[i]["vmaf"].get<double>(), kExpected[0].neg[i], 5e-7) << i;
  }
}

// A model file's options for motion (libvmaf's motion_force_zero, as in its
// vmaf_v0.6.1mfz, and motion_fps_weight with motion_max_val) change motion2
// as libvmaf's motion extractor applies them. Figures: libvmaf's vmaf tool
// (f85a853) with --model path=FILE on the pair above, six decimals.
TEST(Vmaf, AModelFilesMotionOptions) {
  writePair("yuv420p");
  const std::string builtIn = readSource("data/models/vmaf_v0.6.1.json");
  // The built-in model with options for its second feature, motion2.
  auto withMotionOptions = [&builtIn](const std::string& options) {
    std::string text = builtIn;
    const std::string norm = "\"norm_type\": \"linear_rescale\"";
    size_t at = text.find(norm, text.find("\"model_dict\""));
    text.insert(at, "\"feature_opts_dicts\": [{}, " + options + ", {}, {}, {}, {}],\n        ");
    return text;
  };
  const struct {
    const char* options;
    double vmaf[5];
  } cases[] = {
      {"{\"motion_force_zero\": true}", {97.429558, 58.921845, 56.375473, 55.278711, 58.346341}},
      {"{\"motion_fps_weight\": 0.8, \"motion_max_val\": 1.5}",
       {97.429558, 60.546230, 57.985879, 56.879521, 59.966449}},
  };
  for (const auto& c : cases) {
    writeFixture("motion_model.json", withMotionOptions(c.options));
    ToolResult r =
        runTool({"--size", "96x64", "--metrics", "vmaf", "--vmaf-model", "motion_model.json",
                 "--json", "model.json", "vmaf_org_yuv420p.yuv", "vmaf_rec_yuv420p.yuv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json frames = readJson("model.json")["comparisons"][0]["frames"];
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(frames[i]["vmaf"].get<double>(), c.vmaf[i], 5e-7) << c.options << " " << i;
    }
  }
}

TEST(Vmaf, ModelFileRefusals) {
  writePair("yuv420p");
  writeFixture("not_a_model.json", "{\"model_dict\": {\"model_type\": \"RESIDUEBOOTSTRAP_x\"}}");
  mkdir((fixtureDir() + "/model_dir").c_str(), 0755);
  const std::vector<std::string> files = {"vmaf_org_yuv420p.yuv", "vmaf_rec_yuv420p.yuv"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errStart;
  } cases[] = {
      {{"--metrics", "vmaf", "--vmaf-model", "missing.json"},
       1,
       "error: missing.json: not a usable VMAF model: No such file or directory"},
      {{"--metrics", "vmaf", "--vmaf-model", "not_a_model.json"},
       1,
       "error: not_a_model.json: not a usable VMAF model: "},
      {{"--metrics", "vmaf", "--vmaf-model", "model_dir"},
       1,
       "error: model_dir: not a usable VMAF model: Is a directory\n"},
      {{"--metrics", "vmaf", "--vmaf-model", "-"},
       2,
       "error: --vmaf-model needs a model file, not standard input ('-'; ./- is a file of that "
       "name)\nTry 'yuvpsnr --help'.\n"},
      {{"--vmaf-model", "not_a_model.json"},
       2,
       "error: --vmaf-model replaces the model of vmaf: it needs --metrics vmaf or --ctc aom\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--size", "96x64", "--json", "refused.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), files.begin(), files.end());
    ToolResult r = runTool(args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.compare(0, c.errStart.size(), c.errStart), 0) << r.err;
  }
  std::ifstream left(fixtureDir() + "/refused.json");
  EXPECT_FALSE(left.good());
}

}  // namespace

namespace {

// Every byte of every output the same on 1, 2 and 7 threads: the metrics of
// whole planes run side by side, each on its own state.
TEST(Threads, EveryOutputIsTheSameForEveryCount) {
  writePair("yuv420p10le");
  std::string first;
  for (const char* threads : {"1", "2", "7"}) {
    ToolResult r = runTool({"--threads", threads, "--size", "96x64", "--pix-fmt", "yuv420p10le",
                            "--metrics", "ssim,vmaf,vmaf-neg,cambi", "--json", "-", "--label", "q",
                            "--label", "o", "vmaf_org_yuv420p10le.yuv", "vmaf_rec_yuv420p10le.yuv",
                            "vmaf_org_yuv420p10le.yuv"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first) << threads;
  }
}

TEST(Threads, CountsOutOfRangeAreRefused) {
  writePair("yuv420p");
  const std::vector<std::string> files = {"vmaf_org_yuv420p.yuv", "vmaf_rec_yuv420p.yuv"};
  for (const char* bad : {"0", "257", "x", "-1"}) {
    std::vector<std::string> args = {"--threads", bad, "--size", "96x64"};
    args.insert(args.end(), files.begin(), files.end());
    ToolResult r = runTool(args);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.compare(0, 16, "error: --threads"), 0) << r.err;
  }
  ToolSetup setup;
  setup.environment = {"YUVPSNR_THREADS=many"};
  ToolResult r = runTool({"--size", "96x64", files[0], files[1]}, setup);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: YUVPSNR_THREADS must be a whole number of threads from 1 to 256\n");
  // The classic line reads it too, in its own dialect.
  ToolResult classic = runTool({"96", "64", files[0], files[1]}, setup);
  EXPECT_EQ(classic.status, 255);
  EXPECT_EQ(classic.out, "");
  EXPECT_NE(classic.err.find("YUVPSNR_THREADS must be a whole number"), std::string::npos)
      << classic.err;
}

}  // namespace
