// The philtrum, middle-court, lower-court and chin grids on the synthetic face: their
// extra parameters, layouts and moves, the profile switch's triangle table, and the fixed
// triangle tables on the template face. Their warp quality is in TransGridWarpQualityTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/reshape/grid/AtriumGridTransform.h"
#include "effect/reshape/grid/ChinGridTranform.h"
#include "effect/reshape/grid/LowerCourtGridTransform.h"
#include "effect/reshape/grid/PhiltrumTransGridGenerator.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"
#include "service/face/ModelFace2D.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::AtriumGridTransform;
using ServiceEngine::ChinGridTranform;
using ServiceEngine::Face2DInfo;
using ServiceEngine::FacialTransGrid;
using ServiceEngine::FacialTransGridGenerator;
using ServiceEngine::LowerCourtGridTransform;
using ServiceEngine::PhiltrumTransGridGenerator;

// Runs four grid generators through one shared table of rows, so a rule that holds for all of them
// is written once and looped. The row-driven tests build a fresh generator per row, call Generate
// on the frontal face, and compare source points, destination points and triangle indices with
// copies taken earlier or with the static table. Four further tests each recompute one generator's
// moves by hand from the dense landmarks. The last test needs no generator object: it lays the
// source points on the template face and checks the static tables against them.
constexpr int kW = lvtest::kGridFrameWidth;
constexpr int kH = lvtest::kGridFrameHeight;

// The default spread and ring weights of the three generators that take two.
constexpr float kSpread = 0.3f;
// The parameter test repeats these defaults as literals, so a changed default has to be changed in
// both places. In the philtrum grid a ring's offset is spread times weight, so the defaults push
// the two rings out by 0.3 and 0.6 of each point's offset from its centre.
constexpr float kRings[2] = {1.0f, 2.0f};

// One generator's expected facts, plus the callables that reach its concrete class. The loops see
// only the base class, so whatever exists on the concrete class alone has to come through a
// callable here.
struct CourtRow {
  const char* name;
  int32_t partType;
  int32_t pointCount;
  // Also the length used to read the table below, so it must never exceed that array's real size.
  int32_t indexCount;
  const uint16_t* table;
  // The flag's value straight after construction, before any Generate call. Only the middle court
  // starts with it set.
  bool retriangulatedAtStart;
  size_t minSecond;  // weights the second extra list needs
  // Returns a new generator each time, so no parameters, flags or points carry over from one row
  // or case to the next.
  std::function<std::unique_ptr<FacialTransGridGenerator>()> make;
  // The source points laid on dense points with the default extra parameters.
  std::function<void(const Vector2*, Vector2*)> lay;
  std::function<bool(const FacialTransGridGenerator&)> retriangulated;
};

// The cast is unchecked, so T must be the class that the same row's make callable creates. Pairing
// them wrongly in the table would be undefined behaviour, not a test failure.
template <class T>
bool RetriangulatedOf(const FacialTransGridGenerator& gen) {
  return static_cast<const T&>(gen).IsRetriangulated();
}

