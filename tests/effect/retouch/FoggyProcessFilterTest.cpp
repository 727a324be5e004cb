// The three foggy process passes against a CPU reference of their formulas on float targets,
// their gate, flatness and detail terms, the in-place form under framebuffer fetch, their
// program keys and their refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/retouch/GLRetouchFoggyAdvanceProcessFilter.h"
#include "effect/retouch/GLRetouchFoggySimpleProcessFilter.h"
#include "effect/retouch/GLRetouchFoggySimpleProcessWithMaskFilter.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::GLRetouchFoggyAdvanceProcessFilter;
using EffectEngine::GLRetouchFoggyBaseProcessFilter;
using EffectEngine::GLRetouchFoggySimpleProcessFilter;
using EffectEngine::GLRetouchFoggySimpleProcessWithMaskFilter;
using lvtest::FloatImage;
using lvtest::FloatTarget;

// Finer than one 8-bit level (about 0.0039), which is why the comparisons against it use float
// targets.
constexpr float kTolerance = 1e-3f;

// Parameters of the reference formulas. Apply hands only degree, the two sharpening values,
// mixAlpha and the two difference limits to the filter. The other fields feed the reference alone,
// so changing one of them makes reference and shader disagree.
struct Params {
  float degree = 0.0f;
  // Both paddings are added, so their negative sign makes them a subtraction.
  float blurPadding = -0.100001f;
  float padding = -0.200001f;
  // With the paddings, the gate is 0 up to a red of 0.2 and reaches 1 at 0.45, since (0.45 - 0.2)
  // x 4 = 1.
  float expand = 4.0f;
  // Keeps the division in Flatness defined when the variance is 0, and is the mean variance at
  // which the flatness is one half.
  float varPadding = 0.100001f;
  float sharpAlpha = 0.0f;
  float sharpFactor = 0.2f;
  float mixAlpha = 0.9f;
  // With the default factor 0.2 the detail of values in [0, 1] stays within 0.2 either way, so
  // limits of 2 and -2 do not bind; tests that want clamping set their own.
  float diffMax = 2.0f;
  float diffMin = -2.0f;
  float degreeFactor = -0.300001f;
  float degreePadding = 0.950001f;
  float featureFactor = 0.5f;
};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The inputs of one pixel: frame p, mean m, variance v, skin-weighted mean mm, face mask q,
// degree map d, mask weights.
struct Pixel {
  // Which fields count depends on the variant: p, m and v serve each of them, maskG only the mask
  // form, protectR the mask and advanced forms, and mm, q, degree and skinR only the advanced
  // form.
  float p[3], m[3], v[3], mm[3], q[3];
  float degree, maskG, protectR, skinR;
};

// Only red is looked at. The smaller of the pixel and the lowered mean decides, so a dark pixel or
// a dark surrounding closes the gate: p.r = 0.6 with ref.r = 0.4 gives min(0.6, 0.3) = 0.3, then
// (0.3 - 0.2) x 4 = 0.4.
float Gate(const Params& k, const float* p, const float* ref) {
  return Clamp01((std::min(p[0], ref[0] + k.blurPadding) + k.padding) * k.expand);
}
// Falls from 1 on flat areas towards 0 as the variance grows: a mean variance of 0.1 gives 0.5 and
// 0.3 gives 1 - 0.3 / 0.4 = 0.25.
float Flatness(const Params& k, const float* v) {
  const float t = (v[0] + v[1] + v[2]) * 0.3333f;
  return 1.0f - t / (t + k.varPadding);
}
// The detail is taken from green alone and added equally to the three channels, so it shifts
// brightness rather than tinting. With p.g = 0.8, ref.g = 0.5 and factor 0.2, u is 0.06, and an
// alpha of 0.5 adds 0.03 where nothing clips.
void Sharpen(const Params& k, const float* p, const float* ref, float alpha, float* x) {
  // Measured on the untouched pixel p, not on x, which smoothing has already changed.
  float u = k.sharpFactor * (p[1] - ref[1]);
  u = std::max(k.diffMin, std::min(k.diffMax, u));
  // The sum is clamped before the blend, so a part of alpha still moves x towards a clipped value.
  for (int c = 0; c < 3; ++c) x[c] = Lerp(x[c], Clamp01(x[c] + u), alpha);
}

