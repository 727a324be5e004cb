/*
 * Pins down the verdicts of the quality gates and of the pose, score and occlusion checks behind
 * them, where 2 lets a face pass and 1 or 0 refuses it. Tests take an upright, fully visible face,
 * spoil one property and compare the verdict, so each result has one cause. Strictness and track
 * count choose the path: a strict net gate runs its network on tracks younger than five frames and
 * decides older ones by pose and occlusion. Scores live in the face's attributes under keys 80, 81
 * and 82, so one Evaluate can decide on what an earlier one stored. Init has to succeed before the
 * network can supply them.
 */
#include "face/detectors/quality/QualityGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "face/detectors/attribute/AlignedCropTestSupport.h"
#include "face/detectors/quality/QualityTestSupport.h"
#include "support/LogCapture.h"

namespace {

// A NaN angle or score turns its check off instead of failing it, as the tables below show.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

LVAI::OptionsInternal Strict(bool strict) {
  LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  options.strictQualityGate = strict;
  return options;
}

// Hides the first `count` points of region `region` (0-based), all of them for a larger count.
void Hide(LVAI::FaceInternal& face, int region, int count) {
  const std::vector<int32_t>& points = LVAI::qualityRegions()[static_cast<size_t>(region)];
  // 0.2 lies under the profiles' visibilityThreshold of 0.5, so the point counts as hidden, while
  // an untouched point has 1. Indices reach up to 129, so the face needs at least 130 visibility
  // values.
  for (int k = 0; k < count && k < static_cast<int>(points.size()); ++k) face.landmarkVisibility()[points[static_cast<size_t>(k)]] = 0.2f;
}

TEST(CreateQualityGate, TypesZeroAndOneGiveGatesAndAnyOtherNullWithAnError) {
  // The factory's result is a temporary that lives to the end of this statement, long enough for
  // the cast on its raw pointer.
  EXPECT_NE(dynamic_cast<LVAI::BasicQualityGate*>(LVAI::CreateQualityGate(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<LVAI::NetQualityGate*>(LVAI::CreateQualityGate(1).get()), nullptr);
  // 115 is the id of the model the net gate loads, not a gate type, so mixing the two up gives
  // null as well. The capture is made anew per type, so each must log its own error.
  for (const int32_t type : {2, -1, 115}) {
    lvtest::LogCapture log;
    EXPECT_EQ(LVAI::CreateQualityGate(type), nullptr) << type;
    EXPECT_TRUE(log.Contains("error pipline")) << type;
  }
}

TEST(QualityProfiles, BothProfilesHoldTheTableAndTheListIsBuiltOnce) {
  const std::vector<LVAI::QualityProfile>& profiles = LVAI::qualityProfiles();
  ASSERT_EQ(profiles.size(), 2u);
  // Equal addresses show that both calls return the same list rather than a fresh copy.
  EXPECT_EQ(&profiles, &LVAI::qualityProfiles());
  for (const LVAI::QualityProfile& p : profiles) {
    // Track counts 0 to 4 are young and run the network; a count of 5 already takes the path
    // without it.
    EXPECT_EQ(p.maxTrackCount, 5);
    // The angle bounds belong to the accepted range: yaw 30 with pitch -20 passes, yaw -31 does
    // not.
    EXPECT_EQ(p.yawMin, -30.0f);
    EXPECT_EQ(p.yawMax, 30.0f);
    EXPECT_EQ(p.pitchMin, -20.0f);
    EXPECT_EQ(p.pitchMax, 20.0f);
    EXPECT_EQ(p.score80Min, 20.0f);
    EXPECT_EQ(p.score80Max, 80.0f);
    EXPECT_EQ(p.score82Min, 80.0f);
    EXPECT_EQ(p.score81Min, 85.0f);
    // Four hidden regions of seven are 0.571 and exceed this limit; three are 0.429 and do not.
    EXPECT_EQ(p.occludedRegionLimit, 0.5f);
    // The share is taken per region: 18 of 22 points is 0.818 and counts as occluded, 17 of 22 is
    // 0.773 and does not.
    EXPECT_EQ(p.regionOccludedShare, 0.8f);
    EXPECT_EQ(p.visibilityThreshold, 0.5f);
  }
}

TEST(QualityRegions, SevenRegionsOfDistinctPointsWithTheirSizes) {
  const std::vector<std::vector<int32_t>>& regions = LVAI::qualityRegions();
  ASSERT_EQ(regions.size(), 7u);
  const size_t sizes[7] = {22, 22, 11, 11, 28, 11, 11};
  std::set<int32_t> all;
  for (size_t r = 0; r < 7; ++r) {
    EXPECT_EQ(regions[r].size(), sizes[r]) << r;
    for (const int32_t p : regions[r]) {
      // One set serves all regions, so a point repeated within a region or shared by two fails
      // here. Distinct points also mean that hiding one region leaves the shares of the others
      // unchanged.
      EXPECT_TRUE(all.insert(p).second) << p;
      // This bound agrees with the occlusion check, which needs 130 visibility values before it
      // looks up any point.
      EXPECT_LT(p, 130);
    }
  }
  // Sizes and distinctness would still hold if two regions swapped points, so a few memberships
  // are checked directly.
  EXPECT_EQ(std::set<int32_t>(regions[0].begin(), regions[0].end()).count(115), 1u);
  EXPECT_EQ(std::set<int32_t>(regions[1].begin(), regions[1].end()).count(85), 1u);
  EXPECT_EQ(std::set<int32_t>(regions[5].begin(), regions[5].end()).count(75), 0u);
}

TEST(BasicQualityGate, PassesEveryFaceUnlessStrictWhereOnlyTheFirstTrackFramePasses) {
  struct Case {
    bool strict;
    int32_t trackCount;
    int32_t expected;
  };
  // Under strictness only a count of exactly 1 passes; 0 is refused just like 2.
  const std::vector<Case> cases = {{false, 0, 2}, {false, 1, 2}, {false, 7, 2},
                                   {true, 1, 2},  {true, 0, 0},  {true, 2, 0}};
  ASSERT_FALSE(cases.empty());
  LVAI::BasicQualityGate gate;
  // An empty frame is enough, since the verdicts here do not depend on pixels.
  const LVAI::Image frame;
  for (const Case& c : cases) {
    LVAI::FaceInternal face = lvtest::MeanShapeFace();
    face.trackCount() = c.trackCount;
    face.yawRadian() = 80.0f;  // the basic gate never looks at the pose
    EXPECT_EQ(gate.Evaluate(frame, face, Strict(c.strict)), c.expected)
        << c.strict << " " << c.trackCount;
  }
}

TEST(NetQualityGate, WithoutStrictnessOnlyThePoseDecidesAndARefusedPoseStillGivesOne) {
  struct Case {
    float yaw;
    float pitch;
    int32_t expected;
  };
  // One NaN angle switches off the whole pose check: pitch 50 is far past the limit of 20, yet
  // with a NaN yaw the verdict is 2.
  const std::vector<Case> cases = {{40.0f, 0.0f, 1},  {10.0f, 10.0f, 2}, {0.0f, kNaN, 2},
                                   {kNaN, 50.0f, 2},  {-31.0f, 0.0f, 1}, {0.0f, 20.5f, 1},
                                   {30.0f, -20.0f, 2}};
  ASSERT_FALSE(cases.empty());
  LVAI::NetQualityGate gate;
  const LVAI::Image frame;
  for (const Case& c : cases) {
    LVAI::FaceInternal face = lvtest::MeanShapeFace();
    face.trackCount() = 1;
    face.landmarkVisibility().setZero();  // occlusion is not checked without strictness
    face.yawRadian() = c.yaw;
    face.pitchRadian() = c.pitch;
    EXPECT_EQ(gate.Evaluate(frame, face, Strict(false)), c.expected) << c.yaw << " " << c.pitch;
    // Track count 1 would be young under strictness; the empty attributes show that the network
    // path was not taken here.
    EXPECT_TRUE(face.attributes.empty());
  }
}

TEST(NetQualityGate, AnOldTrackTakesThePoseAndTheOcclusionCheckAndNeverGivesZero) {
  LVAI::NetQualityGate gate;
  const LVAI::Image frame;
  LVAI::FaceInternal face = lvtest::MeanShapeFace();
  // The first count on the path without the network, which is why a gate without Init and an empty
  // frame will do.
  face.trackCount() = 5;
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 2);
  // Four of the seven regions occluded, no two of them a forbidden pair.
  for (const int region : {0, 2, 3, 5}) Hide(face, region, 22);
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 1);
  // A new face drops the hidden points, so the next verdict comes from the yaw alone.
  face = lvtest::MeanShapeFace();
  face.trackCount() = 5;
  face.yawRadian() = 40.0f;
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 1);
  EXPECT_TRUE(face.attributes.empty());
}

