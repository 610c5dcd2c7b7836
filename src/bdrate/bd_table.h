#pragma once

#include <string>

#include "bdrate/bd_delta.h"

// The table on standard output: a header line, then one line per plane,
// "Y\t-12.3456%\t0.5432", tab-separated, four decimals.
std::string bdTable(const BdResult& result);