const std::vector<CourtRow>& Rows() {
  // Built once on first use and then shared by both test suites. Returning a reference to this
  // static keeps the row references held in the loops valid.
  static const std::vector<CourtRow> rows = {
      {"philtrum", 2006, 94, 456, ServiceEngine::kPhiltrumTransGridIndices, false, 2,
       [] { return std::make_unique<PhiltrumTransGridGenerator>(); },
       [](const Vector2* d, Vector2* out) {
         PhiltrumTransGridGenerator::LaySourcePoints(d, kSpread, kRings, out);
       },
       &RetriangulatedOf<PhiltrumTransGridGenerator>},
      {"middle court", 2007, 92, 459, ServiceEngine::kAtriumGridIndices, true, 1,
       [] { return std::make_unique<AtriumGridTransform>(); },
       [](const Vector2* d, Vector2* out) { AtriumGridTransform::LaySourcePoints(d, out); },
       &RetriangulatedOf<AtriumGridTransform>},
      {"lower court", 2008, 90, 423, ServiceEngine::kLowerCourtGridIndices, false, 2,
       [] { return std::make_unique<LowerCourtGridTransform>(); },
       [](const Vector2* d, Vector2* out) {
         LowerCourtGridTransform::LaySourcePoints(d, kSpread, kRings, out);
       },
       &RetriangulatedOf<LowerCourtGridTransform>},
      {"chin", 2009, 105, 510, ServiceEngine::kChinGridIndices, false, 2,
       [] { return std::make_unique<ChinGridTranform>(); },
       [](const Vector2* d, Vector2* out) {
         ChinGridTranform::LaySourcePoints(d, kSpread, kRings, out);
       },
       &RetriangulatedOf<ChinGridTranform>},
  };
  return rows;
}

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Returns a copy, so the values survive later Generate calls that rewrite the grid's own arrays.
std::vector<Vector2> Src(const FacialTransGridGenerator& gen) {
  return lvtest::Points(gen.GetGrid()->m_pSrcPoints.get(), gen.GetGrid()->m_nPointCount);
}
std::vector<Vector2> Dst(const FacialTransGridGenerator& gen) {
  return lvtest::Points(gen.GetGrid()->m_pDstPoints.get(), gen.GetGrid()->m_nPointCount);
}
// The length comes from the grid and not from the row, because the count can change after a
// retriangulation. Comparing two such vectors therefore checks count and content together.
std::vector<uint16_t> Indices(const FacialTransGrid& grid) {
  return std::vector<uint16_t>(grid.m_pIndices.get(), grid.m_pIndices.get() + grid.m_nIndexCount);
}

class CourtTransGridGeneratorTest : public lvtest::TransGridTest {};

// Checks the state right after construction, with no Generate call, and then that the factory maps
// each part type to a generator with the same sizes.
TEST_F(CourtTransGridGeneratorTest, GridsHaveTheirSizesTablesAndFactoryClasses) {
  ASSERT_EQ(Rows().size(), 4u);
  for (const CourtRow& row : Rows()) {
    // Names the row in failure messages, since all rows share the same source lines. A failing
    // ASSERT ends the whole test, including the rows still to come, while a failing EXPECT lets
    // the loop go on.
    SCOPED_TRACE(row.name);
    auto gen = row.make();
    EXPECT_EQ(gen->GetPartType(), row.partType);
    const FacialTransGrid& grid = *gen->GetGrid();
    EXPECT_EQ(grid.m_nPointCount, row.pointCount);
    ASSERT_EQ(grid.m_nIndexCount, row.indexCount);
    EXPECT_EQ(Indices(grid), std::vector<uint16_t>(row.table, row.table + row.indexCount));
    lvtest::ExpectTableCoversGrid(grid);
    EXPECT_EQ(gen->GetPointCount(), row.pointCount);
    // Compares addresses, not values: the accessor must hand out the grid's own array and not a
    // copy.
    EXPECT_EQ(gen->GetSourcePoints(), grid.m_pSrcPoints.get());
    EXPECT_EQ(gen->GetExtraValue(), 0);
    EXPECT_EQ(row.retriangulated(*gen), row.retriangulatedAtStart);

    auto made = ServiceEngine::CreateFacialTransGridGenerator(row.partType);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetPartType(), row.partType);
    EXPECT_EQ(made->GetGrid()->m_nPointCount, row.pointCount);
    EXPECT_EQ(made->GetGrid()->m_nIndexCount, row.indexCount);
  }
  EXPECT_EQ(ChinGridTranform().GetPartType(), 2009);
}

