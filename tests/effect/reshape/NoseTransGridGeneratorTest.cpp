/*
 * Checks the nose's warp grid: 58 source points placed from a face's dense landmarks, and 58
 * destination points moved from them by five sliders in the order size, wings, bridge, height,
 * tip. The fixture's base supplies the face, and a test edits its pose, landmarks or visibility in
 * place before calling the generator, which reads them during the call. GetNoseLeftRightDegree is
 * tested by itself for the left, right and pitch weights; Generate takes those weights into
 * account when m_bEnablePoseAdjust is set beforehand. Tests of the geometry call Generate first
 * and then compare the two point arrays of the grid, mostly source against destination.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect/reshape/grid/NoseTransGridGenerator.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::NoseTransGridGenerator;

namespace {

class NoseTransGridGeneratorTest : public lvtest::TransGridTest {
 protected:
  // Marks the first `count` of the nose's scored landmarks as hidden.
  static void HideNoseLandmarks(Face2DInfo* face, int count) {
    // Eleven indices, so `count` has to stay within 0 to 11; a larger one would read past the
    // table. The value 0.5 written below counts as low for the pose weights, as the cases with 4,
    // 6 and 8 hidden landmarks show.
    static const int kScored[] = {56, 57, 58, 62, 63, 64, 65, 69, 70, 71, 72};
    for (int i = 0; i < count; ++i) face->m_aVisibility[kScored[i]] = 0.5f;
  }
  static float Length(const Vector2& a, const Vector2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
  }
};

TEST_F(NoseTransGridGeneratorTest, GridLayoutAndStaticTable) {
  NoseTransGridGenerator gen;
  EXPECT_EQ(gen.GetPartType(), 1001);
  // Fatal on failure, because the lines below dereference the grid.
  ASSERT_NE(gen.GetGrid(), nullptr);
  EXPECT_EQ(gen.GetGrid()->m_nPointCount, 58);
  // 279 indices are 93 triples over the 58 points.
  EXPECT_EQ(gen.GetGrid()->m_nIndexCount, 279);
  lvtest::ExpectTableCoversGrid(*gen.GetGrid());
  // The base's accessors: the nose does not publish its points.
  EXPECT_EQ(gen.GetSourcePoints(), nullptr);
  EXPECT_EQ(gen.GetPointCount(), 0);
  EXPECT_EQ(gen.GetExtraValue(), 0);
}

TEST_F(NoseTransGridGeneratorTest, PoseWeightsFollowYawPitchAndOcclusion) {
  struct Case {
    float pitch, yaw;
    int hidden;
    float left, right, pitchWeight;
  };
  const Case cases[] = {
      {0.0f, 10.0f, 0, 1.0f, 1.0f, 1.0f},    // frontal, all seen
      {0.0f, 20.0f, 0, 1.0f, 1.0f, 1.0f},    // the mirror face: g / f = 1
      {20.0f, 0.0f, 0, 1.0f, 1.0f, 0.75f},   // 0.05 * 20 - 0.25
      {25.0f, 0.0f, 0, 1.0f, 1.0f, 0.0f},    // 0.5 * min(0, 1)
      {40.0f, 0.0f, 0, 1.0f, 1.0f, 0.5f},    // 0.5 * min(1.5, 1)
      {-25.0f, 0.0f, 0, 1.0f, 1.0f, 0.0f},   // the sign of the pitch does not matter
      {0.0f, 0.0f, 4, 0.45f, 0.45f, 0.45f},  // more than 3 low
      {0.0f, 0.0f, 6, 0.3f, 0.3f, 0.3f},     // more than 5 low
      {0.0f, 0.0f, 8, 0.0f, 0.0f, 0.0f},     // 8 or more: nothing
      {0.0f, 10.0f, 11, 0.0f, 0.0f, 0.0f},
  };
  // An empty table would let the loop pass without checking a thing.
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "pitch " << c.pitch << " yaw " << c.yaw << " hidden " << c.hidden);
    // The face is fetched again for each case, since HideNoseLandmarks only writes low values and
    // never puts the former ones back.
    Face2DInfo* face = FrontalFace();
    ASSERT_NE(face, nullptr);
    SetPose(face, c.pitch, c.yaw);
    HideNoseLandmarks(face, c.hidden);
    NoseTransGridGenerator gen;
    // The weights expected here lie in 0 to 1, so a -1 left in place shows that an output was not
    // written.
    float left = -1.0f, right = -1.0f, pitch = -1.0f;
    gen.GetNoseLeftRightDegree(face, left, right, pitch);
    EXPECT_NEAR(left, c.left, 1e-5f);
    EXPECT_NEAR(right, c.right, 1e-5f);
    EXPECT_NEAR(pitch, c.pitchWeight, 1e-5f);
  }
}

TEST_F(NoseTransGridGeneratorTest, TurnedFaceWeakensTheFarSideByTheDistanceRatio) {
  // The nose tip moved toward the image-right outline: f (to 119) > g (to 143).
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  Vector2* dense = face->m_aDensePoints;
  // Moving the tip 60 along x shortens its distance to 143 and lengthens the one to 119. That
  // gives a ratio g / f below 1, which the frontal face cannot give.
  dense[58].x += 60.0f;
  const float g = Length(dense[58], dense[143]);
  const float f = Length(dense[58], dense[119]);
  // If f were not the longer distance, the expected values below would describe the wrong side, so
  // the test stops here.
  ASSERT_GT(f, g);
  struct Case {
    float yaw, right;
  };
  // The same ratio weakens the side more as the yaw grows: at 20 only half of it counts, at 35 all
  // of it, and at 50 the side is off whatever the ratio. With g = 60 and f = 100 the right weight
  // would be 0.8, then 0.6, then 0.
  const Case cases[] = {{20.0f, 0.5f * g / f + 0.5f}, {35.0f, g / f}, {50.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    SetPose(face, 0.0f, c.yaw);
    NoseTransGridGenerator gen;
    // Starting from 0.5 tells a weight that was really set to 1 or 0 from one left untouched.
    float left = 0.5f, right = 0.5f, pitch = 0.5f;
    gen.GetNoseLeftRightDegree(face, left, right, pitch);
    EXPECT_FLOAT_EQ(left, 1.0f);
    EXPECT_NEAR(right, c.right, 1e-5f);
    EXPECT_FLOAT_EQ(pitch, 1.0f);
  }
  // The other way round the image-left side is weakened: at yaw 50 exactly one side is 1.
  dense[58].x -= 120.0f;
  // Taking 120 off after the earlier 60 puts the tip 60 to the other side of where it began, and
  // the yaw changes sign along with it.
  SetPose(face, 0.0f, -50.0f);
  NoseTransGridGenerator gen;
  float left = 0.5f, right = 0.5f, pitch = 0.5f;
  gen.GetNoseLeftRightDegree(face, left, right, pitch);
  EXPECT_FLOAT_EQ(left, 0.0f);
  EXPECT_FLOAT_EQ(right, 1.0f);
}

TEST_F(NoseTransGridGeneratorTest, CoincidentYawDistancesGiveFullWeights) {
  // Tip and both outline points at one place: the ratios over a zero length count as 1.
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  face->m_aDensePoints[119] = face->m_aDensePoints[58];
  face->m_aDensePoints[143] = face->m_aDensePoints[58];
  // These two yaws are the ones whose weight depends on g / f, as the previous test shows. With
  // both lengths zero an unguarded division would be 0 / 0 and put NaN into the weights.
  for (float yaw : {20.0f, 35.0f}) {
    SetPose(face, 0.0f, yaw);
    NoseTransGridGenerator gen;
    float left = 0.0f, right = 0.0f, pitch = 0.0f;
    gen.GetNoseLeftRightDegree(face, left, right, pitch);
    EXPECT_FLOAT_EQ(left, 1.0f) << yaw;
    EXPECT_FLOAT_EQ(right, 1.0f) << yaw;
  }
}

TEST_F(NoseTransGridGeneratorTest, MissingPoseIsLoggedAndLeavesTheWeights) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  RemovePose(face);
  // The capture has to exist before the call whose message it is to hold.
  lvtest::LogCapture log;
  NoseTransGridGenerator gen;
  // Three different values, so that a swap among the outputs would show as well as an overwrite.
  float left = 0.7f, right = 0.6f, pitch = 0.5f;
  gen.GetNoseLeftRightDegree(face, left, right, pitch);
  EXPECT_TRUE(log.Contains(
      "NoseTransGridGenerator::GetNoseLeftRightDegree::Face PosEstimatorData(19) is nullptr!"));
  EXPECT_FLOAT_EQ(left, 0.7f);
  EXPECT_FLOAT_EQ(right, 0.6f);
  EXPECT_FLOAT_EQ(pitch, 0.5f);

  // With the pose switch on, Generate goes on at full weights.
  gen.m_bEnablePoseAdjust = true;
  EXPECT_TRUE(gen.Generate(face, {0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
  NoseTransGridGenerator plain;
  // The second generator leaves the pose switch as constructed and gives the unweighted result.
  // The byte comparison then allows no difference at all in the 58 destination points.
  ASSERT_TRUE(plain.Generate(face, {0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
  EXPECT_EQ(0, std::memcmp(gen.GetGrid()->m_pDstPoints.get(), plain.GetGrid()->m_pDstPoints.get(),
                           sizeof(Vector2) * 58));
}

TEST_F(NoseTransGridGeneratorTest, NeedsAFaceAndExactlyFiveValues) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  NoseTransGridGenerator gen;
  const std::vector<std::vector<float>> wrong = {
      {}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}};
  for (const std::vector<float>& params : wrong) {
    EXPECT_FALSE(gen.Generate(face, params, 1000, 1500)) << params.size();
  }
  // The same generator receives the three wrong lists and the null face, so the zero check after
  // this covers all four refusals: a refused call must return before it writes points.
  EXPECT_FALSE(gen.Generate(nullptr, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1000, 1500));
  // The grid is as constructed: zero-filled.
  for (int i = 0; i < 58; ++i) {
    EXPECT_EQ(gen.GetGrid()->m_pSrcPoints[i].x, 0.0f);
    EXPECT_EQ(gen.GetGrid()->m_pDstPoints[i].y, 0.0f);
  }
  // A face without dense points is skipped.
  Face2DInfo bare;
  EXPECT_FALSE(gen.Generate(&bare, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1000, 1500));
}

TEST_F(NoseTransGridGeneratorTest, SourcePointsFollowTheDenseSet) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  NoseTransGridGenerator gen;
  // With each slider at 0 the source points are still computed, so this one run serves both the
  // placement checks and the comparison with the destination at the end.
  ASSERT_TRUE(gen.Generate(face, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
  const Vector2* L = face->m_aDensePoints;
  const Vector2* P = gen.GetGrid()->m_pSrcPoints.get();
  auto expectAt = [](const Vector2& p, const Vector2& q, const char* what) {
    EXPECT_NEAR(p.x, q.x, 1e-3f) << what;
    EXPECT_NEAR(p.y, q.y, 1e-3f) << what;
  };
  expectAt(P[0], L[54], "P0");
  expectAt(P[4], L[58], "P4");
  expectAt(P[9], L[63], "P9");
  expectAt(P[19], L[70], "P19");
  expectAt(P[36], L[5], "P36");
  expectAt(P[56], L[15], "P56");
  for (int i = 0; i <= 6; ++i) expectAt(P[43 + i], L[108 + i], "P43..P49");
  // A point 15% of the way from landmark 28 to landmark 55: with x at 100 and 200 it lies at 115.
  const Vector2 v{0.85f * L[28].x + 0.15f * L[55].x, 0.85f * L[28].y + 0.15f * L[55].y};
  expectAt(P[38], v, "P38");
  expectAt(P[12], {0.5f * (P[3].x + P[8].x), 0.5f * (P[3].y + P[8].y)}, "P12");
  // P3 lies on both lines: through the wings and along the lower bridge.
  auto cross = [](const Vector2& a, const Vector2& b, const Vector2& p) {
    // The cross product is the length of a-b times the signed distance of p from that line, so
    // dividing by the length below leaves a distance in the units of the points. For a = (0, 0), b
    // = (10, 0), p = (5, 2) it is 20, and 20 / 10 = 2.
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  EXPECT_NEAR(cross(L[63], L[70], P[3]) / Length(L[63], L[70]), 0.0f, 1e-2f);
  EXPECT_NEAR(cross(L[57], L[58], P[3]) / Length(L[57], L[58]), 0.0f, 1e-2f);
  // All sliders at 0: the destination is the source.
  EXPECT_EQ(0, std::memcmp(P, gen.GetGrid()->m_pDstPoints.get(), sizeof(Vector2) * 58));
}

TEST_F(NoseTransGridGeneratorTest, HeightPullsTowardTheUpperAxisByItsFactors) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  struct Case {
    float height, k;
  };
  // The factor depends on the sign of the slider: 0.08 for the positive height, 0.06 for the
  // negative one.
  for (const Case& c : {Case{1.0f, 0.08f}, Case{-0.5f, 0.06f}}) {
    NoseTransGridGenerator gen;
    ASSERT_TRUE(gen.Generate(face, {0.0f, 0.0f, 0.0f, c.height, 0.0f}, 1000, 1500));
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    // The line through source points 7 and 17 is the axis. Its squared length is a divisor below,
    // so the two points must differ here; the next test covers the case where they coincide.
    const Vector2 axis{s[17].x - s[7].x, s[17].y - s[7].y};
    const float len2 = axis.x * axis.x + axis.y * axis.y;
    // Each pair is a grid point and its share of the full pull. Point 5 at height 1 moves 0.08 * 1
    // * 0.4 = 0.032 of its way to the axis; point 4 at height -0.5 moves 0.06 * -0.5 * 1 = -0.03,
    // which is away from it.
    for (const std::pair<int, float>& pf : {std::pair<int, float>{4, 1.0f},
                                            {5, 0.4f},
                                            {13, 0.7f},
                                            {11, 0.2f},
                                            {26, 0.32f},
                                            {25, 0.27f}}) {
      const Vector2 p = s[pf.first];
      // The projection parameter is not clamped, so the foot may lie beyond points 7 and 17. With
      // point 7 at (0, 0), an axis of (0, 10) and p = (3, 20), t is 200 / 100 = 2 and the foot is
      // (0, 20).
      const float t = ((p.x - s[7].x) * axis.x + (p.y - s[7].y) * axis.y) / len2;
      const Vector2 foot{s[7].x + t * axis.x, s[7].y + t * axis.y};
      const float x = c.k * c.height * pf.second;
      EXPECT_NEAR(d[pf.first].x - p.x, x * (foot.x - p.x), 1e-3f) << pf.first;
      EXPECT_NEAR(d[pf.first].y - p.y, x * (foot.y - p.y), 1e-3f) << pf.first;
    }
    // Points not in the table stay.
    for (int k : {0, 6, 34, 40, 57}) {
      // Exact equality is meant: an unlisted point is to be copied, not moved by a tiny amount.
      EXPECT_EQ(d[k].x, s[k].x) << k;
      EXPECT_EQ(d[k].y, s[k].y) << k;
    }
  }
}

TEST_F(NoseTransGridGeneratorTest, NoHeightMoveWithoutAnAxis) {
  // P7 and P17 coincide when the two eye points that place them do.
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  face->m_aDensePoints[45] = face->m_aDensePoints[28];
  NoseTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 1000, 1500));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  // Confirms that the edited landmark really collapsed the axis. Otherwise the unchanged grid
  // expected below would not be about a missing axis.
  ASSERT_EQ(s[7].x, s[17].x);
  ASSERT_EQ(s[7].y, s[17].y);
  EXPECT_EQ(0, std::memcmp(s, gen.GetGrid()->m_pDstPoints.get(), sizeof(Vector2) * 58));
}

TEST_F(NoseTransGridGeneratorTest, EachSliderActsAsNamed) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // ASSERT_TRUE needs a function returning void and leaves only the lambda when it fails; the
  // calling block carries on.
  auto run = [&](std::vector<float> params, NoseTransGridGenerator& gen) {
    ASSERT_TRUE(gen.Generate(face, params, 1000, 1500));
  };
  auto width = [](const Vector2* p, int a, int b) { return std::fabs(p[a].x - p[b].x); };
  {  // size: the wings and the tip move away from the nose centre
    NoseTransGridGenerator gen;
    run({0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, gen);
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    EXPECT_GT(width(d, 9, 19), width(s, 9, 19));
    EXPECT_GT(d[5].y, s[5].y);
  }
  {  // wings: wider wings, the bridge stays
    NoseTransGridGenerator gen;
    // A negative strength draws the wing points 9 and 19 together, hence the smaller width, while
    // the bridge pair 8 and 18 must keep its width exactly.
    run({0.0f, -0.5f, 0.0f, 0.0f, 0.0f}, gen);
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    EXPECT_LT(width(d, 9, 19), width(s, 9, 19));
    EXPECT_EQ(width(d, 8, 18), width(s, 8, 18));
  }
  {  // bridge: the bridge narrows, the wings stay
    NoseTransGridGenerator gen;
    run({0.0f, 0.0f, -0.5f, 0.0f, 0.0f}, gen);
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    EXPECT_LT(width(d, 8, 18), width(s, 8, 18));
    // Exact again: points 10 and 20 belong to the wings, and the bridge slider must not change
    // their distance.
    EXPECT_EQ(width(d, 10, 20), width(s, 10, 20));
  }
  {  // tip: the points round the tip spread from it, the tip stays
    NoseTransGridGenerator gen;
    run({0.0f, 0.0f, 0.0f, 0.0f, 0.5f}, gen);
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    EXPECT_EQ(d[4].x, s[4].x);
    EXPECT_EQ(d[4].y, s[4].y);
    // Point 4 is the fixed centre of this move, so the positive strength shows as a greater
    // distance of point 13 from it.
    EXPECT_GT(Length(d[13], d[4]), Length(s[13], s[4]));
  }
}

TEST_F(NoseTransGridGeneratorTest, WeightsOfZeroLeaveEverySliderWithoutEffect) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  SetPose(face, 0.0f, 0.0f);
  // The range 56 to 72 includes all eleven scored landmarks, which is above the limit of 8 where
  // all three weights become 0. The full-strength sliders below must then move nothing.
  for (int i = 56; i <= 72; ++i) face->m_aVisibility[i] = 0.1f;
  NoseTransGridGenerator gen;
  gen.m_bEnablePoseAdjust = true;
  ASSERT_TRUE(gen.Generate(face, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1000, 1500));
  EXPECT_EQ(0, std::memcmp(gen.GetGrid()->m_pSrcPoints.get(), gen.GetGrid()->m_pDstPoints.get(),
                           sizeof(Vector2) * 58));
}

// Strengths over [-1, 1], each slider alone and all together, on the frontal and the turned
// face (with the pose weights on): no folded triangle, finite points, and the probe point of
// the slider moving further as the strength grows.
TEST_F(NoseTransGridGeneratorTest, SweepKeepsTheGridUnfoldedAndGrowsTheMove) {
  // Each slider alone, then all five, with the point each moves furthest.
  const std::vector<lvtest::SweepPattern> patterns = {
      {{1, 0, 0, 0, 0}, 5},
      {{0, 1, 0, 0, 0}, 9},
      {{0, 0, 1, 0, 0}, 8},
      {{0, 0, 0, 1, 0}, 4},
      {{0, 0, 0, 0, 1}, 13},
      {{1, 1, 1, 1, 1}, 9}};
  for (bool turned : {false, true}) {
    SCOPED_TRACE(testing::Message() << "turned " << turned);
    // The callback builds a new generator on every call, so no points or settings carry over from
    // an earlier one. The pose weights are on for the turned face only.
    lvtest::ExpectSweepGrowsTheMove(turned ? TurnedFace() : FrontalFace(), patterns, [turned] {
      auto gen = std::make_unique<NoseTransGridGenerator>();
      gen->m_bEnablePoseAdjust = turned;
      return gen;
    });
  }
}

TEST_F(NoseTransGridGeneratorTest, MirrorSlidersOnTheFrontalFaceGiveAMirrorGrid) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // The zero row tests the source placement alone; the others mix signs and reach both ends of the
  // slider range, so that branches on the sign are mirrored too.
  const std::vector<std::vector<float>> cases = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                                 {0.8f, -0.6f, 0.4f, 1.0f, -0.3f},
                                                 {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f}};
  for (const std::vector<float>& params : cases) {
    NoseTransGridGenerator gen;
    ASSERT_TRUE(gen.Generate(face, params, 1000, 1500));
    // The source is checked apart from the destination, which tells an uneven placement from an
    // uneven move.
    EXPECT_LT(lvtest::MirrorMismatch(lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), 58),
                                     lvtest::kFaceMirrorX),
              1e-3f);
    EXPECT_LT(lvtest::MirrorMismatch(lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), 58),
                                     lvtest::kFaceMirrorX),
              1e-3f);
  }
}

TEST_F(NoseTransGridGeneratorTest, FaceAtOnePointGivesNoNaN) {
  Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  NoseTransGridGenerator gen;
  gen.m_bEnablePoseAdjust = true;
  // Either answer is accepted for a collapsed face. Only if Generate reports success must its
  // points be finite, although lengths and axes taken from the landmarks are zero here.
  if (gen.Generate(face, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1000, 1500)) {
    EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), 58)));
    EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), 58)));
  }
}

}  // namespace
