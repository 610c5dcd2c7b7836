#pragma once

#include <string>
#include <vector>

#include "bdrate/bd_delta.h"
#include "bdrate/rd_json_reader.h"
#include "measure/metric.h"

// Everything the options of a BD-rate run settle.
struct BdSettings {
  BdMethod method = BdMethod::kPchip;
  bool hasJson = false;
  std::string jsonPath;  // "-": standard output
  bool hasPlot = false;
  std::string plotPath;                // likewise
  BdPsnr psnr = BdPsnr::kMean;         // --bd-psnr
  std::vector<const Metric*> metrics;  // --bd-metric, in the order given
  bool hasNames = false;
  std::vector<std::string> names;  // --bd-names: anchor, then each test
  std::string plotRow = "Y";       // --plot-metric: the row drawn
  std::string anchor;
  std::vector<std::string> tests;
};

// Whether the command line asks for a BD-rate run: an argument before "--"
// is "--bd-rate" or begins with "--bd-rate=".
bool selectsBdRate(int argc, char** argv);

// Reads the BD-rate command line into settings. --help and --version print
// and end the process with status 0; any command-line error ends it with
// status 2 before a file is opened.
void parseBdOptions(int argc, char** argv, BdSettings* settings);
