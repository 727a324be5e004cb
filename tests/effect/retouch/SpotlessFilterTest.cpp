// The two spotless process filters against a CPU reference on float targets, their named
// cases, their refusals and their program keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/retouch/GLSpotlessProcessNormalFilter.h"
#include "effect/retouch/GLSpotlessProcessWithSkinMaskFilter.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLSpotlessProcessBaseFilter;
using EffectEngine::GLSpotlessProcessNormalFilter;
using EffectEngine::GLSpotlessProcessWithSkinMaskFilter;
using lvtest::FloatImage;
using lvtest::FloatTarget;

constexpr float kTolerance = 1e-3f;

// Hue in [0, 1) by the textbook case split on the largest channel.
double Hue(double r, double g, double b) {
  const double hi = std::max({r, g, b});
  const double lo = std::min({r, g, b});
  const double d = hi - lo;
  // Greys have no hue. Returning 0 avoids the division by zero and puts them at red, so SkinWeight
  // treats a bright grey as skin.
  if (d <= 0.0) return 0.0;
  double h;
  if (hi == r) {
    h = (g - b) / d;
    // Red is largest and blue exceeds green, so the sector is negative and wraps round: (1, 0,
    // 0.5) gives -0.5, then 5.5, and a hue of 0.917.
    if (h < 0.0) h += 6.0;
  } else if (hi == g) {
    h = (b - r) / d + 2.0;
  } else {
    h = (r - g) / d + 4.0;
  }
  return h / 6.0;
}

double SkinWeight(double r, double g, double b) {
  const double h = Hue(r, g, b);
  const double v = std::max({r, g, b});
  // Excluded hues and dark pixels leave first, so the cases below can rely on v > 0.2.
  if ((h >= 0.18 && h <= 0.89) || v <= 0.2) return 0.0;
  // The two shoulders fade linearly over 0.02 of hue: 0.17 gives 0.01 * 50 = 0.5, and 0.90 gives 1
  // - 0.01 * 50 = 0.5. They do not apply the brightness ramp that follows.
  if (h > 0.16 && h < 0.18) return (0.18 - h) * 50.0;
  if (h > 0.89 && h < 0.91) return 1.0 - (0.91 - h) * 50.0;
  // Hues up to 0.16 arrive here, and their weight also rises with brightness: v = 0.25 gives 1 -
  // 0.05 * 10 = 0.5, and from v = 0.3 on it is 1. Hues from 0.91 up skip this ramp and weigh 1.
  if (v > 0.2 && h < 0.3) return std::min(1.0, 1.0 - (0.3 - v) * 10.0);
  return 1.0;
}

struct Params {
  // Both defaults matter: distFactor has to equal the value that Prepare gives the filters, or the
  // reference and the drawing part ways.
  double degree = 1.0;
  double distFactor = 28.87;
};

// One pixel: m the frame, h the blur, f the face mask, s the skin weight (already chosen).
void ProcessPixel(const double m[3], const double h[3], double f, double s, const Params& p,
                  double out[3]) {
  // The output starts as the frame colour, so the early returns and a pixel close to its blur
  // leave it unchanged.
  for (int c = 0; c < 3; ++c) out[c] = m[c];
  if (!(f > 0.0)) return;
  const double w = std::clamp(f * s * p.degree, 0.0, 1.0);
  if (!(w > 0.0)) return;
  double dark = 0.0, bright = 0.0;
  for (int c = 0; c < 3; ++c) {
    // Each sum takes just the channels that differ in its direction, so a pixel of mixed
    // differences can have both sums above zero.
    dark += std::pow(std::max(h[c] - m[c], 0.0), 2);
    bright += std::pow(std::max(m[c] - h[c], 0.0), 2);
  }
  // The dark case is tested first and wins when both sums pass. With the factor 28.87 the distance
  // has to exceed 0.5 / 28.87 = 0.0173, which for a grey pixel is about 0.01 per channel.
  if (std::sqrt(dark) * p.distFactor > 0.5) {
    for (int c = 0; c < 3; ++c) {
      // Channels already brighter than the blur get a lift of 0 and stay, even when the pixel as a
      // whole counts as dark.
      const double lifted = std::min(m[c] + std::clamp(h[c] - m[c], 0.0, 0.3), 1.0);
      out[c] = m[c] + (lifted - m[c]) * w;
    }
  } else if (std::sqrt(bright) * p.distFactor > 0.5) {
    for (int c = 0; c < 3; ++c) {
      // Applies to the three channels alike: 0.8 over a blur of 0.5 becomes 0.5 + 0.3 * 0.7 =
      // 0.71, and a channel below its blur is drawn towards it too.
      const double target = h[c] + (m[c] - h[c]) * 0.7;
      out[c] = m[c] + (target - m[c]) * w;
    }
  }
}

