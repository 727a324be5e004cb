// The tracking step: merging new faces, the kill rules, smoothing over time, the frame
// counter, the rescale and the output's landmark rows and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"
#include "face/pipelines/tracker/TrackerTestSupport.h"

namespace {

using LVAI::Box4f;
using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::PointMatrix;
using LVTest::ScriptedFace;
using LVTest::ScriptedTracker;
using LVTest::TrackerFrame;

struct MergeCase {
  const char* name;
  std::vector<Box4f> tracked;
  std::vector<Box4f> detections;
  std::vector<bool> valid;  // per detection; empty: all valid
  int32_t maxFaces;
  std::vector<int32_t> appendedIds;  // ids of the faces after the tracked ones
};

TEST(TrackerStepTest, MergeAppendsOnlyDetectionsNoTrackedFaceHolds) {
  const std::vector<MergeCase> cases = {
      {"overlapping only each other", {{100, 100, 10, 10}}, {{0, 0, 10, 10}, {2, 2, 10, 10}},
       {}, 5, {7, 8}},
      {"more than 0.3 of the smaller box", {{0, 0, 10, 10}}, {{6, 0, 10, 10}}, {}, 5, {}},
      {"exactly 0.3", {{0, 0, 10, 10}}, {{7, 0, 10, 10}}, {}, 5, {7}},
      {"inside a larger tracked box", {{0, 0, 100, 100}}, {{40, 40, 10, 10}}, {}, 5, {}},
      {"only touching", {{0, 0, 10, 10}}, {{10, 0, 10, 10}}, {}, 5, {7}},
      {"face count cap", {{0, 0, 10, 10}}, {{20, 0, 5, 5}, {40, 0, 5, 5}, {60, 0, 5, 5}}, {}, 2,
       {7}},
      {"cap already reached", {{0, 0, 10, 10}, {50, 50, 5, 5}}, {{20, 0, 5, 5}}, {}, 2, {}},
      {"invalid detection ends the walk", {}, {{0, 0, 5, 5}, {20, 0, 5, 5}, {40, 0, 5, 5}},
       {true, false, true}, 5, {7}},
      {"empty box always appended", {{0, 0, 10, 10}}, {{2, 2, 0, 10}}, {}, 5, {7}},
      {"tracked face without a box holds nothing", {{0, 0, 0, 0}}, {{0, 0, 10, 10}}, {}, 5, {7}},
  };
  ASSERT_FALSE(cases.empty());
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaceFeaturesInternal tracked;
    tracked.listFlags = 7;
    for (const Box4f& b : c.tracked) tracked.faces.push_back(ScriptedFace(b[0], b[1], b[2], b[3]));
    FaceFeaturesInternal detections;
    for (std::size_t k = 0; k < c.detections.size(); ++k) {
      const Box4f& b = c.detections[k];
      FaceInternal face = ScriptedFace(b[0], b[1], b[2], b[3], 0.9f, 100 + static_cast<int>(k));
      if (!c.valid.empty() && !c.valid[k]) face.stageFlags &= ~1;
      detections.faces.push_back(face);
    }
    LVAI::OptionsInternal options;
    options.maxFaceCount = c.maxFaces;
    LVAI::MergeDetections(tracked, detections, options);
    ASSERT_EQ(tracked.faces.size(), c.tracked.size() + c.appendedIds.size());
    for (std::size_t k = 0; k < c.appendedIds.size(); ++k) {
      EXPECT_EQ(tracked.faces[c.tracked.size() + k].id, c.appendedIds[k]);
    }
    EXPECT_EQ(tracked.listFlags, 7 + static_cast<int32_t>(c.appendedIds.size()));
  }
}

struct LostCase {
  const char* name;
  int32_t age;
  float confidence;
  bool motionAdaptive;
  int landmarkRows;
  Box4f keyPointBox;
  float motionX;  // largest motion of the 130 points
  bool lost;
};

