/*
 * Checks how the detection pipeline registers, prepares and runs its detectors, and how it
 * post-processes the faces they return, with scripted detectors in place of most real ones. A
 * typical test registers ids through a creator, adjusts the options, calls prepare and then
 * detect, and compares the features with values worked out in the test. Detectors and test meet in
 * a shared record per id: the test writes frames, results or failures into it, and reads back call
 * counts and the models and options received. Because prepare derives flags from the enabled ids
 * and the options, both have to be set before it runs. The last tests repeat the essentials
 * through the shared handle and the alias names.
 */
#include "face/pipelines/FaceDetectionSync.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/pipelines/ScriptedDetector.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using LVAI::Box4f;
using LVAI::FaceDetectionSync;
using LVAI::FaceDetectionSyncHandle;
using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::Image;
using LVAI::ModelRegistry;
using LVAI::OptionsInternal;
using LVAI::PointMatrix;
using LVTest::ScriptedDetector;
using LVTest::ScriptedRecord;

// Scripted detectors by id: the creator makes one for every id of `known` and counts the
// calls it gets; every detector notes its calls in one journal.
struct ScriptedIds {
  std::set<int> known;
  std::map<int, std::shared_ptr<ScriptedRecord>> records;
  std::map<int, int> creations;
  // One vector is shared by all records, so it shows the order of calls across detectors, which
  // counters per id could not. Clearing it through this pointer empties it for every detector at
  // once.
  std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();

  explicit ScriptedIds(std::set<int> ids) : known(std::move(ids)) {
    // The loop walks the member and not the parameter, whose contents have just been moved away.
    for (int id : known) {
      auto record = std::make_shared<ScriptedRecord>();
      record->name = std::to_string(id);
      record->journal = journal;
      records[id] = record;
    }
  }

  // The returned function captures this object by address, so the ScriptedIds must stay alive and
  // in place for as long as a pipeline may still call it.
  LVAI::DetectorCreator Creator() {
    return [this](int id, unsigned arg) -> std::unique_ptr<LVAI::Detector> {
      EXPECT_EQ(arg, 0u);
      // Counted before the lookup, so requests for unknown ids are counted too; the test of an id
      // without detector relies on that.
      ++creations[id];
      if (known.count(id) == 0) return nullptr;
      // The detector gets the shared record, not one of its own. A test can therefore script
      // frames after the detector was made, and several detectors of the same id add to the same
      // counters.
      return std::make_unique<ScriptedDetector>(records.at(id));
    };
  }
  // Uses at(), so an id outside the known set throws instead of quietly adding an empty record as
  // the map's own operator[] would.
  ScriptedRecord& operator[](int id) { return *records.at(id); }
};

Image Frame(int width = 64, int height = 48) { return Image(width, height, LVAI::RGBA, 1); }

// A point set of `rows` points (x = 10 + 2 i, y = 100 - i) with two columns.
PointMatrix Ramp(int rows, float x0 = 10.f) {
  PointMatrix points(rows, 2);
  for (int i = 0; i < rows; ++i) {
    // x rises while y falls, so no two rows are equal and a shifted or swapped row is noticed.
    // Three rows give (10, 100), (12, 99), (14, 98).
    points(i, 0) = x0 + 2.f * i;
    points(i, 1) = 100.f - i;
  }
  return points;
}

// The unit box at the origin is deliberately unlike the extent of the landmarks. Five rows span x
// 10 to 18 and y 96 to 100, so a box taken from them would be {10, 96, 8, 4}.
FaceInternal LandmarkFace(int rows, float confidence = 1.f) {
  FaceInternal face = LVTest::ScriptedFace(0, 0, 1, 1, confidence);
  face.landmarks = Ramp(rows);
  return face;
}

// A pipeline with the scripted ids registered and enabled, prepared.
struct PreparedPipeline {
  // Must be declared before the pipeline: members are built in declaration order, and the
  // pipeline's constructor takes a creator that points into this one.
  ScriptedIds ids;
  FaceDetectionSync pipeline;

