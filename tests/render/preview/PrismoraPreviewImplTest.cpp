// The preview implementation's lifecycle on the surfaceless context: the resources path,
// Initialize on the caller's context and on a context of its own, the AI-effect switch, the
// standalone thread, Release and what survives it, the owner-thread guard, and the effect
// loading through the renderer.

#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/DebugConfig.h"
#include "effect/engine/EngineInterface.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "service/core/ServiceEngineInterface.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

// Has to be given without a trailing slash: the tests expect the stored path to be this value plus
// one "/", and a slash already present would be kept and not doubled.
const std::string kResources = LV_RESOURCES_DIR;

// Text and priority have to match on the same entry, and the text has to match whole, so a right
// message logged at the wrong level does not count.
bool HasText(const lvtest::LogCapture& log, const std::string& text, int priority) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text == text && e.priority == priority) return true;
  }
  return false;
}

// Counts log entries, not occurrences: an entry holding the fragment twice still adds one.
int CountText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// The name is read by a task run on the worker itself, because pthread_self() names the calling
// thread. An index past the last worker throws from at().
std::string WorkerName(ThreadPool& pool, size_t index) {
  std::string name;
  pool.m_vecWorkers.at(index)->Post([&name] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name = buffer;
  });
  // The task writes to the local string through a reference, so this wait must finish before the
  // function returns.
  pool.m_vecWorkers.at(index)->WaitIdle();
  return name;
}

class PrismoraPreviewImplTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // DebugConfig is one instance for the whole process, so it is reset on both sides of a test to
    // keep a changed switch from reaching the next one.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_preview_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and
    // afterwards the string holds the real directory name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    // The object goes before the base class tears down, while the test context can still take its
    // GL clean-up. Tests that already reset the pointer leave null here, which is harmless.
    m_pImpl.reset();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // Sets the path but does not initialize, so a test can still change the switches that Initialize
  // reads. The reference is valid until m_pImpl is reset or Make runs again.
  PrismoraPreviewImpl& Make(const std::string& resources = kResources) {
    m_pImpl = std::make_unique<PrismoraPreviewImpl>();
    m_pImpl->SetResourcesPath(resources.c_str());
    return *m_pImpl;
  }
  void WriteFile(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be loaded at once. Its directory must already exist, since ofstream creates none.
    std::ofstream(m_strRoot + name) << text;
  }
  std::string Path(const std::string& name) const { return m_strRoot + name; }
  // A packet of one NONE cell per flag.
  std::string WritePacket(const std::string& name, const std::vector<int>& flags) {
    // Two files are written: for "light.json" with {300}, the cells go to "light.json_cells.json"
    // and the packet "light.json" points to them by bare name. The returned path is the packet's.
    // An empty flag list gives a valid empty "Effects" array.
    std::string cells = R"({"Effects": [)";
    for (size_t i = 0; i < flags.size(); ++i) {
      if (i > 0) cells += ",";
      cells += R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": )" +
               std::to_string(flags[i]) + R"(, "Default": 0}})";
    }
    WriteFile(name + "_cells.json", cells + "]}");
    WriteFile(name, R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": ")" + name +
                        R"(_cells.json"}]})");
    return Path(name);
  }

  // Ends in a slash, so file names are simply appended.
  std::string m_strRoot;
  std::unique_ptr<PrismoraPreviewImpl> m_pImpl;
};

TEST_F(PrismoraPreviewImplTest, ResourcesPathIsStoredWithOneTrailingSlash) {
  // A slash is added only where none is present and existing ones are not collapsed, so "res//"
  // stays as it is. Both "/" and "" end up empty.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"res", "res/"}, {"res/", "res/"}, {"res//", "res//"}, {"/", ""}, {"", ""}, {"/a/b", "/a/b/"},
  };
  ASSERT_FALSE(cases.empty());
  // One object takes all the paths in turn, which also shows that each call replaces the earlier
  // value.
  PrismoraPreviewImpl impl;
  for (const auto& [path, stored] : cases) {
    impl.SetResourcesPath(path);
    EXPECT_EQ(impl.m_strResourcesPath, stored) << path;
  }
}

