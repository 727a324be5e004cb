/*
 * Builds FormatConverter objects on a live GL context and checks their thirteen program slots, the
 * chroma adapter decision, the program binaries and the pictures the conversions draw. Tests
 * without special settings share one converter through a static pointer; the others build their
 * own, setting the resource path and source fallback before Initialize builds the programs.
 * Picture tests put a pattern into a texture or hardware buffer, convert it, read it back and
 * compare it with known bytes or with the CPU conversion of ImageUtils. The fixture restores what
 * tests share: the model property, the detach flag and the frame buffer binding.
 */
#include "render/gl/FormatConverter.h"

#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "lv_platform/SystemProperties.h"
#include "render/gl/EGLImage.h"
#include "render/gl/FormatConversionPrograms.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/render/gl/ConversionTestSupport.h"

namespace {

using Lucernova::FormatConverter;
using Lucernova::GLShaderBase;
using Lucernova::Image;
using Lucernova::ImageUtils;
using Lucernova::TexCoordRect;

// Initialize takes the adapter decision from this property, so a test sets or clears it before it
// calls Initialize.
constexpr char kSocModel[] = "ro.soc.model";

// The key of each slot.
const char* const kSlotKeys[FormatConverter::kProgramCount] = {
    "shader_YUV2YUVUtils",
    "shader_YUV2YUVUtils_SWAP_UV",
    "shader_YUV2RGBAUtils",
    "shader_YUV2RGBAUtils_DEHAZE",
    "shader_YUV2RGBAUtils_SWAP_UV",
    "shader_YUV2RGBAUtils_SWAP_UV_DEHAZE",
    "shader_RGBA2YUVUtils",
    "shader_RGBA2YUVUtils_SWAP_UV",
    "shader_RGBA2RGBAUtils",
    "shader_P010ToRGB10A2Orientation",
    "shader_RGB10A2ToP010Orientation",
    "shader_RGB10A2ToRGB10A2",
    "shader_YUVP010ToYUVP010",
};

// Builds and initialises a converter; the compile failures of a driver without the YUV
// extension are expected and kept out of the output.
std::unique_ptr<FormatConverter> Built(const std::string& resourcePath = "",
                                       bool sourceFallback = true, int* result = nullptr) {
  auto converter = std::make_unique<FormatConverter>();
  // Both settings decide how Initialize gets its programs, from binary files or from source, so
  // they come first.
  converter->SetResourcePath(resourcePath);
  converter->SetSourceFallback(sourceFallback);
  lvtest::LogCapture quiet;
  const int r = converter->Initialize();
  // A converter whose Initialize failed is still returned, so that a test can look at the slots it
  // left behind.
  if (result != nullptr) *result = r;
  return converter;
}

class FormatConverterTest : public lvtest::GLTest {
 protected:
  // One converter for the tests that do not rebuild: adapter off.
  static void SetUpTestSuite() {
    // This runs before the SetUp of the first test, so the context has to be made current here
    // before any program is built.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    lv_platform::ClearSystemProperty(kSocModel);
    // The suite owns the converter through a raw pointer from here on; TearDownTestSuite deletes
    // it.
    s_converter = Built().release();
  }
  static void TearDownTestSuite() {
    // Deleting the converter frees GL objects, which needs the context to be current.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    delete s_converter;
    s_converter = nullptr;
  }

