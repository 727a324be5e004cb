/*
 * Checks the two-sided cheek grid against positions recomputed here from the same face points.
 * Samples are taken along a contour, shifted in levels toward a centre, clamped to the frame and
 * then pulled toward or away from that centre by a signed strength per side. Both sides share one
 * point array, the left in 0 to 54 and the right in 55 to 109, and sample i of level j sits at i +
 * 11 * j within its side. A refused call keeps the grid of the last accepted one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect/reshape/grid/CheekBoneTransGridGenerator.h"
#include "service/face/CurveSampling.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

using LVCore::Vector2;
using ServiceEngine::CheekBoneTransGridGenerator;
using ServiceEngine::Face2DInfo;

namespace {

constexpr int kPoints = CheekBoneTransGridGenerator::kPointCount;

class CheekBoneTransGridGeneratorTest : public lvtest::TransGridTest {
 protected:
  // Midpoint of dense points 55 and 58, at which levels and pulls aim. It must match the
  // generator's own centre, as the expected positions below are built on it.
  static Vector2 Centre(const Face2DInfo* face) {
    const Vector2* d = face->m_aDensePoints;
    return {0.5f * (d[55].x + d[58].x), 0.5f * (d[55].y + d[58].y)};
  }
  static float Length(const Vector2& a, const Vector2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
  }
};

TEST_F(CheekBoneTransGridGeneratorTest, GridLayoutAccessorsAndWeights) {
  CheekBoneTransGridGenerator gen;
  EXPECT_EQ(gen.GetPartType(), 2004);
  // Two sides of 11 by 5 samples give 110 points. A side has 10 * 4 cells of two triangles, so
  // both need 2 * 40 * 2 * 3 = 480 indices.
  EXPECT_EQ(gen.GetGrid()->m_nPointCount, 110);
  EXPECT_EQ(gen.GetGrid()->m_nIndexCount, 480);
  lvtest::ExpectTableCoversGrid(*gen.GetGrid());
  EXPECT_EQ(gen.GetPointCount(), 110);
  EXPECT_EQ(gen.GetSourcePoints(), gen.GetGrid()->m_pSrcPoints.get());
  EXPECT_EQ(gen.GetExtraValue(), 0);
  EXPECT_TRUE(gen.GetWeights().empty());

  const std::vector<float> defaults(CheekBoneTransGridGenerator::kDefaultWeights,
                                    CheekBoneTransGridGenerator::kDefaultWeights + 11);
  EXPECT_FLOAT_EQ(defaults[4], 0.5005f);
  const std::vector<float> eleven(11, 0.3f);
  struct Case {
    std::vector<float> given;
    std::vector<float> kept;
  };
  // A list of the wrong length is not an error: SetExtraParams returns true and falls back to the
  // default weights. The return value therefore cannot tell whether the given weights were used.
  const Case cases[] = {{std::vector<float>(10, 0.3f), defaults},
                        {std::vector<float>(12, 0.3f), defaults},
                        {{}, defaults},
                        {eleven, eleven}};
  for (const Case& c : cases) {
    EXPECT_TRUE(gen.SetExtraParams(c.given));
    EXPECT_EQ(gen.GetWeights(), c.kept) << c.given.size();
  }
}

TEST_F(CheekBoneTransGridGeneratorTest, LevelsLieAlongTheContourTowardTheCentre) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  CheekBoneTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {0.5f, 0.5f}, 1000, 1500));
  const Vector2* d = face->m_aDensePoints;
  Vector2 control[6];
  const int left[6] = {170, 116, 118, 119, 120, 121};
  for (int i = 0; i < 6; ++i) control[i] = d[left[i]];
  Vector2 contour[11];
  // Six controls have five spans, and two steps per span plus the end point make 5 * 2 + 1 = 11
  // samples.
  ServiceEngine::CatmullRomSample(control, 6, contour, 2, 0.5f);
  const Vector2 c = Centre(face);
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 11; ++i) {
      // t is the share of the way from contour to centre: 0 leaves the sample on the contour, 1
      // puts it on the centre. It combines a factor along the contour with one for the level.
      const float t =
          CheekBoneTransGridGenerator::kSpread[i] * CheekBoneTransGridGenerator::kLevelOffset[j];
      EXPECT_NEAR(s[i + 11 * j].x, contour[i].x + t * (c.x - contour[i].x), 1e-3f) << i << " " << j;
      EXPECT_NEAR(s[i + 11 * j].y, contour[i].y + t * (c.y - contour[i].y), 1e-3f) << i << " " << j;
    }
  }
}

TEST_F(CheekBoneTransGridGeneratorTest, ZeroStrengthsOrMissingInputsLeaveTheGrid) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  CheekBoneTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {0.4f, -0.2f}, 1000, 1500));
  const std::vector<Vector2> src = lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), kPoints);
  const std::vector<Vector2> dst = lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), kPoints);
  // The refused calls get another face than the accepted one. With the same face, rewritten source
  // points would hold the same bytes and the comparison below would miss the write.
  Face2DInfo* turned = TurnedFace();
  ASSERT_NE(turned, nullptr);
  // The third float in the second list does not save the call when both strengths are 0.
  const std::vector<std::vector<float>> refused = {{0.0f, 0.0f}, {0.0f, 0.0f, 0.5f}, {0.5f}, {}};
  for (const std::vector<float>& params : refused) {
    EXPECT_FALSE(gen.Generate(turned, params, 1000, 1500)) << params.size();
  }
  EXPECT_FALSE(gen.Generate(nullptr, {0.5f, 0.5f}, 1000, 1500));
  EXPECT_EQ(0,
            std::memcmp(src.data(), gen.GetGrid()->m_pSrcPoints.get(), sizeof(Vector2) * kPoints));
  EXPECT_EQ(0,
            std::memcmp(dst.data(), gen.GetGrid()->m_pDstPoints.get(), sizeof(Vector2) * kPoints));
  Face2DInfo bare;
  EXPECT_FALSE(gen.Generate(&bare, {0.5f, 0.5f}, 1000, 1500));
}

TEST_F(CheekBoneTransGridGeneratorTest, PullFollowsSignWeightsAndLevels) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2 c = Centre(face);
  CheekBoneTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {0.5f, -0.5f}, 1000, 1500));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 11; ++i) {
      const int a = i + 11 * j;
      const int b = 55 + a;
      const float k = CheekBoneTransGridGenerator::kDefaultWeights[i] *
                      CheekBoneTransGridGenerator::kLevelPull[j];
      // Left pulled toward the centre, right (negative) pushed away, by the fraction k * value.
      EXPECT_NEAR(d[a].x, s[a].x + 0.5f * k * (c.x - s[a].x), 1e-3f);
      EXPECT_NEAR(d[a].y, s[a].y + 0.5f * k * (c.y - s[a].y), 1e-3f);
      EXPECT_NEAR(d[b].x, s[b].x - 0.5f * k * (c.x - s[b].x), 1e-3f);
      EXPECT_NEAR(d[b].y, s[b].y - 0.5f * k * (c.y - s[b].y), 1e-3f);
    }
  }
  // The middle of level 0 moves; the weightless ends barely.
  EXPECT_LT(Length(d[4], c), Length(s[4], c) - 0.5f);
  EXPECT_GT(Length(d[55 + 4], c), Length(s[55 + 4], c) + 0.5f);
  EXPECT_LT(Length(d[10], s[10]), 1e-2f);
}

TEST_F(CheekBoneTransGridGeneratorTest, SourcePointsBeyondTheFrameAreClampedBeforeThePull) {
  // The face shifted so its image-left cheek lies left of the frame.
  lvtest::FaceLandmarks points = lvtest::SyntheticFrontalFace();
  for (Vector2& p : points) p.x -= 400.0f;
  Face2DInfo* face = UpdateFace(points);
  ASSERT_NE(face, nullptr);
  CheekBoneTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {1.0f, 1.0f}, 1000, 1200));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
  int onBorder = 0;
  for (int k = 0; k < kPoints; ++k) {
    EXPECT_GE(s[k].x, 0.0f);
    EXPECT_LE(s[k].x, 1000.0f);
    EXPECT_GE(s[k].y, 0.0f);
    EXPECT_LE(s[k].y, 1200.0f);
    // Clamping stores the border value itself, so comparing with exactly 0 finds the clamped
    // points. Without at least one of them the shift would not have tested the clamp.
    if (s[k].x == 0.0f) ++onBorder;
  }
  EXPECT_GT(onBorder, 0);
  // The pull starts from the clamped point.
  const Vector2 c = Centre(face);
  const float k =
      CheekBoneTransGridGenerator::kDefaultWeights[4] * CheekBoneTransGridGenerator::kLevelPull[0];
  ASSERT_EQ(s[4].x, 0.0f);
  // From x = 0 with strength 1 the move is k * (c.x - 0). A pull from the unclamped x0 < 0 would
  // end elsewhere, at k * c.x + (1 - k) * x0.
  EXPECT_NEAR(d[4].x, k * c.x, 1e-3f);
}

// The second pattern moves the right side alone, so its probe is point 59; point 4 would stay
// still there.
TEST_F(CheekBoneTransGridGeneratorTest, SweepKeepsTheGridUnfoldedAndGrowsTheMove) {
  // Left alone, right alone, both, both opposite; the probe on the left side whenever it moves.
  const std::vector<lvtest::SweepPattern> patterns = {
      {{1.0f, 0.0f}, 4}, {{0.0f, 1.0f}, 55 + 4}, {{1.0f, 1.0f}, 4}, {{1.0f, -1.0f}, 4}};
  for (bool turned : {false, true}) {
    SCOPED_TRACE(testing::Message() << "turned " << turned);
    lvtest::ExpectSweepGrowsTheMove(turned ? TurnedFace() : FrontalFace(), patterns,
                                    [] { return std::make_unique<CheekBoneTransGridGenerator>(); });
  }
}

TEST_F(CheekBoneTransGridGeneratorTest, MirrorStrengthsOnTheFrontalFaceGiveAMirrorGrid) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  for (float v : {0.3f, -1.0f, 1.0f}) {
    CheekBoneTransGridGenerator gen;
    ASSERT_TRUE(gen.Generate(face, {v, v}, 1000, 1500));
    const ServiceEngine::FacialTransGrid& grid = *gen.GetGrid();
    EXPECT_LT(lvtest::MirrorMismatch(lvtest::Points(grid.m_pSrcPoints.get(), kPoints),
                                     lvtest::kFaceMirrorX),
              1e-3f);
    EXPECT_LT(lvtest::MirrorMismatch(lvtest::Points(grid.m_pDstPoints.get(), kPoints),
                                     lvtest::kFaceMirrorX),
              1e-3f);
    // Point by point: sample i of level j on the left mirrors the same on the right.
    for (int k = 0; k < 55; ++k) {
      // A mirror across x = m takes x to 2 * m - x, so with m = 500 a point at 420 pairs with one
      // at 580.
      EXPECT_NEAR(grid.m_pDstPoints[k].x, 2.0f * lvtest::kFaceMirrorX - grid.m_pDstPoints[55 + k].x,
                  1e-3f);
      EXPECT_NEAR(grid.m_pDstPoints[k].y, grid.m_pDstPoints[55 + k].y, 1e-3f);
    }
  }
}

// With the whole face on one spot, centre minus sample is 0, so opposite full strengths must both
// move nothing. Generate still succeeds.
TEST_F(CheekBoneTransGridGeneratorTest, FaceAtOnePointGivesNoNaN) {
  Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  CheekBoneTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {1.0f, -1.0f}, 1000, 1500));
  const std::vector<Vector2> src = lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), kPoints);
  const std::vector<Vector2> dst = lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), kPoints);
  EXPECT_TRUE(lvtest::AllFinite(src));
  EXPECT_TRUE(lvtest::AllFinite(dst));
  // Every point sits on the face's one point and stays there.
  for (int k = 0; k < kPoints; ++k) {
    EXPECT_NEAR(dst[k].x, 500.0f, 1e-3f);
    EXPECT_NEAR(dst[k].y, 700.0f, 1e-3f);
  }
}

}  // namespace
