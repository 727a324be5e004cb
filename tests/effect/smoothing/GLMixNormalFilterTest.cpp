// The strength mix filter: its blend against a CPU reference on float targets, the in-place
// form under framebuffer fetch, its program keys and its refusals.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/smoothing/GLMixNormalFilter.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLMixNormalFilter;

// Checks the filter that mixes a smoothed image into a frame by a degree from 0 to 1. Prepare
// readies a filter on the fixture's context, the tests bind the frame to input 0 and the smoothed
// image to input 1, and the drawn target is compared with MixReference. UseContext swaps the
// context to choose between reading the frame from a texture and fetching it from the bound
// framebuffer. The log is captured around draws, because a refused draw shows itself there.
constexpr float kFloatTolerance = 1e-3f;
constexpr float kByteLevel = 1.0f / 255.0f;

// rgb = d (1 - degree) + r degree, alpha 1, with r read at the canvas's normalised coordinate.
FloatImage MixReference(const FloatImage& frame, const FloatImage& smoothed, float degree) {
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // Samples at the pixel centre, so the smoothed image may have another size: x = 0 of 16
      // gives u = 0.03125, which is 0.25 texels into an 8 texel wide image.
      const float u = (x + 0.5f) / frame.width;
      const float v = (y + 0.5f) / frame.height;
      for (int c = 0; c < 3; ++c) {
        const float r = lvtest::SampleBilinear(smoothed, u, v, c);
        // With d = 0.8, r = 0.4 and degree 0.25 this is 0.6 + 0.1 = 0.7.
        out.At(x, y, c) = frame.At(x, y, c) * (1.0f - degree) + r * degree;
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

class GLMixNormalFilterTest : public lvtest::FilterTest {
 protected:
  // Registers the key again after a filter's Initialize and returns the program held under it. If
  // that equals the filter's m_pRefProgram, the filter used this very key.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }
  // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper but not the
  // calling test, which runs on. Options that affect Initialize must be set before the call.
  void Prepare(GLMixNormalFilter& filter, int width, int height) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
  void UseAdrenoContext() { UseContext(true); }
  // A new context, its GPU an Adreno (framebuffer fetch offered) or the driver's own.
  void UseContext(bool adreno) {
    // Destroys the old context before the new one is built; assigning over it would have both
    // alive for a moment. Filters prepared earlier still refer to the old one, so the tests
    // prepare a new filter after a switch.
    m_context.reset();
    if (!adreno) {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
      return;
    }
    // The identity lasts until this function returns, so the context has to be built within its
    // scope. Prepare runs later and still finds fetch on offer.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
};

TEST_F(GLMixNormalFilterTest, BlendsByTheDegreeWithOpaqueAlpha) {
  const FloatImage frame = lvtest::RandomImage(12, 10, 1);
  const FloatImage smoothed = lvtest::RandomImage(12, 10, 2);
  auto frameTexture = lvtest::MakeTexture(frame);
  auto smoothedTexture = lvtest::MakeTexture(smoothed);
  const std::vector<float> degrees = {0.0f, 1.0f, 0.25f, 0.6f};
  ASSERT_FALSE(degrees.empty());
  GLMixNormalFilter filter;
  Prepare(filter, frame.width, frame.height);
  EXPECT_FALSE(filter.m_bUseFBOFetch);
  for (float degree : degrees) {
    SCOPED_TRACE(degree);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(smoothedTexture.get(), 1);
    filter.m_fDegree = degree;
    FloatTarget target(frame.width, frame.height);
    // Starts after the setup, so the check below concerns this draw alone.
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Entries().empty());
    const FloatImage out = target.Read();
    EXPECT_LT(lvtest::MaxDifference(out, MixReference(frame, smoothed, degree)), kFloatTolerance);
    if (degree == 0.0f) {
      // Alpha is left out, as the output's is 1 whatever the frame holds.
      EXPECT_LT(lvtest::MaxDifference(out, frame, 0, 2), kFloatTolerance);
    }
    if (degree == 1.0f) {
      EXPECT_LT(lvtest::MaxDifference(out, smoothed, 0, 2), kFloatTolerance);
    }
  }
}

TEST_F(GLMixNormalFilterTest, SmallerSmoothedTextureIsStretchedOverTheCanvas) {
  const FloatImage frame = lvtest::RandomImage(16, 12, 3);
  // Half the canvas size, so most samples fall between texels. Pixel x = 1 has u = 1.5 / 16, or
  // 0.75 texels in, and mixes three quarters of texel 0 with one quarter of texel 1.
  const FloatImage smoothed = lvtest::RandomImage(8, 6, 4);
  auto frameTexture = lvtest::MakeTexture(frame);
  auto smoothedTexture = lvtest::MakeTexture(smoothed);
  GLMixNormalFilter filter;
  Prepare(filter, frame.width, frame.height);
  filter.BindSource(frameTexture.get(), 0);
  filter.BindSource(smoothedTexture.get(), 1);
  filter.m_fDegree = 0.7f;
  FloatTarget target(frame.width, frame.height);
  filter.FilterWholeCanvasToFBO();
  EXPECT_LT(lvtest::MaxDifference(target.Read(), MixReference(frame, smoothed, 0.7f)),
            kFloatTolerance);
}

TEST_F(GLMixNormalFilterTest, ProgramKeyFollowsTheFetchChoice) {
  {
    // The block ends this filter's life before the context it refers to is replaced.
    GLMixNormalFilter filter;
    Prepare(filter, 4, 4);
    EXPECT_FALSE(filter.m_bUseFBOFetch);
    EXPECT_EQ(filter.GetDefines(), "");
    EXPECT_EQ(Registered("OGL_MIX_NORMAL"), filter.m_pRefProgram);
  }
  UseAdrenoContext();
  GLMixNormalFilter fetching;
  Prepare(fetching, 4, 4);
  EXPECT_TRUE(fetching.m_bUseFBOFetch);
  EXPECT_EQ(fetching.GetDefines(), "FRAMEBUFFER_FETCH_ADRENO");
  // The define is part of the key, so the fetch and texture variants cannot share one program
  // entry.
  EXPECT_EQ(Registered("OGL_MIX_NORMAL_Define_FRAMEBUFFER_FETCH_ADRENO"), fetching.m_pRefProgram);

  GLMixNormalFilter forced;
  // Comes before Prepare, because the fetch choice and the program are settled once Initialize
  // returns.
  forced.SetForceDisableFBOFetch(true);
  Prepare(forced, 4, 4);
  EXPECT_FALSE(forced.m_bUseFBOFetch);
  EXPECT_EQ(Registered("OGL_MIX_NORMAL"), forced.m_pRefProgram);
  EXPECT_NE(forced.m_pRefProgram, fetching.m_pRefProgram);
}

TEST_F(GLMixNormalFilterTest, FetchBlendsInPlaceAndAgreesWithTheTexturePath) {
  // Byte values enter the 8-bit targets without rounding, so both paths start from the same frame.
  const FloatImage frame = lvtest::RandomByteImage(16, 16, 5);
  const FloatImage smoothed = lvtest::RandomByteImage(8, 8, 6);
  auto smoothedTexture = lvtest::MakeByteTexture(smoothed);
  constexpr float kDegree = 0.25f;

  // Without fetch: the frame from a texture into a separate target.
  auto frameTexture = lvtest::MakeByteTexture(frame);
  GLMixNormalFilter plain;
  Prepare(plain, frame.width, frame.height);
  ServiceEngine::GLFrameBufferObject plainTarget(frame.width, frame.height, GL_RGBA);
  ASSERT_TRUE(plainTarget.Bind());
  plain.BindSource(frameTexture.get(), 0);
  plain.BindSource(smoothedTexture.get(), 1);
  plain.m_fDegree = kDegree;
  plain.FilterWholeCanvasToFBO();
  // Read back into plain memory now, before the context switch below.
  const FloatImage viaTexture = lvtest::ReadRgba8(plainTarget);

  UseAdrenoContext();
  GLMixNormalFilter fetching;
  Prepare(fetching, frame.width, frame.height);
  ASSERT_TRUE(fetching.m_bUseFBOFetch);
  ServiceEngine::GLFrameBufferObject inPlace(frame.width, frame.height, GL_RGBA);
  const std::vector<uint8_t> bytes = lvtest::ToBytes(frame);
  // The frame is loaded into the target's own texture: the draw reads its destination and then
  // overwrites it.
  ASSERT_TRUE(
      inPlace.GetTexture()->ReloadTexture(frame.width, frame.height, bytes.data(), GL_RGBA));
  ASSERT_TRUE(inPlace.Bind());
  // Input 0 stays unbound, since with fetch the frame comes from the bound framebuffer.
  fetching.BindSource(smoothedTexture.get(), 1);
  fetching.m_fDegree = kDegree;
  lvtest::LogCapture log;
  fetching.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Entries().empty());
  const FloatImage viaFetch = lvtest::ReadRgba8(inPlace);

  // Each path rounds its blend to 8 bits on its own, so a value near a half may land one level
  // apart. The extra 1e-6 absorbs float error in that one level.
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), kByteLevel + 1e-6f);
  EXPECT_LE(lvtest::MaxDifference(viaFetch, MixReference(frame, smoothed, kDegree)),
            kByteLevel + 1e-6f);
}

