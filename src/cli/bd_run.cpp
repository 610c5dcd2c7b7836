#include "cli/bd_run.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/failure.h"
#include "base/quoting.h"
#include "bdrate/bd_json.h"
#include "bdrate/bd_table.h"
#include "bdrate/rd_input.h"
#include "bdrate/rd_plot.h"
#include "report/report_target.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif

namespace {

// A directory cannot take a report's place; said before anything is
// written rather than when the finished report is renamed.
void refuseDirectory(const std::string& path) {
  struct stat info;
  if (path != "-" && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    failInput(path, "is a directory");
  }
}

void writeAll(const ReportTarget& target, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), target.file);
}

}  // namespace

int runBdRate(const BdSettings& settings) {
  RdCurve anchor = readRdCurve(settings.anchor);
  RdCurve test = readRdCurve(settings.test);
  BdResult result = computeBd(anchor, test, settings.method);
  for (const std::string& line : overlapWarnings(anchor, test, result)) {
    std::fprintf(stderr, "warning: %s\n", escapeControls(line).c_str());
  }
  if (settings.hasJson) refuseDirectory(settings.jsonPath);
  if (settings.hasPlot) refuseDirectory(settings.plotPath);

  // Reports are written beside their names and put in place only once
  // standard output has been written too; '-' takes the table's place.
  ReportTarget json, plot;
  if (settings.hasJson) {
    openReportTarget(&json, settings.jsonPath);
    writeAll(json, bdJson(anchor, test, result, YUVPSNR_VERSION));
  }
  if (settings.hasPlot) {
    openReportTarget(&plot, settings.plotPath);
    writeAll(plot, rdPlotSvg(anchor, test, result));
  }
  bool outTaken = (settings.hasJson && settings.jsonPath == "-") ||
                  (settings.hasPlot && settings.plotPath == "-");
  if (!outTaken) {
    std::string table = bdTable(result);
    std::fwrite(table.data(), 1, table.size(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    failGeneral("cannot write the report to standard output");
  }
  if (settings.hasJson) commitReportTarget(&json);
  if (settings.hasPlot) commitReportTarget(&plot);
  return 0;
}
