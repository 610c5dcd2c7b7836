#include "base/task_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> workers;
  // The batch under way: the next index to take, and how many tasks of it
  // are still running; a new generation wakes the workers.
  TaskFn task = nullptr;
  void* context = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  size_t running = 0;
  unsigned generation = 0;
  bool stopping = false;
  int threads = 1;
};

Pool& pool() {
  static Pool* instance = new Pool;  // never destroyed: workers may outlive main's return
  return *instance;
}

// Takes tasks of the current batch until none is left.
void drain(Pool& p, TaskFn task, void* context, size_t count) {
  for (;;) {
    size_t i = p.next.fetch_add(1);
    if (i >= count) return;
    task(context, i);
  }
}

void work(Pool* p) {
  unsigned seen = 0;
  for (;;) {
    TaskFn task;
    void* context;
    size_t count;
    {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->wake.wait(lock, [&] { return p->stopping || p->generation != seen; });
      if (p->stopping) return;
      seen = p->generation;
      task = p->task;
      context = p->context;
      count = p->count;
      ++p->running;
    }
    drain(*p, task, context, count);
    std::lock_guard<std::mutex> lock(p->mutex);
    if (--p->running == 0) p->done.notify_all();
  }
}

}  // namespace

void setTaskThreads(int threads) {
  Pool& p = pool();
  threads = std::max(1, threads);
  if (threads == p.threads) return;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stopping = true;
  }
  p.wake.notify_all();
  for (std::thread& worker : p.workers) worker.join();
  p.workers.clear();
  p.stopping = false;
  p.threads = threads;
  for (int i = 1; i < threads; ++i) p.workers.emplace_back(work, &p);
}

int taskThreads() { return pool().threads; }

void runTasks(size_t count, TaskFn task, void* context) {
  Pool& p = pool();
  if (p.workers.empty() || count < 2) {
    for (size_t i = 0; i < count; ++i) task(context, i);
    return;
  }
  {
    // A worker still holding the last batch (it woke after that batch's
    // tasks were all taken) gives it up before this one is set up.
    std::unique_lock<std::mutex> lock(p.mutex);
    p.done.wait(lock, [&] { return p.running == 0; });
    p.task = task;
    p.context = context;
    p.count = count;
    p.next.store(0);
    ++p.generation;
  }
  p.wake.notify_all();
  drain(p, task, context, count);
  // Every worker that joined this batch has finished its task before the
  // batch ends; one that wakes late finds no index left.
  std::unique_lock<std::mutex> lock(p.mutex);
  p.done.wait(lock, [&] { return p.running == 0; });
}

int usableCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

int defaultTaskThreads() { return std::min(usableCpus(), 16); }

bool threadsFromEnvironment(int* threads) {
  const char* text = std::getenv("YUVPSNR_THREADS");
  if (text == nullptr || *text == '\0') return true;
  long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || value > kMaxTaskThreads) return false;
    value = value * 10 + (*c - '0');
  }
  if (value < 1 || value > kMaxTaskThreads) return false;
  *threads = static_cast<int>(value);
  return true;
}

const char* threadsEnvironmentProblem() {
  return "YUVPSNR_THREADS must be a whole number of threads from 1 to 256";
}
