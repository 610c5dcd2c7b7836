#include "cli/compare_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/quoting.h"
#include "cli/usage_error.h"
#include "input/depth_probe.h"
#include "input/sequence_input.h"
#include "measure/metric.h"
#include "measure/vmaf_model.h"
#include "report/fixed_point.h"
#include "report/report_target.h"
#include "report/report_writer.h"
#include "run/bit_rate.h"
#include "run/frame_loop.h"
#include "run/frame_step.h"
#include "run/offset_check.h"

namespace {

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The size and format of an input, from its header or from --size and
// --pix-fmt; a raw input given neither takes those of the run's Y4M input.
FrameLayout settleLayout(const SequenceInput& input, const CompareSettings& settings,
                         const SequenceInput* y4m) {
  const SequenceHeader& header = input.header;
  if (!header.describesFrames) {
    if (y4m && !settings.hasSize && !settings.pixelFormat) {
      return layoutFrame(*y4m->header.format, y4m->header.width, y4m->header.height);
    }
    if (!settings.hasSize) {
      failUsage(displayName(input.source.path) + " is raw, so its size must be given: --size WxH");
    }
    const PixelFormat* format =
        settings.pixelFormat ? settings.pixelFormat : findPixelFormat("yuv420p");
    return layoutFrame(*format, settings.width, settings.height);
  }
  FrameLayout own = layoutFrame(*header.format, header.width, header.height);
  bool sizeDiffers =
      settings.hasSize && (settings.width != header.width || settings.height != header.height);
  bool formatDiffers = settings.pixelFormat && settings.pixelFormat != header.format;
  if (sizeDiffers || formatDiffers) {
    FrameLayout given = layoutFrame(settings.pixelFormat ? *settings.pixelFormat : *header.format,
                                    settings.hasSize ? settings.width : header.width,
                                    settings.hasSize ? settings.height : header.height);
    failInput(input.source.path, "its Y4M header says " + describeLayout(own) +
                                     ", but --size and --pix-fmt say " + describeLayout(given));
  }
  return own;
}

// 10-bit samples read as 8-bit give plausible, wrong figures: an 8-bit raw
// input whose format nobody gave is refused when it looks like wider samples.
void refuseWideLooking(SequenceInput& input, const CompareSettings& settings) {
  if (input.header.describesFrames || settings.pixelFormat) return;
  int bits = probeWideSamples(input);
  if (bits == 0) return;
  std::string likely = std::string(input.layout.format->name) + std::to_string(bits) + "le";
  failInput(input.source.path, "looks like " + std::to_string(bits) +
                                   "-bit little-endian samples, not " + input.layout.format->name +
                                   "; is --pix-fmt " + likely + " meant? (--pix-fmt " +
                                   input.layout.format->name + " reads it as 8-bit)");
}

void requireSameLayout(const SequenceInput& rec, const FrameLayout& recLayout,
                       const SequenceInput& org, const FrameLayout& orgLayout) {
  if (recLayout.format == orgLayout.format && recLayout.width == orgLayout.width &&
      recLayout.height == orgLayout.height) {
    return;
  }
  failInput(rec.source.path, "is " + describeLayout(recLayout) + ", but the original " +
                                 displayName(org.source.path) + " is " + describeLayout(orgLayout));
}

// The bytes of a stream file. Standard input that an input reads already is
// measured from where it stood when that input opened it: it has been read
// ahead since.
int64_t streamBytes(const std::string& path, const SequenceInput& org,
                    const std::vector<SequenceInput>& recs) {
  const ByteSource* shared = nullptr;
  if (path == "-") {
    if (org.source.path == "-") shared = &org.source;
    for (const SequenceInput& rec : recs) {
      if (rec.source.path == "-") shared = &rec.source;
    }
  }
  ByteSource source;
  // Told apart before opening: a FIFO with no writer would hold the run.
  struct stat info;
  if (!shared && path != "-" && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    failInput(path, "is not a regular file; a stream's size gives its bit rate");
  }
  if (!shared) {
    openByteSource(&source, path);
    shared = &source;
  }
  if (shared->stream) failInput(path, "is not a regular file; a stream's size gives its bit rate");
  int64_t bytes = shared->size;
  closeByteSource(&source);
  return bytes;
}

// One warning line for an input that held more than was compared or ends
// inside a frame. extraFrames counts frames it could still have supplied.
void warnAboutLeftover(const SequenceInput& input, int64_t extraFrames, bool moreInStream,
                       const Leftover& left, int64_t compared) {
  std::vector<std::string> parts;
  if (moreInStream) {
    parts.push_back("holds more than the " + plural(compared, "frame", "frames") +
                    " compared (a stream: the rest is not read)");
  } else if (extraFrames > 0) {
    parts.push_back("holds " + plural(extraFrames, "more frame", "more frames") +
                    " to compare than the shortest input; " +
                    plural(compared, "frame was", "frames were") + " compared");
  }
  if (!left.problem.empty()) {
    parts.push_back(left.problem + "; not compared");
  } else if (left.partBytes > 0) {
    parts.push_back("ends inside a frame (" + std::to_string(left.partBytes) + " of " +
                    std::to_string(input.layout.frameBytes) +
                    " bytes); the part frame is not compared");
  }
  if (parts.empty()) return;
  std::string line = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) line += "; " + parts[i];
  warnInput(input.source.path, line);
}

