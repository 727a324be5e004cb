// The face tracker: initialisation from the schedule on hand-made model sets and scripted
// detectors, the tracking step with its half-size road, carried ids, reset, the debug gender
// emulation, the spreading of tasks over a pool and the tracker's own worker thread.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <lv_platform/SystemProperties.h>

#include "config/DebugConfig.h"
#include "core/AssetCallbacks.h"
#include "core/FaceScheduleConfigImpl.h"
#include "core/WorkerPool.h"
#include "face/impl/FaceImplInitCases.h"
#include "face/impl/FaceImplTestSupport.h"
#include "face/impl/FaceTrackerImpl.h"
#include "face/pipelines/ScriptedDetector.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

using Records = LVTest::ScriptedRecords;
using LVTest::TempDir;
using LVTest::WriteFile;

// Most tests here build a tracker from scripted stages, a temporary model folder and an in-memory
// model set, change its schedule, call initialize and then read the results of detect. The scripts
// live in m_records by detector id; a script has to be there before the stage is made, because the
// stage creator looks for it at that moment. Schedule changes are followed by initialize before
// their effect is checked, while the tests change debug switches between detect calls too. The
// stage scripts report back through locals of the test, such as the widths and thread names they
// saw. The id and pool tests need no tracker and call the static helpers directly.
std::string CurrentThreadName() {
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// A tracker over scripted stages, a resource folder and a set of compiled-in models.
class FaceTrackerImplTest : public LVTest::FaceImplFixture {
 protected:
  // File numbers of every model the tracker registers compiled in, and of its model files.
  FaceTrackerImplTest()
      : FaceImplFixture("lv_face_tracker_",
                        {"1", "17", "33", "34", "35", "65", "66", "68", "98", "99", "102"},
                        {"4101772452", "2371487714", "3398126925", "3322941433", "744112061",
                         "399074021", "240480211"}) {}

  // The tracker comes back uninitialised, so a test can still change the schedule or the model
  // sets before it calls initialize. The compiled-in source keeps a pointer to m_compiled, which
  // ties its use to the life of the fixture.
  std::unique_ptr<FaceTrackerImpl> MakeTracker() {
    auto tracker = std::make_unique<FaceTrackerImpl>(ScriptedStages(), CompiledModels());
    tracker->getScheduleConfig().setResourcePath(m_dir.path().c_str());
    return tracker;
  }

  // Enabled stages are the ones the pipeline's preparation initialised.
  LVTest::FaceInitView View(const FaceTrackerImpl& tracker) {
    // The closures share the live map rather than a snapshot, so stages made after this call are
    // seen as well. The two registry pointers come from the tracker itself, so a view is used only
    // while that tracker is alive. An id counts as existing once it has an entry in the map, which
    // is also true of a script put there by hand; the table tests therefore start from an empty
    // map.
    auto records = m_records;
    return {[records](int id) {
              auto found = records->find(id);
              return found != records->end() && found->second->initCalls > 0;
            },
            [records](int id) { return records->count(id) != 0; }, tracker.GetFDModels(),
            tracker.GetFAModels()};
  }

  // A box stage that writes one face at a quarter of whatever frame it sees, noting the sizes.
  std::shared_ptr<LVTest::ScriptedRecord> QuarterFaceStage(int id, std::vector<int>* widths,
                                                           int32_t faceId = 5) {
    // The face scales with the frame: on a 1280 wide frame x and width are 320, on its 640 wide
    // half they are 160. A test can thus tell from the box whether the result was scaled back. The
    // stage keeps the widths pointer, so the vector has to outlive the detect calls; null means no
    // sizes are noted.
    auto record = std::make_shared<LVTest::ScriptedRecord>();
    record->name = std::to_string(id);
    record->onDetect = [widths, faceId](const LVAI::Image& image, LVAI::FaceFeaturesInternal& faces,
                                        const LVAI::OptionsInternal&) {
      if (widths != nullptr) widths->push_back(image.width);
      const float w = static_cast<float>(image.width);
      const float h = static_cast<float>(image.height);
      // Clearing first keeps the result at one face even when the list arrives with faces carried
      // in from the frame before.
      faces.faces.clear();
      faces.faces.push_back(LVTest::ScriptedFace(w / 4, h / 4, w / 4, h / 4, 1.0f, faceId));
    };
    (*m_records)[id] = record;
    // Returning the shared record lets a test wrap onDetect or switch on throwOnDetect later; a
    // stage already made from it sees the change.
    return record;
  }
};

using Config = FaceScheduleConfig;

TEST_F(FaceTrackerImplTest, InitialisationTable) {
  // Casts the landmark types that the rows give as plain numbers, 48 and 64.
  const auto type = [](int t) { return static_cast<ALG_ACC_TYPE>(t); };
  // After the result, a row lists detectors enabled, made but disabled, and never made, then box
  // models, alignment models, models in neither registry, and log lines. The lists are partial: an
  // id that a row leaves out is not checked. In the first row detector 12 is initialised, 39 is
  // made without being initialised, 13, 6, 40 and 103 are never made, and models 34 and 17 are in
  // the alignment registry.
  const LVTest::FaceInitCase cases[] = {
      {"tracker defaults: adjust 2, no landmarks, no refiners", [](Config&) {}, true, {12}, {39},
       {13, 6, 40, 103}, {}, {34, 17}, {66, 65, 33, 35, 18}, {}},
      {"landmarks 16", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_16); }, true,
       {12, 39}, {}, {40}, {}, {33, 35}, {34}, {}},
      {"landmarks 17", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_17); }, true,
       {12, 39}, {}, {}, {}, {34}, {33, 35}, {}},
      {"landmarks 32", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_32); }, true,
       {39}, {}, {}, {}, {35}, {33, 34}, {}},
      {"landmarks 48 read 35 and 37 from files", [&](Config& c) { c.setFaceLandmarkType(type(48)); },
       true, {12, 39}, {}, {}, {}, {35, 37}, {33, 34}, {}},
      {"landmarks 64", [&](Config& c) { c.setFaceLandmarkType(type(64)); }, true, {39}, {}, {},
       {}, {35, 37}, {34}, {}},
      {"adjust 0", [](Config& c) { c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE); }, true,
       {}, {39}, {12, 13}, {}, {34}, {17, 18}, {}},
      {"adjust 3 registers no key-point model",
       [](Config& c) { c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_3); }, true, {12}, {}, {13},
       {}, {}, {17, 18}, {}},
      {"roll 1", [](Config& c) {
         // Adjust type 2 is the default and enables detector 12, as the first row shows. The roll
         // rows switch it off and expect 13 in its place.
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setFaceRollType(FACE_ROLL_TYPE_1, true);
       }, true, {13}, {}, {12}, {}, {17}, {}, {}},
      {"roll 2", [](Config& c) {
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setFaceRollType(FACE_ROLL_TYPE_2, false);
       }, true, {13}, {}, {12}, {}, {17}, {}, {}},
      {"inner box detector with adjust 0", [](Config& c) {
         // The inner box detector overrides both other settings: 12 is enabled although adjust is
         // off, and 13 is never made although roll 1 is asked for.
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setEnableInnerFD(true)
             .setFaceRollType(FACE_ROLL_TYPE_1, true);
       }, true, {12, 6}, {}, {13}, {1}, {17}, {2}, {}},
      {"forehead and CPU parsing", [](Config& c) {
         // On the CPU, parsing leaves landmark detector 39 in use; the next row differs by the
         // accelerator switch and expects 40 instead of 39.
         c.setEnableForehead(true).setEnableFaceParsing(true).setFaceLandmarkType(ALG_ACC_TYPE_17);
       }, true, {39}, {}, {40}, {}, {68, 69}, {73}, {}},
      {"accelerator parsing without a bundle", [](Config& c) {
         // The fixture writes no models.mbundle, so initialize has to return false. Detector 40
         // must still be enabled and model 34 registered, since a failed load does not stop the
         // later steps.
         c.setEnableNPU(true).setEnableFaceParsing(true).setFaceLandmarkType(ALG_ACC_TYPE_17);
       }, false, {40}, {}, {39}, {}, {34}, {73, 69}, {"load models.mbundle failed",
       "can't find FA model resource"}},
      {"gender, age division and age as detectors", [](Config& c) {
         // Each attribute gets a detector of its own here, and 103 is absent. The next row adds
         // setEnableAsyncAttr and expects the reverse: 103 alone, with 98, 99 and 102 never made.
         c.setEnableGender(true).setEnableAgeDivide(true).setEnableAge(true);
       }, true, {98, 99, 102}, {}, {103}, {}, {}, {}, {}},
      {"attributes as the whole-list stage", [](Config& c) {
         c.setEnableAsyncAttr(true).setEnableGender(true).setEnableAgeDivide(true).setEnableAge(true);
       }, true, {103}, {}, {98, 99, 102}, {}, {}, {}, {}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const LVTest::FaceInitCase& c : cases) {
    // Without this, a detector made for an earlier row would still have its entry, and a later row
    // that expects it absent would fail.
    m_records->clear();
    std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
    c.configure(tracker->getScheduleConfig());
    // The capture opens after the row has configured the schedule, so the lines searched are those
    // of initialize.
    lvtest::LogCapture log;
    const bool result = tracker->initialize();
    LVTest::ExpectFaceInitCase(c, result, View(*tracker), log);
    // This holds for the row whose initialize returns false too: a missing model makes the result
    // false but leaves the tracker initialised.
    EXPECT_TRUE(tracker->IsInitialized()) << c.what;
  }
}