  // The callback runs after registration and before prepare, so prepare sees the changed options.
  // The default is an empty function, which the check before the call skips.
  PreparedPipeline(std::set<int> enabled, const std::function<void(OptionsInternal&)>& setUp = {})
      : ids(enabled), pipeline(ids.Creator()) {
    for (int id : enabled) pipeline.initDetector(id, ModelRegistry(), true);
    if (setUp) setUp(pipeline.options());
    EXPECT_EQ(pipeline.prepare(), 0);
  }
};

TEST(FaceDetectionSync, DetectBeforePrepareFailsSilentlyAndLeavesTheFeatures) {
  ScriptedIds ids({1});
  FaceDetectionSync pipeline(ids.Creator());
  pipeline.initDetector(1, ModelRegistry(), true);
  ids[1].frames = {{LVTest::ScriptedFace(1, 2, 3, 4)}};

  FaceFeaturesInternal features;
  // The features start with recognisable values, so any clearing or overwriting by the refused
  // call would show up in the checks below.
  features.faces.push_back(LVTest::ScriptedFace(5, 6, 7, 8, 0.1f, 9));
  features.frameWidth = 3.f;
  lvtest::LogCapture log;
  EXPECT_EQ(pipeline.detect(Frame(), features), -1);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(ids[1].detectCalls, 0);
  ASSERT_EQ(features.faces.size(), 1u);
  EXPECT_EQ(features.faces[0].id, 9);
  EXPECT_EQ(features.faces[0].box, (Box4f{5, 6, 7, 8}));
  EXPECT_FLOAT_EQ(features.frameWidth, 3.f);
}

TEST(FaceDetectionSync, AnEmptyImageFailsWithInputEmpty) {
  // The pipeline is prepared here, so the -1 comes from the image and not from a missing prepare.
  // Unlike that case, this one leaves a log entry.
  PreparedPipeline p({1});
  FaceFeaturesInternal features;
  lvtest::LogCapture log;
  EXPECT_EQ(p.pipeline.detect(Image(), features), -1);
  EXPECT_TRUE(log.Contains("input empty"));
  EXPECT_EQ(p.ids[1].detectCalls, 0);
  EXPECT_FLOAT_EQ(features.frameWidth, 0.f);
}

TEST(FaceDetectionSync, PrepareInitialisesAndDetectRunsTheEnabledDetectorsInAscendingIdOrder) {
  ScriptedIds ids({100, 1, 33, 65});
  FaceDetectionSync pipeline(ids.Creator());
  ModelRegistry models33;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(models33.appendFromBuffer(7, bytes, sizeof bytes, true), 0);
  // Registered in the order 100, 33, 1, 65, so the journal order 1, 33, 100 can come neither from
  // registration order nor from its reverse. Id 65 has a detector but is not enabled, and must be
  // skipped by prepare.
  pipeline.initDetector(100, ModelRegistry(), true)
      .initDetector(33, models33, true)
      .initDetector(1, ModelRegistry(), true)
      .initDetector(65, ModelRegistry(), false);
  ids[1].initResult = -3;  // not examined
  EXPECT_EQ(pipeline.prepare(), 0);
  EXPECT_EQ(*ids.journal, (std::vector<std::string>{"1:init", "33:init", "100:init"}));
  ASSERT_EQ(ids[33].initModels.size(), 1u);
  EXPECT_EQ(ids[33].initModels[0]->count(7), 1u);
  EXPECT_EQ(ids[65].initCalls, 0);
  // The options are already marked as prepared when a detector's init receives them, not just
  // after prepare has returned.
  EXPECT_TRUE(ids[33].initOptions[0].prepared);

  // Drops the init entries, so the next comparison sees the detect calls alone.
  ids.journal->clear();
  FaceFeaturesInternal features;
  EXPECT_EQ(pipeline.detect(Frame(40, 30), features), 0);
  EXPECT_EQ(*ids.journal, (std::vector<std::string>{"1:detect", "33:detect", "100:detect"}));
  EXPECT_FLOAT_EQ(features.frameWidth, 40.f);
  EXPECT_FLOAT_EQ(features.frameHeight, 30.f);
  // Every detector is handed the pipeline's own record.
  EXPECT_FALSE(ids[100].detectOptions[0].noBoxDetector);
}

