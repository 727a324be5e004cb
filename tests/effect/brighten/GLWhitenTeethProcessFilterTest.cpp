// The teeth whitening filters (look-up image and colour bands) against CPU references on
// RGBA16F targets: the recolour, the weight from the teeth and extra masks, the program and
// define choice, the texture checks and the framebuffer-fetch path.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/brighten/GLWhitenTeethProcessWithHslFilter.h"
#include "effect/brighten/GLWhitenTeethProcessWithLutFilter.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/WhitenTeethFilterTestSupport.h"

namespace {

using EffectEngine::GLWhitenTeethProcessBaseFilter;
using EffectEngine::GLWhitenTeethProcessWithHslFilter;
using EffectEngine::GLWhitenTeethProcessWithLutFilter;
using lvtest::ExtraPick;
using lvtest::FloatImage;
using lvtest::Rgb;
using lvtest::WhitenSettings;

constexpr float kTolerance = 1e-3f;
// A quarter is exact in a half float, so untouched target pixels can be compared with equality.
constexpr float kClear = 0.25f;
// The frame, and the mouth rectangle drawn inside it with the ROI masks at its size.
constexpr int kW = 80, kH = 48;
// Covers columns 12 to 67 and rows 8 to 39, which leaves a border on all four sides where a draw
// that spills over would be seen.
constexpr int kX0 = 12, kY0 = 8, kRw = 56, kRh = 32;
constexpr char kFetchDefine[] = "FRAMEBUFFER_FETCH_ADRENO";
constexpr int kErrorPriority = 6;

enum class Kind { kLut, kHsl };

// How the extra mask comes in, with the settings it goes with.
struct MaskCase {
  // The filter reads nChannel and the CPU reference reads ePick, so the two must name the same
  // thing: 0 goes with red and 1 with green. A channel of -1 means no extra mask.
  const char* pName;
  int32_t nChannel;  // kMaxRgbChannel: the table's CHANNEL_TYPE_MAX_RGB
  bool bRoi;
  float fBase, fFactor;
  ExtraPick ePick;
  bool bGrayFuse;
  float fSoftLight;
};

// A placeholder that the filter does not receive: ChannelOf swaps it for the number in the program
// service's table. It has to stay apart from -1, which means no mask.
constexpr int32_t kMaxRgbChannel = -100;

// Later tests pick rows by index, so the order matters: row 0 has no extra mask, gray fuse or soft
// light, and row 1 has a whole-frame mask.
const MaskCase kMaskCases[] = {
    {"teeth mask only", -1, false, 0.0f, 0.0f, ExtraPick::kRed, false, 0.0f},
    {"whole-frame mouth mask", 0, false, 1.0f, -1.0f, ExtraPick::kRed, true, 0.0f},
    {"per-face parsing mask", 1, true, 0.0f, 1.0f, ExtraPick::kGreen, false, 0.4f},
    {"maximum of RGB", kMaxRgbChannel, false, 0.0f, 1.0f, ExtraPick::kMaxRgb, true, 0.7f},
};

// Cell values (-1..1) of the eight bands, band x 3 + (hue, saturation, lightness).
std::array<float, 24> TeethBands() {
  // Band b and component c are stored at b * 3 + c, the layout that the reference and the
  // SetHsbParam loops use. The saturation of yellow, band 2, is at index 7.
  std::array<float, 24> v{};
  const float rows[8][3] = {
      {-0.8f, 0.2f, 0.3f},   // red: the hue goes below 0 near 0 degrees
      {0.4f, -0.6f, 0.3f},   // orange
      {0.2f, -1.0f, 0.5f},   // yellow: the whitening itself
      {0.5f, -0.3f, 0.2f},   // green
      {-1.0f, 0.4f, -0.2f},  // cyan
      {0.3f, 0.7f, -0.4f},   // blue
      {1.0f, -0.2f, 0.5f},   // purple
      {0.6f, -0.5f, 0.1f},   // magenta
  };
  for (int b = 0; b < 8; ++b)
    for (int c = 0; c < 3; ++c) v[b * 3 + c] = rows[b][c];
  return v;
}

// Only the yellow band, as a whitening configuration sets it.
std::array<float, 24> YellowOnly() {
  // Starts from zeros, so the other seven bands have no effect.
  std::array<float, 24> v{};
  v[2 * 3 + 1] = -1.0f;
  v[2 * 3 + 2] = 0.5f;
  return v;
}

// Holds CPU images next to the textures made from them, so that the references read the same
// texels as the shader. A test that edits an image has to make its texture again. The usual path
// is Prepare, then Draw, then ExpectMatches.
class WhitenTeethFilterTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since creating textures needs its GL context.
    lvtest::FilterTest::SetUp();
    // The frame: random outside the rectangle, the wheel and ramps inside it.
    m_frame = lvtest::RandomImage(kW, kH, 3);
    const FloatImage inner = lvtest::WheelAndRamps(kRw, kRh);
    for (int y = 0; y < kRh; ++y)
      for (int x = 0; x < kRw; ++x)
        for (int c = 0; c < 4; ++c) m_frame.At(kX0 + x, kY0 + y, c) = inner.At(x, y, c);
    // The teeth mask: weights from nothing to full through the minimum of green and blue.
    m_mask = FloatImage(kRw, kRh, 1.0f);
    // The smaller of each pair is the weight: 1, 0.6, 0.5, 0.3, 0 and 0.02. At strength 0.9 the
    // last gives 0.018, so two of the six fall under the 0.05 threshold.
    const float pairs[6][2] = {{1.0f, 1.0f}, {0.8f, 0.6f}, {0.5f, 0.9f},
                               {0.3f, 0.3f}, {1.0f, 0.0f}, {0.02f, 1.0f}};
    for (int y = 0; y < kRh; ++y)
      for (int x = 0; x < kRw; ++x) {
        // The pattern moves by two columns per row, so the weights are spread over the hues and
        // ramps and a flipped or shifted mask would not match.
        const float* pair = pairs[(x + 2 * y) % 6];
        m_mask.At(x, y, 0) = 0.0f;  // red plays no part
        m_mask.At(x, y, 1) = pair[0];
        m_mask.At(x, y, 2) = pair[1];
      }
    // Two sizes: one extra mask spans the whole frame, the other just the mouth rectangle.
    m_frameExtra = lvtest::RandomImage(kW, kH, 11);
    m_roiExtra = lvtest::RandomImage(kRw, kRh, 12);
    m_lut = lvtest::LutImage();
    m_pFrameTexture = lvtest::MakeTexture(m_frame);
    // Stored as 32-bit floats, so the shader gets the mask values the reference uses and both fall
    // on the same side of the threshold.
    m_pMaskTexture = lvtest::MakeTexture(m_mask, GL_RGBA32F);
    m_pFrameExtraTexture = lvtest::MakeTexture(m_frameExtra, GL_RGBA32F);
    m_pRoiExtraTexture = lvtest::MakeTexture(m_roiExtra, GL_RGBA32F);
    m_pLutTexture = lvtest::MakeTexture(m_lut);
  }
  void TearDown() override {
    // The textures go before the base tear-down, in reverse of SetUp, because deleting them still
    // needs the context.
    m_pFrameTexture.reset();
    m_pMaskTexture.reset();
    m_pFrameExtraTexture.reset();
    m_pRoiExtraTexture.reset();
    m_pLutTexture.reset();
    lvtest::FilterTest::TearDown();
  }

  // Looks up the channel number by its define, so the tests do not fix the number themselves. If
  // the define is missing, the test is marked as failed and 0 lets it run on.
  int32_t ChannelOf(int32_t channel) {
    if (channel != kMaxRgbChannel) return channel;
    for (const auto& entry : m_context->GetGLProgramService()->m_mapChannelTypeDefine) {
      if (entry.second == "CHANNEL_TYPE_MAX_RGB") return entry.first;
    }
    ADD_FAILURE() << "no CHANNEL_TYPE_MAX_RGB in the channel-type table";
    return 0;
  }

  // The filter set up for `mask` with its textures bound; strength 0.9.
  void Prepare(GLWhitenTeethProcessBaseFilter& filter, const MaskCase& mask) {
    // These four fields decide the program and its defines, so they must be set before Initialize.
    // The factors, degree and matrix below are set afterwards.
    filter.m_pServiceContextRef = m_context.get();
    filter.m_nExtraMaskChannel = ChannelOf(mask.nChannel);
    filter.m_bUseRoiExtraMask = mask.bRoi;
    filter.m_bEnableGrayFuse = mask.bGrayFuse;
    // In a helper, ASSERT leaves the helper and not the test, so a caller carries on with a filter
    // that has no textures bound.
    ASSERT_TRUE(filter.Initialize()) << mask.pName;
    filter.m_fExtraMaskBaseFactor = mask.fBase;
    filter.m_fExtraMaskFactor = mask.fFactor;
    filter.m_fSoftLightAlpha = mask.fSoftLight;
    filter.m_fDegree = 0.9f;
    // Screen point to ROI coordinate, scaled as a whole to show the homogeneous divide.
    const float matrix[9] = {2.0f * kW / kRw,
                             0.0f,
                             -2.0f * kX0 / kRw,
                             0.0f,
                             2.0f * kH / kRh,
                             -2.0f * kY0 / kRh,
                             0.0f,
                             0.0f,
                             2.0f};
    for (int i = 0; i < 9; ++i) filter.m_fMaskMatrix[i] = matrix[i];
    filter.BindSource(m_pFrameTexture.get(), 0);
    filter.BindMask(m_pMaskTexture.get(), 0);
    // The mask's size has to match the coordinates it is read with: the rectangle's own size for
    // ROI, the frame's size otherwise.
    filter.BindMask(mask.nChannel == -1 ? nullptr
                    : mask.bRoi         ? m_pRoiExtraTexture.get()
                                        : m_pFrameExtraTexture.get(),
                    1);
    // Bound for both kinds of filter. The HSL filter does not ask for it, as its rows in the
    // missing-texture test show.
    filter.BindMaterial(m_pLutTexture.get(), 0);
  }

  // Draws the mouth rectangle into an RGBA16F target cleared to kClear.
  FloatImage Draw(GLWhitenTeethProcessBaseFilter& filter) {
    // The target is created before the filter draws, since with m_bExternalFBO set the filter uses
    // the framebuffer that is already in place.
    lvtest::HalfTarget target(kW, kH, kClear);
    filter.SetCanvasSize(kW, kH);
    filter.m_bExternalFBO = true;
    const float x1 = kX0 + kRw, y1 = kY0 + kRh;
    // Corners in pixels, in the order a triangle strip takes them. The texture coordinates pair
    // with them by index and span the ROI mask from 0 to 1.
    const float positions[8] = {kX0, kY0, x1, kY0, kX0, y1, x1, y1};
    const float texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    filter.FilterRectangleToFBO(positions, texcoords);
    return target.Read();
  }

  static WhitenSettings SettingsOf(const MaskCase& mask) {
    // Mirrors what Prepare gives the filter, including the strength of 0.9. Change the two
    // together. Tests that raise m_fDegree to 1 work out their weights themselves.
    WhitenSettings s;
    s.degree = 0.9f;
    s.softLight = mask.fSoftLight;
    s.grayFuse = mask.bGrayFuse;
    s.extraMask = mask.nChannel != -1;
    s.pick = mask.ePick;
    s.baseFactor = mask.fBase;
    s.factor = mask.fFactor;
    return s;
  }

  // Compares `out` with the reference inside the rectangle and with the clear value outside;
  // pixels whose weight lies at the 0.05 threshold are left out. Returns how many pixels the
  // filter changed by more than 0.02.
  template <typename Recolour>
  int ExpectMatches(const FloatImage& out, const MaskCase& mask, Recolour recolour) {
    // The recolour function is passed in, so the weighting and mixing checks are shared by both
    // filters. The changed count goes up once per colour channel, so one pixel can add up to 3.
    const WhitenSettings s = SettingsOf(mask);
    int changed = 0, skipped = 0;
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= kX0 && x < kX0 + kRw && y >= kY0 && y < kY0 + kRh;
        if (!inside) {
          for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(x, y, c), kClear) << x << "," << y;
          continue;
        }
        const int u = x - kX0, v = y - kY0;
        // The teeth mask is indexed from the rectangle's corner, not from the frame's. Frame pixel
        // (12, 8) reads mask texel (0, 0).
        const float* maskTexel = &m_mask.pixels[(static_cast<std::size_t>(v) * kRw + u) * 4];
        // An ROI mask uses the rectangle's coordinates and a whole-frame mask the frame's. Mixing
        // them up would read the wrong texel.
        const float* extraTexel =
            mask.bRoi ? &m_roiExtra.pixels[(static_cast<std::size_t>(v) * kRw + u) * 4]
                      : &m_frameExtra.pixels[(static_cast<std::size_t>(y) * kW + x) * 4];
        const float w = lvtest::WhitenWeight(maskTexel, extraTexel, s);
        // The result jumps at the threshold, so a tiny rounding difference between the shader and
        // the CPU could put such a pixel on opposite sides.
        if (std::abs(w - 0.05f) < 2e-3f) {
          ++skipped;
          continue;
        }
        const Rgb c = {m_frame.At(x, y, 0), m_frame.At(x, y, 1), m_frame.At(x, y, 2)};
        const Rgb want = lvtest::WhitenMix(c, recolour(c), w, s);
        for (int k = 0; k < 3; ++k) {
          const float d = std::abs(out.At(x, y, k) - want[k]);
          worst = std::max(worst, d);
          EXPECT_LE(d, kTolerance) << mask.pName << " at " << x << "," << y << " channel " << k;
          if (std::abs(out.At(x, y, k) - c[k]) > 0.02f) ++changed;
        }
        EXPECT_EQ(out.At(x, y, 3), 1.0f);
      }
    // Fewer than 89 of the 1792 pixels may be skipped, so that leaving pixels out cannot hollow
    // out the comparison.
    EXPECT_LT(skipped, kRw * kRh / 20) << mask.pName;
    return changed;
  }

  FloatImage m_frame, m_mask, m_frameExtra, m_roiExtra, m_lut;
  std::unique_ptr<ServiceEngine::GLTexture> m_pFrameTexture, m_pMaskTexture, m_pFrameExtraTexture,
      m_pRoiExtraTexture, m_pLutTexture;
};

