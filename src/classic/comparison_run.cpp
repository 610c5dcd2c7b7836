#include "classic/comparison_run.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/classic_failure.h"
#include "base/cpu.h"
#include "base/task_pool.h"
#include "classic/optional_args.h"
#include "classic/usage.h"
#include "input/byte_source.h"
#include "measure/psnr_metric.h"
#include "report/fixed_point.h"
#include "run/bit_rate.h"
#include "run/frame_loop.h"

namespace {

constexpr int32_t kMaxStages = 30;

// Refusals of values the run cannot give a figure for; they come after the
// command-line tests above, whose order is part of the interface.
void checkRunValues(const RunOptions& options, const char* program) {
  print_usage_and_exit(options.stages < 0 || options.stages > kMaxStages, program,
                       "Number of temporal downsampling stages must be between 0 and 30!");
  print_usage_and_exit(options.skip < 0, program, "Number of frames to skip must not be negative!");
  if (options.width <= 0 || options.height <= 0) {
    failRun("width and height must be greater than 0");
  }
}

// Size in bytes of an input that must be a regular file.
int64_t inputFileSize(const ByteSource& source, const char* inputName) {
  if (source.stream) failRun((std::string(inputName) + " is not a regular file").c_str());
  return source.size;
}

// Bytes one frame takes: W*H + 2*(W/2)*(H/2), in 64 bits, before any layout
// is made of it (a size past every limit is refused by it).
int64_t frameByteCount(int32_t width, int32_t height) {
  int64_t chroma = static_cast<int64_t>(width / 2) * (height / 2);
  return static_cast<int64_t>(width) * height + 2 * chroma;
}

// Ends the run when a file is too short for even one frame.
void checkHoldsOneFrame(int64_t size, int64_t frameBytes, const char* inputName) {
  if (size >= frameBytes) return;
  std::string what = std::string(inputName) + " is shorter than one frame (" +
                     std::to_string(frameBytes) + " bytes)";
  failRun(what.c_str());
}

// A header read as samples would give a plausible, wrong report.
void refuseY4m(ByteSource& source, const char* inputName) {
  static const char kSignature[] = "YUV4MPEG2 ";
  char head[sizeof kSignature - 1];
  if (peekBytes(source, head, sizeof head) != sizeof head ||
      std::string(head, sizeof head) != kSignature) {
    return;
  }
  std::string what = std::string(inputName) +
                     " is a Y4M file; compare Y4M files with the long options (yuvpsnr --help)";
  failRun(what.c_str());
}

// Buffers for a whole frame of each input, as the classic line has always
// held them: a frame too large for memory fails here, before any output.
// The frame step reads its bands into them.
void reserveFramePair(FrameComparer* comparer, size_t frameBytes) {
  if (!tryCreateAlignedBuffer(&comparer->orgBand, frameBytes) ||
      !tryCreateAlignedBuffer(&comparer->recBand, frameBytes)) {
    failRun("memory allocation failed");
  }
}

}  // namespace

