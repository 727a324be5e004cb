/*
 * Checks how face data follows its frame through rotation by orientation code, resizing and affine
 * warping, and how face lists are copied and released. The early tests pin down the building
 * blocks (angle folding, code arithmetic, boxes, matrices, mirror orders) against a point map
 * written out by hand. The later ones run whole lists through the transforms, mostly starting from
 * one shared sample face. Where a source has to stay intact or is overwritten in place, a clone is
 * taken before the call and compared afterwards. Sample coordinates are whole or half numbers,
 * which lets many results be compared exactly instead of within a tolerance.
 */
#include "core/FaceTransforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using LVAI::Affine6f;
using LVAI::Box4f;
using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::PointMatrix;

// The float nearest to pi, slightly above the true value. Doubling it gives the 6.28318548 used
// below, so folding kPiF lands on -kPiF without a rounding error.
constexpr float kPiF = 3.14159274f;

// The stored-orientation point maps, written out independently of the library.
std::pair<float, float> MapPoint(int code, float x, float y, int w, int h) {
  // w and h are the size of the frame the point is in before the mapping, and flips run about the
  // last pixel index, not the width. In a 100 x 50 frame code 6 takes (10, 20) to (20, 99 - 10) =
  // (20, 89). Codes outside 2 to 8 leave the point alone.
  const float wm = static_cast<float>(w - 1), hm = static_cast<float>(h - 1);
  switch (code) {
    case 2: return {wm - x, y};
    case 3: return {wm - x, hm - y};
    case 4: return {x, hm - y};
    case 5: return {y, x};
    case 6: return {y, wm - x};
    case 7: return {hm - y, wm - x};
    case 8: return {hm - y, x};
    default: return {x, y};
  }
}

// Each row is distinct and x and y grow at different rates, so swapped rows or axes show up. The
// bounding box of n rows is known in advance: corner (base + 1, base + 0.5), size 3(n - 1) by 2(n
// - 1).
PointMatrix Ramp(int rows, float base = 0.0f) {
  PointMatrix points(rows, 2);
  for (int r = 0; r < rows; ++r) {
    points(r, 0) = base + 3.0f * r + 1.0f;
    points(r, 1) = base + 2.0f * r + 0.5f;
  }
  return points;
}

TEST(FaceTransformsTest, WrapAngleFoldsIntoMinusPiToPi) {
  // The range is half-open: pi itself folds to -pi, while -pi stays. 20 needs three full turns
  // taken off, which leaves about 1.1504.
  const struct {
    float in;
    float out;
  } cases[] = {
      {0.0f, 0.0f},
      {4.0f, 4.0f - 6.28318548f},
      {3.5f, 3.5f - 6.28318548f},
      {kPiF, -kPiF},
      {-kPiF, -kPiF},
      {-4.0f, -4.0f + 6.28318548f},
      {20.0f, 20.0f - 3.0f * 6.28318548f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const float wrapped = LVAI::wrapAngle(c.in);
    EXPECT_NEAR(wrapped, c.out, 2e-6f);
    EXPECT_GE(wrapped, -kPiF);
    EXPECT_LT(wrapped, kPiF);
  }
  // A plain decimal result, so that this check does not lean on the same two-pi constant as the
  // table above.
  EXPECT_NEAR(LVAI::wrapAngle(4.0f), -2.2832f, 1e-4f);
}

TEST(FaceTransformsTest, RelativeOrientationUndoesFromThenAppliesTo) {
  // Unequal sides, so using the width for the height changes the result. The grid is small enough
  // to try each pixel for all 64 pairs of codes.
  const int w = 5, h = 3;
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      const int e = LVAI::relativeOrientation(from, to);
      // The intermediate point lives in the frame of the first code, whose sides are exchanged for
      // codes 5 to 8. From 6 to 1 the answer is 8: (1, 2) first becomes (2, 3) in a 3 x 5 frame,
      // and code 8 there gives (4 - 3, 2) = (1, 2).
      const int fw = from > 4 ? h : w, fh = from > 4 ? w : h;
      for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
          const auto p = MapPoint(from, x, y, w, h);
          const auto expected = MapPoint(to, x, y, w, h);
          EXPECT_EQ(MapPoint(e, p.first, p.second, fw, fh), expected)
              << "from " << from << " to " << to;
        }
      }
    }
  }
  // Codes outside 1 to 8 count as upright: 0 to 6 is just 6, and 6 to 9 is the undoing of 6, which
  // is 8.
  EXPECT_EQ(LVAI::relativeOrientation(0, 6), 6);
  EXPECT_EQ(LVAI::relativeOrientation(6, 9), 8);
  // Codes 2 and 4 flip a single axis, 5 is a plain transpose and 7 a transpose with both axes
  // flipped; each reverses left and right handedness. Codes 3, 6 and 8 are pure turns.
  for (int code : {2, 4, 5, 7}) EXPECT_TRUE(LVAI::isMirrored(code));
  for (int code : {0, 1, 3, 6, 8, 9}) EXPECT_FALSE(LVAI::isMirrored(code));
}

TEST(FaceTransformsTest, RotateRectMatchesTheCornerMap) {
  // The rectangle's new corner is the mapped far corner (x + w, y + h) on the axes that flip.
  const Box4f start = {10, 20, 30, 5};
  // Indexed by code, with entry 0 equal to entry 1. A flipped x corner is 99 - 10 - 30 = 59 and a
  // flipped y corner 49 - 20 - 5 = 24; from code 5 on, the corner and the size both trade axes.
  const Box4f expected[9] = {
      {10, 20, 30, 5}, {10, 20, 30, 5}, {59, 20, 30, 5}, {59, 24, 30, 5}, {10, 24, 30, 5},
      {20, 10, 5, 30}, {20, 59, 5, 30}, {24, 59, 5, 30}, {24, 10, 5, 30},
  };
  for (int code = 0; code <= 8; ++code) {
    // rotateRect changes its argument in place, so each code needs a new copy.
    Box4f rect = start;
    LVAI::rotateRect(rect, 100, 50, code);
    EXPECT_EQ(rect, expected[code]) << "code " << code;
  }
  Box4f narrow = {10, 0, 20, 1};
  LVAI::rotateRect(narrow, 100, 10, 2);
  EXPECT_EQ(narrow[0], 69.0f);
  // rotateBox takes a pair of codes and applies the relative one, so going from 6 to 6 returns the
  // rectangle as it was.
  EXPECT_EQ(LVAI::rotateBox(1, 6, 100, 50, 10, 20, 30, 5), (Box4f{20, 59, 5, 30}));
  EXPECT_EQ(LVAI::rotateBox(6, 6, 100, 50, 10, 20, 30, 5), start);
}

