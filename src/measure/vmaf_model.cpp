/*
 * Turns the JSON text of a libvmaf model into a VmafModel and scores frames with it. File and
 * embedded text both go through parseVmafModel, whose helper parseModelDict reads the features
 * first, because the options, the slopes and the support vectors are all checked against their
 * count. Each feature's key, its alias plus a suffix per non-default option, joins parsing to
 * scoring: vmafScore looks the frame's values up by it and passes them to vmafPredict in model
 * order. A parse that fails returns false with a message and leaves the model reset. No state is
 * kept between calls.
 */
#include "measure/vmaf_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "measure/vmaf_model_data.h"

namespace {

using Json = nlohmann::json;

// libvmaf keeps at most 64 features and 10 knots a model.
constexpr size_t kMaxFeatures = 64;
// parseTransform refuses a longer list; its error text spells the 10 out, so the two must change
// together.
constexpr size_t kMaxKnots = 10;

// ---- The extractors' features and options, as libvmaf declares them. ----

enum class OptionType { kBool, kInt, kDouble };

// One row of an extractor's option table. A row gives optionValue its type and range, and
// parseFeatureOptions its default and its part in the feature's key.
struct OptionSpec {
  const char* name;
  const char* alias;  // nullptr: the name itself
  OptionType type;
  // Held as a double for all three types, with bools as 0 or 1, so that a parsed value can be
  // compared with it directly.
  double defaultValue;
  // Both ends are allowed. optionValue checks them for ints and doubles; a bool is limited by its
  // two accepted words instead.
  double min, max;
  bool featureParameter;  // part of the feature's output name when not default
};

// Ties a name from a model's feature_names, matched exactly, to the alias that starts its key and
// to the extractor whose option table applies.
struct FeatureSpec {
  const char* name;
  const char* alias;
  VmafExtractor extractor;
};

// The features of integer_vif.c, integer_adm.c and integer_motion.c that
// yuvpsnr computes, with integer_alias.c's short names.
const FeatureSpec kFeatures[] = {
    {"VMAF_integer_feature_vif_scale0_score", "integer_vif_scale0", VmafExtractor::kVif},
    {"VMAF_integer_feature_vif_scale1_score", "integer_vif_scale1", VmafExtractor::kVif},
    {"VMAF_integer_feature_vif_scale2_score", "integer_vif_scale2", VmafExtractor::kVif},
    {"VMAF_integer_feature_vif_scale3_score", "integer_vif_scale3", VmafExtractor::kVif},
    {"VMAF_integer_feature_adm2_score", "integer_adm2", VmafExtractor::kAdm},
    {"integer_adm_scale0", "integer_adm_scale0", VmafExtractor::kAdm},
    {"integer_adm_scale1", "integer_adm_scale1", VmafExtractor::kAdm},
    {"integer_adm_scale2", "integer_adm_scale2", VmafExtractor::kAdm},
    {"integer_adm_scale3", "integer_adm_scale3", VmafExtractor::kAdm},
    {"VMAF_integer_feature_motion2_score", "integer_motion2", VmafExtractor::kMotion},
};

// A feature parameter listed here but not in supportedOption, such as vif_skip_scale0, is accepted
// only at its default. debug is no feature parameter, so either value passes and the key stays as
// it is.
const OptionSpec kVifOptions[] = {
    {"debug", nullptr, OptionType::kBool, 0, 0, 1, false},
    {"vif_enhn_gain_limit", "egl", OptionType::kDouble, 100.0, 1.0, 100.0, true},
    {"vif_skip_scale0", "ssclz", OptionType::kBool, 0, 0, 1, true},
};

// Of the feature parameters here, only adm_enhn_gain_limit may leave its default; the others can
// be spelled out in a model as long as they repeat the default.
const OptionSpec kAdmOptions[] = {
    {"debug", nullptr, OptionType::kBool, 0, 0, 1, false},
    {"adm_csf_scale", "scf", OptionType::kDouble, 1.0, 0.0, 50.0, true},
    {"adm_csf_diag_scale", "scfd", OptionType::kDouble, 1.0, 0.0, 50.0, true},
    {"adm_dlm_weight", "dlmw", OptionType::kDouble, 0.5, 0.0, 1.0, true},
    {"adm_enhn_gain_limit", "egl", OptionType::kDouble, 100.0, 1.0, 100.0, true},
    {"adm_norm_view_dist", "nvd", OptionType::kDouble, 3.0, 0.75, 24.0, true},
    {"adm_ref_display_height", "rdh", OptionType::kInt, 1080, 1, 4320, true},
    {"adm_csf_mode", "csf", OptionType::kInt, 0, 0, 3, true},
    {"adm_noise_weight", "nw", OptionType::kDouble, 0.03125, 0.0, 1500.0, true},
    {"adm_skip_aim", nullptr, OptionType::kBool, 0, 0, 1, false},
    {"adm_skip_scale0", "ssz", OptionType::kBool, 0, 0, 1, true},
    {"adm_min_val", "min", OptionType::kDouble, 0.0, 0.0, 1.0, true},
};

// All the feature parameters here may leave their defaults except motion_five_frame_window, which
// supportedOption does not list.
const OptionSpec kMotionOptions[] = {
    {"motion_force_zero", "force_0", OptionType::kBool, 0, 0, 1, true},
    {"motion_blend_factor", "mbf", OptionType::kDouble, 1.0, 0.0, 1.0, true},
    {"motion_blend_offset", "mbo", OptionType::kDouble, 40.0, 0.0, 1000.0, true},
    {"motion_fps_weight", "mfw", OptionType::kDouble, 1.0, 0.0, 5.0, true},
    {"motion_max_val", "mmxv", OptionType::kDouble, 10000.0, 0.0, 10000.0, true},
    {"motion_five_frame_window", "mffw", OptionType::kBool, 0, 0, 1, true},
    {"motion_moving_average", "mma", OptionType::kBool, 0, 0, 1, true},
    {"debug", nullptr, OptionType::kBool, 0, 0, 1, false},
};

// A half-open range over one of the static tables above. It owns nothing and stays valid for the
// whole run.
struct OptionTable {
  const OptionSpec* begin;
  const OptionSpec* end;
};

// The motion case leaves the switch for the final return, so that every path returns a table while
// the compiler can still warn about an enumerator without a case.
OptionTable optionsOf(VmafExtractor extractor) {
  switch (extractor) {
    case VmafExtractor::kVif:
      return {std::begin(kVifOptions), std::end(kVifOptions)};
    case VmafExtractor::kAdm:
      return {std::begin(kAdmOptions), std::end(kAdmOptions)};
    case VmafExtractor::kMotion:
      break;
  }
  return {std::begin(kMotionOptions), std::end(kMotionOptions)};
}

// "%g" keeps six significant digits and drops trailing zeros, so 100.0 becomes "100" and 0.5 stays
// "0.5". These texts end up in feature keys, so a change of format changes the names that
// vmafScore looks up.
std::string formatG(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// ---- Numbers as libsvm's stream reads them. ----

bool parseDouble(const std::string& token, double* value) {
  const char* first = token.data();
  const char* last = first + token.size();
  // std::from_chars does not accept a leading plus sign, while stream extraction does.
  if (first != last && *first == '+') ++first;
  auto result = std::from_chars(first, last, *value);
  // The whole token has to be used up: "1.5x" fails although 1.5 could be read from it, and so
  // does a number too large for a double.
  return result.ec == std::errc() && result.ptr == last;
}

bool parseInt(const std::string& token, long* value) {
  const char* first = token.data();
  const char* last = first + token.size();
  // As in parseDouble, the plus sign has to go before from_chars sees the text.
  if (first != last && *first == '+') ++first;
  auto result = std::from_chars(first, last, *value);
  return result.ec == std::errc() && result.ptr == last;
}

// ---- libsvm's model text. ----

bool parseSvm(const std::string& text, size_t featureCount, VmafSvm* svm, std::string* error) {
  // The header is read word by word, so its line breaks do not matter. The support vectors are
  // read line by line, because they differ in length and only the line end closes one.
  std::istringstream in(text);
  std::string token;
  // -1 marks an entry not seen yet; the checks after the loop rely on it.
  long count = -1;
  long classes = -1;
  bool haveGamma = false, haveRho = false, regression = false, rbf = false;
  auto fail = [error](const std::string& message) {
    *error = "libsvm model: " + message;
    return false;
  };
  // Reads the next word and requires all of it to be a number; it also fails when the text has run
  // out.
  auto number = [&](double* value) {
    std::string word;
    return static_cast<bool>(in >> word) && parseDouble(word, value);
  };
  // The loop also ends when the text runs out. token is then something other than "SV", which the
  // first check below turns into an error.
  while (in >> token && token != "SV") {
    std::string word;
    if (token == "svm_type") {
      if (!(in >> word)) return fail("svm_type has no value");
      // Both regressions predict sum(coef * K) - rho; the classifiers vote.
      if (word != "nu_svr" && word != "epsilon_svr")
        return fail("svm_type " + word + " is not a regression (nu_svr, epsilon_svr)");
      regression = true;
    } else if (token == "kernel_type") {
      if (!(in >> word)) return fail("kernel_type has no value");
      if (word != "rbf") return fail("kernel_type " + word + " is not supported (rbf)");
      rbf = true;
    } else if (token == "gamma") {
      if (!number(&svm->gamma)) return fail("gamma is not a number");
      haveGamma = true;
    } else if (token == "nr_class") {
      if (!(in >> word) || !parseInt(word, &classes)) return fail("nr_class is not a number");
      if (classes != 2) return fail("nr_class of a regression is 2");
    } else if (token == "total_sv") {
      if (!(in >> word) || !parseInt(word, &count) || count <= 0)
        return fail("total_sv is not a positive number");
    } else if (token == "rho") {
      if (!number(&svm->rho)) return fail("rho is not a number");
      haveRho = true;
    } else if (token == "degree" || token == "coef0") {
      // Not used by the RBF kernel.
      double ignored;
      if (!number(&ignored)) return fail(token + " is not a number");
    } else {
      // An unknown entry is refused rather than skipped, so a setting that vmafPredict does not
      // apply cannot pass unnoticed.
      return fail("unknown entry '" + token + "'");
    }
  }
  // The entries may come in any order, so whether they are complete can be judged only here.
  if (token != "SV") return fail("no SV section");
  if (!regression) return fail("no svm_type");
  if (!rbf) return fail("no kernel_type");
  if (!haveGamma) return fail("no gamma");
  if (!haveRho) return fail("no rho");
  if (classes != 2) return fail("no nr_class");
  if (count < 0) return fail("no total_sv");
  std::string line;
  // Without this the first getline of the loop would return the empty remainder of the SV line and
  // the first vector would seem to have no coefficient.
  std::getline(in, line);  // the rest of the SV line
  svm->coefficients.assign(static_cast<size_t>(count), 0.);
  // A dense table, one row of featureCount values per vector. The text is sparse: an index it
  // leaves out means 0, which the fill provides.
  svm->vectors.assign(static_cast<size_t>(count) * featureCount, 0.);
  for (long i = 0; i < count; ++i) {
    if (!std::getline(in, line))
      return fail("has " + std::to_string(i) + " support vectors of total_sv " +
                  std::to_string(count));
    std::istringstream fields(line);
    std::string word;
    const std::string where = "support vector " + std::to_string(i + 1);
    // The first word of a line is the vector's coefficient. A blank line among the vectors fails
    // here.
    if (!(fields >> word) || !parseDouble(word, &svm->coefficients[i]))
      return fail(where + " has no coefficient");
    // Indices count from 1. Starting at 0 makes the order check below refuse 0 and negative
    // indices too, so index - 1 cannot go below zero.
    long previous = 0;
    while (fields >> word) {
      size_t colon = word.find(':');
      long index;
      double value;
      if (colon == std::string::npos || !parseInt(word.substr(0, colon), &index) ||
          !parseDouble(word.substr(colon + 1), &value))
        return fail(where + " has '" + word + "' where index:value belongs");
      // libsvm walks the indices in ascending order beside the frame's.
      if (index <= previous) return fail(where + " has its indices out of order");
      // With the order check this keeps the write below inside the vector's own row.
      if (index > static_cast<long>(featureCount))
        return fail(where + " has index " + std::to_string(index) + " beyond the " +
                    std::to_string(featureCount) + " features");
      // Row i, column index - 1: with 6 features, index 3 of the second vector (i = 1) lands in
      // slot 1 * 6 + 2 = 8.
      svm->vectors[static_cast<size_t>(i) * featureCount + static_cast<size_t>(index - 1)] = value;
      previous = index;
    }
  }
  // Only blank lines may follow the last vector; anything else means total_sv and the list
  // disagree.
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos)
      return fail("has more support vectors than total_sv " + std::to_string(count));
  }
  return true;
}

