// The tracking pipeline's registry and stages: which slot each id runs in, the flags that
// enabling, disabling and preparing set, the pool, the handle and the per-face and batch
// stages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LvaiError.h"
#include "face/pipelines/tracker/TrackerTestSupport.h"
#include "support/LogCapture.h"

namespace {

using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVTest::ScriptedFace;
using LVTest::ScriptedTracker;
using LVTest::TrackerFrame;

enum class Slot { kFrame, kFace, kWholeList, kBatch };

struct RoleCase {
  int id;
  Slot slot;
};

const std::vector<RoleCase>& RoleCases() {
  static const std::vector<RoleCase> cases = {
      {1, Slot::kFrame},   {6, Slot::kFrame},      {10, Slot::kFrame}, {11, Slot::kFrame},
      {12, Slot::kFrame},  {13, Slot::kFrame},     {33, Slot::kFrame}, {38, Slot::kFrame},
      {39, Slot::kFrame},  {40, Slot::kFrame},     {65, Slot::kFrame}, {66, Slot::kFrame},
      {68, Slot::kFrame},  {72, Slot::kFrame},     {97, Slot::kFace},  {98, Slot::kFace},
      {102, Slot::kFace},  {103, Slot::kWholeList}, {114, Slot::kBatch}, {200, Slot::kFace},
  };
  return cases;
}

// Calls a stage of this slot receives on one frame with one verified face.
int CallsOf(const LVTest::ScriptedRecord& record, Slot slot) {
  return slot == Slot::kFace ? record.detectFaceCalls : record.detectCalls;
}

TEST(FaceTrackerSyncTest, EachIdRunsInTheSlotOfItsRoleOnlyWhileEnabled) {
  ASSERT_FALSE(RoleCases().empty());
  for (const RoleCase& c : RoleCases()) {
    SCOPED_TRACE("id " + std::to_string(c.id));
    const LVAI::Image image = TrackerFrame();
    ScriptedTracker tracker;
    auto record = tracker.Add(c.id, false);
    EXPECT_TRUE(tracker.IsDetectorEnabled(c.id));
    EXPECT_EQ(tracker.Prepare(), 0);
    EXPECT_EQ(record->initCalls, 0);  // out of every slot, so not initialised either
    FaceFeaturesInternal faces = LVTest::FaceList({ScriptedFace(10, 10, 20, 20, 0.9f, 4)});
    ASSERT_EQ(tracker.Detect(image, faces), 0);
    EXPECT_EQ(record->detectCalls + record->detectFaceCalls, 0);

    tracker.EnableDetector(c.id);
    tracker.Prepare();
    EXPECT_EQ(record->initCalls, 1);
    ASSERT_EQ(tracker.Detect(image, faces), 0);
    EXPECT_EQ(CallsOf(*record, c.slot), 1);
    const int other = c.slot == Slot::kFace ? record->detectCalls : record->detectFaceCalls;
    EXPECT_EQ(other, 0);
  }
}

TEST(FaceTrackerSyncTest, UnknownIdStaysUnregisteredAndEnablingItIsLogged) {
  lvtest::LogCapture log;
  ScriptedTracker tracker;
  tracker.AddDetector(500, LVAI::ModelRegistry(), true);
  EXPECT_FALSE(tracker.IsDetectorEnabled(500));
  EXPECT_TRUE(log.Contains("filed to enable detector: 500"));
  log.Clear();
  tracker.EnableDetector(7);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, "KelAI");
  EXPECT_EQ(entries[0].text.find("filed to enable detector: 7") != std::string::npos, true);
}

TEST(FaceTrackerSyncTest, PerFaceStageRunsOnceOnAVerifiedFaceAndAgainAfterDisableAndEnable) {
  const LVAI::Image image = TrackerFrame();
  ScriptedTracker tracker;
  auto stage = tracker.Add(98);
  tracker.Prepare();
  FaceFeaturesInternal faces = LVTest::FaceList({ScriptedFace(10, 10, 20, 20, 0.9f, 3)});
  // The output carries the face's verification into the next frame.
  ASSERT_EQ(tracker.Detect(image, faces), 0);
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(faces.faces[0].attributeState, 2);
  EXPECT_EQ(stage->detectFaceCalls, 1);
  tracker.Detect(image, faces);
  EXPECT_EQ(stage->detectFaceCalls, 1);
  tracker.EnableDetector(98);  // already established: nothing to catch up
  tracker.Detect(image, faces);
  EXPECT_EQ(stage->detectFaceCalls, 1);
  tracker.DisableDetector(98);
  tracker.Detect(image, faces);
  EXPECT_EQ(stage->detectFaceCalls, 1);
  tracker.EnableDetector(98);
  tracker.Detect(image, faces);
  EXPECT_EQ(stage->detectFaceCalls, 2);
  tracker.Detect(image, faces);
  EXPECT_EQ(stage->detectFaceCalls, 2);
}

struct MergeModeCase {
  std::vector<int> ids;
  int32_t landmarkDetectorId;
  bool merges;  // new faces are merged in under fresh ids instead of taken as given
};

