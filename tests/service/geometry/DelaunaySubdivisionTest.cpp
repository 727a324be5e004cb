// The duplicate-refusing point list and the incremental Delaunay triangulation: small fixed
// sets, seeded random sets checked against an independent empty-circumcircle test and the
// convex hull, edge splits, co-circular and far points, the capacity rule, and the points the
// triangulation refuses or folds into an earlier vertex.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service/geometry/DelaunaySubdivision.h"
#include "service/geometry/UniquePointList.h"

namespace {

using ServiceEngine::DelaunaySubdivision;
using ServiceEngine::GeometryPoint2f;
using ServiceEngine::UniquePointList;

using Triangle = std::array<int32_t, 3>;
using Location = DelaunaySubdivision::Location;

// Asks for the capacity first, which is an upper bound, and then reads the triangles into a buffer
// of that size. The indices count the inserted points from 0, whereas Insert returns numbers that
// start at 4. A refusal of -1 fails the check and yields an empty list.
std::vector<Triangle> Triangles(const DelaunaySubdivision& subdivision) {
  const int capacity = subdivision.GetTriangleCapacity();
  // A negative capacity would turn into a huge size when converted to size_t, so it is clamped to
  // 0 first.
  std::vector<int32_t> flat(static_cast<size_t>(std::max(capacity, 0)) * 3);
  const int count = subdivision.GetTriangleIndices(flat.data(), capacity);
  EXPECT_GE(count, 0);
  std::vector<Triangle> triangles;
  for (int i = 0; i < count; ++i)
    triangles.push_back({flat[i * 3], flat[i * 3 + 1], flat[i * 3 + 2]});
  return triangles;
}

// The bounding rectangle of the points; each insert must return the point's own number.
std::vector<Triangle> Triangulate(const std::vector<GeometryPoint2f>& points) {
  // With no points the rectangle stays at the unit square, so that the subdivision can still be
  // built for the empty case.
  float minX = 0.0f, minY = 0.0f, maxX = 1.0f, maxY = 1.0f;
  if (!points.empty()) {
    minX = maxX = points[0].x;
    minY = maxY = points[0].y;
    for (const GeometryPoint2f& p : points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  // A single point or points on one horizontal or vertical line would give a side of zero, so both
  // sides are at least 1.
  DelaunaySubdivision subdivision(minX, minY, std::max(maxX - minX, 1.0f),
                                  std::max(maxY - minY, 1.0f));
  for (size_t i = 0; i < points.size(); ++i) {
    // Numbers 0 to 3 are taken by a placeholder and the three corners of the outer triangle, so
    // point i becomes vertex i + 4. This holds only for distinct points, since a repeated one
    // returns the earlier vertex's number.
    EXPECT_EQ(subdivision.Insert(points[i].x, points[i].y), static_cast<int>(i) + 4)
        << "point " << i;
  }
  return Triangles(subdivision);
}

// Twice the signed area, in long double.
long double Cross(const GeometryPoint2f& a, const GeometryPoint2f& b, const GeometryPoint2f& c) {
  // The result is positive when a, b, c turn counter-clockwise. For (0, 0), (10, 0), (3, 7) it is
  // 10 * 7 - 0 * 3 = 70. Casting the first operand makes the subtraction itself run in long
  // double.
  return (static_cast<long double>(b.x) - a.x) * (static_cast<long double>(c.y) - a.y) -
         (static_cast<long double>(b.y) - a.y) * (static_cast<long double>(c.x) - a.x);
}

// The classic determinant of the points translated to `p`: positive when `p` lies inside
// the circle through the counter-clockwise a, b, c. `magnitude` bounds its rounding.
long double InCircleDeterminant(const GeometryPoint2f& a, const GeometryPoint2f& b,
                                const GeometryPoint2f& c, const GeometryPoint2f& p,
                                long double* magnitude) {
  const long double ax = static_cast<long double>(a.x) - p.x,
                    ay = static_cast<long double>(a.y) - p.y;
  const long double bx = static_cast<long double>(b.x) - p.x,
                    by = static_cast<long double>(b.y) - p.y;
  const long double cx = static_cast<long double>(c.x) - p.x,
                    cy = static_cast<long double>(c.y) - p.y;
  const long double a2 = ax * ax + ay * ay;
  const long double b2 = bx * bx + by * by;
  const long double c2 = cx * cx + cy * cy;
  // For a = (0, 0), b = (1, 0), c = (0, 1) and p = (0.5, 0.5), the three squared lengths are 0.5.
  // The terms are t1 = 0, t2 = -0.25 and t3 = 0.25, so the result is 0 + 0.25 + 0.25 = 0.5,
  // positive because p is inside.
  const long double t1 = a2 * (bx * cy - by * cx);
  const long double t2 = b2 * (ax * cy - ay * cx);
  const long double t3 = c2 * (ax * by - ay * bx);
  *magnitude = std::fabs(t1) + std::fabs(t2) + std::fabs(t3);
  return t1 - t2 + t3;
}

// Andrew's monotone chain; collinear boundary points are left out.
std::vector<GeometryPoint2f> ConvexHull(std::vector<GeometryPoint2f> points) {
  // The chain needs the points from left to right, with ties in x settled by y. The vector is
  // taken by value, so the caller's numbering is not disturbed by the sort.
  std::sort(points.begin(), points.end(), [](const GeometryPoint2f& a, const GeometryPoint2f& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::vector<GeometryPoint2f> hull(points.size() * 2);
  size_t k = 0;
  // Builds the lower boundary from left to right. A point is dropped again when the next one does
  // not make a strict left turn, so points in the middle of a straight side go too.
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // Builds the upper boundary on the way back. The limit t keeps this pass from removing points of
  // the finished lower boundary.
  for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
    hull[k++] = points[i - 1];
  }
  // The return pass ends on the starting point, which is therefore stored twice. The last copy is
  // cut off.
  hull.resize(k - 1);
  return hull;
}

// The shoelace sum: positive for a counter-clockwise polygon, which is the order ConvexHull
// returns. The index wraps around so that the last corner joins the first.
long double PolygonArea(const std::vector<GeometryPoint2f>& polygon) {
  long double area = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const GeometryPoint2f& a = polygon[i];
    const GeometryPoint2f& b = polygon[(i + 1) % polygon.size()];
    area += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
  }
  return area / 2;
}

std::vector<GeometryPoint2f> RandomPoints(int count, uint32_t seed, float size) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coordinate(0.0f, size);
  std::vector<GeometryPoint2f> points;
  while (static_cast<int>(points.size()) < count) {
    const GeometryPoint2f p{coordinate(rng), coordinate(rng)};
    // Exact repeats are drawn again, because Triangulate expects a new vertex number for every
    // point. The fixed seed gives the same set on each run with the same library.
    const bool repeated = std::any_of(points.begin(), points.end(), [&](const GeometryPoint2f& q) {
      return q.x == p.x && q.y == p.y;
    });
    if (!repeated) points.push_back(p);
  }
  return points;
}

std::set<std::pair<int, int>> Edges(const std::vector<Triangle>& triangles) {
  std::set<std::pair<int, int>> edges;
  for (const Triangle& t : triangles) {
    for (int i = 0; i < 3; ++i) {
      const int a = t[i];
      const int b = t[(i + 1) % 3];
      // The smaller number goes first, so an edge shared by two triangles, which run along it in
      // opposite directions, is stored once.
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return edges;
}

// Drops the starting corner and the orientation, so that triangles can be compared by their
// corners alone. Orientation has to be checked separately.
std::vector<int32_t> Sorted(Triangle t) {
  std::sort(t.begin(), t.end());
  return {t.begin(), t.end()};
}

TEST(UniquePointListTest, ExactDuplicatesAreRefusedAndNearOnesKept) {
  UniquePointList* list = UniquePointList::Create();
  ASSERT_NE(list, nullptr);
  auto empty = UniquePointList::Points(list);
  EXPECT_EQ(empty.first, empty.second);
  EXPECT_TRUE(UniquePointList::AddUnique(list, {1.5f, 2.0f}));
  EXPECT_TRUE(UniquePointList::AddUnique(list, {2.0f, 1.5f}));  // the same numbers swapped
  EXPECT_FALSE(UniquePointList::AddUnique(list, {1.5f, 2.0f}));
  // The next float above 1.5 is the closest distinct value, so keeping it shows that the list
  // compares exactly and without a tolerance.
  const float next = std::nextafter(1.5f, 2.0f);
  EXPECT_TRUE(UniquePointList::AddUnique(list, {next, 2.0f}));
  EXPECT_FALSE(UniquePointList::AddUnique(list, {next, 2.0f}));
  EXPECT_TRUE(UniquePointList::AddUnique(list, {-0.0f, 0.0f}));
  EXPECT_FALSE(UniquePointList::AddUnique(list, {0.0f, -0.0f}));  // equal as floats
  auto range = UniquePointList::Points(list);
  // Four points were accepted and three refused. The accepted ones stay in the order in which they
  // were added.
  ASSERT_EQ(range.second - range.first, 4);
  EXPECT_EQ(range.first[0].x, 1.5f);
  EXPECT_EQ(range.first[1].x, 2.0f);
  EXPECT_EQ(range.first[2].x, next);
  EXPECT_EQ(range.first[3].y, 0.0f);
  UniquePointList::Destroy(list);

  // A null list is tolerated by these functions: nothing is added, the range is a null pair and
  // Destroy does nothing.
  EXPECT_FALSE(UniquePointList::AddUnique(nullptr, {0.0f, 0.0f}));
  auto none = UniquePointList::Points(nullptr);
  EXPECT_EQ(none.first, nullptr);
  UniquePointList::Destroy(nullptr);
}

TEST(DelaunaySubdivisionTest, SmallSetsGiveTheirTriangles) {
  struct Case {
    const char* name;
    std::vector<GeometryPoint2f> points;
    std::vector<std::vector<int32_t>> triangles;  // sorted numbers, in any order
  };
  const std::vector<Case> cases = {
      {"no point", {}, {}},
      {"one point", {{3, 4}}, {}},
      {"two points", {{3, 4}, {7, 1}}, {}},
      {"three collinear points", {{0, 0}, {2, 1}, {4, 2}}, {}},
      {"three points", {{0, 0}, {10, 0}, {3, 7}}, {{0, 1, 2}}},
      {"three points clockwise", {{0, 0}, {3, 7}, {10, 0}}, {{0, 1, 2}}},
      {"a point inside a triangle",
       {{0, 0}, {10, 0}, {5, 9}, {5, 3}},
       {{0, 1, 3}, {1, 2, 3}, {0, 2, 3}}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Triangle> triangles = Triangulate(c.points);
    // A multiset keeps repeats, so a triangle reported twice fails the comparison, while the order
    // of the triangles does not matter.
    std::multiset<std::vector<int32_t>> got;
    for (const Triangle& t : triangles) {
      got.insert(Sorted(t));
      // Each triangle comes counter-clockwise around its left face.
      EXPECT_GT(Cross(c.points[t[0]], c.points[t[1]], c.points[t[2]]), 0);
    }
    EXPECT_EQ(got, std::multiset<std::vector<int32_t>>(c.triangles.begin(), c.triangles.end()));
  }
}

TEST(DelaunaySubdivisionTest, RandomSetsAreDelaunayAndCoverTheirHull) {
  struct Case {
    int count;
    uint32_t seed;
    float size;
  };
  const std::vector<Case> cases = {{10, 1, 256.0f},  {17, 2, 1.0f},    {40, 3, 256.0f},
                                   {64, 4, 100.0f},  {100, 5, 256.0f}, {150, 6, 1000.0f},
                                   {200, 7, 256.0f}, {200, 8, 4.0f}};
  ASSERT_FALSE(cases.empty());
  // About 1.5e-8. A determinant no larger than this counts as lying on the circle, where either
  // choice of diagonal is acceptable.
  const long double deadBand = std::ldexp(1.0L, -26);
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " seed " + std::to_string(c.seed));
    const std::vector<GeometryPoint2f> points = RandomPoints(c.count, c.seed, c.size);
    const std::vector<Triangle> triangles = Triangulate(points);
    const std::vector<GeometryPoint2f> hull = ConvexHull(points);
    const int n = c.count;
    const int h = static_cast<int>(hull.size());
    // A triangulation of n points with h hull corners has 2n - 2 - h triangles; ten points with
    // six on the hull would give 12. ConvexHull omits points in the middle of a side, so the
    // formula needs sets without such points.
    EXPECT_EQ(static_cast<int>(triangles.size()), 2 * n - 2 - h);

    long double area = 0;
    std::vector<int> uses(static_cast<size_t>(n), 0);
    int violations = 0;
    for (const Triangle& t : triangles) {
      for (int v : t) {
        // The range check must stop the test before the number is used as an index. It also
        // catches a corner of the outer triangle slipping into the result.
        ASSERT_GE(v, 0);
        ASSERT_LT(v, n);
        ++uses[static_cast<size_t>(v)];
      }
      const GeometryPoint2f& a = points[t[0]];
      const GeometryPoint2f& b = points[t[1]];
      const GeometryPoint2f& p2 = points[t[2]];
      const long double twice = Cross(a, b, p2);
      EXPECT_GT(twice, 0);
      area += twice / 2;
      // Tests each triangle against all other points by brute force, without using the
      // subdivision's own edges or tests. The triangle must be counter-clockwise for the sign to
      // mean inside, which the check on its area covers.
      for (int i = 0; i < n; ++i) {
        if (i == t[0] || i == t[1] || i == t[2]) continue;
        long double magnitude = 0;
        const long double value = InCircleDeterminant(a, b, p2, points[i], &magnitude);
        // Inside beyond the dead band, allowing for the rounding of the double test.
        if (value > deadBand + magnitude * 1e-12L) ++violations;
      }
    }
    EXPECT_EQ(violations, 0);
    for (int i = 0; i < n; ++i) EXPECT_GT(uses[static_cast<size_t>(i)], 0) << "point " << i;
    const long double hullArea = PolygonArea(hull);
    // Equal areas, together with positive triangles and the right count, rule out gaps and
    // overlaps. The tolerance is relative because the sets range from a side of 1 to 1000.
    EXPECT_NEAR(static_cast<double>(area), static_cast<double>(hullArea),
                static_cast<double>(hullArea) * 1e-9);
  }
}

TEST(DelaunaySubdivisionTest, PointOnAnEdgeSplitsIt) {
  // A convex quadrilateral whose four corners are not co-circular: one diagonal is Delaunay.
  const std::vector<GeometryPoint2f> corners = {{0, 0}, {12, 0}, {14, 10}, {0, 8}};
  // The circle through (0, 0), (12, 0) and (0, 8) has its centre at (6, 4) and a squared radius of
  // 52. Corner (14, 10) is at squared distance 64 + 36 = 100, so outside, and the diagonal joins
  // corners 1 and 3.
  DelaunaySubdivision subdivision(0, 0, 14, 10);
  for (size_t i = 0; i < corners.size(); ++i) {
    ASSERT_EQ(subdivision.Insert(corners[i].x, corners[i].y), static_cast<int>(i) + 4);
  }
  const std::vector<Triangle> before = Triangles(subdivision);
  ASSERT_EQ(before.size(), 2u);
  // Counts the triangles at each edge. The four sides belong to one triangle each, and only the
  // diagonal reaches 2.
  std::map<std::pair<int, int>, int> counts;
  for (const Triangle& t : before)
    for (int i = 0; i < 3; ++i) {
      const int a = t[i], b = t[(i + 1) % 3];
      ++counts[{std::min(a, b), std::max(a, b)}];
    }
  std::pair<int, int> diagonal{-1, -1};
  for (const auto& entry : counts)
    if (entry.second == 2) diagonal = entry.first;
  // The pair starts at -1, so this stops the test before a diagonal that was not found is used as
  // an index.
  ASSERT_GE(diagonal.first, 0);
  // Its midpoint, exact in floats.
  const float mx = (corners[diagonal.first].x + corners[diagonal.second].x) / 2;
  const float my = (corners[diagonal.first].y + corners[diagonal.second].y) / 2;
  // Locate is asked before the insert, while the diagonal still exists. For corners 1 and 3 the
  // point is (6, 4), and the edge number returned must be a real one, above 0.
  int edge = -1, vertex = -1;
  EXPECT_EQ(subdivision.Locate(mx, my, &edge, &vertex), Location::kOnEdge);
  EXPECT_GT(edge, 0);
  const size_t quadEdges = subdivision.QuadEdges().size();
  ASSERT_EQ(subdivision.Insert(mx, my), 8);
  // The split edge's quad edge was taken again from the free list: three new ones, not four.
  EXPECT_EQ(subdivision.QuadEdges().size(), quadEdges + 3);

  const std::vector<Triangle> after = Triangles(subdivision);
  ASSERT_EQ(after.size(), 4u);
  // The new point is the fifth, so its index in the result is 4. Splitting the diagonal cuts both
  // triangles in two, and the four parts meet at that point.
  for (const Triangle& t : after) {
    EXPECT_NE(std::find(t.begin(), t.end(), 4), t.end());
  }
  EXPECT_EQ(Edges(after).count(diagonal), 0u);
}

// The four corners lie on one circle, so both diagonals are equally valid and the choice may
// depend on the insertion order. Only the number of triangles and the area of 200 * 200 = 40000
// are therefore fixed.
TEST(DelaunaySubdivisionTest, CoCircularPointsGiveTwoTriangles) {
  const std::vector<GeometryPoint2f> square = {{0, 0}, {200, 0}, {200, 200}, {0, 200}};
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {1, 2, 3, 0}, {0, 2, 1, 3}};
  ASSERT_FALSE(orders.empty());
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    std::vector<GeometryPoint2f> points;
    for (int i : order) points.push_back(square[i]);
    const std::vector<Triangle> triangles = Triangulate(points);
    ASSERT_EQ(triangles.size(), 2u);
    long double area = 0;
    for (const Triangle& t : triangles) area += Cross(points[t[0]], points[t[1]], points[t[2]]) / 2;
    EXPECT_EQ(static_cast<double>(area), 40000.0);
  }
}

TEST(DelaunaySubdivisionTest, FarPointInsideTheOuterTriangleIsTriangulated) {
  // The rectangle is 10 x 10; the outer triangle reaches 30 along each axis.
  DelaunaySubdivision subdivision(0, 0, 10, 10);
  // The point (-6, 12) is outside the rectangle. At y = 12 the outer triangle's side from (0, 30)
  // to (-30, -30) is at x = -9, so the point is still within the triangle and must be accepted.
  const std::vector<GeometryPoint2f> points = {{2, 2}, {8, 3}, {4, 9}, {-6, 12}};
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(subdivision.Insert(points[i].x, points[i].y), static_cast<int>(i) + 4);
  }
  // A convex quadrilateral: two triangles that cover it.
  const std::vector<Triangle> triangles = Triangles(subdivision);
  ASSERT_EQ(triangles.size(), 2u);
  long double area = 0;
  bool farPointUsed = false;
  for (const Triangle& t : triangles) {
    area += Cross(points[t[0]], points[t[1]], points[t[2]]) / 2;
    farPointUsed = farPointUsed || std::find(t.begin(), t.end(), 3) != t.end();
  }
  EXPECT_TRUE(farPointUsed);
  // The points are listed counter-clockwise around a convex shape, so their own order can serve as
  // the polygon. Its area is 58.
  EXPECT_EQ(static_cast<double>(area), static_cast<double>(PolygonArea(points)));
}

