// GL_EXT_YUV_target programs on this driver, end to end: YUV hardware buffers sampled
// raw and drawn raw, compared with the CPU conversions.

#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "render/gl/EGLImage.h"
#include "support/GLTestEnvironment.h"

namespace {

using Lucernova::EGLImageTexture;
using Lucernova::GLEGLMem;
using Lucernova::Image;
using Lucernova::ImageUtils;

// Each use in the tests needs its own bit here: the CPU bits for filling and locking the planes,
// the sampled-image bit for the external texture, the frame-buffer bit for drawing into that
// texture. Buffer() gives every hardware buffer this one mask, so any of them can serve as source
// or target.
constexpr uint64_t kUsage =
    AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
    AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;

// Odd sizes, so that the last chroma column and row cover one pixel only.
constexpr int kWidth = 19;
// At 19 x 13 the chroma plane is 10 pairs by 7 rows. A chroma row is thus 20 bytes, one more than
// a luma row, and the two strides can't be swapped unnoticed.
constexpr int kHeight = 13;

// Program() binds a_position to location 0 and a_texCoord to location 1. The names here must stay
// in step with those calls.
constexpr const char* kVertexShader = R"(#version 320 es
in vec2 a_position;
in vec2 a_texCoord;
out vec2 v_texCoord;
void main() {
  v_texCoord = a_texCoord;
  gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

// Raw YUV in, RGB out.
constexpr const char* kYuvToRgb = R"(#version 320 es
#extension GL_EXT_YUV_target : require
precision highp float;
uniform __samplerExternal2DY2YEXT s_texture;
in vec2 v_texCoord;
out vec4 vFragColor;
void main() {
  vec3 yuv = texture(s_texture, v_texCoord).xyz;
  vFragColor = vec4(yuv_2_rgb(yuv, itu_601_full_range), 1.0);
}
)";

// RGB in, raw YUV out.
constexpr const char* kRgbToYuv = R"(#version 320 es
#extension GL_EXT_YUV_target : require
precision highp float;
uniform sampler2D s_texture;
in vec2 v_texCoord;
layout(yuv) out vec4 vFragColor;
void main() {
  vFragColor = vec4(rgb_2_yuv(texture(s_texture, v_texCoord).rgb, itu_601_full_range), 1.0);
}
)";

// Raw YUV in and out, unchanged.
constexpr const char* kYuvCopy = R"(#version 320 es
#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
precision mediump float;
uniform __samplerExternal2DY2YEXT s_texture;
in vec2 v_texCoord;
layout(yuv) out vec4 vFragColor;
void main() {
  vFragColor = vec4(texture(s_texture, v_texCoord).xyz, 1.0);
}
)";

// The driver's own RGB of an external texture; no YUV target involved.
constexpr const char* kExternalRgb = R"(#version 320 es
#extension GL_OES_EGL_image_external_essl3 : require
precision highp float;
uniform samplerExternalOES s_texture;
in vec2 v_texCoord;
out vec4 vFragColor;
void main() {
  vFragColor = texture(s_texture, v_texCoord);
}
)";

// The largest absolute difference over `count` bytes, 0 for an empty range. The bytes are promoted
// to int before the subtraction, so 3 against 250 gives 247 and doesn't wrap.
int MaxDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  int worst = 0;
  for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Bytes of an image's plane, row by row without padding.
std::vector<uint8_t> Rows(const uint8_t* plane, int stride, int rowBytes, int rows) {
  // Packs the rows tightly, so that byte x of row y sits at y * rowBytes + x. That matches what
  // the read-back helpers return and what Texture2D() expects to upload. rowBytes must not exceed
  // the bytes present in a row.
  std::vector<uint8_t> out;
  for (int y = 0; y < rows; ++y)
    out.insert(out.end(), plane + y * stride, plane + y * stride + rowBytes);
  return out;
}