// A list must hold enough values and the values used must not be NaN, while surplus values are
// ignored. For example {0.4} with {0.5, NaN} is refused by the generators that take two weights
// but accepted by the middle court, which uses the first weight alone.
TEST_F(CourtTransGridGeneratorTest, ExtraParametersAreRefusedWhenShortAndKeptOtherwise) {
  const float nan = std::nanf("");
  struct Case {
    std::vector<float> first, second;
    bool threeWeighted, middle;  // accepted by the two-weight generators, by the middle court
  };
  const Case cases[] = {
      {{}, {1.0f, 2.0f}, false, false},
      {{0.4f}, {}, false, false},
      {{0.4f}, {0.5f}, false, true},
      {{nan}, {0.5f, 1.5f}, false, false},
      {{0.4f}, {nan, 1.5f}, false, false},
      {{0.4f}, {0.5f, nan}, false, true},
      {{0.4f, 9.0f}, {0.5f, 1.5f, 9.0f}, true, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const CourtRow& row : Rows()) {
    for (size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(testing::Message() << row.name << " case " << c);
      auto gen = row.make();
      // The number of weights a row needs selects which expected column applies.
      const bool accepted = row.minSecond == 1 ? cases[c].middle : cases[c].threeWeighted;
      EXPECT_EQ(gen->SetExtraParams(cases[c].first, cases[c].second), accepted);
      // Starting from zero and an empty list means that a generator matching none of the casts
      // below fails the size check instead of passing by accident.
      float spread = 0.0f;
      std::vector<float> weights;
      if (auto* p = dynamic_cast<PhiltrumTransGridGenerator*>(gen.get())) {
        spread = p->GetSpread();
        weights.assign(p->GetRingWeights(), p->GetRingWeights() + 2);
      } else if (auto* m = dynamic_cast<AtriumGridTransform*>(gen.get())) {
        spread = m->GetSpread();
        weights = {m->GetWeight()};
      } else if (auto* l = dynamic_cast<LowerCourtGridTransform*>(gen.get())) {
        spread = l->GetSpread();
        weights.assign(l->GetRingWeights(), l->GetRingWeights() + 2);
      } else if (auto* h = dynamic_cast<ChinGridTranform*>(gen.get())) {
        spread = h->GetSpread();
        weights.assign(h->GetRingWeights(), h->GetRingWeights() + 2);
      }
      ASSERT_EQ(weights.size(), row.minSecond);
      if (accepted) {
        EXPECT_EQ(spread, 0.4f);
        // Loops over the weights the generator holds, so the surplus 9.0 in the last case is never
        // compared.
        for (size_t k = 0; k < weights.size(); ++k) EXPECT_EQ(weights[k], cases[c].second[k]);
      } else {
        // The defaults stay.
        EXPECT_EQ(spread, 0.3f);
        if (row.minSecond == 1) {
          EXPECT_EQ(weights, std::vector<float>{1.0f});
        } else {
          EXPECT_EQ(weights, (std::vector<float>{1.0f, 2.0f}));
        }
      }
    }
  }
}

// A refused call must leave points and indices as the last successful call left them. The first
// Generate uses a strength of 0.7 so that there is a real result to preserve.
TEST_F(CourtTransGridGeneratorTest, MissingInputsLeaveTheGridAndZeroStrengthMovesNothing) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  Face2DInfo bare;
  for (const CourtRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    auto gen = row.make();
    ASSERT_TRUE(gen->Generate(face, {0.7f}, kW, kH));
    const std::vector<Vector2> src = Src(*gen), dst = Dst(*gen);
    const std::vector<uint16_t> indices = Indices(*gen->GetGrid());
    // Four refusals in turn: no strength value, no face, a NaN strength, and a face that has not
    // been filled in.
    EXPECT_FALSE(gen->Generate(face, {}, kW, kH));
    EXPECT_FALSE(gen->Generate(nullptr, {0.5f}, kW, kH));
    EXPECT_FALSE(gen->Generate(face, {std::nanf("")}, kW, kH));
    EXPECT_FALSE(gen->Generate(&bare, {0.5f}, kW, kH));
    // One byte count serves both arrays, since source and destination hold the same number of
    // points. The bytewise comparison is stricter than comparing floats: even 0.0 against -0.0
    // would count as a change.
    const size_t bytes = sizeof(Vector2) * src.size();
    EXPECT_EQ(0, std::memcmp(src.data(), gen->GetGrid()->m_pSrcPoints.get(), bytes));
    EXPECT_EQ(0, std::memcmp(dst.data(), gen->GetGrid()->m_pDstPoints.get(), bytes));
    EXPECT_EQ(Indices(*gen->GetGrid()), indices);

    ASSERT_TRUE(gen->Generate(face, {0.0f}, kW, kH));
    EXPECT_EQ(0, std::memcmp(gen->GetGrid()->m_pSrcPoints.get(),
                             gen->GetGrid()->m_pDstPoints.get(), bytes));
    // Further values are not read.
    ASSERT_TRUE(gen->Generate(face, {0.0f, 1.0f, -1.0f}, kW, kH));
    EXPECT_EQ(0, std::memcmp(gen->GetGrid()->m_pSrcPoints.get(),
                             gen->GetGrid()->m_pDstPoints.get(), bytes));
  }
}