TEST(FaceTransformsTest, RotateAffineYieldsTheMappedPoint) {
  // The orientation map is applied after the matrix, so what changes is where the matrix sends a
  // point, not the point fed in. For code 2 the new x is 39 - x, which turns the first row (0.5,
  // -0.25, 7) into (-0.5, 0.25, 32).
  const Affine6f base = {0.5f, -0.25f, 7.0f, 0.125f, 0.75f, -3.0f};
  const int w = 40, h = 30;
  for (int code = 1; code <= 8; ++code) {
    Affine6f m = base;
    LVAI::rotateAffine(m, w, h, code);
    // An affine map is fixed by three points not on one line, so this 3 x 3 grid settles all six
    // coefficients.
    for (float u : {0.0f, 5.0f, 13.0f}) {
      for (float v : {0.0f, 2.0f, 9.0f}) {
        const float x = base[0] * u + base[1] * v + base[2];
        const float y = base[3] * u + base[4] * v + base[5];
        const auto expected = MapPoint(code, x, y, w, h);
        EXPECT_NEAR(m[0] * u + m[1] * v + m[2], expected.first, 1e-4f) << "code " << code;
        EXPECT_NEAR(m[3] * u + m[4] * v + m[5], expected.second, 1e-4f) << "code " << code;
      }
    }
  }
}

TEST(FaceTransformsTest, AnglesFollowTheOrientation) {
  // rotateAngle does not fold its result: code 6 adds three quarters of a turn and 4.712 stays
  // above pi. rotateEuler does fold, which is why the half turn from code 4 comes back as -pi
  // below.
  EXPECT_EQ(LVAI::rotateAngle(4, 0.0f), kPiF);
  EXPECT_EQ(LVAI::rotateAngle(2, 0.5f), -0.5f);
  EXPECT_EQ(LVAI::rotateAngle(6, 0.0f), 4.71238899f);
  EXPECT_EQ(LVAI::rotateAngle(9, 0.5f), 0.5f);
  // Code 4 negates the middle angle and adds the half turn to the last one.
  const std::array<float, 3> euler = LVAI::rotateEuler(1, 4, 0.0f, 0.5f, 0.0f);
  EXPECT_EQ(euler[0], 0.0f);
  EXPECT_EQ(euler[1], -0.5f);
  EXPECT_NEAR(euler[2], -kPiF, 1e-6f);
}

TEST(FaceTransformsTest, MirrorOrdersArePermutationsThatUndoThemselves) {
  // The point counts for which a mirror order exists. Each order must be its own inverse, because
  // mirroring twice has to bring the rows back.
  for (std::size_t n : {17u, 40u, 52u, 118u, 130u, 142u, 194u}) {
    SCOPED_TRACE(n);
    std::size_t length = 0;
    const int* order = LVAI::mirrorOrder(n, length);
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(length, n);
    std::vector<int> seen(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      // Both bounds are fatal checks because the value is used as an index in the next lines.
      ASSERT_GE(order[i], 0);
      ASSERT_LT(order[i], static_cast<int>(n));
      ++seen[order[i]];
      EXPECT_EQ(order[order[i]], static_cast<int>(i));
    }
    for (int count : seen) EXPECT_EQ(count, 1);
  }
  std::size_t length = 0;
  const int* o118 = LVAI::mirrorOrder(118, length);
  const int* o130 = LVAI::mirrorOrder(130, length);
  const int* o142 = LVAI::mirrorOrder(142, length);
  const int* o194 = LVAI::mirrorOrder(194, length);
  // A longer layout starts with the whole order of the shorter one: 118 within 130, and 142 within
  // 194. The two families differ from each other, though: row 0 pairs with row 9 in the 194 order,
  // but with row 32 in the 130 order.
  EXPECT_TRUE(std::equal(o118, o118 + 118, o130));
  EXPECT_TRUE(std::equal(o142, o142 + 142, o194));
  // The last four rows pair with themselves and stay in place when the others trade.
  for (int i = 190; i < 194; ++i) EXPECT_EQ(o194[i], i);
  EXPECT_EQ(o194[0], 9);
  EXPECT_EQ(o194[142], 164);
  // length still holds 194 from the calls above, so this also shows that an unknown count resets
  // it to 0 instead of leaving the old value.
  for (std::size_t n : {0u, 5u, 15u, 100u}) {
    EXPECT_EQ(LVAI::mirrorOrder(n, length), nullptr);
    EXPECT_EQ(length, 0u);
  }
}

TEST(FaceTransformsTest, MirroringReordersKnownLayoutsOnly) {
  PointMatrix points = Ramp(194);
  const PointMatrix original = points;
  LVAI::rotatePoints(points, 100, 80, 2);
  // The row order and the flip work together: row 0 takes its point from row 9, whose x is 3 * 9 +
  // 1 = 28, and flips it to 99 - 28 = 71. The y value comes along unchanged.
  EXPECT_EQ(points(0, 0), 99.0f - original(9, 0));
  EXPECT_EQ(points(0, 1), original(9, 1));
  EXPECT_EQ(points(142, 0), 99.0f - original(164, 0));
  for (int r = 190; r < 194; ++r) EXPECT_EQ(points(r, 1), original(r, 1));
  // A second pass restores the points exactly, since the order undoes itself and the subtractions
  // on whole and half numbers do not round.
  LVAI::rotatePoints(points, 100, 80, 2);
  EXPECT_EQ(points, original);

  // These counts have no mirror order, so x is flipped but the rows are not exchanged.
  for (int rows : {5, 15}) {
    PointMatrix few = Ramp(rows);
    const PointMatrix before = few;
    LVAI::mirrorPoints(few, 100);
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(few(r, 0), 99.0f - before(r, 0));
      EXPECT_EQ(few(r, 1), before(r, 1));
    }
  }
}

TEST(FaceTransformsTest, RotatePointsMapsEveryRowForEveryCode) {
  // For row 0, the point (1, 0.5), code 7 gives (47 - 0.5, 63 - 1) = (46.5, 62).
  for (int code = 1; code <= 8; ++code) {
    PointMatrix points = Ramp(7);  // no mirror order: rows keep their place
    const PointMatrix before = points;
    LVAI::rotatePoints(points, 64, 48, code);
    ASSERT_EQ(points.rows(), 7);
    for (int r = 0; r < 7; ++r) {
      const auto expected = MapPoint(code, before(r, 0), before(r, 1), 64, 48);
      EXPECT_EQ(points(r, 0), expected.first) << "code " << code;
      EXPECT_EQ(points(r, 1), expected.second) << "code " << code;
    }
  }
}

