// The capture implementation's lifecycle on the surfaceless context: the resources path,
// Initialize on the caller's context and on a context of its own, Release, the process-wide
// device, the initialisation workers and the skin network's input size, and the effect
// configuration loading with its spot-removal items.

#include <EGL/egl.h>
#include <android/log.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "render/capture/CaptureTestSupport.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

// The asset callbacks are plain functions with no argument for caller data, so what they observe
// has to go into these two globals. The record holds the requested paths in call order, and the
// counter holds the number of buffers handed back.
std::vector<std::string> g_assetReads;
int g_assetFrees = 0;

// Plays an asset source that does not have the file: the request is recorded, then a null buffer,
// size 0 and -1 come back. With this reader installed the renderer has to turn to the file itself.
int FailingRead(const char* path, unsigned char** buffer, int* size) {
  g_assetReads.emplace_back(path);
  *buffer = nullptr;
  *size = 0;
  return -1;
}

// Allocates with new[], so the buffer has to go back through FreeRead. Five bytes are allocated
// but a size of 4 is reported, the fifth being a terminating zero; the network's load request
// therefore reads "buffer:4".
int DeliveringRead(const char* path, unsigned char** buffer, int* size) {
  g_assetReads.emplace_back(path);
  *buffer = new unsigned char[5]{'m', 'o', 'd', 'l', 0};
  *size = 4;
  return 0;
}

// Counterpart of DeliveringRead: delete[] matches its new[], and clearing the caller's pointer
// keeps a second call from freeing the same block. The counter lets a test see that a buffer was
// returned exactly once.
void FreeRead(unsigned char** buffer) {
  ++g_assetFrees;
  delete[] * buffer;
  *buffer = nullptr;
}

// Fails by throwing instead of returning a code. The read happens on an initialisation worker, so
// this tests how an exception gets from that thread to the caller of Initialize.
int ThrowingRead(const char*, unsigned char**, int*) {
  throw std::runtime_error("model storage unreadable");
}

class PrismoraImageImplTest : public CaptureTest {
 protected:
  // The globals live as long as the process. Without clearing them here, the exact counts in the
  // skin network test would include requests and frees from tests that ran earlier.
  void SetUp() override {
    CaptureTest::SetUp();
    g_assetReads.clear();
    g_assetFrees = 0;
  }
};

TEST_F(PrismoraImageImplTest, ResourcesPathIsStoredWithOneTrailingSlash) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"res/", "res/"}, {"res", "res/"}, {"res//", "res//"}, {"/", ""}, {"", ""},
  };
  ASSERT_FALSE(cases.empty());
  PrismoraImageImpl impl;
  for (const auto& [path, stored] : cases) {
    // One object takes all the paths in turn, so each call must replace the stored path, not
    // append to it. A slash is added only where the last character is not one: "res" becomes
    // "res/", while "res//" stays as it is. A lone "/" is stored as the empty path.
    impl.SetResourcesPath(path);
    EXPECT_EQ(impl.m_strResourcesPath, stored) << path;
  }
  impl.SetResourcesPath(nullptr);
  EXPECT_EQ(impl.m_strResourcesPath, "");
}

TEST_F(PrismoraImageImplTest, TheCreatedStateHasTheTablesInitialValues) {
  PrismoraImageImpl impl;
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_TRUE(impl.m_bOuterEnvEnable_FaceRetouch);
  EXPECT_FALSE(impl.m_bOuterEnvEnable);
  EXPECT_FALSE(impl.m_bInnerEnvEnable);
  // 1 is also the value the retouch factor returns to when its switch goes off, so a new object
  // starts as if no environment correction had been worked out.
  for (float factor :
       {impl.m_fEnvLightFactor, impl.m_fEnvRetouchFactor, impl.m_fEnvSharpnessFactor,
        impl.m_fFillLightFactor, impl.m_fSideLightFactor1, impl.m_fSideLightFactor2}) {
    EXPECT_FLOAT_EQ(factor, 1.0f);
  }
  EXPECT_TRUE(impl.m_extraOption.IsCaptureMode());
  const SpotlessDegree defaults;
  for (const SpotlessDegree* degree : {&impl.m_manualSpotlessDegree, &impl.m_blackHeadDegree}) {
    EXPECT_EQ(degree->RuleType, 0);
    EXPECT_EQ(degree->NonlinearUIData, defaults.NonlinearUIData);
    EXPECT_EQ(degree->OlderAge, 60);
  }
  EXPECT_EQ(impl.m_nManualSpotlessType, 0);
  EXPECT_FLOAT_EQ(impl.m_fBlackHeadDegree, 0.0f);
  EXPECT_EQ(impl.m_retouchState.Type, -1);
}

