// The relighting lighting filters on RGBA16F targets against the CPU lighting of each pixel:
// every blend mode, no mode and the debug views for both normal sources, the fetch form, the
// light and shadow set-up, the define list and the messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/GLPanoLightProcessNormalFilter.h"
#include "effect/finishing/GLPanoLightProcessWithMaskFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/effect/finishing/PanoLightTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLPanoLightBaseProcessFilter;
using EffectEngine::GLPanoLightProcessNormalFilter;
using EffectEngine::GLPanoLightProcessWithMaskFilter;
using lvtest::FloatImage;
using lvtest::Vec3;

// Draws both filters into small random RGBA16F targets and compares each pixel with a CPU
// reference. Configure gives a filter fixed parameters, Reference repeats them by hand for
// LightPixel, and Draw runs the filter and reads the target back, so a changed number in one needs
// the same change in the other. The fixture owns the input images and their textures; filters hold
// a bare pointer to m_context and must not outlive it. The remaining tests look at the pooled
// vertex buffer, the define list, the setters and the log.
constexpr int kSide = 16;
// Absolute for reference values up to 1 and relative above, through RelativeDifference.
constexpr float kTolerance = 2e-3f;

// Deliberately not unit length: (3, 1, 4) has length 5.099 and must become about (0.588, 0.196,
// 0.784) before it is used as a direction.
const GLPanoLightBaseProcessFilter::LightPositions kPositions = {{{3.0f, 1.0f, 4.0f}},
                                                                 {{-2.0f, 0.5f, 1.0f}}};
// The fourth number is an intensity that scales the other three, so the first light counts as
// (0.72, 0.56, 0.40).
const GLPanoLightBaseProcessFilter::LightColors kColours = {{{0.9f, 0.7f, 0.5f, 0.8f}},
                                                            {{0.3f, 0.5f, 1.0f, 0.6f}}};

// The largest difference over the colour channels relative to the reference where it is
// beyond 1: the modes that divide (the dodges) reach far outside 0..1, where a half float
// keeps about three decimal digits.
float RelativeDifference(const FloatImage& out, const FloatImage& reference) {
  float worst = 0.0f;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        // Alpha is compared as well, which is why both reference images start out filled with 1.
        const float r = reference.At(x, y, c);
        // A reference of 10 against 10.01 counts as 0.001, while a reference of 0.5 keeps its
        // plain difference because the divisor never drops below 1.
        worst = std::max(worst, std::abs(out.At(x, y, c) - r) / std::max(1.0f, std::abs(r)));
      }
  return worst;
}

Vec3 Texel(const FloatImage& image, int x, int y) {
  return {image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2)};
}