  void SetUp() override {
    lvtest::GLTest::SetUp();
    lv_platform::ClearSystemProperty(kSocModel);
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use the shared
    // converter without checking it again.
    ASSERT_NE(s_converter, nullptr);
    ASSERT_TRUE(s_converter->IsInitialized());
  }
  void TearDown() override {
    lv_platform::ClearSystemProperty(kSocModel);
    // Some tests switch the flag off and may leave early through an ASSERT, so it is switched on
    // again here and not at their end.
    s_converter->SetDetachOnUnbind(true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lvtest::GLTest::TearDown();
  }

  static FormatConverter* s_converter;
};

FormatConverter* FormatConverterTest::s_converter = nullptr;

// Every program builds on this driver (the YUV extension is stood in for when it is
// missing), so a slot that did not link is a failure of the test that needs it.
#define ASSERT_SLOT_LINKED(converter, slot)                                      \
  ASSERT_TRUE((converter).GetProgram(slot) != nullptr &&                         \
              (converter).GetProgram(slot)->IsLinked())                          \
      << kSlotKeys[slot] << " did not link"

// ---- Slots, keys and define lines ----

// The fragment text of a program of the same class with no option: the version line and
// the body.
template <typename Program>
std::string PlainFragment() {
  // A fresh program with its default options gives the text without any define line. The source is
  // returned by value because the program ends with this function.
  Program program;
  lvtest::LogCapture quiet;
  program.Init();
  return program.GetShaderProgram().GetFragmentSource();
}

// GLSL wants the version line first, so the defines go between it and the body: version line, then
// "#define SWAP_UV; \n", then the rest. The comparison is exact, so the semicolon and the trailing
// space belong to the expected text.
std::string WithDefines(const std::string& plainFragment, const std::string& defines) {
  const std::string version = "#version 320 es\n";
  EXPECT_EQ(plainFragment.rfind(version, 0), 0u);
  return version + defines + plainFragment.substr(version.size());
}

TEST_F(FormatConverterTest, SlotsHoldTheirProgramsWithKeysAndDefineLines) {
  const std::string yuvToYuv = PlainFragment<Lucernova::YUV2YUVUtils>();
  const std::string yuvToRgba = PlainFragment<Lucernova::YUV2RGBAUtils>();
  const std::string rgbaToYuv = PlainFragment<Lucernova::RGBA2YUVUtils>();
  struct Slot {
    std::function<bool(GLShaderBase*)> isClass;
    std::string fragment;
  };
  // The argument is a null pointer that only carries a type. decltype(typed) is that pointer type,
  // and the returned function reports whether a program can be cast to it.
  const auto is = [](auto* typed) {
    return [](GLShaderBase* p) { return dynamic_cast<decltype(typed)>(p) != nullptr; };
  };
  // Listed in slot order, in step with kSlotKeys. Where a slot has two options, SWAP_UV comes
  // before USE_DEHAZE both in the key and in the text.
  const Slot slots[FormatConverter::kProgramCount] = {
      {is(static_cast<Lucernova::YUV2YUVUtils*>(nullptr)), yuvToYuv},
      {is(static_cast<Lucernova::YUV2YUVUtils*>(nullptr)),
       WithDefines(yuvToYuv, "#define SWAP_UV; \n")},
      {is(static_cast<Lucernova::YUV2RGBAUtils*>(nullptr)), yuvToRgba},
      {is(static_cast<Lucernova::YUV2RGBAUtils*>(nullptr)),
       WithDefines(yuvToRgba, "#define USE_DEHAZE; \n")},
      {is(static_cast<Lucernova::YUV2RGBAUtils*>(nullptr)),
       WithDefines(yuvToRgba, "#define SWAP_UV; \n")},
      {is(static_cast<Lucernova::YUV2RGBAUtils*>(nullptr)),
       WithDefines(yuvToRgba, "#define SWAP_UV; \n#define USE_DEHAZE; \n")},
      {is(static_cast<Lucernova::RGBA2YUVUtils*>(nullptr)), rgbaToYuv},
      {is(static_cast<Lucernova::RGBA2YUVUtils*>(nullptr)),
       WithDefines(rgbaToYuv, "#define SWAP_UV; \n")},
      {is(static_cast<Lucernova::RGBA2RGBAUtils*>(nullptr)),
       PlainFragment<Lucernova::RGBA2RGBAUtils>()},
      {is(static_cast<Lucernova::P010ToRGB10A2Orientation*>(nullptr)),
       PlainFragment<Lucernova::P010ToRGB10A2Orientation>()},
      {is(static_cast<Lucernova::RGB10A2ToP010Orientation*>(nullptr)),
       PlainFragment<Lucernova::RGB10A2ToP010Orientation>()},
      {is(static_cast<Lucernova::RGB10A2ToRGB10A2*>(nullptr)),
       PlainFragment<Lucernova::RGB10A2ToRGB10A2>()},
      {is(static_cast<Lucernova::YUVP010ToYUVP010*>(nullptr)),
       PlainFragment<Lucernova::YUVP010ToYUVP010>()},
  };
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    SCOPED_TRACE(slot);
    GLShaderBase* program = s_converter->GetProgram(slot);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(slots[slot].isClass(program));
    EXPECT_TRUE(program->IsInitialized());
    EXPECT_TRUE(program->IsLinked()) << kSlotKeys[slot] << " did not link";
    EXPECT_EQ(program->GetProgramKey(), kSlotKeys[slot]);
    EXPECT_EQ(program->GetShaderProgram().GetFragmentSource(), slots[slot].fragment);
    EXPECT_EQ(program->GetShaderProgram().GetVertexSource().rfind("#version 320 es\n", 0), 0u);
  }
  // Valid slots are 0 to 12, so 13 is the first index past the end and -1 the last one before the
  // start. Both give null.
  EXPECT_EQ(s_converter->GetProgram(13), nullptr);
  EXPECT_EQ(s_converter->GetProgram(-1), nullptr);
}

TEST_F(FormatConverterTest, OptionsOutsideTheSlotsGiveTheirKeysAndLinesInOrder) {
  lvtest::LogCapture quiet;
  Lucernova::YUV2RGBAUtils all;
  // With all three options on, the lines must come in the fixed order swap, dehaze, adapter, while
  // the key names only the first two.
  all.m_bUseGLAdapter = all.m_bSwapUV = all.m_bUseDehaze = true;
  all.Init();
  EXPECT_EQ(all.GetProgramKey(), "shader_YUV2RGBAUtils_SWAP_UV_DEHAZE");
  EXPECT_EQ(all.GetShaderProgram().GetFragmentSource(),
            WithDefines(PlainFragment<Lucernova::YUV2RGBAUtils>(),
                        "#define SWAP_UV; \n#define USE_DEHAZE; \n#define USE_GL_ADAPTER; \n"));

  // SaveBinary names its files after the key, so a program with the adapter and one without it
  // share a file name.
  Lucernova::YUV2RGBAUtils adapter;
  adapter.m_bUseGLAdapter = true;
  adapter.Init();
  EXPECT_EQ(adapter.GetProgramKey(), "shader_YUV2RGBAUtils") << "the adapter is not in the key";

  Lucernova::RGB10A2ToP010Orientation toP010;
  toP010.m_bSwapUV = true;
  toP010.Init();
  EXPECT_EQ(toP010.GetProgramKey(), "shader_RGB10A2ToP010Orientation_SWAP_UV");
  EXPECT_EQ(toP010.GetShaderProgram().GetFragmentSource(),
            WithDefines(PlainFragment<Lucernova::RGB10A2ToP010Orientation>(),
                        "#define SWAP_UV; \n"));

  Lucernova::P010ToRGB10A2Orientation fromP010;
  fromP010.m_bSwapUV = true;
  fromP010.Init();
  EXPECT_EQ(fromP010.GetProgramKey(), "shader_P010ToRGB10A2Orientation_SWAP_UV");

  // Options set after Init change nothing.
  fromP010.m_bSwapUV = false;
  // The key and the text are settled by the first Init; a second call on the same object does not
  // build them again.
  fromP010.Init();
  EXPECT_EQ(fromP010.GetProgramKey(), "shader_P010ToRGB10A2Orientation_SWAP_UV");
}

// ---- The chroma adapter decision ----

TEST_F(FormatConverterTest, AdapterDecisionFollowsTheUpperCasedSocModel) {
  // There are three outcomes: a known model with the adapter on, a known model with it off, and an
  // unknown model, which leaves it off and logs one line more. Case does not matter: "sm8475"
  // switches the adapter on. "mt-SM7325" stays off although "SM7325" alone switches it on.
  struct Case {
    const char* model;  // null: no property
    bool adapter;
    const char* unknownAs;  // the model in the "focus on color" line, or null
  } const cases[] = {
      {"sm8475", true, nullptr},        {"SM8550", false, nullptr},
      {"MT6985", false, nullptr},       {nullptr, false, ""},
      {"", false, ""},                  {"SM7325", true, nullptr},
      {"mt-SM7325", false, nullptr},    {"qcom sm8650", false, nullptr},
      {"SM6225", true, nullptr},        {"SM4450", true, nullptr},
      {"SM7435", true, nullptr},        {"SM7450", true, nullptr},
      {"SM8450", true, nullptr},        {"Kirin 9000", false, "KIRIN 9000"},
      {"sm8750", false, "SM8750"},
  };
  // Replaces the renderer string so that the logged line does not depend on the device. Its
  // parentheses are escaped in the pattern below.
  lvtest::ScopedGLString renderer(GL_RENDERER, "Adreno (TM) 740");
  // Remembers the program pointers, so that a rebuild by one of the calls below would show.
  GLShaderBase* before[FormatConverter::kProgramCount];
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    before[slot] = s_converter->GetProgram(slot);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model != nullptr ? c.model : "(no property)");
    if (c.model != nullptr) {
      lv_platform::SetSystemProperty(kSocModel, c.model);
    } else {
      lv_platform::ClearSystemProperty(kSocModel);
    }
    lvtest::LogCapture log;
    // On a converter that is ready, Initialize still reads the model and logs its decision but
    // builds nothing, which is why the shared converter can be used here.
    EXPECT_EQ(s_converter->Initialize(), 0) << "already initialised";
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), c.unknownAs != nullptr ? 2u : 1u);
    if (c.unknownAs != nullptr) {
      EXPECT_TRUE(std::regex_match(
          entries[0].text,
          std::regex(std::string("^Initialize \\d+: You need to focus on color ") + c.unknownAs +
                     "$")))
          << entries[0].text;
      EXPECT_EQ(entries[0].priority, ANDROID_LOG_DEBUG);
    }
    // The decision is the last entry in both cases; the line about an unknown model, if there is
    // one, comes before it.
    const lvtest::LogEntry& decision = entries.back();
    EXPECT_TRUE(std::regex_match(
        decision.text,
        std::regex(std::string("^\\[Initialize \\d+\\]GPU renderer: Adreno \\(TM\\) 740, "
                               "need_GL_adapter_color: ") +
                   (c.adapter ? "true" : "false") + "$")))
        << decision.text;
    EXPECT_EQ(decision.priority, ANDROID_LOG_DEBUG);
    EXPECT_EQ(decision.tag, "LucernovaSDK");
  }
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    EXPECT_EQ(s_converter->GetProgram(slot), before[slot]) << "programs untouched";
  }
  // A null renderer string must be logged as empty text. The property still holds the last model
  // of the table, so the decision is false.
  lvtest::ScopedGLString noRenderer(GL_RENDERER, nullptr);
  lvtest::LogCapture log;
  s_converter->Initialize();
  EXPECT_TRUE(log.Contains("GPU renderer: , need_GL_adapter_color: false"));
}

TEST_F(FormatConverterTest, InitializeHandsTheDecisionAndTheDetachFlagToThePrograms) {
  lv_platform::SetSystemProperty(kSocModel, "sm8475");
  auto converter = std::make_unique<FormatConverter>();
  // No program exists yet, so the converter has to store the flag and pass it on when Initialize
  // builds them.
  converter->SetDetachOnUnbind(false);
  {
    lvtest::LogCapture quiet;
    ASSERT_EQ(converter->Initialize(), 0);
  }
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    SCOPED_TRACE(slot);
    GLShaderBase* program = converter->GetProgram(slot);
    EXPECT_FALSE(program->GetDetachOnUnbind());
    auto* yuvToRgba = dynamic_cast<Lucernova::YUV2RGBAUtils*>(program);
    // The adapter option exists only in the YUV2RGBAUtils class, which fills slots 2 to 5; for the
    // other slots the cast gives null.
    EXPECT_EQ(yuvToRgba != nullptr, slot >= 2 && slot <= 5);
    if (yuvToRgba != nullptr) {
      EXPECT_TRUE(yuvToRgba->m_bUseGLAdapter);
      const std::string& fragment = program->GetShaderProgram().GetFragmentSource();
      // The search text ends with the first character of the line after the define, so it matches
      // only when another preprocessor line follows directly.
      EXPECT_NE(fragment.find("#define USE_GL_ADAPTER; \n#"), std::string::npos)
          << "the adapter line comes last";
      EXPECT_EQ(program->GetProgramKey(), kSlotKeys[slot]);
    }
  }
  // Once the programs exist, the setter passes the flag on to them at once, without a rebuild.
  converter->SetDetachOnUnbind(true);
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    EXPECT_TRUE(converter->GetProgram(slot)->GetDetachOnUnbind()) << slot;
  }

  converter->Release();
  EXPECT_FALSE(converter->IsInitialized());
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    EXPECT_EQ(converter->GetProgram(slot), nullptr) << slot;
  }
  // The model is cleared before the second build, so the adapter decision must now come out as
  // false; the last check of this test reads it from slot 2.
  lv_platform::ClearSystemProperty(kSocModel);
  {
    lvtest::LogCapture quiet;
    ASSERT_EQ(converter->Initialize(), 0) << "built again after Release";
  }
  EXPECT_TRUE(converter->IsInitialized());
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    ASSERT_NE(converter->GetProgram(slot), nullptr) << slot;
    EXPECT_TRUE(converter->GetProgram(slot)->IsInitialized());
    // The programs are new, so the value true can only come from the converter, which kept it
    // through Release.
    EXPECT_TRUE(converter->GetProgram(slot)->GetDetachOnUnbind()) << "the stored flag";
  }
  EXPECT_FALSE(dynamic_cast<Lucernova::YUV2RGBAUtils*>(converter->GetProgram(2))->m_bUseGLAdapter);
}

