// The two facial smoothing process filters against CPU references of their blends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "effect/smoothing/GLFacialSmoothFilter.h"
#include "service/core/ServiceContext.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLFacialSmoothFilter;
using EffectEngine::GLFacialSmoothV2Filter;
using lvtest::FloatImage;

// Compares the two smoothing filters with CpuFirst and CpuV2, which repeat their blends for one
// pixel on the CPU. The fixture prepares a filter with Init and renders it with Draw; both
// references read the parameters from that same filter, so these have to stay as they were for the
// draw. Other tests check properties that need no full reference, such as an untouched pixel
// without skin or a bound on the change, or cover defaults, input checks and framebuffer fetch.
constexpr int kW = 16;
constexpr int kH = 12;

// The lower limit is applied first, so the upper one wins if the two ever cross.
float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Different seeds keep the five inputs apart, so a mix-up of the slots shows as a difference.
struct Inputs {
  FloatImage frame = lvtest::RandomImage(kW, kH, 1);
  FloatImage skin = lvtest::RandomImage(kW, kH, 2);
  FloatImage region = lvtest::RandomImage(kW, kH, 3);
  FloatImage smooth = lvtest::RandomImage(kW, kH, 4);
  FloatImage base = lvtest::RandomImage(kW, kH, 5);
};

// The first filter's blend of one pixel.
void CpuFirst(const GLFacialSmoothFilter& f, const Inputs& in, int x, int y, float out[3]) {
  float d[3], base[3], smooth[3];
  for (int c = 0; c < 3; ++c) {
    d[c] = in.frame.At(x, y, c);
    base[c] = in.base.At(x, y, c);
    smooth[c] = in.smooth.At(x, y, c);
    out[c] = d[c];
  }
  const float skin = in.skin.At(x, y, 0);
  // The stronger of the two regions wins; they are not added. Red 0.5 with dark-circle strength
  // 0.4 gives 0.2, blue 0.6 with legal strength 0.7 gives 0.42, so the mask is 0.42.
  float m = std::max(std::max(f.m_fDarkCircleAlpha * in.region.At(x, y, 0),
                              f.m_fLegalAlpha * in.region.At(x, y, 2)),
                     0.0f);
  // `out` already holds the frame pixel, so returning here keeps it unchanged.
  if (m * skin <= 0.0f) return;
  float r[3];
  // Puts the frame's own detail, frame minus base, back on top of the smoothed layer.
  for (int c = 0; c < 3; ++c) r[c] = smooth[c] + d[c] - base[c];
  // The red channel alone decides this factor, which then applies to all three. With factor 15 and
  // padding 1, a red change of -0.04 gives 0.4.
  const float u = Clamp(f.m_fDiffFactor * (r[0] - d[0]) + f.m_fDiffPaddingVal,
                        f.m_fDiffMinThreshold, f.m_fDiffMaxThreshold);
  // The mix alpha blends between m and m * u. For m = 0.5, u = 0.4 and alpha 0.6 the mask becomes
  // 0.32; with alpha 0 it stays 0.5.
  m = m + (m * u - m) * f.m_fMixAlpha;
  for (int c = 0; c < 3; ++c) {
    const float mixed = d[c] + (r[c] - d[c]) * m * skin;
    // Limits the change, not the colour: with a range of -0.2 to 0.3, a rise of 0.45 is cut to
    // 0.3.
    out[c] = d[c] + Clamp(mixed - d[c], f.m_fHighFreqMinThreshold, f.m_fHighFreqMaxThreshold);
  }
}

// The V2 blend of one pixel; `i` receives the value before the final mix.
void CpuV2(const GLFacialSmoothV2Filter& f, const Inputs& in, int x, int y, float out[3],
           float i[3], float detail[3], float ceiling[3]) {
  const float skin = in.skin.At(x, y, 0);
  // Same choice of the stronger region as in the first filter, but the skin weight is already
  // multiplied in here.
  const float m = std::max(std::max(f.m_fDarkCircleAlpha * in.region.At(x, y, 0),
                                    f.m_fLegalAlpha * in.region.At(x, y, 2)),
                           0.0f) *
                  skin;
  for (int c = 0; c < 3; ++c) {
    const float d = in.frame.At(x, y, c);
    const float base = in.base.At(x, y, c);
    const float smooth = in.smooth.At(x, y, c);
    detail[c] = d - base;
    // Works per channel, unlike the red-only factor of the first filter. Smooth 0.6 and base 0.5
    // with factors 1.3 and 0.03 give 0.13 + 0.018 = 0.148.
    const float h = Clamp((smooth - base) * f.m_fV2DiffFactor + smooth * f.m_fV2DiffFactor2,
                          f.m_fDiffMinThreshold, f.m_fDiffMaxThreshold);
    const float scaled = smooth * f.m_fColorThreshFactor;
    // With mix alpha 0 the ceiling is the scaled value, for smooth 0.6 and factor 1.02 it is
    // 0.612; with alpha 1 it is smooth itself. The max keeps it from falling below the base.
    ceiling[c] = std::max(scaled + (smooth - scaled) * f.m_fMixAlpha, base);
    // In the example base + h is 0.648 and is cut to 0.612. Detail is added after the clamp, so
    // the sum may pass the ceiling.
    i[c] = Clamp(base + h, 0.0f, ceiling[c]) + detail[c];
    out[c] = d;
    // The intermediate values above are filled in even where the mask is zero, because a test
    // reads them for each pixel.
    if (m > 0.0f) {
      const float mixed = d + (i[c] - d) * m;
      out[c] = d + Clamp(mixed - d, f.m_fHighFreqMinThreshold, f.m_fHighFreqMaxThreshold);
    }
  }
}