TEST(OcclusionCheck, RegionsCountFromTheirShareAndPairsOrFourRegionsRefuse) {
  struct Case {
    const char* what;
    // Region indices start at 0 here while the texts count from 1, so "region 7" is index 6 and
    // the mouth is index 4.
    std::vector<std::pair<int, int>> hidden;  // region, points hidden
    int32_t expected;
  };
  // The pairs that refuse on their own are indices 0 with 1 and 4 with 6, and both members must
  // reach the 0.8 share. For the mouth 23 of 28 is 0.821 and counts, 22 is 0.786 and does not; for
  // region 7 it takes 9 of 11, as 8 gives 0.727.
  const std::vector<Case> cases = {
      {"17 of 22 in region 1", {{0, 17}}, 2},
      {"18 of 22 in regions 1 and 2", {{0, 18}, {1, 18}}, 0},
      {"17 and 18 of 22 in regions 1 and 2", {{0, 17}, {1, 18}}, 2},
      {"8 of 11 in the mouth's partner, mouth all hidden", {{4, 28}, {6, 8}}, 2},
      {"mouth 23 of 28 and region 7 9 of 11", {{4, 23}, {6, 9}}, 0},
      {"mouth 22 of 28 and region 7 all", {{4, 22}, {6, 11}}, 2},
      {"three regions", {{0, 22}, {2, 11}, {3, 11}}, 2},
      {"four regions", {{0, 22}, {2, 11}, {3, 11}, {5, 11}}, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::FaceInternal face = lvtest::MeanShapeFace();
    for (const auto& h : c.hidden) Hide(face, h.first, h.second);
    EXPECT_EQ(LVAI::occlusionCheck(face, LVAI::qualityProfiles()), c.expected) << c.what;
  }
  // A visibility of fewer than 130 values, or no profile, is not checked.
  LVAI::FaceInternal face = lvtest::MeanShapeFace();
  face.landmarkVisibility() = LVAI::FloatVector::Zero(129);
  EXPECT_EQ(LVAI::occlusionCheck(face, LVAI::qualityProfiles()), 2);
  face.landmarkVisibility() = LVAI::FloatVector::Zero(130);
  EXPECT_EQ(LVAI::occlusionCheck(face, LVAI::qualityProfiles()), 0);
  EXPECT_EQ(LVAI::occlusionCheck(face, {}), 2);
}

TEST(QualityChecks, ALaterProfileDecidesOneAndProfilesPastTheSecondOnlyLog) {
  const LVAI::QualityProfile base = LVAI::qualityProfiles()[0];
  LVAI::QualityProfile narrow = base;
  // A yaw of 10 lies inside the base range up to 30 but outside this one, so only the narrow
  // profile can refuse it.
  narrow.yawMax = 5.0f;
  narrow.score81Min = 95.0f;
  LVAI::FaceInternal face = lvtest::MeanShapeFace();
  face.yawRadian() = 10.0f;
  // The verdict follows the position of the refusing profile: narrow in second place gives 1, in
  // first place 0. In third place it leaves the verdict at 2 and is only logged.
  EXPECT_EQ(LVAI::poseCheck(face, {base, narrow}), 1);
  EXPECT_EQ(LVAI::poseCheck(face, {narrow, base}), 0);
  // The arguments are s80, s81 and s82. The base profile accepts 90 against its minimum of 85, the
  // narrow one refuses it against 95.
  EXPECT_EQ(LVAI::scoreCheck(50.0f, 90.0f, 85.0f, {base, narrow}), 1);
  lvtest::LogCapture log;
  EXPECT_EQ(LVAI::poseCheck(face, {base, base, narrow}), 2);
  EXPECT_TRUE(log.Contains("error pipline"));
}

// Young tracks run the network (scores s80, s81, s82 as the network gives them).
TEST(NetQualityGate, AYoungTrackTakesTheNetworkScoresWhereAnyZeroRefuses) {
  struct Case {
    float s80;
    float s81;
    float s82;
    int32_t expected;
  };
  // The row of 20, 85 and 80 sits on all three lower bounds and passes, so they are inclusive. A
  // NaN s80 skips the whole score check, and even zeros in the other two then pass.
  const std::vector<Case> cases = {{50, 90, 85, 2}, {81, 90, 85, 0}, {50, 84, 85, 0},
                                   {50, 90, 80, 2}, {20, 85, 80, 2}, {19.5f, 90, 85, 0},
                                   {50, 90, 79.5f, 0}, {kNaN, 0, 0, 2}};
  ASSERT_FALSE(cases.empty());
  const LVAI::Image frame = lvtest::GradientBgr(256);
  for (const Case& c : cases) {
    // The network's outputs are (s81, s80, s82).
    const LVAI::ModelRegistry registry =
        lvtest::RegistryWith(115, lvtest::QualityScoreModel({c.s81, c.s80, c.s82}));
    LVAI::NetQualityGate gate;
    ASSERT_EQ(gate.Init(Strict(true), registry), 0);
    LVAI::FaceInternal face = lvtest::MeanShapeFace();
    face.trackCount() = 2;
    EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), c.expected) << c.s80 << " " << c.s81;
    // The scores are stored whatever the verdict, on refused faces too.
    ASSERT_EQ(face.attributes.count(80), 1u);
    // NaN never equals itself, so that row cannot be compared by value.
    if (!std::isnan(c.s80)) {
      EXPECT_EQ(face.attributes[80], c.s80);
      EXPECT_EQ(face.attributes[81], c.s81);
      EXPECT_EQ(face.attributes[82], c.s82);
    }
  }
}

