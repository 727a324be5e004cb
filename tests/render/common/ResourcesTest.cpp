// The shipped resource directory, read through the code that reads it at run time: the
// parameter file with its factor tables, the global configuration of the service engine, and
// the preview's default effect packet with the cells it names.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ParamConfig.h"
#include "core/JsonFile.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EngineInterface.h"
#include "effect/params/LightFactors.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineInterface.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// The build must define this macro; there is no fallback path.
std::string ResourcesDir() { return LV_RESOURCES_DIR; }

// Loads the parameter files afresh for each test, so no test sees a configuration changed by
// another. The directory is asserted first, so that a wrong path is reported as such and not as a
// series of missing values.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(m_strRoot)) << m_strRoot;
    lvtest::LogCapture quiet;
    m_config.LoadParamJson(m_strRoot);
  }

  const std::string m_strRoot = ResourcesDir();
  LVCore::ParamConfig m_config;
};

TEST_F(ResourcesTest, ParameterFileAndGlobalConfigurationLoad) {
  EXPECT_TRUE(m_config.m_bParamLoaded);
  EXPECT_TRUE(m_config.m_bGlobalConfigLoaded);
  // The type-0 tables passed the keep rules.
  ASSERT_EQ(m_config.m_mapRetouch.count(0), 1u);
  ASSERT_EQ(m_config.m_mapEnvLight.count(0), 1u);
  EXPECT_FLOAT_EQ(m_config.m_fFillLightFactor, 1.0f);
  EXPECT_FALSE(m_config.GetEnableFaceRetouch());
  EXPECT_EQ(m_config.GetEffectGLSLPath(), "render/BuildIn/");

  // Starting at -1 exposes an output that was not written: the first threshold must be above 0 and
  // each later one above its predecessor, so a leftover -1 fails in any slot.
  float thresholds[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  EXPECT_EQ(m_config.GetAgeThresholds(thresholds[0], thresholds[1], thresholds[2], thresholds[3]),
            0);
  EXPECT_GT(thresholds[0], 0.0f);
  for (int i = 1; i < 4; ++i) EXPECT_LT(thresholds[i - 1], thresholds[i]) << i;

  EXPECT_TRUE(fs::is_directory(m_strRoot + "/render/BuildIn"));
  EXPECT_FALSE(fs::exists(m_strRoot + "/render/dehaze_effect.json"));
  // WithCells still passes this directory to the service engine, so the engine has to initialise
  // without it.
  EXPECT_FALSE(fs::exists(m_strRoot + "/render/BuildIn/binShaders64"));
}

TEST_F(ResourcesTest, RetouchFactorIsOneAtEveryIso) {
  // The pairs 100/101 and 6400/6401 sit on both sides of a possible step between table ranges, and
  // 0 and 100000 probe the far ends.
  const std::vector<int32_t> isos = {0, 50, 100, 101, 800, 3200, 6400, 6401, 100000};
  ASSERT_FALSE(isos.empty());
  for (int32_t mode : {kRetouchModePreview, kRetouchModeCapture}) {
    RetouchFactorState state;
    state.SetRetouchMode(mode);
    for (int32_t iso : isos) {
      state.Factor = 0.25f;  // a stale value the update must replace
      // One state serves all ISO values of a mode, so it is marked dirty again before each update.
      state.Dirty = true;
      state.UpdateRetouchFactor(0, iso, m_config.m_mapRetouch);
      EXPECT_EQ(state.Type, 0);
      EXPECT_FLOAT_EQ(state.Factor, 1.0f) << "mode " << mode << " ISO " << iso;
    }
  }
}

// Three very different faces go through the same tables: all pixels in the darkest bin, all in the
// brightest, and a spread over the bins. A factor of 1 for each shows that the shipped tables
// leave the face unchanged whatever the histogram.
TEST_F(ResourcesTest, FaceShadowFactorIsOneAtEveryLuxForAnyFace) {
  std::vector<std::pair<LumaBins, float>> faces;  // histogram, mean
  LumaBins dark{};
  dark[0] = 1000;
  faces.push_back({dark, 0.0f});
  LumaBins bright{};
  bright[255] = 1000;
  faces.push_back({bright, 255.0f});
  LumaBins spread{};
  // The values repeat every 11 bins as 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, which sum to 55. With 23
  // full rounds and a rest of 0, 4 and 8, the 256 bins hold 1277 in total.
  for (int i = 0; i < 256; ++i) spread[static_cast<size_t>(i)] = (i * 37) % 11;
  int32_t spreadCount = 0;
  for (int32_t bin : spread) spreadCount += bin;
  faces.push_back({spread, 96.0f});
  for (int32_t lux : {-10, 0, 250, 500, 5000}) {
    EnvLightState state;
    // The factor calls below take no lux, so both halves of the state must be updated for this lux
    // first.
    state.UpdateEnvLight(0, lux, m_config.m_mapEnvLight);
    state.UpdateEnvLight2(0, lux, m_config.m_mapEnvLight);
    for (const auto& [histogram, mean] : faces) {
      int32_t count = 0;
      // The pixel count is summed from the bins, so it agrees with the histogram passed beside it.
      for (int32_t bin : histogram) count += bin;
      ASSERT_TRUE(state.ComputeFaceShadowFactor(histogram, count, mean));
      EXPECT_FLOAT_EQ(state.First.FaceShadowFactor, 1.0f) << "lux " << lux << " mean " << mean;
      ASSERT_TRUE(state.ComputeFaceShadowFactor2(histogram, count, mean));
      EXPECT_FLOAT_EQ(state.Second.FaceShadowFactor, 1.0f) << "lux " << lux << " mean " << mean;
    }
  }
  EXPECT_GT(spreadCount, 0);
}

TEST_F(ResourcesTest, GlobalStateReadsTheAgeThresholdsAndKeepsItsOtherDefaults) {
  ServiceEngine::GlobalStateService loaded;
  loaded.LoadGlobalConfig((m_strRoot + "/render/GlobalConfig.json").c_str());
  float child = -1.0f;
  float youth = -1.0f;
  float elderly = -1.0f;
  float older = -1.0f;
  // The expected values come from the other reader, ParamConfig, so the test ties the two readers
  // together and holds no thresholds of its own. The casts drop any fraction, as the service keeps
  // integers.
  m_config.GetAgeThresholds(child, youth, elderly, older);
  EXPECT_EQ(loaded.m_nChildAgeThreshold, static_cast<int32_t>(child));
  EXPECT_EQ(loaded.m_nYouthAgeThreshold, static_cast<int32_t>(youth));
  EXPECT_EQ(loaded.m_nElderlyAgeThreshold, static_cast<int32_t>(elderly));
  EXPECT_EQ(loaded.m_nOlderAgeThreshold, static_cast<int32_t>(older));

  // A service that loaded nothing supplies the expected values. A changed default therefore does
  // not break the test, but a configuration file that overrides one of these fields with another
  // value does.
  const ServiceEngine::GlobalStateService defaults;
  EXPECT_EQ(loaded.m_nMaxStashFaceCount, defaults.m_nMaxStashFaceCount);
  EXPECT_EQ(loaded.m_nMaxSkeletonCount, defaults.m_nMaxSkeletonCount);
  EXPECT_EQ(loaded.m_nSizeFactor, defaults.m_nSizeFactor);
  EXPECT_EQ(loaded.m_nPreviewSampleType, defaults.m_nPreviewSampleType);
  EXPECT_EQ(loaded.m_nCaptureSampleType, defaults.m_nCaptureSampleType);
}

TEST_F(ResourcesTest, DefaultPreviewPacketNamesAConfigurationBesideIt) {
  // The resources path is put in front as it stands; the renderers keep it with its "/".
  LVCore::ParamConfig withSlash;
  {
    lvtest::LogCapture quiet;
    // The fixture's record was loaded without the slash and would join the directory name straight
    // to "render", so a second record is loaded here.
    withSlash.LoadParamJson(m_strRoot + "/");
  }
  const std::string path = withSlash.GetDefaultEffectPath(0);
  EXPECT_EQ(path, m_strRoot + "/render/Effect/configuration_preview_classical.json");
  LVCore::lv_json packet;
  ASSERT_TRUE(LVCore::LoadJsonFile(path.c_str(), packet, false)) << path;
  EXPECT_EQ(packet.at("Type").get<std::string>(), "Effect");
  const LVCore::lv_json& items = packet.at("Lucernova");
  ASSERT_TRUE(items.is_array());
  int previewItems = 0;
  for (const LVCore::lv_json& item : items) {
    // Entries without an Index are not counted, and an entry without a Mode counts as a preview
    // one. Only an explicit "Capture" takes it out.
    if (!item.contains("Index")) continue;
    if (item.contains("Mode") && item.at("Mode").get<std::string>() == "Capture") continue;
    ++previewItems;
    const std::string configuration =
        fs::path(path).parent_path().string() + "/" + item.at("ConfigurePath").get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(configuration)) << configuration;
  }
  EXPECT_EQ(previewItems, 1);
}

