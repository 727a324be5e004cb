/*
 * Checks the planar geometry helpers: the repair of landmarks on turned faces, and the small line,
 * triangle and quad functions. The repair tests start from an upright synthetic face whose nose
 * can be shifted to make one side narrow, and state the expected moves as plain x offsets. Input
 * and expectation are then rotated together, which shows that the repair follows the face's own
 * axis and not the image's. Outputs are prefilled with marker values such as -1 or -7, so a
 * skipped write or an unwanted one shows up.
 */
#include "service/face/PlanarGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::LineCoefficients;

constexpr int kLandmarks = 194;
constexpr float kPi = 3.14159265358979f;

// An upright 194-point face centred on (200, 300), 200 px wide, nose centre line at
// x = 200 + noseShift. Jaw line 109-141 runs from x = 100 over the chin to x = 300.
std::vector<Vector2> MakeFace(float noseShift) {
  std::vector<Vector2> face(kLandmarks);
  // Rotate turns about the same centre with its numbers written out, so the two must change
  // together.
  const float cx = 200.0f, cy = 300.0f;
  // Brows and eyes, mirrored about x = cx.
  for (int i = 0; i < 9; ++i) {
    // The two brows mirror each other index by index: point i pairs with 9 + i, as x = 110 does
    // with x = 290 for i = 0. The first five points of each are 5 px higher.
    face[i] = Vector2(cx - 90.0f + 8.0f * i, cy - 70.0f - (i < 5 ? 5.0f : 0.0f));
    face[9 + i] = Vector2(cx + 90.0f - 8.0f * i, face[i].y);
  }
  for (int i = 0; i < 18; ++i) {
    // Both eye rings start at the corner nearer the nose: i = 0 gives x = 170 and x = 230.
    const float t = 2.0f * kPi * i / 18.0f;
    face[18 + i] = Vector2(cx - 50.0f + 20.0f * std::cos(t), cy - 40.0f + 8.0f * std::sin(t));
    face[36 + i] = Vector2(cx + 50.0f - 20.0f * std::cos(t), cy - 40.0f + 8.0f * std::sin(t));
  }
  // The shift moves only the nose, not the outline, so a shift of -30 leaves 70 px on the side of
  // P109 and 130 px on the side of P141.
  const float nx = cx + noseShift;
  for (int i = 0; i < 5; ++i) face[54 + i] = Vector2(nx, cy - 40.0f + 20.0f * i);
  // Nose sides 59-65 / 66-72: bridge sides, wing (63 / 70) 22 px out, under the wing, nostril.
  const float sideOffset[7] = {6.0f, 8.0f, 10.0f, 12.0f, 22.0f, 15.0f, 8.0f};
  const float sideY[7] = {-30.0f, -15.0f, 0.0f, 15.0f, 35.0f, 42.0f, 45.0f};
  for (int i = 0; i < 7; ++i) {
    face[59 + i] = Vector2(nx - sideOffset[i], cy + sideY[i]);
    face[66 + i] = Vector2(nx + sideOffset[i], cy + sideY[i]);
  }
  // The upper lip runs left to right and the lower lip back again, so the mouth corners occur
  // twice, as 73 with 94 and 83 with 84.
  for (int i = 0; i < 11; ++i) {
    face[73 + i] = Vector2(cx - 40.0f + 8.0f * i, cy + 70.0f - 6.0f * std::sin(kPi * i / 10.0f));
    face[84 + i] = Vector2(cx + 40.0f - 8.0f * i, cy + 70.0f + 12.0f * std::sin(kPi * i / 10.0f));
  }
  for (int i = 0; i < 12; ++i) {
    const float t = 2.0f * kPi * i / 12.0f;
    face[95 + i] = Vector2(cx - 30.0f * std::cos(t), cy + 72.0f - 3.0f * std::sin(t));
  }
  face[107] = Vector2(cx, cy + 95.0f);
  face[108] = Vector2(cx, cy + 110.0f);
  // Image y grows downwards, so the positive sine puts the jaw below the centre. k = 16 is the
  // chin, point 125 at (200, 430).
  for (int k = 0; k <= 32; ++k) {
    const float t = kPi - kPi * k / 32.0f;
    face[109 + k] = Vector2(cx + 100.0f * std::cos(t), cy + 130.0f * std::sin(t));
  }
  // Both ends are set outright, so the face axis is exactly horizontal and 200 long whatever the
  // sine and cosine round to.
  face[109] = Vector2(cx - 100.0f, cy);
  face[141] = Vector2(cx + 100.0f, cy);
  // The arc returns over the top from P141 towards P109, without repeating either end. j = 12 puts
  // point 153 on the midline, so 142 to 152 lie on the P141 side and 154 to 164 on the P109 side;
  // the outline shifts below rely on this split.
  for (int j = 1; j <= 23; ++j) {
    const float t = -kPi * j / 24.0f;
    face[141 + j] = Vector2(cx + 100.0f * std::cos(t), cy + 120.0f * std::sin(t));
  }
  for (int j = 0; j < 25; ++j) {
    const float t = -kPi * (j + 1) / 26.0f;
    face[165 + j] = Vector2(cx + 110.0f * std::cos(t), cy + 140.0f * std::sin(t));
  }
  for (int j = 0; j < 4; ++j) face[190 + j] = Vector2(cx, cy - 60.0f - 20.0f * j);
  return face;
}

