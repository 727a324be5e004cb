/*
 * Tests the one-stage alignment: it cuts a crop from a face's landmarks or, failing that, its box,
 * runs a network on it and maps the points back into the frame along with a new box, roll,
 * confidence and visibility. Two synthetic networks make the result predictable. The echo network
 * returns the mean face whatever it sees, so a correct crop transform brings a face back onto
 * itself, and the probe network returns the crop's channel means, so it shows which pixels
 * arrived. A detector has to be initialised with a registry before it can refine a face. The later
 * tests cover repeated init, refused networks, unusable faces and parallel runs.
 */
#include "face/detectors/alignment/FaceAlignmentor.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/net/OnnxModels.h"
#include "face/thread/ThreadPool.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSide = 64;

// One output of a synthetic alignment network: count values, each a weighted sum of the
// input's three channel means plus a bias (weights count x 3, zero when empty).
using OutputSpec = lvtest::AlignOutput;
using lvtest::AlignModel;

// The detector's mean face for model `id` at the test side.
LVAI::PointMatrix Reference(int32_t id) {
  // Ids 36 and 37 are fitted with the wider margin, which has to go with their wider crop. An echo
  // face built for the wrong id would not come back onto itself.
  const float m = (id == 36 || id == 37) ? 0.61111116f : 0.21428573f;
  return LVAI::PointsToCrop(LVAI::MeanFace142(), kSide, kSide, m, m, m, m);
}

// Interleaves the rows as x0, y0, x1, y1, ..., so 142 points become the 284 values of the landmark
// output. A scale of 1 / 64 turns crop pixels into units of the side.
std::vector<float> Flatten(const LVAI::PointMatrix& points, float scale) {
  std::vector<float> v;
  for (Eigen::Index r = 0; r < points.rows(); ++r) {
    v.push_back(points(r, 0) * scale);
    v.push_back(points(r, 1) * scale);
  }
  return v;
}

// Echoes the reference shape in units of the side: faces come back where they were.
std::string EchoModel(int32_t id, int visibilityCount = 142) {
  std::vector<float> vis(static_cast<std::size_t>(visibilityCount));
  // A ramp from 0.5 to 0.641 over 142 values: each index has its own value, so a shifted or cut
  // copy is noticed at the ends.
  for (std::size_t k = 0; k < vis.size(); ++k) vis[k] = 0.5f + 0.001f * static_cast<float>(k);
  // The empty weight lists become zeros, so the bias alone decides the output and the frame's
  // content has no influence. Of the two scores, the second, 0.9, is the one expected as
  // confidence.
  return AlignModel(kSide, {{LVAI::kAlignLandmarks, 284, Flatten(Reference(id), 1.0f / kSide), {}},
                            {LVAI::kAlignScores, 2, {0.1f, 0.9f}, {}},
                            {LVAI::kAlignVisibility, visibilityCount, vis, {}}});
}

// Scores and the first three visibility values are the channel means (planes 0, 1, 2);
// landmarks move with the means so that different crops give different points.
std::string ProbeModel() {
  std::vector<float> identity(142 * 3, 0.0f);
  // Sets indices 0, 4 and 8 of the three-per-row weights, one channel for each of the first three
  // values. The remaining rows stay zero.
  for (int c = 0; c < 3; ++c) identity[static_cast<std::size_t>(c) * 3 + c] = 1.0f;
  std::vector<float> scoreWeights = {1, 0, 0, 0, 1, 0};
  std::vector<float> landmarkWeights(284 * 3);
  for (std::size_t k = 0; k < landmarkWeights.size(); ++k)
    landmarkWeights[k] = 0.0005f * static_cast<float>((k * 7) % 11);
  return AlignModel(kSide, {{LVAI::kAlignLandmarks, 284, Flatten(Reference(34), 1.0f / kSide),
                             landmarkWeights},
                            {LVAI::kAlignScores, 2, {}, scoreWeights},
                            {LVAI::kAlignVisibility, 142, {}, identity}});
}

// A similarity of the reference shape placed in a 640 x 480 frame.
LVAI::PointMatrix FaceLandmarks(int32_t id, float scale = 2.5f, float angle = 0.2f,
                                float tx = 260.0f, float ty = 150.0f) {
  // Applies a rotation, one scale and a shift. With the defaults the crop point (32, 32) goes to
  // about (322.5, 244.3): 32 * (2.450 - 0.497) + 260 and 32 * (0.497 + 2.450) + 150.
  const LVAI::PointMatrix r = Reference(id);
  LVAI::PointMatrix out(r.rows(), 2);
  const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  for (Eigen::Index k = 0; k < r.rows(); ++k) {
    out(k, 0) = c * r(k, 0) - s * r(k, 1) + tx;
    out(k, 1) = s * r(k, 0) + c * r(k, 1) + ty;
  }
  return out;
}

