#include "cli/bd_run.h"

#include <cstdio>

#include "bdrate/atomic_file.h"
#include "bdrate/bd_json.h"
#include "bdrate/bd_table.h"
#include "bdrate/rd_input.h"
#include "bdrate/rd_plot.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif

int runBdRate(const BdSettings& settings) {
  RdCurve anchor = readRdCurve(settings.anchor);
  RdCurve test = readRdCurve(settings.test);
  BdResult result = computeBd(anchor, test, settings.method);
  for (const std::string& line : overlapWarnings(anchor, test, result)) {
    std::fprintf(stderr, "warning: %s\n", line.c_str());
  }

  // Every report is complete beside its name before standard output gets
  // anything, and put in place only when that has been written too.
  StagedFile json, plot;
  std::string out;
  bool outTaken = false;
  if (settings.hasJson) {
    std::string text = bdJson(anchor, test, result, YUVPSNR_VERSION);
    if (settings.jsonPath == "-") {
      out = text;
      outTaken = true;
    } else {
      stageFile(&json, settings.jsonPath, text);
    }
  }
  if (settings.hasPlot) {
    std::string svg = rdPlotSvg(anchor, test, result);
    if (settings.plotPath == "-") {
      out = svg;
      outTaken = true;
    } else {
      stageFile(&plot, settings.plotPath, svg);
    }
  }
  writeStandardOutput(outTaken ? out : bdTable(result));
  if (!json.tempPath.empty()) commitStagedFile(&json);
  if (!plot.tempPath.empty()) commitStagedFile(&plot);
  return 0;
}