// ---- The JSON model. ----

// A feature option's text as libvmaf's dictionary keeps it: numbers
// normalised through float and "%g", booleans as words, strings as given.
bool optionText(const Json& value, std::string* text) {
  if (value.is_boolean()) {
    *text = value.get<bool>() ? "true" : "false";
  } else if (value.is_number()) {
    // A JSON 1.0 is dumped as "1.0" and leaves as "1"; 1.23456789 leaves as "1.23457". optionValue
    // parses this shortened text, so the digits beyond it have no effect.
    std::string raw = value.dump();
    *text = formatG(std::strtof(raw.c_str(), nullptr));
  } else if (value.is_string()) {
    *text = value.get<std::string>();
  } else {
    // Null, arrays and objects have no option text.
    return false;
  }
  return true;
}

// The options that may differ from their default. Adding a name here lets models with that setting
// load, so the extractor has to apply it first.
bool supportedOption(const char* name) {
  static const char* const kSupported[] = {
      "vif_enhn_gain_limit", "adm_enhn_gain_limit", "motion_force_zero",   "motion_fps_weight",
      "motion_max_val",      "motion_blend_factor", "motion_blend_offset", "motion_moving_average"};
  for (const char* supported : kSupported)
    if (std::strcmp(name, supported) == 0) return true;
  return false;
}

