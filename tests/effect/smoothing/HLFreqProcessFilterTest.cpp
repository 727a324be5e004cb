// The high/low-frequency retouch process filters against the CPU model on float targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/HardLightCurve.h"
#include "effect/smoothing/GLRetouchHLFreqProcessSimpleFilter.h"
#include "effect/smoothing/GLRetouchHLFreqProcessWithRoiFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/HLFreqTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLRetouchHLFreqProcessBaseFilter;
using EffectEngine::GLRetouchHLFreqProcessSimpleFilter;
using EffectEngine::GLRetouchHLFreqProcessWithRoiFilter;
using lvtest::FloatImage;
using lvtest::HLFreqSettings;

// The targets hold floats, so no byte rounding hides an error: this bound is about a quarter of
// one 8-bit step (1/255 is roughly 0.0039). The tests that draw into RGBA8 compare against 1/255
// instead.
constexpr float kTolerance = 1e-3f;

// `base` moved by up to `spread` / 256 per channel, kept in [0, 1]; alpha 1.
FloatImage Nudged(const FloatImage& base, int spread, uint32_t seed) {
  FloatImage out = base;
  std::mt19937 random(seed);
  // Both ends are inclusive. With spread 24 a channel moves by at most 24/256 = 0.094, with 40 by
  // at most 0.156. One generator feeds the y, x, channel loops in that order, so changing the loop
  // order changes the image a seed produces.
  std::uniform_int_distribution<int> step(-spread, spread);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        out.At(x, y, c) = std::clamp(base.At(x, y, c) + step(random) / 256.0f, 0.0f, 1.0f);
      }
      // Whatever alpha `base` carried is dropped here; just the three colour channels are derived
      // from it.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Random mask values in every channel, a fifth of the pixels exactly 0.