TEST_F(PrismoraPreviewImplTest, InitializeWithoutAContextFailsBeforeAnything) {
  PrismoraPreviewImpl& impl = Make();
  lvtest::LogCapture log;
  {
    lvtest::ScopedNoCurrentContext none;
    // The inner switch is off here, so Initialize depends on the caller's context and reports its
    // absence.
    EXPECT_EQ(impl.Initialize(), -2001);
  }
  // The log prints the code without its sign: a return of -2001 appears as 2001, once.
  EXPECT_EQ(CountText(log, "LucernovaErrorCode 2001!"), 1);
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("LucernovaErrorCode") != std::string::npos) {
      EXPECT_EQ(e.priority, ANDROID_LOG_WARN);
      // rfind with position 0 can match only at the very start, so this is a prefix test.
      EXPECT_EQ(e.text.rfind("[Initialize][", 0), 0u) << e.text;
    }
  }
  EXPECT_TRUE(log.Contains("EGLEnv_Init-"));
  EXPECT_TRUE(log.Contains(": GetCurrentContext failed"));
  // No dump: the settings log of mode 1 did not run.
  EXPECT_FALSE(log.Contains("PrismoraPreview: SetResourcesPath"));
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_EQ(impl.m_pParamConfig, nullptr);
  EXPECT_EQ(impl.m_pServiceEngine, nullptr);
}

TEST_F(PrismoraPreviewImplTest, InitializeOnTheCallersContextLoadsTheShippedDefault) {
  PrismoraPreviewImpl& impl = Make();
  lvtest::LogCapture log;
  ASSERT_EQ(impl.Initialize(), 0);
  EXPECT_TRUE(impl.m_bIsInit);
  EXPECT_FALSE(log.Contains("Error: load effect config."));
  EXPECT_FALSE(log.Contains("LucernovaErrorCode"));
  // Checked before the subscript below, because operator[] would insert an empty slot 0 and hide a
  // missing one.
  ASSERT_EQ(impl.m_mapEffectConfig.count(0), 1u);
  EXPECT_EQ(impl.m_mapEffectConfig[0].strPath,
            kResources + "/render/Effect/configuration_preview_classical.json");
  // The shipped classical preview: three per-face cells, whole-frame smoothing, sharpening.
  EXPECT_EQ(impl.m_mapEffectConfig[0].vecEffectData.size(), 5u);
  // The state record reports the slots from the renderer's own map.
  const std::map<int32_t, std::string> slots = {
      {0, kResources + "/render/Effect/configuration_preview_classical.json"}};
  EXPECT_EQ(impl.GetEffectSlotPaths(), slots);
  ASSERT_NE(impl.m_pPreviewObj, nullptr);
  EXPECT_EQ(impl.m_pPreviewObj->GetActiveEffectData().size(), 5u);
  // Initialize has already applied its default load, whereas a later LoadEffectConfig leaves this
  // flag set until RefreshEffectConfig runs.
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
  EXPECT_NE(impl.m_pServiceEngine, nullptr);
  EXPECT_NE(impl.m_faceList, nullptr);
  EXPECT_NE(impl.m_pGLConvert, nullptr);
  ASSERT_NE(impl.m_pParamConfig, nullptr);
  EXPECT_TRUE(impl.m_pParamConfig->m_bParamLoaded);
  EXPECT_TRUE(impl.m_pParamConfig->m_bGlobalConfigLoaded);
  EXPECT_FLOAT_EQ(impl.m_ageThresholds.ChildAgeThreshold, 8.0f);
  // The thresholds are read from two holders, the object and its refiner, to show that the loaded
  // values reach both.
  EXPECT_FLOAT_EQ(impl.m_refiner.GetAgeThresholds().OlderAgeThreshold, 60.0f);
  EXPECT_EQ(impl.m_pDehazeLut, nullptr);  // no "render/dehaze_effect.json" is shipped
  EXPECT_EQ(impl.m_pEGLEnv, nullptr);

  // A second Initialize makes nothing new.
  auto* service = impl.m_pServiceEngine.get();
  // These raw pointers serve only for comparing identity after the second call.
  auto* engine = impl.m_pPreviewObj.get();
  auto* pool = impl.GetStandaloneThreadPool().get();
  EXPECT_EQ(impl.Initialize(), 0);
  EXPECT_EQ(impl.m_pServiceEngine.get(), service);
  EXPECT_EQ(impl.m_pPreviewObj.get(), engine);
  EXPECT_EQ(impl.GetStandaloneThreadPool().get(), pool);
}

