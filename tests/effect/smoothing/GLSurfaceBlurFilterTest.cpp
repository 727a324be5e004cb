// The surface blur filters: both weightings against CPU references on float targets, their
// uniforms, the weight edges, the threshold guard and the identity at a zero offset.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect/smoothing/GLSurfaceBlurBasicFilter.h"
#include "effect/smoothing/GLSurfaceBlurFilter.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLSurfaceBlurBaseFilter;
using ServiceEngine::GLSurfaceBlurBasicFilter;
using ServiceEngine::GLSurfaceBlurFilter;

// Compares two edge-preserving blurs with CPU versions of their formulas. Both take the centre and
// eight taps along one line, four to either side, and divide the weighted sum by the total weight.
// The basic filter derives one weight from the colour distance over three channels, the full one a
// weight for each channel. Prepare must run before Run, which sets source, offset and threshold
// and then draws; UniformThreshold reads what that draw left in the program.
constexpr float kTolerance = 1e-3f;
// Tap steps in the order the taps are taken.
constexpr int kTapSteps[8] = {-1, 1, -2, 2, -3, 3, -4, 4};

// Smoothstep with its lower edge at 0: x = edge / 2 gives 0.5, and x at or past the edge gives 1.
// The edge must be above 0, as it is a divisor.
float SmoothStep01(float edge, float x) {
  float t = x / edge;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return t * t * (3.0f - 2.0f * t);
}

