// The age, gender and age-division classifiers on networks written at test time: the crop,
// colour order and normalisation each one feeds its network, the decoding of what comes back,
// the worker instances, and inputs and networks that cannot serve.
#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AgeDivideDetector.h"
#include "face/detectors/attribute/GenderDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"
#include "core/LandmarkSelection.h"
#include "face/detectors/attribute/AlignedAttributeDetector.h"
#include "face/detectors/attribute/AttributeClassifiersTestSupport.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "support/LogCapture.h"

namespace {

using lvtest::Placement;

// Decides how a test reads the result: age is attribute 0; gender puts the network's first value
// in attribute 4 and its second in 3; the age division puts them in 1 and 2. The age division also
// has no worker path, so tests skip it or treat it apart.
enum class Kind { kAge, kGender, kAgeDivide };

// Where canvas point (u, v) of a face's crop lies in the frame.
using CanvasToFrame = std::function<void(float, float, float&, float&)>;

// A face and the test's own idea of where its crop lies. Both must come from the same placement,
// since canvasToFrame is the expected answer that the detector's transform and samples are held
// against.
struct PlacedFace {
  LVAI::FaceInternal face;
  CanvasToFrame canvasToFrame;
};

// One row of the table that the tests loop over: how to make a classifier, the names, size and
// pixel conversion its test network needs, and how to build a face whose crop is known.
struct Member {
  // Empty for the age division classifier, whose name() is empty too; traces print a class name in
  // its place.
  const char* name;
  std::function<std::unique_ptr<LVAI::Detector>()> make;
  Kind kind;
  int32_t modelId;
  std::string input;
  std::string output;
  int side;
  bool rgb;
  // A network input value is (sample - mean) * scale, so a sample of 127.5 becomes 0 with mean
  // 127.5, and a sample of 255 becomes 1 with mean 0 and scale 1/255.
  float mean;
  float scale;
  // Builds a new face on each call, so a test may spoil or fill its face without touching the next
  // one.
  std::function<PlacedFace()> place;
  // The raw output of instance 0's last run, for the classifiers with instances.
  std::function<const LVAI::Tensor*(LVAI::Detector&)> output0;
};

// The member's frame-to-canvas transform of the face.
bool CropTransform(const LVAI::Detector& d, const LVAI::FaceInternal& face,
                   LVAI::SimilarityMatrix& t) {
  // The class template is keyed by model id, so the three gender classifiers, which share 101, go
  // through one cast. A type that matches none of the casts gives false, which the calling test
  // treats as a failure.
  if (auto* c = dynamic_cast<const LVAI::AttributeClassifier<97>*>(&d)) return c->cropTransform(face, t);
  if (auto* c = dynamic_cast<const LVAI::AttributeClassifier<98>*>(&d)) return c->cropTransform(face, t);
  if (auto* c = dynamic_cast<const LVAI::AttributeClassifier<101>*>(&d)) return c->cropTransform(face, t);
  if (auto* c = dynamic_cast<const LVAI::AgeDivideDetector*>(&d)) return c->cropTransform(face, t);
  return false;
}

// The transform takes each frame point back to the canvas point it came from.
void ExpectTransformInvertsThePlacement(const LVAI::SimilarityMatrix& t,
                                        const CanvasToFrame& canvasToFrame, float side) {
  // Three points that do not lie on one line fix an affine map completely, so agreement at these
  // three means agreement over the whole canvas. They scale with side, which lets the 146 and 256
  // canvases share them.
  const float points[3][2] = {{0.1f * side, 0.2f * side}, {0.8f * side, 0.3f * side},
                              {0.5f * side, 0.95f * side}};
  for (const auto& q : points) {
    float x = 0.0f, y = 0.0f;
    canvasToFrame(q[0], q[1], x, y);
    EXPECT_NEAR(t(0, 0) * x + t(0, 1) * y + t(0, 2), q[0], 5e-3f) << q[0] << ", " << q[1];
    EXPECT_NEAR(t(1, 0) * x + t(1, 1) * y + t(1, 2), q[1], 5e-3f) << q[0] << ", " << q[1];
  }
}

// Chosen so that the whole 146 canvas falls inside the 256 frame. Corner (145, 145) goes to x = 60
// + 0.9 * (143.37 - 21.67) = 169.5 and y = 50 + 0.9 * (21.67 + 143.37) = 198.5.
const Placement kPlace{0.9f, 0.15f, 60.0f, 50.0f};

LVAI::PointMatrix AgeCanvasShape() {
  // The placement test takes this canvas to be the crop itself, so the margins have to equal the
  // ones the classifier fits with; a change there has to be repeated here and in
  // KeyPointCanvasShape.
  return LVAI::fitShapeToCanvas(LVAI::referenceFaceShape(), 146, 146, 0.4f, 0.55f, 0.4f, 0.25f);
}

// A 142-point face in the canvas whose 15 key points are the reference key points fitted with
// the age margins; its other points play no part.
LVAI::PointMatrix KeyPointCanvasShape() {
  LVAI::PointMatrix shape = AgeCanvasShape();
  // The key points are fitted by themselves instead of being picked out of the fitted whole shape,
  // because the fit depends on the extent of the points it is given.
  const LVAI::PointMatrix keys = LVAI::fitShapeToCanvas(
      LVAI::selectLandmarks(LVAI::referenceFaceShape(), LVAI::kLandmarkIndex15), 146, 146, 0.4f,
      0.55f, 0.4f, 0.25f);
  for (std::size_t k = 0; k < LVAI::kLandmarkIndex15.size(); ++k) {
    shape.row(LVAI::kLandmarkIndex15[k]) = keys.row(static_cast<Eigen::Index>(k));
  }
  // Moved off the fitted shape, so that only the key points can give the crop.
  for (Eigen::Index r = 0; r < shape.rows(); ++r) {
    if (std::find(LVAI::kLandmarkIndex15.begin(), LVAI::kLandmarkIndex15.end(), r) ==
        LVAI::kLandmarkIndex15.end()) {
      // Nine canvas pixels are about 8 frame pixels under kPlace, far more than the tests
      // tolerate, so a crop fitted to all 142 points would be noticed.
      shape(r, 0) += 9.0f;
    }
  }
  return shape;
}

PlacedFace Placed(const LVAI::PointMatrix& canvasShape, const Placement& p) {
  PlacedFace placed;
  placed.face.landmarks = p.apply(canvasShape);
  // The shape is already in canvas coordinates, so the placement that makes the landmarks is also
  // the canvas-to-frame map. p is captured by value because the function outlives this call.
  placed.canvasToFrame = [p](float u, float v, float& x, float& y) { p.apply(u, v, x, y); };
  return placed;
}

// 52 forehead points above the face, in canvas coordinates.
LVAI::PointMatrix WithForehead(const LVAI::PointMatrix& face142) {
  LVAI::PointMatrix points(194, 2);
  points.topRows(142) = face142;
  for (int j = 0; j < 52; ++j) {
    // Rows 142 to 193 repeat rows 0 to 51 moved 25 up: row 142 is row 0 with y less 25. They keep
    // the x extent of the face but raise its top, so a crop that took them in would come out
    // different.
    points(142 + j, 0) = face142(j, 0);
    points(142 + j, 1) = face142(j, 1) - 25.0f;
  }
  return points;
}

PlacedFace XLargeFace() {
  const Placement q{0.3f, -0.1f, 12.0f, 30.0f};
  PlacedFace placed;
  // The landmarks are an exact similarity image of the classifier's own 768 template, so the fit
  // has no residual and the crop follows from q alone. At scale 0.3 the template covers about 230
  // frame pixels.
  placed.face.landmarks = q.apply(LVAI::AgeDetectorXLarge().referenceShape());
  // The crop is the 768 canvas by a third, zoomed by 1.15 about (128, 128).
  placed.canvasToFrame = [q](float u, float v, float& x, float& y) {
    // Undoes the zoom first and the division by three second. Crop point (128, 128) stays the
    // centre and maps to template point (384, 384), while crop point (0, 0) maps to 3 * (128 - 128
    // / 1.15) = 50.1 on both axes.
    q.apply(3.0f * ((u - 128.0f) / 1.15f + 128.0f), 3.0f * ((v - 128.0f) / 1.15f + 128.0f), x, y);
  };
  return placed;
}

// A 194-point face rolled by 0.25: the head box of its first 142 points, grown toward the top
// of the head by 0.4 of its mean side, upright in the crop with its longer side 116.8 wide.
PlacedFace V2Face() {
  const Placement p{0.7f, 0.25f, 80.0f, 70.0f};
  PlacedFace placed;
  placed.face.landmarks = p.apply(WithForehead(AgeCanvasShape()));
  const float r = 0.25f;
  // The expected crop is turned by this value and not by a fit to the landmarks. It repeats the
  // angle in p, so that the face stands upright in the crop.
  placed.face.roll = r;
  const auto face = placed.face.landmarks.topRows(142);
  const float x0 = face.col(0).minCoeff(), x1 = face.col(0).maxCoeff();
  const float y0 = face.col(1).minCoeff(), y1 = face.col(1).maxCoeff();
  // For a box 100 wide and 120 high m is 0.4 * 110 = 44. With r = 0.25 the shift toward the top of
  // the head is dx = 10.9 and dy = -42.6, so the box grows to 110.9 by 162.6.
  const float m = 0.4f * ((x1 - x0) + (y1 - y0)) / 2.0f;
  const float dx = m * std::sin(r), dy = -m * std::cos(r);
  const float bx0 = std::min(x0, x0 + dx), bx1 = std::max(x1, x1 + dx);
  const float by0 = std::min(y0, y0 + dy), by1 = std::max(y1, y1 + dy);
  // Canvas pixels per frame pixel. The longer side fills 116.8 of the 146 canvas, which is 0.8 of
  // it; a longer side of 162.6 gives s = 0.718.
  const float s = 116.8f / std::max(bx1 - bx0, by1 - by0);
  const float cx = (bx0 + bx1) / 2.0f, cy = (by0 + by1) / 2.0f;
  placed.canvasToFrame = [=](float u, float v, float& x, float& y) {
    // Canvas centre (73, 73) goes to the centre of the grown box. The offset from it is turned by
    // the roll and divided by s, which runs the crop's scaling backwards.
    x = cx + (std::cos(r) * (u - 73.0f) - std::sin(r) * (v - 73.0f)) / s;
    y = cy + (std::sin(r) * (u - 73.0f) + std::cos(r) * (v - 73.0f)) / s;
  };
  return placed;
}

// The face placed by p from the canvas shape, then centred across the canvas width.
PlacedFace CentredFace(const LVAI::PointMatrix& canvasShape, const Placement& p) {
  PlacedFace placed;
  placed.face.landmarks = p.apply(canvasShape);
  const float x0 = canvasShape.col(0).minCoeff(), x1 = canvasShape.col(0).maxCoeff();
  // Leaves equal room left and right. A shape from x = 20 to 110 is 90 wide, so its left edge
  // belongs at 28 and the shift is 8. The map to the frame takes the shift off again, since the
  // landmarks were placed from the shape before centring.
  const float shift = 0.5f * (146.0f - (x1 - x0)) - x0;
  placed.canvasToFrame = [p, shift](float u, float v, float& x, float& y) {
    p.apply(u - shift, v, x, y);
  };
  return placed;
}

template <int32_t M>
const LVAI::Tensor* InstanceOutput(LVAI::Detector& detector) {
  // The cast is to a reference, so a detector of another model id throws std::bad_cast here
  // instead of giving null. The returned pointer looks into the worker instance: it needs the
  // detector alive, and the next run on instance 0 replaces the values.
  const auto* worker =
      dynamic_cast<LVAI::MultiInstanceClassifier<M>&>(detector).instanceTensors(0);
  return worker != nullptr ? &worker->output : nullptr;
}

const LVAI::NetRunner* NetOf(const LVAI::Detector& detector) {
  if (auto* d = dynamic_cast<const LVAI::ModelClassifierBase<97>*>(&detector)) return d->net();
  if (auto* d = dynamic_cast<const LVAI::ModelClassifierBase<98>*>(&detector)) return d->net();
  // The age division classifier shares this base with the others, whereas CropTransform has to
  // name its class.
  if (auto* d = dynamic_cast<const LVAI::ModelClassifierBase<99>*>(&detector)) return d->net();
  if (auto* d = dynamic_cast<const LVAI::ModelClassifierBase<101>*>(&detector)) return d->net();
  return nullptr;
}

template <typename T>
std::function<std::unique_ptr<LVAI::Detector>()> Make() {
  return [] { return std::unique_ptr<LVAI::Detector>(new T); };
}

const std::vector<Member>& Members() {
  // Tests pick rows by position: 0 is AgeDetector, 2 is GenderDetector and 5 is the age division
  // classifier. A new row belongs at the end, and the expected count of six has to follow.
  static const std::vector<Member> members = {
      {"AgeDetector", Make<LVAI::AgeDetector>(), Kind::kAge, 97, "3070435246", "781174338", 146,
       false, 0.0f, 1.0f / 255.0f, [] { return Placed(AgeCanvasShape(), kPlace); },
       InstanceOutput<97>},
      {"AgeDetectorXLarge", Make<LVAI::AgeDetectorXLarge>(), Kind::kAge, 98, "3071265413",
       "2294125226", 256, false, 0.0f, 1.0f / 255.0f, XLargeFace, InstanceOutput<98>},
      {"GenderDetector", Make<LVAI::GenderDetector>(), Kind::kGender, 101, "3070435246",
       "781095897", 146, true, 127.5f, 1.0f / 128.0f,
       [] { return Placed(KeyPointCanvasShape(), kPlace); }, InstanceOutput<101>},
      {"GenderDetectorV2", Make<LVAI::GenderDetectorV2>(), Kind::kGender, 101, "3071265413",
       "2294125226", 146, false, 0.0f, 1.0f / 255.0f, V2Face, InstanceOutput<101>},
      {"GenderDetectorLite", Make<LVAI::GenderDetectorLite>(), Kind::kGender, 101, "3070435246",
       "3605219564", 146, false, 0.0f, 1.0f / 255.0f,
       [] { return CentredFace(LVAI::GenderDetectorLite::liteShape(), kPlace); },
       InstanceOutput<101>},
      {"", Make<LVAI::AgeDivideDetector>(), Kind::kAgeDivide, 99, "3070435246", "489308406", 146,
       false, 127.5f, 1.0f / 128.0f, [] { return Placed(KeyPointCanvasShape(), kPlace); },
       nullptr},
  };
  return members;
}

std::unique_ptr<LVAI::Detector> Ready(const Member& m, const std::string& model,
                                      const LVAI::OptionsInternal& options = {}) {
  std::unique_ptr<LVAI::Detector> detector = m.make();
  // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value. After a failed init the detector is still handed back, so the test goes on
  // with it.
  EXPECT_EQ(detector->init(options, lvtest::RegistryOf(m.modelId, model)), 0) << m.name;
  return detector;
}

std::string ConstantFor(const Member& m, const std::vector<float>& values) {
  // The output does not depend on the crop, so tests of the decoding know exactly what the
  // classifier receives. How many values are given sets the length of the output.
  return lvtest::ConstantModel(m.input, m.side, m.output, values);
}

// Feature f of the probe (kProbeFeatures) expected from the gradient frame.
float ExpectedFeature(const Member& m, const CanvasToFrame& canvasToFrame, int f) {
  float x = 0.0f, y = 0.0f;
  // The frame's blue and green grow linearly, so a channel's mean over the crop equals its value
  // at the crop's centre: 72.5 for a side of 146 and 127.5 for 256. This holds only while the
  // whole crop lies inside the frame.
  const float centre = static_cast<float>(m.side - 1) / 2.0f;
  if (f < 3) {
    canvasToFrame(centre, centre, x, y);
  } else {
    canvasToFrame(static_cast<float>(lvtest::kProbeX), static_cast<float>(lvtest::kProbeY), x, y);
  }
  const float bgr[3] = {x, y, lvtest::kFrameRed};
  const int c = f % 3;
  // Features 0 to 2 are the channel means and 3 to 5 the single pixel, each in the network's
  // channel order. For an RGB network feature 2 is blue, that is x: under kPlace the canvas centre
  // lies at x = 114.8, so the expected input is (114.8 - 127.5) / 128 = -0.10.
  const float sample = m.rgb ? bgr[2 - c] : bgr[c];
  return (sample - m.mean) * m.scale;
}

void ExpectCropInsideFrame(const Member& m, const CanvasToFrame& canvasToFrame) {
  const float last = static_cast<float>(m.side - 1);
  const float corners[4][2] = {{0, 0}, {last, 0}, {0, last}, {last, last}};
  // The map is a similarity and the frame is convex, so the four corners inside it put the whole
  // crop inside. The limits 1 and 254 leave a pixel of room for bilinear neighbours.
  for (const auto& c : corners) {
    float x = 0.0f, y = 0.0f;
    canvasToFrame(c[0], c[1], x, y);
    // A failure here ends only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(x >= 1.0f && x <= 254.0f && y >= 1.0f && y <= 254.0f)
        << m.name << ": canvas corner (" << c[0] << ", " << c[1] << ") at (" << x << ", " << y
        << ")";
  }
}

TEST(AttributeClassifiers, NamesAndModelIdsOfTheMembers) {
  ASSERT_EQ(Members().size(), 6u);
  for (const Member& m : Members()) {
    EXPECT_EQ(m.make()->name(), m.name);
  }
  EXPECT_EQ(LVAI::AgeDetector().modelId(), 97);
  EXPECT_EQ(LVAI::AgeDetectorXLarge().modelId(), 98);
  EXPECT_EQ(LVAI::GenderDetector().modelId(), 101);
  EXPECT_EQ(LVAI::GenderDetectorV2().modelId(), 101);
  EXPECT_EQ(LVAI::GenderDetectorLite().modelId(), 101);
  EXPECT_EQ(LVAI::AgeDivideDetector().modelId(), 99);
  // Instances come from init, so a detector that was only constructed has none.
  EXPECT_EQ(LVAI::AgeDetector().workerCount(), 0u);
}

// Each member's crop, colour order and normalisation, read back through a network that
// reports its input's channel means and one pixel: on the worker's bound tensors and, for the
// scores the decoding keeps, on the tensors of a single call.
TEST(AttributeClassifiers, ProbesSeeTheCanvasCropColourOrderAndNormalisationOfEachMember) {
  const LVAI::Image frame = lvtest::GradientFrame();
  ASSERT_FALSE(frame.empty());
  ASSERT_FALSE(Members().empty());
  for (const Member& m : Members()) {
    SCOPED_TRACE(m.kind == Kind::kAgeDivide ? "AgeDivideDetector" : m.name);
    const PlacedFace placed = m.place();
    ExpectCropInsideFrame(m, placed.canvasToFrame);
    LVAI::SimilarityMatrix t;
    ASSERT_TRUE(CropTransform(*m.make(), placed.face, t));
    ExpectTransformInvertsThePlacement(t, placed.canvasToFrame, static_cast<float>(m.side));
    // 0.6 of a grey level expressed in network units, for example 0.6 / 255 = 0.0024. That leaves
    // room for samples rounded to whole levels, which are off by up to 0.5.
    const float tolerance = 0.6f * m.scale;
    if (m.kind == Kind::kAgeDivide) {
      // Two scores a run: three probes give the six features.
      for (int first = 0; first < lvtest::kProbeFeatures; first += 2) {
        // The probed features are part of the network, so each pair needs its own detector. With
        // first = 4 the network returns features 4 and 5, which arrive unchanged as attributes 1
        // and 2.
        auto detector =
            Ready(m, lvtest::ProbeModel(m.input, m.side, m.output, {first, first + 1}));
        LVAI::FaceInternal face = placed.face;
        detector->detectFace(frame, face, LVAI::OptionsInternal());
        ASSERT_EQ(face.attributes.count(1), 1u);
        ASSERT_EQ(face.attributes.count(2), 1u);
        EXPECT_NEAR(face.attributes[1], ExpectedFeature(m, placed.canvasToFrame, first), tolerance)
            << "feature " << first;
        EXPECT_NEAR(face.attributes[2], ExpectedFeature(m, placed.canvasToFrame, first + 1),
                    tolerance)
            << "feature " << first + 1;
      }
      continue;
    }
    auto detector = Ready(m, lvtest::ProbeModel(m.input, m.side, m.output));
    ASSERT_EQ(detector->workerCount(), 1u);
    LVAI::FaceInternal onWorker = placed.face;
    detector->detectFaceOnWorker(frame, onWorker, LVAI::OptionsInternal(), 0);
    const LVAI::Tensor* out = m.output0(*detector);
    ASSERT_NE(out, nullptr);
    // Fatal, because the loop below reads out->data up to this count.
    ASSERT_EQ(out->count, lvtest::kProbeFeatures);
    for (int f = 0; f < lvtest::kProbeFeatures; ++f) {
      EXPECT_NEAR(out->data[f], ExpectedFeature(m, placed.canvasToFrame, f), tolerance)
          << "feature " << f;
    }
    // Age is left out: its decoding cuts the value to a whole number from 0 to 80, and the probe's
    // small normalised inputs would not survive that.
    if (m.kind == Kind::kGender) {
      // The single call feeds the same input: its scores are the worker's first two values.
      LVAI::FaceInternal single = placed.face;
      detector->detectFace(frame, single, LVAI::OptionsInternal());
      ASSERT_EQ(single.attributes.count(4), 1u);
      ASSERT_EQ(single.attributes.count(3), 1u);
      EXPECT_NEAR(single.attributes[4], out->data[0], 1e-5f);
      EXPECT_NEAR(single.attributes[3], out->data[1], 1e-5f);
    }
  }
}

// The channel order is the network's, whatever the frame's pixel format.
TEST(AttributeClassifiers, FramesOfOtherFormatsFeedTheSameInput) {
  const Member& m = Members()[2];  // GenderDetector, RGB
  auto detector = Ready(m, lvtest::ProbeModel(m.input, m.side, m.output));
  const PlacedFace placed = m.place();
  // Both formats already have red first, as this network wants it. A swap of red and blue made
  // without looking at the format would therefore show up here.
  const LVAI::PixelFormat formats[] = {LVAI::RGB, LVAI::RGBA};
  for (const LVAI::PixelFormat format : formats) {
    LVAI::FaceInternal face = placed.face;
    detector->detectFaceOnWorker(lvtest::GradientFrame(format), face, LVAI::OptionsInternal(), 0);
    const LVAI::Tensor* out = m.output0(*detector);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->count, lvtest::kProbeFeatures);
    for (int f = 0; f < lvtest::kProbeFeatures; ++f) {
      EXPECT_NEAR(out->data[f], ExpectedFeature(m, placed.canvasToFrame, f), 0.6f * m.scale)
          << "format " << format << " feature " << f;
    }
  }
}