// The extractor's reading of an option's text (libvmaf's opt.c).
bool optionValue(const OptionSpec& spec, const std::string& text, double* value) {
  switch (spec.type) {
    case OptionType::kBool:
      // Only these two words count. A model that writes a bool option as the number 1 arrives here
      // with the text "1" and is refused.
      if (text == "true") {
        *value = 1;
      } else if (text == "false") {
        *value = 0;
      } else {
        return false;
      }
      return true;
    case OptionType::kInt: {
      int n = std::atoi(text.c_str());
      // atoi returns 0 for text that is no number, so a 0 is believed only if the text starts with
      // the digit: "0" passes, "abc" does not.
      if (n == 0 && text[0] != '0') return false;
      if (n < spec.min || n > spec.max) return false;
      *value = n;
      return true;
    }
    case OptionType::kDouble: {
      double n = std::atof(text.c_str());
      // The same test as for ints: "0.0" passes, while a word that atof turns into 0 is refused.
      if (n == 0 && text[0] != '0') return false;
      if (n < spec.min || n > spec.max) return false;
      *value = n;
      return true;
    }
  }
  return false;
}

// The options a model sets for one feature, and the feature's output name.
bool parseFeatureOptions(const Json& dict, VmafModelFeature* feature, std::string* error) {
  if (!dict.is_object()) {
    *error = "feature_opts_dicts of " + feature->name + " is not an object";
    return false;
  }
  // Every value is converted before any is looked up, so one without a text form fails the model
  // even under a name the table lacks.
  std::map<std::string, std::string> texts;
  for (const auto& item : dict.items()) {
    std::string text;
    if (!optionText(item.value(), &text)) {
      *error = "option " + item.key() + " of " + feature->name + " is not a number, bool or string";
      return false;
    }
    texts[item.key()] = text;
  }
  OptionTable table = optionsOf(feature->extractor);
  // The output name lists the feature parameters that differ from their
  // defaults, sorted by option name.
  std::map<std::string, std::string> suffixes;
  // Walks the table rather than the model's object, so feature->options ends up in table order.
  // Names that the table lacks are passed over.
  for (const OptionSpec* spec = table.begin; spec != table.end; ++spec) {
    auto found = texts.find(spec->name);
    if (found == texts.end()) continue;
    double value = 0;
    if (!optionValue(*spec, found->second, &value)) {
      *error = "option " + found->first + " of " + feature->name + " has the invalid value '" +
               found->second + "'";
      return false;
    }
    // Recorded even when the value equals the default; only the key leaves defaults out.
    feature->options.push_back({spec->name, found->second, value});
    // yuvpsnr's VIF and ADM take the gain limit alone, its motion the
    // options that change motion2 (the blend and moving average change only
    // motion3); any other parameter away from its default names a feature
    // they do not compute.
    if (spec->featureParameter && value != spec->defaultValue && !supportedOption(spec->name)) {
      *error = "feature " + feature->name + " with " + spec->name + " " + found->second +
               " is not one yuvpsnr computes";
      return false;
    }
    // Spelling out a default must not change the key: a model with adm_enhn_gain_limit 100 still
    // reads plain integer_adm2.
    if (!spec->featureParameter || value == spec->defaultValue) continue;
    const std::string alias = spec->alias ? spec->alias : spec->name;
    switch (spec->type) {
      case OptionType::kBool:
        // A bool adds its alias alone, as only the non-default state gets here: motion_force_zero
        // set to true gives integer_motion2_force_0.
        suffixes[spec->name] = "_" + alias;
        break;
      case OptionType::kInt:
        suffixes[spec->name] = "_" + alias + "_" + std::to_string(static_cast<int>(value));
        break;
      case OptionType::kDouble:
        // adm_enhn_gain_limit 1 on integer_adm2 gives integer_adm2_egl_1.
        suffixes[spec->name] = "_" + alias + "_" + formatG(value);
        break;
    }
  }
  // The map sorts by full option name, not by alias or table order. With motion_force_zero true
  // and motion_blend_factor 0.5 the key is integer_motion2_mbf_0.5_force_0, though the table lists
  // force_zero first.
  for (const auto& suffix : suffixes) feature->key += suffix.second;
  return true;
}

