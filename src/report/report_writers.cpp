#include <cstring>

#include "report/report_writer.h"

namespace {

const ReportWriter* const kReportWriters[] = {&kTextReport, &kJsonReport, &kCsvReport};

}  // namespace

const ReportWriter* findReportWriter(const char* name) {
  for (const ReportWriter* writer : kReportWriters) {
    if (std::strcmp(writer->name, name) == 0) return writer;
  }
  return nullptr;
}
