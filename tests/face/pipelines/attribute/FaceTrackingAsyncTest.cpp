#include "face/pipelines/FaceTrackingAsync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AlignedCropTestSupport.h"
#include "face/detectors/quality/QualityTestSupport.h"
#include "face/pipelines/AttributeScriptedClassifier.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using LVAI::FaceTrackingAsync;
using lvtest::ScriptedClassifier;

constexpr int kRepetitions = 200;

LVAI::FaceInternal Face(int32_t id, int32_t track) {
  LVAI::FaceInternal face;
  face.faceId() = id;
  face.trackCount() = track;
  face.pitchRadian() = 0.0f;
  face.yawRadian() = 0.0f;
  face.qualityLevel() = 0;
  return face;
}

LVAI::FaceFeaturesInternal List(const std::vector<LVAI::FaceInternal>& faces) {
  LVAI::FaceFeaturesInternal list;
  list.faces.assign(faces.begin(), faces.end());
  return list;
}

// Every id holds a small valid network; the scripted classifiers never read it.
LVAI::ModelRegistry Models(const std::vector<int32_t>& ids) {
  const std::string bytes = lvtest::QualityScoreModel({90.0f, 50.0f, 85.0f});
  LVAI::ModelRegistry registry;
  for (const int32_t id : ids) registry.appendFromBuffer(id, bytes.data(), bytes.size(), true);
  return registry;
}

const LVAI::Image& Frame() {
  static const LVAI::Image frame = lvtest::GradientBgr(256);
  return frame;
}

const LVAI::FaceInternal* FindFace(const LVAI::FaceFeaturesInternal& list, int32_t id) {
  for (const LVAI::FaceInternal& face : list.faces)
    if (face.faceId() == id) return &face;
  return nullptr;
}

// A tracker with a scripted gender classifier (entry 101) and a scripted age classifier
// (entry 97), initialised for the given mode.
struct Rig {
  Rig(bool async, int32_t instanceMode, int32_t workers, bool withAge = true) {
    options = LVAI::OptionsInternal::defaults(true);
    options.genderDetectorV2Enabled = true;
    options.ageEnabled = withAge;
    options.asyncAttributes = async;
    options.instanceMode = instanceMode;
    options.workerCount = workers;
    options.prepare();
    tracker.setClassifier(FaceTrackingAsync::kGenderV2, gender);
    tracker.setClassifier(FaceTrackingAsync::kAge, age);
    result = tracker.init(options, Models({97, 101}));
  }

  std::shared_ptr<ScriptedClassifier> gender = std::make_shared<ScriptedClassifier>(101, "gender");
  std::shared_ptr<ScriptedClassifier> age = std::make_shared<ScriptedClassifier>(97, "age");
  FaceTrackingAsync tracker;
  LVAI::OptionsInternal options;
  int result = -2;
};

struct Mode {
  bool async;
  int32_t instanceMode;
  int32_t workers;
};

std::string Describe(const Mode& m) {
  return std::string(m.async ? "async" : "sync") + " mode " + std::to_string(m.instanceMode) +
         " workers " + std::to_string(m.workers);
}

const std::vector<Mode>& AllModes() {
  static const std::vector<Mode> modes = {{false, 1, 1}, {false, 2, 1}, {false, 1, 3},
                                          {false, 2, 3}, {true, 1, 1},  {true, 2, 1},
                                          {true, 1, 3},  {true, 2, 3}};
  return modes;
}

void ExpectGender(const LVAI::FaceInternal& face, int32_t id, int32_t track) {
  ASSERT_EQ(face.attributes.count(3), 1u) << "face " << id;
  EXPECT_EQ(face.attributes.at(3), ScriptedClassifier::ValueFor(id, track, 3)) << "face " << id;
  EXPECT_EQ(face.attributes.at(4), ScriptedClassifier::ValueFor(id, track, 4)) << "face " << id;
}

void ExpectAge(const LVAI::FaceInternal& face, int32_t id, int32_t track) {
  ASSERT_EQ(face.attributes.count(0), 1u) << "face " << id;
  EXPECT_EQ(face.attributes.at(0), ScriptedClassifier::ValueFor(id, track, 0)) << "face " << id;
}

