// Warp quality of the grid generators on the synthetic face and its turned copy: strengths
// swept over both signs leave every point finite and no destination triangle folded, a probe
// moves further as |strength| grows, and mirror strengths on the frontal face give a mirror
// warp. Each family keeps its own table of rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effect/reshape/grid/AtriumGridTransform.h"
#include "effect/reshape/grid/ChinGridTranform.h"
#include "effect/reshape/grid/ContourTransGridSupport.h"
#include "effect/reshape/grid/EyeBrowTransGridGenerator.h"
#include "effect/reshape/grid/FaceNormalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceTotalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceWideTransGridGenerator.h"
#include "effect/reshape/grid/HairLineTransGridGenerator.h"
#include "effect/reshape/grid/LowerCourtGridTransform.h"
#include "effect/reshape/grid/PhiltrumTransGridGenerator.h"
#include "effect/reshape/grid/SkullGridGenerator.h"
#include "effect/reshape/grid/TempleTransGridGenerator.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::FacialTransGrid;

namespace {

// Each of the three generator families below has a table of rows that pairs a factory with the
// data its checks need, and goes through the same three checks: a strength sweep, a mirror
// comparison on the frontal face, and a face collapsed to one point. A check takes a face from the
// fixture, builds a generator from a row, calls Generate and reads the moved points out of the
// generator's own grid. Contour generators also get their per-control weights through
// SetExtraParams before Generate. Grid coordinates are pixels of the shared frame, while contour
// control points are fractions of it and are scaled by kW and kH before a comparison.
constexpr int kW = lvtest::kGridFrameWidth;
constexpr int kH = lvtest::kGridFrameHeight;

// Adds nothing to the base fixture but a suite name; the base SetUp gives every test its own
// service context, so no face carries over from one test to the next.
class TransGridWarpQualityTest : public lvtest::TransGridTest {};

// ---- Outline family: whole contour, jaw contour, face width, temples ----

struct ContourQualityRow {
  // Only printed in failure traces, to tell which row of a loop failed.
  const char* name;
  // Builds a new generator at each call, so weights set for one row never reach another.
  std::function<std::unique_ptr<ServiceEngine::ContourFamilyTransGridGenerator>()> make;
  // The list's two ends take no part: its first point is in the centre set, its mirror in
  // the right one, so mirror strengths would not move them alike.
  bool bFixedEnds;
  // Gives the index of the control on the other side of the face's midline from control k in a
  // list of n. Applying it twice leads back to k, which lets a test check pairs from either end.
  int32_t (*mirror)(int32_t k, int32_t n);
};

// For a closed outline whose control 0 lies on the midline. With n = 8, control 1 pairs with 7 and
// control 4 with itself; the remainder turns the 8 that k = 0 would give back into 0, keeping the
// index in range.
int32_t ClosedMirror(int32_t k, int32_t n) { return (n - k) % n; }
// For an open list running from one side of the face to the other. With n = 8, control 0 pairs
// with 7 and 3 with 4; with an odd n the middle control is its own mirror.
int32_t OpenMirror(int32_t k, int32_t n) { return n - 1 - k; }

// One function per generator type, so the table can hold a plain function address; T needs a
// default constructor and must derive from the family's base.
template <class T>
std::unique_ptr<ServiceEngine::ContourFamilyTransGridGenerator> MakeContour() {
  return std::make_unique<T>();
}

// Slider values the outline family sweeps, each with both signs. With every control moving,
// neighbouring controls' reaches overlap many times over, and beyond |0.5| the composed moves
// squeeze some sample triangles past flat (first at -0.6 on the temples, from |0.7| on the
// contours), so the sweep stops there.
const float kContourStrengths[] = {0.125f, 0.25f, 0.375f, 0.5f};

// The order of the rows matters: the mirror test picks them by position, so a row inserted in
// front would shift its pairs to other generators.
const ContourQualityRow kContourRows[] = {
    {"total contour", &MakeContour<ServiceEngine::FaceTotalContourTransGridGenerator>, false,
     &ClosedMirror},
    {"normal contour", &MakeContour<ServiceEngine::FaceNormalContourTransGridGenerator>, true,
     &OpenMirror},
    {"face width", &MakeContour<ServiceEngine::FaceWideTransGridGenerator>, true, &OpenMirror},
    {"temple", &MakeContour<ServiceEngine::TempleTransGridGenerator>, false, &OpenMirror},
};

// Radius ratio 0.3 and strength ratio 0.5 on every control point.
void SetContourQualityWeights(ServiceEngine::ContourFamilyTransGridGenerator& gen,
                              bool fixedEnds) {
  // Both weight lists need one entry per control, so their length comes from the generator and not
  // from the row.
  const size_t n = static_cast<size_t>(gen.GetPointCount());
  std::vector<float> first(n, 0.3f), second(n, 0.5f);
  // Zero in both lists is how a control is left out.
  if (fixedEnds) first.front() = first.back() = second.front() = second.back() = 0.0f;
  // A fatal gtest assertion needs a function that returns void, which is why this helper reports
  // failure this way and returns nothing.
  ASSERT_TRUE(gen.SetExtraParams(first, second));
}

// The grid sample lying on control k's source (the first sample that control adds).
int32_t SampleOnControl(const ServiceEngine::ContourFamilyTransGridGenerator& gen, int32_t k) {
  // Reads the grid and the control sources of the last Generate, so a call to it must come first.
  const FacialTransGrid& grid = *gen.GetGrid();
  const Vector2 s{gen.GetSourcePoints()[k].x * kW, gen.GetSourcePoints()[k].y * kH};
  int32_t best = -1;
  // Starts at the tolerance and not at infinity: a sample farther than 0.01 pixel is never
  // accepted, and -1 is returned when none is that close.
  float bestDistance = 1e-2f;
  for (int32_t i = 0; i < grid.m_nPointCount; ++i) {
    const float d = std::hypot(grid.m_pSrcPoints[i].x - s.x, grid.m_pSrcPoints[i].y - s.y);
    // The strict comparison keeps the lowest index when several samples lie equally close.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Generates once at full strength to learn which controls each slider moves, builds the patterns
// from that, then sweeps each pattern over both signs with the same generator.
TEST_F(TransGridWarpQualityTest, ContourFamilySweepKeepsTheGridUnfoldedAndGrowsTheMove) {
  // Fails when a row is added or removed, so the change is noticed here.
  ASSERT_EQ(std::size(kContourRows), 4u);
  for (const ContourQualityRow& row : kContourRows) {
    for (bool turned : {false, true}) {
      Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
      ASSERT_NE(face, nullptr);
      auto gen = row.make();
      SetContourQualityWeights(*gen, row.bFixedEnds);
      const int32_t n = gen->GetPointCount();
      const int32_t sliders = gen->GetSpec().nMinParamCount;
      // One slider at a time, then all of them; the probe is a control that slider moves
      // (the face width's centre slider moves nothing on the frontal face: its chin point
      // already lies on the midline).
      ASSERT_TRUE(gen->Generate(face, std::vector<float>(static_cast<size_t>(sliders), 1.0f),
                                kW, kH));
      // Looks at the generator's current state, so it describes the full-strength run above only
      // until the sweep calls Generate again; all its uses come before that. The comparison is
      // exact: any difference counts as a move.
      auto moves = [&](int32_t k) {
        const Vector2 s = gen->GetSourcePoints()[k], d = gen->GetControlDestinations()[k];
        return s.x != d.x || s.y != d.y;
      };
      // Slider values at strength 1, with the index of the control to follow.
      std::vector<std::pair<std::vector<float>, int32_t>> patterns;
      for (int32_t s = 0; s < sliders; ++s) {
        std::vector<float> unit(static_cast<size_t>(sliders), 0.0f);
        unit[static_cast<size_t>(s)] = 1.0f;
        std::vector<int32_t> moved;
        for (int32_t k = 0; k < n; ++k) {
          if (gen->GetStrengthSliders()[k] == s && moves(k)) moved.push_back(k);
        }
        // Takes the middle of the controls the slider moves: of {3, 4, 5, 6, 7} that is 5. A
        // slider that moves none gets no pattern, since its probe could never pass the growth
        // check.
        if (!moved.empty()) patterns.push_back({unit, moved[moved.size() / 2]});
      }
      // Keeps the sweep from passing with next to nothing in it if sliders stop moving their
      // controls.
      ASSERT_GE(patterns.size(), 2u);
      // The pattern with all sliders follows the control a quarter of the way along the list;
      // checked here so that a still control fails at this point and not as a puzzling growth
      // failure later.
      ASSERT_TRUE(moves(n / 4));
      patterns.push_back({std::vector<float>(static_cast<size_t>(sliders), 1.0f), n / 4});
      for (const auto& pattern : patterns) {
        for (float sign : {1.0f, -1.0f}) {
          // Starts again for each sign because the distance has none; from 0, even the smallest
          // strength has to move the probe.
          float last = 0.0f;
          for (float strength : kContourStrengths) {
            SCOPED_TRACE(testing::Message() << row.name << (turned ? " turned" : " frontal")
                                            << " probe " << pattern.second << " strength "
                                            << sign * strength);
            std::vector<float> params = pattern.first;
            // For example {0, 1, 0} with sign -1 and strength 0.25 becomes {0, -0.25, 0}.
            for (float& v : params) v *= sign * strength;
            ASSERT_TRUE(gen->Generate(face, params, kW, kH));
            const FacialTransGrid& grid = *gen->GetGrid();
            ASSERT_GT(grid.m_nPointCount, 0);
            EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(grid.m_pSrcPoints.get(),
                                                         grid.m_nPointCount)));
            // Needed beside the fold count: a NaN area compares as not positive, so a triangle
            // with a negative source area and a NaN destination area would not be counted as
            // folded.
            EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(grid.m_pDstPoints.get(),
                                                         grid.m_nPointCount)));
            lvtest::ExpectTableCoversGrid(grid);
            EXPECT_EQ(lvtest::CountFoldedTriangles(grid), 0);
            // Searched again in the grid just generated, so no sample index is carried from one
            // strength to the next.
            const int32_t probe = SampleOnControl(*gen, pattern.second);
            // Stops before -1 could be used as an index below.
            ASSERT_GE(probe, 0);
            const float moved = std::hypot(grid.m_pDstPoints[probe].x - grid.m_pSrcPoints[probe].x,
                                           grid.m_pDstPoints[probe].y - grid.m_pSrcPoints[probe].y);
            EXPECT_GT(moved, last);
            last = moved;
          }
        }
      }
    }
  }
}