LVAI::Image NoiseFrame(int format, uint32_t seed, int width = 640, int height = 480) {
  LVAI::Image image(width, height, format, 1);
  // A fixed seed gives the same bytes in every run, so exact comparisons between detectors see the
  // same frame.
  std::mt19937 rng(seed);
  const int64_t bytes = image.total();
  for (int64_t k = 0; k < bytes; ++k) image.plane0[k] = static_cast<uint8_t>(rng() % 256);
  return image;
}

// Larger than the shared default of 320 x 320, which a box reaching from 200 to 350 would overrun.
LVAI::Image SolidBgr(uint8_t b, uint8_t g, uint8_t r) {
  return lvtest::SolidBgr(b, g, r, 640, 480);
}

LVAI::FaceInternal BoxFace(float x, float y, float w, float h, float roll = 0.0f) {
  return lvtest::BoxFace({x, y, w, h}, roll);
}

// The box is the same for any points and need not enclose them. It matters only when the detector
// cannot use the landmarks, and a successful run replaces it.
LVAI::FaceInternal PointFace(const LVAI::PointMatrix& points) {
  LVAI::FaceInternal face = BoxFace(200, 150, 200, 200);
  face.landmarks = points;
  return face;
}

// Unlike the shared helper, this accepts more than two columns and compares the first two.
// Different row counts give 1e30, so a face that was never refined fails any tolerance here.
float MaxDistance(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != b.rows() || a.cols() < 2 || b.cols() < 2) return 1e30f;
  float worst = 0.0f;
  for (Eigen::Index k = 0; k < a.rows(); ++k)
    worst = std::max(worst, std::hypot(a(k, 0) - b(k, 0), a(k, 1) - b(k, 1)));
  return worst;
}

// The expected transform from crop to frame: the box transform leads from frame to crop, and its
// inverse is what the detector keeps beside the crop.
LVAI::Affine6f BoxCropInverse(const LVAI::Box4f& box, float roll, float margin) {
  return LVAI::InvertAffine(LVAI::BoxToCropAffine(kSide, kSide, box[0], box[1], box[2], box[3],
                                                  roll, margin, margin, margin, margin));
}

void ExpectAffineNear(const LVAI::Affine6f& a, const LVAI::Affine6f& b, float tolerance) {
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << k;
}

LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  return options;
}

// Sees the worker records the base keeps for its derived detectors.
class InspectedAlignmentor : public LVAI::FaceAlignmentor {
 public:
  using FaceAlignmentor::FaceAlignmentor;
  // The reference points into a record the detector owns, so it must not outlive the detector. An
  // index past the records throws.
  const LVAI::AlignmentorWorker& worker(std::size_t i) const { return *m_vecWorkers.at(i); }
};

class FaceAlignmentorTest : public lvtest::StandInTest {};