FloatImage RandomMask(int w, int h, uint32_t seed) {
  // The zeros go into red, the channel the filters gate on; green, blue and alpha keep their
  // random values. The choice of pixels comes from a second generator at seed + 1, so callers that
  // derive several images from one seed should space their seeds by more than one.
  FloatImage mask = lvtest::RandomImage(w, h, seed);
  std::mt19937 random(seed + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (random() % 5 == 0) mask.At(x, y, 0) = 0.0f;
  return mask;
}

// The six values lie strictly between 0 and 1, so none of them switches a term off. The diff range
// is left at the defaults of the struct.
HLFreqSettings MixedSettings() {
  HLFreqSettings s;
  s.spotDegree = 0.8f;
  s.retouchDegree = 0.7f;
  s.acneThreshold = 0.3f;
  s.spotHighFreq = 0.4f;
  s.lowFreqAlpha = 0.5f;
  s.retouchHighFreq = 0.3f;
  return s;
}

// Works through the base class, so both filters get the same parameters. The bool of SetDegree and
// SetHighFreqFactor picks the group: false is the spot branch, true the retouch branch. Swapping
// it would exchange the two strengths without any error. Call it before the draw.
void Apply(GLRetouchHLFreqProcessBaseFilter& filter, const HLFreqSettings& s) {
  filter.SetDegree(false, s.spotDegree);
  filter.SetDegree(true, s.retouchDegree);
  filter.SetAcneThreshold(s.acneThreshold);
  filter.SetHighFreqFactor(false, s.spotHighFreq);
  filter.SetLowFreqAlpha(s.lowFreqAlpha);
  filter.SetHighFreqFactor(true, s.retouchHighFreq);
  filter.SetDiffRange(s.diffMin, s.diffMax);
}

// The expected output pixel of a masked step: P itself when the gate is shut, else the mix.
std::array<float, 4> Expected(const float P[4], const float M[3], const float G[3], float gate,
                              float spotWeight, float mix, const HLFreqSettings& s,
                              float* margin = nullptr, bool* spot = nullptr) {
  // The limit is inclusive: a gate of exactly 0.001 still returns P with its own alpha. This early
  // return leaves `margin` and `spot` unwritten, so callers must initialise them; they use 1 and
  // false, which lets gated pixels pass the margin check.
  if (gate <= 0.001f) return {P[0], P[1], P[2], P[3]};
  const lvtest::HLFreqPixel r = lvtest::HLFreqReference(P, M, G, spotWeight, s);
  if (margin != nullptr) *margin = r.margin;
  if (spot != nullptr) *spot = r.spot;
  std::array<float, 4> out{};
  // Linear mix from the source towards the retouched colour: P = 0.5, r = 0.7 and mix = 0.25 give
  // 0.55. The gate and the mix are separate inputs because the region filter opens on one value
  // and blends by another.
  for (int c = 0; c < 3; ++c) out[c] = P[c] + (r.rgb[c] - P[c]) * mix;
  // An open gate writes alpha 1 whatever the source alpha was, even when the mix leaves the colour
  // unchanged.
  out[3] = 1.0f;
  return out;
}

// Holds the curve texture that both filters need as a material, and the one-call draw for the
// whole-canvas filter. The region tests bind their own slots, because their inputs differ in size
// and slot number. The service context `m_context` comes from the base fixture.
class HLFreqProcessFilterTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    lvtest::FilterTest::SetUp();
    auto table = LVCore::HardLightCurve();
    // One row of 256 single-channel entries. It is created after the base SetUp because making a
    // texture needs a current GL context.
    m_pLut = std::make_unique<ServiceEngine::GLTexture>(256, 1, table.data(), GL_LUMINANCE);
  }
  void TearDown() override {
    // Mirrors SetUp in reverse: the texture goes first, while what the base fixture set up is
    // still in place.
    m_pLut.reset();
    lvtest::FilterTest::TearDown();
  }
  // The whole-canvas filter over float textures of the four images, drawn into a float target.
  FloatImage RunSimple(const FloatImage& source, const FloatImage& median, const FloatImage& gauss,
                       const FloatImage& mask, const HLFreqSettings& s) {
    auto sourceTexture = lvtest::MakeTexture(source);
    auto medianTexture = lvtest::MakeTexture(median);
    auto gaussTexture = lvtest::MakeTexture(gauss);
    auto maskTexture = lvtest::MakeTexture(mask);
    GLRetouchHLFreqProcessSimpleFilter filter;
    // The context has to be set before Initialize, which returns false without one.
    filter.m_pServiceContextRef = m_context.get();
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
    // cannot be used in a function that returns an image.
    EXPECT_TRUE(filter.Initialize());
    // Makes sure the shader samples the source texture. In fetch mode the source pixel would come
    // from the target, which does not hold the source here.
    EXPECT_FALSE(filter.m_bUseFBOFetch);
    filter.SetCanvasSize(source.width, source.height);
    filter.BindSource(sourceTexture.get(), 0);
    // Gaussian is slot 1 and median slot 2, the reverse of this helper's parameter order.
    // Exchanging them still draws without an error, but the detail would be taken against the
    // wrong layer.
    filter.BindSource(gaussTexture.get(), 1);
    filter.BindSource(medianTexture.get(), 2);
    filter.BindMask(maskTexture.get(), 0);
    filter.BindMaterial(m_pLut.get(), 0);
    Apply(filter, s);
    lvtest::FloatTarget target(source.width, source.height);
    // Makes the filter draw into the target that is already set up, so the result can be read back
    // from it below.
    filter.m_bExternalFBO = true;
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }
  std::unique_ptr<ServiceEngine::GLTexture> m_pLut;
};

// --- Whole-canvas filter ---

struct SimpleInputs {
  FloatImage source, median, gauss, mask;
};

// Builds the layers as a chain: median near the source, Gaussian near the median. The furthest a
// Gaussian channel can get from the source is (24 + 40) / 256 = 0.25, below the 0.3 limit, so
// clamping is left to the edge case test. The seed offsets keep the random streams apart.
SimpleInputs MakeSimpleInputs(int w, int h, uint32_t seed) {
  SimpleInputs in;
  in.source = lvtest::RandomImage(w, h, seed);
  in.median = Nudged(in.source, 24, seed + 10);
  in.gauss = Nudged(in.median, 40, seed + 20);
  in.mask = RandomMask(w, h, seed + 30);
  return in;
}

