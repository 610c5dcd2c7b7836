// The VMAF models: the built-in files parse into what libvmaf reads from
// them, damaged files are refused with a message saying what is wrong, the
// score transform and clip follow libvmaf's rules, and the scores predicted
// from libvmaf's own feature values are libvmaf's scores, bit for bit.
#include "measure/vmaf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Loads one built-in model for a test. The two flags go in a fixed order: the first turns the
// score transform on, the second turns the clip off, so {true, false} scores with transform and
// clip. A failed load is reported with EXPECT rather than ASSERT, because a gtest ASSERT can only
// be used in a function returning void; the test then carries on with whatever the model holds.
VmafModel builtIn(const std::string& version, VmafModelFlags flags = {}) {
  VmafModel model;
  std::string error;
  EXPECT_TRUE(loadBuiltInVmafModel(version, flags, &model, &error)) << version << ": " << error;
  return model;
}

// The keys come out in the order of model.features, so comparing two of these lists checks the
// order of the features as well as their names. The order matters because the support vectors
// store their values by position.
std::vector<std::string> keysOf(const VmafModel& model) {
  std::vector<std::string> keys;
  for (const VmafModelFeature& feature : model.features) keys.push_back(feature.key);
  return keys;
}

TEST(VmafModel, BuiltInNames) {
  // The whole list is compared, so adding, dropping or reordering a built-in model makes this
  // fail. The other tests that walk this list take their versions from it.
  EXPECT_EQ(builtInVmafModelNames(),
            (std::vector<std::string>{"vmaf_v0.6.1", "vmaf_v0.6.1neg", "vmaf_4k_v0.6.1"}));
  VmafModel model;
  std::string error;
  // An unknown version is an ordinary failure: the call returns false and the message repeats the
  // name that was asked for.
  EXPECT_FALSE(loadBuiltInVmafModel("vmaf_v0.6.2", {}, &model, &error));
  EXPECT_EQ(error, "no built-in model vmaf_v0.6.2");
}

// The embedded text is the file in data/models, byte for byte.
TEST(VmafModel, EmbeddedTextIsTheDataFile) {
  for (const std::string& version : builtInVmafModelNames()) {
    // Binary mode keeps the stream from translating line ends on platforms that do so, which would
    // make the file differ from the embedded text.
    std::ifstream in(std::string(YUVPSNR_SOURCE_DIR) + "/data/models/" + version + ".json",
                     std::ios::binary);
    ASSERT_TRUE(in.good()) << version;
    // istreambuf_iterator hands over raw characters and skips no white space, as a byte comparison
    // needs. The extra parentheses around the first argument keep the line from being read as the
    // declaration of a function.
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(builtInVmafModelText(version), file) << version;
  }
}