// Each row names the networks to register, the id the detector is built with, a change to the
// options and a check. The loop at the end does the shared setup, so a row states only what is
// special about it.
TEST_F(FaceAlignmentorTest, ContractCasesOnSyntheticNetworks) {
  struct Case {
    const char* what;
    std::vector<int32_t> models;  // echo models in the registry
    int32_t detectorId;
    std::function<void(LVAI::OptionsInternal&)> configure;
    // Runs the detector on faces of its own and checks the result.
    std::function<void(InspectedAlignmentor&, const LVAI::OptionsInternal&)> check;
  };
  // Noise will do here because the echo networks ignore their input. Rows that look at pixels
  // bring their own frame.
  const LVAI::Image frame = NoiseFrame(LVAI::BGR, 3);
  const auto none = [](LVAI::OptionsInternal&) {};
  const Case cases[] = {
      {"142 points of a similar face echo back onto themselves", {34}, 0, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         const LVAI::PointMatrix points = FaceLandmarks(34);
         LVAI::FaceInternal face = PointFace(points);
         // The fit finds the transform that takes the points to the mean face, the network answers
         // with the mean face, and the inverse carries it back. An output of (0.5, 0.5) is crop
         // point (32, 32) and lands at about (322.5, 244.3).
         d.detectFace(frame, face, o);
         EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f);
         EXPECT_EQ(face.landmarkAccuracyType(), 34);
         EXPECT_FLOAT_EQ(face.confidence, 0.9f);
         const LVAI::Box4f box = LVAI::PointsBoundingBox(points);
         // Box and roll are recomputed from the new points. The face came in with the box 200,
         // 150, 200, 200 and roll 0, so stale values would fail.
         for (int k = 0; k < 4; ++k) EXPECT_NEAR(face.faceBox()[k], box[k], 1e-3f);
         EXPECT_NEAR(face.rollRadian(), LVAI::ComputeRollFromEyes(points), 1e-5f);
       }},
      {"a registry with only 35 and id 0 settles on 35", {35, 10}, 0, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         // Id 10 holds a network of another kind. With detector id 0 the search has to pass it
         // over and report the id it really took.
         EXPECT_EQ(d.modelId(), 35);
         LVAI::FaceInternal face = PointFace(FaceLandmarks(35));
         d.detectFace(frame, face, o);
         EXPECT_EQ(face.landmarkAccuracyType(), 35);
       }},
      {"the probe order prefers 34 over 33", {33, 34, 36}, 12, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal&) { EXPECT_EQ(d.modelId(), 34); }},
      {"194 rows align on the first 142", {34}, 34, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         const LVAI::PointMatrix points = FaceLandmarks(34);
         LVAI::PointMatrix rows(194, 2);
         rows.topRows(142) = points;
         // Row 142 becomes (10254, -127800), far outside the frame. If even one of these rows
         // entered the fit, the crop would be nowhere near the face.
         for (int k = 142; k < 194; ++k) rows.row(k) << 5000.0f + 37.0f * k, -900.0f * k;
         LVAI::FaceInternal face = PointFace(rows);
         d.detectFace(frame, face, o);
         EXPECT_EQ(face.landmarks.rows(), 142);
         EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f);
       }},
      {"17 points align on their 9-point subset", {34}, 34, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         const LVAI::PointMatrix points = FaceLandmarks(34);
         LVAI::PointMatrix seventeen = LVAI::selectLandmarks(points, LVAI::kLandmarkIndex17);
         ASSERT_EQ(seventeen.rows(), 17);
         // Rows outside the subset may hold anything.
         for (const int r : {5, 6, 7, 8, 13, 14, 15, 16}) seventeen.row(r) << -3000.0f, 7000.0f;
         LVAI::FaceInternal face = PointFace(seventeen);
         d.detectFace(frame, face, o);
         EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f);
       }},
      {"118 points align on the first 118 reference rows", {34}, 34, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         const LVAI::PointMatrix points = FaceLandmarks(34);
         // The input has 118 rows and the result 142, so the comparison can pass only if the
         // network's output was written.
         LVAI::FaceInternal face = PointFace(points.topRows(118));
         d.detectFace(frame, face, o);
         EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f);
       }},
      {"5 points and a NaN roll give the unrotated box crop", {34}, 34,
       [](LVAI::OptionsInternal& o) {
         o.keepFaceCrop = true;
         o.cropMargins = {0.25f, 0.25f, 0.25f, 0.25f};
       },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         // Neither five points nor none are enough for a fit, so the crop comes from the box, and
         // the NaN roll counts as 0. The five points all lie at (300, 300), so using them would
         // not give the expected transform.
         for (const int rows : {5, 0}) {
           SCOPED_TRACE(rows);
           LVAI::FaceInternal face = BoxFace(180, 120, 150, 170, kNaN);
           face.landmarks = LVAI::PointMatrix::Constant(rows, 2, 300.0f);
           d.detectFace(frame, face, o);
           ExpectAffineNear(face.keptCropInverse(), BoxCropInverse({180, 120, 150, 170}, 0.0f, 0.25f),
                            1e-4f);
           EXPECT_EQ(face.keptCrop().width, kSide);
           EXPECT_EQ(face.keptCrop().format, LVAI::BGR);
           EXPECT_EQ(face.landmarks.rows(), 142);
         }
       }},
      {"a rolled box is cropped upright", {34}, 34, [](LVAI::OptionsInternal& o) { o.keepFaceCrop = true; },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = BoxFace(180, 120, 150, 170, 0.3f);
         d.detectFace(frame, face, o);
         // The options leave the margins at their default here, and the expected crop is built
         // with 0.214 on each side. The roll enters the transform, so the face stands upright in
         // the crop.
         ExpectAffineNear(face.keptCropInverse(), BoxCropInverse({180, 120, 150, 170}, 0.3f, 0.214f),
                          1e-4f);
       }},
      {"model 36 crops with margins of 0.5 whatever the options say", {36}, 0,
       [](LVAI::OptionsInternal& o) {
         o.keepFaceCrop = true;
         // Four different margins, none equal to 0.5, so one that slipped through on any side
         // would show.
         o.cropMargins = {0.1f, 0.2f, 0.3f, 0.4f};
       },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         EXPECT_EQ(d.modelId(), 36);
         EXPECT_EQ(d.worker(0).cropMargins, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
         LVAI::FaceInternal face = BoxFace(180, 120, 150, 170);
         d.detectFace(frame, face, o);
         ExpectAffineNear(face.keptCropInverse(), BoxCropInverse({180, 120, 150, 170}, 0.0f, 0.5f),
                          1e-4f);
         // The mean face is fitted with the wide margin, exactly in single precision.
         EXPECT_EQ(d.referenceShape(), Reference(36));
       }},
      {"visibility is empty when off", {34}, 34, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = PointFace(FaceLandmarks(34));
         // The face arrives with 142 values from an earlier run. They have to be cleared, or a
         // caller would take them for results of this one.
         face.landmarkVisibility() = LVAI::FloatVector::Constant(142, 1.0f);
         d.detectFace(frame, face, o);
         EXPECT_EQ(face.landmarkVisibility().size(), 0);
       }},
      {"visibility holds one value per output element when on", {34}, 34,
       [](LVAI::OptionsInternal& o) { o.enableVisibility = true; },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = PointFace(FaceLandmarks(34));
         d.detectFace(frame, face, o);
         ASSERT_EQ(face.landmarkVisibility().size(), 142);
         // The first and last value of the ramp, 0.5 and 0.641, show that the output was copied
         // from its start to its end.
         EXPECT_FLOAT_EQ(face.landmarkVisibility()[0], 0.5f);
         EXPECT_FLOAT_EQ(face.landmarkVisibility()[141], 0.5f + 0.141f);
       }},
      {"worker 3 at concurrency 1 runs on instance 0", {34}, 34, none,
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         ASSERT_EQ(d.concurrency(), 1u);
         const LVAI::PointMatrix points = FaceLandmarks(34);
         LVAI::FaceInternal face = PointFace(points.topRows(118));
         // With a single instance the worker index does not matter. The face holds 118 rows
         // beforehand, so a call that did nothing would fail the comparison.
         d.detectFaceOnWorker(frame, face, o, 3);
         EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f);
       }},
      {"coinciding boxes are merged after detect", {34}, 34,
       [](LVAI::OptionsInternal& o) { o.workerCount = 2; },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         ASSERT_EQ(d.concurrency(), 2u);
         LVAI::FaceFeaturesInternal features;
         features.faces.push_back(PointFace(FaceLandmarks(34)));
         // Only 0.2 and 0.1 pixels away from the first face, so after refinement the two boxes
         // almost coincide and one of them goes. The third face lies far off and stays.
         features.faces.push_back(PointFace(FaceLandmarks(34, 2.5f, 0.2f, 260.2f, 150.1f)));
         features.faces.push_back(PointFace(FaceLandmarks(34, 1.0f, 0.0f, 20.0f, 20.0f)));
         d.detect(frame, features, o);
         ASSERT_EQ(features.faces.size(), 2u);
         EXPECT_EQ(features.faces[0].landmarkAccuracyType(), 34);
         EXPECT_EQ(features.faces[1].landmarkAccuracyType(), 34);
       }},
      {"NV21 and RGBA frames align alike and keep their crops", {34}, 34,
       [](LVAI::OptionsInternal& o) { o.keepFaceCrop = true; },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         const LVAI::PointMatrix points = FaceLandmarks(34);
         for (const int format : {LVAI::NV21, LVAI::NV12, LVAI::RGBA}) {
           SCOPED_TRACE(format);
           LVAI::FaceInternal face = PointFace(points);
           d.detectFace(NoiseFrame(format, 8), face, o);
           EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f);
           // The kept crop has the format of the frame, not that of the network's input, so
           // callers must read the format before they touch its bytes.
           EXPECT_EQ(face.keptCrop().format, format);
           EXPECT_EQ(face.keptCrop().width, kSide);
           EXPECT_EQ(face.keptCrop().height, kSide);
           const LVAI::Affine6f inverse = face.keptCropInverse();
           // The kept inverse carries the mean face back onto the face.
           const LVAI::PointMatrix back = LVAI::TransformPoints(Reference(34), inverse);
           EXPECT_LE(MaxDistance(back, points), 1e-3f);
         }
       }},
      {"the crop samples pixel centres", {34}, 34,
       [](LVAI::OptionsInternal& o) { o.keepFaceCrop = true; },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         // At half scale a crop pixel centre falls between four frame pixels of a
         // checkerboard (0 and 200); without the centre shift it would hit one of them.
         LVAI::Image board(640, 480, LVAI::BGR, 1);
         // x counts bytes, so x / 3 is the pixel column and the three channels of a pixel get the
         // same value.
         for (int y = 0; y < board.height; ++y)
           for (int x = 0; x < 3 * board.width; ++x)
             board.plane0[static_cast<int64_t>(y) * board.stride0 + x] =
                 ((x / 3 + y) % 2 == 0) ? 0 : 200;
         // Scale 2 and shift 100 put the centre of crop column i, at i + 0.5, on frame position 2i
         // + 101, halfway between the centres of columns 2i + 100 and 2i + 101. The same holds for
         // the rows, so each sample averages two 0s and two 200s to 100.
         LVAI::FaceInternal face = PointFace(FaceLandmarks(34, 2.0f, 0.0f, 100.0f, 60.0f));
         d.detectFace(board, face, o);
         const LVAI::Image& crop = face.keptCrop();
         ASSERT_EQ(crop.width, kSide);
         int off = 0;
         for (int y = 4; y < kSide - 4; ++y)
           for (int x = 4; x < kSide - 4; ++x)
             off += std::abs(crop.plane0[static_cast<int64_t>(y) * crop.stride0 + 3 * x] - 100) > 2;
         EXPECT_EQ(off, 0);
       }},
      {"faces without bit 0 are left alone", {34}, 34,
       [](LVAI::OptionsInternal& o) { o.workerCount = 2; },
       [&](InspectedAlignmentor& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceFeaturesInternal features;
         features.faces.push_back(PointFace(FaceLandmarks(34, 1.0f, 0.0f, 20.0f, 20.0f)));
         features.faces.push_back(PointFace(FaceLandmarks(34)));
         // BoxFace sets the flags to 1. Clearing them excludes the face from refinement by detect,
         // yet it keeps its place in the list.
         features.faces[1].processFlags() = 0;
         d.detect(frame, features, o);
         ASSERT_EQ(features.faces.size(), 2u);
         EXPECT_EQ(features.faces[0].landmarkAccuracyType(), 34);
         EXPECT_NE(features.faces[1].landmarkAccuracyType(), 34);
       }},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<int32_t, std::string>> models;
    for (const int32_t id : c.models)
      models.emplace_back(id, id == 10 ? lvtest::TwoOutputModel() : EchoModel(id));
    const LVAI::ModelRegistry registry = Registry(models);
    LVAI::OptionsInternal options = Options();
    c.configure(options);
    InspectedAlignmentor detector(c.detectorId);
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.inputSize(), kSide);
    ASSERT_GE(detector.concurrency(), 1u);
    // A failed ASSERT inside a check leaves only that function, so the remaining cases still run.
    // A failed ASSERT in the loop body ends the whole test.
    c.check(detector, options);
  }
}