// Compares the filter with the CPU model pixel by pixel and counts which branch each compared
// pixel took. The counts at the end matter as much as the comparison: without them a change to the
// seed or settings could leave a branch untested while the test still passes.
TEST_F(HLFreqProcessFilterTest, SimpleFilterMatchesTheReferenceOnSpotSmoothAndMixedPixels) {
  constexpr int kW = 32, kH = 24;
  const SimpleInputs in = MakeSimpleInputs(kW, kH, 3);
  const HLFreqSettings s = MixedSettings();
  const FloatImage out = RunSimple(in.source, in.median, in.gauss, in.mask, s);

  int spots = 0, smooth = 0, gated = 0, compared = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float P[4], M[3], G[3];
      for (int c = 0; c < 4; ++c) P[c] = in.source.At(x, y, c);
      for (int c = 0; c < 3; ++c) M[c] = in.median.At(x, y, c), G[c] = in.gauss.At(x, y, c);
      const float k = in.mask.At(x, y, 0);
      // These starting values stand for a gated pixel, since Expected does not write them when the
      // gate is shut. Such a pixel is therefore compared and counted as gated.
      float margin = 1.0f;
      bool spot = false;
      // The red mask value is passed three times: in this filter it is the gate, the spot weight
      // and the final mix. The region filter takes these from different masks.
      const auto want = Expected(P, M, G, k, k, k, s, &margin, &spot);
      if (margin < 0.003f) continue;  // the decision may fall either way on the GPU
      ++compared;
      if (k <= 0.001f) {
        ++gated;
      } else {
        ++(spot ? spots : smooth);
      }
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(out.At(x, y, c), want[c], kTolerance) << x << "," << y << " c" << c;
      }
    }
  // Limits how many pixels the margin check may skip. With 32 x 24 = 768 pixels the integer bound
  // is 691, so at least 692 have to be compared.
  EXPECT_GT(compared, kW * kH * 9 / 10);
  EXPECT_GT(spots, 40);
  EXPECT_GT(smooth, 40);
  EXPECT_GT(gated, 40);
}

TEST_F(HLFreqProcessFilterTest, SimpleFilterEdgeCases) {
  constexpr int kW = 8, kH = 8;
  // One flat-coloured scene per case. `expectSource` adds a direct check against the input,
  // independent of the CPU model.
  struct Case {
    const char* name;
    float p, m, g;  // grey levels of source, median, Gaussian
    float mask;
    HLFreqSettings settings;
    bool expectSource;  // output is the source, its alpha too
  };
  HLFreqSettings zero;  // both degrees 0
  HLFreqSettings strong = MixedSettings();
  strong.spotDegree = 1.0f;
  strong.retouchDegree = 1.0f;
  // A threshold this close to 1 keeps the detail measure from deciding, so the dark pixel case has
  // to become a spot through the darkness rule.
  HLFreqSettings noSpotDetail = MixedSettings();
  noSpotDetail.acneThreshold = 0.99f;
  const std::vector<Case> cases = {
      {"gate at 0.001", 0.5f, 0.3f, 0.9f, 0.001f, strong, true},
      {"gate at 0", 0.5f, 0.3f, 0.9f, 0.0f, strong, true},
      {"both degrees 0", 0.5f, 0.3f, 0.9f, 1.0f, zero, false},
      {"far Gaussian is clamped", 0.5f, 0.5f, 0.95f, 1.0f, strong, false},
      {"dark pixel without detail is a spot", 0.005f, 0.005f, 0.2f, 1.0f, noSpotDetail, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Constant images make the result independent of position and of texture filtering, which is
    // why reading the single pixel (3, 3) is enough.
    FloatImage source(kW, kH, c.p), median(kW, kH, c.m), gauss(kW, kH, c.g), mask(kW, kH, c.mask);
    // Alpha is the fourth float of a pixel, hence the start at 3 and the step of 4. With 0.25 the
    // two outcomes differ: a shut gate returns 0.25, an open one writes 1.
    for (int i = 3; i < kW * kH * 4; i += 4) source.pixels[i] = 0.25f;  // a telling alpha
    const FloatImage out = RunSimple(source, median, gauss, mask, c.settings);
    const float P[4] = {c.p, c.p, c.p, 0.25f};
    const float M[3] = {c.m, c.m, c.m};
    const float G[3] = {c.g, c.g, c.g};
    bool spot = false;
    const auto want = Expected(P, M, G, c.mask, c.mask, c.mask, c.settings, nullptr, &spot);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR(out.At(3, 3, ch), want[ch], kTolerance) << ch;
      if (c.expectSource) {
        EXPECT_NEAR(out.At(3, 3, ch), P[ch], kTolerance) << ch;
      }
      // No channel ever moves by more than the range.
      if (ch < 3) {
        // Holds for all cases, including those where the Gaussian lies further away than 0.3 from
        // the source.
        EXPECT_LE(std::abs(out.At(3, 3, ch) - P[ch]), 0.3f + kTolerance);
      }
    }
    // The extra checks are chosen by the text of the name. Renaming a case without changing the
    // string here drops its check silently.
    if (std::string(c.name) == "both degrees 0") {
      EXPECT_NEAR(out.At(3, 3, 0), c.p, kTolerance);
      // Zero strength is not the same as a shut gate: the colour stays, but alpha goes from 0.25
      // to 1.
      EXPECT_NEAR(out.At(3, 3, 3), 1.0f, kTolerance);
    }
    if (std::string(c.name) == "far Gaussian is clamped") {
      // The Gaussian is 0.95 - 0.5 = 0.45 above the source, more than the range allows, so the
      // output stops at 0.5 + 0.3 = 0.8.
      EXPECT_NEAR(out.At(3, 3, 0), c.p + 0.3f, kTolerance);
    }
    if (std::string(c.name) == "dark pixel without detail is a spot") {
      // Source and median are equal, so there is no detail at all, and yet the model must report a
      // spot.
      EXPECT_TRUE(spot);
      EXPECT_GT(out.At(3, 3, 0), c.p + 0.05f);  // pulled towards the Gaussian layer
    }
  }
}

