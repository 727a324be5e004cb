// The face detector: initialisation from the schedule on hand-made model sets and scripted
// detectors, detection, emulation, time profiles, the debug drawing and a second thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "config/DebugConfig.h"
#include "core/FaceEmulationRecords.h"
#include "core/AssetCallbacks.h"
#include "face/impl/FaceDetectorDraw.h"
#include "face/impl/FaceDetectorImpl.h"
#include "face/impl/FaceImplInitCases.h"
#include "face/impl/FaceImplTestSupport.h"
#include "face/pipelines/ScriptedDetector.h"
#include "lvnet/bundle/BundleKeys.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;
using LVTest::TempDir;
using LVTest::WriteFile;

// A detector over scripted stages, a resource folder and a set of compiled-in models.
class FaceDetectorImplTest : public LVTest::FaceImplFixture {
 protected:
  // File numbers of every model the detector registers compiled in, and of its model files.
  FaceDetectorImplTest()
      : FaceImplFixture("lv_face_detector_",
                        {"2", "17", "18", "33", "34", "35", "65", "66", "68", "98", "99", "102"},
                        {"4101772452", "2371487714", "3398126925", "399074021", "240480211"}) {}

  // The detector comes back uninitialised, so a test can still change its schedule. The resource
  // path is set here because initialisation looks for model files under it. Tests that alter the
  // compiled-in set do so before this call.
  std::unique_ptr<FaceDetectorImpl> MakeDetector() {
    auto detector = std::make_unique<FaceDetectorImpl>(ScriptedStages(), CompiledModels());
    detector->getScheduleConfig().setResourcePath(m_dir.path().c_str());
    return detector;
  }

  // Enabled and created are asked separately, since a stage can exist in the pipeline and still be
  // switched off. The lambdas refer to the detector's own pipeline, so the view must not outlive
  // the detector.
  LVTest::FaceInitView View(const FaceDetectorImpl& detector) {
    const LVAI::FaceDetectionSyncHandle& pipeline = detector.GetPipeline();
    return {[&pipeline](int id) { return pipeline.isDetectorEnabled(id); },
            [&pipeline](int id) { return pipeline.pipeline()->createdDetector(id) != nullptr; },
            detector.GetFDModels(), detector.GetFAModels()};
  }
};

using Config = FaceScheduleConfig;

