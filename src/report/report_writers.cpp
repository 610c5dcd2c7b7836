/*
 * Holds the table of report formats and two linear searches over it, by long option or by the lack
 * of one; both return pointers to the shared constant records.
 */
#include <cstring>

#include "report/report_writer.h"

// A namespace-scope const is local to its file unless declared extern, so these declarations let
// the table refer to records defined elsewhere.
extern const ReportWriter kTextReport;
extern const ReportWriter kJsonReport;
extern const ReportWriter kCsvReport;
extern const ReportWriter kFramesPlotReport;

const ReportWriter* const kReportWriters[] = {&kTextReport, &kJsonReport, &kCsvReport,
                                              &kFramesPlotReport};
const size_t kReportWriterCount = sizeof kReportWriters / sizeof kReportWriters[0];

const ReportWriter* findReportWriterByOption(const char* option) {
  for (const ReportWriter* writer : kReportWriters) {
    // The null test must come first: the text writer has no option, and strcmp needs two strings.
    if (writer->option && std::strcmp(writer->option, option) == 0) return writer;
  }
  return nullptr;
}

const ReportWriter* defaultReportWriter() {
  for (const ReportWriter* writer : kReportWriters) {
    if (!writer->option) return writer;
  }
  return nullptr;
}
