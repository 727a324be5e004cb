/*
 * Runs the landmark refiner on tiny networks whose outputs are linear in the channel means of crop
 * and features, so expected points and visibility can be recomputed by hand. RefineModel
 * serialises such a network, a registry offers it as model 39, and StagedFace builds a face with
 * crop, features and transform. ExpectedMeans and ExpectedPoints then predict from that face what
 * the detector must write. The half-precision and session-failure switches lie outside the
 * detector and are set before init, which fixes backend and slots. Slot fields are read afterwards
 * to see which path or worker ran.
 */
#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/image/ImageOps.h"
#include "face/net/OnnxModels.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using lvtest::MaxDistance;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Shared by the network input, the crops and the scaling in ExpectedPoints. It is even because
// NV21 and NV12 store one chroma pair per 2 x 2 pixels; the wrongly sized crops differ from it by
// 2 for the same reason.
constexpr int kSide = 32;
// The channel count 4 is built into RefineModel: the four weights of 0.0025 and of 0.25 per output
// value add up to 0.01 and 1. Another channel count needs other weights.
const std::vector<int64_t> kFirstShape = {1, 4, 2, 2};
const std::vector<int64_t> kSecondShape = {1, 2, 2, 2};

// What the synthetic network computes from the means of its three inputs: the crop's
// blue, green and red planes (b, g, r) and the two feature tensors (f1, f2).
struct Means {
  // ExpectedMeans fills this by position, so the field order must stay blue, green, red, first
  // feature, second feature.
  float b, g, r, f1, f2;
};

// Point k: x = 0.2 + 0.004 k + 0.1 b + 0.01 f1 - 0.02 f2, y = 0.7 - 0.003 k + 0.05 r +
// 0.01 f1 - 0.02 f2, in units of the input side.
float PointX(int k, const Means& m) {
  // The same coefficients appear as bias and weights in RefineModel, and changing one side alone
  // breaks the point comparisons. For k = 10, b = 0.5 and both features 0 the result is 0.2 + 0.04
  // + 0.05 = 0.29, which is 9.28 pixels of a 32 pixel input.
  return 0.2f + 0.004f * k + 0.1f * m.b + 0.01f * m.f1 - 0.02f * m.f2;
}
// Depends on red where PointX depends on blue, so a crop fed with these two planes swapped moves
// the points and is noticed.
float PointY(int k, const Means& m) {
  return 0.7f - 0.003f * k + 0.05f * m.r + 0.01f * m.f1 - 0.02f * m.f2;
}

// The defaults describe a network the refiner accepts; a test changes one field to get a single
// deviation.
struct ModelShape {
  // Values, not points: x and y alternate, so 260 values are 130 points.
  int pointValues = 260;
  bool visibility = true;
  // Ordered batch, channels, height, width, so the last entry is the one that makes an input
  // wider.
  std::vector<int64_t> image = {1, 3, kSide, kSide};
  bool nanPoints = false;
};

// One output as 1 x 1 convolutions of the three pooled inputs, summed; weights are
// count x channels, row by row.
void AddOutput(lvtest::OnnxGraph& g, const std::string& name, int count,
               const std::vector<float>& bias, const std::vector<float>& wImage,
               const std::vector<float>& wFirst, const std::vector<float>& wSecond) {
  // The caller must already have added the pooled tensors pi, p1 and p2, and the weights must hold
  // count x 3, count x 4 and count x 2 values. Inner tensors carry the output's name as a prefix,
  // so two outputs in one graph do not clash.
  const int64_t n = count;
  g.initializers.push_back({name + "_wi", {n, 3, 1, 1}, wImage});
  g.initializers.push_back({name + "_w1", {n, 4, 1, 1}, wFirst});
  g.initializers.push_back({name + "_w2", {n, 2, 1, 1}, wSecond});
  g.initializers.push_back({name + "_b", {n}, bias});
  // The two feature convolutions get a zero bias, so that the sum contains the real bias once,
  // from the image branch.
  g.initializers.push_back({name + "_z", {n}, std::vector<float>(count, 0.0f)});
  g.nodes.push_back(
      {"Conv", {"pi", name + "_wi", name + "_b"}, {name + "_ci"}, {{"kernel_shape", {1, 1}}}});
  g.nodes.push_back(
      {"Conv", {"p1", name + "_w1", name + "_z"}, {name + "_c1"}, {{"kernel_shape", {1, 1}}}});
  g.nodes.push_back(
      {"Conv", {"p2", name + "_w2", name + "_z"}, {name + "_c2"}, {{"kernel_shape", {1, 1}}}});
  g.nodes.push_back({"Add", {name + "_ci", name + "_c1"}, {name + "_s"}, {}});
  g.nodes.push_back({"Add", {name + "_s", name + "_c2"}, {name}, {}});
  g.outputs.push_back({name, {1, n, 1, 1}});
}