TEST(FaceTrackingAsync, WithoutAClassifierDetectChangesNothing) {
  for (const bool async : {false, true}) {
    FaceTrackingAsync tracker;
    LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
    options.asyncAttributes = async;
    EXPECT_EQ(tracker.init(options, Models({97, 101})), 0);
    EXPECT_TRUE(tracker.entries().empty());
    LVAI::FaceFeaturesInternal list = List({Face(1, 1), Face(2, 4)});
    list.faces[1].attributes[3] = 0.25f;
    for (int call = 0; call < 2; ++call) tracker.detect(Frame(), list, options);
    for (const LVAI::FaceInternal& face : list.faces) {
      EXPECT_EQ(face.qualityLevel(), 0) << async;
      EXPECT_TRUE(face.attributeStatus().empty()) << async;
      EXPECT_TRUE(face.attributeHistory.empty()) << async;
    }
    EXPECT_TRUE(list.faces[0].attributes.empty());
    EXPECT_EQ(list.faces[1].attributes, (LVAI::AttributeMap{{3, 0.25f}}));
  }
}

// The strict gate without its network stores zero scores (keys 80 to 82) on the faces it is
// asked about and refuses them, so a stored key 80 tells that the gate was asked.
TEST(FaceTrackingAsync, FacesFinishedForEveryEntryAreNotShownToTheGate) {
  for (const bool async : {false, true}) {
    Rig rig(async, 1, 1);
    ASSERT_EQ(rig.result, 0);
    rig.options.strictQualityGate = true;
    LVAI::FaceInternal finished = lvtest::MeanShapeFace();
    finished.faceId() = 1;
    finished.trackCount() = 2;
    finished.attributeStatus() = {{101, true}, {97, true}};
    LVAI::FaceInternal halfDone = finished;
    halfDone.faceId() = 2;
    halfDone.attributeStatus() = {{101, true}};
    LVAI::FaceFeaturesInternal list = List({finished, halfDone});
    for (int call = 0; call < 2; ++call) rig.tracker.detect(Frame(), list, rig.options);
    EXPECT_EQ(list.faces[0].attributes.count(80), 0u) << async;
    EXPECT_EQ(list.faces[0].attributeStatus().size(), 2u);
    // The missing id is added unfinished, and the gate asked about the face.
    EXPECT_EQ(list.faces[1].attributes.count(80), 1u) << async;
    EXPECT_EQ(list.faces[1].attributeStatus().at(97), false);
    EXPECT_EQ(rig.gender->faceCalls, 0);
    EXPECT_EQ(rig.age->faceCalls, 0);
  }
}

TEST(FaceTrackingAsync, SynchronousModesMergeEveryResultInTheSameCall) {
  LVAI::WorkerOnlyThreadPool pool;
  pool.resize(3, "test");
  for (const Mode& m : AllModes()) {
    if (m.async) continue;
    for (const bool withPool : {false, true}) {
      Rig rig(false, m.instanceMode, m.workers);
      ASSERT_EQ(rig.result, 0);
      if (withPool) rig.options.threadPool = &pool;
      LVAI::FaceFeaturesInternal list = List({Face(1, 1), Face(2, 3), Face(3, 2)});
      rig.tracker.detect(Frame(), list, rig.options);
      for (const LVAI::FaceInternal& face : list.faces) {
        SCOPED_TRACE(Describe(m) + (withPool ? " pool" : ""));
        EXPECT_EQ(face.qualityLevel(), 1);
        ExpectGender(face, face.faceId(), face.trackCount());
        ExpectAge(face, face.faceId(), face.trackCount());
        ASSERT_EQ(face.attributeHistory.size(), 1u);
        EXPECT_EQ(face.attributeHistory.front().size(), 3u);
        EXPECT_EQ(face.attributeVotes.at(101), face.trackCount());
      }
      EXPECT_EQ(rig.gender->faceCalls, 3);
      EXPECT_EQ(rig.age->faceCalls, 3);
      // Per-face tasks run on worker instances below the worker count; per-classifier tasks
      // call detectFace.
      const int expectedWorkerCalls = m.instanceMode >= 2 ? 3 : 0;
      EXPECT_EQ(rig.gender->workerCalls + rig.age->workerCalls, 2 * expectedWorkerCalls);
      for (const int32_t w : rig.gender->Workers()) EXPECT_LT(w, m.workers);
      // The caller's pool is used only with more than one worker.
      if (!withPool || m.workers == 1) {
        const std::set<std::thread::id> own = {std::this_thread::get_id()};
        EXPECT_EQ(rig.gender->Threads(), own);
      }
    }
  }
}