TEST(DelaunaySubdivisionTest, CapacityOneShortIsRefused) {
  const std::vector<GeometryPoint2f> points = RandomPoints(30, 11, 64.0f);
  DelaunaySubdivision subdivision(0, 0, 64, 64);
  subdivision.InsertAll(points.data(), points.size());
  const int capacity = subdivision.GetTriangleCapacity();
  // The filler is no valid index, so entries that were not written would not pass for triangles.
  std::vector<int32_t> out(static_cast<size_t>(capacity) * 3, -7);
  const int count = subdivision.GetTriangleIndices(out.data(), capacity);
  ASSERT_GT(count, 0);
  EXPECT_LE(count, capacity);
  std::vector<int32_t> exact(static_cast<size_t>(count) * 3);
  // Room for exactly the triangles present is enough, and a second call gives them in the same
  // order. One triangle less is refused with -1 instead of returning a shortened list.
  EXPECT_EQ(subdivision.GetTriangleIndices(exact.data(), count), count);
  EXPECT_TRUE(std::equal(exact.begin(), exact.end(), out.begin()));
  EXPECT_EQ(subdivision.GetTriangleIndices(exact.data(), count - 1), -1);
  EXPECT_EQ(subdivision.GetTriangleIndices(nullptr, 0), -1);
  EXPECT_EQ(subdivision.GetTriangleIndices(exact.data(), 0), -1);

  DelaunaySubdivision none(0, 0, 64, 64);
  // With no triangles to write, a null buffer of capacity 0 is accepted and the count is 0. The
  // same arguments gave -1 above, where triangles existed.
  EXPECT_EQ(none.GetTriangleIndices(nullptr, 0), 0);
}