enum class Variant { kSimple, kWithMask, kAdvance };

// Computes one output pixel into x. The first branch covers the two simple forms, which differ
// only in the weight; the rest is the advanced form, which ignores k.degree and takes its strength
// from the degree map.
void Reference(Variant variant, const Params& k, const Pixel& px, float* x) {
  // Set first because the early returns below must leave the input pixel as the result.
  for (int c = 0; c < 3; ++c) x[c] = px.p[c];
  if (variant == Variant::kSimple || variant == Variant::kWithMask) {
    const float weight = variant == Variant::kSimple ? 1.0f : px.maskG * px.protectR;
    // Mask and protection are multiplied, so a zero in either one leaves the pixel alone,
    // sharpening included.
    if (weight <= 0.0f) return;
    // For example flatness 0.5 and mix alpha 0.9 give 0.55; with gate 0.4, degree 0.8 and weight 1
    // the pixel moves 0.55 x 0.4 x 0.8 = 0.176 of the way to the mean.
    const float w =
        Lerp(1.0f, Flatness(k, px.v), k.mixAlpha) * Gate(k, px.p, px.m) * k.degree * weight;
    for (int c = 0; c < 3; ++c) x[c] = Lerp(px.p[c], px.m[c], w);
    // Follows the smoothing and depends neither on the gate nor on the degree, so a pixel too dark
    // to be smoothed can still be sharpened.
    if (k.sharpAlpha > 0.0f) Sharpen(k, px.p, px.m, k.sharpAlpha * weight, x);
    return;
  }
  const float s = px.skinR * px.protectR;
  if (s <= 0.0f) return;
  const float d = px.degree;
  if (d > 0.0f) {
    // The floor rises as the degree falls: for s = 1 it is 0.65 at d = 1 and 0.8 at d = 0.5. The
    // face mask's green can lift it further, and s caps it, so the result does not exceed the skin
    // weight.
    const float i = std::min(std::max(px.q[1], s * (k.degreeFactor * d + k.degreePadding)), s);
    // Here the gate can only raise the weight above i, so dark skin is still smoothed, unlike in
    // the simple forms.
    const float l = std::max(i, Gate(k, px.p, px.mm));
    // The flatness is mixed with i instead of 1, so a mix alpha of 0 leaves the weight at i.
    const float n = Lerp(i, Flatness(k, px.v), k.mixAlpha);
    for (int c = 0; c < 3; ++c) {
      // The face mask's blue holds smoothing back: at 1 the pixel stays as it was in this step.
      float y = Lerp(px.p[c], px.mm[c], n * l * d * (1.0f - px.q[2]));
      // The face mask's red then pulls the pixel towards the plain mean, by at most half at full
      // degree because of featureFactor.
      y = Lerp(y, px.m[c], px.q[0] * k.featureFactor * d);
      // The skin weight is applied once more as a final blend with the input, so the result fades
      // out at the edge of the skin.
      x[c] = Lerp(px.p[c], y, s);
    }
  }
  // The alpha carries the mapped degree, so in the advanced form a degree of 0 switches sharpening
  // off as well.
  const float r = k.sharpAlpha * d * s;
  if (r > 0.0f) Sharpen(k, px.p, px.m, r, x);
}

struct Inputs {
  FloatImage frame, mean, variance, maskedMean, degree, mask, protect, skin, face;
};

// Each image gets its own seed, so textures bound to the wrong slots would show up as a
// difference.
Inputs RandomInputs(int w, int h, uint32_t seed) {
  Inputs in;
  in.frame = lvtest::RandomImage(w, h, seed);
  in.mean = lvtest::RandomImage(w, h, seed + 1);
  in.variance = lvtest::RandomImage(w, h, seed + 2);
  // Values in [0, 1] cannot have a variance above 0.25, so the random variances are scaled into
  // that range.
  for (float& v : in.variance.pixels) v *= 0.25f;
  in.maskedMean = lvtest::RandomImage(w, h, seed + 3);
  in.degree = lvtest::RandomImage(w, h, seed + 4);
  in.mask = lvtest::RandomImage(w, h, seed + 5);
  in.protect = lvtest::RandomImage(w, h, seed + 6);
  in.skin = lvtest::RandomImage(w, h, seed + 7);
  in.face = lvtest::RandomImage(w, h, seed + 8);
  // Some pixels with no mask weight at all.
  for (int x = 0; x < w; ++x) {
    // Rows 0, 1 and 2 each clear one weight, in the channel that ReferenceImage reads for it
    // (green of the mask, red of the skin and degree maps). The images therefore need at least
    // three rows.
    in.mask.At(x, 0, 1) = 0.0f;
    in.skin.At(x, 1, 0) = 0.0f;
    in.degree.At(x, 2, 0) = 0.0f;
  }
  return in;
}

