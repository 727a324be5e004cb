// The eyebrow, hairline and skull grids on the synthetic face and its turned copy: their
// sizes and fixed tables, the refusals, each move against its own measure, the triangle
// table switch, the weights and the mends for directions without length. Their sweeps,
// mirror grids and one-point face are rows of the warp-quality table.

#include "effect/reshape/grid/EyeBrowTransGridGenerator.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/reshape/grid/HairLineTransGridGenerator.h"
#include "effect/reshape/grid/SkullGridGenerator.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/ModelFace2D.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::EyeBrowTransGridGenerator;
using ServiceEngine::Face2DInfo;
using ServiceEngine::FacialTransGrid;
using ServiceEngine::FacialTransGridGenerator;
using ServiceEngine::HairLineTransGridGenerator;
using ServiceEngine::SkullGridGenerator;

// Frame size passed to Generate in nearly all calls here, and to the hairline layout, which holds
// its points inside the frame.
constexpr int kW = lvtest::kGridFrameWidth;
constexpr int kH = lvtest::kGridFrameHeight;
// A brow point has the index brow * kSecondBrow + row * kRow + column. With 7 columns, 4 rows and
// 28 points per brow, row 2, column 3 of the second brow is 28 + 14 + 3 = 45.
constexpr int kRow = EyeBrowTransGridGenerator::kRowLength;
constexpr int kSecondBrow = EyeBrowTransGridGenerator::kPointsPerBrow;

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }
// How far the warp carries point i: destination minus source, in pixels. The tests compare this
// difference, so an expected move needs no absolute positions.
Vector2 Moved(const FacialTransGrid& grid, int i) {
  return {grid.m_pDstPoints[i].x - grid.m_pSrcPoints[i].x,
          grid.m_pDstPoints[i].y - grid.m_pSrcPoints[i].y};
}
float MoveLength(const FacialTransGrid& grid, int i) {
  const Vector2 m = Moved(grid, i);
  return std::hypot(m.x, m.y);
}
// Needs a vector with length, since a zero one divides 0 by 0. The tests that build such
// directions on purpose do not call it.
Vector2 UnitOf(const Vector2& v) {
  const float l = std::hypot(v.x, v.y);
  return {v.x / l, v.y / l};
}
Vector2 MidOf(const Vector2& a, const Vector2& b) {
  return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)};
}

// A deep copy of one grid's points and indices. A generator writes each result into the grid it
// already holds, so a comparison of before and after needs its own copy.
struct GridSnapshot {
  std::vector<Vector2> src, dst;
  std::vector<uint16_t> indices;
  explicit GridSnapshot(const FacialTransGrid& g)
      : src(g.m_pSrcPoints.get(), g.m_pSrcPoints.get() + g.m_nPointCount),
        dst(g.m_pDstPoints.get(), g.m_pDstPoints.get() + g.m_nPointCount),
        indices(g.m_pIndices.get(), g.m_pIndices.get() + g.m_nIndexCount) {}
  // Copies the grid as it is now and compares the two. The points are compared byte by byte, with
  // no tolerance, so even a rewrite that differs in the last bit counts as a change.
  bool Same(const FacialTransGrid& g) const {
    const GridSnapshot now(g);
    auto eq = [](const std::vector<Vector2>& a, const std::vector<Vector2>& b) {
      return a.size() == b.size() &&
             std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector2)) == 0;
    };
    return eq(src, now.src) && eq(dst, now.dst) && indices == now.indices;
  }
};

// One row per generator: its class, a full slider list, and how it lays its source points.
struct GeneratorRow {
  const char* name;
  int32_t code;
  int32_t pointCount;
  int32_t indexCount;
  const uint16_t* table;
  size_t sliderCount;
  // Returns the base class pointer, so each row builds its own class while the tests work through
  // the common interface.
  std::function<std::unique_ptr<FacialTransGridGenerator>()> make;
  std::function<void(const Vector2* dense, Vector2* out)> lay;
};

const GeneratorRow kRows[] = {
    {"eyebrow", 1005, 56, 216, ServiceEngine::kEyeBrowTransGridIndices, 10,
     [] { return std::make_unique<EyeBrowTransGridGenerator>(); },
     [](const Vector2* dense, Vector2* out) {
       // LayGrid also fills one set of measures per brow; the layout check has no use for them, so
       // they are dropped here.
       EyeBrowTransGridGenerator::BrowMeasures m[2];
       EyeBrowTransGridGenerator::LayGrid(dense, out, m);
     }},
    {"hairline", 1007, 136, 705, ServiceEngine::kHairLineTransGridIndices, 1,
     [] { return std::make_unique<HairLineTransGridGenerator>(); },
     [](const Vector2* dense, Vector2* out) {
       // This is the one layout of the three that takes the frame size, because it clamps its
       // points to the frame.
       HairLineTransGridGenerator::LayGrid(dense, kW, kH, out);
     }},
    {"skull", 2005, 185, 951, ServiceEngine::kSkullGridIndices, 1,
     [] { return std::make_unique<SkullGridGenerator>(); },
     [](const Vector2* dense, Vector2* out) { SkullGridGenerator::LayGrid(dense, out); }},
};

class EyeBrowHairLineSkullTransGridTest : public lvtest::TransGridTest {};