// ---- Binaries ----

TEST_F(FormatConverterTest, SlotZeroBinaryFailureEndsInitializeAtOnce) {
  lvtest::ScratchDir dir;
  // 40 bytes are enough for the 4-byte format word and a payload, so the file passes the length
  // check and it is the driver that has to reject it.
  lvtest::WriteFileBytes(dir.BinaryDir() + "shader_YUV2YUVUtils.bin", std::vector<uint8_t>(40, 7));
  int result = 0;
  // With the source fallback off, a rejected binary cannot be replaced by compiling, so Initialize
  // has to fail.
  std::unique_ptr<FormatConverter> converter = Built(dir.Path(), false, &result);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(converter->IsInitialized());
  // The failed program stays in its slot, initialised but not linked. The slots after it are null
  // because building stopped there.
  ASSERT_NE(converter->GetProgram(0), nullptr);
  EXPECT_TRUE(converter->GetProgram(0)->IsInitialized());
  EXPECT_FALSE(converter->GetProgram(0)->IsLinked());
  for (int slot = 1; slot < FormatConverter::kProgramCount; ++slot) {
    EXPECT_EQ(converter->GetProgram(slot), nullptr) << slot;
  }
  lvtest::ScratchDir saved;
  // is_empty throws on a path that does not exist, so the directory has to be there before the
  // check.
  saved.BinaryDir();
  converter->SaveBinary(saved.Path());
  EXPECT_TRUE(std::filesystem::is_empty(saved.Path() + "binShaders64"));
}

TEST_F(FormatConverterTest, LaterBinaryFailureStillBuildsEverySlot) {
  lvtest::ScratchDir dir;
  // The bad file belongs to slot 8. Unlike a failure in slot 0, this one does not stop the build:
  // the result is -1, yet all thirteen slots are filled.
  lvtest::WriteFileBytes(dir.BinaryDir() + "shader_RGBA2RGBAUtils.bin",
                         std::vector<uint8_t>(40, 7));
  int result = 0;
  std::unique_ptr<FormatConverter> converter = Built(dir.Path(), false, &result);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(converter->IsInitialized());
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    ASSERT_NE(converter->GetProgram(slot), nullptr) << slot;
    EXPECT_TRUE(converter->GetProgram(slot)->IsInitialized()) << slot;
  }
  EXPECT_FALSE(converter->GetProgram(8)->IsLinked());

  const GLuint in = lvtest::MakeRgbaTexture(2, 2, lvtest::PatternRgba(2, 2, 3));
  // The filler 9 lets the read-back below show that the refused conversion drew nothing.
  const GLuint out = lvtest::MakeRgbaTexture(2, 2, std::vector<uint8_t>(16, 9));
  {
    lvtest::LogCapture log;
    // -1 means that the converter is not initialised. It is refused as a whole, even though a
    // single failed slot caused it.
    EXPECT_EQ(converter->ConvertRGBAToRGBA(in, 2, 2, out, 2, 2, 1, 1, TexCoordRect{}), -1);
    EXPECT_TRUE(log.Entries().empty()) << "not initialised: nothing is logged";
  }
  EXPECT_EQ(lvtest::ReadRgba(out, 2, 2), std::vector<uint8_t>(16, 9));

  // The bad file is still in place, so slot 8 can only link now by being compiled from source.
  // Initialize builds again because the earlier call did not succeed.
  converter->SetSourceFallback(true);
  {
    lvtest::LogCapture quiet;
    EXPECT_EQ(converter->Initialize(), 0) << "rebuilt with the fallback on";
  }
  EXPECT_TRUE(converter->GetProgram(8)->IsLinked());
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

TEST_F(FormatConverterTest, ShortBinaryFallsBackToSourceWhenAllowed) {
  lvtest::ScratchDir dir;
  // Three bytes cannot even hold the 4-byte format word. The test does not set the source
  // fallback, so it also relies on the fallback being on by default.
  lvtest::WriteFileBytes(dir.BinaryDir() + "shader_RGBA2RGBAUtils.bin", {1, 2, 3});
  auto converter = std::make_unique<FormatConverter>();
  converter->SetResourcePath(dir.Path());
  lvtest::LogCapture log;
  ASSERT_EQ(converter->Initialize(), 0);
  EXPECT_TRUE(log.Contains("shorter than the 4-byte binary format word"));
  GLShaderBase* program = converter->GetProgram(8);
  EXPECT_TRUE(program->IsLinked());
  // The source text is kept only when a program is compiled; a program loaded from a binary has an
  // empty one.
  EXPECT_FALSE(program->GetShaderProgram().GetVertexSource().empty()) << "compiled from source";

  const std::vector<uint8_t> input = lvtest::PatternRgba(3, 3, 8);
  const GLuint in = lvtest::MakeRgbaTexture(3, 3, input);
  const GLuint out = lvtest::MakeRgbaTexture(3, 3, {});
  EXPECT_EQ(converter->ConvertRGBAToRGBA(in, 3, 3, out, 3, 3, 1, 1, TexCoordRect{}), 0);
  // The picture goes through unchanged, so the program built by the fallback also draws correctly.
  EXPECT_EQ(lvtest::ReadRgba(out, 3, 3), input);
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

TEST_F(FormatConverterTest, SaveBinaryWritesTheBinaryOfEveryBuiltProgram) {
  lvtest::ScratchDir dir;
  const std::string binaries = dir.BinaryDir();
  // A converter that was never initialised has no programs, so saving must leave the directory
  // empty.
  FormatConverter idle;
  idle.SaveBinary(dir.Path());
  EXPECT_TRUE(std::filesystem::is_empty(binaries)) << "nothing before Initialize";

  s_converter->SaveBinary(dir.Path());
  // Sets make the comparison independent of the order in which the directory is listed, and an
  // extra file fails it just as a missing one does.
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(binaries)) {
    written.insert(entry.path().filename().string());
  }
  std::set<std::string> expected;
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    SCOPED_TRACE(kSlotKeys[slot]);
    GLShaderBase* program = s_converter->GetProgram(slot);
    const std::string name = std::string(kSlotKeys[slot]) + ".bin";
    ASSERT_SLOT_LINKED(*s_converter, slot);
    expected.insert(name);
    EXPECT_EQ(lvtest::ReadFileBytes(binaries + name),
              lvtest::ExpectedBinaryFile(program->GetShaderProgram().GetProgram()));
  }
  EXPECT_EQ(written, expected);
  // The set drops duplicates, so thirteen entries also prove that no two slots share a file name.
  EXPECT_EQ(expected.size(), static_cast<size_t>(FormatConverter::kProgramCount));

  // A converter over these files loads them, even with the fallback off.
  int result = -9;
  // The fallback is off, so a result of 0 means that every slot was loaded from its file. The
  // empty vertex sources checked below confirm it.
  std::unique_ptr<FormatConverter> loaded = Built(dir.Path(), false, &result);
  EXPECT_EQ(result, 0);
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    EXPECT_TRUE(loaded->GetProgram(slot)->IsLinked()) << slot;
    EXPECT_TRUE(loaded->GetProgram(slot)->GetShaderProgram().GetVertexSource().empty()) << slot;
  }
  const std::vector<uint8_t> input = lvtest::PatternRgba(4, 2, 60);
  const GLuint in = lvtest::MakeRgbaTexture(4, 2, input);
  const GLuint out = lvtest::MakeRgbaTexture(4, 2, {});
  EXPECT_EQ(loaded->ConvertRGBAToRGBA(in, 4, 2, out, 4, 2, 1, 1, TexCoordRect{}), 0);
  EXPECT_EQ(lvtest::ReadRgba(out, 4, 2), input);
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