TEST_F(WhitenTeethFilterTest, LutRecolourMatchesTheReferenceOnRampsAndAHueWheel) {
  ASSERT_GT(std::size(kMaskCases), 0u);
  for (const MaskCase& mask : kMaskCases) {
    SCOPED_TRACE(mask.pName);
    // Created before Prepare, so that it also records what is logged while the filter is set up.
    lvtest::LogCapture log;
    GLWhitenTeethProcessWithLutFilter filter;
    Prepare(filter, mask);
    const FloatImage out = Draw(filter);
    // Every uniform sent is one the chosen program has.
    EXPECT_FALSE(log.Contains("there is no uniform")) << mask.pName;
    const int changed =
        ExpectMatches(out, mask, [&](const Rgb& c) { return lvtest::LutReference(m_lut, c); });
    // Needs more than 448 changed channels. Otherwise a filter and a reference that both do
    // nothing would agree.
    EXPECT_GT(changed, kRw * kRh / 4) << mask.pName;
  }
}

TEST_F(WhitenTeethFilterTest, HslBandsMatchTheReferenceOnRampsAndAHueWheel) {
  // The full set makes neighbouring bands overlap with different shifts, and the second is a plain
  // whitening set-up.
  const std::array<float, 24> bandSets[] = {TeethBands(), YellowOnly()};
  for (const auto& bands : bandSets) {
    for (const MaskCase& mask : kMaskCases) {
      SCOPED_TRACE(mask.pName);
      lvtest::LogCapture log;
      GLWhitenTeethProcessWithHslFilter filter;
      Prepare(filter, mask);
      // The bands are set after Initialize and still have to reach the shader in the draw below.
      for (uint32_t b = 0; b < 8; ++b)
        for (uint32_t c = 0; c < 3; ++c) filter.SetHsbParam(b, c, bands[b * 3 + c]);
      const FloatImage out = Draw(filter);
      EXPECT_FALSE(log.Contains("there is no uniform")) << mask.pName;
      const int changed =
          ExpectMatches(out, mask, [&](const Rgb& c) { return lvtest::HslReference(c, bands); });
      // A lower bar than for the look-up image, because the yellow-only set leaves most hues
      // alone.
      EXPECT_GT(changed, kRw * kRh / 20) << mask.pName;
    }
  }
}