std::string RefineModel(const ModelShape& shape = {}) {
  lvtest::OnnxGraph g;
  const std::string first = std::to_string(LVAI::kRefineFirstFeature);
  const std::string second = std::to_string(LVAI::kRefineSecondFeature);
  const std::string image = std::to_string(LVAI::kRefineImage);
  g.inputs.push_back({first, kFirstShape});
  g.inputs.push_back({second, kSecondShape});
  g.inputs.push_back({image, shape.image});
  g.nodes.push_back({"GlobalAveragePool", {image}, {"pi"}, {}});
  g.nodes.push_back({"GlobalAveragePool", {first}, {"p1"}, {}});
  g.nodes.push_back({"GlobalAveragePool", {second}, {"p2"}, {}});

  // Everything below is sized from this count, so a network with too few points is still a valid
  // graph and is turned down for its output size, not for being malformed.
  const int p = shape.pointValues;
  std::vector<float> bias(p), wi(p * 3, 0.0f), w1(p * 4), w2(p * 2);
  for (int v = 0; v < p; ++v) {
    // Even values are x and odd ones y of point v / 2. Value 7 is therefore the y of point 3, the
    // single value that nanPoints spoils.
    const int k = v / 2;
    const bool x = v % 2 == 0;
    bias[v] = shape.nanPoints && v == 7 ? kNaN : (x ? 0.2f + 0.004f * k : 0.7f - 0.003f * k);
    // Column 0 is the blue plane and column 2 the red one. Value 6 sets wi[18] for blue, value 7
    // sets wi[23] for red.
    wi[v * 3 + (x ? 0 : 2)] = x ? 0.1f : 0.05f;
    // 0.01 times the feature means: the convolution sums the channel means.
    for (int c = 0; c < 4; ++c) w1[v * 4 + c] = 0.0025f;
    // Two channels at -0.01 each give -0.02 times the tensor's mean, as PointX and PointY expect.
    for (int c = 0; c < 2; ++c) w2[v * 2 + c] = -0.01f;
  }
  AddOutput(g, std::to_string(LVAI::kRefinePoints), p, bias, wi, w1, w2);

  // Without the flag the graph has no such output at all, which is different from an output full
  // of zeros.
  if (shape.visibility) {
    // 0..2 the crop's planes, 3 and 4 the features, the rest 1.
    std::vector<float> vb(130, 1.0f), vi(130 * 3, 0.0f), v1(130 * 4, 0.0f), v2(130 * 2, 0.0f);
    // Rows 0 to 2 form an identity over the planes, with the weights at 0, 4 and 8, and their bias
    // is cleared so that the bare mean comes out.
    for (int c = 0; c < 3; ++c) {
      vb[c] = 0.0f;
      vi[c * 3 + c] = 1.0f;
    }
    vb[3] = vb[4] = 0.0f;
    // Four channels at 0.25 average the first feature; below, two channels at 0.5 do so for the
    // second.
    for (int c = 0; c < 4; ++c) v1[3 * 4 + c] = 0.25f;
    for (int c = 0; c < 2; ++c) v2[4 * 2 + c] = 0.5f;
    AddOutput(g, std::to_string(LVAI::kRefineVisibility), 130, vb, vi, v1, v2);
  }
  return lvtest::OnnxModelBytes(g);
}

LVAI::Image NoiseImage(int format, uint32_t seed, int width = kSide, int height = kSide) {
  LVAI::Image image(width, height, format, 1);
  // The standard fixes the output sequence of mt19937, and taking a remainder avoids the
  // distributions, whose results differ between libraries. One seed therefore gives the same bytes
  // on each platform.
  std::mt19937 rng(seed);
  for (int64_t k = 0; k < image.total(); ++k) image.plane0[k] = static_cast<uint8_t>(rng() % 256);
  return image;
}

