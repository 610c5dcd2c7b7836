// The JSON report: one object with the run, then per reconstruction its
// frames and summary. Frames are serialized as they come, one line each, and
// the document is put together at the end, so that no large tree is held.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8_text.h"
#include "report/json_number.h"
#include "report/report_writer.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif

namespace {

using Json = nlohmann::ordered_json;

// What lasts from beginJson to finishJson. jsonFrame appends finished text to frames, and
// finishJson copies that text into the document unparsed, so whatever is appended must already be
// valid JSON.
struct JsonState {
  FILE* out;
  int planes;
  // Borrowed, not owned: the report has to outlive the state, because jsonFrame is not handed the
  // run and reads it through here.
  const RunReport* run;
  std::vector<const Metric*> metrics;
  std::vector<std::string> frames;  // per reconstruction, ",\n"-separated objects
};

// The values of the slots the format has: {"y":...,"u":...,"v":...,"all":...},
// null where undefined; a scalar metric's one value as it is.
Json slotFigures(const Metric& metric, const MetricValues& values, int planes) {
  // A slot's position i in this list and its index into the values, slot[i].slot, are separate
  // numbers; only the latter may index defined and value.
  MetricSlots slots = metricSlots(metric, planes);
  auto figure = [&](int slot) {
    return values.defined[slot] ? Json(values.value[slot]) : Json(nullptr);
  };
  if (metric.shape == MetricShape::kScalar) return figure(0);
  Json figures = Json::object();
  for (int i = 0; i < slots.count; ++i) {
    // Json is the ordered variant, so the keys come out in slot order, as appendMetric writes them
    // for a frame.
    if (slots.slot[i].present) figures[slots.slot[i].key] = figure(slots.slot[i].slot);
  }
  return figures;
}

// The worst frames of each slot the format has, [{"frame":i,"value":x},...]
// per plane key, or one list for a scalar metric.
Json worstFigures(const Metric& metric, const MetricSummary& summary, int planes) {
  auto list = [&](int slot) {
    Json frames = Json::array();
    for (const MetricSummary::Worst& worst : summary.worst[slot]) {
      Json entry = Json::object();
      entry["frame"] = worst.frame;
      entry["value"] = worst.value;
      frames.push_back(entry);
    }
    return frames;
  };
  if (metric.shape == MetricShape::kScalar) return list(0);
  Json figures = Json::object();
  MetricSlots slots = metricSlots(metric, planes);
  for (int i = 0; i < slots.count; ++i) {
    if (slots.slot[i].present) figures[slots.slot[i].key] = list(slots.slot[i].slot);
  }
  return figures;
}

// A failure that ends the run before finish releases the state.
void drop(void* state) { delete static_cast<JsonState*>(state); }

// One text per reconstruction is made up front, since jsonFrame indexes frames by the
// reconstruction's number without growing it.
void* beginJson(const RunReport& run, FILE* out) {
  auto* state = new JsonState{out, run.layout.planes, &run, run.metrics, {}};
  state->frames.resize(run.compared.size());
  addFailureCleanup(drop, state);
  return state;
}

// The text counterpart of the figure lambda in slotFigures: both write null for an undefined
// value, so frames and summary agree.
void appendValue(std::string& line, const MetricValues& values, int slot) {
  if (values.defined[slot]) {
    appendJsonNumber(line, values.value[slot]);
  } else {
    line += "null";
  }
}

// ,"<key>":... of one metric, written straight into the line: its exact
// integers first when it has them, then its values.
void appendMetric(std::string& line, const Metric& metric, const MetricValues& values, int planes) {
  // A null exactKey means the metric has no exact integers. With three planes this adds, say,
  // ,"k":{"y":4,"u":1,"v":0}; planes may not exceed the three names in kPlaneKeys.
  if (metric.exactKey) {
    line += ",\"";
    line += metric.exactKey;
    line += "\":{";
    for (int p = 0; p < planes; ++p) {
      line += p ? ",\"" : "\"";
      line += kPlaneKeys[p];
      line += "\":";
      appendJsonNumber(line, values.exact[p]);
    }
    line += '}';
  }
  line += ",\"";
  line += metric.key;
  line += "\":";
  if (metric.shape == MetricShape::kScalar) {
    appendValue(line, values, 0);
    return;
  }
  MetricSlots slots = metricSlots(metric, planes);
  line += '{';
  // A flag rather than i == 0, because the first slots may be absent and the first key written
  // must still go without a comma.
  bool first = true;
  for (int i = 0; i < slots.count; ++i) {
    if (!slots.slot[i].present) continue;
    line += first ? "\"" : ",\"";
    first = false;
    line += slots.slot[i].key;
    line += "\":";
    appendValue(line, values, slots.slot[i].slot);
  }
  line += '}';
}

// One frame as one line, written by hand: it is the one part of the report
// that grows with the run.
void jsonFrame(void* opaque, size_t compared, const FrameResult& result) {
  auto* state = static_cast<JsonState*>(opaque);
  std::string& text = state->frames[compared];
  // The separator goes before each frame but the first, so the text never ends in a comma, which
  // JSON forbids.
  if (!text.empty()) text += ",\n";
  text += "        {\"frame\":";
  appendJsonNumber(text, result.frame);
  text += ",\"original_frame\":";
  appendJsonNumber(text, result.originalFrame);
  for (size_t m = 0; m < state->metrics.size(); ++m) {
    // The same filter as in summaryOf, so a metric has keys in both places or in neither. m still
    // counts the skipped metrics, as result.values is indexed by it.
    if (!hasOwnKeys(*state->run, m)) continue;
    appendMetric(text, *state->metrics[m], result.values[m], state->planes);
  }
  if (state->run->ctc) {
    text += ",\"ctc\":{";
    bool first = true;
    for (const CtcValue& value : ctcValues(*state->run, result)) {
      text += first ? "\"" : ",\"";
      first = false;
      text += value.name;
      text += "\":";
      if (value.defined) {
        appendJsonNumber(text, value.value);
      } else {
        text += "null";
      }
    }
    text += '}';
  }
  text += '}';
}

// Builds one reconstruction's summary as a tree, which stays small because its size does not
// follow the frame count, apart from the frames that summarizeMetric itself reads. Each metric's
// object holds its pooled figures by name, then its worst frames.
Json summaryOf(const RunReport& run, const RunTotals& totals) {
  Json summary = Json::object();
  for (size_t m = 0; m < run.metrics.size(); ++m) {
    if (!hasOwnKeys(run, m)) continue;
    const Metric& metric = *run.metrics[m];
    Json pooled = Json::object();
    MetricSummary metricSummary = summarizeMetric(run, totals, m);
    for (const NamedValues& named : metricSummary.pooled) {
      pooled[named.name] = slotFigures(metric, named.values, run.layout.planes);
    }
    pooled["worst"] = worstFigures(metric, metricSummary, run.layout.planes);
    summary[metric.key] = pooled;
  }
  if (run.ctc) {
    CtcSummary ctc = summarizeCtc(run, totals);
    Json block = Json::object();
    for (const CtcPooled& pooled : ctc.pooled) {
      // Stays null when the pooled figures are undefined, so the key is still there for a reader
      // to find.
      Json figures = nullptr;
      if (pooled.defined) {
        figures = Json::object();
        figures["mean"] = pooled.mean;
        figures["harmonic_mean"] = pooled.harmonicMean;
        figures["min"] = pooled.min;
        figures["max"] = pooled.max;
      }
      block[pooled.name] = figures;
    }
    // These share the block with the pooled entries above, so the names must differ: assigning to
    // a key that exists replaces its value.
    for (const CtcValue& value : ctc.runValues) {
      block[value.name] = value.defined ? Json(value.value) : Json(nullptr);
    }
    summary["ctc"] = block;
  }
  return summary;
}

// Puts the document together by hand around the stored frame texts. Strings and objects still go
// through dump, which quotes and escapes them; the literal pieces carry the commas and braces and
// have to balance on both ways through the loop.
void finishJson(void* opaque, const RunReport& run, const std::vector<RunTotals>& totals) {
  auto* state = static_cast<JsonState*>(opaque);
  Json original;
  // The serializer throws on invalid UTF-8 by default, and a path may hold any bytes, so each
  // path, label and error text passes through validUtf8 first.
  original["path"] = validUtf8(run.originalPath);
  original["pix_fmt"] = run.layout.format->name;
  original["width"] = run.layout.width;
  original["height"] = run.layout.height;
  // A negative count stands for no known number of frames and is written as null.
  original["frames"] = run.originalFrames < 0 ? Json(nullptr) : Json(run.originalFrames);

  // The peak is cast to an integer so that it is written as 255, not 255.0.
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
    // A reconstruction with an error keeps its path, label and frames_compared but gets no frames
    // or summary, even if some frames were stored. This branch closes the object itself, since
    // continue skips the closing brace below.
    if (!input.error.empty()) {
      text += "      \"stream\": null,\n";
      text += "      \"error\": " + Json(validUtf8(input.error)).dump() + "\n    }";
      continue;
    }
    text += "      \"stream\": " + stream.dump() + ",\n";
    text += "      \"error\": null,\n";
    // With no frames stored, this leaves only white space between the brackets, which is still a
    // valid empty array.
    text += "      \"frames\": [\n" + state->frames[k] + "\n      ],\n";
    text += "      \"summary\": " + summaryOf(run, totals[k]).dump() + "\n    }";
  }
  text += "\n  ]\n}\n";
  std::fwrite(text.data(), 1, text.size(), state->out);
  // Off the cleanup list first, so that a failure after this point cannot free the state a second
  // time.
  removeFailureCleanup(drop, state);
  delete state;
}

}  // namespace

// Gives the const object external linkage, which it would otherwise lack.
extern const ReportWriter kJsonReport;
const ReportWriter kJsonReport = {"json", "json", beginJson, jsonFrame, finishJson};
