// The 3 x 3 box mean of the second facial smoothing pass against a CPU mean of its taps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "effect/smoothing/GLFacialSmoothBoxBlurFilter.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::GLFacialSmoothBoxBlurFilter;
using lvtest::FloatImage;

// Renders a random image through the box blur filter and compares each colour value with a mean of
// nine bilinear samples computed on the CPU. The fixture's Draw builds a new filter for each
// picture and converts steps given in texels to texture coordinates, and the tests repeat that
// conversion for their own samples. The last test covers initialization without a service context.
constexpr int kW = 16;
constexpr int kH = 12;

class FacialSmoothV2BoxBlurFilterTest : public lvtest::FilterTest {
 protected:
  // Draws `image` (RGBA16F, linear) through the filter with steps of the given texels.
  FloatImage Draw(const FloatImage& image, float texelsX, float texelsY) {
    GLFacialSmoothBoxBlurFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(filter.Initialize());
    auto source = lvtest::MakeTexture(image);
    filter.SetCanvasSize(kW, kH);
    filter.BindSource(source.get(), 0);
    // Steps are fractions of the image: 2 texels across a width of 16 become 0.125.
    filter.m_fHorStep = texelsX / kW;
    filter.m_fVerStep = texelsY / kH;
    lvtest::FloatTarget target(kW, kH, 0.25f);
    target.Bind();
    filter.m_bExternalFBO = true;
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }
};

TEST_F(FacialSmoothV2BoxBlurFilterTest, OutputIsTheMeanOfTheNineTaps) {
  FloatImage image = lvtest::RandomImage(kW, kH, 7);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) image.At(x, y, 3) = 0.3f;  // alpha never passes
  // Steps of 0.5 and 1.5 sample between texels and so depend on linear filtering. A vertical step
  // of 0 makes the three rows of taps coincide.
  const struct { float x, y; } steps[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {0.5f, 1.5f}, {1.0f, 0.0f}};
  ASSERT_FALSE(std::empty(steps));
  for (const auto& s : steps) {
    SCOPED_TRACE(s.x * 10 + s.y);
    const FloatImage out = Draw(image, s.x, s.y);
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Sampling starts at the pixel centre, for x = 0 at 0.5 / 16 = 0.03125.
        const float u = (x + 0.5f) / kW;
        const float v = (y + 0.5f) / kH;
        for (int c = 0; c < 3; ++c) {
          float sum = 0.0f;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
              sum += lvtest::SampleBilinear(image, u + i * s.x / kW, v + j * s.y / kH, c);
          worst = std::max(worst, std::abs(out.At(x, y, c) - sum / 9.0f));
        }
        ASSERT_EQ(out.At(x, y, 3), 1.0f);
      }
    EXPECT_LE(worst, 1e-3f);
  }
}

TEST_F(FacialSmoothV2BoxBlurFilterTest, ZeroStepsReturnTheInput) {
  const FloatImage image = lvtest::RandomImage(kW, kH, 8);
  const FloatImage out = Draw(image, 0.0f, 0.0f);
  // The nine taps fall on the same texel centre, so their mean is the texel itself up to float
  // rounding.
  EXPECT_LE(lvtest::MaxDifference(out, image, 0, 2), 1e-6f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) EXPECT_EQ(out.At(x, y, 3), 1.0f);
}

TEST_F(FacialSmoothV2BoxBlurFilterTest, NoServiceContextIsLogged) {
  lvtest::LogCapture log;
  GLFacialSmoothBoxBlurFilter filter;
  EXPECT_FALSE(filter.Initialize());
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("GLFacialSmoothBoxBlurFilter::Initialize:: m_pServiceContextRef is nullptr!") !=
        std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "EffectEngine");
    }
  }
  EXPECT_TRUE(found);
  // A failed Initialize must leave no program behind.
  EXPECT_EQ(filter.m_pRefProgram, nullptr);
}

}  // namespace
