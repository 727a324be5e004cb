// The foggy statistics filters (box mean with and without alpha weighting, squared difference,
// colour-and-mask merge) against CPU references on float targets, their program keys and their
// refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/retouch/GLRetouchFoggy1DMeanBlurFilter.h"
#include "effect/retouch/GLRetouchFoggyMergeMaskFilter.h"
#include "effect/retouch/GLRetouchFoggyVarianceFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLRetouchFoggy1DMeanBlurFilter;
using EffectEngine::GLRetouchFoggyMergeMaskFilter;
using EffectEngine::GLRetouchFoggyVarianceFilter;
using lvtest::FloatImage;
using lvtest::FloatTarget;

// One step of an 8-bit channel is about 0.0039, so this tolerance is roughly a quarter of such a
// step and suits only the float targets. The tests that draw into GL_RGBA targets compare for a
// difference of exactly 0 instead.
constexpr float kTolerance = 1e-3f;

// Nine taps at -4..4 steps of `step` pixels along (dx, dy), clamped to the edge. Plain: 0.1111
// times the sum, alpha 1. Weighted: the alpha-weighted mean mixed with the centre by its alpha.
FloatImage MeanReference(const FloatImage& in, int dx, int dy, int step, bool weighted) {
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      float sum[3] = {0, 0, 0};
      float weightedSum[3] = {0, 0, 0};
      float alphaSum = 0.0f;
      // A step of 2 widens the reach to 8 pixels each side without adding taps. Clamping repeats
      // the edge pixel: at x = 0 on the horizontal axis, the taps k = -4 to 0 all read column 0,
      // so that column counts five times.
      for (int k = -4; k <= 4; ++k) {
        const int sx = x + k * step * dx;
        const int sy = y + k * step * dy;
        const float a = in.Clamped(sx, sy, 3);
        alphaSum += a;
        for (int c = 0; c < 3; ++c) {
          sum[c] += in.Clamped(sx, sy, c);
          weightedSum[c] += in.Clamped(sx, sy, c) * a;
        }
      }
      const float centreAlpha = in.At(x, y, 3);
      for (int c = 0; c < 3; ++c) {
        if (!weighted) {
          // 0.1111 is slightly less than 1/9, so nine equal taps add up to 0.9999 of their value.
          // The uniform test counts on this; using 1/9 here would break its expected grey.
          out.At(x, y, c) = 0.1111f * sum[c];
        } else {
          // The small addend keeps the division finite when all nine alphas are 0. The mean is
          // then 0, which does no harm because the centre alpha is one of the nine and the mix
          // below keeps the source colour.
          const float mean = weightedSum[c] / (alphaSum + 0.00001f);
          out.At(x, y, c) = in.At(x, y, c) + (mean - in.At(x, y, c)) * centreAlpha;
        }
      }
      // The output alpha is 1 even in weighted mode, so a second weighted pass sees equal weights
      // and becomes a plain mean.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

FloatImage Uniform(int w, int h, float r, float g, float b, float a) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      image.At(x, y, 0) = r;
      image.At(x, y, 1) = g;
      image.At(x, y, 2) = b;
      image.At(x, y, 3) = a;
    }
  return image;
}

