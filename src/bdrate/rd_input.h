#pragma once

#include <string>

#include "bdrate/rd_curve.h"
#include "bdrate/rd_json_reader.h"

// Reads one curve from path ("-": standard input): JSON, to be a report of
// yuvpsnr, when its first character past blanks is '{' or '[', RD lines
// otherwise, with a figure for each row it can give. The points are
// checked and sorted by rate; any fault ends the run with a message naming
// the file and the point.
RdCurve readRdCurve(const std::string& path, const std::vector<RdRow>& rows, BdPsnr psnr);

// The checks of readRdCurve on points already taken: at least 4, distinct
// positive rates. Sorts by rate. (Whether a row's figures rise with the
// rate is a matter of that row alone: computeBd.)
void validateRdCurve(RdCurve* curve);