// Frame N's results reach the list of frame N + 1 by face id: a face gone by then gets
// nothing, a new face under a gone face's id gets that face's results.
TEST(FaceTrackingAsync, BackgroundResultsReachTheNextCallsFacesById) {
  for (const Mode& m : AllModes()) {
    if (!m.async) continue;
    SCOPED_TRACE(Describe(m));
    for (int rep = 0; rep < kRepetitions; ++rep) {
      Rig rig(true, m.instanceMode, m.workers);
      ASSERT_EQ(rig.result, 0);
      ASSERT_NE(rig.tracker.threadPool(), nullptr);
      rig.gender->delayMicroseconds = rep % 3 == 0 ? 200 : 0;

      LVAI::FaceFeaturesInternal first = List({Face(1, 1), Face(2, 1)});
      rig.tracker.detect(Frame(), first, rig.options);
      for (const LVAI::FaceInternal& face : first.faces) {
        ASSERT_TRUE(face.attributes.empty());
        EXPECT_EQ(face.qualityLevel(), 1);
      }

      LVAI::FaceFeaturesInternal second = List({Face(1, 5), Face(3, 1)});
      rig.tracker.detect(Frame(), second, rig.options);
      ExpectGender(second.faces[0], 1, 1);
      ExpectAge(second.faces[0], 1, 1);
      EXPECT_EQ(second.faces[0].attributeHistory.size(), 1u);
      EXPECT_TRUE(second.faces[1].attributes.empty());
      EXPECT_TRUE(second.faces[1].attributeHistory.empty());

      LVAI::FaceFeaturesInternal third = List({Face(3, 2), Face(1, 6)});
      rig.tracker.detect(Frame(), third, rig.options);
      ExpectGender(*FindFace(third, 1), 1, 5);
      ExpectAge(*FindFace(third, 3), 3, 1);
      ASSERT_FALSE(HasFailure());
      // A call on no faces waits for the third call's tasks and drops their results.
      LVAI::FaceFeaturesInternal none;
      rig.tracker.detect(Frame(), none, rig.options);
      // Face 2 was classified once, in the first call, and its results were dropped.
      EXPECT_EQ(rig.gender->faceCalls, 6);
      EXPECT_EQ(rig.gender->Threads().count(std::this_thread::get_id()), 0u);
    }
  }
}

// Gender (keys 3, 4) and age (key 0) results replace a stored value only once the face's
// attribute is finished; until then the first value stays and later ones reach the history.
TEST(FaceTrackingAsync, StoredGenderAndAgeStayUntilTheAttributeIsFinished) {
  for (const Mode& m : AllModes()) {
    SCOPED_TRACE(Describe(m));
    Rig rig(m.async, m.instanceMode, m.workers);
    ASSERT_EQ(rig.result, 0);
    rig.gender->doneFromTrack = 3;
    rig.age->doneFromTrack = 2;
    LVAI::FaceFeaturesInternal list = List({Face(7, 0)});
    LVAI::FaceInternal& face = list.faces[0];
    // In the background mode a call shows the results of the previous one.
    const int32_t lag = m.async ? 1 : 0;
    for (int32_t track = 1; track <= 5; ++track) {
      face.trackCount() = track;
      rig.tracker.detect(Frame(), list, rig.options);
      const int32_t seen = track - lag;
      if (seen < 1) {
        EXPECT_TRUE(face.attributes.empty());
        continue;
      }
      SCOPED_TRACE("track " + std::to_string(track));
      ExpectGender(face, 7, seen < 3 ? 1 : 3);
      ExpectAge(face, 7, seen < 2 ? 1 : 2);
      EXPECT_EQ(face.attributeStatus().at(101), seen >= 3);
      EXPECT_EQ(face.attributeStatus().at(97), seen >= 2);
    }
    // Classified on tracks 1 to 3; nothing asked once both attributes were finished.
    EXPECT_EQ(rig.gender->faceCalls, 3);
    EXPECT_EQ(rig.age->faceCalls, 2);
    EXPECT_EQ(face.attributeHistory.size(), 3u);
    EXPECT_EQ(face.attributeHistory.back(),
              (LVAI::AttributeMap{{3, ScriptedClassifier::ValueFor(7, 3, 3)},
                                  {4, ScriptedClassifier::ValueFor(7, 3, 4)}}));
  }
}

