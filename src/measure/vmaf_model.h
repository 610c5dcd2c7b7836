#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// A VMAF model in libvmaf's JSON format (read_json_model.c), and the score it
// predicts from one frame's features (predict.c, with libsvm's nu-SVR and RBF
// kernel): each feature is rescaled (slope * x + intercept), the support
// vector machine gives sum(coef * exp(-gamma * |x - sv|^2)) - rho, that is
// rescaled back ((y - intercept) / slope), passed through the optional score
// transform (polynomial, piecewise-linear knots, then the out_lte_in and
// out_gte_in rules) and clipped. Every step is in double and in libvmaf's
// order, so the score is the double libvmaf computes (exp is the C
// library's, as libvmaf's is).
//
// The built-in models are libvmaf's own files (data/models), embedded in the
// executable; a model file given by path goes through the same parser.

// The feature extractors yuvpsnr computes, under libvmaf's names for them.
enum class VmafExtractor { kVif, kAdm, kMotion };

// An option a model sets for a feature's extractor (feature_opts_dicts), as
// the extractor reads it. Options the extractor does not know are ignored,
// as libvmaf does.
struct VmafFeatureOption {
  std::string name;   // "vif_enhn_gain_limit"
  std::string text;   // libvmaf's normalised text: "1" for 1.0, "true"
  double number = 0;  // the value (1 or 0 for a bool)
};

struct VmafModelFeature {
  std::string name;  // as the model names it: "VMAF_integer_feature_adm2_score"
  VmafExtractor extractor = VmafExtractor::kVif;
  std::vector<VmafFeatureOption> options;
  // libvmaf's output name of the feature: its alias, then each option that
  // differs from the extractor's default ("integer_adm2", "integer_adm2_egl_1").
  std::string key;
  double slope = 1;  // linear_rescale: slope * x + intercept
  double intercept = 0;
};

struct VmafScoreTransform {
  bool enabled = false;  // the model's "enabled", or VmafModelFlags::enableTransform
  bool hasP0 = false, hasP1 = false, hasP2 = false;
  double p0 = 0, p1 = 0, p2 = 0;
  bool hasKnots = false;
  std::vector<std::pair<double, double>> knots;  // (x, y)
  bool outLteIn = false;
  bool outGteIn = false;
};

// libsvm's nu-SVR (or epsilon-SVR) with the RBF kernel. Support vectors are
// stored dense, featureCount values each; an index a vector leaves out is 0,
// which gives the same distance as libsvm's sparse walk.
struct VmafSvm {
  double gamma = 0;
  double rho = 0;
  std::vector<double> coefficients;  // one per support vector
  std::vector<double> vectors;       // support vector i at i * featureCount
};

struct VmafModel {
  std::vector<VmafModelFeature> features;
  bool rescale = false;  // norm_type linear_rescale (else "none")
  double slope = 1;      // of the prediction
  double intercept = 0;
  VmafScoreTransform transform;
  bool clip = false;  // score_clip
  double clipMin = 0, clipMax = 0;
  VmafSvm svm;
};

// libvmaf's model flags (the vmaf tool's --model ...:enable_transform=true,
// disable_clip=true).
struct VmafModelFlags {
  bool enableTransform = false;
  bool disableClip = false;
};

// Parses a model's JSON text and checks it is complete and usable (a known
// model type, a slope and intercept per feature, support vectors of the
// features' dimension, features yuvpsnr computes, option values in their
// ranges). On failure returns false with *error saying what is wrong, for the
// caller to prefix with the file's name.
bool parseVmafModel(const std::string& text, const VmafModelFlags& flags, VmafModel* model,
                    std::string* error);

// Reads and parses a model file; on failure *error is "PATH: what is wrong"
// (the file cannot be read, or what parseVmafModel found).
bool readVmafModelFile(const std::string& path, const VmafModelFlags& flags, VmafModel* model,
                       std::string* error);

// The built-in models' names: "vmaf_v0.6.1", "vmaf_v0.6.1neg", "vmaf_4k_v0.6.1".
std::vector<std::string> builtInVmafModelNames();

// The JSON text of a built-in model; empty for an unknown name.
std::string builtInVmafModelText(const std::string& version);

// Parses a built-in model; false for an unknown name.
bool loadBuiltInVmafModel(const std::string& version, const VmafModelFlags& flags, VmafModel* model,
                          std::string* error);

// The score of one frame from its feature values in the model's feature
// order.
double vmafPredict(const VmafModel& model, const std::vector<double>& values);

// The score from the features by their keys (VmafModelFeature::key, as
// libvmaf prints them); nullopt when one is missing.
std::optional<double> vmafScore(const VmafModel& model,
                                const std::map<std::string, double>& features);