// Rebuilds all 94 points in storage order: 9 on a straight line, 11 on the lip curve, 19 spread
// points, two rings of 21, and 13 on the nose curve. The first three groups make up the 39 points
// that move.
TEST_F(CourtTransGridGeneratorTest, PhiltrumIsLaidFromTheLandmarksAndLiftsItsInnerRows) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* d = face->m_aDensePoints;
  PhiltrumTransGridGenerator gen;
  // Values other than the defaults show that the layout really uses the parameters. The factors
  // checked below become 0.4 * 0.5 = 0.2 for the 19 spread points, and 0.5 * 0.6 = 0.3 and 0.5 *
  // 1.4 = 0.7 for the rings.
  ASSERT_TRUE(gen.SetExtraParams({0.5f}, {0.6f, 1.4f}));
  ASSERT_TRUE(gen.Generate(face, {0.8f}, kW, kH));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* t = gen.GetGrid()->m_pDstPoints.get();
  constexpr float kTol = 1e-3f;
  for (int k = 0; k < 9; ++k) {
    // Runs from 0.1 to 0.9, leaving out both ends of the line. Landmarks 125 and 137 enter the
    // grid as the ends of the lip curve instead.
    const float f = 0.1f * (k + 1);
    EXPECT_NEAR(s[k].x, d[125].x + f * (d[137].x - d[125].x), kTol) << k;
    EXPECT_NEAR(s[k].y, d[125].y + f * (d[137].y - d[125].y), kTol) << k;
  }
  // The curves pass their control points every second sample.
  ASSERT_EQ(ServiceEngine::CatmullRomSampleCount(6, 2), 11);
  // A curve with n control points and two steps per segment has 2 * (n - 1) + 1 samples, so 6 give
  // 11 and 7 give 13. Control point i is then sample 2 * i, which is the stride used in the two
  // curve checks.
  ASSERT_EQ(ServiceEngine::CatmullRomSampleCount(7, 2), 13);
  const int lipCurve[6] = {125, 190, 78, 80, 210, 137};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(Distance(s[9 + 2 * i], d[lipCurve[i]]), 0.0f, kTol) << i;
  }
  const Vector2 c{0.5f * (d[131].x + d[58].x), 0.5f * (d[131].y + d[58].y)};
  for (int m = 122; m <= 140; ++m) {
    const Vector2& p = s[20 + m - 122];
    EXPECT_NEAR(p.x, d[m].x + 0.4f * 0.5f * (d[m].x - c.x), kTol) << m;
    EXPECT_NEAR(p.y, d[m].y + 0.4f * 0.5f * (d[m].y - c.y), kTol) << m;
  }
  const float rings[2] = {0.6f, 1.4f};
  for (int row = 0; row < 2; ++row) {
    for (int m = 121; m <= 141; ++m) {
      // The first ring fills points 39 to 59 and the second 60 to 80, both in jaw order from 121
      // to 141.
      const Vector2& p = s[39 + 21 * row + m - 121];
      EXPECT_NEAR(p.x, d[m].x + 0.5f * rings[row] * (d[m].x - d[79].x), kTol) << m;
      EXPECT_NEAR(p.y, d[m].y + 0.5f * rings[row] * (d[m].y - d[79].y), kTol) << m;
    }
  }
  // The -1 marks the middle control point, which is no landmark but the computed point about a
  // fifth of the way from 59 to 111.
  const int noseCurve[7] = {121, 187, 188, -1, 208, 207, 141};
  const Vector2 lifted{d[59].x + 0.200001f * (d[111].x - d[59].x),
                       d[59].y + 0.200001f * (d[111].y - d[59].y)};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(Distance(s[81 + 2 * i], noseCurve[i] < 0 ? lifted : d[noseCurve[i]]), 0.0f, kTol)
        << i;
  }
  // The first 39 points move toward the nose base, the rest stay.
  const Vector2 lift{0.3f * 0.8f * (d[59].x - d[79].x), 0.3f * 0.8f * (d[59].y - d[79].y)};
  // Makes sure the move is far larger than the tolerance. With a tiny lift the loop below could
  // not tell moved points from resting ones. Negative y is up.
  ASSERT_LT(lift.y, -5.0f);
  for (int i = 0; i < 94; ++i) {
    const Vector2 expected = i < 39 ? Vector2{s[i].x + lift.x, s[i].y + lift.y} : s[i];
    EXPECT_NEAR(t[i].x, expected.x, kTol) << i;
    EXPECT_NEAR(t[i].y, expected.y, kTol) << i;
  }
}

