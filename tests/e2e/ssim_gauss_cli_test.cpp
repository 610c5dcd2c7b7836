// SSIM-Gauss and MS-SSIM end to end: --metrics ssim-gauss,ms-ssim and
// --ctc aom on sequences the test writes, the text lines, JSON keys, CSV
// columns and the warning for undefined values, against libvmaf's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Scores are compared as text at libvmaf's printed precision, so a match means equal after
// rounding to six decimals, not equal to the bit. Trailing zeros stay: 0.9679 becomes "0.967900".
std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// A file that cannot be opened gives an empty string rather than an error; json::parse then throws
// on it, which fails the calling test.
std::string readFixture(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Pair {
  Sequence org, rec;
};

// makeSequence(format, width, height, frames, seed) against
// distort(original, seed + 1), written as raw files.
Pair writePair(const std::string& name, const std::string& format, int width, int height,
               int frames, uint32_t seed) {
  // rec starts empty because distort needs the finished original. With seed 7 the original is made
  // from 7 and the distortion from 8, so the same arguments give the files that the expected
  // figures were taken from.
  Pair pair{makeSequence(formatNamed(format), width, height, frames, seed), {}};
  pair.rec = distort(pair.org, seed + 1);
  writeFixture(name + "_org.yuv", rawBytes(pair.org));
  writeFixture(name + "_rec.yuv", rawBytes(pair.rec));
  return pair;
}

// Figures are kept as printed text, and a null pointer stands for a JSON null. The pooled values
// have to be given separately because they come from unrounded scores.
struct MetricFigures {
  std::vector<const char*> frames;  // per frame, as libvmaf prints them; nullptr: null
  const char* min;
  const char* max;
  const char* mean;
  // The figures fit n / sum(1 / (x + 1)) - 1, not the plain harmonic mean. For frames 0.990283 and
  // 1.000000 that is 2 / (1/1.990283 + 1/2) - 1 = 0.995130, where the plain formula would give
  // 0.995118.
  const char* harmonicMean;
};

struct JsonCase {
  const char* name;
  const char* format;
  int width, height, frames;
  uint32_t seed;
  MetricFigures ssimGauss, msSsim;
  // Compared in full, file name included, so it depends on the name the test gives the files of a
  // small case.
  const char* warning;  // standard error, "" for none
};

// libvmaf v3.x vmaf tool (commit f85a853): --feature float_ssim=scale=1
// --feature float_ms_ssim (float_ssim alone below 176x176, where
// float_ms_ssim stops the run), -p 420 or 444 and -b as the format, JSON
// frames and pooled_metrics, on the files these cases write.
const JsonCase kJsonCases[] = {
    {"8-bit 4:2:0",
     "yuv420p",
     200,
     180,
     3,
     7,
     {{"0.967900", "0.968113", "0.967823"}, "0.967823", "0.968113", "0.967945", "0.967945"},
     {{"0.971128", "0.974070", "0.974021"}, "0.971128", "0.974070", "0.973073", "0.973072"},
     ""},
    {"10-bit 4:4:4, odd sizes",
     "yuv444p10le",
     177,
     181,
     2,
     11,
     {{"0.986577", "0.986676"}, "0.986577", "0.986676", "0.986626", "0.986626"},
     {{"0.988623", "0.989245"}, "0.988623", "0.989245", "0.988934", "0.988934"},
     ""},
    {"12-bit 4:4:4, an equal luma plane",
     "yuv444p12le",
     180,
     176,
     2,
     21,
     {{"0.990283", "1.000000"}, "0.990283", "1.000000", "0.995142", "0.995130"},
     {{"0.992295", "1.000000"}, "0.992295", "1.000000", "0.996147", "0.996140"},
     ""},
    {"under 176x176: no MS-SSIM",
     "yuv420p",
     68,
     46,
     2,
     31,
     {{"0.967582", "1.000000"}, "0.967582", "1.000000", "0.983791", "0.983658"},
     {{nullptr, nullptr}, nullptr, nullptr, nullptr, nullptr},
     "warning: small_org.yuv: ms-ssim needs a luma plane of at least 176x176; its values are "
     "null\n"},
};

// Checks one metric of one comparison, first frame by frame, then the four pooled values. The
// ASSERT on the frame count leaves only this helper: the caller goes on to its next metric.
void expectFigures(const json& comparison, const char* key, const MetricFigures& figures) {
  SCOPED_TRACE(key);
  const json& frames = comparison["frames"];
  ASSERT_EQ(frames.size(), figures.frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    const json& value = frames[f][key]["y"];
    // The null case has to be split off first, since comparing a std::string with a null const
    // char* is undefined.
    if (figures.frames[f] == nullptr) {
      EXPECT_TRUE(value.is_null()) << "frame " << f;
    } else {
      EXPECT_EQ(sixDecimals(value.get<double>()), figures.frames[f]) << "frame " << f;
    }
  }
  const json& summary = comparison["summary"][key];
  const std::pair<const char*, const char*> pooled[] = {{"min", figures.min},
                                                        {"max", figures.max},
                                                        {"mean", figures.mean},
                                                        {"harmonic_mean", figures.harmonicMean}};
  for (const auto& [name, expected] : pooled) {
    const json& value = summary[name]["y"];
    if (expected == nullptr) {
      EXPECT_TRUE(value.is_null()) << name;
    } else {
      EXPECT_EQ(sixDecimals(value.get<double>()), expected) << name;
    }
  }
}

TEST(SsimGaussCli, JsonValuesAndPoolingMatchLibvmaf) {
  for (const JsonCase& c : kJsonCases) {
    SCOPED_TRACE(c.name);
    // The expected warning names small_org.yuv, so the case under 176 wide must use that name.
    // Only the width is tested here, so a case that is wide enough but too low would be written as
    // "pair". The 180x176 case sits exactly on the height limit and still has values.
    const std::string name = c.width < 176 ? "small" : "pair";
    writePair(name, c.format, c.width, c.height, c.frames, c.seed);
    const ToolResult r =
        runTool({"--size", std::to_string(c.width) + "x" + std::to_string(c.height), "--pix-fmt",
                 c.format, "--metrics", "ssim-gauss,ms-ssim", "--json", name + ".json",
                 name + "_org.yuv", name + "_rec.yuv"});
    // Stops before the report is read, as a failed run may have left none, or the one from an
    // earlier case of the same name.
    ASSERT_EQ(r.status, 0) << r.err;
    // Warnings come before the RD line on standard error. Without an RD line find returns npos and
    // substr takes the whole text, so an unexpected message still shows up in the comparison.
    const size_t rd = r.err.find("RD\t");
    EXPECT_EQ(r.err.substr(0, rd), c.warning);
    const json report = json::parse(readFixture(name + ".json"));
    const json& comparison = report["comparisons"][0];
    expectFigures(comparison, "ssim_gauss", c.ssimGauss);
    expectFigures(comparison, "ms_ssim", c.msSsim);
  }
}

TEST(SsimGaussCli, TextLinesFollowTheRdLine) {
  const Pair pair = writePair("text", "yuv420p", 200, 180, 3, 7);
  // The metrics are listed in the opposite order to the expected lines, which shows that the
  // output order does not follow the list.
  const ToolResult r = runTool({"--size", "200x180", "--label", "QP7", "--metrics",
                                "ms-ssim,ssim-gauss", "text_org.yuv", "text_rec.yuv"});
  const ExpectedBlock block = expectedBlock(pair.org, pair.rec, {0, 1, 2}, 255, "RD\tQP7\t");
  // The table's order, whatever the list's; means of libvmaf's figures above
  // (0.967945, 0.973073) at four decimals.
  EXPECT_EQ(r.out, block.lines + "\n" + block.rd + "SSIM-GAUSS\tQP7\t0.9679\n" +
                       "MS-SSIM\tQP7\t0.9731\n\n");
  // Standard error must hold the RD line and nothing else: the two metric lines go to standard
  // output alone, and no warning is printed at this size.
  EXPECT_EQ(r.err, block.rd);
  EXPECT_EQ(r.status, 0);
}

TEST(SsimGaussCli, TextLineShowsADashForNull) {
  writePair("dash", "yuv420p", 68, 46, 2, 31);
  const ToolResult r =
      runTool({"--size", "68x46", "--metrics", "ms-ssim", "dash_org.yuv", "dash_rec.yuv"});
  EXPECT_EQ(r.status, 0);
  // The leading newline ties the match to the start of a line. Searching again from rd + 1 skips
  // that newline and finds the one ending the RD line, so the text compared below is everything
  // after it.
  const size_t rd = r.out.find("\nRD\t");
  ASSERT_NE(rd, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find('\n', rd + 1) + 1), "MS-SSIM\t-\n\n");
  // A position of 0 means that the warning opens standard error, ahead of the RD line.
  EXPECT_EQ(r.err.find("warning: dash_org.yuv: ms-ssim needs a luma plane of at least 176x176"), 0u)
      << r.err;
}