TEST_F(FaceDetectorImplTest, InitialisationTable) {
  // Each case states only its departure from the default schedule. Landmark types 48 and 64 are
  // cast from numbers and select landmark model 34, the same one as type 17.
  const LVTest::FaceInitCase cases[] = {
      {"defaults: adjust 2, no landmarks, eye and mouth refiners", [](Config&) {}, true,
       {12}, {39}, {13, 2, 40}, {}, {66, 65, 34, 17}, {33, 35, 68, 69, 18}, {}},
      {"landmarks 0", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_NONE); }, true,
       {12}, {39}, {}, {}, {34}, {33, 35}, {}},
      {"landmarks 16", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_16); }, true,
       {12, 39}, {}, {40}, {}, {33, 35}, {34}, {}},
      {"landmarks 17", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_17); }, true,
       {12, 39}, {}, {}, {}, {34}, {33, 35}, {}},
      {"landmarks 32", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_32); }, true,
       {39}, {}, {}, {}, {35}, {33, 34}, {}},
      {"landmarks 48", [](Config& c) { c.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(48)); },
       true, {39}, {}, {}, {}, {34}, {33, 35}, {}},
      {"landmarks 64", [](Config& c) { c.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(64)); },
       true, {39}, {}, {}, {}, {34}, {33, 35}, {}},
      {"adjust 0", [](Config& c) { c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE); }, true,
       {}, {39}, {12, 13}, {}, {34}, {17, 18}, {}},
      {"adjust 3", [](Config& c) { c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_3); }, true,
       {12}, {}, {13}, {}, {18}, {17}, {}},
      {"adjust 2 clears the roll",
       [](Config& c) { c.setFaceRollType(FACE_ROLL_TYPE_1, false); }, true, {12}, {}, {13}, {},
       {17}, {}, {}},
      {"roll 1", [](Config& c) {
         // The box adjustment has to be turned off for the roll to count: with the default
         // adjustment the roll is cleared, as the case above shows. The roll type then decides
         // which file model 17 is read from, 2371487714 for roll 1 and 3398126925 for roll 2.
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setFaceRollType(FACE_ROLL_TYPE_1, true);
       }, true, {13}, {}, {12}, {}, {17}, {}, {}, {{17, "2371487714"}}},
      {"roll 2", [](Config& c) {
         c.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE).setFaceRollType(FACE_ROLL_TYPE_2, false);
       }, true, {13}, {}, {12}, {}, {17}, {}, {}, {{17, "3398126925"}}},
      {"inner box detector", [](Config& c) { c.setEnableInnerFD(true); }, true, {2}, {12}, {13},
       {2, 17}, {17}, {}, {}},
      {"forehead and CPU parsing", [](Config& c) {
         c.setEnableForehead(true).setEnableFaceParsing(true).setFaceLandmarkType(ALG_ACC_TYPE_17);
       }, true, {39}, {}, {40}, {}, {68, 69}, {73}, {}, {{69, "4101772452"}}},
      {"accelerator parsing without a bundle", [](Config& c) {
         // The resource folder holds no models.mbundle in this test, so accelerator parsing finds
         // no model and initialisation reports failure. The CPU parsing case above succeeds
         // because it reads model 69 from a plain file instead.
         c.setEnableNPU(true).setEnableFaceParsing(true).setFaceLandmarkType(ALG_ACC_TYPE_17);
       }, false, {40}, {}, {39}, {}, {34}, {73, 69}, {"load models.mbundle failed",
       "can't find FA model resource"}},
      {"gender, age division and age", [](Config& c) {
         c.setEnableGender(true).setEnableAgeDivide(true).setEnableAge(true);
       }, true, {98, 99, 102}, {}, {}, {}, {}, {}, {}},
      {"no attributes", [](Config&) {}, true, {}, {}, {98, 99, 102}, {}, {}, {}, {}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const LVTest::FaceInitCase& c : cases) {
    // Records are kept by detector number, so those of the previous case would otherwise mix with
    // the ones this detector makes.
    m_records->clear();
    std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
    c.configure(detector->getScheduleConfig());
    // The capture starts before initialisation, so the messages a failing case expects are caught.
    lvtest::LogCapture log;
    const bool result = detector->initialize();
    LVTest::ExpectFaceInitCase(c, result, View(*detector), log);
    // This holds for the failing case too: a false result reports a missing model, yet the
    // detector still counts as initialised.
    EXPECT_TRUE(detector->IsInitialized()) << c.what;
  }
}

