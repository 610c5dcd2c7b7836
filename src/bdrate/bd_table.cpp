#include "bdrate/bd_table.h"

#include "bdrate/number_text.h"

std::string bdTable(const BdResult& result) {
  std::string table = "\tBD-rate\tBD-PSNR\n";
  for (int p = 0; p < kRdPlanes; ++p) {
    const BdPlaneResult& plane = result.planes[p];
    table += std::string(kRdPlaneNames[p]) + '\t' + fourDecimals(plane.bdRate) + "%\t" +
             fourDecimals(plane.bdPsnr) + '\n';
  }
  return table;
}