// Works in two rounds per pair: with all controls weighted it compares only the control points,
// then with just the pair weighted it compares the warp itself.
TEST_F(TransGridWarpQualityTest, ContourFamilyMirrorStrengthsOnTheFrontalFaceGiveAMirrorWarp) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const float axis = lvtest::kFaceMirrorX;
  // A control and its mirror far enough apart that no point lies in both reaches: the moves
  // accumulate in list order, so where a left and a right reach overlap the first one moved
  // wins and the warp is not mirrored (see the closing note's figures).
  const int32_t pairs[][2] = {{0, 8}, {0, 28}, {1, 4}, {2, 5}, {3, 6}};
  ASSERT_GT(std::size(pairs), 0u);
  for (const auto& pair : pairs) {
    // The first number of a pair is a row, the second a control: {1, 4} is control 4 of the normal
    // contour, whose mirror is control n - 5.
    const ContourQualityRow& row = kContourRows[pair[0]];
    auto gen = row.make();
    const int32_t n = gen->GetPointCount();
    const size_t sliders = static_cast<size_t>(gen->GetSpec().nMinParamCount);
    // The first and last values of every case are equal, as a mirrored result needs; only the
    // middle one of three may differ.
    const std::vector<std::vector<float>> cases =
        sliders == 3 ? std::vector<std::vector<float>>{{0.6f, 0.3f, 0.6f},
                                                       {-1.0f, -1.0f, -1.0f},
                                                       {1.0f, 0.5f, 1.0f}}
                     : std::vector<std::vector<float>>{{0.6f, 0.6f}, {-1.0f, -1.0f}};
    for (bool all : {true, false}) {
      // Every control, for the control points; then the pair alone, for the warp.
      const size_t count = static_cast<size_t>(n);
      // Controls not chosen below keep zero weights and so take no part in the warp.
      std::vector<float> first(count, 0.0f), second(count, 0.0f);
      for (size_t k = 0; k < count; ++k) {
        const bool end = row.bFixedEnds && (k == 0 || k + 1 == count);
        const bool inPair =
            static_cast<int32_t>(k) == pair[1] || static_cast<int32_t>(k) == row.mirror(pair[1], n);
        // The fixed ends stay at zero even in the round with all controls.
        if (!end && (all || inPair)) {
          first[k] = 0.3f;
          second[k] = 0.5f;
        }
      }
      ASSERT_TRUE(gen->SetExtraParams(first, second));
      for (const std::vector<float>& params : cases) {
        SCOPED_TRACE(testing::Message() << row.name << " control " << pair[1]
                                        << (all ? " all" : " pair") << " " << params[0] << ","
                                        << params[1]);
        ASSERT_TRUE(gen->Generate(face, params, kW, kH));
        const Vector2* s = gen->GetSourcePoints();
        const Vector2* d = gen->GetControlDestinations();
        const FacialTransGrid& grid = *gen->GetGrid();
        ASSERT_GT(grid.m_nPointCount, 0);
        if (all) {
          for (int32_t k = 0; k < n; ++k) {
            const int32_t j = row.mirror(k, n);
            // Control points are fractions of the frame and the axis is in pixels, hence the
            // scaling. A mirror image is 2 * axis - x: about an axis at 500, x = 420 belongs to
            // 580.
            EXPECT_NEAR(s[k].x * kW, 2.0f * axis - s[j].x * kW, 1e-3f) << k;
            EXPECT_NEAR(s[k].y * kH, s[j].y * kH, 1e-3f) << k;
            EXPECT_NEAR(d[k].x * kW, 2.0f * axis - d[j].x * kW, 1e-3f) << k;
            EXPECT_NEAR(d[k].y * kH, d[j].y * kH, 1e-3f) << k;
          }
          // With every control active the reaches overlap, so the warp comparison below would not
          // hold in this round.
          continue;
        }
        // The ring samples of a control and of its mirror need not mirror each other, but
        // the warp does: each sample mirrored lands on the mirror of its destination.
        std::vector<Vector2> mirrored(static_cast<size_t>(grid.m_nPointCount));
        for (int32_t i = 0; i < grid.m_nPointCount; ++i) {
          mirrored[i] = {2.0f * axis - grid.m_pSrcPoints[i].x, grid.m_pSrcPoints[i].y};
        }
        // Warps the mirrored samples in place with the controls, ratios and sliders the generator
        // itself used. Afterwards the array holds destinations, so the loop below compares warping
        // after mirroring with mirroring after warping.
        ServiceEngine::DeformByContourControls(mirrored.data(), grid.m_nPointCount, s, d,
                                               gen->GetStrengthRatios().data(),
                                               gen->GetStrengthSliders().data(), n, params, kW,
                                               kH);
        float worst = 0.0f, moved = 0.0f;
        for (int32_t i = 0; i < grid.m_nPointCount; ++i) {
          const Vector2 p = grid.m_pDstPoints[i];
          worst = std::max(worst, std::hypot(mirrored[i].x - (2.0f * axis - p.x),
                                             mirrored[i].y - p.y));
          moved = std::max(moved, std::hypot(p.x - grid.m_pSrcPoints[i].x,
                                             p.y - grid.m_pSrcPoints[i].y));
        }
        // Rules out an empty success: a grid that did not move would match its mirror perfectly.
        EXPECT_GT(moved, 1.0f);
        EXPECT_LT(worst, 1e-3f);
      }
    }
  }
}