// Fixture that sets up the base first and tears it down last, so the textures live entirely inside
// the base's set-up.
class PanoLightProcessFilterTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    m_frame = lvtest::RandomImage(kSide, kSide, 11);
    m_normal = lvtest::RandomImage(kSide, kSide, 12);
    m_initNormal = lvtest::RandomImage(kSide, kSide, 13);
    m_mask = lvtest::RandomImage(kSide, kSide, 14);
    m_frameTexture = lvtest::MakeTexture(m_frame);
    m_normalTexture = lvtest::MakeTexture(m_normal);
    m_initNormalTexture = lvtest::MakeTexture(m_initNormal);
    m_maskTexture = lvtest::MakeTexture(m_mask);
  }
  void TearDown() override {
    // GL textures can only be deleted while their context is current, so they go before the base
    // is torn down.
    m_frameTexture.reset();
    m_normalTexture.reset();
    m_initNormalTexture.reset();
    m_maskTexture.reset();
    FilterTest::TearDown();
  }

  // The context made again as on an Adreno GPU, which offers framebuffer fetch.
  void UseFetchContext() {
    // Filters configured earlier still point at the old context, so they must be gone before this
    // call. The GPU identity has to be in place while the new context is constructed, since that
    // is when it is read.
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }

  // The set-up both the filter and the reference get.
  void Configure(GLPanoLightBaseProcessFilter& filter, int blend, int debug) {
    // Initialize fails without a service context. Lights, blend type and debug mode decide the
    // define list, so they are set ahead of Initialize; the values after it can be set on a filter
    // that is already initialised.
    filter.m_pServiceContextRef = m_context.get();
    filter.SetDirectionalLights(kPositions, kColours);
    filter.m_nBlendType = blend;
    filter.m_nDebugMode = debug;
    // A failed ASSERT in a helper leaves only the helper: the calling test carries on with a
    // half-configured filter.
    ASSERT_TRUE(filter.Initialize()) << blend << " " << debug;
    // Multiplied by its alpha of 0.5 this gives the (0.2, 0.1, 0.05) that Reference states
    // directly.
    filter.SetBaseColor(0.4f, 0.2f, 0.1f, 0.5f);
    filter.SetShadowParams(0.1f, 0.6f, 0.3f);
    // NormalReference has the same 0.35 written in, and the tests pass the 0.8 below to the
    // references as the degree.
    filter.m_fNormalMixWeight = 0.35f;
    filter.m_fDegree = 0.8f;
    filter.SetCanvasSize(kSide, kSide);
    // Makes the filter draw into whatever target the caller has bound, as Draw relies on; when
    // false it binds its own m_pOutputFBO.
    filter.m_bExternalFBO = true;
  }
  // Holds the values in the form LightPixel expects: unit directions, colours already times
  // intensity and base already times alpha. It does this arithmetic itself so that an error in the
  // filter's setters shows up as a pixel difference.
  static lvtest::LightSetup Reference(int blend, int debug) {
    lvtest::LightSetup s;
    for (std::size_t i = 0; i < kPositions.size(); ++i) {
      const auto& p = kPositions[i];
      const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      s.directions.push_back({p[0] / length, p[1] / length, p[2] / length});
      const auto& c = kColours[i];
      s.colours.push_back({c[0] * c[3], c[1] * c[3], c[2] * c[3]});
    }
    s.base = {0.2f, 0.1f, 0.05f};
    s.shadowMin = 0.1f;
    s.shadowMax = 0.6f;
    s.threshold = 0.3f;
    s.blend = blend;
    s.debug = debug;
    return s;
  }

  // The filter drawn into a half-float copy of the frame (the fetch form reads it there).
  FloatImage Draw(GLPanoLightBaseProcessFilter& filter) {
    // A new target for each call, so no draw sees the result of an earlier one.
    lvtest::HalfTarget target(m_frame);
    target.Bind();
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }

  // The normal filter's reference: the mix of the two normal images by 0.35, full strength.
  FloatImage NormalReference(const lvtest::LightSetup& s, float degree) const {
    FloatImage out(kSide, kSide, 1.0f);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        Vec3 n;
        for (int c = 0; c < 3; ++c) {
          // The mix is done on the stored 0..1 values and is not normalised again; LightPixel
          // decodes it afterwards. With 0.2 in the initial image and 0.6 in the other, 0.2 + 0.4 x
          // 0.35 = 0.34, which decodes to -0.32.
          n[c] =
              m_initNormal.At(x, y, c) + (m_normal.At(x, y, c) - m_initNormal.At(x, y, c)) * 0.35f;
        }
        const Vec3 lit = lvtest::LightPixel(s, Texel(m_frame, x, y), n, degree);
        for (int c = 0; c < 3; ++c) out.At(x, y, c) = lit[c];
      }
    return out;
  }
  // The masked filter's reference: the one normal image, strength degree x (1 - mask).
  FloatImage MaskReference(const lvtest::LightSetup& s, float degree) const {
    FloatImage out(kSide, kSide, 1.0f);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // Only the red channel of the mask counts. At degree 0.8 a mask of 0.25 leaves strength
        // 0.6, and a mask of 1 leaves the frame colour as it was.
        const Vec3 lit = lvtest::LightPixel(s, Texel(m_frame, x, y), Texel(m_normal, x, y),
                                            degree * (1.0f - m_mask.At(x, y, 0)));
        for (int c = 0; c < 3; ++c) out.At(x, y, c) = lit[c];
      }
    return out;
  }

  // Without the frame, slot 0 stays empty: the fetch form accepts that, the textured form reports
  // a missing source.
  void BindNormalSources(GLPanoLightProcessNormalFilter& filter, bool frame = true) {
    if (frame) filter.BindSource(m_frameTexture.get(), 0);
    filter.BindSource(m_normalTexture.get(), 1);
    filter.BindSource(m_initNormalTexture.get(), 2);
  }
  // The mask has its own binding call, so its index 0 does not collide with the frame in source
  // slot 0.
  void BindMaskSources(GLPanoLightProcessWithMaskFilter& filter, bool frame = true) {
    if (frame) filter.BindSource(m_frameTexture.get(), 0);
    filter.BindMask(m_maskTexture.get(), 0);
    filter.BindSource(m_normalTexture.get(), 1);
  }

  // The CPU copies must match the textures: a test that edits an image has to make its texture
  // again.
  FloatImage m_frame, m_normal, m_initNormal, m_mask;
  std::unique_ptr<ServiceEngine::GLTexture> m_frameTexture, m_normalTexture, m_initNormalTexture,
      m_maskTexture;
};