// Multiples of 1/8, exact in half precision; the channel mean of each tensor is its mean.
LVAI::Tensor Feature(const std::vector<int64_t>& dims, uint32_t seed) {
  LVAI::Tensor t(std::vector<int>(dims.begin(), dims.end()));
  std::mt19937 rng(seed);
  // The remainder is made signed before 8 is subtracted, as an unsigned result would wrap below
  // zero. A remainder of 3 gives -5 / 8 = -0.625, and the values span -1 to 1.
  for (int k = 0; k < t.count; ++k)
    t.data[k] = static_cast<float>(static_cast<int>(rng() % 17) - 8) / 8.0f;
  return t;
}

// Channels of equal size make the overall mean equal to the mean of the channel means, which is
// what pooling and summing yields. An empty tensor would divide zero by zero, so the features must
// be filled.
float Mean(const LVAI::Tensor& t) {
  double sum = 0.0;
  for (int k = 0; k < t.count; ++k) sum += t.data[k];
  return static_cast<float>(sum / t.count);
}

// The crop's plane means in 0..1, from its BGR bytes.
Means ExpectedMeans(const LVAI::FaceInternal& face) {
  // The crop goes through the library's own conversion, so one prediction serves the BGR, RGBA,
  // NV12 and NV21 crops alike.
  LVAI::Image bgr;
  EXPECT_EQ(LVAI::cvtColor(face.cropImage, bgr, LVAI::BGR), 0);
  double sum[3] = {0, 0, 0};
  // Rows are addressed through the stride, because a row may occupy more than 3 x width bytes.
  for (int y = 0; y < bgr.height; ++y)
    for (int x = 0; x < bgr.width; ++x)
      for (int c = 0; c < 3; ++c)
        sum[c] += bgr.plane0[static_cast<int64_t>(y) * bgr.stride0 + 3 * x + c];
  // Includes 255, so a plane of full-valued bytes has the mean 1.
  const double n = 255.0 * bgr.width * bgr.height;
  return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
          static_cast<float>(sum[2] / n), Mean(face.stateTensors[0]), Mean(face.stateTensors[1])};
}

// A face of the first stage: 142 landmarks and visibility that the refiner replaces, its
// crop, features and a rotating, scaling crop-to-frame transform.
LVAI::FaceInternal StagedFace(int format, uint32_t seed) {
  LVAI::FaceInternal face;
  // detect passes over a face whose flags are 0; the pool test clears them on one face to check
  // this.
  face.processFlags() = 1;
  // 142 rows against the refiner's 130, so a result that was never written shows in its size
  // alone.
  face.landmarks = LVAI::PointMatrix::Constant(142, 2, 3.0f + static_cast<float>(seed));
  face.visibility = LVAI::FloatVector::Constant(142, 0.25f);
  face.cropImage = NoiseImage(format, seed);
  // The offsets keep the features from drawing the same random sequence as the crop.
  face.stateTensors[0] = Feature(kFirstShape, seed + 100);
  face.stateTensors[1] = Feature(kSecondShape, seed + 200);
  // Angles run from 0 to 0.4 radians and scales over 2, 2.25 and 2.5. Seed 5 has angle 0 and scale
  // 2.5, so its transform is a pure scaling with the translation (105, 60).
  const float angle = 0.1f * static_cast<float>(seed % 5), scale = 2.0f + 0.25f * (seed % 3);
  face.cropTransform = {scale * std::cos(angle), -scale * std::sin(angle), 100.0f + seed,
                        scale * std::sin(angle), scale * std::cos(angle),  50.0f + 2.0f * seed};
  return face;
}

// Frame points of the network's output for these means through the face's transform.
LVAI::PointMatrix ExpectedPoints(const LVAI::FaceInternal& face, const Means& m) {
  // Two rows of three: t[0], t[1], t[2] make the frame x and t[3], t[4], t[5] the frame y.
  const LVAI::Affine6f& t = face.cropTransform;
  LVAI::PointMatrix p(130, 2);
  for (int k = 0; k < 130; ++k) {
    const float x = PointX(k, m), y = PointY(k, m);
    // The input side scales the linear part alone, since the translation is already in frame
    // pixels. With seed 5 and x = 0.25 this is 32 x 2.5 x 0.25 + 105 = 125.
    p(k, 0) = kSide * (t[0] * x + t[1] * y) + t[2];
    p(k, 1) = kSide * (t[3] * x + t[4] * y) + t[5];
  }
  return p;
}

// Low precision is off here, so a test gets the float path unless it asks for the other one.
LVAI::OptionsInternal Options(bool visibility = true) {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.enableVisibility = visibility;
  return options;
}