// Appends to out, so the caller passes an empty vector. An empty array is an error, and key serves
// only the messages.
bool numberArray(const Json& value, const char* key, std::vector<double>* out, std::string* error) {
  if (!value.is_array() || value.empty()) {
    *error = std::string(key) + " is not an array of numbers";
    return false;
  }
  for (const Json& item : value) {
    if (!item.is_number()) {
      *error = std::string(key) + " holds something other than a number";
      return false;
    }
    out->push_back(item.get<double>());
  }
  return true;
}

bool parseTransform(const Json& value, const VmafModelFlags& flags, VmafScoreTransform* transform,
                    std::string* error) {
  if (!value.is_object()) {
    *error = "score_transform is not an object";
    return false;
  }
  // An absent or null term is no error and leaves its flag as it was; only a value of another type
  // fails.
  auto term = [&](const char* key, bool* has, double* term) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) return true;
    if (!found->is_number()) {
      *error = std::string("score_transform ") + key + " is not a number";
      return false;
    }
    *has = true;
    *term = found->get<double>();
    return true;
  };
  transform->enabled = false;
  if (auto found = value.find("enabled"); found != value.end()) {
    if (!found->is_boolean()) {
      *error = "score_transform enabled is not true or false";
      return false;
    }
    transform->enabled = found->get<bool>();
  }
  if (!term("p0", &transform->hasP0, &transform->p0) ||
      !term("p1", &transform->hasP1, &transform->p1) ||
      !term("p2", &transform->hasP2, &transform->p2))
    return false;
  // A null counts as no knots, but an empty list still sets hasKnots; mapThroughKnots then hands
  // the score back unchanged.
  if (auto found = value.find("knots"); found != value.end() && !found->is_null()) {
    if (!found->is_array() || found->size() > kMaxKnots) {
      *error = "score_transform knots is not a list of at most 10 [x, y] points";
      return false;
    }
    for (const Json& knot : *found) {
      if (!knot.is_array() || knot.size() > 2) {
        *error = "score_transform knots holds something other than an [x, y] point";
        return false;
      }
      // Missing coordinates stay 0: [5] becomes (5, 0) and [] becomes (0, 0).
      std::pair<double, double> point{0, 0};
      for (size_t i = 0; i < knot.size(); ++i) {
        if (!knot[i].is_number()) {
          *error = "score_transform knots holds something other than a number";
          return false;
        }
        (i == 0 ? point.first : point.second) = knot[i].get<double>();
      }
      transform->knots.push_back(point);
    }
    transform->hasKnots = true;
  }
  for (const char* key : {"out_lte_in", "out_gte_in"}) {
    auto found = value.find(key);
    if (found == value.end()) continue;
    if (!found->is_string()) {
      *error = std::string("score_transform ") + key + " is not a string";
      return false;
    }
    // The value has to be a string, and only "true" switches the limit on; any other string means
    // off.
    bool on = found->get<std::string>() == "true";
    (std::strcmp(key, "out_lte_in") == 0 ? transform->outLteIn : transform->outGteIn) = on;
  }
  // The flag can switch on a transform that the model leaves disabled, but does not switch one
  // off.
  if (!transform->enabled && flags.enableTransform) transform->enabled = true;
  return true;
}