TEST_F(CourtTransGridGeneratorTest, MiddleCourtShiftsExactlyItsRangeUpTheFace) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* d = face->m_aDensePoints;
  AtriumGridTransform gen;
  ASSERT_TRUE(gen.Generate(face, {-0.75f}, kW, kH));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* t = gen.GetGrid()->m_pDstPoints.get();
  for (int m = 118; m <= 141; ++m) EXPECT_EQ(Distance(s[m - 118], d[m]), 0.0f) << m;
  // The sum of the two unit axes, normalised, times 0.06 of the nose length.
  auto unit = [](const Vector2& a, const Vector2& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, n = std::hypot(dx, dy);
    return std::pair<double, double>(dx / n, dy / n);
  };
  const auto a = unit(d[131], d[54]);
  const auto b = unit(d[59], d[233]);
  const double n = std::hypot(a.first + b.first, a.second + b.second);
  const double amount = 0.06 * Distance(d[54], d[58]) * -0.75;
  const Vector2 move{static_cast<float>((a.first + b.first) / n * amount),
                     static_cast<float>((a.second + b.second) / n * amount)};
  ASSERT_GT(move.y, 5.0f);  // negative strength: down the face
  for (int i = 0; i < 92; ++i) {
    const bool moved = i >= 25 && i < 67;
    EXPECT_NEAR(t[i].x, s[i].x + (moved ? move.x : 0.0f), 1e-3f) << i;
    EXPECT_NEAR(t[i].y, s[i].y + (moved ? move.y : 0.0f), 1e-3f) << i;
  }
  // A face whose axes have no length gives no move, and no NaN.
  Vector2 flat[Face2DInfo::kDensePointCount];
  // Works on a copy, so the face's own landmarks stay as they are.
  std::memcpy(flat, d, sizeof(flat));
  // Gives both axes identical end points. Their sum is then zero, and normalising it without a
  // guard would divide zero by zero. The exact comparisons below also catch NaN, which equals
  // nothing.
  flat[131] = flat[54];
  flat[233] = flat[59];
  const Vector2 none = AtriumGridTransform::Displacement(flat, 1.0f);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
}