TEST_F(FaceTrackerImplTest, OptionsFollowTheSchedule) {
  struct Case {
    const char* what;
    std::function<void(Config&)> configure;
    // The check gets the tracker as well as the options, because some rows look at the applied
    // schedule or at the attribute registry.
    std::function<void(const LVAI::OptionsInternal&, const FaceTrackerImpl&)> check;
  };
  const Case cases[] = {
      {"landmarks 48: model 33, the second scheme, no alignment switch",
       [](Config& c) { c.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(48)); },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl&) {
         EXPECT_EQ(o.landmarkDetectorId, 33);
         EXPECT_TRUE(o.secondLandmarkEnabled);
         EXPECT_FALSE(o.alignmentEnabled);
       }},
      {"landmarks 64: model 35",
       [](Config& c) { c.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(64)); },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl&) {
         EXPECT_EQ(o.landmarkDetectorId, 35);
         EXPECT_TRUE(o.secondLandmarkEnabled);
       }},
      {"landmarks 17: model 34 with the alignment switch, and the visibility the renderers need",
       [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_17); },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl&) {
         EXPECT_EQ(o.landmarkDetectorId, 34);
         EXPECT_FALSE(o.secondLandmarkEnabled);
         EXPECT_TRUE(o.enableVisibility);
       }},
      {"inner box with adjust 0: roll 0, the roll option from the asynchronous box switch",
       [](Config& c) {
         // The two asynchronous settings disagree on purpose: the roll type asks for true, the box
         // switch says false. With the inner box on, the box switch decides, so asyncDetection has
         // to be false.
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setEnableInnerFD(true)
             .setFaceRollType(FACE_ROLL_TYPE_1, true).setEnableFDASync(false);
       },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl& t) {
         EXPECT_FALSE(o.asyncDetection);
         const auto* c = LVCore::FaceScheduleConfigImpl::Of(t.GetAppliedConfig());
         // A fatal assertion in a lambda returns from that lambda only. That is enough to protect
         // the next line from a null pointer, and the remaining rows still run.
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->faceRollType, FACE_ROLL_TYPE_NONE);
       }},
      {"inner box, asynchronous box switch on",
       [](Config& c) { c.setEnableInnerFD(true).setEnableFDASync(true); },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl&) { EXPECT_TRUE(o.asyncDetection); }},
      {"roll 1 asynchronous",
       [](Config& c) {
         // The inner box is off here, so the second argument of setFaceRollType decides
         // asyncDetection.
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setFaceRollType(FACE_ROLL_TYPE_1, true);
       },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl&) { EXPECT_TRUE(o.asyncDetection); }},
      {"the schedule's numbers; box margins 0.214 and the kill threshold as given",
       [](Config& c) {
         // Two of these values do not come through as given: a detection thread count of 0 becomes
         // 1 thread for model 1, and a minimum face ratio of 0.1 becomes 0.2. The others are
         // expected unchanged.
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_3).setFDThreadNum(0).setMaxFaceCount(4)
             .setMinFaceRatio(0.1f).setFaceConfidenceKillThreshold(0.3f).setFDIntervalFrames(9)
             .setFAThreadNum(2).setFAThreadMode(1);
       },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl&) {
         for (float margin : o.cropMargins) EXPECT_FLOAT_EQ(margin, 0.214f);
         EXPECT_FLOAT_EQ(o.killThreshold, 0.3f);
         EXPECT_EQ(o.maxFaceCount, 4);
         EXPECT_FLOAT_EQ(o.minFaceRatio, 0.2f);
         EXPECT_EQ(o.detectionInterval, 9);
         EXPECT_EQ(o.workerCount, 2);
         EXPECT_EQ(o.threadPowerSaveMode, 1);
         // The entry is checked first because at() throws on a missing key, which would end the
         // whole test instead of failing this row.
         ASSERT_EQ(o.modelOverrides.count(1), 1u);
         EXPECT_EQ(o.modelOverrides.at(1).numThreads, 1);
       }},
      {"whole-list attributes: gender and age switches, background on",
       [](Config& c) { c.setEnableAsyncAttr(true).setEnableGender(true).setEnableAge(true); },
       [](const LVAI::OptionsInternal& o, const FaceTrackerImpl& t) {
         EXPECT_TRUE(o.genderDetectorEnabled);
         EXPECT_TRUE(o.ageEnabled);
         EXPECT_TRUE(o.asyncAttributes);
         // Whole-list attributes have a registry apart from the box and alignment ones; it is
         // checked for null before its models are looked up.
         ASSERT_NE(t.GetAttributeModels(), nullptr);
         EXPECT_TRUE(LVTest::HasModel(t.GetAttributeModels(), 101));
         EXPECT_TRUE(LVTest::HasModel(t.GetAttributeModels(), 98));
       }},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_records->clear();
    std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
    c.configure(tracker->getScheduleConfig());
    tracker->initialize();
    c.check(tracker->GetPipeline().options(), *tracker);
  }
}