TEST(FaceTransformsTest, VisibilityWithoutMirrorOrderStaysAndSaysSo) {
  // 100 entries have no mirror order. The values stay as they are and a message goes to standard
  // output; its exact text is compared, including the space before the line break.
  LVAI::FloatVector odd = LVAI::FloatVector::LinSpaced(100, 0.0f, 99.0f);
  const LVAI::FloatVector before = odd;
  testing::internal::CaptureStdout();
  LVAI::mirrorVisibility(odd);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "mirrorVisibility maybe something went wrong. \n");
  EXPECT_EQ(odd, before);

  // Entry i holds the value i, so a reading after the call names the row it came from: position 0
  // now holds row 9 and position 109 row 141.
  LVAI::FloatVector known = LVAI::FloatVector::LinSpaced(142, 0.0f, 141.0f);
  testing::internal::CaptureStdout();
  LVAI::mirrorVisibility(known);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(known[0], 9.0f);
  EXPECT_EQ(known[109], 141.0f);
}

// The sample face for a 100 x 50 frame; the frame size itself is left for the transforms to set.
// The box and the key-point box do not match the landmarks on purpose of the checks below: a
// result equal to the landmark bounds can only come from a recalculation.
FaceFeaturesInternal OneFaceList() {
  FaceFeaturesInternal list;
  list.faces.resize(1);
  FaceInternal& face = list.faces[0];
  face.id = 4;
  face.box = {10, 20, 30, 5};
  face.landmarks = Ramp(130);
  // Sets 0 and 1 start from far apart bases, so it can be told which one ended up at which index
  // after a mirroring.
  face.pointSets[0] = Ramp(3, 1.0f);
  face.pointSets[1] = Ramp(3, 50.0f);
  face.pointSets[2] = Ramp(2, 7.0f);
  face.pointSets[8] = Ramp(52, 2.0f);
  face.visibility = LVAI::FloatVector::LinSpaced(130, 0.0f, 129.0f);
  EXPECT_TRUE(face.mouthMask.create(4, 4, LVCore::PIX_GRAY8, 1));
  face.mouthMaskTransform = {1, 0, 5, 0, 1, 6};
  face.faceParsing = std::make_shared<LVAI::FaceParsingRecord>();
  face.faceParsing->images.resize(1);
  face.faceParsing->matrix = {2, 0, 1, 0, 2, 3};
  face.faceParsing->width = 100;
  face.faceParsing->height = 50;
  face.face3D->matrix = Eigen::Matrix4f::Identity();
  // Makes the fourth component of the first stored column non-zero, so that the column reads (1,
  // 0, 0, 0.5). A transform that touched this component would then be noticed.
  face.face3D->matrix(3, 0) = 0.5f;
  face.face3D->roll = 0.25f;
  face.pitch = 0.1f;
  face.yaw = 0.2f;
  face.roll = 0.3f;
  face.keyPointBox = {1, 1, 1, 1};
  face.alignedTransform = {1, 0, 0, 0, 1, 0};
  return list;
}

// Taking code 1 to code 6 exchanges the frame sides without mirroring, so rows, visibility and the
// pairing of the point sets stay as they are. The box corner becomes (20, 99 - 10 - 30) = (20,
// 59).
TEST(FaceTransformsTest, RotateFacesFromUprightToSix) {
  FaceFeaturesInternal list = OneFaceList();
  const FaceFeaturesInternal snapshot = LVAI::cloneFaceList(list);
  FaceFeaturesInternal out;
  LVAI::rotateFaces(list, out, 1, 6, 100, 50);
  EXPECT_EQ(out.frameWidth, 50.0f);
  EXPECT_EQ(out.frameHeight, 100.0f);
  const FaceInternal& face = out.faces[0];
  EXPECT_EQ(face.box, (Box4f{20, 59, 5, 30}));
  const auto p = MapPoint(6, snapshot.faces[0].landmarks(7, 0), snapshot.faces[0].landmarks(7, 1),
                          100, 50);
  // Landmark 7 is (22, 14.5) and must land on (14.5, 99 - 22) = (14.5, 77), still in row 7.
  EXPECT_EQ(face.landmarks(7, 0), p.first);
  EXPECT_EQ(face.landmarks(7, 1), p.second);
  EXPECT_EQ(face.pointSets[2], snapshot.faces[0].pointSets[2]);  // not an oriented set
  EXPECT_EQ(face.faceParsing->width, 50);
  EXPECT_EQ(face.faceParsing->height, 100);
  // Adding three quarters of a turn to 0.3 gives 5.012, which folds to about -1.271; the 3D roll
  // goes the same way from 0.25 to about -1.321.
  EXPECT_NEAR(face.roll, LVAI::wrapAngle(0.3f + 4.71238899f), 1e-6f);
  EXPECT_NEAR(face.face3D->roll, LVAI::wrapAngle(0.25f + 4.71238899f), 1e-6f);
  // Code 6 takes (g0, g1) to (g1, -g0) in every group of four.
  EXPECT_EQ(face.face3D->matrix(0, 0), 0.0f);
  // The groups are the stored columns. The first, (1, 0, 0, 0.5), becomes (0, -1, 0, 0.5), and the
  // second, (0, 1, 0, 0), becomes (1, 0, 0, 0).
  EXPECT_EQ(face.face3D->matrix(1, 0), -1.0f);
  EXPECT_EQ(face.face3D->matrix(0, 1), 1.0f);
  EXPECT_EQ(face.face3D->matrix(3, 0), 0.5f);
  EXPECT_EQ(face.visibility, snapshot.faces[0].visibility);
  // A rotation does not update the key-point box; it keeps its value from before the turn.
  EXPECT_EQ(face.keyPointBox, snapshot.faces[0].keyPointBox);

  // The source, 3D face included, is untouched.
  const FaceInternal& src = list.faces[0];
  EXPECT_EQ(src.box, snapshot.faces[0].box);
  EXPECT_EQ(src.landmarks, snapshot.faces[0].landmarks);
  EXPECT_EQ(src.face3D->matrix, snapshot.faces[0].face3D->matrix);
  EXPECT_EQ(src.face3D->roll, 0.25f);
  EXPECT_EQ(src.faceParsing->matrix, snapshot.faces[0].faceParsing->matrix);
  EXPECT_EQ(src.mouthMaskTransform, snapshot.faces[0].mouthMaskTransform);
}