TEST_F(PrismoraImageImplTest, InitializeWithoutAContextFailsAndRunsReleaseFirst) {
  PrismoraImageImpl& impl = Make();
  lvtest::LogCapture log;
  {
    // The block limits the missing context to the Initialize call; the checks after it need no
    // such condition.
    lvtest::ScopedNoCurrentContext none;
    EXPECT_EQ(impl.Initialize(), -2001);
  }
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_EQ(CountLogText(log, "LucernovaErrorCode -2001!"), 1);
  EXPECT_TRUE(log.Contains(": GetCurrentContext failed"));
  // Release ran before the context check, and nothing was dumped after it.
  size_t release = 0, contextCheck = 0;
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  // Positions are stored as index + 1 so that 0 can mean "not seen": a Release line in entry 0
  // gives 1. The check that release is above 0 then fails if the line is missing, and the
  // comparison after it proves the order.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].text.rfind("[Release][", 0) == 0) release = i + 1;
    if (entries[i].text.find("GetCurrentContext failed") != std::string::npos) contextCheck = i + 1;
  }
  EXPECT_GT(release, 0u);
  EXPECT_LT(release, contextCheck);
  EXPECT_FALSE(log.Contains("PrismoraImage: SetResourcesPath"));
  EXPECT_EQ(impl.m_pServiceEngine, nullptr);
  EXPECT_EQ(impl.m_pParamConfig, nullptr);
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("LucernovaErrorCode") != std::string::npos) {
      EXPECT_EQ(e.priority, ANDROID_LOG_WARN);
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
}

TEST_F(PrismoraImageImplTest, InitializeOnTheCallersContextLoadsTheShippedCaptureDefault) {
  PrismoraImageImpl& impl = Make();
  lvtest::LogCapture log;
  // Stops the test on failure, because the checks below dereference members that exist only after
  // a successful Initialize.
  ASSERT_EQ(impl.Initialize(), 0);
  EXPECT_TRUE(impl.m_bIsInit);
  EXPECT_FALSE(log.Contains("LucernovaErrorCode"));
  // The slot is looked up with count first, because operator[] on the next line would insert an
  // empty slot 0 and hide that it was missing.
  ASSERT_EQ(impl.m_mapEffectConfig.count(0), 1u);
  EXPECT_EQ(impl.m_mapEffectConfig[0].strPath,
            ShippedResources() + "/render/Effect/configuration_capture_classical.json");
  // The shipped classical capture: three per-face cells, whole-frame smoothing, the eye and
  // teeth cells, sharpening.
  EXPECT_EQ(impl.m_mapEffectConfig[0].vecEffectData.size(), 7u);
  ASSERT_NE(impl.m_pEffectEngine, nullptr);
  EXPECT_EQ(impl.m_pEffectEngine->GetActiveEffectData().size(), 7u);
  // The flag is already down because Initialize refreshes the configuration itself; that is also
  // why the engine's active list above holds the 7 cells without a call to RefreshEffectConfig.
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
  ASSERT_NE(impl.m_pServiceEngine, nullptr);
  EXPECT_NE(impl.m_pServiceEngine->GetServiceContext(), nullptr);
  EXPECT_NE(impl.m_faceList, nullptr);
  EXPECT_NE(impl.m_pGLConvert, nullptr);
  ASSERT_NE(impl.m_pParamConfig, nullptr);
  EXPECT_TRUE(impl.m_pParamConfig->m_bParamLoaded);
  EXPECT_FLOAT_EQ(impl.m_refiner.GetAgeThresholds().ChildAgeThreshold, 8.0f);
  EXPECT_EQ(impl.m_pDehazeLut, nullptr);  // no "render/dehaze_effect.json" is shipped
  EXPECT_TRUE(impl.m_bFaceRetouchConfigInit);
  EXPECT_FALSE(impl.m_bEnableFaceRetouchEngine);
  // An empty task list means that the workers were joined before Initialize returned, so the
  // members they fill can be read here without further waiting.
  EXPECT_TRUE(impl.m_vecInitTasks.empty());
  EXPECT_EQ(impl.m_pSkinSegNet, nullptr);  // inner skin detection is off
  EXPECT_TRUE(log.Contains("PrismoraImage: SetResourcesPath " + ShippedResources() + "/"));
  EXPECT_TRUE(log.Contains("PrismoraImage: SetUseInnerSkinDetect 0"));
  EXPECT_TRUE(log.Contains("PrismoraImage: m_bOuterEnvEnable_FaceRetouch 1"));

  // A second Initialize makes nothing new.
  auto* service = impl.m_pServiceEngine.get();
  // The addresses are noted before the second call. If Initialize ran again from Release, service
  // engine and effect engine would be made anew and the comparisons below would be expected to
  // differ.
  auto* engine = impl.m_pEffectEngine.get();
  EXPECT_EQ(impl.Initialize(), 0);
  EXPECT_EQ(impl.m_pServiceEngine.get(), service);
  EXPECT_EQ(impl.m_pEffectEngine.get(), engine);

  // The retouch configuration is set: the AI-effect switch only logs.
  lvtest::LogCapture late;
  impl.SetEnableAIEffect(kAIEffectType_FaceRetouch, true);
  EXPECT_TRUE(HasLogEntry(late,
                          "SetEnableAIEffect: Configuration failed. The faceRetouch configuration "
                          "has been initialized",
                          ANDROID_LOG_WARN, "ServiceEngine"));
  EXPECT_EQ(impl.m_pEffectEngine.get(), engine);
  EXPECT_TRUE(impl.m_bIsInit);
}

