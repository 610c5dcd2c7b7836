// The JSON report: one object with the run, then per reconstruction its
// frames and summary. Frames are serialized as they come, one line each, and
// the document is put together at the end, so that no large tree is held.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8_text.h"
#include "report/json_number.h"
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

// y, u, v (for the planes there are) and all; null where a plane is too
// small for one window.
Json ssimFigures(const bool* defined, const double* values, int planes) {
  Json figures = Json::object();
  for (int slot = 0; slot < 4; ++slot) {
    if (slot < 3 && slot >= planes) continue;
    const char* key = slot < 3 ? kPlaneKeys[slot] : "all";
    figures[key] = defined[slot] ? Json(values[slot]) : Json(nullptr);
  }
  return figures;
}

// A failure that ends the run before finish releases the state.
void drop(void* state) { delete static_cast<JsonState*>(state); }

void* beginJson(const RunReport& run, FILE* out) {
  auto* state = new JsonState{out, run.layout.planes, {}};
  state->frames.resize(run.compared.size());
  addFailureCleanup(drop, state);
  return state;
}

// {"y":...,"u":...,"v":...} of the planes there are, then "yuv" or "all"
// when given, written straight into the line.
template <typename Value>
void appendPlanes(std::string& line, const Value* values, int planes, const char* last = nullptr,
                  const Value* lastValue = nullptr) {
  line += '{';
  for (int p = 0; p < planes; ++p) {
    line += p ? ",\"" : "\"";
    line += kPlaneKeys[p];
    line += "\":";
    appendJsonNumber(line, values[p]);
  }
  if (last) {
    line += ",\"";
    line += last;
    line += "\":";
    appendJsonNumber(line, *lastValue);
  }
  line += '}';
}

void appendSsim(std::string& line, const PlaneSsim& s) {
  if (s.hasSsim) {
    appendJsonNumber(line, s.ssim);
  } else {
    line += "null";
  }
}

// One frame as one line, written by hand: it is the one part of the report
// that grows with the run.
void jsonFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<JsonState*>(opaque);
  std::string& text = state->frames[compared];
  if (!text.empty()) text += ",\n";
  text += "        {\"frame\":";
  appendJsonNumber(text, result.frame);
  text += ",\"original_frame\":";
  appendJsonNumber(text, result.originalFrame);
  text += ",\"sse\":";
  appendPlanes(text, result.sse, state->planes);
  text += ",\"psnr\":";
  appendPlanes(text, result.psnr, state->planes, "yuv", &result.yuv);
  if (result.hasSsim) {
    text += ",\"ssim\":{";
    for (int p = 0; p < state->planes; ++p) {
      text += p ? ",\"" : "\"";
      text += kPlaneKeys[p];
      text += "\":";
      appendSsim(text, result.ssim.plane[p]);
    }
    text += ",\"all\":";
    appendSsim(text, result.ssim.all);
    text += '}';
  }
  text += '}';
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
  if (run.ssim) {
    Json ssim;
    ssim["mean"] = ssimFigures(s.ssimDefined, s.ssimMean, planes);
    ssim["min"] = ssimFigures(s.ssimDefined, s.ssimMin, planes);
    ssim["max"] = ssimFigures(s.ssimDefined, s.ssimMax, planes);
    summary["ssim"] = ssim;
  }
  return summary;
}

void finishJson(void* opaque, const RunReport& run, const std::vector<RunTotals>& totals) {
  auto* state = static_cast<JsonState*>(opaque);
  Json original;
  original["path"] = validUtf8(run.originalPath);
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
      stream["path"] = validUtf8(input.streamPath);
      stream["bytes"] = input.streamBytes;
      stream["fps"] = run.fps;
      stream["bitrate_kbps"] = input.bitRate;
    }
    text += k ? ",\n    {\n" : "\n    {\n";
    text += "      \"path\": " + Json(validUtf8(input.path)).dump() + ",\n";
    text += "      \"label\": " +
            (input.hasLabel ? Json(validUtf8(input.label)) : Json(nullptr)).dump() + ",\n";
    text += "      \"frames_compared\": " + Json(totals[k].frames).dump() + ",\n";
    text += "      \"stream\": " + stream.dump() + ",\n";
    text += "      \"frames\": [\n" + state->frames[k] + "\n      ],\n";
    text += "      \"summary\": " + summaryOf(totals[k], run).dump() + "\n    }";
  }
  text += "\n  ]\n}\n";
  std::fwrite(text.data(), 1, text.size(), state->out);
  removeFailureCleanup(drop, state);
  delete state;
}

}  // namespace

const ReportWriter kJsonReport = {"json", beginJson, jsonFrame, finishJson};
