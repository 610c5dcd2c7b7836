// The JSON report: one object with the run, then per reconstruction its
// frames and summary. Frames are serialized as they come, one line each, and
// the document is put together at the end, so that no large tree is held.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/plane_keys.h"
#include "report/report_writer.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif

namespace {

using Json = nlohmann::ordered_json;

struct JsonState {
  FILE* out;
  int planes;
  std::vector<std::string> frames;  // per reconstruction, ",\n"-separated objects
};

Json planeFigures(const double* values, double yuv, int planes) {
  Json figures = Json::object();
  for (int p = 0; p < planes; ++p) figures[kPlaneKeys[p]] = values[p];
  figures["yuv"] = yuv;
  return figures;
}

void* beginJson(const RunReport& run, FILE* out) {
  auto* state = new JsonState{out, run.layout.planes, {}};
  state->frames.resize(run.compared.size());
  return state;
}

void jsonFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<JsonState*>(opaque);
  Json frame;
  frame["frame"] = result.frame;
  frame["original_frame"] = result.originalFrame;
  Json sse = Json::object();
  for (int p = 0; p < state->planes; ++p) sse[kPlaneKeys[p]] = result.sse[p];
  frame["sse"] = sse;
  frame["psnr"] = planeFigures(result.psnr, result.yuv, state->planes);
  std::string& text = state->frames[compared];
  if (!text.empty()) text += ",\n";
  text += "        " + frame.dump();
}

Json summaryOf(const RunTotals& totals, const RunReport& run) {
  RunSummary s = summarizeRun(totals, run.layout, run.peak);
  int planes = run.layout.planes;
  Json psnr;
  psnr["mean"] = planeFigures(s.mean, s.meanYuv, planes);
  psnr["global"] = planeFigures(s.global, s.globalYuv, planes);
  psnr["min"] = planeFigures(s.min, s.minYuv, planes);
  psnr["max"] = planeFigures(s.max, s.maxYuv, planes);
  Json summary;
  summary["psnr"] = psnr;
  return summary;
}

void finishJson(void* opaque, const RunReport& run, const std::vector<RunTotals>& totals) {
  auto* state = static_cast<JsonState*>(opaque);
  Json original;
  original["path"] = run.originalPath;
  original["pix_fmt"] = run.layout.format->name;
  original["width"] = run.layout.width;
  original["height"] = run.layout.height;
  original["frames"] = run.originalFrames < 0 ? Json(nullptr) : Json(run.originalFrames);

  std::string text = "{\n  \"tool\": \"yuvpsnr\",\n  \"version\": " + Json(YUVPSNR_VERSION).dump() +
                     ",\n  \"original\": " + original.dump() +
                     ",\n  \"peak\": " + Json(static_cast<int64_t>(run.peak)).dump() +
                     ",\n  \"skip\": " + Json(run.skip).dump() +
                     ",\n  \"stages\": " + Json(run.stages).dump() + ",\n  \"comparisons\": [";
  for (size_t k = 0; k < run.compared.size(); ++k) {
    const ComparedInput& input = run.compared[k];
    Json stream = nullptr;
    if (input.hasStream) {
      stream = Json::object();
      stream["path"] = input.streamPath;
      stream["bytes"] = input.streamBytes;
      stream["fps"] = run.fps;
      stream["bitrate_kbps"] = input.bitRate;
    }
    text += k ? ",\n    {\n" : "\n    {\n";
    text += "      \"path\": " + Json(input.path).dump() + ",\n";
    text +=
        "      \"label\": " + (input.hasLabel ? Json(input.label) : Json(nullptr)).dump() + ",\n";
    text += "      \"frames_compared\": " + Json(totals[k].frames).dump() + ",\n";
    text += "      \"stream\": " + stream.dump() + ",\n";
    text += "      \"frames\": [\n" + state->frames[k] + "\n      ],\n";
    text += "      \"summary\": " + summaryOf(totals[k], run).dump() + "\n    }";
  }
  text += "\n  ]\n}\n";
  std::fwrite(text.data(), 1, text.size(), state->out);
  delete state;
}

}  // namespace

const ReportWriter kJsonReport = {"json", beginJson, jsonFrame, finishJson};