TEST_F(PrismoraImageImplTest, TheInnerSwitchMakesAContextOfItsOwnAndReleaseDropsIt) {
  PrismoraImageImpl& impl = Make(lvtest::NeutralResources());
  // The switch has to be set before Initialize, since that is where the inner environment is made.
  impl.SetUseInnerEGLEnv(true);
  EXPECT_TRUE(impl.GetUseInnerEGLEnv());
  lvtest::LogCapture log;
  {
    // With no context current on this thread, Initialize can succeed only through the context it
    // makes; without the inner switch the same situation gives -2001.
    lvtest::ScopedNoCurrentContext none;
    ASSERT_EQ(impl.Initialize(), 0);
    ASSERT_NE(impl.m_pEGLEnv, nullptr);
    // Depth 0 shows that Initialize balanced its own pushes and pops. A leftover push would keep
    // the inner context current on the caller's thread.
    EXPECT_EQ(impl.m_nMakeCurrentDepth, 0);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);  // released after Initialize
    EXPECT_EQ(impl.m_mapEffectConfig[0].vecEffectData.size(), 1u);

    // The scope for the capture run nests on the inner context.
    EXPECT_TRUE(impl.PushInnerContext());
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_TRUE(impl.PushInnerContext());
    EXPECT_EQ(impl.m_nMakeCurrentDepth, 2);
    // Two pushes gave depth 2. This pop brings it to 1 and the context stays current; the next one
    // brings it to 0 and only then is the context released. An inner scope can therefore end
    // without taking the context from the outer one.
    EXPECT_TRUE(impl.PopInnerContext());
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_TRUE(impl.PopInnerContext());
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

    // Release drops the environment but leaves the switch on. In between, a push has nothing to
    // make current and returns false; the next Initialize makes a new environment.
    impl.Release();
    EXPECT_EQ(impl.m_pEGLEnv, nullptr);
    EXPECT_EQ(impl.m_nMakeCurrentDepth, 0);
    EXPECT_FALSE(impl.PushInnerContext());  // switch on, no environment
    ASSERT_EQ(impl.Initialize(), 0);
    EXPECT_NE(impl.m_pEGLEnv, nullptr);
    // The renderer is destroyed while no outer context is current, so its teardown has only the
    // inner one to work with. The reference impl dangles from here on, and nothing below may use
    // it.
    m_pImpl.reset();
  }
  EXPECT_TRUE(log.Contains("EGL_IMG_context_priority not supported"));
  EXPECT_FALSE(log.Contains("LucernovaErrorCode"));
}