TEST_F(FaceDetectorImplTest, OptionsFollowTheSchedule) {
  struct Case {
    const char* what;
    std::function<void(Config&)> configure;
    int landmarkModel;
    std::array<float, 4> margins;
    float kill;
  };
  // The second margin is 0.4 larger than the other three, so 0.214 gives 0.614 there and the tight
  // margin gives 0.4555556. With the inner box detector the extra 0.4 is dropped and all four
  // margins are 0.214.
  const float t = 0.214f;
  const float tight = 0.0555556f;
  const Case cases[] = {
      {"16", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_16); }, 33, {t, t + 0.4f, t, t},
       0.2f * 0.5f},
      {"17", [](Config& c) { c.setFaceLandmarkType(ALG_ACC_TYPE_17); }, 34, {t, t + 0.4f, t, t},
       0.1f},
      {"32 adjust 3", [](Config& c) {
         c.setFaceLandmarkType(ALG_ACC_TYPE_32).setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_3);
       }, 35, {tight, tight + 0.4f, tight, tight}, 0.1f},
      {"64 as 17", [](Config& c) { c.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(64)); }, 34,
       {t, t + 0.4f, t, t}, 0.1f},
      {"inner box detector", [](Config& c) {
         c.setFaceLandmarkType(ALG_ACC_TYPE_17).setEnableInnerFD(true)
             .setFaceConfidenceKillThreshold(0.7f);
       }, 34, {t, t, t, t}, 0.7f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
    c.configure(detector->getScheduleConfig());
    // The same three requests go into every case: 0 threads come out as 1, a minimum face ratio of
    // 0.1 comes out as 0.2, and a face count of 3 passes unchanged.
    detector->getScheduleConfig().setFDThreadNum(0).setMinFaceRatio(0.1f).setMaxFaceCount(3);
    detector->initialize();
    const LVAI::OptionsInternal& options = detector->GetPipeline().pipeline()->options();
    EXPECT_EQ(options.landmarkDetectorId, c.landmarkModel) << c.what;
    EXPECT_TRUE(options.alignmentEnabled) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(options.cropMargins[i], c.margins[i], 1e-5) << c.what;
    EXPECT_NEAR(options.killThreshold, c.kill, 1e-6) << c.what;
    EXPECT_NEAR(options.minFaceRatio, 0.2f, 1e-6) << c.what;
    EXPECT_EQ(options.maxFaceCount, 3) << c.what;
    // The thread setting for model 2 is expected even in the cases that leave the inner box
    // detector off. The key is asserted first because the next line reads it with at().
    ASSERT_EQ(options.modelOverrides.count(2), 1u) << c.what;
    EXPECT_EQ(options.modelOverrides.at(2).numThreads, 1) << "at least one thread";
    EXPECT_TRUE(options.prepared) << "the pipeline was started";
  }
}

TEST_F(FaceDetectorImplTest, ModelFilesComeThroughTheAssetCallbackFirst) {
  {
    // This first half runs with no callback set by the test, so model 17 is registered as a path
    // into the resource folder. The block destroys this detector before the callback is installed.
    std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
    detector->getScheduleConfig().setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE)
        .setFaceRollType(FACE_ROLL_TYPE_1, false);
    ASSERT_TRUE(detector->initialize());
    const LVAI::ModelEntry& entry = detector->GetFAModels()->at(17);
    EXPECT_EQ(entry.kind, LVAI::ModelEntry::kFilePath);
    EXPECT_EQ(entry.pathText(), ModelPath("2371487714"));
  }
  // The callback below captures nothing, so it can reach only static storage. Clearing the list
  // lets the test be repeated within one process without paths from an earlier run.
  static std::vector<std::string>* asked = new std::vector<std::string>();
  asked->clear();
  LVCore::AssetCallbacks::SetReadData([](const char* path, unsigned char** buffer, int* size) {
    asked->push_back(path);
    // The array is static so the bytes outlive the callback. It holds 12 bytes with its closing
    // zero, and the size reported is 11, the text alone.
    static unsigned char bytes[] = "asset bytes";
    *buffer = bytes;
    *size = 11;
    return 0;
  });
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_NONE)
      .setFaceRollType(FACE_ROLL_TYPE_2, false);
  ASSERT_TRUE(detector->initialize());
  const LVAI::ModelEntry& entry = detector->GetFAModels()->at(17);
  EXPECT_EQ(entry.kind, LVAI::ModelEntry::kMemory);
  // The string is built with an explicit length because the entry's bytes end without a closing
  // zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.bytes.data), entry.bytes.size()),
            "asset bytes");
  // Exactly one path is asked for, the file of roll 2. The models that were compiled in don't go
  // through the callback.
  EXPECT_EQ(*asked, std::vector<std::string>{ModelPath("3398126925")});
}

