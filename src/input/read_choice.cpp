#include "input/read_choice.h"

#include <time.h>

namespace {

int64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The first take of each way in a timed span is not charged: it may pay
// for a first touch (a fresh buffer, a new window) that later ones do not.
constexpr int32_t kUnchargedTakes = 2;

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
    choice->ns[0] = choice->ns[1] = choice->bytes[0] = choice->bytes[1] = 0;
  }
  int64_t now = monotonicNs();
  if (choice->takes > kUnchargedTakes) {
    choice->ns[choice->map] += now - choice->lastNs;
    choice->bytes[choice->map] += offset - choice->lastOffset;
  }
  choice->lastNs = now;
  choice->lastOffset = offset;
  if (offset >= choice->spanEnd && choice->takes >= schedule.timedTakes && choice->bytes[0] > 0 &&
      choice->bytes[1] > 0) {
    choice->readCost = static_cast<double>(choice->ns[0]) / static_cast<double>(choice->bytes[0]);
    choice->mapCost = static_cast<double>(choice->ns[1]) / static_cast<double>(choice->bytes[1]);
    choice->stage = ReadStage::kKeeping;
    choice->map = choice->mapCost <= choice->readCost;
    choice->spanEnd = offset + schedule.keepBytes;
    return choice->map;
  }
  choice->map = choice->takes % 2 == 0;
  choice->takes++;
  return choice->map;
}
