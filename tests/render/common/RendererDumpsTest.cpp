#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/DebugConfig.h"
#include "config/EffectNames.h"
#include "config/FramesUtils.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "lv_platform/HardwareBufferTest.h"
#include "render/common/RendererDumps.h"
#include "render/gl/EGLImage.h"
#include "render/gl/FormatConverter.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/render/gl/ConversionTestSupport.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// Files below `root` whose name ends in `suffix`.
std::vector<fs::path> FilesEndingIn(const fs::path& root, const std::string& suffix) {
  std::vector<fs::path> found;
  if (!fs::exists(root)) return found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path());
    }
  }
  return found;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A dump directory of the test as the debug save path, and a frame dumper whose workers are
// joined by Finish before the files are read.
class RendererDumpsTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "lv_dumps_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    LVCore::DebugConfig::GetInstance().DebugSavePath = m_root.string();
    m_pDumper = std::make_unique<LVCore::PrismoraFramesUtils>();
    m_pDumper->PrepareFrame(4, 2, 16);
    m_source.pFramesUtils = m_pDumper.get();
  }
  void TearDown() override {
    m_pDumper.reset();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    lv_platform::ResetHardwareBufferTestState();
    fs::remove_all(m_root);
    lvtest::GLTest::TearDown();
  }
  // Waits for the image workers.
  void Finish() {
    m_pDumper.reset();
    m_source.pFramesUtils = nullptr;
  }
  fs::path Preview() const { return m_root / "preview"; }

  fs::path m_root;
  std::unique_ptr<LVCore::PrismoraFramesUtils> m_pDumper;
  RendererDumpSource m_source;
  lvtest::LogCapture m_log;
};

Image SmallRgba() {
  Image image(4, 2, Image::kImageFormat_RGBA, 1);
  for (int i = 0; i < 4 * 2 * 4; ++i) image.plane0[i] = static_cast<uint8_t>(i * 7);
  return image;
}

TEST_F(RendererDumpsTest, InputWithoutLinesWritesTheImageButNoInfoFile) {
  EXPECT_EQ(DumpInput(SmallRgba(), nullptr, m_source, {}), 0);
  Finish();
  EXPECT_EQ(FilesEndingIn(Preview(), ".in.png").size(), 1u);
  EXPECT_EQ(FilesEndingIn(Preview(), "_input.face").size(), 1u);
  EXPECT_TRUE(FilesEndingIn(m_root, ".input_info.txt").empty());
}

TEST_F(RendererDumpsTest, InputLinesGoToTheInfoFileOfTheFamilyDirectory) {
  m_source.family = RendererFamily::kCapture;
  EXPECT_EQ(DumpInput(SmallRgba(), nullptr, m_source, {"first", "second 2"}), 0);
  Finish();
  const std::vector<fs::path> info = FilesEndingIn(m_root / "capture", ".input_info.txt");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(ReadText(info[0]), " first\n second 2\n");
  EXPECT_FALSE(fs::exists(Preview()));
}

TEST_F(RendererDumpsTest, DirectoryThatCannotBeMadeIsLoggedAndTheDumpGoesOn) {
  const fs::path file = m_root / "plain_file";
  std::ofstream(file) << "x";
  LVCore::DebugConfig::GetInstance().DebugSavePath = file.string();
  EXPECT_EQ(DumpInput(SmallRgba(), nullptr, m_source, {"line"}), 0);
  bool found = false;
  for (const lvtest::LogEntry& entry : m_log.Entries()) {
    if (entry.text.rfind("DumpInput-", 0) == 0 &&
        entry.text.find(": mkdir_r err " + file.string() + "/preview/") != std::string::npos) {
      found = true;
      EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
    }
  }
  EXPECT_TRUE(found);
}

AHardwareBuffer* AllocateRgba(uint32_t width, uint32_t height) {
  AHardwareBuffer_Desc desc{};
  desc.width = width;
  desc.height = height;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  AHardwareBuffer* buffer = nullptr;
  EXPECT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
  return buffer;
}

