/*
 * Runs four contour grid generators through the same table-driven tests, as they differ in control
 * list, slider count and targets but share one method. SetExtraParams gives the controls a radius
 * ratio, a strength ratio and a level; Generate then reads the face, places the controls, lays
 * samples around those that move, shifts the samples by the sliders and triangulates them. Without
 * weights set first, the grid stays empty. Control sources and destinations are fractions of the
 * frame, while targets and grid points are pixels. The last test drives the deformation alone,
 * without a face.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "effect/reshape/grid/ContourTransGridSupport.h"
#include "effect/reshape/grid/FaceNormalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceTotalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceWideTransGridGenerator.h"
#include "effect/reshape/grid/TempleTransGridGenerator.h"
#include "service/face/CurveSampling.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

using LVCore::Vector2;
using ServiceEngine::ContourFamilyTransGridGenerator;
using ServiceEngine::Face2DInfo;
using ServiceEngine::FacialTransGrid;

namespace {

constexpr int kW = lvtest::kGridFrameWidth;
constexpr int kH = lvtest::kGridFrameHeight;

// One row per generator. count is the number of controls, which is fixed, unlike the number of
// grid points, which depends on the weights. make returns a new generator on each call, so no
// weights or grid carry over.
struct Member {
  int32_t code;
  int32_t count;
  int32_t sliders;  // the slider count Generate takes
  std::function<std::unique_ptr<ContourFamilyTransGridGenerator>()> make;
  // Control k's mirror on the frontal face.
  int32_t (*mirror)(int32_t k, int32_t n);
};

// On a closed outline control 0 is its own partner: with n = 56, 0 gives 56 % 56 = 0, 28 gives 28
// and 1 gives 55.
int32_t ClosedMirror(int32_t k, int32_t n) { return (n - k) % n; }
// An open list pairs its ends: with n = 33, 0 goes with 32 and 16 with itself. With n = 26 no
// control is its own partner, as 12 goes with 13.
int32_t OpenMirror(int32_t k, int32_t n) { return n - 1 - k; }

template <class T>
std::unique_ptr<ContourFamilyTransGridGenerator> MakeMember() {
  return std::make_unique<T>();
}

// The order of rows matters: several tests keep expected values in tables of their own and match
// them to these rows by index.
const Member kMembers[] = {
    {1004, 56, 3, &MakeMember<ServiceEngine::FaceTotalContourTransGridGenerator>, &ClosedMirror},
    {1015, 33, 3, &MakeMember<ServiceEngine::FaceNormalContourTransGridGenerator>, &OpenMirror},
    {1016, 27, 3, &MakeMember<ServiceEngine::FaceWideTransGridGenerator>, &OpenMirror},
    {1014, 26, 2, &MakeMember<ServiceEngine::TempleTransGridGenerator>, &OpenMirror},
};

// Every slider at v.
std::vector<float> Sliders(const Member& m, float v) {
  return std::vector<float>(static_cast<size_t>(m.sliders), v);
}

std::vector<Vector2> GridSrc(const FacialTransGrid& g) {
  return lvtest::Points(g.m_pSrcPoints.get(), g.m_nPointCount);
}
std::vector<Vector2> GridDst(const FacialTransGrid& g) {
  return lvtest::Points(g.m_pDstPoints.get(), g.m_nPointCount);
}

// The samples each active control adds: centre, four corners and its level's rings.
int32_t SamplesOfLevel(const ContourFamilyTransGridGenerator& gen, int32_t level) {
  // Level 2, with rings of 11, 7 and 5 points, gives 5 + 23 = 28 samples. Pass a level of 0 or
  // more; -1 marks a control without samples.
  int32_t total = 5;
  for (int32_t c : gen.GetRingCounts().at(level)) total += c;
  return total;
}

class ContourTransGridGeneratorTest : public lvtest::TransGridTest {
 protected:
  // Only control k moves, with these ratios.
  static void OnlyControl(ContourFamilyTransGridGenerator& gen, int32_t k, float radius,
                          float strength) {
    const size_t n = static_cast<size_t>(gen.GetPointCount());
    std::vector<float> first(n, 0.0f), second(n, 0.0f);
    first[static_cast<size_t>(k)] = radius;
    second[static_cast<size_t>(k)] = strength;
    ASSERT_TRUE(gen.SetExtraParams(first, second));
  }
};

TEST_F(ContourTransGridGeneratorTest, FactoryBuildsEachMemberWithItsAccessorsAndRings) {
  ASSERT_EQ(std::size(kMembers), 4u);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto made = ServiceEngine::CreateFacialTransGridGenerator(m.code);
    ASSERT_TRUE(made);
    auto* gen = dynamic_cast<ContourFamilyTransGridGenerator*>(made.get());
    ASSERT_NE(gen, nullptr);
    // typeid asks for the exact class. The dynamic_cast above would accept any member of the
    // family, so a code mapped to the wrong one would pass it.
    EXPECT_EQ(typeid(*gen), typeid(*m.make()));
    EXPECT_EQ(gen->GetPartType(), m.code);
    // GetPointCount counts controls; the grid's own m_nPointCount counts samples and is 0 until
    // Generate fills it.
    EXPECT_EQ(gen->GetPointCount(), m.count);
    EXPECT_EQ(gen->GetExtraValue(), 1);
    EXPECT_NE(gen->GetSourcePoints(), nullptr);
    EXPECT_EQ(gen->GetGrid()->m_nPointCount, 0);
    // The family's ring radii as stored, a float step above the base table's.
    EXPECT_EQ(gen->GetRingRadii().at(0), (std::vector<float>{0.95f, 0.70000005f, 0.45f,
                                                             0.20000003f}));
    // Confirms that the two literals are distinct floats, so the exact comparison above really
    // rejects a table holding 0.7f.
    EXPECT_NE(0.70000005f, 0.7f);
    EXPECT_EQ(gen->GetRingRadii().at(3), (std::vector<float>{0.95f, 0.48f, 0.0f, 0.0f}));
    EXPECT_EQ(gen->GetRingCounts().at(2), (std::vector<int32_t>{11, 7, 5, 0}));
  }
}

TEST_F(ContourTransGridGeneratorTest, LevelsFollowTheRadiusRatios) {
  const float ratios[] = {0.8f, 0.6f, 0.3f, 0.02f, 0.01f, -0.8f, -0.3f, 0.0f};
  struct Case {
    int32_t code;
    int32_t levels[8];
  };
  // Larger ratios get lower level numbers and the sign is ignored. 1004 has four levels: 0.8 gives
  // 0, 0.6 gives 1, 0.3 gives 2 and 0.02 gives 3. The others have two, so 0.6, 0.3 and 0.02 all
  // give 1. At 0.01 or 0 the level is -1 and the control takes no part.
  const Case cases[] = {{1004, {0, 1, 2, 3, -1, 0, 2, -1}},
                        {1015, {0, 1, 1, 1, -1, 0, 1, -1}},
                        {1016, {0, 1, 1, 1, -1, 0, 1, -1}},
                        {1014, {0, 1, 1, 1, -1, 0, 1, -1}}};
  ASSERT_EQ(std::size(cases), std::size(kMembers));
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].code);
    auto gen = kMembers[c].make();
    ASSERT_EQ(gen->GetPartType(), cases[c].code);
    const size_t n = static_cast<size_t>(gen->GetPointCount());
    std::vector<float> first(n);
    for (size_t k = 0; k < n; ++k) first[k] = ratios[k % std::size(ratios)];
    ASSERT_TRUE(gen->SetExtraParams(first, std::vector<float>(n, 0.5f)));
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(gen->GetLevels()[k], cases[c].levels[k % std::size(ratios)]) << k;
    }
  }
}

TEST_F(ContourTransGridGeneratorTest, WeightListsOfAnotherLengthAreRefusedAndTheOldOnesStay) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    const size_t n = static_cast<size_t>(m.count);
    const std::vector<float> first(n, 0.3f), second(n, 0.5f);
    ASSERT_TRUE(gen->SetExtraParams(first, second));
    // 0.9 differs from both stored values, so a refused list that was kept after all would show in
    // the getters.
    const std::vector<std::vector<float>> wrong = {{}, std::vector<float>(n - 1, 0.9f),
                                                   std::vector<float>(n + 1, 0.9f)};
    for (const std::vector<float>& bad : wrong) {
      EXPECT_FALSE(gen->SetExtraParams(bad, second)) << bad.size();
      EXPECT_FALSE(gen->SetExtraParams(first, bad)) << bad.size();
    }
    // One list alone is not both.
    EXPECT_FALSE(gen->SetExtraParams(std::vector<float>(n, 0.9f)));
    EXPECT_EQ(gen->GetRadiusRatios(), first);
    EXPECT_EQ(gen->GetStrengthRatios(), second);
    // The levels derive from the radius ratios, so they must survive a refusal too: 0.3 is level 2
    // where there are four levels and level 1 where there are two.
    EXPECT_EQ(gen->GetLevels(), std::vector<int32_t>(n, m.code == 1004 ? 2 : 1));
  }
}

TEST_F(ContourTransGridGeneratorTest, RefusedCallsLeaveTheGrid) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    const size_t n = static_cast<size_t>(m.count);
    ASSERT_TRUE(gen->SetExtraParams(std::vector<float>(n, 0.3f), std::vector<float>(n, 0.5f)));
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 0.5f), kW, kH));
    const FacialTransGrid& grid = *gen->GetGrid();
    ASSERT_GT(grid.m_nPointCount, 0);
    const std::vector<Vector2> src = GridSrc(grid), dst = GridDst(grid);
    const int32_t indices = grid.m_nIndexCount;
    struct Refusal {
      const char* what;
      Face2DInfo* face;
      std::vector<float> params;
      int32_t width, height;
    };
    Face2DInfo bare;
    std::vector<Refusal> refusals = {
        {"no face", nullptr, Sliders(m, 0.5f), kW, kH},
        {"no landmarks", &bare, Sliders(m, 0.5f), kW, kH},
        {"one float too few", face, std::vector<float>(m.sliders - 1, 0.5f), kW, kH},
        {"width 0", face, Sliders(m, 0.5f), 0, kH},
        {"height 0", face, Sliders(m, 0.5f), kW, 0},
        {"negative width", face, Sliders(m, 0.5f), -kW, kH},
    };
    if (m.sliders == 3) refusals.push_back({"four floats", face, {0.5f, 0.5f, 0.5f, 0.5f}, kW, kH});
    ASSERT_FALSE(refusals.empty());
    for (const Refusal& r : refusals) {
      EXPECT_FALSE(gen->Generate(r.face, r.params, r.width, r.height)) << r.what;
    }
    // ASSERT, because memcmp with the old size would read past the end of a smaller array.
    ASSERT_EQ(grid.m_nPointCount, static_cast<int32_t>(src.size()));
    EXPECT_EQ(0, std::memcmp(src.data(), grid.m_pSrcPoints.get(), sizeof(Vector2) * src.size()));
    EXPECT_EQ(0, std::memcmp(dst.data(), grid.m_pDstPoints.get(), sizeof(Vector2) * dst.size()));
    EXPECT_EQ(grid.m_nIndexCount, indices);
  }
  // The temple takes more than its two sliders; the others exactly three.
  ServiceEngine::TempleTransGridGenerator temple;
  // No weights are set here, so success means just that the call was accepted; the grid has no
  // samples.
  EXPECT_TRUE(temple.Generate(face, {0.5f, 0.5f, 0.5f}, kW, kH));
}

TEST_F(ContourTransGridGeneratorTest, AFaceWithANonFinitePointIsRefused) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    Face2DInfo* face = FrontalFace();
    ASSERT_NE(face, nullptr);
    // Points on every member's control list: the jaw landmark and its dense copy.
    face->m_aLandmarks[120].x = NAN;
    face->m_aDensePoints[126].y = INFINITY;
    face->m_aDensePoints[120].y = NAN;
    face->m_aDensePoints[117].y = NAN;
    auto gen = m.make();
    const size_t n = static_cast<size_t>(m.count);
    ASSERT_TRUE(gen->SetExtraParams(std::vector<float>(n, 0.3f), std::vector<float>(n, 0.5f)));
    EXPECT_FALSE(gen->Generate(face, Sliders(m, 0.5f), kW, kH));
    EXPECT_EQ(gen->GetGrid()->m_nPointCount, 0);
  }
}

TEST_F(ContourTransGridGeneratorTest, AFaceTooFarToTriangulateIsRefusedWithTheGridKept) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    const size_t n = static_cast<size_t>(m.count);
    ASSERT_TRUE(gen->SetExtraParams(std::vector<float>(n, 0.3f), std::vector<float>(n, 0.5f)));
    Face2DInfo* face = FrontalFace();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 0.5f), kW, kH));
    const FacialTransGrid& grid = *gen->GetGrid();
    const std::vector<Vector2> src = GridSrc(grid);
    const int32_t indices = grid.m_nIndexCount;
    // The same face 300000 px to the right: finite, but beyond the triangulation.
    lvtest::FaceLandmarks far = lvtest::SyntheticFrontalFace();
    for (Vector2& p : far) p.x += 300000.0f;
    face = UpdateFace(far);
    ASSERT_NE(face, nullptr);
    // Triangulation can fail only once the new samples exist. They must not reach the grid before
    // it has succeeded, or new points would end up with old indices.
    EXPECT_FALSE(gen->Generate(face, Sliders(m, 0.5f), kW, kH));
    ASSERT_EQ(grid.m_nPointCount, static_cast<int32_t>(src.size()));
    EXPECT_EQ(0, std::memcmp(src.data(), grid.m_pSrcPoints.get(), sizeof(Vector2) * src.size()));
    EXPECT_EQ(grid.m_nIndexCount, indices);
  }
}

TEST_F(ContourTransGridGeneratorTest, ControlsThatTakeNoPartAddNoSamples) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    const size_t n = static_cast<size_t>(m.count);
    // Never set: nothing moves.
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 1.0f), kW, kH));
    // An empty grid counts as success, not as refusal, so a caller has to look at the point count
    // as well as at the return value.
    EXPECT_EQ(gen->GetGrid()->m_nPointCount, 0);
    // A moving grid first, so the empty one must replace it.
    ASSERT_TRUE(gen->SetExtraParams(std::vector<float>(n, 0.3f), std::vector<float>(n, 0.5f)));
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 1.0f), kW, kH));
    ASSERT_GT(gen->GetGrid()->m_nPointCount, 0);
    // Ratios of 0.01 in size lie below the limit for taking part, with either sign, although the
    // sliders are full and the strength ratios are not 0.
    std::vector<float> tiny(n, 0.01f);
    tiny[1] = -0.01f;
    ASSERT_TRUE(gen->SetExtraParams(tiny, std::vector<float>(n, 0.5f)));
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 1.0f), kW, kH));
    EXPECT_EQ(gen->GetGrid()->m_nPointCount, 0);
    EXPECT_EQ(gen->GetGrid()->m_nIndexCount, 0);
    for (size_t k = 0; k < n; ++k) {
      // By the usual rule a ratio of 0.01 would move a control 2 % of the way to its target. Exact
      // equality shows that such controls do not move at all.
      EXPECT_EQ(gen->GetControlDestinations()[k].x, gen->GetSourcePoints()[k].x);
      EXPECT_EQ(gen->GetControlDestinations()[k].y, gen->GetSourcePoints()[k].y);
    }
    // A control with a radius ratio but no strength ratio, or the other way, stays fixed.
    std::vector<float> first(n, 0.0f), second(n, 0.0f);
    first[2] = 0.5f;
    second[3] = 0.5f;
    ASSERT_TRUE(gen->SetExtraParams(first, second));
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 1.0f), kW, kH));
    EXPECT_EQ(gen->GetGrid()->m_nPointCount, 0);
    // One moving control: exactly its level's samples.
    OnlyControl(*gen, 2, 0.3f, 0.5f);
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 1.0f), kW, kH));
    EXPECT_EQ(gen->GetGrid()->m_nPointCount, SamplesOfLevel(*gen, gen->GetLevels()[2]));
    lvtest::ExpectTableCoversGrid(*gen->GetGrid());
  }
}

TEST_F(ContourTransGridGeneratorTest, ControlSourcesComeFromTheirTablesNormalised) {
  // A frame of other proportions than the service's, so both divisions show.
  constexpr int kFrameW = 800, kFrameH = 1600;
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* dense = face->m_aDensePoints;
  const Vector2* lm = face->m_aLandmarks;
  std::vector<std::vector<Vector2>> expected(4);
  // Dense points 159 to 170 are 12 and 115 to 158 are 44, together the 56 controls of the closed
  // outline. The list starts inside the dense numbering and wraps round, so the order of these two
  // loops is the control order.
  for (int i = 159; i <= 170; ++i) expected[0].push_back(dense[i]);
  for (int i = 115; i <= 158; ++i) expected[0].push_back(dense[i]);
  for (int i = 109; i <= 141; ++i) expected[1].push_back(lm[i]);
  // Face width: only the points that are outline points themselves.
  expected[2].assign(27, Vector2(NAN, NAN));
  const int wide[][2] = {{0, 168}, {1, 170}, {2, 115}, {7, 125}, {13, 131},
                         {19, 137}, {24, 147}, {25, 148}, {26, 150}};
  for (const auto& p : wide) expected[2][p[0]] = dense[p[1]];
  const int templeCurves[2][4] = {{165, 168, 117, 118}, {144, 145, 150, 153}};
  for (const auto& curve : templeCurves) {
    Vector2 control[4], out[13];
    for (int i = 0; i < 4; ++i) control[i] = dense[curve[i]];
    // Three spans of four steps and the end point give 3 * 4 + 1 = 13 samples; two curves make the
    // temple's 26 controls.
    ServiceEngine::CatmullRomSample(control, 4, out, 4, 0.5f);
    expected[3].insert(expected[3].end(), out, out + 13);
  }
  for (size_t g = 0; g < std::size(kMembers); ++g) {
    const Member& m = kMembers[g];
    SCOPED_TRACE(m.code);
    ASSERT_EQ(expected[g].size(), static_cast<size_t>(m.count));
    auto gen = m.make();
    // No weights are needed here: the sources are filled in even when the grid ends up empty.
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 0.5f), kFrameW, kFrameH));
    const Vector2* s = gen->GetSourcePoints();
    for (int k = 0; k < m.count; ++k) {
      // NaN marks the face-width controls without an expected point in the table. They get no
      // position check here, but the mirror check below still covers them.
      if (std::isnan(expected[g][k].x)) continue;
      EXPECT_NEAR(s[k].x, expected[g][k].x / kFrameW, 1e-6f) << k;
      EXPECT_NEAR(s[k].y, expected[g][k].y / kFrameH, 1e-6f) << k;
    }
    // On the frontal face each control mirrors its partner.
    for (int k = 0; k < m.count; ++k) {
      const int j = m.mirror(k, m.count);
      // The mirror line is given in pixels, so x is scaled up first; the heights can stay
      // normalised, as partners share them.
      EXPECT_NEAR(s[k].x * kFrameW, 2.0f * lvtest::kFaceMirrorX - s[j].x * kFrameW, 1e-3f) << k;
      EXPECT_NEAR(s[k].y, s[j].y, 1e-6f) << k;
    }
  }
}

TEST_F(ContourTransGridGeneratorTest, ControlsMoveTwiceTheRadiusRatioTowardTheirTarget) {
  Face2DInfo* face = TurnedFace();
  ASSERT_NE(face, nullptr);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    const size_t n = static_cast<size_t>(m.count);
    std::vector<float> first(n, 0.3f);
    first[4] = -0.2f;
    ASSERT_TRUE(gen->SetExtraParams(first, std::vector<float>(n, 0.5f)));
    ASSERT_TRUE(gen->Generate(face, Sliders(m, 0.5f), kW, kH));
    // The target is the nose bridge top but for the face width's own.
    const Vector2 centre = m.code == 1015 ? face->m_aLandmarks[54] : face->m_aDensePoints[55];
    for (size_t k = 0; k < n; ++k) {
      const Vector2 t = gen->GetControlTargets()[k];
      if (m.code != 1016) {
        EXPECT_EQ(t.x, centre.x);
        EXPECT_EQ(t.y, centre.y);
      }
      const Vector2 s = gen->GetSourcePoints()[k];
      const Vector2 d = gen->GetControlDestinations()[k];
      // The target is in pixels, so source and destination are scaled up first. For example, a
      // control at 100 with its target at 500 goes to 340 with ratio 0.3 and to -60 with -0.2. The
      // sliders have no part in this; they act later, on the samples.
      EXPECT_NEAR(d.x * kW, s.x * kW + (t.x - s.x * kW) * 2.0f * first[k], 2e-3f) << k;
      EXPECT_NEAR(d.y * kH, s.y * kH + (t.y - s.y * kH) * 2.0f * first[k], 2e-3f) << k;
    }
  }
}

TEST_F(ContourTransGridGeneratorTest, FaceWidthTargetsLieOnTheMidlineAtTheirPairsHeight) {
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "frontal");
    Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
    ASSERT_NE(face, nullptr);
    ServiceEngine::FaceWideTransGridGenerator gen;
    ASSERT_TRUE(gen.Generate(face, {0.5f, 0.5f, 0.5f}, kW, kH));
    const std::vector<Vector2>& t = gen.GetControlTargets();
    ASSERT_EQ(t.size(), 27u);
    const Vector2* dense = face->m_aDensePoints;
    for (int k = 0; k < 27; ++k) {
      // Control k pairs with 26 - k, so 13, the chin, pairs with itself and its target lies at its
      // own height.
      const int j = 26 - k;
      const float y = 0.5f * (gen.GetSourcePoints()[k].y + gen.GetSourcePoints()[j].y) * kH;
      EXPECT_NEAR(t[k].y, y, 1e-3f) << k;
      if (!turned) {
        EXPECT_NEAR(t[k].x, lvtest::kFaceMirrorX, 1e-3f) << k;
      }
    }
    // The upper three pairs take the x of the forehead, brow and glabella midline points.
    const int upper[] = {233, 241, 54};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(t[k].x, dense[upper[k]].x);
      EXPECT_EQ(t[26 - k].x, dense[upper[k]].x);
    }
    // Down the face, the targets keep to the midline's side of each pair.
    for (int k = 0; k < 13; ++k) {
      // The loop stops at 12, since control 13 is its own partner and cannot lie strictly between
      // itself and itself.
      const float lx = gen.GetSourcePoints()[k].x * kW;
      const float rx = gen.GetSourcePoints()[26 - k].x * kW;
      EXPECT_GT(t[k].x, lx) << k;
      EXPECT_LT(t[k].x, rx) << k;
    }
  }
}

TEST_F(ContourTransGridGeneratorTest, StrengthSetsByControlCount) {
  // Slider of each control: left 0, centre 1, right 2; the temple's halves 0 and 1.
  struct Case {
    int32_t code;
    int32_t n;
    std::vector<std::pair<int32_t, int32_t>> ranges;  // [first, last] per slider, in order
    std::vector<int32_t> slider;
  };
  // With three sliders, controls 0 and n / 2 answer to the centre, those between them to the left
  // and those after to the right. For n = 33 the middle is 16, which leaves 15 controls on the
  // left and 16 on the right. In the open lists the two ends thus use different sliders: 0 the
  // centre and 32 the right.
  const Case cases[] = {
      {1004, 56, {{0, 0}, {1, 27}, {28, 28}, {29, 55}}, {1, 0, 1, 2}},
      {1015, 33, {{0, 0}, {1, 15}, {16, 16}, {17, 32}}, {1, 0, 1, 2}},
      {1016, 27, {{0, 0}, {1, 12}, {13, 13}, {14, 26}}, {1, 0, 1, 2}},
      {1014, 26, {{0, 12}, {13, 25}}, {0, 1}},
  };
  ASSERT_EQ(std::size(cases), std::size(kMembers));
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].code);
    auto gen = kMembers[c].make();
    ASSERT_EQ(gen->GetPointCount(), cases[c].n);
    std::vector<int32_t> expected;
    for (size_t r = 0; r < cases[c].ranges.size(); ++r) {
      for (int32_t k = cases[c].ranges[r].first; k <= cases[c].ranges[r].second; ++k) {
        expected.push_back(cases[c].slider[r]);
      }
    }
    EXPECT_EQ(gen->GetStrengthSliders(), expected);
  }
  // A list of fewer than 4 has no left set.
  const ServiceEngine::ContourFamilySpec three{0, 3, 3, 3, ServiceEngine::ContourLevelRule::kTwoLevels,
                                               ServiceEngine::ContourStrengthSplit::kLeftCentreRight};
  // With n = 3 the middle is 3 / 2 = 1, so nothing lies between it and control 0. Index 3 is past
  // the end and gives -1.
  EXPECT_EQ(ServiceEngine::ContourStrengthSlider(three, 0), 1);
  EXPECT_EQ(ServiceEngine::ContourStrengthSlider(three, 1), 1);
  EXPECT_EQ(ServiceEngine::ContourStrengthSlider(three, 2), 2);
  EXPECT_EQ(ServiceEngine::ContourStrengthSlider(three, 3), -1);
}

TEST_F(ContourTransGridGeneratorTest, EachControlAnswersOnlyToItsOwnSlider) {
  Face2DInfo* face = TurnedFace();
  ASSERT_NE(face, nullptr);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    for (int32_t k = 0; k < m.count; ++k) {
      // With one active control the grid holds its samples alone, and sample 0 is the one on the
      // control itself.
      OnlyControl(*gen, k, 0.3f, 0.5f);
      const int32_t own = gen->GetStrengthSliders()[static_cast<size_t>(k)];
      for (int32_t slider = 0; slider < m.sliders; ++slider) {
        std::vector<float> params(static_cast<size_t>(m.sliders), 0.0f);
        params[static_cast<size_t>(slider)] = 0.8f;
        ASSERT_TRUE(gen->Generate(face, params, kW, kH));
        const FacialTransGrid& grid = *gen->GetGrid();
        if (grid.m_nPointCount == 0) {
          // The face width's chin sits on its target.
          EXPECT_TRUE(m.code == 1016 && k == 13) << k;
          // Goes on before sample 0 is read, as an empty grid has none. A control with no distance
          // to cover adds no samples even with both ratios set.
          continue;
        }
        const float moved = std::hypot(grid.m_pDstPoints[0].x - grid.m_pSrcPoints[0].x,
                                       grid.m_pDstPoints[0].y - grid.m_pSrcPoints[0].y);
        if (slider == own) {
          EXPECT_GT(moved, 0.1f) << "control " << k << " slider " << slider;
        } else {
          EXPECT_EQ(moved, 0.0f) << "control " << k << " slider " << slider;
        }
      }
    }
  }
}

TEST_F(ContourTransGridGeneratorTest, OneControlMovesItsSamplesByTheFalloff) {
  Face2DInfo* face = TurnedFace();
  ASSERT_NE(face, nullptr);
  constexpr float kPi = 3.14159265358979f;
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.code);
    auto gen = m.make();
    const int32_t k = 5;
    OnlyControl(*gen, k, 0.3f, 0.4f);
    std::vector<std::vector<Vector2>> moves;
    for (float c : {0.5f, -0.5f}) {
      std::vector<float> params(static_cast<size_t>(m.sliders), 0.0f);
      params[static_cast<size_t>(gen->GetStrengthSliders()[k])] = c;
      ASSERT_TRUE(gen->Generate(face, params, kW, kH));
      const FacialTransGrid& grid = *gen->GetGrid();
      const int32_t level = gen->GetLevels()[k];
      ASSERT_EQ(grid.m_nPointCount, SamplesOfLevel(*gen, level));
      const Vector2 s = gen->GetSourcePoints()[k];
      const Vector2 d = gen->GetControlDestinations()[k];
      const Vector2 disp{d.x - s.x, d.y - s.y};  // normalised
      // The slider enters as c * |c|, which keeps its sign and softens small values: 0.5 gives
      // 0.25 and, times 0.4, 0.1 of the full move; -0.5 gives -0.1.
      const float sc = c * std::fabs(c) * 0.4f;
      std::vector<Vector2> move(static_cast<size_t>(grid.m_nPointCount));
      for (int32_t i = 0; i < grid.m_nPointCount; ++i) {
        move[i] = {(grid.m_pDstPoints[i].x - grid.m_pSrcPoints[i].x) / kW,
                   (grid.m_pDstPoints[i].y - grid.m_pSrcPoints[i].y) / kH};
      }
      // The sample on the control: the full move times s times the strength ratio.
      EXPECT_NEAR(grid.m_pSrcPoints[0].x, s.x * kW, 1e-3f);
      EXPECT_NEAR(move[0].x, disp.x * sc, 1e-5f);
      EXPECT_NEAR(move[0].y, disp.y * sc, 1e-5f);
      // The corners lie beyond the reach.
      for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(move[i].x, 0.0f) << i;
        EXPECT_EQ(move[i].y, 0.0f) << i;
      }
      // Ring points at their radius factor of the reach.
      int32_t index = 5;
      const std::vector<int32_t>& counts = gen->GetRingCounts().at(level);
      const std::vector<float>& radii = gen->GetRingRadii().at(level);
      for (size_t r = 0; r < counts.size(); ++r) {
        // A cosine falloff from 1 at the control to 0 at the reach. A ring at 0.95 keeps about
        // 0.006 of the move and one at 0.45 about 0.58.
        const float f = 0.5f + 0.5f * std::cos(kPi * radii[r]);
        // index runs on across the rings, so the samples must be stored ring by ring in the order
        // of the counts.
        for (int32_t j = 0; j < counts[r]; ++j, ++index) {
          EXPECT_NEAR(move[index].x, disp.x * sc * f, 1e-5f) << r << " " << j;
          EXPECT_NEAR(move[index].y, disp.y * sc * f, 1e-5f) << r << " " << j;
        }
      }
      moves.push_back(move);
    }
    ASSERT_EQ(moves[0].size(), moves[1].size());
    for (size_t i = 0; i < moves[0].size(); ++i) {
      EXPECT_NEAR(moves[1][i].x, -moves[0][i].x, 2e-7f) << i;
      EXPECT_NEAR(moves[1][i].y, -moves[0][i].y, 2e-7f) << i;
    }
  }
}

TEST(ContourDeformationTest, FalloffReachAspectAndOrder) {
  // A 200 x 100 frame: one normalised x unit is twice as long as a y unit.
  constexpr int kFw = 200, kFh = 100;
  // Control 0 moves 0.1 * 200 = 20 px across and control 1 moves 0.05 * 100 = 5 px up. The length
  // of a control's move is also the radius of its reach.
  const Vector2 src[2] = {{0.5f, 0.5f}, {0.8f, 0.5f}};
  const Vector2 dst[2] = {{0.6f, 0.5f}, {0.8f, 0.45f}};
  const float ratio[2] = {0.5f, 1.0f};
  const int32_t slider[2] = {0, 1};
  // The first control's reach is 0.2 in aspect units: 20 px both across and down.
  struct Case {
    Vector2 p;
    float factor;  // of the full move
  };
  // The points sit 0, 10, 20 or 30 px from (100, 50), and halfway the falloff is 0.5. Measured in
  // bare fractions, (100, 40) would be 0.1 away, the full length of the move, and get 0.
  const Case cases[] = {{{100.0f, 50.0f}, 1.0f},  {{120.0f, 50.0f}, 0.0f},
                        {{100.0f, 70.0f}, 0.0f},  {{110.0f, 50.0f}, 0.5f},
                        {{100.0f, 40.0f}, 0.5f},  {{90.0f, 50.0f}, 0.5f},
                        {{107.0711f, 57.0711f}, 0.5f}, {{130.0f, 50.0f}, 0.0f}};
  ASSERT_GT(std::size(cases), 0u);
  for (float c : {1.0f, 0.5f, -0.7f}) {
    for (const Case& t : cases) {
      Vector2 p = t.p;
      ServiceEngine::DeformByContourControls(&p, 1, src, dst, ratio, slider, 1, {c, 0.0f}, kFw,
                                             kFh);
      // For c = -0.7 on the control itself the gain is -0.49 * 0.5 = -0.245, which is 4.9 px to
      // the left.
      const float gain = c * std::fabs(c) * 0.5f * t.factor;
      EXPECT_NEAR(p.x, t.p.x + 0.1f * kFw * gain, 1e-3f) << t.p.x << "," << t.p.y << " c " << c;
      EXPECT_NEAR(p.y, t.p.y, 1e-3f) << t.p.x << "," << t.p.y << " c " << c;
    }
  }
  // A slider of 0 or a strength ratio of 0 moves nothing.
  for (const auto& sliders : {std::vector<float>{0.0f, 0.0f}, std::vector<float>{}}) {
    Vector2 p{100.0f, 50.0f};
    // An empty slider list is accepted and acts like zeros, though both controls name a slider
    // index.
    ServiceEngine::DeformByContourControls(&p, 1, src, dst, ratio, slider, 2, sliders, kFw, kFh);
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 50.0f);
  }
  // Order: the point at 146 px lies beyond the second control's reach (5 px about x = 160)
  // until the first control, which reaches it, carries it there.
  const Vector2 src2[2] = {{0.7f, 0.5f}, {0.8f, 0.5f}};
  const Vector2 dst2[2] = {{0.8f, 0.5f}, {0.8f, 0.45f}};
  const float fullRatio[2] = {1.0f, 1.0f};
  Vector2 p{146.0f, 50.0f};
  // The controls act one after another on the moved point. The first takes 146 to about 161.9,
  // within 1.9 px of the second, which then lifts it by about 3.5 px. Measured from the starting
  // point, the second would be 14 px away and do nothing.
  ServiceEngine::DeformByContourControls(&p, 1, src2, dst2, fullRatio, slider, 2, {1.0f, 1.0f},
                                         kFw, kFh);
  // First move: 6 px into a reach of 20 px.
  const float f1 = 0.5f + 0.5f * std::cos(3.14159265f * 6.0f / 20.0f);
  const float x1 = 146.0f + 20.0f * f1;
  // Guards the example: at 5 px or more from the second control, the formula for f2 would not
  // apply.
  ASSERT_LT(std::fabs(x1 - 160.0f), 5.0f);
  const float f2 = 0.5f + 0.5f * std::cos(3.14159265f * std::fabs(x1 - 160.0f) / 5.0f);
  EXPECT_NEAR(p.x, x1, 1e-3f);
  EXPECT_NEAR(p.y, 50.0f - 5.0f * f2, 1e-3f);
  EXPECT_LT(p.y, 49.0f);
}

}  // namespace
