#include "temp_dir.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

pid_t creatorPid = 0;

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

// Only the process that made the directory removes it: a death test's forked
// child exits through the same handlers.
void removeFixtureDir() {
  if (getpid() == creatorPid) nftw(fixtureDir().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& fixtureDir() {
  // Never destroyed, so that the exit handler can still read it.
  static const std::string* dir = [] {
    auto* path = new std::string(testing::TempDir() + "yuvpsnr-test-XXXXXX");
    if (!mkdtemp(path->data())) ADD_FAILURE() << "mkdtemp failed for " << *path;
    creatorPid = getpid();
    std::atexit(removeFixtureDir);
    return path;
  }();
  return *dir;
}

std::string writeFixture(const std::string& name, const std::string& bytes) {
  std::string path = fixtureDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return path;
}
