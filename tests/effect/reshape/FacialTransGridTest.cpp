// The grid generator framework: the part-type table behind the factory and the naming
// functions, the shared geometry routines, and the pose-dependent triangle table.

#include "effect/reshape/grid/FacialTransGridGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "effect/reshape/grid/AtriumGridTransform.h"
#include "effect/reshape/grid/CheekBoneTransGridGenerator.h"
#include "effect/reshape/grid/ChinGridTranform.h"
#include "effect/reshape/grid/EyeBrowTransGridGenerator.h"
#include "effect/reshape/grid/EyeMoveTransGridGenerator.h"
#include "effect/reshape/grid/EyeTransGridGenerator.h"
#include "effect/reshape/grid/FaceNormalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceTotalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceWideTransGridGenerator.h"
#include "effect/reshape/grid/HairLineTransGridGenerator.h"
#include "effect/reshape/grid/LipTransGridGenerator.h"
#include "effect/reshape/grid/LowerCourtGridTransform.h"
#include "effect/reshape/grid/NoseTransGridGenerator.h"
#include "effect/reshape/grid/PhiltrumTransGridGenerator.h"
#include "effect/reshape/grid/SkullGridGenerator.h"
#include "effect/reshape/grid/TempleTransGridGenerator.h"
#include "service/face/Face2DInfo.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::FacialTransGridGenerator;

// One row of the expectations for a part-type code. sliderCount is the exact length of the list
// from GetPartParamNames. The two extra names hold the literal "No Need" for a part without that
// parameter, which differs from the empty string that unknown codes give.
struct PartTypeCase {
  int32_t code;
  const char* name;
  size_t sliderCount;
  const char* firstExtra;
  const char* secondExtra;
};

// The rows 2005 to 2009 have no sliders but are still known codes with a name and a generator, so
// an empty slider list does not mean that a code is unknown. A new part type needs a row here and
// one in the class list of the factory test.
const PartTypeCase kPartTypes[] = {
    {1001, "鼻子重塑", 5, "No Need", "No Need"},
    {1002, "眼睛重塑", 12, "No Need", "No Need"},
    {1003, "嘴巴重塑", 5, "No Need", "No Need"},
    {1004, "面部重塑(全脸)", 3, "控制点液化半径比例", "控制点液化力度比例"},
    {1005, "眉毛重塑", 10, "No Need", "No Need"},
    {1007, "发际线重塑", 1, "No Need", "No Need"},
    {1014, "太阳穴重塑", 2, "控制点液化半径比例", "控制点液化力度比例"},
    {1015, "面部重塑(没有额头点)", 3, "控制点液化半径比例", "控制点液化力度比例"},
    {1016, "脸宽重塑", 3, "控制点液化半径比例", "控制点液化力度比例"},
    {2004, "颧骨重塑", 2, "单圈点移动权重", "No Need"},
    {2005, "颅顶重塑", 0, "各圈的权重值", "单圈各个点的权重值"},
    {2006, "人中重塑", 0, "外扩系数", "各圈的权重值"},
    {2007, "中庭重塑", 0, "外扩系数", "No Need"},
    {2008, "下庭重塑", 0, "外扩系数", "各圈的权重值"},
    {2009, "下巴重塑", 0, "外扩系数", "各圈的权重值"},
};

