#pragma once

#include <cstdio>
#include <vector>

#include "measure/metric.h"
#include "report/run_report.h"

// One report format (text, CSV, JSON): a plain record in the table
// kReportWriters. The frame loop calls begin once, frame for every compared
// frame of every reconstruction in the order they are measured (frame by
// frame, reconstructions in order within a frame), and finish once with the
// totals; a writer keeps its own state behind the pointer begin returns.
struct ReportWriter {
  const char* name;
  // The long option that asks for it with a file name ("json" for --json
  // FILE); nullptr for the text report, which goes to standard output
  // unless a report given "-" takes it.
  const char* option;
  void* (*begin)(const RunReport& run, FILE* out);
  void (*frame)(void* state, size_t compared, const FrameResult& result);
  // Writes what is left and releases the state.
  void (*finish)(void* state, const RunReport& run, const std::vector<RunTotals>& totals);
};

// Text first: with no other report, it is the only one.
extern const ReportWriter* const kReportWriters[];
extern const size_t kReportWriterCount;

// The writer without an option: the text report.
const ReportWriter* defaultReportWriter();

// nullptr when no writer is asked for by that option.
const ReportWriter* findReportWriterByOption(const char* option);