// What a regular file holds before the run: its whole frames up to any
// damage, and what is wrong past them (empty when nothing). A stream cannot
// tell: frames -1.
struct FileFrames {
  int64_t frames = -1;
  std::string damage;
};

FileFrames countFileFrames(const SequenceInput& input, const FrameLayout& layout) {
  FileFrames counted;
  // Standard input cannot be opened afresh from its start.
  if (input.source.stream || input.source.path == "-") return counted;
  SequenceInput scan;
  openSequence(&scan, input.source.path);
  scan.layout = layout;
  Leftover left = countLeftover(scan);
  closeSequence(&scan);
  counted.frames = left.wholeFrames;
  if (!left.problem.empty()) {
    counted.damage = left.problem;
  } else if (left.partBytes > 0 && input.header.describesFrames) {
    counted.damage = "frame " + std::to_string(left.wholeFrames) + " is cut short";
  }
  return counted;
}

// A Y4M reconstruction damaged or cut inside a frame that the comparison is
// sure to reach (the original and the undamaged reconstructions hold more)
// would end the run there: it fails before the run instead, so that the
// others are measured in full. Where the comparison's length is not known (a
// stream among the inputs), the run goes as it would with one
// reconstruction. Returns the message for each reconstruction left out.
std::vector<std::string> findDamagedReconstructions(const SequenceInput& org,
                                                    const std::vector<SequenceInput>& recs,
                                                    const std::vector<std::string>& errors,
                                                    const CompareSettings& settings) {
  std::vector<std::string> damaged(recs.size());
  FileFrames original = countFileFrames(org, org.layout);
  if (original.frames < 0) return damaged;
  const int64_t stride = int64_t{1} << settings.stages;
  int64_t reach =
      original.frames > settings.skip ? (original.frames - settings.skip - 1) / stride + 1 : 0;
  if (settings.maxFrames >= 0) reach = std::min(reach, settings.maxFrames);
  std::vector<FileFrames> counts(recs.size());
  for (size_t k = 0; k < recs.size(); ++k) {
    if (!errors[k].empty()) continue;
    counts[k] = countFileFrames(recs[k], recs[k].layout);
    if (counts[k].frames < 0) return damaged;
    // The undamaged inputs bound the run; a damaged one left in is not reached.
    if (counts[k].damage.empty()) reach = std::min(reach, counts[k].frames);
  }
  for (size_t k = 0; k < recs.size(); ++k) {
    if (errors[k].empty() && !counts[k].damage.empty() && counts[k].frames < reach) {
      damaged[k] = counts[k].damage;
    }
  }
  return damaged;
}

// Low figures over the first frames may be frames off by a few, not bad
// coding: say so where a shift matches far better. A hint, read again from
// files only.
void warnAboutOffset(const SequenceInput& org, const SequenceInput& rec, const RunReport& run,
                     const RunTotals& totals) {
  if (rec.source.stream || rec.source.path == "-" || org.source.path == "-") return;
  if (totals.frames == 0) return;
  int frames = static_cast<int>(std::min<int64_t>(totals.frames, kOffsetFrames));
  double sum = 0;
  for (int i = 0; i < frames; ++i) sum += totals.values[0][static_cast<size_t>(i)].value[0];
  double mean = sum / frames;
  if (!(mean < kLowMeanDb)) return;
  OffsetProbe probe;
  probe.originalPath = org.source.path;
  probe.reconstructionPath = rec.source.path;
  probe.layout = run.layout;
  probe.peak = run.peak;
  probe.skip = run.skip;
  probe.stride = int64_t{1} << run.stages;
  int shift = findFrameOffset(probe, frames, mean);
  if (shift == 0) return;
  int64_t by = shift < 0 ? -shift : shift;
  std::string what = "its frames match the original's best " + plural(by, "frame", "frames") +
                     (shift > 0 ? " later" : " earlier");
  if (run.skip + shift >= 0) {
    what += "; is --skip " + std::to_string(run.skip + shift) + " meant?";
  } else {
    what +=
        "; does it begin with " + plural(-(run.skip + shift), "extra frame", "extra frames") + "?";
  }
  warnInput(rec.source.path, what);
}

}  // namespace

