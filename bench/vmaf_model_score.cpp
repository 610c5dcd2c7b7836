// Scores of the built-in VMAF models from feature values read on standard
// input, for bench/vmaf_model_crosscheck.sh: each line holds integer_adm2,
// integer_motion2, integer_vif_scale0..3, integer_adm2_egl_1 and
// integer_vif_scale0..3_egl_1; each output line the scores of vmaf_v0.6.1,
// vmaf_v0.6.1neg and vmaf_4k_v0.6.1 with %.17g.
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "measure/vmaf_model.h"

int main() {
  const char* versions[3] = {"vmaf_v0.6.1", "vmaf_v0.6.1neg", "vmaf_4k_v0.6.1"};
  VmafModel models[3];
  for (int m = 0; m < 3; ++m) {
    std::string error;
    if (!loadBuiltInVmafModel(versions[m], {}, &models[m], &error)) {
      std::fprintf(stderr, "%s: %s\n", versions[m], error.c_str());
      return 1;
    }
  }
  const char* keys[11] = {"integer_adm2",
                          "integer_motion2",
                          "integer_vif_scale0",
                          "integer_vif_scale1",
                          "integer_vif_scale2",
                          "integer_vif_scale3",
                          "integer_adm2_egl_1",
                          "integer_vif_scale0_egl_1",
                          "integer_vif_scale1_egl_1",
                          "integer_vif_scale2_egl_1",
                          "integer_vif_scale3_egl_1"};
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    std::map<std::string, double> features;
    for (const char* key : keys) {
      double value;
      if (!(fields >> value)) {
        std::fprintf(stderr, "a line needs 11 feature values\n");
        return 1;
      }
      features[key] = value;
    }
    for (int m = 0; m < 3; ++m)
      std::printf("%s%.17g", m ? " " : "", *vmafScore(models[m], features));
    std::printf("\n");
  }
  return 0;
}
