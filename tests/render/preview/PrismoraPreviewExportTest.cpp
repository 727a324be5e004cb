// The preview renderer's AI effect packet (the switch of the effect packets to the proposed
// mode, over mode files of the test's own) and its program-binary export, on the surfaceless
// context; then the two exported rows.

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/IString.h"
#include "Lucernova/PrismoraPreview.h"
#include "config/DebugConfig.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/EngineInterface.h"
#include "effect/filters/EffectDrawAlphabetCell.h"
#include "render/gl/GLTextureDesc.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "service/core/ServiceEngineInterface.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// SetUp copies this tree into each test's temporary directory, so the mode files can be written
// beside the real resources without changing them.
const std::string kResources = LV_RESOURCES_DIR;
// These names serve three ways: as files written by SetUp, as the proposed mode, and as the text
// that GetAIEffectPacket hands out and m_strEffectMode keeps.
constexpr char kNative[] = "effect_mode_native.json";
constexpr char kYouth[] = "effect_mode_youth.json";

// The configuration is one instance for the whole process, so a flag set in one test would reach
// the next; SetUp and TearDown both reset it.
LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// Counts log entries, not occurrences: an entry that holds the fragment twice adds one.
int CountText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// One face, male (0.8 / 0.2) and 25 years old: the youth mode.
FaceFeatures YoungMaleFace() {
  FaceFeatures faces;
  faces.setFaceCount(1);
  faces.setFaceID(0, 3);
  faces.setFaceConfidence(0, 1.0f);
  Rect_<float> box(2.0f, 2.0f, 8.0f, 8.0f);
  faces.setFaceBox(0, box);
  faces.setGender(0, 0.8f, 0.2f);
  faces.setAge(0, 25.0f);
  return faces;
}