TEST_F(WhitenTeethFilterTest, RedBandHueBelowZeroComesRoundFrom360) {
  // Pure red at hue 0 with a negative red hue shift: hue 360 - 11.28 is a slightly bluish red.
  std::array<float, 24> bands{};
  // The same shift that the filter gets below through SetHsbParam. It turns hue 0 into 348.72,
  // where blue is 11.28 / 60 = 0.188 while red stays 1 and green 0.
  bands[0] = -0.8f;
  const Rgb want = lvtest::HslReference({1.0f, 0.0f, 0.0f}, bands);
  EXPECT_NEAR(want[0], 1.0f, 1e-6f);
  EXPECT_NEAR(want[2], 11.28f / 60.0f, 1e-4f);
  EXPECT_EQ(want[1], 0.0f);
  FloatImage red(kW, kH, 0.0f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) red.At(x, y, 0) = red.At(x, y, 3) = 1.0f;
  // Replaced before Prepare, which binds whatever m_pFrameTexture points to at that moment.
  m_pFrameTexture = lvtest::MakeTexture(red);
  GLWhitenTeethProcessWithHslFilter filter;
  Prepare(filter, kMaskCases[0]);
  filter.m_fDegree = 1.0f;
  filter.SetHsbParam(0, 0, -0.8f);
  const FloatImage out = Draw(filter);
  // Full teeth-mask weight at (kX0, kY0): pair (1, 1).
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.At(kX0, kY0, k), want[k], kTolerance) << k;
}

