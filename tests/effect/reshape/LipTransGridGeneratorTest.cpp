/*
 * Checks a lip warp grid from end to end: its fixed layout, the four weights drawn from head pose
 * and landmark visibility, the source points, the displacement for each slider, and the index
 * table. Most tests take a face from the fixture, sometimes alter its pose or visibility, call
 * Generate with five slider values, and then compare the grid's source and destination arrays.
 * Pose and visibility have to be set before Generate, because the weights are worked out from
 * them. The raw pointers to landmarks and grid points are borrowed from the face and the
 * generator, so both must outlive the comparisons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect/reshape/grid/LipTransGridGenerator.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::LipTransGridGenerator;

namespace {

constexpr int kPoints = LipTransGridGenerator::kPointCount;

// The helpers rebuild expected values from the face's landmarks and take nothing from the
// generator, so a mistake in the generated grid cannot slip into the value it is compared with.
class LipTransGridGeneratorTest : public lvtest::TransGridTest {
 protected:
  static float Length(const Vector2& a, const Vector2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
  }
  static Vector2 Mid(const Vector2& a, const Vector2& b) {
    return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)};
  }
  // The symmetry factor h of the face's dense points.
  static float SymmetryFactor(const Face2DInfo* face) {
    const Vector2* L = face->m_aDensePoints;
    float rho = Length(L[125], L[74]) / Length(L[137], L[83]);
    // Inverting a ratio above 1 makes the factor blind to which side is longer: side lengths of 10
    // and 40 give 0.25 one way and 4 the other, and both end as a factor of 0.5.
    if (rho >= 1.0f) rho = 1.0f / rho;
    return std::min(std::sqrt(rho), 1.0f);
  }
};

TEST_F(LipTransGridGeneratorTest, GridLayout) {
  LipTransGridGenerator gen;
  EXPECT_EQ(gen.GetPartType(), 1003);
  EXPECT_EQ(gen.GetGrid()->m_nPointCount, 126);
  EXPECT_EQ(gen.GetGrid()->m_nIndexCount, 651);
  lvtest::ExpectTableCoversGrid(*gen.GetGrid());
  // Both lengths are read here before any Generate call, so 1 is their starting value. Generate
  // replaces them with lengths measured on the face.
  EXPECT_FLOAT_EQ(gen.GetFirstLength(), 1.0f);
  EXPECT_FLOAT_EQ(gen.GetSecondLength(), 1.0f);
  EXPECT_FALSE(gen.IsRetriangulated());
  // Half-ring records: each point's partner lies in the same ring, on the other half.
  for (const auto* rings :
       {LipTransGridGenerator::kLeftHalfRings, LipTransGridGenerator::kRightHalfRings}) {
    for (int n = 0; n < 6; ++n) {
      for (int k = rings[n].first; k <= rings[n].last; ++k) {
        // The partner is the reflection of k about the ring's middle: with a middle of 36, point
        // 28 pairs with 44. A half ring must leave its own middle out, since that point would be
        // its own partner and have no distance to scale.
        const int partner = 2 * rings[n].middle - k;
        EXPECT_GE(partner, 0);
        EXPECT_LT(partner, 92);
        EXPECT_NE(partner, k);
      }
    }
  }
  EXPECT_FLOAT_EQ(LipTransGridGenerator::kLeftHalfRings[4].falloff, 0.4f);
  EXPECT_FLOAT_EQ(LipTransGridGenerator::kRightHalfRings[5].falloff, 0.4f);
}

TEST_F(LipTransGridGeneratorTest, ConservativeWeightsFollowPoseAndOcclusion) {
  struct Case {
    float pitch, yaw;
    std::vector<int> hidden;
    float left, right, upper, lower;
  };
  std::vector<int> upperOuter;
  for (int i = 74; i <= 83; ++i) upperOuter.push_back(i);
  std::vector<int> lowerOuter;
  for (int i = 84; i <= 94; ++i) lowerOuter.push_back(i);
  // This group takes in 90 to 94, five of the eleven lower edge points, and 5 is above the limit
  // of 4.6, so the lower weight falls to 0 as well. It holds just four of the ten upper edge
  // points, 74 to 77, and the upper weight is expected to stay at 1.
  const std::vector<int> group1 = {73, 74, 75, 76, 77, 97, 96, 95, 106, 105, 90, 91, 92, 93, 94};
  const std::vector<int> group2 = {79,  80,  81,  82, 83, 101, 100, 99, 98,
                                   104, 103, 102, 88, 87, 86,  85,  84};
  const Case cases[] = {
      {0.0f, 0.0f, {}, 1.0f, 1.0f, 1.0f, 1.0f},
      {20.0f, 0.0f, {}, 1.0f, 1.0f, 0.75f, 1.0f},   // upward pitch weakens the upper lip
      {-20.0f, 0.0f, {}, 1.0f, 1.0f, 1.0f, 0.75f},  // downward the lower
      {30.0f, 0.0f, {}, 1.0f, 1.0f, 0.25f, 1.0f},   // 0.5 * min(0.5, 1)
      {0.0f, 50.0f, {}, 1.0f, 0.0f, 1.0f, 1.0f},    // the mirror face: f >= g
      {0.0f, 0.0f, upperOuter, 1.0f, 1.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, lowerOuter, 1.0f, 1.0f, 1.0f, 0.0f},
      // The side groups share landmarks with the edge groups: the image-left group holds 5
      // of the lower edge (above 0.4 * 11 + 0.2), the image-right one 5 of each edge.
      {0.0f, 0.0f, group1, 0.0f, 1.0f, 1.0f, 0.0f},
      {0.0f, 0.0f, group2, 1.0f, 0.0f, 0.0f, 0.0f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "pitch " << c.pitch << " yaw " << c.yaw << " hidden " << c.hidden.size());
    // Each case writes pose and visibility into the face, so each asks the fixture for one again
    // instead of carrying on with the marks of the case before.
    Face2DInfo* face = FrontalFace();
    ASSERT_NE(face, nullptr);
    SetPose(face, c.pitch, c.yaw);
    for (int i : c.hidden) face->m_aVisibility[i] = 0.5f;
    LipTransGridGenerator gen;
    // Expected weights lie between 0 and 1, so a start of -1 exposes an output that was never
    // written.
    float l = -1.0f, r = -1.0f, u = -1.0f, d = -1.0f;
    gen.GetConservativeDegree(face, l, r, u, d);
    EXPECT_NEAR(l, c.left, 1e-5f);
    EXPECT_NEAR(r, c.right, 1e-5f);
    EXPECT_NEAR(u, c.upper, 1e-5f);
    EXPECT_NEAR(d, c.lower, 1e-5f);
  }
}

TEST_F(LipTransGridGeneratorTest, FrontalVisibleFaceHasFullWeights) {
  // The pose as the service solves it for the synthetic face.
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // Without a pose the call would return with the weights as they were, so the pose is asserted
  // first. The zeros below serve the same end: a 1 can only have been written by the call.
  ASSERT_NE(face->GetHeadPose(0), nullptr);
  LipTransGridGenerator gen;
  float l = 0.0f, r = 0.0f, u = 0.0f, d = 0.0f;
  gen.GetConservativeDegree(face, l, r, u, d);
  EXPECT_FLOAT_EQ(l, 1.0f);
  EXPECT_FLOAT_EQ(r, 1.0f);
  EXPECT_FLOAT_EQ(u, 1.0f);
  EXPECT_FLOAT_EQ(d, 1.0f);
}

TEST_F(LipTransGridGeneratorTest, MissingPoseIsLoggedAndLeavesTheWeights) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  RemovePose(face);
  lvtest::LogCapture log;
  LipTransGridGenerator gen;
  // Four different values, none of them 0 or 1, so that a reset, an overwrite or a swap of two
  // outputs would show.
  float l = 0.7f, r = 0.6f, u = 0.5f, d = 0.4f;
  gen.GetConservativeDegree(face, l, r, u, d);
  EXPECT_TRUE(log.Contains(
      "LipTransGridGenerator::GetConservativeDegree::Face PosEstimatorData(19) is nullptr!"));
  EXPECT_FLOAT_EQ(l, 0.7f);
  EXPECT_FLOAT_EQ(r, 0.6f);
  EXPECT_FLOAT_EQ(u, 0.5f);
  EXPECT_FLOAT_EQ(d, 0.4f);
  // Generate then goes on at full weights.
  EXPECT_TRUE(gen.Generate(face, {0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
}

TEST_F(LipTransGridGeneratorTest, RefusesMissingInputsAndAFullyHiddenMouth) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  LipTransGridGenerator gen;
  // Refused in turn: four values, no values, a null face, and a face that was never filled in. The
  // same generator has to accept the valid call that follows, so a refusal must not leave it
  // unusable.
  EXPECT_FALSE(gen.Generate(face, {0.5f, 0.5f, 0.5f, 0.5f}, 1000, 1500));
  EXPECT_FALSE(gen.Generate(face, {}, 1000, 1500));
  EXPECT_FALSE(gen.Generate(nullptr, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1000, 1500));
  Face2DInfo bare;
  EXPECT_FALSE(gen.Generate(&bare, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1000, 1500));
  // Six values are fine: the first five are read.
  EXPECT_TRUE(gen.Generate(face, {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f}, 1000, 1500));

  // At zero pitch and yaw the pose takes nothing off the weights, so hiding the landmarks is the
  // sole reason for the refusal. The range 73 to 106 covers both side groups and both lip edges,
  // which brings all four weights to 0.
  SetPose(face, 0.0f, 0.0f);
  for (int i = 73; i <= 106; ++i) face->m_aVisibility[i] = 0.1f;
  EXPECT_FALSE(gen.Generate(face, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1000, 1500));
}

TEST_F(LipTransGridGeneratorTest, SourceRingsFollowTheLips) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  LipTransGridGenerator gen;
  // All sliders at zero is still a valid request: Generate succeeds and fills in the source
  // points, and the destination must then match them byte for byte.
  ASSERT_TRUE(gen.Generate(face, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
  const Vector2* L = face->m_aDensePoints;
  const Vector2* P = gen.GetGrid()->m_pSrcPoints.get();
  auto expectAt = [](const Vector2& p, const Vector2& q, int index) {
    EXPECT_NEAR(p.x, q.x, 1e-3f) << index;
    EXPECT_NEAR(p.y, q.y, 1e-3f) << index;
  };
  // Each pair is a grid point followed by the landmark it must sit on.
  const std::pair<int, int> fixed[] = {{0, 96},   {3, 97},   {11, 101},  {14, 102}, {17, 103},
                                       {25, 107}, {28, 74},  {29, 75},   {30, 76},  {42, 82},
                                       {43, 83},  {47, 87},  {48, 88},   {56, 92},  {59, 95},
                                       {92, 189}, {100, 59}, {108, 209}, {125, 125}};
  for (const auto& f : fixed) expectAt(P[f.first], L[f.second], f.first);
  // P109 lies between the image-right cheek and the jaw's second sample, which P110 holds.
  expectAt(P[109], Mid(L[209], P[110]), 109);
  // Rings 4 and 5 lie their reference length out from the mouth's inner centre (size 0:
  // both lengths shortened).
  const float h = SymmetryFactor(face);
  EXPECT_NEAR(gen.GetFirstLength(), h * Length(L[79], L[111]) * 0.800001f, 1e-3f);
  EXPECT_NEAR(gen.GetSecondLength(), h * Length(L[90], L[221]) * 0.800001f, 1e-3f);
  const Vector2 centre = Mid(L[105], L[99]);
  // Each outer point is found 32 places after its lip edge point: 60 to 76 follow 28 to 44, and 77
  // to 91 follow 45 to 59. Only the distance from the centre is compared, so the direction is left
  // unchecked.
  for (int i = 0; i < 17; ++i) {
    EXPECT_NEAR(Length(P[60 + i], centre) - Length(P[28 + i], centre), gen.GetFirstLength(), 1e-2f);
  }
  for (int i = 0; i < 15; ++i) {
    EXPECT_NEAR(Length(P[77 + i], centre) - Length(P[45 + i], centre), gen.GetSecondLength(),
                1e-2f);
  }
  EXPECT_EQ(0, std::memcmp(P, gen.GetGrid()->m_pDstPoints.get(), sizeof(Vector2) * kPoints));
}

TEST_F(LipTransGridGeneratorTest, SizeScalesAboutTheMouthCentre) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // The level pose on a fully visible face gives weights of 1, so the expected moves below need no
  // weight term.
  SetPose(face, 0.0f, 0.0f);
  const float h = SymmetryFactor(face);
  const Vector2* L = face->m_aDensePoints;
  const Vector2 centre = Mid(L[105], L[99]);
  struct Case {
    float size, amount;  // amount: the size step D
    bool shortened;
  };
  // A negative size takes the full amount and shortens both lengths; a positive one 0.6.
  const Case cases[] = {{-0.5f, -0.5f * h, true}, {0.5f, 0.3f * h, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    LipTransGridGenerator gen;
    ASSERT_TRUE(gen.Generate(face, {c.size, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
    const float factor = c.shortened ? 0.800001f : 1.0f;
    EXPECT_NEAR(gen.GetFirstLength(), h * Length(L[79], L[111]) * factor, 1e-3f);
    EXPECT_NEAR(gen.GetSecondLength(), h * Length(L[90], L[221]) * factor, 1e-3f);
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    const float f = 0.09f * c.amount;
    for (int k = 0; k < 60; ++k) {
      EXPECT_NEAR(d[k].x, s[k].x + f * (s[k].x - centre.x), 1e-3f) << k;
      EXPECT_NEAR(d[k].y, s[k].y + f * (s[k].y - centre.y), 1e-3f) << k;
    }
    for (int k = 60; k < 92; ++k) {
      EXPECT_NEAR(d[k].x, s[k].x + 0.07f * c.amount * (s[k].x - centre.x), 1e-3f) << k;
    }
    // The points from 92 on are the outer frame of the warp. They are compared exactly, since even
    // a tiny shift there would count as a move.
    for (int k = 92; k < kPoints; ++k) {
      EXPECT_EQ(d[k].x, s[k].x) << k;
      EXPECT_EQ(d[k].y, s[k].y) << k;
    }
  }
}

TEST_F(LipTransGridGeneratorTest, WidthMovesEachHalfRingPointAgainstItsPartner) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  SetPose(face, 0.0f, 0.0f);
  const float h = SymmetryFactor(face);
  LipTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {0.0f, 0.0f, 0.0f, 0.0f, 0.6f}, 1000, 1500));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
  const float a = 0.4f * h * 0.6f;
  int checked = 0;
  std::vector<bool> moved(kPoints, false);
  for (const auto* rings :
       {LipTransGridGenerator::kLeftHalfRings, LipTransGridGenerator::kRightHalfRings}) {
    for (int n = 0; n < 6; ++n) {
      const LipTransGridGenerator::HalfRing& ring = rings[n];
      for (int k = ring.first; k <= ring.last; ++k) {
        const int partner = 2 * ring.middle - k;
        // With a falloff of 1 the step is -0.12h, so each point covers 0.12h of the gap to its
        // partner and the pair closes by 0.24h. The gap is taken between source points, so the
        // result must not depend on which half is moved first.
        const float step = -a * ring.falloff * 0.5f;
        EXPECT_NEAR(d[k].x - s[k].x, step * (s[k].x - s[partner].x), 1e-3f) << k;
        EXPECT_NEAR(d[k].y - s[k].y, step * (s[k].y - s[partner].y), 1e-3f) << k;
        moved[k] = true;
        ++checked;
      }
    }
  }
  // The count keeps the loops from passing on empty ranges. It equals the 92 ring points less one
  // middle for each of the six rings.
  EXPECT_EQ(checked, 86);
  // A positive width draws the corners in.
  EXPECT_GT(d[28].x, s[28].x);
  EXPECT_LT(d[44].x, s[44].x);
  for (int k = 0; k < kPoints; ++k) {
    if (moved[k]) continue;
    EXPECT_EQ(d[k].x, s[k].x) << k;
    EXPECT_EQ(d[k].y, s[k].y) << k;
  }
}

TEST_F(LipTransGridGeneratorTest, ThicknessMovesTheOuterLipEdges) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  SetPose(face, 0.0f, 0.0f);
  struct Case {
    int param;
    float value;
    int point;  // a middle point of the lip edge the slider moves
    float dySign;
  };
  // Upper ring 2 (P36) and lower ring 3 (P52); y grows downward.
  const Case cases[] = {
      {1, 0.8f, 36, -1.0f}, {1, -0.8f, 36, 1.0f}, {2, 0.8f, 52, 1.0f}, {2, -0.8f, 52, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.param << " " << c.value);
    std::vector<float> params(5, 0.0f);
    params[c.param] = c.value;
    LipTransGridGenerator gen;
    ASSERT_TRUE(gen.Generate(face, params, 1000, 1500));
    const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
    const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
    // Multiplying by the expected sign lets one check serve both directions: P36 going from y 600
    // to 598 gives -1 * -2 = 2, which passes, while a move the wrong way turns negative and fails.
    EXPECT_GT(c.dySign * (d[c.point].y - s[c.point].y), 0.5f);
    // The inner lip stays.
    EXPECT_EQ(0, std::memcmp(s, d, sizeof(Vector2) * 28));
  }
}

TEST_F(LipTransGridGeneratorTest, VerticalMoveShiftsTheMouthTowardTheNose) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  SetPose(face, 0.0f, 0.0f);
  LipTransGridGenerator gen;
  ASSERT_TRUE(gen.Generate(face, {0.0f, 0.0f, 0.0f, 0.5f, 0.0f}, 1000, 1500));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* d = gen.GetGrid()->m_pDstPoints.get();
  // Source minus destination, because y grows downward and a positive slider lifts the mouth. The
  // inner lip and the lip edge must rise by the same amount, while P68 in the ring around them
  // rises by half, easing the warp toward the fixed points.
  const float lipMove = s[7].y - d[7].y;
  EXPECT_GT(lipMove, 1.0f);
  EXPECT_NEAR(s[36].y - d[36].y, lipMove, 1e-3f);
  EXPECT_NEAR(s[68].y - d[68].y, 0.5f * lipMove, 1e-3f);
  EXPECT_EQ(0, std::memcmp(s + 92, d + 92, sizeof(Vector2) * 34));
}

TEST_F(LipTransGridGeneratorTest, SweepKeepsTheGridUnfoldedAndGrowsTheMove) {
  // Each slider alone, then all five, with the point each moves furthest.
  const std::vector<lvtest::SweepPattern> patterns = {
      {{1, 0, 0, 0, 0}, 7},
      {{0, 1, 0, 0, 0}, 36},
      {{0, 0, 1, 0, 0}, 52},
      {{0, 0, 0, 1, 0}, 7},
      {{0, 0, 0, 0, 1}, 28},
      {{1, 1, 1, 1, 1}, 36}};
  for (bool turned : {false, true}) {
    SCOPED_TRACE(testing::Message() << "turned " << turned);
    lvtest::ExpectSweepGrowsTheMove(turned ? TurnedFace() : FrontalFace(), patterns,
                                    [] { return std::make_unique<LipTransGridGenerator>(); });
  }
}

TEST_F(LipTransGridGeneratorTest, ProfileFaceTakesDelaunayTrianglesAndFrontalRestoresTheTable) {
  // Both switches on: a face whose image-right half has all but vanished is a profile.
  lvtest::FaceLandmarks profile = lvtest::SyntheticFrontalFace();
  for (Vector2& p : profile) {
    // Squeezes the right half to a fifth of its width, for example x 700 becomes 540, and leaves
    // the left half alone.
    if (p.x > 500.0f) p.x = 500.0f + 0.2f * (p.x - 500.0f);
  }
  Face2DInfo* face = UpdateFace(profile);
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(face->GetFaceSide() == 2 || face->GetFaceSide() == 3) << face->GetFaceSide();
  LipTransGridGenerator gen;
  gen.m_bEnableRetriangulate = true;
  gen.m_bEnableProfileRetriangulate = true;
  // The indices are copied before the first Generate, because the profile run puts other triangles
  // in their place.
  const std::vector<uint16_t> table(gen.GetGrid()->m_pIndices.get(),
                                    gen.GetGrid()->m_pIndices.get() + 651);
  ASSERT_TRUE(gen.Generate(face, {0.3f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
  EXPECT_TRUE(gen.IsRetriangulated());
  // The number of Delaunay triangles depends on the points, so only whole triangles are asked for,
  // not a fixed count.
  EXPECT_EQ(gen.GetGrid()->m_nIndexCount % 3, 0);

  Face2DInfo* frontal = FrontalFace();
  ASSERT_NE(frontal, nullptr);
  // Reusing the generator is the point here: the profile's triangles must not linger once a
  // frontal face comes in. The count is asserted before the memcmp, which reads 651 indices.
  ASSERT_TRUE(gen.Generate(frontal, {0.3f, 0.0f, 0.0f, 0.0f, 0.0f}, 1000, 1500));
  EXPECT_FALSE(gen.IsRetriangulated());
  ASSERT_EQ(gen.GetGrid()->m_nIndexCount, 651);
  EXPECT_EQ(0, std::memcmp(table.data(), gen.GetGrid()->m_pIndices.get(), sizeof(uint16_t) * 651));
}

TEST_F(LipTransGridGeneratorTest, FaceAtOnePointGivesNoNaN) {
  Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  SetPose(face, 0.0f, 0.0f);
  LipTransGridGenerator gen;
  // Either result is accepted. When landmarks coincide, a ratio of two lengths such as the one in
  // SymmetryFactor becomes 0/0, which is NaN, and that must not reach the points.
  if (gen.Generate(face, {1.0f, 1.0f, -1.0f, 1.0f, 1.0f}, 1000, 1500)) {
    EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), kPoints)));
    EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), kPoints)));
  }
  // Repeated outside the branch so that the destination points are held to be finite after a
  // refusal too.
  EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), kPoints)));
}

}  // namespace