TEST(MergeAttributeCopies, VotesFinishedFlagsKeysAndHistory) {
  LVAI::FaceFeaturesInternal list = List({Face(1, 4), Face(2, 4), Face(3, 4)});
  LVAI::FaceInternal& q = list.faces[0];
  q.attributes = {{0, 30.0f}, {3, 0.1f}};
  q.attributeVotes = {{101, 5}, {97, 1}};
  q.attributeStatus() = {{97, true}, {101, false}};

  LVAI::FaceInternal emptyResult = Face(1, 4);
  emptyResult.attributeVotes = {{101, 99}};
  LVAI::FaceInternal gender = Face(1, 4);
  gender.attributes = {{3, 0.9f}, {4, 0.7f}, {80, 12.0f}};
  gender.attributeVotes = {{101, 2}, {98, 3}};
  gender.attributeStatus() = {{101, false}, {97, false}};
  LVAI::FaceInternal age = Face(1, 4);
  age.attributes = {{0, 41.0f}, {1, 0.2f}};
  LVAI::FaceInternal other = Face(2, 4);
  other.attributes = {{4, 0.6f}};
  // The first copy has face 1 twice: the first with results is taken.
  const LVAI::FaceListCopies copies = {{emptyResult, gender, other}, {age}};
  LVAI::mergeAttributeCopies(list, copies);

  // Key 3 kept (101 not finished), key 4 added, key 0 replaced (97 finished), 1 and 80 only in
  // the history; the empty result's vote of 99 is not taken.
  EXPECT_EQ(q.attributes, (LVAI::AttributeMap{{0, 41.0f}, {3, 0.1f}, {4, 0.7f}}));
  EXPECT_EQ(q.attributeVotes.at(101), 5);
  EXPECT_EQ(q.attributeVotes.at(97), 1);
  EXPECT_EQ(q.attributeVotes.at(98), 3);
  EXPECT_EQ(q.attributeStatus().at(97), true);
  EXPECT_EQ(q.attributeStatus().at(101), false);
  ASSERT_EQ(q.attributeHistory.size(), 1u);
  EXPECT_EQ(q.attributeHistory.front(),
            (LVAI::AttributeMap{{0, 41.0f}, {1, 0.2f}, {3, 0.9f}, {4, 0.7f}, {80, 12.0f}}));
  EXPECT_EQ(list.faces[1].attributes, (LVAI::AttributeMap{{4, 0.6f}}));
  EXPECT_EQ(list.faces[1].attributeHistory.size(), 1u);
  EXPECT_TRUE(list.faces[2].attributes.empty());
  EXPECT_TRUE(list.faces[2].attributeHistory.empty());

  // A finished gender in the copy lets its values replace the stored ones.
  LVAI::FaceInternal finished = gender;
  finished.attributes = {{3, 0.3f}, {4, 0.4f}};
  finished.attributeStatus() = {{101, true}};
  LVAI::mergeAttributeCopies(list, {{finished}});
  EXPECT_EQ(q.attributes.at(3), 0.3f);
  EXPECT_EQ(q.attributes.at(4), 0.4f);
  EXPECT_EQ(q.attributeStatus().at(101), true);
  EXPECT_EQ(q.attributeHistory.size(), 2u);
  // Age also follows a finished 98.
  LVAI::FaceInternal xlarge = Face(2, 4);
  xlarge.attributes = {{0, 12.0f}};
  list.faces[1].attributes[0] = 50.0f;
  list.faces[1].attributeStatus()[98] = true;
  LVAI::mergeAttributeCopies(list, {{xlarge}});
  EXPECT_EQ(list.faces[1].attributes.at(0), 12.0f);
}