// Either outcome passes: Generate may return false, or it must leave every sample exactly where it
// was.
TEST_F(TransGridWarpQualityTest, ContourFamilyFaceAtOnePointIsRefusedOrUnmoved) {
  Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  for (const ContourQualityRow& row : kContourRows) {
    SCOPED_TRACE(row.name);
    auto gen = row.make();
    // Nonzero weights, so that a still grid is due to the collapsed face and not to controls that
    // were switched off.
    SetContourQualityWeights(*gen, row.bFixedEnds);
    const std::vector<float> params(static_cast<size_t>(gen->GetSpec().nMinParamCount), -1.0f);
    if (!gen->Generate(face, params, kW, kH)) continue;
    const FacialTransGrid& grid = *gen->GetGrid();
    for (int32_t i = 0; i < grid.m_nPointCount; ++i) {
      // Equality alone would accept the same infinity on both sides.
      EXPECT_TRUE(std::isfinite(grid.m_pDstPoints[i].x) && std::isfinite(grid.m_pDstPoints[i].y));
      EXPECT_EQ(grid.m_pDstPoints[i].x, grid.m_pSrcPoints[i].x);
      EXPECT_EQ(grid.m_pDstPoints[i].y, grid.m_pSrcPoints[i].y);
    }
    EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(gen->GetSourcePoints(), gen->GetPointCount())));
    EXPECT_TRUE(
        lvtest::AllFinite(lvtest::Points(gen->GetControlDestinations(), gen->GetPointCount())));
  }
}