TEST_F(FaceDetectorImplTest, AcceleratorParsingComesFromTheBundle) {
  using namespace LVNet::BundleKeys;
  WriteFile(m_dir.path() + "/model/parsing.tfl", "parsing network");
  // The manifest leads from the model name to an entry numbered 5 and on to a file name, which is
  // resolved next to the manifest in the model folder. The key names come from BundleKeys, so the
  // test follows the constants the reader uses.
  WriteFile(m_dir.path() + "/model/models.mbundle",
            std::string("{\"version\": 2, \"") + kKeyModels.text + "\": {\"faceparsing\": {\"5\": {\"" +
                kKeyFile.text + "\": \"parsing.tfl\"}}}}");
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setEnableNPU(true).setEnableFaceParsing(true)
      .setFaceLandmarkType(ALG_ACC_TYPE_17);
  lvtest::LogCapture log;
  EXPECT_TRUE(detector->initialize());
  EXPECT_FALSE(log.Contains("load models.mbundle failed"));
  // Accelerator parsing is registered as model 73. Comparing its bytes with the text written above
  // shows that the file named by the manifest was really read.
  const LVAI::ModelEntry& entry = detector->GetFAModels()->at(73);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.bytes.data), entry.bytes.size()),
            "parsing network");
  EXPECT_TRUE(detector->GetPipeline().isDetectorEnabled(40));
}