// The basic weighting with taps `sx`, `sy` texels apart; `threshold` in levels.
FloatImage BasicReference(const FloatImage& in, int sx, int sy, float threshold) {
  const float edge = threshold / 255.0f;
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      // The centre enters with weight 1, so the total never falls below 1 and the division is
      // always defined.
      double sum[3] = {in.At(x, y, 0), in.At(x, y, 1), in.At(x, y, 2)};
      double total = 1.0;
      for (int k : kTapSteps) {
        double squared = 0.0;
        for (int c = 0; c < 3; ++c) {
          const double diff = in.Clamped(x + k * sx, y + k * sy, c) - in.At(x, y, c);
          squared += diff * diff;
        }
        // One weight serves all three channels, so a large step in red alone also shuts out the
        // tap's green and blue. At threshold 30 a distance of 15 levels weighs 0.5, and 30 levels
        // or more weighs 0.
        const double a = 1.0 - SmoothStep01(edge, static_cast<float>(std::sqrt(squared)));
        for (int c = 0; c < 3; ++c) sum[c] += a * in.Clamped(x + k * sx, y + k * sy, c);
        total += a;
      }
      for (int c = 0; c < 3; ++c) out.At(x, y, c) = static_cast<float>(sum[c] / total);
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// The per-channel weighting: a channel 2.5 x threshold levels away or more weighs 0.
FloatImage FullReference(const FloatImage& in, int sx, int sy, float threshold) {
  // Threshold 12 gives a reach of 30 levels, as a fraction of full scale.
  const double reach = 2.5 * threshold / 255.0;
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = in.At(x, y, c);
        double sum = d;
        double total = 1.0;
        for (int k : kTapSteps) {
          const double p = in.Clamped(x + k * sx, y + k * sy, c);
          // Falls in a straight line from 1 at equal values to 0 at the reach: 10 levels apart
          // with a reach of 30 weighs 2/3. The clamp keeps farther taps from weighing below 0.
          const double w = std::max(0.0, 1.0 - std::abs(d - p) / reach);
          sum += w * p;
          total += w;
        }
        out.At(x, y, c) = static_cast<float>(sum / total);
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Skin-like values: mid grey with up to +-32 levels of texture, so weights fall in between.
FloatImage TexturedImage(int w, int h, uint32_t seed) {
  FloatImage image(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(96, 160);
  // Gives 0.375 to 0.625, so two texels differ by at most 0.25 in a channel. That lies within the
  // full filter's reach at threshold 30 (0.294) but can exceed it at threshold 12 (0.118).
  for (float& p : image.pixels) p = static_cast<float>(value(random)) / 256.0f;
  return image;
}

class GLSurfaceBlurFilterTest : public lvtest::FilterTest {
 protected:
  // Takes the base class, so both filters get the same setup. A failed assertion returns from here
  // only; the calling test goes on.
  void Prepare(GLSurfaceBlurBaseFilter& filter, int width, int height) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
  // The offset is the step between neighbouring taps in normalised coordinates, the threshold is
  // in levels. A new target per call keeps earlier results out of the output.
  FloatImage Run(GLSurfaceBlurBaseFilter& filter, ServiceEngine::GLTexture* texture, int width,
                 int height, float dx, float dy, float threshold) {
    filter.BindSource(texture, 0);
    filter.m_fCoordOffset[0] = dx;
    filter.m_fCoordOffset[1] = dy;
    filter.m_fThreshold = threshold;
    FloatTarget target(width, height);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Entries().empty());
    return target.Read();
  }
  float UniformThreshold(GLSurfaceBlurBaseFilter& filter) {
    const GLuint program = filter.m_pRefProgram->m_nProgramHandle;
    // The uniform's name in the program comes from the shader table, so the lookup goes through it
    // too. A location of -1 means the linked program has no active uniform of that name.
    const GLint location =
        glGetUniformLocation(program, ServiceEngine::ShaderTable::GetName(
                                          ServiceEngine::kShaderScopeCommon, "u_threshold", false));
    EXPECT_NE(location, -1);
    float value = 0.0f;
    // Returns the value stored in the program object, so a draw must have set it first.
    glGetUniformfv(program, location, &value);
    return value;
  }
};

TEST_F(GLSurfaceBlurFilterTest, BothWeightingsMatchTheirCpuReferences) {
  struct Case {
    bool full;
    int sx;
    int sy;
    float threshold;
  };
  // Covers horizontal and vertical steps, narrow and wide thresholds. A step of 3 puts the last
  // taps 12 texels out on an image of 24 x 20, so many of them fall past the border and the edge
  // handling is compared as well.
  const std::vector<Case> cases = {
      {false, 1, 0, 30.0f}, {false, 0, 2, 30.0f}, {false, 1, 0, 80.0f}, {false, 3, 0, 12.0f},
      {true, 1, 0, 30.0f},  {true, 0, 2, 30.0f},  {true, 1, 0, 80.0f},  {true, 0, 3, 12.0f},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage image = TexturedImage(24, 20, 21);
  auto texture = lvtest::MakeTexture(image);
  GLSurfaceBlurBasicFilter basic;
  GLSurfaceBlurFilter full;
  Prepare(basic, image.width, image.height);
  Prepare(full, image.width, image.height);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.full ? "full" : "basic") << " step (" << c.sx << ", "
                                    << c.sy << ") threshold " << c.threshold);
    // The cast gives both arms a common type; the two filter classes do not convert to each other.
    GLSurfaceBlurBaseFilter& filter = c.full ? static_cast<GLSurfaceBlurBaseFilter&>(full) : basic;
    const FloatImage out = Run(filter, texture.get(), image.width, image.height,
                               static_cast<float>(c.sx) / image.width,
                               static_cast<float>(c.sy) / image.height, c.threshold);
    const FloatImage expected = c.full ? FullReference(image, c.sx, c.sy, c.threshold)
                                       : BasicReference(image, c.sx, c.sy, c.threshold);
    EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
    // The blur does something at these settings, so the match is not the identity's.
    EXPECT_GT(lvtest::MaxDifference(out, image, 0, 2), 0.01f);
  }
}