TEST_F(HLFreqProcessFilterTest, EachChannelIsMappedThroughTheCurveByItsOwnValue) {
  // Only red carries detail, so the tone-mapped detail of green and blue is 0 and e is
  // |u.r| / sqrt(3). A filter that mapped every channel by the red value would see
  // e = |u.r| and call the pixel a spot; the threshold lies between the two.
  constexpr int kW = 4, kH = 4;
  FloatImage source(kW, kH, 0.5f), median(kW, kH, 0.5f), gauss(kW, kH, 0.7f), mask(kW, kH, 1.0f);
  for (int i = 0; i < kW * kH; ++i) {
    source.pixels[i * 4 + 0] = 0.56f;  // H.r = 0.06: the steep middle of the curve
    source.pixels[i * 4 + 3] = 1.0f;
  }
  HLFreqSettings s;
  s.spotDegree = 1.0f;
  s.lowFreqAlpha = 0.8f;
  const float P[3] = {0.56f, 0.5f, 0.5f};
  const float M[3] = {0.5f, 0.5f, 0.5f};
  const float G[3] = {0.7f, 0.7f, 0.7f};
  // The curve is read at 0.53 because the detail is halved and centred first: 0.06 / 2 + 0.5.
  // Subtracting 0.5 and doubling undoes this, which gives the tone-mapped red detail.
  const float u = std::abs((lvtest::HardLightAt(0.53f) - 0.5f) * 2.0f);
  // Correct mapping gives e = 0.577 u, the faulty one e = u, and the threshold sits at about 0.722
  // u between them.
  s.acneThreshold = u / std::sqrt(3.0f) * 1.25f;
  // Demands a gap of 0.05 on the upper side, which holds for u above about 0.18. A flatter curve
  // would fail here instead of letting the test pass without telling the two mappings apart.
  ASSERT_LT(s.acneThreshold + 0.05f, u);
  // The scene proves something only if the model itself sees no spot, so this is checked before
  // drawing.
  ASSERT_FALSE(lvtest::HLFreqReference(P, M, G, 1.0f, s).spot);
  const FloatImage out = RunSimple(source, median, gauss, mask, s);
  const lvtest::HLFreqPixel want = lvtest::HLFreqReference(P, M, G, 1.0f, s);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.At(1, 1, c), want.rgb[c], kTolerance) << c;
  // Green is the telling channel: source and median are both 0.5, but the Gaussian is 0.7, so a
  // pixel taken for a spot would shift green upwards.
  EXPECT_NEAR(out.At(1, 1, 1), 0.5f, kTolerance);  // not a spot: green keeps its value
}