TEST_F(FaceDetectorImplTest, AttributeModelsFallBackToTheirFilesThenFail) {
  struct Case {
    const char* what;
    std::function<void(Config&)> configure;
    const char* compiled;  // removed from the compiled-in set
    const char* file;      // removed from the model folder, or null
    int detector;
    bool result;
    std::vector<std::string> logged;
  };
  // Gender and age each have a model file to fall back on, so losing the compiled-in copy alone
  // only logs a message. Age division has no such file, and losing its compiled-in model is enough
  // to fail.
  const Case cases[] = {
      {"gender from its file", [](Config& c) { c.setEnableGender(true); }, "102", nullptr, 102,
       true, {"can't find Gender model embed resource"}},
      {"gender missing", [](Config& c) { c.setEnableGender(true); }, "102", "399074021", 102,
       false, {"can't find Gender model embed resource", "can't find Gender model resource"}},
      {"age from its file", [](Config& c) { c.setEnableAge(true); }, "98", nullptr, 98, true,
       {"can't find Age model embed resource"}},
      {"age missing", [](Config& c) { c.setEnableAge(true); }, "98", "240480211", 98, false,
       {"can't find Age model embed resource", "can't find Age model resource"}},
      {"age division missing", [](Config& c) { c.setEnableAgeDivide(true); }, "99", nullptr, 99,
       false, {"can't find AgeDivide model resource"}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is set up anew for each case, since a case takes away compiled-in entries and
    // files. This must come before the removals below.
    SetUp();
    m_records->clear();
    m_compiled.erase(c.compiled);
    if (c.file != nullptr) fs::remove(ModelPath(c.file));
    std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
    c.configure(detector->getScheduleConfig());
    lvtest::LogCapture log;
    EXPECT_EQ(detector->initialize(), c.result);
    // The attribute's detector is enabled exactly when initialisation succeeded, so a missing
    // model leaves it off rather than running without a network.
    EXPECT_EQ(detector->GetPipeline().isDetectorEnabled(c.detector), c.result);
    LVTest::FaceInitCase expected{c.what, nullptr, c.result, {}, {}, {}, {}, {}, {}, c.logged};
    LVTest::ExpectFaceInitCase(expected, c.result, View(*detector), log);
    if (c.result && c.detector != 99) {
      // The file was registered after the embedded model was missed.
      const auto& record = m_records->at(c.detector);
      ASSERT_FALSE(record->initModels.empty());
      // A detector may be given its models more than once, so the last set is the one to look at.
      const LVAI::ModelRegistry& models = *record->initModels.back();
      // Gender runs as detector 102 but its file is registered as model 101, while age uses 98 for
      // both numbers.
      const int32_t model = c.detector == 102 ? 101 : 98;
      ASSERT_EQ(models.count(model), 1u);
      EXPECT_EQ(models.at(model).pathText(),
                ModelPath(c.detector == 102 ? "399074021" : "240480211"));
    }
  }
}

TEST_F(FaceDetectorImplTest, MissingModelsFailAfterEveryLaterStepRan) {
  m_compiled.clear();
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setFaceLandmarkType(ALG_ACC_TYPE_17).setEnableInnerFD(true)
      .setEnableGender(true);
  // The capture goes down to verbose level because the test also expects the schedule's own dump,
  // FaceScheduleConfig-FaceDetector, in the log.
  lvtest::LogCapture log(LVCore::kLogVerbose);
  EXPECT_FALSE(detector->initialize());
  // One call logs the landmark, the inner box and the gender message, so the first missing model
  // doesn't end initialisation. Detector 102 still comes up, because the gender file is in the
  // model folder even with nothing compiled in.
  LVTest::FaceInitCase expected{"nothing compiled in", nullptr, false, {39, 102}, {12}, {},
                                {}, {}, {34, 66, 2},
                                {"can't find FA model resource", "can't find FD model resource",
                                 "can't find Gender model embed resource",
                                 "FaceScheduleConfig-FaceDetector"}};
  LVTest::ExpectFaceInitCase(expected, false, View(*detector), log);
  EXPECT_TRUE(detector->IsInitialized());
  EXPECT_FALSE(View(*detector).exists(2)) << "no inner box detector without its models";
}

TEST_F(FaceDetectorImplTest, DetectRunsThePipelineIntoTheRecord) {
  (*m_records)[39] = std::make_shared<LVTest::ScriptedRecord>();
  (*m_records)[39]->frames = {{LVTest::ScriptedFace(4, 6, 20, 24, 0.9f)}};
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setFaceLandmarkType(ALG_ACC_TYPE_17)
      .setMaxFaceAlignmentCount(4);
  std::vector<unsigned char> pixels(32 * 40 * 4, 90);
  Image image = Image::create_rgba(32, 40, pixels.data(), 1);
  FaceFeatures faces;
  // Before initialisation the call returns -1 without reaching the scripted stage, and the same
  // image succeeds right after it.
  EXPECT_EQ(detector->detect(image, faces), -1) << "not initialised";
  ASSERT_TRUE(detector->initialize());
  EXPECT_EQ(detector->detect(image, faces), 0);
  ASSERT_EQ(faces.getFaceCount(), 1u);
  EXPECT_FLOAT_EQ(faces.getFaceBox(0).width, 20.0f);
  int width = 0, height = 0, orientation = 0;
  faces.getDetectionShape(width, height, orientation);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 40);

  // The result still holds one face from the successful call, so a count of 0 shows that a
  // rejected image clears old faces instead of leaving them to be read as new.
  Image empty;
  EXPECT_EQ(detector->detect(empty, faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 0u);
  Image unsupported(32, 40, Image::kImageFormat_BGR10A2, 1);
  // The previous call emptied the result, so a face is put back to show that this path clears it
  // as well. An unsupported format gives -2, which callers can tell from the -1 of an empty image.
  faces.setFaceCount(1);
  EXPECT_EQ(detector->detect(unsupported, faces), -2);
  EXPECT_EQ(faces.getFaceCount(), 0u);
}

TEST_F(FaceDetectorImplTest, DrawingSwitchPaintsTheFoundFacesIntoTheCallersFrame) {
  (*m_records)[39] = std::make_shared<LVTest::ScriptedRecord>();
  (*m_records)[39]->frames = {{LVTest::ScriptedFace(4, 6, 20, 24, 0.9f)}};
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setFaceLandmarkType(ALG_ACC_TYPE_17);
  ASSERT_TRUE(detector->initialize());
  // The run without drawing comes first as a baseline: it shows that detection alone leaves the
  // frame untouched. Each run gets a fresh black frame.
  for (bool draw : {false, true}) {
    LVCore::DebugConfig::GetInstance().EnableFaceDrawLmk = draw;
    std::vector<unsigned char> pixels(32 * 40 * 4, 0);
    FaceFeatures faces;
    ASSERT_EQ(detector->detect(Image::create_rgba(32, 40, pixels.data(), 1), faces), 0);
    ASSERT_EQ(faces.getFaceCount(), 1u);
    // The scripted box starts at column 4, row 6, so its corner pixel is 6 * 32 + 4 = 196 and its
    // bytes start at 784. Byte 785 is green, the colour of the boxes.
    const unsigned char* corner = &pixels[(6 * 32 + 4) * 4];
    EXPECT_EQ(corner[1], draw ? 255 : 0) << "the box's corner, drawing " << draw;
  }
}

TEST_F(FaceDetectorImplTest, EmulationGivesTheBuiltInFacesForAnyInput) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  // The switch and the save path are set before the detector is made, because initialisation
  // already writes the built-in record into the debug folder.
  debug.EnableFaceEmulate = true;
  debug.DebugSavePath = m_dir.path() + "/debug";
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->initialize();
  EXPECT_TRUE(fs::exists(m_dir.path() + "/debug/faceFeatures3280x2464.face"));
  FaceFeatures faces;
  // With emulation on, even an empty image gives 0 and one face, where a normal detector would
  // return -1.
  Image empty;
  EXPECT_EQ(detector->detect(empty, faces), 0);
  EXPECT_EQ(faces.getFaceCount(), 1u);
  // The count is asked first because operator[] would insert an empty pointer for a missing
  // record, and reading detectCalls through it would crash.
  EXPECT_EQ(m_records->count(39) ? (*m_records)[39]->detectCalls : 0, 0) << "no detection ran";
}