// Checks each generator twice, once built directly and once through the factory by its part code,
// so that code, class and grid size cannot drift apart.
TEST_F(EyeBrowHairLineSkullTransGridTest, GridsHaveTheirSizesTablesAndFactoryClass) {
  ASSERT_EQ(std::size(kRows), 3u);
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  for (const GeneratorRow& row : kRows) {
    SCOPED_TRACE(row.name);
    auto generator = row.make();
    const FacialTransGrid& grid = *generator->GetGrid();
    EXPECT_EQ(generator->GetPartType(), row.code);
    EXPECT_EQ(grid.m_nPointCount, row.pointCount);
    // Has to stop the test on a mismatch, because the next check reads row.indexCount entries from
    // the grid's own index array.
    ASSERT_EQ(grid.m_nIndexCount, row.indexCount);
    EXPECT_EQ(std::vector<uint16_t>(grid.m_pIndices.get(), grid.m_pIndices.get() + row.indexCount),
              std::vector<uint16_t>(row.table, row.table + row.indexCount));
    lvtest::ExpectTableCoversGrid(grid);
    EXPECT_EQ(generator->GetPointCount(), row.pointCount);
    EXPECT_EQ(generator->GetSourcePoints(), grid.m_pSrcPoints.get());
    EXPECT_EQ(generator->GetExtraValue(), 0);
    auto made = ServiceEngine::CreateFacialTransGridGenerator(row.code);
    // Stops here when the factory returns nothing, since the next two lines dereference the
    // result.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetPartType(), row.code);
    EXPECT_EQ(made->GetPointCount(), row.pointCount);
    // Strength 0 moves nothing (the skull refuses it instead).
    const std::vector<float> zero(row.sliderCount, 0.0f);
    // The list has the generator's full slider count, because the brow refuses a shorter one. With
    // a list of the right length, the outcome depends on the zero strength alone.
    const bool generated = generator->Generate(face, zero, kW, kH);
    EXPECT_EQ(generated, row.code != 2005);
    if (generated) {
      // Compared exactly and not with a tolerance: at strength 0 a destination point has to equal
      // its source point to the bit.
      for (int i = 0; i < grid.m_nPointCount; ++i) EXPECT_EQ(MoveLength(grid, i), 0.0f) << i;
    }
  }
  // The dynamic casts prove the class itself, which the part code and point count above do not.
  // The temporary generator lives until the end of the full expression, long enough for the cast
  // result to be tested.
  EXPECT_TRUE(dynamic_cast<EyeBrowTransGridGenerator*>(
      ServiceEngine::CreateFacialTransGridGenerator(1005).get()));
  EXPECT_TRUE(dynamic_cast<HairLineTransGridGenerator*>(
      ServiceEngine::CreateFacialTransGridGenerator(1007).get()));
  EXPECT_TRUE(
      dynamic_cast<SkullGridGenerator*>(ServiceEngine::CreateFacialTransGridGenerator(2005).get()));
}

// The library's own layouts on the template face, against the committed tables: no
// degenerate or flipped triangle, and every point used.
TEST(EyeBrowHairLineSkullTransGridTablesTest, CommittedTablesHoldOnTheTemplateFace) {
  ServiceEngine::ModelFace2D model(false);
  model.LoadTemplate();
  const Vector2* dense = model.GetMeshPointsPixels();
  ASSERT_NE(dense, nullptr);
  for (const GeneratorRow& row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<Vector2> points(static_cast<size_t>(row.pointCount));
    // Lays only the source points, without Generate, so the triangles are judged on the layout
    // before a slider has moved a point.
    row.lay(dense, points.data());
    std::set<int> used;
    for (int i = 0; i < row.indexCount; i += 3) {
      const int a = row.table[i], b = row.table[i + 1], c = row.table[i + 2];
      // Guards the three lookups below: an index equal to the point count would already read past
      // the vector.
      ASSERT_LT(std::max({a, b, c}), row.pointCount);
      // The sign of the area carries the winding. A flipped triangle comes out negative and a
      // collapsed one near 0, so a single lower bound of 0.05 catches both.
      EXPECT_GT(lvtest::SignedArea(points[a], points[b], points[c]), 0.05)
          << a << " " << b << " " << c;
      used.insert({a, b, c});
    }
    // Every index is below the point count, so a set of that size means each point belongs to at
    // least one triangle.
    EXPECT_EQ(used.size(), points.size());
  }
}

// Each generator first makes a valid grid at strength 0.5. Most refused calls then ask for 1.0, so
// a call that wrote to the grid before refusing would leave destination points that differ from
// the snapshot.
TEST_F(EyeBrowHairLineSkullTransGridTest, RefusedCallsLeaveTheGrid) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  EyeBrowTransGridGenerator brow;
  ASSERT_TRUE(brow.Generate(face, std::vector<float>(10, 0.5f), kW, kH));
  HairLineTransGridGenerator hair;
  ASSERT_TRUE(hair.Generate(face, {0.5f}, kW, kH));
  SkullGridGenerator skull;
  ASSERT_TRUE(skull.Generate(face, {0.5f}, kW, kH));
  const GridSnapshot browBefore(*brow.GetGrid());
  const GridSnapshot hairBefore(*hair.GetGrid());
  const GridSnapshot skullBefore(*skull.GetGrid());

  // The cases of one generator share its instance and run one after another. The snapshots are
  // compared once after the loop, so a failure there tells which generator changed but not which
  // case did it.
  const struct {
    const char* what;
    FacialTransGridGenerator* generator;
    Face2DInfo* face;
    std::vector<float> params;
    int width, height;
  } cases[] = {
      {"brow, nine values", &brow, face, std::vector<float>(9, 1.0f), kW, kH},
      {"brow, no face", &brow, nullptr, std::vector<float>(10, 1.0f), kW, kH},
      {"hairline, no value", &hair, face, {}, kW, kH},
      {"hairline, no face", &hair, nullptr, {1.0f}, kW, kH},
      {"hairline, frame width 0", &hair, face, {1.0f}, 0, kH},
      {"hairline, frame height -5", &hair, face, {1.0f}, kW, -5},
      {"skull, no value", &skull, face, {}, kW, kH},
      {"skull, no face", &skull, nullptr, {1.0f}, kW, kH},
      {"skull, strength 0", &skull, face, {0.0f, 1.0f}, kW, kH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the last case the second value is 1 and the call is still refused: the skull goes by its
    // first value, and a further one does not make up for a zero strength.
    EXPECT_FALSE(c.generator->Generate(c.face, c.params, c.width, c.height));
  }
  EXPECT_TRUE(browBefore.Same(*brow.GetGrid()));
  EXPECT_TRUE(hairBefore.Same(*hair.GetGrid()));
  EXPECT_TRUE(skullBefore.Same(*skull.GetGrid()));
}

// ---- Eyebrow ----

class EyeBrowTest : public lvtest::TransGridTest {
 protected:
  // The grid after one call with value v at slider index k (every other slider 0).
  const FacialTransGrid& Run(Face2DInfo* face, int k, float v) {
    // The sliders come in pairs, first brow then second: height 0 and 1, distance 2 and 3, angle 4
    // and 5, thickness 6 and 7, shape 8 and 9.
    std::vector<float> params(10, 0.0f);
    params[static_cast<size_t>(k)] = v;
    // An ASSERT needs a function returning void, so this is an EXPECT, and after a refusal the
    // caller goes on with the grid of the call before.
    EXPECT_TRUE(m_gen.Generate(face, params, kW, kH));
    // The reference points into m_gen, so the next Run overwrites what an earlier result shows.
    // Finish the checks on one result, or copy it, before calling again.
    return *m_gen.GetGrid();
  }
  // The height measure: the gap between the two brow rows at the middle column, taken on the
  // source points so that the slider values do not affect it. For the first brow these are points
  // 10 and 17, for the second 38 and 45.
  static float BrowHeight(const FacialTransGrid& g, int brow) {
    const int base = brow * kSecondBrow;
    return Distance(g.m_pSrcPoints[base + kRow + 3], g.m_pSrcPoints[base + 2 * kRow + 3]);
  }
  EyeBrowTransGridGenerator m_gen;
};