TEST_F(FormatConverterTest, SaveBinaryWritesThirteenFilesWithTheirVariantNames) {
  // A slot that is not linked has no binary to save, so this is settled first and a link failure
  // is not mistaken for a missing file.
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    ASSERT_SLOT_LINKED(*s_converter, slot);
  }
  lvtest::ScratchDir dir;
  const std::string binaries = dir.BinaryDir();
  s_converter->SaveBinary(dir.Path());
  size_t count = 0;
  // Counts whatever is in the directory, so a file under an unexpected name fails the test too.
  for (const auto& entry : std::filesystem::directory_iterator(binaries)) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, 13u);
  for (int slot = 0; slot < FormatConverter::kProgramCount; ++slot) {
    const std::vector<uint8_t> file = lvtest::ReadFileBytes(binaries + kSlotKeys[slot] + ".bin");
    EXPECT_EQ(file, lvtest::ExpectedBinaryFile(
                        s_converter->GetProgram(slot)->GetShaderProgram().GetProgram()))
        << kSlotKeys[slot];
  }
}

// ---- RGBA and RGB10A2 conversions ----

struct Converted {
  // RGBA bytes with rows packed, width * height * 4 in all.
  std::vector<uint8_t> pixels;
  int width;
  int height;
};

// Runs one conversion between two temporary textures and returns the output pixels. The caller
// picks the output size: when the orientations exchange the sides, a 6 x 4 input needs a 4 x 6
// output.
Converted ConvertRgba(FormatConverter& converter, const std::vector<uint8_t>& input, int width,
                      int height, int outWidth, int outHeight, int from, int to,
                      const TexCoordRect& rect = TexCoordRect{}) {
  const GLuint in = lvtest::MakeRgbaTexture(width, height, input);
  const GLuint out = lvtest::MakeRgbaTexture(outWidth, outHeight, {});
  EXPECT_EQ(converter.ConvertRGBAToRGBA(in, width, height, out, outWidth, outHeight, from, to,
                                        rect),
            0);
  Converted result{lvtest::ReadRgba(out, outWidth, outHeight), outWidth, outHeight};
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
  return result;
}

TEST_F(FormatConverterTest, EveryOrientationPairTurnsThePictureAsTheCpuRotationDoes) {
  // Unequal odd sides make an exchanged width and height, or a shift by one pixel, show up in the
  // comparison.
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  std::vector<uint8_t> input = lvtest::PatternRgba(kWidth, kHeight, 40);
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      const Image source = Image::create_rgba(kWidth, kHeight, input.data(), from);
      Image expected;
      // The CPU rotation also gives the output size: 3 x 5 for the pairs that exchange the sides,
      // 5 x 3 for the others.
      ASSERT_EQ(ImageUtils::rotate(source, expected, to), 0);
      const Converted got =
          ConvertRgba(*s_converter, input, kWidth, kHeight, expected.width, expected.height, from, to);
      std::vector<uint8_t> rows;
      // Image rows may be longer than their pixels, so they are copied one by one, 4 * width bytes
      // each, to match the packed read-back.
      for (int y = 0; y < expected.height; ++y) {
        const uint8_t* row = expected.plane0 + static_cast<size_t>(y) * expected.stride0;
        rows.insert(rows.end(), row, row + 4 * expected.width);
      }
      // Exact equality over all 64 pairs: an orientation change only moves pixels and must not
      // blend neighbours.
      EXPECT_EQ(got.pixels, rows);
    }
  }
}

TEST_F(FormatConverterTest, SixToOneAndBackGivesTheInputPixelForPixel) {
  const std::vector<uint8_t> input = lvtest::PatternRgba(6, 4, 77);
  const Converted upright = ConvertRgba(*s_converter, input, 6, 4, 4, 6, 6, 1);
  // Both pictures hold 96 bytes, so this compares content, not length. It keeps the round trip
  // from passing when neither step turns anything.
  EXPECT_NE(upright.pixels, input);
  const Converted back = ConvertRgba(*s_converter, upright.pixels, 4, 6, 6, 4, 1, 6);
  EXPECT_EQ(back.pixels, input);
}

TEST_F(FormatConverterTest, OrientationsZeroAndNineActAsOne) {
  const std::vector<uint8_t> input = lvtest::PatternRgba(4, 3, 12);
  // The pair of ones is the plain copy; the other pairs must give the same result, so numbers
  // outside 1 to 8 are taken as upright.
  for (auto [from, to] : {std::pair<int, int>{0, 1}, {9, 1}, {1, 0}, {1, 9}, {0, 9}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << from << " -> " << to);
    EXPECT_EQ(ConvertRgba(*s_converter, input, 4, 3, 4, 3, from, to).pixels, input);
  }
}

TEST_F(FormatConverterTest, QuarterRectangleIsStretchedOverTheOutput) {
  const std::vector<uint8_t> input = lvtest::PatternRgba(8, 8, 5);
  // The rectangle covers the 4 x 4 pixels at the origin, so each of them fills a 2 x 2 block of
  // the output. Output pixel (5, 3) shows input pixel (2, 1): byte 116 of the result equals byte
  // 40 of the input.
  const Converted got =
      ConvertRgba(*s_converter, input, 8, 8, 8, 8, 1, 1, TexCoordRect{0.0f, 0.0f, 0.5f, 0.5f});
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(got.pixels[(y * 8 + x) * 4 + c], input[((y / 2) * 8 + x / 2) * 4 + c])
            << x << "," << y;
      }
    }
  }
}

TEST_F(FormatConverterTest, Rgb10A2CopyKeepsEveryCode) {
  constexpr int kWidth = 4;
  constexpr int kHeight = 3;
  std::vector<uint32_t> words;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // The factors spread the values over the 10-bit range. For i = 1 they give r = 100, g = 711
    // and b = 962; for the last i, 11, b is 1023 - 671 = 352, so the subtraction never goes below
    // zero.
    const uint32_t r = (i * 97 + 3) % 1024, g = (i * 211 + 500) % 1024, b = (1023 - i * 61) % 1024;
    // The layout of GL_UNSIGNED_INT_2_10_10_10_REV: red in the low ten bits, then green, then
    // blue, with alpha in the top two. Taking alpha as i % 4 covers all four of its codes.
    words.push_back(r | g << 10 | b << 20 | static_cast<uint32_t>(i % 4) << 30);
  }
  const GLuint in = lvtest::MakeTexture(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
                                        kWidth, kHeight, words.data());
  const GLuint out = lvtest::MakeTexture(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
                                         kWidth, kHeight, nullptr);
  ASSERT_EQ(s_converter->ConvertRGB10A2ToRGB10A2(in, kWidth, kHeight, out, kWidth, kHeight, 1, 1,
                                                 TexCoordRect{}),
            0);
  // Whole words are compared, one per pixel, so a rounding error of a single code in any field
  // fails the test.
  EXPECT_EQ(lvtest::ReadTexture<uint32_t>(out, kWidth, kHeight, GL_RGBA,
                                          GL_UNSIGNED_INT_2_10_10_10_REV, 1),
            words);
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