// The filters' settings are set directly as fields, and each draw goes to whatever target is
// current. The context comes from the base fixture, and filters get only a raw pointer to it, so a
// filter must not be used after the fixture is gone.
class FoggyStatisticsFilterTest : public lvtest::FilterTest {
 public:
  // Set m_bUseAlphaWeight before calling this, because the program is registered during Initialize
  // under a key that depends on it. A failed ASSERT here returns from this function only; the
  // calling test carries on with an unprepared filter.
  template <class Filter>
  void Prepare(Filter& filter, int width, int height) {
    // The context has to be in place before Initialize, which returns false without one.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
  FloatImage Blur(GLRetouchFoggy1DMeanBlurFilter& filter, const FloatImage& in, int dx, int dy,
                  int step) {
    auto texture = lvtest::MakeTexture(in);
    filter.BindSource(texture.get(), 0);
    // Offsets are in texture coordinates, so a pixel step is divided by the image side: step 2 on
    // a width of 24 gives 0.0833. The cast matters, since the integer division 2 / 24 would give 0
    // and put all nine taps on the centre.
    filter.m_fCoordOffset[0] = dx * static_cast<float>(step) / in.width;
    filter.m_fCoordOffset[1] = dy * static_cast<float>(step) / in.height;
    // The draw takes no target argument, so the target must be created before it.
    FloatTarget target(in.width, in.height);
    filter.FilterWholeCanvasToFBO();
    // The texture is local to this function. Unbinding it keeps the filter, which the caller may
    // use again, from holding a pointer to a destroyed texture.
    filter.BindSource(nullptr, 0);
    return target.Read();
  }
  // Serves as a lookup: call it after the filter has been initialized and compare the returned
  // pointer with the filter's m_pRefProgram.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }
};

TEST_F(FoggyStatisticsFilterTest, UniformGreyKeepsItsGreyAndHasNoVariance) {
  const float grey = 0.625f;
  const FloatImage flat = Uniform(16, 12, grey, grey, grey, 1.0f);
  GLRetouchFoggy1DMeanBlurFilter plain;
  Prepare(plain, flat.width, flat.height);
  GLRetouchFoggy1DMeanBlurFilter weighted;
  weighted.m_bUseAlphaWeight = true;
  Prepare(weighted, flat.width, flat.height);
  for (int axis = 0; axis < 2; ++axis) {
    SCOPED_TRACE(axis);
    // The comparisons convert to 0 or 1, so axis 0 blurs along x and axis 1 along y.
    const FloatImage a = Blur(plain, flat, axis == 0, axis == 1, 1);
    const FloatImage b = Blur(weighted, flat, axis == 0, axis == 1, 1);
    // The bound is tight enough to tell 0.1111 from 1/9: the two results differ by 0.625 * 0.0001
    // = 0.0000625, six times the allowed 0.00001.
    EXPECT_LT(lvtest::MaxDifference(
                  a, Uniform(16, 12, 0.9999f * grey, 0.9999f * grey, 0.9999f * grey, 1.0f)),
              1e-5f);
    // The weighted mean divides by the alpha sum rather than using 0.1111, so grey comes back
    // almost unchanged: 5.625 / 9.00001 is about 0.6249993.
    EXPECT_LT(lvtest::MaxDifference(b, flat), 1e-4f);
  }

  GLRetouchFoggyVarianceFilter variance;
  Prepare(variance, flat.width, flat.height);
  auto texture = lvtest::MakeTexture(flat);
  variance.BindSource(texture.get(), 0);
  // With one texture as both frame and mean, the difference is exactly 0, which allows a
  // comparison without tolerance. The target starts at 0.5, so a draw that wrote nothing would
  // fail.
  variance.BindSource(texture.get(), 1);
  FloatTarget target(flat.width, flat.height, 0.5f);
  variance.FilterWholeCanvasToFBO();
  EXPECT_EQ(lvtest::MaxDifference(target.Read(), Uniform(16, 12, 0, 0, 0, 1)), 0.0f);
}

TEST_F(FoggyStatisticsFilterTest, MeanBlurMatchesTheNineTapReferenceOnBothAxes) {
  struct Case {
    bool weighted;
    int dx, dy, step;
  };
  const std::vector<Case> cases = {
      {false, 1, 0, 1}, {false, 0, 1, 1}, {false, 1, 0, 2}, {true, 1, 0, 1}, {true, 0, 1, 2}};
  ASSERT_FALSE(cases.empty());
  // The sides differ, so an offset divided by the wrong side would move the taps and show up
  // against the reference.
  const FloatImage image = lvtest::RandomImage(24, 20, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weighted << " " << c.dx << c.dy << " " << c.step);
    GLRetouchFoggy1DMeanBlurFilter filter;
    filter.m_bUseAlphaWeight = c.weighted;
    Prepare(filter, image.width, image.height);
    EXPECT_EQ(filter.GetDefines(), c.weighted ? "USE_ALPHA_WEIGHT" : "");
    const FloatImage out = Blur(filter, image, c.dx, c.dy, c.step);
    EXPECT_LT(lvtest::MaxDifference(out, MeanReference(image, c.dx, c.dy, c.step, c.weighted)),
              kTolerance);
  }
}

