#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"
#include "core/MouthState.h"

namespace {

using LVCore::LipOcclusionState;
using LVCore::VisibilityStats;

LVCore::FaceFeaturesImpl& Record(Lucernova::FaceFeatures& features) {
  return *LVCore::FaceFeaturesImpl::Of(features);
}

LVAI::FaceFeaturesInternal* Faces(Lucernova::FaceFeatures& features) {
  return Record(features).m_pInternal.get();
}

// A record of one face in a 300 x 300 frame: `count` internal points at the centre, every
// visibility `visibility`.
struct Fixture {
  explicit Fixture(float visibility = 1.0f, std::size_t count = 142) {
    features.setFaceCount(1);
    points.assign(2 * count, 150.0f);
    visibilities.assign(count, visibility);
    Store();
    features.setDetectionShape(300, 300, 1);
  }
  // Writes points and visibilities into the face and marks the record stale.
  void Store() {
    LVAI::SetLandmarks(Faces(features), 0, points.empty() ? nullptr : points.data(),
                       points.size() / 2);
    LVAI::SetVisibility(Faces(features), 0, visibilities.empty() ? nullptr : visibilities.data(),
                        visibilities.size());
  }
  void NextFrame() {
    Store();
    Record(features).InvalidateAll();
  }
  void SetPoint(int k, float x, float y) {
    points[2 * k] = x;
    points[2 * k + 1] = y;
  }
  LipOcclusionState State() { return LVCore::GetLipOcclusionState(Record(features), 0); }
  bool Closed() { return LVCore::IsMouthClosed(Record(features), 0); }

  Lucernova::FaceFeatures features;
  std::vector<float> points;
  std::vector<float> visibilities;
};

void ExpectStartValues(const LipOcclusionState& s) {
  EXPECT_FALSE(s.occluded);
  EXPECT_TRUE(s.covered);
  EXPECT_EQ(s.b.count, 0);
  EXPECT_EQ(s.k.count, 0);
  EXPECT_EQ(s.b.threshold, 0.0f);
}

TEST(MouthStateTest, RegionListsReadPointsUpTo133) {
  int highest = 0;
  for (int list = 4; list <= 10; ++list) {
    for (int32_t index : LVCore::kLipRegionIndexLists[list]) highest = std::max(highest, index);
  }
  EXPECT_EQ(highest + 1, static_cast<int>(LVCore::kLipStatePointCount));
  EXPECT_EQ(LVCore::kLipRegionIndexLists[10].size(), 11u);  // B: 73..83
  EXPECT_EQ(LVCore::kLipRegionIndexLists[9], (std::vector<int32_t>{78, 79, 81, 83, 85}));
  EXPECT_EQ(LVCore::kLipRegionIndexLists[8].front(), 95);
  EXPECT_EQ(LVCore::kLipRegionIndexLists[8].back(), 106);
}

TEST(MouthStateTest, AccumulateVisibilityCountsPointsInsideTheFrame) {
  // Points: inside, on the last column, one past it, above the frame, on row 0.
  const float points[] = {5, 5, 9, 3, 10, 3, 4, -0.5f, 0, 0};
  const float visibility[] = {0.2f, 0.9f, 0.1f, 0.1f, 0.6f};
  const std::vector<int32_t> list = {0, 1, 2, 3, 4};

  VisibilityStats block;
  block.threshold = 0.5f;
  LVCore::AccumulateVisibility(block, list, points, visibility, 10, 10);
  EXPECT_EQ(block.count, 3);
  EXPECT_EQ(block.belowCount, 1);
  EXPECT_FLOAT_EQ(block.sum, 1.7f);
  EXPECT_FLOAT_EQ(block.mean, 1.7f / 3);
  EXPECT_FLOAT_EQ(block.minimum, 0.2f);
  EXPECT_FLOAT_EQ(block.maximum, 0.9f);

  VisibilityStats off;
  off.threshold = 0.0009f;
  LVCore::AccumulateVisibility(off, list, points, visibility, 10, 10);
  EXPECT_EQ(off.count, 0);
  EXPECT_EQ(off.sum, 0.0f);
  EXPECT_EQ(off.minimum, 1.0f);
  EXPECT_EQ(off.maximum, 0.0f);

  // No point inside: the mean stays 0 rather than 0 / 0.
  VisibilityStats none;
  none.threshold = 0.5f;
  LVCore::AccumulateVisibility(none, {2, 3}, points, visibility, 10, 10);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.mean, 0.0f);
}

