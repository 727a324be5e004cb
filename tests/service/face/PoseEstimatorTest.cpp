/*
 * Checks head pose estimation by projecting the face model from a known pose and asking the
 * estimators to find that pose again. The first three result values are the translation and the
 * next three the rotation vector in radians. Both estimators run through the same loops, and a
 * refused call must return 0 and leave a prefilled result as it was. The EPnP solver underneath is
 * also tested directly, with its own points and camera matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "service/face/FacePoseModel.h"
#include "service/face/PoseEstimator.h"
#include "service/face/PoseTestSupport.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::EstimatePose16;
using ServiceEngine::EstimatePose19;
using ServiceEngine::kFacePoseModel;
using ServiceEngine::kFacePoseModelPointCount;
using ServiceEngine::PosEstimatorData;

constexpr int kLandmarks = 194;
constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A finite value that no tested pose contains. It is compared exactly, so any write to the result
// is noticed.
constexpr float kSentinel = -300.0f;

using Estimator = int (*)(const Vector2*, int, int, PosEstimatorData&);
// The shared signature takes landmarks, width, height and the result, so one loop covers both
// variants and the name tells failures apart.
const struct {
  const char* name;
  Estimator estimate;
} kEstimators[] = {{"EstimatePose16", EstimatePose16}, {"EstimatePose19", EstimatePose19}};

// The 194 landmarks with the model rows projected from pose (r, t) into the 1080 x 1920 image
// (f = 1920, centre (540, 960)); landmarks outside the model stay 0.
std::vector<Vector2> ProjectModel(const double r[3], const double t[3]) {
  double R[9];
  lvtest::RotationFromVector(r, R);
  const lvtest::Pinhole cam{1920.0, 1920.0, 540.0, 960.0};
  std::vector<Vector2> landmarks(kLandmarks);
  // A row carries its landmark index, so the projections land where the estimators look them up,
  // independent of the row order.
  for (const auto& row : kFacePoseModel) {
    const double p[3] = {row.x, row.y, row.z};
    double uv[2];
    lvtest::Project(R, t, cam, p, uv);
    landmarks[row.landmark] = Vector2(static_cast<float>(uv[0]), static_cast<float>(uv[1]));
  }
  return landmarks;
}

PosEstimatorData Sentinel() {
  PosEstimatorData data;
  for (float& v : data.m_fValues) v = kSentinel;
  return data;
}

void ExpectUntouched(const PosEstimatorData& data) {
  for (float v : data.m_fValues) EXPECT_EQ(v, kSentinel);
}

TEST(FacePoseModelTest, RowsAreInSolverOrderAndTheSixteenSkipMouthCornersAndChin) {
  // The solver receives the points in table order, so a reordered row is a change in behaviour
  // even if its values stay the same.
  const int order[kFacePoseModelPointCount] = {0,  4,  18, 22, 9,   13,  36,  40,  63, 58,
                                               70, 57, 73, 83, 109, 114, 125, 136, 141};
  int sixteen = 0;
  for (int i = 0; i < kFacePoseModelPointCount; ++i) {
    EXPECT_EQ(kFacePoseModel[i].landmark, order[i]);
    const int l = kFacePoseModel[i].landmark;
    // 73, 83 and 125 are the rows left out of the smaller set, which makes 19 - 3 = 16.
    EXPECT_EQ(kFacePoseModel[i].inSixteen, l != 73 && l != 83 && l != 125) << l;
    sixteen += kFacePoseModel[i].inSixteen ? 1 : 0;
  }
  EXPECT_EQ(sixteen, ServiceEngine::kFacePoseModelSixteenCount);
  // Mirrored pairs about the midline x = -0.307.
  const int pairs[][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {8, 10}, {12, 13}, {15, 17}, {14, 18}};
  // These are row numbers, not landmarks: {14, 18} compares landmarks 109 and 141. The x values of
  // a pair add up to 2 * -0.307 = -0.614. Rows 9, 11 and 16 have no partner and are not checked.
  for (const auto& p : pairs) {
    const auto& a = kFacePoseModel[p[0]];
    const auto& b = kFacePoseModel[p[1]];
    EXPECT_NEAR(a.x + b.x, 2 * -0.307f, 2e-3f) << a.landmark;
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
  }
}

TEST(PoseEstimatorTest, BothEstimatorsRecoverTheProjectedPose) {
  const struct {
    double r[3];
    double t[3];
  } poses[] = {
      {{0.1, -0.3, 0.05}, {3.0, -2.0, 500.0}},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 450.0}},
      {{-0.25, 0.4, -0.15}, {-40.0, 60.0, 700.0}},
  };
  ASSERT_GT(std::size(poses), 0u);
  for (const auto& pose : poses) {
    const std::vector<Vector2> landmarks = ProjectModel(pose.r, pose.t);
    for (const auto& e : kEstimators) {
      SCOPED_TRACE(std::string(e.name) + " z " + std::to_string(pose.t[2]));
      PosEstimatorData out = Sentinel();
      ASSERT_EQ(e.estimate(landmarks.data(), kWidth, kHeight, out), 1);
      // The image points were rounded to float on projection, so the pose comes back within a
      // tolerance and not exactly.
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out.m_fValues[i], pose.t[i], 1e-3) << i;
        EXPECT_NEAR(out.m_fValues[3 + i], pose.r[i], 1e-3) << i;
      }
    }
  }
}

TEST(PoseEstimatorTest, TurnAboutTheVerticalImageAxisShowsInIndexFourOnly) {
  const double r[3] = {0.0, 0.35, 0.0};
  const double t[3] = {0.0, 0.0, 600.0};
  const std::vector<Vector2> landmarks = ProjectModel(r, t);
  for (const auto& e : kEstimators) {
    SCOPED_TRACE(e.name);
    PosEstimatorData out = Sentinel();
    ASSERT_EQ(e.estimate(landmarks.data(), kWidth, kHeight, out), 1);
    // The pose is a pure turn of 0.35 about y, so the x and z parts must stay near 0; a swap of
    // components or a different angle convention would show here.
    EXPECT_NEAR(out.m_fValues[3], 0.0, 1e-4);
    EXPECT_NEAR(out.m_fValues[4], 0.35, 1e-4);
    EXPECT_NEAR(out.m_fValues[5], 0.0, 1e-4);
  }
}

TEST(PoseEstimatorTest, FocalLengthIsTheLargerSideInEitherOrientation) {
  // The same face seen by a landscape 1920 x 1080 camera: f is still 1920, the centre moves.
  const double r[3] = {0.1, -0.3, 0.05};
  const double t[3] = {3.0, -2.0, 500.0};
  std::vector<Vector2> landmarks = ProjectModel(r, t);
  for (Vector2& p : landmarks) {
    // Swapping the sides moves the image centre from (540, 960) to (960, 540), which is +420 in x
    // and -420 in y. With f unchanged, the shifted points describe the same pose.
    p.x += 420.0f;
    p.y -= 420.0f;
  }
  PosEstimatorData out = Sentinel();
  // kHeight is passed as the width on purpose, to get the 1920 x 1080 image.
  ASSERT_EQ(EstimatePose19(landmarks.data(), kHeight, kWidth, out), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(out.m_fValues[i], t[i], 1e-3) << i;
    EXPECT_NEAR(out.m_fValues[3 + i], r[i], 1e-3) << i;
  }
}

TEST(PoseEstimatorTest, RefusedInputLeavesTheOutputUntouched) {
  lvtest::LogCapture log;
  const double r[3] = {0.1, -0.3, 0.05};
  const double t[3] = {3.0, -2.0, 500.0};
  const std::vector<Vector2> good = ProjectModel(r, t);
  std::vector<Vector2> nanEye = good;
  // Landmarks 18 and 58 belong to both point sets, so both estimators must refuse these inputs.
  nanEye[18].x = kNaN;
  std::vector<Vector2> infNose = good;
  infNose[58].y = std::numeric_limits<float>::infinity();
  // Finite, but the solve has nothing to work with: every image point on the principal point
  // zeroes the depth columns of the measurement matrix and the pose comes out NaN.
  const std::vector<Vector2> centre(kLandmarks, Vector2(kWidth * 0.5f, kHeight * 0.5f));
  const struct {
    const char* what;
    const Vector2* landmarks;
    int width;
    int height;
  } cases[] = {
      {"null landmarks", nullptr, kWidth, kHeight},
      {"NaN landmark", nanEye.data(), kWidth, kHeight},
      {"infinite landmark", infNose.data(), kWidth, kHeight},
      {"every landmark on the principal point", centre.data(), kWidth, kHeight},
      {"zero width", good.data(), 0, kHeight},
      {"negative height", good.data(), kWidth, -5},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    for (const auto& e : kEstimators) {
      SCOPED_TRACE(std::string(c.what) + " " + e.name);
      PosEstimatorData out = Sentinel();
      EXPECT_EQ(e.estimate(c.landmarks, c.width, c.height, out), 0);
      ExpectUntouched(out);
    }
  }
  // The messages name the estimator and the first landmark that failed, and a solve that ends in
  // NaN is reported separately from bad input.
  EXPECT_TRUE(log.Contains("PoseEstimator::EstimatePose16::landmarks is nullptr"));
  EXPECT_TRUE(log.Contains("PoseEstimator::EstimatePose19::landmark 18 is not finite"));
  EXPECT_TRUE(log.Contains("PoseEstimator::EstimatePose16::landmark 58 is not finite"));
  EXPECT_TRUE(log.Contains("PoseEstimator::EstimatePose16::solved pose is not finite"));
  EXPECT_TRUE(log.Contains("PoseEstimator::EstimatePose19::solved pose is not finite"));
}

TEST(PoseEstimatorTest, SixteenPointVariantNeverReadsMouthCornersOrChin) {
  const double r[3] = {0.1, -0.3, 0.05};
  const double t[3] = {3.0, -2.0, 500.0};
  std::vector<Vector2> landmarks = ProjectModel(r, t);
  // NaN acts as a tripwire: the 19-point variant reads these three landmarks and refuses, while
  // the 16-point one still recovers the rotation.
  for (int index : {73, 83, 125}) landmarks[index] = Vector2(kNaN, kNaN);
  PosEstimatorData out16 = Sentinel();
  ASSERT_EQ(EstimatePose16(landmarks.data(), kWidth, kHeight, out16), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out16.m_fValues[3 + i], r[i], 1e-3) << i;
  PosEstimatorData out19 = Sentinel();
  EXPECT_EQ(EstimatePose19(landmarks.data(), kWidth, kHeight, out19), 0);
  ExpectUntouched(out19);
}

TEST(PoseEstimatorTest, DegenerateButFiniteInputStillReturnsAPose) {
  // No true pose exists for these; the solver's best candidate is kept as long as it is finite.
  std::vector<Vector2> coincident(kLandmarks, Vector2(100.0f, 200.0f));
  std::vector<Vector2> collinear(kLandmarks);
  for (int i = 0; i < kLandmarks; ++i) collinear[i] = Vector2(100.0f + 3.0f * i, 200.0f + 2.0f * i);
  const std::vector<Vector2>* cases[] = {&coincident, &collinear};
  for (const std::vector<Vector2>* landmarks : cases) {
    for (const auto& e : kEstimators) {
      SCOPED_TRACE(e.name);
      PosEstimatorData out = Sentinel();
      EXPECT_EQ(e.estimate(landmarks->data(), kWidth, kHeight, out), 1);
      // Comparing with the marker as well shows that all values were written.
      for (float v : out.m_fValues) EXPECT_TRUE(std::isfinite(v) && v != kSentinel);
    }
  }
}

TEST(SolvePoseEPnPTest, ReadsTheCameraMatrixEntriesAndRecoversThePose) {
  // A box of eight corners seen by a camera with unequal focal lengths and an off-centre point.
  std::vector<double> model;
  // The bits of i choose the corner: i = 5 is binary 101 and gives (30, -25, 15). The y and z
  // limits are uneven, so the box is not centred on the origin.
  for (int i = 0; i < 8; ++i) {
    model.push_back(i & 1 ? 30.0 : -30.0);
    model.push_back(i & 2 ? 20.0 : -25.0);
    model.push_back(i & 4 ? 15.0 : -10.0);
  }
  const lvtest::Pinhole cam{900.0, 950.0, 300.0, 200.0};
  // Row-major order, with the focal lengths at 0 and 4 and the centre at 2 and 5. All four values
  // differ, so reading a wrong entry spoils the recovered pose.
  const double camera[9] = {cam.fu, 0.0, cam.uc, 0.0, cam.fv, cam.vc, 0.0, 0.0, 1.0};
  const double r[3] = {0.2, 0.5, -0.1};
  const double t[3] = {5.0, -8.0, 350.0};
  double R[9];
  lvtest::RotationFromVector(r, R);
  std::vector<double> image;
  for (int i = 0; i < 8; ++i) {
    double uv[2];
    lvtest::Project(R, t, cam, &model[3 * i], uv);
    image.insert(image.end(), {uv[0], uv[1]});
  }
  double rvec[3];
  double tvec[3];
  ASSERT_TRUE(ServiceEngine::SolvePoseEPnP(8, model.data(), image.data(), camera, rvec, tvec));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(rvec[i], r[i], 1e-5) << i;  // the rotation vector is solved in float
    EXPECT_NEAR(tvec[i], t[i], 1e-6) << i;
  }

  lvtest::LogCapture log;
  // The rotation output is prefilled with 7 and must keep it when the point count is zero or the
  // model pointer is null.
  double untouched[3] = {7.0, 7.0, 7.0};
  EXPECT_FALSE(
      ServiceEngine::SolvePoseEPnP(0, model.data(), image.data(), camera, untouched, tvec));
  EXPECT_FALSE(ServiceEngine::SolvePoseEPnP(8, nullptr, image.data(), camera, untouched, tvec));
  EXPECT_EQ(untouched[0], 7.0);
  EXPECT_TRUE(log.Contains("PoseEstimator::SolvePoseEPnP::invalid input, n = 0"));
}

}  // namespace