TEST(FaceDetectionSync, InitDetectorMakesEachDetectorOnceAndKeepsItsLatestModels) {
  ScriptedIds ids({39});
  FaceDetectionSync pipeline(ids.Creator());
  ModelRegistry first, second;
  const uint8_t bytes[2] = {1, 2};
  first.appendFromBuffer(1, bytes, sizeof bytes, true);
  second.appendFromBuffer(2, bytes, sizeof bytes, true);
  pipeline.initDetector(39, first, true);
  // Holding this pointer keeps the first detector alive, so the later equality check cannot be
  // fooled by a new object at a reused address.
  const std::shared_ptr<LVAI::Detector> made = pipeline.createdDetector(39);
  // Registering an id again replaces its models and its enabled state but keeps the detector. The
  // init below therefore sees model 2 and no longer model 1: the registries are not merged.
  pipeline.initDetector(39, second, false);
  EXPECT_EQ(ids.creations[39], 1);
  EXPECT_EQ(pipeline.createdDetector(39), made);
  EXPECT_FALSE(pipeline.isDetectorEnabled(39));
  pipeline.enableDetector(39);
  EXPECT_TRUE(pipeline.isDetectorEnabled(39));
  pipeline.prepare();
  ASSERT_EQ(ids[39].initModels.size(), 1u);
  EXPECT_EQ(ids[39].initModels[0]->count(1), 0u);
  EXPECT_EQ(ids[39].initModels[0]->count(2), 1u);
  // Disabling an id that is already disabled is allowed and changes nothing.
  pipeline.disableDetector(39).disableDetector(39);
  EXPECT_FALSE(pipeline.isDetectorEnabled(39));
}

TEST(FaceDetectionSync, AnIdWithoutDetectorCannotBeEnabled) {
  ScriptedIds ids(std::set<int>{});
  FaceDetectionSync pipeline(ids.Creator());
  lvtest::LogCapture log;
  pipeline.initDetector(16, ModelRegistry(), true);
  EXPECT_EQ(ids.creations[16], 1);
  EXPECT_FALSE(pipeline.isDetectorEnabled(16));
  EXPECT_EQ(pipeline.createdDetector(16), nullptr);
  ASSERT_TRUE(log.Contains("failed to enable detector: 16"));
  EXPECT_EQ(log.Entries().back().tag, "KelAI");
  log.Clear();
  // Id 41 was never registered, in contrast to 16, whose creator returned null. Enabling either
  // one ends in the same message.
  pipeline.enableDetector(41);
  EXPECT_TRUE(log.Contains("failed to enable detector: 41"));
  // A second registration asks the creator again: nothing was stored.
  pipeline.initDetector(16, ModelRegistry(), false);
  EXPECT_EQ(ids.creations[16], 2);
}

// The table pins these rules: 39 and 40 give boxes from landmarks when a landmark id is set, while
// 33, 34 and 38 do so by themselves. The forehead is appended when its option is on and 39, 40 or
// 68 runs, but not for 65 alone. Ids 0, 1 and 10 count as box detectors, 11 does not. For example,
// {34, 10} takes boxes from landmarks because of 34 and clears noBoxDetector because of 10.
TEST(FaceDetectionSync, PrepareDerivesTheThreeFlagsFromTheEnabledIds) {
  struct Case {
    const char* what;
    std::set<int> enabled;
    int landmarkDetectorId;
    bool foreheadEnabled;
    bool boxFromLandmarks, appendForehead, noBoxDetector;
  };
  const std::vector<Case> cases = {
      {"nothing enabled", {}, 0, true, false, false, true},
      {"only 1", {1}, 0, false, false, false, false},
      {"only 39", {39}, 0, false, false, false, true},
      {"39 with a landmark id", {39}, 33, false, true, false, true},
      {"40 with a landmark id and the forehead", {40}, 35, true, true, true, true},
      {"39 with the forehead", {39}, 0, true, false, true, true},
      {"33", {33}, 0, false, true, false, true},
      {"34 and 10", {34, 10}, 0, false, true, false, false},
      {"38 and 0", {38, 0}, 0, false, true, false, false},
      {"11 is no box detector", {11}, 0, false, false, false, true},
      {"68 with the forehead", {68}, 0, true, false, true, true},
      {"69 without the forehead", {69}, 0, false, false, false, true},
      {"65 with the forehead", {65}, 0, true, false, false, true},
      {"a landmark id without 39 or 40", {1, 100}, 34, false, false, false, false},
  };
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PreparedPipeline p(c.enabled, [&](OptionsInternal& o) {
      o.landmarkDetectorId = c.landmarkDetectorId;
      o.enableForehead = c.foreheadEnabled;
      // Starts from the opposite of the expected value, so a flag that prepare left alone would
      // fail the comparison.
      o.noBoxDetector = !c.noBoxDetector;  // prepare must overwrite it
    });
    EXPECT_EQ(p.pipeline.boxFromLandmarks(), c.boxFromLandmarks) << c.what;
    EXPECT_EQ(p.pipeline.appendForehead(), c.appendForehead) << c.what;
    EXPECT_EQ(p.pipeline.options().noBoxDetector, c.noBoxDetector) << c.what;
  }
}