// A list turned every frame into the same destination reuses the storage the destination
// holds; what it holds from an earlier frame (more faces, other points, records) must not show.
TEST(FaceTransformsTest, RotatingIntoAListThatHeldOtherFacesGivesAFreshRotation) {
  FaceFeaturesInternal earlier = OneFaceList();
  earlier.faces.push_back(earlier.faces[0]);
  // Gives the second face a 3D record of its own instead of the one it may share with the first,
  // so the two can be reused separately.
  earlier.faces[1].face3D = std::make_shared<LVAI::Face3DRecord>(*earlier.faces[0].face3D);
  for (FaceInternal& face : earlier.faces) {
    face.landmarks = Ramp(130, 40.0f);
    face.box = {1, 2, 3, 4};
    face.attributes[7] = 0.5f;
    // An identity, an attribute and a second face that the later list does not have; leftovers of
    // these in the reused destination would fail the comparison with the fresh result.
    face.identity = std::make_shared<LVAI::IdentityRecord>();
    face.identity->identityId = 9;
    face.faceParsing->matrix = {1, 1, 1, 1, 1, 1};
    face.face3D->roll = -1.0f;
  }
  FaceFeaturesInternal list = OneFaceList();
  list.faces[0].attributes[3] = 0.25f;
  list.listState = 2;

  FaceFeaturesInternal fresh;
  LVAI::rotateFaces(list, fresh, 1, 6, 100, 50);
  FaceFeaturesInternal reused;
  LVAI::rotateFaces(earlier, reused, 1, 6, 100, 50);
  // A record someone else still holds keeps what it had.
  const std::shared_ptr<LVAI::Face3DRecord> held = reused.faces[0].face3D;
  const float heldRoll = held->roll;
  LVAI::rotateFaces(list, reused, 1, 6, 100, 50);

  ASSERT_EQ(reused.faces.size(), 1u);
  EXPECT_EQ(reused.frameWidth, fresh.frameWidth);
  EXPECT_EQ(reused.frameHeight, fresh.frameHeight);
  EXPECT_EQ(reused.listState, 2);
  // Both results come from the same arithmetic on the same input, so exact comparison is right
  // here; a difference can only stem from what the destination held.
  const FaceInternal& a = fresh.faces[0];
  const FaceInternal& b = reused.faces[0];
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.box, a.box);
  EXPECT_EQ(b.landmarks, a.landmarks);
  for (int k = 0; k < LVAI::kPointSetCount; ++k) EXPECT_EQ(b.pointSets[k], a.pointSets[k]) << k;
  EXPECT_EQ(b.visibility, a.visibility);
  EXPECT_EQ(b.attributes, a.attributes);
  ASSERT_EQ(b.identity != nullptr, a.identity != nullptr);
  if (a.identity) {
    EXPECT_EQ(b.identity->identityId, a.identity->identityId);
  }
  EXPECT_EQ(b.mouthMaskTransform, a.mouthMaskTransform);
  ASSERT_NE(b.faceParsing, nullptr);
  EXPECT_EQ(b.faceParsing->matrix, a.faceParsing->matrix);
  EXPECT_EQ(b.faceParsing->width, a.faceParsing->width);
  EXPECT_EQ(b.faceParsing->images.size(), a.faceParsing->images.size());
  ASSERT_NE(b.face3D, nullptr);
  EXPECT_EQ(b.face3D->matrix, a.face3D->matrix);
  EXPECT_EQ(b.face3D->roll, a.face3D->roll);
  EXPECT_EQ(b.roll, a.roll);
  EXPECT_EQ(held->roll, heldRoll);
  EXPECT_NE(b.face3D, held);
  // Nothing of the result is shared with the source.
  EXPECT_NE(b.faceParsing, list.faces[0].faceParsing);
  if (b.identity) {
    EXPECT_NE(b.identity, list.faces[0].identity);
  }
  // Separate records on both sides mean that a caller may change the result without reaching into
  // the source list.
  EXPECT_NE(b.face3D, list.faces[0].face3D);
  EXPECT_NE(b.mouthMask.plane0, list.faces[0].mouthMask.plane0);
}

TEST(FaceTransformsTest, SixThenEightGivesBackTheFaces) {
  const FaceFeaturesInternal list = OneFaceList();
  FaceFeaturesInternal turned, back;
  // The second call again names 1 as the starting code, so its relative code is simply 8, the
  // inverse of 6, and the frame it is given is the turned one, 50 x 100. The box goes from (10,
  // 20, 30, 5) to (20, 59, 5, 30) and back, with 99 - 59 - 30 = 10.
  LVAI::rotateFaces(list, turned, 1, 6, 100, 50);
  LVAI::rotateFaces(turned, back, 1, 8, 50, 100);
  const FaceInternal& a = list.faces[0];
  const FaceInternal& b = back.faces[0];
  EXPECT_EQ(back.frameWidth, 100.0f);
  EXPECT_EQ(b.box, a.box);
  EXPECT_EQ(b.landmarks, a.landmarks);
  EXPECT_EQ(b.pointSets[0], a.pointSets[0]);
  EXPECT_EQ(b.pointSets[8], a.pointSets[8]);
  EXPECT_EQ(b.mouthMaskTransform, a.mouthMaskTransform);
  EXPECT_EQ(b.faceParsing->matrix, a.faceParsing->matrix);
  EXPECT_EQ(b.face3D->matrix, a.face3D->matrix);
}

TEST(FaceTransformsTest, MirroringSwapsThePairAndReordersVisibility) {
  FaceFeaturesInternal list = OneFaceList();
  // The rotation below uses one list as source and destination, so the original values have to be
  // saved first.
  const FaceInternal before = LVAI::cloneFaceList(list).faces[0];
  LVAI::rotateFaces(list, list, 1, 2, 100, 50);
  const FaceInternal& face = list.faces[0];
  // Each set of the pair keeps the coordinates its own points were mapped to.
  PointMatrix first = before.pointSets[0];
  PointMatrix second = before.pointSets[1];
  LVAI::mirrorPoints(first, 100);
  LVAI::mirrorPoints(second, 100);
  // Sets 0 and 1 trade indices under a mirroring: the points that were in set 0 are flipped and
  // stored as set 1, and the other way round.
  EXPECT_EQ(face.pointSets[1], first);
  EXPECT_EQ(face.pointSets[0], second);
  std::size_t length = 0;
  const int* order = LVAI::mirrorOrder(130, length);
  for (int i = 0; i < 130; ++i) EXPECT_EQ(face.visibility[i], before.visibility[order[i]]);
  // Row 32 has x = 3 * 32 + 1 = 97, so the new row 0 is at 99 - 97 = 2.
  EXPECT_EQ(face.landmarks(0, 0), 99.0f - before.landmarks(32, 0));
  EXPECT_NEAR(face.yaw, -0.2f, 1e-7f);
  EXPECT_NEAR(face.roll, -0.3f, 1e-7f);
  EXPECT_EQ(face.box, (Box4f{59, 20, 30, 5}));
}