TEST_F(HLFreqProcessFilterTest, SimpleFilterRefusesMissingInputs) {
  constexpr int kW = 4, kH = 4;
  FloatImage grey(kW, kH, 0.5f);
  auto texture = lvtest::MakeTexture(grey);
  // Left without a context on purpose; the same object is then given one and must initialise
  // normally, so a failed attempt does not spoil it.
  GLRetouchHLFreqProcessSimpleFilter filter;
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    EXPECT_TRUE(log.Contains(
        "GLRetouchHLFreqProcessSimpleFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  }
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  filter.SetCanvasSize(kW, kH);
  // Slot 0 stays empty while the rest is bound, so the first draw can fail on the source alone.
  filter.BindSource(texture.get(), 1);
  filter.BindSource(texture.get(), 2);
  filter.BindMask(texture.get(), 0);
  filter.BindMaterial(m_pLut.get(), 0);
  // The fill value is a marker for pixels nobody wrote. 0.125 is exact in binary floating point,
  // so it can be compared with ASSERT_EQ afterwards.
  lvtest::FloatTarget target(kW, kH, 0.125f);
  filter.m_bExternalFBO = true;
  {
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(
        log.Contains("GLRetouchHLFreqProcessSimpleFilter::CheckTexture::return false. Src "
                     "Texture is nullptr without Fbo fetch!"));
  }
  // Now the source is present and the curve is missing, which leads to the second message. The new
  // capture below keeps the first message from satisfying the check.
  filter.BindSource(texture.get(), 0);
  filter.BindMaterial(nullptr, 0);
  {
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(
        log.Contains("GLRetouchHLFreqProcessSimpleFilter::CheckTexture::return false. "
                     "Gauss/Median/SkinMask/AdjustLut Texture is nullptr!"));
  }
  // Read once after both refused draws; neither may have touched the target.
  const FloatImage out = target.Read();
  for (float v : out.pixels) ASSERT_EQ(v, 0.125f);
}

TEST_F(HLFreqProcessFilterTest, FetchDrawsInPlaceAndAgreesWithTheTexturePath) {
  constexpr int kW = 16, kH = 16;
  const FloatImage frame = lvtest::RandomByteImage(kW, kH, 8);
  FloatImage median = frame, gauss = frame;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    median.pixels[i] = std::clamp(frame.pixels[i] + ((i * 7) % 11 - 5) / 255.0f, 0.0f, 1.0f);
    gauss.pixels[i] = std::clamp(median.pixels[i] + ((i * 3) % 9 - 4) / 255.0f, 0.0f, 1.0f);
  }
  auto medianTexture = lvtest::MakeByteTexture(median);
  auto gaussTexture = lvtest::MakeByteTexture(gauss);
  FloatImage mask(kW, kH, 1.0f);
  auto maskTexture = lvtest::MakeByteTexture(mask);
  HLFreqSettings s = MixedSettings();
  s.acneThreshold = -1.0f;  // every pixel is a spot: no decision can flip
  // Shared by both paths so that they differ in the source argument and the context alone. It
  // expects the target to be bound already, since the filter is told to use an external
  // framebuffer.
  const auto run = [&](GLRetouchHLFreqProcessSimpleFilter& filter,
                       ServiceEngine::GLTexture* source) {
    filter.SetCanvasSize(kW, kH);
    filter.BindSource(source, 0);
    filter.BindSource(gaussTexture.get(), 1);
    filter.BindSource(medianTexture.get(), 2);
    filter.BindMask(maskTexture.get(), 0);
    filter.BindMaterial(m_pLut.get(), 0);
    Apply(filter, s);
    filter.m_bExternalFBO = true;
    filter.FilterWholeCanvasToFBO();
  };
  auto frameTexture = lvtest::MakeByteTexture(frame);
  GLRetouchHLFreqProcessSimpleFilter plain;
  plain.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(plain.Initialize());
  ServiceEngine::GLFrameBufferObject plainTarget(kW, kH, GL_RGBA);
  // Has to come before `run`, which draws into whatever framebuffer is bound.
  ASSERT_TRUE(plainTarget.Bind());
  run(plain, frameTexture.get());
  const FloatImage viaTexture = lvtest::ReadRgba8(plainTarget);

  // The old context is dropped and a new one is built while the GPU reports a different identity.
  // The identity is needed during construction only: the filter below is initialised after that
  // scope has closed and still selects fetch.
  m_context.reset();
  {
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  auto lutTable = LVCore::HardLightCurve();
  m_pLut = std::make_unique<ServiceEngine::GLTexture>(256, 1, lutTable.data(), GL_LUMINANCE);
  GLRetouchHLFreqProcessSimpleFilter fetching;
  fetching.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(fetching.Initialize());
  // Must be fatal: the draw below passes no source texture, which is refused outside fetch mode.
  ASSERT_TRUE(fetching.m_bUseFBOFetch);
  EXPECT_FALSE(fetching.GetDefines().empty());
  ServiceEngine::GLFrameBufferObject inPlace(kW, kH, GL_RGBA);
  const std::vector<uint8_t> bytes = lvtest::ToBytes(frame);
  // The frame is loaded into the texture of the target itself, because with fetch the target is
  // both the input and the output.
  ASSERT_TRUE(inPlace.GetTexture()->ReloadTexture(kW, kH, bytes.data(), GL_RGBA));
  ASSERT_TRUE(inPlace.Bind());
  // No source texture is bound; the pixel comes from the framebuffer being drawn to.
  run(fetching, nullptr);
  const FloatImage viaFetch = lvtest::ReadRgba8(inPlace);
  // Both paths end in bytes, so they may differ by one rounding step. The small extra term absorbs
  // float error in the comparison.
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), 1.0f / 255.0f + 1e-6f);
  // Guards against a draw that did nothing: the in-place target would then still hold the frame.
  EXPECT_GT(lvtest::MaxDifference(viaFetch, frame, 0, 2), 2.0f / 255.0f);
}

