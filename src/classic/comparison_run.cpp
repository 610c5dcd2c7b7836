#include "classic/comparison_run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/classic_failure.h"
#include "classic/input_file.h"
#include "classic/optional_args.h"
#include "classic/psnr.h"
#include "classic/report.h"
#include "classic/usage.h"
#include "input/bus_fault.h"
#include "measure/band_measure.h"
#include "measure/sse.h"
#include "report/fixed_point.h"
#include "run/bit_rate.h"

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

// Ends the run when a file is too short for even one frame.
void checkHoldsOneFrame(int64_t size, int64_t frameBytes, const char* inputName) {
  if (size >= frameBytes) return;
  std::string what = std::string(inputName) + " is shorter than one frame (" +
                     std::to_string(frameBytes) + " bytes)";
  failRun(what.c_str());
}

void refuseY4m(FILE* file, const char* inputName) {
  if (!startsAsY4m(file)) return;
  std::string what = std::string(inputName) +
                     " is a Y4M file; compare Y4M files with the long options (yuvpsnr --help)";
  failRun(what.c_str());
}

struct FramePair {
  PlanePsnr* psnr;
  const YuvFrame* org;
  const YuvFrame* rec;
};

// The frames may lie in mappings: a file cut meanwhile by another process
// faults here, and the run ends with the read error, as a short read would.
void measureFramePair(PlanePsnr* psnr, const YuvFrame& org, const YuvFrame& rec) {
  FramePair pair = {psnr, &org, &rec};
  auto measure = [](void* context) {
    FramePair* p = static_cast<FramePair*>(context);
    getPSNR(p->psnr->y, p->psnr->u, p->psnr->v, *p->org, *p->rec);
  };
  if (guardedAccess(measure, &pair) >= 0) failRun("while reading from input file");
}

struct ChunkPair {
  const uint8_t* org;
  const uint8_t* rec;
  size_t bytes;
  uint64_t sse;
};

// A frame of which one side or both must be read (orgFile or recFile given):
// plane by plane in pieces of a quarter of the L2 cache, each read into the
// start of the plane's own buffer and measured at once, while in cache. The
// squared errors add up to the plane's exactly.
void measureFrameAsRead(PlanePsnr* psnr, YuvFrame& org, FILE* orgFile, YuvFrame& rec,
                        FILE* recFile) {
  ColorComponent* orgPlanes[3] = {&org.y, &org.u, &org.v};
  ColorComponent* recPlanes[3] = {&rec.y, &rec.u, &rec.v};
  double* figures[3] = {&psnr->y, &psnr->u, &psnr->v};
  const size_t chunk = cacheBandBytes();
  for (int p = 0; p < 3; ++p) {
    ColorComponent& a = *orgPlanes[p];
    ColorComponent& b = *recPlanes[p];
    size_t total = sampleCount(b);
    uint64_t sse = 0;
    for (size_t at = 0; at < total; at += chunk) {
      size_t n = std::min(chunk, total - at);
      ChunkPair pair = {nullptr, nullptr, n, 0};
      // A side not read is a view of its mapping: that one may fault.
      if (orgFile) readColorComponentPart(&a, orgFile, n);
      pair.org = orgFile ? a.data : samples(a) + at;
      if (recFile) readColorComponentPart(&b, recFile, n);
      pair.rec = recFile ? b.data : samples(b) + at;
      auto measure = [](void* context) {
        ChunkPair* c = static_cast<ChunkPair*>(context);
        c->sse =
            sumSquaredErrors(c->rec, static_cast<ptrdiff_t>(c->bytes), c->org,
                             static_cast<ptrdiff_t>(c->bytes), static_cast<int32_t>(c->bytes), 1);
      };
      if (guardedAccess(measure, &pair) >= 0) failRun("while reading from input file");
      sse += pair.sse;
    }
    *figures[p] = psnrFromSquaredErrors(sse, b.width, b.height);
  }
}

}  // namespace

