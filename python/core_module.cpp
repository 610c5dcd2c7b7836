// The compiled core of the Python module: it runs the engine of the
// command line in-process, inputs as paths or as spans of the caller's
// buffers, the JSON report into memory. The package's __init__.py turns
// numpy arrays into those spans and the report into a dictionary.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/cpu.h"
#include "base/failure.h"
#include "base/process_exit.h"
#include "base/quoting.h"
#include "base/task_pool.h"
#include "bdrate/bd_delta.h"
#include "bdrate/bd_json.h"
#include "bdrate/rd_input.h"
#include "bdrate/rd_json_reader.h"
#include "cli/compare_run.h"
#include "cli/compare_settings.h"
#include "cli/option_words.h"
#include "input/memory_source.h"
#include "measure/metric.h"
#include "measure/pixel_format.h"
#include "report/report_writer.h"

#ifndef YUVPSNR_VERSION
#error "YUVPSNR_VERSION must come from the build"
#endif

namespace py = pybind11;

namespace {

// Thrown by the exit seam below in place of ending the process; the
// failure's message was taken by the diagnostic sink just before.
struct EngineExit {
  int status;
};

// What the engine said during one call: its failure and its warnings.
struct Diagnostics {
  std::string error;
  std::vector<std::string> warnings;
};

void takeDiagnostic(void* context, bool error, const std::string& text) {
  auto* d = static_cast<Diagnostics*>(context);
  if (error) {
    d->error = text;
  } else {
    d->warnings.push_back(text);
  }
}

// The engine keeps process-wide state (the task pool, the failure
// cleanups, the diagnostic sink): one call at a time.
std::mutex& engineMutex() {
  static std::mutex mutex;
  return mutex;
}

// An input's failure to open or read is the system's (OSError); anything
// else is about the values given (ValueError).
bool isSystemFailure(const std::string& text) {
  static const char* const kSystemWords[] = {
      ": cannot open: ", ": read failed: ", ": cannot seek: ", ": cannot read its status: ",
      ": is a directory"};
  for (const char* word : kSystemWords) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// Runs work with the GIL released and the engine's diagnostics taken;
// returns the warnings. A failure raises ValueError or OSError with the
// command line's message (without its "error: ").
template <typename Work>
std::vector<std::string> runEngine(Work work) {
  Diagnostics diagnostics;
  int status = 0;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(engineMutex());
    setDiagnosticSink(takeDiagnostic, &diagnostics);
    try {
      if (!applyCpuEnvironment()) failGeneral(cpuEnvironmentProblem());
      work();
    } catch (const EngineExit& exit) {
      status = exit.status;
    } catch (const std::bad_alloc&) {
      // Not a failure the engine said: undo what its run left, as a failure
      // would have.
      runFailureCleanups();
      diagnostics.error = "out of memory";
      status = 1;
    } catch (const std::exception& error) {
      runFailureCleanups();
      diagnostics.error = error.what();
      status = 1;
    }
    setDiagnosticSink(nullptr, nullptr);
  }
  // An exception the interpreter raised during the run (KeyboardInterrupt).
  if (PyErr_Occurred()) throw py::error_already_set();
  if (status != 0) {
    std::string text = diagnostics.error.empty() ? "the run failed" : diagnostics.error;
    if (isSystemFailure(text)) {
      PyErr_SetString(PyExc_OSError, text.c_str());
      throw py::error_already_set();
    }
    throw py::value_error(text);
  }
  return std::move(diagnostics.warnings);
}

// Ctrl-C in a notebook: Python's handler only notes the signal, and the
// call holds the interpreter's thread until the run ends, so each measured
// frame takes the GIL for a moment to let the handler raise; the run then
// fails as any failure does, and the KeyboardInterrupt goes up.
void* beginWatch(const RunReport&, FILE*) { return nullptr; }
void watchFrame(void*, size_t, const FrameResult&) {
  bool interrupted = false;
  {
    py::gil_scoped_acquire gil;
    interrupted = PyErr_CheckSignals() != 0;
  }
  if (interrupted) failGeneral("interrupted");
}
void finishWatch(void*, const RunReport&, const std::vector<RunTotals>&) {}
const ReportWriter kInterruptWatch = {"interrupt", nullptr, beginWatch, watchFrame, finishWatch};

// One input: a path, or the buffers whose bytes, in order, are the input.
struct InputBytes {
  std::string name;
  bool inMemory = false;
  std::vector<MemorySpan> spans;
};

std::vector<MemorySpan> spansOf(const py::list& buffers, std::vector<py::buffer_info>* views) {
  std::vector<MemorySpan> spans;
  for (const py::handle& item : buffers) {
    py::buffer buffer = py::reinterpret_borrow<py::buffer>(item);
    // The caller makes each buffer C-contiguous; a view that is not would
    // read the wrong bytes, so it is refused rather than trusted.
    views->push_back(buffer.request());
    const py::buffer_info& view = views->back();
    ssize_t expected = view.itemsize;
    for (ssize_t d = view.ndim; d-- > 0;) {
      if (view.shape[d] > 1 && view.strides[d] != expected) {
        throw py::value_error("a buffer handed to the engine is not C-contiguous");
      }
      expected *= view.shape[d];
    }
    size_t bytes = static_cast<size_t>(view.size) * static_cast<size_t>(view.itemsize);
    spans.push_back({static_cast<const uint8_t*>(view.ptr), bytes});
  }
  return spans;
}

py::tuple compare(const py::list& inputs, const std::vector<std::string>& names,
                  const std::string& pixFmt, int32_t width, int32_t height,
                  const std::vector<std::string>& metricNames, bool scaledPeak, int64_t skip,
                  int32_t stages, int64_t frames, int threads,
                  const std::vector<std::string>& streams, const std::vector<std::string>& labels,
                  double fps, bool ctc, const std::string& vmafModel) {
  CompareSettings settings;
  settings.ctc = ctc;
  settings.vmafModel = vmafModel;
  settings.streams = streams;
  settings.labels = labels;
  settings.hasFps = fps > 0;
  settings.fps = fps;
  if (!pixFmt.empty()) {
    settings.pixelFormat = findPixelFormat(pixFmt.c_str());
    if (!settings.pixelFormat) {
      std::string known;
      for (size_t f = 0; f < kPixelFormatCount; ++f) {
        known += (known.empty() ? "" : ", ") + std::string(kPixelFormats[f].name);
      }
      throw py::value_error("pix_fmt " + quoted(pixFmt) + " is not one of " + known);
    }
  }
  if (width > 0 || height > 0) {
    settings.hasSize = true;
    settings.width = width;
    settings.height = height;
  }
  std::vector<bool> wanted(kMetricCount, false);
  wanted[0] = true;
  for (const std::string& name : metricNames) {
    const Metric* metric = findMetric(name.c_str());
    if (!metric) {
      std::string known;
      for (size_t m = 0; m < kMetricCount; ++m) {
        if (kMetrics[m]->ctcOnly) continue;
        known += (known.empty() ? "" : ", ") + std::string(kMetrics[m]->name);
      }
      throw py::value_error("metrics needs metric names from " + known + "; not " + quoted(name));
    }
    for (size_t m = 0; m < kMetricCount; ++m) {
      if (kMetrics[m] == metric) wanted[m] = true;
    }
  }
  // As the command line: --ctc aom adds its set's rows, which show only in
  // its block unless asked for by name.
  bool vmaf = false;
  for (size_t m = 0; m < kMetricCount; ++m) {
    bool forCtc = ctc && inCtcSet(*kMetrics[m]);
    if (!wanted[m] && !forCtc) continue;
    settings.metrics.push_back(kMetrics[m]);
    settings.ownKeys.push_back(wanted[m] && !kMetrics[m]->ctcOnly);
    vmaf = vmaf || std::strcmp(kMetrics[m]->name, "vmaf") == 0;
  }
  if (!vmafModel.empty() && !vmaf) {
    throw py::value_error(
        "vmaf_model replaces the model of vmaf: it needs metrics with vmaf or ctc='aom'");
  }
  settings.scaledPeak = scaledPeak;
  settings.skip = skip;
  settings.stages = stages;
  settings.maxFrames = frames;

  if (inputs.size() < 2 || names.size() != inputs.size()) {
    throw py::value_error("a comparison needs an original and at least one reconstruction");
  }
  // The buffers stay requested (and so alive and unmoved) until the run ends.
  std::vector<py::buffer_info> views;
  std::vector<InputBytes> bytes(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    bytes[i].name = names[i];
    if (py::isinstance<py::list>(inputs[i])) {
      bytes[i].inMemory = true;
      bytes[i].spans = spansOf(inputs[i].cast<py::list>(), &views);
    } else {
      bytes[i].name = inputs[i].cast<std::string>();
    }
  }
  settings.original = bytes[0].name;
  ComparisonIo io;
  io.watcher = &kInterruptWatch;
  for (size_t i = 1; i < bytes.size(); ++i) settings.reconstructions.push_back(bytes[i].name);

  char* text = nullptr;
  size_t textBytes = 0;
  std::vector<std::string> warnings = runEngine([&] {
    int useThreads = defaultTaskThreads();
    if (!threadsFromEnvironment(&useThreads)) failGeneral(threadsEnvironmentProblem());
    setTaskThreads(threads > 0 ? threads : useThreads);
    releaseMemoryInputs();
    for (const InputBytes& input : bytes) {
      if (input.inMemory) holdMemoryInput(input.name, &input.spans);
    }
    io.json = open_memstream(&text, &textBytes);
    if (!io.json) failGeneral("out of memory");
    try {
      runComparison(settings, io);
    } catch (...) {
      releaseMemoryInputs();
      std::fclose(io.json);
      std::free(text);
      text = nullptr;
      throw;
    }
    releaseMemoryInputs();
    std::fclose(io.json);
  });
  py::str report(text ? text : "", textBytes);
  std::free(text);
  return py::make_tuple(report, warnings);
}

// One RD curve of BD-rate, as the package hands it over: (kind, name,
// payload) with kind "path" (a file --bd-rate reads), "json" (text of
// reports) or "points" ([rate, y, u, v] lists).
struct CurveSource {
  std::string kind;
  std::string name;
  std::string text;
  std::vector<std::vector<double>> points;
};

CurveSource curveSourceOf(const py::tuple& source) {
  CurveSource curve;
  curve.kind = source[0].cast<std::string>();
  curve.name = source[1].cast<std::string>();
  if (curve.kind == "json") curve.text = source[2].cast<std::string>();
  if (curve.kind == "points") curve.points = source[2].cast<std::vector<std::vector<double>>>();
  return curve;
}

RdCurve readCurve(const CurveSource& source, const std::vector<RdRow>& rows, BdPsnr psnr) {
  if (source.kind == "path") return readRdCurve(source.name, rows, psnr);
  RdCurve curve;
  curve.path = source.name;
  if (source.kind == "json") {
    readRdJson(source.name, source.text, rows, psnr, &curve);
  } else {
    // Points give the PSNR rows alone.
    curve.rowProblem.assign(rows.size(), "");
    for (size_t r = kRdPlanes; r < rows.size(); ++r) {
      curve.rowProblem[r] = "points give PSNR only, no " + rows[r].name;
    }
    for (size_t i = 0; i < source.points.size(); ++i) {
      const std::vector<double>& values = source.points[i];
      RdPoint point;
      point.rate = values.at(0);
      point.value.assign(rows.size(), 0);
      point.has.assign(rows.size(), 0);
      for (int p = 0; p < kRdYuv; ++p) point.value[p] = values.at(1 + p);
      point.value[kRdYuv] = combinedPsnr(values.at(1), values.at(2), values.at(3));
      for (int p = 0; p < kRdPlanes; ++p) point.has[p] = 1;
      point.origin = "point " + std::to_string(i);
      curve.points.push_back(point);
    }
  }
  validateRdCurve(&curve);
  return curve;
}

// The rows of the table: the PSNR planes, then each metric named (as
// --bd-metric takes them).
std::vector<RdRow> rowsFor(const std::vector<std::string>& names) {
  std::vector<const Metric*> metrics;
  for (const std::string& name : names) {
    if (name == "psnr") continue;
    const Metric* metric = findMetric(name.c_str());
    std::string known;
    for (size_t m = 1; m < kMetricCount; ++m) {
      if (kMetrics[m]->ctcOnly || kMetrics[m]->lowerIsBetter) continue;
      known += (known.empty() ? "" : ", ") + std::string(kMetrics[m]->name);
    }
    if (metric && metric->lowerIsBetter) {
      throw py::value_error("metric " + quoted(name) +
                            " is lower where quality is higher; a BD-rate needs a metric that "
                            "rises with the bit rate (" +
                            known + ")");
    }
    if (!metric || metric->ctcOnly) {
      throw py::value_error("metric needs psnr or one of " + known + ", not " + quoted(name));
    }
    bool named = false;
    for (const Metric* m : metrics) named = named || m == metric;
    if (!named) metrics.push_back(metric);
  }
  return bdRows(metrics);
}

py::tuple bdRate(const py::tuple& anchor, const py::tuple& test, const std::string& method,
                 const std::vector<std::string>& metricNames, const std::string& quality) {
  BdMethod bdMethod;
  if (method == "pchip") {
    bdMethod = BdMethod::kPchip;
  } else if (method == "cubic") {
    bdMethod = BdMethod::kCubic;
  } else {
    throw py::value_error("method needs pchip or cubic, not " + quoted(method));
  }
  BdPsnr psnr;
  if (quality == "mean") {
    psnr = BdPsnr::kMean;
  } else if (quality == "global") {
    psnr = BdPsnr::kGlobal;
  } else {
    throw py::value_error("quality needs mean or global, not " + quoted(quality));
  }
  const std::vector<RdRow> rows = rowsFor(metricNames);
  CurveSource anchorSource = curveSourceOf(anchor);
  CurveSource testSource = curveSourceOf(test);
  std::string text;
  std::vector<std::string> warnings = runEngine([&] {
    RdCurve a = readCurve(anchorSource, rows, psnr);
    RdCurve t = readCurve(testSource, rows, psnr);
    BdResult result = computeBd(a, t, rows, bdMethod);
    // As --bd-rate says them: a curve fault shared by every row once.
    std::string said;
    for (const BdRowResult& row : result.results) {
      if (row.hasFigure || row.problem == said) continue;
      said = row.problem;
      divertDiagnostic(false, escapeControls(row.problem));
    }
    for (const std::string& line : overlapWarnings(a, t, rows, result)) {
      divertDiagnostic(false, escapeControls(line));
    }
    if (!hasAnyFigure(result)) failGeneral("no row of the BD table has a figure");
    text = bdJson(a, {t}, {result}, rows, psnr, YUVPSNR_VERSION);
  });
  return py::make_tuple(text, warnings);
}

}  // namespace

// The exit seam of the engine, for this module: a failure unwinds to the
// call that ran it (after the failure cleanups closed its inputs) instead of
// ending the interpreter.
void exitProcess(int status) { throw EngineExit{status}; }

PYBIND11_MODULE(_core, m) {
  m.doc() = "The yuvpsnr engine, for the yuvpsnr package";
  m.attr("__version__") = YUVPSNR_VERSION;
  m.def("compare", &compare);
  m.def("bd_rate", &bdRate);
}