TEST_F(PrismoraImageImplTest, ReleaseOnANewObjectIsHarmlessAndKeepsTheSettings) {
  PrismoraImageImpl& impl = Make();
  // No Initialize has run yet, so Release meets null engines and empty maps. Initialize calls
  // Release itself as its first step, which makes this the normal case for every new object.
  impl.Release();
  EXPECT_FALSE(impl.m_bIsInit);
  ASSERT_EQ(impl.Initialize(), 0);

  FrameInfo info;
  // The values set from here on fall into two groups. Recorded parameters and unique sliders
  // belong to the session and are emptied by Release; the frame information, the spot-removal
  // switch, the packet option and the resources path are the caller's settings and survive it.
  info.setISO(800);
  impl.SetFrameInfo(info);
  impl.UpdateEffectParamsValue(777, 0.25f);
  impl.SetUniqueSliderParamFlag(778, 0.75f);
  impl.m_bManualSpotlessEnable = true;
  impl.m_packetOption.EnvLightType = 4;
  impl.Release();
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_TRUE(impl.m_mapEffectConfig.empty());
  EXPECT_TRUE(impl.m_mapParameter.empty());
  EXPECT_TRUE(impl.m_mapUniqueSlider.empty());
  EXPECT_EQ(impl.m_pEffectEngine, nullptr);
  EXPECT_EQ(impl.m_pServiceEngine, nullptr);
  EXPECT_EQ(impl.m_pGLConvert, nullptr);
  EXPECT_EQ(impl.m_pParamConfig, nullptr);
  EXPECT_EQ(impl.m_faceList, nullptr);
  EXPECT_EQ(impl.m_strResourcesPath, ShippedResources() + "/");
  EXPECT_EQ(impl.m_frameInfo.getISO(), 800);
  EXPECT_TRUE(impl.m_bManualSpotlessEnable);
  EXPECT_EQ(impl.m_packetOption.EnvLightType, 4);
  // The path is not set again, so this succeeds only because Release kept it.
  EXPECT_EQ(impl.Initialize(), 0);
}

TEST_F(PrismoraImageImplTest, ReleaseLogsItsLineWithoutAComma) {
  PrismoraImageImpl& impl = Make();
  lvtest::LogCapture log;
  impl.Release();
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.rfind("[Release][", 0) == 0) {
      found = true;
      // The two checks together fix the separator: "] this" must occur and "], this" must not.
      // Other lines of the renderer do have the comma after the bracket, so the difference is easy
      // to lose when the formats are unified.
      EXPECT_NE(e.text.find("] this = 0x"), std::string::npos) << e.text;
      EXPECT_EQ(e.text.find("], this"), std::string::npos) << e.text;
      EXPECT_EQ(e.priority, ANDROID_LOG_INFO);
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
  // Without this the test would pass when no Release line is logged, because the checks inside the
  // loop would never run.
  EXPECT_TRUE(found);
}

TEST_F(PrismoraImageImplTest, AMissingDehazeFileLeavesNoCurveTexture) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  EXPECT_EQ(impl.m_pDehazeLut, nullptr);

  // With a dehaze file the 256 x 1 luminance texture exists.
  const std::string resources = ResourcesWithParamFile("{}");
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before Initialize reads it.
  std::ofstream(resources + "render/dehaze_effect.json")
      << R"({"Lucernova": [{"EffectName": "DeHaze", "ShadowRatio": 0.01}]})";
  PrismoraImageImpl& other = Make(resources);
  ASSERT_EQ(other.Initialize(), 0);
  ASSERT_NE(other.m_pDehazeLut, nullptr);
  EXPECT_EQ(other.m_pDehazeLut->width, 256);
  EXPECT_EQ(other.m_pDehazeLut->height, 1);
  EXPECT_EQ(other.m_pDehazeLut->internalFormat, static_cast<uint32_t>(GL_LUMINANCE));
}

TEST_F(PrismoraImageImplTest, TheDeviceIsMadeOnceAndDestroyedByDeInit) {
  // The device is shared by the whole process and an earlier test may have left one. Destroying it
  // first makes the live count below a baseline without it, so that "before + 1" means exactly one
  // new device.
  PrismoraImageImpl::DeInitDevice();
  const int before = InferenceDevice::LiveCount();
  lvtest::LogCapture log;
  EXPECT_TRUE(PrismoraImageImpl::initDevice());
  // The second call also reports success but makes nothing: the live count rises by one, not two,
  // and "initDevice" is logged once.
  EXPECT_TRUE(PrismoraImageImpl::initDevice());
  ASSERT_NE(PrismoraImageImpl::GetDevice(), nullptr);
  EXPECT_EQ(PrismoraImageImpl::GetDevice()->Descriptor().backendType, 6);
  EXPECT_EQ(PrismoraImageImpl::GetDevice()->Descriptor().deviceOption, 5);
  EXPECT_EQ(InferenceDevice::LiveCount(), before + 1);
  int lines = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text == "initDevice") {
      ++lines;
      EXPECT_EQ(e.priority, ANDROID_LOG_DEBUG);
    }
  }
  EXPECT_EQ(lines, 1);
  PrismoraImageImpl::DeInitDevice();
  EXPECT_EQ(PrismoraImageImpl::GetDevice(), nullptr);
  EXPECT_EQ(InferenceDevice::LiveCount(), before);
  EXPECT_EQ(CountLogText(log, "DeInitDevice"), 1);
  PrismoraImageImpl::DeInitDevice();  // nothing left to destroy
  // The count is still 1, so a call without a device returns before it logs.
  EXPECT_EQ(CountLogText(log, "DeInitDevice"), 1);
}

