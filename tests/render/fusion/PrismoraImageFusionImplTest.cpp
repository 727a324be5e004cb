// The capture fusion renderer behind its facade: the objects it owns, Initialize with the
// detector thread and the renderer configuration, the detector's schedule changes, and the
// face detection before each capture form, with a fake detector and a fake skin network.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/HardwareBufferUtils.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/fusion/PrismoraImageFusionImpl.h"
#include "render/fusion/PrismoraImageFusionTestSupport.h"

namespace Lucernova {
namespace {

using fusiontest::BlockNV21;
using fusiontest::CountText;
using fusiontest::FusionTest;

bool InnerFD(FaceScheduleConfig schedule) {
  bool inner = false;
  schedule.getEnableInnerFD(inner);
  return inner;
}

class PrismoraImageFusionImplTest : public FusionTest {
 protected:
  // A renderer on the resources copy with `config` as its configuration file, initialised.
  PrismoraImageFusionImpl& Make(const std::string& config) {
    m_pFusion = std::make_unique<PrismoraImageFusionImpl>();
    m_pFusion->SetResourcesPath(m_strResources.c_str());
    m_pFusion->SetConfigFile(config.c_str());
    return *m_pFusion;
  }
  PrismoraImageFusionImpl& MakeInitialized(const std::string& config) {
    PrismoraImageFusionImpl& fusion = Make(config);
    EXPECT_EQ(fusion.Initialize(), 0);
    m_detector->steps.clear();
    m_detector->schedulesAtInitialize.clear();
    return fusion;
  }
  void TearDown() override {
    m_pFusion.reset();
    FusionTest::TearDown();
  }

  std::unique_ptr<PrismoraImageFusionImpl> m_pFusion;
};

constexpr char kAsyncSkin[] =
    R"({"Mode": "Capture", "UseFor": "Initialize", "Prismora": {"SkinSegment": {"AsyncWithFa": true}}})";

// ---- Owned objects and Initialize.

TEST_F(PrismoraImageFusionImplTest, WithoutTheDetectorOrTheRendererEveryCallHasItsMissingResult) {
  SetFaceDetectorFactory([] { return std::unique_ptr<FaceDetectorImpl>(); });
  for (int missing = 0; missing < 2; ++missing) {
    PrismoraImageFusionImpl fusion;
    if (missing == 1) {
      fusion.m_pFaceDetector = std::make_unique<FaceDetectorImpl>();
      fusion.m_pImageImpl.reset();
    }
    lvtest::LogCapture log;
    EXPECT_EQ(fusion.Initialize(), -1);
    EXPECT_EQ(CountText(log, "[Initialize]["), 2);  // the entry line and the warning
    int warnings = 0;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.priority == ANDROID_LOG_WARN && e.text.rfind("[Initialize][", 0) == 0 &&
          e.text.find("], object is null: ") != std::string::npos)
        ++warnings;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.5f), -1);
    EXPECT_EQ(fusion.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr), -2);
    EXPECT_EQ(fusion.UnloadEffectConfig(kEffectIndex_FaceRetouch), -2);
    EXPECT_EQ(fusion.SetFrameInfo(FrameInfo()), -2);
    EXPECT_EQ(fusion.ResetEffectParams(), -2);
    Image image = BlockNV21(16, 8);
    FaceFeatures faces;
    EXPECT_EQ(fusion.RunCaptureImage(&image, &faces), -2);
    EXPECT_EQ(fusion.RunCaptureImage(&image, &image, &faces), -2);
    EXPECT_EQ(fusion.RunCaptureImage(1, kTextureType_RGBA, 2, kTextureType_RGBA, 8, 8, 1, &faces),
              -2);
    AHardwareBuffer_Desc desc{};
    EXPECT_EQ(fusion.RunCaptureImage(nullptr, desc, kTextureType_NV21, nullptr, desc,
                                     kTextureType_NV21, 1, &faces),
              -2);
    fusion.RefreshEffectConfig();
    fusion.SetResourcesPath("x");
    fusion.SaveBinary(IString("x"));
    fusion.Release();
    EXPECT_EQ(CountText(log, "], object is null: "), 3) << missing;
    if (missing == 1) {
      EXPECT_FALSE(fusion.GetUseInnerEGLEnv());
      float map = 0.0f;
      int size = 4;
      unsigned char out[4] = {};
      EXPECT_EQ(fusion.GetFaceLiftMapping(&map, &map, 1, 1, 1, 1, 1, true), -1);
      EXPECT_EQ(fusion.GetFaceLiftMapping(out, size, 1, 1, 1, 1, 1, true), -1);
      EXPECT_EQ(fusion.RunFaceLiftImage(out, 1, 1, false, &image, &image), -1);
    }
  }
}