// Debug 0 is the lit result; 1 shows the decoded normal, 2 the light colour and 3 the shadow
// ratio.
struct LightingCase {
  int blend;
  int debug;
};

std::vector<LightingCase> LightingCases() {
  std::vector<LightingCase> cases;
  // Both ends, -1 and 14, stand for no mode, where the reference falls back to the light colour.
  // That makes 16 cases, and the three debug views bring the total to 19.
  for (int blend = -1; blend <= 14; ++blend) cases.push_back({blend, 0});
  // A debug view replaces the blended colour, so one blend mode is enough here.
  for (int debug = 1; debug <= 3; ++debug) cases.push_back({9, debug});
  return cases;
}

TEST_F(PanoLightProcessFilterTest, EveryBlendModeAndDebugViewMatchesTheCpuLighting) {
  const std::vector<LightingCase> cases = LightingCases();
  ASSERT_EQ(cases.size(), 19u);
  for (const LightingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << c.blend << " debug " << c.debug);
    GLPanoLightProcessNormalFilter normal;
    Configure(normal, c.blend, c.debug);
    BindNormalSources(normal);
    EXPECT_LE(RelativeDifference(Draw(normal), NormalReference(Reference(c.blend, c.debug), 0.8f)),
              kTolerance);

    GLPanoLightProcessWithMaskFilter masked;
    Configure(masked, c.blend, c.debug);
    BindMaskSources(masked);
    EXPECT_LE(RelativeDifference(Draw(masked), MaskReference(Reference(c.blend, c.debug), 0.8f)),
              kTolerance);
  }
}

TEST_F(PanoLightProcessFilterTest, FetchReadsTheTargetAndBindsNoFrameSampler) {
  FloatImage textured;
  {
    // The inner scope destroys this filter before UseFetchContext replaces the context it points
    // to.
    GLPanoLightProcessNormalFilter filter;
    Configure(filter, 2, 0);
    ASSERT_FALSE(filter.m_bUseFBOFetch);
    BindNormalSources(filter);
    textured = Draw(filter);
  }
  UseFetchContext();
  // Opened before Configure so that messages from the set-up are caught too.
  lvtest::LogCapture log;
  GLPanoLightProcessNormalFilter fetch;
  Configure(fetch, 2, 0);
  ASSERT_TRUE(fetch.m_bUseFBOFetch);
  BindNormalSources(fetch, false);
  EXPECT_TRUE(fetch.CheckTexture());
  // A stray frame texture is never sampled: the target's own content is lit.
  FloatImage other = lvtest::RandomImage(kSide, kSide, 99);
  auto otherTexture = lvtest::MakeTexture(other);
  fetch.BindSource(otherTexture.get(), 0);
  EXPECT_LE(lvtest::MaxDifference(Draw(fetch), textured), 1e-3f);
  // Setting a sampler the fetch shader does not declare would log this line.
  EXPECT_FALSE(log.Contains("there is no uniform called"));

  GLPanoLightProcessWithMaskFilter maskFetch;
  Configure(maskFetch, 2, 0);
  BindMaskSources(maskFetch, false);
  EXPECT_TRUE(maskFetch.CheckTexture());
  EXPECT_LE(lvtest::MaxDifference(Draw(maskFetch), MaskReference(Reference(2, 0), 0.8f)),
            kTolerance);
  EXPECT_FALSE(log.Contains("there is no uniform called"));
}

