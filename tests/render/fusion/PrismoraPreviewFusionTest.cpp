// The exported preview fusion renderer: the renderer chosen at Initialize by the configured
// strategy, settings that wait for Initialize, the two debug switches on every method, and
// the missing-renderer results. The tracker is faked through its seam.

#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/PrismoraPreviewFusion.h"
#include "config/DebugConfig.h"
#include "core/HardwareBufferUtils.h"
#include "lv_platform/EGLTest.h"
#include "face/impl/FaceTrackerImpl.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

const std::string kResources = LV_RESOURCES_DIR;

LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// Counts entries, not occurrences: an entry that holds the fragment twice still adds one.
int CountText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries())
    count += e.text.find(fragment) != std::string::npos;
  return count;
}

// Sets every byte of the rows to one value, alpha and row padding included, because the size is
// stride times height. Tests can then check a single byte to tell whether an image was
// overwritten.
Image Filled(int w, int h, unsigned char value) {
  Image image(w, h, Image::kImageFormat_RGBA, 1);
  std::memset(image.plane0, value, static_cast<size_t>(image.stride0) * h);
  return image;
}

class PrismoraPreviewFusionTest : public lvtest::GLTest {
 protected:
  // The debug switches live in a singleton and outlast a test, so they are reset both here and in
  // TearDown.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_fusion_facade_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable string and the
    // final path is read from the same variable afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    // The fake overrides just initialize() and reports success, so a renderer can be set up
    // without a real tracker starting.
    SetFaceTrackerFactory([] {
      struct Tracker : FaceTrackerImpl {
        bool initialize() override { return true; }
      };
      return std::make_unique<Tracker>();
    });
  }
  void TearDown() override {
    SetFaceTrackerFactory(nullptr);
    lv_platform::ResetEGLSeams();
    Debug().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // Writes a category file that names fusion.json by relative path, and returns the path of the
  // category file. The strategy is pasted in unescaped, so it must not contain quotes or
  // backslashes. Each stream is a temporary that closes at the end of its statement, so both files
  // are complete on return, and a second call overwrites them.
  std::string WriteConfig(const std::string& strategy) {
    std::ofstream(m_strRoot + "fusion.json")
        << R"({"Type": "Config", "Lucernova": [{"Mode": "Preview", "UseFor": "Initialize", )"
        << R"("Face": {}, "Prismora": {"Strategy": ")" << strategy << R"("}}]})";
    std::ofstream(m_strRoot + "category.json")
        << R"({"Type": "ConfigCategory", "Lucernova": [{"FusionConfigurePath": "fusion.json", )"
        << R"("EffectConfigurePath": ""}]})";
    return m_strRoot + "category.json";
  }

  std::string m_strRoot;
};

TEST_F(PrismoraPreviewFusionTest, BeforeInitializeTheRendererIsMissing) {
  PrismoraPreviewFusion fusion;
  EXPECT_EQ(fusion.LoadEffectConfig(static_cast<EffectIndex>(1), "x.json"), -2000);
  EXPECT_EQ(fusion.SetEffectParamsValue(static_cast<ParameterFlag>(1), 0.5f), -2000);
  // Input and output get different values, 10 and 99, so a copy would show in the first byte.
  Image in = Filled(8, 8, 10);
  Image out = Filled(8, 8, 99);
  FaceFeatures faces;
  EXPECT_EQ(fusion.DrawTexture(&in, &out, &faces), -2000);
  EXPECT_EQ(out.plane0[0], 99) << "no copy without a renderer";
  // With one switch on, the call that gave -2000 above gives 0 although there is still no
  // renderer. The reset at the top of each pass keeps the two switches from being on together.
  for (bool allReturn : {true, false}) {
    Debug().ResetForTesting();
    (allReturn ? Debug().EnableAllReturn : Debug().EnableBypass) = true;
    EXPECT_EQ(fusion.LoadEffectConfig(static_cast<EffectIndex>(1), "x.json"), 0);
  }
}