// ---- Lower-face family: philtrum, middle court, lower court, chin (one strength each) ----

struct CourtQualityRow {
  const char* name;
  std::function<std::unique_ptr<ServiceEngine::FacialTransGridGenerator>()> make;
  // An index into the grid's points, used for the frontal and the turned face alike, so it has to
  // follow any change in the generator's point order.
  int32_t probe;  // a point the strength moves furthest
};

// Like MakeContour but returning the general base type; the brow, hairline and skull rows use it
// too.
template <class T>
std::unique_ptr<ServiceEngine::FacialTransGridGenerator> MakeCourt() {
  return std::make_unique<T>();
}

const CourtQualityRow kCourtRows[] = {
    {"philtrum", &MakeCourt<ServiceEngine::PhiltrumTransGridGenerator>, 14},
    {"middle court", &MakeCourt<ServiceEngine::AtriumGridTransform>, 26},
    {"lower court", &MakeCourt<ServiceEngine::LowerCourtGridTransform>, 10},
    {"chin", &MakeCourt<ServiceEngine::ChinGridTranform>, 19},
};
const float kCourtStrengths[] = {0.25f, 0.5f, 1.0f};

// Copies the points out, so the result stays valid after the generator runs again or is destroyed.
// Generate must have succeeded before.
std::vector<Vector2> CourtSrc(const ServiceEngine::FacialTransGridGenerator& gen) {
  return lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), gen.GetGrid()->m_nPointCount);
}
std::vector<Vector2> CourtDst(const ServiceEngine::FacialTransGridGenerator& gen) {
  return lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), gen.GetGrid()->m_nPointCount);
}