// Gives each test its own resource tree with small mode and packet files, but no renderer: a test
// calls Make for that, or builds an exported PrismoraPreview itself. The helpers read and set the
// renderer's members directly, so a mode can be proposed without drawing a face.
class PreviewExportTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    std::string pattern = (fs::temp_directory_path() / "lv_pexport_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
    // string; afterwards it holds the path of the new directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    m_strResources = m_strRoot + "res/";
    // The copy has to come before the mode files: it creates the directories they go into, which
    // ofstream would not do, and without an overwrite option it fails on a file that already
    // exists.
    fs::copy(kResources, m_strResources, fs::copy_options::recursive);
    m_strModes = m_strResources + "render/Effect/";
    // Native: slots 1 and 2; youth: slots 1, 2 and 3 (3 unknown to native).
    WriteMode(kNative, {{1, "nat1.json"}, {2, "nat2.json"}});
    WriteMode(kYouth, {{1, "youth1.json"}, {2, "youth2.json"}, {3, "youth3.json"}});
    // other.json is listed by neither mode, so a slot holding it counts as one the caller has
    // filled.
    for (const char* name :
         {"nat1.json", "nat2.json", "youth1.json", "youth2.json", "youth3.json", "other.json"}) {
      WritePacket(name);
    }
  }
  void TearDown() override {
    // The renderer is destroyed on this thread and GL calls act on the current context, so the
    // fixture's context is made current first. Tests that never called Make have a null m_pImpl,
    // for which the reset does nothing.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    m_pImpl.reset();
    Debug().ResetForTesting();
    fs::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // Writes the slots in ascending index order, as the map iterates. Slots 1 and 2 of native become
  // two items, Index 1 with nat1.json and Index 2 with nat2.json. Names go in unescaped, so they
  // must hold no quotes or backslashes.
  void WriteMode(const std::string& name, const std::map<int, std::string>& slots) {
    std::string items;
    for (const auto& [index, packet] : slots) {
      if (!items.empty()) items += ", ";
      items +=
          R"({"Index": )" + std::to_string(index) + R"(, "ConfigurePath": ")" + packet + R"("})";
    }
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a renderer reads it.
    std::ofstream(m_strModes + name)
        << R"({"Type": "EffectCategory", "Lucernova": [)" + items + "]}";
  }
  // A packet of one NONE cell.
  void WritePacket(const std::string& name) {
    // The packet refers to its cell file by bare name: nat1.json points to nat1.json.cells in the
    // same directory.
    std::ofstream(m_strModes + name + ".cells")
        << R"({"Effects": [{"EffectName": "NONE", "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
    std::ofstream(m_strModes + name) << R"({"Type": "Effect", "Lucernova": [{"Index": 1,
        "ConfigurePath": ")" + name + R"(.cells"}]})";
  }

  // Replaces any earlier renderer; the new one is constructed before the old one is destroyed. A
  // failed Initialize is reported with EXPECT because ASSERT can't be used in a function that
  // returns a value.
  PrismoraPreviewImpl& Make(bool inner = false) {
    m_pImpl = std::make_unique<PrismoraPreviewImpl>();
    m_pImpl->SetResourcesPath(m_strResources.c_str());
    m_pImpl->SetEnableStandaloneThread(false);
    m_pImpl->SetUseInnerEGLEnv(inner);
    EXPECT_EQ(m_pImpl->Initialize(), 0);
    // Whatever Initialize left current, the test's own GL calls and the draws that follow start
    // from the fixture's context.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    return *m_pImpl;
  }

  std::string Slot(int index) {
    // Uses find because operator[] would add an empty slot to the map under test. A slot that is
    // absent and one with an empty path both read as an empty string.
    const auto found = m_pImpl->m_mapEffectConfig.find(index);
    return found == m_pImpl->m_mapEffectConfig.end() ? "" : found->second.strPath;
  }
  // Sets what a drawn frame would otherwise leave behind. With a face id of -1 the mode is still
  // switched in, but the packet comes back empty.
  void Propose(const char* mode, int faceId = 7) {
    m_pImpl->m_strProposedMode = mode;
    m_pImpl->m_nModeFaceId = faceId;
  }
  std::string Packet(int expectedResult = 0) {
    IString packet;
    EXPECT_EQ(m_pImpl->GetAIEffectPacket(packet), expectedResult);
    // A std::string can't be built from a null pointer, so a null packet is turned into an empty
    // one; tests that need to tell the two apart must call GetAIEffectPacket themselves.
    return packet.c_str() != nullptr ? packet.c_str() : "";
  }
  // Native in force: its packets in slots 1 and 2.
  void NativeInForce() {
    ASSERT_EQ(m_pImpl->LoadEffectConfig(1, (m_strModes + kNative).c_str()), 0);
    m_pImpl->RefreshEffectConfig();
    // Going through a proposal fills m_strEffectMode, so the tests that follow start from a known
    // mode and not from the empty initial one.
    Propose(kNative);
    ASSERT_EQ(Packet(), kNative);
    ASSERT_EQ(std::string(m_pImpl->m_strEffectMode.c_str()), kNative);
  }

  std::string m_strRoot;
  std::string m_strResources;
  std::string m_strModes;
  std::unique_ptr<PrismoraPreviewImpl> m_pImpl;
};

TEST_F(PreviewExportTest, BeforeAnyProposalThePacketIsEmptyAndNothingLoads) {
  Make();
  lvtest::LogCapture log;
  EXPECT_EQ(Packet(), "");
  // A switch logs one line for the mode file and one for each slot it loads; neither may appear
  // here.
  EXPECT_FALSE(log.Contains("LoadEffectConfig"));
  EXPECT_FALSE(log.Contains("Load effectPart"));
  EXPECT_TRUE(m_pImpl->m_strEffectMode.empty());
}