TEST_F(FaceDetectorImplTest, TimeProfilesAreLogged) {
  LVCore::DebugConfig::GetInstance().EnableTimeProfile = true;
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  // One capture spans both calls, since initialisation and detection each log a profile line of
  // their own.
  lvtest::LogCapture log;
  detector->initialize();
  std::vector<unsigned char> pixels(16 * 16 * 4, 90);
  FaceFeatures faces;
  detector->detect(Image::create_rgba(16, 16, pixels.data(), 1), faces);
  EXPECT_TRUE(log.Contains("FaceDetectorInitTimeProfile: "));
  EXPECT_TRUE(log.Contains("FaceDetectorTimeProfile: "));
}

TEST(FaceDetectorDrawTest, PointSizeGrowsByRows) {
  // In these cases the steps rise at 1180 and at 2260 rows, 1080 apart, so 2160 rows still give 2.
  // Zero rows give 1, so a point never shrinks to nothing here.
  const std::pair<int, int> cases[] = {{1179, 1}, {1180, 2}, {1080, 1}, {100, 1},
                                       {2160, 2}, {2260, 3}, {0, 1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) EXPECT_EQ(FaceDetectorImpl::DrawPointSteps(c.first), c.second) << c.first;
}

// One small face box far from its 142 points, which all stand at (x, y).
FaceFeatures OneFaceWithPointsAt(float x, float y) {
  FaceFeatures faces;
  faces.setFaceCount(1);
  // The box covers only the first few rows and columns, so its outline can't add to the pixels the
  // callers count on row 600.
  Rect_<float> box(1, 1, 2, 2);
  faces.setFaceBox(0, box);
  IVector<IPoint_<float>> points(142);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = IPoint_<float>{x, y};
  faces.setFaceLandmark2D(0, &points);
  return faces;
}

// The painted width of one landmark at x = 8 on row `row` of an RGBA frame of `rows` rows.
int PaintedPointWidth(int rows, Image::ImageFormat format) {
  const int width = 32;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * rows * 4, 0);
  Image frame = format == Image::kImageFormat_RGBA
                    ? Image::create_rgba(width, rows, pixels.data(), 1)
                    : Image::create_bgra(width, rows, pixels.data(), 1);
  FaceFeatures faces = OneFaceWithPointsAt(8.0f, 600.0f);
  DrawFaceFeatures(frame, faces);
  int painted = 0;
  // Row 600 runs through the middle of the point, where it is widest. The frame starts with every
  // byte 0, so a non-zero fourth byte marks a painted pixel. That byte is alpha in both RGBA and
  // BGRA, so one count serves both formats.
  for (int x = 0; x < width; ++x) painted += pixels[(600 * width + x) * 4 + 3] != 0 ? 1 : 0;
  return painted;
}