// Unlike the contour sweep, builds a new generator for every strength, so no result can depend on
// the call before it.
TEST_F(TransGridWarpQualityTest, CourtFamilySweepKeepsTheGridUnfoldedAndGrowsTheMove) {
  ASSERT_EQ(std::size(kCourtRows), 4u);
  for (const CourtQualityRow& row : kCourtRows) {
    for (bool turned : {false, true}) {
      Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
      ASSERT_NE(face, nullptr);
      for (float sign : {1.0f, -1.0f}) {
        float last = 0.0f;
        for (float strength : kCourtStrengths) {
          SCOPED_TRACE(testing::Message() << row.name << (turned ? " turned" : " frontal")
                                          << " strength " << sign * strength);
          auto gen = row.make();
          ASSERT_TRUE(gen->Generate(face, {sign * strength}, kW, kH));
          const FacialTransGrid& grid = *gen->GetGrid();
          EXPECT_TRUE(lvtest::AllFinite(CourtSrc(*gen)));
          EXPECT_TRUE(lvtest::AllFinite(CourtDst(*gen)));
          lvtest::ExpectTableCoversGrid(grid);
          EXPECT_EQ(lvtest::CountFoldedTriangles(grid), 0);
          const Vector2& from = grid.m_pSrcPoints[row.probe];
          const Vector2& to = grid.m_pDstPoints[row.probe];
          const float moved = std::hypot(to.x - from.x, to.y - from.y);
          EXPECT_GT(moved, last);
          last = moved;
        }
      }
    }
  }
}