// With id 33 the threshold of 0.4 is inclusive: 0.39 and 0.1 go, 0.4 stays, and NaN goes as well.
// The survivors keep their order. With id 1 all six faces stay, even the NaN one.
TEST(FaceDetectionSync, TheConfidenceFilterRunsOnlyWithBoxesFromLandmarks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> confidences = {0.39f, nan, 0.4f, 0.9f, 0.1f, 0.41f};
  struct Case {
    std::set<int> enabled;
    std::vector<float> kept;
  };
  const std::vector<Case> cases = {
      {{33}, {0.4f, 0.9f, 0.41f}},
      {{1}, confidences},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PreparedPipeline p(c.enabled);
    ASSERT_FLOAT_EQ(p.pipeline.options().faceConfidenceThreshold, 0.4f);
    LVAI::FaceVector faces;
    for (float confidence : confidences) faces.push_back(LandmarkFace(5, confidence));
    p.ids[*c.enabled.begin()].frames = {faces};
    FaceFeaturesInternal features;
    ASSERT_EQ(p.pipeline.detect(Frame(), features), 0);
    ASSERT_EQ(features.faces.size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      // NaN compares unequal to everything, itself included, so the float comparison in the other
      // branch would fail on a correctly kept NaN.
      if (std::isnan(c.kept[i])) {
        EXPECT_TRUE(std::isnan(features.faces[i].confidence));
      } else {
        EXPECT_FLOAT_EQ(features.faces[i].confidence, c.kept[i]) << i;
      }
    }
  }
}

