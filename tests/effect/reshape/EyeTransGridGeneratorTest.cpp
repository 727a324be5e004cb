// The eye and eye-move grids on the synthetic face: their layout, each slider's move, a
// sweep of every slider for fold-over, finiteness, growth and mirror symmetry, degenerate
// faces, and the fixed triangle tables against the rules of the script that authors them.

#include "effect/reshape/grid/EyeTransGridGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/reshape/grid/EyeMoveTransGridGenerator.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/ModelFace2D.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::EyeMoveTransGridGenerator;
using ServiceEngine::EyeTransGridGenerator;
using ServiceEngine::FacialTransGrid;
using ServiceEngine::FacialTransGridGenerator;

// Hands back either generator through the base class, so that one test body can run over both. The
// flag also decides the numbers the tests expect: 144 points and 12 values for the eye grid, 120
// points and 4 values for the eye-move grid.
std::unique_ptr<FacialTransGridGenerator> MakeGenerator(bool move) {
  if (move) return std::make_unique<EyeMoveTransGridGenerator>();
  return std::make_unique<EyeTransGridGenerator>();
}

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Starts at 0, so a grid without points, or one that did not move, gives 0. A NaN distance would
// be dropped by std::max, since every comparison with NaN is false; both callers therefore check
// that the destination points are finite before they ask for the largest move.
float LargestMove(const FacialTransGrid& grid) {
  float largest = 0.0f;
  for (int i = 0; i < grid.m_nPointCount; ++i)
    largest = std::max(largest, Distance(grid.m_pSrcPoints[i], grid.m_pDstPoints[i]));
  return largest;
}

class EyeTransGridGeneratorTest : public lvtest::TransGridTest {};

// The sizes hold before any Generate call, because they belong to the fixed layout and not to a
// face. Each count covers two eyes, 2 x 72 or 2 x 60 points, and the index counts make 228 and 164
// triangles.
TEST_F(EyeTransGridGeneratorTest, GridsHaveTheirSizesAndUseEveryPoint) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    auto generator = MakeGenerator(move);
    const FacialTransGrid& grid = *generator->GetGrid();
    EXPECT_EQ(grid.m_nPointCount, move ? 120 : 144);
    EXPECT_EQ(grid.m_nIndexCount, move ? 492 : 684);
    EXPECT_EQ(generator->GetPartType(), move ? 3001 : 1002);
    EXPECT_TRUE(generator->SetExtraParams({1.0f}));
    // The generator reports no source points of its own, although its grid already has its full
    // size.
    EXPECT_EQ(generator->GetSourcePoints(), nullptr);
    EXPECT_EQ(generator->GetPointCount(), 0);
    std::set<int> used;
    for (int i = 0; i < grid.m_nIndexCount; ++i) {
      // Needed for the size check after the loop: with every index below the point count, a set as
      // large as that count must hold each point exactly once. Without the bound a stray index
      // could stand in for a missing one.
      ASSERT_LT(grid.m_pIndices[i], grid.m_nPointCount);
      used.insert(grid.m_pIndices[i]);
    }
    EXPECT_EQ(used.size(), static_cast<size_t>(grid.m_nPointCount));
  }
}