class ResourcesGLTest : public lvtest::GLTest {
 protected:
  // Starts the service engine on the shipped resources, builds the cells of the effect file
  // `effects` (under render/Effect/) and hands each built cell to `check`. `count` is the
  // number of entries the file lists.
  template <class Check>
  void WithCells(const std::string& effects, size_t count, Check check) {
    const std::string render = ResourcesDir() + "/render";
    auto service = std::make_shared<ServiceEngine::ServiceEngineInterface>();
    // The paths and flags are all set before Initialize, and the two age thresholds checked after
    // it show that the global configuration took effect.
    service->SetPath((render + "/BuildIn").c_str(), 0);
    service->SetPath((render + "/BuildIn/binShaders64").c_str(), 2);
    service->SetGlobalConfigPath((render + "/GlobalConfig.json").c_str());
    service->SetCaptureMode(false);
    service->SetExtraFlag(false);
    ASSERT_TRUE(service->Initialize());
    ServiceEngine::ServiceContext* context = service->GetServiceContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetGlobalStateService()->m_nChildAgeThreshold, 8);
    EXPECT_EQ(context->GetGlobalStateService()->m_nOlderAgeThreshold, 60);

    auto engine = std::make_shared<EffectEngine::EngineInterface>();
    engine->SetServiceContext(context);
    ASSERT_TRUE(engine->Initialize());
    const std::vector<EffectEngine::EffectData*> data =
        engine->CreateEffectData((render + "/Effect/" + effects).c_str());
    // An entry that builds no cell is expected as a null handle in the list, not as a shorter
    // list, which is why the size and each handle are checked separately.
    ASSERT_EQ(data.size(), count) << effects;
    for (EffectEngine::EffectData* handle : data) {
      ASSERT_NE(handle, nullptr) << effects << ": an entry built no cell";
      EXPECT_TRUE(engine->InitializeEffect(handle)) << effects << " " << engine->GetEffectName(handle);
    }
    ASSERT_EQ(engine->GetEffectDataList().size(), count);
    for (const std::shared_ptr<EffectEngine::EffectBaseCell>& cell : engine->GetEffectDataList()) {
      ASSERT_NE(cell, nullptr);
      check(*cell);
    }
    // The effect engine was given a raw pointer to the service's context, so it must go first. The
    // declaration order gives the same sequence when an ASSERT returns early.
    engine.reset();
    service.reset();
  }
};