// Each moving point covers a fraction of its own way to landmark 54, so points farther away move
// farther. The fraction differs between x and y.
TEST_F(CourtTransGridGeneratorTest, LowerCourtDrawsItsTwoRangesTowardTheGlabella) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* d = face->m_aDensePoints;
  LowerCourtGridTransform gen;
  const double strength = 0.9;
  ASSERT_TRUE(gen.Generate(face, {static_cast<float>(strength)}, kW, kH));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* t = gen.GetGrid()->m_pDstPoints.get();
  for (int m = 121; m <= 141; ++m) EXPECT_EQ(Distance(s[m - 121], d[m]), 0.0f) << m;
  // Weights for grid points 1 to 19, which are jaw points 122 to 140. They are symmetric about the
  // chin's tip at grid point 10, and the jaw's end points 0 and 20 have no entry because they stay
  // put.
  const double jaw[19] = {0.2, 0.45, 0.7, 0.8, 0.8, 0.85, 0.9, 0.95, 1.0, 1.0,
                          1.0, 0.95, 0.9, 0.85, 0.8, 0.8, 0.7, 0.45, 0.2};
  for (int i = 0; i < 90; ++i) {
    double wx = 0.0, wy = 0.0;
    // At the tip the weight is 1.0, so a strength of 0.9 gives fractions of 0.009 in x and 0.054
    // in y. The second range, points 36 to 54, has no ramp and uses 0.027 and 0.036 throughout.
    if (i >= 1 && i < 20) {
      wx = jaw[i - 1] * strength * 0.01;
      wy = jaw[i - 1] * strength * 0.06;
    } else if (i >= 36 && i < 55) {
      wx = strength * 0.03;
      wy = strength * 0.04;
    }
    EXPECT_NEAR(t[i].x, s[i].x + wx * (d[54].x - s[i].x), 1e-3) << i;
    EXPECT_NEAR(t[i].y, s[i].y + wy * (d[54].y - s[i].y), 1e-3) << i;
  }
  // The chin's tip rises by 6 % of its way to the glabella, times the strength.
  EXPECT_NEAR(s[10].y - t[10].y, 0.9 * 0.06 * (s[10].y - d[54].y), 1e-3);
  EXPECT_GT(s[10].y - t[10].y, 10.0f);
}

// Runs at full strength, so each move is just the point's weight times a fixed fraction of its way
// to landmark 79.
TEST_F(CourtTransGridGeneratorTest, ChinFollowsItsWeightsTowardTheUpperLip) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  const Vector2* d = face->m_aDensePoints;
  ChinGridTranform gen;
  ASSERT_TRUE(gen.Generate(face, {1.0f}, kW, kH));
  const Vector2* s = gen.GetGrid()->m_pSrcPoints.get();
  const Vector2* t = gen.GetGrid()->m_pDstPoints.get();
  // Jaw point m sits at grid index 9 + (m - 121), so the chin's tip, 131, is at index 19. The
  // weight checks at the end rely on this offset.
  const int chinRow[24] = {189, 218, 219, 220, 221, 222, 223, 224, 209, 121, 122, 123,
                           124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135};
  for (int k = 0; k < 24; ++k) EXPECT_EQ(Distance(s[k], d[chinRow[k]]), 0.0f) << k;
  int moved = 0;
  for (int i = 0; i < 105; ++i) {
    // The weight table is read only below the ring end; points past it count as weight zero and
    // must not move.
    const float w = i < ChinGridTranform::kRingEnd ? ChinGridTranform::kWeights[i] : 0.0f;
    // The split at point 37 changes the kind of pull: before it mostly vertical, 1 % in x against
    // 6 % in y, and from there on 3 % in both.
    const float fx = i < 37 ? 0.01f : 0.03f;
    const float fy = i < 37 ? 0.06f : 0.03f;
    EXPECT_NEAR(t[i].x, s[i].x + w * fx * (d[79].x - s[i].x), 1e-3f) << i;
    EXPECT_NEAR(t[i].y, s[i].y + w * fy * (d[79].y - s[i].y), 1e-3f) << i;
    if (Distance(t[i], s[i]) > 0.0f) ++moved;
  }
  // The expected positions above come from the generator's own weights, so a table of zeros would
  // pass the loop. This count and the fixed weights below rule that out.
  EXPECT_GT(moved, 30);
  // Full weight at the chin's tip (jaw point 131), none at the jaw's upper ends.
  EXPECT_EQ(ChinGridTranform::kWeights[9 + 10], 1.0f);
  EXPECT_EQ(ChinGridTranform::kWeights[9], 0.0f);
  EXPECT_EQ(ChinGridTranform::kWeights[9 + 20], 0.0f);
  EXPECT_NEAR(s[19].y - t[19].y, 0.06f * (s[19].y - d[79].y), 1e-3f);
}