TEST(FaceDetectionSync, ForeheadPointsBecomeLandmarkRows142On) {
  // These x values start at 500, while even 194 landmark rows reach just 10 + 2 * 193 = 396. A
  // forehead point can therefore not be mistaken for a landmark.
  const PointMatrix forehead = Ramp(LVAI::kForeheadPointCount, 500.f);
  struct Case {
    const char* what;
    int landmarkRows;
    int visibilityEntries;
    bool appendSwitch;
    int expectedRows;
    int expectedVisibility;
  };
  // The target layout is 142 landmark rows followed by 52 forehead rows, 194 in all. With 130
  // rows, rows 130 to 141 are filled with zeros so that the forehead still starts at 142. With 194
  // rows, the last 52 are overwritten rather than followed by more. A visibility without entries
  // stays empty.
  const std::vector<Case> cases = {
      {"142 rows with visibility", 142, 142, true, 194, 194},
      {"142 rows without visibility", 142, 0, true, 194, 0},
      {"194 rows already", 194, 194, true, 194, 194},
      {"a longer visibility is cut to 194", 142, 200, true, 194, 194},
      {"130 rows are padded with zero points", 130, 130, true, 194, 194},
      {"the switch off", 142, 142, false, 142, 142},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PreparedPipeline p({68}, [&](OptionsInternal& o) {
      o.enableForehead = true;
      o.appendForeheadToLandmarks = c.appendSwitch;
    });
    FaceInternal face = LandmarkFace(c.landmarkRows);
    face.visibility = LVAI::FloatVector::Constant(c.visibilityEntries, 0.25f);
    face.pointSets[LVAI::kForeheadPointSet] = forehead;
    // Placed in the same frame as the face with forehead points, to show that appending is decided
    // per face and not once for the whole frame.
    FaceInternal bare = LandmarkFace(142);  // no forehead points: nothing appended
    bare.visibility = LVAI::FloatVector::Constant(142, 0.25f);
    p.ids[68].frames = {{face, bare}};
    FaceFeaturesInternal features;
    ASSERT_EQ(p.pipeline.detect(Frame(), features), 0);
    ASSERT_EQ(features.faces.size(), 2u);
    const FaceInternal& out = features.faces[0];
    ASSERT_EQ(out.landmarks.rows(), c.expectedRows) << c.what;
    ASSERT_EQ(out.visibility.size(), c.expectedVisibility) << c.what;
    // Rows from 142 on may be replaced by the forehead, so at most the first 142 can be expected
    // to survive unchanged.
    const int kept = std::min(c.landmarkRows, 142);
    EXPECT_EQ(out.landmarks.topRows(kept), face.landmarks.topRows(kept)) << c.what;
    if (c.appendSwitch) {
      EXPECT_EQ(out.landmarks.middleRows(142, 52), forehead) << c.what;
      if (c.landmarkRows < 142) {
        EXPECT_TRUE(out.landmarks.middleRows(kept, 142 - kept).isZero()) << c.what;
      }
      // An empty visibility stays empty, and taking a segment of it would be out of range.
      // Otherwise appended entries are 1 while the landmarks' own entries keep their 0.25.
      if (c.visibilityEntries > 0) {
        EXPECT_TRUE((out.visibility.segment(142, 52).array() == 1.0f).all()) << c.what;
        EXPECT_TRUE((out.visibility.head(kept).array() == 0.25f).all()) << c.what;
      }
    }
    EXPECT_EQ(features.faces[1].landmarks.rows(), 142);
    EXPECT_EQ(features.faces[1].visibility.size(), 142);
  }
}

TEST(FaceDetectionSync, BoxesAndKeyPointBoxesFromTheLandmarks) {
  const Box4f untouched = {-1, -2, -3, -4};
  // Reference boxes computed here from the points, independent of the library's helpers.
  auto bounds = [](const PointMatrix& points) {
    const float x0 = points.col(0).minCoeff(), x1 = points.col(0).maxCoeff();
    const float y0 = points.col(1).minCoeff(), y1 = points.col(1).maxCoeff();
    return Box4f{x0, y0, x1 - x0, y1 - y0};
  };
  // Grows the shorter side to the longer one around the same centre. Bounds of {10, 96, 8, 4} give
  // side 8 and y = 96 + (4 - 8) / 2 = 94, so the square is {10, 94, 8, 8}.
  auto square = [&](const PointMatrix& points) {
    const Box4f b = bounds(points);
    const float side = std::max(b[2], b[3]);
    return Box4f{b[0] + (b[2] - side) / 2, b[1] + (b[3] - side) / 2, side, side};
  };
  struct Case {
    int rows;
    std::vector<int> keyRows;  // empty: the key-point box stays
  };
  std::vector<int> idx15(LVAI::kLandmarkIndex15.begin(), LVAI::kLandmarkIndex15.end());
  std::vector<int> all15;
  for (int i = 0; i < 15; ++i) all15.push_back(i);
  std::vector<int> from5;
  for (int i = 5; i <= 16; ++i) from5.push_back(i);
  // The key-point box depends on the number of rows: 15 uses all of them, 17 uses rows 5 to 16,
  // and 130 uses the library's index list. The other counts leave that box as the detector set it,
  // though the face box is still computed.
  const std::vector<Case> cases = {
      {15, all15}, {17, from5}, {130, idx15}, {68, {}}, {142, {}}, {194, {}}, {5, {}}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Id 33 alone switches on boxes from landmarks. That also activates the confidence filter,
    // which the helper's default confidence of 1 passes.
    PreparedPipeline p({33});
    FaceInternal face = LandmarkFace(c.rows);
    // Spread the points so the subsets have their own extents.
    for (int i = 0; i < c.rows; ++i) face.landmarks(i, 1) = 100.f + ((i * 37) % 23) * 1.5f;
    face.keyPointBox = untouched;
    FaceInternal none = LVTest::ScriptedFace(1, 2, 3, 4);  // no landmarks: its boxes stay
    none.keyPointBox = untouched;
    p.ids[33].frames = {{face, none}};
    FaceFeaturesInternal features;
    ASSERT_EQ(p.pipeline.detect(Frame(), features), 0);
    const FaceInternal& out = features.faces[0];
    // For 194 rows the last 52 must not widen the box. The first 142 end at x = 292, giving a
    // width of 282; all rows together would reach 396.
    const PointMatrix first142 = face.landmarks.topRows(std::min(c.rows, 142));
    const Box4f box = bounds(first142);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out.box[k], box[k]) << c.rows << " box " << k;
    Box4f key = untouched;
    if (!c.keyRows.empty()) {
      PointMatrix chosen(static_cast<int>(c.keyRows.size()), 2);
      for (std::size_t i = 0; i < c.keyRows.size(); ++i)
        chosen.row(static_cast<int>(i)) = face.landmarks.row(c.keyRows[i]);
      key = square(chosen);
    }
    for (int k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(out.keyPointBox[k], key[k]) << c.rows << " key " << k;
    EXPECT_EQ(features.faces[1].box, (Box4f{1, 2, 3, 4}));
    EXPECT_EQ(features.faces[1].keyPointBox, untouched);
  }
}

