/*
 * Gives a test process one fixture directory, made by the first fixtureDir() call and kept for
 * later ones, and writes byte files into it.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

const std::string& fixtureDir() {
  static const std::string dir = [] {
    std::string pattern = testing::TempDir() + "yuvpsnr-test-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, so pattern is then the real path.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return pattern;
  }();
  return dir;
}

std::string writeFixture(const std::string& name, const std::string& bytes) {
  std::string path = fixtureDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return path;
}