TEST(MouthStateTest, Code33ReadsOnlyTheLipRegions) {
  Fixture f(1.0f);
  Faces(f.features)->faces[0].accuracyType = 33;
  // The regions around the mouth are not read for code 33.
  for (int k = 117; k <= 133; ++k) f.visibilities[k] = 0.0f;
  f.NextFrame();
  const LipOcclusionState s = f.State();
  EXPECT_TRUE(s.covered);
  EXPECT_FALSE(s.occluded);
  EXPECT_EQ(s.accuracyCode, 33);
  EXPECT_EQ(s.b.count, 11);
  EXPECT_EQ(s.k.count, 5);
  EXPECT_EQ(s.a.count, 0);
  EXPECT_EQ(s.r1.count, 0);
  EXPECT_FLOAT_EQ(s.b.threshold, 0.82f);
  EXPECT_FLOAT_EQ(s.r1.threshold, 0.95f);
  EXPECT_EQ(s.r2.threshold, 0.0f);

  // The same face with another code reads them, and the hidden surroundings spoil "clear".
  Fixture g(1.0f);
  for (int k = 117; k <= 133; ++k) g.visibilities[k] = 0.0f;
  g.NextFrame();
  const LipOcclusionState t = g.State();
  EXPECT_EQ(t.accuracyCode, 34);
  EXPECT_FALSE(t.covered);
  EXPECT_FALSE(t.occluded);
  EXPECT_EQ(t.a.count, 5);
  EXPECT_EQ(t.a.belowCount, 5);
}

TEST(MouthStateTest, HiddenLipsAreOccluded) {
  struct Case {
    int code;
    float visibility;
    bool occluded;
    bool covered;
  };
  const Case cases[] = {
      {34, 0.05f, true, false},
      {33, 0.05f, true, false},
      {34, 1.0f, false, true},
      // Low but not near zero: no minimum below 0.1, so not occluded.
      {34, 0.2f, false, false},
  };
  for (const Case& c : cases) {
    Fixture f(c.visibility);
    Faces(f.features)->faces[0].accuracyType = c.code;
    f.NextFrame();
    const LipOcclusionState s = f.State();
    EXPECT_EQ(s.occluded, c.occluded) << c.code << " " << c.visibility;
    EXPECT_EQ(s.covered, c.covered) << c.code << " " << c.visibility;
  }
}

TEST(MouthStateTest, MissingFacesAndShortSetsGiveStartValues) {
  Fixture f(0.05f);
  ExpectStartValues(LVCore::GetLipOcclusionState(Record(f.features), 1));
  ExpectStartValues(LVCore::GetLipOcclusionState(Record(f.features), 1000));

  // Fewer points or fewer visibilities than the regions read (index 133).
  Fixture shortPoints(0.05f, 133);
  ExpectStartValues(shortPoints.State());
  Fixture shortVisibility(0.05f);
  shortVisibility.visibilities.resize(133);
  shortVisibility.NextFrame();
  ExpectStartValues(shortVisibility.State());
  Fixture noVisibility(0.05f);
  noVisibility.visibilities.clear();
  noVisibility.NextFrame();
  ExpectStartValues(noVisibility.State());

  // Points outside the frame are not counted, so hidden values there decide nothing.
  Fixture outside(0.05f);
  for (int k = 0; k < 142; ++k) outside.SetPoint(k, 400.0f, 150.0f);
  outside.NextFrame();
  const LipOcclusionState s = outside.State();
  EXPECT_FALSE(s.occluded);
  EXPECT_TRUE(s.covered);
  EXPECT_EQ(s.b.count, 0);
}

TEST(MouthStateTest, LipStateIsCachedUntilTheFacesChange) {
  Fixture f(0.05f);
  EXPECT_TRUE(f.State().occluded);
  std::fill(f.visibilities.begin(), f.visibilities.end(), 1.0f);
  f.Store();
  EXPECT_TRUE(f.State().occluded);
  Record(f.features).InvalidateAll();
  EXPECT_FALSE(f.State().occluded);
}

TEST(MouthStateTest, TrackedLipStateVotesOverFrames) {
  Fixture f(0.05f);
  Faces(f.features)->listState = 0;
  f.NextFrame();
  // The start history 1, 0, 1, 0, 1 already gives the first occluded frame a majority.
  LipOcclusionState s = f.State();
  EXPECT_TRUE(s.occluded);
  EXPECT_FALSE(s.covered);
  // A clear frame right after is still occluded by the votes ...
  std::fill(f.visibilities.begin(), f.visibilities.end(), 1.0f);
  f.NextFrame();
  s = f.State();
  EXPECT_TRUE(s.covered);
  EXPECT_TRUE(s.occluded);
  // ... and the next one is not.
  f.NextFrame();
  s = f.State();
  EXPECT_TRUE(s.covered);
  EXPECT_FALSE(s.occluded);
}

