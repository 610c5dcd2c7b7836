#include "report/report_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace {

void removeTemporary(void* context) {
  auto* target = static_cast<ReportTarget*>(context);
  if (target->file) std::fclose(target->file);
  target->file = nullptr;
  if (!target->tempPath.empty()) unlink(target->tempPath.c_str());
}

// The mode a new file of this name would get, or the mode of the file it
// replaces, so that replacing a report does not change who may read it.
mode_t modeFor(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void openReportTarget(ReportTarget* target, const std::string& path) {
  target->path = path;
  if (path == "-") {
    target->file = stdout;
    return;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + base + ".tmp-XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    failInput(path, std::string("cannot create the report beside it: ") + std::strerror(errno));
  }
  target->tempPath = pattern;
  addFailureCleanup(removeTemporary, target);
  if (fchmod(fd, modeFor(path)) != 0 || !(target->file = fdopen(fd, "w"))) {
    if (!target->file) close(fd);
    failInput(path, std::string("cannot write the report: ") + std::strerror(errno));
  }
}

void commitReportTarget(ReportTarget* target) {
  if (target->path == "-") {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      failGeneral("cannot write the report to standard output");
    }
    return;
  }
  FILE* file = target->file;
  // No fsync: the rename is what makes the replacement atomic for readers,
  // as with GNU tools that replace a file; an fsync per report cost a
  // twentieth of a 1080p run.
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  int error = errno;
  target->file = nullptr;
  bool closed = std::fclose(file) == 0;
  if (!closed && written) error = errno;
  if (!written || !closed) {
    failInput(target->path, std::string("cannot write the report: ") + std::strerror(error));
  }
  if (rename(target->tempPath.c_str(), target->path.c_str()) != 0) {
    failInput(target->path, std::string("cannot put the report in place: ") + std::strerror(errno));
  }
  removeFailureCleanup(removeTemporary, target);
  target->tempPath.clear();
}