// Same size and the same bits, so that sizes that differ fail instead of asserting.
template <typename M>
bool SameBits(const M& a, const M& b) {
  // Comparing bytes lets a NaN equal the same NaN and tells 0 from -0, which a float comparison
  // would not. The size test keeps memcmp away from the data pointer of an empty matrix.
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         (a.size() == 0 ||
          std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(float)) == 0);
}

// Covers the three fields the refiner writes its results to; crop, features and transform are not
// compared.
void ExpectUnchanged(const LVAI::FaceInternal& face, const LVAI::FaceInternal& before) {
  EXPECT_TRUE(SameBits(face.landmarks, before.landmarks));
  EXPECT_TRUE(SameBits(face.alternateLandmarks, before.alternateLandmarks));
  EXPECT_TRUE(SameBits(face.visibility, before.visibility));
}

class InspectedRefiner : public LVAI::LandmarkRefineDetector {
 public:
  // at() throws for an index past the slots, so a missing slot ends the test instead of reading
  // stray memory.
  const LVAI::LandmarkSlot& slot(std::size_t i) const { return *m_vecSlots.at(i); }
};

class LandmarkRefineDetectorTest : public lvtest::StandInTest {};

TEST_F(LandmarkRefineDetectorTest, CropFormatAndBackendChooseTheHalfFloatOrTheFloatPath) {
  struct Case {
    int format;
    bool halfArithmetic;  // sessions of low precision run on the half-precision backend
    bool halfPath;
  };
  // The half path needs both a two-plane YUV crop and the half-precision backend. A BGR crop on
  // that backend still goes through the float staging buffer, although its slot is marked
  // halfFloat.
  const Case cases[] = {
      {LVAI::NV21, true, true},   {LVAI::NV12, true, true}, {LVAI::NV21, false, false},
      {LVAI::NV12, false, false}, {LVAI::BGR, true, false}, {LVAI::RGBA, false, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " half arithmetic " << c.halfArithmetic);
    // Has to precede init, since the slot's backend type is already settled when init returns.
    lv_platform::SetMnnHalfPrecisionArithmetic(c.halfArithmetic);
    LVAI::OptionsInternal options = Options();
    // Requested in each case, so the backend alone decides whether the slot becomes half float.
    options.lowPrecision = true;
    InspectedRefiner detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.concurrency(), 1u);
    ASSERT_EQ(detector.slot(0).backendTypes, std::vector<int32_t>{c.halfArithmetic ? 1 : 0});
    EXPECT_EQ(detector.slot(0).halfFloat, c.halfArithmetic);

    // Two faces in turn on one slot: the second must not see the first one's features.
    for (const uint32_t seed : {3u, 8u}) {
      LVAI::FaceInternal face = StagedFace(c.format, seed);
      const Means m = ExpectedMeans(face);
      detector.detectFace(LVAI::Image(), face, options);
      // The half-float path writes the session input directly, with no float staging.
      EXPECT_EQ(detector.slot(0).imageInput.count, c.halfPath ? 0 : 3 * kSide * kSide);
      // Between 0.5 and 1 half-precision numbers lie 2^-11 apart, so even a single rounding is far
      // coarser than the float tolerance allows.
      const float tolerance = c.halfPath ? 2e-3f : 1e-5f;
      ASSERT_EQ(face.visibility.size(), 130);
      EXPECT_NEAR(face.visibility[0], m.b, tolerance);
      EXPECT_NEAR(face.visibility[1], m.g, tolerance);
      EXPECT_NEAR(face.visibility[2], m.r, tolerance);
      EXPECT_NEAR(face.visibility[3], m.f1, tolerance);
      EXPECT_NEAR(face.visibility[4], m.f2, tolerance);
      // The last value has bias 1 and zero weights, so it is exact on both paths and shows that
      // the output was read to its end.
      EXPECT_FLOAT_EQ(face.visibility[129], 1.0f);
      ASSERT_EQ(face.landmarks.rows(), 130);
      // These are frame pixels: a rounding error of 2^-12 in network units grows by 32 x 2.5 to
      // about 0.02.
      EXPECT_LE(MaxDistance(face.landmarks, ExpectedPoints(face, m)), c.halfPath ? 0.05f : 1e-3f);
    }
  }
}