// Fills the model step by step and may leave it half filled on failure; parseVmafModel resets it
// then. The features have to come before the options, the slopes and the libsvm text, which all
// depend on their number.
bool parseModelDict(const Json& dict, const VmafModelFlags& flags, VmafModel* model,
                    std::string* error) {
  if (!dict.is_object()) {
    *error = "model_dict is not an object";
    return false;
  }
  // A model without a model_type is accepted and read as a plain regression.
  if (auto type = dict.find("model_type"); type != dict.end()) {
    if (!type->is_string()) {
      *error = "model_type is not a string";
      return false;
    }
    const std::string name = type->get<std::string>();
    if (name == "BOOTSTRAP_LIBSVMNUSVR" || name == "RESIDUEBOOTSTRAP_LIBSVMNUSVR") {
      *error = "model_type " + name + " (a bootstrap collection) is not supported";
      return false;
    }
    if (name != "LIBSVMNUSVR") {
      *error = "model_type " + name + " is unknown";
      return false;
    }
  }
  if (dict.contains("chroma_correction_parameter")) {
    *error = "chroma_correction_parameter is not supported";
    return false;
  }

  auto names = dict.find("feature_names");
  if (names == dict.end() || !names->is_array() || names->empty()) {
    *error = "feature_names is missing or empty";
    return false;
  }
  // vmafPredict keeps the scaled values in an array of kMaxFeatures, so this check is what keeps
  // its writes in bounds.
  if (names->size() > kMaxFeatures) {
    *error = "feature_names lists more than 64 features";
    return false;
  }
  for (const Json& name : *names) {
    if (!name.is_string()) {
      *error = "feature_names holds something other than a string";
      return false;
    }
    VmafModelFeature feature;
    feature.name = name.get<std::string>();
    const FeatureSpec* spec = nullptr;
    for (const FeatureSpec& candidate : kFeatures)
      if (feature.name == candidate.name) spec = &candidate;
    if (!spec) {
      *error = "feature " + feature.name + " is not one yuvpsnr computes";
      return false;
    }
    feature.extractor = spec->extractor;
    // The key starts as the bare alias; parseFeatureOptions may append to it.
    feature.key = spec->alias;
    model->features.push_back(feature);
  }
  // Objects pair with features by position. The list may be absent or shorter than the features,
  // and those without an object keep the alias as their key.
  if (auto dicts = dict.find("feature_opts_dicts"); dicts != dict.end()) {
    if (!dicts->is_array() || dicts->size() > model->features.size()) {
      *error = "feature_opts_dicts is not a list of one object per feature";
      return false;
    }
    for (size_t i = 0; i < dicts->size(); ++i) {
      if (!parseFeatureOptions((*dicts)[i], &model->features[i], error)) return false;
    }
  }

  // Required even when no scaling is wanted, which the value "none" states.
  auto norm = dict.find("norm_type");
  if (norm == dict.end() || !norm->is_string()) {
    *error = "norm_type is missing";
    return false;
  }
  if (norm->get<std::string>() == "linear_rescale") {
    model->rescale = true;
    std::vector<double> slopes, intercepts;
    auto slopesAt = dict.find("slopes");
    auto interceptsAt = dict.find("intercepts");
    if (slopesAt == dict.end() || interceptsAt == dict.end()) {
      *error = "linear_rescale needs slopes and intercepts";
      return false;
    }
    if (!numberArray(*slopesAt, "slopes", &slopes, error) ||
        !numberArray(*interceptsAt, "intercepts", &intercepts, error))
      return false;
    // The first pair rescales the prediction, one pair follows per feature.
    if (slopes.size() != model->features.size() + 1 ||
        intercepts.size() != model->features.size() + 1) {
      *error = "slopes and intercepts need " + std::to_string(model->features.size() + 1) +
               " entries each (one for the score, one per feature)";
      return false;
    }
    // Entry 0 belongs to the score, so feature i takes entry i + 1: a model with 6 features needs
    // 7 slopes and 7 intercepts.
    model->slope = slopes[0];
    model->intercept = intercepts[0];
    // vmafPredict divides by this slope to undo the scaling of the score.
    if (model->slope == 0) {
      *error = "the score's slope is 0";
      return false;
    }
    for (size_t i = 0; i < model->features.size(); ++i) {
      model->features[i].slope = slopes[i + 1];
      model->features[i].intercept = intercepts[i + 1];
    }
  } else if (norm->get<std::string>() != "none") {
    *error = "norm_type " + norm->get<std::string>() + " is unknown";
    return false;
  }

  // enableTransform is looked at only inside parseTransform, so it has no effect on a model
  // without a score_transform.
  if (auto transform = dict.find("score_transform"); transform != dict.end()) {
    if (!parseTransform(*transform, flags, &model->transform, error)) return false;
  }
  if (auto clip = dict.find("score_clip"); clip != dict.end()) {
    if (!clip->is_array()) {
      *error = "score_clip is not an array";
      return false;
    }
    // With clipping disabled the entries are not looked at, so a malformed pair passes. Otherwise
    // the first two are used and further ones ignored.
    if (!flags.disableClip) {
      if (clip->size() < 2 || !(*clip)[0].is_number() || !(*clip)[1].is_number()) {
        *error = "score_clip is not [min, max]";
        return false;
      }
      model->clip = true;
      model->clipMin = (*clip)[0].get<double>();
      model->clipMax = (*clip)[1].get<double>();
    }
  }

  // Read last, because the feature count sets the width of each support vector's row and the
  // highest index allowed.
  auto svm = dict.find("model");
  if (svm == dict.end() || !svm->is_string()) {
    *error = "model (the libsvm text) is missing";
    return false;
  }
  return parseSvm(svm->get<std::string>(), model->features.size(), &model->svm, error);
}

