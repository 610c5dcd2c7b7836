#pragma once

#include <cstdio>
#include <vector>

#include "measure/frame_measure.h"
#include "report/run_report.h"

// One report format (text, CSV, JSON): a plain record in the table
// kReportWriters. The frame loop calls begin once, frame for every compared
// frame of every reconstruction in the order they are measured (frame by
// frame, reconstructions in order within a frame), and finish once with the
// totals; a writer keeps its own state behind the pointer begin returns.
struct ReportWriter {
  const char* name;
  void* (*begin)(const RunReport& run, FILE* out);
  void (*frame)(void* state, size_t compared, const FrameResult& result);
  // Writes what is left and releases the state.
  void (*finish)(void* state, const RunReport& run, const std::vector<RunTotals>& totals);
};

extern const ReportWriter kTextReport;
extern const ReportWriter kJsonReport;
extern const ReportWriter kCsvReport;

// nullptr when no writer has that name.
const ReportWriter* findReportWriter(const char* name);