TEST_F(FaceTrackerImplTest, ConstructionDefaultsAndThePool) {
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  const auto* applied = LVCore::FaceScheduleConfigImpl::Of(tracker->GetAppliedConfig());
  // The defaults below are read before any initialize, so they are what construction alone leaves
  // in the applied schedule.
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(applied->numThread_, 3);
  EXPECT_EQ(applied->modeThread_, 1);
  EXPECT_TRUE(applied->enableStandaloneThread_);
  EXPECT_EQ(applied->faceboxAdjustType_, 2);
  EXPECT_FALSE(applied->enableEyeRobost_);
  EXPECT_FALSE(applied->enableMouthRobost_);
  EXPECT_EQ(tracker->GetStandalonePool(), nullptr) << "no pool before initialize";
  ASSERT_TRUE(tracker->initialize());
  ASSERT_NE(tracker->GetStandalonePool(), nullptr);
  // The standalone pool has one worker although numThread_ is 3; the two counts are independent.
  EXPECT_EQ(tracker->GetStandalonePool()->m_vecWorkers.size(), 1u);
  // A raw pointer takes no share in the pool, so this test does not itself keep the pool alive
  // across the second initialize.
  const auto* pool = tracker->GetStandalonePool().get();
  ASSERT_TRUE(tracker->initialize());
  EXPECT_EQ(tracker->GetStandalonePool().get(), pool) << "the pool persists";
  // The pool is released by the initialize that follows the changed switch, which is why the test
  // calls it again before looking.
  tracker->getScheduleConfig().setEnableStandaloneThread(false);
  ASSERT_TRUE(tracker->initialize());
  EXPECT_EQ(tracker->GetStandalonePool(), nullptr) << "released without the switch";
}