// The face (or an expected output) turned in the image plane about its centre.
std::vector<Vector2> Rotate(const std::vector<Vector2>& points, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  std::vector<Vector2> out(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const float dx = points[i].x - 200.0f, dy = points[i].y - 300.0f;
    out[i] = Vector2(200.0f + c * dx - s * dy, 300.0f + s * dx + c * dy);
  }
  return out;
}

// A tolerance of 0 demands equal values. The size check comes first and ends this helper, because
// the loop indexes both vectors.
void ExpectPointsNear(const std::vector<Vector2>& actual, const std::vector<Vector2>& expected, float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "point " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "point " << i;
  }
}

std::vector<Vector2> Repair(const std::vector<Vector2>& face) {
  // The marker lies outside the synthetic face, so a point the repair fails to write cannot pass
  // for a copied one.
  std::vector<Vector2> out(face.size(), Vector2(-1.0f, -1.0f));
  ServiceEngine::RepairSideFaceLandmarks(face.data(), out.data(), static_cast<int>(face.size()));
  return out;
}

// Both `first` and `last` are moved.
void Shift(std::vector<Vector2>& points, int first, int last, float dx) {
  for (int i = first; i <= last; ++i) points[i].x += dx;
}

TEST(RepairSideFaceLandmarks, FrontalFaceIsCopiedUnchanged) {
  // With no shift the nose line is in the middle, g = 100 = W / 2, so neither side is narrow and
  // the copy must be exact.
  const std::vector<Vector2> face = MakeFace(0.0f);
  const std::vector<Vector2> out = Repair(face);
  for (int i = 0; i < kLandmarks; ++i) {
    EXPECT_EQ(out[i].x, face[i].x) << i;
    EXPECT_EQ(out[i].y, face[i].y) << i;
  }
  // Turned in the image plane the nose may fall a rounding error to either side of the middle.
  for (float angle : {0.3f, -0.7f, 2.0f}) {
    const std::vector<Vector2> turned = Rotate(face, angle);
    SCOPED_TRACE(angle);
    ExpectPointsNear(Repair(turned), turned, 1e-3f);
  }
}

// Each case builds an upright face, then the expected output by moving points by canonical
// x offsets (e = (-1, 0) there); both are turned by the same angles before the repair runs.
struct RepairCase {
  const char* name;
  void (*build)(std::vector<Vector2>& face, std::vector<Vector2>& expected);
};