// ---- The score. ----

// libvmaf's piecewise-linear mapping through the knots, quirks included: a
// knot list out of order stops the walk where it is.
double mapThroughKnots(double x, const std::vector<std::pair<double, double>>& knots,
                       double unchanged) {
  // A segment needs two knots; with fewer, the caller's fallback value is returned.
  if (knots.size() <= 1) return unchanged;
  const size_t segments = knots.size() - 1;
  double y = 0.0;
  double slope = 0.0, offset = 0.0;
  for (size_t i = 0; i < segments; ++i) {
    const auto& a = knots[i];
    const auto& b = knots[i + 1];
    // x has to rise strictly and y must not fall. At the first segment that breaks this the result
    // is what earlier segments gave, or 0 if none of them covered x.
    if (!(a.first < b.first && a.second <= b.second)) return y;
    const bool fromA = a.first <= x;
    const bool toB = x <= b.first;
    // The first and last segments extend beyond their ends. With knots (0,0), (50,40), (100,100),
    // an x of 110 lies above the last segment and maps to 1.2 * 110 - 20 = 112.
    const bool below = i == 0 && x < a.first;
    const bool above = i == segments - 1 && x > b.first;
    if (a.second == b.second) {
      // A flat segment gives its constant, so a flat first or last segment also holds that value
      // for everything beyond it.
      if ((fromA && toB) || below || above) y = a.second;
    } else {
      // A segment that starts at x = 0 has its offset in the knot itself, with no subtraction that
      // could round it.
      if (a.first == 0) {
        offset = a.second;
        slope = (b.second - offset) / b.first;
      } else {
        slope = (b.second - a.second) / (b.first - a.first);
        offset = a.second - (a.first * slope);
      }
      // For knots (50,40) and (100,100) the slope is 60 / 50 = 1.2 and the offset 40 - 50 * 1.2 =
      // -20, so x = 75 gives 70. The walk goes on after a hit; an x on a shared knot is computed
      // by both segments and the later one stands.
      if ((fromA && toB) || below || above) y = slope * x + offset;
    }
  }
  return y;
}