TEST_F(FaceTrackerImplTest, PowerLevelFromTheSystemProperty) {
  // A null pointer stands for a property that is not set and differs from one set to empty text,
  // though both give the default of 2. Text that is no number gives 0, the same as "0".
  const std::pair<const char*, int> cases[] = {{nullptr, 2}, {"", 2}, {"0", 0}, {"abc", 0},
                                               {"3", 3}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    if (c.first == nullptr) {
      lv_platform::ClearSystemProperty("FaceTracker.power");
    } else {
      lv_platform::SetSystemProperty("FaceTracker.power", c.first);
    }
    // A new tracker is made for each row after the property is set, and the level can be read
    // without initialize.
    EXPECT_EQ(MakeTracker()->GetPowerLevel(), c.second) << (c.first ? c.first : "absent");
  }
  // The property belongs to the process rather than to the fixture, so it is cleared here to keep
  // the last row's 3 from reaching later tests.
  lv_platform::ClearSystemProperty("FaceTracker.power");
}

TEST_F(FaceTrackerImplTest, MissingModelsFailAfterEveryLaterStepRan) {
  // Type 17 needs model 34, so erasing it makes the alignment step fail.
  m_compiled.erase("34");
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  tracker->getScheduleConfig().setFaceLandmarkType(ALG_ACC_TYPE_17).setEnableGender(true);
  // Erasing after the tracker was made still works, because the model source looks in m_compiled
  // when it is asked and holds no copy.
  m_compiled.erase("102");
  // With 102 gone from the compiled-in set and this file gone from the folder, both gender
  // messages are expected, the embedded one first.
  fs::remove(ModelPath("399074021"));
  lvtest::LogCapture log;
  EXPECT_FALSE(tracker->initialize());
  // Despite the failures, detectors 12 and 39 are enabled and model 17 is registered. Only what
  // depended on the erased models is missing: detector 102 and model 34.
  const LVTest::FaceInitCase expected{"", nullptr, false, {12, 39}, {}, {102}, {}, {17}, {34},
      {"can't find FA model resource", "can't find Gender model embed resource",
       "can't find Gender model resource"}};
  LVTest::ExpectFaceInitCase(expected, false, View(*tracker), log);
  EXPECT_TRUE(tracker->IsInitialized());
  EXPECT_NE(tracker->GetStandalonePool(), nullptr) << "later steps still ran";
}

// 1280 x 720 and 1920 x 1080 frames with faces in the last result and in the input go through
// the pipeline at half size and come back in full-frame coordinates; other frames at full size.
TEST_F(FaceTrackerImplTest, LargeFramesWithFacesAreTrackedAtHalfSize) {
  struct Case {
    int width, height;
    bool half;
  };
  // The rows that expect half size are larger than 640 x 480 and divisible by four both ways: 644
  // / 4 is 161 and 484 / 4 is 121. A width of 1282 or a height of 722 is not divisible by four and
  // keeps the full size, and so does 640 x 480 itself. Portrait frames count like landscape ones.
  const Case cases[] = {{1280, 720, true}, {720, 1280, true}, {640, 480, false},
                        {1282, 720, false}, {1280, 722, false}, {644, 484, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    m_records->clear();
    std::vector<int> widths;
    QuarterFaceStage(12, &widths);
    std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
    ASSERT_TRUE(tracker->initialize());
    // The image refers to these pixels instead of owning a copy, so the vector must live through
    // both detect calls. The cast makes the size multiply as size_t rather than int.
    std::vector<unsigned char> pixels(static_cast<size_t>(c.width) * c.height * 4, 80);
    const Image image = Image::create_rgba(c.width, c.height, pixels.data(), 1);
    FaceFeatures faces;
    ASSERT_EQ(tracker->detect(image, faces), 0);
    ASSERT_EQ(faces.getFaceCount(), 1u);
    // The same faces object goes in again, so this call has an incoming face as well as a face in
    // the last result.
    ASSERT_EQ(tracker->detect(image, faces), 0);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0], c.width) << "the first frame runs full size";
    EXPECT_EQ(widths[1], c.half ? c.width / 2 : c.width);
    ASSERT_EQ(faces.getFaceCount(), 1u);
    // For 1280 x 720 the second pass sees 640 x 360 and the stage writes x 160, y 90, width 160.
    // Doubled, that is 320, 180 and 320, a quarter of the full frame, so one expectation serves
    // the half-size and the full-size rows.
    const Rect_<float> box = faces.getFaceBox(0);
    // The half-size stage placed its face at a quarter of the half frame.
    EXPECT_NEAR(box.x, c.width / 4.0f, 1.0f);
    EXPECT_NEAR(box.y, c.height / 4.0f, 1.0f);
    EXPECT_NEAR(box.width, c.width / 4.0f, 1.0f);
    int width = 0, height = 0, orientation = 0;
    // The shape must be that of the caller's frame. Half the size here would make a user of the
    // result scale the boxes wrongly.
    faces.getDetectionShape(width, height, orientation);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(tracker->GetLastFaceCount(), 1u);
  }
}

