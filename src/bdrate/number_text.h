#pragma once

#include <string>

// A figure of the BD table: four decimals as printf's "%.4f" rounds the
// binary value, with no minus sign on a figure that rounds to zero.
std::string fourDecimals(double value);

// A value in a message: at most four decimals, trailing zeros dropped
// ("1500", "38.25").
std::string messageNumber(double value);

// A share in percent with one decimal, rounded down so that a share just
// below a limit never prints as the limit itself ("74.9%").
std::string percentDown(double share);
