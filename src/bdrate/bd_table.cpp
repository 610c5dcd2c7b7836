/*
 * Prints one result as tab-separated text, taking row names through the indices in result.rows and
 * figures from the entry of results at the same position.
 */
#include "bdrate/bd_table.h"

#include "bdrate/number_text.h"

std::string bdTable(const BdResult& result, const std::vector<RdRow>& rows) {
  std::string table = "\tBD-rate\tBD-PSNR\n";
  for (size_t i = 0; i < result.rows.size(); ++i) {
    const BdRowResult& row = result.results[i];
    table += rows[result.rows[i]].name + '\t';
    table += row.hasFigure ? fourDecimals(row.bdRate) + "%\t" + fourDecimals(row.bdQuality) + '\n'
                           : "n/a\tn/a\n";
  }
  return table;
}