// On an 8-bit source of the canvas size, taps a whole or half number of texels apart read
// their whole texels by texel fetches and give the linear taps' mean exactly; any other step,
// and the alpha-weighted mean, keep the linear taps.
TEST_F(FoggyStatisticsFilterTest, TexelTapsGiveTheLinearTapsMeanExactly) {
  struct Case {
    float step;
    bool texels;
  };
  // At step 1.5 the first tap falls midway between texels 1 and 2, so a linear read is their plain
  // average, and the second lands on texel 3. At 1.25 the first tap needs three quarters of texel
  // 1 and a quarter of texel 2, which equal weights cannot give.
  const std::vector<Case> cases = {{1.0f, true},  {1.5f, true},  {2.0f, true},
                                   {2.5f, true},  {0.5f, true},  {1.25f, false}};
  ASSERT_FALSE(cases.empty());
  const FloatImage image = lvtest::RandomByteImage(38, 27, 21);
  auto texture = lvtest::MakeByteTexture(image);
  for (const Case& c : cases) {
    for (int axis = 0; axis < 2; ++axis) {
      for (bool weighted : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.step << " axis " << axis << " weighted " << weighted);
        GLRetouchFoggy1DMeanBlurFilter filter;
        filter.m_bUseAlphaWeight = weighted;
        Prepare(filter, image.width, image.height);
        filter.BindSource(texture.get(), 0);
        filter.m_fCoordOffset[0] = axis == 0 ? c.step / image.width : 0.0f;
        filter.m_fCoordOffset[1] = axis == 1 ? c.step / image.height : 0.0f;
        FloatImage out[2];
        // The linear draw comes first as the reference, then the same filter draws again with
        // texel taps allowed. The switch therefore has to work between draws without another
        // Initialize.
        for (int texels = 0; texels < 2; ++texels) {
          filter.m_bTexelTaps = texels == 1;
          ServiceEngine::GLFrameBufferObject target(image.width, image.height, GL_RGBA);
          ASSERT_TRUE(target.Bind());
          filter.FilterWholeCanvasToFBO();
          // m_bTexelTaps is only a request. The filter must report texel taps just when they were
          // asked for, the step qualifies and the mean is unweighted.
          EXPECT_EQ(filter.TexelTapsLastDraw(), texels == 1 && c.texels && !weighted);
          out[texels] = lvtest::ReadRgba8(target);
        }
        // Both results are compared as stored 8-bit values. For cases that fall back to linear
        // taps, this checks that the request alone changes nothing.
        EXPECT_EQ(lvtest::MaxDifference(out[0], out[1]), 0.0f);
        // The mean did move the noise, so the comparison holds something.
        EXPECT_GT(lvtest::MaxDifference(out[0], image, 0, 2), 0.1f);
        filter.BindSource(nullptr, 0);
      }
    }
  }
}