// The face-lift and export calls reach the inner capture renderer: before Initialize it has no
// warp, so the maps are refused and a warp without a packet does nothing, as its own calls do.
TEST_F(PrismoraImageFusionImplTest, FaceLiftAndExportCallsAnswerAsTheInnerRenderer) {
  PrismoraImageFusionImpl fusion;
  ASSERT_NE(fusion.m_pImageImpl, nullptr);
  PrismoraImageImpl& inner = *fusion.m_pImageImpl;
  std::vector<float> mapX(16), mapY(16);
  EXPECT_EQ(fusion.GetFaceLiftMapping(mapX.data(), mapY.data(), 4, 4, 1, 4, 4, true),
            inner.GetFaceLiftMapping(mapX.data(), mapY.data(), 4, 4, 1, 4, 4, true));
  unsigned char packet[256] = {};
  int fusionSize = sizeof(packet);
  int innerSize = sizeof(packet);
  EXPECT_EQ(fusion.GetFaceLiftMapping(packet, fusionSize, 4, 4, 1, 4, 4, true),
            inner.GetFaceLiftMapping(packet, innerSize, 4, 4, 1, 4, 4, true));
  EXPECT_EQ(fusionSize, innerSize);
  Image source = BlockNV21(16, 8);
  Image destination = BlockNV21(16, 8);
  const int innerResult = inner.RunFaceLiftImage(nullptr, 4, 4, false, &source, &destination);
  EXPECT_EQ(fusion.RunFaceLiftImage(nullptr, 4, 4, false, &source, &destination), innerResult);
  EXPECT_NE(innerResult, -1);  // the inner renderer's answer, not a refusal of the fusion
  fusion.SaveBinary(IString("/nonexistent-lucernova-fusion-export/"));
}

TEST_F(PrismoraImageFusionImplTest,
       TheDetectorGetsTheFixedOptionsThenTheFileSectionOnItsOwnThread) {
  struct Case {
    std::string face;
    FACEBOX_ADJUST_TYPE adjust;
    bool inner;
    int maxFaces;
  };
  const std::vector<Case> cases = {
      {"", FACEBOX_ADJUST_TYPE_2, true, -1},
      {R"(, "Face": {"FaceboxAdjustType": 3, "EnableInnerFD": false, "MaxFaceCount": 4})",
       FACEBOX_ADJUST_TYPE_3, false, 4},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    m_detector->steps.clear();
    m_detector->schedulesAtInitialize.clear();
    m_detector->initializeThreads.clear();
    PrismoraImageFusionImpl& fusion =
        Make(WriteConfig(R"({"Mode": "Capture", "UseFor": "Initialize")" + c.face + "}"));
    ASSERT_EQ(fusion.Initialize(), 0);
    ASSERT_EQ(m_detector->schedulesAtInitialize.size(), 1u);
    FaceScheduleConfig schedule = m_detector->schedulesAtInitialize[0];
    FACEBOX_ADJUST_TYPE adjust = FACEBOX_ADJUST_TYPE_NONE;
    ALG_ACC_TYPE landmarks = ALG_ACC_TYPE_NONE;
    int maxFaces = -1;
    schedule.getFaceboxAdjustType(adjust).getFaceLandmarkType(landmarks);
    if (c.maxFaces > 0) schedule.getMaxFaceCount(maxFaces);
    EXPECT_EQ(adjust, c.adjust);
    EXPECT_EQ(landmarks, ALG_ACC_TYPE_17);
    EXPECT_EQ(InnerFD(schedule), c.inner);
    if (c.maxFaces > 0) {
      EXPECT_EQ(maxFaces, c.maxFaces);
    }
    IString resources;
    schedule.getResourcePath(resources);
    EXPECT_EQ(std::string(resources.c_str()), m_strResources);
    EXPECT_NE(m_detector->initializeThreads[0], std::this_thread::get_id());
  }
}