TEST_F(FormatConverterTest, DetachFlagDecidesWhatTheConversionLeavesBound) {
  const GLuint in = lvtest::MakeRgbaTexture(2, 2, lvtest::PatternRgba(2, 2, 1));
  const GLuint out = lvtest::MakeRgbaTexture(2, 2, {});
  // Every program has its own frame buffer; slot 8 is the one that ConvertRGBAToRGBA draws with.
  const GLuint programFrameBuffer = s_converter->GetProgram(8)->GetFrameBuffer();
  const auto attached = [&] {
    return lvtest::AttachedName(programFrameBuffer, GL_COLOR_ATTACHMENT0);
  };
  GLint bound = -1;

  // With the flag on, as SetUpTestSuite and TearDown leave it, the conversion must end with frame
  // buffer 0 bound and its own attachment empty.
  ASSERT_EQ(s_converter->ConvertRGBAToRGBA(in, 2, 2, out, 2, 2, 1, 1, TexCoordRect{}), 0);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(attached(), 0);

  // With the flag off, the program's frame buffer stays bound and still holds the output texture.
  s_converter->SetDetachOnUnbind(false);
  ASSERT_EQ(s_converter->ConvertRGBAToRGBA(in, 2, 2, out, 2, 2, 1, 1, TexCoordRect{}), 0);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(programFrameBuffer));
  EXPECT_EQ(attached(), static_cast<GLint>(out));
  // The converter no longer unbinds, so the test does it before it deletes the textures.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_TRUE(glIsTexture(in) && glIsTexture(out)) << "the caller's textures stay";
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

// ---- Hardware buffers ----

constexpr uint64_t kBufferUsage =
    AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
    AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;

// A hardware buffer with its EGL image and external texture; released with the object.
class BufferTexture {
 public:
  BufferTexture(uint32_t format, int width, int height) {
    // The description has to be complete before alloc_egl_image, which allocates from it.
    m_mem.desc.width = static_cast<uint32_t>(width);
    m_mem.desc.height = static_cast<uint32_t>(height);
    m_mem.desc.format = format;
    // The CPU flags allow the tests to write and read the planes, the GPU flags allow the buffer
    // to be sampled and drawn into.
    m_mem.desc.usage = kBufferUsage;
    m_mem.desc.layers = 1;
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which gtest does
    // not allow in a constructor.
    EXPECT_TRUE(Lucernova::alloc_egl_image(m_mem));
    EXPECT_TRUE(Lucernova::create_gl_texture_from_egl_image(m_mem, m_texture, GL_NEAREST));
    EXPECT_EQ(m_texture.target, static_cast<uint32_t>(GL_TEXTURE_EXTERNAL_OES));
  }
  ~BufferTexture() {
    // The texture was made from the image, so it goes first and the image with its buffer after
    // it.
    Lucernova::delete_egl_texture(m_texture);
    Lucernova::release_egl_image(m_mem, true);
  }
  // A copy would release the same texture and image a second time.
  BufferTexture(const BufferTexture&) = delete;
  BufferTexture& operator=(const BufferTexture&) = delete;

  GLuint Texture() const { return m_texture.texture; }
  const Lucernova::GLEGLMem& Mem() const { return m_mem; }

 private:
  Lucernova::GLEGLMem m_mem;
  Lucernova::EGLImageTexture m_texture;
};

// An 8-bit 4:2:0 frame with one interleaved chroma plane, rows packed.
struct BiPlanar {
  int width;
  int height;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;  // (width + 1) / 2 pairs a row, (height + 1) / 2 rows
};

// Fills both planes with values that differ between neighbours. Luma may wrap: at (7, 5) in an 8 x
// 6 frame, 40 + 133 + 115 = 288 is stored as 32. Chroma halves are rounded up, so odd sizes keep
// their last column and row.
BiPlanar PatternBiPlanar(int width, int height) {
  BiPlanar frame{width, height, {}, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) frame.luma.push_back(static_cast<uint8_t>(40 + 19 * x + 23 * y));
  for (int y = 0; y < (height + 1) / 2; ++y) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
      frame.chroma.push_back(static_cast<uint8_t>(90 + 13 * x + 9 * y));
      frame.chroma.push_back(static_cast<uint8_t>(170 - 11 * x + 7 * y));
    }
  }
  return frame;
}

void WriteBiPlanar(const BufferTexture& buffer, const BiPlanar& frame) {
  // The last number is the chroma row length in bytes, two for each pair: 8 for a width of 8, and
  // 6 for a width of 5.
  ASSERT_TRUE(Lucernova::write_egl_image_nv21(frame.luma.data(), frame.chroma.data(), frame.width,
                                              2 * ((frame.width + 1) / 2), buffer.Mem()));
}

BiPlanar ReadBiPlanar(const BufferTexture& buffer, int width, int height) {
  // Sized for packed rows: an 8 x 6 frame takes 48 luma bytes and 24 chroma bytes.
  BiPlanar frame{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height),
                 std::vector<uint8_t>(static_cast<size_t>(2 * ((width + 1) / 2)) * ((height + 1) / 2))};
  EXPECT_TRUE(Lucernova::read_egl_image_nv21(buffer.Mem(), frame.luma.data(), frame.chroma.data(),
                                             width, 2 * ((width + 1) / 2)));
  return frame;
}

// RGBA bytes of an NV21 or NV12 frame, by the CPU conversion.
std::vector<uint8_t> CpuRgba(BiPlanar frame, bool nv12) {
  // The same bytes are read in one of two orders: NV12 takes Cb first in each pair, NV21 takes Cr
  // first. The parameter is a copy, so data() gives writable pointers even when the caller's frame
  // is const.
  Image source = nv12 ? Image::create_nv12(frame.width, frame.height, frame.luma.data(),
                                           frame.chroma.data())
                      : Image::create_nv21(frame.width, frame.height, frame.luma.data(),
                                           frame.chroma.data());
  Image rgba;
  EXPECT_EQ(ImageUtils::convertToRGBA(source, rgba), 0);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < rgba.height; ++y) {
    const uint8_t* row = rgba.plane0 + static_cast<size_t>(y) * rgba.stride0;
    pixels.insert(pixels.end(), row, row + 4 * rgba.width);
  }
  return pixels;
}

// The opposite of CpuRgba: turns packed RGBA into luma and chroma pairs on the CPU and drops the
// row padding of both planes, so the result can be compared with ReadBiPlanar byte by byte.
BiPlanar CpuBiPlanar(std::vector<uint8_t> rgba, int width, int height, bool nv12) {
  const Image source = Image::create_rgba(width, height, rgba.data());
  Image out;
  EXPECT_EQ(nv12 ? ImageUtils::convertToNV12(source, out) : ImageUtils::convertToNV21(source, out), 0);
  BiPlanar frame{width, height, {}, {}};
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = out.plane0 + static_cast<size_t>(y) * out.stride0;
    frame.luma.insert(frame.luma.end(), row, row + width);
  }
  for (int y = 0; y < (height + 1) / 2; ++y) {
    const uint8_t* row = out.plane1 + static_cast<size_t>(y) * out.stride1;
    frame.chroma.insert(frame.chroma.end(), row, row + 2 * ((width + 1) / 2));
  }
  return frame;
}

// RGB within `tolerance`, alpha opaque.
void ExpectRgbNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected,
                   int tolerance) {
  // Fatal, because the loop indexes both vectors with the size of the first.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // Every fourth byte is alpha and must be exactly 255: i = 23 is the alpha of pixel 5.
    if (i % 4 == 3) {
      ASSERT_EQ(got[i], 255) << "pixel " << i / 4;
    } else {
      ASSERT_NEAR(got[i], expected[i], tolerance) << "pixel " << i / 4 << " channel " << i % 4;
    }
  }
}