TEST_F(FaceAlignmentorTest, ALaterInitGrowsTheInstancesAndKeepsTheReferenceShape) {
  const LVAI::ModelRegistry registry = Registry({{34, EchoModel(34)}});
  LVAI::OptionsInternal options = Options();
  LVAI::FaceAlignmentor detector(34);
  EXPECT_EQ(detector.concurrency(), 0u);
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.concurrency(), 1u);
  // Taken as a copy, so the comparison after the second init is with the earlier values and not
  // with the detector's own matrix.
  const LVAI::PointMatrix reference = detector.referenceShape();
  options.workerCount = 3;
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.concurrency(), 3u);
  EXPECT_EQ(detector.workerRecordCount(), 3u);
  EXPECT_EQ(detector.referenceShape(), reference);
  // Every instance runs on its own context.
  const LVAI::PointMatrix points = FaceLandmarks(34);
  for (int32_t w = 0; w < 3; ++w) {
    // Starts with 118 rows, so an instance that does not run is found by the row count.
    LVAI::FaceInternal face = PointFace(points.topRows(118));
    detector.detectFaceOnWorker(NoiseFrame(LVAI::BGR, 1), face, options, w);
    EXPECT_LE(MaxDistance(face.landmarks, points), 1e-3f) << w;
  }
  // Fewer instances later: a worker past them does nothing.
  options.workerCount = 2;
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.concurrency(), 2u);
  LVAI::FaceInternal face = PointFace(points);
  face.landmarkAccuracyType() = -5;
  // Worker 2 is past the two remaining instances, and the call returns without touching the face.
  // This differs from a detector with one instance, where any worker index uses instance 0.
  detector.detectFaceOnWorker(NoiseFrame(LVAI::BGR, 1), face, options, 2);
  EXPECT_EQ(face.landmarkAccuracyType(), -5);
}