// The mean's second pass with a difference target: the mean as the plain pass stores it,
// and in the target the squared difference pass's output over that stored mean, to the bit,
// for a frame of the canvas size and of twice it (read at each pixel's centre); a step off
// the half texels draws the mean alone.
TEST_F(FoggyStatisticsFilterTest, MeanWithTheDifferenceGivesTheDifferencePassExactly) {
  struct Case {
    float step;
    int frameScale;
    bool fused;
  };
  // Frame scale 2 gives a 60 by 44 frame over a 30 by 22 canvas, while the tap texture stays at
  // canvas size. The last case must refuse the fused draw because of its step, not its frame size.
  const std::vector<Case> cases = {{1.0f, 1, true}, {1.5f, 2, true}, {2.0f, 2, true},
                                   {1.5f, 1, true}, {1.25f, 2, false}};
  ASSERT_FALSE(cases.empty());
  constexpr int kW = 30;
  constexpr int kH = 22;
  // A smooth ramp under the noise keeps the scaled differences mostly below the cap.
  FloatImage taps = lvtest::RandomByteImage(kW, kH, 31);
  // Values are squeezed into 0.4 to 0.6 and rounded to whole 8-bit levels, so the byte texture can
  // hold them exactly: 0.5 becomes 128 / 255. With a factor of 7.07 the cap is reached at a
  // difference of about 0.141, so most pixels stay below it.
  for (float& v : taps.pixels) v = std::round((0.4f + 0.2f * v) * 255.0f) / 255.0f;
  auto tapTexture = lvtest::MakeByteTexture(taps);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " frame x" << c.frameScale);
    FloatImage frame = lvtest::RandomByteImage(kW * c.frameScale, kH * c.frameScale, 32);
    for (float& v : frame.pixels) v = std::round((0.4f + 0.2f * v) * 255.0f) / 255.0f;
    auto frameTexture = lvtest::MakeByteTexture(frame);
    GLRetouchFoggy1DMeanBlurFilter mean;
    Prepare(mean, kW, kH);
    mean.m_bTexelTaps = true;
    // This must equal the factor given to the separate variance filter below, or the two
    // differences would be scaled differently.
    mean.m_fDiffFactor = 7.07f;
    mean.m_fCoordOffset[0] = c.step / kW;
    mean.BindSource(tapTexture.get(), 0);
    // Here the frame goes in slot 1 and the taps in slot 0. The variance filter has it the other
    // way round, with the frame in slot 0 and the mean in slot 1.
    mean.BindSource(frameTexture.get(), 1);
    ServiceEngine::GLFrameBufferObject fusedMean(kW, kH, GL_RGBA);
    ServiceEngine::GLFrameBufferObject fusedDifference(kW, kH, GL_RGBA);
    // The difference goes out through this pointer while fusedMean is the bound frame buffer, so
    // one draw fills both.
    mean.m_pDifferenceTarget = fusedDifference.GetTexture();
    ASSERT_TRUE(fusedMean.Bind());
    mean.FilterWholeCanvasToFBO();
    EXPECT_EQ(mean.DifferenceWrittenLastDraw(), c.fused);
    // Clearing the target makes the next draw a plain mean and keeps it from overwriting
    // fusedDifference, which is read further down.
    mean.m_pDifferenceTarget = nullptr;
    ServiceEngine::GLFrameBufferObject plainMean(kW, kH, GL_RGBA);
    ASSERT_TRUE(plainMean.Bind());
    mean.FilterWholeCanvasToFBO();
    // The flag describes the latest draw only, so it must drop back to false after a fused one.
    EXPECT_FALSE(mean.DifferenceWrittenLastDraw());
    GLRetouchFoggyVarianceFilter variance;
    Prepare(variance, kW, kH);
    variance.m_fDiffFactor = 7.07f;
    variance.BindSource(frameTexture.get(), 0);
    // The separate pass reads the mean after 8-bit storage, so the fused draw must round its mean
    // the same way before subtracting. For a frame value of 0.6, a mean of 0.501 gives 0.4899, but
    // its stored form 128 / 255 gives 0.4805, about two 8-bit steps apart.
    variance.BindSource(plainMean.GetTexture(), 1);
    ServiceEngine::GLFrameBufferObject difference(kW, kH, GL_RGBA);
    ASSERT_TRUE(difference.Bind());
    variance.FilterWholeCanvasToFBO();
    const FloatImage expected = lvtest::ReadRgba8(difference);
    EXPECT_EQ(lvtest::MaxDifference(lvtest::ReadRgba8(fusedMean), lvtest::ReadRgba8(plainMean)),
              0.0f);
    // Without fusion nothing was drawn into fusedDifference, so its content is not compared.
    if (c.fused) {
      EXPECT_EQ(lvtest::MaxDifference(lvtest::ReadRgba8(fusedDifference), expected), 0.0f);
      // The differences vary, so the comparison holds something.
      EXPECT_GT(lvtest::MaxDifference(expected, FloatImage(kW, kH, 0.0f), 0, 2), 0.05f);
    }
    // The frame buffer keeps one colour attachment.
    ASSERT_TRUE(fusedMean.Bind());
    // Starting at -1 makes a query that writes nothing fail, since GL_NONE is 0.
    GLint attached = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &attached);
    EXPECT_EQ(attached, GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

TEST_F(FoggyStatisticsFilterTest, AlphaWeightKeepsUnweightedAndIsolatedPixels) {
  // Alpha 0 everywhere but the centre pixel, which has alpha 1.
  FloatImage image = lvtest::RandomImage(17, 9, 12);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.At(x, y, 3) = 0.0f;
  // At this pixel the only nonzero weight is its own, so the mean is its colour divided by
  // 1.00001. Its neighbours (7, 4) and (9, 4) compute nearly the same mean, but their own alpha of
  // 0 mixes none of it in.
  image.At(8, 4, 3) = 1.0f;
  GLRetouchFoggy1DMeanBlurFilter filter;
  filter.m_bUseAlphaWeight = true;
  Prepare(filter, image.width, image.height);
  const FloatImage out = Blur(filter, image, 1, 0, 1);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << x << "," << y << " c" << c);
        EXPECT_NEAR(out.At(x, y, c), image.At(x, y, c), 1e-4f);
      }
  // Column 3 had alpha 0 in the source, so this shows that the output alpha is written as 1 rather
  // than copied.
  for (int y = 0; y < image.height; ++y) EXPECT_EQ(out.At(3, y, 3), 1.0f);
}

