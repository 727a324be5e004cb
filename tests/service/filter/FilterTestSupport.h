#pragma once
// Small helpers of the filter tests: float source textures, a float render target the test
// binds itself (the filter draws into it with m_bExternalFBO), and a service context.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"

namespace lvtest {

// RGBA float pixels, row 0 first (row 0 is at texture coordinate v = 0).
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;

  FloatImage() = default;
  FloatImage(int w, int h, float value = 0.0f)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, value) {}
  float& At(int x, int y, int c) {
    return pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c];
  }
  float At(int x, int y, int c) const {
    return pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c];
  }
  // The texel with its coordinates clamped to the image, as GL_CLAMP_TO_EDGE reads it.
  float Clamped(int x, int y, int c) const {
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return At(x, y, c);
  }
};

// Values k / 256: exact in half floats, so RGBA16F sources hold them unchanged.
inline FloatImage RandomImage(int w, int h, uint32_t seed) {
  FloatImage image(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 256);
  for (float& p : image.pixels) p = static_cast<float>(value(random)) / 256.0f;
  return image;
}

// A float texture of `image`; RGBA16F filters linearly, RGBA32F is read with GL_NEAREST.
inline std::unique_ptr<ServiceEngine::GLTexture> MakeTexture(const FloatImage& image,
                                                             GLenum format = GL_RGBA16F) {
  auto texture = std::make_unique<ServiceEngine::GLTexture>(image.width, image.height,
                                                            image.pixels.data(), format);
  if (format == GL_RGBA32F) {
    glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  return texture;
}

// An RGBA32F target that the test binds before the draw, cleared to `clear`.
class FloatTarget {
 public:
  FloatTarget(int w, int h, float clear = 0.0f) : m_fbo(w, h, GL_RGBA32F) {
    EXPECT_TRUE(m_fbo.Bind());
    glClearColor(clear, clear, clear, clear);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void Bind() { m_fbo.Bind(); }
  FloatImage Read() {
    FloatImage image(m_fbo.m_nWidth, m_fbo.m_nHeight);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    m_fbo.Bind();
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return image;
  }
  GLuint Id() const { return m_fbo.m_nFrameBufferId; }

 private:
  ServiceEngine::GLFrameBufferObject m_fbo;
};

// An RGBA16F target bound as the draw target, cleared to `clear` or holding `image`.
class HalfTarget {
 public:
  HalfTarget(int w, int h, float clear = 0.0f) : m_fbo(w, h, GL_RGBA16F) {
    EXPECT_TRUE(m_fbo.Bind());
    glClearColor(clear, clear, clear, clear);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  explicit HalfTarget(const FloatImage& image) : m_fbo(image.width, image.height, GL_RGBA16F) {
    EXPECT_TRUE(m_fbo.Bind());
    glBindTexture(GL_TEXTURE_2D, m_fbo.GetTexture()->m_nTextureId);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                    image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void Bind() { EXPECT_TRUE(m_fbo.Bind()); }
  // The pixels; frame buffer 0 is bound afterwards.
  FloatImage Read() {
    FloatImage image(m_fbo.m_nWidth, m_fbo.m_nHeight);
    m_fbo.Bind();
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
  }
  ServiceEngine::GLFrameBufferObject& Fbo() { return m_fbo; }

 private:
  ServiceEngine::GLFrameBufferObject m_fbo;
};

// The RGBA8 pixels of any frame buffer's colour texture, as floats.
inline FloatImage ReadRgba8(ServiceEngine::GLFrameBufferObject& fbo) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(fbo.m_nWidth) * fbo.m_nHeight * 4);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  fbo.Bind();
  glReadPixels(0, 0, fbo.m_nWidth, fbo.m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
  FloatImage image(fbo.m_nWidth, fbo.m_nHeight);
  for (std::size_t i = 0; i < bytes.size(); ++i) image.pixels[i] = bytes[i] / 255.0f;
  return image;
}

// Largest absolute difference over the channels in [firstChannel, lastChannel].
inline float MaxDifference(const FloatImage& a, const FloatImage& b, int firstChannel = 0,
                           int lastChannel = 3) {
  float worst = 0.0f;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = firstChannel; c <= lastChannel; ++c) {
        const float d = std::abs(a.At(x, y, c) - b.At(x, y, c));
        worst = d > worst ? d : worst;
      }
  return worst;
}

// The context's services with the shared GL context current; filters draw into a float
// target bound by the test. Filters with an intermediate frame buffer get one here when the
// context has no resource service to make it.
class FilterTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    m_context.reset();
    GLTest::TearDown();
  }
  void ProvideMiddleFbo(std::shared_ptr<ServiceEngine::GLFrameBufferObject>& slot, int w, int h) {
    if (m_context->GetGLResourceService() == nullptr) {
      slot = std::make_shared<ServiceEngine::GLFrameBufferObject>(w, h, GL_RGBA);
    }
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

}  // namespace lvtest
