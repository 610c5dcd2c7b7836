#pragma once

#include <cstdint>
#include <vector>

#include "input/byte_source.h"
#include "input/sequence_input.h"

// Everything the command line settles for one run. The inputs are opened in
// the classic mode of the byte source (input/byte_source.h) as the
// arguments are read; a failed open is refused later, in the fixed order of
// the checks. The record must not move once an input is open.
struct RunOptions {
  int32_t width = 0;
  int32_t height = 0;
  SequenceInput org;
  std::vector<SequenceInput> recs = std::vector<SequenceInput>(1);  // the one reconstruction
  bool orgOpen = false;
  bool recOpen = false;
  int32_t stages = 0;     // temporal downsampling stages t
  int32_t frameStep = 0;  // (1 << stages) - 1: original frames passed over between compared ones
  int32_t skip = 0;       // original frames passed over before the first compared one
  bool streamMode = false;
  ByteSource stream;
  bool streamOpen = false;
  double fps = 0.0;
  const char* strg = nullptr;  // summary prefix, or nullptr
  bool returnLuma = false;
};
