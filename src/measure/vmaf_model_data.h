#pragma once

#include <cstddef>

// The model files of data/models as the build embeds them
// (vmaf_model_embed.cmake writes the table).
struct VmafEmbeddedModel {
  const char* version;  // the file name without .json: "vmaf_v0.6.1"
  const unsigned char* text;
  size_t size;
};

extern const VmafEmbeddedModel kVmafEmbeddedModels[];
extern const size_t kVmafEmbeddedModelCount;