TEST(FacialTransGridTest, EachPartTypeHasItsNamesAndBuildsItsOwnClass) {
  // Pins the number of rows, so that a row dropped by accident fails here and does not just
  // shorten the loop.
  ASSERT_EQ(std::size(kPartTypes), 15u);
  for (const PartTypeCase& c : kPartTypes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ServiceEngine::GetPartTypeName(c.code), c.name);
    const std::vector<std::string> names = ServiceEngine::GetPartParamNames(c.code);
    ASSERT_EQ(names.size(), c.sliderCount);
    for (size_t i = 0; i < names.size(); ++i) {
      // rfind with start position 0 can match only at the front, which makes this a starts-with
      // check. The hyphen belongs to the prefix: slider 1 must start with "1-", which "11-" does
      // not satisfy.
      EXPECT_EQ(names[i].rfind(std::to_string(i) + "-", 0), 0u) << names[i];
    }
    EXPECT_EQ(ServiceEngine::GetFirstExtraParamName(c.code), c.firstExtra);
    EXPECT_EQ(ServiceEngine::GetSecondExtraParamName(c.code), c.secondExtra);
    // Every code builds a generator that reports it.
    auto generator = ServiceEngine::CreateFacialTransGridGenerator(c.code);
    // Fatal on purpose, because the next line dereferences the pointer.
    ASSERT_TRUE(generator);
    EXPECT_EQ(generator->GetPartType(), c.code);
  }
  auto eye = ServiceEngine::CreateFacialTransGridGenerator(1002);
  ASSERT_TRUE(eye);
  EXPECT_NE(dynamic_cast<ServiceEngine::EyeTransGridGenerator*>(eye.get()), nullptr);
  // Built directly, since the factory returns nothing for 3001 although this class reports that
  // code.
  EXPECT_EQ(ServiceEngine::EyeMoveTransGridGenerator().GetPartType(), 3001);
}

// typeid of a reference to a polymorphic object gives its dynamic type, so a class derived from T
// fails here where a dynamic_cast to T would succeed. That matters when one generator inherits
// from another.
template <class T>
bool IsExactly(const FacialTransGridGenerator& generator) {
  return typeid(generator) == typeid(T);
}

TEST(FacialTransGridTest, TheFactoryBuildsEachPartsOwnClass) {
  using namespace ServiceEngine;
  // Each row stores a pointer to one instantiation of IsExactly. All instantiations share a
  // signature, so a plain array can hold checks against unrelated class types.
  const struct {
    int32_t code;
    bool (*is)(const FacialTransGridGenerator&);
  } classes[] = {
      {1001, &IsExactly<NoseTransGridGenerator>},
      {1002, &IsExactly<EyeTransGridGenerator>},
      {1003, &IsExactly<LipTransGridGenerator>},
      {1004, &IsExactly<FaceTotalContourTransGridGenerator>},
      {1005, &IsExactly<EyeBrowTransGridGenerator>},
      {1007, &IsExactly<HairLineTransGridGenerator>},
      {1014, &IsExactly<TempleTransGridGenerator>},
      {1015, &IsExactly<FaceNormalContourTransGridGenerator>},
      {1016, &IsExactly<FaceWideTransGridGenerator>},
      {2004, &IsExactly<CheekBoneTransGridGenerator>},
      {2005, &IsExactly<SkullGridGenerator>},
      {2006, &IsExactly<PhiltrumTransGridGenerator>},
      {2007, &IsExactly<AtriumGridTransform>},
      {2008, &IsExactly<LowerCourtGridTransform>},
      {2009, &IsExactly<ChinGridTranform>},
  };
  // Ties the two lists together by length. It does not compare the codes themselves.
  ASSERT_EQ(std::size(classes), std::size(kPartTypes));
  for (const auto& c : classes) {
    SCOPED_TRACE(c.code);
    // This generator stays alive while the second one is created below. If it were released first,
    // the allocator could hand out the same address again and the pointer comparison would say
    // nothing.
    auto first = CreateFacialTransGridGenerator(c.code);
    ASSERT_TRUE(first);
    EXPECT_TRUE(c.is(*first));
    // A new generator for every call.
    EXPECT_NE(CreateFacialTransGridGenerator(c.code).get(), first.get());
  }
}

TEST(FacialTransGridTest, UnknownCodesGiveNothing) {
  // The values cover zero, a negative code, gaps between known codes (1006, 1008, 1013), the first
  // code past the last known one (2010), and 3001, which a generator class reports but the factory
  // does not build.
  for (int32_t code : {0, -1, 1006, 1008, 1013, 2010, 3001, 99999}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(ServiceEngine::CreateFacialTransGridGenerator(code));
    EXPECT_EQ(ServiceEngine::GetPartTypeName(code), "");
    EXPECT_TRUE(ServiceEngine::GetPartParamNames(code).empty());
    EXPECT_EQ(ServiceEngine::GetFirstExtraParamName(code), "");
    EXPECT_EQ(ServiceEngine::GetSecondExtraParamName(code), "");
  }
}