TEST(TrackerStepTest, FaceIsLostBelowTheThresholdOfItsAge) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Box4f box{0, 0, 40, 40};
  const Box4f flat{0, 0, 0, 40};
  const std::vector<LostCase> cases = {
      {"new face below 1.6 T0", 0, 0.6f, false, 0, box, 0, true},
      {"new face above 1.6 T0", 0, 0.65f, false, 0, box, 0, false},
      {"tracked face below 0.2 T1", 1, 0.07f, false, 0, box, 0, true},
      {"tracked face above 0.2 T1", 5, 0.09f, false, 0, box, 0, false},
      {"still motion: factor 1.5", 3, 0.11f, true, 130, box, 0, true},
      {"still motion: factor 1.5, kept", 3, 0.13f, true, 130, box, 0, false},
      {"quarter-box motion reaches the cap", 3, 0.15f, true, 130, box, 10, true},
      {"whole-box motion takes the cap", 3, 0.15f, true, 130, box, 40, true},
      {"beyond the box takes the cap", 3, 0.15f, true, 130, box, 90, true},
      {"box without size takes the cap", 3, 0.15f, true, 130, flat, 5, true},
      {"box without size, above the cap", 3, 0.17f, true, 130, flat, 5, false},
      {"other point count: factor 1", 3, 0.09f, true, 142, box, 90, false},
      {"confidence not a number", 3, nan, false, 0, box, 0, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.name);
    LVAI::OptionsInternal options;
    options.killThreshold = 0.4f;
    options.trackedKillThreshold = 0.4f;
    options.tuning08 = c.motionAdaptive ? 1 : 0;
    FaceInternal face = ScriptedFace(0, 0, 40, 40, c.confidence);
    face.trackFrameCount = c.age;
    face.keyPointBox = c.keyPointBox;
    if (c.landmarkRows > 0) {
      face.landmarks = LVTest::LinePoints(c.landmarkRows, 0, 0);
      PointMatrix motion = PointMatrix::Zero(c.landmarkRows, 2);
      motion(3, 0) = -c.motionX;
      face.pointSets[LVAI::TrackerState::kLandmarkMotion] = motion;
    }
    EXPECT_EQ(LVAI::IsFaceLost(face, options), c.lost);
  }
}

// The weight of the previous value, written from the stated formula.
double ReferenceWeight(double strength, double motion) {
  const double c = std::min(std::max(strength, 0.0), 1.0);
  return c * std::pow(5.0, c - 1.0) * std::exp(-std::sqrt(std::abs(motion / 6.666666)));
}

TEST(TrackerStepTest, SmoothPointsBlendsByStrengthAndMotion) {
  const std::vector<float> strengths = {0.f, 0.5f, 0.8f, 1.f, 1.5f, -1.f};
  ASSERT_FALSE(strengths.empty());
  for (const float strength : strengths) {
    SCOPED_TRACE("strength " + std::to_string(strength));
    PointMatrix previous(3, 2);
    previous << 10, 10, 20, 20, 30, 30;
    PointMatrix current(3, 2);
    current << 11, 10, 20, 26, 30, 30.5f;
    PointMatrix motion(3, 2);
    motion << 2, 0, 0, 0, 0, 1;
    const PointMatrix before = current;
    const PointMatrix oldPrevious = previous;
    LVAI::SmoothPoints(current, previous, motion, strength);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 2; ++k) {
        const double delta = before(r, k) - oldPrevious(r, k);
        const double m = (r == 0 && k == 0 ? 0.2 : r == 2 && k == 1 ? 0.1 : 0.0) + 0.9 * delta;
        const double w = ReferenceWeight(strength, m);
        EXPECT_NEAR(motion(r, k), m, 1e-5);
        EXPECT_NEAR(current(r, k), w * oldPrevious(r, k) + (1 - w) * before(r, k), 1e-4);
      }
    }
    if (strength <= 0.f) {
      EXPECT_EQ(current, before);
    }
    EXPECT_EQ(previous, current);
  }
  // Strength 1 without motion keeps the previous points entirely.
  PointMatrix p = LVTest::LinePoints(4, 5, 5);
  PointMatrix l = p;
  PointMatrix m;
  LVAI::SmoothPoints(l, p, m, 1.f);
  EXPECT_EQ(l, p);
  EXPECT_EQ(m, PointMatrix::Zero(4, 2));
}