TEST_F(FaceTrackerImplTest, TheHalfSizeRoadTakesBgrAndNv21Frames) {
  const Image::ImageFormat formats[] = {Image::kImageFormat_BGR, Image::kImageFormat_NV21};
  for (Image::ImageFormat format : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    m_records->clear();
    std::vector<int> widths;
    QuarterFaceStage(12, &widths);
    std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
    ASSERT_TRUE(tracker->initialize());
    // No pixels are passed in, so the image has to hold its own storage; the next assertion makes
    // sure that it does before detect reads it.
    Image image(1280, 720, format, 1);
    ASSERT_FALSE(image.empty());
    FaceFeatures faces;
    ASSERT_EQ(tracker->detect(image, faces), 0);
    ASSERT_EQ(tracker->detect(image, faces), 0);
    // Comparing the whole vector also proves that the stage ran exactly once per frame.
    EXPECT_EQ(widths, (std::vector<int>{1280, 640}));
    ASSERT_EQ(faces.getFaceCount(), 1u);
    EXPECT_NEAR(faces.getFaceBox(0).x, 320.0f, 1.0f);
  }
}

TEST_F(FaceTrackerImplTest, AFrameWithoutIncomingFacesRunsFullSize) {
  std::vector<int> widths;
  QuarterFaceStage(12, &widths);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(1280 * 720 * 4, 80);
  const Image image = Image::create_rgba(1280, 720, pixels.data(), 1);
  FaceFeatures faces;
  ASSERT_EQ(tracker->detect(image, faces), 0);
  // The last result has a face by now, but this object brings none in. One of the two conditions
  // alone is not enough for the half-size pass.
  FaceFeatures fresh;
  ASSERT_EQ(tracker->detect(image, fresh), 0);
  EXPECT_EQ(widths, (std::vector<int>{1280, 1280}));
}

TEST_F(FaceTrackerImplTest, ResetCarriesNoIdsAndKeepsTheCount) {
  WriteFile(m_dir.path() + "/lucernova_param.json",
            R"({"FaceTrackerStrategy": {"EnableGenderSmooth": true}})");
  std::vector<int> widths;
  // Id 9 differs from the id 2 given to the incoming face below, so a carried id can be told from
  // one left alone.
  QuarterFaceStage(12, &widths, 9);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(1280 * 720 * 4, 80);
  const Image image = Image::create_rgba(1280, 720, pixels.data(), 1);
  FaceFeatures faces;
  ASSERT_EQ(tracker->detect(image, faces), 0);
  ASSERT_EQ(tracker->GetLastResult().getFaceCount(), 1u);
  EXPECT_EQ(tracker->GetLastResult().getFaceID(0), 9);

  // An incoming face over the last result's face takes its id.
  FaceFeatures incoming = faces;
  // The copy keeps its box, so it overlaps the last result's face completely, and only the id
  // differs.
  incoming.setFaceID(0, 2);
  FaceTrackerImpl::CarryFaceIds(tracker->GetLastResult(), incoming);
  EXPECT_EQ(incoming.getFaceID(0), 9);

  // Reset empties the last result but not the last face count. Carrying ids reads the first and
  // the choice of frame size reads the second, so the two behave differently from here on.
  tracker->reset();
  EXPECT_EQ(tracker->GetLastResult().getFaceCount(), 0u) << "no ids to carry";
  EXPECT_EQ(tracker->GetLastFaceCount(), 1u) << "the count stays";
  incoming.setFaceID(0, 2);
  FaceTrackerImpl::CarryFaceIds(tracker->GetLastResult(), incoming);
  EXPECT_EQ(incoming.getFaceID(0), 2);
  // The incoming face and the kept count of 1 together meet the half-size condition, although the
  // last result is empty.
  ASSERT_EQ(tracker->detect(image, incoming), 0);
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_EQ(widths[1], 640) << "the kept count still takes the half-size road";
}

TEST(FaceTrackerIdsTest, IdsComeFromTheFirstFaceOverlappingMoreThanAThirdOfTheSmaller) {
  struct Case {
    const char* what;
    Rect_<float> incoming;
    // An expected -3 means that the id was left alone, since each incoming face starts with that
    // value.
    int expected;
  };
  // The last result: id 7 at (0, 0, 10, 10), id 8 at (100, 0, 10, 10).
  const Case cases[] = {
      {"inside the first", {2, 2, 4, 4}, 7},
      {"a fifth of the smaller is not enough", {8, 0, 10, 10}, -3},
      {"two fifths of the smaller is", {6, 0, 10, 10}, 7},
      {"a small face inside a large one", {4, 4, 2, 2}, 7},
      {"touching only", {10, 0, 10, 10}, -3},
      {"the second face", {101, 1, 20, 20}, 8},
      {"no area", {2, 2, 0, 4}, -3},
  };
  ASSERT_GT(std::size(cases), 0u);
  FaceFeatures last;
  last.setFaceCount(2);
  Rect_<float> a(0, 0, 10, 10), b(100, 0, 10, 10);
  last.setFaceBox(0, a);
  last.setFaceBox(1, b);
  last.setFaceID(0, 7);
  last.setFaceID(1, 8);
  for (const Case& c : cases) {
    FaceFeatures faces;
    faces.setFaceCount(1);
    Rect_<float> box = c.incoming;
    faces.setFaceBox(0, box);
    faces.setFaceID(0, -3);
    // The shared area is divided by the smaller box's area. At x 8 the overlap is 2 x 10 = 20 of
    // 100, or 0.2, and the id stays; at x 6 it is 40 of 100, or 0.4, and id 7 is taken. The 20 x
    // 20 box at (101, 1) shares 9 x 9 = 81 with the second face, 0.81 of that face's 100.
    FaceTrackerImpl::CarryFaceIds(last, faces);
    EXPECT_EQ(faces.getFaceID(0), c.expected) << c.what;
  }
}

