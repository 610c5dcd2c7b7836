#pragma once

// A metric is one record, Metric, in the table of measure/metric_table.cpp
// (kMetrics, PSNR first). The frame step, the frame loop, the run totals and
// the text, JSON and CSV writers iterate over the metrics a run asks for and
// know none by name: everything they need is in the record.
//
// How a run drives a metric, frame by frame (create, band, finishFrame and
// destroy are required; any other function may be nullptr where the metric
// has nothing to do at that point):
//
//   once per run        createOriginal, create (one state per reconstruction)
//   per frame           beginOriginalFrame and every reconstruction's
//                       beginFrame; then per band: originalBand (once, before
//                       any reconstruction sees the band), then each
//                       reconstruction's band; then each reconstruction's
//                       finishFrame; then finishOriginalFrame
//   at the run's end    flush (look-ahead metrics), destroy, destroyOriginal
//
// Work that depends on the original alone (filtered planes, transforms,
// statistics) goes into the original state: it is done once per original
// frame and shared read-only by every reconstruction's band and finishFrame.
//
// Sharing: rows that compute the same features (the VMAF rows, one per
// model) carry the same shareGroup. The group's first row in the run is
// created as usual and does the band work for all; each later row is made
// by joinOriginal from the first row's original state (which it may widen
// with its own needs, before any frame; nullptr when they do not fit: it is
// then created on its own and does its own work) and, per reconstruction, by
// join from the first row's state. The frame step runs a group's bands one
// after another, the first row first, in one task (see the threading rule in
// run/frame_step.cpp), so the others read what the first wrote in the same
// band; states are destroyed in the reverse order of the run's rows, the
// first row's last.
//
// A frame that is not finished (an input ended inside it) is never finished:
// beginFrame and beginOriginalFrame start the next one afresh, so band must
// only add to the state of the frame under way.
//
// Bands are runs of whole rows of one plane, planes in order, top to
// bottom, of kBandRowMultiple rows (measure/band_measure.h) but a plane's
// last; a metric whose windows reach further sets wholePlanes, and then every
// band is a whole plane. Samples are uint8_t or, above 8 bits, uint16_t as
// the layout says; the pointers are the band's first row of each frame, rows
// planeWidth samples apart.
//
// Look-ahead: a metric whose value for frame i needs the original's frame
// i + lookAhead (VMAF's motion2 needs frame i + 1) returns false from
// finishFrame until it can give the value of its oldest frame under way:
// when finishFrame of frame i + 1 runs, the original state has seen every
// band of frame i + 1 and finishOriginalFrame has not yet run for it. The
// loop holds every metric's values of a frame back until it has them all,
// and at the end of the run calls flush until it returns false, for the
// frames still under way (with what the run holds: the last frame has no
// next one). tests/unit/frame_queue_test.cpp drives such a metric.
//
// Frames in pieces: a look-ahead metric that looks at most one original
// frame back and one ahead (lookAhead 1) and has lookAheadBand can have a
// run's frames measured in runs of consecutive frames, each by a state of
// its own (run/frame_workers.h). Such a state first sees the original frame
// before its run's first through lookAheadBand alone (no reconstruction
// sees it), then the run's frames as usual, then the original frame after
// its run's last through lookAheadBand again; after each such frame every
// reconstruction's finishFrame is called once more, with no band, and gives
// what that frame made final. lookAheadBand takes from its bands only what
// the look-ahead needs (VMAF: the motion) and counts the frame among the
// original's frames as any other; the values of the frame before the run
// are never asked for.
#include <cstddef>
#include <cstdint>

#include "measure/pixel_format.h"

// Slots of a frame's values: the planes Y, U, V, then the value over all
// planes; a metric of one value uses slot 0.
constexpr int kMetricSlots = 4;
constexpr int kCombinedSlot = 3;
// The planes' keys in the machine-readable reports.
inline const char* const kPlaneKeys[3] = {"y", "u", "v"};

// Which values a metric has, and so its keys in the reports.
enum class MetricShape {
  kPlanes,  // y, u, v (the planes the format has) and combinedKey
  kLuma,    // y only
  kScalar,  // one value, no plane keys ("vmaf": 93.2)
};

// One frame's values of one metric. A value may be undefined (a plane too
// small for the metric's window, an input it does not take): null in JSON,
// an empty CSV field, "-" in the text report.
struct MetricValues {
  double value[kMetricSlots] = {0, 0, 0, 0};
  bool defined[kMetricSlots] = {false, false, false, false};
  uint64_t exact[3] = {0, 0, 0};  // per-plane integers under exactKey (PSNR's sse)
};

// What a metric's functions know of the run.
struct VmafModel;

struct MetricSetup {
  FrameLayout layout;
  double peak = 255;  // the PSNR's peak (--peak); SSIM-like metrics use the bit depth
  // The model of the "vmaf" row when --vmaf-model gave one (read and
  // checked before the run); nullptr: the built-in vmaf_v0.6.1.
  const VmafModel* vmafModel = nullptr;
};