TEST_F(FaceAlignmentorTest, MissingModelLogsBothLinesAndFails) {
  const LVAI::ModelRegistry registry = Registry({{10, lvtest::TwoOutputModel()}});
  // Id 0 lets the detector search and 35 asks for one model. Both end in -1 and two log lines, and
  // the first line names the id that was asked for.
  for (const int32_t id : {0, 35}) {
    SCOPED_TRACE(id);
    lvtest::LogCapture log;
    LVAI::FaceAlignmentor detector(id);
    EXPECT_EQ(detector.init(Options(), registry), -1);
    const std::vector<std::string> texts = log.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("can't not find model " + std::to_string(id)), std::string::npos);
    EXPECT_NE(texts[1].find("null error"), std::string::npos);
    EXPECT_EQ(detector.concurrency(), 0u);
  }
}

TEST_F(FaceAlignmentorTest, ProbeSeesBgrPlanesFrom0To255WithoutNormalisation) {
  const LVAI::ModelRegistry registry = Registry({{34, ProbeModel()}});
  // With and without a kept crop the pixels may take different routes to the network, and both
  // have to deliver the same plain values.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    LVAI::OptionsInternal options = Options();
    options.enableVisibility = true;
    options.keepFaceCrop = keep;
    LVAI::FaceAlignmentor detector(34);
    ASSERT_EQ(detector.init(options, registry), 0);
    LVAI::FaceInternal face = BoxFace(200, 150, 150, 150);
    // Three distinct values, so swapped planes would show. The box ends at least 150 pixels from
    // each frame edge, which keeps the crop on the solid colour.
    detector.detectFace(SolidBgr(10, 120, 250), face, options);
    ASSERT_EQ(face.landmarkVisibility().size(), 142);
    EXPECT_NEAR(face.landmarkVisibility()[0], 10.0f, 1e-3f);
    EXPECT_NEAR(face.landmarkVisibility()[1], 120.0f, 1e-3f);
    EXPECT_NEAR(face.landmarkVisibility()[2], 250.0f, 1e-3f);
    // Confidence is the second score, which this network ties to plane 1, hence the green value
    // 120.
    EXPECT_NEAR(face.confidence, 120.0f, 1e-3f);
  }
}