TEST_F(RendererDumpsTest, HardwareBufferGivesItsTwentyOneLines) {
  // The width the line format is known by; two rows keep the image small.
  AHardwareBuffer* buffer = AllocateRgba(1920, 2);
  ASSERT_NE(buffer, nullptr);
  AHardwareBuffer_Desc actual{};
  AHardwareBuffer_describe(buffer, &actual);
  AHardwareBuffer_Desc given = actual;
  given.height = 7;  // the caller's description is printed as given
  given.rfu0 = 5;

  EXPECT_EQ(DumpHardwareBufferInput(buffer, given, 0, nullptr, m_source, 1), 0);
  const lv_platform::HardwareBufferLockCounts counts =
      lv_platform::GetHardwareBufferLockCounts(buffer);
  Finish();
  EXPECT_EQ(counts.locks, counts.unlocks);
  AHardwareBuffer_release(buffer);

  const std::vector<fs::path> info = FilesEndingIn(Preview(), ".input_info.txt");
  ASSERT_EQ(info.size(), 1u);
  const std::vector<std::string> lines = ReadLines(info[0]);
  const std::string stride = std::to_string(actual.stride);
  const std::string usage = std::to_string(actual.usage);
  const std::vector<std::string> expected = {
      " srcAHardwareBuffer_Desc.width 1920",
      " srcAHardwareBuffer_Desc.height 7",
      " srcAHardwareBuffer_Desc.stride " + stride,
      " srcAHardwareBuffer_Desc.format 1",
      " srcAHardwareBuffer_Desc.layers 1",
      " srcAHardwareBuffer_Desc.usage " + usage,
      " srcAHardwareBuffer_Desc.rfu0 5",
      " desc.width 1920",
      " desc.height 2",
      " desc.stride " + stride,
      " desc.format 1",
      " desc.layers 1",
      " desc.usage " + usage,
      " desc.rfu0 0",
      " AHardwareBuffer_Planes : planeCount , 1",
      " planes.planes[0].pixelStride , 4",
      " planes.planes[0].rowStride , " + std::to_string(4 * actual.stride),
      " planes.planes[1].pixelStride , 0",
      " planes.planes[1].rowStride , 0",
      " planes.planes[2].pixelStride , 0",
      " planes.planes[2].rowStride ,0",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(FilesEndingIn(Preview(), ".in.png").size(), 1u);
}

TEST_F(RendererDumpsTest, UnlockableBufferGivesMinusOneAndNoFile) {
  AHardwareBuffer* buffer = AllocateRgba(8, 2);
  ASSERT_NE(buffer, nullptr);
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  lv_platform::SetHardwareBufferLockResult(-22);
  EXPECT_EQ(DumpHardwareBufferInput(buffer, desc, 0, nullptr, m_source, 1), -1);
  lv_platform::SetHardwareBufferLockResult(0);
  EXPECT_EQ(DumpHardwareBufferInput(nullptr, desc, 0, nullptr, m_source, 1), -1);
  Finish();
  AHardwareBuffer_release(buffer);
  EXPECT_TRUE(fs::is_empty(m_root));
}

// ---- Parameter logs ----

std::shared_ptr<EffectEngine::EffectBaseCell> CellWith(
    const std::string& name, const std::vector<std::pair<int32_t, float>>& sliders) {
  auto cell = std::make_shared<EffectEngine::EffectBaseCell>();
  cell->SetEffectName(name);
  for (const auto& [flag, value] : sliders) {
    auto* slider = static_cast<EffectEngine::ParamSliderControl*>(
        cell->AddParamControl(std::make_unique<EffectEngine::ParamSliderControl>()));
    slider->SetParamFlag(flag);
    slider->SetValue(value);
  }
  return cell;
}

TEST(BuildSettingLinesTest, EachFamilyPrintsItsSettingsAroundTheCallersLines) {
  const std::map<int32_t, EffectSlot> slots = {{60, {"b/packet.json", {}}},
                                               {0, {"a/default.json", {}}}};
  RendererDumpSource preview;
  preview.strResourcesPath = "/res/";
  preview.bUseInnerEGLEnv = true;
  preview.bEnableStandaloneThread = false;
  preview.bUseInnerSkinDetect = true;  // not a preview setting
  preview.acneLight = {true, false, 0.5f, 1.25f, true};
  preview.pEffectSlots = &slots;
  const std::string slot0 = "[0]" + LVCore::GetEffectIndexName(0) + ":a/default.json";
  const std::string slot60 = "[60]" + LVCore::GetEffectIndexName(60) + ":b/packet.json";
  EXPECT_EQ(BuildSettingLines(preview, {"caller"}),
            (std::vector<std::string>{
                "SetResourcesPath: /res/", "SetUseInnerEGLEnv: 1", "SetEnableStandaloneThread: 0",
                "caller", "e2eInfo:", "AcneLight initEnable: 1", "AcneLight runEnable: 0",
                "AcneLight degree: 0.500000", "AcneLight maleFactor: 1.250000",
                "AcneLight limited: 1", "EffectPart:", slot0, slot60}));

  RendererDumpSource capture = preview;
  capture.family = RendererFamily::kCapture;
  const std::vector<std::string> lines = BuildSettingLines(capture, {"caller"});
  EXPECT_EQ(lines, (std::vector<std::string>{"SetResourcesPath: /res/", "SetUseInnerSkinDetect: 1",
                                             "SetUseInnerEGLEnv: 1", "caller", "EffectPart:", slot0,
                                             slot60}));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("e2eInfo:"), std::string::npos);
    EXPECT_EQ(line.find("AcneLight"), std::string::npos);
  }
}

