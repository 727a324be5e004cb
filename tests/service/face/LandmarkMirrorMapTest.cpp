// The lip outline's mirror map and the outline list itself: the pairs, their inverse, the
// failure rules of the outline, its runs on the template and their symmetry on a
// mirror-symmetric face.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/Vector2.h"
#include "service/face/FacePartTestSupport.h"
#include "service/face/LandmarkMirrorMap.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SyntheticFace.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::BuildLipOutline;
using ServiceEngine::BuildMirrorMap;
using ServiceEngine::kLipOutlinePointCount;
using ServiceEngine::ReflectAcrossLine;

// These are the middles of the outline's eight runs, for example 15 for 0 to 30 and 129 for 125 to
// 133. A middle point mirrors onto itself and so takes no part in the map.
constexpr int kRunCentres[] = {15, 48, 75, 93, 105, 113, 121, 129};

std::vector<Vector2> OutlineOf(const Vector2* landmarks, const Vector2* dense) {
  std::vector<Vector2> outline(kLipOutlinePointCount);
  int count = 0;
  if (!BuildLipOutline(landmarks, 194, dense, 414, outline.data(), kLipOutlinePointCount, count)) {
    // An empty vector reports failure, so callers compare the size before they index the outline.
    outline.clear();
  }
  return outline;
}

TEST(LandmarkMirrorMapTest, TypeThreeHoldsTheSixtyThreeHalfPairs) {
  const std::map<int, int> map = BuildMirrorMap(3);
  EXPECT_EQ(map.size(), 63u);
  // Within a run the two indices of a pair add up to twice the run's centre: 0 + 30 = 2 * 15, 65 +
  // 31 = 2 * 48 and 133 + 125 = 2 * 129.
  const std::pair<int, int> expected[] = {
      {0, 30},    {14, 16},   {49, 47},   {65, 31},   {66, 84},   {74, 76},   {94, 92},  {101, 85},
      {102, 108}, {117, 109}, {114, 112}, {118, 124}, {120, 122}, {133, 125}, {130, 128}};
  for (const auto& [source, target] : expected) {
    ASSERT_EQ(map.count(source), 1u) << source;
    EXPECT_EQ(map.at(source), target) << source;
  }
  std::set<int> sources;
  std::set<int> targets;
  for (const auto& [source, target] : map) {
    EXPECT_LT(source, kLipOutlinePointCount);
    EXPECT_LT(target, kLipOutlinePointCount);
    sources.insert(source);
    targets.insert(target);
  }
  EXPECT_EQ(targets.size(), map.size()) << "two sources share a target";
  // Sources and targets do not meet, so points can be copied along the map in whatever order
  // without overwriting one that is still to be read. The 63 pairs and 8 centres cover 2 * 63 + 8
  // = 134 indices.
  for (int t : targets) EXPECT_EQ(sources.count(t), 0u) << t << " is source and target";
  for (int centre : kRunCentres) {
    EXPECT_EQ(sources.count(centre) + targets.count(centre), 0u) << centre;
  }
}

TEST(LandmarkMirrorMapTest, TypeTwoIsTheInverseAndOtherTypesAreEmpty) {
  const std::map<int, int> forward = BuildMirrorMap(3);
  const std::map<int, int> inverse = BuildMirrorMap(2);
  ASSERT_EQ(inverse.size(), forward.size());
  // Equal sizes together with this lookup make the two maps exact inverses. A missing target makes
  // at() throw, which fails the test.
  for (const auto& [source, target] : forward) EXPECT_EQ(inverse.at(target), source);
  EXPECT_EQ(inverse.at(30), 0);
  EXPECT_EQ(inverse.at(47), 49);
  EXPECT_EQ(inverse.at(108), 102);
  EXPECT_EQ(inverse.at(128), 130);
  for (int type : {-1, 0, 1, 4, 100}) EXPECT_TRUE(BuildMirrorMap(type).empty()) << type;
}