TEST(AttributeClassifiers, AgeIsTruncatedIntoZeroToEightyAndNaNGivesNone) {
  struct Case {
    float output;
    bool stored;
    float age;
  };
  // Truncation goes toward zero, so 31.9 gives 31 and -0.5 gives 0. The 1e30 case requires the
  // limit to be applied before a conversion to an integer, which C++ leaves undefined for a float
  // out of range.
  const Case cases[] = {{85.7f, true, 80.0f},
                        {-3.2f, true, 0.0f},
                        {31.9f, true, 31.0f},
                        {-0.5f, true, 0.0f},
                        {1e30f, true, 80.0f},
                        {std::numeric_limits<float>::quiet_NaN(), false, 0.0f}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::Image frame = lvtest::GradientFrame();
  for (const Member& m : Members()) {
    if (m.kind != Kind::kAge) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + " output " + std::to_string(c.output));
      auto detector = Ready(m, ConstantFor(m, {c.output}));
      // Path 0 is the single call and path 1 the worker call; both have to decode alike.
      for (int path = 0; path < 2; ++path) {
        LVAI::FaceInternal face = m.place().face;
        if (path == 0) {
          detector->detectFace(frame, face, LVAI::OptionsInternal());
        } else {
          detector->detectFaceOnWorker(frame, face, LVAI::OptionsInternal(), 0);
        }
        ASSERT_EQ(face.attributes.count(0), c.stored ? 1u : 0u) << "path " << path;
        if (c.stored) {
          EXPECT_EQ(face.attributes[0], c.age) << "path " << path;
          EXPECT_TRUE(face.attributeDone[m.modelId]);
        } else {
          // NaN leaves no entry at all, not even one that says false. Looking up with [] here
          // would insert one and hide the difference.
          EXPECT_TRUE(face.attributeDone.empty());
        }
      }
    }
  }
}