TEST_F(PrismoraImageImplTest, TheSkinNetworkIsAskedOfTheAssetsAndThenOfTheFile) {
  // The callback has to be in place before Initialize, because the worker that loads the skin
  // network asks for the model during that call.
  LVCore::AssetCallbacks::SetReadData(&FailingRead);
  PrismoraImageImpl& impl = Make();
  impl.SetUseInnerSkinDetect(true);
  ASSERT_EQ(impl.Initialize(), 0);
  const std::string model = ShippedResources() + "/model/2722133617";
  ASSERT_EQ(g_assetReads.size(), 1u);
  EXPECT_EQ(g_assetReads[0], model);
  ASSERT_NE(impl.m_pSkinSegNet, nullptr);
  // The asset reader was asked once and returned -1, after which the same path was opened as a
  // file. That makes "file:" plus the path the single load request.
  EXPECT_EQ(impl.m_pSkinSegNet->LoadRequests(), std::vector<std::string>{"file:" + model});

  // A delivered buffer builds the network from memory and is given back.
  LVCore::AssetCallbacks::SetReadData(&DeliveringRead);
  LVCore::AssetCallbacks::SetFreeBuffer(&FreeRead);
  // Release is needed here: on an initialised object Initialize returns without making anything,
  // and the new callbacks would not be asked.
  impl.Release();
  ASSERT_EQ(impl.Initialize(), 0);
  ASSERT_NE(impl.m_pSkinSegNet, nullptr);
  EXPECT_EQ(impl.m_pSkinSegNet->LoadRequests(), std::vector<std::string>{"buffer:4"});
  // One buffer was delivered and one freed. Zero would be a leak of the reader's allocation, two a
  // double return.
  EXPECT_EQ(g_assetFrees, 1);
}

TEST_F(PrismoraImageImplTest, AnExceptionOfTheSkinWorkerLeavesInitializeAfterTheJoin) {
  LVCore::AssetCallbacks::SetReadData(&ThrowingRead);
  PrismoraImageImpl& impl = Make();
  impl.SetUseInnerSkinDetect(true);
  // The exception arises on a worker thread but arrives here on the caller's, with its type
  // intact.
  EXPECT_THROW(impl.Initialize(), std::runtime_error);
  // Since the flag stays false, the next Initialize does the whole work again instead of returning
  // early.
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_TRUE(impl.m_vecInitTasks.empty());
  EXPECT_TRUE(impl.m_bFaceRetouchConfigInit);  // the second worker ran to its end
  EXPECT_NE(impl.m_pEffectEngine, nullptr);    // what was made stays until the next call

  // The throwing reader has to be replaced before the retry. A reader that merely fails is enough,
  // since the loader then falls back to the file.
  LVCore::AssetCallbacks::SetReadData(&FailingRead);
  EXPECT_EQ(impl.Initialize(), 0);
  EXPECT_TRUE(impl.m_bIsInit);
}

// A network with a fixed input shape that records its resizes.
class ShapedNetwork : public CaptureModelSessionHandle {
 public:
  explicit ShapedNetwork(std::vector<int> shape) : m_vecShape(std::move(shape)) {}
  std::vector<int> getInputShape() const override { return m_vecShape; }
  // Only notes the request and leaves m_vecShape alone, so getInputShape keeps answering with the
  // shape given at construction, whatever was resized before.
  void resizeInput(const std::vector<int>& shape) override { m_vecResizes.push_back(shape); }
  std::vector<int> m_vecShape;
  std::vector<std::vector<int>> m_vecResizes;
};