// Fixes the channel used from each map: green of the mask, red of the degree, protection and skin
// maps, and three channels of the others. These picks have to match the shaders.
FloatImage ReferenceImage(Variant variant, const Params& k, const Inputs& in) {
  FloatImage out(in.frame.width, in.frame.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      Pixel px{};
      for (int c = 0; c < 3; ++c) {
        px.p[c] = in.frame.At(x, y, c);
        px.m[c] = in.mean.At(x, y, c);
        px.v[c] = in.variance.At(x, y, c);
        px.mm[c] = in.maskedMean.At(x, y, c);
        px.q[c] = in.face.At(x, y, c);
      }
      px.degree = in.degree.At(x, y, 0);
      px.maskG = in.mask.At(x, y, 1);
      px.protectR = in.protect.At(x, y, 0);
      px.skinR = in.skin.At(x, y, 0);
      float result[3];
      Reference(variant, k, px, result);
      for (int c = 0; c < 3; ++c) out.At(x, y, c) = result[c];
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Has to run before the draw; the fields of Params that are not copied here have no effect on the
// filter.
void Apply(const Params& k, GLRetouchFoggyBaseProcessFilter& filter) {
  filter.m_fDegree = k.degree;
  filter.m_fSharpnessAlpha = k.sharpAlpha;
  filter.m_fSharpnessFactor = k.sharpFactor;
  filter.m_fWeightMixAlpha = k.mixAlpha;
  filter.m_fDiffMaxThreshold = k.diffMax;
  filter.m_fDiffMinThreshold = k.diffMin;
}

class FoggyProcessFilterTest : public lvtest::FilterTest {
 public:
  // The filter of `variant` on the current context, its canvas set, drawing into the target
  // the test binds.
  std::unique_ptr<GLRetouchFoggyBaseProcessFilter> Make(Variant variant, int w, int h) {
    std::unique_ptr<GLRetouchFoggyBaseProcessFilter> filter;
    if (variant == Variant::kSimple) filter = std::make_unique<GLRetouchFoggySimpleProcessFilter>();
    if (variant == Variant::kWithMask) {
      filter = std::make_unique<GLRetouchFoggySimpleProcessWithMaskFilter>();
    }
    if (variant == Variant::kAdvance) {
      filter = std::make_unique<GLRetouchFoggyAdvanceProcessFilter>();
    }
    // Initialize refuses to run without a context, so the reference is set first. The filter keeps
    // a raw pointer, which ties its use to the life of m_context.
    filter->m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(filter->Initialize());
    filter->SetCanvasSize(w, h);
    // Makes the filter draw into whatever framebuffer is bound, so a caller has to bind its target
    // before FilterWholeCanvasToFBO.
    filter->m_bExternalFBO = true;
    return filter;
  }
  // Draws `variant` over `in` into a float target and reads it back.
  FloatImage Run(Variant variant, const Params& k, const Inputs& in) {
    // Owns the textures until the draw is over, as the filter is given raw pointers. Growing the
    // vector moves only the owners, so pointers handed out earlier stay valid.
    std::vector<std::unique_ptr<ServiceEngine::GLTexture>> textures;
    auto texture = [&](const FloatImage& image) {
      textures.push_back(lvtest::MakeTexture(image));
      return textures.back().get();
    };
    auto filter = Make(variant, in.frame.width, in.frame.height);
    Apply(k, *filter);
    filter->BindSource(texture(in.frame), 0);
    filter->BindSource(texture(in.mean), 1);
    filter->BindSource(texture(in.variance), 2);
    if (variant == Variant::kWithMask) {
      // The protection map moves between the variants: mask slot 1 here, slot 2 in the advanced
      // form, where slot 1 takes the face mask.
      filter->BindMask(texture(in.mask), 0);
      filter->BindMask(texture(in.protect), 1);
    }
    if (variant == Variant::kAdvance) {
      filter->BindSource(texture(in.maskedMean), 3);
      filter->BindSource(texture(in.degree), 4);
      filter->BindMask(texture(in.skin), 0);
      filter->BindMask(texture(in.face), 1);
      filter->BindMask(texture(in.protect), 2);
    }
    // Created right before the draw, which goes to the framebuffer bound at that moment.
    FloatTarget target(in.frame.width, in.frame.height);
    lvtest::LogCapture log;
    filter->FilterWholeCanvasToFBO();
    // Any captured message fails the run, so a filter that refused its textures is reported as
    // such and not only as a pixel difference.
    EXPECT_TRUE(log.Entries().empty()) << (log.Entries().empty() ? "" : log.Entries()[0].text);
    return target.Read();
  }
  void UseContext(bool adreno) {
    // The old context is destroyed before the next one is built, so the two do not exist side by
    // side.
    m_context.reset();
    if (!adreno) {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
      return;
    }
    // Has to be alive while the context is constructed, since its effect ends with this function.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // Asks the program service for the program under `key`. Tests compare the pointer with the
  // filter's own m_pRefProgram, so a match shows that the filter registered under this very key.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }
};

TEST_F(FoggyProcessFilterTest, EachVariantMatchesItsReference) {
  struct Case {
    Variant variant;
    float degree;
    float sharpAlpha;
    float mixAlpha;
  };
  // For kAdvance the degree column is 0 on purpose: that form takes its degree from the random
  // map. Each variant runs once without sharpening and once with it.
  const std::vector<Case> cases = {
      {Variant::kSimple, 0.7f, 0.0f, 0.9f},   {Variant::kSimple, 1.0f, 0.6f, 0.3f},
      {Variant::kWithMask, 0.8f, 0.0f, 0.9f}, {Variant::kWithMask, 0.5f, 1.0f, 0.9f},
      {Variant::kAdvance, 0.0f, 0.0f, 0.9f},  {Variant::kAdvance, 0.0f, 0.8f, 0.6f},
  };
  ASSERT_FALSE(cases.empty());
  // Width and height differ, so swapped axes cannot go unnoticed.
  const Inputs in = RandomInputs(16, 12, 21);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.variant) << " " << c.degree << " " << c.sharpAlpha);
    Params k;
    k.degree = c.degree;
    k.sharpAlpha = c.sharpAlpha;
    k.mixAlpha = c.mixAlpha;
    // With a factor of 2, green differences beyond 0.5 in either direction hit these limits, so
    // both clamped and unclamped detail is compared.
    k.diffMin = -1.0f;
    k.diffMax = 1.0f;
    k.sharpFactor = 2.0f;  // large enough that the detail term matters
    EXPECT_LT(lvtest::MaxDifference(Run(c.variant, k, in), ReferenceImage(c.variant, k, in)),
              kTolerance);
  }
}