TEST_F(PreviewExportTest, AYoungMaleFaceProposesTheYouthModeWhichIsSwitchedIn) {
  Make();
  // The switch parameter must be on before the draw, since it is the draw that proposes a mode
  // from the face's gender and age.
  m_pImpl->UpdateEffectParamsValue(kParameterFlag_EffectModeSwitch, 1.0f);
  std::vector<uint8_t> pixels(16 * 16 * 4, 128);
  TextureHandle in = GLTextureDesc::Create(GL_RGBA, 16, 16, pixels.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGBA, 16, 16, nullptr);
  FaceFeatures faces = YoungMaleFace();
  ASSERT_EQ(m_pImpl->DrawTextureImpl(static_cast<int>(in->texture), kTextureType_RGBA, 0,
                                     static_cast<int>(out->texture), kTextureType_RGBA, 0, 16, 16,
                                     16, 16, 1, &faces, nullptr),
            0);
  // Capturing starts after the draw, so only the lines of the packet call are counted.
  lvtest::LogCapture log;
  EXPECT_EQ(Packet(), kYouth);
  ASSERT_EQ(CountText(log, "], LoadEffectConfig effect_mode_youth.json"), 1);
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("LoadEffectConfig effect_mode") == std::string::npos) continue;
    EXPECT_EQ(e.priority, ANDROID_LOG_INFO);
    // rfind with position 0 can only match at the start, so this checks the prefix of the line.
    EXPECT_EQ(e.text.rfind("[GetAIEffectPacket][", 0), 0u) << e.text;
  }
  // No mode was in force, so native counts as current: slots 1 and 2 do not hold its
  // packets and are left alone; slot 3, which native does not list, takes youth's.
  EXPECT_EQ(Slot(1), "");
  EXPECT_EQ(Slot(2), "");
  EXPECT_EQ(Slot(3), m_strModes + "youth3.json");
  EXPECT_EQ(CountText(log, "], Load effectPart["), 1);
  EXPECT_TRUE(log.Contains("], Load effectPart[3," + m_strModes + "youth3.json]"));
  // The packet loads reset the parameters; the mode switch is put back.
  EXPECT_EQ(m_pImpl->GetEffectParamsValue(kParameterFlag_EffectModeSwitch, false), 1.0f);
  EXPECT_EQ(std::string(m_pImpl->m_strEffectMode.c_str()), kYouth);
}

TEST_F(PreviewExportTest, FirstNativeProposalReloadsOnlySlotsHoldingNativePackets) {
  Make();
  ASSERT_EQ(m_pImpl->LoadEffectConfig(1, (m_strModes + "nat1.json").c_str()), 0);
  ASSERT_EQ(m_pImpl->LoadEffectConfig(2, (m_strModes + "other.json").c_str()), 0);
  m_pImpl->RefreshEffectConfig();
  // Slot 1 holds nat1.json, native's own packet, and is loaded again; slot 2 holds other.json and
  // is kept. That makes one load.
  Propose(kNative);
  lvtest::LogCapture log;
  EXPECT_EQ(Packet(), kNative);
  EXPECT_EQ(CountText(log, "], Load effectPart["), 1);
  EXPECT_TRUE(log.Contains("], Load effectPart[1," + m_strModes + "nat1.json]"));
  EXPECT_EQ(Slot(1), m_strModes + "nat1.json");
  EXPECT_EQ(Slot(2), m_strModes + "other.json");
  EXPECT_EQ(std::string(m_pImpl->m_strEffectMode.c_str()), kNative);

  // The same proposal again: nothing to switch.
  lvtest::LogCapture again;
  EXPECT_EQ(Packet(), kNative);
  EXPECT_FALSE(again.Contains("LoadEffectConfig"));
  EXPECT_FALSE(again.Contains("Load effectPart"));
}

TEST_F(PreviewExportTest, SwitchKeepsTheCallersSlotsAndFillsTheOthers) {
  Make();
  NativeInForce();
  ASSERT_EQ(m_pImpl->LoadEffectConfig(2, (m_strModes + "other.json").c_str()), 0);
  m_pImpl->RefreshEffectConfig();
  // Set after the refresh, since loading packets resets the parameters and the value would be lost
  // before the switch under test.
  m_pImpl->UpdateEffectParamsValue(kParameterFlag_EffectModeSwitch, 1.0f);
  Propose(kYouth);
  lvtest::LogCapture log;
  EXPECT_EQ(Packet(), kYouth);
  EXPECT_EQ(Slot(1), m_strModes + "youth1.json");
  EXPECT_EQ(Slot(2), m_strModes + "other.json");
  EXPECT_EQ(Slot(3), m_strModes + "youth3.json");
  // Slot 1 still held nat1.json and takes youth1.json, slot 2 held the caller's other.json and is
  // kept, and slot 3 is not in native and takes youth3.json: two loads.
  EXPECT_EQ(CountText(log, "], Load effectPart["), 2);
  // The packet call applies its own loads; no refresh is left for the caller, unlike after
  // LoadEffectConfig.
  EXPECT_FALSE(m_pImpl->m_bRefreshEffectConfig);
  EXPECT_EQ(m_pImpl->GetEffectParamsValue(kParameterFlag_EffectModeSwitch, false), 1.0f);
}