TEST(AttributeClassifiers, GenderScoresAreFemaleThenMaleAndReadBackAsMaleThenFemale) {
  const LVAI::Image frame = lvtest::GradientFrame();
  for (const Member& m : Members()) {
    if (m.kind != Kind::kGender) continue;
    SCOPED_TRACE(m.name);
    auto detector = Ready(m, ConstantFor(m, {0.8f, 0.2f}));
    Lucernova::FaceFeatures features;
    features.setFaceCount(1);
    // A reference into the features object, so that getGender below reads the very face the
    // detector writes.
    LVAI::FaceInternal& face = LVCore::FaceFeaturesImpl::Of(features)->m_pInternal->faces.at(0);
    // Only the landmarks are taken over, so the face from V2Face loses its roll. That does not
    // affect the scores, since the network's output is constant.
    face.landmarks = m.place().face.landmarks;
    detector->detectFace(frame, face, LVAI::OptionsInternal());
    EXPECT_FLOAT_EQ(face.attributes[4], 0.8f);
    EXPECT_FLOAT_EQ(face.attributes[3], 0.2f);
    EXPECT_TRUE(face.attributeDone[101]);
    float male = 0.0f, female = 0.0f;
    // The public call gives male first, while the network gives female first. The unequal scores
    // 0.8 and 0.2 make a mix-up visible.
    ASSERT_EQ(features.getGender(0, male, female), 0);
    EXPECT_FLOAT_EQ(male, 0.2f);
    EXPECT_FLOAT_EQ(female, 0.8f);
  }
}

