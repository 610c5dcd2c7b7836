#pragma once

#include <string>

#include "bdrate/rd_curve.h"

// Reads one curve from path ("-": standard input): JSON, to be a report of
// yuvpsnr, when its first character past blanks is '{' or '[', RD lines
// otherwise. The points are
// checked and sorted by rate; any fault ends the run with a message naming
// the file and the point.
RdCurve readRdCurve(const std::string& path);

// The checks of readRdCurve on points already taken: at least 4, distinct
// positive rates, every plane's PSNR rising with the rate. Sorts by rate.
void validateRdCurve(RdCurve* curve);