// One 8 x 6 YUV 4:2:0 buffer converted to RGBA and an RGBA picture of `seed` converted into
// another such buffer, both compared with the CPU conversion; `swapUV` reads and writes the
// buffer's chroma as NV12 (Cb first) through the SwapUV programs.
void ExpectBiPlanarRoundTrip(FormatConverter& converter, bool swapUV, int seed) {
  constexpr int kWidth = 8;
  constexpr int kHeight = 6;
  const BiPlanar frame = PatternBiPlanar(kWidth, kHeight);
  // The format is the same for both chroma orders. NV12 or NV21 is only a matter of how the
  // programs and the CPU reference read the bytes.
  BufferTexture input(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kWidth, kHeight);
  WriteBiPlanar(input, frame);
  const GLuint rgba = lvtest::MakeRgbaTexture(kWidth, kHeight, {});
  // Pointers to members let one body drive either pair of operations; the calls go through
  // converter.*toRgba and converter.*toYuv.
  const auto toRgba =
      swapUV ? &FormatConverter::ConvertYUVToRGBASwapUV : &FormatConverter::ConvertYUVToRGBA;
  ASSERT_EQ((converter.*toRgba)(input.Texture(), kWidth, kHeight, rgba, kWidth, kHeight, 1, 1,
                                TexCoordRect{}),
            0);
  // GPU and CPU round at different points, so a difference of two levels is accepted.
  ExpectRgbNear(lvtest::ReadRgba(rgba, kWidth, kHeight), CpuRgba(frame, swapUV), 2);

  // The way back starts from a separate picture and not from the result above, so an error in the
  // first half cannot hide or add to one in the second.
  const std::vector<uint8_t> picture = lvtest::PatternRgba(kWidth, kHeight, seed);
  const GLuint source = lvtest::MakeRgbaTexture(kWidth, kHeight, picture);
  BufferTexture output(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kWidth, kHeight);
  const auto toYuv =
      swapUV ? &FormatConverter::ConvertRGBAToYUVSwapUV : &FormatConverter::ConvertRGBAToYUV;
  ASSERT_EQ((converter.*toYuv)(source, kWidth, kHeight, output.Texture(), kWidth, kHeight, 1, 1,
                               TexCoordRect{}),
            0);
  const BiPlanar got = ReadBiPlanar(output, kWidth, kHeight);
  const BiPlanar expected = CpuBiPlanar(picture, kWidth, kHeight, swapUV);
  EXPECT_LE(lvtest::MaxDifference(got.luma, expected.luma), 2);
  EXPECT_LE(lvtest::MaxDifference(got.chroma, expected.chroma), 2);
  lvtest::DeleteTexture(rgba);
  lvtest::DeleteTexture(source);
}

TEST_F(FormatConverterTest, Nv21BufferConvertsToRgbaAndBack) {
  // Slot 2 turns YUV into RGBA and slot 6 does the reverse. Checking them first names the program
  // that failed to link, where the conversion itself would only return an error code.
  ASSERT_SLOT_LINKED(*s_converter, 2);
  ASSERT_SLOT_LINKED(*s_converter, 6);
  ExpectBiPlanarRoundTrip(*s_converter, false, 33);
}

TEST_F(FormatConverterTest, Nv12ContentInTheSameBufferGoesThroughTheSwapUVPrograms) {
  // Slots 4 and 7 are the SWAP_UV counterparts of slots 2 and 6.
  ASSERT_SLOT_LINKED(*s_converter, 4);
  ASSERT_SLOT_LINKED(*s_converter, 7);
  ExpectBiPlanarRoundTrip(*s_converter, true, 71);
}

TEST_F(FormatConverterTest, YuvToYuvCopiesOrExchangesTheChroma) {
  ASSERT_SLOT_LINKED(*s_converter, 0);
  ASSERT_SLOT_LINKED(*s_converter, 1);
  constexpr int kWidth = 8;
  constexpr int kHeight = 4;
  const BiPlanar frame = PatternBiPlanar(kWidth, kHeight);
  BufferTexture input(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kWidth, kHeight);
  WriteBiPlanar(input, frame);
  BiPlanar swapped = frame;
  // Exchanges the two bytes of each pair: the first pair, 90 and 170, becomes 170 and 90.
  for (size_t i = 0; i + 1 < swapped.chroma.size(); i += 2) {
    std::swap(swapped.chroma[i], swapped.chroma[i + 1]);
  }
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swap" : "copy");
    // Each pass gets a new output buffer, so what the copy wrote cannot pass for the result of the
    // swap.
    BufferTexture output(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kWidth, kHeight);
    const int result =
        swap ? s_converter->ConvertYUVToYUVSwapUV(input.Texture(), kWidth, kHeight,
                                                  output.Texture(), kWidth, kHeight, 1, 1,
                                                  TexCoordRect{})
             : s_converter->ConvertYUVToYUV(input.Texture(), kWidth, kHeight, output.Texture(),
                                            kWidth, kHeight, 1, 1, TexCoordRect{});
    ASSERT_EQ(result, 0);
    const BiPlanar got = ReadBiPlanar(output, kWidth, kHeight);
    // Luma is compared with the same input in both passes, since the swap may only touch chroma.
    EXPECT_LE(lvtest::MaxDifference(got.luma, frame.luma), 2);
    EXPECT_LE(lvtest::MaxDifference(got.chroma, swap ? swapped.chroma : frame.chroma), 2);
  }
}

TEST_F(FormatConverterTest, DehazeCurveMapsEveryChannelAndAMissingCurveIsLogged) {
  ASSERT_SLOT_LINKED(*s_converter, 2);
  ASSERT_SLOT_LINKED(*s_converter, 3);
  constexpr int kWidth = 8;
  constexpr int kHeight = 4;
  BufferTexture input(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kWidth, kHeight);
  WriteBiPlanar(input, PatternBiPlanar(kWidth, kHeight));
  const GLuint plain = lvtest::MakeRgbaTexture(kWidth, kHeight, {});
  // The plain conversion by the GPU serves as the reference, so the comparison below sees only the
  // effect of the curve and not the rounding between CPU and GPU.
  ASSERT_EQ(s_converter->ConvertYUVToRGBA(input.Texture(), kWidth, kHeight, plain, kWidth,
                                          kHeight, 1, 1, TexCoordRect{}),
            0);
  const std::vector<uint8_t> reference = lvtest::ReadRgba(plain, kWidth, kHeight);

  uint8_t inverse[256];
  // An inverting curve is easy to predict and changes nearly every value clearly: 40 becomes 215.
  for (int i = 0; i < 256; ++i) inverse[i] = static_cast<uint8_t>(255 - i);
  const Lucernova::TextureHandle curve =
      Lucernova::GLTextureDesc::Create(GL_LUMINANCE, 256, 1, inverse);
  const GLuint dehazed = lvtest::MakeRgbaTexture(kWidth, kHeight, {});
  ASSERT_EQ(s_converter->ConvertYUVToRGBADehaze(input.Texture(), kWidth, kHeight, dehazed, kWidth,
                                                kHeight, 1, 1, curve, TexCoordRect{}),
            0);
  std::vector<uint8_t> expected = reference;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The curve applies to red, green and blue; alpha stays opaque.
    if (i % 4 != 3) expected[i] = static_cast<uint8_t>(255 - expected[i]);
  }
  ExpectRgbNear(lvtest::ReadRgba(dehazed, kWidth, kHeight), expected, 2);

  // Created after the two good conversions, so only what the call without a curve logs is counted.
  lvtest::LogCapture log;
  // A null curve does not stop the draw: the call still returns 0 and reports the missing texture
  // once.
  EXPECT_EQ(s_converter->ConvertYUVToRGBADehaze(input.Texture(), kWidth, kHeight, dehazed, kWidth,
                                                kHeight, 1, 1, nullptr, TexCoordRect{}),
            0);
  int missing = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    // regex_match has to cover the whole text, including the space and the newline at its end.
    missing += std::regex_match(e.text, std::regex("^\\[bindSource\\]\\[\\d+\\], texture == NULL \n$"));
  }
  EXPECT_EQ(missing, 1);
  // The dehaze programs sample a second texture, so a unit other than 0 may be active at this
  // point.
  glActiveTexture(GL_TEXTURE0);
  lvtest::DeleteTexture(plain);
  lvtest::DeleteTexture(dehazed);
}

