/*
 * Checks the static helpers of GLUtils against a live GL context: format lookup, frame buffer
 * attachment, pixel readback, scissor, blit and reading the driver's strings. Textures and frame
 * buffers made through the fixture are recorded by name and deleted when the test ends. Known byte
 * patterns go up as textures, come back through ReadPixel or ReadPixelFull, and are compared in
 * memory. Tests of temporary frame buffers compare the live names with those that predate the test
 * or were made by it, so a leak shows as an extra name. Failure paths are judged by return value,
 * captured log text and the bindings left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service/gl/GLUtils.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLUtils;
using ServiceEngine::Image;
using ServiceEngine::ImageFormat;

// Owns the GL names a test makes, so an ASSERT that returns early still gets its objects deleted
// in TearDown.
class GLUtilsTest : public lvtest::GLTest {
 protected:
  // The snapshot asks GL for names, so it follows the base SetUp and precedes any frame buffer
  // made by the test body.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_existingFrameBuffers = LiveFrameBuffers();
  }
  // Deletes while the fixture's base is still up, since these are GL calls. A name that was
  // generated but not bound can be passed to glDeleteFramebuffers without an error.
  void TearDown() override {
    for (GLuint texture : m_textures) glDeleteTextures(1, &texture);
    for (GLuint frameBuffer : m_frameBuffers) glDeleteFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }

  // Makes a single-level texture and leaves the 2D binding at 0, so a test that needs it bound
  // must bind it itself. Null pixels allocate storage with undefined contents.
  GLuint MakeTexture(GLenum internalFormat, int width, int height, GLenum format, GLenum type,
                     const void* pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are tightly packed. A 5-pixel RGB row is 15 bytes, and the default alignment of 4 would
    // make GL step 16 bytes a row, skewing the image and reading past the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
                 type, pixels);
    // The default minifying filter wants mipmaps, which would leave a texture with level 0 alone
    // incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_textures.push_back(texture);
    return texture;
  }

  // Reserves a name only. The object comes into being at the first bind, and until then
  // glIsFramebuffer answers false for it, which the blit test with missing names relies on.
  GLuint MakeFrameBuffer() {
    GLuint frameBuffer = 0;
    glGenFramebuffers(1, &frameBuffer);
    m_frameBuffers.push_back(frameBuffer);
    return frameBuffer;
  }

  // GL offers no list of its objects, so this probes names 1 to 1023 one by one. Name 0 is the
  // default frame buffer and is left out; names from 1024 up are not seen.
  static std::vector<GLuint> LiveFrameBuffers() {
    std::vector<GLuint> live;
    for (GLuint name = 1; name < 1024; ++name)
      if (glIsFramebuffer(name)) live.push_back(name);
    return live;
  }

  // Frame buffers that exist now and neither existed before the test nor were made by it.
  std::vector<GLuint> StrayFrameBuffers() const {
    // With 1 existing before the test, 2 made by it and 1, 2 and 3 live now, the result is 3
    // alone.
    std::vector<GLuint> stray;
    for (GLuint name : LiveFrameBuffers()) {
      bool known = false;
      for (GLuint own : m_frameBuffers) known = known || own == name;
      for (GLuint old : m_existingFrameBuffers) known = known || old == name;
      if (!known) stray.push_back(name);
    }
    return stray;
  }

  static GLint Binding(GLenum name) {
    // A failed query leaves the value untouched, and -1 matches neither 0 nor a real object name,
    // so such a failure cannot pass for an expected binding.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
  }

  std::vector<GLuint> m_textures;
  std::vector<GLuint> m_frameBuffers;
  std::vector<GLuint> m_existingFrameBuffers;
};

// A width x height RGBA pattern whose every byte tells its pixel and channel.
std::vector<uint8_t> Pattern(int width, int height) {
  // Channel 0 of pixel x 2, y 1 is 40 + 16 + 0 + 1 = 57. Large sums wrap at 256, but the low three
  // bits stay between 1 and 4, so no byte is zero and a pattern pixel differs from a cleared one.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        pixels[(static_cast<size_t>(y) * width + x) * 4 + c] =
            static_cast<uint8_t>(y * 40 + x * 8 + c + 1);
  return pixels;
}

}  // namespace

// Uses TEST instead of the fixture, so the two lookups are called without the fixture's GL setup.
TEST(GLUtilsFormatTable, PairsEachInternalFormatWithItsUploadFormatAndType) {
  struct Row {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
  };
  // Besides GL enums, the table pins the plain numbers 1, 2 and 3 to one, two and three channels,
  // and 0 to luminance. The unrecognised 0x1234 falls back to RGBA with unsigned bytes. Half-float
  // formats such as GL_R16F are paired with GL_FLOAT, so callers supply 32-bit floats for them.
  const Row rows[] = {
      {0, GL_LUMINANCE, GL_UNSIGNED_BYTE},
      {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
      {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE},
      {1, GL_RED, GL_UNSIGNED_BYTE},
      {GL_RED, GL_RED, GL_UNSIGNED_BYTE},
      {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
      {GL_R16F, GL_RED, GL_FLOAT},
      {GL_R32F, GL_RED, GL_FLOAT},
      {2, GL_RG, GL_UNSIGNED_BYTE},
      {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
      {GL_RG16F, GL_RG, GL_FLOAT},
      {GL_RG32F, GL_RG, GL_FLOAT},
      {3, GL_RGB, GL_UNSIGNED_BYTE},
      {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
      {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
      {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE},
      {GL_RGB16F, GL_RGB, GL_FLOAT},
      {GL_RGB32F, GL_RGB, GL_FLOAT},
      {GL_RGBA16F, GL_RGBA, GL_FLOAT},
      {GL_RGBA32F, GL_RGBA, GL_FLOAT},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
      {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
      {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE},
      {0x1234, GL_RGBA, GL_UNSIGNED_BYTE},
      // Pairs that OpenGL ES requires in place of unsigned bytes.
      {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
      {GL_R8_SNORM, GL_RED, GL_BYTE},
      {GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT},
      {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
      {GL_R16I, GL_RED_INTEGER, GL_SHORT},
      {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
      {GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT},
      {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE},
      {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
      {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GLUtils::GetFormatByInternalFormat(row.internalFormat), row.format)
        << "internal format 0x" << std::hex << row.internalFormat;
    EXPECT_EQ(GLUtils::GetTypeByInternalFormat(row.internalFormat), row.type)
        << "internal format 0x" << std::hex << row.internalFormat;
  }
}

// Backs the table with the driver's own judgement: glTexImage2D raises an error when internal
// format, format and type do not form a permitted combination.
TEST_F(GLUtilsTest, EveryTablePairUploadsWithoutAGLError) {
  const GLenum formats[] = {GL_LUMINANCE,
                            GL_ALPHA,
                            GL_R8,
                            GL_R8_SNORM,
                            GL_R16F,
                            GL_R32F,
                            GL_R8UI,
                            GL_R8I,
                            GL_R16I,
                            GL_R16UI,
                            GL_R32I,
                            GL_R32UI,
                            GL_RG8,
                            GL_RG8_SNORM,
                            GL_RG16F,
                            GL_RG32F,
                            GL_RG8UI,
                            GL_RG8I,
                            GL_RG16I,
                            GL_RG16UI,
                            GL_RG32I,
                            GL_RG32UI,
                            GL_RGB,
                            GL_RGB8,
                            GL_SRGB8,
                            GL_RGB8_SNORM,
                            GL_R11F_G11F_B10F,
                            GL_RGB16F,
                            GL_RGB32F,
                            GL_RGB9_E5,
                            GL_RGB8UI,
                            GL_RGB8I,
                            GL_RGB16I,
                            GL_RGB16UI,
                            GL_RGB32I,
                            GL_RGB32UI,
                            GL_RGBA,
                            GL_RGBA8,
                            GL_SRGB8_ALPHA8,
                            GL_RGBA8_SNORM,
                            GL_RGBA16F,
                            GL_RGBA32F,
                            GL_RGB10_A2,
                            GL_RGB10_A2UI,
                            GL_RGBA8UI,
                            GL_RGBA8I,
                            GL_RGBA16I,
                            GL_RGBA16UI,
                            GL_RGBA32I,
                            GL_RGBA32UI,
                            GL_DEPTH_COMPONENT16,
                            GL_DEPTH_COMPONENT24,
                            GL_DEPTH_COMPONENT32F,
                            GL_DEPTH24_STENCIL8,
                            GL_DEPTH32F_STENCIL8};
  for (GLenum internalFormat : formats) {
    // GL can hold more than one error flag and hands back one per call, so this drains them all.
    // Otherwise an error from an earlier format would be blamed on this one.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Null pixels are enough here, because the combination is validated whether or not there is
    // data to copy.
    MakeTexture(internalFormat, 4, 4, GLUtils::GetFormatByInternalFormat(internalFormat),
                GLUtils::GetTypeByInternalFormat(internalFormat), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))
        << "internal format 0x" << std::hex << internalFormat;
  }
}

TEST_F(GLUtilsTest, BindFBOAttachesAndReportsCompleteness) {
  lvtest::LogCapture log;
  const GLuint frameBuffer = MakeFrameBuffer();
  // A zero texture name is refused with false and a log line, even though the frame buffer name is
  // valid.
  EXPECT_FALSE(GLUtils::BindFBO(0, frameBuffer));
  EXPECT_TRUE(log.Contains("GLUtils::BindFBO: Texture is null or FrameBuffer is null !"));

  // A texture name without storage is an incomplete attachment.
  GLuint bare = 0;
  // Generating reserves the name and the first bind below creates the texture object. With no
  // glTexImage2D call it has no size, which makes the attachment incomplete. It is recorded by
  // hand because MakeTexture would give it storage.
  glGenTextures(1, &bare);
  m_textures.push_back(bare);
  glBindTexture(GL_TEXTURE_2D, bare);
  glBindTexture(GL_TEXTURE_2D, 0);
  log.Clear();
  // The status is logged in decimal, so GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, 0x8CD6, appears as
  // 36054.
  EXPECT_FALSE(GLUtils::BindFBO(bare, frameBuffer));
  EXPECT_TRUE(log.Contains("GLUtils::BindFBO:: error ID = " +
                           std::to_string(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)));
  // Failure does not undo the bind: the frame buffer stays current after an incomplete result,
  // just as after success.
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(frameBuffer));

  const GLuint texture = MakeTexture(GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // MakeTexture leaves 0 bound, so without this bind the last check could not show that BindFBO
  // clears the texture binding.
  glBindTexture(GL_TEXTURE_2D, texture);
  EXPECT_TRUE(GLUtils::BindFBO(texture, frameBuffer));
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(frameBuffer));
  EXPECT_EQ(Binding(GL_TEXTURE_BINDING_2D), 0);
}

TEST_F(GLUtilsTest, ReadPixelOfRGBAReadsTheRegionBottomRowFirst) {
  const int width = 8;
  const int height = 6;
  const std::vector<uint8_t> pixels = Pattern(width, height);
  const GLuint texture =
      MakeTexture(GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // Passing 0 as the frame buffer makes ReadPixel use a temporary one. The region starts at x 2, y
  // 1 and is 3 wide and 4 high, off-centre so that swapped axes or a wrong origin change the
  // bytes. The unique_ptr takes ownership of the returned image.
  std::unique_ptr<Image> image(GLUtils::ReadPixel(texture, 0, GL_RGBA, 2, 1, 3, 4));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->IsValid());
  EXPECT_EQ(image->m_eFormat, ImageFormat::RGBA);
  EXPECT_EQ(image->m_nWidth, 3);
  EXPECT_EQ(image->m_nHeight, 4);
  // Three RGBA pixels make 12 bytes with no padding, and the row offsets below depend on it, hence
  // the ASSERT.
  ASSERT_EQ(image->m_nStride[0], 12);
  // Uploaded row 0 is GL's bottom row, so image row r is texture row y + r.
  for (int r = 0; r < 4; ++r) {
    // Image row 0 is compared with offset (1 * 8 + 2) * 4 = 40 in the upload, and image row 3 with
    // (4 * 8 + 2) * 4 = 136.
    EXPECT_EQ(
        0, std::memcmp(image->m_pPlane[0] + r * 12, pixels.data() + ((r + 1) * width + 2) * 4, 12))
        << "row " << r;
  }
  // The temporary frame buffer must be both unbound and deleted by the time the image is returned.
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_TRUE(StrayFrameBuffers().empty());

  // A caller's frame buffer is used and kept.
  const GLuint frameBuffer = MakeFrameBuffer();
  std::unique_ptr<Image> full(GLUtils::ReadPixelFull(texture, GL_RGBA, width, height));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(0, std::memcmp(full->m_pPlane[0], pixels.data(), pixels.size()));
  std::unique_ptr<Image> withOwn(GLUtils::ReadPixel(texture, frameBuffer, GL_RGBA, 0, 0, 1, 1));
  ASSERT_NE(withOwn, nullptr);
  // True here shows two things: the name was bound at least once, since MakeFrameBuffer alone
  // creates no object, and ReadPixel did not delete it.
  EXPECT_TRUE(glIsFramebuffer(frameBuffer));
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), 0);
}

TEST_F(GLUtilsTest, ReadPixelOfRGBRepacksToThreeBytesAPixel) {
  const int width = 5;
  const int height = 3;
  // A row is 15 bytes, not a multiple of 4, so padding left over from an aligned or four-channel
  // read would shift the later rows.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  // Stepping by 7 gives 45 different byte values even after wrapping at 256, so a shifted or
  // dropped byte cannot go unnoticed.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 3);
  const GLuint texture = MakeTexture(GL_RGB, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  std::unique_ptr<Image> image(GLUtils::ReadPixelFull(texture, GL_RGB, width, height));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->m_eFormat, ImageFormat::RGB);
  ASSERT_EQ(image->m_nStride[0], width * 3);
  EXPECT_EQ(0, std::memcmp(image->m_pPlane[0], rgb.data(), rgb.size()));
  EXPECT_TRUE(StrayFrameBuffers().empty());
}

TEST_F(GLUtilsTest, ReadPixelOfRGBA16FGivesFloats) {
  const int width = 4;
  const int height = 2;
  std::vector<float> values(static_cast<size_t>(width) * height * 4);
  // The 32 values run from -2.0 to 5.75, so negatives and values above 1 show that nothing was
  // clamped to the 0 to 1 range of a normalised format.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.25f - 2.0f;
  const GLuint texture = MakeTexture(GL_RGBA16F, width, height, GL_RGBA, GL_FLOAT, values.data());
  std::unique_ptr<Image> image(GLUtils::ReadPixelFull(texture, GL_RGBA16F, width, height));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->m_eFormat, ImageFormat::RGBA_Float);
  // For this format the stride counts floats, not bytes: 4 pixels of 4 channels give 16, while the
  // row takes 64 bytes.
  ASSERT_EQ(image->m_nStride[0], width * 4);
  // The plane is a byte pointer. Reading it as one run of floats relies on rows following each
  // other without padding.
  const auto* read = reinterpret_cast<const float*>(image->m_pPlane[0]);
  // Quarter steps of this range are exact in half precision.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(read[i], values[i]) << i;
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_TRUE(StrayFrameBuffers().empty());
}

TEST_F(GLUtilsTest, ReadPixelRefusalsLeaveNoFrameBufferBehind) {
  lvtest::LogCapture log;
  const GLuint texture =
      MakeTexture(GL_RGB10_A2, 4, 4, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
  // RGB10_A2 can be rendered to, so the refusal comes from ReadPixel's choice of formats and not
  // from an incomplete frame buffer. The log gives the enum in decimal, 32857.
  EXPECT_EQ(GLUtils::ReadPixelFull(texture, GL_RGB10_A2, 4, 4), nullptr);
  EXPECT_TRUE(
      log.Contains("GLUtils::ReadPixel:: un support format: " + std::to_string(GL_RGB10_A2)));
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_TRUE(StrayFrameBuffers().empty());

  // A read the driver refuses (unsigned bytes from a float colour buffer) is a failure, not
  // an image of undefined bytes.
  log.Clear();
  // The texture is really RGBA16F, but the call below claims GL_RGBA, which asks for unsigned
  // bytes. GL answers with GL_INVALID_OPERATION, the 0x502 in the log.
  const GLuint floats = MakeTexture(GL_RGBA16F, 4, 4, GL_RGBA, GL_FLOAT, nullptr);
  EXPECT_EQ(GLUtils::ReadPixelFull(floats, GL_RGBA, 4, 4), nullptr);
  EXPECT_TRUE(log.Contains("GLUtils::ReadPixel:: glReadPixels error = 0x502"));
  // ReadPixel must have fetched the error itself. A flag left pending would surface at some later,
  // unrelated glGetError.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_TRUE(StrayFrameBuffers().empty());

  // An incomplete frame buffer: a luminance texture is not colour-renderable.
  const GLuint luminance = MakeTexture(GL_LUMINANCE, 4, 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(GLUtils::ReadPixelFull(luminance, GL_LUMINANCE, 4, 4), nullptr);
  EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_TRUE(StrayFrameBuffers().empty());
}

TEST_F(GLUtilsTest, ReadPixelWithBadArgumentsTouchesNoBinding) {
  const GLuint texture = MakeTexture(GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const GLuint frameBuffer = MakeFrameBuffer();
  // Other reads end with binding 0, so a non-zero binding is set first. A bad argument must be
  // turned away before anything is bound, or this value would change.
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  struct Case {
    GLuint texture;
    int x, y, width, height;
  };
  // In order: negative x, negative y, zero width, zero height, texture 0, and a non-zero name far
  // from the one just made, standing for a name with no texture behind it.
  const Case cases[] = {{texture, -1, 0, 2, 2}, {texture, 0, -1, 2, 2},
                        {texture, 0, 0, 0, 2},  {texture, 0, 0, 2, 0},
                        {0, 0, 0, 2, 2},        {texture + 1000, 0, 0, 2, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(GLUtils::ReadPixel(c.texture, 0, GL_RGBA, c.x, c.y, c.width, c.height), nullptr);
    EXPECT_EQ(Binding(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(frameBuffer));
  }
  EXPECT_TRUE(StrayFrameBuffers().empty());
}

TEST_F(GLUtilsTest, ScissorTruncatesFloatRectanglesTowardZero) {
  struct Case {
    float rect[4];
    GLint box[4];
  };
  // Origin and size are cut separately, not as edges: 10.9 and 100.7 become 10 and 100, so the box
  // ends at 110 although the float rectangle ends at 111.6. A value of 0.99 becomes 0 instead of
  // rounding to 1.
  const Case cases[] = {{{10.9f, 20.5f, 100.7f, 50.2f}, {10, 20, 100, 50}},
                        {{0.0f, 0.99f, 1.0f, 2.5f}, {0, 0, 1, 2}}};
  for (const Case& c : cases) {
    GLUtils::EnableScissor(c.rect);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // Starts at -1, which no expected box contains, so a query that writes nothing fails the
    // comparison.
    GLint box[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.box[i]);
  }
  // The integer array and the four separate integers are further overloads, which must pass x, y,
  // width and height through in the same order.
  const int32_t rect[4] = {1, 2, 3, 4};
  GLUtils::EnableScissor(rect);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[0], 1);
  EXPECT_EQ(box[3], 4);
  GLUtils::EnableScissor(5, 6, 7, 8);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[0], 5);
  EXPECT_EQ(box[2], 7);
  GLUtils::DisableScissor();
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(GLUtilsTest, BlitCopiesTheSourceRectangleIntoTheTargetRectangle) {
  const int size = 8;
  const std::vector<uint8_t> pixels = Pattern(size, size);
  const GLuint source = MakeTexture(GL_RGBA, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // A zero-filled target lets the loop below detect pixels written outside the target rectangle as
  // well as wrong ones inside it.
  const std::vector<uint8_t> zeros(pixels.size(), 0);
  const GLuint target = MakeTexture(GL_RGBA, size, size, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  const GLuint readFrameBuffer = MakeFrameBuffer();
  const GLuint drawFrameBuffer = MakeFrameBuffer();

  // Rectangles are given as two corners, not as corner and size. The source spans 0,0 to 4,4 and
  // the target 4,2 to 8,6; both are 4 x 4, so pixels are moved without scaling.
  EXPECT_TRUE(GLUtils::BlitFramebuffer(readFrameBuffer, source, 0, 0, 4, 4, drawFrameBuffer, target,
                                       4, 2, 8, 6, GL_NEAREST));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The bindings are checked before the readback, because ReadPixelFull binds a frame buffer of
  // its own and leaves 0 behind.
  EXPECT_EQ(Binding(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(readFrameBuffer));
  EXPECT_EQ(Binding(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(drawFrameBuffer));
  // The read buffer is state of the bound read frame buffer, so this shows that the source is read
  // from attachment 1 and not from the default attachment 0.
  EXPECT_EQ(Binding(GL_READ_BUFFER), GL_COLOR_ATTACHMENT1);

  std::unique_ptr<Image> result(GLUtils::ReadPixelFull(target, GL_RGBA, size, size));
  ASSERT_NE(result, nullptr);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The right edge needs no test, since the target rectangle ends at 8, the texture width.
      const bool inside = x >= 4 && y >= 2 && y < 6;
      const uint8_t* got = result->m_pPlane[0] + (y * size + x) * 4;
      // Undoes the offset of the two rectangles: target pixel 5,3 must equal source pixel 1,1, at
      // byte (1 * 8 + 1) * 4 = 36.
      const uint8_t* want = inside ? pixels.data() + ((y - 2) * size + (x - 4)) * 4 : zeros.data();
      EXPECT_EQ(0, std::memcmp(got, want, 4)) << "pixel " << x << "," << y;
    }
  }
}

TEST_F(GLUtilsTest, BlitWithAMissingNameMakesNoGLCall) {
  const GLuint texture = MakeTexture(GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const GLuint frameBuffer = MakeFrameBuffer();
  // Each row has a single zero, in the order read frame buffer, source, draw frame buffer, target,
  // so a check dropped for one argument fails on its own row.
  const GLuint names[4][4] = {{0, texture, frameBuffer, texture},
                              {frameBuffer, 0, frameBuffer, texture},
                              {frameBuffer, texture, 0, texture},
                              {frameBuffer, texture, frameBuffer, 0}};
  for (const auto& n : names) {
    EXPECT_FALSE(
        GLUtils::BlitFramebuffer(n[0], n[1], 0, 0, 4, 4, n[2], n[3], 0, 0, 4, 4, GL_NEAREST));
    // Both bindings start at 0 and must stay there: names are checked before the first bind, not
    // halfway through.
    EXPECT_EQ(Binding(GL_READ_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(Binding(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  }
  // The frame buffer name was never bound, so it holds no object yet.
  EXPECT_FALSE(glIsFramebuffer(frameBuffer));
}

TEST_F(GLUtilsTest, GpuFamilyFollowsVendorThenRendererRowsInOrder) {
  struct Case {
    const char* vendor;
    const char* renderer;
    ServiceEngine::GpuVendorType expected;
  };
  // Order decides mixed pairs: Qualcomm as vendor beats a Mali renderer, and an Adreno renderer
  // beats ARM as vendor. Vendor names must match exactly, since a trailing space or lower case
  // gives unknown, while renderer names match on a part such as Mali in Mali-G710. A null in
  // either string gives unknown, even when the other one would match.
  const Case cases[] = {
      {"Qualcomm", "Mali-G78", ServiceEngine::GPU_VENDOR_QUALCOMM},
      {"QUALCOMM", "Adreno (TM) 740", ServiceEngine::GPU_VENDOR_QUALCOMM},
      {"ARM", "Immortalis-G715", ServiceEngine::GPU_VENDOR_ARM},
      {"ARM", "Adreno (TM) 650", ServiceEngine::GPU_VENDOR_QUALCOMM},
      {"Some Vendor", "Mali-G710", ServiceEngine::GPU_VENDOR_ARM},
      {"Imagination Technologies", "BXM-8-256", ServiceEngine::GPU_VENDOR_IMAGINATION},
      {"Someone", "PowerVR Rogue GE8320", ServiceEngine::GPU_VENDOR_IMAGINATION},
      {"Apple Inc.", "M1", ServiceEngine::GPU_VENDOR_APPLE},
      {"Qualcomm ", "x", ServiceEngine::GPU_VENDOR_UNKNOWN},
      {"arm", "mali", ServiceEngine::GPU_VENDOR_UNKNOWN},
      {"Intel", "Iris", ServiceEngine::GPU_VENDOR_UNKNOWN},
      {nullptr, "Adreno", ServiceEngine::GPU_VENDOR_UNKNOWN},
      {"Qualcomm", nullptr, ServiceEngine::GPU_VENDOR_UNKNOWN},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so the substituted strings last for one case and the check after
    // the loop sees the driver's own.
    lvtest::ScopedGpuIdentity gpu(c.vendor, c.renderer);
    EXPECT_EQ(GLUtils::GetGpuVendorType(), c.expected)
        << (c.vendor ? c.vendor : "(null)") << " / " << (c.renderer ? c.renderer : "(null)");
  }
  // This machine's driver names no family.
  EXPECT_EQ(GLUtils::GetGpuVendorType(), ServiceEngine::GPU_VENDOR_UNKNOWN);
}

TEST_F(GLUtilsTest, GLVersionReadsTheFirstTwoNumbers) {
  struct Case {
    const char* version;
    int32_t expected;
  };
  // The result is major * 10 + minor, so 3.2 gives 32. Numbers after the first two are ignored, as
  // in the Mesa string, and a missing minor counts as 0, so version 3 gives 30. Text without
  // digits and a null string give -1.
  const Case cases[] = {{"OpenGL ES 3.2 V@0615.0", 32},
                        {"OpenGL ES 3.1 Mesa 22.3.6", 31},
                        {"OpenGL ES 3", 30},
                        {"3.0", 30},
                        {"OpenGL ES-CM 1.1", 11},
                        {"no digits here", -1},
                        {"", -1},
                        {nullptr, -1}};
  for (const Case& c : cases) {
    lvtest::ScopedGLString version(GL_VERSION, c.version);
    EXPECT_EQ(GLUtils::GetGLVersion(), c.expected) << (c.version ? c.version : "(null)");
  }
  // Ties the suite to an OpenGL ES 3.2 context; on another version this line fails.
  EXPECT_EQ(GLUtils::GetGLVersion(), 32);
  // Declared last so that the earlier checks still have a context. It goes out of scope at the end
  // of the body, before TearDown makes its GL calls.
  lvtest::ScopedNoCurrentContext none;
  EXPECT_EQ(GLUtils::GetGLVersion(), -1);
  EXPECT_EQ(GLUtils::GetGpuVendorType(), ServiceEngine::GPU_VENDOR_UNKNOWN);
}