TEST(LandmarkMirrorMapTest, TheOutlineNeedsExactCountsAndRoom) {
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  ASSERT_EQ(dense.size(), 414u);
  // The value -7 marks untouched slots, and the ten spare ones leave room for the append case at
  // the end.
  std::vector<Vector2> out(kLipOutlinePointCount + 10, Vector2(-7.0f, -7.0f));
  struct Case {
    const char* what;
    const Vector2* landmarks;
    int landmarkCount;
    const Vector2* dense;
    int denseCount;
    int capacity;
    int count;
  };
  // Counts have to match exactly, not just suffice. The 526 row passes a pointer to only 414
  // points, so it must be refused before the points are read. In the row that starts at 11, the
  // capacity is 10 above the outline's length, one slot too few.
  const Case cases[] = {
      {"193 landmarks", face.data(), 193, dense.data(), 414, kLipOutlinePointCount, 0},
      {"195 landmarks", face.data(), 195, dense.data(), 414, kLipOutlinePointCount, 0},
      {"413 dense points", face.data(), 194, dense.data(), 413, kLipOutlinePointCount, 0},
      {"526 dense points", face.data(), 194, dense.data(), 526, kLipOutlinePointCount, 0},
      {"no landmarks", nullptr, 194, dense.data(), 414, kLipOutlinePointCount, 0},
      {"no dense points", face.data(), 194, nullptr, 414, kLipOutlinePointCount, 0},
      {"one point short", face.data(), 194, dense.data(), 414, kLipOutlinePointCount - 1, 0},
      {"no room after the count", face.data(), 194, dense.data(), 414, kLipOutlinePointCount + 10,
       11},
      {"negative count", face.data(), 194, dense.data(), 414, kLipOutlinePointCount, -1},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    int count = c.count;
    EXPECT_FALSE(BuildLipOutline(c.landmarks, c.landmarkCount, c.dense, c.denseCount, out.data(),
                                 c.capacity, count))
        << c.what;
    // A refused call leaves the caller's count as it was, even the negative one.
    EXPECT_EQ(count, c.count) << c.what;
  }
  for (const Vector2& p : out) EXPECT_EQ(p.x, -7.0f) << "written on failure";

  // Appends behind what the caller holds.
  int count = 10;
  ASSERT_TRUE(BuildLipOutline(face.data(), 194, dense.data(), 414, out.data(),
                              static_cast<int>(out.size()), count));
  // Ten held points plus the outline fill the buffer to its last slot, so an exact fit is
  // accepted. Slot 9 keeps its marker and slot 10 receives landmark 73, the start of the first
  // run.
  EXPECT_EQ(count, 10 + kLipOutlinePointCount);
  EXPECT_EQ(out[9].x, -7.0f);
  EXPECT_EQ(out[10].x, face[73].x);
  EXPECT_EQ(out[10].y, face[73].y);
}