TEST_F(FoggyProcessFilterTest, ZeroDegreeWithoutSharpeningReturnsTheInput) {
  const Inputs in = RandomInputs(12, 10, 31);
  // kAdvance is left out because its strength comes from the degree map, which is random here, so
  // a zero in Params would not stop it.
  const Variant variants[] = {Variant::kSimple, Variant::kWithMask};
  for (Variant variant : variants) {
    SCOPED_TRACE(static_cast<int>(variant));
    const Params k;  // degree 0, sharpening alpha 0
    EXPECT_LT(lvtest::MaxDifference(Run(variant, k, in), in.frame, 0, 2), 1e-6f);
  }
}

TEST_F(FoggyProcessFilterTest, DarkRedPixelsAreNeverSmoothedButMaySharpen) {
  Inputs in = RandomInputs(8, 8, 41);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      in.frame.At(x, y, 0) = 0.125f + 0.0625f * (x % 2);  // 0.125 or 0.1875, below 0.2
      in.frame.At(x, y, 1) = 0.75f;
      // Lowered by 0.1 the mean's red is still 0.8, so it is the pixel's own red that closes the
      // gate.
      in.mean.At(x, y, 0) = 0.9f;
      in.mean.At(x, y, 1) = 0.5f;
    }
  Params k;
  k.degree = 1.0f;
  // Full degree, so the closed gate is the only thing that can keep the pixels unchanged.
  const FloatImage smoothed = Run(Variant::kSimple, k, in);
  EXPECT_LT(lvtest::MaxDifference(smoothed, in.frame, 0, 2), 1e-6f);

  k.sharpAlpha = 1.0f;
  const FloatImage sharpened = Run(Variant::kSimple, k, in);
  // The green detail 0.2 x (0.75 - 0.5) = 0.05 is added to every channel.
  EXPECT_NEAR(sharpened.At(3, 3, 0), in.frame.At(3, 3, 0) + 0.05f, 1e-4f);
  // Green goes from 0.75 to 0.8 and red at x = 3 from 0.1875 to 0.2375. Neither reaches 1, so the
  // clamp plays no part; blue is random and could clip, so it is not checked.
  EXPECT_NEAR(sharpened.At(3, 3, 1), in.frame.At(3, 3, 1) + 0.05f, 1e-4f);
}