TEST_F(LandmarkRefineDetectorTest, VisibilitySwitchAndAlternateOutputs) {
  struct Case {
    bool visibility;
    bool alternate;
  };
  const Case cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "visibility " << c.visibility << " alternate " << c.alternate);
    LVAI::OptionsInternal options = Options(c.visibility);
    options.alternateOutputs = c.alternate;
    LVAI::LandmarkRefineDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    LVAI::FaceInternal face = StagedFace(LVAI::BGR, 5);
    const LVAI::FaceInternal before = face;
    // Computed before detection, from the same crop, features and transform the detector is about
    // to read.
    const LVAI::PointMatrix expected = ExpectedPoints(face, ExpectedMeans(face));
    detector.detectFace(LVAI::Image(), face, options);
    // With visibility off the 142 old values are dropped, not kept, because they no longer match
    // 130 points.
    EXPECT_EQ(face.visibility.size(), c.visibility ? 130 : 0);
    // In this mode the refined points go to the alternate field and the first stage's 142
    // landmarks must survive bit for bit.
    if (c.alternate) {
      EXPECT_TRUE(SameBits(face.landmarks, before.landmarks));
      EXPECT_LE(MaxDistance(face.alternateLandmarks, expected), 1e-3f);
    } else {
      // 142 points in, 130 out.
      EXPECT_LE(MaxDistance(face.landmarks, expected), 1e-3f);
      EXPECT_EQ(face.alternateLandmarks.size(), 0);
    }
  }
}

TEST_F(LandmarkRefineDetectorTest, InitKeepsTheCropTemplateAndReadsTheOverrideOfModel39) {
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel()}});
  lv_platform::SetMnnHalfPrecisionArithmetic(true);
  struct Case {
    const char* what;
    std::function<void(LVAI::OptionsInternal&)> configure;
    bool lowPrecision;
  };
  // An override counts under the refiner's own model number: the same values stored under 0 leave
  // the slot in half precision.
  const Case cases[] = {
      {"no override", [](LVAI::OptionsInternal&) {}, true},
      {"model 39 forbids low precision",
       [](LVAI::OptionsInternal& o) {
         o.setModelOverride(39, {false, 4, false});
       },
       false},
      {"an override of another model changes nothing",
       [](LVAI::OptionsInternal& o) {
         o.setModelOverride(0, {false, 4, false});
       },
       true},
      {"low precision off", [](LVAI::OptionsInternal& o) { o.lowPrecision = false; }, false},
  };
  // The margins are written 3.0f / 14 because 3 / 14 would be an integer division giving 0.
  const LVAI::PointMatrix expected = LVAI::fitShapeToCanvas(
      LVAI::referenceFaceShape(), kSide, kSide, 3.0f / 14, 3.0f / 14, 3.0f / 14, 3.0f / 14);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.lowPrecision = true;
    c.configure(options);
    InspectedRefiner detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    EXPECT_EQ(detector.slot(0).halfFloat, c.lowPrecision);
    EXPECT_EQ(detector.inputSize(), kSide);
    ASSERT_EQ(detector.cropTemplate().rows(), 142);
    EXPECT_LE(MaxDistance(detector.cropTemplate(), expected), 1e-5f);
    // Compares addresses: a slot refers to the detector's own template instead of holding a copy,
    // so the template must stay in place as long as the slots are used.
    EXPECT_EQ(detector.slot(0).cropTemplate, &detector.cropTemplate());
    EXPECT_EQ(detector.slot(0).inputSize, kSide);
  }

  // A later init grows the sessions and rebuilds the slots; the template stays.
  InspectedRefiner detector;
  LVAI::OptionsInternal options = Options();
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.slotCount(), 1u);
  options.workerCount = 3;
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.slotCount(), 3u);
  EXPECT_EQ(detector.concurrency(), 3u);
  EXPECT_EQ(detector.workerCount(), 3u);
  // The rebuilt slots must be wired again, each with the template pointer and two output bindings,
  // points and visibility.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(detector.slot(i).cropTemplate, &detector.cropTemplate());
    EXPECT_EQ(detector.slot(i).outputBindings.size(), 2u);
  }
  EXPECT_LE(MaxDistance(detector.cropTemplate(), expected), 1e-5f);
}