// Takes one generator through clear, set and clear again, since the switch has to work in both
// directions on a grid already in use.
TEST_F(CourtTransGridGeneratorTest, ProfileSwitchRetriangulatesAndClearingItRestoresTheTable) {
  Face2DInfo* face = FrontalFace();
  ASSERT_NE(face, nullptr);
  for (const CourtRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    const std::vector<uint16_t> table(row.table, row.table + row.indexCount);
    auto gen = row.make();
    // Clear: the static table, and the middle court's starting flag is settled.
    ASSERT_TRUE(gen->Generate(face, {0.5f}, kW, kH));
    EXPECT_FALSE(row.retriangulated(*gen));
    EXPECT_EQ(Indices(*gen->GetGrid()), table);

    // Set: the Delaunay triangles of the source points, on a frontal face too.
    gen->m_bEnableProfileRetriangulate = true;
    ASSERT_TRUE(gen->Generate(face, {0.5f}, kW, kH));
    EXPECT_TRUE(row.retriangulated(*gen));
    const std::vector<uint16_t> delaunay = Indices(*gen->GetGrid());
    ASSERT_GT(delaunay.size(), 0u);
    EXPECT_NE(delaunay, table);
    // Triangulating again over unchanged source points must give the same triangles in the same
    // order.
    ASSERT_TRUE(gen->RetriangulateByDelaunay());
    EXPECT_EQ(Indices(*gen->GetGrid()), delaunay);
    lvtest::ExpectTableCoversGrid(*gen->GetGrid());

    gen->m_bEnableProfileRetriangulate = false;
    ASSERT_TRUE(gen->Generate(face, {0.5f}, kW, kH));
    EXPECT_FALSE(row.retriangulated(*gen));
    // The count must come back as well as the content, because the Delaunay result may hold a
    // different number of triangles.
    EXPECT_EQ(gen->GetGrid()->m_nIndexCount, row.indexCount);
    EXPECT_EQ(Indices(*gen->GetGrid()), table);
  }
  // The middle court starts retriangulated: its first Generate with the switch clear puts
  // the static table back in place of whatever the grid holds.
  AtriumGridTransform middle;
  ASSERT_TRUE(middle.IsRetriangulated());
  // A single planted triangle differs from the static table in both length and content. Without
  // it, a Generate that never restored anything would still pass.
  const uint16_t other[3] = {0, 1, 2};
  middle.GetGrid()->SetIndices(other, 3);
  ASSERT_TRUE(middle.Generate(face, {0.5f}, kW, kH));
  EXPECT_FALSE(middle.IsRetriangulated());
  EXPECT_EQ(Indices(*middle.GetGrid()),
            std::vector<uint16_t>(ServiceEngine::kAtriumGridIndices,
                                  ServiceEngine::kAtriumGridIndices + 459));
}

// The rules the table script enforces, on the committed tables and the grids the library
// lays on the template face.
TEST(CourtTransGridTablesTest, CommittedTablesHoldOnTheTemplateFace) {
  ServiceEngine::ModelFace2D model(false);
  // The template has to be loaded before its points are read below.
  model.LoadTemplate();
  const Vector2* dense = model.GetMeshPointsPixels();
  ASSERT_EQ(Rows().size(), 4u);
  for (const CourtRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(row.indexCount, 0);
    ASSERT_EQ(row.indexCount % 3, 0);
    // Must be sized before laying, because the callable receives only a raw pointer and writes
    // through it.
    std::vector<Vector2> points(static_cast<size_t>(row.pointCount));
    row.lay(dense, points.data());
    std::set<int> used;
    for (int i = 0; i < row.indexCount; i += 3) {
      const int a = row.table[i], b = row.table[i + 1], c = row.table[i + 2];
      // Has to be an ASSERT ahead of the area check, since the vector subscripts there do no
      // bounds checking.
      ASSERT_LT(std::max({a, b, c}), row.pointCount);
      // A positive signed area demands the same winding for every triangle, and the margin also
      // rejects slivers that are nearly flat.
      EXPECT_GT(lvtest::SignedArea(points[a], points[b], points[c]), 0.05)
          << a << " " << b << " " << c;
      used.insert({a, b, c});
    }
    // All indices are below the point count, so an equal number of distinct ones means each point
    // belongs to at least one triangle. The philtrum's 456 indices, for instance, form 152
    // triangles that must reach all 94 points.
    EXPECT_EQ(used.size(), points.size());
  }
}

}  // namespace