TEST_F(PreviewExportTest, AProposalWithoutAFaceStillSwitchesButHandsOutNothing) {
  Make();
  NativeInForce();
  Debug().EnableTimeProfile = true;
  Propose(kYouth, -1);
  lvtest::LogCapture log;
  EXPECT_EQ(Packet(), "");
  EXPECT_EQ(std::string(m_pImpl->m_strEffectMode.c_str()), kYouth);
  EXPECT_EQ(Slot(3), m_strModes + "youth3.json");
  EXPECT_TRUE(log.Contains("GetAIEffectPacketTimeProfile: "));
  // A proposed mode without a file loads nothing and still comes into force.
  Propose("effect_mode_protogenic.json");
  lvtest::LogCapture missing;
  EXPECT_EQ(Packet(), "effect_mode_protogenic.json");
  EXPECT_FALSE(missing.Contains("Load effectPart"));
  EXPECT_EQ(std::string(m_pImpl->m_strEffectMode.c_str()), "effect_mode_protogenic.json");
}

TEST_F(PreviewExportTest, AModeFileOfTheWrongKindThrows) {
  Make();
  // Truncates the youth file from SetUp. It is still valid JSON, but its Type is a number where
  // the other files have a string.
  std::ofstream(m_strModes + kYouth) << R"({"Type": 3, "Lucernova": []})";
  Propose(kYouth);
  IString packet;
  // The implementation lets the exception through; the exported PrismoraPreview call turns it into
  // -1, as the last test shows.
  EXPECT_THROW(m_pImpl->GetAIEffectPacket(packet), std::exception);
}

// The directories below `base` (full paths with a trailing "/").
std::vector<std::string> DirectoriesUnder(const std::string& base) {
  // Collects bare names one level deep and skips plain files. They are sorted because
  // directory_iterator promises no order, and the tests compare whole lists.
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.is_directory()) found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(PreviewExportTest, SaveBinaryBeforeInitializeAndAfterReleaseDoesNothing) {
  // Built without Make, so Initialize has not run.
  m_pImpl = std::make_unique<PrismoraPreviewImpl>();
  const std::string out = m_strRoot + "out/";
  fs::create_directory(out);
  EXPECT_EQ(m_pImpl->SaveBinary(out), 0);
  EXPECT_TRUE(DirectoriesUnder(out).empty());
  Make();
  m_pImpl->Release();
  EXPECT_EQ(m_pImpl->SaveBinary(out), 0);
  EXPECT_TRUE(DirectoriesUnder(out).empty());
}

TEST_F(PreviewExportTest, SaveBinaryWritesBinariesAndSourcesWithoutAKernelDirectory) {
  Make();
  const std::string out = m_strRoot + "out/";
  fs::create_directory(out);
  lvtest::LogCapture log;
  ASSERT_EQ(m_pImpl->SaveBinary(out), 0);
  EXPECT_EQ(DirectoriesUnder(out), (std::vector<std::string>{"binShader", "resourceSource"}));
  EXPECT_TRUE(fs::is_directory(out + "binShader/binShaders64"));
  EXPECT_TRUE(fs::is_directory(out + "resourceSource/OGL"));
  EXPECT_FALSE(log.Contains("[err]["));
  // The converter's programs and the registry's, all as cache files.
  size_t binaries = 0;
  for (const auto& entry : fs::directory_iterator(out + "binShader/binShaders64")) {
    if (entry.path().extension() == ".bin") ++binaries;
  }
  // A lower bound, so programs added later don't break the test.
  EXPECT_GE(binaries, 13u);
  // The text overlay is on, with one empty line.
  const auto& overlay = m_pImpl->m_pPreviewObj->GetEngine()->GetDrawAlphabetCell();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->m_vecTexts, std::vector<std::string>{""});
}

TEST_F(PreviewExportTest, ADirectoryWithoutItsSlashGivesSiblingNames) {
  Make();
  const std::string out = m_strRoot + "named";
  // The names are appended to the path as it stands, giving namedbinShader and
  // namedresourceSource. Both still lie inside the test's root, so TearDown removes them.
  ASSERT_EQ(m_pImpl->SaveBinary(out), 0);
  EXPECT_TRUE(fs::is_directory(out + "binShader/binShaders64"));
  EXPECT_TRUE(fs::is_directory(out + "resourceSource"));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out + "binKernel"));
}

