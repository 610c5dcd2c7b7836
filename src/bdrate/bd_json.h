#pragma once

#include <string>

#include "bdrate/bd_delta.h"
#include "bdrate/rd_curve.h"

// The figures of a BD run as one JSON object, numbers at full precision:
// the method, both curves' points in rate order, the overlaps and each
// plane's BD-rate (percent) and BD-PSNR (dB). Ends in a newline.
std::string bdJson(const RdCurve& anchor, const RdCurve& test, const BdResult& result,
                   const std::string& version);