// The first half pins where the brow columns lie, the second which points may move. The rows
// themselves may lie off the landmarks, so it is the middle of each column that is compared.
TEST_F(EyeBrowTest, BrowRowsStraddleTheLandmarksAndOnlyTheyMove) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* L = face->m_aDensePoints;
  const FacialTransGrid& grid = Run(face, 0, 0.0f);
  // Column centres of the brow columns are the middles of the landmark pairs.
  const int upper[2][5] = {{14, 13, 12, 11, 10}, {4, 3, 2, 1, 0}};
  // Column 0 of the grid is an end extension without a landmark pair, hence the c + 1 below. For b
  // = 0 and c = 0 the middle of points 8 and 15 has to be the middle of landmarks 14 and 15.
  const int lower[2][5] = {{15, 16, 17, 18, 19}, {5, 6, 7, 8, 9}};
  for (int b = 0; b < 2; ++b) {
    for (int c = 0; c < 5; ++c) {
      const Vector2 centre = MidOf(grid.m_pSrcPoints[b * kSecondBrow + kRow + c + 1],
                                   grid.m_pSrcPoints[b * kSecondBrow + 2 * kRow + c + 1]);
      const Vector2 expected = MidOf(L[upper[b][c]], L[lower[b][c]]);
      EXPECT_NEAR(centre.x, expected.x, 1e-3f) << b << " " << c;
      EXPECT_NEAR(centre.y, expected.y, 1e-3f) << b << " " << c;
    }
  }
  EXPECT_EQ(m_gen.GetRowLength(), 7);
  EXPECT_EQ(m_gen.GetSecondBrowOffset(), 28);
  // Every slider at once: margin rows and end columns stay, every brow point moves.
  ASSERT_TRUE(m_gen.Generate(face, std::vector<float>(10, 0.8f), kW, kH));
  for (int b = 0; b < 2; ++b) {
    for (int r = 0; r < 4; ++r) {
      for (int j = 0; j < kRow; ++j) {
        const int i = b * kSecondBrow + r * kRow + j;
        // Ten moving points per brow: rows 1 and 2, columns 1 to 5. The 18 around them are the
        // fixed border that keeps the warp from reaching past the brow's patch.
        const bool moving = (r == 1 || r == 2) && j >= 1 && j <= 5;
        if (moving) {
          EXPECT_GT(MoveLength(grid, i), 0.1f) << i;
        } else {
          EXPECT_EQ(MoveLength(grid, i), 0.0f) << i;
        }
      }
    }
  }
}

// Rebuilds each slider's move from the source points and landmarks and compares it point by point.
// The turned face shows that the moves follow the face's own directions and not the axes of the
// image.
TEST_F(EyeBrowTest, EachSliderMovesItsBrowByItsMeasure) {
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "frontal");
    Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
    ASSERT_NE(face, nullptr);
    const Vector2* L = face->m_aDensePoints;
    const Vector2 up = EyeBrowTransGridGenerator::UpDirection(L);
    const Vector2 across = UnitOf({L[5].x - L[15].x, L[5].y - L[15].y});
    for (int b = 0; b < 2; ++b) {
      SCOPED_TRACE(b == 0 ? "first brow" : "second brow");
      const int base = b * kSecondBrow;
      const int other = (1 - b) * kSecondBrow;
      // Takes the expected move as a function of row and column. It also requires the other brow's
      // ten points to stay exactly where they are, so a slider that reached both brows would fail.
      auto expectBrowMove = [&](const FacialTransGrid& g, auto expectedAt) {
        for (int r = 1; r <= 2; ++r) {
          for (int j = 1; j <= 5; ++j) {
            const Vector2 e = expectedAt(r, j);
            const Vector2 m = Moved(g, base + r * kRow + j);
            EXPECT_NEAR(m.x, e.x, 1e-3f) << r << " " << j;
            EXPECT_NEAR(m.y, e.y, 1e-3f) << r << " " << j;
            EXPECT_EQ(MoveLength(g, other + r * kRow + j), 0.0f);
          }
        }
      };

      // Height: half the height measure along the up direction.
      const FacialTransGrid& g1 = Run(face, b, 0.6f);
      // Kept as a value and reused for thickness and shape below. That holds because the source
      // points depend on the face, which stays the same, and not on the sliders.
      const float h = BrowHeight(g1, b);
      // Without a real height the expected moves would be close to 0 and an idle slider would
      // pass. For h = 20 the height slider at 0.6 gives 0.5 * 20 * 0.6 = 6 pixels.
      ASSERT_GT(h, 1.0f);
      expectBrowMove(g1, [&](int, int) {
        return Vector2{up.x * 0.5f * h * 0.6f, up.y * 0.5f * h * 0.6f};
      });

      // Distance: -0.35 of the value times the shorter end extension, the first brow against
      // the 15 -> 5 direction, the second along it; a positive value brings them together.
      const FacialTransGrid& g2 = Run(face, 2 + b, 1.0f);
      auto columnCentre = [&](int j) {
        return MidOf(g2.m_pSrcPoints[base + kRow + j], g2.m_pSrcPoints[base + 2 * kRow + j]);
      };
      // The gaps between each end column and its neighbour limit the shift, so a brow cannot slide
      // over its fixed end column. With gaps of 12 and 10 the width is 10 and the shift 3.5
      // pixels, well inside the smaller gap.
      const float width = std::min(Distance(columnCentre(0), columnCentre(1)),
                                   Distance(columnCentre(6), columnCentre(5)));
      // The direction runs from the first brow to the second. A positive amount therefore carries
      // the first brow toward the second, and a negative one the second toward the first.
      const float amount = (b == 0 ? 1.0f : -1.0f) * 0.3500001f * width;
      expectBrowMove(g2, [&](int, int) { return Vector2{across.x * amount, across.y * amount}; });

      // Angle: 0.08 rad about the brow's middle, the second brow the other way round.
      const FacialTransGrid& g3 = Run(face, 4 + b, 1.0f);
      // The mean of the ten brow points, each weighted 0.1. The fixed margin and end points are
      // left out of it.
      Vector2 pivot{0.0f, 0.0f};
      for (int r = 1; r <= 2; ++r)
        for (int j = 1; j <= 5; ++j) {
          pivot.x += 0.1f * g3.m_pSrcPoints[base + r * kRow + j].x;
          pivot.y += 0.1f * g3.m_pSrcPoints[base + r * kRow + j].y;
        }
      // The opposite signs make equal values on both sliders tilt the brows as mirror images,
      // which the mirror test further down relies on.
      const float a = (b == 0 ? 1.0f : -1.0f) * 0.0800001f;
      expectBrowMove(g3, [&](int r, int j) {
        const Vector2 p = g3.m_pSrcPoints[base + r * kRow + j];
        const float dx = p.x - pivot.x, dy = p.y - pivot.y;
        // The turned offset minus the offset itself. The pivot cancels out, which leaves the move
        // alone.
        return Vector2{dx * std::cos(a) - dy * std::sin(a) - dx,
                       dx * std::sin(a) + dy * std::cos(a) - dy};
      });

      // Thickness: the upper row out by 0.4 of the height measure, the lower row in.
      const FacialTransGrid& g4 = Run(face, 6 + b, 1.0f);
      expectBrowMove(g4, [&](int r, int) {
        // At h = 20 each row moves 8 pixels in opposite directions, so the rows end up 36 apart
        // along the up direction instead of 20.
        const float s = (r == 1 ? 1.0f : -1.0f) * 0.400001f * h;
        return Vector2{up.x * s, up.y * s};
      });

      // Shape: +1 and -1 bend the middle column by 1.100001 and 0.65001 of the unit (a quarter
      // of the height measure); the brow's end columns stay.
      for (float v : {1.0f, -1.0f, 0.5f}) {
        SCOPED_TRACE(v);
        const FacialTransGrid& g5 = Run(face, 8 + b, v);
        const float unit = 0.25f * h;
        const float bend = v * (v > 0.0f ? 1.100001f : 0.65001f) * unit;
        // Indexed by the grid column, so entry 0 is never read. Columns 1 to 5 follow a half sine
        // wave: 0 at both ends, the sine of 45 degrees beside the middle and 1 at the middle.
        const float arch[6] = {0.0f, 0.0f, 0.70710677f, 1.0f, 0.70710677f, 0.0f};
        expectBrowMove(g5, [&](int, int j) {
          return Vector2{up.x * bend * arch[j], up.y * bend * arch[j]};
        });
      }
    }
  }
}

