#pragma once

#include <string>
#include <vector>

#include "bdrate/bd_delta.h"
#include "bdrate/rd_curve.h"
#include "bdrate/rd_json_reader.h"

// The figures of a BD run as one JSON object, numbers at full precision:
// the method and the PSNR taken, the anchor's points in rate order, and per
// test its points, the rate overlap and per row its BD-rate (percent), its
// BD-quality (dB for PSNR, else the metric's unit) and overlap, or null
// figures and the problem. Ends in a newline.
std::string bdJson(const RdCurve& anchor, const std::vector<RdCurve>& tests,
                   const std::vector<BdResult>& results, const std::vector<RdRow>& rows,
                   BdPsnr psnr, const std::string& version);