TEST_F(WhitenTeethFilterTest, WeightAtOrBelowTheThresholdKeepsTheColourExactly) {
  // A yellowish tooth colour on every pixel, teeth-mask weights around 0.05 at strength 1.
  FloatImage tooth(kW, kH, 0.0f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Multiples of 1 / 256 are exact in half floats, which makes the equality check on unchanged
      // pixels possible.
      tooth.At(x, y, 0) = 204.0f / 256.0f;
      tooth.At(x, y, 1) = 180.0f / 256.0f;
      tooth.At(x, y, 2) = 77.0f / 256.0f;
      tooth.At(x, y, 3) = 1.0f;
    }
  m_pFrameTexture = lvtest::MakeTexture(tooth);
  // The mask's green is 1, so the minimum with blue is the listed weight itself. The values sit
  // just below, exactly on and just above 0.05.
  const float weights[] = {0.0f, 0.03f, 0.0499f, 0.05f, 0.06f};
  for (int y = 0; y < kRh; ++y)
    for (int x = 0; x < kRw; ++x) {
      m_mask.At(x, y, 1) = 1.0f;
      m_mask.At(x, y, 2) = weights[x % 5];
    }
  // SetUp uploaded the old mask, so the edited image needs a new texture.
  m_pMaskTexture = lvtest::MakeTexture(m_mask, GL_RGBA32F);
  for (Kind kind : {Kind::kLut, Kind::kHsl}) {
    std::unique_ptr<GLWhitenTeethProcessBaseFilter> filter;
    if (kind == Kind::kLut) {
      filter = std::make_unique<GLWhitenTeethProcessWithLutFilter>();
    } else {
      // Kept as the derived type until the bands are set, since the base pointer does not offer
      // SetHsbParam here. The two values are the whitening ones for yellow.
      auto hsl = std::make_unique<GLWhitenTeethProcessWithHslFilter>();
      hsl->SetHsbParam(2, 1, -1.0f);
      hsl->SetHsbParam(2, 2, 0.5f);
      filter = std::move(hsl);
    }
    Prepare(*filter, kMaskCases[0]);
    filter->m_fDegree = 1.0f;
    const FloatImage out = Draw(*filter);
    for (int y = kY0; y < kY0 + kRh; ++y)
      for (int x = kX0; x < kX0 + kRw; ++x) {
        // The weights repeat every five columns counted from the rectangle's left edge, so kX0 is
        // taken off first.
        const float w = weights[(x - kX0) % 5];
        float diff = 0.0f;
        for (int c = 0; c < 3; ++c)
          diff = std::max(diff, std::abs(out.At(x, y, c) - tooth.At(x, y, c)));
        // A weight equal to the threshold still counts as no change.
        if (w <= 0.05f) {
          ASSERT_EQ(diff, 0.0f) << "weight " << w << " at " << x << "," << y;
        } else {
          ASSERT_GT(diff, 0.004f) << "weight " << w << " at " << x << "," << y;
        }
      }
  }
}

TEST_F(WhitenTeethFilterTest, BandsOfZerosChangeNothingAndBandThreeOnlyWhenSet) {
  GLWhitenTeethProcessWithHslFilter zeros;
  // The bands are left at their initial zeros, while the strength of 1 lets the recolour reach
  // most of the mask pattern.
  Prepare(zeros, kMaskCases[0]);
  zeros.m_fDegree = 1.0f;
  const FloatImage still = Draw(zeros);
  for (int y = kY0; y < kY0 + kRh; ++y)
    for (int x = kX0; x < kX0 + kRw; ++x)
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(still.At(x, y, c), m_frame.At(x, y, c), kTolerance) << x << "," << y;
      }
  // Band 3 with only its saturation set: its hue starts shifting by 10 degrees, on green.
  GLWhitenTeethProcessWithHslFilter green;
  Prepare(green, kMaskCases[0]);
  green.m_fDegree = 1.0f;
  green.SetHsbParam(3, 1, 0.01f);
  const FloatImage moved = Draw(green);
  std::array<float, 24> bands{};
  bands[3 * 3 + 1] = 0.01f;
  int greenChanged = 0;
  for (int y = kY0; y < kY0 + kRh; ++y)
    for (int x = kX0; x < kX0 + kRw; ++x) {
      const Rgb c = {m_frame.At(x, y, 0), m_frame.At(x, y, 1), m_frame.At(x, y, 2)};
      const float* t = &m_mask.pixels[(static_cast<std::size_t>(y - kY0) * kRw + (x - kX0)) * 4];
      // At strength 1 with no extra mask, the weight is just the smaller of green and blue. The
      // values in the mask pattern stay well clear of 0.05, so no pixel has to be skipped.
      const float w = std::min(t[1], t[2]);
      const Rgb want =
          lvtest::WhitenMix(c, lvtest::HslReference(c, bands), w, SettingsOf(kMaskCases[0]));
      for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(moved.At(x, y, k), want[k], kTolerance) << x << "," << y;
        if (std::abs(moved.At(x, y, k) - c[k]) > 0.02f) ++greenChanged;
      }
    }
  // A saturation setting of 0.01 is tiny, so this many visible changes show that the hue shift
  // came with it.
  EXPECT_GT(greenChanged, 20);
}