TEST_F(PreviewExportTest, APendingGLErrorIsLoggedOnceAndTheExportSucceeds) {
  // The export switches the text overlay on, which uploads its glyph strip and builds its
  // programs when it is made: made beforehand, or by the export with the error pending.
  const bool overlayFirst[] = {true, false};
  for (const bool first : overlayFirst) {
    SCOPED_TRACE(first ? "overlay made beforehand" : "overlay made by the export");
    // The second pass needs a fresh renderer, as the first one already has its overlay.
    Make();
    const std::string out = m_strRoot + (first ? "first/" : "made/");
    fs::create_directory(out);
    if (first) m_pImpl->m_pPreviewObj->GetEngine()->SetEnableDrawAlphabet(true);
    // GL keeps an error flag until glGetError reads it. It is raised last, after the renderer and
    // the optional overlay are made, so the export is what meets it.
    glEnable(0xFFFF);  // GL_INVALID_ENUM
    lvtest::LogCapture log;
    ASSERT_EQ(m_pImpl->SaveBinary(out), 0);
    // Exactly one error line in total, and the next check shows it is the service engine's; 1280
    // is 0x0500, GL_INVALID_ENUM.
    EXPECT_EQ(CountText(log, "[err]["), 1);
    EXPECT_EQ(
        CountText(log, "], ServiceEngine SaveBinaryData failed : err = 1280(GL_INVALID_ENUM)"), 1);
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find("[err][") == std::string::npos) continue;
      EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
      EXPECT_EQ(e.tag, "LucernovaSDK");
    }
    // The caller's error is not taken for the overlay's own: its glyph strip is there.
    const auto& overlay = m_pImpl->m_pPreviewObj->GetEngine()->GetDrawAlphabetCell();
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(overlay->m_pGlyphTexture, nullptr);
    EXPECT_TRUE(overlay->m_pGlyphTexture->m_bIsValid);
    // The export has read the pending error, so the caller doesn't find it again afterwards.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(PreviewExportTest, ARefusedExportLeavesTheInnerContextForTheNextFrame) {
  Make(true);
  // Make ends by making the fixture's context current, so this is the caller's context and not the
  // renderer's inner one.
  const EGLContext caller = eglGetCurrentContext();
  ASSERT_NE(caller, EGL_NO_CONTEXT);
  // A service engine that was never initialised refuses to save. The engine's cells keep
  // the renderer's own, which is put back for the teardown.
  std::shared_ptr<ServiceEngine::ServiceEngineInterface> own = m_pImpl->m_pServiceEngine;
  m_pImpl->m_pServiceEngine = std::make_shared<ServiceEngine::ServiceEngineInterface>();
  const std::string out = m_strRoot + "out/";
  fs::create_directory(out);
  lvtest::LogCapture log;
  EXPECT_EQ(m_pImpl->SaveBinary(out), -1);
  // Put back before the next ASSERT, which would leave the test on failure and let the teardown
  // run with the wrong engine.
  m_pImpl->m_pServiceEngine = own;
  ASSERT_EQ(CountText(log, "] ServiceEngine save binary data failed!"), 1);
  // The count of 1 asserted above guarantees that there is a last entry.
  EXPECT_EQ(log.Entries().back().text.rfind("[SaveBinary][", 0), 0u);
  EXPECT_EQ(log.Entries().back().tag, "LucernovaSDK");
  EXPECT_FALSE(log.Contains("[err]["));
  // directory_iterator throws on a missing path, so this also shows that resourceSource was
  // created before the refusal, with no directory inside it.
  EXPECT_TRUE(DirectoriesUnder(out + "resourceSource").empty());
  // The scope was left: the caller's context is current again, as at the end of every call.
  EXPECT_EQ(m_pImpl->m_nMakeCurrentDepth, 0);
  EXPECT_EQ(eglGetCurrentContext(), caller);

  // The next frame enters and leaves the inner context as usual.
  std::vector<uint8_t> pixels(16 * 8 * 4, 90);
  Image frameIn = Image::create_rgba(16, 8, pixels.data());
  Image frameOut;
  FaceFeatures faces;
  ASSERT_EQ(m_pImpl->DrawTexture(&frameIn, &frameOut, &faces), 0);
  ASSERT_EQ(frameOut.format, Image::kImageFormat_RGBA);
  // Every input byte is 90 and no face is set, so the frame should pass through nearly unchanged;
  // 2 levels are allowed for rounding.
  EXPECT_NEAR(frameOut.plane0[0], 90, 2);
  EXPECT_EQ(m_pImpl->m_nMakeCurrentDepth, 0);
  EXPECT_EQ(eglGetCurrentContext(), caller);
  EGLContext during = EGL_NO_CONTEXT;
  // Reads the context from inside the scope. Being neither none nor the caller's, it shows that
  // the inner context is still entered after the refusal.
  m_pImpl->RunInContext([&] { during = eglGetCurrentContext(); });
  EXPECT_NE(during, EGL_NO_CONTEXT);
  EXPECT_NE(during, caller);
  EXPECT_EQ(m_pImpl->m_nMakeCurrentDepth, 0);
  EXPECT_EQ(eglGetCurrentContext(), caller);
}