TEST(FaceTrackingAsync, TheGateRunsItsNetworkAfterInitAndReadsTheStoredScoresWithout) {
  struct Case {
    const char* what;
    bool network;
    std::vector<float> outputs;  // the network's (s81, s80, s82)
    bool storedScores;            // the face holds passing scores before the call
    bool classified;
  };
  const std::vector<Case> cases = {
      {"passing network", true, {90.0f, 50.0f, 85.0f}, false, true},
      {"refusing network", true, {90.0f, 81.0f, 85.0f}, true, false},
      {"no network, no scores", false, {}, false, false},
      {"no network, stored scores", false, {}, true, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    for (const bool async : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (async ? " async" : " sync"));
      auto gender = std::make_shared<ScriptedClassifier>(101);
      FaceTrackingAsync tracker;
      tracker.setClassifier(FaceTrackingAsync::kGenderV2, gender);
      LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
      options.genderDetectorV2Enabled = true;
      options.asyncAttributes = async;
      options.strictQualityGate = true;
      LVAI::ModelRegistry models = Models({101});
      if (c.network) {
        const std::string bytes = lvtest::QualityScoreModel(c.outputs);
        models.appendFromBuffer(115, bytes.data(), bytes.size(), true);
      }
      ASSERT_EQ(tracker.init(options, models), 0);
      LVAI::FaceInternal face = lvtest::MeanShapeFace();
      face.faceId() = 4;
      face.trackCount() = 2;  // young enough for the score check
      face.qualityLevel() = 0;
      if (c.storedScores) face.attributes = {{80, 50.0f}, {81, 90.0f}, {82, 85.0f}};
      LVAI::FaceFeaturesInternal list = List({face});
      for (int call = 0; call < (async ? 2 : 1); ++call) {
        list.faces[0].trackCount() = 2;
        tracker.detect(Frame(), list, options);
      }
      const LVAI::FaceInternal& result = list.faces[0];
      if (c.network) {
        EXPECT_EQ(result.attributes.at(80), c.outputs[1]);
        EXPECT_EQ(result.attributes.at(81), c.outputs[0]);
      } else if (!c.storedScores) {
        EXPECT_EQ(result.attributes.at(80), 0.0f);
      } else {
        EXPECT_EQ(result.attributes.at(81), 90.0f);
      }
      EXPECT_EQ(result.attributes.count(3), c.classified ? 1u : 0u);
      EXPECT_EQ(gender->faceCalls > 0, c.classified);
    }
  }
}