TEST(TrackerStepTest, SmoothPointsStartsOverOnAnotherShape) {
  PointMatrix previous = LVTest::LinePoints(4, 0, 0);
  PointMatrix current = LVTest::LinePoints(5, 3, 3);
  PointMatrix motion;
  LVAI::SmoothPoints(current, previous, motion, 0.8f);
  EXPECT_EQ(current, LVTest::LinePoints(5, 3, 3));
  EXPECT_EQ(previous, current);
  EXPECT_EQ(motion.size(), 0);
  // A first motion of another shape is replaced by the move itself.
  PointMatrix wrong = PointMatrix::Ones(2, 2);
  PointMatrix moved = LVTest::LinePoints(5, 4, 3);
  LVAI::SmoothPoints(moved, previous, wrong, 0.f);
  EXPECT_EQ(wrong.rows(), 5);
  EXPECT_FLOAT_EQ(wrong(0, 0), 1.f);
  EXPECT_FLOAT_EQ(wrong(0, 1), 0.f);

  PointMatrix empty;
  LVAI::SmoothPoints(empty, previous, motion, 0.8f);
  EXPECT_EQ(previous.size(), 0);
}

TEST(TrackerStepTest, SmoothBoxesBlendsCornersWithThePreviousBox) {
  LVAI::FaceVector faces;
  FaceInternal moving = ScriptedFace(12, 10, 20, 22);
  moving.extraBox2 = {10, 10, 20, 20};
  FaceInternal fresh = ScriptedFace(5, 5, 8, 8);
  FaceInternal empty = ScriptedFace(1, 1, 0, 4);
  empty.extraBox2 = {9, 9, 9, 9};
  faces.push_back(moving);
  faces.push_back(fresh);
  faces.push_back(empty);
  LVAI::SmoothBoxes(faces, 1.f);

  // Corners (10, 10)-(30, 30) moved to (12, 10)-(32, 32).
  const double w2 = ReferenceWeight(1.0, 2.0);
  const double w0 = ReferenceWeight(1.0, 0.0);
  const double x0 = w2 * 10 + (1 - w2) * 12;
  const double y0 = w0 * 10 + (1 - w0) * 10;
  const double x1 = w2 * 30 + (1 - w2) * 32;
  const double y1 = w2 * 30 + (1 - w2) * 32;
  EXPECT_NEAR(faces[0].box[0], x0, 1e-4);
  EXPECT_NEAR(faces[0].box[1], y0, 1e-4);
  EXPECT_NEAR(faces[0].box[2], x1 - x0, 1e-4);
  EXPECT_NEAR(faces[0].box[3], y1 - y0, 1e-4);
  EXPECT_EQ(faces[0].extraBox2, faces[0].box);
  ASSERT_EQ(faces[0].extraPoints.rows(), 2);
  EXPECT_FLOAT_EQ(faces[0].extraPoints(0, 0), 2.f);
  EXPECT_FLOAT_EQ(faces[0].extraPoints(1, 1), 2.f);

  // Without an earlier box the box stays and becomes the earlier box.
  EXPECT_EQ(faces[1].box, (Box4f{5, 5, 8, 8}));
  EXPECT_EQ(faces[1].extraBox2, faces[1].box);
  EXPECT_EQ(faces[2].box, (Box4f{1, 1, 0, 4}));
  EXPECT_EQ(faces[2].extraBox2, faces[2].box);

  // Strength 0 leaves the box as detected.
  LVAI::FaceVector still;
  still.push_back(moving);
  LVAI::SmoothBoxes(still, 0.f);
  EXPECT_EQ(still[0].box, moving.box);
}