TEST(FaceTrackerSyncTest, LandmarkAndDetectionStagesDecideWhetherCallerFacesAreMerged) {
  const std::vector<MergeModeCase> cases = {
      {{}, 0, false},       {{39}, 0, false}, {{40}, 0, false}, {{39}, 34, true},
      {{40, 12}, 35, true}, {{33}, 0, true},  {{38}, 0, true},  {{11}, 0, true},
      {{6, 12}, 0, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const MergeModeCase& c : cases) {
    SCOPED_TRACE("first id " + std::to_string(c.ids.empty() ? 0 : c.ids[0]) + ", model " +
                 std::to_string(c.landmarkDetectorId));
    ScriptedTracker tracker;
    for (int id : c.ids) tracker.Add(id);
    tracker.GetOptions().landmarkDetectorId = c.landmarkDetectorId;
    tracker.Prepare();
    FaceFeaturesInternal faces = LVTest::FaceList({ScriptedFace(10, 10, 20, 20, 0.9f, 77)});
    ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
    ASSERT_EQ(faces.faces.size(), 1u);
    EXPECT_EQ(faces.faces[0].id, c.merges ? 0 : 77);
  }
}

TEST(FaceTrackerSyncTest, DisablingStagesClearsTheirOptionFlags) {
  struct Case {
    int id;
    bool alignmentAfter;
    bool secondAfter;
  };
  const std::vector<Case> cases = {{33, false, true}, {34, false, true}, {38, false, true},
                                   {39, false, false}, {40, false, false}, {65, true, false},
                                   {68, true, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id));
    ScriptedTracker tracker;
    tracker.Add(c.id);
    tracker.GetOptions().alignmentEnabled = true;
    tracker.GetOptions().secondLandmarkEnabled = true;
    tracker.DisableDetector(c.id);
    EXPECT_EQ(tracker.GetOptions().alignmentEnabled, c.alignmentAfter);
    EXPECT_EQ(tracker.GetOptions().secondLandmarkEnabled, c.secondAfter);
    EXPECT_TRUE(tracker.IsDetectorEnabled(c.id));
  }
}

TEST(FaceTrackerSyncTest, PrepareInitialisesEveryStageWithItsOwnRecordInSlotOrder) {
  ScriptedTracker tracker;
  auto journal = std::make_shared<std::vector<std::string>>();
  for (int id : {114, 103, 98, 12, 6}) {
    tracker.records[id] = std::make_shared<LVTest::ScriptedRecord>();
    tracker.records[id]->name = std::to_string(id);
    tracker.records[id]->journal = journal;
  }
  LVAI::ModelRegistry models;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  models.appendFromBuffer(12, bytes, sizeof bytes, true);
  for (int id : {114, 103, 98, 6}) tracker.AddDetector(id, LVAI::ModelRegistry(), true);
  tracker.AddDetector(12, models, true);
  EXPECT_EQ(tracker.Prepare(), 0);
  EXPECT_EQ(*journal, (std::vector<std::string>{"6:init", "12:init", "98:init", "103:init",
                                                "114:init"}));
  ASSERT_EQ(tracker.records[12]->initModels.size(), 1u);
  EXPECT_EQ(tracker.records[12]->initModels[0]->count(12), 1u);
  EXPECT_TRUE(tracker.records[12]->initOptions[0].trackingMode);
  EXPECT_TRUE(tracker.records[12]->initOptions[0].prepared);
}

TEST(FaceTrackerSyncTest, APoolIsMadeOnlyForMoreThanOneThread) {
  ScriptedTracker single;
  single.Prepare();
  EXPECT_EQ(single.GetOptions().threadPool, nullptr);

  ScriptedTracker several;
  several.GetOptions().workerCount = 3;
  several.Prepare();
  ASSERT_NE(several.GetOptions().threadPool, nullptr);
  EXPECT_EQ(several.GetOptions().threadPool->threadCount(), 3);
  LVAI::ThreadPool* first = several.GetOptions().threadPool;
  several.Prepare();
  EXPECT_EQ(several.GetOptions().threadPool, first);
}

struct BatchCase {
  const char* name;
  int32_t state;          // verification the face comes with
  int32_t age;
  uint8_t flags;          // identity flags it comes with
  int32_t interval;
  bool collected;
};