// Positions are measured along e from P141, at x = 300. A nose line at x = 170 gives g = 300 - 170
// = 130, more than half of W = 200, so the side of P109 is narrow; at x = 230, g = 70 makes the
// other side narrow. A nose point on the narrow side must stand out from the nose line by at least
// one eighth of its partner's offset. Unedited pairs are symmetric and already meet that.
const RepairCase kRepairCases[] = {
    {"NarrowLeftP60OnNoseLineP67SixteenOut",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // Point 60 has no offset while its partner has 16, so it needs 16 / 8 = 2 and goes from x =
       // 170 to 168.
       face = MakeFace(-30.0f);  // g = 130 > W / 2
       face[60].x = 170.0f;      // l = 0
       face[67].x = 186.0f;      // m = 16
       expected = face;
       expected[60].x -= 2.0f;  // m / 8 - l along e
     }},
    {"NarrowRightP67OnNoseLineP60SixteenOut",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // The mirrored case: the narrow side now lies towards +x, so point 67 goes from 230 to 232.
       face = MakeFace(30.0f);  // g = 70 < W / 2
       face[67].x = 230.0f;     // h = 0
       face[60].x = 214.0f;     // m = 16
       expected = face;
       expected[67].x += 2.0f;  // -(m / 8 - h) along e
     }},
    {"PartialPullKeepsOneEighth",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // Only the missing part is added: 24 / 8 = 3 is needed and 1 is there, so the point moves
       // 2, from 169 to 167.
       face = MakeFace(-30.0f);
       face[62].x = 169.0f;  // l = 1
       face[69].x = 194.0f;  // m = 24: offset becomes 3
       expected = face;
       expected[62].x -= 2.0f;
     }},
    {"NarrowLeftOutlineCrossesNoseWing",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // The outline point lies 152 - 140 = 12 px inside the wing. Twice that is applied, which
       // takes it from x = 160 to 136, as far beyond the wing at 148 as it was short of it.
       face = MakeFace(-30.0f);  // N = (O63 - O141).e = 152
       face[117].x = 160.0f;     // K = 140
       expected = face;
       // The whole outline half on the narrow side moves as one. The chin 125 and the top point
       // 153 lie on the midline and stay.
       Shift(expected, 109, 124, -24.0f);  // 2 (N - K) along e
       Shift(expected, 154, 164, -24.0f);
     }},
    {"OutlineTestReadsTheMovedWing",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // Pins the order of the two steps. Against the unmoved wing, K = 131 clears N = 130 and
       // nothing would shift; against the moved wing, N = 132 is missed by 1, and the outline
       // shifts by 2.
       face = MakeFace(-30.0f);
       face[63].x = 170.0f;   // wing on the nose line: l = 0, N = 130 before the move
       face[70].x = 186.0f;   // m = 16: O63 moves 2 out, N = 132
       face[117].x = 169.0f;  // K = 131, between the two
       expected = face;
       expected[63].x -= 2.0f;
       Shift(expected, 109, 124, -2.0f);
       Shift(expected, 154, 164, -2.0f);
     }},
    {"NarrowRightOutlineCrossesNoseWing",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // On this side the comparison turns round: the outline crosses when K is greater than N.
       // Here 60 - 48 = 12, so the half from 126 to 152 moves 24 px, and point 133 goes from 240
       // to 264.
       face = MakeFace(30.0f);  // N = (O70 - O141).e = 48
       face[133].x = 240.0f;    // K = 60
       expected = face;
       Shift(expected, 126, 152, 24.0f);  // -2 (K - N) along e
     }},
    {"OutlineAlreadyClearOfTheWing",
     [](std::vector<Vector2>& face, std::vector<Vector2>& expected) {
       // One pixel of clearance is enough; a turned face alone does not move the outline.
       face = MakeFace(-30.0f);
       face[117].x = 147.0f;  // K = 153 > N = 152
       expected = face;
     }},
};

TEST(RepairSideFaceLandmarks, TurnedFacesMoveTheNarrowSide) {
  ASSERT_GT(std::size(kRepairCases), 0u);
  for (const RepairCase& c : kRepairCases) {
    std::vector<Vector2> face, expected;
    c.build(face, expected);
    for (float angle : {0.0f, 0.5f, -2.5f}) {
      SCOPED_TRACE(std::string(c.name) + " angle " + std::to_string(angle));
      // Repairing the turned face must equal turning the repaired one. The tolerance absorbs the
      // float rounding of the rotations.
      ExpectPointsNear(Repair(Rotate(face, angle)), Rotate(expected, angle), 2e-3f);
    }
  }
}

TEST(RepairSideFaceLandmarks, RepairsInPlace) {
  // These edits call for both the nose pull and the outline shift, so the aliased run has to read
  // and write through each step. The result must equal the separate-buffer run exactly.
  std::vector<Vector2> face = MakeFace(-30.0f);
  face[60].x = 170.0f;
  face[67].x = 186.0f;
  face[117].x = 160.0f;
  const std::vector<Vector2> expected = Repair(face);
  ServiceEngine::RepairSideFaceLandmarks(face.data(), face.data(), kLandmarks);
  ExpectPointsNear(face, expected, 0.0f);
}