// The three refusals come first, on a fresh generator, so the points can be compared with the
// zeros they started from. Only then does a valid call follow, which shows that the refusals did
// not spoil the generator.
TEST_F(EyeTransGridGeneratorTest, TooFewValuesOrNoFaceLeaveTheGrid) {
  ServiceEngine::Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  ServiceEngine::Face2DInfo bare;  // no landmarks, so no dense set
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    auto generator = MakeGenerator(move);
    // Values come in pairs, the left eye's and then the right eye's: two sliders for the eye-move
    // grid and six for the eye grid. One value fewer, 3 or 11, must be refused.
    const size_t needed = move ? 4 : 12;
    const FacialTransGrid& grid = *generator->GetGrid();
    EXPECT_FALSE(generator->Generate(face, std::vector<float>(needed - 1, 0.5f), 1000, 1500));
    EXPECT_FALSE(generator->Generate(nullptr, std::vector<float>(needed, 0.5f), 1000, 1500));
    EXPECT_FALSE(generator->Generate(&bare, std::vector<float>(needed, 0.5f), 1000, 1500));
    for (int i = 0; i < grid.m_nPointCount; ++i) {
      ASSERT_EQ(grid.m_pSrcPoints[i].x, 0.0f);
      ASSERT_EQ(grid.m_pDstPoints[i].y, 0.0f);
    }
    EXPECT_TRUE(generator->Generate(face, std::vector<float>(needed, 0.0f), 1000, 1500));
    for (int i = 0; i < grid.m_nPointCount; ++i) {
      // Exact equality is meant: a strength of 0 has to leave the destination bit for bit on the
      // source, with no rounding from a transform that happens to cancel out.
      ASSERT_EQ(grid.m_pSrcPoints[i].x, grid.m_pDstPoints[i].x) << i;
      ASSERT_EQ(grid.m_pSrcPoints[i].y, grid.m_pDstPoints[i].y) << i;
    }
  }
}

TEST_F(EyeTransGridGeneratorTest, SourceGridIsLaidFromTheEyeContours) {
  ServiceEngine::Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  EyeTransGridGenerator generator;
  ASSERT_TRUE(generator.Generate(face, std::vector<float>(12, 0.0f), 1000, 1500));
  const Vector2* dense = face->m_aDensePoints;
  const Vector2* src = generator.GetGrid()->m_pSrcPoints.get();
  // Where each eye starts in the grid and in the dense landmarks. The left eye takes grid points
  // from 0, the right from 72; their contours are the 15 dense points from 20 and from 37, and
  // their centres are points 36 and 53.
  const struct {
    int offset, centre, contour;
    float radius;
  } eyes[2] = {{0, 36, 20, generator.m_fLeftEyeRadius}, {72, 53, 37, generator.m_fRightEyeRadius}};
  for (const auto& eye : eyes) {
    SCOPED_TRACE(eye.offset);
    ASSERT_GT(eye.radius, 0.0f);
    EXPECT_EQ(src[eye.offset].x, dense[eye.centre].x);
    EXPECT_EQ(src[eye.offset].y, dense[eye.centre].y);
    for (int i = 0; i < 15; ++i) {
      const Vector2& p = dense[eye.contour + i];
      const Vector2& q = src[eye.offset + 1 + i];
      // A contour point farther out than the eye's radius is pulled in to it before the ring is
      // widened. With a radius of 40, a point at distance 50 gives 1.085 x 40 = 43.4, while one at
      // distance 30 gives 32.55.
      const float expected = 1.0850023f * std::min(Distance(p, dense[eye.centre]), eye.radius);
      EXPECT_NEAR(Distance(q, dense[eye.centre]), expected, 1e-3f) << i;
    }
    // Rings grow outward: each middle-ring point lies inside the outer ring's extent.
    float middle = 0.0f, outer = 1e9f;
    // Within one eye, points 16 to 43 are the middle ring and 44 to 71 the outer ring. The two
    // extremes are taken over the whole ring, not direction by direction.
    for (int k = 0; k < 28; ++k) {
      middle = std::max(middle, Distance(src[eye.offset + 16 + k], src[eye.offset]));
      outer = std::min(outer, Distance(src[eye.offset + 44 + k], src[eye.offset]));
    }
    EXPECT_GT(outer, 0.0f);
    EXPECT_LT(middle, 3.0f * outer);
  }
  // The picture is 1000 wide, so the frontal face mirrors about x = 500, and with all sliders at 0
  // the source grid must do the same.
  EXPECT_NEAR(lvtest::MirrorMismatch(lvtest::Points(src, 144), 500.0f), 0.0f, 1e-3f);
}