TEST(FaceDetectorDrawTest, FramesOf1180And1179RowsDrawPointsOfTwoAndOneSteps) {
  // A point reaches its steps to each side of its centre: two steps paint 2 + 1 + 2 = 5 pixels and
  // one step paints 3. The centre at x = 8 is far enough from the edge that nothing is cut off.
  EXPECT_EQ(PaintedPointWidth(1180, Image::kImageFormat_RGBA), 5);
  EXPECT_EQ(PaintedPointWidth(1179, Image::kImageFormat_RGBA), 3);
  EXPECT_EQ(PaintedPointWidth(1180, Image::kImageFormat_BGRA), 5);
}

TEST(FaceDetectorDrawTest, Nv21FramesGetPointsInLumaAndChroma) {
  const int width = 32, rows = 1180;
  std::vector<unsigned char> luma(static_cast<std::size_t>(width) * rows, 0);
  // NV21 keeps one interleaved pair of chroma bytes for every 2 by 2 block of pixels, so this
  // plane has rows of full width but half as many of them: 32 * 590 = 18880 bytes.
  std::vector<unsigned char> chroma(static_cast<std::size_t>(width) * rows / 2, 0);
  Image frame = Image::create_nv21(width, rows, luma.data(), chroma.data(), 1);
  FaceFeatures faces = OneFaceWithPointsAt(16.0f, 600.0f);
  DrawFaceFeatures(frame, faces);
  int painted = 0;
  for (int x = 0; x < width; ++x) painted += luma[600 * width + x] != 0 ? 1 : 0;
  EXPECT_EQ(painted, 5) << "two steps on 1180 rows";
  int chromaPainted = 0;
  // Luma row 600 corresponds to chroma row 300, because the chroma plane has half the rows.
  for (int x = 0; x < width; ++x) chromaPainted += chroma[300 * width + x] != 0 ? 1 : 0;
  EXPECT_GT(chromaPainted, 0) << "the half-size chroma plane is painted too";
  EXPECT_EQ(luma[100 * width + 16], 0) << "nothing away from the face";
}

TEST(FaceDetectorDrawTest, LipMasksAreBlendedIntoRgbaFrames) {
  // The built-in record supplies a face with a real lip mask, which the hand-made faces above
  // lack. It goes through a file because deserialize takes a path.
  const LVCore::EmulationRecord record = LVCore::builtinEmulationRecord(1440, 1080);
  ASSERT_GT(record.size, 0u);
  TempDir dir;
  const std::string path = dir.path() + "/face.face";
  WriteFile(path, std::string(reinterpret_cast<const char*>(record.data), record.size));
  FaceFeatures faces;
  ASSERT_EQ(faces.deserialize(path.c_str()), 0);
  ASSERT_EQ(faces.getFaceCount(), 1u);
  std::vector<unsigned char> pixels(1440u * 1080u * 4u, 0);
  DrawFaceFeatures(Image::create_rgba(1440, 1080, pixels.data(), 1), faces);
  // Boxes are green and points red: only the lip mask paints blue.
  std::size_t lips = 0;
  // Each step of 4 moves on one pixel, and the byte at offset 2 is blue in RGBA.
  for (std::size_t i = 0; i < pixels.size(); i += 4) lips += pixels[i + 2] != 0 ? 1 : 0;
  EXPECT_GT(lips, 50u);
  // A twentieth of the 1440 by 1080 frame is 77760 pixels, so a mask spread over the whole face or
  // frame would fail here, while the lower bound catches a mask that is hardly drawn.
  EXPECT_LT(lips, 1440u * 1080u / 20u) << "the mouth only";
}

