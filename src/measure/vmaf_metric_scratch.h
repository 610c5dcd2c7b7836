#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "base/task_pool.h"

// The scratch buffers of the stripes of VMAF's features (VIF, ADM, motion)
// on the task pool. A thread runs one task of a batch at a time, so no more
// than taskThreads() of a batch's tasks hold buffers at once: each task
// takes a free slot for its run and gives it back, which keeps the buffers
// few and warm rather than one cold set per stripe. Which slot a task gets
// depends on timing but never changes what it computes: slots hold scratch
// only, and each stripe's sums stay its own.

// How many slots a batch's tasks may take at once.
inline size_t scratchSlotCount() { return static_cast<size_t>(taskThreads()); }

// The claims on the slots during one batch, made before it by the thread
// that runs it.
class ScratchClaims {
 public:
  explicit ScratchClaims(size_t slots) : count_(slots), busy_(new std::atomic<bool>[slots]) {
    for (size_t i = 0; i < count_; ++i) busy_[i].store(false, std::memory_order_relaxed);
  }
  // A free slot, now the caller's: one is always free, as the tasks holding
  // slots are fewer than the slots.
  size_t take() {
    for (;;) {
      for (size_t i = 0; i < count_; ++i) {
        if (!busy_[i].load(std::memory_order_relaxed) &&
            !busy_[i].exchange(true, std::memory_order_acquire))
          return i;
      }
    }
  }
  void give(size_t slot) { busy_[slot].store(false, std::memory_order_release); }

 private:
  size_t count_;
  std::unique_ptr<std::atomic<bool>[]> busy_;
};

// A slot held for the scope of one task.
class ScratchSlot {
 public:
  explicit ScratchSlot(ScratchClaims* claims) : claims_(claims), slot_(claims->take()) {}
  ~ScratchSlot() { claims_->give(slot_); }
  ScratchSlot(const ScratchSlot&) = delete;
  ScratchSlot& operator=(const ScratchSlot&) = delete;
  size_t index() const { return slot_; }

 private:
  ScratchClaims* claims_;
  size_t slot_;
};