// The codes 1004, 1015 and 1016 must give equal slider lists, and so must 1014 and 2004. Changing
// the sliders of one of these parts therefore affects the others in its group.
TEST(FacialTransGridTest, SliderListsAreSharedAndPickedByIndex) {
  const auto contour = ServiceEngine::GetPartParamNames(1004);
  ASSERT_EQ(contour.size(), 3u);
  EXPECT_EQ(ServiceEngine::GetPartParamNames(1015), contour);
  EXPECT_EQ(ServiceEngine::GetPartParamNames(1016), contour);
  EXPECT_EQ(contour[1], "1-中间程度(只有一个点位的影响)");
  const auto sides = ServiceEngine::GetPartParamNames(1014);
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(ServiceEngine::GetPartParamNames(2004), sides);
  EXPECT_EQ(ServiceEngine::GetPartParamNames(1002)[11], "11-右眼上下");

  // The result follows the order of the requested indices, not that of the slider list: {2, 0}
  // gives slider 2 first and then slider 0.
  EXPECT_EQ(ServiceEngine::SelectPartParamNames(1001, {2, 0}),
            (std::vector<std::string>{"2-鼻梁调整", "0-鼻子大小"}));
  // Indices come from the effect file: one outside the list names nothing.
  EXPECT_EQ(ServiceEngine::SelectPartParamNames(1001, {9, 4, -1}),
            (std::vector<std::string>{"", "4-鼻尖调整", ""}));
  // Part 2005 has no sliders, so even index 0 lies outside its list. The result still has one
  // entry per requested index, here a single empty string, so positions keep matching the request.
  EXPECT_EQ(ServiceEngine::SelectPartParamNames(2005, {0}), (std::vector<std::string>{""}));
  EXPECT_TRUE(ServiceEngine::SelectPartParamNames(1002, {}).empty());
}

TEST(FacialTransGridTest, RingPointsStartWithTheCentreAndCornersAndSkipEmptyRings) {
  const Vector2 centre{100.0f, 50.0f};
  // The middle ring has no points, so its radius of 99 must leave no trace and the third ring must
  // follow the first directly.
  const int32_t counts[3] = {4, 0, 3};
  const float radii[3] = {10.0f, 99.0f, 20.0f};
  std::vector<Vector2> out{{-7.0f, -7.0f}};  // appended to, never cleared
  FacialTransGridGenerator::AppendRingPoints(centre, counts, radii, 3, out, 2.0f, 1.5f);
  ASSERT_EQ(out.size(), 1u + 5u + 4u + 3u);
  // The order is the centre, four corners, then the rings. The corners lie 3 away on both axes,
  // which is 1.5 times the scale 2.0. The radii 10 and 20 become 20 and 40 by the same scale. A
  // ring starts on the positive x side and turns towards larger y in equal steps: with three
  // points the second sits at 120 degrees, so x = 100 - 0.5 * 40 = 80.
  const float expected[][2] = {{100, 50}, {103, 53}, {97, 53}, {103, 47}, {97, 47},
                               {120, 50}, {100, 70}, {80, 50}, {100, 30},
                               {140, 50}, {80, 50 + 40 * 0.8660254f}, {80, 50 - 40 * 0.8660254f}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // The offset of one skips the entry that was in the vector before the call.
    EXPECT_NEAR(out[i + 1].x, expected[i][0], 1e-3f);
    EXPECT_NEAR(out[i + 1].y, expected[i][1], 1e-3f);
  }

  out.clear();
  // A negative count is treated like zero. The centre and its four corners are still appended,
  // even with a corner offset of 0 where all five coincide, so callers can rely on at least five
  // points.
  const int32_t none[2] = {0, -3};
  FacialTransGridGenerator::AppendRingPoints(centre, none, radii, 2, out, 1.0f, 0.0f);
  EXPECT_EQ(out.size(), 5u);
}