TEST(AttributeClassifiers, AgeDivisionStoresBothScoresAndSettlesItsModel) {
  const Member& m = Members()[5];
  auto detector = Ready(m, ConstantFor(m, {0.3f, 0.7f}));
  const LVAI::Image frame = lvtest::GradientFrame();
  LVAI::FaceFeaturesInternal list;
  list.faces.assign(2, m.place().face);
  list.faces[0].attributes[1] = 0.9f;  // replaced
  // The first face starts with a stale score and the second with none, yet both must end with the
  // same two entries.
  detector->detect(frame, list, LVAI::OptionsInternal());
  for (const LVAI::FaceInternal& face : list.faces) {
    EXPECT_FLOAT_EQ(face.attributes.at(1), 0.3f);
    EXPECT_FLOAT_EQ(face.attributes.at(2), 0.7f);
    EXPECT_EQ(face.attributes.size(), 2u);
    EXPECT_TRUE(face.attributeDone.at(99));
    EXPECT_TRUE(face.attributeVotes.empty());  // no vote
  }
}

TEST(AttributeClassifiers, AgeDivisionWithoutLandmarksLogsAndWritesNothing) {
  const Member& m = Members()[5];
  auto detector = Ready(m, ConstantFor(m, {0.3f, 0.7f}));
  const LVAI::Image frame = lvtest::GradientFrame();
  // One matrix has no points at all; the other has the right number of rows but three columns.
  // Both count as having no usable landmarks.
  const LVAI::PointMatrix shapes[] = {LVAI::PointMatrix(0, 2), LVAI::PointMatrix::Zero(142, 3)};
  for (const LVAI::PointMatrix& landmarks : shapes) {
    lvtest::LogCapture log;
    LVAI::FaceInternal face;
    face.landmarks = landmarks;
    detector->detectFace(frame, face, LVAI::OptionsInternal());
    EXPECT_TRUE(face.attributes.empty());
    EXPECT_TRUE(face.attributeDone.empty());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "detect failed!");
    EXPECT_EQ(entries[0].tag, "KelAI");
  }
}