class GLFacialSmoothFilterTest : public lvtest::FilterTest {
 protected:
  // Binds the inputs and draws the whole canvas, ROI = canvas.
  FloatImage Draw(GLFacialSmoothFilter& filter, const Inputs& in) {
    auto frame = lvtest::MakeTexture(in.frame, GL_RGBA32F);
    auto skin = lvtest::MakeTexture(in.skin, GL_RGBA32F);
    auto region = lvtest::MakeTexture(in.region, GL_RGBA32F);
    auto smooth = lvtest::MakeTexture(in.smooth, GL_RGBA32F);
    auto base = lvtest::MakeTexture(in.base, GL_RGBA32F);
    filter.SetCanvasSize(kW, kH);
    // Sources are frame, smooth, base, and masks are skin, then region. A V2 filter is drawn
    // through the same base-class reference.
    filter.BindSource(frame.get(), 0);
    filter.BindSource(smooth.get(), 1);
    filter.BindSource(base.get(), 2);
    filter.BindMask(skin.get(), 0);
    filter.BindMask(region.get(), 1);
    lvtest::FloatTarget target(kW, kH, 0.5f);
    target.Bind();
    filter.m_bExternalFBO = true;
    // Canvas corners in pixels, matched with the full texture range, so that pixel and texel
    // indices agree with the references.
    const float positions[8] = {0, kH, kW, kH, 0, 0, kW, 0};
    const float texcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    filter.FilterRectangleToFBO(positions, texcoords);
    return target.Read();
  }
  template <class Filter>
  void Init(Filter& filter) {
    filter.m_pServiceContextRef = m_context.get();
    // Fetch has to be refused before Initialize, which makes the choice. The frame then comes from
    // source 0.
    filter.SetForceDisableFBOFetch(true);
    ASSERT_TRUE(filter.Initialize());
  }
};

TEST_F(GLFacialSmoothFilterTest, MembersStartAtTheirDefaults) {
  GLFacialSmoothV2Filter v2;
  // nextafter gives the float directly above 15. The comparison is exact, so a plain 15 would
  // fail.
  EXPECT_EQ(v2.m_fDiffFactor, std::nextafter(15.0f, 16.0f));
  EXPECT_EQ(v2.m_fDiffPaddingVal, 1.0f);
  EXPECT_EQ(v2.m_fV2DiffFactor, 1.300001f);
  EXPECT_EQ(v2.m_fV2DiffFactor2, 0.030001f);
  EXPECT_EQ(v2.m_fColorThreshFactor, 1.020001f);
  EXPECT_EQ(v2.m_fHighFreqMinThreshold, -1.0f);
  EXPECT_EQ(v2.m_fHighFreqMaxThreshold, 1.0f);
  EXPECT_EQ(v2.m_fDiffMaxThreshold, 1.0f);
  EXPECT_EQ(v2.m_fMixAlpha, 0.0f);
}

