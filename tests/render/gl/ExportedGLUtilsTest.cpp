/*
 * Checks the static GLUtils texture helpers and the GPU vendor detection on a live GL context, by
 * looking at GL state, standard output and log entries. The fixture resets the detection state
 * around a test, because that state outlives it, and fails a test that leaves a GL error behind.
 * Texture tests write pixels, read them back through GLUtils::GetTextureData and compare the
 * bytes. Detection tests replace the vendor string for a scope, run the detection, then check the
 * family number and the line it logs.
 */
#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/GLUtils.h"
#include "Lucernova/ImageCodecs.h"
#include "render/gl/GpuInfo.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/render/gl/ConversionTestSupport.h"

namespace {

using Lucernova::GLUtils;

class ExportedGLUtilsTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // ParseGpuInfo keeps the earlier family when the vendor is unknown, so a value left by another
    // test would show up here without this reset.
    Lucernova::ResetGpuInfoForTest();
  }
  void TearDown() override {
    Lucernova::ResetGpuInfoForTest();
    // A test may end early through an ASSERT with its own frame buffer still bound, so the binding
    // is put back before the next test.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lvtest::GLTest::TearDown();
  }
};

GLint Bound(GLenum binding) {
  // GL reports 0 for "nothing bound", so starting at -1 keeps a failed query from passing as an
  // empty binding.
  GLint value = -1;
  glGetIntegerv(binding, &value);
  return value;
}

std::vector<signed char> Read(GLuint texture, int width, int height) {
  // Four bytes a pixel, so 3 x 2 gives 24. The zero fill is what a caller sees if the read-back
  // writes nothing.
  std::vector<signed char> data(static_cast<size_t>(width) * height * 4, 0);
  GLUtils::GetTextureData(texture, width, height, data.data());
  return data;
}

// Undoes the sign of the read-back bytes: 200 arrives as -56 and becomes 200 again. Ints also make
// a failed comparison print numbers instead of characters.
std::vector<int> Unsigned(const std::vector<signed char>& data) {
  std::vector<int> values;
  for (signed char c : data) values.push_back(static_cast<unsigned char>(c));
  return values;
}