TEST_F(ResourcesGLTest, ServiceEngineStartsOnTheResourcesAndTheNeutralCellsAreNone) {
  lvtest::LogCapture log;
  for (const char* effects : {"preview_neutral_effects.json", "capture_neutral_effects.json"}) {
    SCOPED_TRACE(effects);
    // Each file lists a single entry, and each pass builds a new pair of engines, so nothing
    // carries over from preview to capture.
    WithCells(effects, 1, [](const EffectEngine::EffectBaseCell& cell) {
      EXPECT_EQ(cell.GetEffectName(), "NONE");
      EXPECT_FALSE(cell.HasActiveDegree()) << "a neutral cell changes the frame";
    });
  }
}

// Every entry of the default beauty names a cell that is built, initialises on the shipped
// resources and has a strength above zero: the per-face spot removal, smoothing and retouch,
// then the whole-frame smoothing, (in the capture) the bright eyes and white teeth, then
// sharpening.
TEST_F(ResourcesGLTest, TheClassicalCellsAllBuildInitialiseAndAct) {
  // The order is part of the check, and RetouchHLFreq appears twice because two entries of the
  // file build that cell.
  const std::vector<std::string> preview = {"Spotless", "FacialSmooth", "RetouchHLFreq",
                                            "RetouchHLFreq", "Sharpness"};
  const std::vector<std::string> capture = {"Spotless",      "FacialSmooth", "RetouchHLFreq",
                                            "RetouchHLFreq", "BrightEye",    "WhitenTeeth",
                                            "Sharpness"};
  for (const auto& [effects, expected] :
       {std::make_pair("preview_classical_effects.json", preview),
        std::make_pair("capture_classical_effects.json", capture)}) {
    SCOPED_TRACE(effects);
    size_t index = 0;
    WithCells(effects, expected.size(), [&](const EffectEngine::EffectBaseCell& cell) {
      // Stops before expected is read past its end, should more cells arrive than names.
      ASSERT_LT(index, expected.size());
      EXPECT_EQ(cell.GetEffectName(), expected[index++]);
      EXPECT_TRUE(cell.HasActiveDegree()) << cell.GetEffectName();
    });
    // Catches the case where WithCells returned early and the cells were never compared.
    EXPECT_EQ(index, expected.size());
  }
}

}  // namespace
}  // namespace Lucernova