// --- Region filter ---

TEST_F(HLFreqProcessFilterTest, RegionFilterMatchesTheReferenceInsideTheRectangleOnly) {
  constexpr int kW = 48, kH = 32;
  constexpr int kX = 8, kY = 4, kRw = 24, kRh = 20;  // the face rectangle, frame pixels
  const FloatImage frame = lvtest::RandomImage(kW, kH, 40);
  // The rectangle cut out of the frame is the basis for median and Gaussian, so their pixel (0, 0)
  // lines up with frame pixel (8, 4).
  FloatImage regionFrame(kRw, kRh);
  for (int y = 0; y < kRh; ++y)
    for (int x = 0; x < kRw; ++x)
      for (int c = 0; c < 4; ++c) regionFrame.At(x, y, c) = frame.At(kX + x, kY + y, c);
  const FloatImage median = Nudged(regionFrame, 24, 41);
  const FloatImage gauss = Nudged(median, 40, 42);
  const FloatImage faceMask = RandomMask(kRw, kRh, 43);
  const FloatImage skinMask = lvtest::RandomImage(kRw, kRh, 44);
  // The mole mask covers the whole canvas, unlike the other two masks, which have the size of the
  // rectangle. Its zeros lie on slanted lines, so an offset or a flipped axis would show up as a
  // mismatch.
  FloatImage mole(kW, kH, 1.0f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x + 2 * y) % 7 == 0) mole.At(x, y, 0) = 0.0f;
  auto frameTexture = lvtest::MakeTexture(frame);
  auto medianTexture = lvtest::MakeTexture(median);
  auto gaussTexture = lvtest::MakeTexture(gauss);
  auto faceTexture = lvtest::MakeTexture(faceMask);
  auto skinTexture = lvtest::MakeTexture(skinMask);
  auto moleTexture = lvtest::MakeTexture(mole);
  const HLFreqSettings s = MixedSettings();

  GLRetouchHLFreqProcessWithRoiFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  filter.SetCanvasSize(kW, kH);
  filter.BindSource(frameTexture.get(), 0);
  filter.BindMask(faceTexture.get(), 0);
  filter.BindMask(skinTexture.get(), 1);
  filter.BindMask(moleTexture.get(), 2);
  // Slot layout differs from the whole-canvas filter: Gaussian and median are materials 0 and 1
  // here, and the curve moves to material 2.
  filter.BindMaterial(gaussTexture.get(), 0);
  filter.BindMaterial(medianTexture.get(), 1);
  filter.BindMaterial(m_pLut.get(), 2);
  Apply(filter, s);
  constexpr float kClear = 0.125f;
  lvtest::FloatTarget target(kW, kH, kClear);
  const float x0 = kX, y0 = kY, x1 = kX + kRw, y1 = kY + kRh;
  // Corners are in canvas pixels, the pair at y1 first and then the pair at y0. The two arrays
  // below must list the corners in this same order.
  const float positions[8] = {x0, y1, x1, y1, x0, y0, x1, y0};
  // The same corners as fractions of the canvas, used for the frame and the mole mask: x runs from
  // 8/48 to 32/48, y from 4/32 to 24/32.
  const float texcoords[8] = {x0 / kW, y1 / kH, x1 / kW, y1 / kH,
                              x0 / kW, y0 / kH, x1 / kW, y0 / kH};
  // The region-sized textures are covered completely, so their coordinates run from 0 to 1 over
  // the same quad.
  const float roi[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  filter.m_bExternalFBO = true;
  filter.FilterToFBO(positions, texcoords, roi);
  const FloatImage out = target.Read();

  int compared = 0, gated = 0, spots = 0, moleKept = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= kX && x < kX + kRw && y >= kY && y < kY + kRh;
      if (!inside) {
        // Exact comparison, because pixels outside the quad must keep the cleared value bit for
        // bit.
        for (int c = 0; c < 4; ++c) ASSERT_EQ(out.At(x, y, c), kClear) << x << "," << y;
        continue;
      }
      const int rx = x - kX, ry = y - kY;
      float P[4], M[3], G[3], F[3];
      for (int c = 0; c < 4; ++c) P[c] = frame.At(x, y, c);
      for (int c = 0; c < 3; ++c) {
        M[c] = median.At(rx, ry, c);
        G[c] = gauss.At(rx, ry, c);
        // The mole value scales all face channels. Where it is 0, red drops to 0 too, the gate
        // shuts and the source pixel is expected back.
        F[c] = faceMask.At(rx, ry, c) * mole.At(x, y, 0);
      }
      float margin = 1.0f;
      bool spot = false;
      // Three different weights: face red is the gate, face green the spot weight, and skin red
      // times face red the final mix. With face red 0.5 and skin 0.4 the pixel moves 0.2 of the
      // way.
      const auto want =
          Expected(P, M, G, F[0], F[1], skinMask.At(rx, ry, 0) * F[0], s, &margin, &spot);
      if (margin < 0.003f) continue;
      ++compared;
      if (F[0] <= 0.001f) ++gated;
      if (mole.At(x, y, 0) == 0.0f) ++moleKept;
      if (F[0] > 0.001f && spot) ++spots;
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(out.At(x, y, c), want[c], kTolerance) << x << "," << y << " c" << c;
      }
    }
  // The rectangle has 24 x 20 = 480 pixels, so more than 432 must be compared. The other minimums
  // make sure gated, mole and spot pixels all occur.
  EXPECT_GT(compared, kRw * kRh * 9 / 10);
  EXPECT_GT(gated, 40);
  EXPECT_GT(moleKept, 20);
  EXPECT_GT(spots, 40);
}