TEST_F(FormatConverterTest, AdapterAddsTheChromaGainAndClamps) {
  ASSERT_SLOT_LINKED(*s_converter, 2);
  // Set before Built, because the decision reaches the programs while they are built. The shared
  // converter was built without a model, so it serves as the one with the adapter off.
  lv_platform::SetSystemProperty(kSocModel, "SM8475");
  std::unique_ptr<FormatConverter> adapted = Built();
  ASSERT_TRUE(adapted->GetProgram(2)->IsLinked());
  constexpr int kWidth = 4;
  constexpr int kHeight = 2;
  // Left block: mid chroma; right block: both chroma values at the top of their range.
  BiPlanar frame{kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight, 128), {100, 100, 255, 255}};
  BufferTexture input(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kWidth, kHeight);
  WriteBiPlanar(input, frame);
  const auto convert = [&](FormatConverter& converter) {
    // The gain of 0.00196 is about half of an 8-bit step (1 / 255 = 0.0039), so an 8-bit target
    // could round it away. A float texture keeps it.
    const GLuint out = lvtest::MakeTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT, kWidth, kHeight, nullptr);
    EXPECT_EQ(converter.ConvertYUVToRGBA(input.Texture(), kWidth, kHeight, out, kWidth, kHeight, 1,
                                         1, TexCoordRect{}),
              0);
    std::vector<float> values = lvtest::ReadTexture<float>(out, kWidth, kHeight, GL_RGBA, GL_FLOAT, 4);
    lvtest::DeleteTexture(out);
    return values;
  };
  const std::vector<float> off = convert(*s_converter);
  const std::vector<float> on = convert(*adapted);
  constexpr float kGain = 0.00196f;
  // d(R, G, B) / d(chroma) when both chroma values grow by the same amount.
  const float expected[3] = {1.402f * kGain, -(0.344136f + 0.714136f) * kGain, 1.772f * kGain};
  for (int x = 0; x < kWidth; ++x) {
    for (int c = 0; c < 3; ++c) {
      const float delta = on[x * 4 + c] - off[x * 4 + c];
      // Each chroma pair covers two columns: pixels 0 and 1 use the pair 100, 100 and pixels 2 and
      // 3 the pair 255, 255. The left tolerance of 0.0004 is far below the expected shifts, so a
      // missing gain fails. On the right the chroma is already at its top, so the gain must
      // vanish.
      if (x < 2) {
        EXPECT_NEAR(delta, expected[c], 4e-4f) << "pixel " << x << " channel " << c;
      } else {
        EXPECT_NEAR(delta, 0.0f, 1.2e-3f) << "clamped: pixel " << x << " channel " << c;
      }
    }
  }
}

// P010 frame: 16-bit samples holding 10-bit codes in their high bits, rows packed.
struct P010Frame {
  int width;
  int height;
  // One sample a pixel, with the code in bits 6 to 15.
  std::vector<uint16_t> luma;
  std::vector<uint16_t> chroma;  // Cb, Cr pairs
};

// Works in 10-bit codes and shifts them up by 6. In an 8 x 6 frame the luma at (7, 5) is 100 + 490
// + 450 = 1040, which the cast to 16 bits wraps to code 16; the chroma codes stay in range. The
// halves are not rounded up, so the sides have to be even.
P010Frame PatternP010(int width, int height) {
  P010Frame frame{width, height, {}, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) frame.luma.push_back(static_cast<uint16_t>((100 + 70 * x + 90 * y) << 6));
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      frame.chroma.push_back(static_cast<uint16_t>((380 + 50 * x - 30 * y) << 6));
      frame.chroma.push_back(static_cast<uint16_t>((620 - 40 * x + 20 * y) << 6));
    }
  }
  return frame;
}

// Copies between a packed frame and a 0x36 buffer through its plane report.
void TransferP010(const BufferTexture& buffer, P010Frame& frame, bool write) {
  AHardwareBuffer_Planes planes{};
  // The -1 says that there is no fence to wait for, and the null rectangle locks the whole buffer.
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer.Mem().buffer,
                                       write ? AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN
                                             : AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN,
                                       -1, nullptr, &planes),
            0);
  ASSERT_EQ(planes.planeCount, 3u);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // Strides are in bytes and chosen by the allocator, so the address is computed on a byte
      // pointer instead of assuming packed rows.
      auto* p = reinterpret_cast<uint8_t*>(planes.planes[0].data) + y * planes.planes[0].rowStride +
                x * planes.planes[0].pixelStride;
      uint16_t& v = frame.luma[y * frame.width + x];
      // memcpy moves the two bytes without asking for an aligned address; `write` only picks the
      // direction.
      write ? std::memcpy(p, &v, 2) : std::memcpy(&v, p, 2);
    }
  }
  for (int y = 0; y < frame.height / 2; ++y) {
    for (int x = 0; x < frame.width / 2; ++x) {
      for (int c = 0; c < 2; ++c) {
        // Plane 1 is Cb and plane 2 is Cr, each with its own start and stride, while the packed
        // frame interleaves them. At width 8, the Cr sample of x = 2, y = 1 has index (4 + 2) * 2
        // + 1 = 13.
        const AHardwareBuffer_Plane& plane = planes.planes[1 + c];
        auto* p = reinterpret_cast<uint8_t*>(plane.data) + y * plane.rowStride + x * plane.pixelStride;
        uint16_t& v = frame.chroma[(y * frame.width / 2 + x) * 2 + c];
        write ? std::memcpy(p, &v, 2) : std::memcpy(&v, p, 2);
      }
    }
  }
  // With a null fence pointer the call returns only when the buffer is ready, so what was written
  // can be used by GL straight afterwards.
  ASSERT_EQ(AHardwareBuffer_unlock(buffer.Mem().buffer, nullptr), 0);
}

// Largest difference of the 10-bit fields of two RGB10A2 images, alpha left out.
int MaxRgb10Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // The shifts select red, green and blue in turn; the mask 1023 keeps ten bits.
    for (int shift : {0, 10, 20}) {
      const int d = static_cast<int>((a[i] >> shift) & 1023) - static_cast<int>((b[i] >> shift) & 1023);
      worst = std::max(worst, std::abs(d));
    }
  }
  return worst;
}

GLint BoundFrameBuffer() {
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  return bound;
}

TEST_F(FormatConverterTest, P010BufferConvertsToRgb10A2AndBackLeavingItsFrameBufferBound) {
  ASSERT_SLOT_LINKED(*s_converter, 9);
  ASSERT_SLOT_LINKED(*s_converter, 10);
  constexpr int kWidth = 8;
  constexpr int kHeight = 6;
  constexpr int kTwoLevels = 8;  // two 8-bit steps in 10-bit codes
  P010Frame frame = PatternP010(kWidth, kHeight);
  BufferTexture input(AHARDWAREBUFFER_FORMAT_YCbCr_P010, kWidth, kHeight);
  TransferP010(input, frame, true);

  const GLuint rgb10 = lvtest::MakeTexture(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
                                           kWidth, kHeight, nullptr);
  ASSERT_EQ(s_converter->ConvertP010ToRGB10A2(input.Texture(), kWidth, kHeight, rgb10, kWidth,
                                              kHeight, 1, 1, TexCoordRect{}),
            0);
  // The detach flag is on here, yet the two P010 conversions leave their frame buffer bound,
  // unlike ConvertRGBAToRGBA. Code that draws after them has to bind its own target.
  EXPECT_EQ(BoundFrameBuffer(), static_cast<GLint>(s_converter->GetProgram(9)->GetFrameBuffer()));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const std::vector<uint32_t> got =
      lvtest::ReadTexture<uint32_t>(rgb10, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 1);
  // Both row lengths are in bytes: 8 luma samples, or 4 chroma pairs, of two bytes each make 16.
  const Image p010 = Image::create_p010(kWidth, kHeight, reinterpret_cast<uint8_t*>(frame.luma.data()),
                                        reinterpret_cast<uint8_t*>(frame.chroma.data()), 1,
                                        kWidth * 2, kWidth * 2);
  Image expected;
  ASSERT_EQ(ImageUtils::convertToRGB10A2(p010, expected), 0);
  std::vector<uint32_t> expectedWords(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    // Copied row by row, because the rows of the CPU image may be padded.
    std::memcpy(&expectedWords[y * kWidth], expected.plane0 + y * expected.stride0, 4 * kWidth);
  }
  EXPECT_LE(MaxRgb10Difference(got, expectedWords), kTwoLevels);
  // Alpha has two bits, so 3 is its highest value.
  for (uint32_t word : got) EXPECT_EQ(word >> 30, 3u) << "opaque";

  BufferTexture output(AHARDWAREBUFFER_FORMAT_YCbCr_P010, kWidth, kHeight);
  // The GPU result of the first half is the input here, and the CPU reference below starts from
  // the same words, so the error of the first conversion is not counted again.
  ASSERT_EQ(s_converter->ConvertRGB10A2ToP010(rgb10, kWidth, kHeight, output.Texture(), kWidth,
                                              kHeight, 1, 1, TexCoordRect{}),
            0);
  EXPECT_EQ(BoundFrameBuffer(), static_cast<GLint>(s_converter->GetProgram(10)->GetFrameBuffer()));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // 48 luma samples and 24 chroma samples, that is 12 pairs.
  P010Frame back{kWidth, kHeight, std::vector<uint16_t>(kWidth * kHeight),
                 std::vector<uint16_t>(kWidth * kHeight / 2)};
  TransferP010(output, back, false);
  // The factory takes a writable pointer, hence the cast; the image is only used as the source of
  // the conversion.
  Image words = Image::create_RGB10A2(kWidth, kHeight, reinterpret_cast<uint8_t*>(
                                                           const_cast<uint32_t*>(got.data())));
  Image cpuP010;
  ASSERT_EQ(ImageUtils::convertToP010(words, cpuP010), 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint16_t v = 0;
      std::memcpy(&v, cpuP010.plane0 + y * cpuP010.stride0 + 2 * x, 2);
      // Shifting by 6 on both sides compares the 10-bit codes and ignores the low bits below them.
      ASSERT_NEAR(back.luma[y * kWidth + x] >> 6, v >> 6, kTwoLevels) << x << "," << y;
    }
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    // Four Cb, Cr pairs make eight samples, so a chroma row has as many samples as a luma row.
    for (int i = 0; i < kWidth; ++i) {
      uint16_t v = 0;
      std::memcpy(&v, cpuP010.plane1 + y * cpuP010.stride1 + 2 * i, 2);
      ASSERT_NEAR(back.chroma[y * kWidth + i] >> 6, v >> 6, kTwoLevels) << i << "," << y;
    }
  }
  lvtest::DeleteTexture(rgb10);
}