TEST_F(WhitenTeethFilterTest, SetHsbParamStoresOnlyBandsZeroToSevenAndComponentsZeroToTwo) {
  GLWhitenTeethProcessWithHslFilter filter;
  for (float v : filter.m_fHsbParam) ASSERT_EQ(v, 0.0f);
  filter.SetHsbParam(0, 0, -0.25f);
  filter.SetHsbParam(7, 2, 1.0f);
  filter.SetHsbParam(3, 1, 0.5f);
  float before[24];
  std::copy(std::begin(filter.m_fHsbParam), std::end(filter.m_fHsbParam), before);
  // Values are stored times 100 at band * 3 + component: (0, 0) is entry 0, (7, 2) is entry 23 and
  // (3, 1) is entry 10.
  EXPECT_EQ(before[0], -25.0f);
  EXPECT_EQ(before[23], 100.0f);
  EXPECT_EQ(before[10], 50.0f);
  // Checking the combined index would not be enough: (0, 3) would land on entry 3, the hue of band
  // 1. For the largest 32-bit band, band * 3 wraps around.
  const uint32_t refused[][2] = {{8, 0},
                                 {0, 3},
                                 {8, 2},
                                 {7, 3},
                                 {std::numeric_limits<uint32_t>::max(), 0},
                                 {0, std::numeric_limits<uint32_t>::max()}};
  for (const auto& pair : refused) {
    filter.SetHsbParam(pair[0], pair[1], 0.75f);
    for (int i = 0; i < 24; ++i)
      ASSERT_EQ(filter.m_fHsbParam[i], before[i]) << pair[0] << "," << pair[1];
  }
}

// ---- Programs and defines ----

struct ProgramCase {
  // One expected program choice: the filter's settings on the left, the program name and the ids
  // of its two shaders on the right.
  Kind eKind;
  int32_t nChannel;
  bool bRoi;
  bool bFetch;
  const char* pKey;
  uint32_t nVertexId, nFragmentId;
};

// An ROI flag without a channel changes nothing, and fetch affects neither the name nor the ids.
// Both kinds share their vertex shaders and differ in the fragment ones.
const ProgramCase kProgramCases[] = {
    {Kind::kLut, -1, false, false, "WHITEN_TEETH_PROCESS_WITH_LUT", 0x73CC132F, 0x1F4E1269},
    {Kind::kLut, -1, true, false, "WHITEN_TEETH_PROCESS_WITH_LUT", 0x73CC132F, 0x1F4E1269},
    {Kind::kLut, -1, false, true, "WHITEN_TEETH_PROCESS_WITH_LUT", 0x73CC132F, 0x1F4E1269},
    {Kind::kLut, 1, true, false, "WHITEN_TEETH_PROCESS_WITH_LUT_AND_ROIEXTRA_MASK", 0xCB8B3C63,
     0x10C4DAE6},
    {Kind::kLut, 1, true, true, "WHITEN_TEETH_PROCESS_WITH_LUT_AND_ROIEXTRA_MASK", 0xCB8B3C63,
     0x10C4DAE6},
    {Kind::kLut, 0, false, false, "WHITEN_TEETH_PROCESS_WITH_LUT_AND_EXTRA_MASK", 0x074462E1,
     0xC4CE7336},
    {Kind::kLut, 0, false, true, "WHITEN_TEETH_PROCESS_WITH_LUT_AND_EXTRA_MASK", 0x074462E1,
     0xC4CE7336},
    {Kind::kHsl, -1, false, false, "WHITEN_TEETH_PROCESS_WITH_HSL", 0x73CC132F, 0x5D1A7A15},
    {Kind::kHsl, -1, true, true, "WHITEN_TEETH_PROCESS_WITH_HSL", 0x73CC132F, 0x5D1A7A15},
    {Kind::kHsl, 1, true, false, "WHITEN_TEETH_PROCESS_WITH_HSL_AND_ROIEXTRA_MASK", 0xCB8B3C63,
     0x8F495EE6},
    {Kind::kHsl, 1, true, true, "WHITEN_TEETH_PROCESS_WITH_HSL_AND_ROIEXTRA_MASK", 0xCB8B3C63,
     0x8F495EE6},
    {Kind::kHsl, 0, false, false, "WHITEN_TEETH_PROCESS_WITH_HSL_AND_EXTRA_MASK", 0x074462E1,
     0x45D5B856},
    {Kind::kHsl, 0, false, true, "WHITEN_TEETH_PROCESS_WITH_HSL_AND_EXTRA_MASK", 0x074462E1,
     0x45D5B856},
};

std::unique_ptr<GLWhitenTeethProcessBaseFilter> MakeFilter(Kind kind) {
  if (kind == Kind::kLut) return std::make_unique<GLWhitenTeethProcessWithLutFilter>();
  return std::make_unique<GLWhitenTeethProcessWithHslFilter>();
}

// Builds the form in which the failure log names a shader, with the id in decimal.
std::string PairKey(uint32_t second) { return "1002175023_" + std::to_string(second); }

