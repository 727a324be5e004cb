// Every other name the pipelines are known by, used as the callers use it: a missing or
// mistyped alias stops this file from compiling.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/pipelines/FaceDetectionSync.h"
#include "face/pipelines/FaceTrackerSync.h"
#include "face/pipelines/ScriptedDetector.h"

namespace {

static_assert(
    std::is_same<LVAI::AcceleratorFaceDetector, LVAI::AcceleratedFaceBoxDetector>::value, "");
static_assert(std::is_same<LVAI::FaceTrackingSync, LVAI::FaceTrackerSync>::value, "");
static_assert(std::is_same<LVAI::FacePipeline, LVAI::FaceDetectionSync>::value, "");
static_assert(std::is_same<LVAI::FaceDetectorHandle, LVAI::FaceDetectionSyncHandle>::value, "");
static_assert(
    std::is_same<LVAI::FaceDetectionPipelineHandle, LVAI::FaceDetectionSyncHandle>::value, "");
static_assert(
    std::is_same<LVAI::FaceTrackerPipelineHandle, LVAI::FaceTrackingSyncHandle>::value, "");

// A creator that hands out one scripted detector per id and keeps its record.
struct ScriptedCreator {
  std::shared_ptr<LVTest::ScriptedRecord> record = std::make_shared<LVTest::ScriptedRecord>();
  LVAI::DetectorCreator creator() {
    auto kept = record;
    return [kept](int, unsigned) { return std::make_unique<LVTest::ScriptedDetector>(kept); };
  }
};

TEST(PipelineAliasTest, ExportedNamesOfTheDetectionPipelineRegisterAndPrepare) {
  ScriptedCreator scripted;
  LVAI::FacePipeline pipeline(scripted.creator());
  const LVAI::ModelRegistry models;
  pipeline.addDetector(6, models, true);
  EXPECT_TRUE(pipeline.isDetectorEnabled(6));
  EXPECT_NE(pipeline.createdDetector(6), nullptr);
  EXPECT_EQ(pipeline.initialize(), 0);
  EXPECT_EQ(scripted.record->initCalls, 1);

  ScriptedCreator handled;
  LVAI::FaceDetectorHandle handle(handled.creator());
  LVAI::FaceDetectionPipelineHandle& same = handle;
  same.addDetector(12, models, true);
  EXPECT_TRUE(handle.isDetectorEnabled(12));
  EXPECT_EQ(same.initialize(), 0);
  EXPECT_EQ(handled.record->initCalls, 1);
}

TEST(PipelineAliasTest, TrackingPipelineUnderItsOtherNames) {
  LVAI::FaceTrackerPipelineHandle handle;
  EXPECT_TRUE(handle.exists());
  std::unique_ptr<LVAI::FaceTrackingSync> pipeline = std::make_unique<LVAI::FaceTrackerSync>();
  EXPECT_NE(pipeline, nullptr);
}

}  // namespace