// With tracking and voting on, every member hands its result to the vote under its model id.
TEST(AttributeClassifiers, VotesRunUnderTheModelIdOfEachMember) {
  LVAI::OptionsInternal options;
  options.trackingMode = true;
  options.attributeVoting = true;
  options.attributeVoteThreshold = 2;
  options.attributeInterval = 5;
  const LVAI::Image frame = lvtest::GradientFrame();
  for (const Member& m : Members()) {
    if (m.kind == Kind::kAgeDivide) continue;
    SCOPED_TRACE(m.name);
    // The same two values serve both kinds: age uses only 31.9, which becomes 31, and gender takes
    // the pair as it is.
    auto detector = Ready(m, ConstantFor(m, {31.9f, 0.1f}), options);
    LVAI::FaceInternal face = m.place().face;
    // Age needs three agreeing ages for two agreements each; gender two pairs.
    const int settleAt = m.kind == Kind::kAge ? 3 : 2;
    for (int run = 1; run <= settleAt; ++run) {
      // Moves the track on by attributeInterval each time, to frames 0, 5 and 10, so that each run
      // is one that adds to the vote.
      face.trackFrameCount = (run - 1) * 5;
      // Runs alternate between the two paths on one face, so the vote has to build up in the face
      // and not in a worker instance.
      if (run % 2 == 0) {
        detector->detectFaceOnWorker(frame, face, options, 0);
      } else {
        detector->detectFace(frame, face, options);
      }
      EXPECT_EQ(face.attributeVotes[m.modelId], run);
      EXPECT_EQ(face.attributeDone[m.modelId], run == settleAt) << "run " << run;
    }
    if (m.kind == Kind::kAge) {
      EXPECT_EQ(face.attributes[0], 31.0f);
    } else {
      EXPECT_FLOAT_EQ(face.attributes[4], 31.9f);
      EXPECT_FLOAT_EQ(face.attributes[3], 0.1f);
    }
    EXPECT_EQ(face.attributeVotes.size(), 1u);
  }
}

