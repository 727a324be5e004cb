/*
 * Checks the affine maps between an image box and a crop canvas, their inverses and the bounds of
 * a mapped box against numbers worked by hand. The two crop builders, boxCropTransform and
 * cropAffineFromBox, give the same map for the upright box tried here but differ in scale for a
 * turned one. Maps are six floats read row by row, except that transformedBoxBounds takes them
 * column by column.
 */
#include "face/geometry/BoxTransforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const float kPi = static_cast<float>(M_PI);

std::array<float, 2> Apply(const LVAI::Affine6f& m, float x, float y) {
  return {m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5]};
}

void ExpectNear(const std::array<float, 6>& got, const std::array<float, 6>& want, float tol) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

TEST(BoxTransforms, BoxCropTransformCases) {
  ExpectNear(LVAI::boxCropTransform(64, 64, 0, 0, 32, 32, 0, 0, 0, 0, 0), {2, 0, 0, 0, 2, 0},
             1e-6f);
  // 100 x 50 centred at (200, 100), margins 0.2: s = 64 / 140, centre to (32, 32).
  const LVAI::Affine6f m = LVAI::boxCropTransform(64, 64, 150, 75, 100, 50, 0, 0.2f, 0.2f, 0.2f, 0.2f);
  // With 0.2 on each side the box grows to 140 x 70; 64 / 140 is smaller than 64 / 70, so the
  // width sets the scale.
  EXPECT_NEAR(m[0], 64.0f / 140.0f, 1e-6f);
  const auto centre = Apply(m, 200, 100);
  EXPECT_NEAR(centre[0], 32.0f, 1e-4f);
  EXPECT_NEAR(centre[1], 32.0f, 1e-4f);
  // A quarter turn: the 100 x 50 box scales as a 50 x 100 one.
  const LVAI::Affine6f turned = LVAI::boxCropTransform(64, 32, 0, 0, 100, 50, kPi / 2, 0, 0, 0, 0);
  // Upright 50 x 100 on 64 x 32: the smaller of 64 / 50 = 1.28 and 32 / 100 = 0.32 wins. The first
  // row's length is the scale at any angle.
  const LVAI::Affine6f upright = LVAI::boxCropTransform(64, 32, 0, 0, 50, 100, 0, 0, 0, 0, 0);
  EXPECT_NEAR(std::hypot(turned[0], turned[1]), upright[0], 1e-5f);
  EXPECT_NEAR(upright[0], 0.32f, 1e-6f);
  // Larger left margin moves the box centre right of the canvas centre.
  const auto shifted = Apply(LVAI::boxCropTransform(64, 64, 0, 0, 32, 32, 0, 1, 0, 0, 0), 16, 16);
  EXPECT_GT(shifted[0], 32.0f);
}