TEST_F(LandmarkRefineDetectorTest, MissingModelLogsBothLinesAndFails) {
  const LVAI::ModelRegistry registry = Registry({{38, RefineModel()}});
  lvtest::LogCapture log;
  LVAI::LandmarkRefineDetector detector;
  EXPECT_EQ(detector.init(Options(), registry), -1);
  const std::vector<std::string> texts = log.Texts();
  // Fatal on purpose, since the next checks index both entries.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("can't not find model 39"), std::string::npos);
  EXPECT_NE(texts[1].find("null error"), std::string::npos);
  EXPECT_EQ(detector.concurrency(), 0u);
  LVAI::FaceInternal face = StagedFace(LVAI::BGR, 1);
  const LVAI::FaceInternal before = face;
  // After a failed init both entry points must still be callable and do nothing.
  detector.detectFace(LVAI::Image(), face, Options());
  detector.detectFaceOnWorker(LVAI::Image(), face, Options(), 0);
  ExpectUnchanged(face, before);
}

// Networks that leave the detector without slots: every face stays as it was.
TEST_F(LandmarkRefineDetectorTest, UnusableNetworksLeaveNoSlotsAndTheFacesUnchanged) {
  struct Case {
    const char* what;
    std::string model;
    int failSession;  // the n-th session creation fails
    // A return of 0 does not mean the refiner can run: four of these networks give 0 and yet no
    // slots, so concurrency() is what tells.
    int expectedInit;
  };
  const std::string good = RefineModel();
  ModelShape short258;
  // 129 points, one short of the 130 that are read.
  short258.pointValues = 258;
  ModelShape wide;
  wide.image = {1, 3, kSide, kSide + 2};
  ModelShape gray;
  gray.image = {1, 1, kSide, kSide};
  const Case cases[] = {
      {"a points output under 260 values is refused", RefineModel(short258), 0, -1},
      {"a truncated model", good.substr(0, good.size() / 2), 0, 0},
      {"no session can be made", good, 1, 0},
      {"an image input that is not square", RefineModel(wide), 0, 0},
      {"an image input of one channel", RefineModel(gray), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes effect when init creates its sessions, and 0 means that none fails. The checks in this
    // loop are non-fatal, so the reset at its end is reached even when one of them fails.
    lv_platform::FailMnnSessionCreation(c.failSession);
    const LVAI::ModelRegistry registry = Registry({{39, c.model}});
    lvtest::LogCapture log;
    LVAI::LandmarkRefineDetector detector;
    LVAI::OptionsInternal options = Options();
    options.workerCount = 2;
    EXPECT_EQ(detector.init(options, registry), c.expectedInit);
    EXPECT_TRUE(log.Contains("error"));
    EXPECT_EQ(detector.concurrency(), 0u);
    EXPECT_EQ(detector.slotCount(), 0u);

    LVAI::FaceFeaturesInternal features;
    features.faces = {StagedFace(LVAI::BGR, 1), StagedFace(LVAI::NV21, 2)};
    const LVAI::FaceFeaturesInternal before = features;
    detector.detect(LVAI::Image(), features, options);
    detector.detectFace(LVAI::Image(), features.faces[0], options);
    // Worker indices are reduced modulo the slot count, so a count of 0 has to be caught before
    // that division.
    detector.detectFaceOnWorker(LVAI::Image(), features.faces[1], options, 1);
    for (std::size_t i = 0; i < 2; ++i) ExpectUnchanged(features.faces[i], before.faces[i]);
    lv_platform::FailMnnSessionCreation(0);
  }
}

TEST_F(LandmarkRefineDetectorTest, FacesWithoutUsableInputs) {
  struct Case {
    const char* what;
    std::function<void(LVAI::FaceInternal&)> spoil;
    bool visibilityEmptied;  // else the face is left entirely as it was
  };
  // Declared outside the case because the wrapped tensor points into it while the detector runs.
  std::vector<float> shortStorage(8, 0.5f);
  // Unusable crops or features empty the visibility and keep the landmarks; a transform that is
  // not finite keeps both.
  const Case cases[] = {
      {"no crop", [](LVAI::FaceInternal& f) { f.cropImage = LVAI::Image(); }, true},
      {"a crop wider than the input",
       [](LVAI::FaceInternal& f) { f.cropImage = NoiseImage(LVAI::BGR, 4, kSide + 2, kSide); },
       true},
      {"a crop shorter than the input",
       [](LVAI::FaceInternal& f) { f.cropImage = NoiseImage(LVAI::NV21, 4, kSide, kSide - 2); },
       true},
      {"no first feature", [](LVAI::FaceInternal& f) { f.stateTensors[0] = LVAI::Tensor(); }, true},
      {"no second feature", [](LVAI::FaceInternal& f) { f.stateTensors[1] = LVAI::Tensor(); },
       true},
      {"a first feature of another size",
       [](LVAI::FaceInternal& f) {
         // 24 values where the network takes 16.
         f.stateTensors[0] = Feature({1, 4, 2, 3}, 9);
       },
       true},
      {"a second feature of another size",
       [](LVAI::FaceInternal& f) {
         // 7 values where the network takes 8.
         f.stateTensors[1] = Feature({1, 7}, 9);
       },
       true},
      {"a feature whose count exceeds its storage",
       [&](LVAI::FaceInternal& f) {
         f.stateTensors[0] = LVAI::Tensor::wrap({8}, shortStorage.data());
         // 16 is exactly the count the network expects, so a check of the count alone would pass
         // and 8 floats past the storage would be read.
         f.stateTensors[0].count = 16;
       },
       true},
      {"a crop transform that is not a number",
       [](LVAI::FaceInternal& f) { f.cropTransform[4] = kNaN; }, false},
      {"an infinite crop transform",
       [](LVAI::FaceInternal& f) { f.cropTransform[2] = std::numeric_limits<float>::infinity(); },
       false},
  };
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel()}});
  // The staged crop is NV21, so the second round takes the half-float path and the input checks
  // are exercised on both.
  for (const bool half : {false, true}) {
    lv_platform::SetMnnHalfPrecisionArithmetic(half);
    LVAI::OptionsInternal options = Options();
    options.lowPrecision = half;
    LVAI::LandmarkRefineDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << (half ? " (half)" : ""));
      LVAI::FaceInternal face = StagedFace(LVAI::NV21, 6);
      c.spoil(face);
      // Copied after spoiling, so the comparison is with the face as the detector receives it.
      const LVAI::FaceInternal before = face;
      detector.detectFace(LVAI::Image(), face, options);
      EXPECT_TRUE(SameBits(face.landmarks, before.landmarks));
      if (c.visibilityEmptied)
        EXPECT_EQ(face.visibility.size(), 0);
      else
        EXPECT_TRUE(SameBits(face.visibility, before.visibility));
    }
  }

  // Landmarks that are not numbers before the stage are simply replaced.
  LVAI::OptionsInternal options = Options();
  LVAI::LandmarkRefineDetector detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  LVAI::FaceInternal face = StagedFace(LVAI::BGR, 2);
  // The old landmarks must not enter the result; if they did, NaN would spread into it.
  face.landmarks.setConstant(kNaN);
  detector.detectFace(LVAI::Image(), face, options);
  ASSERT_EQ(face.landmarks.rows(), 130);
  EXPECT_TRUE(face.landmarks.allFinite());
}