TEST_F(WhitenTeethFilterTest, ProgramAndSourceKeysFollowExtraMaskRoiFlagAndFetch) {
  ASSERT_GT(std::size(kProgramCases), 0u);
  // Both sets live across the rows, to compare programs between different filters and settings.
  std::set<std::string> keys;
  std::set<ServiceEngine::GLProgram*> programs;
  for (const ProgramCase& row : kProgramCases) {
    SCOPED_TRACE(row.pKey);
    // Fills in the context's fetch support before Initialize reads it. Both fetch fields are
    // written for each row, because a shared context would otherwise keep those of the row before.
    const auto configure = [&](GLWhitenTeethProcessBaseFilter& filter,
                               ServiceEngine::ServiceContext* context) {
      ServiceEngine::GLStateService* state = context->GetGLStateService();
      ASSERT_NE(state, nullptr);
      state->m_bSupportFramebufferFetch = row.bFetch;
      state->m_strFramebufferFetchDefine = row.bFetch ? kFetchDefine : "";
      filter.m_pServiceContextRef = context;
      filter.m_nExtraMaskChannel = row.nChannel;
      filter.m_bUseRoiExtraMask = row.bRoi;
    };
    // From shader files, which this test does not have: a fresh registry names what it
    // looked for.
    ServiceEngine::ServiceContext files;
    files.GetGlobalStateService()->m_bShaderName = true;
    auto fromFiles = MakeFilter(row.eKind);
    configure(*fromFiles, &files);
    lvtest::LogCapture log;
    EXPECT_FALSE(fromFiles->Initialize());
    // The defines and the flags checked below are available even though Initialize failed, so the
    // failed filter can still supply the key.
    const std::string defines = fromFiles->GetDefines();
    const std::string key = ServiceEngine::GLProgramService::GenerateProgramKey(row.pKey, defines);
    EXPECT_TRUE(log.Contains("Failed to create GLProgram(Key: " + key + "): (" +
                             PairKey(row.nVertexId) + ", " + PairKey(row.nFragmentId) + ")"))
        << key;
    EXPECT_EQ(fromFiles->m_bUseFBOFetch, row.bFetch);
    EXPECT_EQ(fromFiles->m_bUseExtraMask, row.nChannel != -1);
    // Tests whether the defines end with the fetch define. The length check comes first because
    // the subtraction would wrap around on a shorter string.
    EXPECT_EQ(defines.size() >= std::strlen(kFetchDefine) &&
                  defines.compare(defines.size() - std::strlen(kFetchDefine), std::string::npos,
                                  kFetchDefine) == 0,
              row.bFetch)
        << defines;
    // From the built-in texts: every program compiles, one per key.
    auto builtIn = MakeFilter(row.eKind);
    configure(*builtIn, m_context.get());
    ASSERT_TRUE(builtIn->Initialize()) << key;
    EXPECT_EQ(builtIn->GetDefines(), defines);
    // A key seen for the first time must bring a new program, and a repeated key must bring one
    // already seen. The first two rows share a key, as they differ in an ROI flag that has no
    // effect.
    if (keys.insert(key).second) {
      EXPECT_TRUE(programs.insert(builtIn->m_pRefProgram).second) << key;
    } else {
      EXPECT_EQ(programs.count(builtIn->m_pRefProgram), 1u) << key;
    }
  }
  // The 13 rows give 12 keys because of that one repeat.
  EXPECT_EQ(keys.size(), 12u);  // six programs, each with and without fetch
}

TEST_F(WhitenTeethFilterTest, DefinesJoinChannelGrayFuseAndFetchInThatOrder) {
  struct DefineCase {
    int32_t nChannel;
    bool bGrayFuse, bFetch, bForceDisable;
    const char* pWant;
  };
  // Semicolons stand between the parts and not at the ends. Channel 99 has no entry and leaves the
  // bare prefix, and a forced disable removes the fetch define although the device offers it.
  const DefineCase cases[] = {
      {-1, false, false, false, ""},
      {-1, true, false, false, "USE_GRAY_FUSE"},
      {1, true, false, false, "EXTRA_MASK_CHANNEL_TYPE_G;USE_GRAY_FUSE"},
      {0, false, false, false, "EXTRA_MASK_CHANNEL_TYPE_R"},
      {99, false, false, false, "EXTRA_MASK_"},
      {-1, false, true, false, "FRAMEBUFFER_FETCH_ADRENO"},
      {-1, true, true, false, "USE_GRAY_FUSE;FRAMEBUFFER_FETCH_ADRENO"},
      {1, true, true, false, "EXTRA_MASK_CHANNEL_TYPE_G;USE_GRAY_FUSE;FRAMEBUFFER_FETCH_ADRENO"},
      {1, false, true, true, "EXTRA_MASK_CHANNEL_TYPE_G"},
  };
  ServiceEngine::GLStateService* state = m_context->GetGLStateService();
  for (const DefineCase& row : cases) {
    SCOPED_TRACE(row.pWant);
    // These fields belong to the shared context, so each row sets them again, including the rows
    // without fetch.
    state->m_bSupportFramebufferFetch = row.bFetch;
    state->m_strFramebufferFetchDefine = row.bFetch ? kFetchDefine : "";
    for (Kind kind : {Kind::kLut, Kind::kHsl}) {
      auto filter = MakeFilter(kind);
      filter->m_pServiceContextRef = m_context.get();
      filter->m_nExtraMaskChannel = row.nChannel;
      filter->m_bEnableGrayFuse = row.bGrayFuse;
      // Has to come before Initialize, which settles m_bUseFBOFetch and the defines.
      filter->SetForceDisableFBOFetch(row.bForceDisable);
      ASSERT_TRUE(filter->Initialize());
      EXPECT_EQ(filter->GetDefines(), row.pWant);
      EXPECT_EQ(filter->m_bUseFBOFetch, row.bFetch && !row.bForceDisable);
    }
  }
}

TEST_F(WhitenTeethFilterTest, UnknownChannelReadsTheExtraMaskRed) {
  // Starts from the whole-frame row, whose reference reads red. Changing the channel to 99 leaves
  // that expectation in place, and ChannelOf passes 99 through as it is.
  MaskCase unknown = kMaskCases[1];
  unknown.pName = "unknown channel";
  unknown.nChannel = 99;
  GLWhitenTeethProcessWithLutFilter filter;
  Prepare(filter, unknown);
  const FloatImage out = Draw(filter);
  ExpectMatches(out, unknown, [&](const Rgb& c) { return lvtest::LutReference(m_lut, c); });
}

