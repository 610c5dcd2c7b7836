#pragma once

#include <string>
#include <vector>

#include "bdrate/bd_delta.h"

// One table on standard output: a header line, then one line per row,
// "Y\t-12.3456%\t0.5432", tab-separated, four decimals; "n/a" for both
// figures of a row without them.
std::string bdTable(const BdResult& result, const std::vector<RdRow>& rows);