TEST_F(PanoLightProcessFilterTest, TheSharedQuadIsBorrowedAndHandedBack) {
  // The pool hands out a returned buffer before it makes a new one.
  ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
  ServiceEngine::GLVertexBufferObject* held = pool->AllocVbo(0, 0, 1);
  // Keeps the address for the later comparisons, since held is reused.
  ServiceEngine::GLVertexBufferObject* const quad = held;
  ASSERT_NE(quad, nullptr);
  // Returned before the draw, so this is the buffer the filter will be given.
  pool->RecycleVbo(held);
  GLPanoLightProcessWithMaskFilter filter;
  Configure(filter, 0, 0);
  BindMaskSources(filter);
  Draw(filter);
  held = pool->AllocVbo(0, 0, 1);
  EXPECT_EQ(held, quad);
  ServiceEngine::GLVertexBufferObject* second = pool->AllocVbo(0, 0, 1);
  EXPECT_NE(second, quad);  // the first is out again: the draw did not keep it
  pool->RecycleVbo(second);
  pool->RecycleVbo(held);
  // Starts at -1 so that an unanswered query cannot pass for the expected 0.
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
}

TEST_F(PanoLightProcessFilterTest, DefinesFollowTheBlendFetchLightsAndDebugOrder) {
  UseFetchContext();
  GLPanoLightProcessWithMaskFilter filter;
  Configure(filter, 2, 3);
  EXPECT_EQ(filter.GetDefines(),
            "SOFT_LIGHT;FRAMEBUFFER_FETCH_ADRENO;ENABLE_DIRECTIONAL_LIGHT;DIRECTIONAL_LIGHT_COUNT "
            "2;DEBUG_SHADOW_RATIO");
  // Without a blend name, fetch or lights the list holds no empty entry.
  GLPanoLightProcessWithMaskFilter bare;
  bare.m_pServiceContextRef = m_context.get();
  bare.m_nBlendType = 14;
  // Needed because this context does offer fetch, which would otherwise add its entry.
  bare.SetForceDisableFBOFetch(true);
  ASSERT_TRUE(bare.Initialize());
  EXPECT_EQ(bare.GetDefines(), "");
  // Changed after Initialize, yet it shows in the list: GetDefines follows the present field
  // values.
  bare.m_nDebugMode = 1;
  EXPECT_EQ(bare.GetDefines(), "DEBUG_NORMAL");
}

TEST_F(PanoLightProcessFilterTest, UnequalLightListsKeepNoLights) {
  GLPanoLightProcessNormalFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  // Three positions against two colours: the whole set is dropped, not cut down to the two that
  // pair up.
  const GLPanoLightBaseProcessFilter::LightPositions three = {
      {{0, 0, 1}}, {{1, 0, 0}}, {{0, 1, 0}}};
  filter.SetDirectionalLights(three, kColours);
  EXPECT_EQ(filter.m_nLightCount, 0);
  EXPECT_TRUE(filter.m_vecLightDir.empty());
  filter.SetDirectionalLights({}, {});
  EXPECT_EQ(filter.m_nLightCount, 0);
  ASSERT_TRUE(filter.Initialize());
  EXPECT_EQ(filter.GetDefines().find("ENABLE_DIRECTIONAL_LIGHT"), std::string::npos);
  EXPECT_EQ(filter.GetDefines().find("DIRECTIONAL_LIGHT_COUNT"), std::string::npos);

  // Equal lists normalise the positions and weight the colours by the intensity.
  filter.SetDirectionalLights({{{0, 0, 10}}, {{0, 3, 4}}},
                              {{{1.0f, 0.5f, 0.25f, 2.0f}}, {{1, 1, 1, 1}}});
  ASSERT_EQ(filter.m_nLightCount, 2);
  EXPECT_FLOAT_EQ(filter.m_vecLightDir[0][2], 1.0f);
  EXPECT_FLOAT_EQ(filter.m_vecLightDir[1][1], 0.6f);
  EXPECT_FLOAT_EQ(filter.m_vecLightDir[1][2], 0.8f);
  EXPECT_FLOAT_EQ(filter.m_vecLightColor[0][0], 2.0f);
  EXPECT_FLOAT_EQ(filter.m_vecLightColor[0][2], 0.5f);
}

