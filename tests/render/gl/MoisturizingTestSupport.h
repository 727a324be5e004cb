#pragma once
// What the moisturizing tests share: YUV frames (NV21-ordered 0x23 hardware buffers seen
// through external textures), 2D textures read back as RGBA bytes, and resource
// directories for program binaries. Everything made here is released after each test.

#define EGL_EGLEXT_PROTOTYPES

#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "render/gl/EGLImage.h"
#include "render/gl/GLTextureDesc.h"
#include "support/GLTestEnvironment.h"

namespace lvtest {

struct YuvFrame {
  int width = 0;
  int height = 0;
  Lucernova::GLEGLMem mem;
  Lucernova::EGLImageTexture texture;
  // Refers to the external texture without owning it.
  Lucernova::TextureHandle record;

  // Tight planes: width x height luma, then height / 2 rows of (Cr, Cb) pairs.
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;

  void Upload() {
    ASSERT_TRUE(Lucernova::write_egl_image_nv21(luma.data(), chroma.data(), width, width, mem));
  }
  void Download() {
    ASSERT_TRUE(Lucernova::read_egl_image_nv21(mem, luma.data(), chroma.data(), width, width));
  }
  uint8_t Y(int x, int y) const { return luma[y * width + x]; }
  uint8_t Cr(int x, int y) const { return chroma[(y / 2) * width + (x / 2) * 2]; }
  uint8_t Cb(int x, int y) const { return chroma[(y / 2) * width + (x / 2) * 2 + 1]; }
};

// ---- CPU references of the moisturizing programs ----

// A 2D texture sampled with linear filtering and clamped to the edge, at texel coordinate
// t (texel centres at whole numbers) along one line of `values`.
inline float SampleLinear(const std::vector<float>& values, float t) {
  const int count = static_cast<int>(values.size());
  const float i0 = std::floor(t);
  const float f = t - i0;
  const auto at = [&](int i) { return values[std::clamp(i, 0, count - 1)]; };
  return (1.0f - f) * at(static_cast<int>(i0)) + f * at(static_cast<int>(i0) + 1);
}

// A 256-entry curve as a 256 x 1 texture looked up at (v, 0.5), on levels 0..1.
inline float Curve(const uint8_t* curve, float v) {
  std::vector<float> levels(curve, curve + 256);
  return SampleLinear(levels, v * 256.0f - 0.5f) / 255.0f;
}

// The output luma (levels 0..255) of the retouch for luma y, blur b and degree d.
inline float RetouchReference(const uint8_t* hardLight, const uint8_t* beauty, float y, float b,
                              float d) {
  y /= 255.0f;
  b /= 255.0f;
  float ref = std::clamp(y + 2.0f * (1.0f - b) - 1.0f, 0.0f, 1.0f);
  ref = (ref + y) / 2.0f;
  const float w = 1.0f - Curve(hardLight, ref);
  const float lifted = y + (Curve(beauty, y) - y) * w;
  return 255.0f * (y + (lifted - y) * d);
}

// Nine taps at k x 1.5 texels along one axis with the filter's weights.
inline float GaussReference(const std::vector<float>& line, int i) {
  const float weights[9] = {0.0498f, 0.0901f, 0.1199f, 0.1501f, 0.1802f,
                            0.1501f, 0.1199f, 0.0901f, 0.0498f};
  float sum = 0.0f;
  for (int k = -4; k <= 4; ++k)
    sum += weights[k + 4] * SampleLinear(line, static_cast<float>(i) + 1.5f * k);
  return sum;
}

class MoisturizingGLTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    glGenFramebuffers(1, &m_nReadFbo);
  }
  void TearDown() override {
    GLTestEnvironment::Get().MakeCurrent();
    m_textures.clear();
    for (YuvFrame& frame : m_frames) {
      frame.record.reset();
      Lucernova::delete_egl_texture(frame.texture);
      Lucernova::release_egl_image(frame.mem, true);
    }
    glDeleteFramebuffers(1, &m_nReadFbo);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const std::string& dir : m_dirs) std::system(("rm -rf '" + dir + "'").c_str());
    GLTest::TearDown();
  }

  // Luma from luma(x, y); each 2 x 2 block takes cr and cb of its top-left pixel.
  template <typename LumaFn, typename CrFn, typename CbFn>
  YuvFrame& Frame(int width, int height, LumaFn luma, CrFn cr, CbFn cb) {
    m_frames.emplace_back();
    YuvFrame& frame = m_frames.back();
    frame.width = width;
    frame.height = height;
    frame.mem.desc.width = static_cast<uint32_t>(width);
    frame.mem.desc.height = static_cast<uint32_t>(height);
    frame.mem.desc.format = AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420;
    frame.mem.desc.usage =
        AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
        AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;
    EXPECT_TRUE(Lucernova::alloc_egl_image(frame.mem));
    EXPECT_TRUE(Lucernova::create_gl_texture_from_egl_image(frame.mem, frame.texture, GL_LINEAR));
    frame.record = std::make_shared<Lucernova::GLTextureDesc>(
        GL_RGBA, width, height, frame.texture.texture, false, GL_TEXTURE_EXTERNAL_OES);
    frame.luma.resize(static_cast<size_t>(width * height));
    frame.chroma.resize(static_cast<size_t>(width * (height / 2)));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) frame.luma[y * width + x] = luma(x, y);
    for (int y = 0; y + 1 < height; y += 2)
      for (int x = 0; x + 1 < width; x += 2) {
        frame.chroma[(y / 2) * width + x] = cr(x, y);
        frame.chroma[(y / 2) * width + x + 1] = cb(x, y);
      }
    frame.Upload();
    return frame;
  }
  YuvFrame& UniformFrame(int width, int height, uint8_t y, uint8_t cr, uint8_t cb) {
    return Frame(
        width, height, [y](int, int) { return y; }, [cr](int, int) { return cr; },
        [cb](int, int) { return cb; });
  }

  // A 2D texture of the internal format holding `pixels` (or nothing).
  const Lucernova::TextureHandle& Texture2D(GLenum internalFormat, int width, int height,
                                            const void* pixels) {
    m_textures.push_back(Lucernova::GLTextureDesc::Create(internalFormat, width, height, pixels));
    EXPECT_TRUE(m_textures.back());
    return m_textures.back();
  }

  // RGBA bytes of a colour-renderable 2D texture, rows first to last.
  std::vector<uint8_t> Read2D(const Lucernova::TextureHandle& texture) {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, m_nReadFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->texture,
                           0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> pixels(static_cast<size_t>(4 * texture->width * texture->height));
    glReadPixels(0, 0, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return pixels;
  }

  // A fresh directory that holds an empty "binShaders64/"; its path ends with "/".
  std::string ResourceDir() {
    char pattern[] = "/tmp/lv_moisturizing_XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    if (dir == nullptr) return "/nonexistent/";
    m_dirs.push_back(dir);
    mkdir((m_dirs.back() + "/binShaders64").c_str(), 0777);
    return m_dirs.back() + "/";
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

 private:
  GLuint m_nReadFbo = 0;
  // Deques keep the references handed out stable.
  std::deque<Lucernova::TextureHandle> m_textures;
  std::deque<YuvFrame> m_frames;
  std::vector<std::string> m_dirs;
};

}  // namespace lvtest