TEST_F(PrismoraPreviewImplTest, TheStateLogOfInitializePrintsTheRenamedFieldsUnderTheirLabels) {
  PrismoraPreviewImpl& impl = Make();
  lvtest::LogCapture log;
  ASSERT_EQ(impl.Initialize(), 0);
  // Make touches neither switch, so these are the defaults: inner context off, standalone thread
  // on.
  EXPECT_TRUE(log.Contains("PrismoraPreview: m_UseInnerEGLEnv 0"));
  EXPECT_TRUE(log.Contains("PrismoraPreview: enableStandaloneThread_ 1"));
}

TEST_F(PrismoraPreviewImplTest, TheInnerSwitchMakesAContextOfItsOwn) {
  PrismoraPreviewImpl& impl = Make(lvtest::NeutralResources());
  impl.SetUseInnerEGLEnv(true);
  EXPECT_TRUE(impl.GetUseInnerEGLEnv());
  lvtest::LogCapture log;
  {
    lvtest::ScopedNoCurrentContext none;
    // The same missing context gives -2001 when the inner switch is off.
    ASSERT_EQ(impl.Initialize(), 0);
    ASSERT_NE(impl.m_pEGLEnv, nullptr);
    // Zero means every make-current inside Initialize was paired with a release.
    EXPECT_EQ(impl.m_nMakeCurrentDepth, 0);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);  // released after Initialize
    // The neutral resources load one default cell, against five for the shipped ones.
    EXPECT_EQ(impl.m_mapEffectConfig[0].vecEffectData.size(), 1u);
    impl.Release();
    EXPECT_NE(impl.m_pEGLEnv, nullptr);  // kept until destruction
    EXPECT_EQ(impl.Initialize(), 0);
    // Destroyed inside the scope, so the destructor also runs without a caller's context.
    m_pImpl.reset();
  }
  EXPECT_TRUE(log.Contains("EGL_IMG_context_priority not supported"));
  EXPECT_FALSE(log.Contains("LucernovaErrorCode"));
}

TEST_F(PrismoraPreviewImplTest, TheAcneLightSwitchIsSetOnlyBeforeInitialize) {
  PrismoraPreviewImpl& impl = Make();
  {
    lvtest::LogCapture log;
    impl.SetEnableAIEffect(kAIEffectType_E2Eeyebrow, true);
    EXPECT_TRUE(HasText(log, "AIEffectType[3] is not support", ANDROID_LOG_WARN));
  }
  impl.SetEnableAIEffect(kAIEffectType_E2EacneLight, true);
  EXPECT_TRUE(impl.m_bEnableE2EAcneLight);
  // Set back to false so that the refused call below is visible: if it were accepted, the field
  // would turn true.
  impl.SetEnableAIEffect(kAIEffectType_E2EacneLight, false);
  ASSERT_EQ(impl.Initialize(), 0);
  // A fresh capture, so the warning can only come from the late call.
  lvtest::LogCapture log;
  impl.SetEnableAIEffect(kAIEffectType_E2EacneLight, true);
  EXPECT_TRUE(HasText(log,
                      "kAIEffectType_E2EacneLight set failed.Please set before initialization.",
                      ANDROID_LOG_WARN));
  EXPECT_FALSE(impl.m_bEnableE2EAcneLight);
}

TEST_F(PrismoraPreviewImplTest, OneStandaloneWorkerRunsUnlessSwitchedOff) {
  PrismoraPreviewImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  ASSERT_NE(impl.GetStandaloneThreadPool(), nullptr);
  ASSERT_EQ(impl.GetStandaloneThreadPool()->m_vecWorkers.size(), 1u);
  // The worker's index forms the suffix of the thread name.
  EXPECT_EQ(WorkerName(*impl.GetStandaloneThreadPool(), 0), "LVPRPreview_0");

  // The switch takes effect at the next Initialize.
  impl.SetEnableStandaloneThread(false);
  EXPECT_NE(impl.GetStandaloneThreadPool(), nullptr);
  // Release is needed first, since Initialize on an initialized object makes nothing new and would
  // not act on the switch.
  impl.Release();
  EXPECT_NE(impl.GetStandaloneThreadPool(), nullptr);  // survives Release
  ASSERT_EQ(impl.Initialize(), 0);
  EXPECT_EQ(impl.GetStandaloneThreadPool(), nullptr);
}