TEST(AttributeClassifiers, InstanceModeAndCountGiveTheInstances) {
  struct Case {
    int mode;
    int count;
    std::size_t instances;
  };
  // Modes 0 and 1 give one instance whatever the count says. Modes 2 and 3 follow the count, and a
  // count of zero or less gives none.
  const Case cases[] = {{1, 4, 1}, {0, 3, 1}, {2, 4, 4}, {3, 2, 2}, {2, 0, 0}, {2, -1, 0}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Member& m : Members()) {
    if (m.kind == Kind::kAgeDivide) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + " mode " + std::to_string(c.mode) + " count " +
                   std::to_string(c.count));
      LVAI::OptionsInternal options;
      options.instanceMode = c.mode;
      options.workerCount = c.count;
      auto detector = Ready(m, ConstantFor(m, {1.0f, 2.0f}), options);
      EXPECT_EQ(detector->workerCount(), c.instances);
      const LVAI::NetRunner* net = NetOf(*detector);
      ASSERT_NE(net, nullptr);
      // The first session is made before the instances are counted.
      EXPECT_EQ(net->sessionCount(-1), std::max<std::size_t>(c.instances, 1));
    }
  }
  // The single instance of the division classifier is no worker instance.
  LVAI::OptionsInternal options;
  options.instanceMode = 2;
  options.workerCount = 4;
  EXPECT_EQ(Ready(Members()[5], ConstantFor(Members()[5], {0.f, 1.f}), options)->workerCount(),
            0u);
}

TEST(AttributeClassifiers, InitAgainKeepsTheSessionsAndRebindsTheInstances) {
  const Member& m = Members()[0];
  LVAI::AgeDetector detector;
  const LVAI::ModelRegistry registry = lvtest::RegistryOf(97, ConstantFor(m, {40.0f}));
  LVAI::OptionsInternal options;
  options.instanceMode = 2;
  const int counts[] = {2, 4, 1};
  // Sessions are added but not taken away: the third init asks for one worker, and the four
  // sessions of the second remain while workerCount drops to 1.
  const std::size_t sessions[] = {2, 4, 4};
  for (int i = 0; i < 3; ++i) {
    options.workerCount = counts[i];
    ASSERT_EQ(detector.init(options, registry), 0);
    EXPECT_EQ(detector.net()->sessionCount(-1), sessions[i]);
    EXPECT_EQ(detector.workerCount(), static_cast<std::size_t>(counts[i]));
  }
  LVAI::FaceInternal face = m.place().face;
  detector.detectFaceOnWorker(lvtest::GradientFrame(), face, options, 0);
  EXPECT_EQ(face.attributes[0], 40.0f);
}

// A worker index at or past the instance count runs on the index modulo the count; without
// instances nothing runs.
TEST(AttributeClassifiers, WorkerIndicesPastTheInstancesWrapAround) {
  struct Case {
    int count;
    int worker;
    int instance;  // -1: nothing runs
  };
  // Worker 6 of 4 runs on instance 2. Worker -1 of 3 has to run on 2 as well, which needs a modulo
  // that is never negative: the C++ remainder gives -1, and -1 taken as an unsigned 32-bit number
  // is 4294967295, which leaves 0.
  const Case cases[] = {{1, 3, 0}, {4, 2, 2}, {4, 6, 2}, {4, 7, 3}, {3, -1, 2}, {0, 0, -1},
                        {0, 5, -1}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::Image frame = lvtest::GradientFrame();
  const Member& m = Members()[2];
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " worker " + std::to_string(c.worker));
    LVAI::OptionsInternal options;
    options.instanceMode = 2;
    options.workerCount = c.count;
    LVAI::GenderDetector detector;
    ASSERT_EQ(detector.init(options, lvtest::RegistryOf(101, ConstantFor(m, {0.6f, 0.4f}))), 0);
    LVAI::FaceInternal face = m.place().face;
    detector.detectFaceOnWorker(frame, face, options, c.worker);
    for (int i = 0; i < c.count; ++i) {
      // An instance that has not run has an output count of 0, so the one holding two values is
      // the one that ran. This relies on the detector being new for each case.
      EXPECT_EQ(detector.instanceTensors(static_cast<std::size_t>(i))->output.count,
                i == c.instance ? 2 : 0)
          << "instance " << i;
    }
    EXPECT_EQ(face.attributes.count(4), c.instance >= 0 ? 1u : 0u);
  }
  // Never initialised: no instances, nothing runs.
  LVAI::GenderDetector idle;
  LVAI::FaceInternal face = m.place().face;
  idle.detectFaceOnWorker(frame, face, LVAI::OptionsInternal(), 0);
  idle.detectFace(frame, face, LVAI::OptionsInternal());
  EXPECT_TRUE(face.attributes.empty());
}

// Four workers classify their own faces at once, each on its own instance, and every face
// gets what a run of its own gives.
TEST(AttributeClassifiers, WorkersOnTheirOwnInstancesRunAtOnce) {
  const Member& m = Members()[2];
  LVAI::OptionsInternal options;
  options.instanceMode = 2;
  options.workerCount = 4;
  // A probe network, because its scores depend on the crop; with constant outputs, workers that
  // mixed up their faces would still agree.
  auto detector = Ready(m, lvtest::ProbeModel(m.input, m.side, m.output), options);
  ASSERT_EQ(detector->workerCount(), 4u);
  const LVAI::Image frame = lvtest::GradientFrame();
  std::vector<LVAI::FaceInternal> alone;
  for (int w = 0; w < 4; ++w) {
    const Placement p{0.8f + 0.05f * w, 0.1f * w - 0.15f, 60.0f + 4.0f * w, 55.0f - 3.0f * w};
    alone.push_back(Placed(KeyPointCanvasShape(), p).face);
    detector->detectFace(frame, alone.back(), options);
    ASSERT_EQ(alone.back().attributes.size(), 2u);
  }
  // Sized before the threads start, and each thread appends only to its own element, so no lock is
  // needed. The vector alone is only read while they run.
  std::vector<std::vector<LVAI::FaceInternal>> results(4);
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int run = 0; run < 10; ++run) {
        LVAI::FaceInternal face = alone[static_cast<std::size_t>(w)];
        // Without this the scores copied from the earlier single call would satisfy the comparison
        // even if the worker run wrote nothing.
        face.attributes.clear();
        detector->detectFaceOnWorker(frame, face, options, w);
        results[static_cast<std::size_t>(w)].push_back(face);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w = 0; w < 4; ++w) {
    ASSERT_EQ(results[w].size(), 10u);
    for (const LVAI::FaceInternal& face : results[w]) {
      // Exact equality is meant: the same face and frame have to give the same numbers on each
      // instance and on the single call.
      EXPECT_EQ(face.attributes, alone[w].attributes) << "worker " << w;
    }
  }
  // Shows that the placements lead to different scores, without which the comparisons above would
  // prove little.
  EXPECT_NE(alone[0].attributes, alone[1].attributes);
}