TEST_F(FaceTrackerImplTest, GenderEmulationAlternatesEveryPeriod) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  debug.EnableGenderEmulate.Enable = true;
  // A period of 3 gives three male frames, one frame with nothing written, three female frames and
  // another empty one; then male starts again at frame 8.
  debug.EnableGenderEmulate.EmulateFrame = 3;
  QuarterFaceStage(12, nullptr, 4);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(64 * 48 * 4, 80);
  const Image image = Image::create_rgba(64, 48, pixels.data(), 1);
  // (male, female) per frame; (-1, -1) is a frame without a written gender.
  const std::vector<std::pair<float, float>> expected = {
      {1, 0}, {1, 0}, {1, 0}, {-1, -1}, {0, 1}, {0, 1}, {0, 1}, {-1, -1}, {1, 0}};
  for (std::size_t frame = 0; frame < expected.size(); ++frame) {
    // A new object per frame keeps an earlier gender from coming back in, so the empty frames
    // really show -1.
    FaceFeatures faces;
    ASSERT_EQ(tracker->detect(image, faces), 0);
    ASSERT_EQ(faces.getFaceCount(), 1u);
    // Starting from 0 rather than -1 shows that the -1 comes from getGender.
    float male = 0.0f, female = 0.0f;
    faces.getGender(0, male, female);
    EXPECT_EQ(male, expected[frame].first) << "frame " << frame;
    EXPECT_EQ(female, expected[frame].second) << "frame " << frame;
  }

  // The tracker picks up the changed period on the next detect, without another initialize.
  debug.EnableGenderEmulate.EmulateFrame = 0;
  for (int frame = 0; frame < 3; ++frame) {
    FaceFeatures faces;
    ASSERT_EQ(tracker->detect(image, faces), 0);
    float male = 0.0f, female = 0.0f;
    faces.getGender(0, male, female);
    EXPECT_EQ(male, -1.0f) << "a period of 0 never writes";
  }
}

