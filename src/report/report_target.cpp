#include "report/report_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/failure.h"

namespace {

// As the kernel follows them: past that many links, ELOOP.
constexpr int kMaxLinks = 40;

// Targets opened and not yet committed.
std::vector<ReportTarget*>& openTargets() {
  static std::vector<ReportTarget*> targets;
  return targets;
}

void forget(ReportTarget* target) {
  std::vector<ReportTarget*>& targets = openTargets();
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i] == target) {
      targets.erase(targets.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// A stream over the target's descriptor that keeps the first write error,
// which a writer's fwrite of more than the buffer meets and stdio forgets.
ssize_t writeTarget(void* cookie, const char* bytes, size_t size) {
  auto* target = static_cast<ReportTarget*>(cookie);
  if (target->discard) return static_cast<ssize_t>(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(target->fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!target->writeError) target->writeError = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int closeTarget(void* cookie) {
  auto* target = static_cast<ReportTarget*>(cookie);
  int result = close(target->fd);
  if (result != 0 && !target->writeError) target->writeError = errno;
  target->fd = -1;
  return result;
}

bool openStream(ReportTarget* target, int fd) {
  target->fd = fd;
  cookie_io_functions_t functions = {nullptr, writeTarget, nullptr, closeTarget};
  target->file = fopencookie(target, "w", functions);
  if (!target->file) {
    close(fd);
    target->fd = -1;
  }
  return target->file != nullptr;
}

// The error to name for a target whose stream failed.
int errorOf(const ReportTarget& target) {
  if (target.writeError) return target.writeError;
  return errno ? errno : EIO;
}

// Every open target's buffered bytes written, or the run ends naming the one
// that cannot take them. Files first: a device or FIFO cannot take back what
// it was given, so it is given the report only once the files have theirs.
void flushOpenTargets() {
  for (bool inPlace : {false, true}) {
    // A copy: a failure's cleanups take targets off the list.
    const std::vector<ReportTarget*> targets = openTargets();
    for (ReportTarget* target : targets) {
      if (target->tempPath.empty() != inPlace) continue;
      errno = 0;
      if (std::fflush(target->file) != 0 || std::ferror(target->file)) {
        failInput(target->path,
                  std::string("cannot write the report: ") + std::strerror(errorOf(*target)));
      }
    }
  }
}

void closeAndRemove(void* context) {
  auto* target = static_cast<ReportTarget*>(context);
  forget(target);
  // A device or FIFO gets no more of a failed run's report.
  target->discard = true;
  if (target->file) std::fclose(target->file);
  target->file = nullptr;
  if (!target->tempPath.empty()) unlink(target->tempPath.c_str());
  releaseTemporaryName(target->signalSlot);
  target->signalSlot = -1;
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

bool readLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) return false;
  if (static_cast<size_t>(n) == buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  target->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

// "." + name + ".tmp-" and six random characters, in at most the longest
// name the directory takes: a long name is cut so that a report name of up
// to that length still has a temporary beside it.
std::string temporaryStem(const std::string& directory, const std::string& name) {
  long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const std::string tail = ".tmp-";
  const size_t room = static_cast<size_t>(longest) - 1 - tail.size() - 6;
  return "." + (name.size() > room ? name.substr(0, room) : name) + tail;
}

std::string randomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness, any distinct name still works: O_EXCL decides.
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + counter++;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed >>= 5);
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// Creates the temporary exclusively, its name held for the interrupt
// handlers before the file exists. Returns the descriptor, or -1 with errno.
int createTemporary(ReportTarget* target, const std::string& directory, const std::string& name) {
  const std::string stem =
      directory + (directory == "/" ? "" : "/") + temporaryStem(directory, name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem + randomSuffix();
    int slot = holdTemporaryName(candidate);
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      target->tempPath = candidate;
      target->signalSlot = slot;
      return fd;
    }
    int error = errno;
    releaseTemporaryName(slot);
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

bool reportPlace(const std::string& path, std::string* directory, std::string* name) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    std::string next;
    if (!readLink(current, &next)) return false;
    size_t slash = current.rfind('/');
    current =
        next[0] == '/' || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
  }
  size_t slash = current.rfind('/');
  std::string base = slash == std::string::npos ? current : current.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    errno = EISDIR;
    return false;
  }
  std::string dir = slash == std::string::npos ? "." : current.substr(0, slash + 1);
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return false;
  *directory = real;
  std::free(real);
  *name = base;
  return true;
}

bool sameReportPlace(const std::string& a, const std::string& b) {
  std::string dirA, nameA, dirB, nameB;
  return reportPlace(a, &dirA, &nameA) && reportPlace(b, &dirB, &nameB) && dirA == dirB &&
         nameA == nameB;
}

void openReportTarget(ReportTarget* target, const std::string& path) {
  target->path = path;
  if (path == "-") {
    target->file = stdout;
    return;
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device, FIFO or terminal takes the report as it comes: renaming over
    // it would replace it for every process on the machine.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !openStream(target, fd)) {
      failInput(path, std::string("cannot write the report: ") + std::strerror(errno));
    }
    addFailureCleanup(closeAndRemove, target);
    openTargets().push_back(target);
    return;
  }
  std::string directory, name;
  if (!reportPlace(path, &directory, &name)) {
    failInput(path, std::string("cannot create the report beside it: ") + std::strerror(errno));
  }
  target->finalPath = directory + (directory == "/" ? "" : "/") + name;
  long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
  if (name.size() > static_cast<size_t>(longest > 0 ? longest : NAME_MAX)) {
    failInput(path, std::string("cannot create the report: ") + std::strerror(ENAMETOOLONG));
  }
  int fd = createTemporary(target, directory, name);
  if (fd < 0) {
    failInput(path, std::string("cannot create the report beside it: ") + std::strerror(errno));
  }
  addFailureCleanup(closeAndRemove, target);
  if (fchmod(fd, modeFor(target->finalPath)) != 0) {
    int error = errno;
    close(fd);
    failInput(path, std::string("cannot write the report: ") + std::strerror(error));
  }
  if (!openStream(target, fd)) {
    failInput(path, std::string("cannot write the report: ") + std::strerror(errno));
  }
  openTargets().push_back(target);
}

void commitReportTarget(ReportTarget* target) {
  if (target->path == "-") {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      failGeneral("cannot write the report to standard output");
    }
    return;
  }
  // Each report is written out before the first is put in place, so that a
  // report that cannot be written leaves none of the run's in place.
  flushOpenTargets();
  forget(target);
  FILE* file = target->file;
  // No fsync: the rename is what makes the replacement atomic for readers,
  // as with GNU tools that replace a file; an fsync per report cost a
  // twentieth of a 1080p run.
  errno = 0;
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  int error = errorOf(*target);
  target->file = nullptr;
  errno = 0;
  bool closed = std::fclose(file) == 0;
  if (!closed && written) error = errorOf(*target);
  if (!written || !closed) {
    failInput(target->path, std::string("cannot write the report: ") + std::strerror(error));
  }
  if (!target->tempPath.empty() &&
      rename(target->tempPath.c_str(), target->finalPath.c_str()) != 0) {
    failInput(target->path, std::string("cannot put the report in place: ") + std::strerror(errno));
  }
  removeFailureCleanup(closeAndRemove, target);
  releaseTemporaryName(target->signalSlot);
  target->signalSlot = -1;
  target->tempPath.clear();
}

const char* standardStreamFile(const std::string& path) {
  struct stat info;
  if (path == "-" || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const char* const names[] = {"standard output", "standard error"};
  for (int fd = 1; fd <= 2; ++fd) {
    struct stat stream;
    if (fstat(fd, &stream) == 0 && stream.st_dev == info.st_dev && stream.st_ino == info.st_ino) {
      return names[fd - 1];
    }
  }
  return nullptr;
}