TEST(FaceTransformsTest, SameOrientationOnlyWrapsAngles) {
  // Both pairs amount to no turn: 3 to 3 by being equal, 0 to 9 because both count as upright.
  // Geometry must stay untouched, yet angles outside the range are still folded: 3.5 to about
  // -2.783 and -4 to about 2.283.
  for (const auto& codes : {std::make_pair(3, 3), std::make_pair(0, 9)}) {
    FaceFeaturesInternal list = OneFaceList();
    list.faces[0].yaw = 3.5f;
    list.faces[0].face3D->pitch = -4.0f;
    FaceFeaturesInternal out;
    LVAI::rotateFaces(list, out, codes.first, codes.second, 100, 50);
    const FaceInternal& face = out.faces[0];
    EXPECT_EQ(face.box, list.faces[0].box);
    EXPECT_EQ(face.landmarks, list.faces[0].landmarks);
    EXPECT_EQ(face.mouthMaskTransform, list.faces[0].mouthMaskTransform);
    EXPECT_NEAR(face.yaw, 3.5f - 6.28318548f, 1e-6f);
    EXPECT_NEAR(face.face3D->pitch, -4.0f + 6.28318548f, 1e-6f);
    EXPECT_EQ(out.frameWidth, 100.0f);
  }
}

TEST(FaceTransformsTest, EmptyListOnlyGetsTheFrameSize) {
  FaceFeaturesInternal empty;
  empty.listState = 5;
  FaceFeaturesInternal out;
  LVAI::rotateFaces(empty, out, 1, 8, 64, 32);
  // With no faces to turn, the size and the list state are still written. Code 8 exchanges the
  // sides to 32 x 64; the second call, with code 3, keeps 64 x 32 and overwrites the size left by
  // the first.
  EXPECT_EQ(out.frameWidth, 32.0f);
  EXPECT_EQ(out.frameHeight, 64.0f);
  EXPECT_EQ(out.listState, 5);
  LVAI::rotateFaces(empty, out, 1, 3, 64, 32);
  EXPECT_EQ(out.frameWidth, 64.0f);
  EXPECT_TRUE(out.faces.empty());
}

TEST(FaceTransformsTest, ResizeHalvesPositionsAndKeepsThe3DFace) {
  const FaceFeaturesInternal list = OneFaceList();
  FaceFeaturesInternal out;
  // Both axes shrink by half. Positions and both rows of each checked matrix are scaled, including
  // the shift: (2, 0, 1; 0, 2, 3) becomes (1, 0, 0.5; 0, 1, 1.5). Angles, visibility and the
  // key-point box are not.
  LVAI::resizeFaces(list, out, 640, 480, 320, 240);
  const FaceInternal& a = list.faces[0];
  const FaceInternal& b = out.faces[0];
  EXPECT_EQ(out.frameWidth, 320.0f);
  EXPECT_EQ(out.frameHeight, 240.0f);
  EXPECT_EQ(b.box, (Box4f{5, 10, 15, 2.5f}));
  EXPECT_TRUE(b.landmarks.isApprox(a.landmarks * 0.5f));
  for (int set : {0, 1, 2, 8}) EXPECT_TRUE(b.pointSets[set].isApprox(a.pointSets[set] * 0.5f));
  EXPECT_EQ(b.mouthMaskTransform, (Affine6f{0.5f, 0, 2.5f, 0, 0.5f, 3}));
  EXPECT_EQ(b.faceParsing->matrix, (Affine6f{1, 0, 0.5f, 0, 1, 1.5f}));
  EXPECT_EQ(b.faceParsing->width, 320);
  EXPECT_EQ(b.faceParsing->height, 240);
  EXPECT_EQ(b.keyPointBox, a.keyPointBox);
  EXPECT_EQ(b.face3D->matrix, a.face3D->matrix);
  EXPECT_EQ(b.roll, a.roll);
  EXPECT_EQ(b.visibility, a.visibility);
  // The 3D face has equal values but a record of its own, so a later change to one list does not
  // show in the other.
  EXPECT_NE(b.face3D, a.face3D);
  // Non-uniform scales act per axis.
  LVAI::resizeFaces(list, out, 100, 50, 200, 25);
  EXPECT_EQ(out.faces[0].box, (Box4f{20, 10, 60, 2.5f}));
}

TEST(FaceTransformsTest, IdentityWarpSetsTheBoxFromLandmarksAndWrapsRoll) {
  FaceFeaturesInternal list = OneFaceList();
  list.faces[0].roll = 4.0f;
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  FaceFeaturesInternal out;
  // Even a warp that moves nothing sets the boxes anew. The stored box (10, 20, 30, 5) gives way
  // to the bounds of the landmarks, (1, 0.5, 387, 258), and the roll of 4 folds to about -2.283.
  LVAI::warpFaces(list, out, 100, 50, 100, 50, identity);
  const FaceInternal& a = list.faces[0];
  const FaceInternal& b = out.faces[0];
  EXPECT_EQ(b.landmarks, a.landmarks);
  EXPECT_EQ(b.mouthMaskTransform, a.mouthMaskTransform);
  EXPECT_EQ(b.faceParsing->matrix, a.faceParsing->matrix);
  EXPECT_TRUE(b.face3D->matrix.isApprox(a.face3D->matrix, 1e-6f));
  EXPECT_NEAR(b.roll, 4.0f - 6.28318548f, 1e-6f);
  EXPECT_EQ(b.box, (Box4f{1.0f, 0.5f, 3.0f * 129, 2.0f * 129}));
  // 130 landmarks: the key-point box is the square around the 15 key points.
  const int keys[15] = {0, 4, 9, 13, 18, 26, 22, 36, 44, 40, 63, 57, 70, 73, 83};
  PointMatrix selected(15, 2);
  for (int k = 0; k < 15; ++k) selected.row(k) = b.landmarks.row(keys[k]);
  EXPECT_EQ(b.keyPointBox, LVAI::squareBoundingBox(selected));
  // The key rows run from 0 to 83, which spans 249 in x and 166 in y; the square takes the longer
  // side.
  EXPECT_EQ(b.keyPointBox[2], 3.0f * 83);
}

