// Hostile input end to end: bytes that are not UTF-8 in names and labels,
// bytes from inside files in messages, streams that would hold the run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

std::string readFile(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> temporaries() {
  std::vector<std::string> names;
  DIR* dir = opendir(fixtureDir().c_str());
  while (dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).find(".tmp-") != std::string::npos) {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kLine = "99.9900\t99.9900\t99.9900\n";

class HostileInput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeFixture("pair.yuv", std::string(384, '\x10'));
    writeFixture("rec\xFF.yuv", std::string(384, '\x10'));
    writeFixture("s\xFE.264", std::string(100, 's'));
  }
};

// JSON strings must be UTF-8: such bytes become U+FFFD there, and in the CSV
// too, so that both reports name an input alike. The text report and the
// messages keep the bytes as given.
TEST_F(HostileInput, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  ToolResult result = runTool({"--json", "u.json", "--csv", "u.csv", "--label", "\xFF\xE2\x82",
                               "--stream", "s\xFE.264", "--fps", "25", "--size", "16x8",
                               "pair.yuv", "rec\xFF.yuv"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "0\t" + kLine + "1\t" + kLine + "\nRD\t\xFF\xE2\x82\t10.0000\t" + kLine +
                            "\n");
  EXPECT_EQ(result.err, "RD\t\xFF\xE2\x82\t10.0000\t" + kLine);
  nlohmann::json report = nlohmann::json::parse(readFile("u.json"));
  const nlohmann::json& comparison = report["comparisons"][0];
  EXPECT_EQ(comparison["path"], "rec" + kFffd + ".yuv");
  EXPECT_EQ(comparison["label"], kFffd + kFffd);
  EXPECT_EQ(comparison["stream"]["path"], "s" + kFffd + ".264");
  std::string prefix = "rec" + kFffd + ".yuv," + kFffd + kFffd + ",";
  std::string csv = readFile("u.csv");
  EXPECT_EQ(csv.substr(csv.find('\n') + 1),
            prefix + "0,0,0,0,0,99.99,99.99,99.99,99.99\n" + prefix +
                "1,1,0,0,0,99.99,99.99,99.99,99.99\n");
  EXPECT_EQ(temporaries(), std::vector<std::string>());

  ToolResult original = runTool({"--json", "o.json", "--size", "16x8", "rec\xFF.yuv", "pair.yuv"});
  EXPECT_EQ(original.status, 0) << original.err;
  EXPECT_EQ(nlohmann::json::parse(readFile("o.json"))["original"]["path"], "rec" + kFffd + ".yuv");
}

}  // namespace
