#include "base/task_pool.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One call of runTasks: its tasks are taken by index, by the caller and by
// any worker that is free, until none is left.
struct Batch {
  TaskFn task;
  void* context;
  size_t count;
  size_t next = 0;  // the next index to take
  size_t done = 0;  // tasks that have returned
};

// Batches may nest: a task may itself call runTasks (a metric spreading its
// rows), and idle workers then help with the inner batch.
struct Pool {
  std::mutex mutex;
  std::condition_variable work;      // a batch has tasks to take, or stopping
  std::condition_variable finished;  // some batch's last task returned
  std::vector<Batch*> active;
  std::vector<std::thread> workers;
  bool stopping = false;
  int threads = 1;
};

Pool& pool() {
  static Pool* instance = new Pool;  // never destroyed: workers may outlive main's return
  return *instance;
}

// A batch with a task left to take, or nullptr. Under the lock.
Batch* takeable(Pool& p) {
  for (Batch* batch : p.active) {
    if (batch->next < batch->count) return batch;
  }
  return nullptr;
}

// Runs task index of batch and counts it done. A worker does not touch the
// batch after counting: its caller may return as soon as the count is full.
void runOne(Pool& p, Batch* batch, size_t index, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  batch->task(batch->context, index);
  lock.lock();
  if (++batch->done == batch->count) p.finished.notify_all();
}

void work(Pool* p) {
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    Batch* batch = nullptr;
    p->work.wait(lock, [&] { return p->stopping || (batch = takeable(*p)) != nullptr; });
    if (p->stopping) return;
    runOne(*p, batch, batch->next++, lock);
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
  p.work.notify_all();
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
  Batch batch = {task, context, count};
  std::unique_lock<std::mutex> lock(p.mutex);
  p.active.push_back(&batch);
  p.work.notify_all();
  // The caller takes its own batch's tasks too, then waits for those that
  // workers are still running.
  while (batch.next < batch.count) runOne(p, &batch, batch.next++, lock);
  p.finished.wait(lock, [&] { return batch.done == batch.count; });
  p.active.erase(std::find(p.active.begin(), p.active.end(), &batch));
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