TEST(FaceTrackerSyncTest, BatchStageCollectsVerifiedFacesOnTheirBeat) {
  using LVAI::TrackerState::kBatchInterval;
  using LVAI::TrackerState::kBatchPending;
  const std::vector<BatchCase> cases = {
      {"new face confirmed at once", 0, 0, 0, 5, true},
      {"a face once confirmed is checked again", 1, 3, 0, 5, true},
      {"confirmed, no beat", 2, 3, 0, 5, true},
      {"on the beat", 2, 10, kBatchInterval, 5, true},
      {"off the beat", 2, 3, kBatchInterval, 5, false},
      {"interval 0, age 0", 2, 0, kBatchInterval, 0, true},
      {"interval 0, later", 2, 4, kBatchInterval, 0, false},
      {"already pending", 2, 10, kBatchPending, 5, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTracker tracker;
    auto batch = tracker.Add(114);
    tracker.GetOptions().attributeInterval = c.interval;
    tracker.Prepare();
    FaceInternal face = ScriptedFace(10, 10, 20, 20, 0.9f, 2);
    face.attributeState = c.state;
    face.trackFrameCount = c.age;
    face.identity->flags = c.flags;
    FaceFeaturesInternal faces = LVTest::FaceList({face});
    ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
    EXPECT_EQ(batch->detectCalls, c.collected ? 1 : 0);
    ASSERT_EQ(faces.faces.size(), 1u);
    EXPECT_EQ(faces.faces[0].attributeState, 2);
    if (c.collected) {
      ASSERT_EQ(batch->facesSeen.size(), 1u);
      EXPECT_EQ(batch->facesSeen[0], 1u);
      EXPECT_NE(faces.faces[0].identity->flags & kBatchPending, 0);
    }
  }
}

TEST(FaceTrackerSyncTest, UnverifiedFacesSkipPerFaceStagesAndLeaveAVerifiedOnlyOutput) {
  // With the strict gate a young track turned far away is refused outright.
  for (const bool verifiedOnly : {false, true}) {
    SCOPED_TRACE(verifiedOnly ? "verified only" : "every face");
    ScriptedTracker tracker;
    auto stage = tracker.Add(98);
    tracker.GetOptions().strictQualityGate = true;
    tracker.GetOptions().verifiedFacesOnly = verifiedOnly;
    tracker.Prepare();
    FaceInternal turned = ScriptedFace(10, 10, 20, 20, 0.9f, 1);
    turned.pitch = 0.f;
    turned.yaw = LVAI::qualityProfiles()[0].yawMax + 1.f;
    // A long track is judged by its pose and visibility alone.
    FaceInternal open = ScriptedFace(30, 10, 20, 20, 0.9f, 2);
    open.trackFrameCount = LVAI::qualityProfiles()[0].maxTrackCount;
    FaceFeaturesInternal faces = LVTest::FaceList({turned, open});
    ASSERT_EQ(tracker.Detect(TrackerFrame(), faces), 0);
    EXPECT_EQ(stage->detectFaceCalls, 1);
    ASSERT_EQ(faces.faces.size(), verifiedOnly ? 1u : 2u);
    EXPECT_EQ(faces.faces.back().id, 2);
    EXPECT_EQ(faces.faces.back().attributeState, 2);
    if (!verifiedOnly) {
      EXPECT_EQ(faces.faces.front().attributeState, 0);
    }
  }
}

TEST(FaceTrackerSyncTest, HandleForwardsUntilItIsReset) {
  lvtest::LogCapture log;
  LVAI::FaceTrackerPipelineHandle handle;
  ASSERT_TRUE(handle.exists());
  handle.initDetector(500, LVAI::ModelRegistry(), true).disableDetector(500);
  EXPECT_TRUE(log.Contains("filed to enable detector: 500"));
  EXPECT_FALSE(handle.isDetectorEnabled(500));
  EXPECT_TRUE(handle.options().trackingMode);
  EXPECT_EQ(handle.prepare(), 0);
  FaceFeaturesInternal faces = LVTest::FaceList({ScriptedFace(1, 2, 3, 4, 0.9f, 9)});
  EXPECT_EQ(handle.track(LVAI::Image(), faces), -1);
  EXPECT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(handle.track(TrackerFrame(40, 30), faces), 0);
  EXPECT_FLOAT_EQ(faces.frameWidth, 40.f);
  EXPECT_FLOAT_EQ(faces.frameHeight, 30.f);
  handle.resetTracking();

  handle.reset();
  EXPECT_FALSE(handle.exists());
  EXPECT_EQ(handle.prepare(), -1);
  EXPECT_EQ(handle.track(TrackerFrame(), faces), -1);
  EXPECT_FALSE(handle.isDetectorEnabled(500));
  EXPECT_THROW(handle.options(), LVAI::Exception);
  handle.initDetector(6, LVAI::ModelRegistry(), true).enableDetector(6).resetTracking();
}

}  // namespace

namespace {

TEST(FaceTrackerSyncTest, EveryIdTheFactoriesKnowIsRegistered) {
  const std::vector<int> known = {1,  2,  3,  4,  5,  6,  7,   8,   9,   10,  11,  12, 13, 33,
                                  38, 39, 40, 65, 66, 68, 72,  98,  99,  102, 103, 114};
  const std::vector<int> unknown = {0, 16, 41, 67, 118, 500};
  ASSERT_FALSE(known.empty());
  LVAI::FaceTrackerSync tracker;
  for (int id : known) tracker.AddDetector(id, LVAI::ModelRegistry(), false);
  for (int id : unknown) tracker.AddDetector(id, LVAI::ModelRegistry(), false);
  for (int id : known) EXPECT_TRUE(tracker.IsDetectorEnabled(id)) << id;
  for (int id : unknown) EXPECT_FALSE(tracker.IsDetectorEnabled(id)) << id;
}

}  // namespace