TEST(FacialTransGridTest, RingLevelTablesHoldFourLevelsOfFourRings) {
  int32_t levels = 0, rings = 0;
  // Both maps start with a key that is not among the levels 0 to 3. Comparing whole maps below
  // then shows that the old entries are gone and not merged with the new ones.
  std::map<int32_t, std::vector<int32_t>> counts{{7, {1}}};
  std::map<int32_t, std::vector<float>> weights{{9, {1.0f}}};
  FacialTransGridGenerator::BuildRingLevelTables(levels, rings, counts, weights);
  EXPECT_EQ(levels, 4);
  EXPECT_EQ(rings, 4);
  // Each level is padded with zeros to four rings, and a zero count stands at the same place as a
  // zero weight. Level 3, for example, has rings of 7 and 3 points with weights 0.95 and 0.48,
  // then two empty rings, which AppendRingPoints skips.
  const std::map<int32_t, std::vector<int32_t>> expectedCounts{
      {0, {13, 9, 7, 5}}, {1, {13, 9, 5, 0}}, {2, {11, 7, 5, 0}}, {3, {7, 3, 0, 0}}};
  const std::map<int32_t, std::vector<float>> expectedWeights{{0, {0.95f, 0.7f, 0.45f, 0.2f}},
                                                              {1, {0.95f, 0.7f, 0.4f, 0.0f}},
                                                              {2, {0.95f, 0.7f, 0.4f, 0.0f}},
                                                              {3, {0.95f, 0.48f, 0.0f, 0.0f}}};
  EXPECT_EQ(counts, expectedCounts);
  EXPECT_EQ(weights, expectedWeights);
}

TEST(FacialTransGridTest, DeduplicationKeepsFirstSeenDistinctPoints) {
  const Vector2 same[4] = {{3, 4}, {3, 4}, {3, 4}, {3, 4}};
  std::vector<Vector2> out;
  EXPECT_EQ(FacialTransGridGenerator::DeduplicatePoints(same, 4, out), 1);
  ASSERT_EQ(out.size(), 1u);

  // The next float above 2, so the two values differ by the smallest possible step. Points are
  // compared exactly, and a tolerance would merge them.
  const float nextTo2 = std::nextafter(2.0f, 3.0f);
  // Points 0 and 1 are new, point 2 repeats point 0, point 3 differs from point 0 by one float
  // step, and point 4 repeats point 1, which leaves three. The pairs {1, 2} and {2, 1} also catch
  // a comparison that ignores which coordinate is which.
  const Vector2 mixed[5] = {{1, 2}, {2, 1}, {1, 2}, {1, nextTo2}, {2, 1}};
  out.clear();
  EXPECT_EQ(FacialTransGridGenerator::DeduplicatePoints(mixed, 5, out), 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].x, 2.0f);
  EXPECT_EQ(out[2].y, nextTo2);
  // A null array gives 0 even though the count says 3.
  EXPECT_EQ(FacialTransGridGenerator::DeduplicatePoints(nullptr, 3, out), 0);
}

// A generator with a plain grid of its own size, exposing the triangle-table helpers.
class PlainGenerator : public FacialTransGridGenerator {
 public:
  // The code 1001 only satisfies the base constructor. The count sets the number of grid points,
  // so tests must fill exactly that many source points.
  explicit PlainGenerator(int32_t count) : FacialTransGridGenerator(1001, count) {}
  using FacialTransGridGenerator::ApplyPoseTriangleTable;
  using FacialTransGridGenerator::SetStaticTriangleTable;
  bool Retriangulated() const { return m_bRetriangulated; }
};