TEST(TrackerStepTest, NewFaceWithinTheNewFaceKillBandIsDroppedByTheDetectionStage) {
  struct Case {
    float confidence;
    std::size_t kept;
  };
  const std::vector<Case> cases = {{0.6f, 0}, {0.63f, 0}, {0.7f, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.confidence));
    ScriptedTracker tracker;
    auto detection = tracker.Add(11);
    detection->frames = {{ScriptedFace(10, 10, 20, 20, c.confidence)}};
    detection->append = true;
    tracker.Prepare();
    FaceFeaturesInternal faces;
    ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
    ASSERT_EQ(faces.faces.size(), c.kept);
    if (c.kept == 1) {
      EXPECT_EQ(faces.faces[0].trackFrameCount, 1);
      EXPECT_FLOAT_EQ(faces.faces[0].previousConfidence, c.confidence);
    }
  }
}

TEST(TrackerStepTest, FrameCounterRestartsAfterReset) {
  ScriptedTracker tracker;
  tracker.Prepare();
  FaceFeaturesInternal faces;
  std::vector<int32_t> counters;
  for (int k = 0; k < 3; ++k) {
    tracker.Detect(TrackerFrame(), faces);
    counters.push_back(faces.listState);
  }
  tracker.Reset();
  tracker.Detect(TrackerFrame(), faces);
  counters.push_back(faces.listState);
  tracker.Detect(TrackerFrame(), faces);
  counters.push_back(faces.listState);
  tracker.GetOptions().detectionInterval = 1;
  tracker.Reset();
  tracker.Detect(TrackerFrame(), faces);
  counters.push_back(faces.listState);
  EXPECT_EQ(counters, (std::vector<int32_t>{0, 1, 2, -14, -13, 0}));
}

TEST(TrackerStepTest, ResetForgetsTheTrackedFacesButNotTheIds) {
  ScriptedTracker tracker;
  tracker.Add(11);
  tracker.Prepare();
  FaceFeaturesInternal faces = LVTest::FaceList({ScriptedFace(10, 10, 20, 20, 0.9f, 40)});
  tracker.Detect(TrackerFrame(), faces);
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(faces.faces[0].id, 0);
  tracker.Detect(TrackerFrame(), faces);  // the same face again: tracked, not merged
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(faces.faces[0].trackFrameCount, 2);
  tracker.Reset();
  tracker.Detect(TrackerFrame(), faces);
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(faces.faces[0].id, 1);
  EXPECT_EQ(faces.faces[0].trackFrameCount, 3);  // the caller's face keeps its age
}

TEST(TrackerStepTest, AFrameOfAnotherSizeScalesTheTrackedFaces) {
  ScriptedTracker tracker;
  auto detection = tracker.Add(11);
  detection->frames = {{ScriptedFace(10, 8, 20, 16, 0.9f)}, {}};
  detection->append = true;
  tracker.Prepare();
  FaceFeaturesInternal faces;
  tracker.Detect(TrackerFrame(64, 48), faces);
  ASSERT_EQ(faces.faces.size(), 1u);
  FaceFeaturesInternal none;
  tracker.Detect(TrackerFrame(128, 96), none);
  ASSERT_EQ(none.faces.size(), 1u);
  EXPECT_NEAR(none.faces[0].box[0], 20.f, 1e-4);
  EXPECT_NEAR(none.faces[0].box[1], 16.f, 1e-4);
  EXPECT_NEAR(none.faces[0].box[2], 40.f, 1e-4);
  EXPECT_NEAR(none.faces[0].box[3], 32.f, 1e-4);
  EXPECT_FLOAT_EQ(none.frameWidth, 128.f);
  EXPECT_FLOAT_EQ(none.frameHeight, 96.f);
}

struct JoinCase {
  const char* name;
  int landmarkRows;
  int secondRows;
  bool forehead;
  bool visibility;
  int outputRows;
};