TEST_F(LandmarkRefineDetectorTest, BadNetworkOutputs) {
  // Points that are not numbers leave the face as it was.
  ModelShape nan;
  // One bad value out of 260 must reject the whole result, including the visibility, which this
  // network computes properly.
  nan.nanPoints = true;
  {
    const LVAI::ModelRegistry registry = Registry({{39, RefineModel(nan)}});
    LVAI::LandmarkRefineDetector detector;
    ASSERT_EQ(detector.init(Options(), registry), 0);
    LVAI::FaceInternal face = StagedFace(LVAI::BGR, 3);
    const LVAI::FaceInternal before = face;
    detector.detectFace(LVAI::Image(), face, Options());
    ExpectUnchanged(face, before);
  }
  // Visibility asked of a network without that output: points, and no visibility.
  ModelShape blind;
  blind.visibility = false;
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel(blind)}});
  // Capturing begins before init, so the message is found whether init or the detection logs it.
  lvtest::LogCapture log;
  LVAI::LandmarkRefineDetector detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  LVAI::FaceInternal face = StagedFace(LVAI::BGR, 3);
  detector.detectFace(LVAI::Image(), face, Options());
  EXPECT_EQ(face.landmarks.rows(), 130);
  // The 142 values from the first stage must not remain beside 130 new points.
  EXPECT_EQ(face.visibility.size(), 0);
  EXPECT_TRUE(log.Contains("output tensor is null"));
}