// ---- Failures ----

TEST_F(WhitenTeethFilterTest, EveryMissingTextureIsRefusedWithItsMessage) {
  struct MissingCase {
    Kind eKind;
    bool bMask, bMaterial, bExtra, bSource;  // which textures are bound
    int32_t nChannel;
    const char* pMessage;
  };
  // The rows also fix the order of the checks: mask and look-up image, then extra mask, then
  // source. With everything missing, the first message is the one reported. Channel -1 skips the
  // extra-mask check.
  const MissingCase cases[] = {
      {Kind::kLut, false, true, true, true, 0,
       "GLWhitenTeethProcessWithLutFilter::CheckTexture::return false. Mask/WhiteMap Texture is "
       "nullptr!"},
      {Kind::kLut, true, false, true, true, 0,
       "GLWhitenTeethProcessWithLutFilter::CheckTexture::return false. Mask/WhiteMap Texture is "
       "nullptr!"},
      {Kind::kLut, false, false, false, false, 0,
       "GLWhitenTeethProcessWithLutFilter::CheckTexture::return false. Mask/WhiteMap Texture is "
       "nullptr!"},
      {Kind::kLut, true, true, false, false, 0,
       "GLWhitenTeethProcessWithLutFilter::CheckTexture::return false. ExtraMask Texture is "
       "nullptr!"},
      {Kind::kLut, true, true, true, false, 0,
       "GLWhitenTeethProcessWithLutFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"},
      {Kind::kLut, true, true, false, false, -1,
       "GLWhitenTeethProcessWithLutFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"},
      {Kind::kHsl, false, true, false, false, 0,
       "GLWhitenTeethProcessWithHslFilter::CheckTexture::return false. Mask Texture is nullptr!"},
      {Kind::kHsl, true, false, false, false, 1,
       "GLWhitenTeethProcessWithHslFilter::CheckTexture::return false. ExtraMask Texture is "
       "nullptr!"},
      {Kind::kHsl, true, false, true, false, 1,
       "GLWhitenTeethProcessWithHslFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"},
  };
  for (const MissingCase& row : cases) {
    SCOPED_TRACE(row.pMessage);
    auto filter = MakeFilter(row.eKind);
    MaskCase mask = kMaskCases[1];
    mask.nChannel = row.nChannel;
    // Binds a full set first, so the lines below take away just the textures that the row marks as
    // missing.
    Prepare(*filter, mask);
    if (!row.bMask) filter->BindMask(nullptr, 0);
    if (!row.bMaterial) filter->BindMaterial(nullptr, 0);
    if (!row.bExtra) filter->BindMask(nullptr, 1);
    if (!row.bSource) filter->BindSource(nullptr, 0);
    EXPECT_FALSE(filter->CheckTexture());
    // Created after the direct CheckTexture call, so the message found below must come from the
    // draw itself.
    lvtest::LogCapture log;
    const FloatImage out = Draw(*filter);
    bool found = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text.find(row.pMessage) == std::string::npos) continue;
      found = true;
      // There is no break after a match, so each matching entry has its tag and priority checked.
      EXPECT_EQ(entry.tag, "EffectEngine");
      EXPECT_EQ(entry.priority, kErrorPriority);
    }
    EXPECT_TRUE(found);
    // Covers the whole target with all four channels, so a partial draw or a stray clear would be
    // seen too.
    for (float v : out.pixels) ASSERT_EQ(v, kClear);
  }
}

TEST_F(WhitenTeethFilterTest, NoContextNoVerticesOrNoTargetDrawsNothing) {
  for (Kind kind : {Kind::kLut, Kind::kHsl}) {
    auto filter = MakeFilter(kind);
    lvtest::LogCapture log;
    EXPECT_FALSE(filter->Initialize());
    EXPECT_TRUE(log.Contains(std::string(kind == Kind::kLut ? "GLWhitenTeethProcessWithLutFilter"
                                                            : "GLWhitenTeethProcessWithHslFilter") +
                             "::Initialize:: m_pServiceContextRef is nullptr!"));
    // The same filter can be initialised after its first attempt failed for want of a context.
    Prepare(*filter, kMaskCases[0]);
    lvtest::HalfTarget target(kW, kH, kClear);
    filter->SetCanvasSize(kW, kH);
    filter->m_bExternalFBO = true;
    const float quad[8] = {0, 0, kW, 0, 0, kH, kW, kH};
    // One call lacks the texture coordinates and the next the positions; both must return before
    // drawing.
    filter->FilterRectangleToFBO(quad, nullptr);
    filter->FilterRectangleToFBO(nullptr, quad);
    EXPECT_TRUE(log.Contains(
        "GLWhitenTeethProcessBaseFilter::FilterRectangleToFBO::positions or mask texcoords are "
        "nullptr!"));
    // Without a target of its own and without a context to take one from.
    filter->m_bExternalFBO = false;
    // Initialize has already run with a context, so this reaches the framebuffer step of the draw
    // and not an earlier check.
    filter->m_pServiceContextRef = nullptr;
    // The target is bound although the filter should not use it, so a draw that went ahead anyway
    // would leave marks in it.
    target.Bind();
    const float texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    filter->FilterRectangleToFBO(quad, texcoords);
    bool bindFailed = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text.find("GLWhitenTeethProcessBaseFilter::FilterRectangleToFBO::BindFBO fail") ==
          std::string::npos) {
        continue;
      }
      bindFailed = true;
      EXPECT_EQ(entry.tag, "EffectEngine");
    }
    EXPECT_TRUE(bindFailed);
    for (float v : target.Read().pixels) ASSERT_EQ(v, kClear);
  }
}