// What libvmaf reads from each file (the values as its JSON and libsvm
// texts state them).
TEST(VmafModel, BuiltInContents) {
  // Keys of a model whose features carry no options, in model order. The plain and the 4K model
  // share this list; features[0] is ADM, features[1] motion and features[2] to [5] the four VIF
  // scales.
  const std::vector<std::string> plain = {"integer_adm2",       "integer_motion2",
                                          "integer_vif_scale0", "integer_vif_scale1",
                                          "integer_vif_scale2", "integer_vif_scale3"};
  VmafModel v061 = builtIn("vmaf_v0.6.1");
  EXPECT_EQ(keysOf(v061), plain);
  // A feature has two names: the one the model file states, kept in name, and the shorter key
  // under which its value is looked up when scoring. Here VMAF_integer_feature_adm2_score has the
  // key integer_adm2.
  EXPECT_EQ(v061.features[0].name, "VMAF_integer_feature_adm2_score");
  EXPECT_EQ(v061.features[0].extractor, VmafExtractor::kAdm);
  EXPECT_EQ(v061.features[1].extractor, VmafExtractor::kMotion);
  EXPECT_EQ(v061.features[5].extractor, VmafExtractor::kVif);
  EXPECT_TRUE(v061.rescale);
  // These are exact comparisons of doubles. The compiler turns each literal into the nearest
  // double, so the parser has to round the same decimal text to the same value; a parser that is
  // off in the last bit fails here, and could not give libvmaf's scores bit for bit either.
  EXPECT_EQ(v061.slope, 0.012020766332648465);
  EXPECT_EQ(v061.intercept, -0.3092981927591963);
  EXPECT_EQ(v061.features[0].slope, 2.8098077502505414);
  EXPECT_EQ(v061.features[1].slope, 0.06264407466686016);
  EXPECT_EQ(v061.features[5].intercept, -1.083428597549764);
  // The support vectors lie in one flat array, six values to a vector, with one coefficient for
  // each vector. The libsvm text counts indices from 1, so the first line, "-4 1:0.65734273
  // 2:0.34681232 ...", puts -4 in coefficients[0], index 1 in vectors[0] and index 6 in
  // vectors[5].
  EXPECT_EQ(v061.svm.coefficients.size(), 211u);
  EXPECT_EQ(v061.svm.vectors.size(), 211u * 6);
  EXPECT_EQ(v061.svm.gamma, 0.04);
  EXPECT_EQ(v061.svm.rho, -1.33133);
  EXPECT_EQ(v061.svm.coefficients[0], -4);
  EXPECT_EQ(v061.svm.vectors[0], 0.65734273);
  EXPECT_EQ(v061.svm.vectors[5], 0.73495824);
  EXPECT_TRUE(v061.clip);
  EXPECT_EQ(v061.clipMin, 0);
  EXPECT_EQ(v061.clipMax, 100);
  // The transform is in the file but off unless asked for.
  EXPECT_FALSE(v061.transform.enabled);
  // The has flags tell a term the file leaves out from a term that is 0. The terms are read even
  // while the transform is off, which lets a flag switch it on at load.
  EXPECT_TRUE(v061.transform.hasP0 && v061.transform.hasP1 && v061.transform.hasP2);
  EXPECT_EQ(v061.transform.p0, 1.70674692);
  EXPECT_EQ(v061.transform.p1, 1.72643844);
  EXPECT_EQ(v061.transform.p2, -0.00705305);
  EXPECT_TRUE(v061.transform.outGteIn);
  EXPECT_FALSE(v061.transform.outLteIn);
  EXPECT_FALSE(v061.transform.hasKnots);
  for (const VmafModelFeature& feature : v061.features) EXPECT_TRUE(feature.options.empty());

  VmafModel neg = builtIn("vmaf_v0.6.1neg");
  // A gain limit of 1 adds _egl_1 to the ADM and VIF keys, while motion has no such option and
  // keeps its plain key. The limited and unlimited values of one frame can therefore sit in the
  // same map without overwriting each other.
  EXPECT_EQ(keysOf(neg),
            (std::vector<std::string>{"integer_adm2_egl_1", "integer_motion2",
                                      "integer_vif_scale0_egl_1", "integer_vif_scale1_egl_1",
                                      "integer_vif_scale2_egl_1", "integer_vif_scale3_egl_1"}));
  ASSERT_EQ(neg.features[0].options.size(), 1u);
  EXPECT_EQ(neg.features[0].options[0].name, "adm_enhn_gain_limit");
  // An option is kept both as text and as a number. The file writes 1.0, and the text is the
  // shortened "1" that also ends the key.
  EXPECT_EQ(neg.features[0].options[0].text, "1");
  EXPECT_EQ(neg.features[0].options[0].number, 1.0);
  EXPECT_TRUE(neg.features[1].options.empty());
  EXPECT_EQ(neg.features[2].options[0].name, "vif_enhn_gain_limit");
  // Both models hold the same support vectors and coefficients, so a regression fed the same
  // numbers would not tell them apart here; the neg model differs in the keys it asks for, and so
  // in the values it is fed.
  EXPECT_EQ(neg.svm.coefficients, v061.svm.coefficients);
  EXPECT_EQ(neg.svm.vectors, v061.svm.vectors);

  VmafModel k4 = builtIn("vmaf_4k_v0.6.1");
  // The 4K model asks for the same features as the plain one but has its own regression: 262
  // support vectors instead of 211, with another rho and another rescaling. One set of computed
  // features serves both.
  EXPECT_EQ(keysOf(k4), plain);
  EXPECT_EQ(k4.svm.coefficients.size(), 262u);
  EXPECT_EQ(k4.svm.rho, -2.30449);
  EXPECT_EQ(k4.slope, 0.012388059998472608);
  EXPECT_FALSE(k4.transform.enabled);
  EXPECT_FALSE(k4.transform.hasP0);
  // No score_transform in the file: asking for it changes nothing.
  EXPECT_FALSE(builtIn("vmaf_4k_v0.6.1", {true, false}).transform.enabled);
  EXPECT_TRUE(builtIn("vmaf_v0.6.1", {true, false}).transform.enabled);
  EXPECT_FALSE(builtIn("vmaf_v0.6.1", {false, true}).clip);
}

// Per-frame features and scores from libvmaf f85a8536 through its API in one
// context (vmaf_model_load of the three built-in models, with the flags
// below; vmaf_read_pictures with one thread; vmaf_feature_score_at_index and
// vmaf_score_at_index printed with %.17g), on pairs made with FFmpeg 5.1:
// the vmaf tool's JSON (--model version=...:name=...[:enable_transform=true]
// [:disable_clip=true] --threads 1) prints the same figures to its six
// decimals, on every frame of the five 4:2:0 pairs it reads (the 67x45 pair
// it cannot read raw).
struct LibvmafFrame {
  // The pair and the frame only label a failure; the scores depend on the features alone. The
  // frames are a sample and need not follow one another, since each row is scored by itself.
  const char* pair;
  int frame;
  // integer_adm2, integer_motion2, integer_vif_scale0..3, integer_adm2_egl_1,
  // integer_vif_scale0..3_egl_1
  double features[11];
  // vmaf_v0.6.1, vmaf_v0.6.1neg, vmaf_4k_v0.6.1; vmaf_v0.6.1 with
  // enable_transform, vmaf_v0.6.1neg with enable_transform and disable_clip,
  // vmaf_4k_v0.6.1 with disable_clip.
  double scores[6];
};

