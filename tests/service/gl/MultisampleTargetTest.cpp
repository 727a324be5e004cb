// The multisample render target on the shared surfaceless context: the sample counts it asks
// for, the background and the resolve of real multisampling with its invalidations, and the
// FXAA pass that stands in for multisampling on OpenGL ES 2 and on one PowerVR GPU.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLRenderbuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/MSAA.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using lvtest::Pixels;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::MSAA;
using ServiceEngine::ServiceContext;
namespace Hooks = ServiceEngine::MSAATestHooks;

struct StorageRequest {
  GLsizei samples;
  GLenum format;
  GLsizei width;
  GLsizei height;
};
std::vector<StorageRequest> g_storage;
std::vector<GLenum> g_invalidated;

// Records the request and allocates an 8 x 8 stand-in, so that large targets cost nothing and
// the frame buffer is still complete.
void RecordStorage(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height) {
  g_storage.push_back({samples, format, width, height});
  glRenderbufferStorageMultisample(target, samples, format, 8, 8);
}

void RecordInvalidate(GLenum target, GLsizei count, const GLenum* attachments) {
  for (GLsizei i = 0; i < count; ++i) g_invalidated.push_back(attachments[i]);
  glInvalidateFramebuffer(target, count, attachments);
}

class MultisampleTargetTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    g_storage.clear();
    g_invalidated.clear();
    m_context = std::make_unique<ServiceContext>();
  }
  void TearDown() override {
    Hooks::SetStorageHook(nullptr);
    Hooks::SetInvalidateHook(nullptr);
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  std::unique_ptr<MSAA> MakeTarget() {
    auto msaa = std::make_unique<MSAA>();
    msaa->m_pServiceContextRef = m_context.get();
    msaa->Initialize();
    return msaa;
  }

  std::unique_ptr<ServiceContext> m_context;
};

TEST_F(MultisampleTargetTest, AsksForFourSamplesBelow2000PixelsAndTwoFromThere) {
  Hooks::SetStorageHook(&RecordStorage);
  auto msaa = MakeTarget();
  ASSERT_EQ(msaa->m_nGLVersion, 32);  // Mesa's OpenGL ES 3.2: real multisampling
  const struct {
    int width;
    int height;
    GLsizei samples;
  } cases[] = {{1920, 1080, 4}, {1999, 1999, 4}, {2000, 1080, 2}, {1080, 2000, 2}, {64, 48, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    g_storage.clear();
    ASSERT_TRUE(msaa->Resize(c.width, c.height));
    ASSERT_EQ(g_storage.size(), 2u);
    EXPECT_EQ(g_storage[0].samples, c.samples);
    EXPECT_EQ(g_storage[0].format, static_cast<GLenum>(GL_RGBA8));
    EXPECT_EQ(g_storage[1].samples, c.samples);
    EXPECT_EQ(g_storage[1].format, static_cast<GLenum>(GL_DEPTH_COMPONENT24));
    EXPECT_EQ(g_storage[0].width, c.width);
    EXPECT_EQ(g_storage[0].height, c.height);
    EXPECT_EQ(msaa->m_nWidth, c.width);
    EXPECT_EQ(msaa->m_nHeight, c.height);
  }
  // The same size again allocates nothing; a down-scaled target is allocated divided.
  g_storage.clear();
  ASSERT_TRUE(msaa->Resize(64, 48));
  EXPECT_TRUE(g_storage.empty());
  msaa->SetDownScale(2);
  ASSERT_TRUE(msaa->Resize(2000, 1000));
  ASSERT_EQ(g_storage.size(), 2u);
  EXPECT_EQ(g_storage[0].samples, 2);  // the undivided size decides
  EXPECT_EQ(g_storage[0].width, 1000);
  EXPECT_EQ(g_storage[0].height, 500);
}

TEST_F(MultisampleTargetTest, ADownScaleBelowOneIsRefused) {
  auto msaa = MakeTarget();
  lvtest::LogCapture log;
  msaa->SetDownScale(0);
  msaa->SetDownScale(-3);
  EXPECT_EQ(msaa->m_nDownScale, 1);
  EXPECT_TRUE(log.Contains("MSAA::SetDownScale::down scale 0 is invalid, keeping 1"));
  EXPECT_TRUE(msaa->Resize(32, 32));
}

TEST_F(MultisampleTargetTest, TextureAndPixelsAreNotOffered) {
  auto msaa = MakeTarget();
  lvtest::LogCapture log;
  EXPECT_EQ(msaa->GetTexture(), nullptr);
  EXPECT_EQ(msaa->ReadPixel(), nullptr);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"MSAA unsupport GetTexture.",
                                                   "MSAA unsupport read pixels ."}));
}

