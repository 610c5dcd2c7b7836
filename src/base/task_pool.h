#pragma once

#include <cstddef>

// A fixed set of worker threads that run the tasks of one batch at a time:
// runTasks(count, task, context) calls task(context, i) for every i in
// [0, count), on the workers and on the calling thread, and returns when all
// have returned. Tasks of a batch must not write what another task of the
// batch reads or writes: each works on its own state, so the outcome is the
// same whatever thread runs which task and in what order.
//
// A task may itself run a batch (a metric spreading its rows): idle workers
// help with it, and its caller takes its tasks too, so nesting cannot
// starve. The pool is the process's: setTaskThreads before the first batch,
// from the one thread that runs the outer batches.
void setTaskThreads(int threads);  // 1: no workers, every task on the caller
int taskThreads();

using TaskFn = void (*)(void* context, size_t index);
void runTasks(size_t count, TaskFn task, void* context);

// The CPUs this process may run on (sched_getaffinity), at least 1.
int usableCpus();

// How many threads a run uses unless told: the usable CPUs, at most 16.
int defaultTaskThreads();

// YUVPSNR_THREADS: unset or empty leaves *threads as it is; a whole number
// from 1 to kMaxTaskThreads sets it; anything else returns false.
constexpr int kMaxTaskThreads = 256;
bool threadsFromEnvironment(int* threads);
// The message for a YUVPSNR_THREADS that threadsFromEnvironment refused.
const char* threadsEnvironmentProblem();