TEST(BoxTransforms, InverseOfACropMapsTheCanvasCentreToTheBoxCentre) {
  struct Case {
    float x, y, w, h, angle, margin;
  };
  const std::vector<Case> cases = {{150, 75, 100, 50, 0, 0.2f},
                                   {10, 20, 30, 60, 0.7f, 0.1f},
                                   {-40, 300, 80, 80, -2.2f, 0.5f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    for (bool ellipse : {true, false}) {
      const LVAI::Affine6f m =
          ellipse ? LVAI::boxCropTransform(96, 64, c.x, c.y, c.w, c.h, c.angle, c.margin, c.margin,
                                           c.margin, c.margin)
                  : LVAI::cropAffineFromBox(96, 64, c.x, c.y, c.w, c.h, c.angle, c.margin,
                                            c.margin, c.margin, c.margin);
      const auto back = Apply(LVAI::invertAffine(m), 48, 32);
      EXPECT_NEAR(back[0], c.x + c.w / 2, 1e-3f);
      EXPECT_NEAR(back[1], c.y + c.h / 2, 1e-3f);
      LVAI::SimilarityMatrix e;
      e << m[0], m[1], m[2], m[3], m[4], m[5];
      const LVAI::SimilarityMatrix inverse = LVAI::invertAffine(e);
      const LVAI::Affine6f plain = LVAI::invertAffine(m);
      // Exact equality: both overloads must give the same bits, and the matrix must store its
      // entries row by row for data() to match the array.
      for (int i = 0; i < 6; ++i) EXPECT_EQ(inverse.data()[i], plain[i]);
    }
  }
  // The closed form as it stands; a singular matrix is not guarded.
  ExpectNear(LVAI::invertAffine(LVAI::Affine6f{2, 0, 4, 0, 4, -8}), {0.5f, 0, -2, 0, 0.25f, 2},
             0.0f);
  // The determinant is 1 * 4 - 2 * 2 = 0, so callers have to rule such maps out themselves.
  EXPECT_FALSE(std::isfinite(LVAI::invertAffine(LVAI::Affine6f{1, 2, 0, 2, 4, 0})[0]));
}

TEST(BoxTransforms, CropFromBoxUsesTheTurnedCornersBox) {
  // 45 degrees: the corners' box of a 10 x 10 square is 14.14 wide, the inscribed circle's 10.
  const float r = kPi / 4;
  const LVAI::Affine6f corners = LVAI::cropAffineFromBox(100, 100, 0, 0, 10, 10, r, 0, 0, 0, 0);
  const LVAI::Affine6f circle = LVAI::boxCropTransform(100, 100, 0, 0, 10, 10, r, 0, 0, 0, 0);
  // 100 / 14.14 = 7.07 here against 100 / 10 = 10 below: fitting the turned corners shrinks the
  // square more.
  EXPECT_NEAR(std::hypot(corners[0], corners[1]), 100.0f / (10.0f * std::sqrt(2.0f)), 1e-4f);
  EXPECT_NEAR(std::hypot(circle[0], circle[1]), 10.0f, 1e-4f);
  ExpectNear(LVAI::cropAffineFromBox(64, 64, 0, 0, 32, 32, 0, 0, 0, 0, 0), {2, 0, 0, 0, 2, 0},
             1e-6f);
}

TEST(BoxTransforms, BoundsOfATransformedBox) {
  const LVAI::Affine6f identity{1, 0, 0, 1, 0, 0};
  const LVAI::Box4f same = LVAI::transformedBoxBounds(identity, 3, 4, 10, 20);
  EXPECT_EQ(same, (LVAI::Box4f{3, 4, 10, 20}));
  const float c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  // Column-major: (l00, l10), (l01, l11), (tx, ty).
  const LVAI::Box4f turned = LVAI::transformedBoxBounds({c, s, -s, c, 0, 0}, 0, 0, 10, 10);
  const auto centre = Apply({c, -s, 0, s, c, 0}, 5, 5);
  // The size stays 10, not the turned corners' 14.14; only the centre moves, to (0, 7.07), so the
  // box starts at (-5, 2.07).
  EXPECT_NEAR(turned[2], 10.0f, 1e-5f);
  EXPECT_NEAR(turned[3], 10.0f, 1e-5f);
  EXPECT_NEAR(turned[0] + 5.0f, centre[0], 1e-5f);
  EXPECT_NEAR(turned[1] + 5.0f, centre[1], 1e-5f);
  EXPECT_EQ(LVAI::rectCorners({1, 2, 3, 4}), (LVAI::Corners4f{1, 2, 4, 6}));
  EXPECT_EQ(LVAI::cornersToRect({1, 2, 4, 6}), (LVAI::Box4f{1, 2, 3, 4}));
  // RectToPoints bounds the mapped corners.
  LVAI::SimilarityMatrix quarter;
  quarter << 0, -2, 10, 2, 0, 5;
  // Over x 1 to 4 and y 1 to 3, 10 - 2y runs from 4 to 8 and 2x + 5 from 7 to 13: corner (4, 7),
  // size 4 x 6.
  EXPECT_EQ(LVAI::RectToPoints(quarter, 1, 1, 3, 2), (LVAI::Box4f{4, 7, 4, 6}));
}

}  // namespace