// `skin` null: the hue weight of the normal filter; else its red channel.
FloatImage Reference(const FloatImage& frame, const FloatImage& blur, const FloatImage& mask,
                     const FloatImage* skin, const Params& p) {
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      double m[3], h[3], o[3];
      for (int c = 0; c < 3; ++c) {
        m[c] = frame.At(x, y, c);
        h[c] = blur.At(x, y, c);
      }
      // The hue is taken from the frame, not from the blur. Of the face mask and the skin mask the
      // red channel alone is read.
      const double s = skin != nullptr ? skin->At(x, y, 0) : SkinWeight(m[0], m[1], m[2]);
      ProcessPixel(m, h, mask.At(x, y, 0), s, p, o);
      for (int c = 0; c < 3; ++c) out.At(x, y, c) = static_cast<float>(o[c]);
      // Alpha is 1 whatever the frame holds, so comparisons with the frame must allow for that.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

FloatImage Flat(int w, int h, float r, float g, float b, float a = 1.0f) {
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

// Skin-like colours (red above green above blue) with some greys and greens mixed in, values
// k / 256.
FloatImage SkinishImage(int w, int h, uint32_t seed) {
  FloatImage image = lvtest::RandomImage(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // One pixel in five keeps its random channel order, which supplies colours outside the skin
      // hues.
      if ((x + y) % 5 == 0) continue;
      float c[3] = {image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2)};
      // Sorting ascending and storing in reverse gives red >= green >= blue, hence a hue between 0
      // and 1/6, which reaches just into the upper shoulder at 0.16.
      std::sort(c, c + 3);
      image.At(x, y, 0) = c[2];
      image.At(x, y, 1) = c[1];
      image.At(x, y, 2) = c[0];
    }
  return image;
}

class SpotlessFilterTest : public lvtest::FilterTest {
 protected:
  // The context has to be set before Initialize, which fails without one. The degree stays at its
  // default of 0, so the caller sets it before drawing, and a forced choice about fetch has to be
  // made before this call.
  template <class Filter>
  void Prepare(Filter& filter, int w, int h) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(w, h);
    filter.m_bExternalFBO = true;
    filter.m_fDistFactor = 28.87f;
  }
  // Draws with the given inputs into a fresh float target and reads it.
  FloatImage Draw(GLSpotlessProcessBaseFilter& filter, const FloatImage& frame,
                  const FloatImage& blur, const FloatImage& mask, const FloatImage* skin) {
    // Float textures and a float target keep byte rounding out of the result; one byte step,
    // 0.0039, would already exceed kTolerance.
    auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
    auto blurTexture = lvtest::MakeTexture(blur, GL_RGBA32F);
    auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
    // Declared outside the branch so that the texture lives until the draw is over.
    std::unique_ptr<ServiceEngine::GLTexture> skinTexture;
    if (skin != nullptr) skinTexture = lvtest::MakeTexture(*skin, GL_RGBA32F);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(blurTexture.get(), 1);
    filter.BindMask(maskTexture.get(), 0);
    if (skinTexture) filter.BindMask(skinTexture.get(), 1);
    FloatTarget target(frame.width, frame.height, 0.25f);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_FALSE(log.Contains("there is no uniform called")) << "a uniform is missing";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The textures die when this function returns while the filter is used again, so its pointers
    // to them are cleared first.
    filter.BindSource(nullptr, 0);
    filter.BindSource(nullptr, 1);
    filter.BindMask(nullptr, 0);
    filter.BindMask(nullptr, 1);
    return target.Read();
  }
  // Finds a program by registering its key again. The result equals a filter's m_pRefProgram when
  // the service hands back the program that the key already has.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }
};

