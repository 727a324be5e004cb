#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/CurveGeometry.h"

namespace {

using LVCore::CurvePoint;

TEST(CurveGeometryTest, ResampleCurveFollowsTheParabolaThroughThreePoints) {
  const std::vector<CurvePoint> points = {{0, 0}, {5, 5}, {10, 0}};
  std::vector<CurvePoint> result = {{99, 99}};
  LVCore::ResampleCurve(points, result, 5);
  const float want[5][2] = {{0, 0}, {2.5f, 3.75f}, {5, 5}, {7.5f, 3.75f}, {10, 0}};
  ASSERT_EQ(result.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(result[i].x, want[i][0], 1e-4) << i;
    EXPECT_NEAR(result[i].y, want[i][1], 1e-4) << i;
  }
}

TEST(CurveGeometryTest, ResampleCurveWorksInTheChordFrame) {
  // The same parabola rotated by 90 degrees: the chord runs along y.
  const std::vector<CurvePoint> points = {{0, 0}, {-5, 5}, {0, 10}};
  std::vector<CurvePoint> result;
  LVCore::ResampleCurve(points, result, 3);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_NEAR(result[1].x, -5, 1e-4);
  EXPECT_NEAR(result[1].y, 5, 1e-4);
  EXPECT_NEAR(result[2].x, 0, 1e-4);
  EXPECT_NEAR(result[2].y, 10, 1e-4);
}

TEST(CurveGeometryTest, ResampleCurveEdgeCases) {
  std::vector<CurvePoint> result = {{1, 1}};
  LVCore::ResampleCurve({{0, 0}, {5, 5}, {10, 0}}, result, 0);
  EXPECT_TRUE(result.empty());

  EXPECT_THROW(LVCore::ResampleCurve({}, result, 5), std::out_of_range);
  EXPECT_THROW(LVCore::ResampleCurve({{0, 0}, {1, 1}}, result, -1), std::length_error);

  // Coinciding ends: every sample is the first point.
  LVCore::ResampleCurve({{3, 4}, {3, 4}}, result, 4);
  ASSERT_EQ(result.size(), 4u);
  for (const CurvePoint& p : result) {
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 4);
  }

  // One sample is the first point, not a division by zero.
  LVCore::ResampleCurve({{1, 2}, {5, 5}, {10, 0}}, result, 1);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_FLOAT_EQ(result[0].x, 1);
  EXPECT_FLOAT_EQ(result[0].y, 2);
}

TEST(CurveGeometryTest, CatmullRomPassesThroughItsControls) {
  std::vector<CurvePoint> controls;
  for (int i = 0; i < 7; ++i)
    controls.emplace_back(static_cast<float>(i * 10), static_cast<float>((i % 3) * 4));
  EXPECT_EQ(LVCore::CatmullRomCurve(nullptr, controls.data(), 7, 6, 0.5f), 37);
  std::vector<CurvePoint> out(37, CurvePoint(-1, -1));
  ASSERT_EQ(LVCore::CatmullRomCurve(out.data(), nullptr, 7, 6, 0.5f), 37);
  EXPECT_FLOAT_EQ(out[0].x, -1);  // nothing written without controls
  ASSERT_EQ(LVCore::CatmullRomCurve(out.data(), controls.data(), 7, 6, 0.5f), 37);
  for (int k = 0; k < 7; ++k) {
    EXPECT_NEAR(out[k * 6].x, controls[k].x, 1e-4) << k;
    EXPECT_NEAR(out[k * 6].y, controls[k].y, 1e-4) << k;
  }
  // Point 1 of the first span, whose outer neighbour is the first control repeated.
  const float s = 1.0f / 6;
  const float h00 = 2 * s * s * s - 3 * s * s + 1, h01 = 3 * s * s - 2 * s * s * s;
  const float h10 = s * s * s - 2 * s * s + s, h11 = s * s * s - s * s;
  const float wantY = h00 * 0 + h01 * 4 + 0.5f * (h10 * (4 - 0) + h11 * (8 - 0));
  EXPECT_NEAR(out[1].y, wantY, 1e-5);

  EXPECT_EQ(LVCore::CatmullRomCurve(out.data(), controls.data(), 3, 6, 0.5f), 0);
  EXPECT_EQ(LVCore::CatmullRomCurve(out.data(), controls.data(), 7, 0, 0.5f), 0);
  EXPECT_EQ(LVCore::CatmullRomCurve(nullptr, nullptr, 4, std::numeric_limits<int>::max(), 0.5f), 0);
}