TEST(MouthStateTest, SuddenRecoveryForcesTheAnswer) {
  for (int code : {34, 33}) {
    SCOPED_TRACE(code);
    Fixture f(0.05f);
    Faces(f.features)->listState = 3;
    Faces(f.features)->faces[0].accuracyType = code;
    f.NextFrame();
    EXPECT_TRUE(f.State().occluded);
    f.NextFrame();
    EXPECT_TRUE(f.State().occluded);
    // From 28 hidden lip points to 2: the votes alone would still say occluded.
    std::fill(f.visibilities.begin(), f.visibilities.end(), 1.0f);
    f.visibilities[78] = 0.5f;
    f.NextFrame();
    const LipOcclusionState s = f.State();
    EXPECT_EQ(s.b.belowCount + s.k.belowCount + s.r3.belowCount, 2);
    EXPECT_TRUE(s.covered);
    EXPECT_FALSE(s.occluded);
  }
}

TEST(MouthStateTest, ForcedVotesSmoothAnUntrackedRecord) {
  for (bool force : {false, true}) {
    Fixture f(0.05f);
    Record(f.features).m_bForceMouthVotes = force;
    EXPECT_TRUE(f.State().occluded);
    std::fill(f.visibilities.begin(), f.visibilities.end(), 1.0f);
    f.NextFrame();
    EXPECT_EQ(f.State().occluded, force) << force;
  }
}

// Mouth points in internal indices: corners 73 and 83 `width` apart around x = 150, outer
// middles 78 (top) and 89 (bottom) 40 apart, inner middles 98 and 104 `gap` apart.
void SetMouth(Fixture& f, float gap, float width = 100.0f, bool markStale = true) {
  f.SetPoint(73, 150 - width / 2, 150);
  f.SetPoint(83, 150 + width / 2, 150);
  f.SetPoint(78, 150, 130);
  f.SetPoint(89, 150, 170);
  f.SetPoint(98, 150, 150 - gap / 2);
  f.SetPoint(104, 150, 150 + gap / 2);
  if (markStale) {
    f.NextFrame();
  } else {
    f.Store();
  }
}

TEST(MouthStateTest, MouthIsClosedWhenTheInnerGapIsSmallAgainstTheLips) {
  struct Case {
    float gap;
    float width;
    bool closed;
  };
  // Ratio = gap / min(width * 2 / 9, 20 - gap / 2).
  const Case cases[] = {
      {0.0f, 100.0f, true},
      {5.0f, 100.0f, true},    // 5 / 17.5 = 0.286
      {5.5f, 100.0f, true},    // 0.318
      {6.0f, 100.0f, false},   // 0.353
      {20.0f, 100.0f, false},
      {1.0f, 20.0f, true},     // 1 / 4.44 = 0.225: the mouth width decides
      {2.0f, 20.0f, false},    // 0.45
      {0.0f, 0.0f, false},     // a collapsed mouth has no measure
  };
  for (const Case& c : cases) {
    Fixture f;
    SetMouth(f, c.gap, c.width);
    EXPECT_EQ(f.Closed(), c.closed) << c.gap << " " << c.width;
  }
}

TEST(MouthStateTest, MouthClosedIsCachedButMissingPointsAreNot) {
  Fixture f;
  SetMouth(f, 10.0f);
  EXPECT_FALSE(f.Closed());
  SetMouth(f, 0.0f);  // marks the record stale
  EXPECT_TRUE(f.Closed());
  f.SetPoint(98, 150, 140);
  f.SetPoint(104, 150, 160);
  f.Store();  // changed without marking stale: the cached answer holds
  EXPECT_TRUE(f.Closed());

  // Without the points the test reads, the answer is "closed" and nothing is cached.
  for (std::size_t count : {0u, 104u}) {
    Fixture few(1.0f, count);
    EXPECT_TRUE(few.Closed()) << count;
    few.points.assign(2 * 142, 150.0f);
    few.visibilities.assign(142, 1.0f);
    SetMouth(few, 10.0f, 100.0f, false);
    EXPECT_FALSE(few.Closed()) << count;
  }
  Fixture enough(1.0f, 105);
  SetMouth(enough, 10.0f);
  EXPECT_FALSE(enough.Closed());
  EXPECT_TRUE(LVCore::IsMouthClosed(Record(enough.features), 1));
}

TEST(MouthStateTest, TrackedMouthClosedVotesOverFrames) {
  {
    // The first closed frame after the start is closed when its ratio is below 0.26 ...
    Fixture f;
    Faces(f.features)->listState = 0;
    SetMouth(f, 3.0f);  // 0.162
    EXPECT_TRUE(f.Closed());
  }
  {
    // ... but not between 0.26 and 0.325, although it counts as a closed vote.
    Fixture f;
    Faces(f.features)->listState = 0;
    SetMouth(f, 5.2f);  // 0.299
    EXPECT_FALSE(f.Closed());
  }
  {
    // After three open frames it takes three closed ones.
    Fixture f;
    Faces(f.features)->listState = 0;
    const bool expected[] = {false, false, false, false, false, true};
    const float gaps[] = {10, 10, 10, 3, 3, 3};
    for (int frame = 0; frame < 6; ++frame) {
      SetMouth(f, gaps[frame]);
      EXPECT_EQ(f.Closed(), expected[frame]) << frame;
    }
  }
}

}  // namespace