TEST_F(FoggyProcessFilterTest, SimpleWeightFollowsTheFlatness) {
  struct Case {
    float variance;  // per channel; the mean variance t is 0.9999 times it
    float factor;    // weight / (gate x degree)
  };
  // t = 0 gives the full weight; t = 0.1 gives 1 - 0.9 x 0.5 = 0.55 with the mix alpha 0.9.
  const std::vector<Case> cases = {{0.0f, 1.0f}, {0.1f / 0.9999f, 0.55f}};
  ASSERT_FALSE(cases.empty());
  // P.r = 0.3 against M.r = 0.9: gate (min(0.3, 0.8) - 0.2) x 4 = 0.4.
  const float gate = Clamp01((std::min(0.3f, 0.9f - 0.100001f) - 0.200001f) * 4.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variance);
    // Constant images make the choice of the pixel read back below irrelevant.
    Inputs in = RandomInputs(4, 4, 51);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          in.frame.At(x, y, ch) = 0.3f;
          in.mean.At(x, y, ch) = 0.9f;
          in.variance.At(x, y, ch) = c.variance;
        }
    Params k;
    k.degree = 0.8f;
    const FloatImage out = Run(Variant::kSimple, k, in);
    // Solves the blend for its weight. With zero variance the weight is 0.4 x 0.8 = 0.32 and the
    // output 0.3 + 0.6 x 0.32 = 0.492; the second case gives 0.176 and 0.4056.
    const float weight = (out.At(1, 1, 0) - 0.3f) / (0.9f - 0.3f);
    EXPECT_NEAR(weight, c.factor * gate * k.degree, 1e-3f);
  }
}

TEST_F(FoggyProcessFilterTest, DetailTermStaysWithinTheDifferenceRange) {
  Inputs in = RandomInputs(8, 8, 61);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      for (int ch = 0; ch < 3; ++ch) in.frame.At(x, y, ch) = 0.5f;
      // Half the image has green above the mean and half below, so both limits are reached: 3 x
      // 0.5 = 1.5 is cut to 0.1 and -1.5 to -0.05.
      in.frame.At(x, y, 1) = x < 4 ? 1.0f : 0.0f;
      in.mean.At(x, y, 1) = 0.5f;
    }
  Params k;
  // The degree stays 0, so no smoothing mixes into the measured difference.
  k.sharpAlpha = 1.0f;
  k.sharpFactor = 3.0f;
  // The limits differ in size, so mixing up the two would be caught.
  k.diffMin = -0.05f;
  k.diffMax = 0.1f;
  const FloatImage out = Run(Variant::kSimple, k, in);
  EXPECT_NEAR(out.At(1, 1, 0), 0.5f + 0.1f, 1e-4f);
  EXPECT_NEAR(out.At(6, 1, 0), 0.5f - 0.05f, 1e-4f);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float d = out.At(x, y, 2) - in.frame.At(x, y, 2);
      EXPECT_GE(d, k.diffMin - 1e-4f);
      EXPECT_LE(d, k.diffMax + 1e-4f);
    }
}

