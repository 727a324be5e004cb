/*
 * Tests the expression detector from its geometry helpers up to whole detections. Small ONNX
 * networks are built in memory, put in a registry under id 114 and handed to init; detect or
 * detectFace then stores the network's single score under kAttributeExpression, where Key5 reads
 * it back. The gradient frame encodes position in its samples and IdentityFace makes the
 * straightening the identity, so a probe's score can be worked out by hand. The failure cases
 * check that a face the detector cannot serve keeps the attributes it had.
 */
#include "face/detectors/attribute/ExpressionDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "face/net/OnnxModels.h"
#include "support/LogCapture.h"

namespace LVAI {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSide = ExpressionDetector::kInputSide;
// Tensor names are the detector's numeric ids written in decimal, so a generated graph has to use
// this same text for its tensors to be found.
const std::string kInput = std::to_string(ExpressionDetector::kInputId);
const std::string kOutput = std::to_string(ExpressionDetector::kOutputId);

// What a probe network reports as its single score.
struct Probe {
  // Index of the input plane: 0 red, 1 green, 2 blue, whatever the frame's own layout.
  int channel;
  int x, y;  // the pixel read; x < 0 for the channel's mean
};

// Input 1 x 3 x side x side; output 1 x 1 x 1 x 1: one convolution over the whole input that
// reads the probe's feature.
std::string ProbeModel(const Probe& probe, int side = kSide) {
  lvtest::OnnxGraph g;
  const std::size_t plane = static_cast<std::size_t>(side) * side;
  lvtest::OnnxInitializer w{"w", {1, 3, side, side}, std::vector<float>(3 * plane, 0.0f)};
  // Weights run by channel, then row, then column, so this is the first weight of the probed
  // channel. The other two planes stay zero and add nothing to the score.
  float* weights = &w.values[static_cast<std::size_t>(probe.channel) * plane];
  if (probe.x < 0) {
    for (std::size_t i = 0; i < plane; ++i) weights[i] = 1.0f / static_cast<float>(plane);
  } else {
    // A single weight of 1 copies one input value to the output: for (20, 31) at side 128 the
    // index is 31 * 128 + 20 = 3988.
    weights[static_cast<std::size_t>(probe.y * side + probe.x)] = 1.0f;
  }
  g.initializers = {w, {"b", {1}, {0.0f}}};
  // The kernel is as large as the input, so it fits at one position only and the output is one
  // number, the weighted sum over the canvas.
  g.nodes.push_back({"Conv", {kInput, "w", "b"}, {kOutput}, {{"kernel_shape", {side, side}}}});
  g.inputs.push_back({kInput, {1, 3, side, side}});
  g.outputs.push_back({kOutput, {1, 1, 1, 1}});
  return lvtest::OnnxModelBytes(g);
}

// The given score whatever the input (zero weights over the channel means), under `output`.
std::string ConstantModel(float score, const std::string& output = kOutput) {
  lvtest::OnnxGraph g;
  g.initializers = {{"w", {1, 3, 1, 1}, {0.0f, 0.0f, 0.0f}}, {"b", {1}, {score}}};
  g.nodes.push_back({"GlobalAveragePool", {kInput}, {"m"}, {}});
  g.nodes.push_back({"Conv", {"m", "w", "b"}, {output}, {{"kernel_shape", {1, 1}}}});
  g.inputs.push_back({kInput, {1, 3, kSide, kSide}});
  // A name other than kOutput gives a network that loads but lacks the output the detector asks
  // for.
  g.outputs.push_back({output, {1, 1, 1, 1}});
  return lvtest::OnnxModelBytes(g);
}

// Registers the bytes under 114, the id the detector looks up. In most tests both the bytes and
// the registry are temporaries that end with the init statement, so detection runs after they are
// gone.
ModelRegistry RegistryOf(const std::string& bytes) {
  ModelRegistry registry;
  registry.appendFromBuffer(114, bytes.data(), bytes.size(), true);
  return registry;
}

// A 256 x 256 frame whose red sample is x, green y and blue 30, in an RGB, BGR or RGBA layout.
constexpr unsigned char kBlue = 30;
// With a side of 256 the coordinates 0 to 255 each fit a byte exactly, so a sample read back is
// the position itself, without wrapping.
Image GradientFrame(PixelFormat format) {
  Image image(256, 256, format, 1);
  const int channels = format == RGBA ? 4 : 3;
  const int red = format == BGR ? 2 : 0;
  for (int y = 0; y < 256; ++y) {
    unsigned char* row = image.plane0 + static_cast<std::ptrdiff_t>(y) * image.stride0;
    for (int x = 0; x < 256; ++x) {
      unsigned char* p = row + x * channels;
      p[red] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      // Red and blue sit on either side of green, so 2 - red is the blue index in both orders: 2
      // for RGB and RGBA, 0 for BGR.
      p[2 - red] = kBlue;
      if (channels == 4) p[3] = 255;
    }
  }
  return image;
}

// 142 points whose head box is (25.6, 30.72, 204.8, 194.56) at roll 0, so that the
// straightening is the identity; the mouth rows span (100, 150) to (140, 170), which gives the
// 60 x 60 mouth square at (90, 130).
FaceInternal IdentityFace() {
  // Rows 0 and 1 alone set the bounds, x 25.6 to 230.4 and y 97.28 to 225.28; the other points lie
  // inside them. The head box reaches 66.56 above the points, which is 0.4 * (204.8 + 128) / 2.
  // Its centre is then (128, 128) and its longer side 204.8, so scale and shift both drop out.
  FaceInternal face;
  face.landmarks = PointMatrix::Constant(142, 2, 0.0f);
  face.landmarks.col(0).setConstant(128.0f);
  face.landmarks.col(1).setConstant(160.0f);
  face.landmarks.row(0) << 25.6f, 97.28f;
  face.landmarks.row(1) << 230.4f, 225.28f;
  for (int k = 0; k < ExpressionDetector::kMouthRows; ++k) {
    const int row = ExpressionDetector::kFirstMouthRow + k;
    // k runs through the four corners of the mouth box in turn. The box is 40 x 20 about (120,
    // 160); the square's side is 1.5 * 40 = 60, and its origin (120 - 30, 160 - 30) = (90, 130).
    face.landmarks.row(row) << 100.0f + 40.0f * static_cast<float>(k % 2),
        150.0f + 20.0f * static_cast<float>((k / 2) % 2);
  }
  face.roll = 0.0f;
  return face;
}

// Maps samples 0 to 255 onto about -1 to 1, the factor being 1 / 127.5. The blue sample 30 becomes
// about -0.765.
float Normalised(float sample) { return (sample - 127.5f) * 0.007843138f; }

// A missing entry comes back as NaN, which compares equal to nothing, so an equality or nearness
// check on a score that was not written fails.
float Key5(const FaceInternal& face) {
  const auto found = face.attributes.find(kAttributeExpression);
  return found == face.attributes.end() ? kNaN : found->second;
}

void ExpectTransform(const SimilarityMatrix& t, const std::vector<float>& expected,
                     const std::string& what) {
  // The list holds the 2 x 3 matrix row by row, so k = 4 is t(1, 1). A wrong length leaves the
  // helper here, before the loop could read past the end.
  ASSERT_EQ(expected.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(t(k / 3, k % 3), expected[static_cast<size_t>(k)], 1e-4f) << what << " " << k;
}

TEST(ExpressionDetector, StraighteningPutsTheHeadBoxUprightAtTheCentre) {
  {
    FaceInternal face;
    // The centre (100, 100) goes to (128, 128) and the longer side to 204.8, which is 0.8 of 256.
    // The scale is 204.8 / 100 = 2.048 and the shift 128 - 2.048 * 100 = -76.8.
    face.box = {50.0f, 50.0f, 100.0f, 100.0f};
    face.roll = 0.0f;
    ExpectTransform(ExpressionDetector::straighteningTransform(face),
                    {2.048f, 0.0f, -76.8f, 0.0f, 2.048f, -76.8f}, "box");
  }
  {
    // The box's centre stays at (128, 128) under a roll; the linear part is s times the
    // rotation by -roll.
    FaceInternal face;
    face.box = {10.0f, 40.0f, 80.0f, 160.0f};
    face.roll = 0.3f;
    const SimilarityMatrix t = ExpressionDetector::straighteningTransform(face);
    // The box is 80 x 160 about (50, 120), and its longer side gives 204.8 / 160 = 1.28.
    const float s = 1.28f, c = std::cos(0.3f), n = std::sin(0.3f);
    EXPECT_NEAR(t(0, 0) * 50.0f + t(0, 1) * 120.0f + t(0, 2), 128.0f, 1e-3f);
    EXPECT_NEAR(t(1, 0) * 50.0f + t(1, 1) * 120.0f + t(1, 2), 128.0f, 1e-3f);
    // The shifts are compared with themselves because the two centre checks above already fix
    // them; only the linear part is tested here.
    ExpectTransform(t, {s * c, s * n, t(0, 2), -s * n, s * c, t(1, 2)}, "rolled box");
  }
  {
    // Landmarks replace the box: their bounds (20, 60) to (120, 160) grown upward by 40.
    FaceInternal face;
    // A box of side 1 would give a scale of 204.8, so using it by mistake would show at once.
    face.box = {0.0f, 0.0f, 1.0f, 1.0f};
    face.roll = 0.0f;
    face.landmarks = PointMatrix::Constant(194, 2, 90.0f);
    face.landmarks.row(3) << 20.0f, 60.0f;
    // Row 141 is the last that counts towards the head box, so this point checks the upper end of
    // the row range.
    face.landmarks.row(141) << 120.0f, 160.0f;
    face.landmarks.row(150) << -500.0f, 900.0f;  // a forehead row: not part of the head box
    // The grown box spans x 20 to 120 and y 20 to 160: 100 x 140 about (70, 90), scaled by its
    // longer side.
    const float s = 204.8f / 140.0f;
    ExpectTransform(ExpressionDetector::straighteningTransform(face),
                    {s, 0.0f, 128.0f - s * 70.0f, 0.0f, s, 128.0f - s * 90.0f}, "landmarks");
    ExpectTransform(ExpressionDetector::straighteningTransform(IdentityFace()),
                    {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, "the identity face");
    FaceInternal unrolled = IdentityFace();
    // A NaN roll has to count as 0; passed on to sine and cosine it would turn the whole matrix
    // into NaN.
    unrolled.roll = kNaN;
    ExpectTransform(ExpressionDetector::straighteningTransform(unrolled),
                    {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, "a roll never estimated");
  }
}

TEST(ExpressionDetector, MouthSquareIsTruncatedAndHeldInsideTheImage) {
  struct Case {
    std::string what;
    float cx, cy, w, h;  // the mouth rows' box, by centre and size
    ExpressionDetector::Square square;
  };
  const std::vector<Case> cases = {
      {"20 x 10 about (128, 180)", 128.0f, 180.0f, 20.0f, 10.0f, {113, 165, 30, 30}},
      {"m 20 about (250, 128)", 250.0f, 128.0f, 20.0f, 4.0f, {235, 113, 21, 30}},
      {"origin 113.9 truncated", 128.9f, 180.9f, 10.0f, 20.0f, {113, 165, 30, 30}},
      {"side 30.9 truncated", 128.0f, 128.0f, 20.6f, 3.0f, {112, 112, 30, 30}},
      {"left and top edges", 4.0f, 6.0f, 20.0f, 20.0f, {0, 0, 30, 30}},
      {"bottom edge", 100.0f, 250.0f, 20.0f, 20.0f, {85, 235, 30, 21}},
      {"past the right edge", 300.0f, 100.0f, 20.0f, 20.0f, {256, 85, 0, 30}},
      {"one point", 100.0f, 100.0f, 0.0f, 0.0f, {100, 100, 0, 0}},
      {"a flat mouth still has a square", 100.0f, 100.0f, 20.0f, 0.0f, {85, 85, 30, 30}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PointMatrix points = PointMatrix::Constant(142, 2, 1000.0f);  // other rows do not count
    for (int k = 0; k < ExpressionDetector::kMouthRows; ++k) {
      // u and v are 0 or 1 and pick a corner, so the mouth rows together span exactly w x h about
      // (cx, cy).
      const float u = static_cast<float>(k % 2), v = static_cast<float>((k / 2) % 2);
      points.row(ExpressionDetector::kFirstMouthRow + k)
          << c.cx + (u - 0.5f) * c.w, c.cy + (v - 0.5f) * c.h;
    }
    EXPECT_EQ(ExpressionDetector::mouthSquare(points), c.square) << c.what;
  }
  const ExpressionDetector::Square none{};
  // The mouth takes rows 73 to 94, so 95 rows are the least that will do and 94 is one short.
  EXPECT_EQ(ExpressionDetector::mouthSquare(PointMatrix::Constant(94, 2, 100.0f)), none);
  PointMatrix nan = PointMatrix::Constant(142, 2, 100.0f);
  // Row 80 is a mouth row; one NaN among them is enough to give the zero square.
  nan(80, 0) = kNaN;
  EXPECT_EQ(ExpressionDetector::mouthSquare(nan), none);
  PointMatrix far = PointMatrix::Constant(142, 2, 100.0f);
  // This is finite but far beyond what an int can hold, so the limits have to apply before the
  // conversion. The square's origin lies far to the left and above, its side is huge, and the
  // result is the whole image.
  far(80, 0) = 1e30f;
  EXPECT_EQ(ExpressionDetector::mouthSquare(far), (ExpressionDetector::Square{0, 0, 256, 256}));
}

TEST(ExpressionDetector, StraightenedImageKeepsRgbaAndIsRgbOtherwise) {
  SimilarityMatrix identity;
  // The values fill the 2 x 3 matrix row by row: no rotation, scale 1, no shift.
  identity << 1, 0, 0, 0, 1, 0;
  const Image rgba = ExpressionDetector::straighten(GradientFrame(RGBA), identity);
  ASSERT_FALSE(rgba.empty());
  EXPECT_EQ(rgba.format, RGBA);
  EXPECT_EQ(rgba.width, 256);
  EXPECT_EQ(rgba.height, 256);

  // BGR turns into RGB: the pixel (40, 70) holds red 40, green 70, blue 30.
  const Image rgb = ExpressionDetector::straighten(GradientFrame(BGR), identity);
  ASSERT_FALSE(rgb.empty());
  EXPECT_EQ(rgb.format, RGB);
  const unsigned char* p = rgb.plane0 + 70 * rgb.stride0 + 40 * 3;
  EXPECT_EQ(p[0], 40);
  EXPECT_EQ(p[1], 70);
  EXPECT_EQ(p[2], kBlue);

  Image nv21(64, 48, NV21, 1);
  ASSERT_FALSE(nv21.empty());
  std::memset(nv21.plane0, 120, static_cast<std::size_t>(nv21.stride0) * 48);
  // The interleaved chroma plane has half the rows, 24 for a height of 48. Chroma 128 is neutral,
  // so the red, green and blue checked below come out equal, near the luma of 120.
  std::memset(nv21.plane1, 128, static_cast<std::size_t>(nv21.stride1) * 24);
  const Image fromYuv = ExpressionDetector::straighten(nv21, identity);
  ASSERT_FALSE(fromYuv.empty());
  EXPECT_EQ(fromYuv.format, RGB);
  EXPECT_EQ(fromYuv.width, 256);
  // The point (10, 10) lies inside the 64 x 48 source; most of the 256 x 256 result has no source
  // pixel behind it.
  const unsigned char* q = fromYuv.plane0 + 10 * fromYuv.stride0 + 10 * 3;
  EXPECT_NEAR(q[0], 120, 1);
  EXPECT_NEAR(q[1], 120, 1);
  EXPECT_NEAR(q[2], 120, 1);

  EXPECT_TRUE(ExpressionDetector::straighten(Image(), identity).empty());
}

// Through the identity straightening the 128 x 128 view is the mouth square (90, 130, 60, 60)
// of the frame: its red mean is the square's centre column 119.5, its green mean the centre
// row 159.5 and its blue 30. A pixel of the view lies at the square's point
// (90 + (i + 0.5) * 60 / 128 - 0.5, 130 + (j + 0.5) * 60 / 128 - 0.5). Three-channel views
// are scaled by OpenCV's bilinear resize, within 0.6 of a level of these; four-channel ones by
// libyuv's, whose fixed-point blend weighs 127/128 and places samples slightly apart, within
// 2.5 levels.
TEST(ExpressionDetector, ProbesSeeTheMouthSquareInRgbNormalised) {
  // One view pixel covers 0.46875 frame pixels. For (20, 31) the red sample is 90 + 20.5 * 0.46875
  // - 0.5 = 99.11, which normalises to about -0.223.
  const float step = 60.0f / 128.0f;
  const std::vector<std::pair<Probe, float>> probes = {
      {{0, -1, 0}, 119.5f},
      {{1, -1, 0}, 159.5f},
      {{2, -1, 0}, static_cast<float>(kBlue)},
      {{0, 20, 31}, 90.0f + 20.5f * step - 0.5f},
      {{1, 20, 31}, 130.0f + 31.5f * step - 0.5f},
      {{0, 127, 0}, 90.0f + 127.5f * step - 0.5f},
  };
  ASSERT_FALSE(probes.empty());
  for (const PixelFormat format : {RGB, BGR, RGBA}) {
    // The tolerances are in sample levels and the score is normalised, so they are scaled by the
    // same factor: 0.6 of a level becomes about 0.0047.
    const float tolerance = (format == RGBA ? 2.5f : 0.6f) * 0.007843138f;
    const Image frame = GradientFrame(format);
    for (const auto& probe : probes) {
      // A probe is a network of its own, so each one needs a fresh detector and init.
      ExpressionDetector detector;
      ASSERT_EQ(detector.init(OptionsInternal(), RegistryOf(ProbeModel(probe.first))), 0);
      FaceFeaturesInternal features;
      features.faces.push_back(IdentityFace());
      detector.detect(frame, features, OptionsInternal());
      EXPECT_NEAR(Key5(features.faces[0]), Normalised(probe.second), tolerance)
          << "format " << format << " channel " << probe.first.channel << " at "
          << probe.first.x << ", " << probe.first.y;
    }
  }
}

TEST(ExpressionDetector, ScoreReplacesKeyFiveOnlyAndLandmarksStay) {
  ExpressionDetector detector;
  EXPECT_EQ(detector.name(), "ExpressionDetector");
  ASSERT_EQ(detector.init(OptionsInternal(), RegistryOf(ConstantModel(0.25f))), 0);
  // After init alone there is no worker yet.
  EXPECT_EQ(detector.workerCount(), 0u);
  FaceFeaturesInternal features;
  features.faces.push_back(IdentityFace());
  features.faces.push_back(IdentityFace());
  // The first face holds an old score to be overwritten and an age to be left alone; the second
  // has no entry and must gain one.
  features.faces[0].attributes = {{kAttributeAge, 33.0f}, {kAttributeExpression, 9.0f}};
  // An Eigen matrix copies its values, so this keeps the points as they were before detect, which
  // is handed the faces themselves.
  const PointMatrix landmarks = features.faces[0].landmarks;
  const Image frame = GradientFrame(RGB);
  detector.detect(frame, features, OptionsInternal());
  for (const FaceInternal& face : features.faces) EXPECT_FLOAT_EQ(Key5(face), 0.25f);
  EXPECT_EQ(features.faces[0].attributes.at(kAttributeAge), 33.0f);
  EXPECT_EQ(features.faces[0].attributes.size(), 2u);
  EXPECT_EQ(features.faces[0].landmarks, landmarks);
  EXPECT_TRUE(features.faces[0].attributeVotes.empty()) << "no gate, no vote";
  EXPECT_TRUE(features.faces[0].attributeHistory.empty());
}

TEST(ExpressionDetector, FacesItCannotReadKeepTheirScore) {
  struct Case {
    std::string what;
    void (*change)(FaceInternal&);
  };
  // The first case keeps a usable box, so the head could still be straightened; it is the mouth
  // rows that are missing.
  const std::vector<Case> cases = {
      {"no landmarks", [](FaceInternal& f) { f.landmarks.resize(0, 2); f.box = {50, 50, 100, 100}; }},
      {"94 landmarks", [](FaceInternal& f) { f.landmarks.conservativeResize(94, 2); }},
      {"three columns", [](FaceInternal& f) { f.landmarks = PointMatrix::Constant(142, 3, 100.0f); }},
      {"the mouth in one point",
       [](FaceInternal& f) { f.landmarks.middleRows(73, 22).rowwise() = Eigen::RowVector2f(120, 160); }},
      {"an infinite point", [](FaceInternal& f) { f.landmarks(1, 0) = INFINITY; }},
      {"NaN landmarks", [](FaceInternal& f) { f.landmarks(5, 1) = kNaN; }},
      {"all landmarks in one point", [](FaceInternal& f) { f.landmarks.setConstant(100.0f); }},
  };
  ASSERT_FALSE(cases.empty());
  ExpressionDetector detector;
  ASSERT_EQ(detector.init(OptionsInternal(), RegistryOf(ConstantModel(0.25f))), 0);
  const Image frame = GradientFrame(RGB);
  for (const Case& c : cases) {
    FaceInternal face = IdentityFace();
    c.change(face);
    // Set after the change and unlike the network's 0.25, so a 7 at the end shows that no score
    // was written.
    face.attributes[kAttributeExpression] = 7.0f;
    detector.detectFace(frame, face, OptionsInternal());
    EXPECT_EQ(Key5(face), 7.0f) << c.what;
  }
  FaceInternal face = IdentityFace();
  detector.detectFace(Image(), face, OptionsInternal());
  EXPECT_TRUE(face.attributes.empty()) << "empty frame";
  // A face whose roll was never estimated is read upright.
  FaceInternal upright = IdentityFace();
  upright.roll = kNaN;
  detector.detectFace(frame, upright, OptionsInternal());
  EXPECT_FLOAT_EQ(Key5(upright), 0.25f);
  // A 130-point face has the rows and is read.
  face.landmarks.conservativeResize(130, 2);
  // The resize keeps the first 130 rows, among them the two that set the bounds and all the mouth
  // rows, so the geometry is unchanged. The face had no entry after the empty frame, so the 0.25
  // comes from this call.
  detector.detectFace(frame, face, OptionsInternal());
  EXPECT_FLOAT_EQ(Key5(face), 0.25f);
}

TEST(ExpressionDetector, NetworksThatCannotServeLeaveTheFaceAndSayWhy) {
  const Image frame = GradientFrame(RGB);
  {
    lvtest::LogCapture log;
    ExpressionDetector detector;
    EXPECT_EQ(detector.init(OptionsInternal(), ModelRegistry()), -1);
    EXPECT_TRUE(log.Contains("FUNCTION")) << "the missing-model report";
    EXPECT_TRUE(log.Contains("can't not find model 114"));
    EXPECT_TRUE(log.Contains("create net failed 114"));
    EXPECT_EQ(detector.net(), nullptr);
    // Detection after a failed init has to return without touching the face, as there is no
    // network to run.
    FaceInternal face = IdentityFace();
    detector.detectFace(frame, face, OptionsInternal());
    EXPECT_TRUE(face.attributes.empty()) << "not initialised";
  }
  {
    lvtest::LogCapture log;
    ExpressionDetector detector;
    // init accepts a network of the wrong input size; the mismatch is reported only once a face is
    // detected.
    ASSERT_EQ(detector.init(OptionsInternal(), RegistryOf(ProbeModel({0, -1, 0}, 64))), 0);
    FaceInternal face = IdentityFace();
    detector.detectFace(frame, face, OptionsInternal());
    EXPECT_TRUE(face.attributes.empty()) << "a 64 x 64 network";
    EXPECT_TRUE(log.Contains("input 781141184 size mismatch"));
  }
  {
    lvtest::LogCapture log;
    ExpressionDetector detector;
    // The missing output also passes init and comes to light at detection.
    ASSERT_EQ(detector.init(OptionsInternal(), RegistryOf(ConstantModel(0.5f, "123"))), 0);
    FaceInternal face = IdentityFace();
    detector.detectFace(frame, face, OptionsInternal());
    EXPECT_TRUE(face.attributes.empty()) << "no output of that name";
    EXPECT_TRUE(log.Contains("780929437"));
  }
  {
    lvtest::LogCapture log;
    const std::string junk = "not a network";
    ExpressionDetector detector;
    // The result of init is left unchecked; what the test fixes is that detection afterwards adds
    // no attribute.
    detector.init(OptionsInternal(), RegistryOf(junk));
    FaceInternal face = IdentityFace();
    detector.detectFace(frame, face, OptionsInternal());
    EXPECT_TRUE(face.attributes.empty()) << "a network that does not load";
  }
}

}  // namespace
}  // namespace LVAI
