// The image invert filter: each colour channel of the source inverted and alpha set to 1, on
// float targets; its program key; the messages without a context and without a target.

#include <gtest/gtest.h>

#include <memory>

#include "service/filter/GLImageInvertFilter.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using lvtest::FloatImage;
using ServiceEngine::GLImageInvertFilter;

class GLImageInvertFilterTest : public lvtest::FilterTest {};

TEST_F(GLImageInvertFilterTest, InvertsEachColourChannelAndWritesOpaqueAlpha) {
  // Sizes that are not a power of two and not square, translucent sources included.
  struct Case {
    int width;
    int height;
    uint32_t seed;
  };
  const Case cases[] = {{7, 5, 1u}, {64, 64, 2u}, {200, 33, 3u}};
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const FloatImage source = lvtest::RandomImage(c.width, c.height, c.seed);
    auto texture = lvtest::MakeTexture(source);
    GLImageInvertFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(c.width, c.height);
    filter.BindSource(texture.get(), 0);
    lvtest::HalfTarget target(c.width, c.height, 0.25f);
    filter.m_bExternalFBO = true;
    target.Bind();
    filter.FilterWholeCanvasToFBO();
    const FloatImage out = target.Read();

    FloatImage expected(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int k = 0; k < 3; ++k) expected.At(x, y, k) = 1.0f - source.At(x, y, k);
        expected.At(x, y, 3) = 1.0f;
      }
    }
    EXPECT_LE(lvtest::MaxDifference(out, expected), 1e-3f);
  }
}

TEST_F(GLImageInvertFilterTest, RegistersItsOwnProgramKey) {
  GLImageInvertFilter invert;
  invert.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(invert.Initialize());
  ServiceEngine::GLBaseFilter copy;
  copy.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(copy.Initialize());
  ASSERT_NE(invert.m_pRefProgram, nullptr);
  EXPECT_NE(invert.m_pRefProgram, copy.m_pRefProgram);
  // A second filter shares the registered program.
  GLImageInvertFilter again;
  again.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(again.Initialize());
  EXPECT_EQ(again.m_pRefProgram, invert.m_pRefProgram);
}

TEST_F(GLImageInvertFilterTest, WithoutContextOrTargetItLogsAndLeavesTheTarget) {
  lvtest::LogCapture log(LVCore::kLogError);
  GLImageInvertFilter filter;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLImageInvertFilter::Initialize:: m_pServiceContextRef is nullptr!"));

  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  const FloatImage source = lvtest::RandomImage(8, 8, 9u);
  auto texture = lvtest::MakeTexture(source);
  filter.SetCanvasSize(8, 8);
  filter.BindSource(texture.get(), 0);
  filter.m_bExternalFBO = false;
  filter.m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  // A target bound before stays as it was.
  lvtest::HalfTarget target(8, 8, 0.25f);
  log.Clear();
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("GLImageInvertFilter::FilterWholeCanvasToFBO::BindFBO fail"));
  EXPECT_LE(lvtest::MaxDifference(target.Read(), FloatImage(8, 8, 0.25f)), 1e-6f);
}

}  // namespace
