#include "report/run_report.h"

#include <algorithm>

void addFrameToTotals(RunTotals* totals, const FrameResult& frame) {
  bool first = totals->frames == 0;
  for (int p = 0; p < frame.planes; ++p) {
    totals->psnrSum[p] += frame.psnr[p];
    totals->sseSum[p] += frame.sse[p];
    totals->psnrMin[p] = first ? frame.psnr[p] : std::min(totals->psnrMin[p], frame.psnr[p]);
    totals->psnrMax[p] = first ? frame.psnr[p] : std::max(totals->psnrMax[p], frame.psnr[p]);
  }
  if (frame.hasSsim) {
    totals->hasSsim = true;
    for (int slot = 0; slot < 4; ++slot) {
      const PlaneSsim& s = slot < 3 ? frame.ssim.plane[slot] : frame.ssim.all;
      if (slot < 3 && slot >= frame.planes) continue;
      totals->ssimDefined[slot] = s.hasSsim;
      if (!s.hasSsim) continue;
      totals->ssimSum[slot] += s.ssim;
      totals->ssimMin[slot] = first ? s.ssim : std::min(totals->ssimMin[slot], s.ssim);
      totals->ssimMax[slot] = first ? s.ssim : std::max(totals->ssimMax[slot], s.ssim);
    }
  }
  totals->yuvSum += frame.yuv;
  totals->yuvMin = first ? frame.yuv : std::min(totals->yuvMin, frame.yuv);
  totals->yuvMax = first ? frame.yuv : std::max(totals->yuvMax, frame.yuv);
  ++totals->frames;
}

RunSummary summarizeRun(const RunTotals& totals, const FrameLayout& layout, double peak) {
  RunSummary summary;
  double n = static_cast<double>(totals.frames);
  for (int p = 0; p < layout.planes; ++p) {
    summary.mean[p] = totals.psnrSum[p] / n;
    uint64_t samples = static_cast<uint64_t>(layout.planeWidth[p]) *
                       static_cast<uint64_t>(layout.planeHeight[p]) *
                       static_cast<uint64_t>(totals.frames);
    summary.global[p] = psnrOfSse(totals.sseSum[p], samples, peak);
    summary.min[p] = totals.psnrMin[p];
    summary.max[p] = totals.psnrMax[p];
  }
  for (int slot = 0; slot < 4; ++slot) {
    summary.ssimDefined[slot] = totals.ssimDefined[slot];
    summary.ssimMean[slot] = totals.ssimSum[slot] / n;
    summary.ssimMin[slot] = totals.ssimMin[slot];
    summary.ssimMax[slot] = totals.ssimMax[slot];
  }
  summary.meanYuv = totals.yuvSum / n;
  summary.minYuv = totals.yuvMin;
  summary.maxYuv = totals.yuvMax;
  summary.globalYuv = layout.planes == 3
                          ? weightedYuv(summary.global[0], summary.global[1], summary.global[2])
                          : summary.global[0];
  return summary;
}