int runComparison(int argc, char** argv, RunOptions& options) {
  const char* program = argc > 0 ? argv[0] : nullptr;
  print_usage_and_exit(argc < 5 || argc > 11, program, nullptr);

  options.width = readInteger(argv[1]);
  options.height = readInteger(argv[2]);
  options.orgOpen = openClassicByteSource(&options.org.source, argv[3]);
  options.recOpen = openClassicByteSource(&options.recs[0].source, argv[4]);
  readOptionalArguments(argc, argv, options);

  print_usage_and_exit(!options.orgOpen, program, "Cannot open original file!");
  print_usage_and_exit(!options.recOpen, program, "Cannot open reconstructed file!");
  print_usage_and_exit(options.streamMode && !options.streamOpen, program, "Cannot open stream!");
  // NaN and infinity cannot give a bit rate either.
  print_usage_and_exit(options.streamMode && !(options.fps > 0 && std::isfinite(options.fps)),
                       program, "Unvalid frames per second!");
  checkRunValues(options, program);
  if (!applyCpuEnvironment()) failRun(cpuEnvironmentProblem().c_str());
  int threads = defaultTaskThreads();
  if (!threadsFromEnvironment(&threads)) failRun(threadsEnvironmentProblem());
  setTaskThreads(threads);

  SequenceInput& org = options.org;
  SequenceInput& rec = options.recs[0];
  int64_t orgSize = inputFileSize(org.source, "original file");
  int64_t recSize = inputFileSize(rec.source, "reconstructed file");
  int64_t streamBytes = options.streamMode ? inputFileSize(options.stream, "stream") : 0;
  // Only its size counts.
  if (options.streamOpen) closeByteSource(&options.stream);

  refuseY4m(org.source, "original file");
  refuseY4m(rec.source, "reconstructed file");

  int64_t frameBytes = frameByteCount(options.width, options.height);
  checkHoldsOneFrame(orgSize, frameBytes, "original file");
  checkHoldsOneFrame(recSize, frameBytes, "reconstructed file");
  int64_t frameCount = (orgSize < recSize ? orgSize : recSize) / frameBytes;

  RunReport run;
  run.originalPath = argv[3];
  run.layout = layoutFrame(*findPixelFormat("yuv420p"), options.width, options.height,
                           ChromaRounding::kDown);
  run.peak = 255;
  run.skip = options.skip;
  run.stages = options.stages;
  run.metrics = {&kPsnrMetric};
  run.compared.resize(1);
  ComparedInput& input = run.compared[0];
  input.path = argv[4];
  if (options.streamMode) {
    // Each compared frame spans 2^stages original frames; formed in double,
    // where the power of two is exact and nothing wraps.
    double frameSpan = std::ldexp(static_cast<double>(frameCount), options.stages);
    input.hasStream = true;
    input.bitRate = bitRate(streamBytes, frameSpan, options.fps);
    // A frame rate near the top of double's range leaves no figure to print.
    if (!std::isfinite(toFixedPoint(input.bitRate))) {
      failRun("frames per second too large for a bit rate");
    }
    // The prefix is shown only together with the bit rate.
    input.hasLabel = options.strg != nullptr;
    if (input.hasLabel) input.label = options.strg;
  }
  takeRawSequence(&org, run.layout);
  takeRawSequence(&rec, run.layout);

  FrameComparer comparer;
  reserveFramePair(&comparer, static_cast<size_t>(frameBytes));
  createFrameComparer(&comparer, metricSetup(run), run.metrics, options.recs.size());
  std::vector<ReportSink> sinks = {{defaultReportWriter(), stdout}};
  beginReports(sinks, run);

  FrameLoop loop;
  loop.skip = options.skip;
  loop.stages = options.stages;
  loop.maxFrames = frameCount;
  std::vector<RunTotals> totals;
  // The count comes from the shorter file: an original that skip and the
  // stages run out before it is a read error, the lines already printed kept.
  if (runFrameLoop(comparer, org, options.recs, loop, run, sinks, &totals).endedBy) {
    failRun("while reading from input file");
  }
  // A cut inside the last page a mapping touched reads as zeros, with no
  // fault: the file's size now tells.
  checkNotCut(org.source);
  checkNotCut(rec.source);
  finishReports(sinks, run, totals);

  MetricSummary psnr = summarizeMetric(run, totals[0], 0);
  double averageY = averageFixedPoint(psnr.sum.value[0], psnr.count[0]);
  deleteFrameComparer(&comparer);
  releaseRun(options);
  // A report that could not be written must not end as a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) failRun("while writing to standard output");
  return options.returnLuma ? static_cast<int>(averageY) : 0;
}

void releaseRun(RunOptions& options) {
  closeSequence(&options.org);
  for (SequenceInput& rec : options.recs) closeSequence(&rec);
  closeByteSource(&options.stream);
}