TEST(DelaunaySubdivisionTest, NearCoincidentPointReturnsTheEarlierVertex) {
  // The tolerance is absolute: coordinates below 0.5 leave room for float steps inside it.
  const std::vector<GeometryPoint2f> points = {
      {0.125f, 0.25f}, {0.4375f, 0.15625f}, {0.3125f, 0.46875f}, {0.28125f, 0.28125f}};
  struct Case {
    const char* name;
    float dx;  // in units of the coordinate's own float step
    float dy;
  };
  const std::vector<Case> cases = {{"same point", 0, 0},     {"one step right", 1, 0},
                                   {"one step left", -1, 0}, {"one step up", 0, 1},
                                   {"one step down", 0, -1}, {"one step diagonal", 1, 1}};
  ASSERT_FALSE(cases.empty());
  for (size_t target = 0; target < points.size(); ++target) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " of point " + std::to_string(target));
      // A new subdivision is built for every combination, so that an earlier near-duplicate cannot
      // influence the next one.
      DelaunaySubdivision subdivision(0, 0, 0.5f, 0.5f);
      for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(subdivision.Insert(points[i].x, points[i].y), static_cast<int>(i) + 4);
      }
      const std::vector<Triangle> before = Triangles(subdivision);
      const size_t vertices = subdivision.Vertices().size();
      const GeometryPoint2f& p = points[target];
      float x = p.x, y = p.y;
      // The large second argument only gives the direction: nextafter moves by a single float
      // step.
      if (c.dx != 0) x = std::nextafter(x, c.dx > 0 ? 1e9f : -1e9f);
      if (c.dy != 0) y = std::nextafter(y, c.dy > 0 ? 1e9f : -1e9f);
      // Between 0.25 and 0.5 a float step is 2^-25, so a diagonal move adds up to 2^-24, which is
      // under this limit of 2^-23. From 0.5 upwards the step doubles and two of them would reach
      // the limit.
      ASSERT_LT(std::fabs(double(x) - p.x) + std::fabs(double(y) - p.y), std::ldexp(1.0, -23));
      // The caller gets the number of the vertex already there, so a merged point can still be
      // mapped to a vertex. Neither the vertex list nor the triangles may change.
      EXPECT_EQ(subdivision.Insert(x, y), static_cast<int>(target) + 4);
      EXPECT_EQ(subdivision.Vertices().size(), vertices);
      EXPECT_EQ(Triangles(subdivision), before);
      // The next point still gets the next number.
      EXPECT_EQ(subdivision.Insert(0.375f, 0.25f), static_cast<int>(points.size()) + 4);
    }
  }
}