// Applies the polynomial, then the knots, then the limits against the score that came in.
double transformScore(const VmafScoreTransform& transform, double in) {
  double out;
  // Once any term is present, the missing ones count as 0, including the linear one: with p0 = 2
  // and p2 = 0.01 alone, 50 becomes 2 + 0.01 * 2500 = 27.
  if (transform.hasP0 || transform.hasP1 || transform.hasP2) {
    out = 0.;
    if (transform.hasP0) out += transform.p0;
    if (transform.hasP1) out += transform.p1 * in;
    if (transform.hasP2) out += transform.p2 * in * in;
  } else {
    out = in;
  }
  if (transform.hasKnots) out = mapThroughKnots(out, transform.knots, out);
  // Both limits compare with the score before the polynomial, not with the input of the knots.
  // With both switched on, the result is that score itself.
  if (transform.outLteIn && out > in) out = in;
  if (transform.outGteIn && out < in) out = in;
  return out;
}

}  // namespace

bool parseVmafModel(const std::string& text, const VmafModelFlags& flags, VmafModel* model,
                    std::string* error) {
  *model = VmafModel{};
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value instead of
  // being thrown.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    *error = "not valid JSON";
    return false;
  }
  if (!root.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  auto dict = root.find("model_dict");
  if (dict == root.end()) {
    *error = "no model_dict";
    return false;
  }
  // On failure the model may already hold features and slopes; the reset keeps a caller from using
  // a part of it.
  if (!parseModelDict(*dict, flags, model, error)) {
    *model = VmafModel{};
    return false;
  }
  return true;
}