TEST_F(ExportedGLUtilsTest, LuminanceDataBecomesGreyOpaquePixels) {
  unsigned char luma[2] = {10, 200};
  const GLuint texture = GLUtils::CreateTexure(GL_LUMINANCE, 2, 1, luma);
  ASSERT_NE(texture, 0u);
  // Checked before Read, which works with bindings of its own.
  EXPECT_EQ(Bound(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture)) << "left bound";
  EXPECT_EQ(Unsigned(Read(texture, 2, 1)), (std::vector<int>{10, 10, 10, 255, 200, 200, 200, 255}));
  // glGetTexParameteriv asks about the bound texture, so the texture is bound again after the
  // read-back.
  glBindTexture(GL_TEXTURE_2D, texture);
  for (auto [name, value] : {std::pair<GLenum, GLint>{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                             {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                             {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                             {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}) {
    GLint actual = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &actual);
    EXPECT_EQ(actual, value) << std::hex << name;
  }
  lvtest::DeleteTexture(texture);
}

TEST_F(ExportedGLUtilsTest, CreateUploadsRgbaAsItIsAndOtherFormatsNotAtAll) {
  std::vector<uint8_t> rgba = lvtest::PatternRgba(3, 2, 4);
  const GLuint texture = GLUtils::CreateTexure(GL_RGBA, 3, 2, rgba.data());
  std::vector<signed char> read = Read(texture, 3, 2);
  // Converting signed char to uint8_t wraps modulo 256, which restores the original byte values.
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), rgba);
  lvtest::DeleteTexture(texture);

  struct Case {
    GLenum format;
    bool withData;
    // 0 means that level 0 got no storage at all. With data, GL_RGB and GL_ALPHA give no image;
    // without data, GL_RGB still gets empty 5 x 4 storage, and that storage is RGBA.
    GLint expectedWidth;
  } const cases[] = {{GL_RGB, true, 0}, {GL_ALPHA, true, 0}, {GL_RGB, false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " data " << c.withData);
    const GLuint t = GLUtils::CreateTexure(c.format, 5, 4, c.withData ? rgba.data() : nullptr);
    ASSERT_NE(t, 0u);
    GLint width = -1;
    // Queries the bound texture, so this relies on CreateTexure leaving the new one bound.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, c.expectedWidth);
    if (c.expectedWidth > 0) {
      GLint internalFormat = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
      // A driver may report the unsized or the sized name for the same storage.
      EXPECT_TRUE(internalFormat == GL_RGBA || internalFormat == GL_RGBA8) << internalFormat;
    }
    lvtest::DeleteTexture(t);
  }
}

TEST_F(ExportedGLUtilsTest, BindFBOReportsNullNamesAndIncompleteFrameBuffersOnStandardOutput) {
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  const GLuint texture = lvtest::MakeRgbaTexture(2, 2, {});
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // One zero name is enough for a refusal, whichever of the two it is, and the refusal comes
  // before the frame buffer is bound.
  for (auto [t, f] : {std::pair<GLuint, GLuint>{0, frameBuffer}, {texture, 0}}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GLUtils::BindFBO(t, f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GLUtils::BindFBO: Texture is null or FrameBuffer is null ! \n");
    EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), 0) << "no binding changed";
  }

  testing::internal::CaptureStdout();
  EXPECT_TRUE(GLUtils::BindFBO(texture, frameBuffer));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(frameBuffer));

  GLuint empty = 0;  // a texture object without storage
  glGenTextures(1, &empty);
  // glGenTextures only reserves a name; the first bind turns it into a texture object. Attaching
  // it is then legal, and the failure is an incomplete attachment instead of an invalid name.
  glBindTexture(GL_TEXTURE_2D, empty);
  glBindTexture(GL_TEXTURE_2D, 0);
  testing::internal::CaptureStdout();
  // The status is printed in decimal: 0x8CD6 appears as 36054. Unlike the refusal of a zero name,
  // this failure comes after binding, so the frame buffer stays bound.
  EXPECT_FALSE(GLUtils::BindFBO(empty, frameBuffer));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "GLUtils::BindFBO:: error ID = " +
                std::to_string(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT) + " \n");
  EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(frameBuffer)) << "stays bound";

  // The read-back form reports the same way and then binds frame buffer 0.
  std::vector<signed char> data(16, 7);
  testing::internal::CaptureStdout();
  GLUtils::GetTextureData(empty, frameBuffer, 2, 2, data.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "GLUtils::BindFBO:: error ID = " +
                std::to_string(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT) + " \n");
  // 16 bytes are a 2 x 2 RGBA image; the filler 7 still being there shows that no pixels were read
  // after the failed bind.
  EXPECT_EQ(data, std::vector<signed char>(16, 7));
  EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), 0);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &frameBuffer);
  lvtest::DeleteTexture(texture);
  lvtest::DeleteTexture(empty);
}

