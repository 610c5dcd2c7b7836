// The text, JSON and CSV writers with metrics of every shape made here (one
// with planes, one of luma only, one of a single value), some values
// undefined: the writers know no metric by name, so every key, column and
// text line comes from the records.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "measure/psnr_metric.h"
#include "report/report_writer.h"

namespace {

Metric shaped(const char* name, const char* key, const char* label, MetricShape shape) {
  Metric m{};
  m.name = name;
  m.key = key;
  m.textLabel = label;
  m.shape = shape;
  m.combinedKey = "all";
  return m;
}

const Metric kLuma = shaped("luma", "luma_only", "LUMA", MetricShape::kLuma);
const Metric kScalar = shaped("one", "one_value", "ONE", MetricShape::kScalar);

// Two frames of one reconstruction of a 4x2 yuv420p run: PSNR as measured,
// the luma metric 0.5 and 0.75, the scalar undefined in frame 0 and 3 in
// frame 1.
struct WriterRun {
  RunReport report;
  std::vector<FrameResult> frames;
  RunTotals totals;
};

WriterRun makeRun() {
  WriterRun run;
  run.report.originalPath = "org.yuv";
  run.report.layout = layoutFrame(*findPixelFormat("yuv420p"), 4, 2);
  run.report.metrics = {&kPsnrMetric, &kLuma, &kScalar};
  run.report.compared.resize(1);
  run.report.compared[0].path = "rec.yuv";
  run.report.compared[0].hasLabel = true;
  run.report.compared[0].label = "QP1";
  for (int f = 0; f < 2; ++f) {
    FrameResult r;
    r.frame = f;
    r.originalFrame = 2 * f;
    r.metrics = 3;
    for (int p = 0; p < 3; ++p) {
      r.values[0].value[p] = 40 + f + p;
      r.values[0].defined[p] = true;
      r.values[0].exact[p] = 10 * f + p;
    }
    r.values[0].value[kCombinedSlot] = 41;
    r.values[0].defined[kCombinedSlot] = true;
    r.values[1].value[0] = f ? 0.75 : 0.5;
    r.values[1].defined[0] = true;
    r.values[2].value[0] = 3;
    r.values[2].defined[0] = f == 1;
    run.frames.push_back(r);
    addFrameToTotals(&run.totals, r);
  }
  run.report.framesCompared = 2;
  return run;
}

std::string write(const char* option, WriterRun& run) {
  const ReportWriter* writer = option ? findReportWriterByOption(option) : defaultReportWriter();
  EXPECT_NE(writer, nullptr);
  FILE* out = std::tmpfile();
  void* state = writer->begin(run.report, out);
  for (const FrameResult& frame : run.frames) writer->frame(state, 0, frame);
  // The RD line also goes to standard error: not what is checked here.
  writer->finish(state, run.report, {run.totals});
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

TEST(ReportWriters, JsonKeysComeFromTheMetricRecords) {
  WriterRun run = makeRun();
  nlohmann::json report = nlohmann::json::parse(write("json", run));
  const auto& comparison = report["comparisons"][0];
  const auto& frame0 = comparison["frames"][0];
  EXPECT_EQ(frame0["sse"], nlohmann::json::parse(R"({"y":0,"u":1,"v":2})"));
  EXPECT_EQ(frame0["psnr"]["yuv"], 41.0);
  EXPECT_EQ(frame0["luma_only"], nlohmann::json::parse(R"({"y":0.5})"));
  EXPECT_TRUE(frame0["one_value"].is_null());
  EXPECT_EQ(comparison["frames"][1]["one_value"], 3.0);
  const auto& summary = comparison["summary"];
  EXPECT_EQ(summary["luma_only"]["mean"]["y"], 0.625);
  EXPECT_EQ(summary["luma_only"]["min"]["y"], 0.5);
  EXPECT_FALSE(summary["luma_only"].contains("global"));
  // The mean of the frames that define it.
  EXPECT_EQ(summary["one_value"]["mean"], 3.0);
  EXPECT_EQ(summary["psnr"]["mean"]["u"], 41.5);
  EXPECT_TRUE(summary["psnr"].contains("global"));
}

TEST(ReportWriters, CsvColumnsComeFromTheMetricRecords) {
  WriterRun run = makeRun();
  EXPECT_EQ(write("csv", run),
            "rec,label,frame,original_frame,sse_y,sse_u,sse_v,psnr_y,psnr_u,psnr_v,psnr_yuv,"
            "luma_only_y,one_value\n"
            "rec.yuv,QP1,0,0,0,1,2,40.0,41.0,42.0,41.0,0.5,\n"
            "rec.yuv,QP1,1,2,10,11,12,41.0,42.0,43.0,41.0,0.75,3.0\n");
}

TEST(ReportWriters, TextLinesComeFromTheMetricRecords) {
  WriterRun run = makeRun();
  EXPECT_EQ(write(nullptr, run),
            "0\t40.0000\t41.0000\t42.0000\n"
            "1\t41.0000\t42.0000\t43.0000\n"
            "\n"
            "RD\tQP1\t40.5000\t41.5000\t42.5000\n"
            "LUMA\tQP1\t0.6250\n"
            "ONE\tQP1\t3.0000\n"
            "\n");
  // A value no frame defines shows as '-'.
  for (FrameResult& frame : run.frames) frame.values[2].defined[0] = false;
  run.totals = RunTotals();
  for (const FrameResult& frame : run.frames) addFrameToTotals(&run.totals, frame);
  EXPECT_NE(write(nullptr, run).find("ONE\tQP1\t-\n"), std::string::npos);
}

}  // namespace