TEST(FaceTransformsTest, RotationWarpAddsItsAngleToRollAndMapsThe3DMatrix) {
  const float theta = 0.4f;
  const float c = std::cos(theta), s = std::sin(theta);
  // A pure rotation by theta with a shift, so the added roll is theta itself and no scale is mixed
  // in.
  const float m[6] = {c, -s, 12.0f, s, c, -4.0f};
  FaceFeaturesInternal list = OneFaceList();
  Eigen::Matrix4f matrix;
  // Read by columns, two groups have a fourth component of 1 and behave as points, and two have 0
  // and behave as directions, which the shift of the warp must not move.
  matrix << 0.2f, 0.0f, 0.4f, -0.3f,  //
      0.5f, 1.0f, 0.0f, 0.1f,         //
      0.0f, 0.0f, 1.0f, 0.0f,         //
      1.0f, 0.0f, 0.0f, 1.0f;
  list.faces[0].face3D->matrix = matrix;
  const FaceFeaturesInternal snapshot = LVAI::cloneFaceList(list);
  FaceFeaturesInternal out;
  LVAI::warpFaces(list, out, 100, 50, 80, 60, m);
  const FaceInternal& b = out.faces[0];
  EXPECT_NEAR(b.roll, 0.3f + theta, 1e-6f);
  EXPECT_NEAR(b.face3D->roll, 0.25f + theta, 1e-6f);
  // A turn within the image plane changes the roll alone; pitch must stay exactly as it was.
  EXPECT_EQ(b.pitch, 0.1f);
  EXPECT_EQ(out.frameWidth, 80.0f);
  EXPECT_EQ(b.faceParsing->width, 80);

  // Each group of four is a homogeneous point in normalised device coordinates: to pixels
  // of the 100 x 50 frame, through m, back to the coordinates of the 80 x 60 frame.
  const float* g = matrix.data();
  const float* r = b.face3D->matrix.data();
  for (int k = 0; k < 4; ++k, g += 4, r += 4) {
    const float w = g[3];
    // Half the old frame size takes a coordinate to pixels, half the new size takes it back. For
    // the first group, (0.2, 0.5, 0, 1), the pixel is (60, 37.5); the warp moves x to about 52.66,
    // and 52.66 / 40 - 1 gives about 0.317.
    const float px = 50.0f * (g[0] + w), py = 25.0f * (g[1] + w);
    const float qx = m[0] * px + m[1] * py + m[2] * w;
    const float qy = m[3] * px + m[4] * py + m[5] * w;
    EXPECT_NEAR(r[0], qx / 40.0f - w, 1e-5f) << "group " << k;
    EXPECT_NEAR(r[1], qy / 30.0f - w, 1e-5f) << "group " << k;
    EXPECT_EQ(r[2], g[2]);
    EXPECT_EQ(r[3], g[3]);
  }

  // Points and record matrices go through m; the matrices compose as m after the old one.
  const PointMatrix& before = snapshot.faces[0].landmarks;
  // Tolerances replace exact comparison from here on, because sine and cosine bring in values that
  // round.
  EXPECT_NEAR(b.landmarks(5, 0), c * before(5, 0) - s * before(5, 1) + 12.0f, 1e-4f);
  EXPECT_NEAR(b.pointSets[2](1, 1), s * snapshot.faces[0].pointSets[2](1, 0) +
                                        c * snapshot.faces[0].pointSets[2](1, 1) - 4.0f,
              1e-4f);
  const Affine6f& t = snapshot.faces[0].mouthMaskTransform;  // (1 0 5; 0 1 6)
  // The old shift (5, 6) is itself sent through the warp: x becomes 5c - 6s + 12, about 14.27.
  // Multiplying in the other order would leave 12 + 5 turned differently.
  EXPECT_NEAR(b.mouthMaskTransform[2], c * t[2] - s * t[5] + 12.0f, 1e-5f);
  EXPECT_NEAR(b.mouthMaskTransform[3], s, 1e-6f);
  // This matrix started as the identity, so after the warp it must equal the warp itself.
  EXPECT_NEAR(b.alignedTransform[1], -s, 1e-6f);

  // The source list is untouched, its 3D face included.
  EXPECT_EQ(list.faces[0].face3D->matrix, matrix);
  EXPECT_EQ(list.faces[0].face3D->roll, 0.25f);
  EXPECT_EQ(list.faces[0].landmarks, before);
  EXPECT_EQ(list.faces[0].mouthMaskTransform, t);
}

TEST(FaceTransformsTest, WarpedBoxComesFromTheFaceRowsOnly) {
  const float shift[6] = {1, 0, 1, 0, 1, 2};
  FaceFeaturesInternal list;
  list.faces.resize(2);
  list.faces[0].landmarks = PointMatrix::Constant(194, 2, 10.0f);
  list.faces[0].landmarks.row(0) << 5.0f, 6.0f;
  // Row 150 lies beyond the 142 face rows. If it counted, the box would reach out to x = 501;
  // without it the shifted points span 6 to 11 and 8 to 12, hence (6, 8, 5, 4).
  list.faces[0].landmarks.row(150) << 500.0f, -300.0f;  // a forehead point
  list.faces[1].landmarks = Ramp(20);                    // fewer rows than a full face
  LVAI::warpFaces(list, list, 100, 100, 100, 100, shift);
  EXPECT_EQ(list.faces[0].box, (Box4f{6, 8, 5, 4}));
  // With just 20 rows there is nothing to leave out, so the box covers them all: 3 * 19 = 57 wide.
  EXPECT_EQ(list.faces[1].box, LVAI::pointsBoundingBox(list.faces[1].landmarks));
  EXPECT_EQ(list.faces[1].box[2], 3.0f * 19);
}

TEST(FaceTransformsTest, WarpOfAnEmptyListSetsTheFrameSize) {
  FaceFeaturesInternal list;
  const float m[6] = {2, 0, 0, 0, 2, 0};
  FaceFeaturesInternal out;
  LVAI::warpFaces(list, out, 10, 10, 20, 30, m);
  // The frame size comes from the destination arguments, not from scaling the old size by the
  // matrix.
  EXPECT_EQ(out.frameWidth, 20.0f);
  EXPECT_EQ(out.frameHeight, 30.0f);
}

TEST(FaceTransformsTest, EntryPointsRefuseMissingArgumentsAndHandleOneList) {
  FaceFeaturesInternal list = OneFaceList();
  FaceFeaturesInternal other = OneFaceList();
  const float m[6] = {1, 0, 3, 0, 1, 4};
  // Each of these calls lacks a list, a matrix or a usable size and must return without writing.
  // The two lists start out equal, so the box would differ and the frame width would no longer be
  // 0 had one of them gone through.
  LVAI::rotateFaceFeatures(nullptr, &other, 100, 50, 1, 6);
  LVAI::rotateFaceFeatures(&list, &other, 0, 50, 1, 6);
  LVAI::resizeFaceFeatures(&list, nullptr, 100, 50, 50, 25);
  LVAI::resizeFaceFeatures(&list, &other, 100, 50, 0, 25);
  LVAI::warpFaceFeatures(&list, &other, 100, 50, 100, 50, nullptr);
  EXPECT_EQ(other.faces[0].box, list.faces[0].box);
  EXPECT_EQ(other.frameWidth, 0.0f);

  FaceFeaturesInternal expected;
  LVAI::rotateFaces(list, expected, 1, 6, 100, 50);
  // Source and destination are the same list, and the result has to match the one written to a
  // separate list.
  LVAI::rotateFaceFeatures(&list, &list, 100, 50, 1, 6);
  EXPECT_EQ(list.faces[0].box, expected.faces[0].box);
  EXPECT_EQ(list.faces[0].landmarks, expected.faces[0].landmarks);
  EXPECT_EQ(list.frameWidth, 50.0f);

  // The list is now 50 x 100, so doubling it turns the box (20, 59, 5, 30) into (40, 118, 10, 60).
  LVAI::resizeFaceFeatures(&list, &list, 50, 100, 100, 200);
  EXPECT_EQ(list.faces[0].box, (Box4f{40, 118, 10, 60}));
  LVAI::warpFaceFeatures(&list, &list, 100, 200, 100, 200, m);
  EXPECT_EQ(list.faces[0].box, LVAI::pointsBoundingBox(list.faces[0].landmarks, 142));
  // This time the result goes to the other list, so the first keeps its points and the two differ
  // by the shift of 3.
  LVAI::warpFaceFeatures(&list, &other, 100, 200, 100, 200, m);
  EXPECT_EQ(other.faces[0].landmarks(0, 0), list.faces[0].landmarks(0, 0) + 3.0f);
}

