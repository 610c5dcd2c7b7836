#pragma once

#include <cstdint>

// Which way a mapped regular file's next bytes are taken: through the
// mapping or with pread(2). Neither wins everywhere. The page cache holds a
// file written in small pieces (a decoder writing frame by frame through
// stdio) in small folios: a mapping then pays a fault for every few pages,
// and the run's reads of the mapping stall on 4 KiB pages that the
// prefetchers do not cross, while pread copies at much the same speed
// whatever the folios are. A file written or read back in large pieces sits
// in 2 MiB folios, each mapped by one page-table entry, and then the mapping
// saves the copy (half the time of reading, or better).
//
// So the run measures both on the file itself. After a first stretch
// (buffers warm), a timed span takes the file's pieces alternately through
// the mapping and by reading; the time from one take of this input to its
// next, the work done on the bytes included, is one sample of the cost of
// the way the first of them used. Alternating cancels what drifts meanwhile
// (clock speed). A way's cost per byte is its samples' time over their
// bytes, leaving out the samples far above the way's median (another process
// ran meanwhile) except those that mapped a new window: replacing a window
// (unmapping one of 4 KiB pages, thousands of entries) is much of what a
// mapping of small folios costs, paid once a window. Reading then holds for a long
// span if it is clearly the cheaper (by kReadMargin), the mapping otherwise,
// as it spares the copy and the memory traffic; after that span both are
// timed again: the cache may hold another part of the file differently.
// Only the way depends on timing; the bytes never do.
//
// The inputs of a run take turns (each has a phase), so that while one input
// is timed the others keep their way.
struct ReadSchedule {
  int64_t timedBytes = int64_t{32} << 20;  // a timed span: at least this much
  int32_t timedTakes = 12;                 // and at least this many takes
  int64_t keepBytes = int64_t{256} << 20;  // how long the cheaper way then holds
};

enum class ReadStage { kWaiting, kTiming, kKeeping };

struct ReadChoice {
  ReadSchedule schedule;
  ReadStage stage = ReadStage::kWaiting;
  bool map = true;       // the way of the latest take
  int64_t spanEnd = 0;   // where the way is reconsidered
  int32_t takes = 0;     // takes in the timed span so far
  int64_t lastNs = 0;    // when the latest take was made, and where
  int64_t lastOffset = 0;
  bool lastNewWindow = false;  // whether the latest take mapped a new window
  // Samples of reading [0] and mapping [1].
  static constexpr int kMaxSamples = 48;
  struct Sample {
    int64_t ns;
    int64_t bytes;
    bool newWindow;
  };
  Sample samples[2][kMaxSamples] = {};
  int32_t sampleCount[2] = {0, 0};
  double mapCost = -1;  // ns per byte in the last timed span; < 0: none yet
  double readCost = -1;
};

// Reading must cost less than this share of the mapping's cost to be chosen.
constexpr double kReadMargin = 0.75;

// The mapping, until the first timed span of this input, which begins after
// one span's length for phase 0 and after a further span for each phase.
void startReadChoice(ReadChoice* choice, const ReadSchedule& schedule, int phase);

// Whether the bytes at offset, taken now (offsets never decrease), go
// through the mapping.
bool mapAt(ReadChoice* choice, int64_t offset);

// The take just made through the mapping mapped a new window.
void noteNewWindow(ReadChoice* choice);