TEST_F(FoggyProcessFilterTest, WithMaskLeavesPixelsOfZeroMaskWeight) {
  Inputs in = RandomInputs(10, 10, 71);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      if (x < 5) in.mask.At(x, y, 1) = 0.0f;
      if (y < 3) in.protect.At(x, y, 0) = 0.0f;
    }
  Params k;
  // Smoothing and sharpening both run at full strength, so only a zero mask weight can keep a
  // pixel as it was.
  k.degree = 1.0f;
  k.sharpAlpha = 1.0f;
  const FloatImage out = Run(Variant::kWithMask, k, in);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Only pixels where both weights are left random are skipped; a zero in one of them is
      // enough for the product to vanish.
      if (x >= 5 && y >= 3) continue;
      // Exact equality holds because a zero weight returns the input itself and the target stores
      // floats.
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out.At(x, y, ch), in.frame.At(x, y, ch));
    }
}

TEST_F(FoggyProcessFilterTest, ProgramKeysNameTheChannelAndTheFetchForm) {
  struct Case {
    Variant variant;
    const char* key;
  };
  const std::vector<Case> cases = {
      {Variant::kSimple, "OGL_RETOUCH_FOGGY_SIMPLE_PROCESS_Define_CHANNEL_R"},
      {Variant::kWithMask, "OGL_RETOUCH_FOGGY_SIMPLE_PROCESS_WITH_MASK_Define_CHANNEL_R"},
      {Variant::kAdvance, "OGL_RETOUCH_FOGGY_SIMPLE_PROCESS_ADVANCE_Define_CHANNEL_R"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The fetch form is chosen through the context, so each half of the case builds its own
    // context before making a filter.
    UseContext(false);
    auto plain = Make(c.variant, 4, 4);
    EXPECT_FALSE(plain->m_bUseFBOFetch);
    EXPECT_EQ(Registered(c.key), plain->m_pRefProgram);
    UseContext(true);
    auto fetching = Make(c.variant, 4, 4);
    EXPECT_TRUE(fetching->m_bUseFBOFetch);
    EXPECT_EQ(fetching->GetDefines(), "CHANNEL_R;FRAMEBUFFER_FETCH_ADRENO");
    // The key lists the defines joined by an underscore, where GetDefines separates them with a
    // semicolon.
    EXPECT_EQ(Registered(std::string(c.key) + "_FRAMEBUFFER_FETCH_ADRENO"),
              fetching->m_pRefProgram);
  }
  // GetDefines needs neither a context nor Initialize, so a bare filter is enough to check the
  // other two channels.
  GLRetouchFoggySimpleProcessFilter channels;
  channels.m_nChannel = 1;
  EXPECT_EQ(channels.GetDefines(), "CHANNEL_G");
  channels.m_nChannel = 2;
  EXPECT_EQ(channels.GetDefines(), "CHANNEL_B");
}

TEST_F(FoggyProcessFilterTest, FetchDrawsInPlaceAndAgreesWithTheTexturePath) {
  const FloatImage frame = lvtest::RandomByteImage(16, 16, 81);
  Inputs in = RandomInputs(16, 16, 82);
  in.frame = frame;
  // Snaps the frame to exact byte levels, so the reference starts from the values that the 8-bit
  // textures hold.
  for (float& v : in.frame.pixels) v = std::round(v * 255.0f) / 255.0f;
  Params k;
  k.degree = 0.9f;
  k.sharpAlpha = 0.5f;
  std::vector<std::unique_ptr<ServiceEngine::GLTexture>> textures;
  // Binds only the statistics in slots 1 and 2. The frame is left to the caller because the fetch
  // form reads it from the target.
  auto bind = [&](GLRetouchFoggyBaseProcessFilter& filter) {
    textures.push_back(lvtest::MakeTexture(in.mean));
    filter.BindSource(textures.back().get(), 1);
    textures.push_back(lvtest::MakeTexture(in.variance));
    filter.BindSource(textures.back().get(), 2);
    Apply(k, filter);
  };
  auto frameTexture = lvtest::MakeByteTexture(frame);
  auto plain = Make(Variant::kSimple, 16, 16);
  bind(*plain);
  // Only the texture path needs source 0.
  plain->BindSource(frameTexture.get(), 0);
  ServiceEngine::GLFrameBufferObject plainTarget(16, 16, GL_RGBA);
  ASSERT_TRUE(plainTarget.Bind());
  plain->FilterWholeCanvasToFBO();
  const FloatImage viaTexture = lvtest::ReadRgba8(plainTarget);

  UseContext(true);
  auto fetching = Make(Variant::kSimple, 16, 16);
  ASSERT_TRUE(fetching->m_bUseFBOFetch);
  bind(*fetching);
  ServiceEngine::GLFrameBufferObject inPlace(16, 16, GL_RGBA);
  const std::vector<uint8_t> bytes = lvtest::ToBytes(frame);
  // The frame is loaded into the target itself: the fetch form reads the colour already there and
  // overwrites it in the same draw.
  ASSERT_TRUE(inPlace.GetTexture()->ReloadTexture(16, 16, bytes.data(), GL_RGBA));
  ASSERT_TRUE(inPlace.Bind());
  lvtest::LogCapture log;
  fetching->FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Entries().empty());
  const FloatImage viaFetch = lvtest::ReadRgba8(inPlace);
  // Both results are rounded to 8 bits, so they may differ by one level.
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), 1.0f / 255.0f + 1e-6f);
  EXPECT_LE(lvtest::MaxDifference(viaFetch, ReferenceImage(Variant::kSimple, k, in)),
            1.0f / 255.0f + 1e-6f);
}