TEST_F(PanoLightProcessFilterTest, ShadowAndBaseColourSetUp) {
  GLPanoLightProcessNormalFilter filter;
  // An equal minimum and maximum would make the smooth step divide by zero, so the minimum is
  // moved 0.000001 below the maximum.
  filter.SetShadowParams(1.0f, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(filter.m_fShadowMinVal, 0.999999f);
  EXPECT_FLOAT_EQ(filter.m_fShadowMaxVal, 1.0f);
  EXPECT_FLOAT_EQ(filter.m_fShadowThreshold, 0.5f);
  // With the pair reversed the maximum is the one kept, and the minimum drops from 0.7 to just
  // under 0.2.
  filter.SetShadowParams(0.7f, 0.2f, 0.1f);
  EXPECT_FLOAT_EQ(filter.m_fShadowMinVal, 0.2f - 0.000001f);
  filter.SetBaseColor(1.0f, 0.5f, 0.0f, 0.5f);
  EXPECT_FLOAT_EQ(filter.m_vBaseColor[0], 0.5f);
  EXPECT_FLOAT_EQ(filter.m_vBaseColor[1], 0.25f);
  EXPECT_FLOAT_EQ(filter.m_vBaseColor[2], 0.0f);
}

TEST_F(PanoLightProcessFilterTest, OverheadLightGivesAFlatNormalTheWholeLightColour) {
  // Texel (0.5, 0.5, 1) decodes to (0, 0, 1), the same direction as the light, so the Lambert
  // factor is exactly 1.
  m_normal = FloatImage(kSide, kSide, 0.5f);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) m_normal.At(x, y, 2) = 1.0f;
  m_normalTexture = lvtest::MakeTexture(m_normal);
  GLPanoLightProcessWithMaskFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  filter.SetDirectionalLights({{{0, 0, 10}}}, {{{0.6f, 0.3f, 0.9f, 1.0f}}});
  // Mode 0 returns the light colour itself, which keeps the random frame and the shadow ramp out
  // of the result. Base colour and degree stay at their defaults, and the expected values hold
  // only for a black base and full strength.
  filter.m_nBlendType = 0;
  ASSERT_TRUE(filter.Initialize());
  filter.SetShadowParams(0.1f, 0.2f, 0.0f);
  filter.SetCanvasSize(kSide, kSide);
  filter.m_bExternalFBO = true;
  const FloatImage zero(kSide, kSide, 0.0f);
  auto zeroMask = lvtest::MakeTexture(zero);
  filter.BindSource(m_frameTexture.get(), 0);
  filter.BindSource(m_normalTexture.get(), 1);
  filter.BindMask(zeroMask.get(), 0);
  const FloatImage out = Draw(filter);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      EXPECT_NEAR(out.At(x, y, 0), 0.6f, kTolerance);
      EXPECT_NEAR(out.At(x, y, 1), 0.3f, kTolerance);
      EXPECT_NEAR(out.At(x, y, 2), 0.9f, kTolerance);
      EXPECT_NEAR(out.At(x, y, 3), 1.0f, kTolerance);
    }
}