// Signed area from half the cross product of two edges, positive when a, b, c turn from +x towards
// +y: (0,0), (10,0), (10,10) gives 50. The subtraction is done in double so that nearly collinear
// points do not lose their sign to float rounding.
double Area(const Vector2& a, const Vector2& b, const Vector2& c) {
  return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

// Counts the convex hull corners with a monotone chain. The points are taken by value because they
// get sorted by x and then y. A forward pass builds one half of the hull and a backward pass the
// other, and points lying on a hull edge are not counted.
int HullCount(std::vector<Vector2> p) {
  std::sort(p.begin(), p.end(), [](const Vector2& a, const Vector2& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::vector<Vector2> hull(2 * p.size());
  size_t k = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // Marks where this half begins, so that the pop loop of the second pass cannot remove points
    // of the first half.
    const size_t start = k;
    for (size_t i = 0; i < p.size(); ++i) {
      const Vector2& q = pass == 0 ? p[i] : p[p.size() - 1 - i];
      while (k >= start + 2 && Area(hull[k - 2], hull[k - 1], q) <= 0.0) --k;
      hull[k++] = q;
    }
    // The last point of a pass is also the first of the next, so it is dropped to be counted once.
    --k;
  }
  return static_cast<int>(k);
}

TEST(FacialTransGridTest, DelaunayRetriangulationCoversThePointsOnce) {
  // A fixed seed keeps the points, and so any failure, repeatable.
  std::mt19937 random(75);
  std::uniform_real_distribution<float> coordinate(0.0f, 400.0f);
  for (int n : {3, 10, 60, 144}) {
    SCOPED_TRACE(n);
    PlainGenerator generator(n);
    auto& grid = *generator.GetGrid();
    std::vector<Vector2> points;
    for (int i = 0; i < n; ++i) {
      grid.m_pSrcPoints[i] = {coordinate(random), coordinate(random)};
      points.push_back(grid.m_pSrcPoints[i]);
    }
    ASSERT_TRUE(generator.RetriangulateByDelaunay());
    // A triangulation of n points with h of them on the hull has 2n - h - 2 triangles. Three
    // points give 6 - 3 - 2 = 1, and ten points with six on the hull give 12. Too few or too many
    // triangles would mean holes or overlaps.
    const int triangles = 2 * n - HullCount(points) - 2;
    EXPECT_EQ(grid.m_nIndexCount, 3 * triangles);
    std::set<int> used;
    double area = 0.0;
    for (int t = 0; t < grid.m_nIndexCount; t += 3) {
      const Vector2* s = grid.m_pSrcPoints.get();
      const double a = Area(s[grid.m_pIndices[t]], s[grid.m_pIndices[t + 1]],
                            s[grid.m_pIndices[t + 2]]);
      EXPECT_NE(a, 0.0);
      // Absolute values are summed because the test fixes no winding direction, and signed areas
      // could cancel out.
      area += std::fabs(a);
      for (int k = 0; k < 3; ++k) used.insert(grid.m_pIndices[t + k]);
    }
    EXPECT_EQ(used.size(), static_cast<size_t>(n));
    EXPECT_GT(area, 0.0);

    // The same number of triangles again keeps the index array.
    const uint16_t* before = grid.m_pIndices.get();
    ASSERT_TRUE(generator.RetriangulateByDelaunay());
    EXPECT_EQ(grid.m_pIndices.get(), before);
  }
}

TEST(FacialTransGridTest, DelaunayNumbersRepeatedPointsByTheirFirstPlace) {
  // Point 2 repeats point 0: the vertices after it must keep their own grid numbers.
  PlainGenerator generator(5);
  auto& grid = *generator.GetGrid();
  const Vector2 points[5] = {{0, 0}, {10, 0}, {0, 0}, {10, 10}, {0, 10}};
  std::copy(points, points + 5, grid.m_pSrcPoints.get());
  ASSERT_TRUE(generator.RetriangulateByDelaunay());
  // Four distinct corners remain, all on the hull, so 2 * 4 - 4 - 2 = 2 triangles with six
  // indices.
  ASSERT_EQ(grid.m_nIndexCount, 6);
  std::set<int> used(grid.m_pIndices.get(), grid.m_pIndices.get() + 6);
  // Index 2 must be absent. Numbering by the deduplicated list would give {0, 1, 2, 3} instead,
  // and a triangle of points 0, 1 and 2 would collapse, because point 2 lies on point 0.
  EXPECT_EQ(used, (std::set<int>{0, 1, 3, 4}));
  for (int t = 0; t < 6; t += 3) {
    EXPECT_GT(std::fabs(Area(points[grid.m_pIndices[t]], points[grid.m_pIndices[t + 1]],
                             points[grid.m_pIndices[t + 2]])),
              1.0);
  }

  // A point that cannot be placed leaves the triangles as they were.
  grid.m_pSrcPoints[2] = {NAN, 3.0f};
  // A copy of the contents, since the call below works on the same array and a pointer would show
  // only its later state.
  const std::vector<uint16_t> kept(grid.m_pIndices.get(), grid.m_pIndices.get() + 6);
  EXPECT_FALSE(generator.RetriangulateByDelaunay());
  EXPECT_EQ(grid.m_nIndexCount, 6);
  EXPECT_EQ(std::vector<uint16_t>(grid.m_pIndices.get(), grid.m_pIndices.get() + 6), kept);
}

TEST(FacialTransGridTest, ProfileFacesTakeDelaunayTrianglesAndFrontalOnesTheTableBack) {
  // A square of four corners and a point off centre: the static table fans from point 0,
  // the Delaunay one does not.
  const Vector2 points[5] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {70, 40}};
  // Four triangles around point 4, one for each side of the square.
  const uint16_t table[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  struct Case {
    bool retriangulate, profile;
    int32_t side;
    bool expectDelaunay;
  };
  // Delaunay triangles are expected only with both switches on and face side 2 or 3. The other
  // rows each change one condition: side 1, the general switch off, or the profile switch off.
  const Case cases[] = {{true, true, 2, true},    {true, true, 3, true},
                        {true, true, 1, false},   {false, true, 2, false},
                        {true, false, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.retriangulate << c.profile << c.side);
    PlainGenerator generator(5);
    auto& grid = *generator.GetGrid();
    std::copy(points, points + 5, grid.m_pSrcPoints.get());
    generator.SetStaticTriangleTable(table, 12);
    generator.m_bEnableRetriangulate = c.retriangulate;
    generator.m_bEnableProfileRetriangulate = c.profile;
    ServiceEngine::Face2DInfo face;
    face.m_nFaceSide = c.side;
    face.m_mapValid[ServiceEngine::kFace2DFaceSide] = true;
    generator.ApplyPoseTriangleTable(&face);
    EXPECT_EQ(generator.Retriangulated(), c.expectDelaunay);
    const std::vector<uint16_t> now(grid.m_pIndices.get(),
                                    grid.m_pIndices.get() + grid.m_nIndexCount);
    if (!c.expectDelaunay) {
      EXPECT_EQ(now, std::vector<uint16_t>(table, table + 12));
      continue;
    }
    // Compares the index sequences, so a different order of triangles or corners counts as a
    // difference too.
    EXPECT_NE(now, std::vector<uint16_t>(table, table + 12));
    // The next frontal frame restores the saved table and its count.
    face.m_nFaceSide = 1;
    // The same generator goes from profile back to frontal, which tests the restored state and not
    // a fresh one.
    generator.ApplyPoseTriangleTable(&face);
    EXPECT_FALSE(generator.Retriangulated());
    ASSERT_EQ(grid.m_nIndexCount, 12);
    EXPECT_EQ(std::vector<uint16_t>(grid.m_pIndices.get(), grid.m_pIndices.get() + 12),
              std::vector<uint16_t>(table, table + 12));
  }
}

TEST(FacialTransGridTest, BaseDefaults) {
  PlainGenerator generator(7);
  EXPECT_FALSE(generator.m_bEnableRetriangulate);
  EXPECT_FALSE(generator.m_bEnableProfileRetriangulate);
  EXPECT_FALSE(generator.m_bEnablePoseAdjust);
  EXPECT_EQ(generator.m_fStrengthScale, 1.0f);
  EXPECT_TRUE(generator.SetExtraParams({1.0f, 2.0f}));
  EXPECT_EQ(generator.GetSourcePoints(), nullptr);
  EXPECT_EQ(generator.GetExtraValue(), 0);
  // The base accessor gives 0 although the grid below holds 7 points, so the two counts are not
  // interchangeable.
  EXPECT_EQ(generator.GetPointCount(), 0);
  EXPECT_FALSE(generator.Generate(nullptr, {}, 10, 10));
  const auto& grid = *generator.GetGrid();
  ASSERT_EQ(grid.m_nPointCount, 7);
  // The constructor lays out points but no triangles. Indices arrive only with a static table or a
  // triangulation.
  EXPECT_EQ(grid.m_nIndexCount, 0);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(grid.m_pSrcPoints[i].x, 0.0f);
    EXPECT_EQ(grid.m_pDstPoints[i].y, 0.0f);
  }
}

}  // namespace
