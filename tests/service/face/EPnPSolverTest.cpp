/*
 * Checks the EPnP pose solver and the conversion from rotation matrix to rotation vector against
 * answers known in advance. For the pose, model points are projected through a chosen rotation,
 * translation and pinhole camera, handed to the solver as correspondences, and the recovered pose
 * is compared with the chosen one. The solver is driven in order: camera parameters, capacity,
 * reset, points, then ComputePose. Candidate choice and the Householder least-squares solve are
 * static, so they are tested directly on small inputs. The rotation vector tests build a matrix in
 * double, narrow it to float and convert it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "service/face/EPnPSolver.h"
#include "service/face/PoseTestSupport.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::EPnPSolver;
using ServiceEngine::RotationMatrixToVector;

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A non-planar scatter of model points around the origin.
std::vector<double> ScatterPoints(int count) {
  // Flat storage, x, y, z in turn, so point i starts at points[3 * i]. The three coordinates use
  // different frequencies and phases, which keeps the points off a common plane. Point 0 is about
  // (7.9, 15.9, 12.0).
  std::vector<double> points;
  for (int i = 0; i < count; ++i) {
    points.push_back(40.0 * std::sin(1.3 * i + 0.2));
    points.push_back(35.0 * std::cos(0.7 * i + 1.1));
    points.push_back(25.0 * std::sin(2.1 * i + 0.5));
  }
  return points;
}

TEST(EPnPSolverTest, ComputePoseRecoversRotationAndTranslationFromExactPoints) {
  const lvtest::Pinhole cam{800.0, 820.0, 320.0, 240.0};
  // r is a rotation vector (axis times angle in radians). No point is further than about 59 from
  // the origin (the root of 40² + 35² + 25²) and the smallest t[2] is 250, so the depths stay
  // above 190 and no projection divides by a value near zero.
  const struct {
    double r[3];
    double t[3];
    int count;
  } cases[] = {
      {{0.1, -0.3, 0.05}, {3.0, -2.0, 500.0}, 12},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 300.0}, 6},
      {{-0.8, 0.4, 1.2}, {-20.0, 15.0, 400.0}, 8},
      {{0.0, 2.5, 0.0}, {10.0, 0.0, 250.0}, 30},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    double R[9];
    lvtest::RotationFromVector(c.r, R);
    const std::vector<double> points = ScatterPoints(c.count);
    EPnPSolver solver;
    solver.SetInternalParameters(cam.uc, cam.vc, cam.fu, cam.fv);
    // The capacity has to cover c.count before the loop below, because AddCorrespondence refuses
    // points beyond it.
    solver.SetMaximumNumberOfCorrespondences(c.count);
    solver.ResetCorrespondences();
    for (int i = 0; i < c.count; ++i) {
      double uv[2];
      lvtest::Project(R, c.t, cam, &points[3 * i], uv);
      solver.AddCorrespondence(points[3 * i], points[3 * i + 1], points[3 * i + 2], uv[0], uv[1]);
    }
    double outR[3][3];
    double outT[3];
    const double error = solver.ComputePose(outR, outT);
    // The projections carry no noise, so the true pose fits them up to rounding and the error must
    // be close to zero.
    EXPECT_LT(error, 1e-6);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(outT[i], c.t[i], 1e-6);
      // R is flat and row-major while outR is a 3x3 array, hence the index 3 * i + j.
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(outR[i][j], R[3 * i + j], 1e-9);
    }
  }
}

TEST(EPnPSolverTest, ComputePoseWithoutCorrespondencesLeavesOutputsAndFails) {
  lvtest::LogCapture log;
  EPnPSolver solver;
  solver.SetInternalParameters(0.0, 0.0, 1.0, 1.0);
  solver.SetMaximumNumberOfCorrespondences(4);
  // The sevens are markers: finding them again after the call shows that the failing path did not
  // write to the outputs.
  double R[3][3] = {{7.0, 7.0, 7.0}, {7.0, 7.0, 7.0}, {7.0, 7.0, 7.0}};
  double t[3] = {7.0, 7.0, 7.0};
  EXPECT_EQ(solver.ComputePose(R, t), -1.0);
  EXPECT_EQ(R[1][1], 7.0);
  EXPECT_EQ(t[2], 7.0);
  EXPECT_TRUE(log.Contains("EPnPSolver::ComputePose:: no correspondence"));
}

TEST(EPnPSolverTest, CapacityGrowsOnlyWhenLargerAndKeepsAddedPoints) {
  lvtest::LogCapture log;
  EPnPSolver solver;
  EXPECT_EQ(solver.GetMaximumNumberOfCorrespondences(), 0);
  solver.SetMaximumNumberOfCorrespondences(10);
  const double* first = solver.GetModelPoints();
  ASSERT_NE(first, nullptr);
  // None of these three calls asks for more than 10, so neither the capacity nor the array address
  // may change. The negative value takes the same path as a smaller one.
  solver.SetMaximumNumberOfCorrespondences(5);
  solver.SetMaximumNumberOfCorrespondences(10);
  solver.SetMaximumNumberOfCorrespondences(-3);
  EXPECT_EQ(solver.GetMaximumNumberOfCorrespondences(), 10);
  EXPECT_EQ(solver.GetModelPoints(), first);

  for (int i = 0; i < 3; ++i) solver.AddCorrespondence(i, 10.0 + i, 20.0 + i, 0.0, 0.0);
  solver.SetMaximumNumberOfCorrespondences(20);
  EXPECT_EQ(solver.GetMaximumNumberOfCorrespondences(), 20);
  ASSERT_EQ(solver.GetNumberOfCorrespondences(), 3);
  // Growing may move the storage, so the pointer is fetched again and the one in first is not used
  // past this point.
  const double* points = solver.GetModelPoints();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(points[3 * i], i);
    EXPECT_EQ(points[3 * i + 2], 20.0 + i);
  }
  // Filling the new capacity stays inside the arrays (sanitizers); one more is refused.
  for (int i = 3; i < 20; ++i) solver.AddCorrespondence(i, i, i, 0.0, 0.0);
  EXPECT_EQ(solver.GetNumberOfCorrespondences(), 20);
  EXPECT_FALSE(log.Contains("exceed max number of correspondences"));
  // This is the 21st point for a capacity of 20. It is dropped with a log message and the count
  // stays at 20.
  solver.AddCorrespondence(1.0, 1.0, 1.0, 0.0, 0.0);
  EXPECT_EQ(solver.GetNumberOfCorrespondences(), 20);
  EXPECT_TRUE(
      log.Contains("EPnPSolver::AddCorrespondence:: exceed max number of correspondences 20"));
  solver.ResetCorrespondences();
  EXPECT_EQ(solver.GetNumberOfCorrespondences(), 0);
  EXPECT_EQ(solver.GetMaximumNumberOfCorrespondences(), 20);
}

// A later candidate replaces the best so far only if its error is strictly smaller, so ties keep
// the lower index. In {2.0, 1.0, 1.5} the last value beats the first but not the current best of
// 1.0, so 1 is chosen. Comparisons with NaN are false, so a NaN in first place keeps index 0.
TEST(EPnPSolverTest, CandidateChoiceNeedsAStrictlySmallerError) {
  const struct {
    double errors[3];
    int chosen;
  } cases[] = {
      {{1.0, 1.0, 1.0}, 0}, {{2.0, 1.0, 1.0}, 1}, {{1.0, 2.0, 1.0}, 0}, {{1.0, 1.0, 0.5}, 2},
      {{2.0, 1.0, 1.5}, 1}, {{3.0, 2.0, 1.0}, 2}, {{0.0, 0.0, 0.0}, 0}, {{kNaN, 1.0, 1.0}, 0},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    EXPECT_EQ(EPnPSolver::ChooseCandidate(c.errors), c.chosen)
        << c.errors[0] << " " << c.errors[1] << " " << c.errors[2];
  }
}

TEST(EPnPSolverTest, HouseholderSolveGivesTheLeastSquaresSolution) {
  // Overdetermined and consistent: x = (1, -2, 0.5).
  double a[6 * 3] = {2, 1, 0, 1, 3, 1, 0, 1, 4, 1, 0, 1, 3, -1, 2, 0, 0, 5};
  double b[6];
  const double x0[3] = {1.0, -2.0, 0.5};
  // The right side is made from x0, so the six equations agree exactly. Row 0 gives 2 * 1 + 1 * -2
  // + 0 * 0.5 = 0.
  for (int i = 0; i < 6; ++i) b[i] = a[3 * i] * x0[0] + a[3 * i + 1] * x0[1] + a[3 * i + 2] * x0[2];
  double x[3];
  ASSERT_TRUE(EPnPSolver::SolveHouseholderQR(a, 6, 3, b, x));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], x0[i], 1e-12);

  // Inconsistent: the normal equations give x = mean of b for a column of ones.
  double ones[4] = {1, 1, 1, 1};
  // The mean is (1 + 2 + 3 + 6) / 4 = 3, which satisfies only one of the four equations exactly.
  double rhs[4] = {1, 2, 3, 6};
  double mean = 0.0;
  ASSERT_TRUE(EPnPSolver::SolveHouseholderQR(ones, 4, 1, rhs, &mean));
  EXPECT_NEAR(mean, 3.0, 1e-12);

  // A column whose only non-zero entry is in the last row is not mistaken for a zero one.
  double lastRow[4 * 2] = {1, 0, 0, 0, 0, 0, 0, 2};
  double lastRhs[4] = {1, 0, 0, 4};
  double y[2];
  ASSERT_TRUE(EPnPSolver::SolveHouseholderQR(lastRow, 4, 2, lastRhs, y));
  EXPECT_NEAR(y[0], 1.0, 1e-12);
  EXPECT_NEAR(y[1], 2.0, 1e-12);
}

TEST(EPnPSolverTest, HouseholderSolveStopsAtAZeroColumnAndAddsNothing) {
  double a[6 * 4] = {};
  for (int i = 0; i < 6; ++i) {
    a[4 * i] = 1.0 + i;
    a[4 * i + 1] = 2.0 - i;
    a[4 * i + 3] = i * i;  // column 2 stays zero
  }
  double b[6] = {1, 2, 3, 4, 5, 6};
  // The nines must all be overwritten: on failure x holds exact zeros, not a partial solution from
  // the two usable columns before the zero one.
  double x[4] = {9.0, 9.0, 9.0, 9.0};
  EXPECT_FALSE(EPnPSolver::SolveHouseholderQR(a, 6, 4, b, x));
  for (double v : x) EXPECT_EQ(v, 0.0);
}

// The casts come before the products, so the squares are formed and summed in double and add no
// float rounding of their own.
double Length(const float v[3]) {
  return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

TEST(RotationMatrixToVectorTest, HalfTurnsGiveLengthPiAlongTheAxis) {
  const double s2 = std::sqrt(0.5), s3 = std::sqrt(1.0 / 3.0);
  const double axes[][3] = {
      {1, 0, 0},     {0, 1, 0},    {0, 0, 1},   {s3, s3, s3}, {s3, -s3, s3},
      {-s3, s3, s3}, {0, s2, -s2}, {0, s2, s2}, {s2, 0, -s2}, {0.2, 0.6, -std::sqrt(0.6)}};
  ASSERT_GT(std::size(axes), 0u);
  for (const auto& axis : axes) {
    SCOPED_TRACE(std::to_string(axis[0]) + " " + std::to_string(axis[1]) + " " +
                 std::to_string(axis[2]));
    const double r[3] = {axis[0] * kPi, axis[1] * kPi, axis[2] * kPi};
    double R[9];
    lvtest::RotationFromVector(r, R);
    float Rf[9];
    for (int i = 0; i < 9; ++i) Rf[i] = static_cast<float>(R[i]);
    float v[3];
    RotationMatrixToVector(Rf, v);
    EXPECT_NEAR(Length(v), kPi, 1e-4);
    // Either sign: the same half turn.
    const double dot = (v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2]) / Length(v);
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4);
  }
}

// The vectors are shorter than pi, where a rotation has just one such vector, so components can be
// compared directly. {0.0, 3.0, 0.0} comes close to that limit. The zero and 1e-7 vectors cover an
// angle near zero, where dividing by its sine would break down; a NaN would fail EXPECT_NEAR.
TEST(RotationMatrixToVectorTest, GeneralAndSmallRotationsRoundTrip) {
  const double vectors[][3] = {{0.1, -0.3, 0.05}, {1.0, 0.5, -2.0}, {0.0, 0.0, 0.0},
                               {0.0, 3.0, 0.0},   {1e-7, 0.0, 0.0}, {-0.4, 0.2, 0.9}};
  ASSERT_GT(std::size(vectors), 0u);
  for (const auto& r : vectors) {
    double R[9];
    lvtest::RotationFromVector(r, R);
    float Rf[9];
    for (int i = 0; i < 9; ++i) Rf[i] = static_cast<float>(R[i]);
    float v[3];
    RotationMatrixToVector(Rf, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], r[i], 1e-5) << i;
  }
}

TEST(RotationMatrixToVectorTest, NonOrthonormalInputIsOrthonormalisedFirst) {
  const double r[3] = {0.3, -0.2, 0.6};
  double R[9];
  lvtest::RotationFromVector(r, R);
  // Scaled by 2 and one entry disturbed: the nearest rotation is nearly the same one.
  float Rf[9];
  // The angle here is 0.7, so the true trace is 1 + 2 cos 0.7, about 2.53. Doubled it is 5.06, and
  // (5.06 - 1) / 2 = 2.03 is no valid cosine, so the scale must be removed before an angle is
  // taken.
  for (int i = 0; i < 9; ++i) Rf[i] = static_cast<float>(2.0 * R[i]);
  Rf[1] += 1e-4f;
  float v[3];
  RotationMatrixToVector(Rf, v);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], r[i], 1e-4) << i;
}

}  // namespace