TEST_F(FoggyStatisticsFilterTest, SecondPassOverAWeightedPassIsAPlainMean) {
  const FloatImage image = lvtest::RandomImage(20, 20, 13);
  GLRetouchFoggy1DMeanBlurFilter filter;
  filter.m_bUseAlphaWeight = true;
  Prepare(filter, image.width, image.height);
  const FloatImage first = Blur(filter, image, 0, 1, 1);
  // The first pass left alpha 1 everywhere, so every tap now weighs the same and the sum is
  // divided by 9.00001. That is why the reference below divides by 9 and not by way of 0.1111.
  const FloatImage second = Blur(filter, first, 1, 0, 1);
  FloatImage mean(image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int k = -4; k <= 4; ++k) sum += first.Clamped(x + k, y, c);
        mean.At(x, y, c) = sum / 9.0f;
      }
      mean.At(x, y, 3) = 1.0f;
    }
  EXPECT_LT(lvtest::MaxDifference(second, mean), kTolerance);
}

TEST_F(FoggyStatisticsFilterTest, VarianceIsTheCappedSquaredScaledDifference) {
  struct Case {
    float difference;
    float factor;
    float expected;
  };
  // The expected value is min(1, (difference * factor) squared). 0.15 * 7.07 = 1.0605 squares to
  // 1.1247 and is capped at 1; 0.07 * 7.07 = 0.4949 squares to 0.2449; 0.1 * 2 = 0.2 squares to
  // 0.04.
  const std::vector<Case> cases = {
      {0.15f, 7.07f, 1.0f}, {0.07f, 7.07f, 0.2449f}, {-0.07f, 7.07f, 0.2449f}, {0.1f, 2.0f, 0.04f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difference);
    // Red lies above the mean, blue equally far below and green on it, so one draw covers both
    // signs and zero.
    const FloatImage frame = Uniform(8, 8, 0.5f + c.difference, 0.5f, 0.5f - c.difference, 1.0f);
    const FloatImage mean = Uniform(8, 8, 0.5f, 0.5f, 0.5f, 1.0f);
    // Float storage avoids 8-bit rounding of inputs such as 0.57, an error that the factor would
    // enlarge before squaring.
    auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
    auto meanTexture = lvtest::MakeTexture(mean, GL_RGBA32F);
    GLRetouchFoggyVarianceFilter filter;
    Prepare(filter, 8, 8);
    // A fresh filter is checked for the default factor, because the next line overrides it on the
    // filter under test.
    EXPECT_FLOAT_EQ(GLRetouchFoggyVarianceFilter().m_fDiffFactor, 7.07f);
    filter.m_fDiffFactor = c.factor;
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(meanTexture.get(), 1);
    FloatTarget target(8, 8);
    filter.FilterWholeCanvasToFBO();
    const FloatImage out = target.Read();
    // Both inputs are uniform, so one pixel stands for the whole target.
    EXPECT_NEAR(out.At(3, 3, 0), c.expected, 1e-3f);
    EXPECT_NEAR(out.At(3, 3, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(out.At(3, 3, 2), c.expected, 1e-3f);
    EXPECT_EQ(out.At(3, 3, 3), 1.0f);
  }
}

TEST_F(FoggyStatisticsFilterTest, MergeWritesColourAndMaskRed) {
  const FloatImage frame = lvtest::RandomImage(10, 8, 14);
  const FloatImage mask = lvtest::RandomImage(10, 8, 15);
  auto frameTexture = lvtest::MakeTexture(frame);
  auto maskTexture = lvtest::MakeTexture(mask);
  GLRetouchFoggyMergeMaskFilter filter;
  Prepare(filter, 10, 8);
  filter.BindSource(frameTexture.get(), 0);
  // The mask has its own binding call and slot numbering, so slot 0 is used for both frame and
  // mask without a clash.
  filter.BindMask(maskTexture.get(), 0);
  FloatTarget target(10, 8);
  // Capture starts after Initialize, so the check for an empty log covers the draw alone.
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Entries().empty());
  FloatImage expected = frame;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) expected.At(x, y, 3) = mask.At(x, y, 0);
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), kTolerance);
}