TEST(SsimGaussCli, CsvHasOneColumnEach) {
  writePair("csv", "yuv420p", 200, 180, 3, 7);
  const ToolResult r = runTool({"--size", "200x180", "--metrics", "ssim-gauss,ms-ssim", "--csv",
                                "-", "csv_org.yuv", "csv_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream csv(r.out);
  std::string header;
  std::getline(csv, header);
  EXPECT_EQ(header,
            "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv,"
            "ssim_gauss_y,ms_ssim_y");
  const char* expected[3][2] = {
      {"0.967900", "0.971128"}, {"0.968113", "0.974070"}, {"0.967823", "0.974021"}};
  for (int f = 0; f < 3; ++f) {
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    std::vector<std::string> fields;
    std::istringstream row(line);
    // getline yields no field after a trailing comma, so a row whose last column is empty splits
    // into 12 fields and fails the count below.
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    // Has to stop the test, because columns 11 and 12 are indexed next.
    ASSERT_EQ(fields.size(), 13u) << line;
    // Parsing and printing again makes the check independent of how many digits the CSV carries.
    EXPECT_EQ(sixDecimals(std::stod(fields[11])), expected[f][0]) << line;
    EXPECT_EQ(sixDecimals(std::stod(fields[12])), expected[f][1]) << line;
  }
}

TEST(SsimGaussCli, CtcSetHasLibvmafsClippedDecibels) {
  writePair("ctc", "yuv420p", 200, 180, 3, 7);
  const ToolResult r = runTool(
      {"--size", "200x180", "--ctc", "aom", "--json", "ctc.json", "ctc_org.yuv", "ctc_rec.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Copied, not bound by reference: the parsed document is a temporary that ends with this
  // statement.
  const json comparison = json::parse(readFixture("ctc.json"))["comparisons"][0];
  // libvmaf v3.x vmaf tool (commit f85a853), --aom_ctc v7.0, on these files.
  const char* frames[3][2] = {
      {"14.934955", "15.395185"}, {"14.963864", "15.861909"}, {"14.924516", "15.853857"}};
  ASSERT_EQ(comparison["frames"].size(), 3u);
  for (int f = 0; f < 3; ++f) {
    const json& ctc = comparison["frames"][f]["ctc"];
    // The set reports decibels, -10 * log10(1 - score). Frame 0 scores 0.967900 in the JSON case
    // with the same sequence, and -10 * log10(0.0321) is about 14.93495.
    EXPECT_EQ(sixDecimals(ctc["float_ssim"].get<double>()), frames[f][0]) << f;
    EXPECT_EQ(sixDecimals(ctc["float_ms_ssim"].get<double>()), frames[f][1]) << f;
    // Set-only rows have no keys of their own.
    EXPECT_FALSE(comparison["frames"][f].contains("ssim_gauss"));
    EXPECT_FALSE(comparison["frames"][f].contains("ms_ssim"));
  }
  const json& summary = comparison["summary"]["ctc"];
  struct Pooled {
    const char *name, *min, *max, *mean, *harmonicMean;
  };
  // Pooling runs over the decibel values, not over the scores: (14.934955 + 14.963864 + 14.924516)
  // / 3 = 14.941112, while converting the mean score 0.967945 would give about 14.94104.
  const Pooled pooled[] = {{"float_ssim", "14.924516", "14.963864", "14.941112", "14.941094"},
                           {"float_ms_ssim", "15.395185", "15.861909", "15.703650", "15.700775"}};
  for (const Pooled& p : pooled) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(sixDecimals(summary[p.name]["min"].get<double>()), p.min);
    EXPECT_EQ(sixDecimals(summary[p.name]["max"].get<double>()), p.max);
    EXPECT_EQ(sixDecimals(summary[p.name]["mean"].get<double>()), p.mean);
    EXPECT_EQ(sixDecimals(summary[p.name]["harmonic_mean"].get<double>()), p.harmonicMean);
  }
}

// The rows share one pass (MS-SSIM's full-size scale is float_ssim's): in a
// run with ssim-gauss, ms-ssim and the --ctc aom set together, every
// reconstruction's values are those of each row run alone, to the bit, on
// one thread, on two and on seven.
TEST(SsimGaussCli, RowsSharingAPassGiveEachRowsOwnValues) {
  struct ShareCase {
    const char* format;
    int width, height, frames;
    uint32_t seed;
    // Must agree with format, since the peak and the decibel limit are worked out from it.
    int bits;
  };
  const ShareCase cases[] = {
      {"yuv420p", 200, 180, 2, 7, 8},
      {"yuv444p10le", 177, 181, 2, 11, 10},
      {"yuv420p10le", 181, 177, 1, 13, 10},
      {"yuv420p", 68, 47, 2, 31, 8},  // no MS-SSIM, no set values
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const Sequence org = makeSequence(formatNamed(c.format), c.width, c.height, c.frames, c.seed);
    writeFixture("share_org.yuv", rawBytes(org));
    writeFixture("share_rec1.yuv", rawBytes(distort(org, c.seed + 1)));
    writeFixture("share_rec2.yuv", rawBytes(distort(org, c.seed + 2)));
    // The first name is the original and the other three are reconstructions. The last repeats the
    // original, so equal planes are measured too, which is where the decibel limit matters.
    const std::vector<std::string> inputs = {"share_org.yuv", "share_rec1.yuv", "share_rec2.yuv",
                                             "share_org.yuv"};
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Each call overwrites share.json and reads it back before returning, so runs must follow one
    // another. The status uses EXPECT because ASSERT cannot be used in a lambda that returns a
    // value. The result is returned as a copy and outlives the parsed document.
    auto run = [&](const std::vector<std::string>& metrics, int threads) {
      std::vector<std::string> args = {"--size", size,        "--pix-fmt",
                                       c.format, "--threads", std::to_string(threads),
                                       "--json", "share.json"};
      args.insert(args.end(), metrics.begin(), metrics.end());
      args.insert(args.end(), inputs.begin(), inputs.end());
      const ToolResult r = runTool(args);
      EXPECT_EQ(r.status, 0) << r.err;
      return json::parse(readFixture("share.json"))["comparisons"];
    };
    const json gaussAlone = run({"--metrics", "ssim-gauss"}, 1);
    const json msAlone = run({"--metrics", "ms-ssim"}, 1);
    const double peak = (1u << c.bits) - 1u;
    // The limit grows with bit depth and picture size. For 200x180 at 8 bits it is 255 * 255 *
    // 72000 = 4681800000, about 96.7 dB, rounded up to 97.
    const double clip = std::ceil(10. * std::log10(peak * peak / (0.5 / (c.width * c.height))));
    // Each row first in its group in one run or another.
    const std::vector<std::vector<std::string>> together = {
        {"--metrics", "ms-ssim,ssim-gauss", "--ctc", "aom"},
        {"--metrics", "ssim-gauss", "--ctc", "aom"},
        {"--metrics", "ms-ssim", "--ctc", "aom"},
        {"--metrics", "ssim-gauss,ms-ssim"},
        {"--ctc", "aom"}};
    // A score of exactly 1 makes the logarithm minus infinity and the result plus infinity, which
    // min brings down to clip.
    auto db = [&](double x) { return std::min(-10. * std::log10(1 - x), clip); };
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      // Compares the whole comparisons array, summaries included, with the one-thread run. At one
      // thread this also shows that a repeated run gives the same report.
      EXPECT_EQ(run({"--metrics", "ssim-gauss"}, threads), gaussAlone);
      EXPECT_EQ(run({"--metrics", "ms-ssim"}, threads), msAlone);
      for (const std::vector<std::string>& metrics : together) {
        SCOPED_TRACE(metrics[1]);
        const json comparisons = run(metrics, threads);
        ASSERT_EQ(comparisons.size(), inputs.size() - 1);
        for (size_t k = 0; k < comparisons.size(); ++k) {
          const json& frames = comparisons[k]["frames"];
          ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
          for (size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE("reconstruction " + std::to_string(k) + ", frame " + std::to_string(f));
            const json& gauss = gaussAlone[k]["frames"][f]["ssim_gauss"]["y"];
            const json& ms = msAlone[k]["frames"][f]["ms_ssim"]["y"];
            // SSIM-Gauss has a value even at 68x47, where MS-SSIM is null.
            ASSERT_FALSE(gauss.is_null());
            // Keys are checked where the run has them: a run with --ctc alone has neither row's
            // own key, and the fourth list has no ctc object.
            if (frames[f].contains("ssim_gauss")) {
              EXPECT_EQ(frames[f]["ssim_gauss"]["y"], gauss);
            }
            if (frames[f].contains("ms_ssim")) {
              EXPECT_EQ(frames[f]["ms_ssim"]["y"], ms);
            }
            if (!frames[f].contains("ctc")) continue;
            const json& ctc = frames[f]["ctc"];
            // Below the size limit the set gives null for both of its values, although the
            // ssim-gauss row run alone has a number for the same frame.
            if (ms.is_null()) {
              EXPECT_TRUE(ctc["float_ssim"].is_null());
              EXPECT_TRUE(ctc["float_ms_ssim"].is_null());
            } else {
              // This equality is exact, so db must round at each step as the tool does. Rewriting
              // it in an algebraically equal form could change the last bit and fail here.
              EXPECT_EQ(ctc["float_ssim"].get<double>(), db(gauss.get<double>()));
              EXPECT_EQ(ctc["float_ms_ssim"].get<double>(), db(ms.get<double>()));
            }
          }
        }
      }
    }
  }
}

}  // namespace