TEST_F(LandmarkRefineDetectorTest, WorkerIndicesPastTheSlotsAreTakenModuloTheirCount) {
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel()}});
  struct Case {
    int32_t slots;
    int32_t worker;
    int expectedSlot;  // -1: the face stays as it was
  };
  // 5 on 3 slots is 5 % 3 = 2. Negative indices are refused, since C++ would give -1 % 3 = -1,
  // which is no slot.
  const Case cases[] = {{3, 1, 1}, {3, 5, 2}, {3, 3, 0}, {1, 4, 0}, {3, -1, -1}, {2, -7, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.slots << " slots, worker " << c.worker);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.slots;
    // Built anew for each case, so buffers filled by an earlier case cannot be mistaken for this
    // one's.
    InspectedRefiner detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.concurrency(), static_cast<std::size_t>(c.slots));
    LVAI::FaceInternal face = StagedFace(LVAI::BGR, 4);
    const LVAI::FaceInternal before = face;
    detector.detectFaceOnWorker(LVAI::Image(), face, options, c.worker);
    // A slot's point buffer stays empty until the slot has run, so its count reveals which one the
    // worker index selected.
    for (int32_t s = 0; s < c.slots; ++s)
      EXPECT_EQ(detector.slot(s).points.count, s == c.expectedSlot ? 260 : 0) << s;
    if (c.expectedSlot < 0)
      ExpectUnchanged(face, before);
    else
      EXPECT_EQ(face.landmarks.rows(), 130);
  }
}

TEST_F(LandmarkRefineDetectorTest, SlotsOnAPoolEqualTheSequentialRunBitForBit) {
  const LVAI::ModelRegistry registry = Registry({{39, RefineModel()}});
  LVAI::FaceFeaturesInternal start;
  for (uint32_t k = 0; k < 7; ++k)
    start.faces.push_back(StagedFace(k % 2 ? LVAI::NV21 : LVAI::BGR, 10 + k));
  start.faces[5].processFlags() = 0;  // not for the per-face stages
  // Declared ahead of the detectors that are given its address, so it is destroyed after them.
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "refine"), 4);

  struct Run {
    int32_t workers;
    LVAI::ThreadPool* pool;
  };
  // The first run, one slot and no pool, is the reference for the rest. The last one has more
  // slots than the pool has threads, 7 against 4.
  const Run runs[] = {{1, nullptr}, {3, nullptr}, {3, &pool}, {4, &pool}, {2, &pool}, {7, &pool}};
  std::vector<LVAI::FaceFeaturesInternal> results;
  for (const Run& r : runs) {
    SCOPED_TRACE(::testing::Message() << r.workers << (r.pool ? " on the pool" : ""));
    LVAI::OptionsInternal options = Options();
    options.workerCount = r.workers;
    options.threadPool = r.pool;
    LVAI::LandmarkRefineDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.concurrency(), static_cast<std::size_t>(r.workers));
    LVAI::FaceFeaturesInternal features = start;
    // Repeated passes give the same result because the points derive from crop, features and
    // transform and not from the previous landmarks. They also give the threads more chances to
    // interleave differently.
    for (int pass = 0; pass < 3; ++pass) detector.detect(LVAI::Image(), features, options);
    results.push_back(features);
  }
  const LVAI::FaceVector& first = results[0].faces;
  ASSERT_EQ(first.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {
      ExpectUnchanged(first[i], start.faces[i]);
      continue;
    }
    // Ties the reference to the formula; without this, runs that are all equally wrong would still
    // agree with each other.
    EXPECT_LE(MaxDistance(first[i].landmarks, ExpectedPoints(first[i], ExpectedMeans(first[i]))),
              1e-3f);
  }
  // Exact equality is required, so neither the slot nor the thread that handles a face may
  // influence its numbers.
  for (std::size_t r = 1; r < results.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(results[r].faces.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_TRUE(SameBits(results[r].faces[i].landmarks, first[i].landmarks)) << i;
      EXPECT_TRUE(SameBits(results[r].faces[i].visibility, first[i].visibility)) << i;
    }
  }
  // The faces really differ, so a mixed-up slot would show.
  EXPECT_NE(first[0].visibility[0], first[1].visibility[0]);
  // Faces 0 and 2 are both BGR, so the difference comes from seed and transform and not from the
  // crop format.
  EXPECT_NE(first[0].landmarks(0, 0), first[2].landmarks(0, 0));

  // Without slots (a worker count of 0) nothing is refined.
  LVAI::OptionsInternal options = Options();
  // init still returns 0 here, and detect must cope with a pool that has threads but no slots to
  // run on.
  options.workerCount = 0;
  options.threadPool = &pool;
  LVAI::LandmarkRefineDetector detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.concurrency(), 0u);
  LVAI::FaceFeaturesInternal features = start;
  detector.detect(LVAI::Image(), features, options);
  for (std::size_t i = 0; i < 7; ++i) ExpectUnchanged(features.faces[i], start.faces[i]);
}

}  // namespace