TEST(RepairSideFaceLandmarks, DegenerateInputIsOnlyCopied) {
  // Zero face width: P109 on P141.
  std::vector<Vector2> face = MakeFace(-30.0f);
  // The nose edits would call for a repair on a face with width, so an unchanged copy shows that
  // the zero width stopped it.
  face[60].x = 170.0f;
  face[67].x = 186.0f;
  // With both ends in one place there is no direction e to measure along.
  face[109] = face[141];
  ExpectPointsNear(Repair(face), face, 0.0f);

  // A set too short to hold the nose and outline is copied and reported.
  lvtest::LogCapture log;
  const std::vector<Vector2> shortSet(face.begin(), face.begin() + 120);
  std::vector<Vector2> out(shortSet.size() + 1, Vector2(-1.0f, -1.0f));
  ServiceEngine::RepairSideFaceLandmarks(shortSet.data(), out.data(), static_cast<int>(shortSet.size()));
  out.pop_back();
  ExpectPointsNear(out, shortSet, 0.0f);
  EXPECT_TRUE(log.Contains("120 landmarks, 194 needed"));

  // None of these calls may write: `out` must still hold the 120 points from the copy above.
  ServiceEngine::RepairSideFaceLandmarks(nullptr, out.data(), kLandmarks);
  ServiceEngine::RepairSideFaceLandmarks(face.data(), nullptr, kLandmarks);
  ServiceEngine::RepairSideFaceLandmarks(face.data(), out.data(), 0);
  ExpectPointsNear(out, shortSet, 0.0f);
}

TEST(TriangleIntersectsQuad, EdgesMeetingCountAndContainmentDoesNot) {
  const Vector2 quad[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    const char* name;
    Vector2 a, b, d;
    bool meets;
  };
  // The test looks at edges meeting, touches included, and not at overlapping areas. The two cases
  // with the quad in or near a large triangle differ in the long edge: x + y = 30 passes clear of
  // the corner (10, 10), while x + y = 20 runs through it.
  const Case cases[] = {
      {"vertex on an edge", {5, 0}, {3, -5}, {7, -5}, true},
      {"vertex on a corner", {10, 10}, {15, 12}, {12, 15}, true},
      {"edge crossing", {5, 5}, {15, 5}, {15, 6}, true},
      {"collinear overlap with an edge", {-5, 0}, {2, 0}, {-2, -4}, true},
      {"wholly inside", {2, 2}, {8, 2}, {5, 8}, false},
      {"wholly outside", {20, 20}, {25, 20}, {22, 25}, false},
      {"collinear but apart", {12, 0}, {15, 0}, {13, -3}, false},
      {"quad wholly inside the triangle", {-10, -10}, {40, -10}, {-10, 40}, false},
      {"triangle edge through a quad corner", {-10, -10}, {30, -10}, {-10, 30}, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceEngine::TriangleIntersectsQuad(c.a, c.b, c.d, quad), c.meets) << c.name;
    // The answer must not depend on which vertex comes first.
    EXPECT_EQ(ServiceEngine::TriangleIntersectsQuad(c.d, c.a, c.b, quad), c.meets) << c.name << " rotated";
  }
  // This triangle touches the quad in the first case above, so false here comes from the null
  // quad.
  EXPECT_FALSE(ServiceEngine::TriangleIntersectsQuad({5, 0}, {3, -5}, {7, -5}, nullptr));
}

TEST(IntersectLines, CrossingPointOrUntouchedWhenParallel) {
  Vector2 out(-7.0f, -7.0f);
  // A line is a x + b y + c = 0, so these are x = y and x + y = 2, which cross at (1, 1).
  ASSERT_TRUE(ServiceEngine::IntersectLines({1, -1, 0}, {1, 1, -2}, out));
  EXPECT_FLOAT_EQ(out.x, 1.0f);
  EXPECT_FLOAT_EQ(out.y, 1.0f);

  ASSERT_TRUE(ServiceEngine::IntersectLines({2, 0, -6}, {0, 4, 8}, out));  // x = 3, y = -2
  EXPECT_FLOAT_EQ(out.x, 3.0f);
  EXPECT_FLOAT_EQ(out.y, -2.0f);

  struct Case {
    const char* name;
    LineCoefficients line1, line2;
  };
  // The determinant a1 b2 - a2 b1 decides. A value of 1e-9 is not zero but still counts as
  // parallel, while 1e-6 below is accepted. With NaN every ordered comparison is false, so the
  // refusal has to cover that case as well.
  const Case noCrossing[] = {
      {"parallel", {1, -1, 0}, {2, -2, 5}},
      {"same line", {1, 1, -2}, {1, 1, -2}},
      {"determinant 1e-9", {1e-5f, 0, 1}, {0, 1e-4f, 1}},
      {"no line", {0, 0, 1}, {1, 1, -2}},
      {"not a number", {NAN, 1, 0}, {1, 1, -2}},
  };
  ASSERT_GT(std::size(noCrossing), 0u);
  for (const Case& c : noCrossing) {
    Vector2 untouched(-7.0f, -7.0f);
    EXPECT_FALSE(ServiceEngine::IntersectLines(c.line1, c.line2, untouched)) << c.name;
    EXPECT_EQ(untouched.x, -7.0f) << c.name;
    EXPECT_EQ(untouched.y, -7.0f) << c.name;
  }
  // Just above the threshold still crosses: det = 1e-6.
  EXPECT_TRUE(ServiceEngine::IntersectLines({1e-3f, 0, -1e-3f}, {0, 1e-3f, -2e-3f}, out));
  // The first line gives x = 1e-3 / 1e-3 = 1 and the second y = 2e-3 / 1e-3 = 2.
  EXPECT_NEAR(out.x, 1.0f, 1e-4f);
  EXPECT_NEAR(out.y, 2.0f, 1e-4f);
}