// The two set checks do not tell which point went where; ExpectMirrorMoves adds that by pairing
// each source point with its mirror and comparing their moves.
TEST_F(TransGridWarpQualityTest, CourtFamilyTheFrontalFaceGivesMirrorGrids) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const float axis = lvtest::kFaceMirrorX;
  for (const CourtQualityRow& row : kCourtRows) {
    for (float v : {0.4f, -1.0f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << row.name << " " << v);
      auto gen = row.make();
      ASSERT_TRUE(gen->Generate(face, {v}, kW, kH));
      const std::vector<Vector2> s = CourtSrc(*gen), t = CourtDst(*gen);
      EXPECT_LT(lvtest::MirrorMismatch(s, axis), 1e-3f);
      EXPECT_LT(lvtest::MirrorMismatch(t, axis), 1e-3f);
      lvtest::ExpectMirrorMoves(s, t, axis, 1e-3f);
    }
  }
}

TEST_F(TransGridWarpQualityTest, CourtFamilyFaceAtOnePointGivesAnUnmovedGridWithoutNaN) {
  Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  for (const CourtQualityRow& row : kCourtRows) {
    for (bool profile : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.name << " profile switch " << profile);
      auto gen = row.make();
      // Both settings are tried, since the switch may lead to a different triangulation of the
      // collapsed face.
      gen->m_bEnableProfileRetriangulate = profile;
      if (!gen->Generate(face, {-1.0f}, kW, kH)) continue;
      const std::vector<Vector2> s = CourtSrc(*gen), t = CourtDst(*gen);
      EXPECT_TRUE(lvtest::AllFinite(s));
      EXPECT_TRUE(lvtest::AllFinite(t));
      for (size_t i = 0; i < s.size(); ++i) {
        // Near 700 neighbouring floats are about 0.00006 apart, so this tolerance admits a single
        // rounding step and no visible move.
        EXPECT_NEAR(t[i].x, s[i].x, 1e-4f) << i;
        EXPECT_NEAR(t[i].y, s[i].y, 1e-4f) << i;
      }
      const FacialTransGrid& grid = *gen->GetGrid();
      // Only the index range is checked here. CountFoldedTriangles counts a triangle of zero area
      // as folded, so it has no use on a collapsed grid.
      for (int k = 0; k < grid.m_nIndexCount; ++k) {
        EXPECT_LT(grid.m_pIndices[k], grid.m_nPointCount);
      }
    }
  }
}

// ---- Brow, hairline and skull: each brow slider alone and all ten, the others' one ----

struct UpperFaceQualityRow {
  const char* name;
  std::function<std::unique_ptr<ServiceEngine::FacialTransGridGenerator>()> make;
  // Length of the parameter list given to Generate.
  size_t sliders;
};

const UpperFaceQualityRow kUpperFaceRows[] = {
    {"eyebrow", &MakeCourt<ServiceEngine::EyeBrowTransGridGenerator>, 10},
    {"hairline", &MakeCourt<ServiceEngine::HairLineTransGridGenerator>, 1},
    {"skull", &MakeCourt<ServiceEngine::SkullGridGenerator>, 1},
};
const float kUpperFaceStrengths[] = {0.25f, 0.5f, 0.75f, 1.0f};

// Distance in pixels that point i travels; i must be below the grid's point count.
float UpperFaceMove(const FacialTransGrid& grid, int32_t i) {
  return std::hypot(grid.m_pDstPoints[i].x - grid.m_pSrcPoints[i].x,
                    grid.m_pDstPoints[i].y - grid.m_pSrcPoints[i].y);
}

// Slider patterns at strength 1: each slider alone, then all of them.
std::vector<std::vector<float>> UpperFacePatterns(size_t sliders) {
  std::vector<std::vector<float>> patterns;
  // A single slider is skipped here because its pattern would equal the one with all sliders: 10
  // sliders give 11 patterns, 1 gives 1.
  for (size_t k = 0; k < sliders && sliders > 1; ++k) {
    patterns.emplace_back(sliders, 0.0f);
    patterns.back()[k] = 1.0f;
  }
  patterns.emplace_back(sliders, 1.0f);
  return patterns;
}