struct Metric {
  const char* name;       // option word (--metrics LIST): "psnr", "ssim", "ms-ssim"
  const char* key;        // JSON key and CSV column prefix: "psnr", "ms_ssim"
  const char* textLabel;  // label of its text summary line ("SSIM"); the first
                          // metric of a run gives the per-frame and RD lines instead
  MetricShape shape;
  const char* combinedKey;  // kPlanes: key of the all-planes value ("yuv", "all")
  const char* exactKey;     // per-plane exact integers written before key ("sse"), or nullptr
  bool lowerIsBetter;       // CAMBI: pooling's worst frames are its highest
  bool wholePlanes;         // its windows reach past kBandRowMultiple rows
  int lookAhead;            // original frames past i that the value of frame i needs
  // Warned once per run (naming the original) when a value is undefined;
  // nullptr: undefined values pass silently (SSIM's too-small planes).
  const char* undefinedWarning;

  // The state of the original side, shared by every reconstruction.
  void* (*createOriginal)(const MetricSetup& setup);
  void (*beginOriginalFrame)(void* original);
  void (*originalBand)(void* original, const MetricSetup& setup, int plane, int32_t row,
                       int32_t rows, const uint8_t* org);
  void (*finishOriginalFrame)(void* original);
  // A band of an original frame that no reconstruction sees (frames in
  // pieces, above); nullptr: a look-ahead metric's frames go in one piece.
  void (*lookAheadBand)(void* original, const MetricSetup& setup, int plane, int32_t row,
                        int32_t rows, const uint8_t* org);
  void (*destroyOriginal)(void* original);

  // The state of one reconstruction against the original.
  void* (*create)(const MetricSetup& setup);
  void (*beginFrame)(void* state);
  // Returns the OR of the band's samples of both frames when the metric
  // sees them all (16-bit samples; 0 otherwise): the range check's input.
  uint32_t (*band)(void* state, const void* original, const MetricSetup& setup, int plane,
                   int32_t row, int32_t rows, const uint8_t* org, const uint8_t* rec);
  // The values of the oldest frame under way; false while look-ahead holds it.
  bool (*finishFrame)(void* state, const void* original, const MetricSetup& setup,
                      MetricValues* values);
  bool (*flush)(void* state, const void* original, const MetricSetup& setup, MetricValues* values);
  void (*destroy)(void* state);

  // A summary of the run from the sums of the exact integers over all its
  // frames (PSNR's "global": the PSNR of the total sse); nullptr: none.
  void (*global)(const uint64_t exactSum[3], int64_t frames, const MetricSetup& setup,
                 MetricValues* values);

  // The AOM common test conditions' set (--ctc aom), under libvmaf's names:
  // per slot, the name of its value under frames[].ctc and summary.ctc
  // ("psnr_y", "float_ssim"), nullptr where the slot is not in the set; a
  // metric that names none is not in the set.
  const char* ctcNames[kMetricSlots];
  // The value there, from the metric's own (SSIM's clipped dB form);
  // nullptr: the same value.
  double (*ctcValue)(int slot, double value);
  // Names of the run-level values that global gives in the set's summary
  // (its apsnr_y, apsnr_cb, apsnr_cr), per slot; nullptr where none.
  const char* ctcGlobalNames[kMetricSlots];
  // In the set only (its PSNR, with libvmaf's peak and cap): no --metrics
  // word and no keys of its own in the reports.
  bool ctcOnly;

  // Rows of one non-null group share their work (see the top of this file).
  const void* shareGroup;
  void* (*joinOriginal)(const MetricSetup& setup, void* firstOriginal);
  void* (*join)(const MetricSetup& setup, void* firstState);
};

// The table, in the order of the reports; kMetrics[0] (PSNR) is in every run.
extern const Metric* const kMetrics[];
extern const size_t kMetricCount;

// nullptr when no metric has that option word (the set-only rows have none).
const Metric* findMetric(const char* name);

// Whether the metric has values in the --ctc aom set.
bool inCtcSet(const Metric& metric);

// The keyed values a metric has for a format of `planes` planes, in report
// order: (slot, key) pairs, key nullptr for a scalar. present is false for
// the chroma slots of gray, which the CSV keeps as empty columns.
struct MetricSlot {
  int slot;
  const char* key;
  bool present;
};
struct MetricSlots {
  int count = 0;
  MetricSlot slot[kMetricSlots];
};
MetricSlots metricSlots(const Metric& metric, int planes);

// Every metric of a run, at most this many.
constexpr int kMaxRunMetrics = 16;

// One compared frame of one reconstruction: what the reports get.
struct FrameResult {
  int64_t frame = 0;          // counting the compared frames from 0
  int64_t originalFrame = 0;  // its frame in the original
  int metrics = 0;            // the run's metrics, in the run's order
  MetricValues values[kMaxRunMetrics];
};