TEST_F(SpotlessFilterTest, MembersStartAtTheirDefaults) {
  GLSpotlessProcessNormalFilter filter;
  EXPECT_EQ(filter.m_fDegree, 0.0f);
  EXPECT_EQ(filter.m_fDistFactor, 0.0f);
  // Prepare does not set this or the three members below, and ProcessPixel has their values 0.5,
  // 0.3 and 0.7 written in, so a changed default must be changed there as well.
  EXPECT_EQ(filter.m_fDistThreshold, 0.5f);
  EXPECT_EQ(filter.m_fDarkDiffMinThreshold, 0.0f);
  EXPECT_EQ(filter.m_fDarkDiffMaxThreshold, 0.3f);
  EXPECT_EQ(filter.m_fWhiteDiffFactor, 0.7f);
}

TEST_F(SpotlessFilterTest, BothFiltersMatchTheirReferences) {
  const int w = 24, h = 20;
  const FloatImage frame = SkinishImage(w, h, 3);
  const FloatImage blur = SkinishImage(w, h, 4);
  FloatImage mask = lvtest::RandomImage(w, h, 5);
  for (int x = 0; x < w; ++x) mask.At(x, 0, 0) = 0.0f;  // a row outside the face
  const FloatImage skin = lvtest::RandomImage(w, h, 6);
  // Degree 0 is the exact case: the weight is 0 for each pixel and the frame must come back
  // without any tolerance.
  const std::vector<double> degrees = {1.0, 0.6, 0.0};
  ASSERT_FALSE(degrees.empty());
  GLSpotlessProcessNormalFilter normal;
  Prepare(normal, w, h);
  GLSpotlessProcessWithSkinMaskFilter masked;
  Prepare(masked, w, h);
  for (double degree : degrees) {
    SCOPED_TRACE(degree);
    Params p;
    p.degree = degree;
    normal.m_fDegree = static_cast<float>(degree);
    masked.m_fDegree = static_cast<float>(degree);
    const FloatImage normalOut = Draw(normal, frame, blur, mask, nullptr);
    EXPECT_LT(lvtest::MaxDifference(normalOut, Reference(frame, blur, mask, nullptr, p)),
              kTolerance);
    const FloatImage maskedOut = Draw(masked, frame, blur, mask, &skin);
    EXPECT_LT(lvtest::MaxDifference(maskedOut, Reference(frame, blur, mask, &skin, p)), kTolerance);
    if (degree == 0.0) {
      // The frame's alpha is random while the filters write 1, so the exact comparison needs a
      // copy with alpha set to 1.
      FloatImage opaque = frame;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) opaque.At(x, y, 3) = 1.0f;
      EXPECT_EQ(lvtest::MaxDifference(normalOut, opaque), 0.0f);
      EXPECT_EQ(lvtest::MaxDifference(maskedOut, opaque), 0.0f);
    } else {
      // The reference changes a good share of the pixels, so the comparison means something.
      EXPECT_GT(lvtest::MaxDifference(maskedOut, frame, 0, 2), 0.05f);
    }
    // Row 0 lies outside the face mask: written back unchanged, alpha 1.
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(normalOut.At(x, 0, c), frame.At(x, 0, c));
        EXPECT_EQ(maskedOut.At(x, 0, c), frame.At(x, 0, c));
      }
      EXPECT_EQ(normalOut.At(x, 0, 3), 1.0f);
    }
  }
}

