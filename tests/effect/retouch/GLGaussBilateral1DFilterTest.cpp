// The Gaussian-bilateral line filter against a CPU reference on float targets: its stored
// constants, a flat image, the plain Gaussian at factor 0, isolated pixels and the general
// edge-preserving pass in both directions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLGaussBilateral1DFilter;

// The kernel the pass is meant to apply, taps -4 .. +4.
constexpr double kKernel[9] = {0.0498, 0.0901, 0.1199, 0.1501, 0.1802,
                               0.1501, 0.1199, 0.0901, 0.0498};

// The search heads for 1.0f, so it climbs only for a value below 1. From 0.4f three steps add 3 x
// 2^-25, about 0.00000009; from 0.5f two steps add 2 x 2^-24, about 0.00000012.
float StepsAbove(float value, int steps) {
  for (int i = 0; i < steps; ++i) value = std::nextafter(value, 1.0f);
  return value;
}

// One pass along (dx, dy) texels, edges clamped: neighbour weights cut linearly by the RGBA
// distance times `factor`, then the blend back towards the centre between weight sums 0.4
// and 0.5.
FloatImage BilateralReference(const FloatImage& source, double factor, int dx, int dy) {
  FloatImage out(source.width, source.height);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      double centre[4];
      for (int c = 0; c < 4; ++c) centre[c] = source.At(x, y, c);
      double sum[4] = {};
      double total = 0.0;
      for (int k = -4; k <= 4; ++k) {
        double tap[4];
        double distance2 = 0.0;
        for (int c = 0; c < 4; ++c) {
          tap[c] = source.Clamped(x + k * dx, y + k * dy, c);
          distance2 += (tap[c] - centre[c]) * (tap[c] - centre[c]);
        }
        // The cut is capped at 1, so a distant tap drops to weight 0 and never below. The centre
        // always keeps its 0.1802, which means the later division by total cannot meet zero.
        const double cut = k == 0 ? 0.0 : std::min(std::sqrt(distance2) * factor, 1.0);
        const double weight = kKernel[k + 4] * (1.0 - cut);
        total += weight;
        for (int c = 0; c < 4; ++c) sum[c] += tap[c] * weight;
      }
      // A total of 0.45 gives a blend of 0.5. At 0.4 or less too few neighbours resemble the
      // centre and the pixel stays as it is; from 0.5 upwards the filtered value is taken whole.
      const double blend = (std::min(std::max(total, 0.4), 0.5) - 0.4) * 10.0;
      for (int c = 0; c < 4; ++c) {
        out.At(x, y, c) = static_cast<float>(centre[c] + (sum[c] / total - centre[c]) * blend);
      }
    }
  return out;
}

// Builds a fresh filter for every pass, so no parameter or binding carries over from one factor or
// direction to the next.
class GLGaussBilateral1DFilterTest : public lvtest::FilterTest {
 protected:
  // One pass over `source` with the step (dx, dy) texels into a float target.
  FloatImage Pass(const FloatImage& source, float factor, int dx, int dy,
                  GLenum format = GL_RGBA16F) {
    auto texture = lvtest::MakeTexture(source, format);
    GLGaussBilateral1DFilter filter;
    // The context has to be in place before Initialize, which returns false without one.
    filter.m_pServiceContextRef = m_context.get();
    // EXPECT is used here because a fatal ASSERT returns void, which a function returning
    // FloatImage cannot do.
    EXPECT_TRUE(filter.Initialize());
    filter.SetCanvasSize(source.width, source.height);
    filter.BindSource(texture.get(), 0);
    // The target starts at 0.25 throughout, a value that would give away a pass that drew nothing.
    FloatTarget target(source.width, source.height, 0.25f);
    filter.m_bExternalFBO = true;
    filter.m_fColorDistFactor = factor;
    // The offset is in texture coordinates, so a step in texels is divided by the image size: 1
    // texel of a 16-wide image is 0.0625.
    filter.m_fCoordOffset[0] = static_cast<float>(dx) / source.width;
    filter.m_fCoordOffset[1] = static_cast<float>(dy) / source.height;
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_FALSE(log.Contains("there is no uniform called")) << "a uniform is missing";
    // GL keeps an error flag until it is read, so this also picks up errors raised earlier in the
    // pass, not just by the draw.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return target.Read();
  }
};