TEST_F(FoggyStatisticsFilterTest, MissingTexturesAreRefusedAndLeaveTheTarget) {
  const FloatImage image = lvtest::RandomImage(8, 8, 16);
  auto texture = lvtest::MakeTexture(image);
  struct Case {
    const char* message;
    // Each case builds its filter inside the lambda, so no binding carries over to the next. The
    // shared texture is captured by reference and outlives the loop.
    std::function<void(FoggyStatisticsFilterTest&)> run;
  };
  const std::vector<Case> cases = {
      {"GLRetouchFoggyMergeMaskFilter::CheckTexture::return false. src/mask Texture is nullptr!",
       [&](FoggyStatisticsFilterTest& t) {
         GLRetouchFoggyMergeMaskFilter filter;
         t.Prepare(filter, 8, 8);
         filter.BindSource(texture.get(), 0);
         filter.FilterWholeCanvasToFBO();
       }},
      {"GLRetouchFoggyVarianceFilter::CheckTexture::return false. src/mean blur Texture is "
       "nullptr!",
       [&](FoggyStatisticsFilterTest& t) {
         GLRetouchFoggyVarianceFilter filter;
         t.Prepare(filter, 8, 8);
         filter.BindSource(texture.get(), 0);
         filter.FilterWholeCanvasToFBO();
       }},
      {"GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!",
       [&](FoggyStatisticsFilterTest& t) {
         GLRetouchFoggy1DMeanBlurFilter filter;
         t.Prepare(filter, 8, 8);
         filter.FilterWholeCanvasToFBO();
       }},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The fill of 0.25 is the evidence: a refused draw must leave every pixel at that value,
    // including alpha.
    FloatTarget target(8, 8, 0.25f);
    lvtest::LogCapture log;
    c.run(*this);
    EXPECT_TRUE(log.Contains(c.message));
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(8, 8, 0.25f)), 0.0f);
  }
}

TEST_F(FoggyStatisticsFilterTest, ProgramsAreRegisteredUnderTheirKeys) {
  GLRetouchFoggy1DMeanBlurFilter plain;
  Prepare(plain, 4, 4);
  EXPECT_EQ(Registered("OGL_RETOUCH_FOGGY_MEANBLUR_1D"), plain.m_pRefProgram);
  GLRetouchFoggy1DMeanBlurFilter weighted;
  weighted.m_bUseAlphaWeight = true;
  Prepare(weighted, 4, 4);
  // The weighted key is the plain key followed by _Define_ and the text that GetDefines returns.
  EXPECT_EQ(Registered("OGL_RETOUCH_FOGGY_MEANBLUR_1D_Define_USE_ALPHA_WEIGHT"),
            weighted.m_pRefProgram);
  // Both filters share one context, so under a common key one of them could be handed the other's
  // program.
  EXPECT_NE(plain.m_pRefProgram, weighted.m_pRefProgram);
  GLRetouchFoggyVarianceFilter variance;
  Prepare(variance, 4, 4);
  EXPECT_EQ(Registered("OGL_RETOUCH_FOGGY_VARIANCE"), variance.m_pRefProgram);
  GLRetouchFoggyMergeMaskFilter merge;
  Prepare(merge, 4, 4);
  EXPECT_EQ(Registered("OGL_RETOUCH_FOGGY_MERGE_MASK"), merge.m_pRefProgram);
}

TEST_F(FoggyStatisticsFilterTest, InitializeNeedsAServiceContext) {
  // The filters are temporaries that skip Prepare on purpose, since it would set the context this
  // test leaves out.
  const std::vector<std::pair<std::string, std::function<bool()>>> cases = {
      {"GLRetouchFoggy1DMeanBlurFilter",
       [] { return GLRetouchFoggy1DMeanBlurFilter().Initialize(); }},
      {"GLRetouchFoggyVarianceFilter", [] { return GLRetouchFoggyVarianceFilter().Initialize(); }},
      {"GLRetouchFoggyMergeMaskFilter",
       [] { return GLRetouchFoggyMergeMaskFilter().Initialize(); }},
  };
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    lvtest::LogCapture log;
    EXPECT_FALSE(c.second());
    bool found = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      // The whole text has to match, including the class name at the front, so a message from
      // another filter does not count. The tag is checked only on the matching entry.
      if (entry.text == c.first + "::Initialize:: m_pServiceContextRef is nullptr!") {
        found = true;
        EXPECT_EQ(entry.tag, "EffectEngine");
      }
    }
    EXPECT_TRUE(found) << c.first;
  }
}

}  // namespace
