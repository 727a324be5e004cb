/*
 * Checks the similarity fit between two landmark sets and the placing of a shape in a canvas.
 * RandomPoints and Similar build pairs whose true matrix is known, and ExpectMatrix compares the
 * six entries with it. Sets of unequal size are checked against the same fit on sets reduced
 * beforehand, or expected to be refused with a zero matrix and one log message. The canvas tests
 * compare bounding boxes first, then single floats bit for bit.
 */
#include "face/geometry/SimilarityTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/LandmarkSelection.h"
#include "support/LogCapture.h"

namespace {

// A fixed seed repeats the same points on each run. The values a distribution yields may differ
// between standard libraries, so the tests compare with a known transform or a second call and
// hold no stored coordinates.
LVAI::PointMatrix RandomPoints(int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coordinate(-50.0f, 150.0f);
  LVAI::PointMatrix points(rows, 2);
  for (int r = 0; r < rows; ++r) {
    points(r, 0) = coordinate(rng);
    points(r, 1) = coordinate(rng);
  }
  return points;
}

// p -> scale * R(angle) * p + (tx, ty), computed in double.
LVAI::PointMatrix Similar(const LVAI::PointMatrix& p, double angle, double scale, double tx,
                          double ty) {
  LVAI::PointMatrix out(p.rows(), 2);
  // The scale is folded into c and s, and the sums stay in double until the cast, so each output
  // coordinate carries a single rounding to float.
  const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  for (Eigen::Index r = 0; r < p.rows(); ++r) {
    out(r, 0) = static_cast<float>(c * p(r, 0) - s * p(r, 1) + tx);
    out(r, 1) = static_cast<float>(s * p(r, 0) + c * p(r, 1) + ty);
  }
  return out;
}

// Entries are read through data() in storage order, and the expected lists are written row by row:
// a, -b, tx, b, a, ty. A failed size check leaves only this helper, and the calling test goes on.
void ExpectMatrix(const LVAI::SimilarityMatrix& m, const std::vector<float>& expected,
                  float tolerance) {
  ASSERT_EQ(expected.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.data()[i], expected[i], tolerance) << "entry " << i;
}

TEST(SimilarityTransform, RecoversAKnownSimilarityFromNoiselessPoints) {
  struct Case {
    int rows;
    double angle, scale, tx, ty;
  };
  // Unit-scale points, so that 1e-5 is a float tolerance on every entry.
  const std::vector<Case> cases = {{5, 0.3, 1.2, 0.1, -0.2},  {15, -1.1, 0.7, 0.5, 0.25},
                                   {106, 2.5, 1.0, 0.0, 0.0}, {142, 0.01, 0.5, -0.3, 0.4},
                                   {3, 3.0, 2.0, 0.2, 0.1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    LVAI::PointMatrix source = RandomPoints(c.rows, static_cast<unsigned>(c.rows)) / 100.0f;
    // Starts false, so a call that never writes the flag fails the check below.
    bool ok = false;
    const LVAI::SimilarityMatrix m = LVAI::estimateSimilarityTransform(
        source, Similar(source, c.angle, c.scale, c.tx, c.ty), ok);
    EXPECT_TRUE(ok);
    // For angle 0.3 and scale 1.2, a is about 1.146 and b about 0.355; they fill the 2 x 2 part as
    // a, -b, b, a.
    const float a = static_cast<float>(std::cos(c.angle) * c.scale);
    const float b = static_cast<float>(std::sin(c.angle) * c.scale);
    ExpectMatrix(m, {a, -b, float(c.tx), b, a, float(c.ty)}, 1e-5f);
  }
}

TEST(SimilarityTransform, EqualCountsOutsideTheTablesAndTheStatedCases) {
  // Coordinates up to 150: float precision of the translation is about 1e-4.
  const LVAI::PointMatrix source = RandomPoints(106, 7);
  ExpectMatrix(LVAI::estimateSimilarityTransform(source, source), {1, 0, 0, 0, 1, 0}, 1e-4f);
  // Turned by 90 degrees, scaled by 2 and shifted by (10, -5).
  const LVAI::PointMatrix turned = Similar(source, M_PI / 2, 2.0, 10.0, -5.0);
  // The tolerance is wider than for the identity because the destination coordinates reach about
  // 300 in magnitude, twice the source's.
  ExpectMatrix(LVAI::estimateSimilarityTransform(source, turned), {0, -2, 10, 2, 0, -5}, 1e-3f);
  // A mirrored destination: the reflection is refused, the best rotation is taken.
  LVAI::PointMatrix mirrored = source;
  // Negating x alone gives a map with determinant -1, which no rotation with a positive scale can
  // reproduce.
  mirrored.col(0) *= -1.0f;
  const LVAI::SimilarityMatrix m = LVAI::estimateSimilarityTransform(source, mirrored);
  // The determinant of a rotation with scale is the scale squared, so a positive value rules out a
  // reflection.
  EXPECT_GT(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0), 0.0f);
}

TEST(SimilarityTransform, ReductionsPickTheTablesRows) {
  // The sets below are cuts of this one or transforms of such cuts, so a row taken by the wrong
  // table changes the fitted matrix.
  const LVAI::PointMatrix big = RandomPoints(194, 1);
  // The explicit PointMatrix copies the rows. A bare topRows would return a view into p, which
  // dangles once a temporary argument is gone.
  const auto rows = [](const LVAI::PointMatrix& p, int n) { return LVAI::PointMatrix(p.topRows(n)); };
  const LVAI::PointMatrix target130 = Similar(rows(big, 130), 0.4, 1.5, 3.0, 4.0);
  struct Case {
    const char* what;
    LVAI::PointMatrix source, destination;
    // The equal-count pair the reduction must amount to.
    LVAI::PointMatrix reducedSource, reducedDestination;
  };
  // Uses the same transform as p194, so its rows equal the first 142 of p194.
  const LVAI::PointMatrix p142 = Similar(rows(big, 142), -0.2, 0.8, 1.0, 2.0);
  const LVAI::PointMatrix p194 = Similar(big, -0.2, 0.8, 1.0, 2.0);
  const std::vector<Case> cases = {
      {"194 on 142", big, p142, rows(big, 142), p142},
      {"142 on 194", rows(big, 142), p194, rows(big, 142), rows(p194, 142)},
      {"5 on 130", LVAI::selectLandmarks(rows(big, 130), LVAI::kLandmarkIndex5), target130,
       LVAI::selectLandmarks(rows(big, 130), LVAI::kLandmarkIndex5),
       LVAI::selectLandmarks(target130, LVAI::kLandmarkIndex5)},
      {"15 on 118", LVAI::selectLandmarks(big, LVAI::kLandmarkIndex15), rows(target130, 118),
       LVAI::selectLandmarks(big, LVAI::kLandmarkIndex15),
       LVAI::selectLandmarks(rows(target130, 118), LVAI::kLandmarkIndex15)},
      {"15 on 130", rows(big, 15), target130, rows(big, 15),
       LVAI::selectLandmarks(target130, LVAI::kLandmarkIndex15)},
      {"194 on 15", big, rows(target130, 15), LVAI::selectLandmarks(big, LVAI::kLandmarkIndex15),
       rows(target130, 15)},
      {"130 on 118", rows(big, 130), rows(target130, 118), rows(big, 118), rows(target130, 118)},
      {"130 on 5", rows(big, 130), rows(target130, 5),
       LVAI::selectLandmarks(rows(big, 130), LVAI::kLandmarkIndex5), rows(target130, 5)},
      {"118 on 15", rows(big, 118), rows(p142, 15),
       LVAI::selectLandmarks(rows(big, 118), LVAI::kLandmarkIndex15), rows(p142, 15)},
  };
  ASSERT_FALSE(cases.empty());
  // Only the choice of rows is under test, so the two sides need not match point for point: "15 on
  // 130" pairs the first 15 rows of big with table rows of the target, and ok must still be true.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    const LVAI::SimilarityMatrix got = LVAI::estimateSimilarityTransform(c.source, c.destination, ok);
    EXPECT_TRUE(ok);
    const LVAI::SimilarityMatrix want =
        LVAI::estimateSimilarityTransform(c.reducedSource, c.reducedDestination);
    // Exact equality holds because both calls must fit the same floats; a fit that used further
    // rows or another order would differ in the last bits.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got.data()[i], want.data()[i]) << "entry " << i;
  }
}