TEST_F(PreviewExportTest, ExportedRowsWithoutARendererAnswerMinusOne) {
  // Each flag is on before its renderer is constructed. The first is cleared before the second is
  // set, so the second pair of answers comes from EnableBypass alone.
  Debug().EnableAllReturn = true;
  PrismoraPreview preview;
  IString packet;
  EXPECT_EQ(preview.GetAIEffectPacket(packet), -1);
  EXPECT_EQ(preview.SaveBinary(m_strRoot), -1);
  Debug().EnableAllReturn = false;
  Debug().EnableBypass = true;
  PrismoraPreview bypassed;
  EXPECT_EQ(bypassed.GetAIEffectPacket(packet), -1);
  EXPECT_EQ(bypassed.SaveBinary(m_strRoot), -1);
}

TEST_F(PreviewExportTest, ExportedRowsReachTheRenderer) {
  PrismoraPreview preview;
  preview.SetResourcesPath(m_strResources.c_str()).SetEnableStandaloneThread(false);
  // The old text shows that the call empties the packet and doesn't merely leave it alone.
  IString packet = "stale";
  EXPECT_EQ(preview.GetAIEffectPacket(packet), 0);
  EXPECT_TRUE(packet.empty());
  const std::string out = m_strRoot + "out/";
  fs::create_directory(out);
  // Before Initialize the export answers 0 and writes nothing; the same call after it fills the
  // directory.
  EXPECT_EQ(preview.SaveBinary(out), 0);
  EXPECT_TRUE(DirectoriesUnder(out).empty());
  ASSERT_EQ(preview.Initialize(), 0);
  lvtest::GLTestEnvironment::Get().MakeCurrent();
  EXPECT_EQ(preview.SaveBinary(out), 0);
  EXPECT_EQ(DirectoriesUnder(out), (std::vector<std::string>{"binShader", "resourceSource"}));
  preview.Release();
}

TEST_F(PreviewExportTest, AnExceptionOfTheSwitchGivesMinusOneWithTheExceptionLine) {
  std::ofstream(m_strModes + kYouth) << R"({"Type": 3, "Lucernova": []})";
  PrismoraPreview preview;
  preview.SetResourcesPath(m_strResources.c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  lvtest::GLTestEnvironment::Get().MakeCurrent();
  ASSERT_EQ(preview.SetEffectParamsValue(kParameterFlag_EffectModeSwitch, 1.0f), 0);
  std::vector<uint8_t> pixels(16 * 16 * 4, 128);
  TextureHandle in = GLTextureDesc::Create(GL_RGBA, 16, 16, pixels.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGBA, 16, 16, nullptr);
  FaceFeatures faces = YoungMaleFace();
  // The mode is proposed through a real frame here, because this test uses only the exported class
  // and can't set the proposal directly.
  ASSERT_EQ(preview.DrawTexture(static_cast<int>(in->texture), kTextureType_RGBA,
                                static_cast<int>(out->texture), kTextureType_RGBA, 16, 16, 1,
                                &faces, nullptr),
            0);
  IString packet;
  lvtest::LogCapture log;
  EXPECT_EQ(preview.GetAIEffectPacket(packet), -1);
  // The logged line begins with the full function signature as the compiler spells it, so changing
  // the signature changes the expected text.
  EXPECT_TRUE(
      log.Contains("int Lucernova::PrismoraPreview::GetAIEffectPacket(Lucernova::IString "
                   "&) failed with exceptions "));
  preview.Release();
}

}  // namespace
}  // namespace Lucernova