TEST(CurveGeometryTest, BoundingBoxTruncatesTowardZero) {
  const CurvePoint pts[] = {{1.7f, -0.5f}, {-2.2f, 3.9f}};
  int minX = 99, minY = 99, maxX = 99, maxY = 99;
  LVCore::PointsBoundingBox(pts, 2, minX, minY, maxX, maxY);
  EXPECT_EQ(minX, -2);
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(maxX, 1);
  EXPECT_EQ(maxY, 3);

  int a = 7, b = 7, c = 7, d = 7;
  LVCore::PointsBoundingBox(pts, 0, a, b, c, d);
  EXPECT_EQ(a + b + c + d, 28);
  LVCore::PointsBoundingBox(pts + 1, -1, a, b, c, d);  // only the first point
  EXPECT_EQ(a, -2);
  EXPECT_EQ(d, 3);
  const CurvePoint huge[] = {{1e20f, std::nanf("")}};
  LVCore::PointsBoundingBox(huge, 1, a, b, c, d);
  EXPECT_EQ(a, std::numeric_limits<int>::max());
  EXPECT_EQ(b, 0);
}

TEST(CurveGeometryTest, IntersectSegments) {
  CurvePoint r(-1, -1);
  EXPECT_TRUE(LVCore::IntersectSegments({0, 0}, {2, 2}, {0, 2}, {2, 0}, r));
  EXPECT_FLOAT_EQ(r.x, 1);
  EXPECT_FLOAT_EQ(r.y, 1);

  CurvePoint untouched(-1, -1);
  EXPECT_FALSE(LVCore::IntersectSegments({0, 0}, {2, 0}, {0, 1}, {2, 1}, untouched));  // parallel
  EXPECT_FALSE(
      LVCore::IntersectSegments({0, 0}, {1, 1}, {0, 4}, {4, 0}, untouched));  // only if extended
  EXPECT_FALSE(LVCore::IntersectSegments({0, 0}, {0, 0}, {0, 0}, {1, 1}, untouched));  // degenerate
  EXPECT_FALSE(LVCore::IntersectSegments({0, 0}, {std::nanf(""), 1}, {0, 1}, {1, 0}, untouched));
  EXPECT_FLOAT_EQ(untouched.x, -1);
  EXPECT_FLOAT_EQ(untouched.y, -1);

  EXPECT_TRUE(LVCore::IntersectSegments({0, 0}, {2, 2}, {2, 2}, {3, 0}, r));  // shared end point
  EXPECT_FLOAT_EQ(r.x, 2);
  EXPECT_FLOAT_EQ(r.y, 2);
}

TEST(CurveGeometryTest, PointInPolygonUsesAnOpenChain) {
  const CurvePoint closed[] = {{4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}};
  EXPECT_TRUE(LVCore::PointInPolygon(closed, 5, 2, 2));
  EXPECT_FALSE(LVCore::PointInPolygon(closed, 5, 5, 2));
  EXPECT_FALSE(LVCore::PointInPolygon(closed, 4, 2, 2));  // no closing edge
  EXPECT_FALSE(LVCore::PointInPolygon(closed, 1, 2, 2));
  EXPECT_FALSE(LVCore::PointInPolygon(nullptr, 5, 2, 2));
}

TEST(CurveGeometryTest, FillPolygonFillsTheTriangleInterior) {
  std::vector<unsigned char> mask(100, 0);
  const std::vector<CurvePoint> tri = {{1, 1}, {8, 1}, {1, 8}};
  ASSERT_TRUE(LVCore::FillPolygon(mask.data(), 10, 10, tri, 255));
  int filled = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool want = y >= 2 && y <= 7 && x >= 2 && x <= 9 - y;
      EXPECT_EQ(mask[y * 10 + x], want ? 255 : 0) << x << "," << y;
      filled += mask[y * 10 + x] != 0;
    }
  }
  EXPECT_EQ(filled, 21);
}