TEST_F(GLSurfaceBlurFilterTest, ZeroOffsetReturnsTheInputOpaque) {
  const FloatImage image = lvtest::RandomImage(10, 8, 22);
  auto texture = lvtest::MakeTexture(image);
  GLSurfaceBlurBasicFilter basic;
  GLSurfaceBlurFilter full;
  Prepare(basic, image.width, image.height);
  Prepare(full, image.width, image.height);
  // With a zero offset the nine taps read the centre texel at weight 1, so the average is the
  // input colour again. Only alpha changes, and the expected copy has it set to 1.
  FloatImage opaque = image;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) opaque.At(x, y, 3) = 1.0f;
  for (GLSurfaceBlurBaseFilter* filter : {static_cast<GLSurfaceBlurBaseFilter*>(&basic),
                                          static_cast<GLSurfaceBlurBaseFilter*>(&full)}) {
    const FloatImage out = Run(*filter, texture.get(), image.width, image.height, 0, 0, 30.0f);
    EXPECT_LT(lvtest::MaxDifference(out, opaque), 1e-5f);
  }
}

TEST_F(GLSurfaceBlurFilterTest, ThresholdBecomesEachFiltersUniform) {
  struct Case {
    bool full;
    float threshold;
    float uniform;
  };
  // The basic filter gets the threshold as a fraction of full scale, 30 / 255. The full filter
  // gets the reciprocal of its reach, 255 / (2.5 x 30) = 3.4, so a difference of 60 levels times
  // 3.4 is 0.8 and weighs 0.2. For that one a threshold of 0.001 levels gives 255 / 0.0025 =
  // 102000.
  const std::vector<Case> cases = {
      {false, 30.0f, 0.11764707f},
      {true, 30.0f, 3.4f},
      {false, 255.0f, 255.0f * 0.003921569f},
      {true, 255.0f, 0.4f},
      // Zero or less is raised to 0.001 levels.
      {false, 0.0f, 0.001f * 0.003921569f},
      {true, 0.0f, 102000.0f},
      {true, -5.0f, 102000.0f},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage image = lvtest::RandomImage(4, 4, 23);
  auto texture = lvtest::MakeTexture(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.full ? "full " : "basic ") << c.threshold);
    std::unique_ptr<GLSurfaceBlurBaseFilter> filter;
    if (c.full) {
      filter = std::make_unique<GLSurfaceBlurFilter>();
    } else {
      filter = std::make_unique<GLSurfaceBlurBasicFilter>();
    }
    Prepare(*filter, image.width, image.height);
    // Run for its side effect: the draw uploads the uniform read on the next line. The image it
    // returns is not needed.
    Run(*filter, texture.get(), image.width, image.height, 0.25f, 0.0f, c.threshold);
    EXPECT_FLOAT_EQ(UniformThreshold(*filter), c.uniform);
    EXPECT_FLOAT_EQ(filter->m_fThreshold, c.threshold);  // the setting itself is kept
  }
}

TEST_F(GLSurfaceBlurFilterTest, ZeroThresholdGivesAFiniteOutput) {
  const FloatImage image = lvtest::RandomImage(12, 12, 24);
  auto texture = lvtest::MakeTexture(image);
  GLSurfaceBlurBasicFilter basic;
  GLSurfaceBlurFilter full;
  Prepare(basic, image.width, image.height);
  Prepare(full, image.width, image.height);
  for (GLSurfaceBlurBaseFilter* filter : {static_cast<GLSurfaceBlurBaseFilter*>(&basic),
                                          static_cast<GLSurfaceBlurBaseFilter*>(&full)}) {
    // The step is one texel of the 12 wide image, so real neighbours are read; a zero offset would
    // hide a bad weight.
    const FloatImage out =
        Run(*filter, texture.get(), image.width, image.height, 1.0f / 12, 0.0f, 0.0f);
    // Checked before the difference, because NaN fails every ordered comparison and a maximum
    // built on them could pass over it.
    for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v));
    // Only equal neighbours count at so small a threshold: the input comes back.
    EXPECT_LT(lvtest::MaxDifference(out, image, 0, 2), kTolerance);
  }
}