TEST_F(ExportedGLUtilsTest, ReadBackRefusesEmptyArgumentsWithoutTouchingGL) {
  std::vector<uint8_t> rgba = lvtest::PatternRgba(2, 2, 9);
  const GLuint texture = lvtest::MakeRgbaTexture(2, 2, rgba);
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  GLuint other = 0;
  glGenFramebuffers(1, &other);
  // A completed read-back ends with frame buffer 0 bound. Keeping a third frame buffer bound
  // therefore shows that a refused call returned before it changed the binding.
  glBindFramebuffer(GL_FRAMEBUFFER, other);
  std::vector<signed char> data(16, 3);
  // Each row spoils one argument of the valid call made after the loop, so a row can only be
  // refused for that argument.
  struct Case {
    GLuint texture;
    GLuint frameBuffer;
    int width;
    int height;
    signed char* data;
  } const cases[] = {{texture, frameBuffer, 0, 2, data.data()},
                     {texture, frameBuffer, 2, 0, data.data()},
                     {texture, frameBuffer, -2, 2, data.data()},
                     {0, frameBuffer, 2, 2, data.data()},
                     {texture, 0, 2, 2, data.data()},
                     {texture, frameBuffer, 2, 2, nullptr}};
  for (const Case& c : cases) {
    GLUtils::GetTextureData(c.texture, c.frameBuffer, c.width, c.height, c.data);
    EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(other));
    EXPECT_EQ(data, std::vector<signed char>(16, 3));
  }
  GLUtils::GetTextureData(texture, frameBuffer, 2, 2, data.data());
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), rgba);
  EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), 0);
  glDeleteFramebuffers(1, &frameBuffer);
  glDeleteFramebuffers(1, &other);
  lvtest::DeleteTexture(texture);
}

TEST_F(ExportedGLUtilsTest, SetTextureDataReplacesTheImage) {
  // Starting at 1 x 1 makes the 3 x 2 upload prove that the storage is replaced, not just filled.
  const GLuint texture = lvtest::MakeRgbaTexture(1, 1, {1, 2, 3, 4});
  std::vector<uint8_t> rgba = lvtest::PatternRgba(3, 2, 30);
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  // Bound so that the check for 0 after the upload means something.
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  GLUtils::SetTextureData(texture, 3, 2, reinterpret_cast<signed char*>(rgba.data()));
  EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), 0);
  std::vector<signed char> read = Read(texture, 3, 2);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), rgba);
  EXPECT_TRUE(GLUtils::IsGLTexture(texture));
  lvtest::DeleteTexture(texture);
  EXPECT_FALSE(GLUtils::IsGLTexture(texture));
  EXPECT_FALSE(GLUtils::IsGLTexture(0));
  glDeleteFramebuffers(1, &frameBuffer);
}

TEST_F(ExportedGLUtilsTest, ReBindGLClearsBuffersAndTheThreeCapabilities) {
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  // These capabilities are off in a fresh context, so they are switched on first; otherwise the
  // checks would pass even if ReBindGL did nothing.
  glEnable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  GLUtils::ReBindGL();
  EXPECT_EQ(Bound(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(Bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  glDeleteBuffers(2, buffers);
}

TEST_F(ExportedGLUtilsTest, TextureIsWrittenAsJpegInReadOrder) {
  // Row 0 red, row 1 blue: the first row of the file is row 0 as GL reads it.
  constexpr int kWidth = 16;
  constexpr int kHeight = 16;
  std::vector<uint8_t> rgba(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      // Rows 0 to 7 are (230, 40, 20) and rows 8 to 15 are (20, 40, 230), so a file written upside
      // down would differ by 210 in red and blue.
      const bool top = y < kHeight / 2;
      p[0] = top ? 230 : 20;
      p[1] = 40;
      p[2] = top ? 20 : 230;
      p[3] = 255;
    }
  }
  const GLuint texture = lvtest::MakeRgbaTexture(kWidth, kHeight, rgba);
  lvtest::ScratchDir dir;
  std::string path = dir.Path() + "texture.jpg";
  GLUtils::write_texture_2d_ragb(texture, kWidth, kHeight, path.data());
  EXPECT_EQ(Bound(GL_FRAMEBUFFER_BINDING), 0);
  const std::vector<uint8_t> file = lvtest::ReadFileBytes(path);
  // Guards the indexing below. FF D8 is the marker that starts a JPEG stream.
  ASSERT_GE(file.size(), 3u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8) << "a JPEG file";
  int width = 0;
  int height = 0;
  // The decoder returns four channels a pixel in a buffer that the caller has to hand to
  // ReleaseBuffer.
  unsigned char* decoded = Lucernova::ImageCodecs::DecodeFromFile(path.c_str(), width, height);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  // The rows lie away from the colour edge between rows 7 and 8, where lossy compression smears
  // most. Alpha is left out because JPEG does not store it.
  for (int y : {0, 2, 13, 15}) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(decoded[(y * kWidth + 5) * 4 + c], rgba[(y * kWidth + 5) * 4 + c], 6)
          << "row " << y << " channel " << c;
    }
  }
  Lucernova::ImageCodecs::ReleaseBuffer(decoded);
  lvtest::DeleteTexture(texture);
}