// ---- Every operation reaches its own slot ----

TEST_F(FormatConverterTest, EachConversionDrawsThroughItsSlotOrRefusesADeadProgram) {
  constexpr int kSize = 4;
  BufferTexture yuvIn(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kSize, kSize);
  BufferTexture yuvOut(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, kSize, kSize);
  BufferTexture p010In(AHARDWAREBUFFER_FORMAT_YCbCr_P010, kSize, kSize);
  BufferTexture p010Out(AHARDWAREBUFFER_FORMAT_YCbCr_P010, kSize, kSize);
  const GLuint rgbaIn = lvtest::MakeRgbaTexture(kSize, kSize, lvtest::PatternRgba(kSize, kSize, 2));
  const GLuint rgbaOut = lvtest::MakeRgbaTexture(kSize, kSize, {});
  const GLuint rgb10In = lvtest::MakeTexture(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
                                             kSize, kSize, nullptr);
  const GLuint rgb10Out = lvtest::MakeTexture(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
                                              kSize, kSize, nullptr);
  // Storage without content is enough, since this test checks which program draws and not what it
  // draws.
  const Lucernova::TextureHandle curve = Lucernova::GLTextureDesc::Create(GL_LUMINANCE, 256, 1, nullptr);
  FormatConverter& c = *s_converter;
  const TexCoordRect r;
  // Ties each operation to the slot it must use. The name is also what the operation's log line
  // has to start with, in brackets.
  struct Operation {
    const char* name;
    int slot;
    std::function<int()> run;
  } const operations[] = {
      {"ConvertYUVToYUV", 0, [&] { return c.ConvertYUVToYUV(yuvIn.Texture(), kSize, kSize, yuvOut.Texture(), kSize, kSize, 1, 1, r); }},
      {"ConvertYUVToYUVSwapUV", 1, [&] { return c.ConvertYUVToYUVSwapUV(yuvIn.Texture(), kSize, kSize, yuvOut.Texture(), kSize, kSize, 1, 1, r); }},
      {"ConvertYUVToRGBA", 2, [&] { return c.ConvertYUVToRGBA(yuvIn.Texture(), kSize, kSize, rgbaOut, kSize, kSize, 1, 1, r); }},
      {"ConvertYUVToRGBADehaze", 3, [&] { return c.ConvertYUVToRGBADehaze(yuvIn.Texture(), kSize, kSize, rgbaOut, kSize, kSize, 1, 1, curve, r); }},
      {"ConvertYUVToRGBASwapUV", 4, [&] { return c.ConvertYUVToRGBASwapUV(yuvIn.Texture(), kSize, kSize, rgbaOut, kSize, kSize, 1, 1, r); }},
      {"ConvertYUVToRGBASwapUVDehaze", 5, [&] { return c.ConvertYUVToRGBASwapUVDehaze(yuvIn.Texture(), kSize, kSize, rgbaOut, kSize, kSize, 1, 1, curve, r); }},
      {"ConvertRGBAToYUV", 6, [&] { return c.ConvertRGBAToYUV(rgbaIn, kSize, kSize, yuvOut.Texture(), kSize, kSize, 1, 1, r); }},
      {"ConvertRGBAToYUVSwapUV", 7, [&] { return c.ConvertRGBAToYUVSwapUV(rgbaIn, kSize, kSize, yuvOut.Texture(), kSize, kSize, 1, 1, r); }},
      {"ConvertRGBAToRGBA", 8, [&] { return c.ConvertRGBAToRGBA(rgbaIn, kSize, kSize, rgbaOut, kSize, kSize, 1, 1, r); }},
      {"ConvertP010ToRGB10A2", 9, [&] { return c.ConvertP010ToRGB10A2(p010In.Texture(), kSize, kSize, rgb10Out, kSize, kSize, 1, 1, r); }},
      {"ConvertRGB10A2ToP010", 10, [&] { return c.ConvertRGB10A2ToP010(rgb10In, kSize, kSize, p010Out.Texture(), kSize, kSize, 1, 1, r); }},
      {"ConvertRGB10A2ToRGB10A2", 11, [&] { return c.ConvertRGB10A2ToRGB10A2(rgb10In, kSize, kSize, rgb10Out, kSize, kSize, 1, 1, r); }},
  };
  c.SetDetachOnUnbind(false);  // the slot's frame buffer stays bound after its draw
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    GLShaderBase* program = c.GetProgram(op.slot);
    // Cleared before each run, so the frame buffer of the previous operation cannot pass for this
    // one's.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::LogCapture log;
    const int result = op.run();
    // A linked program has to leave its own frame buffer bound, which identifies the slot. One
    // that did not link must return -2, as opposed to -1 for a converter that is not initialised,
    // bind nothing and log one line with the operation and the key.
    if (program->IsLinked()) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(BoundFrameBuffer(), static_cast<GLint>(program->GetFrameBuffer()));
    } else {
      EXPECT_EQ(result, -2);
      EXPECT_EQ(BoundFrameBuffer(), 0);
      ASSERT_EQ(log.Entries().size(), 1u);
      EXPECT_EQ(log.Entries()[0].text.rfind(std::string("[") + op.name + "][", 0), 0u);
      EXPECT_NE(log.Entries()[0].text.find(kSlotKeys[op.slot]), std::string::npos);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The flag is still off at this point, so the last frame buffer is unbound by hand; TearDown
  // switches the flag on again.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  for (GLuint t : {rgbaIn, rgbaOut, rgb10In, rgb10Out}) lvtest::DeleteTexture(t);
}

TEST_F(FormatConverterTest, ConverterThatIsNotInitialisedConvertsNothing) {
  FormatConverter idle;
  const GLuint in = lvtest::MakeRgbaTexture(2, 2, lvtest::PatternRgba(2, 2, 1));
  // The filler 4 has to survive all three refused calls.
  const GLuint out = lvtest::MakeRgbaTexture(2, 2, std::vector<uint8_t>(16, 4));
  lvtest::LogCapture log;
  EXPECT_EQ(idle.ConvertRGBAToRGBA(in, 2, 2, out, 2, 2, 1, 1, TexCoordRect{}), -1);
  // The check for an initialised converter comes before any texture is bound, so even the null
  // curve is not reported.
  EXPECT_EQ(idle.ConvertYUVToRGBADehaze(in, 2, 2, out, 2, 2, 1, 1, nullptr, TexCoordRect{}), -1);
  // Plain RGBA textures are good enough in place of 10-bit ones, because the call has to return
  // before it uses them.
  EXPECT_EQ(idle.ConvertRGB10A2ToP010(in, 2, 2, out, 2, 2, 1, 1, TexCoordRect{}), -1);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(lvtest::ReadRgba(out, 2, 2), std::vector<uint8_t>(16, 4));
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

}  // namespace
