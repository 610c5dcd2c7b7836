// The classic line refuses Y4M inputs rather than reading a header as samples.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

TEST(ClassicY4m, Y4mInputsAreRefusedBeforeAnyReport) {
  std::string y4m = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n" + zeros(12) + "FRAME\n" + zeros(12);
  writeFixture("c.y4m", y4m);
  writeFixture("c.yuv", zeros(48));
  // Only the ten bytes with the space make a signature.
  writeFixture("c_like", "YUV4MPEG2_" + zeros(38));
  const std::string hint =
      " is a Y4M file; compare Y4M files with the long options (yuvpsnr --help)";
  const CliCase cases[] = {
      {"original", {"4", "2", "c.y4m", "c.yuv"}, "", runError("original file" + hint), 255},
      {"reconstruction",
       {"4", "2", "c.yuv", "c.y4m"},
       "",
       runError("reconstructed file" + hint),
       255},
      {"with -r",
       {"4", "2", "c.yuv", "c.y4m", "-r"},
       "",
       runError("reconstructed file" + hint),
       255},
      {"both: the original is named",
       {"4", "2", "c.y4m", "c.y4m"},
       "",
       runError("original file" + hint),
       255},
  };
  for (const CliCase& c : cases) expectRun(c);
  ToolResult like = runTool({"4", "2", "c_like", "c_like"});
  EXPECT_EQ(like.status, 0);
}

}  // namespace