TEST(SimilarityTransform, UnrelatedCountsAreRefusedWithZerosAndTheirMessage) {
  struct Case {
    int source, destination;
  };
  // Order matters: 194 on 15 and 130 on 118 are accepted above, while 15 on 194 and 118 on 130 are
  // refused here. Equal counts are not enough either, as the pair of empty sets shows.
  const std::vector<Case> cases = {{130, 142}, {142, 130}, {118, 130}, {15, 142}, {5, 118},
                                   {15, 194},  {17, 130},  {17, 142},  {0, 0},    {0, 5}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const std::string text =
        "Invalid Shape (" + std::to_string(c.source) + ", " + std::to_string(c.destination) + ")";
    SCOPED_TRACE(text);
    // Created anew for each case and before the call, so the entries hold this case's message
    // alone.
    lvtest::LogCapture log;
    bool ok = true;
    const LVAI::SimilarityMatrix m = LVAI::estimateSimilarityTransform(
        RandomPoints(c.source, 3), RandomPoints(c.destination, 4), ok);
    EXPECT_FALSE(ok);
    // A precision of zero makes isZero demand exact zeros.
    EXPECT_TRUE(m.isZero(0.0f));
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, text);
    EXPECT_EQ(entries[0].tag, "KelAI");
  }
}