// Thickening scales with the brow's own height, but thinning takes the smaller height of the two
// brows, whichever slider is used. The second part pins the order of the steps when angle and
// thickness are set together.
TEST_F(EyeBrowTest, ThinningUsesTheThinnerBrowAndThicknessFollowsTheAngle) {
  Face2DInfo* face = TurnedFace();
  ASSERT_NE(face, nullptr);
  const Vector2 up = EyeBrowTransGridGenerator::UpDirection(face->m_aDensePoints);
  const FacialTransGrid& grid = Run(face, 6, -1.0f);
  // With heights of 20 and 16, thinning the first brow fully moves its upper row by 0.4 * 16 = 6.4
  // pixels and not by 8.
  const float common = std::min(BrowHeight(grid, 0), BrowHeight(grid, 1));
  const Vector2 upper = Moved(grid, kRow + 3);
  EXPECT_NEAR(upper.x, -0.400001f * common * up.x, 1e-3f);
  EXPECT_NEAR(upper.y, -0.400001f * common * up.y, 1e-3f);

  // The thickness step comes after the rotation: its shift stays along the up direction.
  std::vector<float> params(10, 0.0f);
  params[4] = 1.0f;
  ASSERT_TRUE(m_gen.Generate(face, params, kW, kH));
  // Has to be a copy, because the next Generate replaces the points behind the grid reference.
  const std::vector<Vector2> rotated = lvtest::Points(grid.m_pDstPoints.get(), grid.m_nPointCount);
  params[6] = 1.0f;
  // The angle value stays in the list, so the difference from the saved points is the thickness
  // step alone. If thickness came first, its shift would be turned along with the brow and leave
  // the up direction.
  ASSERT_TRUE(m_gen.Generate(face, params, kW, kH));
  const float shift = 0.400001f * BrowHeight(grid, 0);
  for (int j = 1; j <= 5; ++j) {
    EXPECT_NEAR(grid.m_pDstPoints[kRow + j].x - rotated[kRow + j].x, shift * up.x, 1e-3f);
    EXPECT_NEAR(grid.m_pDstPoints[kRow + j].y - rotated[kRow + j].y, shift * up.y, 1e-3f);
    EXPECT_NEAR(grid.m_pDstPoints[2 * kRow + j].y - rotated[2 * kRow + j].y, -shift * up.y, 1e-3f);
  }
}

// Point i of the first brow is compared with point i of the second, so the columns of the two
// brows have to be numbered as mirror images. Otherwise the same index would name opposite ends.
TEST_F(EyeBrowTest, EqualValuesOnTheFrontalFaceGiveMirroredBrows) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const struct {
    const char* what;
    int first;
  } kinds[] = {{"height", 0}, {"distance", 2}, {"angle", 4}, {"thickness", 6}, {"shape", 8}};
  ASSERT_EQ(std::size(kinds), 5u);
  for (const auto& kind : kinds) {
    for (float v : {0.7f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << kind.what << " " << v);
      std::vector<float> params(10, 0.0f);
      params[kind.first] = params[kind.first + 1] = v;
      ASSERT_TRUE(m_gen.Generate(face, params, kW, kH));
      const FacialTransGrid& g = *m_gen.GetGrid();
      float largest = 0.0f;
      for (int i = 0; i < kSecondBrow; ++i) {
        for (const Vector2* p : {g.m_pSrcPoints.get(), g.m_pDstPoints.get()}) {
          // The mirror of x about the line m is 2 * m - x: with the line at 100, a point at 80
          // belongs to one at 120. The check covers both source and destination points.
          EXPECT_NEAR(p[i].x, 2.0f * lvtest::kFaceMirrorX - p[kSecondBrow + i].x, 1e-3f) << i;
          EXPECT_NEAR(p[i].y, p[kSecondBrow + i].y, 1e-3f) << i;
        }
        largest = std::max(largest, MoveLength(g, i));
      }
      // A grid that does not move is mirrored as well, so at least one point has to move by more
      // than half a pixel.
      EXPECT_GT(largest, 0.5f);
    }
  }
}