// Pixels are tested at their integer coordinates: the row holding a horizontal edge and the
// apex row stay out, the rows between run from just right of the left edge to the right one.
TEST(CurveGeometryTest, FillPolygonRunsOfATriangleWithAFlatTop) {
  std::vector<unsigned char> mask(40 * 40, 0);
  const std::vector<CurvePoint> tri = {{10, 10}, {30, 10}, {20, 30}};
  ASSERT_TRUE(LVCore::FillPolygon(mask.data(), 40, 40, tri, 200));
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Inside when left of the right edge and strictly right of the left edge.
      const float t = (y - 10.0f) / 20.0f;
      const bool want = y > 10 && y < 30 && x > 10.0f + 10.0f * t && x <= 30.0f - 10.0f * t;
      EXPECT_EQ(mask[y * 40 + x], want ? 200 : 0) << x << "," << y;
    }
  }
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(mask[11 * 40 + x], x >= 11 && x <= 29 ? 200 : 0) << "row 11 column " << x;
  }
}

TEST(CurveGeometryTest, FillPolygonRejectsAndClips) {
  std::vector<unsigned char> mask(100, 3);
  EXPECT_FALSE(LVCore::FillPolygon(mask.data(), 10, 10, {}, 255));
  EXPECT_FALSE(LVCore::FillPolygon(nullptr, 10, 10, {{1, 1}, {8, 1}, {1, 8}}, 255));
  for (unsigned char v : mask) EXPECT_EQ(v, 3);

  // One or two vertices enclose nothing: accepted, nothing written.
  EXPECT_TRUE(LVCore::FillPolygon(mask.data(), 10, 10, {{4, 4}}, 255));
  EXPECT_TRUE(LVCore::FillPolygon(mask.data(), 10, 10, {{1, 1}, {8, 8}}, 255));
  EXPECT_TRUE(LVCore::FillPolygon(mask.data(), 10, 10, {{1, 5}, {8, 5}}, 255));
  for (unsigned char v : mask) EXPECT_EQ(v, 3);

  // A polygon far outside the mask fills nothing but succeeds.
  EXPECT_TRUE(LVCore::FillPolygon(mask.data(), 10, 10, {{50, 50}, {60, 50}, {60, 60}}, 255));
  EXPECT_TRUE(LVCore::FillPolygon(mask.data(), 10, 10, {{-60, -50}, {-50, -50}, {-50, -60}}, 255));
  for (unsigned char v : mask) EXPECT_EQ(v, 3);

  // A square larger than the mask is clipped to it.
  std::vector<unsigned char> small(16, 0);
  const std::vector<CurvePoint> big = {{-5.5f, -5.5f}, {20.5f, -5.5f}, {20.5f, 20.5f},
                                       {-5.5f, 20.5f}};
  EXPECT_TRUE(LVCore::FillPolygon(small.data(), 4, 4, big, 9));
  for (unsigned char v : small) EXPECT_EQ(v, 9);

  // A triangle hanging over the right and bottom edges writes only inside the mask.
  std::vector<unsigned char> inner(10 * 10, 0);
  const std::vector<CurvePoint> over = {{2, 2}, {25, 4}, {6, 30}};
  EXPECT_TRUE(LVCore::FillPolygon(inner.data(), 10, 10, over, 7));
  // The same fill on a larger mask, cut to 10 x 10, is the same picture.
  std::vector<unsigned char> wide(40 * 40, 0);
  EXPECT_TRUE(LVCore::FillPolygon(wide.data(), 40, 40, over, 7));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(inner[y * 10 + x], wide[y * 40 + x]) << x << "," << y;
  }
  EXPECT_NE(inner[9 * 10 + 9], 0);
}