TEST(TrackerStepTest, OutputJoinsTheSecondPointSetFromRow142) {
  const std::vector<JoinCase> cases = {
      {"142 + 52", 142, 52, true, true, 194},
      {"no visibility stays without", 142, 52, true, false, 194},
      {"forehead off", 142, 52, false, true, 142},
      {"no second set", 142, 0, true, true, 142},
      {"130 rows grow to 142 first", 130, 52, true, true, 194},
      {"already joined", 194, 52, true, true, 194},
  };
  ASSERT_FALSE(cases.empty());
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTracker tracker;
    tracker.Add(68);
    tracker.GetOptions().enableForehead = c.forehead;
    tracker.Prepare();
    FaceInternal face = ScriptedFace(0, 0, 1, 1, 0.9f, 5);
    face.landmarks = LVTest::LinePoints(c.landmarkRows, 20, 10);
    if (c.visibility) face.visibility = LVAI::FloatVector::Constant(c.landmarkRows, 0.5f);
    if (c.secondRows > 0) {
      face.pointSets[LVAI::kForeheadPointSet] = LVTest::LinePoints(c.secondRows, 25, 2);
    }
    FaceFeaturesInternal faces = LVTest::FaceList({face});
    ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
    ASSERT_EQ(faces.faces.size(), 1u);
    const FaceInternal& out = faces.faces[0];
    ASSERT_EQ(out.landmarks.rows(), c.outputRows);
    const int own = std::min(c.landmarkRows, 142);
    EXPECT_EQ(out.landmarks.topRows(own), face.landmarks.topRows(own));
    if (c.outputRows == 194) {
      EXPECT_EQ(out.landmarks.bottomRows(52), face.pointSets[LVAI::kForeheadPointSet]);
      if (c.landmarkRows < 142) {
        EXPECT_EQ(out.landmarks.middleRows(c.landmarkRows, 142 - c.landmarkRows),
                  PointMatrix::Zero(142 - c.landmarkRows, 2));
      }
      if (c.visibility) {
        ASSERT_EQ(out.visibility.size(), 194);
        for (int k = 142; k < 194; ++k) EXPECT_FLOAT_EQ(out.visibility[k], 1.f);
        EXPECT_FLOAT_EQ(out.visibility[0], 0.5f);
      } else {
        EXPECT_EQ(out.visibility.size(), 0);
      }
    }
    // The box comes from the face's own rows, never from the rows added before the set.
    const Box4f expected = LVAI::pointsBoundingBox(face.landmarks, 142);
    EXPECT_EQ(out.box, expected);
    EXPECT_EQ(out.keyPointBox, LVAI::squareBoundingBox(LVAI::selectLandmarks(
                                   face.landmarks, LVAI::kLandmarkIndex15)));
  }
}

TEST(TrackerStepTest, KeyPointBoxFollowsThePointCount) {
  struct Case {
    int rows;
    bool fromTwelve;
  };
  for (const Case& c : std::vector<Case>{{17, true}, {68, false}}) {
    SCOPED_TRACE(std::to_string(c.rows));
    ScriptedTracker tracker;
    tracker.Prepare();
    FaceInternal face = ScriptedFace(0, 0, 1, 1, 0.9f, 5);
    face.landmarks = LVTest::LinePoints(c.rows, 3, 4);
    face.landmarks(0, 0) = -50.f;  // outside the 12 key points
    face.keyPointBox = {1, 2, 3, 3};
    FaceFeaturesInternal faces = LVTest::FaceList({face});
    ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
    ASSERT_EQ(faces.faces.size(), 1u);
    const Box4f expected =
        c.fromTwelve
            ? LVAI::squareBoundingBox(LVAI::selectLandmarks(face.landmarks, LVAI::kLandmarkIndex12))
            : Box4f{1, 2, 3, 3};
    EXPECT_EQ(faces.faces[0].keyPointBox, expected);
    EXPECT_EQ(faces.faces[0].box, LVAI::pointsBoundingBox(face.landmarks, 142));
  }
}

