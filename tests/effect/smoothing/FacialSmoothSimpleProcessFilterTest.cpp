// The simple facial smoothing process filter against a CPU reference of its blend.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "effect/smoothing/GLFacialSmoothProcessSimpleFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLFacialSmoothProcessSimpleFilter;
using lvtest::FloatImage;

// Draws five random 16 x 12 images through the filter and checks the result against Cpu, a
// per-pixel rewrite of the same blend. Init connects a filter to the fixture's context and
// initializes it, Draw binds the inputs and renders them into a float target, and Worst compares
// the picture with Cpu. Strength and detail factor are plain members of the filter: they are set
// before Draw and read again by Cpu, so they must not change between the draw and the comparison.
// Two tests at the end skip drawing and look at input checks, defines and log messages.
constexpr int kW = 16;
constexpr int kH = 12;

float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// The images have different seeds, so two inputs bound to each other's slots would give a picture
// that no longer fits the reference.
struct Inputs {
  FloatImage frame = lvtest::RandomImage(kW, kH, 11);
  FloatImage skin = lvtest::RandomImage(kW, kH, 12);
  FloatImage region = lvtest::RandomImage(kW, kH, 13);
  FloatImage blurred = lvtest::RandomImage(kW, kH, 14);
  FloatImage median = lvtest::RandomImage(kW, kH, 15);
};

using Weight = std::function<float(const FloatImage&, int, int)>;

float Red(const FloatImage& mask, int x, int y) { return mask.At(x, y, 0); }

// One pixel of the blend, the region weight taken by `weight`.
void Cpu(const GLFacialSmoothProcessSimpleFilter& f, const Inputs& in, const Weight& weight, int x,
         int y, float out[3]) {
  // One weight serves the three colour channels; `weight` decides which mask channels it comes
  // from.
  const float region = weight(in.region, x, y);
  for (int c = 0; c < 3; ++c) {
    const float d = in.frame.At(x, y, c);
    out[c] = d;
    // The limit itself counts as outside: at exactly 0.01 the pixel keeps the frame value written
    // one line above.
    if (region <= 0.01f) continue;
    // Detail is what the median removed from the frame. With frame 0.6, median 0.5 and factor 2.5
    // it is 0.25, and a blurred value of 0.55 then gives the target 0.8.
    const float detail = (d - in.median.At(x, y, c)) * f.m_fHighFreqFactor;
    const float target = Clamp01(in.blurred.At(x, y, c) + detail);
    // The three strengths multiply. Degree 0.6, region 0.5 and skin 0.5 make 0.15, so a pixel of
    // 0.6 with target 0.8 ends at 0.63.
    out[c] = d + (target - d) * (f.m_fDegree * region * in.skin.At(x, y, 0));
  }
}

class FacialSmoothSimpleProcessFilterTest : public lvtest::FilterTest {
 protected:
  // The context and the channel type have to be in place before Initialize, because the type ends
  // up in the shader defines. A failed ASSERT here leaves this helper but not the test that called
  // it.
  void Init(GLFacialSmoothProcessSimpleFilter& filter, int channelType = 0) {
    filter.m_pServiceContextRef = m_context.get();
    // Without framebuffer fetch the frame is read from source 0, which is where Draw binds it.
    filter.SetForceDisableFBOFetch(true);
    filter.m_nChannelType = channelType;
    ASSERT_TRUE(filter.Initialize());
  }
  // Binds the inputs and draws the whole canvas, the square = the canvas.
  FloatImage Draw(GLFacialSmoothProcessSimpleFilter& filter, const Inputs& in) {
    // Float textures keep the inputs unrounded. An 8-bit format has steps of about 0.004, more
    // than the 1e-3 the tests allow.
    auto frame = lvtest::MakeTexture(in.frame, GL_RGBA32F);
    auto skin = lvtest::MakeTexture(in.skin, GL_RGBA32F);
    auto region = lvtest::MakeTexture(in.region, GL_RGBA32F);
    auto blurred = lvtest::MakeTexture(in.blurred, GL_RGBA32F);
    auto median = lvtest::MakeTexture(in.median, GL_RGBA32F);
    filter.SetCanvasSize(kW, kH);
    // Slot order matters: sources are frame, blurred, median, and masks are skin, then region. The
    // local texture handles stay alive until the picture has been read.
    filter.BindSource(frame.get(), 0);
    filter.BindSource(blurred.get(), 1);
    filter.BindSource(median.get(), 2);
    filter.BindMask(skin.get(), 0);
    filter.BindMask(region.get(), 1);
    // The fill value of 0.5 remains wherever the draw does not reach, so an uncovered pixel would
    // stand out against the reference.
    lvtest::FloatTarget target(kW, kH, 0.5f);
    target.Bind();
    filter.m_bExternalFBO = true;
    // Corners in pixels, paired with the texture coordinates below: (16, 12) goes with (1, 1) and
    // (0, 0) with (0, 0). Each texel therefore lands on the pixel with the same index, as Cpu
    // assumes.
    const float positions[8] = {0, kH, kW, kH, 0, 0, kW, 0};
    const float texcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    filter.FilterRectangleToFBO(positions, texcoords);
    return target.Read();
  }
  // Largest difference to the CPU blend; every alpha must be 1.
  float Worst(const GLFacialSmoothProcessSimpleFilter& filter, const Inputs& in,
              const FloatImage& out, const Weight& weight = Red) {
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float expected[3];
        // The reference takes degree and factor from the filter as they are now, so this has to
        // run before a test sets new ones.
        Cpu(filter, in, weight, x, y, expected);
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(out.At(x, y, c) - expected[c]));
        // Alpha is checked exactly and here, while the colour difference is returned so that the
        // caller picks the tolerance.
        EXPECT_EQ(out.At(x, y, 3), 1.0f);
      }
    return worst;
  }
};