TEST_F(PrismoraImageFusionImplTest, AFailingDetectorStillGivesTheRenderersResult) {
  m_detector->initializeResult = false;
  PrismoraImageFusionImpl& fusion = Make(WriteConfig(""));
  lvtest::LogCapture log;
  EXPECT_EQ(fusion.Initialize(), 0);
  EXPECT_EQ(CountText(log, "[operator()]["), 1);
  EXPECT_EQ(CountText(log, "], FaceDetector reinitialize failed!"), 1);
  EXPECT_TRUE(fusion.m_pImageImpl->m_bIsInit);

  // A detector that throws during its initialisation is logged the same way.
  auto record = std::make_shared<fusiontest::DetectorRecord>();
  class Throwing : public fusiontest::FakeDetector {
   public:
    using FakeDetector::FakeDetector;
    bool initialize() override { throw std::runtime_error("no model"); }
  };
  SetFaceDetectorFactory([record] { return std::make_unique<Throwing>(record); });
  PrismoraImageFusionImpl& second = Make(WriteConfig(""));
  EXPECT_EQ(second.Initialize(), 0);
  EXPECT_EQ(CountText(log, "], FaceDetector reinitialize failed! no model"), 1);
}

TEST_F(PrismoraImageFusionImplTest, TheConfigurationSetsUpTheSkinNetworkAndTheInnerSkinSwitch) {
  struct Case {
    std::string skin;
    bool innerSkin;
    std::vector<std::vector<int>> resizes;
  };
  const std::vector<Case> cases = {
      {"", true, {}},
      {R"("SkinSegment": {"InputSize": 256})", true, {{1, 1, 256, 256}}},
      {R"("SkinSegment": {"InputSize": 0})", true, {}},
      {R"("SkinSegment": {"InputSize": 128, "UseInnerSkinDetect": false})", false, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    m_network->resizes.clear();
    PrismoraImageFusionImpl& fusion = Make(WriteConfig(
        R"({"Mode": "Capture", "UseFor": "Initialize", "Prismora": {)" + c.skin + "}}"));
    ASSERT_EQ(fusion.Initialize(), 0);
    EXPECT_EQ(fusion.m_pImageImpl->m_bUseInnerSkinDetect, c.innerSkin) << c.skin;
    EXPECT_EQ(m_network->resizes, c.resizes) << c.skin;
  }
  // Without a configuration file the inner skin detection is on.
  PrismoraImageFusionImpl& fusion = Make(m_strRoot + "missing.json");
  ASSERT_EQ(fusion.Initialize(), 0);
  EXPECT_TRUE(fusion.m_pImageImpl->m_bUseInnerSkinDetect);
}

TEST_F(PrismoraImageFusionImplTest, TheConfiguredEffectFileLoadsAtIndexZeroAndIsRefreshed) {
  const std::string effect = WriteEffectCategory("fx/effect.json");
  const std::string ai =
      R"({"Mode": "Capture", "UseFor": "Initialize", "Prismora": {"E2E": {"EnableE2Eacne": true, "E2EacneHardwareAccelerationType": 2}}})";
  struct Case {
    std::string effect;
    bool loads;
  };
  const std::vector<Case> cases = {{effect, true}, {"absent.json", false}};
  ASSERT_FALSE(cases.empty());
  std::vector<int> refreshes;
  for (const Case& c : cases) {
    PrismoraImageFusionImpl& fusion = Make(WriteConfig(ai, c.effect));
    lvtest::LogCapture log;
    ASSERT_EQ(fusion.Initialize(), 0);
    if (c.loads) {
      EXPECT_EQ(CountText(log, "], nIndex = 0, pEffectPath = " + m_strResources + c.effect + ","),
                1);
      EXPECT_EQ(CountText(log, "parseWithJsonFile failed"), 0);
      EXPECT_FALSE(fusion.m_pImageImpl->m_bRefreshEffectConfig);
    } else {
      EXPECT_EQ(CountText(log, "parseWithJsonFile failed, filePath: " + m_strResources + c.effect),
                1);
    }
    EXPECT_EQ(CountText(log, "[SetEnableAIEffect]"), 1);
    EXPECT_EQ(CountText(log, ", aiEffectType = 0, type = 2,"), 1);
    refreshes.push_back(CountText(log, "m_bRefreshEffectConfig = 1"));
  }
  // The loaded file is refreshed once more than the one that did not load.
  EXPECT_EQ(refreshes[0], refreshes[1] + 1);
}

// ---- Parameters and the detector's schedule.

TEST_F(PrismoraImageFusionImplTest, OnlyTheScheduleFlagsReinitialiseTheDetector) {
  const std::string runtime =
      R"({"Mode": "Capture", "UseFor": "Runtime", "Face": {"EnableGender": true}})";
  PrismoraImageFusionImpl& fusion =
      MakeInitialized(WriteConfig(runtime, WriteEffectCategory("p.json")));
  lvtest::LogCapture log;
  m_detector->scheduleCalls = 0;
  const ParameterFlag others[] = {kParameterFlag_FaceRetouch, kParameterFlag_FaceLift,
                                  kParameterFlag_ColorToneAlpha};
  ASSERT_GT(std::size(others), 0u);
  for (ParameterFlag flag : others) EXPECT_EQ(fusion.SetEffectParamsValue(flag, 0.7f), 0);
  EXPECT_EQ(m_detector->scheduleCalls, 0);
  EXPECT_TRUE(m_detector->steps.empty());

  EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FacialRefine_EyeZoom, 0.3f), 0);
  EXPECT_EQ(fusiontest::CountLine(log, "[SetEffectParamsValue][", "], reinitiate faceDetector"), 1);
  ASSERT_EQ(m_detector->schedulesAtInitialize.size(), 1u);
  bool gender = false;
  m_detector->schedulesAtInitialize[0].getEnableGender(gender);
  EXPECT_TRUE(gender);

  // The same schedule again: nothing to do, for every schedule flag.
  const ParameterFlag scheduleFlags[] = {
      kParameterFlag_FacialRefine_EyeZoom, kParameterFlag_FacialRefine_MouthSize,
      kParameterFlag_FacialRefine_SkullEnhance, kParameterFlag_MakeupFilterAlpha};
  for (ParameterFlag flag : scheduleFlags) EXPECT_EQ(fusion.SetEffectParamsValue(flag, 0.0f), 0);
  EXPECT_EQ(m_detector->schedulesAtInitialize.size(), 1u);
}