TEST(AttributeClassifiers, MissingModelLogsBothMessagesAndFails) {
  for (const Member& m : Members()) {
    SCOPED_TRACE(m.kind == Kind::kAgeDivide ? "AgeDivideDetector" : m.name);
    auto detector = m.make();
    {
      lvtest::LogCapture log;
      EXPECT_EQ(detector->init(LVAI::OptionsInternal(), LVAI::ModelRegistry()), -1);
      const auto entries = log.Entries();
      ASSERT_EQ(entries.size(), 2u);
      // The fragment is searched for as a whole, so its wording, "can't not" included, has to stay
      // the same as in the logged message.
      const std::string missing = "can't not find model " + std::to_string(m.modelId);
      if (m.kind == Kind::kAgeDivide) {
        // rfind with start position 0 can match only at the front, so this tests for a prefix.
        EXPECT_EQ(entries[0].text.rfind("FUNCTION:", 0), 0u) << entries[0].text;
        EXPECT_NE(entries[0].text.find(missing), std::string::npos) << entries[0].text;
        EXPECT_EQ(entries[1].text.rfind("FUNCTION:", 0), 0u) << entries[1].text;
        EXPECT_NE(entries[1].text.find("create net failed 99"), std::string::npos);
      } else {
        EXPECT_EQ(entries[0].text.rfind("inferOptions:", 0), 0u) << entries[0].text;
        EXPECT_NE(entries[0].text.find(missing), std::string::npos) << entries[0].text;
        EXPECT_EQ(entries[1].text.rfind("inferOptions:", 0), 0u) << entries[1].text;
        EXPECT_NE(entries[1].text.find("null error"), std::string::npos) << entries[1].text;
      }
      for (const auto& e : entries) EXPECT_EQ(e.tag, "KelAI");
    }
    // The model added later is found by the next init.
    EXPECT_EQ(detector->init(LVAI::OptionsInternal(),
                             lvtest::RegistryOf(m.modelId, ConstantFor(m, {0.5f, 0.5f}))),
              0);
  }
}

TEST(AttributeClassifiers, NetworksThatCannotServeLeaveNoInstances) {
  const Member& m = Members()[0];
  const LVAI::Image frame = lvtest::GradientFrame();
  struct Case {
    const char* what;
    std::string bytes;
    const char* logged;
  };
  const Case cases[] = {
      {"unreadable", std::string(64, 'x'), "inferOptions:"},
      {"input of another name", lvtest::ConstantModel("1234", 146, m.output, {30.0f}), nullptr},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lvtest::LogCapture log;
    LVAI::AgeDetector detector;
    // A model that is present but cannot be used does not make init fail, unlike one absent from
    // the registry. It shows only in the instance count, and later calls leave the face without
    // attributes.
    EXPECT_EQ(detector.init(LVAI::OptionsInternal(), lvtest::RegistryOf(97, c.bytes)), 0);
    EXPECT_EQ(detector.workerCount(), 0u);
    if (c.logged != nullptr) {
      bool found = false;
      for (const auto& e : log.Entries()) {
        found = found || (e.text.rfind(c.logged, 0) == 0 && e.text.find(" error") != std::string::npos);
      }
      EXPECT_TRUE(found);
    }
    LVAI::FaceInternal face = m.place().face;
    detector.detectFace(frame, face, LVAI::OptionsInternal());
    detector.detectFaceOnWorker(frame, face, LVAI::OptionsInternal(), 0);
    EXPECT_TRUE(face.attributes.empty());
  }
}

// Faces, frames and networks that cannot give a result leave the face as it was, on both
// paths of every member, and say why where a message is due.
TEST(AttributeClassifiers, BadInputLeavesTheFaceAsItWas) {
  struct Case {
    const char* what;
    bool emptyFrame;
    std::function<void(LVAI::FaceInternal&)> spoil;
    bool shortOutput;
    int inputSide;      // the network's input side; 0: the member's
    const char* logged;  // a fragment of the message, or null
  };
  // Each case spoils one thing and leaves the rest usable. A null logged text means that the test
  // asks nothing of the log, not that the log must be empty.
  const Case cases[] = {
      {"empty frame", true, nullptr, false, 0, nullptr},
      {"a NaN landmark", false,
       [](LVAI::FaceInternal& f) { f.landmarks(5, 1) = std::numeric_limits<float>::quiet_NaN(); },
       false, 0, " error"},
      {"all landmarks NaN", false,
       [](LVAI::FaceInternal& f) { f.landmarks.setConstant(std::numeric_limits<float>::quiet_NaN()); },
       false, 0, " error"},
      {"one output value", false, nullptr, true, 0, nullptr},
      {"network input of another size", false, nullptr, false, 64, "size mismatch"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Member& m : Members()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.kind == Kind::kAgeDivide ? "AgeDivideDetector" : m.name) + ": " +
                   c.what);
      // The network's input side is changed while the classifier still crops to its own, so 64
      // meets 146 or 256.
      const int side = c.inputSide != 0 ? c.inputSide : m.side;
      const std::vector<float> values =
          c.shortOutput ? std::vector<float>{0.5f} : std::vector<float>{40.0f, 0.5f};
      std::unique_ptr<LVAI::Detector> detector = m.make();
      ASSERT_EQ(detector->init(LVAI::OptionsInternal(),
                               lvtest::RegistryOf(m.modelId, lvtest::ConstantModel(
                                                                 m.input, side, m.output, values))),
                0);
      const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : lvtest::GradientFrame();
      for (int path = 0; path < 2; ++path) {
        lvtest::LogCapture log;
        LVAI::FaceInternal face = m.place().face;
        if (c.spoil) c.spoil(face);
        if (path == 0) {
          detector->detectFace(frame, face, LVAI::OptionsInternal());
        } else {
          detector->detectFaceOnWorker(frame, face, LVAI::OptionsInternal(), 0);
        }
        const bool ran = path == 0 || m.kind != Kind::kAgeDivide;
        // The age division classifier has no worker instances, so its worker call is made but
        // nothing about it is checked.
        if (!ran) continue;
        // Age reads one value: a single one is a whole output for it.
        const bool holds = c.shortOutput && m.kind == Kind::kAge;
        EXPECT_EQ(face.attributes.size(), holds ? 1u : 0u) << "path " << path;
        if (c.logged != nullptr) {
          bool found = false;
          for (const auto& e : log.Entries()) found = found || e.text.find(c.logged) != std::string::npos;
          EXPECT_TRUE(found) << "path " << path;
        }
      }
    }
  }
}