TEST_F(GLFacialSmoothFilterTest, BothFiltersMatchTheirCpuReferences) {
  const Inputs in;
  // The first case leaves the mix out and keeps the ranges wide, the second narrows them, and the
  // third uses the full mix with a negative lower limit.
  const struct {
    float legal, dark, mix, hfMin, hfMax, dMin, dMax;
  } cases[] = {{0.7f, 0.4f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f},
               {0.5f, 0.9f, 0.6f, -0.2f, 0.3f, 0.1f, 0.9f},
               {1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -0.5f, 0.5f}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legal + c.dark + c.mix);
    GLFacialSmoothFilter first;
    GLFacialSmoothV2Filter second;
    Init(first);
    Init(second);
    // The cast gives both list elements the same pointer type, which the braced list needs for its
    // type to be deduced.
    for (GLFacialSmoothFilter* f : {&first, static_cast<GLFacialSmoothFilter*>(&second)}) {
      f->m_fLegalAlpha = c.legal;
      f->m_fDarkCircleAlpha = c.dark;
      f->m_fMixAlpha = c.mix;
      f->m_fHighFreqMinThreshold = c.hfMin;
      f->m_fHighFreqMaxThreshold = c.hfMax;
      f->m_fDiffMinThreshold = c.dMin;
      f->m_fDiffMaxThreshold = c.dMax;
    }
    const FloatImage a = Draw(first, in);
    const FloatImage b = Draw(second, in);
    float worstA = 0.0f, worstB = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // `i`, `detail` and `ceiling` merely receive CpuV2's extra results; this test uses the
        // final colours.
        float ra[3], rb[3], i[3], detail[3], ceiling[3];
        CpuFirst(first, in, x, y, ra);
        CpuV2(second, in, x, y, rb, i, detail, ceiling);
        for (int ch = 0; ch < 3; ++ch) {
          worstA = std::max(worstA, std::abs(a.At(x, y, ch) - ra[ch]));
          worstB = std::max(worstB, std::abs(b.At(x, y, ch) - rb[ch]));
        }
        EXPECT_EQ(a.At(x, y, 3), 1.0f);
        EXPECT_EQ(b.At(x, y, 3), 1.0f);
      }
    EXPECT_LE(worstA, 1e-3f);
    EXPECT_LE(worstB, 1e-3f);
  }
}

TEST_F(GLFacialSmoothFilterTest, NoSkinOrNoStrengthKeepsTheFramePixel) {
  Inputs in;
  // The left half has no skin and the right half keeps its random values, so the loop below looks
  // at the left half alone.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (x < kW / 2) in.skin.At(x, y, 0) = 0.0f;
  GLFacialSmoothFilter filter;
  Init(filter);
  filter.m_fLegalAlpha = 1.0f;
  filter.m_fDarkCircleAlpha = 1.0f;
  const FloatImage out = Draw(filter, in);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out.At(x, y, c), in.frame.At(x, y, c));

  // With both strengths at zero the mask vanishes everywhere, whatever the skin, so now the whole
  // frame must come back exactly.
  filter.m_fLegalAlpha = 0.0f;
  filter.m_fDarkCircleAlpha = 0.0f;
  EXPECT_EQ(lvtest::MaxDifference(Draw(filter, in), in.frame, 0, 2), 0.0f);
}

TEST_F(GLFacialSmoothFilterTest, TheDetailRangeBoundsEveryChange) {
  const Inputs in;
  GLFacialSmoothFilter first;
  GLFacialSmoothV2Filter second;
  Init(first);
  Init(second);
  for (GLFacialSmoothFilter* f : {&first, static_cast<GLFacialSmoothFilter*>(&second)}) {
    f->m_fLegalAlpha = 1.0f;
    f->m_fDarkCircleAlpha = 1.0f;
    // The limit applies to the final change, so neither filter may move a colour by more than
    // 0.05, however strong the masks are. The added 1e-5 allows for rounding.
    f->m_fHighFreqMinThreshold = -0.05f;
    f->m_fHighFreqMaxThreshold = 0.05f;
    EXPECT_LE(lvtest::MaxDifference(Draw(*f, in), in.frame, 0, 2), 0.05f + 1e-5f);
  }
}

TEST_F(GLFacialSmoothFilterTest, V2ValueLiesBetweenDetailAndCeilingPlusDetail) {
  Inputs in;
  // Full strength everywhere and a wide range: the output is i itself.
  for (float& v : in.skin.pixels) v = 1.0f;
  for (float& v : in.region.pixels) v = 1.0f;
  GLFacialSmoothV2Filter filter;
  Init(filter);
  // Blue region and skin are 1, so this alone brings the mask to 1, whatever the dark-circle
  // strength adds.
  filter.m_fLegalAlpha = 1.0f;
  // Allows a negative h, which can push base + h below zero and so bring the lower bound into
  // play.
  filter.m_fDiffMinThreshold = -1.0f;
  // Limits this wide do not cut the change, which would otherwise hide the value under test.
  filter.m_fHighFreqMinThreshold = -4.0f;
  filter.m_fHighFreqMaxThreshold = 4.0f;
  const FloatImage out = Draw(filter, in);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float ref[3], i[3], detail[3], ceiling[3];
      CpuV2(filter, in, x, y, ref, i, detail, ceiling);
      for (int c = 0; c < 3; ++c) {
        // Before the detail is added, the value is clamped between 0 and the ceiling. Taking the
        // detail off again leaves exactly these two bounds.
        EXPECT_GE(out.At(x, y, c), detail[c] - 1e-3f);
        EXPECT_LE(out.At(x, y, c), ceiling[c] + detail[c] + 1e-3f);
      }
    }
}