TEST(DelaunaySubdivisionTest, PointThatCannotBeLocatedIsRefusedAndChangesNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, float>> refused = {
      {nan, 1.0f},
      {1.0f, nan},
      {inf, 2.0f},
      {2.0f, -inf},
      // Outside the outer triangle, whose corners are 48 away.
      {1000.0f, 1000.0f},
      {-50.0f, 3.0f}};
  ASSERT_FALSE(refused.empty());
  // The rectangle's side of 16 puts the outer corners at (48, 0), (0, 48) and (-48, -48). A point
  // at x = -50 is therefore beyond them.
  DelaunaySubdivision subdivision(0, 0, 16, 16);
  const std::vector<GeometryPoint2f> points = RandomPoints(12, 21, 16.0f);
  subdivision.InsertAll(points.data(), points.size());
  const std::vector<Triangle> before = Triangles(subdivision);
  const size_t vertices = subdivision.Vertices().size();
  const size_t quadEdges = subdivision.QuadEdges().size();
  for (const auto& p : refused) {
    // The outputs start at -1 so that the zeros expected below must have been written by Locate.
    // Zero stands for no result: vertex 0 is only a placeholder.
    int edge = -1, vertex = -1;
    EXPECT_EQ(subdivision.Locate(p.first, p.second, &edge, &vertex), Location::kError);
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(vertex, 0);
    EXPECT_EQ(subdivision.Insert(p.first, p.second), -1);
  }
  // The sizes are compared after the whole series of refusals, so a vertex or quad edge left
  // behind by any of them would show here.
  EXPECT_EQ(subdivision.Vertices().size(), vertices);
  EXPECT_EQ(subdivision.QuadEdges().size(), quadEdges);
  EXPECT_EQ(Triangles(subdivision), before);
  // The refused points used up no numbers and the structure still works: after 12 points the next
  // vertex is 16.
  EXPECT_EQ(subdivision.Insert(8.125f, 8.375f), static_cast<int>(points.size()) + 4);
}

