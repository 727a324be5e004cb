/*
 * Checks the roll angle between the two eye centres, the mapping of point rows by a 2 x 3 matrix,
 * the alignment with optional centring per axis, and the row order of two selection tables. Inputs
 * are small enough to work the expected values by hand, and Eyes builds the point sets for the
 * roll cases.
 */
#include "face/geometry/LandmarkGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/LandmarkSelection.h"

namespace {

// A 142-point set with the first eye's rows about (ax, ay) and the second's about (bx, by).
LVAI::PointMatrix Eyes(float ax, float ay, float bx, float by) {
  // Rows outside the two eye tables sit far away at 1000, so a mean that took in a wrong row would
  // turn the angle visibly.
  LVAI::PointMatrix points = LVAI::PointMatrix::Constant(142, 2, 1000.0f);
  for (std::size_t k = 0; k < LVAI::kFirstEyeRows.size(); ++k) {
    const float spread = static_cast<float>(k) - 5.0f;  // sums to 0 over the 11 rows
    // The eyes slant in opposite directions, so only the means give the expected angle. At k = 0
    // the spread is -5: the first eye's row is 5 below its mean and the second's 5 above.
    points.row(LVAI::kFirstEyeRows[k]) << ax + spread, ay - spread;
    points.row(LVAI::kSecondEyeRows[k]) << bx + spread, by + spread;
  }
  return points;
}

TEST(LandmarkGeometry, RollFromTheEyeMeans) {
  struct Case {
    const char* what;
    LVAI::PointMatrix points;
    float roll;
  };
  const std::vector<Case> cases = {
      {"level", Eyes(10, 50, 60, 50), 0.0f},
      {"second eye higher", Eyes(10, 50, 60, 0), -static_cast<float>(M_PI) / 4},
      {"second eye lower", Eyes(0, 0, 30, 30 * std::sqrt(3.0f)), static_cast<float>(M_PI) / 3},
      {"too few rows", LVAI::PointMatrix::Ones(53, 2), 0.0f},
      {"empty", LVAI::PointMatrix(0, 2), 0.0f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(LVAI::ComputeRollFromEyes(c.points), c.roll, 1e-6f);
  }
  // A rise of 1 over 50 is only about -0.02 rad, which pins the sign for small angles.
  EXPECT_LT(LVAI::ComputeRollFromEyes(Eyes(10, 50, 60, 49)), 0.0f);
}

TEST(LandmarkGeometry, TransformPointsMapsEveryRow) {
  LVAI::PointMatrix points(3, 2);
  points << 1, 2, -3, 4, 0, 0;
  LVAI::SimilarityMatrix m;
  // Row (1, 2) maps to x = 2 - 2 + 5 = 5 and y = 0.5 + 6 - 7 = -0.5, the first row of want.
  m << 2, -1, 5, 0.5f, 3, -7;
  const LVAI::PointMatrix out = LVAI::TransformPoints(points, m);
  LVAI::PointMatrix want(3, 2);
  want << 5, -0.5f, -5, 3.5f, 5, -7;
  EXPECT_EQ(out, want);
  EXPECT_EQ(LVAI::TransformPoints(points, LVAI::Affine6f{2, -1, 5, 0.5f, 3, -7}), want);
  EXPECT_EQ(points(1, 0), -3.0f);  // the source stays
  EXPECT_EQ(LVAI::TransformPoints(LVAI::PointMatrix(0, 2), m).rows(), 0);
}

TEST(LandmarkGeometry, AlignAndCentreShiftsOnlyTheTranslation) {
  LVAI::PointMatrix source(4, 2);
  source << 0, 0, 10, 0, 10, 20, 0, 20;
  LVAI::PointMatrix target(4, 2);
  target << 100, 100, 120, 100, 120, 140, 100, 140;  // scale 2, shift (100, 100)
  const LVAI::SimilarityMatrix plain = LVAI::estimateSimilarityTransform(source, target);
  const LVAI::SimilarityMatrix off = LVAI::AlignAndCentre(source, target, 64, 64, false, false);
  EXPECT_EQ(off, plain);
  // Mapped box 20 x 40 centred in 64 x 64: origin (22, 12).
  const LVAI::SimilarityMatrix both = LVAI::AlignAndCentre(source, target, 64, 64, true, true);
  EXPECT_EQ(both.leftCols(2), plain.leftCols(2));
  const Eigen::RowVector2f origin = LVAI::TransformPoints(source, both).colwise().minCoeff();
  EXPECT_NEAR(origin[0], 22.0f, 1e-4f);
  EXPECT_NEAR(origin[1], 12.0f, 1e-4f);
  const LVAI::SimilarityMatrix xOnly = LVAI::AlignAndCentre(source, target, 64, 64, true, false);
  // Centring x must give the same shift whether or not y is centred too.
  EXPECT_NEAR(xOnly(0, 2), both(0, 2), 1e-5f);
  EXPECT_EQ(xOnly(1, 2), plain(1, 2));
}

TEST(LandmarkGeometry, TheSelectionTablesKeepTheirRowsInOrder) {
  LVAI::PointMatrix points(142, 2);
  // Each row holds its own index, so a selected row tells where it came from.
  for (int r = 0; r < 142; ++r) points.row(r) << static_cast<float>(r), static_cast<float>(-r);
  const LVAI::PointMatrix first = LVAI::selectLandmarks(points, LVAI::kLandmarkIndex118);
  ASSERT_EQ(first.rows(), 118);
  EXPECT_EQ(first, points.topRows(118));
  LVAI::PointMatrix seventeen(17, 2);
  for (int r = 0; r < 17; ++r) seventeen.row(r) << static_cast<float>(r), 0.0f;
  const LVAI::PointMatrix nine = LVAI::selectLandmarks(seventeen, LVAI::kLandmarkSubset9);
  ASSERT_EQ(nine.rows(), 9);
  // Entries 4 and 5 of the table straddle its jump from row 4 to row 9.
  EXPECT_EQ(nine(4, 0), 4.0f);
  EXPECT_EQ(nine(5, 0), 9.0f);
}

}  // namespace