TEST_F(EyeBrowTest, DirectionsWithoutLengthMoveNothingAndStayFinite) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // No up direction (P159 + P233 = 2 P54) and no brow-to-brow direction (P5 = P15).
  Vector2* L = face->m_aDensePoints;
  // The edits are made in the face itself before each Generate, so the generator meets the
  // zero-length directions while it works out its measures.
  L[159] = L[54];
  L[233] = L[54];
  L[5] = L[15];
  // The angle sliders 4 and 5 are left out: a rotation needs only its pivot and angle, so it still
  // moves the brow when both directions have no length.
  for (int k : {0, 1, 2, 3, 6, 7, 8, 9}) {
    SCOPED_TRACE(k);
    const FacialTransGrid& g = Run(face, k, 1.0f);
    // Dividing by a zero length would give NaN, and a single such value spoils the triangles
    // around its point. The list is checked as a whole before the moves are measured.
    ASSERT_TRUE(lvtest::AllFinite(lvtest::Points(g.m_pSrcPoints.get(), g.m_nPointCount)));
    ASSERT_TRUE(lvtest::AllFinite(lvtest::Points(g.m_pDstPoints.get(), g.m_nPointCount)));
    for (int i = 0; i < g.m_nPointCount; ++i) EXPECT_EQ(MoveLength(g, i), 0.0f) << i;
  }
}

// Sets the same switches and face class under which the hairline grid builds a new triangle table,
// and requires these two generators to keep their fixed ones.
TEST_F(EyeBrowTest, BrowAndSkullKeepTheirTablesOnAProfileFace) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  face->m_nFaceSide = 2;
  // The face class comes with a flag of its own in the map, so the test sets both the value and
  // the flag.
  face->m_mapValid[ServiceEngine::kFace2DFaceSide] = true;
  m_gen.m_bEnableRetriangulate = m_gen.m_bEnableProfileRetriangulate = true;
  ASSERT_TRUE(m_gen.Generate(face, std::vector<float>(10, 0.5f), kW, kH));
  const FacialTransGrid& g = *m_gen.GetGrid();
  EXPECT_EQ(std::vector<uint16_t>(g.m_pIndices.get(), g.m_pIndices.get() + g.m_nIndexCount),
            std::vector<uint16_t>(ServiceEngine::kEyeBrowTransGridIndices,
                                  ServiceEngine::kEyeBrowTransGridIndices + 216));
  SkullGridGenerator skull;
  skull.m_bEnableRetriangulate = skull.m_bEnableProfileRetriangulate = true;
  ASSERT_TRUE(skull.Generate(face, {0.5f}, kW, kH));
  const FacialTransGrid& s = *skull.GetGrid();
  EXPECT_EQ(std::vector<uint16_t>(s.m_pIndices.get(), s.m_pIndices.get() + s.m_nIndexCount),
            std::vector<uint16_t>(ServiceEngine::kSkullGridIndices,
                                  ServiceEngine::kSkullGridIndices + 951));
}

// ---- Hairline ----

class HairLineTest : public lvtest::TransGridTest {
 protected:
  HairLineTransGridGenerator m_gen;
};

// Strength 0 is accepted here and lays the grid without moving it, which leaves the source points
// to be checked on their own.
TEST_F(HairLineTest, PointsLieOnTheLinesTowardTheBridge) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* L = face->m_aDensePoints;
  ASSERT_TRUE(m_gen.Generate(face, {0.0f}, kW, kH));
  const FacialTransGrid& g = *m_gen.GetGrid();
  ASSERT_EQ(g.m_nPointCount, 136);
  EXPECT_EQ(HairLineTransGridGenerator::kColumnPoints[0], 116);
  EXPECT_EQ(HairLineTransGridGenerator::kColumnPoints[1], 115);
  EXPECT_EQ(HairLineTransGridGenerator::kColumnPoints[13], 159);
  // The first two columns fall outside the 172 - c rule and are checked one by one above. The rule
  // gives 170 for column 2, 159 for the middle column 13 and 146 for column 26.
  for (int c = 2; c < 27; ++c) EXPECT_EQ(HairLineTransGridGenerator::kColumnPoints[c], 172 - c);
  // Share of the way from the outline point to point 54; a negative share lies outside the
  // outline. For a point 100 pixels from point 54 the rows lie at 100, 64, 28, 124 and 148 pixels,
  // so the row number does not follow the distance.
  const float fractions[5] = {0.0f, 0.36f, 0.72f, -0.24f, -0.48f};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 27; ++c) {
      const Vector2& p = L[HairLineTransGridGenerator::kColumnPoints[c]];
      const Vector2 expected{p.x + (L[54].x - p.x) * fractions[r],
                             p.y + (L[54].y - p.y) * fractions[r]};
      EXPECT_NEAR(g.m_pSrcPoints[r * 27 + c].x, expected.x, 1e-3f) << r << " " << c;
      EXPECT_NEAR(g.m_pSrcPoints[r * 27 + c].y, expected.y, 1e-3f) << r << " " << c;
    }
  }
  // Exact, because this last point is landmark 54 itself and not the result of a calculation.
  EXPECT_EQ(g.m_pSrcPoints[135].x, L[54].x);
  EXPECT_EQ(g.m_pSrcPoints[135].y, L[54].y);
}

TEST_F(HairLineTest, StrengthMovesTowardTheBridgeByEachWeight) {
  for (bool turned : {false, true}) {
    Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
    ASSERT_NE(face, nullptr);
    const Vector2* L = face->m_aDensePoints;
    // The middle column has one direction for all its rows, from landmark 159 to 54. The other
    // columns take theirs from the point itself.
    const Vector2 middle = UnitOf({L[54].x - L[159].x, L[54].y - L[159].y});
    for (float s : {0.8f, -0.8f}) {
      SCOPED_TRACE(testing::Message() << (turned ? "turned " : "frontal ") << s);
      ASSERT_TRUE(m_gen.Generate(face, {s}, kW, kH));
      const FacialTransGrid& g = *m_gen.GetGrid();
      for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 27; ++c) {
          const int i = r * 27 + c;
          const Vector2 p = g.m_pSrcPoints[i];
          const float o = Distance(p, L[54]);
          // The move is a share of the point's own distance to point 54, so it scales with the
          // face. With a weight of 0.1 and strength 0.8, a point 100 pixels away would move 8
          // pixels.
          const float amount = s * o * HairLineTransGridGenerator::kDefaultRowWeights[r];
          const Vector2 dir = c == 13 ? middle : UnitOf({L[54].x - p.x, L[54].y - p.y});
          const Vector2 m = Moved(g, i);
          EXPECT_NEAR(m.x, dir.x * amount, 1e-3f) << r << " " << c;
          EXPECT_NEAR(m.y, dir.y * amount, 1e-3f) << r << " " << c;
          // Row 4 is held to the formula above but not to this check of the sense of the move.
          if (r < 4) {
            // Toward point 54 for a positive strength, away for a negative one.
            EXPECT_EQ(Distance(g.m_pDstPoints[i], L[54]) < o, s > 0.0f) << r << " " << c;
          }
        }
      }
      // Everything else moves toward or away from this point, so it has to stay put itself.
      EXPECT_EQ(MoveLength(g, 135), 0.0f);
    }
  }
}