TEST_F(GLGaussBilateral1DFilterTest, ConstructionAndInitializeStoreTheKernelAndThresholds) {
  GLGaussBilateral1DFilter filter;
  // Deliberately not 0.4 and 0.5: three and two float steps above them.
  EXPECT_EQ(filter.m_fMinWeightThreshold, StepsAbove(0.4f, 3));
  EXPECT_EQ(filter.m_fMaxWeightThreshold, StepsAbove(0.5f, 2));
  // EXPECT_FLOAT_EQ accepts a difference of up to 4 float steps, so the plain 0.4f and 0.5f would
  // satisfy it. The exact comparisons are what tell the stored values apart from them.
  EXPECT_NE(filter.m_fMinWeightThreshold, 0.4f);
  EXPECT_NE(filter.m_fMaxWeightThreshold, 0.5f);
  EXPECT_FLOAT_EQ(filter.m_fMinWeightThreshold, 0.40000010f);
  EXPECT_FLOAT_EQ(filter.m_fMaxWeightThreshold, 0.50000012f);
  EXPECT_EQ(filter.m_fWeightExpandFactor, 10.0f);
  EXPECT_EQ(filter.m_fColorDistFactor, 0.0f);
  EXPECT_EQ(filter.m_fCoordOffset[0], 0.0f);
  EXPECT_EQ(filter.m_fCoordOffset[1], 0.0f);

  filter.m_pServiceContextRef = m_context.get();
  // A marker in the centre tap: Initialize has to replace it with 0.1802 for the loop below to
  // pass.
  filter.m_fWeights[4] = 7.0f;
  ASSERT_TRUE(filter.Initialize());
  double sum = 0.0;
  for (int i = 0; i < GLGaussBilateral1DFilter::kTapCount; ++i) {
    EXPECT_FLOAT_EQ(filter.m_fWeights[i], static_cast<float>(kKernel[i])) << i;
    sum += filter.m_fWeights[i];
  }
  // The centre plus four mirrored pairs: 0.1802 + 2 x (0.1501 + 0.1199 + 0.0901 + 0.0498) = 1. The
  // tolerance covers the float rounding of the nine weights.
  EXPECT_NEAR(sum, 1.0, 1e-6);
  ASSERT_NE(filter.m_pRefProgram, nullptr);
  // Registering the same name again must return the program the filter already holds, so the name
  // alone identifies the shared entry.
  EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(
                "OGL_GAUSS_BILATERAL_1D", "", "", ""),
            filter.m_pRefProgram);
}

TEST_F(GLGaussBilateral1DFilterTest, InitializeWithoutContextFailsWithItsMessage) {
  GLGaussBilateral1DFilter filter;
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_EQ(filter.m_pRefProgram, nullptr);
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    // Walks the entries instead of asking Contains, because the tag of the matching entry is
    // checked too. Without `found`, a log lacking the message would pass unnoticed.
    if (e.text.find("GLGaussBilateral1DFilter::Initialize:: m_pServiceContextRef is nullptr!") !=
        std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(GLGaussBilateral1DFilterTest, FlatImageIsUnchanged) {
  FloatImage flat(16, 12);
  for (int y = 0; y < flat.height; ++y)
    for (int x = 0; x < flat.width; ++x) {
      // Four different channel values make a swapped or dropped channel visible.
      flat.At(x, y, 0) = 0.25f;
      flat.At(x, y, 1) = 0.5f;
      flat.At(x, y, 2) = 0.75f;
      flat.At(x, y, 3) = 1.0f;
    }
  // In a flat image each tap is at distance 0, so the cut is 0 whatever the factor. The weights
  // then sum to 1, the blend is full, and the average equals the centre.
  for (float factor : {0.0f, 5.24f, 60.0f}) {
    SCOPED_TRACE(factor);
    EXPECT_LT(lvtest::MaxDifference(Pass(flat, factor, 1, 0), flat), 1e-5f);
    EXPECT_LT(lvtest::MaxDifference(Pass(flat, factor, 0, 2), flat), 1e-5f);
  }
}

TEST_F(GLGaussBilateral1DFilterTest, FactorZeroIsThePlainNineTapGaussian) {
  const FloatImage source = lvtest::RandomImage(24, 20, 7u);
  struct Step {
    int dx;
    int dy;
  };
  // Steps above 1 spread the taps: {0, 3} reaches 12 rows either way in a 20-row image, so every
  // row has taps clamped at an edge.
  const Step steps[] = {{1, 0}, {0, 1}, {2, 0}, {0, 3}};
  ASSERT_GT(sizeof(steps) / sizeof(steps[0]), 0u);
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.dx << ", " << s.dy);
    FloatImage expected(source.width, source.height);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x)
        for (int c = 0; c < 4; ++c) {
          double sum = 0.0;
          for (int k = -4; k <= 4; ++k) {
            sum += kKernel[k + 4] * source.Clamped(x + k * s.dx, y + k * s.dy, c);
          }
          // The weights sum to 1.0002; the pass divides by the sum.
          expected.At(x, y, c) = static_cast<float>(sum / 1.0002);
        }
    // The source is uploaded as GL_RGBA16F, whose values just below 1 lie about 0.0005 apart,
    // hence a tolerance well above that of the flat image.
    EXPECT_LT(lvtest::MaxDifference(Pass(source, 0.0f, s.dx, s.dy), expected), 1e-3f);
  }
}