TEST(NetQualityGate, AYoungTrackAlsoTakesThePoseAndTheOcclusion) {
  // In the order s81, s80, s82 these scores all pass, so a 0 below must come from the pose or the
  // occlusion.
  const LVAI::ModelRegistry registry =
      lvtest::RegistryWith(115, lvtest::QualityScoreModel({90.0f, 50.0f, 85.0f}));
  LVAI::NetQualityGate gate;
  ASSERT_EQ(gate.Init(Strict(true), registry), 0);
  const LVAI::Image frame = lvtest::GradientBgr(256);
  LVAI::FaceInternal face = lvtest::MeanShapeFace();
  face.trackCount() = 0;
  face.yawRadian() = 40.0f;
  // The same yaw gives 1 on an old track or without strictness; on a young track it gives 0.
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 0);
  face = lvtest::MeanShapeFace();
  // The last count below maxTrackCount, so the network path still applies.
  face.trackCount() = 4;
  for (const int region : {0, 2, 3, 5}) Hide(face, region, 22);
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 0);
  // A visibility too short for the check leaves the network and the pose to decide.
  face.landmarkVisibility() = LVAI::FloatVector::Zero(129);
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 2);
}

TEST(NetQualityGate, BeforeInitTheScoreCheckReadsTheStoredScoresOrZero) {
  LVAI::NetQualityGate gate;
  EXPECT_EQ(gate.detector().net(), nullptr);
  const LVAI::Image frame = lvtest::GradientBgr(256);
  LVAI::FaceInternal face = lvtest::MeanShapeFace();
  face.trackCount() = 2;
  // Scores that were never stored read as 0, and an s80 of 0 is under its minimum of 20. Evaluate
  // also writes these zeros into the attributes, which the at() calls below rely on, since at()
  // throws for an absent key.
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 0);
  EXPECT_EQ(face.attributes.at(80), 0.0f);
  EXPECT_EQ(face.attributes.at(81), 0.0f);
  EXPECT_EQ(face.attributes.at(82), 0.0f);
  face.attributes[80] = 50.0f;
  face.attributes[81] = 90.0f;
  face.attributes[82] = 85.0f;
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 2);
  EXPECT_EQ(face.attributes.at(81), 90.0f);

  // A registry without model 115 leaves the gate as it was, and says so.
  lvtest::LogCapture log;
  EXPECT_EQ(gate.Init(Strict(true), LVAI::ModelRegistry()), -1);
  EXPECT_TRUE(log.Contains("can't not find model 115"));
  // The failed Init must not disturb the gate: the stored 50, 90 and 85 still decide.
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 2);
}