TEST_F(FaceAlignmentorTest, HalfPrecisionPackedInputMatchesTheFloatPathOnNv21) {
  const LVAI::ModelRegistry registry = Registry({{34, ProbeModel()}});
  const LVAI::Image frame = NoiseFrame(LVAI::NV21, 11);
  std::vector<LVAI::FaceInternal> results;
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half);
    lv_platform::SetMnnHalfPrecisionArithmetic(half);
    LVAI::OptionsInternal options = Options();
    options.lowPrecision = true;
    options.enableVisibility = true;
    InspectedAlignmentor detector(34);
    ASSERT_EQ(detector.init(options, registry), 0);
    EXPECT_EQ(detector.worker(0).packedInput, half);
    LVAI::FaceInternal face = BoxFace(200, 150, 150, 150, 0.1f);
    detector.detectFace(frame, face, options);
    ASSERT_EQ(face.landmarkVisibility().size(), 142);
    results.push_back(face);
  }
  for (int c = 0; c < 3; ++c) {
    const float f = results[0].landmarkVisibility()[c];
    // Keeps the relative tolerance below from shrinking to nothing, and shows that the probe saw
    // real pixels.
    EXPECT_GT(f, 1.0f);
    // The tolerance is relative because half precision has coarser steps for larger values. At 128
    // the step is 0.125 and the tolerance 0.128, about one step.
    EXPECT_NEAR(results[1].landmarkVisibility()[c], f, 1e-3f * std::fabs(f)) << c;
  }
  EXPECT_NEAR(results[1].confidence, results[0].confidence, 1e-3f * std::fabs(results[0].confidence));
  EXPECT_LE(MaxDistance(results[0].landmarks, results[1].landmarks), 1e-2f);
}