TEST(TrackerStepTest, CallerListIsAuthoritativeWithoutDetectionOrLandmarkStages) {
  ScriptedTracker tracker;
  tracker.Prepare();
  FaceInternal a = ScriptedFace(0, 0, 10, 10, 0.9f, 1);
  FaceInternal b = ScriptedFace(20, 0, 10, 10, 0.9f, 2);
  FaceFeaturesInternal faces = LVTest::FaceList({a, b});
  ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
  ASSERT_EQ(faces.faces.size(), 2u);
  // Face 1 leaves, face 2 moves, face 9 arrives under its own id.
  FaceInternal moved = faces.faces[1];
  moved.box = {25, 5, 10, 10};
  FaceInternal arriving = ScriptedFace(40, 0, 10, 10, 0.9f, 9);
  FaceFeaturesInternal next = LVTest::FaceList({moved, arriving});
  ASSERT_EQ(tracker.Detect(TrackerFrame(), next), 0);
  ASSERT_EQ(next.faces.size(), 2u);
  EXPECT_EQ(next.faces[0].id, 2);
  EXPECT_EQ(next.faces[0].box, (Box4f{25, 5, 10, 10}));
  EXPECT_EQ(next.faces[0].trackFrameCount, 2);
  EXPECT_EQ(next.faces[1].id, 9);
}

TEST(TrackerStepTest, CopyPoseTakesTheCallersPoseOfTheSameId) {
  ScriptedTracker tracker;
  auto detection = tracker.Add(11);
  detection->frames = {{ScriptedFace(10, 10, 20, 20, 0.9f)}, {}};
  detection->append = true;
  tracker.GetOptions().copyCallerPose = true;
  tracker.Prepare();
  FaceFeaturesInternal faces;
  tracker.Detect(TrackerFrame(), faces);
  ASSERT_EQ(faces.faces.size(), 1u);
  faces.faces[0].pitch = 0.1f;
  faces.faces[0].yaw = 0.2f;
  faces.faces[0].roll = 0.3f;
  tracker.Detect(TrackerFrame(), faces);
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_FLOAT_EQ(faces.faces[0].pitch, 0.1f);
  EXPECT_FLOAT_EQ(faces.faces[0].yaw, 0.2f);
  EXPECT_FLOAT_EQ(faces.faces[0].roll, 0.3f);
}

TEST(TrackerStepTest, BadInputGivesMinusOneOrAnOrdinaryResult) {
  ScriptedTracker tracker;
  tracker.Add(11);
  tracker.Add(98);
  tracker.GetOptions().tuning08 = 1;
  tracker.GetOptions().tuning09 = std::numeric_limits<float>::quiet_NaN();
  tracker.Prepare();
  FaceFeaturesInternal faces = LVTest::FaceList({ScriptedFace(1, 2, 3, 4, 0.9f, 3)});
  EXPECT_EQ(tracker.Detect(LVAI::Image(), faces), -1);
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(faces.listState, -1);

  // Faces a careless stage could leave: no box, a box that is no number, one column of
  // points, a single point, 130 points with a motion state of another shape.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FaceInternal noBox = ScriptedFace(0, 0, 0, 0, 0.9f);
  FaceInternal nanBox = ScriptedFace(nan, nan, nan, nan, 0.9f);
  FaceInternal oneColumn = ScriptedFace(5, 5, 5, 5, 0.9f);
  oneColumn.landmarks = PointMatrix::Ones(7, 1);
  FaceInternal onePoint = ScriptedFace(9, 9, 5, 5, 0.9f);
  onePoint.landmarks = LVTest::LinePoints(1, 30, 30);
  FaceInternal odd = ScriptedFace(40, 40, 5, 5, 0.9f);
  odd.landmarks = LVTest::LinePoints(130, 40, 0);
  odd.pointSets[LVAI::TrackerState::kLandmarkMotion] = PointMatrix::Ones(3, 2);
  odd.trackFrameCount = 2;
  FaceFeaturesInternal strange = LVTest::FaceList({noBox, nanBox, oneColumn, onePoint, odd});
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(tracker.Detect(TrackerFrame(), strange), 0);
    for (const FaceInternal& face : strange.faces) {
      EXPECT_TRUE(face.landmarks.rows() == 0 || face.landmarks.rows() == 1 ||
                  face.landmarks.rows() == 7 || face.landmarks.rows() == 130);
    }
  }
}

}  // namespace
