// --metrics vmaf, vmaf-neg and vmaf-4k end to end: libvmaf's per-frame
// scores through the JSON report (motion2's first- and last-frame rules
// included, also when --frames ends the run early), the CSV columns and text
// lines, the luma as all the scores read, and null with one warning where
// libvmaf's features take no such size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sequence_fixture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;

struct VmafFixture {
  const char* name;
  const char* format;
  int width, height, frames;
  uint32_t seed;
};

// Odd sizes clear of the widths where libvmaf's AVX2 ADM and its C build
// disagree (see adm_test.cpp).
const VmafFixture kEight{"vmaf8_85x49", "yuv420p", 85, 49, 4, 11};
const VmafFixture kTen{"vmaf10_85x49", "yuv422p10le", 85, 49, 3, 12};

// The original: a blocky texture drifting by a sample a frame, with seeded
// noise; the reconstruction: the original blurred across, with noise of its
// own. Chroma is seeded noise (the scores do not read it).
struct Pair {
  Sequence org, rec;
};

Pair makePair(const VmafFixture& f, uint32_t chromaSeed) {
  Pair pair{makeSequence(formatNamed(f.format), f.width, f.height, f.frames, chromaSeed),
            makeSequence(formatNamed(f.format), f.width, f.height, f.frames, chromaSeed + 1)};
  const uint32_t max = (1u << pair.org.format.bits) - 1;
  const int shift = pair.org.format.bits - 8;
  uint32_t state = f.seed;
  auto noise = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int t = 0; t < f.frames; ++t) {
    std::vector<uint32_t>& org = pair.org.frames[t][0];
    std::vector<uint32_t>& rec = pair.rec.frames[t][0];
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        uint32_t pattern = (((x + t) / 4 * 37) ^ (y / 3 * 23)) & 127;
        uint32_t value = ((pattern + 64 + noise(24)) << shift) + noise(1u << shift);
        org[static_cast<size_t>(y) * f.width + x] = std::min(value, max);
      }
    }
    // Blurred across by five samples, then noise of its own.
    for (int y = 0; y < f.height; ++y) {
      const uint32_t* row = &org[static_cast<size_t>(y) * f.width];
      for (int x = 0; x < f.width; ++x) {
        uint32_t sum = 0;
        for (int k = -2; k <= 2; ++k) sum += row[std::min(std::max(x + k, 0), f.width - 1)];
        uint32_t value = sum / 5 + (noise(13) << shift);
        rec[static_cast<size_t>(y) * f.width + x] = std::min(value, max);
      }
    }
  }
  return pair;
}

// The same lumas in 4:4:4 with grey chroma, which libvmaf's raw reader takes
// at odd sizes.
std::string lumaAs444(const Sequence& s) {
  std::string bytes;
  const size_t area = static_cast<size_t>(s.width) * s.height;
  const uint32_t grey = 1u << (s.format.bits - 1);
  for (const auto& frame : s.frames) {
    std::vector<uint32_t> samples = frame[0];
    samples.insert(samples.end(), 2 * area, grey);
    for (uint32_t v : samples) {
      bytes += static_cast<char>(v & 0xff);
      if (s.format.bits > 8) bytes += static_cast<char>(v >> 8);
    }
  }
  return bytes;
}

// libvmaf f85a853's vmaf tool on the files DISABLED_WriteFixtures writes:
// `vmaf -r NAME_org.yuv -d NAME_rec.yuv -w 85 -h 49 -p 444 -b BITS
// --model version=vmaf_v0.6.1:name=vmaf --model
// version=vmaf_v0.6.1neg:name=vmaf_neg --model version=vmaf_4k_v0.6.1:name=vmaf_4k
// --threads 1 --json` (and --frame_cnt 2), frames[].metrics; its C build
// (--cpumask 255) prints the same.
struct Scores {
  std::vector<const char*> vmaf, neg, k4;
};

const Scores kEightScores = {
    {"53.468640", "55.098894", "48.883815", "46.661839"},
    {"53.146493", "54.899772", "48.863071", "46.331516"},
    {"67.262463", "68.683865", "63.594327", "61.669272"},
};
const Scores kEightTwoFrames = {
    {"53.468640", "55.341566"},
    {"53.146493", "55.142456"},
    {"67.262463", "68.927134"},
};
const Scores kTenScores = {
    {"54.706474", "55.363010", "49.516872"},
    {"54.194125", "55.145385", "49.221442"},
    {"68.265850", "68.828052", "64.062248"},
};

std::string sixDecimals(const json& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value.get<double>());
  return text;
}

std::string fourDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

std::string sizeOf(const VmafFixture& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height);
}

