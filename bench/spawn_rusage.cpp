// Runs a command with all three standard streams on /dev/null and prints
// "<wall s> <cpu s> <peak RSS KiB>" over the command and every process it
// starts, so that `sh -c "cat rec | yuvpsnr ... -"` is timed as a whole
// pipeline. Linked statically and kept small because a child's peak RSS
// includes the image it was forked from.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Orphans come back to us: a shell may exec its last command, leaving the
  // others of a pipeline without a parent that waits for them, and their CPU
  // time would then not reach RUSAGE_CHILDREN.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  if (pid < 0) return 2;
  // Wait for every descendant, not only the command: the run ends when the
  // last of them has exited. The exit status is the command's.
  int command_status = -1;
  for (;;) {
    int status = 0;
    pid_t done = wait(&status);
    if (done < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (done == pid) command_status = status;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  // Every descendant has been reaped by its parent or by us, so RUSAGE_CHILDREN
  // holds the CPU time of all of them and the largest peak RSS among them.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  double wall =
      static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
  double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  std::printf("%.6f %.6f %ld\n", wall, cpu, usage.ru_maxrss);
  return command_status >= 0 && WIFEXITED(command_status) ? WEXITSTATUS(command_status) : 2;
}
