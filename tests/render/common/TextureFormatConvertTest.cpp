/*
 * Checks the path of a texture conversion: an image format becomes a texture type, a pair of types
 * selects a FormatConverter draw, and the draw is run on small textures whose pixels are read
 * back. It also covers the creation of texture storage and the face-retouch switch that is kept
 * after its first read. The GL tests share one converter, built once for the suite, and each of
 * them requires that its initialisation returned 0. The switch tests write their own parameter
 * files into temporary directories.
 */
#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/ParamConfig.h"
#include "render/common/TextureFormatConvert.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/render/gl/ConversionTestSupport.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// Text and priority must match in the same entry. The text may be any part of the line, and the
// right text at another priority does not count.
bool Logged(const lvtest::LogCapture& log, const std::string& text, int priority) {
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find(text) != std::string::npos && entry.priority == priority) return true;
  }
  return false;
}

// Formats 20 and 11 both give type 2, but only 11 is warned about, so the result alone does not
// tell a supported format from the fallback.
TEST(ImageFormatConvertTextureTypeTest, MapsTheThreeFormatsAndTakesOthersAsNV12) {
  struct Case {
    int format;
    int type;
    bool warned;
  };
  const std::vector<Case> cases = {
      {10, 0, false}, {20, 2, false}, {21, 1, false}, {11, 2, true}, {0, 2, true}, {50, 2, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // A new capture for each case keeps an earlier warning from being counted against a format
    // that must stay silent.
    lvtest::LogCapture log;
    EXPECT_EQ(ImageFormatConvertTextureType(c.format), c.type) << c.format;
    const std::string line =
        "ImageFormatConvertTextureType, unsupported format: " + std::to_string(c.format) +
        ". Convert to nv12";
    EXPECT_EQ(Logged(log, line, ANDROID_LOG_WARN), c.warned) << c.format;
  }
}

// The table is indexed by source, then destination, with 0 for RGBA. Between RGBA and YUV, type 1
// uses the plain draw and type 2 the swapping one; between two YUV types only a change of order
// swaps, so 1 to 2 and 2 to 1 share a draw.
TEST(SelectConversionDrawTest, PicksTheDrawOfEachTypePair) {
  // Source 1 (NV21) to 2 (NV12) swaps U and V; 2 to 2 copies in the same order.
  const ConversionDraw expected[3][3] = {
      {&FormatConverter::ConvertRGBAToRGBA, &FormatConverter::ConvertRGBAToYUV,
       &FormatConverter::ConvertRGBAToYUVSwapUV},
      {&FormatConverter::ConvertYUVToRGBA, &FormatConverter::ConvertYUVToYUV,
       &FormatConverter::ConvertYUVToYUVSwapUV},
      {&FormatConverter::ConvertYUVToRGBASwapUV, &FormatConverter::ConvertYUVToYUVSwapUV,
       &FormatConverter::ConvertYUVToYUV},
  };
  for (int src = 0; src < 3; ++src) {
    for (int dst = 0; dst < 3; ++dst) {
      EXPECT_TRUE(SelectConversionDraw(src, dst) == expected[src][dst]) << src << "->" << dst;
    }
  }
  // These pairs lie outside the table on one side or the other, below it as well as above, and
  // must give null instead of an index out of range.
  for (const auto& [src, dst] : std::vector<std::pair<int, int>>{{0, 3}, {4, 0}, {-1, 1}, {2, 4}}) {
    EXPECT_TRUE(SelectConversionDraw(src, dst) == nullptr) << src << "->" << dst;
  }
}

class TextureFormatConvertGLTest : public lvtest::GLTest {
 protected:
  // Runs before any test's SetUp, so it has to make the context current itself. The result is
  // stored and asserted in SetUp, where a failure stops each test before it uses the converter.
  static void SetUpTestSuite() {
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    s_converter = new FormatConverter();
    lvtest::LogCapture quiet;
    s_result = s_converter->Initialize();
  }
  static void TearDownTestSuite() {
    // GL objects can be deleted only while their context is current, so it is bound again before
    // the converter goes.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    delete s_converter;
    s_converter = nullptr;
  }
  void SetUp() override {
    lvtest::GLTest::SetUp();
    ASSERT_EQ(s_result, 0);
  }
  void TearDown() override {
    // Reads the error state before the base class tears down, so a GL error left by the test body
    // is charged to that test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lvtest::GLTest::TearDown();
  }

  static FormatConverter* s_converter;
  static int s_result;
};

FormatConverter* TextureFormatConvertGLTest::s_converter = nullptr;
// Any value but 0 makes SetUp fail, so the tests cannot run if the initialisation was never
// reached.
int TextureFormatConvertGLTest::s_result = -1;

// The 4 by 2 size has unequal sides, and the pattern gives the pixels an order that can be
// compared. Equal orientations must return the input byte for byte.
TEST_F(TextureFormatConvertGLTest, RgbaPairDrawsTheSourceTurnedToTheDestinationOrientation) {
  const int w = 4;
  const int h = 2;
  const std::vector<uint8_t> input = lvtest::PatternRgba(w, h, 5);
  const GLuint in = lvtest::MakeRgbaTexture(w, h, input);
  const GLuint out = lvtest::MakeRgbaTexture(w, h, {});
  EXPECT_EQ(
      ConvertTextureFormat(s_converter, in, 0, 1, w, h, out, 0, 1, w, h, true, TexCoordRect{}), 0);
  EXPECT_EQ(lvtest::ReadRgba(out, w, h), input);

  // Orientation 3 to 1 is a half turn: the CPU reference reverses the pixel order.
  const GLuint turned = lvtest::MakeRgbaTexture(w, h, {});
  EXPECT_EQ(
      ConvertTextureFormat(s_converter, in, 0, 3, w, h, turned, 0, 1, w, h, false, TexCoordRect{}),
      0);
  std::vector<uint8_t> reversed(input.size());
  const size_t pixels = input.size() / 4;
  // Of the 8 pixels, pixel 0 moves to place 7, so its bytes 0 to 3 land at 28 to 31. The channel
  // order inside a pixel stays as it was.
  for (size_t p = 0; p < pixels; ++p) {
    for (size_t c = 0; c < 4; ++c) reversed[4 * (pixels - 1 - p) + c] = input[4 * p + c];
  }
  EXPECT_EQ(lvtest::ReadRgba(turned, w, h), reversed);
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
  lvtest::DeleteTexture(turned);
}

TEST_F(TextureFormatConvertGLTest, UnsupportedPairIsLoggedDrawsNothingAndReturnsZero) {
  const int w = 2;
  const int h = 2;
  const std::vector<uint8_t> input = lvtest::PatternRgba(w, h, 1);
  // The target starts with another pattern than the source, so a stray draw or clear would show in
  // the pixels.
  const std::vector<uint8_t> before = lvtest::PatternRgba(w, h, 9);
  const GLuint in = lvtest::MakeRgbaTexture(w, h, input);
  const GLuint out = lvtest::MakeRgbaTexture(w, h, before);
  for (const auto& [src, dst] : std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {3, 0}}) {
    for (bool finish : {false, true}) {
      lvtest::LogCapture log;
      // The return value is 0 here just as after a real draw, so the error line and the untouched
      // target are what tell the two apart.
      EXPECT_EQ(ConvertTextureFormat(s_converter, in, src, 1, w, h, out, dst, 1, w, h, finish,
                                     TexCoordRect{}),
                0);
      EXPECT_TRUE(Logged(log, "Only Supported NV21/NV12/RGBA Format!", ANDROID_LOG_ERROR));
      EXPECT_EQ(lvtest::ReadRgba(out, w, h), before) << src << "->" << dst;
    }
  }
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

struct StorageCase {
  GLenum internalFormat;
  GLenum target;
  GLint redBits;
  GLint alphaBits;
};

TEST_F(TextureFormatConvertGLTest, InitTextureRecordMakesLinearClampedStorageAndLeavesItBound) {
  const std::vector<StorageCase> cases = {
      {GL_RGBA, GL_TEXTURE_2D, 8, 8},
      {GL_RGB10_A2, GL_TEXTURE_2D, 10, 2},
      {GL_R8, GL_TEXTURE_2D, 8, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const StorageCase& c : cases) {
    GLTextureDesc record;
    InitTextureRecord(record, 6, 3, c.internalFormat, c.target);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << c.internalFormat;
    EXPECT_TRUE(record.owned);
    EXPECT_EQ(record.internalFormat, c.internalFormat);
    EXPECT_EQ(record.width, 6);
    EXPECT_EQ(record.height, 3);
    EXPECT_EQ(record.target, c.target);
    ASSERT_NE(record.texture, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The size and parameter queries below address whatever is bound to the target, so they
    // describe this record only if its texture is still bound.
    EXPECT_EQ(static_cast<GLuint>(bound), record.texture);

    GLint value = 0;
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 6);
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(value, 3);
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_RED_SIZE, &value);
    EXPECT_EQ(value, c.redBits);
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_ALPHA_SIZE, &value);
    EXPECT_EQ(value, c.alphaBits);
    for (const auto& [name, expected] :
         std::vector<std::pair<GLenum, GLint>>{{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                               {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                               {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                               {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}) {
      glGetTexParameteriv(c.target, name, &value);
      EXPECT_EQ(value, expected) << std::hex << name;
    }
    // Clears the binding so that the next round's check cannot be met by a texture left over from
    // this one.
    glBindTexture(c.target, 0);
  }
}

TEST_F(TextureFormatConvertGLTest, InitTextureRecordAgainDeletesTheTextureItOwned) {
  GLTextureDesc record;
  InitTextureRecord(record, 2, 2, GL_RGBA, GL_TEXTURE_2D);
  const GLuint first = record.texture;
  InitTextureRecord(record, 4, 4, GL_RGBA, GL_TEXTURE_2D);
  EXPECT_NE(record.texture, 0u);
  // GL may hand out a deleted name again. If the second texture got the same name, it must exist;
  // if not, the first one must be gone.
  EXPECT_EQ(glIsTexture(first), first == record.texture ? GL_TRUE : GL_FALSE);
  glBindTexture(GL_TEXTURE_2D, 0);
  const GLuint last = record.texture;
  record.Release();
  EXPECT_EQ(glIsTexture(last), GL_FALSE);
}

// ---- The parameter file's face-retouch switch ----

class ParamDir {
 public:
  // mkdtemp replaces the X characters inside the string it is given, so the pattern has to be
  // writable, and its changed content is the path to keep.
  explicit ParamDir(const std::string& json) {
    std::string pattern = (fs::temp_directory_path() / "lv_retouch_XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    m_strPath = pattern;
    Write(json);
  }
  // Removes the directory with its content, so a configuration must be loaded while this object is
  // alive.
  ~ParamDir() { fs::remove_all(m_strPath); }
  void Write(const std::string& json) const {
    // Opening the file this way discards its old content, and the temporary stream is closed at
    // the end of the statement, so a load that follows sees the complete new text.
    std::ofstream(m_strPath + "/lucernova_param.json") << json;
  }
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

TEST(GetImageInitFaceRetouchTest, ReadsTheSwitchOnceAndKeepsIt) {
  lvtest::LogCapture quiet;
  ParamDir dir(R"({"PrismoraImageInit": {"EnableFaceRetouch": true}})");
  LVCore::ParamConfig config;
  config.LoadParamJson(dir.Path());
  FaceRetouchSwitch cache;
  GetImageInitFaceRetouch(&config, cache);
  EXPECT_EQ(cache.value, 1);
  EXPECT_EQ(cache.read, 1);

  // The file changes and is read again: the kept switch does not follow.
  dir.Write(R"({"PrismoraImageInit": {"EnableFaceRetouch": false}})");
  LVCore::ParamConfig reread;
  reread.LoadParamJson(dir.Path());
  // Confirms that the new file really says false. Without this, a kept value of 1 would prove
  // nothing.
  ASSERT_FALSE(reread.GetEnableFaceRetouch());
  GetImageInitFaceRetouch(&reread, cache);
  EXPECT_EQ(cache.value, 1);
}

// A switch that cannot be found is kept as well: value 0 is stored with read set to 1, for a null
// record as for an incomplete file.
TEST(GetImageInitFaceRetouchTest, MissingRecordFileObjectOrKeyGivesFalse) {
  lvtest::LogCapture quiet;
  ParamDir noObject(R"({"Other": {}})");
  ParamDir noKey(R"({"PrismoraImageInit": {}})");
  LVCore::ParamConfig missingFile;
  missingFile.LoadParamJson((fs::temp_directory_path() / "lv_no_such_dir").string());
  LVCore::ParamConfig withoutObject;
  withoutObject.LoadParamJson(noObject.Path());
  LVCore::ParamConfig withoutKey;
  withoutKey.LoadParamJson(noKey.Path());
  const std::vector<const LVCore::ParamConfig*> configs = {nullptr, &missingFile, &withoutObject,
                                                           &withoutKey};
  for (const LVCore::ParamConfig* config : configs) {
    // Each record needs a new cache, since a cache that has been read would answer for the records
    // after it.
    FaceRetouchSwitch cache;
    GetImageInitFaceRetouch(config, cache);
    EXPECT_EQ(cache.value, 0);
    EXPECT_EQ(cache.read, 1);
  }
}

}  // namespace
}  // namespace Lucernova