// A smooth colour field with some noise: full-range chroma and luma extremes included.
Image MakeRgba(int width, int height, uint32_t seed) {
  // Red runs along x, green along y, and blue is noise. Width and height must be at least 2, as
  // both ramps divide by the size less one. The generator is seeded by the caller, so a seed gives
  // the same image on every run.
  Image image(width, height, Image::kImageFormat_RGBA, 1);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.plane0 + y * image.stride0;
    for (int x = 0; x < width; ++x) {
      // The ramp reaches both ends exactly: for width 19, x = 0 gives 0, x = 9 gives 255 * 9 / 18
      // = 127 and x = 18 gives 255.
      row[4 * x + 0] = static_cast<uint8_t>(255 * x / (width - 1));
      row[4 * x + 1] = static_cast<uint8_t>(255 * y / (height - 1));
      row[4 * x + 2] = static_cast<uint8_t>(random() % 256);
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

// 16-bit P010 words of an image plane as 10-bit codes.
std::vector<int> Codes10(const uint8_t* plane, int stride, int samplesPerRow, int rows) {
  // samplesPerRow counts 16-bit words, not pixels: an interleaved UV row holds two for each chroma
  // pair.
  std::vector<int> codes;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < samplesPerRow; ++x) {
      const uint8_t* p = plane + y * stride + 2 * x;
      // The word is put together low byte first and its six low bits are dropped: bytes 0x40, 0x80
      // make 0x8040, which becomes code 513. Reading single bytes needs no alignment of the plane.
      codes.push_back((p[0] | (p[1] << 8)) >> 6);
    }
  }
  return codes;
}

// The same measure for lists of 10-bit codes, where the lengths may differ.
int MaxDifference(const std::vector<int>& a, const std::vector<int>& b) {
  // Unequal lengths start at 1 << 20, far above the largest difference of two 10-bit codes (1023),
  // so a size mismatch fails any tolerance used here. The common part is still compared.
  int worst = a.size() == b.size() ? 0 : 1 << 20;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The 10-bit channels of RGB10A2 words (R in the low bits) and their 2-bit alpha.
std::vector<int> Channels10(const uint8_t* plane, int stride, int width, int height) {
  // Four values come out per pixel, in the order R, G, B, A.
  std::vector<int> channels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t word = 0;
      // Copied as a whole word, which avoids any alignment demand on the byte buffer. The shifts
      // below then work on the word's value.
      std::memcpy(&word, plane + y * stride + 4 * x, 4);
      for (int c = 0; c < 3; ++c) channels.push_back(static_cast<int>((word >> (10 * c)) & 0x3ff));
      // Alpha has only the codes 0 to 3. Times 341 they become 0, 341, 682 and 1023, on the scale
      // of the colour channels, so being off by one alpha code exceeds the 10-bit tolerance.
      channels.push_back(static_cast<int>(word >> 30) * 341);
    }
  }
  return channels;
}

// Helpers for one pass from texture to frame buffer, and the owner of everything they create. A
// test makes its source with Buffer() or Texture2D(), attaches a destination with Target(), which
// leaves it bound, calls Draw(), and then reads the result through GL or by locking the buffer.
// Objects made directly in a test must be added to the lists to be deleted.
class YuvTargetGLTest : public lvtest::GLTest {
 protected:
  // The context has to be current before any GL name is deleted, and the base class comes last
  // because the deletions still need it.
  void TearDown() override {
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // External textures go before the images and hardware buffers they were made from.
    for (EGLImageTexture& texture : m_eglTextures) Lucernova::delete_egl_texture(texture);
    for (GLEGLMem& mem : m_mems) Lucernova::release_egl_image(mem, true);
    if (!m_textures.empty())
      glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    if (!m_framebuffers.empty()) {
      glDeleteFramebuffers(static_cast<GLsizei>(m_framebuffers.size()), m_framebuffers.data());
    }
    for (GLuint program : m_programs) glDeleteProgram(program);
    // Reports a GL error that the test or the clean-up above left pending.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lvtest::GLTest::TearDown();
  }

  // A hardware buffer with its image and an external texture over it.
  GLEGLMem& Buffer(uint32_t format, EGLImageTexture** texture) {
    // The entry is added before the allocation, so TearDown() also visits a buffer whose set-up
    // failed. Adding to the end of a deque leaves references to its elements valid, which lets a
    // test hold one buffer while it asks for a second.
    m_mems.emplace_back();
    GLEGLMem& mem = m_mems.back();
    mem.desc.width = kWidth;
    mem.desc.height = kHeight;
    mem.desc.format = format;
    mem.desc.usage = kUsage;
    // EXPECT rather than ASSERT, as a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(Lucernova::alloc_egl_image(mem));
    m_eglTextures.emplace_back();
    // Nearest filtering keeps neighbouring texels out of each lookup; a blend would alter the raw
    // codes.
    EXPECT_TRUE(Lucernova::create_gl_texture_from_egl_image(mem, m_eglTextures.back(), GL_NEAREST));
    // The tests pass this texture to Draw() and Target() as an external one, so another target
    // would break both.
    EXPECT_EQ(m_eglTextures.back().target, static_cast<uint32_t>(GL_TEXTURE_EXTERNAL_OES));
    *texture = &m_eglTextures.back();
    return mem;
  }