int runComparison(int argc, char** argv, RunOptions& options, YuvFrame& orgFrame,
                  YuvFrame& recFrame) {
  const char* program = argc > 0 ? argv[0] : nullptr;
  print_usage_and_exit(argc < 5 || argc > 11, program, nullptr);

  options.width = readInteger(argv[1]);
  options.height = readInteger(argv[2]);
  options.orgFile = openInputFile(argv[3]);
  options.recFile = openInputFile(argv[4]);
  readOptionalArguments(argc, argv, options);

  print_usage_and_exit(!options.orgFile, program, "Cannot open original file!");
  print_usage_and_exit(!options.recFile, program, "Cannot open reconstructed file!");
  print_usage_and_exit(options.streamMode && !options.strmFile, program, "Cannot open stream!");
  // NaN and infinity cannot give a bit rate either.
  print_usage_and_exit(options.streamMode && !(options.fps > 0 && std::isfinite(options.fps)),
                       program, "Unvalid frames per second!");
  checkRunValues(options, program);

  int64_t orgSize = inputFileSize(options.orgFile, "original file");
  int64_t recSize = inputFileSize(options.recFile, "reconstructed file");
  int64_t streamBytes = options.streamMode ? inputFileSize(options.strmFile, "stream") : 0;

  // A header read as samples would give a plausible, wrong report.
  refuseY4m(options.orgFile, "original file");
  refuseY4m(options.recFile, "reconstructed file");

  int64_t frameBytes = frameByteCount(options.width, options.height);
  checkHoldsOneFrame(orgSize, frameBytes, "original file");
  checkHoldsOneFrame(recSize, frameBytes, "reconstructed file");
  int64_t frameCount = (orgSize < recSize ? orgSize : recSize) / frameBytes;

  Summary summary;
  if (options.streamMode) {
    // Each compared frame spans 2^stages original frames; formed in double,
    // where the power of two is exact and nothing wraps.
    double frameSpan = std::ldexp(static_cast<double>(frameCount), options.stages);
    summary.showBitRate = true;
    summary.bitRate = bitRate(streamBytes, frameSpan, options.fps);
    // A frame rate near the top of double's range leaves no figure to print.
    if (!std::isfinite(toFixedPoint(summary.bitRate))) {
      failRun("frames per second too large for a bit rate");
    }
    summary.prefix = options.strg;
  }

  createFrame(&orgFrame, options.width, options.height);
  createFrame(&recFrame, options.width, options.height);

  // After the frames are allocated, so that a frame too large for memory
  // still fails as it always has.
  mapInputFile(&options.orgMapping, options.orgFile, orgSize);
  mapInputFile(&options.recMapping, options.recFile, recSize);

  PlanePsnr sum;
  for (int64_t i = 0; i < frameCount; ++i) {
    skipInputFrames(&options.orgMapping, options.orgFile, i == 0 ? options.skip : options.frameStep,
                    frameBytes);
    bool orgViewed = viewInputFrame(&options.orgMapping, options.orgFile, &orgFrame, frameBytes);
    bool recViewed = viewInputFrame(&options.recMapping, options.recFile, &recFrame, frameBytes);
    PlanePsnr frame;
    if (orgViewed && recViewed) {
      measureFramePair(&frame, orgFrame, recFrame);
    } else {
      measureFrameAsRead(&frame, orgFrame, orgViewed ? nullptr : options.orgFile, recFrame,
                         recViewed ? nullptr : options.recFile);
    }
    // A cut inside the last page a mapping touched reads as zeros, with no
    // fault: the file's size tells, before the frame's line is written.
    bool orgCut = inputWasCut(options.orgMapping, options.orgFile);
    if (inputWasCut(options.recMapping, options.recFile) || orgCut) {
      failRun("while reading from input file");
    }
    sum.y += frame.y;
    sum.u += frame.u;
    sum.v += frame.v;
    printFrameLine(stdout, i, frame);
  }
  std::fputs("\n", stdout);

  summary.averageY = averageFixedPoint(sum.y, frameCount);
  summary.averageU = averageFixedPoint(sum.u, frameCount);
  summary.averageV = averageFixedPoint(sum.v, frameCount);
  printSummary(stdout, summary);
  std::fputs("\n", stdout);

  releaseRun(options, orgFrame, recFrame);
  // A report that could not be written must not end as a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) failRun("while writing to standard output");
  return options.returnLuma ? static_cast<int>(summary.averageY) : 0;
}

void releaseRun(RunOptions& options, YuvFrame& orgFrame, YuvFrame& recFrame) {
  unmapInputFile(&options.orgMapping);
  unmapInputFile(&options.recMapping);
  deleteFrame(&orgFrame);
  deleteFrame(&recFrame);
  for (FILE** file : {&options.orgFile, &options.recFile, &options.strmFile}) {
    if (*file) std::fclose(*file);
    *file = nullptr;
  }
}
