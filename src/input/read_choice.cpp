#include "input/read_choice.h"

#include <time.h>

#include <algorithm>

namespace {

int64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The first take of each way in a timed span is not charged: it may pay
// for a first touch (a fresh buffer, a new window) that later ones do not.
constexpr int32_t kUnchargedTakes = 2;

// Samples above this many times the median, without a new window, are left
// out.
constexpr double kOutlier = 4;

double perByte(const ReadChoice::Sample& sample) {
  return static_cast<double>(sample.ns) / static_cast<double>(sample.bytes);
}

double wayCost(const ReadChoice::Sample* samples, int32_t n) {
  double sorted[ReadChoice::kMaxSamples];
  for (int32_t i = 0; i < n; ++i) sorted[i] = perByte(samples[i]);
  std::sort(sorted, sorted + n);
  double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  int64_t ns = 0, bytes = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!samples[i].newWindow && perByte(samples[i]) > kOutlier * median) continue;
    ns += samples[i].ns;
    bytes += samples[i].bytes;
  }
  return static_cast<double>(ns) / static_cast<double>(bytes);
}

}  // namespace

void startReadChoice(ReadChoice* choice, const ReadSchedule& schedule, int phase) {
  *choice = ReadChoice{};
  choice->schedule = schedule;
  choice->spanEnd = schedule.timedBytes * (1 + static_cast<int64_t>(phase));
}

bool mapAt(ReadChoice* choice, int64_t offset) {
  const ReadSchedule& schedule = choice->schedule;
  if (choice->stage != ReadStage::kTiming) {
    if (offset < choice->spanEnd) return choice->map;
    choice->stage = ReadStage::kTiming;
    choice->spanEnd = offset + schedule.timedBytes;
    choice->takes = 0;
    choice->sampleCount[0] = choice->sampleCount[1] = 0;
  }
  int64_t now = monotonicNs();
  // A take that moved no bytes (a look before taking) gives no sample.
  int32_t& count = choice->sampleCount[choice->map];
  if (choice->takes > kUnchargedTakes && offset > choice->lastOffset &&
      count < ReadChoice::kMaxSamples) {
    choice->samples[choice->map][count++] = {now - choice->lastNs, offset - choice->lastOffset,
                                             choice->lastNewWindow};
  }
  choice->lastNewWindow = false;
  choice->lastNs = now;
  choice->lastOffset = offset;
  if (offset >= choice->spanEnd && choice->takes >= schedule.timedTakes &&
      choice->sampleCount[0] > 0 && choice->sampleCount[1] > 0) {
    choice->readCost = wayCost(choice->samples[0], choice->sampleCount[0]);
    choice->mapCost = wayCost(choice->samples[1], choice->sampleCount[1]);
    choice->stage = ReadStage::kKeeping;
    choice->map = !(choice->readCost < kReadMargin * choice->mapCost);
    choice->spanEnd = offset + schedule.keepBytes;
    return choice->map;
  }
  choice->map = choice->takes % 2 == 0;
  choice->takes++;
  return choice->map;
}

void noteNewWindow(ReadChoice* choice) { choice->lastNewWindow = true; }
