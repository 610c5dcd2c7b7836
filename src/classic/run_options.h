#pragma once

#include <cstdint>
#include <cstdio>

#include "classic/input_file.h"

// Everything the command line settles for one run.
struct RunOptions {
  int32_t width = 0;
  int32_t height = 0;
  FILE* orgFile = nullptr;  // nullptr when opening failed
  FILE* recFile = nullptr;
  int32_t stages = 0;     // temporal downsampling stages t
  int32_t frameStep = 0;  // (1 << stages) - 1: original frames passed over between compared ones
  int32_t skip = 0;       // original frames passed over before the first compared one
  bool streamMode = false;
  FILE* strmFile = nullptr;
  double fps = 0.0;
  const char* strg = nullptr;  // summary prefix, or nullptr
  bool returnLuma = false;
  InputMapping orgMapping;  // where the run is in each input, and its mapping
  InputMapping recMapping;
};