TEST_F(FaceAlignmentorTest, BadInputLeavesFacesUnchangedOrFallsBackToTheBox) {
  const std::string echo = EchoModel(34);
  const LVAI::Image frame = NoiseFrame(LVAI::BGR, 5);

  // Networks that init refuses: the error line, init 0, no worker instances.
  struct Refused {
    const char* what;
    std::string model;
    bool visibility;
  };
  const Refused refused[] = {
      {"the model cut to 1000 bytes", echo.substr(0, 1000), false},
      {"landmarks of 10 values", AlignModel(kSide, {{LVAI::kAlignLandmarks, 10, {}, {}},
                                                    {LVAI::kAlignScores, 2, {}, {}}}), false},
      {"a single score", AlignModel(kSide, {{LVAI::kAlignLandmarks, 284, {}, {}},
                                            {LVAI::kAlignScores, 1, {}, {}}}), false},
      {"visibility of 10 values with visibility on", EchoModel(34, 10), true},
  };
  ASSERT_GT(std::size(refused), 0u);
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const LVAI::ModelRegistry registry = Registry({{34, r.model}});
    LVAI::OptionsInternal options = Options();
    options.enableVisibility = r.visibility;
    lvtest::LogCapture log;
    LVAI::FaceAlignmentor detector(34);
    // A network that exists but has the wrong shape is not an init failure: the return value is 0
    // and the refusal shows only in the log and in a concurrency of 0. A missing model, in
    // contrast, gives -1.
    EXPECT_EQ(detector.init(options, registry), 0);
    EXPECT_TRUE(log.Contains("error"));
    EXPECT_EQ(detector.concurrency(), 0u);
    LVAI::FaceInternal face = PointFace(FaceLandmarks(34));
    const LVAI::FaceInternal before = face;
    // All three entry points have to cope with a detector without instances. The same face passes
    // through them in turn, so one comparison at the end covers them all.
    detector.detectFace(frame, face, options);
    detector.detectFaceOnWorker(frame, face, options, 0);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    detector.detect(frame, features, options);
    EXPECT_EQ(features.faces[0].landmarks, before.landmarks);
  }
  // A network whose context cannot be made, and one without the input: no instances.
  {
    lvtest::LogCapture log;
    lv_platform::FailMnnSessionCreation(1);
    LVAI::FaceAlignmentor detector(34);
    EXPECT_EQ(detector.init(Options(), Registry({{34, echo}})), 0);
    // Switched off again at once, since the setting is shared and would also hit the detectors
    // created further down.
    lv_platform::FailMnnSessionCreation(0);
    EXPECT_TRUE(log.Contains("error"));
    EXPECT_EQ(detector.concurrency(), 0u);
    EXPECT_EQ(detector.workerRecordCount(), 0u);
  }
  {
    LVAI::FaceAlignmentor detector(34);
    EXPECT_EQ(detector.init(Options(), Registry({{34, lvtest::TwoOutputModel()}})), 0);
    EXPECT_EQ(detector.concurrency(), 0u);
    EXPECT_EQ(detector.workerRecordCount(), 0u);
    // No reference shape is built when the network is refused.
    EXPECT_EQ(detector.referenceShape().size(), 0);
  }
  // Visibility of 10 values is fine while visibility is off.
  {
    LVAI::FaceAlignmentor detector(34);
    EXPECT_EQ(detector.init(Options(), Registry({{34, EchoModel(34, 10)}})), 0);
    EXPECT_EQ(detector.concurrency(), 1u);
  }

  // Faces a working detector cannot refine stay as they were.
  const LVAI::ModelRegistry registry = Registry({{34, echo}});
  struct Unchanged {
    const char* what;
    LVAI::FaceInternal face;
    LVAI::Image image;
    int32_t workerCount;
    // The list holds the same face twice. An empty frame or zero workers leaves both in place even
    // though their boxes coincide, so the merge does not take effect there.
    std::size_t facesAfterDetect;  // a box without area is still dropped by the merge
  };
  LVAI::FaceInternal nanBoxFace = BoxFace(kNaN, 100, 100, 100);
  LVAI::FaceInternal emptyBoxFace = BoxFace(100, 100, 0, 100);
  LVAI::FaceInternal infBoxFace = BoxFace(100, 100, std::numeric_limits<float>::infinity(), 100);
  LVAI::PointMatrix nanPoints = FaceLandmarks(34);
  // One bad coordinate out of 284 makes the whole set unusable. Because the box is NaN as well,
  // this face has nothing left to crop from.
  nanPoints(3, 0) = kNaN;
  LVAI::FaceInternal nanPointsNanBox = BoxFace(kNaN, kNaN, kNaN, kNaN);
  nanPointsNanBox.landmarks = nanPoints;
  const Unchanged unchanged[] = {
      {"an empty frame", PointFace(FaceLandmarks(34)), LVAI::Image(), 1, 2},
      {"a NaN box without landmarks", nanBoxFace, frame, 1, 2},
      {"an empty box without landmarks", emptyBoxFace, frame, 1, 1},
      {"an infinite box without landmarks", infBoxFace, frame, 1, 2},
      {"NaN landmarks and a NaN box", nanPointsNanBox, frame, 1, 1},
      {"workerCount 0", PointFace(FaceLandmarks(34)), frame, 0, 2},
  };
  ASSERT_GT(std::size(unchanged), 0u);
  for (const Unchanged& u : unchanged) {
    SCOPED_TRACE(u.what);
    LVAI::OptionsInternal options = Options();
    options.workerCount = u.workerCount;
    LVAI::FaceAlignmentor detector(34);
    ASSERT_EQ(detector.init(options, registry), 0);
    LVAI::FaceInternal face = u.face;
    // No model has the id -5, so the value survives only if the detector writes no result.
    face.landmarkAccuracyType() = -5;
    detector.detectFace(u.image, face, options);
    detector.detectFaceOnWorker(u.image, face, options, 0);
    LVAI::FaceFeaturesInternal features;
    features.faces = {face, face};
    detector.detect(u.image, features, options);
    ASSERT_EQ(features.faces.size(), u.facesAfterDetect);
    for (const LVAI::FaceInternal& f : features.faces) {
      EXPECT_EQ(f.landmarkAccuracyType(), -5);
      EXPECT_EQ(f.landmarks.rows(), u.face.landmarks.rows());
    }
    EXPECT_EQ(face.landmarkAccuracyType(), -5);
  }

  // NaN landmarks with a usable box: the box crop.
  {
    LVAI::OptionsInternal options = Options();
    options.keepFaceCrop = true;
    LVAI::FaceAlignmentor detector(34);
    ASSERT_EQ(detector.init(options, registry), 0);
    // The roll is NaN too, so this face falls back twice: from the landmarks to the box, and from
    // the roll to 0.
    LVAI::FaceInternal face = BoxFace(180, 120, 150, 170, kNaN);
    face.landmarks = nanPoints;
    detector.detectFace(frame, face, options);
    ExpectAffineNear(face.keptCropInverse(), BoxCropInverse({180, 120, 150, 170}, 0.0f, 0.214f),
                     1e-4f);
    // The bad input point must not leak into the result, which comes entirely from the network and
    // the box crop.
    EXPECT_TRUE(face.landmarks.allFinite());
    EXPECT_EQ(face.landmarkAccuracyType(), 34);
  }
}