// Seventeen significant digits are enough to bring back the exact double, which the bit-for-bit
// comparison relies on. The rows also reach both ends of the clip: cif_same frame 2 gives 100 with
// the clip and 101.83 without it for the 4K model, and cif_smear frame 0 gives 0 and -11.50. In
// the other pairs the 4K columns agree, as the clip has nothing to do.
const LibvmafFrame kLibvmafFrames[] = {
    // 352x288 8-bit testsrc2, x264 crf 42
    {"cif_x264",
     0,
     {0.91614102449002466, 0, 0.47927564382553101, 0.73925250768661499, 0.8091168999671936,
      0.85608536005020142, 0.91254461397826159, 0.47905299067497253, 0.73260819911956787,
      0.80168837308883667, 0.84575933218002319},
     {62.006980658806754, 60.367110176361287, 74.315218401256473, 81.639952201994191,
      80.224206329945773, 74.315218401256473}},
    {"cif_x264",
     1,
     {0.89453536185208049, 1.9357735990273832, 0.46739441156387329, 0.7166130542755127,
      0.78881549835205078, 0.8403775691986084, 0.88790758177702855, 0.46672958135604858,
      0.7095828652381897, 0.78110897541046143, 0.83110499382019043},
     {58.331440561182575, 56.201683280137637, 71.092790386083308, 78.413983813182483,
      76.457523623641805, 71.092790386083308}},
    {"cif_x264",
     5,
     {0.91582059797028637, 2.2701870696713224, 0.45421883463859558, 0.73333221673965454,
      0.80662262439727783, 0.85817199945449829, 0.91049043182814349, 0.45382809638977051,
      0.72469300031661987, 0.79725611209869385, 0.84811180830001831},
     {64.72156897568739, 62.696420429309221, 76.004434408333623, 83.900160898935212,
      82.223838134826707, 76.004434408333623}},
    // 352x288 8-bit testsrc2, temporal noise 100 and a 2-pixel box blur
    {"cif_noise",
     0,
     {0.67696193856204223, 0, 0.29060655832290649, 0.51670098304748535, 0.6159520149230957,
      0.71353501081466675, 0.67510350499988803, 0.29034307599067688, 0.50866949558258057,
      0.60452330112457275, 0.70105260610580444},
     {10.562329991642045, 9.7325071698371826, 34.083202317445753, 19.1551013222414,
      17.841244558943224, 34.083202317445753}},
    {"cif_noise",
     3,
     {0.67321877421334153, 2.0509894785254894, 0.28324627876281738, 0.51391220092773438,
      0.61255574226379395, 0.70282953977584839, 0.67282123910412883, 0.28310310840606689,
      0.5069306492805481, 0.60286921262741089, 0.69139599800109863},
     {11.328581845277245, 10.77705789227522, 34.771644957725663, 20.359680456527286,
      19.493497606615204, 34.771644957725663}},
    // 352x288 8-bit testsrc2 against itself
    {"cif_same",
     0,
     {1.0000022812852247, 0, 0.99999982118606567, 0.9999995231628418, 0.99999910593032837,
      0.99999850988388062, 0.99998455379795725, 0.99999982118606567, 0.9999995231628418,
      0.99999910593032837, 0.99999850988388062},
     {97.428378437131855, 97.424515195900383, 100, 100, 102.95989583112362, 100.89405444599332}},
    {"cif_same",
     2,
     {1.000002439637476, 2.0509894785254894, 0.99999994039535522, 0.9999995231628418,
      0.9999992847442627, 0.99999862909317017, 0.99998497324743041, 0.99999994039535522,
      0.9999995231628418, 0.9999992847442627, 0.99999862909317017},
     {100, 100, 100, 100, 103.89929120901419, 101.83474296098282}},
    // 352x288 8-bit testsrc2, box blur of radius 20
    {"cif_smear",
     0,
     {0.18982960807377258, 0, 0.20201785862445831, 0.24549944698810577, 0.2578141987323761,
      0.27741613984107971, 0.18959711599921886, 0.20201785862445831, 0.24537236988544464,
      0.25652766227722168, 0.27247944474220276},
     {0, 0, 0, 0, -26.785542118863233, -11.502396115229446}},
    {"cif_smear",
     5,
     {0.18823806765918066, 2.2701870696713224, 0.18765977025032043, 0.22930997610092163,
      0.24097350239753723, 0.26083630323410034, 0.18804367748433584, 0.18765977025032043,
      0.22919890284538269, 0.23971916735172272, 0.25745031237602234},
     {0, 0, 0, 0, -24.301809833142364, -8.4386358413685993}},
    // 67x45 8-bit mandelbrot, Gaussian blur 1.2 and noise 8
    {"odd",
     0,
     {0.82266375787320911, 0, 0.31478255987167358, 0.85743403434753418, 0.93287962675094604,
      0.97719156742095947, 0.82231202969021056, 0.31329759955406189, 0.85552144050598145,
      0.93168658018112183, 0.97670644521713257},
     {56.918859545545999, 56.781344530551259, 68.40236097859821, 77.123488910489613,
      76.996355561898014, 68.40236097859821}},
    {"odd",
     1,
     {0.81799612181286174, 0.0041718490878938641, 0.3067423403263092, 0.85731828212738037,
      0.92816776037216187, 0.9657096266746521, 0.81779565795126286, 0.30599403381347656,
      0.85663235187530518, 0.92796027660369873, 0.9657096266746521},
     {54.995024711297503, 54.954872569064186, 66.904705047848338, 75.320655171344399,
      75.282472238047063, 66.904705047848338}},
    {"odd",
     3,
     {0.82528118630122038, 0.2650238391376451, 0.30452457070350647, 0.85388815402984619,
      0.92963474988937378, 0.96582704782485962, 0.82484471466333675, 0.30339273810386658,
      0.85194075107574463, 0.92813515663146973, 0.96563094854354858},
     {56.798892899885857, 56.653666660879956, 68.342879948342073, 77.012593969088755,
      76.878077894393115, 68.342879948342073}},
    // 640x360 10-bit testsrc2 with noise, x265 crf 32
    {"hd10",
     0,
     {0.96751547380456804, 0, 0.1393837034702301, 0.89537787437438965, 0.94943410158157349,
      0.97110670804977417, 0.96165434788774529, 0.13935855031013489, 0.89185702800750732,
      0.94515144824981689, 0.96585536003112793},
     {87.429470487462112, 85.632487144901589, 93.770679419873233, 98.735449842343513,
      97.826492899974099, 93.770679419873233}},
    {"hd10",
     2,
     {0.95628355330418058, 4.1509456210666231, 0.12711621820926666, 0.86510109901428223,
      0.92862921953201294, 0.95626324415206909, 0.94983360486008905, 0.12709571421146393,
      0.86197769641876221, 0.92444658279418945, 0.95082712173461914},
     {87.574345779347766, 85.656811428496624, 93.580758356029378, 98.806746997200364,
      97.839100819604312, 93.580758356029378}},
    {"hd10",
     7,
     {0.95651411712005863, 4.2320931498209635, 0.13123750686645508, 0.86624574661254883,
      0.93292766809463501, 0.9619368314743042, 0.9495363059571863, 0.13118734955787659,
      0.86167579889297485, 0.9271056056022644, 0.95502233505249023},
     {88.302868392860574, 86.09351622718701, 94.070970625063467, 99.160785422999638,
      98.064036452749093, 94.070970625063467}},
};