// The runs hold the lip landmarks at their knots and the listed copies in their order.
TEST(LandmarkMirrorMapTest, TheTemplateOutlineRunsThroughTheLipLandmarks) {
  ServiceEngine::ModelFace2D face(true);
  face.LoadTemplate();
  // The mode is set before the pointers are fetched. Both point into this face object, which has
  // to outlive the comparisons below.
  face.m_nMode = 1;
  const Vector2* landmarks = face.GetMaterialLandmarks();
  const Vector2* dense = face.GetMeshPointsPixels();
  const std::vector<Vector2> outline = OutlineOf(landmarks, dense);
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));
  std::vector<std::pair<int, Vector2>> expected;
  // A landmark sits on each third outline index and the two between are curve points: k = 10 puts
  // landmark 83 at index 30. The next three loops use the same spacing.
  for (int k = 0; k <= 10; ++k) expected.push_back({3 * k, landmarks[73 + k]});
  for (int k = 0; k <= 10; ++k) expected.push_back({33 + 3 * k, landmarks[84 + k]});
  for (int k = 0; k <= 6; ++k) expected.push_back({66 + 3 * k, landmarks[95 + k]});
  for (int k = 0; k <= 4; ++k) expected.push_back({87 + 3 * k, landmarks[102 + k]});
  for (int k = 0; k < 7; ++k) expected.push_back({102 + k, dense[108 + k]});
  // This run takes each second landmark backwards, from 133 at index 109 down to 117 at index 117.
  for (int k = 0; k < 9; ++k) expected.push_back({109 + k, landmarks[133 - 2 * k]});
  const int noseBase[] = {63, 64, 65, 58, 72, 71, 70};
  for (int k = 0; k < 7; ++k) expected.push_back({118 + k, landmarks[noseBase[k]]});
  expected.push_back({125, dense[210]});
  // The dense points are walked downwards, 224 at index 126 to 218 at index 132, between the two
  // single points at 125 and 133.
  for (int k = 0; k < 7; ++k) expected.push_back({126 + k, dense[224 - k]});
  expected.push_back({133, dense[190]});
  for (const auto& [index, point] : expected) {
    EXPECT_NEAR(outline[index].x, point.x, 1e-3) << index;
    EXPECT_NEAR(outline[index].y, point.y, 1e-3) << index;
  }
  // Between the knots the curves stay between their neighbours' extremes.
  for (int i = 1; i < 30; ++i) {
    EXPECT_LT(outline[i - 1].x, outline[i].x) << "upper outer lip runs left to right at " << i;
  }
  // The run begins at 31, ahead of its first landmark at 33, and ends at 65, so the comparison
  // starts with the pair 31 and 32.
  for (int i = 32; i < 66; ++i) {
    EXPECT_GT(outline[i - 1].x, outline[i].x) << "lower outer lip runs right to left at " << i;
  }
}

TEST(LandmarkMirrorMapTest, OnASymmetricFaceEverySourceMirrorsItsTarget) {
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  ASSERT_EQ(dense.size(), 414u);
  const std::vector<Vector2> outline = OutlineOf(face.data(), dense.data());
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));
  // Landmarks 78 and 89 are the middles of the upper and lower outer lip, at outline indices 15
  // and 48. They must share one x exactly, or there would be no single axis to mirror across.
  const float axis = face[78].x;
  ASSERT_EQ(axis, face[89].x);
  const std::map<int, int> map = BuildMirrorMap(3);
  ASSERT_EQ(map.size(), 63u);
  for (const auto& [source, target] : map) {
    EXPECT_LT(outline[source].x, axis) << source << " is not on the image-left";
    // Mirroring keeps y and moves x to 2 * axis - x: with an axis of 100, a source at 80 expects
    // its target at 120.
    EXPECT_NEAR(outline[target].x, 2.0f * axis - outline[source].x, 0.01) << target;
    EXPECT_NEAR(outline[target].y, outline[source].y, 0.01) << target;
  }
  for (int centre : kRunCentres) EXPECT_NEAR(outline[centre].x, axis, 0.01) << centre;
}

TEST(LandmarkMirrorMapTest, ReflectionAcrossALineAndThroughAPoint) {
  struct Case {
    Vector2 point;
    Vector2 a;
    Vector2 b;
    Vector2 expected;
  };
  // When both ends coincide there is no direction to reflect across, and the result is 2 * a -
  // point: for (1, 2) through (3, 3) that is (6 - 1, 6 - 2) = (5, 4).
  const Case cases[] = {
      {{1, 5}, {3, 0}, {3, 10}, {5, 5}},        // vertical axis
      {{2, 0}, {0, 0}, {1, 1}, {0, 2}},         // the diagonal exchanges x and y
      {{4, 4}, {0, 0}, {2, 2}, {4, 4}},         // a point on the line stays
      {{1, 2}, {3, 3}, {3, 3}, {5, 4}},         // coincident ends: through the point
      {{10, -3}, {-1, 7}, {-1, 7}, {-12, 17}},  // the same elsewhere
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    const Vector2 r = ReflectAcrossLine(c.point, c.a, c.b);
    EXPECT_NEAR(r.x, c.expected.x, 1e-5) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(r.y, c.expected.y, 1e-5) << c.point.x << "," << c.point.y;
  }
}

}  // namespace