TEST(FaceDetectionSync, WithoutBoxesFromLandmarksTheBoxesStay) {
  PreparedPipeline p({1});
  // The 17 landmarks would be enough for both boxes if id 33 were running, so the unchanged box is
  // due to the enabled id and not to a lack of points.
  FaceInternal face = LandmarkFace(17);
  face.box = {1, 2, 3, 4};
  p.ids[1].frames = {{face}};
  FaceFeaturesInternal features;
  ASSERT_EQ(p.pipeline.detect(Frame(), features), 0);
  EXPECT_EQ(features.faces[0].box, (Box4f{1, 2, 3, 4}));
}

TEST(FaceDetectionSync, MouthMasksAreDroppedWhenDetector65RunsWithMasksOff) {
  struct Case {
    std::set<int> enabled;
    bool maskEnabled;
    bool kept;
  };
  // Two conditions must meet for a mask to be dropped: id 65 is enabled and the option is off. The
  // last row shows that the option alone does not remove a mask delivered by 66.
  const std::vector<Case> cases = {
      {{65}, false, false}, {{65}, true, true}, {{66}, false, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PreparedPipeline p(c.enabled, [&](OptionsInternal& o) { o.enableMouthMask = c.maskEnabled; });
    FaceInternal face = LVTest::ScriptedFace(1, 1, 4, 4);
    face.mouthMask = Image(4, 4, LVAI::GRAY, 1);
    p.ids[*c.enabled.begin()].frames = {{face}};
    FaceFeaturesInternal features;
    ASSERT_EQ(p.pipeline.detect(Frame(), features), 0);
    EXPECT_EQ(!features.faces[0].mouthMask.empty(), c.kept) << *c.enabled.begin();
  }
}

TEST(FaceDetectionSync, APoolOnlyForMoreThanOneInstance) {
  {
    PreparedPipeline p({1}, [](OptionsInternal& o) { o.workerCount = 1; });
    EXPECT_EQ(p.pipeline.threadPool(), nullptr);
    EXPECT_EQ(p.pipeline.options().threadPool, nullptr);
    EXPECT_EQ(p.ids[1].initOptions[0].threadPool, nullptr);
  }
  {
    PreparedPipeline p({1}, [](OptionsInternal& o) { o.workerCount = 3; });
    ASSERT_NE(p.pipeline.threadPool(), nullptr);
    EXPECT_EQ(p.pipeline.options().threadPool, p.pipeline.threadPool().get());
    EXPECT_EQ(p.pipeline.threadPool()->threadCount(), 3);
    // Detectors receive the pool pointer at init, so the pool has to be created before prepare
    // initialises them. The options hold a plain pointer to the pool that the pipeline owns.
    EXPECT_EQ(p.ids[1].initOptions[0].threadPool, p.pipeline.threadPool().get());
    const LVAI::ThreadPool* first = p.pipeline.threadPool().get();
    // A later prepare keeps an existing pool even if the count has changed. Detectors that hold
    // its address stay valid, but the new value of 5 does not resize the pool.
    p.pipeline.options().workerCount = 5;
    p.pipeline.prepare();
    EXPECT_EQ(p.pipeline.threadPool().get(), first);
    EXPECT_EQ(p.pipeline.threadPool()->threadCount(), 3);
  }
  {
    // 0 asks for one instance per online processor.
    PreparedPipeline p({1}, [](OptionsInternal& o) { o.workerCount = 0; });
    const int cpus = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(p.pipeline.options().workerCount, cpus);
    // With a single processor the count resolves to 1, for which no pool is made, so there would
    // be nothing to check.
    if (cpus > 1) {
      ASSERT_NE(p.pipeline.threadPool(), nullptr);
      EXPECT_EQ(p.pipeline.threadPool()->threadCount(), cpus);
    }
  }
  {
    // The creator is empty and prepare is not called: asking for a pool directly depends on
    // neither.
    FaceDetectionSync pipeline(LVAI::DetectorCreator{});
    pipeline.ensureThreadPool(2);
    ASSERT_NE(pipeline.threadPool(), nullptr);
    EXPECT_EQ(pipeline.threadPool()->threadCount(), 2);
  }
}

TEST(FaceDetectionSync, DetectorExceptionsReachTheCaller) {
  PreparedPipeline p({1, 33});
  // Id 1 runs first, so its exception leaves detect before 33 gets its turn. The count of 0 shows
  // that the pipeline neither swallows the error nor carries on with the next detector.
  p.ids[1].throwOnDetect = true;
  FaceFeaturesInternal features;
  EXPECT_THROW(p.pipeline.detect(Frame(), features), std::runtime_error);
  EXPECT_EQ(p.ids[33].detectCalls, 0);
  p.ids[33].throwOnInit = true;
  EXPECT_THROW(p.pipeline.prepare(), std::runtime_error);
}

TEST(FaceDetectionSync, TheFactoryDetectorsByDefault) {
  // Built without a creator, so the ids are resolved by the library's own factory, which offers
  // nothing for 16 but does have a detector for 1.
  FaceDetectionSync pipeline;
  lvtest::LogCapture log;
  pipeline.initDetector(16, ModelRegistry(), true);
  EXPECT_TRUE(log.Contains("failed to enable detector: 16"));
  pipeline.initDetector(1, ModelRegistry(), true);
  ASSERT_TRUE(pipeline.isDetectorEnabled(1));
  EXPECT_EQ(pipeline.createdDetector(1)->name(), "PiplineDetector<Face Detector base yolo (OC), >");
  // Without models the detectors do nothing, and the frame still gets its size.
  EXPECT_EQ(pipeline.prepare(), 0);
  FaceFeaturesInternal features;
  EXPECT_EQ(pipeline.detect(Frame(), features), 0);
  EXPECT_TRUE(features.faces.empty());
  EXPECT_FLOAT_EQ(features.frameWidth, 64.f);
}

TEST(FaceDetectionSyncHandle, ForwardsToItsSharedPipeline) {
  ScriptedIds ids({1, 39});
  FaceDetectionSyncHandle handle(ids.Creator());
  ASSERT_FALSE(handle.empty());
  FaceDetectionSyncHandle& chained = handle.initDetector(1, ModelRegistry(), true)
                                         .initDetector(39, ModelRegistry(), false)
                                         .enableDetector(39)
                                         .disableDetector(1);
  // Compares addresses, because a chain that returned copies of the handle could show the same
  // state through the shared pipeline and go unnoticed.
  EXPECT_EQ(&chained, &handle);
  EXPECT_TRUE(handle.isDetectorEnabled(39));
  EXPECT_FALSE(handle.isDetectorEnabled(1));
  // Needed for the flag checked after prepare: 39 yields boxes from landmarks when a landmark id
  // is set, and not by itself.
  handle.options().landmarkDetectorId = 33;
  EXPECT_EQ(handle.prepare(), 0);
  EXPECT_TRUE(handle.pipeline()->boxFromLandmarks());
  FaceFeaturesInternal features;
  EXPECT_EQ(handle.detect(Frame(), features), 0);
  EXPECT_EQ(ids[39].detectCalls, 1);

  // Copies share the one pipeline, made with make_shared.
  FaceDetectionSyncHandle copy = handle;
  EXPECT_EQ(copy.pipeline(), handle.pipeline());
  // The two owners are the handle and its copy. The accessor must not add a third one by returning
  // the pointer by value.
  EXPECT_EQ(handle.pipeline().use_count(), 2);
  // Resetting one handle gives up its own share; the pipeline lives on with its state in the
  // other.
  copy.reset();
  EXPECT_TRUE(copy.empty());
  EXPECT_TRUE(handle.isDetectorEnabled(39));

  // A weak pointer does not keep the pipeline alive, so its expiry proves that create released the
  // old one. The new pipeline starts without any enabled ids.
  const std::weak_ptr<FaceDetectionSync> before = handle.pipeline();
  handle.create(ids.Creator());
  EXPECT_TRUE(before.expired());
  EXPECT_FALSE(handle.isDetectorEnabled(39));
}

TEST(FaceDetectionSyncHandle, AnEmptyHandleDoesNothing) {
  FaceDetectionSyncHandle handle;
  handle.reset();
  ASSERT_TRUE(handle.empty());
  EXPECT_EQ(&handle.initDetector(1, ModelRegistry(), true), &handle);
  EXPECT_EQ(&handle.enableDetector(1), &handle);
  EXPECT_EQ(&handle.disableDetector(1), &handle);
  EXPECT_FALSE(handle.isDetectorEnabled(1));
  EXPECT_EQ(handle.prepare(), -1);
  FaceFeaturesInternal features;
  EXPECT_EQ(handle.detect(Frame(), features), -1);
  // The accessor hands out a reference and has no options to refer to here, so it throws, whereas
  // prepare and detect can report -1.
  EXPECT_THROW(handle.options(), LVAI::Exception);
  // Resetting a handle that is already empty is allowed, and create can fill it again afterwards,
  // here without a creator.
  handle.reset();
  handle.create();
  EXPECT_FALSE(handle.empty());
}

TEST(FaceDetectionSyncHandle, TheOtherNamesAreTheSameTypes) {
  // These are checked at compile time: if an alias became a type of its own, the test would no
  // longer build.
  static_assert(std::is_same<LVAI::FacePipeline, FaceDetectionSync>::value, "");
  static_assert(std::is_same<LVAI::FaceDetectorHandle, FaceDetectionSyncHandle>::value, "");
  static_assert(std::is_same<LVAI::FaceDetectionPipelineHandle, FaceDetectionSyncHandle>::value,
                "");
  ScriptedIds ids({33});
  LVAI::FacePipeline pipeline(ids.Creator());
  EXPECT_EQ(&pipeline.addDetector(33, ModelRegistry(), true), &pipeline);
  EXPECT_EQ(pipeline.initialize(), 0);
  EXPECT_EQ(ids[33].initCalls, 1);

  LVAI::FaceDetectorHandle detectorHandle(ids.Creator());
  detectorHandle.addDetector(33, ModelRegistry(), true);
  EXPECT_EQ(detectorHandle.initialize(), 0);
  LVAI::FaceDetectionPipelineHandle pipelineHandle(ids.Creator());
  pipelineHandle.addDetector(33, ModelRegistry(), true);
  EXPECT_EQ(pipelineHandle.initialize(), 0);
  // The pipeline and the two handles each made their own detector for id 33, but all three write
  // to the one record of that id, so the init calls add up to 3.
  EXPECT_EQ(ids[33].initCalls, 3);
  LVAI::FaceDetectionPipelineHandle empty;
  empty.reset();
  EXPECT_EQ(empty.initialize(), -1);
}

}  // namespace
