#pragma once

#include <string>
#include <vector>

#include "bdrate/rd_curve.h"

// Which per-run PSNR of a report is a point's quality.
enum class BdPsnr { kMean, kGlobal };

// Takes the points of JSON reports of yuvpsnr: one report, an array of
// reports (jq -s .), or reports one after another (cat *.json, one per
// line). Each comparison is a point: its stream.bitrate_kbps, the PSNR rows
// from summary.psnr.mean (or .global), the metric rows from the metric's
// summary.<key>.mean. A comparison without a stream, or with figures that
// are not numbers, ends the run with a message naming the file and the
// comparison; a metric a comparison lacks makes that row's problem.
void readRdJson(const std::string& path, const std::string& text, const std::vector<RdRow>& rows,
                BdPsnr psnr, RdCurve* curve);