  // A single-level texture of kWidth x kHeight, left bound to GL_TEXTURE_2D. `pixels` must hold
  // tightly packed rows; null leaves the contents undefined, which suits a render target.
  GLuint Texture2D(GLenum internalFormat, GLenum format, GLenum type, const void* pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    m_textures.push_back(texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, kWidth, kHeight);
    if (pixels != nullptr) {
      // Alignment 1 states that no padding follows a row, whatever the texel size. GL's default of
      // 4 is put back afterwards, as this is context state.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, format, type, pixels);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
  }

  // A frame buffer with `texture` of `target` attached, left bound.
  void Target(GLenum target, GLuint texture) {
    // The name is recorded before the check, so an incomplete frame buffer is deleted too. A
    // failed ASSERT returns from this helper only, not from the calling test.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    m_framebuffers.push_back(framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }

  // Compiles `fragment` with the shared vertex shader and links them. A failure is recorded with
  // EXPECT and the name is returned all the same.
  GLuint Program(const char* fragment) {
    const GLuint program = glCreateProgram();
    m_programs.push_back(program);
    for (const auto& stage : {std::make_pair(GL_VERTEX_SHADER, kVertexShader),
                              std::make_pair(GL_FRAGMENT_SHADER, fragment)}) {
      const GLuint shader = glCreateShader(stage.first);
      glShaderSource(shader, 1, &stage.second, nullptr);
      glCompileShader(shader);
      GLint ok = GL_FALSE;
      glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
      char log[2048] = {};
      // Fetched on success as well; the log is printed only if the check below fails.
      glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
      EXPECT_EQ(ok, GL_TRUE) << log;
      glAttachShader(program, shader);
      // A shader that is still attached is only marked for deletion. It goes away with the program
      // in TearDown().
      glDeleteShader(shader);
    }
    // Attribute locations take effect at link time, so both calls must come before glLinkProgram.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texCoord");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
  }

  // One pixel-for-pixel pass of `program` over the bound frame buffer, sampling `texture`
  // of `target` on unit 0: texture row 0 lands on frame-buffer row 0.
  void Draw(GLuint program, GLenum target, GLuint texture) {
    // The strip covers the viewport, which has the size of the texture. Column x is therefore
    // sampled at (x + 0.5) / 19, the centre of texel x, and nothing is interpolated between
    // texels.
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat texCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, texture);
    // glUniform1i acts on the program in use, so it has to follow glUseProgram.
    glUniform1i(glGetUniformLocation(program, "s_texture"), 0);
    // With no array buffer bound, the pointers below are read as client memory. With one bound
    // they would be taken as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glUseProgram(0);
    // GL keeps an error until it is asked for, so this also catches one raised by the set-up calls
    // before the draw.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Reads the frame buffer that is currently bound, row 0 first, which is texture row 0 after
  // Draw(). It must run before the target is unbound.
  std::vector<uint8_t> ReadRgba8() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
  }

  // Deques, because Buffer() hands out references and pointers to the elements and later calls
  // must not move them.
  std::deque<GLEGLMem> m_mems;
  std::deque<EGLImageTexture> m_eglTextures;
  std::vector<GLuint> m_textures;
  std::vector<GLuint> m_framebuffers;
  std::vector<GLuint> m_programs;
};

// NV21 content: RGBA from the NV21 of a colour field.
Image MakeNv21() {
  // The row strides are the converter's choice, so users of the image go through stride0 and
  // stride1.
  Image nv21;
  EXPECT_EQ(ImageUtils::convertToNV21(MakeRgba(kWidth, kHeight, 1), nv21), 0);
  return nv21;
}

// An NV21 0x23 buffer sampled raw gives the RGB of the CPU conversion, and so does the
// driver's own conversion through a plain external sampler.
TEST_F(YuvTargetGLTest, RawYuvLookupsOfAnNv21BufferMatchTheCpuConversion) {
  const Image nv21 = MakeNv21();
  EGLImageTexture* source = nullptr;
  GLEGLMem& mem = Buffer(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, &source);
  ASSERT_TRUE(
      Lucernova::write_egl_image_nv21(nv21.plane0, nv21.plane1, nv21.stride0, nv21.stride1, mem));
  Image expected;
  ASSERT_EQ(ImageUtils::convertToRGBA(nv21, expected), 0);
  // The reference is packed without padding to line up byte for byte with ReadRgba8().
  const std::vector<uint8_t> reference =
      Rows(expected.plane0, expected.stride0, kWidth * 4, kHeight);

  // One target serves both shaders and stays bound through the loop.
  Target(GL_TEXTURE_2D, Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
  for (const char* shader : {kYuvToRgb, kExternalRgb}) {
    SCOPED_TRACE(shader);
    // Cleared before each draw, so that pixels left by the first shader can't pass for the output
    // of the second.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(Program(shader), GL_TEXTURE_EXTERNAL_OES, source->texture);
    const std::vector<uint8_t> pixels = ReadRgba8();
    // Two levels of slack on each of the four channels, for rounding differences between GPU and
    // CPU.
    EXPECT_LE(MaxDifference(pixels.data(), reference.data(), pixels.size()), 2);
  }
}

// A yuv output into an NV21 0x23 buffer reads back at CPU lock as the CPU's NV21.
TEST_F(YuvTargetGLTest, YuvOutputIntoAnNv21BufferPacksAtCpuLock) {
  const Image rgba = MakeRgba(kWidth, kHeight, 2);
  Image expected;
  ASSERT_EQ(ImageUtils::convertToNV21(rgba, expected), 0);
  // Texture2D() has no stride parameter, so the rows are repacked first.
  const std::vector<uint8_t> pixels = Rows(rgba.plane0, rgba.stride0, kWidth * 4, kHeight);
  const GLuint input = Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

  EGLImageTexture* output = nullptr;
  GLEGLMem& mem = Buffer(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, &output);
  // The hardware buffer itself is the colour attachment here, reached through its external
  // texture; the shader's yuv output is stored in its planes.
  Target(GL_TEXTURE_EXTERNAL_OES, output->texture);
  Draw(Program(kRgbToYuv), GL_TEXTURE_2D, input);
  // Drawing is over; the buffer is detached from the pipeline's current target before the CPU
  // locks it.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // Rounded up to whole pairs: (19 + 1) / 2 * 2 = 20 bytes, and (13 + 1) / 2 = 7 rows below.
  const int chromaBytes = (kWidth + 1) / 2 * 2;
  const int chromaRows = (kHeight + 1) / 2;
  std::vector<uint8_t> luma(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint8_t> chroma(static_cast<size_t>(chromaBytes) * chromaRows);
  ASSERT_TRUE(Lucernova::read_egl_image_nv21(mem, luma.data(), chroma.data(), kWidth, chromaBytes));
  // The temporary from Rows() lives until the end of the full expression, so its data() pointer
  // holds for the whole comparison.
  EXPECT_LE(
      MaxDifference(luma.data(), Rows(expected.plane0, expected.stride0, kWidth, kHeight).data(),
                    luma.size()),
      2);
  EXPECT_LE(MaxDifference(chroma.data(),
                          Rows(expected.plane1, expected.stride1, chromaBytes, chromaRows).data(),
                          chroma.size()),
            2);
}

// Raw in, raw out: every code of every plane comes back unchanged.
TEST_F(YuvTargetGLTest, RawYuvCopyKeepsEveryCode) {
  std::mt19937 random(3);
  const int chromaBytes = (kWidth + 1) / 2 * 2;
  const int chromaRows = (kHeight + 1) / 2;
  std::vector<uint8_t> luma(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint8_t> chroma(static_cast<size_t>(chromaBytes) * chromaRows);
  for (uint8_t& v : luma) v = static_cast<uint8_t>(random() % 256);
  for (uint8_t& v : chroma) v = static_cast<uint8_t>(random() % 256);
  // Random bytes need not include the extremes, so 0 and 255 are set by hand in luma and in both
  // chroma components.
  luma[0] = 0;
  luma[1] = 255;
  chroma[0] = 0;
  chroma[1] = 255;

  EGLImageTexture* source = nullptr;
  GLEGLMem& in = Buffer(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, &source);
  ASSERT_TRUE(Lucernova::write_egl_image_nv21(luma.data(), chroma.data(), kWidth, chromaBytes, in));
  EGLImageTexture* target = nullptr;
  GLEGLMem& out = Buffer(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, &target);
  Target(GL_TEXTURE_EXTERNAL_OES, target->texture);
  Draw(Program(kYuvCopy), GL_TEXTURE_EXTERNAL_OES, source->texture);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  std::vector<uint8_t> lumaBack(luma.size());
  std::vector<uint8_t> chromaBack(chroma.size());
  ASSERT_TRUE(
      Lucernova::read_egl_image_nv21(out, lumaBack.data(), chromaBack.data(), kWidth, chromaBytes));
  // Exact equality is possible for chroma too: all pixels of a 2 x 2 block sample the same pair,
  // so reducing them to one again, by averaging or by picking, gives the same code.
  EXPECT_EQ(lumaBack, luma);
  EXPECT_EQ(chromaBack, chroma);
}

// P010 planes of a 0x36 buffer: P010 words in, 10-bit codes in the high bits.
void WriteP010(const GLEGLMem& mem, const Image& p010) {
  AHardwareBuffer_Planes planes{};
  // -1 means there is no fence to wait for, and the null rectangle locks the whole buffer.
  ASSERT_EQ(AHardwareBuffer_lockPlanes(mem.buffer, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1,
                                       nullptr, &planes),
            0);
  // Planes 1 and 2 are Cb and Cr of one interleaved plane, a sample apart. The lower address is
  // where the pairs begin.
  auto* uv = static_cast<uint8_t*>(std::min(planes.planes[1].data, planes.planes[2].data));
  for (int y = 0; y < kHeight; ++y) {
    // Rows are copied one at a time since the buffer and the image may have different strides. A
    // luma row is 19 words, or 38 bytes.
    std::memcpy(static_cast<uint8_t*>(planes.planes[0].data) + y * planes.planes[0].rowStride,
                p010.plane0 + y * p010.stride0, kWidth * 2);
  }
  for (int y = 0; y < (kHeight + 1) / 2; ++y) {
    // A chroma row is 10 pairs of two 16-bit words, or 40 bytes.
    std::memcpy(uv + y * planes.planes[1].rowStride, p010.plane1 + y * p010.stride1,
                (kWidth + 1) / 2 * 4);
  }
  // With a null fence pointer the call returns only once the unlock is complete, so the written
  // planes are ready for the draw that follows.
  ASSERT_EQ(AHardwareBuffer_unlock(mem.buffer, nullptr), 0);
}

// The planes of a 0x36 buffer as (Y codes, UV codes).
std::pair<std::vector<int>, std::vector<int>> ReadP010(const GLEGLMem& mem) {
  AHardwareBuffer_Planes planes{};
  EXPECT_EQ(AHardwareBuffer_lockPlanes(mem.buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1,
                                       nullptr, &planes),
            0);
  const auto* uv =
      static_cast<const uint8_t*>(std::min(planes.planes[1].data, planes.planes[2].data));
  // The codes are copied out while the buffer is locked; the plane pointers are not valid after
  // the unlock. The result holds 19 * 13 = 247 Y codes and 20 * 7 = 140 UV codes.
  auto result =
      std::make_pair(Codes10(static_cast<const uint8_t*>(planes.planes[0].data),
                             static_cast<int>(planes.planes[0].rowStride), kWidth, kHeight),
                     Codes10(uv, static_cast<int>(planes.planes[1].rowStride), (kWidth + 1) / 2 * 2,
                             (kHeight + 1) / 2));
  EXPECT_EQ(AHardwareBuffer_unlock(mem.buffer, nullptr), 0);
  return result;
}

Image MakeRgb10A2() {
  // The colour field comes from 8-bit data, so the conversion alone can't reach all 10-bit codes.
  Image rgb10a2;
  EXPECT_EQ(ImageUtils::convertToRGB10A2(MakeRgba(kWidth, kHeight, 4), rgb10a2), 0);
  // Fill the low bits too, so that the 10-bit path is exercised.
  std::mt19937 random(5);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t word = 0;
      uint8_t* p = rgb10a2.plane0 + y * rgb10a2.stride0 + 4 * x;
      std::memcpy(&word, p, 4);
      // Flips the two lowest bits of R, G and B at random, at bit positions 0, 10 and 20. Each
      // channel moves by at most 3 codes, without a carry into its neighbour, and alpha in bits 30
      // and 31 stays as it was.
      word ^= (random() & 3u) | ((random() & 3u) << 10) | ((random() & 3u) << 20);
      std::memcpy(p, &word, 4);
    }
  }
  return rgb10a2;
}

// 2 8-bit levels in 10-bit codes.
constexpr int kTenBitTolerance = 8;

// A P010 buffer sampled raw into an RGB10A2 target, and an RGB10A2 texture drawn through a
// yuv output into a P010 buffer, match the CPU's RGB10A2 and P010.
TEST_F(YuvTargetGLTest, P010BuffersConvertLikeTheCpu) {
  // Both the buffer's contents and the expected RGB come from this one image, so the first half
  // compares only the two conversions back to RGB.
  Image p010;
  ASSERT_EQ(ImageUtils::convertToP010(MakeRgb10A2(), p010), 0);
  {
    SCOPED_TRACE("P010 to RGB10A2");
    EGLImageTexture* source = nullptr;
    GLEGLMem& mem = Buffer(AHARDWAREBUFFER_FORMAT_YCbCr_P010, &source);
    WriteP010(mem, p010);
    // This packed type puts R in the low bits of each word, the layout Channels10() takes apart.
    Target(GL_TEXTURE_2D, Texture2D(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr));
    Draw(Program(kYuvToRgb), GL_TEXTURE_EXTERNAL_OES, source->texture);
    std::vector<uint8_t> words(static_cast<size_t>(kWidth) * kHeight * 4);
    // No pack alignment is needed: a row of 19 four-byte words is 76 bytes, already a multiple of
    // the default 4.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words.data());
    Image expected;
    ASSERT_EQ(ImageUtils::convertToRGB10A2(p010, expected), 0);
    EXPECT_LE(MaxDifference(Channels10(words.data(), kWidth * 4, kWidth, kHeight),
                            Channels10(expected.plane0, expected.stride0, kWidth, kHeight)),
              kTenBitTolerance);
  }
  {
    SCOPED_TRACE("RGB10A2 to P010");
    const Image rgb10a2 = MakeRgb10A2();
    const std::vector<uint8_t> words = Rows(rgb10a2.plane0, rgb10a2.stride0, kWidth * 4, kHeight);
    // The words go up unchanged, low bits included, so the shader starts from the very values the
    // CPU converter gets below.
    const GLuint input =
        Texture2D(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words.data());
    EGLImageTexture* output = nullptr;
    GLEGLMem& mem = Buffer(AHARDWAREBUFFER_FORMAT_YCbCr_P010, &output);
    Target(GL_TEXTURE_EXTERNAL_OES, output->texture);
    Draw(Program(kRgbToYuv), GL_TEXTURE_2D, input);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Image expected;
    ASSERT_EQ(ImageUtils::convertToP010(rgb10a2, expected), 0);
    const auto planes = ReadP010(mem);
    // Luma and chroma are checked apart. The expected planes are read with their own strides, and
    // a difference in the number of codes fails as well.
    EXPECT_LE(
        MaxDifference(planes.first, Codes10(expected.plane0, expected.stride0, kWidth, kHeight)),
        kTenBitTolerance);
    EXPECT_LE(MaxDifference(planes.second, Codes10(expected.plane1, expected.stride1,
                                                   (kWidth + 1) / 2 * 2, (kHeight + 1) / 2)),
              kTenBitTolerance);
  }
}

// rgb_2_yuv and yuv_2_rgb follow the standard they are given: the textbook 8-bit BT.601
// and BT.709 equations over 255 for the limited ranges, full-range BT.601 with chroma
// centred on 0.5; each pair inverts.
TEST_F(YuvTargetGLTest, ConversionFunctionsHonourTheStandard) {
  // One conversion as the shader names it and as the CPU works it out. `name` is pasted into the
  // fragment source, so it must be a constant the extension defines.
  struct Standard {
    const char* name;
    // Y, Cb, Cr as offset + matrix * (R, G, B), in 0..1.
    float offset[3];
    // Rows are Y, Cb, Cr and columns R, G, B. The two chroma rows sum to zero, so any grey gives
    // the offset alone.
    float matrix[3][3];
  };
  // White under itu_601 shows the limited range: 16 + 65.481 + 128.553 + 24.966 = 235, over 255,
  // with both chroma values at 128 / 255.
  const Standard standards[] = {
      {"itu_601",
       {16.0f / 255, 128.0f / 255, 128.0f / 255},
       {{65.481f / 255, 128.553f / 255, 24.966f / 255},
        {-37.797f / 255, -74.203f / 255, 112.0f / 255},
        {112.0f / 255, -93.786f / 255, -18.214f / 255}}},
      {"itu_601_full_range",
       {0.0f, 0.5f, 0.5f},
       {{0.299f, 0.587f, 0.114f}, {-0.168736f, -0.331264f, 0.5f}, {0.5f, -0.418688f, -0.081312f}}},
      {"itu_709",
       {16.0f / 255, 128.0f / 255, 128.0f / 255},
       {{46.559f / 255, 156.629f / 255, 15.812f / 255},
        {-25.664f / 255, -86.336f / 255, 112.0f / 255},
        {112.0f / 255, -101.730f / 255, -10.270f / 255}}},
  };
  // Black and white check the offsets and row sums, the three primaries single out one matrix
  // column each, and the last colour mixes all three.
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0},
                              {0, 1, 0}, {0, 0, 1}, {0.25f, 0.5f, 0.75f}};
  // Must equal the number of colours above: it sets the texture widths, the viewport and the loop
  // bounds.
  constexpr int kCount = 6;
  // Each colour as one pixel of a float texture; the target holds the converted values.
  std::vector<float> input;
  for (const auto& c : colours) input.insert(input.end(), {c[0], c[1], c[2], 1.0f});
  // Made by hand because Texture2D() is fixed to kWidth x kHeight. Both names join m_textures for
  // TearDown(). Float texels keep the results from being rounded to 8-bit steps, which would swamp
  // the tolerances below.
  GLuint source = 0;
  glGenTextures(1, &source);
  m_textures.push_back(source);
  glBindTexture(GL_TEXTURE_2D, source);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, kCount, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCount, 1, GL_RGBA, GL_FLOAT, input.data());
  GLuint target = 0;
  glGenTextures(1, &target);
  m_textures.push_back(target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, kCount, 1);
  // Bound once for all three standards. Each draw overwrites all six pixels, so there is no clear
  // in between.
  Target(GL_TEXTURE_2D, target);

  for (const Standard& standard : standards) {
    SCOPED_TRACE(standard.name);
    // Pixel i has gl_FragCoord.x = i + 0.5, which truncates to texel i, so each colour is fetched
    // without texture coordinates. RGB carries the converted value, and alpha the distance between
    // the colour and its round trip.
    const std::string fragment = std::string(R"(#version 320 es
#extension GL_EXT_YUV_target : require
precision highp float;
uniform highp sampler2D s_texture;
out vec4 vFragColor;
void main() {
  yuvCscStandardEXT standard = )") +
                                 standard.name + R"(;
  vec3 rgb = texelFetch(s_texture, ivec2(gl_FragCoord.xy), 0).rgb;
  vec3 yuv = rgb_2_yuv(rgb, standard);
  vFragColor = vec4(yuv, distance(yuv_2_rgb(yuv, standard), rgb));
}
)";
    const GLuint program = Program(fragment.c_str());
    glViewport(0, 0, kCount, 1);
    glUseProgram(program);
    // The sampler uniform is left at its initial value of 0, which is this unit.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    // Only the position is fed, since this fragment shader doesn't use v_texCoord.
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    std::vector<float> out(kCount * 4);
    glReadPixels(0, 0, kCount, 1, GL_RGBA, GL_FLOAT, out.data());
    for (int i = 0; i < kCount; ++i) {
      for (int k = 0; k < 3; ++k) {
        // Blue under itu_601_full_range, for instance, gives Y = 0.114, Cb = 0.5 + 0.5 = 1 and Cr
        // = 0.5 - 0.081312 = 0.418688.
        const float expected = standard.offset[k] + standard.matrix[k][0] * colours[i][0] +
                               standard.matrix[k][1] * colours[i][1] +
                               standard.matrix[k][2] * colours[i][2];
        // 2e-4 is about a twentieth of an 8-bit step (1 / 255 is near 0.0039), tight enough to
        // tell the standards apart.
        EXPECT_NEAR(out[i * 4 + k], expected, 2e-4f) << "colour " << i << " component " << k;
      }
      // The alpha channel holds the round-trip distance, so the inverse is checked against the
      // driver's own forward result, not the table.
      EXPECT_LT(out[i * 4 + 3], 1e-4f) << "colour " << i << " does not come back";
    }
  }
}

}  // namespace