// The run's JSON; no warning of VMAF's (the CTC set's other metrics may
// warn of a fixture too small for them).
json runJson(const std::vector<std::string>& args) {
  ToolResult result = runTool(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("VMAF"), std::string::npos) << result.err;
  return json::parse(result.out);
}

void expectScores(const json& frames, const Scores& expected) {
  ASSERT_EQ(frames.size(), expected.vmaf.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(sixDecimals(frames[i]["vmaf"]), expected.vmaf[i]) << "frame " << i;
    EXPECT_EQ(sixDecimals(frames[i]["vmaf_neg"]), expected.neg[i]) << "frame " << i;
    EXPECT_EQ(sixDecimals(frames[i]["vmaf_4k"]), expected.k4[i]) << "frame " << i;
  }
}

const std::vector<std::string> kAllThree = {"--metrics", "vmaf,vmaf-neg,vmaf-4k"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(VmafReports, LibvmafsScoresPerFrame) {
  for (const VmafFixture* f : {&kEight, &kTen}) {
    SCOPED_TRACE(f->name);
    const Pair pair = makePair(*f, 5);
    writeFixture("org.yuv", rawBytes(pair.org));
    writeFixture("rec.y4m", y4mBytes(pair.rec));
    const json report = runJson(with(kAllThree, {"--size", sizeOf(*f), "--pix-fmt", f->format,
                                                 "--json", "-", "org.yuv", "rec.y4m"}));
    const json& frames = report["comparisons"][0]["frames"];
    expectScores(frames, f == &kEight ? kEightScores : kTenScores);
  }
}

// The last compared frame has no next frame: its motion2 is its own motion,
// as libvmaf's --frame_cnt gives it, though the files hold more frames.
TEST(VmafReports, FramesLimitEndsMotionAtTheLastComparedFrame) {
  const Pair pair = makePair(kEight, 5);
  writeFixture("org.yuv", rawBytes(pair.org));
  writeFixture("rec.yuv", rawBytes(pair.rec));
  const json report = runJson(with(
      kAllThree, {"--size", sizeOf(kEight), "--frames", "2", "--json", "-", "org.yuv", "rec.yuv"}));
  expectScores(report["comparisons"][0]["frames"], kEightTwoFrames);
}

// A REC shorter than the ORG ends the comparison the same way: its last frame
// takes its own motion, though the original goes on (libvmaf's vmaf on that
// pair reads two frames and gives the figures of --frame_cnt 2), alone and
// beside a REC that holds every frame.
TEST(VmafReports, AShorterRecEndsMotionAtItsLastFrame) {
  Pair pair = makePair(kEight, 5);
  writeFixture("org.yuv", rawBytes(pair.org));
  writeFixture("rec.yuv", rawBytes(pair.rec));
  pair.rec.frames.resize(2);
  writeFixture("short.yuv", rawBytes(pair.rec));
  const std::vector<std::string> size = {"--size", sizeOf(kEight), "--json", "-"};
  const ToolResult alone = runTool(with(with(kAllThree, size), {"org.yuv", "short.yuv"}));
  EXPECT_EQ(alone.status, 0) << alone.err;
  expectScores(json::parse(alone.out)["comparisons"][0]["frames"], kEightTwoFrames);
  const ToolResult both = runTool(with(with(kAllThree, size), {"org.yuv", "rec.yuv", "short.yuv"}));
  EXPECT_EQ(both.status, 0) << both.err;
  const json report = json::parse(both.out);
  expectScores(report["comparisons"][0]["frames"], kEightTwoFrames);
  expectScores(report["comparisons"][1]["frames"], kEightTwoFrames);
}

// Only the luma counts: other chroma gives the same doubles; several
// reconstructions of one original each get their own scores.
TEST(VmafReports, LumaAloneAndSeveralReconstructions) {
  const Pair pair = makePair(kEight, 5);
  const Pair otherChroma = makePair(kEight, 40);
  writeFixture("org.yuv", rawBytes(pair.org));
  writeFixture("rec.yuv", rawBytes(pair.rec));
  writeFixture("rec2.yuv", rawBytes(otherChroma.rec));
  writeFixture("org2.yuv", rawBytes(otherChroma.org));
  const json one =
      runJson(with(kAllThree, {"--size", sizeOf(kEight), "--json", "-", "org.yuv", "rec.yuv"}));
  const json both = runJson(with(
      kAllThree, {"--size", sizeOf(kEight), "--json", "-", "org2.yuv", "rec2.yuv", "org2.yuv"}));
  const json& frames = one["comparisons"][0]["frames"];
  for (size_t i = 0; i < frames.size(); ++i) {
    for (const char* key : {"vmaf", "vmaf_neg", "vmaf_4k"}) {
      EXPECT_EQ(both["comparisons"][0]["frames"][i][key], frames[i][key]) << key << " " << i;
      // The original against itself.
      EXPECT_GT(both["comparisons"][1]["frames"][i][key].get<double>(), 90.0) << key << " " << i;
    }
  }
}

std::string readSource(const std::string& path) {
  std::ifstream in(std::string(YUVPSNR_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of a run share their work (one original side, and per
// reconstruction one VIF pass at every gain limit and one ADM pass with
// every variant the rows' models need): each row of a run of several gives
// the doubles of a run of that row alone, for each of two reconstructions,
// at one thread and at several, whichever row comes first. A vmaf row whose
// model file asks for other motion options keeps its own work; one with
// vmaf-neg's model shares its gain limits.
TEST(VmafReports, SharedWorkChangesNoValue) {
  const Pair pair = makePair(kEight, 5);
  const Pair other = makePair(VmafFixture{"other", "yuv420p", 85, 49, 4, 77}, 6);
  writeFixture("org.yuv", rawBytes(pair.org));
  writeFixture("rec.yuv", rawBytes(pair.rec));
  writeFixture("rec2.yuv", rawBytes(other.rec));
  writeFixture("neg_model.json", readSource("data/models/vmaf_v0.6.1neg.json"));
  // The built-in model with motion_force_zero for its second feature, motion2.
  std::string mfz = readSource("data/models/vmaf_v0.6.1.json");
  mfz.insert(mfz.find("\"norm_type\": \"linear_rescale\"", mfz.find("\"model_dict\"")),
             "\"feature_opts_dicts\": [{}, {\"motion_force_zero\": true}, {}, {}, {}, {}],\n");
  writeFixture("mfz_model.json", mfz);
  const std::vector<std::string> files = {"--size", sizeOf(kEight), "org.yuv", "rec.yuv",
                                          "rec2.yuv"};
  const struct {
    std::vector<std::pair<std::string, std::string>> rows;  // option word, key
    std::string model;                                      // --vmaf-model, or ""
  } cases[] = {
      {{{"vmaf", "vmaf"}, {"vmaf-neg", "vmaf_neg"}}, ""},
      {{{"vmaf-neg", "vmaf_neg"}, {"vmaf", "vmaf"}}, ""},
      {{{"vmaf", "vmaf"}, {"vmaf-neg", "vmaf_neg"}, {"vmaf-4k", "vmaf_4k"}}, ""},
      {{{"vmaf", "vmaf"}, {"vmaf-neg", "vmaf_neg"}}, "neg_model.json"},
      {{{"vmaf-neg", "vmaf_neg"}, {"vmaf", "vmaf"}, {"vmaf-4k", "vmaf_4k"}}, "mfz_model.json"},
  };
  auto modelArgs = [](const std::string& model) {
    return model.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{"--vmaf-model", model};
  };
  for (const auto& c : cases) {
    std::string list;
    for (const auto& row : c.rows) list += (list.empty() ? "" : ",") + row.first;
    for (const char* threads : {"YUVPSNR_THREADS=1", "YUVPSNR_THREADS=7"}) {
      ToolSetup setup;
      setup.environment = {threads};
      const ToolResult together =
          runTool(with(with({"--metrics", list, "--json", "-"}, modelArgs(c.model)), files), setup);
      ASSERT_EQ(together.status, 0) << together.err;
      const json all = json::parse(together.out);
      for (const auto& row : c.rows) {
        const json alone = runJson(
            with(with({"--metrics", row.first, "--json", "-"},
                      row.first == "vmaf" ? modelArgs(c.model) : std::vector<std::string>{}),
                 files));
        for (int r = 0; r < 2; ++r) {
          const json& frames = alone["comparisons"][r]["frames"];
          ASSERT_EQ(frames.size(), 4u);
          for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i][row.second], all["comparisons"][r]["frames"][i][row.second])
                << list << " " << c.model << " " << threads << ": " << row.first << " rec " << r
                << " frame " << i;
          }
        }
      }
    }
  }
}

TEST(VmafReports, TextLinesAndCsvColumns) {
  const Pair pair = makePair(kEight, 5);
  writeFixture("org.yuv", rawBytes(pair.org));
  writeFixture("rec.yuv", rawBytes(pair.rec));
  const std::vector<std::string> files = {"--size", sizeOf(kEight), "org.yuv", "rec.yuv"};
  const json report = runJson(with(with(kAllThree, {"--json", "-"}), files));
  const json& summary = report["comparisons"][0]["summary"];

  const ToolResult text = runTool(with(with(kAllThree, {"--label", "QP1"}), files));
  EXPECT_EQ(text.status, 0) << text.err;
  const std::string tail =
      "VMAF\tQP1\t" + fourDecimals(summary["vmaf"]["mean"].get<double>()) + "\nVMAF-NEG\tQP1\t" +
      fourDecimals(summary["vmaf_neg"]["mean"].get<double>()) + "\nVMAF-4K\tQP1\t" +
      fourDecimals(summary["vmaf_4k"]["mean"].get<double>()) + "\n\n";
  ASSERT_GE(text.out.size(), tail.size());
  EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail);

  const ToolResult csv = runTool(with(with(kAllThree, {"--csv", "-"}), files));
  EXPECT_EQ(csv.status, 0) << csv.err;
  const std::string header = csv.out.substr(0, csv.out.find('\n'));
  const std::string columns = ",vmaf,vmaf_neg,vmaf_4k";
  ASSERT_GE(header.size(), columns.size());
  EXPECT_EQ(header.substr(header.size() - columns.size()), columns);
}

// --ctc aom holds vmaf and vmaf_neg under libvmaf's names (its aom_ctc
// models), per frame and pooled as libvmaf pools them: its pooled_metrics of
// the run above (min, max, mean, harmonic_mean).
TEST(VmafReports, InTheCtcSet) {
  const Pair pair = makePair(kEight, 5);
  writeFixture("org.yuv", rawBytes(pair.org));
  writeFixture("rec.yuv", rawBytes(pair.rec));
  const std::vector<std::string> files = {"--size", sizeOf(kEight), "org.yuv", "rec.yuv"};
  const json ctc = runJson(with({"--ctc", "aom", "--json", "-"}, files));
  const json own = runJson(with(with(kAllThree, {"--json", "-"}), files));
  const json& frames = ctc["comparisons"][0]["frames"];
  ASSERT_EQ(frames.size(), 4u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["ctc"]["vmaf"], own["comparisons"][0]["frames"][i]["vmaf"]);
    EXPECT_EQ(frames[i]["ctc"]["vmaf_neg"], own["comparisons"][0]["frames"][i]["vmaf_neg"]);
    EXPECT_FALSE(frames[i]["ctc"].contains("vmaf_4k"));
  }
  const json& pooled = ctc["comparisons"][0]["summary"]["ctc"];
  const struct {
    const char* name;
    const char* min;
    const char* max;
    const char* mean;
    const char* harmonic;
  } kPooled[] = {{"vmaf", "46.661839", "55.098894", "51.028297", "50.805030"},
                 {"vmaf_neg", "46.331516", "54.899772", "50.810213", "50.586231"}};
  for (const auto& p : kPooled) {
    EXPECT_EQ(sixDecimals(pooled[p.name]["min"]), p.min) << p.name;
    EXPECT_EQ(sixDecimals(pooled[p.name]["max"]), p.max) << p.name;
    EXPECT_EQ(sixDecimals(pooled[p.name]["mean"]), p.mean) << p.name;
    EXPECT_EQ(sixDecimals(pooled[p.name]["harmonic_mean"]), p.harmonic) << p.name;
  }
}