TEST_F(FacialSmoothSimpleProcessFilterTest, MatchesTheCpuReference) {
  const Inputs in;
  // Factor 2.5 amplifies the detail enough to reach the clamp, and factor 0 drops the detail so
  // that the target is the blurred image alone.
  const struct {
    float degree, factor;
  } cases[] = {{1.0f, 1.0f}, {0.6f, 0.4f}, {0.3f, 2.5f}, {1.0f, 0.0f}};
  ASSERT_FALSE(std::empty(cases));
  GLFacialSmoothProcessSimpleFilter filter;
  Init(filter);
  for (const auto& c : cases) {
    // Identifies the case in a failure message: degree 0.6 with factor 0.4 reads 60.4.
    SCOPED_TRACE(c.degree * 100 + c.factor);
    // The filter is initialized once; new values take effect with the next Draw.
    filter.m_fDegree = c.degree;
    filter.m_fHighFreqFactor = c.factor;
    EXPECT_LE(Worst(filter, in, Draw(filter, in)), 1e-3f);
  }
}

TEST_F(FacialSmoothSimpleProcessFilterTest, SmallRegionWeightKeepsThePixel) {
  Inputs in;
  // The left half sits exactly on the 0.01 limit and the right half at zero, so a comparison with
  // < in place of <= would change the left half.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) in.region.At(x, y, 0) = x < kW / 2 ? 0.01f : 0.0f;
  GLFacialSmoothProcessSimpleFilter filter;
  Init(filter);
  // Full strength makes an unwanted blend as visible as possible.
  filter.m_fDegree = 1.0f;
  const FloatImage out = Draw(filter, in);
  EXPECT_EQ(lvtest::MaxDifference(out, in.frame, 0, 2), 0.0f);
}

TEST_F(FacialSmoothSimpleProcessFilterTest, FullWeightsGiveBlurredBasePlusScaledDetail) {
  Inputs in;
  // With skin, region and degree at 1 the blend weight is 1 and the output is the target itself,
  // which lets this test do without Cpu.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c) in.skin.At(x, y, c) = in.region.At(x, y, c) = 1.0f;
  GLFacialSmoothProcessSimpleFilter filter;
  Init(filter);
  filter.m_fDegree = 1.0f;
  for (float factor : {1.0f, 0.0f}) {
    SCOPED_TRACE(factor);
    filter.m_fHighFreqFactor = factor;
    const FloatImage out = Draw(filter, in);
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          // Blurred 0.5, frame 0.7 and median 0.6 give 0.6 for factor 1 and 0.5 for factor 0.
          const float expected = Clamp01(in.blurred.At(x, y, c) +
                                         factor * (in.frame.At(x, y, c) - in.median.At(x, y, c)));
          worst = std::max(worst, std::abs(out.At(x, y, c) - expected));
        }
    EXPECT_LE(worst, 1e-3f);
  }
}