TEST(FaceTransformsTest, BoxesAroundPoints) {
  PointMatrix one(1, 2);
  one << 4.0f, 7.0f;
  // Boxes are stored as corner and size, so one point gives its own position with size 0.
  EXPECT_EQ(LVAI::pointsBoundingBox(one), (Box4f{4, 7, 0, 0}));
  EXPECT_EQ(LVAI::squareBoundingBox(one), (Box4f{4, 7, 0, 0}));
  PointMatrix span(2, 2);
  span << 0.0f, 0.0f, 10.0f, 4.0f;
  // The square has the longer side, 10, and keeps the centre (5, 2): the shorter axis starts at 2
  // - 5 = -3.
  EXPECT_EQ(LVAI::squareBoundingBox(span), (Box4f{0, -3, 10, 10}));
  // The second argument limits how many rows count; the first row alone is (0, 0). Without any
  // points the box is all zeros.
  EXPECT_EQ(LVAI::pointsBoundingBox(span, 1), (Box4f{0, 0, 0, 0}));
  EXPECT_EQ(LVAI::pointsBoundingBox(PointMatrix()), (Box4f{0, 0, 0, 0}));
}

// Every value the transforms write, compared field by field.
void ExpectSameFaces(const FaceFeaturesInternal& a, const FaceFeaturesInternal& b) {
  // Comparison is exact, without a tolerance, so it suits lists that went through identical
  // arithmetic or were copied. The face counts are checked first because the loop indexes both
  // lists.
  ASSERT_EQ(a.faces.size(), b.faces.size());
  EXPECT_EQ(a.frameWidth, b.frameWidth);
  EXPECT_EQ(a.frameHeight, b.frameHeight);
  EXPECT_EQ(a.listFlags, b.listFlags);
  EXPECT_EQ(a.listState, b.listState);
  for (std::size_t i = 0; i < a.faces.size(); ++i) {
    const FaceInternal& x = a.faces[i];
    const FaceInternal& y = b.faces[i];
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.box, y.box);
    EXPECT_EQ(x.keyPointBox, y.keyPointBox);
    EXPECT_EQ(x.landmarks, y.landmarks);
    for (int k = 0; k < LVAI::kPointSetCount; ++k) EXPECT_EQ(x.pointSets[k], y.pointSets[k]) << k;
    EXPECT_EQ(x.visibility, y.visibility);
    EXPECT_EQ(x.pitch, y.pitch);
    EXPECT_EQ(x.yaw, y.yaw);
    EXPECT_EQ(x.roll, y.roll);
    EXPECT_EQ(x.mouthMaskTransform, y.mouthMaskTransform);
    EXPECT_EQ(x.alignedTransform, y.alignedTransform);
    // Records must be present on both sides or missing on both; the fatal check makes it enough to
    // test one pointer before following the two.
    ASSERT_EQ(x.face3D != nullptr, y.face3D != nullptr);
    if (x.face3D) {
      EXPECT_EQ(x.face3D->matrix, y.face3D->matrix);
      EXPECT_EQ(x.face3D->roll, y.face3D->roll);
    }
    ASSERT_EQ(x.faceParsing != nullptr, y.faceParsing != nullptr);
    if (x.faceParsing) {
      EXPECT_EQ(x.faceParsing->matrix, y.faceParsing->matrix);
      EXPECT_EQ(x.faceParsing->width, y.faceParsing->width);
      EXPECT_EQ(x.faceParsing->height, y.faceParsing->height);
    }
  }
}

TEST(FaceTransformsTest, OntoTheSameListEqualsOntoAnother) {
  // A quarter turn with a shift: (x, y) goes to (60 - y, x + 4).
  const float rotation[6] = {0, -1, 60, 1, 0, 4};
  struct Case {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. Cases that need no
    // matrix leave the last parameter unnamed.
    void (*apply)(const FaceFeaturesInternal*, FaceFeaturesInternal*, const float*);
  };
  const Case cases[] = {
      {"rotate 1 to 6",
       [](const FaceFeaturesInternal* s, FaceFeaturesInternal* d, const float*) {
         LVAI::rotateFaceFeatures(s, d, 100, 50, 1, 6);
       }},
      {"rotate 3 to 7",
       [](const FaceFeaturesInternal* s, FaceFeaturesInternal* d, const float*) {
         // Going from 3 to 7 is the relative code 5, a transpose. It mirrors, so rows, visibility
         // and the pair of point sets are exchanged within one list, where a value overwritten too
         // early would be lost.
         LVAI::rotateFaceFeatures(s, d, 100, 50, 3, 7);
       }},
      {"resize",
       [](const FaceFeaturesInternal* s, FaceFeaturesInternal* d, const float*) {
         LVAI::resizeFaceFeatures(s, d, 100, 50, 37, 81);
       }},
      {"warp",
       [](const FaceFeaturesInternal* s, FaceFeaturesInternal* d, const float* m) {
         LVAI::warpFaceFeatures(s, d, 100, 50, 64, 120, m);
       }},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaceFeaturesInternal self = OneFaceList();
    // The second face comes from a newly built list, so it does not share records with the first.
    // With 142 landmarks it also uses a different mirror order.
    self.faces.push_back(OneFaceList().faces[0]);
    self.faces[1].id = 9;
    self.faces[1].landmarks = Ramp(142, 3.0f);
    self.faces[1].visibility = LVAI::FloatVector::LinSpaced(142, 0.0f, 1.0f);
    self.listFlags = 2;
    self.listState = 5;
    // Cloned before the in-place call, since that call replaces the values of self.
    const FaceFeaturesInternal source = LVAI::cloneFaceList(self);
    // A destination holding other faces before: the result must not depend on them.
    FaceFeaturesInternal other = OneFaceList();
    other.faces[0].landmarks = Ramp(20, 9.0f);
    c.apply(&source, &other, rotation);
    c.apply(&self, &self, rotation);
    ExpectSameFaces(self, other);
    // Guards against an empty success: if a transform did nothing, the two results would still
    // agree with each other.
    EXPECT_NE(self.faces[0].landmarks, source.faces[0].landmarks);
  }
}

