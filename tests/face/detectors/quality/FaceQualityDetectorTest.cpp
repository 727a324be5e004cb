/*
 * Drives the face quality detector through its whole path: a similarity fit of the landmarks onto
 * a 15-point reference, a 120 x 120 crop of the frame, network 115, and three scores stored in the
 * face's attributes under 80, 81 and 82. Small networks built in the tests stand in for the real
 * one and give either fixed scores or chosen samples of their input, so each stored value can be
 * traced back to its source. A detector has to be initialised from a registry that holds model 115
 * before it scores anything. Unusable input is expected to leave the face's attributes untouched.
 */
#include "face/detectors/quality/FaceQualityDetector.h"

#include <gtest/gtest.h>

#include <eigen3/Eigen/LU>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/detectors/attribute/AlignedCropTestSupport.h"
#include "face/detectors/quality/QualityTestSupport.h"
#include "face/geometry/SimilarityTransform.h"
#include "support/LogCapture.h"

namespace {

static_assert(std::is_base_of<LVAI::NetDetector<115>, LVAI::FaceQualityDetector>::value, "");

TEST(FaceQualityDetector, StartsWithoutANetworkAndInitIsTheModel115Initialiser) {
  LVAI::FaceQualityDetector detector;
  EXPECT_EQ(detector.name(), std::string());
  EXPECT_EQ(detector.net(), nullptr);
  EXPECT_EQ(detector.concurrency(), 0u);
  EXPECT_EQ(detector.netConfig().resizeMode, 6);
  EXPECT_EQ(detector.netConfig().numThread, 1);
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  {
    // The registry is empty here, so init has to fail with -1 and log both lines; the inner scope
    // ends the capture before the init that succeeds.
    lvtest::LogCapture log;
    EXPECT_EQ(detector.init(options, LVAI::ModelRegistry()), -1);
    EXPECT_TRUE(log.Contains("can't not find model 115"));
    EXPECT_TRUE(log.Contains("create net failed 115"));
  }
  // The same detector is initialised again, so a failed init must not stop a later one from
  // succeeding.
  const LVAI::ModelRegistry registry =
      lvtest::RegistryWith(115, lvtest::QualityScoreModel({1.0f, 2.0f, 3.0f}));
  ASSERT_EQ(detector.init(options, registry), 0);
  ASSERT_NE(detector.net(), nullptr);
  EXPECT_EQ(detector.net()->sessionCount(-1), 1u);
}

TEST(FaceQualityDetector, TheReferenceIsTheMeanFacesKeyPointsCentredWithQuarterMargins) {
  const LVAI::PointMatrix& r = LVAI::FaceQualityDetector::referencePoints();
  ASSERT_EQ(r.rows(), 15);
  ASSERT_EQ(r.cols(), 2);
  // The longer side of the points' box comes to 120 / 1.5 = 80, so along that axis the points run
  // from 20 to 100 around the centre at 60.
  const float w = r.col(0).maxCoeff() - r.col(0).minCoeff();
  const float h = r.col(1).maxCoeff() - r.col(1).minCoeff();
  // The tighter side fills 120 with a quarter of the box on each side of it.
  EXPECT_NEAR(std::max(w, h) * 1.5f, 120.0f, 1e-3f);
  EXPECT_NEAR((r.col(0).maxCoeff() + r.col(0).minCoeff()) / 2.0f, 60.0f, 1e-3f);
  EXPECT_NEAR((r.col(1).maxCoeff() + r.col(1).minCoeff()) / 2.0f, 60.0f, 1e-3f);
  // The same shape as the mean face's key points: one similarity carries one onto the other.
  const LVAI::PointMatrix mean = LVAI::selectLandmarks(LVAI::MeanFace142(), LVAI::kLandmarkIndex15);
  // The fit alone would return a matrix for a different shape too; it is the check of all 15
  // points after it that shows the shapes are equal.
  const LVAI::SimilarityMatrix s = LVAI::estimateSimilarityTransform(mean, r);
  for (int k = 0; k < 15; ++k) {
    EXPECT_NEAR(s(0, 0) * mean(k, 0) + s(0, 1) * mean(k, 1) + s(0, 2), r(k, 0), 1e-3f) << k;
    EXPECT_NEAR(s(1, 0) * mean(k, 0) + s(1, 1) * mean(k, 1) + s(1, 2), r(k, 1), 1e-3f) << k;
  }
}

// The network reads chosen samples of its input: on a frame whose blue is x and green is y,
// they tell the frame point the crop took them from, which must be the fit's inverse image of
// the crop pixel; red, 200 everywhere, must be the third plane.
TEST(FaceQualityDetector, TheNetworkSeesThe120CropOfTheFittedFaceInBgr) {
  // Three of the pixels have unequal coordinates, so a crop with x and y swapped would not pass.
  const std::vector<std::pair<int, int>> pixels = {{60, 60}, {15, 25}, {100, 90}, {30, 105}};
  ASSERT_FALSE(pixels.empty());
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  const LVAI::Image frame = lvtest::GradientBgr(256);
  for (const auto& p : pixels) {
    // Outputs 0, 1, 2 land under 81, 80, 82.
    const LVAI::ModelRegistry registry = lvtest::RegistryWith(
        115, lvtest::PickModel("3597708705", 3, 120, 120, "211247000",
                               {{0, p.first, p.second}, {1, p.first, p.second}, {2, -1, 0}}));
    LVAI::FaceQualityDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    for (const int rows : {142, 130}) {
      LVAI::FaceInternal face = lvtest::MeanShapeFace(rows);
      // Moving the face off its mean position makes the expected frame point depend on this face's
      // own fit.
      face.landmarks = lvtest::Placement{1.1f, 0.2f, 5.0f, -12.0f}.apply(face.landmarks);
      detector.detectFace(frame, face, options);
      ASSERT_EQ(face.attributes.size(), 3u) << rows;
      const LVAI::SimilarityMatrix a = LVAI::estimateSimilarityTransform(
          face.landmarks, LVAI::FaceQualityDetector::referencePoints());
      // The fit is 2 x 3; the identity's last row makes it square, so its inverse can take a crop
      // pixel back to the frame.
      Eigen::Matrix3f m = Eigen::Matrix3f::Identity();
      m.topRows(2) = a;
      const Eigen::Vector3f f =
          m.inverse() * Eigen::Vector3f(static_cast<float>(p.first), static_cast<float>(p.second), 1.0f);
      // One grey level is one frame pixel on this gradient, so the tolerance of 1 allows the crop
      // to be off by one pixel.
      EXPECT_NEAR(face.attributes[81], f.x(), 1.0f) << p.first << "," << p.second << " " << rows;
      EXPECT_NEAR(face.attributes[80], f.y(), 1.0f) << p.first << "," << p.second << " " << rows;
      EXPECT_NEAR(face.attributes[82], 200.0f, 0.5f) << rows;  // fixed-point bilinear samples
    }
  }
}

TEST(FaceQualityDetector, DetectScoresEveryFaceAndOverwritesStoredScores) {
  // Network order differs from key order: 91 goes to key 81, 52 to key 80 and 83 to key 82. The
  // fourth value, 7, is not stored, as the size check at the end shows.
  const LVAI::ModelRegistry registry =
      lvtest::RegistryWith(115, lvtest::QualityScoreModel({91.0f, 52.0f, 83.0f, 7.0f}));
  LVAI::FaceQualityDetector detector;
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  ASSERT_EQ(detector.init(options, registry), 0);
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(lvtest::MeanShapeFace(142));
  features.faces.push_back(lvtest::MeanShapeFace(130));
  features.faces.push_back(lvtest::MeanShapeFace(15));
  // The old score under 81 has to give way to 91, while key 5, which is not a quality score, has
  // to survive.
  features.faces[0].attributes[81] = 10.0f;
  features.faces[0].attributes[5] = 0.5f;
  detector.detect(lvtest::GradientBgr(256), features, options);
  for (const LVAI::FaceInternal& face : features.faces) {
    EXPECT_EQ(face.attributes.at(80), 52.0f);
    EXPECT_EQ(face.attributes.at(81), 91.0f);
    EXPECT_EQ(face.attributes.at(82), 83.0f);
  }
  EXPECT_EQ(features.faces[0].attributes.at(5), 0.5f);
  EXPECT_EQ(features.faces[1].attributes.size(), 3u);
}

TEST(FaceQualityDetector, FacesAndRunsItCannotUseLeaveTheFaceAsItWas) {
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  const LVAI::Image frame = lvtest::GradientBgr(256);
  struct Case {
    const char* what;
    std::string model;
    int rows;
    int cols;
    // Whether "detect failed!" is logged: expected for landmarks of an unusable shape, not for a
    // network whose input or output does not fit.
    bool detectFailed;
  };
  const std::vector<Case> cases = {
      {"no landmarks", lvtest::QualityScoreModel({1, 2, 3}), 0, 2, true},
      {"three columns", lvtest::QualityScoreModel({1, 2, 3}), 142, 3, true},
      {"17 points", lvtest::QualityScoreModel({1, 2, 3}), 17, 2, true},
      {"two values", lvtest::QualityScoreModel({1, 2}), 142, 2, false},
      {"another input size", lvtest::PickModel("3597708705", 3, 64, 64, "211247000",
                                               {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}}),
       142, 2, false},
      {"another output", lvtest::PickModel("3597708705", 3, 120, 120, "12",
                                           {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}}),
       142, 2, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::FaceQualityDetector detector;
    // Init accepts even the networks that do not fit, so the mismatch is only met in detectFace.
    ASSERT_EQ(detector.init(options, lvtest::RegistryWith(115, c.model)), 0) << c.what;
    LVAI::FaceInternal face = lvtest::MeanShapeFace(142);
    face.landmarks = LVAI::PointMatrix::Constant(c.rows, c.cols, 100.0f);
    // Coincident points have no extent to fit, so the cases about the network get a real face back
    // and reach the network step.
    if (c.rows == 142 && c.cols == 2) face.landmarks = lvtest::MeanShapeFace(142).landmarks;
    // This value shows both kinds of unwanted write: with the two-value network, a partial store
    // would turn 80 into 2 and add key 81.
    face.attributes[80] = 50.0f;
    lvtest::LogCapture log;
    detector.detectFace(frame, face, options);
    EXPECT_EQ(log.Contains("detect failed!"), c.detectFailed) << c.what;
    EXPECT_EQ(face.attributes.size(), 1u) << c.what;
    EXPECT_EQ(face.attributes.at(80), 50.0f) << c.what;
  }
  // No network, an empty frame.
  LVAI::FaceQualityDetector detector;
  LVAI::FaceInternal face = lvtest::MeanShapeFace(142);
  detector.detectFace(frame, face, options);
  EXPECT_TRUE(face.attributes.empty());
  // With a working network in place, the empty frame is the only thing left that can prevent a
  // score.
  ASSERT_EQ(detector.init(options, lvtest::RegistryWith(115, lvtest::QualityScoreModel({1, 2, 3}))), 0);
  detector.detectFace(LVAI::Image(), face, options);
  EXPECT_TRUE(face.attributes.empty());
}

}  // namespace