// The grown box of the fitted points, as (x, y, w, h).
Eigen::Vector4f Bounds(const LVAI::PointMatrix& p) {
  // Needs at least one row, since a minimum over no rows does not exist.
  const Eigen::RowVector2f lo = p.colwise().minCoeff(), hi = p.colwise().maxCoeff();
  return {lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]};
}

TEST(SimilarityTransform, FittingPlacesTheGrownBoxInTheCanvas) {
  LVAI::PointMatrix square(4, 2);
  square << 0, 0, 1, 0, 1, 1, 0, 1;
  struct Case {
    const char* what;
    LVAI::PointMatrix points;
    int width, height;
    float left, top, right, bottom;
    Eigen::Vector4f box;
  };
  // Margins of a quarter on both sides grow the unit box to 0.25 + 1 + 0.25 = 1.5, so the shape
  // itself gets 146 / 1.5, about 97.3 pixels.
  const float side = 146.0f / 1.5f;
  LVAI::PointMatrix flat(3, 2);
  flat << 5, 0, 5, 10, 5, 20;  // zero width: the scale comes from the height
  LVAI::PointMatrix thin(2, 2);
  thin << 0, 7, 40, 7;  // zero height: from the width
  const std::vector<Case> cases = {
      {"no margins", square, 146, 146, 0, 0, 0, 0, {0, 0, 146, 146}},
      {"quarter margins", square, 146, 146, 0.25f, 0.25f, 0.25f, 0.25f,
       {73 - side / 2, 73 - side / 2, side, side}},
      {"wide canvas", square, 200, 100, 0, 0, 0, 0, {50, 0, 100, 100}},
      // Larger right than left margin shifts the points left: grown width 2, scale 50.
      {"right margin", square, 100, 100, 0, 0, 1, 0, {0, 25, 50, 50}},
      {"zero width", flat, 100, 50, 0, 0, 0, 0, {50, 0, 0, 50}},
      {"zero height", thin, 80, 64, 0, 0, 0, 0, {0, 32, 80, 0}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::PointMatrix out =
        LVAI::fitShapeToCanvas(c.points, c.width, c.height, c.left, c.top, c.right, c.bottom);
    ASSERT_EQ(out.rows(), c.points.rows());
    ASSERT_EQ(out.cols(), 2);
    EXPECT_TRUE(Bounds(out).isApprox(c.box, 1e-5f) || (Bounds(out) - c.box).norm() < 1e-4f)
        << Bounds(out).transpose();
  }
}

TEST(SimilarityTransform, FittingFusesItsSteps) {
  // Values whose unfused products round differently: each output is one fused multiply-add
  // of the scale onto the centred point, after one fused multiply-subtract for the base.
  LVAI::PointMatrix points(3, 2);
  // The box runs from (0.1, 0.7) to (3.3, 9.1), and its corners come from different rows.
  points << 0.1f, 0.7f, 3.3f, 1.9f, 2.2f, 9.1f;
  const int width = 117, height = 93;
  const float left = 0.13f, top = 0.41f, right = 0.29f, bottom = 0.07f;
  const LVAI::PointMatrix out = LVAI::fitShapeToCanvas(points, width, height, left, top, right, bottom);
  const float x0 = 0.1f, y0 = 0.7f, w = 3.3f - 0.1f, h = 9.1f - 0.7f;
  // The height decides: 93 / (8.4 * 1.48) is about 7.5, against 117 / (3.2 * 1.42), about 25.7.
  // The grouping of the sums must stay as it is, because another order can round differently and
  // the comparison below is exact.
  const float scale = std::fmin(93.0f / (h * ((top + 1.0f) + bottom)),
                                117.0f / (w * ((left + 1.0f) + right)));
  const float centre[2] = {w * 0.5f + x0, h * 0.5f + y0};
  const float offset[2] = {(w * 0.5f) * (right - left), (h * 0.5f) * (bottom - top)};
  // 58.5 and 46.5 are half the canvas width and height. Unequal margins pull the base away from
  // there by the scaled offset.
  const float base[2] = {std::fma(-scale, offset[0], 58.5f), std::fma(-scale, offset[1], 46.5f)};
  int unfusedDiffers = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(out(i, j), std::fma(scale, points(i, j) - centre[j], base[j])) << i << "," << j;
      // This form rounds the product before the subtraction. The count below relies on product and
      // sum being rounded separately here; contracted into one step they would equal the fused
      // result.
      const float unfusedBase = (j == 0 ? 58.5f : 46.5f) - scale * offset[j];
      const float product = scale * (points(i, j) - centre[j]);
      if (product + unfusedBase != out(i, j)) ++unfusedDiffers;
    }
  }
  // The values are chosen so that the check tells the fused form from the plain one.
  EXPECT_GT(unfusedDiffers, 0);
  // An empty set gives an empty result.
  EXPECT_EQ(LVAI::fitShapeToCanvas(LVAI::PointMatrix(0, 2), 10, 10, 0, 0, 0, 0).rows(), 0);
}

}  // namespace