TEST(FaceTrackerPoolTest, TasksAreSpreadOverTheWorkers) {
  struct Case {
    int32_t workers, count, maxWorkers;
    // Each worker gets count / workers tasks as a block, and the remainder comes from the lowest
    // indices, one per worker after its block. With 5 tasks on 2 workers, index 0 is left over,
    // the blocks are 1, 2 and 3, 4, and worker 0 runs 0 last. With 2 tasks on 3 workers the blocks
    // are empty and indices 0 and 1 are the remainder. A limit of 0 means no limit.
    std::vector<std::vector<int32_t>> expected;  // per worker, in order
  };
  const Case cases[] = {
      {2, 5, 0, {{1, 2, 0}, {3, 4}}},
      {2, 5, 1, {{0, 1, 2, 3, 4}, {}}},
      {2, 5, 3, {{1, 2, 0}, {3, 4}}},  // a limit above the pool's count uses every worker
      {3, 2, 0, {{0}, {1}, {}}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    auto pool = std::make_shared<LVCore::WorkerPool>();
    // The name given here becomes the start of the thread names, spread_0, spread_1 and so on,
    // which the expectations use as keys.
    ASSERT_EQ(pool->SetThreadCount(c.workers, "spread"), c.workers);
    std::mutex mutex;
    std::map<std::string, std::vector<int32_t>> seen;
    FaceTrackerImpl::RunOnThreadPool(
        pool,
        [&](int32_t i) {
          // Several workers add to the same map at once, and a new key changes the map's
          // structure, so the lock covers both the lookup and the push.
          std::lock_guard<std::mutex> lock(mutex);
          seen[CurrentThreadName()].push_back(i);
        },
        c.count, c.maxWorkers);
    // The map is read without the lock below, so every worker must have finished first.
    for (auto& worker : pool->m_vecWorkers) worker->WaitIdle();
    for (int32_t w = 0; w < c.workers; ++w) {
      // Indexing creates an empty list for a worker that ran nothing, which matches the empty
      // expected lists.
      EXPECT_EQ(seen["spread_" + std::to_string(w)], c.expected[w])
          << c.count << " tasks, limit " << c.maxWorkers << ", worker " << w;
    }
  }
}

TEST(FaceTrackerPoolTest, APoolWithoutWorkersRunsInOrderOnTheCaller) {
  // Covers both ways to have no workers: no pool at all, and a pool whose thread count was never
  // set.
  const std::shared_ptr<LVCore::WorkerPoolBase> pools[] = {nullptr,
                                                           std::make_shared<LVCore::WorkerPool>()};
  for (const auto& pool : pools) {
    lvtest::LogCapture log;
    std::vector<int32_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    FaceTrackerImpl::RunOnThreadPool(
        pool,
        [&](int32_t i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // No lock is needed, because the tasks run one after another on the calling thread.
          order.push_back(i);
        },
        3, 0);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    const LVTest::FaceInitCase expected{"", nullptr, false, {}, {}, {}, {}, {}, {}, {
        "Fallback to sync : async failed with zero workers."}};
    // The case names no detectors or models, so the empty view is never called and only the log
    // line is checked.
    LVTest::ExpectFaceInitCase(expected, false, {}, log);
  }
}

TEST_F(FaceTrackerImplTest, TheStepRunsOnTheTrackersOwnWorker) {
  std::vector<std::string> names;
  auto record = QuarterFaceStage(12, nullptr);
  // The old handler is copied into the new one before the assignment replaces it, so the stage
  // still writes its face after noting the thread.
  record->onDetect = [&names, previous = record->onDetect](const LVAI::Image& image,
                                                          LVAI::FaceFeaturesInternal& faces,
                                                          const LVAI::OptionsInternal& options) {
    names.push_back(CurrentThreadName());
    previous(image, faces, options);
  };
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(64 * 48 * 4, 80);
  const Image image = Image::create_rgba(64, 48, pixels.data(), 1);
  FaceFeatures faces;
  ASSERT_EQ(tracker->detect(image, faces), 0);
  EXPECT_EQ(faces.getFaceCount(), 1u) << "the result is there once detect returns";

  // The record stays in m_records, so a stage made by this second initialize would get the same
  // handler and go on adding to names.
  tracker->getScheduleConfig().setEnableStandaloneThread(false);
  ASSERT_TRUE(tracker->initialize());
  ASSERT_EQ(tracker->detect(image, faces), 0);
  // The count is checked before indexing: one entry from the worker and one from the calling
  // thread.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "LVFaceTracker");
  EXPECT_EQ(names[1], CurrentThreadName());

  // The script is changed in place, with no initialize in between. An exception has to reach the
  // caller both directly and, after the switch is turned back on, across the worker thread.
  record->throwOnDetect = true;
  EXPECT_THROW(tracker->detect(image, faces), std::runtime_error) << "on the caller's thread";
  tracker->getScheduleConfig().setEnableStandaloneThread(true);
  ASSERT_TRUE(tracker->initialize());
  EXPECT_THROW(tracker->detect(image, faces), std::runtime_error) << "rethrown from the worker";
}

TEST_F(FaceTrackerImplTest, FailuresLeaveNoFaces) {
  QuarterFaceStage(12, nullptr);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  std::vector<unsigned char> pixels(64 * 48 * 4, 80);
  const Image image = Image::create_rgba(64, 48, pixels.data(), 1);
  FaceFeatures faces;
  // The count is set to 1 before each failing call, so a 0 afterwards proves that detect cleared
  // the faces rather than never touching them.
  faces.setFaceCount(1);
  EXPECT_EQ(tracker->detect(image, faces), -1) << "not initialised";
  EXPECT_EQ(faces.getFaceCount(), 0u);
  ASSERT_TRUE(tracker->initialize());
  Image empty;
  faces.setFaceCount(1);
  EXPECT_EQ(tracker->detect(empty, faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 0u);
  // This image has a size and storage but a format the tracker does not take, and it gets its own
  // code, -2, where an uninitialised tracker or an empty image gives -1.
  Image unsupported(64, 48, Image::kImageFormat_BGR10A2, 1);
  faces.setFaceCount(1);
  EXPECT_EQ(tracker->detect(unsupported, faces), -2);
  EXPECT_EQ(faces.getFaceCount(), 0u);
}

TEST_F(FaceTrackerImplTest, EmulationGivesTheBuiltInFacesForAnyInput) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  debug.EnableFaceEmulate = true;
  // The debug folder lies inside the temporary one, so what is written there is removed with the
  // fixture. Both settings are in place before initialize, which writes the face file checked
  // below.
  debug.DebugSavePath = m_dir.path() + "/debug";
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  tracker->initialize();
  EXPECT_TRUE(fs::exists(m_dir.path() + "/debug/faceFeatures1440x1080.face"));
  FaceFeatures faces;
  Image empty;
  // An empty image normally gives -1; with emulation on it returns 0 and one face, so the input is
  // not examined first.
  EXPECT_EQ(tracker->detect(empty, faces), 0);
  EXPECT_EQ(faces.getFaceCount(), 1u);
}

TEST_F(FaceTrackerImplTest, TimeProfilesAreLogged) {
  LVCore::DebugConfig::GetInstance().EnableTimeProfile = true;
  QuarterFaceStage(12, nullptr);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  // The capture has to open before initialize, because the lines checked last are logged there.
  lvtest::LogCapture log;
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(64 * 48 * 4, 80);
  const Image image = Image::create_rgba(64, 48, pixels.data(), 1);
  for (int frame = 0; frame < 10; ++frame) {
    FaceFeatures faces;
    ASSERT_EQ(tracker->detect(image, faces), 0);
  }
  int single = 0, average = 0;
  for (const std::string& text : log.Texts()) {
    // The text for the average is also the beginning of the one for a single frame, so the longer
    // text is tried first; otherwise every line would count as an average. The initialisation line
    // contains neither, as Init stands between the two words.
    if (text.find("FaceTrackerTimeProfile-One") != std::string::npos) ++single;
    else if (text.find("FaceTrackerTimeProfile") != std::string::npos) ++average;
  }
  EXPECT_EQ(single, 10);
  EXPECT_GE(average, 1) << "an average within ten frames";
  // The two texts must be in separate captured lines, the profile line first, since the search for
  // the second goes on after the line where the first was found.
  const LVTest::FaceInitCase expected{"", nullptr, false, {}, {}, {}, {}, {}, {}, {
      "FaceTrackerInitTimeProfile", "FaceTracker: resourcePath_"}};
  LVTest::ExpectFaceInitCase(expected, false, {}, log);
}

TEST_F(FaceTrackerImplTest, IoDumpsWriteTheInputAndTheResult) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  debug.EnableFaceTrackerIODump = true;
  debug.DebugSavePath = m_dir.path() + "/debug";
  QuarterFaceStage(12, nullptr);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(16 * 16 * 4, 90);
  FaceFeatures faces;
  EXPECT_EQ(tracker->detect(Image::create_rgba(16, 16, pixels.data(), 1), faces), 0);
  // This is the smart pointer's reset, which destroys the tracker, and not the tracker's own reset
  // method. The files can be listed only after that, when the dumps have been written.
  tracker.reset();  // waits for the dump's workers
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(m_dir.path() + "/debug/FaceTracker"))
    names.push_back(entry.path().filename().string());
  // Names are compared by their ending, because the test does not fix what comes before it. The
  // length check goes first; without it the unsigned subtraction would wrap around for a name
  // shorter than the suffix.
  auto has = [&names](const std::string& suffix) {
    for (const std::string& name : names)
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(has("_input.face"));
  EXPECT_TRUE(has("_output.face"));
}