TEST(DelaunaySubdivisionTest, InitDelaunayStartsOverWithTheOuterTriangle) {
  DelaunaySubdivision subdivision(0, 0, 10, 4);
  const std::vector<ServiceEngine::DelaunayVertex>& vertices = subdivision.Vertices();
  ASSERT_EQ(vertices.size(), 4u);
  EXPECT_EQ(vertices[0].m_nType, -1);
  // The corners lie at three times the longer side from the rectangle's origin: 3 * max(10, 4) =
  // 30. Vertex 0 is a placeholder, which is why the loop below reads from i + 1.
  const float expected[3][2] = {{30, 0}, {0, 30}, {-30, -30}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vertices[i + 1].m_nType, 0);
    EXPECT_EQ(vertices[i + 1].m_fX, expected[i][0]);
    EXPECT_EQ(vertices[i + 1].m_fY, expected[i][1]);
  }
  EXPECT_EQ(subdivision.QuadEdges().size(), 4u);
  EXPECT_EQ(subdivision.GetTriangleCapacity(), 6);
  EXPECT_EQ(subdivision.Insert(1, 1), 4);
  EXPECT_EQ(subdivision.Insert(9, 1), 5);
  EXPECT_EQ(subdivision.Insert(5, 3), 6);
  EXPECT_EQ(Triangles(subdivision).size(), 1u);
  // Starting over on the same object discards the inserted points and their triangles. Numbers
  // handed out before are no longer valid, since the next point is number 4 again.
  subdivision.InitDelaunay(0, 0, 10, 4);
  EXPECT_EQ(subdivision.Vertices().size(), 4u);
  EXPECT_TRUE(Triangles(subdivision).empty());
  EXPECT_EQ(subdivision.Insert(5, 3), 4);
}

}  // namespace