// ---- GPU identification ----

TEST_F(ExportedGLUtilsTest, VendorStringGivesTheGpuFamily) {
  // Matching respects case. QUALCOMM followed by other text does not count, so "QUALCOMM
  // Technologies" gives 0, while ARM may stand inside a longer string, so "QUALCOMMARM" gives 2.
  // In the two long rows ARM ends at character 49 and is found, or at character 50, where the cut
  // leaves "AR" and the family stays 0.
  struct Case {
    const char* vendor;
    int32_t type;
  } const cases[] = {
      {"QUALCOMM", 1},
      {"Qualcomm", 0},
      {"QUALCOMM Technologies", 0},
      {"QUALCOMMARM", 2},
      {"ARM", 2},
      {"Company of ARMs", 2},
      {"Intel Open Source Technology Center", 3},
      {"NVIDIA GeForce", 4},
      {"Imagination Technologies", 5},
      {"Mesa", 0},
      {"", 0},
      {nullptr, 0},
      // Only the first 49 characters count.
      {"0123456789012345678901234567890123456789012345ARM", 2},
      {"01234567890123456789012345678901234567890123456ARM", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor != nullptr ? c.vendor : "(null)");
    // Without this reset "Mesa" would report 5, left over from the Imagination row before it.
    Lucernova::ResetGpuInfoForTest();
    lvtest::ScopedGpuIdentity gpu(c.vendor);
    lvtest::LogCapture log;
    Lucernova::ParseGpuInfo();
    EXPECT_EQ(Lucernova::GetGpuType(), c.type);
    ASSERT_EQ(log.Entries().size(), 1u);
    // The second bracket is matched as any run of digits, so the test does not depend on its
    // value.
    EXPECT_TRUE(std::regex_match(
        log.Entries()[0].text,
        std::regex("^\\[ParseGpuInfo\\]\\[\\d+\\], glGpuType_ = " + std::to_string(c.type) + "$")))
        << log.Entries()[0].text;
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_DEBUG);
  }
}

TEST_F(ExportedGLUtilsTest, UnknownVendorKeepsTheEarlierFamily) {
  {
    // The block ends the Intel identity before the next one is installed; the family 3 it produced
    // has to survive.
    lvtest::ScopedGpuIdentity gpu("Intel");
    Lucernova::ParseGpuInfo();
  }
  lvtest::ScopedGpuIdentity gpu("Mesa");
  Lucernova::ParseGpuInfo();
  EXPECT_EQ(Lucernova::GetGpuType(), 3);
}

TEST_F(ExportedGLUtilsTest, DetectionRunsOncePerProcessEvenFromManyThreads) {
  lvtest::ScopedGpuIdentity gpu("QUALCOMM");
  lvtest::LogCapture log;
  // Eight threads ask at about the same time; a single log entry shows that one detection served
  // them all. The joins make sure that every call has returned before the checks.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { Lucernova::EnsureGpuInfo(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Lucernova::GetGpuType(), 1);
  EXPECT_EQ(log.Entries().size(), 1u);

  lvtest::ScopedGpuIdentity other("ARM");
  Lucernova::EnsureGpuInfo();
  EXPECT_EQ(Lucernova::GetGpuType(), 1) << "not detected again";
  EXPECT_EQ(log.Entries().size(), 1u);
}

}  // namespace