TEST_F(PrismoraPreviewFusionTest, TheStrategyChoosesTheRenderer) {
  struct Case {
    std::string strategy;  // empty: no readable file
    bool lite;
  };
  const std::vector<Case> cases = {
      {"Lite", true}, {"Std_Sequential", false}, {"Std", false}, {"Other", false}, {"", false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    const std::string config =
        c.strategy.empty() ? m_strRoot + "missing.json" : WriteConfig(c.strategy);
    // Declared outside the inner block so that it also sees what the facade logs while it is
    // destroyed.
    lvtest::LogCapture log;
    {
      PrismoraPreviewFusion fusion;
      fusion.SetResourcesPath(kResources.c_str()).SetConfigFile(config.c_str());
      (void)fusion.Initialize();
    }
    // The fragment begins at the bracket, so a destructor line, which has "[~", is not counted.
    // What remains is one line for the renderer that was created and none for the other kind.
    EXPECT_EQ(CountText(log, "[PrismoraPreviewFusionLite]["), c.lite ? 1 : 0);
    EXPECT_EQ(CountText(log, "[PrismoraPreviewFusionStd]["), c.lite ? 0 : 1);
  }
}

TEST_F(PrismoraPreviewFusionTest, SettingsWaitForInitializeWhichReplacesTheRenderer) {
  lvtest::LogCapture log;
  PrismoraPreviewFusion fusion;
  fusion.SetResourcesPath(kResources.c_str()).SetConfigFile(WriteConfig("Std").c_str());
  ASSERT_EQ(fusion.Initialize(), 0);
  fusion.SetResourcesPath((m_strRoot + "elsewhere").c_str());
  // The setter alone must not reach the live renderer; the path shows up in the log after the
  // second Initialize.
  EXPECT_EQ(CountText(log, "elsewhere"), 0) << "the renderer did not receive the new path";
  // The result itself does not matter here: anything but -2000 shows that a renderer still
  // answers.
  EXPECT_EQ(fusion.LoadEffectConfig(static_cast<EffectIndex>(1), nullptr) != -2000, true);
  (void)fusion.Initialize();
  // Exactly one teardown line is expected, because the second renderer is still alive while fusion
  // is in scope.
  EXPECT_EQ(CountText(log, "[~PrismoraPreviewFusionStd]["), 1) << "the first renderer is gone";
  EXPECT_GE(CountText(log, "elsewhere"), 1) << "the second renderer has the new path";
}

TEST_F(PrismoraPreviewFusionTest, AllReturnAndBypassDraws) {
  Debug().EnableAllReturn = true;
  PrismoraPreviewFusion all;
  Image in = Filled(8, 8, 10);
  Image out = Filled(8, 8, 99);
  FaceFeatures faces;
  EXPECT_EQ(all.Initialize(), 0);
  EXPECT_EQ(all.DrawTexture(&in, &out, &faces), 0);
  // The texture names 1 and 2 are plain numbers that this test never created, so the call has to
  // return before using them.
  EXPECT_EQ(all.DrawTexture(1, kTextureType_RGBA, 2, kTextureType_RGBA, 8, 8, 1, &faces, nullptr),
            0);
  EXPECT_EQ(out.plane0[0], 99);

  Debug().ResetForTesting();
  Debug().EnableBypass = true;
  PrismoraPreviewFusion bypass;
  // Bypass without a renderer copies the input image over the output, which turns 99 into 10.
  EXPECT_EQ(bypass.DrawTexture(&in, &out, &faces), 0);
  EXPECT_EQ(out.plane0[0], 10);
  // The texture overloads have no such copy here: they give -1 under bypass, where EnableAllReturn
  // gave 0.
  EXPECT_EQ(
      bypass.DrawTexture(1, kTextureType_RGBA, 2, kTextureType_RGBA, 8, 8, 1, &faces, nullptr), -1);
  EXPECT_EQ(bypass.DrawTexture(1, kTextureType_RGBA, 0, 2, kTextureType_RGBA, 0, 8, 8, 1, &faces,
                               nullptr),
            -1);
  LVCore::HardwareBufferInfo a = LVCore::createAHardwareBuffer(0, 8, 8);
  LVCore::HardwareBufferInfo b = LVCore::createAHardwareBuffer(0, 8, 8);
  ASSERT_NE(a.buffer, nullptr);
  ASSERT_NE(b.buffer, nullptr);
  {
    Image view = LVCore::adaptAHardwareBuffer(a.buffer, 0, 1, false);
    ASSERT_FALSE(view.empty());
    // One marked byte in the source is enough: the test never writes to the second buffer, so 77
    // can get there through the bypass copy alone. The block ends the view before the buffer is
    // passed to DrawTexture.
    view.plane0[0] = 77;
  }
  EXPECT_EQ(bypass.DrawTexture(a.buffer, a.desc, kTextureType_RGBA, b.buffer, b.desc,
                               kTextureType_RGBA, 1, &faces, nullptr),
            0);
  {
    Image copied = LVCore::adaptAHardwareBuffer(b.buffer, 0, 1, true);
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.plane0[0], 77);
  }
  AHardwareBuffer_release(a.buffer);
  AHardwareBuffer_release(b.buffer);
}

TEST_F(PrismoraPreviewFusionTest, LifecycleLinesOnlyForAMissingRendererAndTheirSignatures) {
  Debug().EnableLifeCycleLog = true;
  PrismoraPreviewFusion fusion;
  // Starts after the facade is constructed, so constructor lines stay out of the counts.
  lvtest::LogCapture log;
  fusion.SaveBinary(IString((m_strRoot + "bin/").c_str()));
  fusion.SetThreadPriority(3);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  // Without this check the loop below would pass on an empty log.
  ASSERT_FALSE(entries.empty());
  for (const lvtest::LogEntry& e : entries) {
    EXPECT_NE(e.text.find("LifeCycleAutoPrint"), std::string::npos) << e.text;
  }
  // Each call logs its signature twice. The text is compared literally, so a changed parameter
  // type, const or namespace changes the count.
  EXPECT_EQ(CountText(log, "void Lucernova::PrismoraPreviewFusion::SetThreadPriority(const int)"),
            2);
  EXPECT_EQ(
      CountText(log,
                "void Lucernova::PrismoraPreviewFusion::SaveBinary(const Lucernova::IString &)"),
      2);
}

// Switched on after Initialize, either switch still leaves the renderer to the destructor:
// nothing else could free it.
TEST_F(PrismoraPreviewFusionTest, TheDestructorTearsTheRendererDownUnderEitherSwitch) {
  for (bool allReturn : {true, false}) {
    SCOPED_TRACE(allReturn ? "EnableAllReturn" : "EnableBypass");
    // Needed before each Initialize: the switch set in the first pass would otherwise still be on
    // when the second pass creates its renderer.
    Debug().ResetForTesting();
    lvtest::LogCapture log;
    {
      PrismoraPreviewFusion fusion;
      fusion.SetResourcesPath(kResources.c_str()).SetConfigFile(WriteConfig("Std").c_str());
      ASSERT_EQ(fusion.Initialize(), 0);
      (allReturn ? Debug().EnableAllReturn : Debug().EnableBypass) = true;
    }
    // The facade died at the end of the inner block while the switch was still on, and the capture
    // outlives that block.
    EXPECT_EQ(CountText(log, "[~PrismoraPreviewFusionStd]["), 1);
  }
  Debug().ResetForTesting();
}

}  // namespace
}  // namespace Lucernova