TEST(FaceTrackingAsync, InitBuildsAndRegistersTheClassifiersTheModelsAllow) {
  struct Case {
    const char* what;
    bool gender, genderV2, genderLite, age;
    std::vector<int32_t> models;
    int result;
    std::vector<std::pair<int32_t, std::string>> entries;
    const char* logged;  // nullptr: nothing about a missing model
  };
  const std::vector<Case> cases = {
      {"nothing asked", false, false, false, false, {97, 101}, 0, {}, nullptr},
      {"age without models", false, false, false, true, {101, 115}, -1, {}, "can't not find model 99"},
      {"age 97", false, false, false, true, {97}, 0, {{97, "AgeDetector"}}, nullptr},
      {"age 98", false, false, false, true, {98}, 0, {{98, "AgeDetectorXLarge"}}, nullptr},
      {"age division 99", false, false, false, true, {99}, 0, {{99, ""}}, nullptr},
      {"97 before 98 and 99", false, false, false, true, {97, 98, 99}, 0, {{97, "AgeDetector"}},
       nullptr},
      {"98 before 99", false, false, false, true, {98, 99}, 0, {{98, "AgeDetectorXLarge"}}, nullptr},
      {"all genders", true, true, true, false, {101}, 0, {{101, "GenderDetector"}}, nullptr},
      {"V2 before Lite", false, true, true, false, {101}, 0, {{101, "GenderDetectorV2"}}, nullptr},
      {"Lite alone", false, false, true, false, {101}, 0, {{101, "GenderDetectorLite"}}, nullptr},
      {"gender without 101", false, true, false, false, {97}, -1, {}, "can't not find model 101"},
      {"gender kept, age missing", false, true, false, true, {101}, -1,
       {{101, "GenderDetectorV2"}}, "can't not find model 99"},
      {"age kept, gender missing", true, false, false, true, {97}, -1, {{97, "AgeDetector"}},
       "can't not find model 101"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceTrackingAsync tracker;
    LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
    options.genderDetectorEnabled = c.gender;
    options.genderDetectorV2Enabled = c.genderV2;
    options.genderDetectorLiteEnabled = c.genderLite;
    options.ageEnabled = c.age;
    lvtest::LogCapture log;
    EXPECT_EQ(tracker.init(options, Models(c.models)), c.result);
    std::vector<std::pair<int32_t, std::string>> entries;
    for (const FaceTrackingAsync::Entry& e : tracker.entries())
      entries.emplace_back(e.id, e.detector->name());
    EXPECT_EQ(entries, c.entries);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
      EXPECT_TRUE(log.Contains("inferOptions"));
    } else {
      EXPECT_FALSE(log.Contains("can't not find model 9"));
      EXPECT_FALSE(log.Contains("can't not find model 101"));
    }
    // Every requested gender classifier is built when model 101 is there.
    const bool has101 = std::find(c.models.begin(), c.models.end(), 101) != c.models.end();
    EXPECT_EQ(tracker.classifier(FaceTrackingAsync::kGenderLite) != nullptr, c.genderLite && has101);
    // The age classifier of model 98 is the one the constructor made.
    if (!entries.empty() && entries[0].first == 98) {
      EXPECT_EQ(tracker.entries()[0].detector.get(), &tracker.ageDetectorXLarge());
    }
    EXPECT_EQ(tracker.threadPool(), nullptr);
  }
}

TEST(FaceTrackingAsync, InitAgainKeepsEntriesAndRemovesWhatIsNoLongerAsked) {
  Rig rig(false, 1, 1);
  ASSERT_EQ(rig.result, 0);
  ASSERT_EQ(rig.tracker.init(rig.options, Models({97, 101})), 0);
  EXPECT_EQ(rig.gender->initCalls, 1);
  EXPECT_EQ(rig.age->initCalls, 1);
  ASSERT_EQ(rig.tracker.entries().size(), 2u);
  EXPECT_EQ(rig.tracker.entries()[0].id, 101);
  EXPECT_EQ(rig.tracker.entries()[1].id, 97);
  // The classifier sees the options init was given.
  ASSERT_EQ(rig.gender->InitOptions().size(), 1u);
  EXPECT_TRUE(rig.gender->InitOptions()[0].genderDetectorV2Enabled);

  LVAI::OptionsInternal ageOnly = rig.options;
  ageOnly.genderDetectorV2Enabled = false;
  EXPECT_EQ(rig.tracker.init(ageOnly, Models({})), 0);
  ASSERT_EQ(rig.tracker.entries().size(), 1u);
  EXPECT_EQ(rig.tracker.entries()[0].id, 97);
  LVAI::OptionsInternal none = ageOnly;
  none.ageEnabled = false;
  EXPECT_EQ(rig.tracker.init(none, Models({})), 0);
  EXPECT_TRUE(rig.tracker.entries().empty());
  // Asked again, the built classifiers come back and are initialised again.
  EXPECT_EQ(rig.tracker.init(rig.options, Models({})), 0);
  ASSERT_EQ(rig.tracker.entries().size(), 2u);
  EXPECT_EQ(rig.tracker.entries()[0].detector, rig.gender);
  EXPECT_EQ(rig.gender->initCalls, 2);
  EXPECT_EQ(rig.age->initCalls, 2);
}

TEST(FaceTrackingAsync, InitWaitsForTheBackgroundTasksOfThePreviousCall) {
  Rig rig(true, 1, 1);
  ASSERT_EQ(rig.result, 0);
  rig.gender->delayMicroseconds = 20000;
  LVAI::FaceFeaturesInternal list = List({Face(1, 1), Face(2, 1)});
  rig.tracker.detect(Frame(), list, rig.options);
  ASSERT_EQ(rig.tracker.init(rig.options, Models({97, 101})), 0);
  EXPECT_EQ(rig.gender->faceCalls, 2);
  EXPECT_EQ(rig.gender->initCalls, 1);
}