TEST_F(FaceAlignmentorTest, FourFacesOnFourWorkersAndAPoolEqualTheSequentialRun) {
  const LVAI::ModelRegistry registry = Registry({{34, ProbeModel()}});
  const LVAI::Image frame = NoiseFrame(LVAI::BGR, 21, 800, 800);
  LVAI::FaceFeaturesInternal start;
  for (int k = 0; k < 4; ++k) {
    // The boxes are 180 wide in steps of 190, so they do not overlap, and the last ends at 790 x
    // 750 inside the frame. Each has its own roll, from 0 to 0.15.
    LVAI::FaceInternal face = BoxFace(40.0f + 190.0f * k, 60.0f + 170.0f * k, 180, 180, 0.05f * k);
    face.confidence = 0.0f;
    start.faces.push_back(face);
  }
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "align"), 4);

  std::vector<LVAI::FaceFeaturesInternal> runs;
  struct Run {
    int32_t workers;
    LVAI::ThreadPool* pool;
  };
  // One worker without a pool is the baseline. Three workers for four faces force at least one
  // instance to be used again within a pass.
  for (const Run& r : {Run{1, nullptr}, Run{4, nullptr}, Run{4, &pool}, Run{3, &pool}}) {
    LVAI::OptionsInternal options = Options();
    options.enableVisibility = true;
    options.workerCount = r.workers;
    options.threadPool = r.pool;
    options.faceOverlapThreshold = 0.9f;
    LVAI::FaceAlignmentor detector(34);
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.concurrency(), static_cast<std::size_t>(r.workers));
    LVAI::FaceFeaturesInternal features = start;
    // Later passes crop from the landmarks of the previous one, so a deviation in the first pass
    // carries on into the values compared below.
    for (int pass = 0; pass < 3; ++pass) detector.detect(frame, features, options);
    runs.push_back(features);
  }
  ASSERT_EQ(runs[0].faces.size(), 4u);
  for (std::size_t r = 1; r < runs.size(); ++r) {
    SCOPED_TRACE(r);
    // The count comes first, since the merge after detect could drop a face and shift the indices
    // that follow.
    ASSERT_EQ(runs[r].faces.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // Exact equality, not a tolerance: which worker handles a face may not change a single bit
      // of its result.
      EXPECT_EQ(runs[r].faces[i].landmarks, runs[0].faces[i].landmarks) << i;
      EXPECT_EQ(runs[r].faces[i].landmarkVisibility(), runs[0].faces[i].landmarkVisibility()) << i;
      EXPECT_EQ(runs[r].faces[i].confidence, runs[0].faces[i].confidence) << i;
    }
  }
  // The faces really differ, so a mixed-up crop would show.
  EXPECT_NE(runs[0].faces[0].confidence, runs[0].faces[1].confidence);
}

}  // namespace