TEST_F(GLGaussBilateral1DFilterTest, PixelUnlikeAllItsNeighboursKeepsExactlyItsValue) {
  // Dots of varied colour on black, far enough apart that no tap reaches another dot; every
  // neighbour of a dot lies at distance >= 0.5 from it, and the factor is 2.
  FloatImage image(32, 32);
  // Alpha is 1 on dots and background alike and adds nothing to the colour distance.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.At(x, y, 3) = 1.0f;
  struct Dot {
    int x;
    int y;
    float r, g, b;
  };
  // No two dots share a row or column, so taps along one axis meet black only. The second dot is
  // 0.7 from black: 0.7 x 2 = 1.4 is capped to 1, its neighbours weigh 0, and the total of 0.1802
  // gives blend 0.
  const Dot dots[] = {{5, 5, 1.0f, 0.0f, 0.0f},
                      {16, 16, 0.6f, 0.3f, 0.2f},
                      {26, 10, 0.3f, 0.4f, 0.5f},
                      {10, 26, 0.703125f, 0.80078125f, 0.2890625f}};
  ASSERT_GT(sizeof(dots) / sizeof(dots[0]), 0u);
  for (const Dot& d : dots) {
    image.At(d.x, d.y, 0) = d.r;
    image.At(d.x, d.y, 1) = d.g;
    image.At(d.x, d.y, 2) = d.b;
  }
  for (int dir = 0; dir < 2; ++dir) {
    SCOPED_TRACE(dir);
    // GL_RGBA32F keeps values such as 0.6f unrounded, which the exact comparison below needs; a
    // half float would alter them.
    const FloatImage out = Pass(image, 2.0f, dir == 0 ? 1 : 0, dir == 0 ? 0 : 1, GL_RGBA32F);
    for (const Dot& d : dots) {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(d.x, d.y, c), image.At(d.x, d.y, c));
    }
  }
}

TEST_F(GLGaussBilateral1DFilterTest, EdgePreservingPassMatchesTheReference) {
  // A noisy two-tone image: the factor decides per tap whether it crosses the edge.
  FloatImage image = lvtest::RandomImage(28, 24, 11u);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 4; ++c) {
        // Diagonal bands, 5 pixels dark and 6 light. For random values in 0..1 the noise adds 0 to
        // 0.25, so the tones span 0.2..0.45 and 0.7..0.95, at least 0.25 apart in each channel and
        // 0.5 in RGBA distance.
        const float base = (x + y) % 11 < 5 ? 0.2f : 0.7f;
        image.At(x, y, c) = base + std::round(image.At(x, y, c) * 64.0f) / 256.0f;
      }
  // A tap across the edge at distance 0.5 keeps half its weight at factor 1 and none at factor 2.
  // At 20 a distance of 0.05 is already cut fully, so noise within one tone counts as an edge.
  const float factors[] = {1.0f, 2.0f, 5.24f, 20.0f};
  for (float factor : factors) {
    for (int dir = 0; dir < 2; ++dir) {
      SCOPED_TRACE(testing::Message() << factor << " dir " << dir);
      const int dx = dir == 0 ? 1 : 0;
      const int dy = dir == 0 ? 0 : 2;
      EXPECT_LT(lvtest::MaxDifference(Pass(image, factor, dx, dy),
                                      BilateralReference(image, factor, dx, dy)),
                1e-3f);
    }
  }
}

TEST_F(GLGaussBilateral1DFilterTest, DrawRefusalsLeaveTheTargetAsItWas) {
  const FloatImage source = lvtest::RandomImage(8, 8, 3u);
  auto texture = lvtest::MakeTexture(source);
  GLGaussBilateral1DFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  filter.SetCanvasSize(8, 8);
  FloatTarget target(8, 8, 0.25f);
  filter.m_bExternalFBO = true;
  // One capture spans both refusals; they are told apart by their messages.
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();  // no source
  EXPECT_TRUE(log.Contains("GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!"));
  // Without its own target and without a context to take one from.
  filter.BindSource(texture.get(), 0);
  filter.m_bExternalFBO = false;
  // The context can be cleared only now, since Initialize above needed it.
  filter.m_pServiceContextRef = nullptr;
  // Bound on purpose, so that a draw going ahead despite the failure would land here and change
  // the 0.25 fill.
  target.Bind();
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("GLGaussBilateral1DFilter::FilterWholeCanvasToFBO::BindFBO fail"));
  EXPECT_LT(lvtest::MaxDifference(target.Read(), FloatImage(8, 8, 0.25f)), 1e-6f);
}

}  // namespace