TEST(FaceTransformsTest, AssignFacesCopiesOrDropsAndIgnoresItself) {
  LVAI::FaceListHandle source = LVAI::CreateFaceList();
  *source = OneFaceList();
  source->listFlags = 3;
  LVAI::FaceListHandle destination = LVAI::CreateFaceList();
  // More faces than the source has, so the assignment must also drop the surplus.
  destination->faces.resize(4);
  LVAI::assignFaces(destination, source);
  ASSERT_NE(destination, nullptr);
  ASSERT_NE(destination.get(), source.get());
  ExpectSameFaces(*destination, *source);
  // copyFaceList's sharing rule: the mouth mask is copied, the 3D face shared.
  EXPECT_NE(destination->faces[0].mouthMask.plane0, source->faces[0].mouthMask.plane0);
  EXPECT_EQ(destination->faces[0].face3D, source->faces[0].face3D);

  // Assigning a handle to itself must keep the very same list object with its face, not release it
  // or make another copy.
  FaceFeaturesInternal* held = destination.get();
  LVAI::assignFaces(destination, destination);
  EXPECT_EQ(destination.get(), held);
  EXPECT_EQ(destination->faces.size(), 1u);

  LVAI::FaceListHandle none;
  // An empty source handle empties the destination as well, instead of leaving the old faces in
  // it.
  LVAI::assignFaces(destination, none);
  EXPECT_EQ(destination, nullptr);
  LVAI::destroyFaces(source);
  EXPECT_EQ(source, nullptr);
  LVAI::destroyFaces(source);  // an empty handle stays empty
  EXPECT_EQ(source, nullptr);
}

TEST(FaceTransformsTest, CloneFacesSharesNoPixelsOrRecords) {
  FaceFeaturesInternal source = OneFaceList();
  source.listFlags = 7;
  source.listState = 2;
  source.frameWidth = 640;
  source.frameHeight = 480;
  FaceInternal& face = source.faces[0];
  ASSERT_TRUE(face.cropImage.create(8, 6, LVCore::PIX_GRAY8, 1));
  std::fill(face.cropImage.plane0, face.cropImage.plane0 + face.cropImage.total(), 40);
  face.alignedImage = face.cropImage;  // two fields over one pixel block
  ASSERT_TRUE(face.faceParsing->images[0].create(4, 4, LVCore::PIX_GRAY8, 1));
  face.identity = std::make_shared<LVAI::IdentityRecord>();
  ASSERT_TRUE(face.identity->faceCrop.create(4, 4, LVCore::PIX_GRAY8, 1));
  face.stateTensors[0] = LVAI::Tensor({1, 2, 3});
  std::fill(face.stateTensors[0].data, face.stateTensors[0].end, 1.5f);
  face.extraShared = std::make_shared<int>(5);

  // What a shallow copy keeps shared, for contrast.
  const FaceFeaturesInternal shallow = LVAI::cloneFaceList(source);
  // cloneFaceList copies the face but points to the same pixels; cloneFaces, tested next, has to
  // give each image its own block.
  EXPECT_EQ(shallow.faces[0].cropImage.plane0, face.cropImage.plane0);

  LVAI::FaceListHandle clone = LVAI::cloneFaces(&source);
  ASSERT_NE(clone, nullptr);
  ExpectSameFaces(*clone, source);
  const FaceInternal& copy = clone->faces[0];
  EXPECT_NE(copy.cropImage.plane0, face.cropImage.plane0);
  EXPECT_NE(copy.alignedImage.plane0, face.alignedImage.plane0);
  // The two source fields shared one block, yet their copies are separate from each other too, so
  // painting into one copied image leaves the other alone.
  EXPECT_NE(copy.alignedImage.plane0, copy.cropImage.plane0);
  EXPECT_NE(copy.mouthMask.plane0, face.mouthMask.plane0);
  EXPECT_NE(copy.faceParsing->images[0].plane0, face.faceParsing->images[0].plane0);
  EXPECT_NE(copy.identity, face.identity);
  EXPECT_NE(copy.identity->faceCrop.plane0, face.identity->faceCrop.plane0);
  EXPECT_NE(copy.face3D, face.face3D);
  EXPECT_NE(copy.faceParsing, face.faceParsing);
  EXPECT_NE(copy.stateTensors[0].data, face.stateTensors[0].data);
  EXPECT_EQ(copy.stateTensors[0].shape, face.stateTensors[0].shape);
  // The shape 1 x 2 x 3 holds six floats, and index 5 is the last of them, so the whole buffer has
  // been copied. Index 47 does the same for the 8 x 6 image.
  ASSERT_EQ(copy.stateTensors[0].end - copy.stateTensors[0].data, 6);
  EXPECT_EQ(copy.stateTensors[0].data[5], 1.5f);
  EXPECT_EQ(copy.cropImage.width, 8);
  EXPECT_EQ(copy.cropImage.plane0[47], 40);

  // Writing through the clone reaches nothing of the source.
  copy.cropImage.plane0[0] = 200;
  // copy is a const reference, but that does not extend to what its pointers lead to, so pixels,
  // tensor values and the 3D record can still be written.
  copy.stateTensors[0].data[0] = -1.0f;
  copy.face3D->roll = 2.0f;
  EXPECT_EQ(face.cropImage.plane0[0], 40);
  EXPECT_EQ(face.stateTensors[0].data[0], 1.5f);
  EXPECT_EQ(face.face3D->roll, 0.25f);

  // A null source yields a valid handle to an empty list with state -1, not an empty handle.
  LVAI::FaceListHandle empty = LVAI::cloneFaces(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->faces.empty());
  EXPECT_EQ(empty->listState, -1);
}

TEST(FaceTransformsTest, BoxOfThreePoints) {
  // x runs from 1 to 3 and y from 2 to 7, so the box is (1, 2, 2, 5). Minimum and maximum come
  // from different rows, which a first-and-last comparison would miss.
  PointMatrix points(3, 2);
  points << 1.0f, 5.0f, 3.0f, 2.0f, 2.0f, 7.0f;
  EXPECT_EQ(LVAI::pointsBoundingBox(points), (Box4f{1, 2, 2, 5}));
  // More columns than two: only x and y count.
  PointMatrix wide(3, 5);
  // The extra columns hold -100, which would pull the corner far off if they were taken in.
  wide.leftCols(2) = points;
  wide.rightCols(3).setConstant(-100.0f);
  EXPECT_EQ(LVAI::pointsBoundingBox(wide), (Box4f{1, 2, 2, 5}));
  // Refused: fewer than two columns.
  EXPECT_EQ(LVAI::pointsBoundingBox(PointMatrix(3, 1)), (Box4f{0, 0, 0, 0}));
}

}  // namespace