TEST_F(PrismoraImageImplTest, TheSkinInputSizeNeedsAFourEntryShape) {
  PrismoraImageImpl& impl = Make();
  impl.SetSkinSegInputSize(256, 256);  // no network: nothing happens

  // The network is put in by hand and Initialize is not called, so the size rule is tested without
  // workers or model files.
  auto four = std::make_shared<ShapedNetwork>(std::vector<int>{1, 3, 128, 96});
  impl.m_pSkinSegNet = four;
  impl.SetSkinSegInputSize(256, 256);
  ASSERT_EQ(four->m_vecResizes.size(), 1u);
  // The first two entries are carried over from the network's own shape and the last two replaced
  // by the requested size: {1, 3, 128, 96} becomes {1, 3, 256, 256}.
  EXPECT_EQ(four->m_vecResizes[0], (std::vector<int>{1, 3, 256, 256}));

  // With three entries the size positions used above do not exist, so the call must leave the
  // network alone and not guess a layout.
  auto three = std::make_shared<ShapedNetwork>(std::vector<int>{1, 128, 96});
  impl.m_pSkinSegNet = three;
  impl.SetSkinSegInputSize(256, 256);
  EXPECT_TRUE(three->m_vecResizes.empty());

  // The stand-in network of this build has no shape.
  impl.m_pSkinSegNet = std::make_shared<CaptureModelSessionHandle>();
  impl.SetSkinSegInputSize(256, 256);
  EXPECT_TRUE(impl.m_pSkinSegNet->getInputShape().empty());
}

TEST_F(PrismoraImageImplTest, ASecondThreadIsRefusedWhileACallIsUnfinished) {
  PrismoraImageImpl& impl = Make();
  // Holding the guard makes this thread look as if it were still inside a call on impl. The test
  // thus gets the overlap of two threads without depending on timing.
  LVCore::ThreadOwnerGuard held(impl.m_ownerThread);
  lvtest::LogCapture log;
  bool threw = false;
  std::thread other([&] {
    // The exception has to be caught inside the thread's function: one that leaves it would end
    // the process through std::terminate.
    try {
      impl.SetResourcesPath("elsewhere");
    } catch (const LVCore::ThreadOwnerConflict&) {
      threw = true;
    }
  });
  // The join orders the other thread's write before the read of threw, which is why a plain bool
  // is enough.
  other.join();
  EXPECT_TRUE(threw);
  // The refusal comes before any change, so the path set by Make is still there.
  EXPECT_EQ(impl.m_strResourcesPath, ShippedResources() + "/");
  EXPECT_TRUE(log.Contains("previously operator unfinished : threads ("));
}

}  // namespace
}  // namespace Lucernova

namespace Lucernova {
namespace {

TEST_F(PrismoraImageImplTest, AConverterThatFailsGivesMinus2003LoggedOnce) {
  // A shader directory whose cached binary is corrupt, with compiling from source refused.
  const std::string resources =
      ResourcesWithParamFile(R"({"EffectGLSLPath": "glsl/", "PrismoraImageInit": {},
          "CaptureDefaultEffectPath": "render/Effect/configuration_capture_neutral.json"})");
  std::filesystem::create_directories(resources + "glsl/binShaders64");
  WriteFile("res/glsl/binShaders64/shader_YUV2YUVUtils.bin", std::string(40, '\7'));
  // Both conditions are needed: the corrupt binary makes the cached route fail, and this setting
  // closes the route through the shader source, so the converter has no way left to be made.
  LVCore::DebugConfig::GetInstance().enableGpuMismatched = false;

  PrismoraImageImpl& impl = Make(resources);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(impl.Initialize(), -2003);
    // The first count takes error lines with any code, the second those with -2003. Both being 1
    // means that no other error code was logged on the way out.
    EXPECT_EQ(CountLogText(log, "LucernovaErrorCode"), 1);
    EXPECT_EQ(CountLogText(log, "LucernovaErrorCode -2003!"), 1);
  }
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_NE(impl.m_pEffectEngine, nullptr);  // what was made stays until the next call
  // The effect engine exists at this point, yet loading is refused with -2000: what counts is
  // m_bIsInit, not whether the engine pointer is set.
  EXPECT_EQ(impl.LoadEffectConfig(1, nullptr), -2000);

  // Initialize starts again from Release.
  std::filesystem::remove(resources + "glsl/binShaders64/shader_YUV2YUVUtils.bin");
  // The setting that refuses the source is still off as far as this test is concerned; removing
  // the corrupt file is the one change between the failing call and this one.
  EXPECT_EQ(impl.Initialize(), 0);
  EXPECT_TRUE(impl.m_bIsInit);
  // One cell from the neutral default. More than one would mean that cells of the failed attempt
  // had been carried into the new engine.
  EXPECT_EQ(impl.m_pEffectEngine->GetEffectDataList().size(), 1u);
}

}  // namespace
}  // namespace Lucernova