// The ratios are the distance to the edge over 20 pixels: 10 / 20 = 0.5 and 15 / 20 = 0.75.
// Columns 0, 26 and 13 are the ones that reach the left, right and top edge.
TEST_F(HairLineTest, PointsNearTheFrameEdgeMoveLess) {
  // The face shifted until the probe lies at the given distance from a frame edge; it then
  // moves by that fraction of what it moves inside the frame. Row 4 beyond it leaves the
  // frame and is clamped onto the edge before anything moves.
  const struct {
    const char* what;
    int probe;  // row 3 of a column
    bool alongX;
    float position;
    float ratio;
    int clamped;  // row 4 of that column
  } cases[] = {
      {"10 px from the left edge", 3 * 27, true, 10.0f, 0.5f, 4 * 27},
      {"15 px from the left edge", 3 * 27, true, 15.0f, 0.75f, 4 * 27},
      {"10 px from the right edge", 3 * 27 + 26, true, kW - 10.0f, 0.5f, 4 * 27 + 26},
      {"10 px from the top edge", 3 * 27 + 13, false, 10.0f, 0.5f, 4 * 27 + 13},
  };
  ASSERT_EQ(std::size(cases), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Face2DInfo* face = FrontalFace();
    ASSERT_NE(face, nullptr);
    // The first run, with the face well inside the frame, gives the full move and the place of the
    // probe. Both are kept as values, since the second run overwrites the grid.
    ASSERT_TRUE(m_gen.Generate(face, {1.0f}, kW, kH));
    const Vector2 at = m_gen.GetGrid()->m_pSrcPoints[c.probe];
    const float inner = MoveLength(*m_gen.GetGrid(), c.probe);
    ASSERT_GT(inner, 1.0f);
    const float shift = (c.alongX ? at.x : at.y) - c.position;
    lvtest::FaceLandmarks points = lvtest::SyntheticFrontalFace();
    // Shifts every landmark by the same amount, so the probe keeps its distance to point 54 and
    // its full move. A probe at x = 210 that should stand at 10 takes the whole face 200 pixels to
    // the left.
    for (Vector2& p : points) (c.alongX ? p.x : p.y) -= shift;
    face = UpdateFace(points);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(m_gen.Generate(face, {1.0f}, kW, kH));
    const FacialTransGrid& g = *m_gen.GetGrid();
    EXPECT_NEAR(c.alongX ? g.m_pSrcPoints[c.probe].x : g.m_pSrcPoints[c.probe].y, c.position,
                1e-3f);
    EXPECT_NEAR(MoveLength(g, c.probe), c.ratio * inner, 2e-3f);
    const Vector2 edge = g.m_pSrcPoints[c.clamped];
    // A position below 20 marks the left and top cases, whose edge is 0; the remaining case is the
    // right edge at kW.
    EXPECT_EQ(c.alongX ? edge.x : edge.y, c.position < 20.0f ? 0.0f : static_cast<float>(kW));
    // The bounds are inclusive, because a clamped point lies exactly on the edge.
    for (int i = 0; i < g.m_nPointCount; ++i) {
      EXPECT_GE(g.m_pSrcPoints[i].x, 0.0f);
      EXPECT_LE(g.m_pSrcPoints[i].x, static_cast<float>(kW));
      EXPECT_GE(g.m_pSrcPoints[i].y, 0.0f);
      EXPECT_LE(g.m_pSrcPoints[i].y, static_cast<float>(kH));
    }
  }
}

TEST_F(HairLineTest, WeightsListsAndZeroWeightsHoldTheirPoints) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // A list of the wrong length is not refused: the call returns true and that list falls back to
  // its defaults. Five row weights and 27 column weights are needed.
  EXPECT_TRUE(m_gen.SetExtraParams({0.2f, 0.1f}, std::vector<float>(26, 0.5f)));
  EXPECT_EQ(m_gen.GetRowWeights(),
            std::vector<float>(HairLineTransGridGenerator::kDefaultRowWeights,
                               HairLineTransGridGenerator::kDefaultRowWeights + 5));
  EXPECT_EQ(m_gen.GetColumnWeights(), std::vector<float>(27, 1.0f));
  std::vector<float> columns(27, 1.0f);
  columns[5] = 0.0f;
  columns[20] = 2.0f;
  EXPECT_TRUE(m_gen.SetExtraParams({0.2f, 0.0f, 0.1f, 0.05f, 0.0f}, columns));
  EXPECT_EQ(m_gen.GetColumnWeights(), columns);
  ASSERT_TRUE(m_gen.Generate(face, {1.0f}, kW, kH));
  const FacialTransGrid& g = *m_gen.GetGrid();
  const Vector2* L = face->m_aDensePoints;
  for (int c = 0; c < 27; ++c) {
    // A weight of 0 has to hold its points exactly, even at full strength.
    EXPECT_EQ(MoveLength(g, 1 * 27 + c), 0.0f) << c;  // row weight 0
    EXPECT_EQ(MoveLength(g, 4 * 27 + c), 0.0f) << c;
  }
  for (int r = 0; r < 5; ++r) EXPECT_EQ(MoveLength(g, r * 27 + 5), 0.0f) << r;
  const Vector2 p = g.m_pSrcPoints[20];
  // Point 20 is row 0, column 20. The weights multiply, so at strength 1 and a distance of 100 it
  // moves 2 * 0.2 * 100 = 40 pixels.
  EXPECT_NEAR(MoveLength(g, 20), 2.0f * 0.2f * Distance(p, L[54]), 1e-3f);
  // The single-list form sets the rows and puts every column back to 1.
  EXPECT_TRUE(m_gen.SetExtraParams(std::vector<float>{0.3f, 0.2f, 0.1f, 0.05f, 0.01f}));
  EXPECT_EQ(m_gen.GetRowWeights(), (std::vector<float>{0.3f, 0.2f, 0.1f, 0.05f, 0.01f}));
  EXPECT_EQ(m_gen.GetColumnWeights(), std::vector<float>(27, 1.0f));
}