TEST_F(FaceTrackerImplTest, DrawingSwitchPaintsTheTrackedFacesIntoTheCallersFrame) {
  QuarterFaceStage(12, nullptr);
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  for (bool draw : {false, true}) {
    // The switch is read for each frame, so one initialised tracker serves both passes.
    LVCore::DebugConfig::GetInstance().EnableFaceDrawLmk = draw;
    std::vector<unsigned char> pixels(64 * 48 * 4, 0);
    FaceFeatures faces;
    ASSERT_EQ(tracker->detect(Image::create_rgba(64, 48, pixels.data(), 1), faces), 0);
    ASSERT_EQ(faces.getFaceCount(), 1u);
    // A quarter of 64 x 48 puts the box at (16, 12). That pixel is number 12 * 64 + 16 = 784, so
    // its four bytes start at 3136, and corner[1] is its green byte. The frame starts black, so
    // 255 there can only have been drawn.
    const unsigned char* corner = &pixels[(12 * 64 + 16) * 4];  // the box's top-left corner
    EXPECT_EQ(corner[1], draw ? 255 : 0) << "drawing " << draw;
  }
}

TEST_F(FaceTrackerImplTest, ASecondThreadIsRefusedAndTheTrackerKeepsWorking) {
  // The first promise tells the test that the owner's frame is inside the stage; the second keeps
  // it there until the refused calls have been made.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto record = QuarterFaceStage(12, nullptr);
  // Only the first frame waits. The last detect of the test must pass straight through, and
  // setting the first promise a second time would throw.
  bool first = true;
  record->onDetect = [&, previous = record->onDetect](const LVAI::Image& image,
                                                     LVAI::FaceFeaturesInternal& faces,
                                                     const LVAI::OptionsInternal& options) {
    // The face is written before the wait, so the held frame ends with a normal result.
    previous(image, faces, options);
    if (!first) return;
    first = false;
    entered.set_value();
    released.wait();
  };
  std::unique_ptr<FaceTrackerImpl> tracker = MakeTracker();
  ASSERT_TRUE(tracker->initialize());
  std::vector<unsigned char> pixels(64 * 48 * 4, 80);
  const Image image = Image::create_rgba(64, 48, pixels.data(), 1);
  FaceFeatures ownerFaces;
  std::thread owner([&] { EXPECT_EQ(tracker->detect(image, ownerFaces), 0); });
  // The owner is certain to be in the middle of detect after this wait, so the refusals below do
  // not depend on timing.
  entered.get_future().wait();
  {
    lvtest::LogCapture log;
    FaceFeatures faces;
    EXPECT_EQ(tracker->detect(image, faces), -1);
    EXPECT_FALSE(tracker->initialize());
    // Reset returns nothing, so its refusal shows only later, in the last result that is still
    // there after the owner has finished.
    tracker->reset();
    bool refused = false;
    for (const std::string& text : log.Texts())
      refused = refused || text.find("previously operator unfinished") != std::string::npos;
    EXPECT_TRUE(refused);
  }
  // The owner must be released before it is joined, or the join would wait for ever.
  release.set_value();
  owner.join();
  EXPECT_EQ(ownerFaces.getFaceCount(), 1u);
  EXPECT_EQ(tracker->GetLastResult().getFaceCount(), 1u) << "the refused reset changed nothing";
  FaceFeatures faces;
  // The same thread that was refused is accepted now, which shows that the owner gave the tracker
  // up when its frame ended.
  EXPECT_EQ(tracker->detect(image, faces), 0);
}

}  // namespace
}  // namespace Lucernova
