/*
 * Formats the per-frame lines and the closing RD line, building each in a string before writing it
 * out, with tabs between the figures.
 */
#include "classic/report.h"

#include <string>

#include "report/fixed_point.h"

void printFrameLine(FILE* out, int64_t index, const PlanePsnr& psnr) {
  std::string line = std::to_string(index);
  line += '\t';
  appendFixedPoint(line, toFixedPoint(psnr.y));
  line += '\t';
  appendFixedPoint(line, toFixedPoint(psnr.u));
  line += '\t';
  appendFixedPoint(line, toFixedPoint(psnr.v));
  line += '\n';
  std::fputs(line.c_str(), out);
}

void printSummary(FILE* out, const Summary& summary) {
  std::string line = "RD\t";
  if (summary.showBitRate) {
    if (summary.prefix) {
      line += summary.prefix;
      line += '\t';
    }
    appendFixedPoint(line, toFixedPoint(summary.bitRate));
    line += '\t';
  }
  // The averages are in fixed-point units already, 385000 standing for 38.5 dB, so unlike bitRate
  // they must not pass through toFixedPoint again.
  appendFixedPoint(line, summary.averageY);
  line += '\t';
  appendFixedPoint(line, summary.averageU);
  line += '\t';
  appendFixedPoint(line, summary.averageV);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fwrite(line.data(), 1, line.size(), out);
}