TEST_F(PrismoraPreviewImplTest, ReleaseKeepsTheRecordedValuesAndTheSettings) {
  PrismoraPreviewImpl& impl = Make();
  impl.SetEnableAIEffect(kAIEffectType_E2EacneLight, true);
  ASSERT_EQ(impl.Initialize(), 0);
  impl.UpdateEffectParamsValue(777, 0.25f);
  impl.SetUniqueSliderParamFlag(778, 0.75f);
  impl.Release();
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_TRUE(impl.m_mapEffectConfig.empty());
  EXPECT_EQ(impl.m_pPreviewObj, nullptr);
  EXPECT_EQ(impl.m_pServiceEngine, nullptr);
  EXPECT_EQ(impl.m_pGLConvert, nullptr);
  EXPECT_EQ(impl.m_pParamConfig, nullptr);
  EXPECT_EQ(impl.m_faceList, nullptr);
  EXPECT_EQ(impl.m_strResourcesPath, kResources + "/");
  // The switch survives too, so it need not be set again before the next Initialize.
  EXPECT_TRUE(impl.m_bEnableE2EAcneLight);

  ASSERT_EQ(impl.Initialize(), 0);
  // The second argument picks the record: false reads what UpdateEffectParamsValue stored, true
  // what SetUniqueSliderParamFlag stored.
  EXPECT_FLOAT_EQ(impl.GetEffectParamsValue(777, false), 0.25f);
  EXPECT_FLOAT_EQ(impl.GetEffectParamsValue(778, true), 0.75f);
  // The value 0.75 was still returned above, so it is not read from this map.
  EXPECT_EQ(impl.m_mapUniqueSlider.count(778), 0u);  // emptied by the default load's reset
}

TEST_F(PrismoraPreviewImplTest, ASecondThreadIsRefusedWhileACallIsUnfinished) {
  PrismoraPreviewImpl& impl = Make();
  // The object is inside a call of this thread.
  LVCore::ThreadOwnerGuard held(impl.m_ownerThread);
  lvtest::LogCapture log;
  bool threw = false;
  std::thread other([&] {
    // The exception must be caught inside the thread, because one leaving a thread function ends
    // the process.
    try {
      impl.SetResourcesPath("elsewhere");
    } catch (const LVCore::ThreadOwnerConflict&) {
      threw = true;
    }
  });
  // The join orders the write to the plain bool before the read below.
  other.join();
  EXPECT_TRUE(threw);
  // The path is unchanged, so the guard refuses the call before anything is written.
  EXPECT_EQ(impl.m_strResourcesPath, kResources + "/");
  EXPECT_TRUE(log.Contains("previously operator unfinished : threads ("));
}

TEST_F(PrismoraPreviewImplTest, AnEnvironmentLightCellTurnsTheInnerSwitchOnAfterTheRefresh) {
  PrismoraPreviewImpl& impl = Make(lvtest::NeutralResources());
  ASSERT_EQ(impl.Initialize(), 0);
  const std::string packet = WritePacket("light.json", {300});
  EXPECT_EQ(impl.LoadEffectConfig(12, packet.c_str()), 0);
  EXPECT_TRUE(impl.m_bRefreshEffectConfig);
  // Loading only marks the change; the switch is worked out from the active cells in
  // RefreshEffectConfig.
  EXPECT_FALSE(impl.m_bInnerEnvEnable);
  impl.RefreshEffectConfig();
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
  EXPECT_TRUE(impl.m_bInnerEnvEnable);
  EXPECT_FALSE(impl.m_bNeedSourceImage);
  EXPECT_EQ(impl.m_pPreviewObj->GetActiveEffectData().size(), 2u);  // slot 0 and slot 12

  // A null path empties the slot and counts as success, but it too needs a refresh before the
  // switch goes off.
  EXPECT_EQ(impl.LoadEffectConfig(12, nullptr), 0);
  EXPECT_TRUE(impl.m_bRefreshEffectConfig);
  impl.RefreshEffectConfig();
  EXPECT_FALSE(impl.m_bInnerEnvEnable);
}