TEST(ProjectPointOnSegmentLine, FootOnTheLineThroughTheSegment) {
  struct Case {
    Vector2 p0, p1, p, foot;
  };
  // In the third case the direction is (4, 4) and the offset of the point is (4, 0), so t = 16 /
  // 32 = 0.5 and the foot is (3, 3). When both ends coincide there is no direction, and the foot
  // is P0 with a true result.
  const Case cases[] = {
      {{0, 0}, {10, 0}, {3, 5}, {3, 0}},
      {{0, 0}, {10, 0}, {15, -2}, {15, 0}},  // beyond the segment: the line, not the segment
      {{1, 1}, {5, 5}, {5, 1}, {3, 3}},
      {{4, -2}, {4, 6}, {-1, 9}, {4, 9}},
      {{2, 3}, {2, 3}, {8, 8}, {2, 3}},  // P0 = P1
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    const Vector2 segment[2] = {c.p0, c.p1};
    Vector2 out(-7.0f, -7.0f);
    EXPECT_TRUE(ServiceEngine::ProjectPointOnSegmentLine(segment, c.p, out));
    EXPECT_NEAR(out.x, c.foot.x, 1e-5f);
    EXPECT_NEAR(out.y, c.foot.y, 1e-5f);
  }
  Vector2 out(-7.0f, -7.0f);
  EXPECT_FALSE(ServiceEngine::ProjectPointOnSegmentLine(nullptr, {1, 1}, out));
  EXPECT_EQ(out.x, -7.0f);
}

TEST(PointLineDistance, NormalisedByTheLineCoefficients) {
  // |c| / sqrt(a^2 + b^2) at the origin: 10 / 5 = 2. Scaling the line by -2 gives 20 / 10, the
  // same distance without a sign.
  EXPECT_FLOAT_EQ(ServiceEngine::PointLineDistance({3, 4, -10}, {0, 0}), 2.0f);
  EXPECT_FLOAT_EQ(ServiceEngine::PointLineDistance({-6, -8, 20}, {0, 0}), 2.0f);
  EXPECT_FLOAT_EQ(ServiceEngine::PointLineDistance({3, 4, -10}, {2, 1}), 0.0f);
  EXPECT_FLOAT_EQ(ServiceEngine::PointLineDistance({0, 2, -4}, {7, -1}), 3.0f);
  // Coefficients without a direction give exactly 0 instead of a division by zero.
  EXPECT_EQ(ServiceEngine::PointLineDistance({0, 0, 5}, {1, 1}), 0.0f);
}

TEST(TriangleArea, HalfTheAbsoluteShoelaceSum) {
  EXPECT_FLOAT_EQ(ServiceEngine::TriangleArea({0, 0}, {4, 0}, {0, 3}), 6.0f);
  // Reversing the winding flips the sign of the shoelace sum, so equal results show that the
  // absolute value is taken.
  EXPECT_FLOAT_EQ(ServiceEngine::TriangleArea({0, 3}, {4, 0}, {0, 0}), 6.0f);
  EXPECT_FLOAT_EQ(ServiceEngine::TriangleArea({10, 10}, {14, 10}, {10, 13}), 6.0f);
  EXPECT_EQ(ServiceEngine::TriangleArea({0, 0}, {1, 1}, {3, 3}), 0.0f);
}

}  // namespace