TEST_F(SpotlessFilterTest, NamedPixels) {
  const struct {
    const char* name;
    bool normal;  // else the skin-mask filter with a skin mask of 1
    float frame[3], blur[3], mask, degree;
    float expected[3];
  } cases[] = {
      // Green (hue 0.33) is never skin for the normal filter.
      {"green", true, {0.1f, 0.8f, 0.1f}, {0.9f, 0.9f, 0.9f}, 1.0f, 1.0f, {0.1f, 0.8f, 0.1f}},
      {"green half", true, {0.1f, 0.8f, 0.1f}, {0.9f, 0.9f, 0.9f}, 0.5f, 0.3f, {0.1f, 0.8f, 0.1f}},
      // Hue 0.17 weighs 0.5: a dark lift of (0.3, 0.3, 0) goes half way.
      {"hue 0.17",
       true,
       {0.49f, 0.5f, 0.0f},
       {0.79f, 0.8f, 0.0f},
       1.0f,
       1.0f,
       {0.64f, 0.65f, 0.0f}},
      // The lift is capped at 0.3 a channel.
      {"dark lift", false, {0.2f, 0.2f, 0.2f}, {0.7f, 0.7f, 0.7f}, 1.0f, 1.0f, {0.5f, 0.5f, 0.5f}},
      // A bright spot keeps 70 % of its excess.
      {"bright damp",
       false,
       {0.8f, 0.8f, 0.8f},
       {0.5f, 0.5f, 0.5f},
       1.0f,
       1.0f,
       {0.71f, 0.71f, 0.71f}},
      {"outside mask",
       false,
       {0.2f, 0.2f, 0.2f},
       {0.7f, 0.7f, 0.7f},
       0.0f,
       1.0f,
       {0.2f, 0.2f, 0.2f}},
  };
  ASSERT_FALSE(std::empty(cases));
  GLSpotlessProcessNormalFilter normal;
  Prepare(normal, 2, 2);
  GLSpotlessProcessWithSkinMaskFilter masked;
  Prepare(masked, 2, 2);
  // A skin weight of 1 takes the hue out of the skin-mask cases, leaving mask and degree as their
  // weight.
  const FloatImage skin = Flat(2, 2, 1.0f, 1.0f, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither this alpha of 0.3 nor the target's fill of 0.25 is 1, so the alpha check below
    // proves that the filter writes it.
    const FloatImage frame = Flat(2, 2, c.frame[0], c.frame[1], c.frame[2], 0.3f);
    const FloatImage blur = Flat(2, 2, c.blur[0], c.blur[1], c.blur[2]);
    const FloatImage mask = Flat(2, 2, c.mask, c.mask, c.mask);
    GLSpotlessProcessBaseFilter& filter =
        c.normal ? static_cast<GLSpotlessProcessBaseFilter&>(normal) : masked;
    // The two filters are shared by the cases, so the degree is set anew each time.
    filter.m_fDegree = c.degree;
    const FloatImage out = Draw(filter, frame, blur, mask, c.normal ? nullptr : &skin);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.At(1, 1, ch), c.expected[ch], kTolerance);
    EXPECT_EQ(out.At(1, 1, 3), 1.0f);
  }
}

TEST_F(SpotlessFilterTest, HueShoulderWeighsHalf) {
  // (0.98, 1, 0) has hue 0.17, half way down the shoulder at 0.16 .. 0.18.
  EXPECT_NEAR(Hue(0.98, 1.0, 0.0), 0.17, 1e-6);
  EXPECT_NEAR(SkinWeight(0.98, 1.0, 0.0), 0.5, 1e-4);
  GLSpotlessProcessNormalFilter normal;
  Prepare(normal, 2, 2);
  normal.m_fDegree = 1.0f;
  // A bright spot over a zero blur: out = m (1 - 0.3 w) with w the skin weight.
  const FloatImage frame = Flat(2, 2, 0.98f, 1.0f, 0.0f);
  // With a blur of 0 the bright case aims at 0.7 m, and at weight 0.5 the pixel goes half way: 1
  // becomes 0.85 and 0.98 becomes 0.833.
  const FloatImage out = Draw(normal, frame, Flat(2, 2, 0, 0, 0), Flat(2, 2, 1, 1, 1), nullptr);
  EXPECT_NEAR(out.At(0, 0, 1), 1.0f - 0.3f * 0.5f, kTolerance);
  EXPECT_NEAR(out.At(0, 0, 0), 0.98f * (1.0f - 0.3f * 0.5f), kTolerance);
}

TEST_F(SpotlessFilterTest, RefusalsAreLoggedAndNothingIsDrawn) {
  const struct {
    // The flags say which inputs are bound. The filters are built anew for each case, so no
    // binding carries over from the one before.
    bool masked;
    bool source, blur, face, skin;
    const char* message;
  } cases[] = {
      {false, true, false, true, false,
       "GLSpotlessProcessNormalFilter::CheckTexture::return false. Blur/FaceMask Texture is "
       "nullptr!"},
      {false, true, true, false, false,
       "GLSpotlessProcessNormalFilter::CheckTexture::return false. Blur/FaceMask Texture is "
       "nullptr!"},
      {false, false, true, true, false,
       "GLSpotlessProcessNormalFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"},
      {true, true, true, true, false,
       "GLSpotlessProcessWithSkinMaskFilter::CheckTexture::return false. "
       "Blur/FaceMask/SkinMask Texture is nullptr!"},
      {true, false, true, true, true,
       "GLSpotlessProcessWithSkinMaskFilter::CheckTexture::return false. Src Texture is "
       "nullptr without Fbo fetch!"},
  };
  ASSERT_FALSE(std::empty(cases));
  // One texture serves every slot. Its 0.5 differs from the target's fill of 0.25, so a draw that
  // took place would show.
  auto texture = lvtest::MakeTexture(Flat(4, 4, 0.5f, 0.5f, 0.5f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    GLSpotlessProcessNormalFilter normal;
    GLSpotlessProcessWithSkinMaskFilter masked;
    GLSpotlessProcessBaseFilter& filter =
        c.masked ? static_cast<GLSpotlessProcessBaseFilter&>(masked) : normal;
    Prepare(filter, 4, 4);
    filter.m_fDegree = 1.0f;
    if (c.source) filter.BindSource(texture.get(), 0);
    if (c.blur) filter.BindSource(texture.get(), 1);
    if (c.face) filter.BindMask(texture.get(), 0);
    if (c.skin) filter.BindMask(texture.get(), 1);
    FloatTarget target(4, 4, 0.25f);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      // The message is searched for as a part of the log text, and the tag is checked on matching
      // entries alone.
      if (e.text.find(c.message) != std::string::npos) {
        found = true;
        EXPECT_EQ(e.tag, "EffectEngine");
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(4, 4, 0.25f)), 0.0f);
  }
}