TEST(AttributeClassifiers, FacesThatTheShapeCannotPairAreReported) {
  const Member& m = Members()[0];
  auto detector = Ready(m, ConstantFor(m, {40.0f}));
  const int counts[] = {118, 130};
  for (const int n : counts) {
    lvtest::LogCapture log;
    LVAI::FaceInternal face = m.place().face;
    // Copied into a matrix of its own first: topRows is a view into face.landmarks, and assigning
    // it straight back would resize the matrix the view still reads from.
    const LVAI::PointMatrix first = face.landmarks.topRows(n);
    face.landmarks = first;
    detector->detectFace(lvtest::GradientFrame(), face, LVAI::OptionsInternal());
    EXPECT_TRUE(face.attributes.empty());
    bool found = false;
    // The face's own point count comes first and the 142 points of the reference shape second, so
    // 118 points give "(118, 142)".
    const std::string text = "Invalid Shape (" + std::to_string(n) + ", 142)";
    for (const auto& e : log.Entries()) found = found || e.text == text;
    EXPECT_TRUE(found) << text;
  }
}

// Faces of 130 points are fitted to the Lite shape's 130-point version, faces of 142 and 194
// points to the whole shape (its first 142 points).
TEST(AttributeClassifiers, LiteFitsEachLandmarkCountToItsTemplate) {
  struct Case {
    int rows;
  };
  const Case cases[] = {{130}, {142}, {194}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::GenderDetectorLite lite;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    LVAI::PointMatrix canvas = c.rows == 130 ? LVAI::GenderDetectorLite::liteShape130()
                                             : LVAI::GenderDetectorLite::liteShape();
    // The forehead rows reuse the x values of face rows, so the horizontal extent, and with it the
    // shift CentredFace works out, stays that of the 142 points.
    if (c.rows == 194) canvas = WithForehead(canvas);
    const PlacedFace placed = CentredFace(canvas, kPlace);
    LVAI::SimilarityMatrix t;
    ASSERT_TRUE(lite.cropTransform(placed.face, t));
    ExpectTransformInvertsThePlacement(t, placed.canvasToFrame, 146.0f);
  }
}

TEST(AttributeClassifiers, LiteShapeKeepsItsAnchorsAndIsTheReferenceShapeInTheCanvas) {
  const LVAI::PointMatrix& shape = LVAI::GenderDetectorLite::liteShape();
  ASSERT_EQ(shape.rows(), 142);
  ASSERT_EQ(shape.cols(), 2);
  const float anchors[3][2] = {{25.1939f, 33.0331f}, {32.7606f, 24.8601f}, {42.8022f, 23.1218f}};
  for (int r = 0; r < 3; ++r) {
    // Exact comparison: these three rows are fixed values and do not take part in the similarity
    // checked below.
    EXPECT_EQ(shape(r, 0), anchors[r][0]);
    EXPECT_EQ(shape(r, 1), anchors[r][1]);
  }
  // The other rows are one similarity image of the reference shape, inside the canvas.
  const LVAI::PointMatrix reference = LVAI::referenceFaceShape().bottomRows(139);
  const LVAI::PointMatrix rest = shape.bottomRows(139);
  // Row r of both blocks is row r + 3 of its shape. The similarity is estimated from all 139 pairs
  // and then applied to each, so a single row out of place leaves an error above the tolerance.
  const LVAI::SimilarityMatrix s = LVAI::estimateSimilarityTransform(reference, rest);
  for (Eigen::Index r = 0; r < rest.rows(); ++r) {
    EXPECT_NEAR(s(0, 0) * reference(r, 0) + s(0, 1) * reference(r, 1) + s(0, 2), rest(r, 0), 1e-3f);
    EXPECT_NEAR(s(1, 0) * reference(r, 0) + s(1, 1) * reference(r, 1) + s(1, 2), rest(r, 1), 1e-3f);
  }
  EXPECT_TRUE(shape.allFinite());
  // The 130-point version holds the rows the 130 -> 142 conversion places them in.
  const LVAI::PointMatrix& shape130 = LVAI::GenderDetectorLite::liteShape130();
  ASSERT_EQ(shape130.rows(), 130);
  const auto& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  ASSERT_EQ(source.size(), 142u);
  for (int i = 0; i < 142; ++i) {
    // source[i] is the 130-point row that row i of the 142-point layout is taken from. A negative
    // value marks a row with no counterpart, which the shorter shape cannot hold.
    if (source[i] < 0) continue;
    EXPECT_EQ(shape130.row(source[i]), shape.row(i)) << "row " << i;
  }
}

TEST(AttributeClassifiers, XLargeShapeIsTheAlignedTemplateOnThe142PointLayout) {
  const LVAI::AgeDetectorXLarge detector;
  const LVAI::PointMatrix& shape = detector.referenceShape();
  ASSERT_EQ(shape.rows(), 142);
  const LVAI::AlignedAttributeDetector aligned;
  const LVAI::PointMatrix& table = aligned.landmarkTemplate();
  ASSERT_EQ(table.rows(), 130);
  EXPECT_FLOAT_EQ(table(0, 0), 181.08096f);
  EXPECT_FLOAT_EQ(table(1, 1), 340.28043f);
  const auto& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  ASSERT_EQ(source.size(), 142u);
  std::vector<int> filled;
  for (int i = 0; i < 142; ++i) {
    if (source[i] >= 0) {
      EXPECT_EQ(shape.row(i), table.row(source[i])) << "row " << i;
    } else {
      filled.push_back(i);
      EXPECT_TRUE(shape.row(i).allFinite()) << "row " << i;
      // Rows without a source have no table value to compare with, so they are only required to be
      // finite and to lie within a plausible span across the 768 template.
      EXPECT_GT(shape(i, 0), 150.0f);
      EXPECT_LT(shape(i, 0), 620.0f);
    }
  }
  // Twelve rows are filled in, and 142 - 12 = 130 is the number of rows in the table.
  EXPECT_EQ(filled, (std::vector<int>{60, 61, 67, 68, 84, 86, 88, 90, 92, 94, 107, 108}));
}

}  // namespace