TEST_F(PrismoraImageFusionImplTest, AFailingReinitialisationGivesMinus4500) {
  const std::string runtime =
      R"({"Mode": "Capture", "UseFor": "Runtime", "Face": {"EnableGender": true}})";
  PrismoraImageFusionImpl& fusion =
      MakeInitialized(WriteConfig(runtime, WriteEffectCategory("p.json")));
  m_detector->initializeResult = false;
  lvtest::LogCapture log;
  EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_MakeupFilterAlpha, 0.5f), -4500);
  EXPECT_EQ(
      fusiontest::CountLine(log, "[SetEffectParamsValue][", "], FaceDetector reinitialize failed!"),
      1);

  // RefreshEffectConfig runs the same test: the schedule is now the detector's, so nothing.
  fusion.RefreshEffectConfig();
  EXPECT_EQ(m_detector->schedulesAtInitialize.size(), 1u);
}

TEST_F(PrismoraImageFusionImplTest, ReleaseKeepsTheDetectorAndForgetsTheRenderersEngine) {
  const std::string runtime =
      R"({"Mode": "Capture", "UseFor": "Runtime", "Face": {"EnableGender": true}})";
  PrismoraImageFusionImpl& fusion =
      MakeInitialized(WriteConfig(runtime, WriteEffectCategory("p.json")));
  FaceDetectorImpl* detector = fusion.m_pFaceDetector.get();
  fusion.Release();
  EXPECT_EQ(fusion.m_pFaceDetector.get(), detector);
  EXPECT_FALSE(fusion.m_pImageImpl->m_bIsInit);
  // Without the engine there is no run-time schedule: the detector stays as it was.
  fusion.RefreshEffectConfig();
  EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FacialRefine_EyeZoom, 0.3f), 0);
  EXPECT_TRUE(m_detector->schedulesAtInitialize.empty());
  EXPECT_EQ(fusion.Initialize(), 0);
  EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FacialRefine_EyeZoom, 0.4f), 0);
  EXPECT_EQ(m_detector->schedulesAtInitialize.size(), 2u);  // Initialize's and the new schedule
}