TEST(FaceTrackingAsync, ATaskThatThrowsIsLoggedAndLeavesItsCopyWithoutResults) {
  // Synchronous: the exception reaches the caller once every worker is done, and nothing is
  // merged.
  for (const int32_t instanceMode : {1, 2}) {
    Rig rig(false, instanceMode, 2);
    ASSERT_EQ(rig.result, 0);
    rig.gender->throwOnFace = 2;
    LVAI::FaceFeaturesInternal list = List({Face(1, 1), Face(2, 1)});
    lvtest::LogCapture log;
    EXPECT_THROW(rig.tracker.detect(Frame(), list, rig.options), std::runtime_error);
    EXPECT_TRUE(log.Contains("concurrency exception scripted failure"));
    for (const LVAI::FaceInternal& face : list.faces) EXPECT_TRUE(face.attributes.empty());
  }
  // In the background: the worker logs it and goes on; the failed task's faces get nothing,
  // every other task's results arrive.
  for (const int32_t instanceMode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(instanceMode));
    for (int rep = 0; rep < kRepetitions; ++rep) {
      Rig rig(true, instanceMode, 2);
      ASSERT_EQ(rig.result, 0);
      rig.gender->throwOnFace = 2;
      lvtest::LogCapture log;
      LVAI::FaceFeaturesInternal list = List({Face(1, 1), Face(2, 1)});
      rig.tracker.detect(Frame(), list, rig.options);
      list.faces[0].trackCount() = 2;
      list.faces[1].trackCount() = 2;
      rig.tracker.detect(Frame(), list, rig.options);
      EXPECT_TRUE(log.Contains("concurrency exception scripted failure"));
      ExpectAge(list.faces[0], 1, 1);
      ExpectAge(list.faces[1], 2, 1);
      EXPECT_EQ(list.faces[1].attributes.count(3), 0u);
      // One task per classifier covers the whole copy; one per face only that face.
      EXPECT_EQ(list.faces[0].attributes.count(3), instanceMode >= 2 ? 1u : 0u);
      rig.tracker.detect(Frame(), list, rig.options);
      ASSERT_FALSE(HasFailure());
    }
  }
}

TEST(FaceTrackingAsync, DetectFaceRunsTheLiteAndV2GenderAndTheAgeClassifierInThatOrder) {
  FaceTrackingAsync tracker;
  std::vector<std::string> order;
  const std::vector<std::pair<FaceTrackingAsync::Slot, const char*>> slots = {
      {FaceTrackingAsync::kGender, "gender"},       {FaceTrackingAsync::kGenderV2, "v2"},
      {FaceTrackingAsync::kGenderLite, "lite"},     {FaceTrackingAsync::kAge, "age"},
      {FaceTrackingAsync::kAgeXLarge, "xlarge"},    {FaceTrackingAsync::kAgeDivide, "divide"}};
  for (const auto& slot : slots) {
    auto classifier = std::make_shared<ScriptedClassifier>(101, slot.second);
    classifier->callOrder = &order;
    tracker.setClassifier(slot.first, classifier);
  }
  LVAI::FaceInternal face = Face(1, 1);
  tracker.detectFace(Frame(), face, LVAI::OptionsInternal::defaults(true));
  EXPECT_EQ(order, (std::vector<std::string>{"lite", "v2", "age"}));
  // Empty slots are passed over.
  FaceTrackingAsync empty;
  empty.detectFace(Frame(), face, LVAI::OptionsInternal::defaults(true));
  EXPECT_EQ(empty.name(), "");
}