TEST_F(HLFreqProcessFilterTest, RegionFilterSpotRemovalFollowsTheFaceMaskGreen) {
  constexpr int kS = 4;
  FloatImage frame(kS, kS, 0.005f), median(kS, kS, 0.005f), gauss(kS, kS, 0.2f);
  for (int i = 3; i < kS * kS * 4; i += 4) frame.pixels[i] = 1.0f;
  FloatImage white(kS, kS, 1.0f);
  auto frameTexture = lvtest::MakeTexture(frame);
  auto medianTexture = lvtest::MakeTexture(median);
  auto gaussTexture = lvtest::MakeTexture(gauss);
  auto whiteTexture = lvtest::MakeTexture(white);
  HLFreqSettings s;
  s.spotDegree = 1.0f;
  s.acneThreshold = 0.9f;  // only the dark rule makes these pixels spots
  s.lowFreqAlpha = 0.8f;
  // With the remaining weights at 1 the results are easy to follow: green 0 leaves 0.005, green
  // 0.5 gives 0.005 + 0.195 * 0.5 = 0.1025, and green 1 reaches the Gaussian at 0.2.
  const std::vector<float> greens = {0.0f, 0.5f, 1.0f};
  ASSERT_FALSE(greens.empty());
  for (float green : greens) {
    SCOPED_TRACE(green);
    FloatImage face(kS, kS, 1.0f);
    // Red stays 1, so the gate is open and the mix is full; just the spot weight varies between
    // the runs.
    for (int i = 0; i < kS * kS; ++i) face.pixels[i * 4 + 1] = green;
    auto faceTexture = lvtest::MakeTexture(face);
    GLRetouchHLFreqProcessWithRoiFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(kS, kS);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindMask(faceTexture.get(), 0);
    filter.BindMask(whiteTexture.get(), 1);
    filter.BindMask(whiteTexture.get(), 2);
    filter.BindMaterial(gaussTexture.get(), 0);
    filter.BindMaterial(medianTexture.get(), 1);
    filter.BindMaterial(m_pLut.get(), 2);
    Apply(filter, s);
    lvtest::FloatTarget target(kS, kS);
    const float positions[8] = {0, kS, kS, kS, 0, 0, kS, 0};
    // The rectangle is the whole canvas here, so one array serves both as frame and as region
    // coordinates.
    const float unit[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    filter.m_bExternalFBO = true;
    filter.FilterToFBO(positions, unit, unit);
    // R = M + (G - M) * (0.8 + 0.2) * green: the base is pulled by the green weight.
    EXPECT_NEAR(target.Read().At(1, 1, 0), 0.005f + (0.2f - 0.005f) * green, kTolerance);
  }
}

TEST_F(HLFreqProcessFilterTest, RegionFilterLogsAMissingInputAndDrawsNothing) {
  constexpr int kS = 4;
  FloatImage grey(kS, kS, 0.5f);
  auto texture = lvtest::MakeTexture(grey);
  GLRetouchHLFreqProcessWithRoiFilter filter;
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    EXPECT_TRUE(log.Contains(
        "GLRetouchHLFreqProcessWithRoiFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  }
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  EXPECT_TRUE(filter.GetDefines().empty());
  filter.SetCanvasSize(kS, kS);
  const float positions[8] = {0, kS, kS, kS, 0, 0, kS, 0};
  const float unit[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  // Each required slot left empty in turn; the mole mask is not required.
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(missing);
    // One grey texture fills most slots: the check is about presence, so its content does not
    // matter.
    ServiceEngine::GLTexture* t = texture.get();
    // All six slots are bound again in each pass, which also restores the slot emptied in the pass
    // before. Otherwise later passes would fail for more than one reason.
    filter.BindSource(missing == 0 ? nullptr : t, 0);
    filter.BindMask(missing == 1 ? nullptr : t, 0);
    filter.BindMask(missing == 2 ? nullptr : t, 1);
    filter.BindMaterial(missing == 3 ? nullptr : t, 0);
    filter.BindMaterial(missing == 4 ? nullptr : t, 1);
    filter.BindMaterial(missing == 5 ? nullptr : m_pLut.get(), 2);
    lvtest::FloatTarget target(kS, kS, 0.125f);
    // A new capture per pass, so the message must come from this draw and not from an earlier one.
    lvtest::LogCapture log;
    filter.m_bExternalFBO = true;
    filter.FilterToFBO(positions, unit, unit);
    EXPECT_TRUE(
        log.Contains("GLRetouchHLFreqProcessWithRoiFilter::CheckTexture::return false. "
                     "Bind Texture is nullptr!"));
    for (float v : target.Read().pixels) ASSERT_EQ(v, 0.125f);
  }
}

}  // namespace