TEST_F(PrismoraPreviewImplTest, AFailingPacketGivesMinus2002WithoutRefresh) {
  PrismoraPreviewImpl& impl = Make(lvtest::NeutralResources());
  ASSERT_EQ(impl.Initialize(), 0);
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 5, "ConfigurePath": "missing.json"}]})");
  // The category file itself parses, but the packet it names does not exist, which gives -2002.
  // Below, the top file is missing and the result is -1 with a parse message.
  EXPECT_EQ(impl.LoadEffectConfig(5, Path("category.json").c_str()), -2002);
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
  lvtest::LogCapture log;
  EXPECT_EQ(impl.LoadEffectConfig(5, Path("nothing.json").c_str()), -1);
  EXPECT_TRUE(log.Contains("parseWithJsonFile failed, filePath: " + Path("nothing.json") + "."));
}

TEST_F(PrismoraPreviewImplTest, UnloadingSlot60RestartsTheLightCounterAndResetsThePacketOption) {
  PrismoraPreviewImpl& impl = Make();
  WriteFile("cells.json", R"({"Effects": [{"EffectName": "NONE"}]})");
  WriteFile("packet60.json", R"({"Type": "Effect",
      "ExtraOption": {"EnvLightType": 3, "EnableGenderMakeup": true, "MaleMakeupFlag": 2},
      "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})");
  ASSERT_EQ(impl.Initialize(), 0);
  EXPECT_EQ(impl.LoadEffectConfig(60, Path("packet60.json").c_str()), 0);
  EXPECT_EQ(impl.m_packetOption.EnvLightType, 3);
  EXPECT_TRUE(impl.m_packetOption.EnableGenderMakeup);
  // Set by hand to a nonzero value, so that the restart at zero can be seen.
  impl.m_nEnvCounter = 2;
  EXPECT_EQ(impl.UnloadEffectConfig(60), 0);
  EXPECT_EQ(impl.m_nEnvCounter, 0);
  // Compared with a default-constructed option, so the test follows the default if it changes.
  EXPECT_EQ(impl.m_packetOption.EnvLightType, EffectPacketOption{}.EnvLightType);
  EXPECT_FALSE(impl.m_packetOption.EnableGenderMakeup);
  EXPECT_TRUE(impl.m_mapEffectConfig[60].vecEffectData.empty());

  // Slot 7 was never loaded: unloading it still succeeds, and the counter keeps its value.
  impl.m_nEnvCounter = 1;
  EXPECT_EQ(impl.UnloadEffectConfig(7), 0);
  EXPECT_EQ(impl.m_nEnvCounter, 1);
}

TEST_F(PrismoraPreviewImplTest, SlotZeroUnloadEmptiesEverySlotAndTheExtraOptions) {
  PrismoraPreviewImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  WriteFile("extra.json", R"({"Type": "EffectExtraOption", "NormalList": {"All": [202]}})");
  const std::string packet = WritePacket("p.json", {202});
  // The first entry brings the extra options, the second puts p.json into slot 30; both paths are
  // relative to the root where this file lies.
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"ExtraOptionPath": "extra.json"}, {"Index": 30, "ConfigurePath": "p.json"}]})");
  ASSERT_EQ(impl.LoadEffectConfig(30, Path("category.json").c_str()), 0);
  EXPECT_TRUE(impl.m_extraOption.IsLoaded());
  // For slot 0 a null path clears all slots, unlike slot 12 above, where only that slot's cell
  // goes.
  EXPECT_EQ(impl.LoadEffectConfig(0, nullptr), 0);
  EXPECT_FALSE(impl.m_extraOption.IsLoaded());
  // The slots may stay as keys in the map; what must be empty is their effect data.
  for (const auto& entry : impl.m_mapEffectConfig) {
    EXPECT_TRUE(entry.second.vecEffectData.empty()) << entry.first;
  }
  EXPECT_TRUE(impl.m_bRefreshEffectConfig);
}

}  // namespace
}  // namespace Lucernova