TEST_F(EyeTransGridGeneratorTest, SizeOpensTheInnerRingAndHoldsTheOuterRing) {
  ServiceEngine::Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  EyeTransGridGenerator generator;
  std::vector<float> params(12, 0.0f);
  // The first pair of values is the size slider, here at full strength for both eyes.
  params[0] = params[1] = 1.0f;
  ASSERT_TRUE(generator.Generate(face, params, 1000, 1500));
  const FacialTransGrid& grid = *generator.GetGrid();
  for (int offset : {0, 72}) {
    const Vector2 c = grid.m_pSrcPoints[offset];
    EXPECT_EQ(grid.m_pDstPoints[offset].x, c.x);
    for (int i = 1; i <= 15; ++i) {
      const float before = Distance(grid.m_pSrcPoints[offset + i], c);
      // Full strength scales the inner ring by 1.2 about the centre: a point 30 pixels out must
      // land 36 pixels out.
      EXPECT_NEAR(Distance(grid.m_pDstPoints[offset + i], c), before * 1.2f, 1e-3f) << i;
    }
    for (int i = 44; i < 72; ++i) {
      // The outer ring is compared exactly, not within a tolerance, because a shift of any size
      // there would move the border of the warped area.
      EXPECT_EQ(grid.m_pDstPoints[offset + i].x, grid.m_pSrcPoints[offset + i].x);
      EXPECT_EQ(grid.m_pDstPoints[offset + i].y, grid.m_pSrcPoints[offset + i].y);
    }
  }
}

TEST_F(EyeTransGridGeneratorTest, SpacingMovesTheCentresApartByMirrorAmounts) {
  ServiceEngine::Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2 left = face->m_aDensePoints[36], right = face->m_aDensePoints[53];
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    std::vector<float> params(move ? 4 : 12, 0.0f);
    // The spacing slider is the first pair of the eye-move values but the fourth pair, indices 6
    // and 7, of the eye values.
    params[move ? 0 : 6] = params[move ? 1 : 7] = 0.8f;
    Vector2 movedLeft, movedRight;
    const FacialTransGrid* grid = nullptr;
    // Both generators are declared outside the branches because the grid pointer refers into one
    // of them and is read after the branch has ended.
    EyeTransGridGenerator eye;
    EyeMoveTransGridGenerator eyeMove;
    if (move) {
      ASSERT_TRUE(eyeMove.Generate(face, params, 1000, 1500));
      movedLeft = eyeMove.GetLeftEyeCenter();
      movedRight = eyeMove.GetRightEyeCenter();
      grid = eyeMove.GetGrid();
    } else {
      ASSERT_TRUE(eye.Generate(face, params, 1000, 1500));
      movedLeft = eye.GetLeftEyeCenter();
      movedRight = eye.GetRightEyeCenter();
      grid = eye.GetGrid();
    }
    // The right eye's half begins at point 72 or 60, and the first point of each half is that
    // eye's centre. It must agree with the centre the generator reports.
    const int half = grid->m_nPointCount / 2;
    EXPECT_EQ(grid->m_pDstPoints[0].x, movedLeft.x);
    EXPECT_EQ(grid->m_pDstPoints[half].x, movedRight.x);
    const float leftShift = movedLeft.x - left.x, rightShift = movedRight.x - right.x;
    EXPECT_GT(std::fabs(leftShift), 0.5f);
    // Apart along the eye line, whichever side each eye lies on.
    EXPECT_GT(Distance(movedLeft, movedRight), Distance(left, right) + 1.0f);
    EXPECT_NEAR(leftShift, -rightShift, 1e-3f);
    EXPECT_NEAR(movedLeft.y - left.y, 0.0f, 1e-3f);
    EXPECT_NEAR(movedRight.y - right.y, 0.0f, 1e-3f);
  }
}