TEST(VmafReports, TooSmallIsNullWithOneWarning) {
  const Sequence org = makeSequence(formatNamed("yuv420p"), 32, 40, 2, 1);
  const Sequence rec = distort(org, 2);
  writeFixture("small_org.yuv", rawBytes(org));
  writeFixture("small_rec.yuv", rawBytes(rec));
  const ToolResult result = runTool(
      {"--metrics", "vmaf", "--size", "32x40", "--json", "-", "small_org.yuv", "small_rec.yuv"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "warning: small_org.yuv: VMAF is undefined for luma under 33x33 samples or at a bit "
            "depth other than 8, 10, 12 and 16, as in libvmaf: its values are null\n");
  const json report = json::parse(result.out);
  for (const json& frame : report["comparisons"][0]["frames"]) EXPECT_TRUE(frame["vmaf"].is_null());
}

// Writes the fixtures for libvmaf into $VMAF_FIXTURE_DIR:
//   VMAF_FIXTURE_DIR=/tmp/fx vmaf_cli_tests --gtest_also_run_disabled_tests
//     --gtest_filter=VmafReports.DISABLED_WriteFixtures
TEST(VmafReports, DISABLED_WriteFixtures) {
  const char* dir = std::getenv("VMAF_FIXTURE_DIR");
  ASSERT_NE(dir, nullptr);
  for (const VmafFixture* f : {&kEight, &kTen}) {
    const Pair pair = makePair(*f, 5);
    std::ofstream(std::string(dir) + "/" + f->name + "_org.yuv", std::ios::binary)
        << lumaAs444(pair.org);
    std::ofstream(std::string(dir) + "/" + f->name + "_rec.yuv", std::ios::binary)
        << lumaAs444(pair.rec);
  }
}

}  // namespace