// The new table needs both switches and face class 2 or 3. Each of the last three cases takes away
// one of these conditions and has to keep the fixed table.
TEST_F(HairLineTest, ProfileTableSwitchesOnlyForProfileClassesWithBothSwitches) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const struct {
    bool retriangulate, profile;
    int side;
    bool delaunay;
  } cases[] = {{true, true, 2, true},
               {true, true, 3, true},
               {true, true, 1, false},
               {false, true, 2, false},
               {true, false, 3, false}};
  ASSERT_EQ(std::size(cases), 5u);
  const std::vector<uint16_t> table(ServiceEngine::kHairLineTransGridIndices,
                                    ServiceEngine::kHairLineTransGridIndices + 705);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.retriangulate << c.profile << c.side);
    // A new generator for each case, so that a table saved or replaced in one case cannot carry
    // over into the next.
    HairLineTransGridGenerator gen;
    gen.m_bEnableRetriangulate = c.retriangulate;
    gen.m_bEnableProfileRetriangulate = c.profile;
    face->m_nFaceSide = c.side;
    face->m_mapValid[ServiceEngine::kFace2DFaceSide] = true;
    ASSERT_TRUE(gen.Generate(face, {0.5f}, kW, kH));
    const FacialTransGrid& g = *gen.GetGrid();
    EXPECT_EQ(gen.IsRetriangulated(), c.delaunay);
    const std::vector<uint16_t> now(g.m_pIndices.get(), g.m_pIndices.get() + g.m_nIndexCount);
    // Works in both directions: a new triangulation has to differ from the fixed table, and
    // without one the table has to be unchanged.
    EXPECT_EQ(now == table, !c.delaunay);
    if (!c.delaunay) continue;
    // A triangulation made at run time has no committed table to compare with, so it is checked by
    // how it covers the grid.
    lvtest::ExpectTableCoversGrid(g);
    // The next frontal frame restores the saved table with its count.
    face->m_nFaceSide = 1;
    ASSERT_TRUE(gen.Generate(face, {0.5f}, kW, kH));
    EXPECT_FALSE(gen.IsRetriangulated());
    // The new triangulation may have had another number of indices, so the count has to be
    // restored as well. The test stops here otherwise, as the next line reads 705 entries.
    ASSERT_EQ(g.m_nIndexCount, 705);
    EXPECT_EQ(std::vector<uint16_t>(g.m_pIndices.get(), g.m_pIndices.get() + 705), table);
  }
}

TEST_F(HairLineTest, PointsOnTheBridgeDoNotMove) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  // The top of the forehead on point 54: the middle column has no direction and no length.
  face->m_aDensePoints[159] = face->m_aDensePoints[54];
  ASSERT_TRUE(m_gen.Generate(face, {1.0f}, kW, kH));
  const FacialTransGrid& g = *m_gen.GetGrid();
  EXPECT_TRUE(lvtest::AllFinite(lvtest::Points(g.m_pDstPoints.get(), g.m_nPointCount)));
  for (int r = 0; r < 5; ++r) EXPECT_EQ(MoveLength(g, r * 27 + 13), 0.0f) << r;
  // The neighbouring column still moves, so the zero moves above come from the missing length and
  // not from a call that did nothing.
  EXPECT_GT(MoveLength(g, 12), 1.0f);
}

// ---- Skull ----

class SkullTest : public lvtest::TransGridTest {
 protected:
  SkullGridGenerator m_gen;
};

// With t as the distance from the nearer ring end over 15, the profile is t up to one half and
// then rises at half the slope. Index 5 gives 0.333, index 10 gives 0.5 + 0.5 * 0.167 = 0.583 and
// index 15 gives 0.75.
TEST_F(SkullTest, RingProfileRisesToThreeQuartersAtTheMiddle) {
  const struct {
    int i;
    float profile;
  } cases[] = {{0, 0.0f},
               {30, 0.0f},
               {1, 1.0f / 15.0f},
               {29, 1.0f / 15.0f},
               {5, 1.0f / 3.0f},
               {15, 0.75f},
               {14, 0.5f + 0.5f * (14.0f / 15.0f - 0.5f)},
               {10, 0.5f + 0.5f * (10.0f / 15.0f - 0.5f)}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases)
    EXPECT_NEAR(SkullGridGenerator::RingProfile(c.i), c.profile, 1e-6f) << c.i;
  // 8 is the first index past the bend: 8 / 15 is 0.533, and the halved slope makes it 0.517.
  EXPECT_NEAR(SkullGridGenerator::RingProfile(8), 0.5f + 0.5f * (8.0f / 15.0f - 0.5f), 1e-6f);
}