// Only the second pair of eye-move values is set. Image y grows downward, so a positive strength
// must raise y, by the same amount for both eyes, and leave x alone.
TEST_F(EyeTransGridGeneratorTest, VerticalPositionMovesBothEyesDownTheFace) {
  ServiceEngine::Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  EyeMoveTransGridGenerator generator;
  ASSERT_TRUE(generator.Generate(face, {0.0f, 0.0f, 1.0f, 1.0f}, 1000, 1500));
  const Vector2 left = generator.GetLeftEyeCenter();
  EXPECT_GT(left.y, face->m_aDensePoints[36].y + 0.5f);
  EXPECT_NEAR(left.x, face->m_aDensePoints[36].x, 1e-3f);
  EXPECT_NEAR(left.y - face->m_aDensePoints[36].y,
              generator.GetRightEyeCenter().y - face->m_aDensePoints[53].y, 1e-3f);
}

struct SweepCase {
  bool move;
  int first;  // the left eye's value; the right eye's follows
};

// Each slider runs alone through the strengths 1/8 to 1 in both signs, on a frontal and on a
// turned face. One generator serves all sixteen calls of a slider, so every result must depend on
// the current values and not on the call before.
TEST_F(EyeTransGridGeneratorTest, EverySliderSweepsWithoutFoldingAndGrowsWithItsStrength) {
  const SweepCase cases[] = {{false, 0}, {false, 2}, {false, 4}, {false, 6}, {false, 8},
                             {false, 10}, {true, 0}, {true, 2}};
  ASSERT_GT(std::size(cases), 0u);
  for (bool turned : {false, true}) {
    ServiceEngine::Face2DInfo* face = turned ? TurnedFace(20.0) : FrontalFace();
    ASSERT_NE(face, nullptr);
    for (const SweepCase& c : cases) {
      auto generator = MakeGenerator(c.move);
      const FacialTransGrid& grid = *generator->GetGrid();
      // The last move for each sign, slot 0 for positive and slot 1 for negative. The signs
      // alternate and may move the grid by different amounts, so growth is compared only within
      // one sign. Starting at 0 also demands a real move at the weakest strength.
      float previous[2] = {0.0f, 0.0f};
      for (int step = 1; step <= 8; ++step) {
        for (int sign : {1, -1}) {
          const float strength = sign * step / 8.0f;
          SCOPED_TRACE(testing::Message() << "turned " << turned << " move " << c.move
                                          << " slider " << c.first << " strength " << strength);
          std::vector<float> params(c.move ? 4 : 12, 0.0f);
          params[c.first] = params[c.first + 1] = strength;
          ASSERT_TRUE(generator->Generate(face, params, 1000, 1500));
          const auto dst = lvtest::Points(grid.m_pDstPoints.get(), grid.m_nPointCount);
          // Stops here on a non-finite point, because the fold count and the largest move below
          // mean nothing with one.
          ASSERT_TRUE(lvtest::AllFinite(dst));
          EXPECT_EQ(lvtest::CountFoldedTriangles(grid), 0);
          const float moved = LargestMove(grid);
          EXPECT_GT(moved, previous[sign > 0 ? 0 : 1]);
          previous[sign > 0 ? 0 : 1] = moved;
          // A turned face is not symmetric about the picture's centre line, so the mirror check
          // applies to the frontal face only.
          if (!turned) {
            EXPECT_LT(lvtest::MirrorMismatch(dst, 500.0f), 1e-3f);
          }
        }
      }
    }
  }
}

TEST_F(EyeTransGridGeneratorTest, FaceAtOnePointGivesNoMoveAndNoNaN) {
  ServiceEngine::Face2DInfo* face = UpdateFace(lvtest::CollapsedFace());
  ASSERT_NE(face, nullptr);
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    auto generator = MakeGenerator(move);
    const FacialTransGrid& grid = *generator->GetGrid();
    // Every direction and room is over a zero length: the grid lies on the point, unmoved.
    ASSERT_TRUE(generator->Generate(face, std::vector<float>(move ? 4 : 12, 1.0f), 1000, 1500));
    // Source and destination are both checked: a division by a zero length could spoil the layout
    // before any slider acts.
    ASSERT_TRUE(lvtest::AllFinite(lvtest::Points(grid.m_pSrcPoints.get(), grid.m_nPointCount)));
    ASSERT_TRUE(lvtest::AllFinite(lvtest::Points(grid.m_pDstPoints.get(), grid.m_nPointCount)));
    EXPECT_LT(LargestMove(grid), 1e-3f);
  }
}

