#pragma once

#include <string>
#include <vector>

#include "bdrate/rd_curve.h"

// Takes the points of the RD lines in text, a file as yuvpsnr writes it on
// standard output or standard error: "RD\t[label\t]R\tY\tU\tV", or
// "RD\t[label\t]R\tY" for gray. They give the PSNR rows; the other rows of
// the list are recorded as missing. Other lines
// are passed over; a line repeated word for word (both streams captured into
// one file) counts once. A line that begins with "RD\t" but is not such a
// line ends the run with a message naming the file and line.
void readRdText(const std::string& path, const std::string& text, const std::vector<RdRow>& rows,
                RdCurve* curve);

// Whether text is a decimal number as a person or a program writes one
// ("38.25", "-1", "1e3"): no blanks, no hex, no inf or nan. *value gets it.
bool readDecimal(const std::string& text, double* value);