int runLongComparison(const CompareSettings& settings) { return runComparison(settings, {}); }

int runComparison(const CompareSettings& settings, const ComparisonIo& io) {
  // A model file is read and checked before any input is.
  VmafModel vmafModel;
  if (!settings.vmafModel.empty()) {
    std::string error;
    if (!readVmafModelFile(settings.vmafModel, VmafModelFlags{}, &vmafModel, &error)) {
      // The message names the file itself; it is named here as every input is.
      const std::string prefix = settings.vmafModel + ": ";
      if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
      failInput(settings.vmafModel, "not a usable VMAF model: " + error);
    }
  }
  SequenceInput org;
  openSequence(&org, settings.original);
  // With several reconstructions, one that cannot be opened, read as a
  // sequence or measured against this original is reported in its place and
  // the others go on; a failure of the original still ends the run.
  const size_t recCount = settings.reconstructions.size();
  const bool isolate = recCount > 1;
  std::vector<SequenceInput> opened(recCount);
  std::vector<std::string> errors(recCount);
  auto attempt = [&](size_t k, auto&& work) {
    if (!errors[k].empty()) return;
    if (!isolate) return work();
    std::string message;
    {
      HeldInputFailures held;
      try {
        work();
      } catch (const InputFailure& failure) {
        message = failure.message;
      }
    }
    if (message.empty()) return;
    errors[k] = message;
    // In-process, a warning: the run goes on (the report carries it).
    if (!divertDiagnostic(false, message)) std::fprintf(stderr, "error: %s\n", message.c_str());
    closeSequence(&opened[k]);
  };
  for (size_t k = 0; k < recCount; ++k) {
    attempt(k, [&] { openSequence(&opened[k], settings.reconstructions[k]); });
  }

  const SequenceInput* y4m = org.header.describesFrames ? &org : nullptr;
  for (size_t k = 0; k < recCount; ++k) {
    if (!y4m && errors[k].empty() && opened[k].header.describesFrames) y4m = &opened[k];
  }
  org.layout = settleLayout(org, settings, y4m);
  refuseWideLooking(org, settings);
  for (size_t k = 0; k < recCount; ++k) {
    attempt(k, [&] {
      SequenceInput& rec = opened[k];
      rec.layout = settleLayout(rec, settings, y4m);
      requireSameLayout(rec, rec.layout, org, org.layout);
      refuseWideLooking(rec, settings);
    });
  }
  // A command-line error that the original's header shows: before the
  // reconstructions' frames are looked at, so that none is reported as
  // failed in a run that is refused.
  if (!settings.streams.empty() && !settings.hasFps && !(org.header.fps > 0)) {
    failUsage("--stream needs --fps: the original " + displayName(settings.original) +
              " gives no frame rate");
  }
  if (isolate) {
    std::vector<std::string> damaged = findDamagedReconstructions(org, opened, errors, settings);
    for (size_t k = 0; k < recCount; ++k) {
      if (damaged[k].empty()) continue;
      attempt(k, [&] { failInput(opened[k].source.path, damaged[k]); });
    }
  }
  // Failure cleanups know each source by its address: reserved, so that no
  // record moves again once its source is in place.
  std::vector<SequenceInput> recs;
  recs.reserve(recCount);
  FrameLoop loop;
  for (size_t k = 0; k < recCount; ++k) {
    if (!errors[k].empty()) continue;
    recs.emplace_back();
    moveSequence(&recs.back(), &opened[k]);
    loop.reportIndex.push_back(k);
  }
  loop.reportCount = recCount;
  if (recs.empty()) exitAfterFailure(1);  // each has said why
  size_t failedRecs = recCount - recs.size();
  const FrameLayout layout = org.layout;

  RunReport run;
  run.originalPath = settings.original;
  run.layout = layout;
  int bits = layout.format->bits;
  run.peak = settings.scaledPeak ? static_cast<double>(255u << (bits - 8))
                                 : static_cast<double>(maxSample(*layout.format));
  run.skip = settings.skip;
  run.metrics = settings.metrics;
  run.ownKeys = settings.ownKeys;
  run.ctc = settings.ctc;
  run.quiet = settings.quiet;
  if (!settings.vmafModel.empty()) run.vmafModel = &vmafModel;
  run.stages = settings.stages;
  run.hasFps = settings.hasFps || org.header.fps > 0;
  run.fps = settings.hasFps ? settings.fps : org.header.fps;
  run.compared.resize(recCount);
  for (size_t k = 0; k < recCount; ++k) {
    ComparedInput& input = run.compared[k];
    input.path = settings.reconstructions[k];
    input.error = errors[k];
    input.hasLabel = !settings.labels.empty();
    if (input.hasLabel) input.label = settings.labels[k];
    input.hasStream = !settings.streams.empty() && input.error.empty();
    if (input.hasStream) {
      input.streamPath = settings.streams[k];
      input.streamBytes = streamBytes(input.streamPath, org, recs);
    }
  }

  // A reconstruction that fails while it is measured (a sample above the
  // maximum, a read error) is left out by starting the run again without it,
  // where every input can be read again from its start: nothing is printed
  // until the end, and what the attempt opened and wrote is undone.
  bool mayRestart = isolate && !org.source.stream && org.source.path != "-";
  for (const SequenceInput& rec : recs) {
    mayRestart = mayRestart && !rec.source.stream && rec.source.path != "-";
  }
  run.holdText = mayRestart;
  loop.skip = settings.skip;
  loop.stages = settings.stages;
  loop.maxFrames = settings.maxFrames;
  FrameComparer comparer;
  std::vector<ReportSink> sinks;
  std::vector<ReportTarget> targets;
  std::vector<RunTotals> totals;
  LoopEnd end;
  for (;;) {
    fitReadingToMetrics(org, recs, run.metrics);
    comparer = FrameComparer();
    createFrameComparer(&comparer, metricSetup(run), run.metrics, recs.size());

    // Every report asked for, in the writer table's order; the text report
    // unless standard output carries another one.
    sinks.clear();
    targets.assign(settings.reports.size(), ReportTarget());
    bool stdoutTaken = false;
    for (const CompareSettings::Report& report : settings.reports) {
      stdoutTaken = stdoutTaken || report.path == "-";
    }
    if (io.json) sinks.push_back({findReportWriterByOption("json"), io.json});
    for (size_t w = 0; w < kReportWriterCount && !io.json; ++w) {
      const ReportWriter* writer = kReportWriters[w];
      if (!writer->option) {
        if (!stdoutTaken) sinks.push_back({writer, stdout});
        continue;
      }
      for (size_t r = 0; r < settings.reports.size(); ++r) {
        if (settings.reports[r].writer != writer) continue;
        openReportTarget(&targets[r], settings.reports[r].path);
        sinks.push_back({writer, targets[r].file});
      }
    }
    if (io.watcher) sinks.push_back({io.watcher, nullptr});
    beginReports(sinks, run);

    if (!mayRestart) {
      end = runFrameLoop(comparer, org, recs, loop, run, sinks, &totals);
      break;
    }
    InputFailure failure;
    {
      HeldInputFailures held;
      try {
        end = runFrameLoop(comparer, org, recs, loop, run, sinks, &totals);
      } catch (const InputFailure& caught) {
        failure = caught;
      }
    }
    if (failure.message.empty()) break;
    if (!divertDiagnostic(false, failure.message)) {
      std::fprintf(stderr, "error: %s\n", failure.message.c_str());
    }
    size_t at = recs.size();
    for (size_t k = 0; k < recs.size() && failure.path != org.source.path; ++k) {
      if (recs[k].source.path == failure.path) {
        at = k;
        break;
      }
    }
    // The attempt's sources, metric states, writers and temporary reports.
    runFailureCleanups();
    if (at == recs.size() || recs.size() == 1) exitAfterFailure(1);
    ComparedInput& input = run.compared[loop.reportIndex[at]];
    input.error = failure.message;
    input.hasStream = false;
    ++failedRecs;
    recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(at));
    loop.reportIndex.erase(loop.reportIndex.begin() + static_cast<std::ptrdiff_t>(at));
    org = SequenceInput();
    openSequence(&org, settings.original);
    org.layout = layout;
    for (SequenceInput& rec : recs) {
      std::string path = rec.source.path;
      rec = SequenceInput();
      openSequence(&rec, path);
      rec.layout = layout;
    }
  }
  const int64_t step = (int64_t{1} << settings.stages) - 1;
  const int64_t compared = end.compared;
  const SequenceInput* endedBy = end.endedBy;
  const size_t recsWithFrame = end.recsWithFrame;
  const bool originalHadFrame = end.originalHadFrame;

  // Leftovers are counted before the fstat that tells whether a file was cut
  // meanwhile, which must come before anything is said about them. What the
  // original holds past the frames taken serves the warnings and the
  // reports' count of its frames (files only; a stream is not read to its end).
  // Pipes and FIFOs are read to their end here, so that their writers end
  // cleanly and the bit rates know how long each reconstruction is.
  Leftover left;
  std::vector<Leftover> recLefts(recs.size());
  if (compared > 0) {
    left = countLeftover(org);
    for (size_t k = 0; k < recs.size(); ++k) recLefts[k] = countLeftover(recs[k]);
  }
  checkNotCut(org.source);
  for (const SequenceInput& rec : recs) checkNotCut(rec.source);

  if (compared == 0) {
    std::string what =
        endedBy == &org && settings.skip > 0
            ? "holds no frame to compare after --skip " + std::to_string(settings.skip)
            : "holds no whole frame to compare";
    if (endedBy->cutBytes > 0) {
      what += " (" + std::to_string(endedBy->cutBytes) + " bytes of a " +
              std::to_string(layout.frameBytes) + "-byte frame)";
    }
    failInput(endedBy->source.path, what);
  }

  // A bit rate with no figure fails the run: before the warnings, so that
  // the failure is the one message.
  // The stream codes the whole reconstruction, however much of it was
  // compared: a device without end counts as long as the comparison.
  std::vector<int64_t> recHolds(recs.size(), compared);
  for (size_t k = 0; k < recs.size(); ++k) {
    if (recLefts[k].wholeFrames >= 0) recHolds[k] = recs[k].nextFrame + recLefts[k].wholeFrames;
  }
  for (size_t k = 0; k < recs.size(); ++k) {
    ComparedInput& input = run.compared[loop.reportIndex[k]];
    if (!input.hasStream) continue;
    // Each frame of a reconstruction spans 2^stages original frames.
    input.bitRate = bitRate(input.streamBytes,
                            std::ldexp(static_cast<double>(recHolds[k]), settings.stages), run.fps);
    if (!std::isfinite(toFixedPoint(input.bitRate))) {
      failGeneral("the frame rate is too large for a bit rate of " + displayName(input.streamPath));
    }
  }

  run.originalFrames =
      org.source.stream ? -1 : org.nextFrame + (left.wholeFrames > 0 ? left.wholeFrames : 0);
  if (!endedBy) {
    // Stopped by --frames: a bit rate over more frames than were compared.
    for (size_t k = 0; k < recs.size(); ++k) {
      const ComparedInput& input = run.compared[loop.reportIndex[k]];
      if (!input.hasStream || recHolds[k] <= compared) continue;
      warnInput(recs[k].source.path,
                "holds " + plural(recHolds[k], "frame", "frames") + ", of which " +
                    plural(compared, "was", "were") + " compared (--frames); the bit rate of " +
                    displayName(input.streamPath) + " is over all " + std::to_string(recHolds[k]));
    }
  } else {
    // The run stopped where the shortest input ended: say what the others
    // still held. The frame it stopped at was read already by the inputs
    // before the short one.
    int64_t extra = left.wholeFrames < 0 ? 0 : left.wholeFrames / (step + 1);
    warnAboutLeftover(org, extra + (originalHadFrame ? 1 : 0), left.wholeFrames < 0, left,
                      compared);
    for (size_t k = 0; k < recs.size(); ++k) {
      const Leftover& recLeft = recLefts[k];
      int64_t recExtra = recLeft.wholeFrames < 0 ? 0 : recLeft.wholeFrames;
      if (&recs[k] != endedBy && k < recsWithFrame) ++recExtra;
      warnAboutLeftover(recs[k], recExtra, recLeft.wholeFrames < 0, recLeft, compared);
    }
  }

  if (!org.source.stream) {
    for (size_t k = 0; k < recs.size(); ++k)
      warnAboutOffset(org, recs[k], run, totals[loop.reportIndex[k]]);
  }

  run.framesCompared = compared;
  finishReports(sinks, run, totals);

  deleteFrameComparer(&comparer);
  closeSequence(&org);
  for (SequenceInput& rec : recs) closeSequence(&rec);
  if (!io.json && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    failGeneral("cannot write the report to standard output");
  }
  // Files are put in place last, once nothing else can fail.
  for (ReportTarget& target : targets) commitReportTarget(&target);
  return failedRecs > 0 ? 1 : 0;
}