// A network that gives fewer than three values, or faces the fit cannot use, keep the stored
// scores: the decision is the one those scores give.
TEST(NetQualityGate, ShortOutputsAndUnusableFacesKeepTheStoredScores) {
  const LVAI::Image frame = lvtest::GradientBgr(256);
  for (const std::vector<float>& values :
       {std::vector<float>{90.0f, 50.0f}, std::vector<float>{10.0f}}) {
    const LVAI::ModelRegistry registry = lvtest::RegistryWith(115, lvtest::QualityScoreModel(values));
    LVAI::NetQualityGate gate;
    ASSERT_EQ(gate.Init(Strict(true), registry), 0);
    LVAI::FaceInternal face = lvtest::MeanShapeFace();
    face.trackCount() = 1;
    face.attributes[80] = 50.0f;
    face.attributes[81] = 90.0f;
    face.attributes[82] = 85.0f;
    // The single value 10 would be an s81 under the minimum of 85, so a verdict of 2 shows that a
    // short output is not taken even in part.
    EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 2) << values.size();
    EXPECT_EQ(face.attributes.at(81), 90.0f);
    EXPECT_EQ(face.attributes.at(80), 50.0f);
  }
  // Every score of 10 would refuse the face, so a 2 below can only come from the stored scores.
  const LVAI::ModelRegistry registry =
      lvtest::RegistryWith(115, lvtest::QualityScoreModel({10.0f, 10.0f, 10.0f}));
  LVAI::NetQualityGate gate;
  ASSERT_EQ(gate.Init(Strict(true), registry), 0);
  for (const int rows : {0, 17, 100}) {
    lvtest::LogCapture log;
    LVAI::FaceInternal face = lvtest::MeanShapeFace(142);
    // topRows is a view into the matrix being assigned, so eval copies the rows out before the
    // matrix is resized.
    face.landmarks = face.landmarks.topRows(rows).eval();
    face.trackCount() = 1;
    face.attributes[80] = 50.0f;
    face.attributes[81] = 90.0f;
    face.attributes[82] = 85.0f;
    EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 2) << rows;
    EXPECT_TRUE(log.Contains("detect failed!")) << rows;
    EXPECT_EQ(face.attributes.at(81), 90.0f) << rows;
  }
  // Landmarks that are not numbers, and an empty frame.
  LVAI::FaceInternal face = lvtest::MeanShapeFace();
  face.trackCount() = 1;
  face.landmarks(4, 0) = kNaN;  // one of the key points the fit takes
  // This face has no stored scores, so they read as 0 and refuse it. The 0 under key 81, rather
  // than 10, shows that the network's values did not get in.
  EXPECT_EQ(gate.Evaluate(frame, face, Strict(true)), 0);
  EXPECT_EQ(face.attributes.at(81), 0.0f);
  face = lvtest::MeanShapeFace();
  face.trackCount() = 1;
  EXPECT_EQ(gate.Evaluate(LVAI::Image(), face, Strict(true)), 0);
  EXPECT_EQ(face.attributes.at(81), 0.0f);
}

}  // namespace