TEST_F(GLMixNormalFilterTest, RefusesToDrawWithoutItsTexturesAndLeavesTheTarget) {
  struct Case {
    bool fetch;
    bool source;
    bool smoothed;
    const char* message;
  };
  // The smoothed texture is required on both paths, the source just without fetch. The second case
  // therefore binds neither and still gets the message about the smoothed one.
  const std::vector<Case> cases = {
      {false, true, false,
       "GLMixNormalFilter::CheckTexture::return false. Ref Texture is nullptr!"},
      {true, false, false,
       "GLMixNormalFilter::CheckTexture::return false. Ref Texture is nullptr!"},
      {false, false, true,
       "GLMixNormalFilter::CheckTexture::return false. Src Texture is nullptr without Fbo fetch!"},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage image = lvtest::RandomImage(8, 8, 7);
  auto texture = lvtest::MakeTexture(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    UseContext(c.fetch);
    GLMixNormalFilter filter;
    Prepare(filter, image.width, image.height);
    // Stops the test if the context did not yield the wanted path, as the message would then come
    // from another branch.
    ASSERT_EQ(filter.m_bUseFBOFetch, c.fetch);
    if (c.source) filter.BindSource(texture.get(), 0);
    if (c.smoothed) filter.BindSource(texture.get(), 1);
    filter.m_fDegree = 0.5f;
    // The 0.25 fill marks the target: after the refused draw it must be unchanged, with no
    // tolerance.
    FloatTarget target(image.width, image.height, 0.25f);
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.IsEnableRender());
    filter.FilterWholeCanvasToFBO();
    bool found = false;
    // IsEnableRender and the draw both run under the capture, so the message may occur more than
    // once; one match is enough.
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text == c.message) {
        found = true;
        EXPECT_EQ(entry.tag, "ServiceEngine");
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(image.width, image.height, 0.25f)),
              0.0f);
  }
}

TEST_F(GLMixNormalFilterTest, InitializeNeedsAServiceContext) {
  GLMixNormalFilter filter;
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.Initialize());
  // The failure must leave no program behind, not merely return false.
  EXPECT_EQ(filter.m_pRefProgram, nullptr);
  EXPECT_TRUE(log.Contains("GLMixNormalFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

}  // namespace
