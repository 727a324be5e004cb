// The 3 x 3 median filter against a per-channel sort of the nine taps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "effect/smoothing/GLMedianBlur3x3Filter.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatImage;

// Draws images through the median filter on the GPU and holds the result against values known in
// advance or a CPU median. Run makes a new filter, texture and target per call, so draws share
// just the fixture's context. CpuMedian takes the same two spacings, but in whole texels.
class GLMedianBlur3x3FilterTest : public lvtest::FilterTest {
 protected:
  // Draws `image` through the filter with intervals of (dx, dy) texels.
  FloatImage Run(const FloatImage& image, float dx, float dy) {
    ServiceEngine::GLMedianBlur3x3Filter filter;
    filter.m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(filter.Initialize());
    auto texture = lvtest::MakeTexture(image, GL_RGBA32F);
    lvtest::FloatTarget target(image.width, image.height);
    filter.SetCanvasSize(image.width, image.height);
    filter.BindSource(texture.get(), 0);
    // Intervals are in normalised texture coordinates: dx = 2 on a 20 texel wide image gives 0.1.
    filter.m_fHorInterval = dx / image.width;
    filter.m_fVerInterval = dy / image.height;
    target.Bind();
    filter.m_bExternalFBO = true;
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }
};

FloatImage CpuMedian(const FloatImage& image, int dx, int dy) {
  FloatImage out(image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        std::array<float, 9> taps{};
        int n = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) taps[n++] = image.Clamped(x + i * dx, y + j * dy, c);
        // Puts the fifth smallest of the nine at index 4, which is the median, without sorting the
        // rest.
        std::nth_element(taps.begin(), taps.begin() + 4, taps.end());
        out.At(x, y, c) = taps[4];
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

TEST_F(GLMedianBlur3x3FilterTest, ZeroIntervalsGiveTheInputWithAlphaOne) {
  const FloatImage image = lvtest::RandomImage(16, 12, 7);
  const FloatImage out = Run(image, 0.0f, 0.0f);
  // With zero intervals the nine taps read one texel, so the median is that very value and no
  // tolerance is needed.
  EXPECT_EQ(lvtest::MaxDifference(out, image, 0, 2), 0.0f);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) EXPECT_EQ(out.At(x, y, 3), 1.0f);
}

TEST_F(GLMedianBlur3x3FilterTest, WholeTexelIntervalsMatchThePerChannelMedian) {
  const FloatImage image = lvtest::RandomImage(20, 14, 11);
  const struct { int dx, dy; } cases[] = {{1, 1}, {2, 1}, {1, 3}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "x" << c.dy);
    EXPECT_LE(lvtest::MaxDifference(Run(image, c.dx, c.dy), CpuMedian(image, c.dx, c.dy)), 1e-6f);
  }
}

TEST_F(GLMedianBlur3x3FilterTest, ALonePixelVanishesAndAStraightEdgeStays) {
  FloatImage spot(16, 16, 0.25f);
  // A 3 x 3 window holds the bright pixel at most once, so at least eight of nine taps are 0.25
  // and so is the middle one.
  for (int c = 0; c < 3; ++c) spot.At(8, 8, c) = 1.0f;
  const FloatImage flat = Run(spot, 1.0f, 1.0f);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_FLOAT_EQ(flat.At(x, y, 0), 0.25f) << x << "," << y;

  FloatImage edge(16, 16, 1.0f);
  // At x = 6 six taps are 0.2 and three 0.8, at x = 7 the reverse, so both sides keep their value.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) edge.At(x, y, c) = x < 7 ? 0.2f : 0.8f;
  EXPECT_LE(lvtest::MaxDifference(Run(edge, 1.0f, 1.0f), edge), 1e-6f);
}

}  // namespace
