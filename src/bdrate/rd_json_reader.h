#pragma once

#include <string>

#include "bdrate/rd_curve.h"

// Takes the points of a JSON report of yuvpsnr: one per comparison, its
// stream.bitrate_kbps and summary.psnr.mean. A comparison without a stream,
// a gray one or one whose figures are missing ends the run with a message
// naming the file and the comparison.
void readRdJson(const std::string& path, const std::string& text, RdCurve* curve);