// Turns a row into the map that vmafScore reads. The keys must stand in the column order of
// LibvmafFrame::features: column 0 is integer_adm2 and column 6 integer_adm2_egl_1. Motion has a
// single column, because the plain and the gain-limited models use the same key for it.
std::map<std::string, double> featuresOf(const LibvmafFrame& f) {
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
  std::map<std::string, double> features;
  for (int i = 0; i < 11; ++i) features[keys[i]] = f.features[i];
  return features;
}

// The format of the vmaf tool's figures: 62.006980658806754 becomes "62.006981". snprintf stays
// within the buffer and ends the text with a null; the scores here take some ten characters.
std::string sixDecimals(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

TEST(VmafModel, ScoresAreLibvmafs) {
  // The order must match the columns of LibvmafFrame::scores, as the loop pairs models[m] with
  // f.scores[m]. For example, column 4 is the neg model with the transform on and the clip off.
  // The models are loaded once and used for each frame.
  const VmafModel models[6] = {builtIn("vmaf_v0.6.1"),
                               builtIn("vmaf_v0.6.1neg"),
                               builtIn("vmaf_4k_v0.6.1"),
                               builtIn("vmaf_v0.6.1", {true, false}),
                               builtIn("vmaf_v0.6.1neg", {true, true}),
                               builtIn("vmaf_4k_v0.6.1", {false, true})};
  for (const LibvmafFrame& f : kLibvmafFrames) {
    const std::map<std::string, double> features = featuresOf(f);
    for (int m = 0; m < 6; ++m) {
      // vmafScore returns an empty optional when a feature is missing, so the ASSERT has to come
      // before the value is read.
      std::optional<double> score = vmafScore(models[m], features);
      ASSERT_TRUE(score.has_value());
      // The same double, so the same printed digits at any precision.
      EXPECT_EQ(*score, f.scores[m]) << f.pair << " frame " << f.frame << " model " << m;
      // This adds one check to the comparison above: 0.0 and -0.0 are equal as doubles but print
      // as "0.000000" and "-0.000000". When the comparison above fails, it also shows whether the
      // difference is large enough to reach the printed digits.
      EXPECT_EQ(sixDecimals(*score), sixDecimals(f.scores[m]));
    }
  }
}

TEST(VmafModel, MissingFeature) {
  VmafModel neg = builtIn("vmaf_v0.6.1neg");
  std::map<std::string, double> features = featuresOf(kLibvmafFrames[0]);
  // The map holds both the plain and the gain-limited features here, which shows that entries a
  // model does not use do no harm. Taking out a single one the model does need leaves no score at
  // all, rather than one computed from the remaining features.
  EXPECT_TRUE(vmafScore(neg, features).has_value());
  features.erase("integer_vif_scale2_egl_1");
  EXPECT_FALSE(vmafScore(neg, features).has_value());
  // The plain model does not look at the gain-limited features.
  EXPECT_TRUE(vmafScore(builtIn("vmaf_v0.6.1"), features).has_value());
}

// A model of one feature and one support vector of coefficient 0: its raw
// prediction is -rho whatever the feature, which puts any score through the
// transform and the clip.
std::string constantModel(double score, const std::string& transform, const std::string& clip) {
  std::ostringstream text;
  // A stream prints six significant digits by default, which would change many scores on their way
  // through the text; 17 bring back the same double.
  text.precision(17);
  // The transform and clip arguments are pieces of JSON that each end in a comma, so either can be
  // empty and the object stays valid. With norm_type none no rescaling touches the prediction. The
  // doubled backslashes put the two characters \n into the JSON, and its parser makes them the
  // line breaks of the libsvm text. A score of 4 is written as "rho -4", and the prediction is 0 -
  // (-4) = 4.
  text << "{\"model_dict\": {\"feature_names\": [\"VMAF_integer_feature_motion2_score\"], "
       << "\"norm_type\": \"none\", \"model_type\": \"LIBSVMNUSVR\", " << transform << clip
       << "\"model\": \"svm_type nu_svr\\nkernel_type rbf\\ngamma 0.5\\nnr_class 2\\n"
       << "total_sv 1\\nrho " << -score << "\\nSV\\n0 1:0.25 \\n\"}}";
  return text.str();
}

// Sends a chosen raw score through parsing, transform and clip, and returns what comes out. With
// both pieces left empty the raw score comes back unchanged.
double scoreThrough(double raw, const std::string& transform, const std::string& clip = "",
                    VmafModelFlags flags = {}) {
  VmafModel model;
  std::string error;
  EXPECT_TRUE(parseVmafModel(constantModel(raw, transform, clip), flags, &model, &error)) << error;
  // vmafPredict takes the feature values by position, in the order of model.features, where
  // vmafScore finds them by key. The value 3.0 is arbitrary, because the only coefficient is 0.
  return vmafPredict(model, {3.0});
}

TEST(VmafModel, TransformAndClip) {
  const std::string poly =
      "\"score_transform\": {\"enabled\": true, \"p0\": 1.5, \"p1\": 2.0, \"p2\": -0.25}, ";
  // p0 + p1 x + p2 x x, in that order.
  EXPECT_EQ(scoreThrough(4.0, poly), 1.5 + 2.0 * 4.0 + -0.25 * 4.0 * 4.0);
  // By hand: 1.5 - 6 - 2.25 = -6.75, and for the 4.0 above 1.5 + 8 - 4 = 5.5. A negative input
  // shows that the square keeps its sign out of the last term.
  EXPECT_EQ(scoreThrough(-3.0, poly), 1.5 + 2.0 * -3.0 + -0.25 * -3.0 * -3.0);
  // A null or absent term is left out.
  EXPECT_EQ(
      scoreThrough(4.0, "\"score_transform\": {\"enabled\": true, \"p0\": null, \"p1\": 3}, "),
      12.0);
  // Not enabled: the raw score, unless the flag asks for the transform.
  const std::string off = "\"score_transform\": {\"p0\": 10, \"p1\": 1}, ";
  // The polynomial would give 10 + 4 = 14, so a result of 4 shows that it was left alone. An
  // "enabled" missing from the file counts as off, and the flag overrides that in the next line.
  EXPECT_EQ(scoreThrough(4.0, off), 4.0);
  EXPECT_EQ(scoreThrough(4.0, off, "", {true, false}), 14.0);
  // out_gte_in keeps the larger, out_lte_in the smaller of output and input.
  const std::string up = "\"score_transform\": {\"enabled\": true, \"p1\": 0.5, ";
  // The text in up is left open, and each case adds the last member and the closing brace. Halving
  // 8 gives 4, so the larger of output and input is 8; halving -8 gives -4, which is already the
  // larger. Inputs of both signs are needed, as each rule changes the result for only one of them.
  // The rules are strings in the file, and "false" leaves the output as it is.
  EXPECT_EQ(scoreThrough(8.0, up + "\"out_gte_in\": \"true\"}, "), 8.0);
  EXPECT_EQ(scoreThrough(-8.0, up + "\"out_gte_in\": \"true\"}, "), -4.0);
  EXPECT_EQ(scoreThrough(8.0, up + "\"out_lte_in\": \"true\"}, "), 4.0);
  EXPECT_EQ(scoreThrough(-8.0, up + "\"out_lte_in\": \"true\"}, "), -8.0);
  EXPECT_EQ(scoreThrough(8.0, up + "\"out_gte_in\": \"false\"}, "), 4.0);
  // Knots: linear between them, the end segments extended beyond; a flat
  // segment holds its value.
  const std::string knots =
      "\"score_transform\": {\"enabled\": true, \"knots\": [[0, 0], [50, 60], [80, 60], "
      "[100, 100]]}, ";
  // The first segment has the slope 60 / 50 = 1.2, so 25 maps to 30, and -10, which lies before
  // the first knot, to -12. As 1.2 has no exact binary form, the expected value is written as the
  // same slope times x plus intercept instead of a rounded constant.
  EXPECT_EQ(scoreThrough(25.0, knots), 1.2 * 25.0 + 0.0);
  EXPECT_EQ(scoreThrough(-10.0, knots), 1.2 * -10.0 + 0.0);
  EXPECT_EQ(scoreThrough(70.0, knots), 60.0);
  // The last segment runs from (80, 60) to (100, 100): slope 2 and intercept 60 - 160 = -100. So
  // 90 maps to 80, and 120, beyond the last knot, to 140, which stands because this model has no
  // clip.
  EXPECT_EQ(scoreThrough(90.0, knots), 2.0 * 90.0 + (60.0 - 80.0 * 2.0));
  EXPECT_EQ(scoreThrough(120.0, knots), 2.0 * 120.0 + (60.0 - 80.0 * 2.0));
  // The polynomial first, then the knots.
  EXPECT_EQ(scoreThrough(10.0,
                         "\"score_transform\": {\"enabled\": true, \"p1\": 2.5, \"knots\": "
                         "[[0, 0], [50, 60]]}, "),
            1.2 * 25.0 + 0.0);
  // Knots out of order: libvmaf's mapping gives up with 0.
  EXPECT_EQ(scoreThrough(25.0,
                         "\"score_transform\": {\"enabled\": true, \"knots\": "
                         "[[50, 0], [0, 60]]}, "),
            0.0);
  // Clip after the transform; disable_clip drops it.
  const std::string clip = "\"score_clip\": [0.0, 100.0], ";
  EXPECT_EQ(scoreThrough(120.0, "", clip), 100.0);
  EXPECT_EQ(scoreThrough(-5.0, "", clip), 0.0);
  EXPECT_EQ(scoreThrough(55.5, "", clip), 55.5);
  // The input 60 is inside the clip range, but the polynomial makes it 1.5 + 120 - 900 = -778.5,
  // and the result is 0. Clipping before the transform would have returned -778.5.
  EXPECT_EQ(scoreThrough(60.0, poly, clip), 0.0);
  EXPECT_EQ(scoreThrough(120.0, "", clip, {false, true}), 120.0);
}

// Feature options: the values libvmaf's extractors read, and the output
// name with each parameter that differs from its default, sorted by the
// option's name (the vmaf tool of libvmaf f85a8536 names the last case's
// feature integer_motion2_mfw_1.3_mmxv_40_mma too).
TEST(VmafModel, FeatureOptionsAndKeys) {
  // One feature with its options. The options are the text of a JSON object, placed as the only
  // entry of feature_opts_dicts, so they pass through the parser just as those of a model file do.
  struct Case {
    const char* feature;
    const char* options;
    const char* key;  // or, below, the error
  };
  // Builds the smallest model that parses around the feature of the case: one support vector, no
  // rescaling, no transform and no clip. Nothing but the feature and its options can then decide
  // whether the model is accepted.
  auto modelWith = [](const Case& c) {
    return std::string("{\"model_dict\": {\"feature_names\": [\"") + c.feature +
           "\"], \"feature_opts_dicts\": [" + c.options +
           "], \"norm_type\": \"none\", \"model\": \"svm_type nu_svr\\nkernel_type "
           "rbf\\ngamma 1\\nnr_class 2\\ntotal_sv 1\\nrho 0\\nSV\\n1 1:1\\n\"}}";
  };
  // The cases cover how a key is built. A gain limit of 100 adds nothing, while 1.2 adds _egl_1.2;
  // the string "1.0" is read as a number and gives _egl_1. A bool adds its tag without a value, as
  // in _mma. An unknown option is passed over, and a name without the VMAF_ prefix stays as it is.
  // In the last case motion_max_val comes first in the file but second in the key, after
  // motion_fps_weight.
  const Case cases[] = {
      {"VMAF_integer_feature_adm2_score", "{}", "integer_adm2"},
      {"VMAF_integer_feature_adm2_score", "{\"adm_enhn_gain_limit\": 100.0}", "integer_adm2"},
      {"VMAF_integer_feature_adm2_score", "{\"adm_enhn_gain_limit\": 1.2, \"adm_csf_mode\": 0}",
       "integer_adm2_egl_1.2"},
      {"integer_adm_scale1", "{\"adm_ref_display_height\": 1080, \"debug\": true}",
       "integer_adm_scale1"},
      {"VMAF_integer_feature_vif_scale3_score", "{\"vif_enhn_gain_limit\": \"1.0\"}",
       "integer_vif_scale3_egl_1"},
      {"VMAF_integer_feature_vif_scale0_score", "{\"vif_skip_scale0\": false}",
       "integer_vif_scale0"},
      {"VMAF_integer_feature_motion2_score", "{\"motion_force_zero\": true}",
       "integer_motion2_force_0"},
      {"VMAF_integer_feature_motion2_score", "{\"unknown_option\": 3}", "integer_motion2"},
      {"VMAF_integer_feature_motion2_score",
       "{\"motion_max_val\": 40, \"motion_fps_weight\": 1.3, \"motion_moving_average\": true}",
       "integer_motion2_mfw_1.3_mmxv_40_mma"},
  };
  for (const Case& c : cases) {
    VmafModel model;
    std::string error;
    // ASSERT, because the next check reads features[0], and a model that was refused has no
    // features.
    ASSERT_TRUE(parseVmafModel(modelWith(c), {}, &model, &error)) << c.options << ": " << error;
    EXPECT_EQ(model.features[0].key, c.key) << c.options;
  }
  VmafModel neg = builtIn("vmaf_v0.6.1neg");
  EXPECT_EQ(neg.features[2].options[0].number, 1.0);

  // Parameters away from their defaults that yuvpsnr's VIF, ADM and motion
  // do not take (libvmaf would name these features integer_adm2_csf_1 and
  // so on): not features yuvpsnr computes.
  const Case refused[] = {
      {"VMAF_integer_feature_adm2_score", "{\"adm_csf_mode\": 1}",
       "feature VMAF_integer_feature_adm2_score with adm_csf_mode 1 is not one yuvpsnr computes"},
      {"integer_adm_scale1", "{\"adm_ref_display_height\": 2160}",
       "feature integer_adm_scale1 with adm_ref_display_height 2160 is not one yuvpsnr computes"},
      {"VMAF_integer_feature_adm2_score", "{\"adm_dlm_weight\": 0.7}",
       "feature VMAF_integer_feature_adm2_score with adm_dlm_weight 0.7 is not one yuvpsnr "
       "computes"},
      {"VMAF_integer_feature_vif_scale0_score", "{\"vif_skip_scale0\": true}",
       "feature VMAF_integer_feature_vif_scale0_score with vif_skip_scale0 true is not one "
       "yuvpsnr computes"},
      {"VMAF_integer_feature_motion2_score", "{\"motion_five_frame_window\": true}",
       "feature VMAF_integer_feature_motion2_score with motion_five_frame_window true is not one "
       "yuvpsnr computes"},
  };
  // In these cases key holds the expected error. The feature is refused while parsing, before any
  // score can be asked for, and the message gives the feature as the file names it, the option and
  // its value.
  for (const Case& c : refused) {
    VmafModel model;
    std::string error;
    EXPECT_FALSE(parseVmafModel(modelWith(c), {}, &model, &error)) << c.options;
    EXPECT_EQ(error, c.key) << c.options;
  }
}

// A damaged model: each edit of vmaf_v0.6.1.json's model_dict below is
// refused with the message shown (param_dict, libvmaf's training record, is
// not read).
TEST(VmafModel, DamagedModelsAreRefused) {
  const std::string good = builtInVmafModelText("vmaf_v0.6.1");
  // Replaces the first match at or after "model_dict". Starting the search there matters: the same
  // text may also occur earlier in the file, in a part that is not read, and an edit there would
  // damage nothing.
  auto edit = [&good](const std::string& from, const std::string& to) {
    size_t at = good.find(from, good.find("\"model_dict\""));
    // An edit whose text is no longer in the file is reported here, so a changed data file cannot
    // quietly turn a case into a test of the undamaged model. The check below keeps replace from
    // throwing on a position that was not found.
    EXPECT_NE(at, std::string::npos) << from;
    std::string text = good;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    const char* error;
  };
  // Each case makes one edit, so its message can be tied to a single rule. Some come in pairs that
  // test both sides: with 211 vectors in the file, total_sv 212 is one too many and 210 one too
  // few. Indices have to lie between 1 and 6 and rise along the line, and messages count support
  // vectors from 1. Taking out one intercept leaves 6 where 7 are needed.
  const Case cases[] = {
      {good.substr(0, good.size() / 2), "not valid JSON"},
      {"[1, 2]", "not a JSON object"},
      {edit("\"model_dict\"", "\"model_dictionary\""), "no model_dict"},
      {edit("\"feature_names\"", "\"feature_namez\""), "feature_names is missing or empty"},
      {edit("\"VMAF_integer_feature_adm2_score\",", "\"VMAF_feature_adm2_score\","),
       "feature VMAF_feature_adm2_score is not one yuvpsnr computes"},
      {edit("\"VMAF_integer_feature_adm2_score\",", "3,"),
       "feature_names holds something other than a string"},
      {edit("\"LIBSVMNUSVR\"", "\"BOOTSTRAP_LIBSVMNUSVR\""),
       "model_type BOOTSTRAP_LIBSVMNUSVR (a bootstrap collection) is not supported"},
      {edit("\"LIBSVMNUSVR\"", "\"SVR\""), "model_type SVR is unknown"},
      {edit("\"linear_rescale\"", "\"clip\""), "norm_type clip is unknown"},
      {edit("\"norm_type\"", "\"norm\""), "norm_type is missing"},
      {edit("-0.3092981927591963,", ""),
       "slopes and intercepts need 7 entries each (one for the score, one per feature)"},
      {edit("\"slopes\"", "\"slope\""), "linear_rescale needs slopes and intercepts"},
      {edit("0.012020766332648465", "\"x\""), "slopes holds something other than a number"},
      {edit("\"score_clip\": [", "\"score_clip\": [\"a\", "), "score_clip is not [min, max]"},
      {edit("\"out_gte_in\": \"true\"", "\"out_gte_in\": true"),
       "score_transform out_gte_in is not a string"},
      {edit("\"p0\": 1.70674692", "\"p0\": \"1.7\""), "score_transform p0 is not a number"},
      {edit("kernel_type rbf", "kernel_type polynomial"),
       "libsvm model: kernel_type polynomial is not supported (rbf)"},
      {edit("svm_type nu_svr", "svm_type c_svc"),
       "libsvm model: svm_type c_svc is not a regression (nu_svr, epsilon_svr)"},
      {edit("total_sv 211", "total_sv 212"),
       "libsvm model: has 211 support vectors of total_sv 212"},
      {edit("total_sv 211", "total_sv 210"),
       "libsvm model: has more support vectors than total_sv 210"},
      {edit("rho -1.33133", "rho x"), "libsvm model: rho is not a number"},
      {edit("gamma 0.04\\n", ""), "libsvm model: no gamma"},
      {edit("nr_class 2", "nr_class 3"), "libsvm model: nr_class of a regression is 2"},
      {edit("\\nSV\\n", "\\nSVS\\n"), "libsvm model: unknown entry 'SVS'"},
      {edit("-4 1:0.65734273 2:0.34681232", "-4 1:0.65734273 7:0.34681232"),
       "libsvm model: support vector 1 has index 7 beyond the 6 features"},
      {edit("-4 1:0.65734273 2:0.34681232", "-4 2:0.65734273 1:0.34681232"),
       "libsvm model: support vector 1 has its indices out of order"},
      {edit("-4 1:0.65734273", "-4 1=0.65734273"),
       "libsvm model: support vector 1 has '1=0.65734273' where index:value belongs"},
      {edit("\"model\": \"svm_type", "\"modex\": \"svm_type"),
       "model (the libsvm text) is missing"},
  };
  for (const Case& c : cases) {
    VmafModel model;
    std::string error;
    EXPECT_FALSE(parseVmafModel(c.text, {}, &model, &error)) << c.error;
    EXPECT_EQ(error, c.error);
    // A refused model is left without features, even when the error is found late, as in the
    // libsvm text, so a caller cannot take it for a usable one.
    EXPECT_TRUE(model.features.empty());
  }
}

TEST(VmafModel, DamagedOptionsAreRefused) {
  const std::string good = builtInVmafModelText("vmaf_v0.6.1neg");
  // Unlike the edit in the test above, this one searches from the start of the text, so each
  // search string has to meet its intended place first.
  auto edit = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    const char* error;
  };
  // The option must be a number in its valid range: 0.5 is refused, and so is true, although a
  // bool is a kind of value other options take. An extra {} makes seven option objects for six
  // features. The edit that puts 3 in place of an object matches the line breaks and indentation
  // of the data file, so reformatting that file breaks it. The first "{}," is the entry of the
  // motion feature, as the message shows.
  const Case cases[] = {
      {edit("\"adm_enhn_gain_limit\": 1.0", "\"adm_enhn_gain_limit\": 0.5"),
       "option adm_enhn_gain_limit of VMAF_integer_feature_adm2_score has the invalid value "
       "'0.5'"},
      {edit("\"adm_enhn_gain_limit\": 1.0", "\"adm_enhn_gain_limit\": [1]"),
       "option adm_enhn_gain_limit of VMAF_integer_feature_adm2_score is not a number, bool or "
       "string"},
      {edit("\"adm_enhn_gain_limit\": 1.0", "\"adm_enhn_gain_limit\": true"),
       "option adm_enhn_gain_limit of VMAF_integer_feature_adm2_score has the invalid value "
       "'true'"},
      {edit("\"feature_opts_dicts\": [", "\"feature_opts_dicts\": [{}, "),
       "feature_opts_dicts is not a list of one object per feature"},
      {edit("{\n                \"adm_enhn_gain_limit\": 1.0\n            }", "3"),
       "feature_opts_dicts of VMAF_integer_feature_adm2_score is not an object"},
      {edit("{},", "{\"motion_five_frame_window\": true},"),
       "feature VMAF_integer_feature_motion2_score with motion_five_frame_window true is not one "
       "yuvpsnr computes"},
  };
  for (const Case& c : cases) {
    VmafModel model;
    std::string error;
    EXPECT_FALSE(parseVmafModel(c.text, {}, &model, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// A model file: read and parsed as the built-in text; a damaged or missing
// file is an error naming it.
TEST(VmafModel, ModelFiles) {
  const std::string text = builtInVmafModelText("vmaf_v0.6.1neg");
  // The fixture holds the embedded text itself, so any difference between the two models below
  // would come from the reading of the file.
  const std::string path = writeFixture("neg.json", text);
  VmafModel model;
  std::string error;
  ASSERT_TRUE(readVmafModelFile(path, {}, &model, &error)) << error;
  EXPECT_EQ(keysOf(model), keysOf(builtIn("vmaf_v0.6.1neg")));
  EXPECT_EQ(model.svm.vectors, builtIn("vmaf_v0.6.1neg").svm.vectors);

  const std::string damaged = writeFixture("damaged.json", text.substr(0, 1000));
  // The model still holds the features of the successful read above, so this also shows that a
  // failed read clears what was there before. The first 1000 characters break off inside the JSON;
  // the message is the parser's own, with the path in front.
  EXPECT_FALSE(readVmafModelFile(damaged, {}, &model, &error));
  EXPECT_EQ(error, damaged + ": not valid JSON");
  EXPECT_TRUE(model.features.empty());

  const std::string missing = fixtureDir() + "/missing.json";
  EXPECT_FALSE(readVmafModelFile(missing, {}, &model, &error));
  // For a file that cannot be opened, the path is followed by the system's text for the error
  // instead of a message from the parser.
  EXPECT_EQ(error, missing + ": No such file or directory");
}

}  // namespace