TEST_F(FacialSmoothSimpleProcessFilterTest, ChannelTypeChoosesTheRegionWeight) {
  Inputs in;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) in.region.At(x, y, 0) = 0.0f;  // red alone would draw nothing
  GLFacialSmoothProcessSimpleFilter maxRgb;
  // Type 31 selects the largest of red, green and blue, as the define checked next confirms.
  Init(maxRgb, 31);
  EXPECT_EQ(maxRgb.GetDefines(), "MASK_CHANNEL_TYPE_MAX_RGB");
  maxRgb.m_fDegree = 0.8f;
  const Weight maxWeight = [](const FloatImage& m, int x, int y) {
    return std::max(std::max(m.At(x, y, 0), m.At(x, y, 1)), m.At(x, y, 2));
  };
  const FloatImage out = Draw(maxRgb, in);
  EXPECT_LE(Worst(maxRgb, in, out, maxWeight), 1e-3f);
  // Agreement alone would not show that green and blue had an effect, so the frame must also have
  // changed clearly.
  EXPECT_GT(lvtest::MaxDifference(out, in.frame, 0, 2), 0.05f);

  GLFacialSmoothProcessSimpleFilter red;
  Init(red, 0);
  // A registered key gives back its program; a new one would fail to build from no text.
  ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  // The key is the base name, then "_Define_", then the define string. Getting the filter's own
  // pointer back shows that it registered under this key.
  EXPECT_EQ(programs->RegisterProgramFromShaderData(
                "OGL_FACIAL_SMOOTH_PROCESS_SIMPLE_Define_MASK_CHANNEL_TYPE_R", "", "", ""),
            red.m_pRefProgram);
  EXPECT_EQ(programs->RegisterProgramFromShaderData(
                "OGL_FACIAL_SMOOTH_PROCESS_SIMPLE_Define_MASK_CHANNEL_TYPE_MAX_RGB", "", "", ""),
            maxRgb.m_pRefProgram);
  EXPECT_NE(red.m_pRefProgram, maxRgb.m_pRefProgram);
  red.m_fDegree = 0.8f;
  // The same region image now has no effect, because its red channel is zero.
  EXPECT_EQ(lvtest::MaxDifference(Draw(red, in), in.frame, 0, 2), 0.0f);
}

TEST_F(FacialSmoothSimpleProcessFilterTest, FetchAddsItsDefineAndNeedsNoFrameTexture) {
  // The GPU identity is replaced before the new context and the filter exist, so that their setup
  // runs under it.
  lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  GLFacialSmoothProcessSimpleFilter filter;
  // Init is not used because it would switch fetch off.
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  EXPECT_TRUE(filter.m_bUseFBOFetch);
  EXPECT_EQ(filter.GetDefines(), "MASK_CHANNEL_TYPE_R;FRAMEBUFFER_FETCH_ADRENO");
  auto texture = lvtest::MakeTexture(lvtest::RandomImage(4, 4, 1));
  // Source 0, the frame, is left unbound on purpose.
  for (int slot : {1, 2}) filter.BindSource(texture.get(), slot);
  for (int slot : {0, 1}) filter.BindMask(texture.get(), slot);
  EXPECT_TRUE(filter.CheckTexture());
}

TEST_F(FacialSmoothSimpleProcessFilterTest, MissingInputsAreLogged) {
  lvtest::LogCapture log;
  GLFacialSmoothProcessSimpleFilter orphan;
  EXPECT_FALSE(orphan.Initialize());
  GLFacialSmoothProcessSimpleFilter filter;
  Init(filter);
  // Nothing is drawn in this test, so one small texture can fill all the slots.
  auto texture = lvtest::MakeTexture(lvtest::RandomImage(4, 4, 1));
  filter.BindSource(texture.get(), 1);
  filter.BindSource(texture.get(), 2);
  filter.BindMask(texture.get(), 0);
  EXPECT_FALSE(filter.CheckTexture());  // no region mask
  filter.BindMask(texture.get(), 1);
  EXPECT_FALSE(filter.CheckTexture());  // no frame without fetch
  filter.BindSource(texture.get(), 0);
  EXPECT_TRUE(filter.CheckTexture());
  const char* expected[] = {
      "GLFacialSmoothProcessSimpleFilter::Initialize:: m_pServiceContextRef is nullptr!",
      "GLFacialSmoothProcessSimpleFilter::CheckTexture::return false. "
      "RoiSkinMask/RoiMask/RoiNewBaseLayer/BaseLayer Texture is nullptr!",
      "GLFacialSmoothProcessSimpleFilter::CheckTexture::return false. Src Texture is nullptr "
      "without Fbo fetch!"};
  // Each message must occur within a single entry that also carries the tag.
  for (const char* text : expected) {
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find(text) != std::string::npos && e.tag == "EffectEngine") found = true;
    }
    EXPECT_TRUE(found) << text;
  }
}

}  // namespace