TEST_F(PanoLightProcessFilterTest, NoStrengthReturnsTheFrame) {
  // Degree 0 for both filters, and a full mask at degree 1 for the masked one.
  GLPanoLightProcessNormalFilter normal;
  // Screen mode brightens nearly every pixel, so any strength left over would show against the
  // frame.
  Configure(normal, 4, 0);
  normal.m_fDegree = 0.0f;
  BindNormalSources(normal);
  FloatImage opaque = m_frame;
  // The filters write alpha 1 whatever the frame holds, so the expected image needs its random
  // alpha replaced.
  for (int i = 0; i < kSide * kSide; ++i) opaque.pixels[4 * i + 3] = 1.0f;
  EXPECT_LE(lvtest::MaxDifference(Draw(normal), opaque), 1e-3f);

  GLPanoLightProcessWithMaskFilter masked;
  Configure(masked, 4, 0);
  masked.m_fDegree = 1.0f;
  const FloatImage full(kSide, kSide, 1.0f);
  auto fullMask = lvtest::MakeTexture(full);
  masked.BindSource(m_frameTexture.get(), 0);
  masked.BindSource(m_normalTexture.get(), 1);
  masked.BindMask(fullMask.get(), 0);
  EXPECT_LE(lvtest::MaxDifference(Draw(masked), opaque), 1e-3f);
}

TEST_F(PanoLightProcessFilterTest, MissingInputsAndTargetsAreLogged) {
  lvtest::LogCapture log;
  GLPanoLightProcessNormalFilter normal;
  GLPanoLightProcessWithMaskFilter masked;
  // No context has been given yet. The same objects are configured further down, so a failed
  // Initialize must not prevent a later one from succeeding.
  EXPECT_FALSE(normal.Initialize());
  EXPECT_FALSE(masked.Initialize());
  EXPECT_TRUE(log.Contains(
      "GLPanoLightProcessNormalFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_TRUE(log.Contains(
      "GLPanoLightProcessWithMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"));

  Configure(normal, 0, 0);
  Configure(masked, 0, 0);
  // With nothing bound at all, the message names the normal textures: they are checked ahead of
  // the frame.
  EXPECT_FALSE(normal.CheckTexture());
  EXPECT_TRUE(
      log.Contains("GLPanoLightProcessNormalFilter::CheckTexture::return false. Normal/InitNormal "
                   "Texture is nullptr!"));
  EXPECT_FALSE(masked.CheckTexture());
  EXPECT_TRUE(
      log.Contains("GLPanoLightProcessWithMaskFilter::CheckTexture::return false. Mask/Normal "
                   "Texture is nullptr!"));
  BindNormalSources(normal, false);
  BindMaskSources(masked, false);
  EXPECT_FALSE(normal.CheckTexture());
  EXPECT_TRUE(
      log.Contains("GLPanoLightProcessNormalFilter::CheckTexture::return false. Src Texture is "
                   "nullptr without Fbo fetch!"));
  EXPECT_FALSE(masked.CheckTexture());
  EXPECT_TRUE(
      log.Contains("GLPanoLightProcessWithMaskFilter::CheckTexture::return false. Src Texture is "
                   "nullptr without Fbo fetch!"));
  normal.BindSource(m_frameTexture.get(), 0);
  masked.BindSource(m_frameTexture.get(), 0);
  EXPECT_TRUE(normal.CheckTexture());
  EXPECT_TRUE(masked.CheckTexture());

  for (GLPanoLightBaseProcessFilter* filter :
       std::initializer_list<GLPanoLightBaseProcessFilter*>{&normal, &masked}) {
    // Both filters log the same base-class text, so without clearing, the second could pass on the
    // first one's message.
    log.Clear();
    // Switches to the filter's own output target, which here refuses to bind.
    filter->m_bExternalFBO = false;
    filter->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
    filter->FilterWholeCanvasToFBO();
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text == "GLPanoLightBaseProcessFilter::FilterWholeCanvasToFBO::BindFBO fail") {
        // Wrapping the literal in std::string compares the characters of the tag, not two
        // pointers.
        found = e.tag == std::string("EffectEngine");
      }
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
