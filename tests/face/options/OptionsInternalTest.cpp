#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "face/options/OptionsInternal.h"

namespace {

using LVAI::ModelOverride;
using LVAI::OptionsInternal;

TEST(OptionsInternal, DefaultsOfTheDetectorAndTrackerSets) {
  const OptionsInternal detector = OptionsInternal::defaults(false);
  const OptionsInternal tracker = OptionsInternal::defaults(true);
  EXPECT_FLOAT_EQ(detector.minFaceRatio, 0.1f);
  EXPECT_EQ(detector.maxFaceCount, 10);
  EXPECT_FLOAT_EQ(tracker.minFaceRatio, 0.084f);
  EXPECT_EQ(tracker.maxFaceCount, 5);
  for (const OptionsInternal* o : {&detector, &tracker}) {
    EXPECT_EQ(o->detectionInterval, 15);
    EXPECT_FLOAT_EQ(o->intervalSpeedUp, 3.0f);
    EXPECT_FLOAT_EQ(o->killThreshold, 0.4f);
    EXPECT_FLOAT_EQ(o->trackedKillThreshold, 0.4f);
    EXPECT_FLOAT_EQ(o->tuning09, 0.8f);
    EXPECT_FLOAT_EQ(o->tuning11, 0.12f);
    EXPECT_EQ(o->tuning12, 1);
    EXPECT_FALSE(o->hasLandmarkTypeByFace);
    EXPECT_FLOAT_EQ(o->tuning15, 0.8f);
    EXPECT_FALSE(o->tuning16);
    EXPECT_TRUE(o->tuning17);
    EXPECT_TRUE(o->tuning26);
    EXPECT_TRUE(o->tuning27);
    EXPECT_EQ(o->threadPowerSaveMode, -1);
    for (const float m : o->cropMargins) EXPECT_FLOAT_EQ(m, 0.214f);
    for (const bool b : o->tuning30) EXPECT_FALSE(b);
    EXPECT_EQ(o->attributeVoteThreshold, 2);
    EXPECT_EQ(o->attributeInterval, 5);
    EXPECT_EQ(o->sessionPolicy, 1);
    EXPECT_TRUE(o->tuning35);
    EXPECT_EQ(o->alignmentSessions, 1);
    EXPECT_EQ(o->tuning39, 1);
    EXPECT_EQ(o->tuning40, -1);
    EXPECT_TRUE(o->tuning41);
    EXPECT_EQ(o->tuning42, 1);
    EXPECT_TRUE(o->lowPrecision);
    EXPECT_EQ(o->numThreads, 1);
    EXPECT_FALSE(o->deferResize);
    EXPECT_TRUE(o->modelOverrides.empty());
    EXPECT_FLOAT_EQ(o->modelOverrides.max_load_factor(), 1.0f);
  }
}

TEST(OptionsInternal, ClampingSettersStoreTheirLimits) {
  struct Case {
    std::string what;
    std::function<void(OptionsInternal&)> set;
    std::function<double(const OptionsInternal&)> get;
    double expected;
  };
  auto ratio = [](const OptionsInternal& o) { return o.minFaceRatio; };
  auto faces = [](const OptionsInternal& o) { return o.maxFaceCount; };
  auto interval = [](const OptionsInternal& o) { return o.detectionInterval; };
  auto speedUp = [](const OptionsInternal& o) { return o.intervalSpeedUp; };
  auto t12 = [](const OptionsInternal& o) { return o.tuning12; };
  const std::vector<Case> cases = {
      {"ratio 0", [](OptionsInternal& o) { o.setMinFaceRatio(0.0f); }, ratio, 0.001f},
      {"ratio -1", [](OptionsInternal& o) { o.setMinFaceRatio(-1.0f); }, ratio, 0.001f},
      {"ratio 0.2", [](OptionsInternal& o) { o.setMinFaceRatio(0.2f); }, ratio, 0.2f},
      {"faces 0", [](OptionsInternal& o) { o.setMaxFaceCount(0); }, faces, 1},
      {"faces 1", [](OptionsInternal& o) { o.setMaxFaceCount(1); }, faces, 1},
      {"faces -3", [](OptionsInternal& o) { o.setMaxFaceCount(-3); }, faces, 1},
      {"faces 2", [](OptionsInternal& o) { o.setMaxFaceCount(2); }, faces, 2},
      {"interval 0", [](OptionsInternal& o) { o.setDetectionInterval(0); }, interval, 1},
      {"interval 7", [](OptionsInternal& o) { o.setDetectionInterval(7); }, interval, 7},
      {"speed-up 0.5", [](OptionsInternal& o) { o.setIntervalSpeedUp(0.5f); }, speedUp, 1.0f},
      {"speed-up 2.5", [](OptionsInternal& o) { o.setIntervalSpeedUp(2.5f); }, speedUp, 2.5f},
      {"field 12 by 0", [](OptionsInternal& o) { o.setTuning12(0); }, t12, 1},
      {"field 12 by -4", [](OptionsInternal& o) { o.setTuning12(-4); }, t12, 1},
      {"field 12 by 3", [](OptionsInternal& o) { o.setTuning12(3); }, t12, 3},
      {"kill threshold", [](OptionsInternal& o) { o.setKillThreshold(-2.0f); },
       [](const OptionsInternal& o) { return o.killThreshold; }, -2.0f},
      {"sessions", [](OptionsInternal& o) { o.setAlignmentSessions(-7); },
       [](const OptionsInternal& o) { return o.alignmentSessions; }, -7},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    OptionsInternal options = OptionsInternal::defaults(false);
    c.set(options);
    EXPECT_DOUBLE_EQ(c.get(options), c.expected) << c.what;
  }
}

TEST(OptionsInternal, ListSettersSortAndAnEmptyListOnlyClearsTheFlag) {
  OptionsInternal options = OptionsInternal::defaults(false);
  options.setTuning20({5, 1, 3});
  options.setTuning23({9, -2, 4, 4});
  EXPECT_TRUE(options.hasTuning20);
  EXPECT_EQ(options.tuning20, (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(options.hasTuning23);
  EXPECT_EQ(options.tuning23, (std::vector<int>{-2, 4, 4, 9}));

  options.setTuning20({});
  options.setTuning23({});
  EXPECT_FALSE(options.hasTuning20);
  EXPECT_EQ(options.tuning20, (std::vector<int>{1, 3, 5}));
  EXPECT_FALSE(options.hasTuning23);
  EXPECT_EQ(options.tuning23, (std::vector<int>{-2, 4, 4, 9}));

  // The unsorted list keeps its order, and an empty one replaces it.
  options.setLandmarkTypeByFace({3, 1});
  EXPECT_TRUE(options.hasLandmarkTypeByFace);
  EXPECT_EQ(options.landmarkTypeByFace, (std::vector<int>{3, 1}));
  options.setLandmarkTypeByFace({});
  EXPECT_FALSE(options.hasLandmarkTypeByFace);
  EXPECT_TRUE(options.landmarkTypeByFace.empty());
}

TEST(OptionsInternal, PlainSettersStoreTheirValues) {
  OptionsInternal o = OptionsInternal::defaults(true);
  o.setTuning10(-5);
  o.setTuning13(8);
  o.setTuning17(false);
  o.setTuning18(true);
  o.setTuning19(true);
  o.setTuning21(true);
  o.setTuning22(true);
  o.setTuning24(true);
  o.setTuning25(true);
  o.setTuning26(false);
  o.setCropMargins(1.0f / 18, 0.4556f, 0.1f, 0.2f);
  o.setTuning30(0, true);
  o.setTuning30(5, true);
  o.setTuning30(6, true);
  o.setTuning30(-1, true);
  o.setTuning34(true);
  o.setTuning38(4);
  o.setTuning41(false);
  o.setTuning43(-9);
  EXPECT_EQ(o.tuning10, -5);
  EXPECT_EQ(o.tuning13, 8);
  EXPECT_FALSE(o.tuning17);
  EXPECT_TRUE(o.tuning18 && o.tuning19 && o.tuning21 && o.tuning22 && o.tuning24 && o.tuning25);
  EXPECT_FALSE(o.tuning26);
  EXPECT_EQ(o.cropMargins, (std::array<float, 4>{1.0f / 18, 0.4556f, 0.1f, 0.2f}));
  EXPECT_EQ(o.tuning30, (std::array<bool, 6>{true, false, false, false, false, true}));
  EXPECT_TRUE(o.tuning34);
  EXPECT_EQ(o.tuning38, 4);
  EXPECT_FALSE(o.tuning41);
  EXPECT_EQ(o.tuning43, -9);
}

TEST(OptionsInternal, NetSettingsFollowTheOverrideOfTheModel) {
  struct Case {
    std::string what;
    bool lowPrecision;
    bool deferResize;
    int32_t model;
    bool mayDefer;
    int precision, resize, threads;
  };
  // Overrides: 69 forbids low precision, 2 allows it with 4 threads, 7 allows deferring.
  const std::vector<Case> cases = {
      {"69 stays normal", true, false, 69, true, 0, 6, 3},
      {"others go low", true, false, 70, true, 2, 6, 1},
      {"2 goes low with its threads", true, false, 2, true, 2, 6, 4},
      {"low off", false, false, 2, true, 0, 6, 4},
      {"defer without override", false, true, 70, true, 0, 7, 1},
      {"defer not allowed by 2", false, true, 2, true, 0, 6, 4},
      {"defer allowed by 7", true, true, 7, true, 2, 7, 0},
      {"a detector that never defers", true, true, 7, false, 2, 6, 0},
      {"no defer asked", true, false, 7, true, 2, 6, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    OptionsInternal o = OptionsInternal::defaults(false);
    o.lowPrecision = c.lowPrecision;
    o.deferResize = c.deferResize;
    o.setModelOverride(69, ModelOverride{false, 3, false});
    o.setModelOverride(2, ModelOverride{false, 9, true});
    o.setModelOverride(2, ModelOverride{true, 4, false});  // replaces the first entry
    o.setModelOverride(7, ModelOverride{true, 0, true});
    EXPECT_EQ(o.modelOverrides.size(), 3u) << c.what;
    const LVAI::NetSettings s = o.netSettings(c.model, c.mayDefer);
    EXPECT_EQ(s.precisionMode, c.precision) << c.what;
    EXPECT_EQ(s.resizeMode, c.resize) << c.what;
    EXPECT_EQ(s.numThread, c.threads) << c.what;
  }
}

TEST(OptionsInternal, CopiesCarryListsAndOverrides) {
  OptionsInternal o = OptionsInternal::defaults(true);
  o.setTuning20({4, 2});
  o.setModelOverride(69, ModelOverride{false, 2, false});
  OptionsInternal copy = o;
  o.setTuning20({8});
  o.modelOverrides.clear();
  EXPECT_EQ(copy.tuning20, (std::vector<int>{2, 4}));
  ASSERT_EQ(copy.modelOverrides.count(69), 1u);
  EXPECT_EQ(copy.netSettings(69).precisionMode, 0);
  EXPECT_EQ(copy.maxFaceCount, 5);
}

TEST(OptionsInternal, BuiltFromADefaultRecordTheAddedMembersStartAtTheirDefaults) {
  OptionsInternal source = OptionsInternal::defaults(true);
  EXPECT_FLOAT_EQ(source.landmarkCorrectionWeight, 0.75f);
  EXPECT_FALSE(source.noBoxDetector);
  EXPECT_FALSE(source.trackingMode);
  source.landmarkCorrectionWeight = 0.5f;
  source.noBoxDetector = true;
  source.trackingMode = true;
  source.setLandmarkTypeByFace({2, 3});
  source.setTuning20({6, 1});
  source.setModelOverride(69, ModelOverride{false, 3, false});
  source.workerCount = 3;
  source.prepared = true;

  // The base part of an internal record is a default record like any other.
  const OptionsInternal fresh(static_cast<const LVAI::FaceOptions&>(source));
  EXPECT_FLOAT_EQ(fresh.landmarkCorrectionWeight, 0.75f);
  EXPECT_FALSE(fresh.noBoxDetector);
  EXPECT_FALSE(fresh.trackingMode);
  EXPECT_EQ(fresh.maxFaceCount, 5);
  EXPECT_EQ(fresh.landmarkTypeByFace, (std::vector<int>{2, 3}));
  EXPECT_EQ(fresh.tuning20, (std::vector<int>{1, 6}));
  ASSERT_EQ(fresh.modelOverrides.count(69), 1u);
  EXPECT_EQ(fresh.modelOverrides.at(69).numThreads, 3);
  EXPECT_EQ(fresh.workerCount, 3);
  EXPECT_TRUE(fresh.prepared);

  const OptionsInternal copy = source;
  EXPECT_FLOAT_EQ(copy.landmarkCorrectionWeight, 0.5f);
  EXPECT_TRUE(copy.noBoxDetector);
  EXPECT_TRUE(copy.trackingMode);
  EXPECT_EQ(copy.landmarkTypeByFace, (std::vector<int>{2, 3}));
}

TEST(OptionsInternal, PrepareSizesTheLandmarkTypesAndResolvesTheWorkerCount) {
  const int32_t online = static_cast<int32_t>(std::thread::hardware_concurrency());
  struct Case {
    std::string what;
    bool flag;
    std::vector<int> types;
    int32_t maxFaces;
    int32_t workers;
    std::vector<int> expectedTypes;
    int32_t expectedWorkers;
  };
  const std::vector<Case> cases = {
      {"a short list repeats its last entry", true, {2, 3, 4}, 5, 4, {2, 3, 4, 4, 4}, 4},
      {"a long list keeps its first entries", true, {1, 2, 3, 4, 5, 6, 7}, 5, 1,
       {1, 2, 3, 4, 5}, 1},
      {"a list of the face count stays", true, {9, 8}, 2, 1, {9, 8}, 1},
      {"a clear flag leaves the list", false, {1, 2, 3, 4, 5, 6, 7}, 5, 1,
       {1, 2, 3, 4, 5, 6, 7}, 1},
      {"a clear flag leaves a short list", false, {3}, 5, 1, {3}, 1},
      {"a face count of 0 counts as 1", true, {5, 6}, 0, 1, {5}, 1},
      {"a negative face count counts as 1", true, {5, 6}, -4, 1, {5}, 1},
      {"a set flag without entries has nothing to repeat", true, {}, 3, 1, {}, 1},
      {"0 workers is one per processor", false, {}, 5, 0, {}, online},
      {"negative workers stay", false, {}, 5, -1, {}, -1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    OptionsInternal o = OptionsInternal::defaults(false);
    o.hasLandmarkTypeByFace = c.flag;
    o.landmarkTypeByFace = c.types;
    o.maxFaceCount = c.maxFaces;
    o.workerCount = c.workers;
    ASSERT_FALSE(o.prepared) << c.what;
    OptionsInternal& result = o.prepare();
    EXPECT_EQ(&result, &o) << c.what;
    EXPECT_EQ(o.landmarkTypeByFace, c.expectedTypes) << c.what;
    EXPECT_EQ(o.workerCount, c.expectedWorkers) << c.what;
    EXPECT_TRUE(o.prepared) << c.what;
    EXPECT_EQ(o.hasLandmarkTypeByFace, c.flag) << c.what;
    EXPECT_EQ(o.maxFaceCount, c.maxFaces) << c.what;

    const OptionsInternal once = o;
    o.prepare();
    EXPECT_EQ(o.landmarkTypeByFace, once.landmarkTypeByFace) << c.what;
    EXPECT_EQ(o.workerCount, once.workerCount) << c.what;
    EXPECT_TRUE(o.prepared) << c.what;
  }
}

}  // namespace