TEST_F(WhitenTeethFilterTest, QuadComesFromItsOwn64ByteBufferKeptAcrossDraws) {
  GLWhitenTeethProcessWithLutFilter filter;
  Prepare(filter, kMaskCases[0]);
  // The buffer is made by the first draw, not by Initialize.
  EXPECT_EQ(filter.m_pVertexBuffer, nullptr);
  Draw(filter);
  ASSERT_NE(filter.m_pVertexBuffer, nullptr);
  EXPECT_EQ(filter.m_pVertexBuffer->m_nSize, 64);
  // Kept as a plain pointer to compare identity: the second draw must refill this buffer and not
  // replace it.
  const ServiceEngine::GLVertexBufferObject* first = filter.m_pVertexBuffer.get();
  // A second quad over the left half of the rectangle, its mask coordinates halved too.
  lvtest::HalfTarget target(kW, kH, kClear);
  // The middle is 12 + 28 = 40, so the second quad covers columns 12 to 39.
  const float xm = kX0 + kRw / 2, y1 = kY0 + kRh;
  const float positions[8] = {kX0, kY0, xm, kY0, kX0, y1, xm, y1};
  // Half the width with half the coordinate range keeps the scale, so a pixel reads the same mask
  // texel as in the full rectangle. Data left over from the first quad would paint the right half
  // as well.
  const float texcoords[8] = {0, 0, 0.5f, 0, 0, 1, 0.5f, 1};
  filter.FilterRectangleToFBO(positions, texcoords);
  const FloatImage out = target.Read();
  EXPECT_EQ(filter.m_pVertexBuffer.get(), first);
  // The draw has to leave no array buffer bound, or later code that uses client-side vertex arrays
  // would read from it.
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  const WhitenSettings s = SettingsOf(kMaskCases[0]);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= kX0 && x < xm && y >= kY0 && y < y1;
      if (!inside) {
        ASSERT_EQ(out.At(x, y, 0), kClear) << x << "," << y;
        continue;
      }
      const float* t = &m_mask.pixels[(static_cast<std::size_t>(y - kY0) * kRw + (x - kX0)) * 4];
      const Rgb c = {m_frame.At(x, y, 0), m_frame.At(x, y, 1), m_frame.At(x, y, 2)};
      const Rgb want =
          lvtest::WhitenMix(c, lvtest::LutReference(m_lut, c), s.degree * std::min(t[1], t[2]), s);
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(out.At(x, y, k), want[k], kTolerance) << x << "," << y;
    }
}

// ---- Framebuffer fetch ----

TEST_F(WhitenTeethFilterTest, FetchInPlaceAgreesWithTheSourceTexturePath) {
  const FloatImage frame = lvtest::RandomByteImage(kW, kH, 21);
  FloatImage inner = lvtest::WheelAndRamps(kRw, kRh);
  FloatImage bytesFrame = frame;
  for (int y = 0; y < kRh; ++y)
    for (int x = 0; x < kRw; ++x)
      for (int c = 0; c < 3; ++c)
        bytesFrame.At(kX0 + x, kY0 + y, c) = std::round(inner.At(x, y, c) * 255.0f) / 255.0f;
  const std::vector<uint8_t> bytes = lvtest::ToBytes(bytesFrame);
  ServiceEngine::GLStateService* state = m_context->GetGLStateService();
  const float x1 = kX0 + kRw, y1 = kY0 + kRh;
  const float positions[8] = {kX0, kY0, x1, kY0, kX0, y1, x1, y1};
  const float texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  for (Kind kind : {Kind::kLut, Kind::kHsl}) {
    for (const MaskCase& mask : kMaskCases) {
      SCOPED_TRACE(mask.pName);
      // Runs one path from start to finish with a new filter, since fetch support is read in
      // Initialize. The context's fetch fields keep the values of the latest run.
      const auto run = [&](bool fetch) {
        state->m_bSupportFramebufferFetch = fetch;
        state->m_strFramebufferFetchDefine = fetch ? kFetchDefine : "";
        auto filter = MakeFilter(kind);
        if (kind == Kind::kHsl) {
          const auto bands = TeethBands();
          auto* hsl = static_cast<GLWhitenTeethProcessWithHslFilter*>(filter.get());
          for (uint32_t b = 0; b < 8; ++b)
            for (uint32_t c = 0; c < 3; ++c) hsl->SetHsbParam(b, c, bands[b * 3 + c]);
        }
        auto source = lvtest::MakeByteTexture(bytesFrame);
        // The fixture's texture is replaced because Prepare binds m_pFrameTexture as the source.
        m_pFrameTexture = std::move(source);
        Prepare(*filter, mask);
        EXPECT_EQ(filter->m_bUseFBOFetch, fetch);
        // Without a source texture, the colour can come from nowhere but the target, so the fetch
        // path cannot quietly fall back to sampling.
        if (fetch) filter->BindSource(nullptr, 0);
        ServiceEngine::GLFrameBufferObject target(kW, kH, GL_RGBA);
        // The target is filled with the frame before the draw. The fetch path needs it as its
        // input, and for the texture path it makes the pixels outside the rectangle match as well.
        EXPECT_TRUE(target.GetTexture()->ReloadTexture(kW, kH, bytes.data(), GL_RGBA));
        EXPECT_TRUE(target.Bind());
        filter->SetCanvasSize(kW, kH);
        filter->m_bExternalFBO = true;
        filter->FilterRectangleToFBO(positions, texcoords);
        return lvtest::ReadRgba8(target);
      };
      const FloatImage viaTexture = run(false);
      const FloatImage viaFetch = run(true);
      // Allows one byte step, as the two paths may round differently, plus a little for the float
      // comparison.
      EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), 1.0f / 255.0f + 1e-6f);
      // Guards against both paths agreeing because neither changed the frame.
      EXPECT_GT(lvtest::MaxDifference(viaFetch, bytesFrame, 0, 2), 4.0f / 255.0f);
    }
  }
}

}  // namespace