TEST_F(GLFacialSmoothFilterTest, PositionsAreFramePixels) {
  Inputs in;
  // Chosen so that the result is plain: smooth 1, frame 0, base 0 and full masks give 1, which
  // differs from the target's fill of 0.5.
  for (float& v : in.skin.pixels) v = 1.0f;
  for (float& v : in.region.pixels) v = 1.0f;
  for (float& v : in.smooth.pixels) v = 1.0f;
  for (float& v : in.base.pixels) v = 0.0f;
  for (float& v : in.frame.pixels) v = 0.0f;
  GLFacialSmoothFilter filter;
  Init(filter);
  filter.m_fLegalAlpha = 1.0f;
  auto frame = lvtest::MakeTexture(in.frame, GL_RGBA32F);
  // The same white image serves as the smooth layer, the skin mask and the region mask.
  auto white = lvtest::MakeTexture(in.smooth, GL_RGBA32F);
  auto black = lvtest::MakeTexture(in.base, GL_RGBA32F);
  filter.SetCanvasSize(kW, kH);
  filter.BindSource(frame.get(), 0);
  filter.BindSource(white.get(), 1);
  filter.BindSource(black.get(), 2);
  filter.BindMask(white.get(), 0);
  filter.BindMask(white.get(), 1);
  lvtest::FloatTarget target(kW, kH, 0.5f);
  target.Bind();
  filter.m_bExternalFBO = true;
  // Pixels 0..3 in both directions from pixel (0, 0).
  const float positions[8] = {0, 4, 4, 4, 0, 0, 4, 0};
  // The full texture range is squeezed into the small square, which does not matter because the
  // inputs are uniform.
  const float texcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  filter.FilterRectangleToFBO(positions, texcoords);
  const FloatImage out = target.Read();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      EXPECT_FLOAT_EQ(out.At(x, y, 0), x < 4 && y < 4 ? 1.0f : 0.5f) << x << "," << y;
}

TEST_F(GLFacialSmoothFilterTest, MissingInputsAreRefusedWithTheirMessages) {
  const Inputs in;
  GLFacialSmoothFilter filter;
  Init(filter);
  filter.SetCanvasSize(kW, kH);
  // Capturing starts after Init, so the entries come from the checks below.
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.CheckTexture());
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("GLFacialSmoothFilter::CheckTexture::return false. "
                    "RoiSkinMask/RoiMask/RoiNewBaseLayer/BaseLayer Texture is nullptr!") !=
        std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "EffectEngine");
    }
  }
  EXPECT_TRUE(found);
  auto texture = lvtest::MakeTexture(in.frame);
  // Everything but the frame is bound now, so the check gets past its first message and reaches
  // the one about the frame.
  filter.BindSource(texture.get(), 1);
  filter.BindSource(texture.get(), 2);
  filter.BindMask(texture.get(), 0);
  filter.BindMask(texture.get(), 1);
  log.Clear();
  EXPECT_FALSE(filter.CheckTexture());
  EXPECT_TRUE(log.Contains(
      "GLFacialSmoothFilter::CheckTexture::return false. Src Texture is nullptr without Fbo "
      "fetch!"));
  filter.BindSource(texture.get(), 0);
  EXPECT_TRUE(filter.CheckTexture());

  GLFacialSmoothFilter orphan;
  log.Clear();
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(log.Contains("GLFacialSmoothFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

TEST_F(GLFacialSmoothFilterTest, FetchFollowsTheGpuAndTheSwitch) {
  lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
  // A context of its own, created under the replaced GPU identity, in place of the fixture's.
  ServiceEngine::ServiceContext context;
  GLFacialSmoothFilter fetching;
  fetching.m_pServiceContextRef = &context;
  ASSERT_TRUE(fetching.Initialize());
  EXPECT_TRUE(fetching.m_bUseFBOFetch);
  EXPECT_NE(fetching.GetDefines(), "");
  // Without a source 0 it still draws.
  auto texture = lvtest::MakeTexture(lvtest::RandomImage(4, 4, 9));
  fetching.BindSource(texture.get(), 1);
  fetching.BindSource(texture.get(), 2);
  fetching.BindMask(texture.get(), 0);
  fetching.BindMask(texture.get(), 1);
  EXPECT_TRUE(fetching.CheckTexture());

  GLFacialSmoothFilter plain;
  plain.m_pServiceContextRef = &context;
  // GPU and context are the same as above, so the difference in the result comes from this switch.
  plain.SetForceDisableFBOFetch(true);
  ASSERT_TRUE(plain.Initialize());
  EXPECT_FALSE(plain.m_bUseFBOFetch);
  EXPECT_EQ(plain.GetDefines(), "");
}

}  // namespace