// A U whose rows cross the inside twice gets one run per row, from its first inside column to
// an inside column the bisection lands on: never a second run, never a pixel left of the first.
TEST(CurveGeometryTest, FillPolygonGivesAUOneRunPerRow) {
  const int w = 30;
  const int h = 30;
  std::vector<unsigned char> mask(w * h, 0);
  const std::vector<CurvePoint> u = {{2, 2},   {8, 2},   {8, 20}, {20, 20},
                                     {20, 2},  {26, 2},  {26, 27}, {2, 27}};
  ASSERT_TRUE(LVCore::FillPolygon(mask.data(), w, h, u, 255));
  const std::vector<CurvePoint> closed = {{2, 2},  {8, 2},  {8, 20}, {20, 20}, {20, 2},
                                          {26, 2}, {26, 27}, {2, 27}, {2, 2}};
  int rowsWithRuns = 0;
  for (int y = 0; y < h; ++y) {
    int first = -1;
    int last = -1;
    int runs = 0;
    for (int x = 0; x < w; ++x) {
      if (mask[y * w + x] != 0) {
        if (first < 0) first = x;
        if (x == 0 || mask[y * w + x - 1] == 0) ++runs;
        last = x;
      }
    }
    int firstInside = -1;
    for (int x = 0; x < w && firstInside < 0; ++x) {
      if (LVCore::PointInPolygon(closed.data(), 9, float(x), float(y))) firstInside = x;
    }
    EXPECT_EQ(first, firstInside) << "row " << y;
    if (first < 0) continue;
    ++rowsWithRuns;
    EXPECT_EQ(runs, 1) << "row " << y;
    EXPECT_TRUE(LVCore::PointInPolygon(closed.data(), 9, float(last), float(y))) << "row " << y;
  }
  EXPECT_EQ(rowsWithRuns, 25);
  // Below the gap the run covers the full width of the U.
  for (int x = 3; x <= 26; ++x) EXPECT_EQ(mask[24 * w + x], 255) << x;
}

TEST(CurveGeometryTest, ChordLagrangeKernelWorksInPlaceAndOnVector2) {
  const std::vector<CurvePoint> points = {{4.1f, 7.3f}, {9.9f, 2.2f}, {13.5f, 6.1f}, {21.7f, 9.8f}};
  std::vector<CurvePoint> ref;
  LVCore::ResampleCurve(points, ref, 9);
  ASSERT_EQ(ref.size(), 9u);

  // The frame written over the input, and the same arithmetic on the other point type.
  std::vector<LVCore::Vector2> inPlace;
  for (const CurvePoint& p : points) inPlace.emplace_back(p.x, p.y);
  std::vector<LVCore::Vector2> out(9);
  LVCore::SampleChordLagrange(inPlace.data(), 4, inPlace.data(), out.data(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[i].x, ref[i].x) << i;
    EXPECT_EQ(out[i].y, ref[i].y) << i;
  }
  EXPECT_EQ(inPlace[0].x, 0.0f);
  EXPECT_EQ(inPlace[0].y, 0.0f);
  EXPECT_NEAR(inPlace[3].x, std::hypot(21.7f - 4.1f, 9.8f - 7.3f), 1e-4);
  EXPECT_NEAR(inPlace[3].y, 0.0f, 1e-5);
}

TEST(CurveGeometryTest, CardinalKernelGivesCatmullRomCurveOnVector2) {
  std::vector<CurvePoint> controls;
  std::vector<LVCore::Vector2> vectors;
  for (int i = 0; i < 5; ++i) {
    controls.emplace_back(static_cast<float>(i * 7), static_cast<float>((i * i) % 5));
    vectors.emplace_back(controls.back().x, controls.back().y);
  }
  std::vector<CurvePoint> ref(13);
  ASSERT_EQ(LVCore::CatmullRomCurve(ref.data(), controls.data(), 5, 3, 0.5f), 13);
  std::vector<LVCore::Vector2> out(13);
  LVCore::SampleCardinalSpline(vectors.data(), 5, 3, 0.5f, out.data());
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(out[i].x, ref[i].x) << i;
    EXPECT_EQ(out[i].y, ref[i].y) << i;
  }
}

}  // namespace