TEST(FaceTrackingAsync, ThePoolIsMadeOnceWithTheLargerCountAndKeptInTheOptions) {
  struct Case {
    int32_t count;
    int32_t workers;  // of the pool made
  };
  // The kept options start with a worker count of 1.
  const std::vector<Case> cases = {{0, 1}, {1, 1}, {3, 3}, {-2, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    FaceTrackingAsync tracker;
    tracker.ensureThreadPool(c.count);
    ASSERT_NE(tracker.threadPool(), nullptr) << c.count;
    EXPECT_EQ(tracker.threadPool()->workerCount(), c.workers) << c.count;
    EXPECT_EQ(tracker.keptOptions().threadPool, tracker.threadPool());
    for (int w = 0; w < tracker.threadPool()->workerCount(); ++w)
      EXPECT_EQ(tracker.threadPool()->worker(w).m_strNamePrefix, "FaceT_Async");
    LVAI::ThreadPool* made = tracker.threadPool();
    tracker.ensureThreadPool(5);
    EXPECT_EQ(tracker.threadPool(), made);
    EXPECT_EQ(made->workerCount(), c.workers);
  }
  // init makes it only for the background mode, with the options' worker count.
  FaceTrackingAsync sync;
  LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  options.workerCount = 2;
  sync.init(options, Models({}));
  EXPECT_EQ(sync.threadPool(), nullptr);
  options.asyncAttributes = true;
  sync.init(options, Models({}));
  ASSERT_NE(sync.threadPool(), nullptr);
  EXPECT_EQ(sync.threadPool()->workerCount(), 2);
}

TEST(FaceTrackingAsync, DispatchSpreadsEveryIndexOnceOrRunsThemOnTheCallerWithoutWorkers) {
  struct Case {
    int32_t workers;
    int32_t count;
    int32_t limit;
    std::size_t threadsAtMost;
  };
  const std::vector<Case> cases = {{3, 7, 0, 3}, {3, 2, 0, 2}, {3, 9, 2, 2}, {2, 5, 5, 2},
                                   {1, 4, 0, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::WorkerOnlyThreadPool pool;
    pool.resize(c.workers, "FaceT_Async");
    std::mutex mutex;
    std::vector<int> calls(static_cast<std::size_t>(c.count), 0);
    std::set<std::thread::id> threads;
    FaceTrackingAsync::dispatchToWorkers(
        &pool,
        [&](int32_t i) {
          std::lock_guard<std::mutex> hold(mutex);
          ++calls[static_cast<std::size_t>(i)];
          threads.insert(std::this_thread::get_id());
        },
        c.count, c.limit);
    for (int w = 0; w < pool.workerCount(); ++w) pool.worker(w).WaitIdle();
    EXPECT_EQ(calls, std::vector<int>(static_cast<std::size_t>(c.count), 1)) << c.workers;
    EXPECT_LE(threads.size(), c.threadsAtMost);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  }
  for (const bool noPool : {true, false}) {
    LVAI::WorkerOnlyThreadPool empty;
    lvtest::LogCapture log;
    std::vector<int32_t> order;
    FaceTrackingAsync::dispatchToWorkers(noPool ? nullptr : &empty,
                                         [&](int32_t i) { order.push_back(i); }, 3, 0);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(log.Contains("Fallback to sync : async failed with zero workers."));
  }
}

TEST(FaceTrackingAsync, BackgroundModeWithoutItsPoolRunsOnTheCaller) {
  // Outside the intended use (no init in the background mode), the calls still finish.
  Rig rig(false, 1, 1);
  ASSERT_EQ(rig.result, 0);
  rig.options.asyncAttributes = true;
  lvtest::LogCapture log;
  LVAI::FaceFeaturesInternal list = List({Face(1, 1)});
  rig.tracker.detect(Frame(), list, rig.options);
  EXPECT_TRUE(list.faces[0].attributes.empty());
  rig.tracker.detect(Frame(), list, rig.options);
  ExpectGender(list.faces[0], 1, 1);
  EXPECT_TRUE(log.Contains("Fallback to sync"));
}

TEST(FaceTrackingAsync, TheConstructorsAgeClassifierHoldsTheSharedReferenceShape) {
  FaceTrackingAsync tracker;
  const LVAI::AgeDetectorXLarge direct;
  EXPECT_EQ(tracker.ageDetectorXLarge().name(), "AgeDetectorXLarge");
  ASSERT_EQ(tracker.ageDetectorXLarge().referenceShape().rows(), 142);
  EXPECT_TRUE(tracker.ageDetectorXLarge().referenceShape() == direct.referenceShape());
  EXPECT_NE(tracker.gate(), nullptr);
}

}  // namespace
