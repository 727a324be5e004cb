// The copy filter's draw of an indexed mesh from client arrays: a quad whose texture
// coordinates are shifted by half the frame against a CPU copy, the attribute arrays and
// buffer bindings left behind, and the draws that must not happen.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using ServiceEngine::GLBaseFilter;
using ServiceEngine::GLFrameBufferObject;
using Pixels = std::vector<uint8_t>;

// Draws an indexed quad from plain client arrays through the copy filter and compares the bytes
// with the same shift computed on the CPU. The fixture makes a random source texture and a cleared
// target, MakeFilter returns a filter set up for them, and DrawIntoTarget binds the target before
// the draw, because with the external flag set the filter uses whatever frame buffer is bound.
// ReadFbo then fetches the result and leaves frame buffer 0 bound. Refused draws are checked by
// their log message or by an unchanged target.
constexpr int kWidth = 32;
constexpr int kHeight = 24;
// Both triangles share the diagonal from corner 0 to corner 2, because the positions run round the
// outline of the quad and not in strip order.
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
// The canvas as the quad (0, 0), (0, H), (W, H), (W, 0), its source coordinates moved right
// by half the frame.
const float kPositions[8] = {0, 0, 0, kHeight, kWidth, kHeight, kWidth, 0};
// The u coordinate runs from 0.5 to 1.5 over 32 pixels, so pixel x samples u = (x + 16 + 0.5) /
// 32, the centre of texel x + 16. From pixel 16 on, u lies past 1 and the expected picture relies
// on clamping to the edge.
const float kShifted[8] = {0.5f, 0, 0.5f, 1, 1.5f, 1, 1.5f, 0};

Pixels ReadFbo(GLFrameBufferObject& fbo) {
  Pixels pixels(static_cast<size_t>(fbo.m_nWidth) * fbo.m_nHeight * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.m_nFrameBufferId);
  glReadPixels(0, 0, fbo.m_nWidth, fbo.m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

void Clear(GLFrameBufferObject& fbo) {
  ASSERT_TRUE(fbo.Bind());
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

class GLBaseFilterClientMeshTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    m_source.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    for (uint8_t& p : m_source) p = static_cast<uint8_t>(byte(rng));
    m_texture =
        std::make_unique<ServiceEngine::GLTexture>(kWidth, kHeight, m_source.data(), GL_RGBA);
    m_target = std::make_unique<GLFrameBufferObject>(kWidth, kHeight, GL_RGBA);
    Clear(*m_target);
  }
  void TearDown() override {
    m_target.reset();
    m_texture.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  // Passing false leaves the filter without a program, the state the first refused draw needs. A
  // failed Initialize is only an EXPECT here, since ASSERT cannot return from a function with a
  // result.
  std::unique_ptr<GLBaseFilter> MakeFilter(bool initialise = true) {
    auto filter = std::make_unique<GLBaseFilter>();
    filter->m_pServiceContextRef = m_context.get();
    if (initialise) {
      EXPECT_TRUE(filter->Initialize());
    }
    filter->SetCanvasSize(kWidth, kHeight);
    filter->BindSource(m_texture.get(), 0);
    return filter;
  }
  // The target has to be bound before the draw, since the external flag stops the filter from
  // binding one. The flag stays set on the filter afterwards.
  void DrawIntoTarget(GLBaseFilter& filter, const uint16_t* indices = kIndices, int count = 6) {
    ASSERT_TRUE(m_target->Bind());
    filter.m_bExternalFBO = true;
    filter.FilterMeshTriGrid(kPositions, kShifted, indices, count);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  Pixels m_source;
  std::unique_ptr<ServiceEngine::GLTexture> m_texture;
  std::unique_ptr<GLFrameBufferObject> m_target;
};

TEST_F(GLBaseFilterClientMeshTest, AQuadShiftedByHalfTheFrameIsTheCpuCopyAndLeavesNothingBound) {
  auto filter = MakeFilter();
  DrawIntoTarget(*filter);
  // Pixel x shows texel x + W / 2, clamped at the right edge.
  Pixels expected(m_source.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Pixel 15 shows texel 31, and pixel 20 would need texel 36, which clamps to 31.
      const int sx = std::min(x + kWidth / 2, kWidth - 1);
      for (int c = 0; c < 4; ++c) {
        expected[(static_cast<size_t>(y) * kWidth + x) * 4 + c] =
            m_source[(static_cast<size_t>(y) * kWidth + sx) * 4 + c];
      }
    }
  }
  const Pixels drawn = ReadFbo(*m_target);
  int worst = 0;
  for (size_t i = 0; i < drawn.size(); ++i)
    worst = std::max(worst, std::abs(drawn[i] - expected[i]));
  EXPECT_LE(worst, 1);
  GLint arrayBuffer = -1;
  GLint elementBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(elementBuffer, 0);
  GLint attributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
  ASSERT_GT(attributes, 0);
  for (GLint i = 0; i < attributes; ++i) {
    // Starts at the failing value, so a query that writes nothing cannot pass as a disabled array.
    GLint enabled = GL_TRUE;
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << "attribute " << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBaseFilterClientMeshTest, WithoutProgramCanvasOrTargetNothingIsDrawn) {
  const Pixels blank = ReadFbo(*m_target);
  {
    lvtest::LogCapture log;
    auto filter = MakeFilter(false);
    DrawIntoTarget(*filter);
    EXPECT_TRUE(log.Contains("IsEnableRender::return false. m_pRefProgram is nullptr!"));
  }
  {
    lvtest::LogCapture log;
    auto filter = MakeFilter();
    filter->SetCanvasSize(0, 0);
    DrawIntoTarget(*filter);
    EXPECT_TRUE(log.Contains("IsEnableRender::return false. please call SetCanvasSize"));
  }
  {
    // A count of zero is tested by the picture alone; the comparison with the blank target below
    // covers this draw and the two before it.
    auto filter = MakeFilter();
    DrawIntoTarget(*filter, kIndices, 0);
  }
  EXPECT_EQ(ReadFbo(*m_target), blank);
  // A target that cannot be bound.
  lvtest::LogCapture log;
  // The filter is fully set up and the external flag is off, so the draw gets past its
  // preconditions and fails at binding its own output.
  auto filter = MakeFilter();
  filter->m_bExternalFBO = false;
  filter->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  filter->FilterMeshTriGrid(kPositions, kShifted, kIndices, 6);
  EXPECT_TRUE(log.Contains("GLBaseFilter::FilterMeshTriGrid::BindFBO fail"));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