TEST_F(MultisampleTargetTest, TheResourceServiceKeepsOneTarget) {
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  MSAA* msaa = resources->GetMSAA();
  ASSERT_NE(msaa, nullptr);
  EXPECT_EQ(resources->GetMSAA(), msaa);
  EXPECT_EQ(msaa->m_pServiceContextRef, m_context.get());
  EXPECT_NE(msaa->m_nQuadVbo, 0u);
  EXPECT_EQ(msaa->m_pRefProgram, nullptr);  // no FXAA on OpenGL ES 3
}

// A white triangle over the lower right half of the target, below the line y = x.
void DrawWhiteTriangle() {
  ServiceEngine::GLProgram program;
  ASSERT_TRUE(
      program.InitFromShaderData("attribute vec2 a_position;\n"
                                 "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n",
                                 "precision mediump float;\n"
                                 "void main() { gl_FragColor = vec4(1.0); }\n",
                                 ""));
  const float triangle[6] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f};
  glUseProgram(program.m_nProgramHandle);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program.SetVertexAttribPointer("a_position", 2, GL_FLOAT, false, 0, triangle);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisableVertexAttribArray(static_cast<GLuint>(program.GetAttribLocation("a_position")));
  glUseProgram(0);
}

TEST_F(MultisampleTargetTest, ResolveAntiAliasesTheEdgeOverTheTargetAsBackground) {
  Hooks::SetInvalidateHook(&RecordInvalidate);
  auto msaa = MakeTarget();
  GLFrameBufferObject target(32, 32, GL_RGBA);
  lvtest::ClearFbo(target, 1, 0, 0, 1);  // red background
  ASSERT_TRUE(msaa->Resize(32, 32));
  msaa->SetTargetFBO(&target);
  msaa->SetInvalidateAttachments(true);
  ASSERT_TRUE(msaa->BeginDraw(true));
  DrawWhiteTriangle();
  lvtest::LogCapture log;
  msaa->Resolve();
  EXPECT_FALSE(log.Contains("MSAA"));
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  // Depth goes before the blit, colour after it.
  EXPECT_EQ(g_invalidated, (std::vector<GLenum>{GL_DEPTH_ATTACHMENT, GL_COLOR_ATTACHMENT0}));
  const Pixels pixels = lvtest::ReadFbo(target);
  int blended = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* p = lvtest::PixelAt(pixels, 32, x, y);
      ASSERT_EQ(p[0], 255) << x << ", " << y;  // red everywhere: white or the background
      if (x - y > 1) {
        ASSERT_EQ(p[1], 255) << x << ", " << y;
      }
      if (y - x > 1) {
        ASSERT_EQ(p[1], 0) << x << ", " << y;
      }
      if (x == y) {
        // Pixels the edge crosses get a share of their samples.
        EXPECT_GT(p[1], 0) << x;
        EXPECT_LT(p[1], 255) << x;
        ++blended;
      }
    }
  }
  EXPECT_EQ(blended, 32);
}

TEST_F(MultisampleTargetTest, SwitchingInvalidationOffCoversOneResolveOnly) {
  Hooks::SetInvalidateHook(&RecordInvalidate);
  auto msaa = MakeTarget();
  GLFrameBufferObject target(16, 16, GL_RGBA);
  ASSERT_TRUE(target.Bind());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ASSERT_TRUE(msaa->Resize(16, 16));
  msaa->SetTargetFBO(&target);
  msaa->SetInvalidateAttachments(false);
  msaa->BeginDraw(false);
  msaa->Resolve();
  EXPECT_TRUE(g_invalidated.empty());
  EXPECT_TRUE(msaa->m_bInvalidateAttachments);
  msaa->BeginDraw(false);
  msaa->Resolve();
  EXPECT_EQ(g_invalidated.size(), 2u);
}

// FXAA: the renderer string puts the target on the FXAA path although the context is
// OpenGL ES 3.
class MultisampleTargetFxaaTest : public MultisampleTargetTest {
 protected:
  std::unique_ptr<MSAA> MakeFxaaTarget() {
    lvtest::ScopedGLString renderer(GL_RENDERER, "PowerVR Rogue G6200");
    return MakeTarget();
  }
};

// The part of pixel (x, y) below the line y = kEdgeBase + x * kEdgeSlope, from 16 x 16
// sub-samples.
constexpr double kEdgeBase = 10.0;
constexpr double kEdgeSlope = 0.3;
double Coverage(int x, int y) {
  int inside = 0;
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      const double sx = x + (i + 0.5) / 16.0;
      const double sy = y + (j + 0.5) / 16.0;
      inside += sy < kEdgeBase + sx * kEdgeSlope;
    }
  }
  return inside / 256.0;
}