TEST_F(FaceDetectorImplTest, ConstructionRunsOpenCvAtOneThread) {
  // The count is first set to 3, so the 1 read afterwards must come from the constructor. This is
  // OpenCV's setting for the whole process, not one per detector.
  cv::setNumThreads(3);
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  EXPECT_EQ(cv::getNumThreads(), 1);
}

TEST_F(FaceDetectorImplTest, IoDumpsWriteTheInputAndTheResult) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  debug.EnableFaceDetectorIODump = true;
  debug.DebugSavePath = m_dir.path() + "/debug";
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setFaceLandmarkType(ALG_ACC_TYPE_17);
  ASSERT_TRUE(detector->initialize());
  std::vector<unsigned char> pixels(16 * 16 * 4, 90);
  FaceFeatures faces;
  EXPECT_EQ(detector->detect(Image::create_rgba(16, 16, pixels.data(), 1), faces), 0);
  detector.reset();  // waits for the dump's workers
  std::vector<std::string> names;
  // The files are listed only after the detector is gone, so none is still being written. The
  // iterator throws if the folder was never made, which fails the test as well.
  for (const auto& entry : fs::recursive_directory_iterator(m_dir.path() + "/debug/FaceDetector"))
    names.push_back(entry.path().filename().string());
  auto has = [&names](const std::string& suffix) {
    for (const std::string& name : names)
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(has("_input.face"));
  EXPECT_TRUE(has("_output.face"));
  EXPECT_TRUE(has(".org.png"));
}

TEST_F(FaceDetectorImplTest, ASecondThreadIsRefusedAndTheDetectorKeepsWorking) {
  // The two promises fix the order of the threads: the first tells the test that the owner is
  // inside detection, the second lets the owner go on.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  (*m_records)[39] = std::make_shared<LVTest::ScriptedRecord>();
  // Only the first detection blocks. The last call of the test runs the same hook, and setting the
  // promise a second time would throw.
  bool first = true;
  (*m_records)[39]->onDetect = [&](const LVAI::Image&, LVAI::FaceFeaturesInternal&,
                                   const LVAI::OptionsInternal&) {
    if (!first) return;
    first = false;
    entered.set_value();
    released.wait();
  };
  std::unique_ptr<FaceDetectorImpl> detector = MakeDetector();
  detector->getScheduleConfig().setFaceLandmarkType(ALG_ACC_TYPE_17);
  ASSERT_TRUE(detector->initialize());
  std::vector<unsigned char> pixels(16 * 16 * 4, 90);
  const Image image = Image::create_rgba(16, 16, pixels.data(), 1);
  FaceFeatures ownerFaces;
  // The async policy is needed: a deferred task would start only at get(), and the wait for the
  // owner below would never end. Each thread has its own result, so the two calls share just the
  // detector and the image.
  std::future<int> owner =
      std::async(std::launch::async, [&] { return detector->detect(image, ownerFaces); });
  // From here the owner is known to be inside detect, so the calls that follow are sure to overlap
  // with it.
  entered.get_future().wait();
  lvtest::LogCapture log;
  FaceFeatures faces;
  faces.setFaceCount(1);
  EXPECT_EQ(detector->detect(image, faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 1u) << "the refused call changes nothing";
  // Initialisation is refused by the same rule as detection, so a second thread can't rebuild the
  // pipeline while the owner is using it.
  EXPECT_FALSE(detector->initialize());
  EXPECT_TRUE(log.Contains("previously operator unfinished : threads"));
  // This has to come before get(), which would otherwise wait for an owner that is still blocked.
  // The checks above use EXPECT rather than ASSERT, because an early return would skip the release
  // and then hang in the destructor of the future.
  release.set_value();
  EXPECT_EQ(owner.get(), 0);
  EXPECT_EQ(detector->detect(image, faces), 0) << "the owner's call ended and freed the slot";
}

}  // namespace
}  // namespace Lucernova
