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
  const std::vector<RdRow> rows = bdRows(settings.metrics);
  RdCurve anchor = readRdCurve(settings.anchor, rows, settings.psnr);
  std::vector<RdCurve> tests;
  for (const std::string& path : settings.tests) {
    tests.push_back(readRdCurve(path, rows, settings.psnr));
  }
  std::vector<BdResult> results;
  bool anyFigure = false;
  for (const RdCurve& test : tests) {
    results.push_back(computeBd(anchor, test, rows, settings.method));
    const BdResult& result = results.back();
    anyFigure |= hasAnyFigure(result);
    // A curve fault shared by every row is said once.
    std::string said;
    for (const BdRowResult& row : result.results) {
      if (row.hasFigure || row.problem == said) continue;
      said = row.problem;
      std::fprintf(stderr, "warning: %s\n", escapeControls(row.problem).c_str());
    }
    for (const std::string& line : overlapWarnings(anchor, test, rows, result)) {
      std::fprintf(stderr, "warning: %s\n", escapeControls(line).c_str());
    }
  }
  if (!anyFigure) {
    failGeneral(tests.size() == 1 ? "no row of the BD table has a figure"
                                  : "no row of any BD table has a figure");
  }
  if (settings.hasJson) refuseDirectory(settings.jsonPath);
  if (settings.hasPlot) refuseDirectory(settings.plotPath);

  // Reports are written beside their names and put in place only once
  // standard output has been written too; '-' takes the tables' place.
  ReportTarget json, plot;
  if (settings.hasJson) {
    openReportTarget(&json, settings.jsonPath);
    writeAll(json, bdJson(anchor, tests, results, rows, settings.psnr, YUVPSNR_VERSION));
  }
  if (settings.hasPlot) {
    RdPlotInput input;
    input.rows = &rows;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].name == settings.plotRow) input.row = r;
    }
    input.method = settings.method;
    input.curves.push_back(&anchor);
    for (const RdCurve& test : tests) input.curves.push_back(&test);
    input.results = &results;
    if (settings.hasNames) input.names = settings.names;
    openReportTarget(&plot, settings.plotPath);
    writeAll(plot, rdPlotSvg(input));
  }
  bool outTaken = (settings.hasJson && settings.jsonPath == "-") ||
                  (settings.hasPlot && settings.plotPath == "-");
  if (!outTaken) {
    std::string text;
    for (size_t t = 0; t < tests.size(); ++t) {
      // One TEST keeps the plain table; several are told apart by a heading.
      if (tests.size() > 1) text += (t ? "\n# " : "# ") + escapeControls(tests[t].path) + "\n";
      text += bdTable(results[t], rows);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    failGeneral("cannot write the report to standard output");
  }
  if (settings.hasJson) commitReportTarget(&json);
  if (settings.hasPlot) commitReportTarget(&plot);
  return 0;
}