TEST_F(FoggyProcessFilterTest, MissingTexturesAreRefusedWithTheSubclassName) {
  struct Case {
    Variant variant;
    bool statistics;  // sources 1 to 4 and the masks are bound
    const char* message;
  };
  const std::vector<Case> cases = {
      {Variant::kSimple, false,
       "GLRetouchFoggySimpleProcessFilter::CheckTexture::return false. MeanBlur/Var Texture is "
       "nullptr!"},
      {Variant::kWithMask, false,
       "GLRetouchFoggySimpleProcessWithMaskFilter::CheckTexture::return false. "
       "MeanBlur/Var/Face Mask Texture is nullptr!"},
      {Variant::kAdvance, false,
       "GLRetouchFoggyAdvanceProcessFilter::CheckTexture::return false. "
       "MeanBlur/Var/MeanBlurWithMask/Degree/SkinMask/FaceMask Texture is nullptr!"},
      {Variant::kSimple, true,
       "GLRetouchFoggySimpleProcessFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"},
      {Variant::kWithMask, true,
       "GLRetouchFoggySimpleProcessWithMaskFilter::CheckTexture::return false. Src Texture is "
       "nullptr without Fbo fetch!"},
      {Variant::kAdvance, true,
       "GLRetouchFoggyAdvanceProcessFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage image = lvtest::RandomImage(8, 8, 91);
  auto texture = lvtest::MakeTexture(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto filter = Make(c.variant, 8, 8);
    if (c.statistics) {
      // Slot 0 stays empty, so the frame is the only input missing. The same slots are filled for
      // each variant, including ones the simple forms do not use.
      for (int slot = 1; slot <= 4; ++slot) filter->BindSource(texture.get(), slot);
      for (int slot = 0; slot <= 2; ++slot) filter->BindMask(texture.get(), slot);
    }
    // A known fill of 0.25, which a float holds exactly, so the comparison after the draw shows
    // whether a refused filter touched the target.
    FloatTarget target(8, 8, 0.25f);
    lvtest::LogCapture log;
    filter->FilterWholeCanvasToFBO();
    bool found = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      // The whole text has to match, subclass name included; other messages in the log are
      // tolerated.
      if (entry.text == c.message) {
        found = true;
        EXPECT_EQ(entry.tag, "EffectEngine");
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(8, 8, 0.25f)), 0.0f);
  }
  // Built without Make, so it has no context and Initialize has to fail with a message instead of
  // using the null pointer.
  GLRetouchFoggyAdvanceProcessFilter orphan;
  lvtest::LogCapture log;
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(log.Contains(
      "GLRetouchFoggyAdvanceProcessFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

}  // namespace