// The grid is 29 fixed points, five rings of 31 points and one last fixed point, 29 + 155 + 1 =
// 185. Ring k, point i has the index 29 + 31 * k + i.
TEST_F(SkullTest, RingsMoveAlongTheirRaysByStrengthWeightsAndProfile) {
  for (bool turned : {false, true}) {
    Face2DInfo* face = turned ? TurnedFace() : FrontalFace();
    ASSERT_NE(face, nullptr);
    const Vector2 centre = face->m_aDensePoints[233];
    std::vector<float> points(31, 1.0f);
    points[7] = 0.5f;
    // The expected moves below read kDefaultRingWeights, so they hold only while this ring list
    // equals the defaults. The point list is the one that differs, at point 7.
    ASSERT_TRUE(m_gen.SetExtraParams({1.0f, 0.875f, 0.75f, 0.625f, 0.5f}, points));
    for (float v : {1.0f, -0.5f}) {
      SCOPED_TRACE(testing::Message() << (turned ? "turned " : "frontal ") << v);
      ASSERT_TRUE(m_gen.Generate(face, {v}, kW, kH));
      const FacialTransGrid& g = *m_gen.GetGrid();
      for (int i = 0; i < 29; ++i) EXPECT_EQ(MoveLength(g, i), 0.0f) << i;
      EXPECT_EQ(MoveLength(g, 184), 0.0f);
      for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 31; ++i) {
          const int index = 29 + 31 * k + i;
          const Vector2 q = g.m_pSrcPoints[index];
          // At strength 1 the middle of the first ring gets 0.2 * 1 * 1 * 0.75 = 0.15, so a point
          // 100 pixels from the centre moves outward by 15. A negative strength pulls it inward.
          const float f = 0.2f * v * points[i] * SkullGridGenerator::kDefaultRingWeights[k] *
                          SkullGridGenerator::RingProfile(i);
          const Vector2 m = Moved(g, index);
          EXPECT_NEAR(m.x, (q.x - centre.x) * f, 1e-3f) << k << " " << i;
          EXPECT_NEAR(m.y, (q.y - centre.y) * f, 1e-3f) << k << " " << i;
        }
        // The ring ends stay.
        EXPECT_EQ(MoveLength(g, 29 + 31 * k), 0.0f);
        EXPECT_EQ(MoveLength(g, 29 + 31 * k + 30), 0.0f);
      }
      // The middle of the first ring, at profile 0.75, strength 0.2 v.
      const Vector2 top = g.m_pSrcPoints[29 + 15];
      EXPECT_NEAR(MoveLength(g, 29 + 15), std::fabs(0.2f * v * 0.75f) * Distance(top, centre),
                  1e-3f);
    }
  }
}

// The rings are laid the same way at any accepted strength. 0.3 is used because the skull refuses
// 0, so the source points cannot be read from a call without a move.
TEST_F(SkullTest, RingsRepeatTheOutlineScaledFromTheForeheadCentre) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(m_gen.Generate(face, {0.3f}, kW, kH));
  const FacialTransGrid& g = *m_gen.GetGrid();
  const Vector2* L = face->m_aDensePoints;
  const Vector2 c = L[233];
  EXPECT_EQ(SkullGridGenerator::kRingFactors[0], 1.2f);
  for (int k = 0; k < 5; ++k) {
    for (int i = 0; i < 31; ++i) {
      const Vector2 p = L[SkullGridGenerator::kRingRow[i]];
      // A factor above 1 places the ring outside the outline: at 1.2, a point 100 pixels from the
      // centre gives a ring point at 120.
      const float f = SkullGridGenerator::kRingFactors[k];
      EXPECT_NEAR(g.m_pSrcPoints[29 + 31 * k + i].x, c.x + (p.x - c.x) * f, 1e-3f);
      EXPECT_NEAR(g.m_pSrcPoints[29 + 31 * k + i].y, c.y + (p.y - c.y) * f, 1e-3f);
    }
  }
  EXPECT_EQ(SkullGridGenerator::kRingRow[15], 159);
  // The first three points lie 0.15 of the way from their forehead points to point 54.
  const int pulled[3] = {242, 233, 240};
  for (int k = 0; k < 3; ++k) {
    const Vector2 p = L[pulled[k]];
    EXPECT_NEAR(g.m_pSrcPoints[k].x, p.x + 0.15f * (L[54].x - p.x), 1e-3f);
    EXPECT_NEAR(g.m_pSrcPoints[k].y, p.y + 0.15f * (L[54].y - p.y), 1e-3f);
  }
  EXPECT_EQ(g.m_pSrcPoints[184].y, L[159].y);
}

TEST_F(SkullTest, WeightListsOfAnotherLengthGiveTheDefaults) {
  const std::vector<float> rings(SkullGridGenerator::kDefaultRingWeights,
                                 SkullGridGenerator::kDefaultRingWeights + 5);
  EXPECT_EQ(m_gen.GetRingWeights(), rings);
  EXPECT_EQ(m_gen.GetPointWeights(), std::vector<float>(31, 1.0f));
  EXPECT_TRUE(m_gen.SetExtraParams({0.9f, 0.8f, 0.7f, 0.6f, 0.5f}, std::vector<float>(31, 0.25f)));
  EXPECT_EQ(m_gen.GetRingWeights(), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f, 0.5f}));
  EXPECT_EQ(m_gen.GetPointWeights(), std::vector<float>(31, 0.25f));
  // One entry short in each list. The call still returns true, and the weights set just before are
  // replaced by the defaults instead of staying in place.
  EXPECT_TRUE(m_gen.SetExtraParams({1.0f, 1.0f, 1.0f, 1.0f}, std::vector<float>(30, 0.5f)));
  EXPECT_EQ(m_gen.GetRingWeights(), rings);
  EXPECT_EQ(m_gen.GetPointWeights(), std::vector<float>(31, 1.0f));
  // The form with one list sets the rings and puts the point weights back to 1.
  EXPECT_TRUE(m_gen.SetExtraParams(std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f, 0.5f}));
  EXPECT_EQ(m_gen.GetRingWeights(), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f, 0.5f}));
  EXPECT_EQ(m_gen.GetPointWeights(), std::vector<float>(31, 1.0f));
}

// A forehead entry that is missing and one that is false have to end the same way: an error in the
// log, a refusal and an unchanged grid.
TEST_F(SkullTest, ForeheadNotAssignedIsLoggedAndRefused) {
  for (bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "kind missing" : "kind false");
    Face2DInfo* face = FrontalFace();
    ASSERT_NE(face, nullptr);
    // Makes a valid grid first, so that the comparison after the refusal has real content to
    // protect.
    ASSERT_TRUE(m_gen.Generate(face, {0.5f}, kW, kH));
    const GridSnapshot before(*m_gen.GetGrid());
    if (erase) {
      face->m_mapValid.erase(ServiceEngine::kFace2DForehead);
    } else {
      face->m_mapValid[ServiceEngine::kFace2DForehead] = false;
    }
    // An id set by hand, so that the search below also proves that the message names the face it
    // was called with.
    face->m_nFaceId = 7;
    lvtest::LogCapture log;
    EXPECT_FALSE(m_gen.Generate(face, {1.0f}, kW, kH));
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      // Other entries may be logged during the call, so those with another text are skipped and
      // not counted as failures.
      if (e.text.find("FaceID 7: ForeHead points are not assigned") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(e.tag, "ServiceEngine");
      EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(before.Same(*m_gen.GetGrid()));
    // The missing kind was created as not assigned.
    ASSERT_EQ(face->m_mapValid.count(ServiceEngine::kFace2DForehead), 1u);
    EXPECT_FALSE(face->m_mapValid[ServiceEngine::kFace2DForehead]);
  }
}

}  // namespace