TEST_F(MultisampleTargetFxaaTest, FxaaSmoothsAHardEdgeAndKeepsFlatAreas) {
  auto msaa = MakeFxaaTarget();
  ASSERT_EQ(msaa->m_nGLVersion, 20);
  ASSERT_NE(msaa->m_pRefProgram, nullptr);
  constexpr int kSize = 48;
  // Hard edge: a pixel is white when its centre lies below the line.
  Pixels hard(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t v = (y + 0.5 < kEdgeBase + (x + 0.5) * kEdgeSlope) ? 255 : 0;
      uint8_t* p = &hard[(static_cast<size_t>(y) * kSize + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  GLFrameBufferObject target(kSize, kSize, GL_RGBA);
  lvtest::FillFbo(target, hard);
  ASSERT_TRUE(msaa->Resize(kSize, kSize));
  msaa->SetTargetFBO(&target);
  lvtest::LogCapture log;
  ASSERT_TRUE(msaa->BeginDraw(true));  // the target becomes the FXAA buffer's background
  msaa->Resolve();
  // Every input found, nothing missing (the registry may note that it has no binary yet).
  EXPECT_FALSE(log.Contains("MSAA"));
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const Pixels smooth = lvtest::ReadFbo(target);

  double hardError = 0.0;
  double smoothError = 0.0;
  int softened = 0;
  // Away from the image border, where the search would leave the texture.
  for (int y = 2; y < kSize - 2; ++y) {
    for (int x = 2; x < kSize - 2; ++x) {
      const uint8_t* before = lvtest::PixelAt(hard, kSize, x, y);
      const uint8_t* after = lvtest::PixelAt(smooth, kSize, x, y);
      const double lineY = kEdgeBase + (x + 0.5) * kEdgeSlope;
      if (std::fabs(y + 0.5 - lineY) > 2.5) {
        // Far from the edge nothing changes.
        ASSERT_EQ(after[1], before[1]) << x << ", " << y;
        continue;
      }
      EXPECT_EQ(after[0], after[1]);  // grey stays grey
      EXPECT_EQ(after[3], 255);
      softened += after[1] > 0 && after[1] < 255;
      const double ideal = Coverage(x, y);
      hardError += std::fabs(before[1] / 255.0 - ideal);
      smoothError += std::fabs(after[1] / 255.0 - ideal);
    }
  }
  EXPECT_GT(softened, kSize / 2);
  EXPECT_LT(smoothError, 0.6 * hardError) << "hard " << hardError << ", FXAA " << smoothError;
}

TEST_F(MultisampleTargetFxaaTest, FxaaBuffersFollowTheSizeAndTheDownScale) {
  auto msaa = MakeFxaaTarget();
  ASSERT_TRUE(msaa->Resize(40, 24));
  ASSERT_NE(msaa->m_pFxaaTexture, nullptr);
  ASSERT_NE(msaa->m_pFxaaDepthBuffer, nullptr);
  EXPECT_EQ(msaa->m_pFxaaTexture->m_nWidth, 40);
  EXPECT_EQ(msaa->m_pFxaaDepthBuffer->m_nHeight, 24);
  ServiceEngine::GLTexture* same = msaa->m_pFxaaTexture;
  ASSERT_TRUE(msaa->Resize(40, 24));
  EXPECT_EQ(msaa->m_pFxaaTexture, same);
  msaa->SetDownScale(2);
  ASSERT_TRUE(msaa->Resize(64, 32));
  EXPECT_EQ(msaa->m_pFxaaTexture->m_nWidth, 32);
  EXPECT_EQ(msaa->m_pFxaaTexture->m_nHeight, 16);
  EXPECT_EQ(msaa->m_nWidth, 64);
  // An empty size cannot make a complete frame buffer; the stored size stays.
  lvtest::LogCapture log;
  EXPECT_FALSE(msaa->Resize(0, 16));
  EXPECT_TRUE(log.Contains("Error: failed to resize MSAA error"));
  EXPECT_EQ(msaa->m_nWidth, 64);
}

TEST_F(MultisampleTargetFxaaTest, WithoutContextOrTargetNothingIsDrawn) {
  lvtest::ScopedGLString renderer(GL_RENDERER, "PowerVR Rogue G6200");
  MSAA orphan;
  lvtest::LogCapture log;
  orphan.Initialize();
  EXPECT_TRUE(log.Contains("MSAA::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_EQ(orphan.m_pRefProgram, nullptr);
  ASSERT_TRUE(orphan.Resize(16, 16));
  orphan.BeginDraw(false);
  EXPECT_TRUE(log.Contains("MSAA::DrawBack::RefProgram(Base) is nullptr!"));
  orphan.Resolve();
  EXPECT_TRUE(log.Contains("MSAA::Resolve::target fbo is nullptr!"));
  GLFrameBufferObject target(16, 16, GL_RGBA);
  lvtest::ClearFbo(target, 0, 0, 1, 1);
  orphan.SetTargetFBO(&target);
  orphan.Resolve();
  EXPECT_TRUE(log.Contains("MSAA::Resolve::RefProgram(FXAA) or its buffers are missing!"));
  EXPECT_EQ(
      lvtest::FirstMismatch(lvtest::ReadFbo(target), lvtest::SolidPixels(16, 16, 0, 0, 255, 255)),
      "");
}

}  // namespace