bool readVmafModelFile(const std::string& path, const VmafModelFlags& flags, VmafModel* model,
                       std::string* error) {
  // Read with the system's calls: a stream would throw on a directory, and
  // its failures do not say why.
  auto fail = [&](int code) {
    *model = VmafModel{};
    *error = path + ": " + std::strerror(code);
    return false;
  };
  // O_CLOEXEC keeps the descriptor from being inherited by a program started from another thread
  // meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return fail(code);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; that is no failure, so it is tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return fail(code);
    }
    if (got == 0) break;
    // A read may return less than the buffer holds, so only the bytes received are appended; a
    // return of 0 marks the end.
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  // parseVmafModel has already reset the model on failure, so only the path has to be added to its
  // message.
  if (!parseVmafModel(text, flags, model, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// Lists the names in the order of the embedded table; each is accepted as the version by the two
// functions below.
std::vector<std::string> builtInVmafModelNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kVmafEmbeddedModelCount; ++i)
    names.push_back(kVmafEmbeddedModels[i].version);
  return names;
}

// The version has to match exactly. An unknown one gives an empty string, which
// loadBuiltInVmafModel reports as an error. The copy uses the stored size, so the embedded text
// needs no terminator.
std::string builtInVmafModelText(const std::string& version) {
  for (size_t i = 0; i < kVmafEmbeddedModelCount; ++i) {
    const VmafEmbeddedModel& embedded = kVmafEmbeddedModels[i];
    if (version == embedded.version)
      return std::string(reinterpret_cast<const char*>(embedded.text), embedded.size);
  }
  return std::string();
}

bool loadBuiltInVmafModel(const std::string& version, const VmafModelFlags& flags, VmafModel* model,
                          std::string* error) {
  std::string text = builtInVmafModelText(version);
  if (text.empty()) {
    *error = "no built-in model " + version;
    return false;
  }
  return parseVmafModel(text, flags, model, error);
}

// values needs one entry per model feature, in the order of model.features; vmafScore builds it
// that way and no length is checked here.
double vmafPredict(const VmafModel& model, const std::vector<double>& values) {
  const size_t n = model.features.size();
  // Only the first n entries are set and read; parseModelDict keeps n within kMaxFeatures.
  std::array<double, kMaxFeatures> x;
  for (size_t i = 0; i < n; ++i) {
    double value = values[i];
    if (model.rescale) value = model.features[i].slope * value + model.features[i].intercept;
    x[i] = value;
  }
  // libsvm: sum of coef * exp(-gamma * squared distance), less rho.
  const VmafSvm& svm = model.svm;
  double sum = 0;
  const double* vector = svm.vectors.data();
  // The vectors lie end to end, n values each, so the pointer moves one row along with each
  // coefficient.
  for (size_t s = 0; s < svm.coefficients.size(); ++s, vector += n) {
    double distance = 0;
    for (size_t i = 0; i < n; ++i) {
      double d = x[i] - vector[i];
      distance += d * d;
    }
    sum += svm.coefficients[s] * std::exp(-svm.gamma * distance);
  }
  sum -= svm.rho;
  double score = sum;
  // The prediction is on the scaled axis, where scaled = slope * score + intercept, so this solves
  // for the score: with slope 0.01 and intercept 0.05, a sum of 0.8 gives (0.8 - 0.05) / 0.01 =
  // 75.
  if (model.rescale) score = (score - model.intercept) / model.slope;
  if (model.transform.enabled) score = transformScore(model.transform, score);
  // Clipping comes last, so a transform cannot push the score back out of the range.
  if (model.clip) {
    score = score < model.clipMin ? model.clipMin : score;
    score = score > model.clipMax ? model.clipMax : score;
  }
  return score;
}

// Looks each value up by the full key with its option suffixes, so the map has to hold
// integer_adm2_egl_1 for a model that sets that limit; plain integer_adm2 does not stand in for
// it.
std::optional<double> vmafScore(const VmafModel& model,
                                const std::map<std::string, double>& features) {
  std::vector<double> values;
  values.reserve(model.features.size());
  for (const VmafModelFeature& feature : model.features) {
    auto found = features.find(feature.key);
    // A single missing feature means no score at all, rather than a prediction from a made-up
    // value.
    if (found == features.end()) return std::nullopt;
    values.push_back(found->second);
  }
  return vmafPredict(model, values);
}