namespace Lucernova {
namespace {

TEST_F(PrismoraPreviewImplTest, AConverterThatFailsGivesMinus2003AndANewInitializeRecovers) {
  // The shipped resources with a shader directory whose cached binary is corrupt.
  const std::string resources = m_strRoot + "res/";
  // Works on a copy, so the shipped resources are not altered; the files written next replace or
  // add to it.
  std::filesystem::copy(kResources, resources, std::filesystem::copy_options::recursive);
  WriteFile("res/lucernova_param.json",
            R"({"EffectGLSLPath": "glsl/", "PrismoraImageInit": {"EnableFaceRetouch": false},
                "PreviewDefaultEffectPath": "render/Effect/configuration_preview_neutral.json"})");
  // Made before the write below, which cannot create directories.
  std::filesystem::create_directories(resources + "glsl/binShaders64");
  WriteFile("res/glsl/binShaders64/shader_YUV2YUVUtils.bin", std::string(40, '\7'));
  // Set before Initialize, and undone by the reset in TearDown.
  LVCore::DebugConfig::GetInstance().enableGpuMismatched = false;

  PrismoraPreviewImpl& impl = Make();
  impl.SetResourcesPath(resources.c_str());
  {
    lvtest::LogCapture log;
    EXPECT_EQ(impl.Initialize(), -2003);
    EXPECT_EQ(CountText(log, "LucernovaErrorCode"), 1);
    EXPECT_EQ(CountText(log, "LucernovaErrorCode 2003!"), 1);
  }
  EXPECT_FALSE(impl.m_bIsInit);
  EXPECT_NE(impl.m_pPreviewObj, nullptr);  // what was made stays until the next call
  EXPECT_EQ(impl.m_mapEffectConfig[0].vecEffectData.size(), 1u);
  // Slot 0 is filled but no pool exists, so the converter fails after the default load and before
  // the standalone thread is made.
  EXPECT_EQ(impl.GetStandaloneThreadPool(), nullptr);

  std::filesystem::remove(resources + "glsl/binShaders64/shader_YUV2YUVUtils.bin");
  // Initialize is called again without Release, so it has to cope with what the failed call left
  // behind.
  EXPECT_EQ(impl.Initialize(), 0);
  EXPECT_TRUE(impl.m_bIsInit);
  EXPECT_EQ(impl.m_mapEffectConfig[0].vecEffectData.size(), 1u);
  // One and not two: the retry does not add its default cell to the one from the failed call.
  EXPECT_EQ(impl.m_pPreviewObj->GetEffectDataList().size(), 1u);
  EXPECT_EQ(impl.m_pPreviewObj->GetActiveEffectData().size(), 1u);
}

}  // namespace
}  // namespace Lucernova

namespace Lucernova {
namespace {

TEST_F(PrismoraPreviewImplTest, ADefaultConfigurationOfTheWrongKindThrowsAndLeavesTheScope) {
  const std::string resources = m_strRoot + "res/";
  std::filesystem::copy(kResources, resources, std::filesystem::copy_options::recursive);
  WriteFile("res/lucernova_param.json", R"({"PreviewDefaultEffectPath": "bad.json"})");
  // "Type" is a number here, where the other packets have a string.
  WriteFile("res/bad.json", R"({"Type": 3, "Lucernova": []})");
  PrismoraPreviewImpl& impl = Make();
  impl.SetResourcesPath(resources.c_str());
  impl.SetUseInnerEGLEnv(true);
  {
    lvtest::ScopedNoCurrentContext none;
    // The exception passes out of Initialize, so the context has to be released during unwinding;
    // the depth and the current context below show that it was.
    EXPECT_THROW(impl.Initialize(), std::exception);
    EXPECT_EQ(impl.m_nMakeCurrentDepth, 0);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_FALSE(impl.m_bIsInit);
    m_pImpl.reset();
  }
}

}  // namespace
}  // namespace Lucernova