TEST_F(SpotlessFilterTest, InitializeWithoutContextFails) {
  // Initialize is called directly here because Prepare would supply the context.
  GLSpotlessProcessWithSkinMaskFilter filter;
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains(
      "GLSpotlessProcessWithSkinMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

TEST_F(SpotlessFilterTest, ProgramKeysFollowTheFetchChoice) {
  GLSpotlessProcessNormalFilter plain;
  Prepare(plain, 4, 4);
  EXPECT_FALSE(plain.m_bUseFBOFetch);
  EXPECT_EQ(Registered("OGL_SPOTLESS_PROCESS_NORMAL"), plain.m_pRefProgram);
  GLSpotlessProcessWithSkinMaskFilter masked;
  Prepare(masked, 4, 4);
  EXPECT_EQ(Registered("OGL_SPOTLESS_PROCESS_WITH_SKIN_MASK"), masked.m_pRefProgram);

  m_context.reset();
  {
    // The GPU identity is in force just while the context is built. The filters prepared after
    // this block still choose fetch, so the context must have kept the answer.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  GLSpotlessProcessNormalFilter fetching;
  Prepare(fetching, 4, 4);
  EXPECT_TRUE(fetching.m_bUseFBOFetch);
  EXPECT_EQ(Registered("OGL_SPOTLESS_PROCESS_NORMAL_Define_FRAMEBUFFER_FETCH_ADRENO"),
            fetching.m_pRefProgram);
  GLSpotlessProcessNormalFilter forced;
  // Has to come before Prepare, whose Initialize picks the program. In the same fetch-capable
  // context the filter then gets the plain key.
  forced.SetForceDisableFBOFetch(true);
  Prepare(forced, 4, 4);
  EXPECT_FALSE(forced.m_bUseFBOFetch);
  EXPECT_EQ(Registered("OGL_SPOTLESS_PROCESS_NORMAL"), forced.m_pRefProgram);

  // In place with fetch: no source 0, the frame is the target's own content.
  const FloatImage frame = Flat(2, 2, 0.2f, 0.2f, 0.2f);
  auto blur = lvtest::MakeTexture(Flat(2, 2, 0.7f, 0.7f, 0.7f));
  auto mask = lvtest::MakeTexture(Flat(2, 2, 1, 1, 1));
  GLSpotlessProcessWithSkinMaskFilter inPlace;
  Prepare(inPlace, 2, 2);
  // Without fetch a missing source 0 is refused, so the drawing below makes sense only when this
  // holds.
  ASSERT_TRUE(inPlace.m_bUseFBOFetch);
  inPlace.m_fDegree = 1.0f;
  inPlace.BindSource(blur.get(), 1);
  inPlace.BindMask(mask.get(), 0);
  inPlace.BindMask(mask.get(), 1);
  // The fill acts as the frame: 0.2 under a blur of 0.7 is lifted by the capped 0.3 to 0.5, and
  // alpha goes from 0.2 to 1.
  FloatTarget target(2, 2, 0.2f);
  inPlace.FilterWholeCanvasToFBO();
  const FloatImage out = target.Read();
  EXPECT_NEAR(out.At(0, 0, 0), 0.5f, kTolerance);
  EXPECT_EQ(out.At(0, 0, 3), 1.0f);
}

}  // namespace