TEST(BuildEngineLinesTest, LaterCellReplacesAFlagAndOtherTypesHaveNoValue) {
  auto first = CellWith("First", {{10201, 0.25f}, {10100, 0.5f}});
  auto later = CellWith("Later", {{10201, 0.75f}});
  auto* flag = static_cast<EffectEngine::ParamBoolControl*>(
      later->AddParamControl(std::make_unique<EffectEngine::ParamBoolControl>()));
  flag->SetParamFlag(202);
  flag->SetValue(true);
  auto* path = later->AddParamControl(std::make_unique<EffectEngine::ParamPathControl>());
  path->SetParamFlag(230);
  later->m_bEnable = false;

  const std::map<int32_t, std::string> lines = BuildEngineLines({first, nullptr, later});
  ASSERT_EQ(lines.size(), 4u);
  const std::string laterSuffix = " name:Later enable:0 render:0";
  EXPECT_EQ(lines.at(10201), "[10201]" + LVCore::GetEffectName(10201) + ": 0.750000" + laterSuffix);
  EXPECT_EQ(lines.at(10100),
            "[10100]" + LVCore::GetEffectName(10100) + ": 0.500000 name:First enable:1 render:0");
  EXPECT_EQ(lines.at(202), "[202]" + LVCore::GetEffectName(202) + ": 1" + laterSuffix);
  EXPECT_EQ(lines.at(230), "[230]" + LVCore::GetEffectName(230) + ": " + laterSuffix);
}

TEST_F(RendererDumpsTest, ParamsFileHoldsOneLinePerFlag) {
  const std::vector<std::shared_ptr<EffectEngine::EffectBaseCell>> cells = {
      CellWith("First", {{10201, 0.25f}}), CellWith("Later", {{10201, 0.75f}})};
  const std::map<int32_t, float> parameters = {{10201, 0.5f}, {101, 100.0f}};
  FrameInfo frameInfo;
  m_source.pEffectCells = &cells;
  m_source.pParameters = &parameters;
  m_source.pFrameInfo = &frameInfo;
  m_source.family = RendererFamily::kCapture;
  m_pDumper->PrepareRun((m_root.string() + "/capture/").c_str());
  EXPECT_EQ(LogEffectParams(SmallRgba(), nullptr, m_source, {"caller line"}), 0);
  Finish();

  const std::vector<fs::path> files = FilesEndingIn(m_root, ".Params.txt");
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadText(files[0]);
  EXPECT_EQ(text.rfind(" EffectParams:\n", 0), 0u) << text;
  const std::string engineLine =
      "[10201]" + LVCore::GetEffectName(10201) + ": 0.750000 name:Later enable:1 render:0\n";
  EXPECT_NE(text.find("EffectEngineInner:\n" + engineLine + "FrameInfo:\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[101]" + LVCore::GetParameterFlagName(101) + ": 100\n"), std::string::npos);
  EXPECT_NE(text.find(" caller line\n"), std::string::npos);
  EXPECT_EQ(text.find("AcneLight"), std::string::npos);
  EXPECT_EQ(FilesEndingIn(m_root, ".out.png").size(), 1u);
}

TEST_F(RendererDumpsTest, TextureDumpsReadTheTextureOrRefuseTheType) {
  const std::vector<uint8_t> pixels = lvtest::PatternRgba(4, 2, 3);
  const GLuint texture = lvtest::MakeRgbaTexture(4, 2, pixels);
  for (int type : {3, -1}) {
    EXPECT_EQ(DumpTextureInput(texture, type, 4, 2, 1, nullptr, m_source, TexCoordRect{}), -1);
    EXPECT_EQ(LogTextureParams(texture, type, 4, 2, 1, nullptr, m_source, TexCoordRect{}), -1);
  }
  EXPECT_TRUE(fs::is_empty(m_root));

  EXPECT_EQ(DumpTextureInput(texture, 0, 4, 2, 1, nullptr, m_source, TexCoordRect{}), 0);
  Finish();
  EXPECT_EQ(FilesEndingIn(Preview(), ".in.png").size(), 1u);
  EXPECT_TRUE(FilesEndingIn(Preview(), ".input_info.txt").empty());
  lvtest::DeleteTexture(texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererDumpsTest, YuvTextureGoesThroughTheConverterAndBindingsAreRestored) {
  FormatConverter converter;
  {
    lvtest::LogCapture quiet;
    ASSERT_EQ(converter.Initialize(), 0);
  }
  m_source.pConverter = &converter;
  // A camera frame as the renderers get it: an external texture over a YUV buffer.
  GLEGLMem mem;
  mem.desc.width = 4;
  mem.desc.height = 2;
  mem.desc.layers = 1;
  mem.desc.format = AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420;
  mem.desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
                   AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;
  ASSERT_TRUE(alloc_egl_image(mem));
  EGLImageTexture external;
  ASSERT_TRUE(create_gl_texture_from_egl_image(mem, external, GL_NEAREST));
  const GLuint texture = external.texture;
  const GLuint bystander = lvtest::MakeRgbaTexture(4, 2, lvtest::PatternRgba(4, 2, 4));
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glBindTexture(GL_TEXTURE_2D, bystander);
  for (int type : {1, 2}) {
    EXPECT_EQ(DumpTextureInput(texture, type, 4, 2, 1, nullptr, m_source, TexCoordRect{}), 0);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), frameBuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), bystander);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &frameBuffer);
  lvtest::DeleteTexture(bystander);
  delete_egl_texture(external);
  release_egl_image(mem, true);
  Finish();
  EXPECT_EQ(FilesEndingIn(Preview(), ".in.png").size(), 1u);
}

}  // namespace
}  // namespace Lucernova