// ---- Face detection before a capture.

TEST_F(PrismoraImageFusionImplTest, TheCallersRecordDecidesInnerDetectionUnlessTheFileSaysNo) {
  struct Case {
    std::string face;
    size_t callerFaces;
    bool inner;
  };
  const std::vector<Case> cases = {
      {"", 0, true},
      {"", 2, false},
      {R"(, "Face": {"EnableAutoInnerFD": false})", 0, true},  // left as Initialize set it
      {R"(, "Face": {"EnableAutoInnerFD": false, "EnableInnerFD": false})", 0, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PrismoraImageFusionImpl& fusion = MakeInitialized(
        WriteConfig(R"({"Mode": "Capture", "UseFor": "Initialize")" + c.face + "}"));
    Image image = BlockNV21(16, 8);
    FaceFeatures faces;
    faces.setFaceCount(c.callerFaces);
    m_detector->facesFound = 0;
    EXPECT_EQ(fusion.RunCaptureImage(&image, &faces), 0);
    ASSERT_EQ(m_detector->schedulesAtInitialize.size(), 1u);
    EXPECT_EQ(InnerFD(m_detector->schedulesAtInitialize[0]), c.inner) << c.face << c.callerFaces;
    EXPECT_EQ(m_detector->steps, (std::vector<std::string>{"initialize", "detect"}));
    EXPECT_EQ(faces.getFaceCount(), 0u) << "the record is overwritten";
  }
}

TEST_F(PrismoraImageFusionImplTest, FullSizeBoxesWidenForTheSchedulesAdjustTypeBeforeDetection) {
  struct Case {
    std::string face;
    std::string widen;
    float margin;
  };
  const std::vector<Case> cases = {
      {"", "widen 2 0.000000", 0.214f},
      {R"(, "Face": {"FaceboxAdjustType": 3})", "widen 3 0.000000", 1.0f / 18.0f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PrismoraImageFusionImpl& fusion = MakeInitialized(
        WriteConfig(R"({"Mode": "Capture", "UseFor": "Initialize")" + c.face + "}"));
    fusion.SetUseFullSizeFaceBox(true);
    const Image src = BlockNV21(16, 8);
    Image dst = fusiontest::FilledNV21(16, 8, 9);
    FaceFeatures faces;
    EXPECT_EQ(fusion.RunCaptureImage(const_cast<Image*>(&src), &dst, &faces), 0);
    EXPECT_EQ(m_detector->steps, (std::vector<std::string>{"initialize", c.widen, "detect"}));
    const std::array<float, 4>& margins = fusion.m_pFaceDetector->GetFaceBoxMargins();
    EXPECT_FLOAT_EQ(margins[0], c.margin);
    EXPECT_FLOAT_EQ(margins[1], c.margin);
  }
}

TEST_F(PrismoraImageFusionImplTest, TheTwoImageFormLogsTheCallersFacesAndDetectsOnTheSource) {
  PrismoraImageFusionImpl& fusion = MakeInitialized(WriteConfig(""));
  Image src = BlockNV21(16, 8);
  Image dst = fusiontest::FilledNV21(16, 8, 9);
  FaceFeatures faces;
  faces.setFaceCount(1);
  Rect_<float> box(1.5f, 2.0f, 3.0f, 4.0f);
  faces.setFaceBox(0, box);
  lvtest::LogCapture log;
  EXPECT_EQ(fusion.RunCaptureImage(&src, &dst, &faces), 0);
  EXPECT_EQ(CountText(log, "], faceCount: 1"), 1);
  EXPECT_EQ(CountText(log, "], x = 1.500000, y = 2.000000, width = 3.000000, height = 4.000000"),
            1);
  EXPECT_TRUE(fusiontest::SameNV21(m_detector->lastImage, src));
}

TEST_F(PrismoraImageFusionImplTest, AsyncWithFaStartsOneSkinWorkerBeforeDetection) {
  struct Case {
    std::string entries;
    bool preStarted;
  };
  const std::vector<Case> cases = {{kAsyncSkin, true}, {"", false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PrismoraImageFusionImpl& fusion = MakeInitialized(WriteConfig(c.entries));
    PrismoraImageImpl* inner = fusion.m_pImageImpl.get();
    std::vector<bool> seen;
    m_detector->onDetect = [&](const Image&) {
      seen.push_back(inner->m_bSkinSegPreStarted && inner->m_vecSkinSegWorkers.size() == 1);
    };
    for (int form = 0; form < 3; ++form) {
      m_network->runs = 0;
      Image src = BlockNV21(16, 8);
      Image dst = fusiontest::FilledNV21(16, 8, 9);
      FaceFeatures faces;
      if (form == 0) {
        EXPECT_EQ(fusion.RunCaptureImage(&src, &faces), 0);
      } else if (form == 1) {
        EXPECT_EQ(fusion.RunCaptureImage(&src, &dst, &faces), 0);
      } else {
        LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(kTextureType_NV21, 16, 8);
        LVCore::HardwareBufferInfo out = LVCore::createAHardwareBuffer(kTextureType_NV21, 16, 8);
        ASSERT_NE(in.buffer, nullptr);
        ASSERT_NE(out.buffer, nullptr);
        ASSERT_EQ(LVCore::writeAHardwareBuffer(src, in.buffer, in.desc, 1, kTextureType_NV21), 0);
        EXPECT_EQ(fusion.RunCaptureImage(in.buffer, in.desc, kTextureType_NV21, out.buffer,
                                         out.desc, kTextureType_NV21, 1, &faces),
                  0);
        EXPECT_TRUE(fusiontest::SameNV21(m_detector->lastImage, src));
        AHardwareBuffer_release(in.buffer);
        AHardwareBuffer_release(out.buffer);
      }
      EXPECT_EQ(m_network->runs, 1) << c.entries << " form " << form;
      EXPECT_TRUE(inner->m_vecSkinSegWorkers.empty());
      EXPECT_FALSE(inner->m_bSkinSegPreStarted);
    }
    EXPECT_EQ(seen, std::vector<bool>(3, c.preStarted)) << c.entries;
  }
}

TEST_F(PrismoraImageFusionImplTest, AFailingDetectionAfterThePreStartJoinsTheWorker) {
  PrismoraImageFusionImpl& fusion = MakeInitialized(WriteConfig(kAsyncSkin));
  m_detector->throwInDetect = true;
  Image image = BlockNV21(16, 8);
  FaceFeatures faces;
  EXPECT_THROW(fusion.RunCaptureImage(&image, &faces), std::runtime_error);
  EXPECT_TRUE(fusion.m_pImageImpl->m_vecSkinSegWorkers.empty());
  EXPECT_FALSE(fusion.m_pImageImpl->m_bSkinSegPreStarted);
  EXPECT_EQ(m_network->runs, 1);
  // The next capture segments its own frame again.
  m_detector->throwInDetect = false;
  m_network->runs = 0;
  EXPECT_EQ(fusion.RunCaptureImage(&image, &faces), 0);
  EXPECT_EQ(m_network->runs, 1);
}

TEST_F(PrismoraImageFusionImplTest, MissingFramesOrRecordsReachTheRendererWithoutDetection) {
  PrismoraImageFusionImpl& fusion = MakeInitialized(WriteConfig(kAsyncSkin));
  Image image = BlockNV21(16, 8);
  FaceFeatures faces;
  EXPECT_NE(fusion.RunCaptureImage(nullptr, &faces), 0);
  EXPECT_NE(fusion.RunCaptureImage(&image, nullptr), 0);
  EXPECT_NE(fusion.RunCaptureImage(&image, &image, nullptr), 0);
  AHardwareBuffer_Desc desc{};
  EXPECT_NE(fusion.RunCaptureImage(nullptr, desc, kTextureType_NV21, nullptr, desc,
                                   kTextureType_NV21, 1, &faces),
            0);
  EXPECT_EQ(m_detector->steps,
            (std::vector<std::string>{"initialize", "detect"}));  // the buffer form's empty view
  EXPECT_TRUE(fusion.m_pImageImpl->m_vecSkinSegWorkers.empty());
}

TEST_F(PrismoraImageFusionImplTest, TheTextureFormReadsTheSourceForTheDetectorWithoutPreStart) {
  PrismoraImageFusionImpl& fusion = MakeInitialized(WriteConfig(kAsyncSkin));
  const int width = 8, height = 6;
  std::vector<unsigned char> pixels(4 * width * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 5);
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  for (GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
  }
  GLuint callerFramebuffer = 0;
  glGenFramebuffers(1, &callerFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, callerFramebuffer);
  bool preStarted = true;
  GLint bound = 0;
  m_detector->onDetect = [&](const Image&) {
    preStarted = fusion.m_pImageImpl->m_bSkinSegPreStarted;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  };
  FaceFeatures faces;
  EXPECT_EQ(fusion.RunCaptureImage(textures[0], kTextureType_RGBA, textures[1], kTextureType_RGBA,
                                   width, height, 6, &faces),
            0);
  EXPECT_FALSE(preStarted);
  const Image& seen = m_detector->lastImage;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.format, Image::kImageFormat_RGBA);
  EXPECT_EQ(seen.width, width);
  EXPECT_EQ(seen.height, height);
  EXPECT_EQ(seen.orientation, 6);
  for (int y = 0; y < height; ++y) {
    EXPECT_EQ(std::memcmp(seen.plane0 + y * seen.stride0, pixels.data() + 4 * width * y, 4 * width),
              0)
        << y;
  }
  EXPECT_EQ(static_cast<GLuint>(bound), callerFramebuffer) << "the read restores the binding";

  // Another source type gives the detector an empty image.
  EXPECT_EQ(
      fusion.RunCaptureImage(textures[0], kTextureType_P010, textures[1], kTextureType_RGBA, width,
                             height, 1, &faces),
      fusion.m_pImageImpl->RunCaptureImage(textures[0], kTextureType_P010, textures[1],
                                           kTextureType_RGBA, width, height, 1, &faces, nullptr));
  EXPECT_TRUE(m_detector->lastImage.empty());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &callerFramebuffer);
  glDeleteTextures(2, textures);
}

}  // namespace
}  // namespace Lucernova