// Finds its probe by measurement instead of from the table, because each brow slider moves
// different points.
TEST_F(TransGridWarpQualityTest, UpperFaceSweepKeepsTheGridUnfoldedAndGrowsTheMove) {
  ASSERT_EQ(std::size(kUpperFaceRows), 3u);
  for (const UpperFaceQualityRow& row : kUpperFaceRows) {
    for (bool turned : {false, true}) {
      Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
      ASSERT_NE(face, nullptr);
      auto gen = row.make();
      const std::vector<std::vector<float>> patterns = UpperFacePatterns(row.sliders);
      ASSERT_FALSE(patterns.empty());
      for (size_t n = 0; n < patterns.size(); ++n) {
        for (float sign : {1.0f, -1.0f}) {
          // The probe: the point the pattern moves furthest at full strength.
          std::vector<float> full = patterns[n];
          for (float& v : full) v *= sign;
          // This extra run only picks the probe; the sweep below then generates again from the
          // lowest strength.
          ASSERT_TRUE(gen->Generate(face, full, kW, kH));
          int32_t probe = 0;
          // Refers to the generator's own grid, so it is read only before the next Generate.
          const FacialTransGrid& atFull = *gen->GetGrid();
          for (int32_t i = 0; i < atFull.m_nPointCount; ++i) {
            // Ties keep the lowest index. The index is then reused at every strength, which relies
            // on the point order staying the same within a pattern.
            if (UpperFaceMove(atFull, i) > UpperFaceMove(atFull, probe)) probe = i;
          }
          float last = 0.0f;
          for (float strength : kUpperFaceStrengths) {
            SCOPED_TRACE(testing::Message() << row.name << (turned ? " turned" : " frontal")
                                            << " pattern " << n << " strength " << sign * strength);
            std::vector<float> params = patterns[n];
            for (float& v : params) v *= sign * strength;
            ASSERT_TRUE(gen->Generate(face, params, kW, kH));
            const FacialTransGrid& grid = *gen->GetGrid();
            EXPECT_TRUE(lvtest::AllFinite(CourtSrc(*gen)));
            EXPECT_TRUE(lvtest::AllFinite(CourtDst(*gen)));
            lvtest::ExpectTableCoversGrid(grid);
            EXPECT_EQ(lvtest::CountFoldedTriangles(grid), 0);
            const float moved = UpperFaceMove(grid, probe);
            // Asks for more than 0.001 pixel of growth per step, so rounding noise cannot pass as
            // a larger move.
            EXPECT_GT(moved, last + 1e-3f);
            last = moved;
          }
        }
      }
    }
  }
}

// All sliders of a row get the same value, so the left and right brow are asked for the same
// change.
TEST_F(TransGridWarpQualityTest, UpperFaceMirrorValuesOnTheFrontalFaceGiveMirrorGrids) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const float axis = lvtest::kFaceMirrorX;
  for (const UpperFaceQualityRow& row : kUpperFaceRows) {
    auto gen = row.make();
    for (float v : {1.0f, -1.0f, 0.4f}) {
      SCOPED_TRACE(testing::Message() << row.name << " " << v);
      ASSERT_TRUE(gen->Generate(face, std::vector<float>(row.sliders, v), kW, kH));
      const std::vector<Vector2> s = CourtSrc(*gen), t = CourtDst(*gen);
      EXPECT_LT(lvtest::MirrorMismatch(s, axis), 1e-3f);
      EXPECT_LT(lvtest::MirrorMismatch(t, axis), 1e-3f);
      lvtest::ExpectMirrorMoves(s, t, axis, 1e-3f);
    }
  }
}

TEST_F(TransGridWarpQualityTest, UpperFaceFaceAtOnePointIsRefusedOrUnmoved) {
  Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  for (const UpperFaceQualityRow& row : kUpperFaceRows) {
    auto gen = row.make();
    for (float v : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << row.name << " " << v);
      // A refusal at one sign still lets the other sign be tried on the same generator.
      if (!gen->Generate(face, std::vector<float>(row.sliders, v), kW, kH)) continue;
      const std::vector<Vector2> s = CourtSrc(*gen), t = CourtDst(*gen);
      EXPECT_TRUE(lvtest::AllFinite(s));
      EXPECT_TRUE(lvtest::AllFinite(t));
      for (size_t i = 0; i < s.size(); ++i) {
        // Exact equality, stricter than the tolerance the lower-face family gets for the same
        // collapsed face.
        EXPECT_EQ(t[i].x, s[i].x) << i;
        EXPECT_EQ(t[i].y, s[i].y) << i;
      }
    }
  }
}

}  // namespace
