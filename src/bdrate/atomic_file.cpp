/*
 * Publishes a report in two steps: stageFile writes and syncs all bytes to a temporary file, and
 * commitStagedFile then renames it over the final name. Both names lie in one directory, so the
 * rename replaces an old file in a single step. The StagedFile must stay alive at the same address
 * between the two calls, because the failure cleanup is registered with a pointer to it. A
 * non-empty tempPath marks a file still to be removed.
 */
#include "bdrate/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input/input_error.h"

namespace {

void removeTemp(void* context) {
  auto* file = static_cast<StagedFile*>(context);
  if (!file->tempPath.empty()) unlink(file->tempPath.c_str());
  file->tempPath.clear();
}

// Reads errno, so it must be called directly after the system call that failed.
[[noreturn]] void failWrite(StagedFile* file, const std::string& what) {
  std::string problem = what + ": " + std::strerror(errno);
  failInput(file->path, problem);
}

}  // namespace

void stageFile(StagedFile* file, const std::string& path, const std::string& contents) {
  file->path = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) failInput(path, "is a directory");
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) failWrite(file, "cannot create a file beside it");
  file->tempPath = temp.data();
  // Registered before the first write, so that a failure from here on finds the file to remove.
  addFailureCleanup(removeTemp, file);
  // The umask can only be read by setting it, hence the second call to restore it. mkstemp creates
  // the file with mode 0600, which fchmod then widens.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) failWrite(file, "cannot set the mode of a new file");
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWrite(file, "write failed");
    done += static_cast<size_t>(n);
  }
  // EINVAL means the descriptor does not support syncing, which is not a failed write.
  if (fsync(fd) != 0 && errno != EINVAL) failWrite(file, "write failed");
  if (close(fd) != 0) failWrite(file, "write failed");
}

void commitStagedFile(StagedFile* file) {
  if (rename(file->tempPath.c_str(), file->path.c_str()) != 0) {
    failWrite(file, "cannot put the report in place");
  }
  // The temporary name no longer exists after the rename, so the cleanup must not unlink it.
  file->tempPath.clear();
  removeFailureCleanup(removeTemp, file);
}

void writeStandardOutput(const std::string& contents) {
  std::fwrite(contents.data(), 1, contents.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    failGeneral("cannot write the report to standard output");
  }
}