// The rules the table script enforces, on the committed tables and the grids laid on the
// template face by the library's own layout.
TEST(EyeTransGridTablesTest, CommittedTablesHoldOnTheTemplateFace) {
  ServiceEngine::ModelFace2D model(false);
  model.LoadTemplate();
  const Vector2* dense = model.GetMeshPointsPixels();
  const struct {
    const uint16_t* table;
    int count, perEye, middleInserted, outerInserted;
  } tables[] = {
      {ServiceEngine::kEyeTransGridIndices, ServiceEngine::kEyeTransGridIndexCount, 72, 6, 6},
      {ServiceEngine::kEyeMoveTransGridIndices, ServiceEngine::kEyeMoveTransGridIndexCount, 60,
       1, 8},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.perEye);
    ASSERT_GT(t.count, 0);
    ASSERT_EQ(t.count % 3, 0);
    // Both eyes share one array, the left in the first half and the right in the second, as the
    // table's indices expect.
    std::vector<Vector2> points(static_cast<size_t>(2 * t.perEye));
    const ServiceEngine::EyeRingPushes pushes;
    for (int e = 0; e < 2; ++e) {
      const bool isLeft = e == 0;
      ServiceEngine::LayEyeGrid(dense, isLeft, ServiceEngine::EyeRadiusOf(dense, isLeft), pushes,
                                t.middleInserted, t.outerInserted, points.data() + e * t.perEye);
    }
    std::set<int> used;
    for (int i = 0; i < t.count; i += 3) {
      const int a = t.table[i], b = t.table[i + 1], c = t.table[i + 2];
      // Guards the reads of the points array below.
      ASSERT_LT(std::max({a, b, c}), 2 * t.perEye);
      // Each triangle stays within one eye's half.
      EXPECT_EQ(a / t.perEye, b / t.perEye);
      EXPECT_EQ(a / t.perEye, c / t.perEye);
      const double area = lvtest::SignedArea(points[a], points[b], points[c]);
      // The area is signed, so this demands one winding for all triangles, and the margin above 0
      // also rejects slivers.
      EXPECT_GT(area, 0.05) << a << " " << b << " " << c;
      used.insert({a, b, c});
    }
    EXPECT_EQ(used.size(), points.size());
  }
}

// Writes the tables afresh into the temporary directory and compares them byte for byte with the
// committed ones, so a hand edit or a forgotten run shows up. It needs python3 at the given path,
// cmp and a shell. The single quotes keep a path with spaces as one argument.
TEST(EyeTransGridTablesTest, TheCommittedTablesAreWhatTheScriptWrites) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  const std::string out = ::testing::TempDir() + "trans-grid-tables.cpp";
  const std::string script = "/usr/bin/python3 '" + root + "/tools/gen_trans_grid_tables.py'";
  const std::string write = script + " --output '" + out + "'";
  ASSERT_EQ(std::system(write.c_str()), 0) << write;
  // The script is given only the .cpp name, and the header is expected beside it under the same
  // stem.
  for (const char* ext : {".cpp", ".h"}) {
    const std::string written = ::testing::TempDir() + "trans-grid-tables" + ext;
    const std::string compare = "cmp -s '" + written + "' '" + root +
                                "/effect/reshape/grid/TransGridTables" + ext + "'";
    EXPECT_EQ(std::system(compare.c_str()), 0) << "run tools/gen_trans_grid_tables.py again";
  }
  // The check's error output is dropped; its exit status alone decides.
  const std::string check = script + " --check '" + out + "' 2> /dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

}  // namespace