// A 9 x 1 row, every texel the centre's colour except the +1 tap at x = 5.
TEST_F(GLSurfaceBlurFilterTest, WeightEdgesOfBothFilters) {
  struct Case {
    bool full;
    float neighbourRed;  // levels; the centre is 100 levels in every channel
    float weight;        // the weight the neighbour's red must get
  };
  // The red values sit on, inside and beyond the point where the weight reaches 0. Green and blue
  // equal the centre, so the basic filter's colour distance is the red difference alone.
  const std::vector<Case> cases = {
      {true, 175.0f, 0.0f},   // 75 levels = 2.5 x 30
      {true, 200.0f, 0.0f},   // beyond
      {true, 160.0f, 0.2f},   // 60 levels: 1 - 60 / 75
      {true, 100.0f, 1.0f},   // equal
      {false, 130.0f, 0.0f},  // distance 30 / 255
      {false, 40.0f, 0.0f},   // beyond
      {false, 115.0f, 0.5f},  // half the edge: smoothstep 0.5
      {false, 100.0f, 1.0f},  // equal
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.full ? "full " : "basic ") << c.neighbourRed);
    // Nine texels are the exact span of the taps around x = 4, from 0 to 8, so no tap leaves the
    // row and the odd texel is read once.
    FloatImage row(9, 1, 100.0f / 255.0f);
    row.At(5, 0, 0) = c.neighbourRed / 255.0f;
    // Alpha starts at 0.5, so the 1 expected at the end has to come from the filter.
    for (int x = 0; x < 9; ++x) row.At(x, 0, 3) = 0.5f;
    // Full float texels keep the level fractions precise enough for the 1e-5 tolerance.
    auto texture = lvtest::MakeTexture(row, GL_RGBA32F);
    std::unique_ptr<GLSurfaceBlurBaseFilter> filter;
    if (c.full) {
      filter = std::make_unique<GLSurfaceBlurFilter>();
    } else {
      filter = std::make_unique<GLSurfaceBlurBasicFilter>();
    }
    Prepare(*filter, 9, 1);
    const FloatImage out = Run(*filter, texture.get(), 9, 1, 1.0f / 9, 0.0f, 30.0f);
    const float centre = 100.0f / 255.0f;
    // The centre and seven equal neighbours add up to weight 8, the odd texel adds its own. For
    // the full filter at 160 levels that is (800 + 0.2 x 160) / 8.2, about 101.5 levels.
    const float expected = (8.0f * centre + c.weight * row.At(5, 0, 0)) / (8.0f + c.weight);
    EXPECT_NEAR(out.At(4, 0, 0), expected, 1e-5f);
    // The other channels are equal everywhere; the full filter weighs them on their own.
    EXPECT_NEAR(out.At(4, 0, 1), centre, 1e-5f);
    EXPECT_FLOAT_EQ(out.At(4, 0, 3), 1.0f);
  }
}

TEST_F(GLSurfaceBlurFilterTest, ProgramsAndTheMissingContext) {
  GLSurfaceBlurBasicFilter basic;
  GLSurfaceBlurFilter full;
  Prepare(basic, 4, 4);
  Prepare(full, 4, 4);
  ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  // Asking for the key after Prepare must give back the very program the filter holds, which ties
  // each filter to its own key.
  EXPECT_EQ(programs->RegisterProgramFromShaderData("OGL_SURFACE_BLUR_BASIC", "", "", ""),
            basic.m_pRefProgram);
  EXPECT_EQ(programs->RegisterProgramFromShaderData("OGL_SURFACE_BLUR", "", "", ""),
            full.m_pRefProgram);
  EXPECT_EQ(basic.GetDefines(), "");
  EXPECT_EQ(full.GetDefines(), "");

  // Starts after the two prepared filters, so the messages come from the two without a context.
  // Each class must name itself in its message, hence two separate checks.
  lvtest::LogCapture log;
  GLSurfaceBlurBasicFilter noContextBasic;
  GLSurfaceBlurFilter noContextFull;
  EXPECT_FALSE(noContextBasic.Initialize());
  EXPECT_FALSE(noContextFull.Initialize());
  EXPECT_TRUE(
      log.Contains("GLSurfaceBlurBasicFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_TRUE(log.Contains("GLSurfaceBlurFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

}  // namespace
