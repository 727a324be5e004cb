// The first bright-eye filter against a CPU reference of its lift and tone curves, with and
// without the extra mask, and its texture checks.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "effect/brighten/GLBrightEyeProcessFilter.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/BrightEyeFilterTestSupport.h"

namespace {

using EffectEngine::GLBrightEyeProcessFilter;
using lvtest::Clamp01;
using lvtest::FloatImage;
using lvtest::kEyeH;
using lvtest::kEyeTolerance;
using lvtest::kEyeW;
using lvtest::Mix;

// The CPU side of the filter's float fields. Field order matters because kFactors and the tests
// fill it by position. The one interval goes to both the horizontal and the vertical field.
struct Factors {
  float bright, shadow, diff, brightSquare, brightLinear, shadowSquare, shadowLinear, interval;
};

// Channel and extra must be set together: the filter chooses its program from the channel, while
// Draw and Reference look at whether extra has pixels. The matrix matters for ROI cases.
struct Inputs {
  FloatImage frame = lvtest::FrameRamps();
  FloatImage mask = lvtest::MaskRamps();
  FloatImage extra;  // empty: no extra mask
  int32_t channel = -1;
  bool roi = false;
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// One pixel as the filter is meant to compute it.
void Reference(const Factors& f, const Inputs& in, int x, int y, float out[3]) {
  float c[3], m[3];
  for (int k = 0; k < 3; ++k) {
    // The output starts as the frame colour, so the early return below means an unchanged pixel.
    c[k] = out[k] = in.frame.At(x, y, k);
    m[k] = in.mask.At(x, y, k);
  }
  float e = 1.0f;
  // Work on a copy, because an extra mask replaces the difference factor and both curves with
  // constants. Bright, shadow and interval still come from the caller.
  Factors used = f;
  if (!in.extra.pixels.empty()) {
    e = lvtest::ExtraMaskAt(in.extra, in.channel, in.roi, in.matrix, x, y);
    used.diff = 3.0f;
    used.brightSquare = -0.3543f;
    used.brightLinear = 1.354f;
    used.shadowSquare = 0.3401f;
    used.shadowLinear = 0.6599f;
  }
  // Both comparisons are strict: a green of exactly 0.01 or an extra mask of exactly 0 leaves the
  // pixel alone.
  if (!(m[1] > 0.01f && e > 0.0f)) return;
  for (int k = 0; k < 3; ++k) {
    float sum = 0.0f;
    // A 5 x 5 box of 25 equal samples around the pixel centre, spaced by the interval in pixels.
    // At 1.5 the offsets are -3, -1.5, 0, 1.5 and 3, so some samples fall between texels and need
    // the bilinear read.
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 2; ++i)
        sum += lvtest::SampleBilinear(in.frame, (x + 0.5f + i * f.interval) / kEyeW,
                                      (y + 0.5f + j * f.interval) / kEyeH, k);
    float l = sum / 25.0f;
    // Stretches the pixel's distance from the local mean, then refuses to go darker than the
    // input. With factor 1.5 and mean 0.5, a colour of 0.6 becomes 0.65, while 0.4 would become
    // 0.35 and so stays 0.4.
    l = std::max(c[k], Clamp01(l + (c[k] - l) * used.diff));
    const float c1 = Mix(c[k], l, f.bright * m[1] * e);
    // The brightening curve, weighted by the mask's blue. With the first row of kFactors, c1 = 0.5
    // gives -0.3543 * 0.25 + 1.354 * 0.5, about 0.588.
    const float c2 = Mix(c1, Clamp01(c1 * c1 * used.brightSquare + c1 * used.brightLinear),
                         m[2] * f.shadow * e);
    // The darkening curve is evaluated on c1, not c2, although the mix starts from c2. For c1 =
    // 0.5 the first row gives about 0.415. Feeding it c2 would change the result wherever red and
    // blue are both above 0.
    out[k] = Mix(c2, Clamp01(c1 * c1 * used.shadowSquare + c1 * used.shadowLinear),
                 m[0] * f.shadow * e);
  }
}

class GLBrightEyeProcessFilterTest : public lvtest::BrightEyeFilterTest {
 protected:
  // The context, channel and ROI flag go in before Initialize, which picks the program. The
  // failure check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  std::unique_ptr<GLBrightEyeProcessFilter> Make(const Inputs& in) {
    auto filter = std::make_unique<GLBrightEyeProcessFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->m_nExtraMaskChannel = in.channel;
    filter->m_bUseRoiExtraMask = in.roi;
    std::copy(std::begin(in.matrix), std::end(in.matrix), filter->m_fMaskMatrix);
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }
  // The textures belong to this call and are gone when it returns, so a later draw has to bind
  // fresh ones, as another call to Draw does.
  FloatImage Draw(GLBrightEyeProcessFilter& filter, const Inputs& in, const Factors& f,
                  const float* extraTexcoords = nullptr) {
    auto frame = lvtest::MakeTexture(in.frame);
    auto mask = lvtest::MakeTexture(in.mask);
    // Declared outside the branch so that the texture is still alive when DrawCanvas runs.
    std::unique_ptr<ServiceEngine::GLTexture> extra;
    filter.BindSource(frame.get(), 0);
    filter.BindMask(mask.get(), 0);
    if (!in.extra.pixels.empty()) {
      extra = lvtest::MakeTexture(in.extra);
      filter.BindMask(extra.get(), 1);
    }
    filter.m_fEyeBrightAlpha = f.bright;
    filter.m_fEyeShadowAlpha = f.shadow;
    filter.m_fDiffFactor = f.diff;
    filter.m_fBrightSquareFactor = f.brightSquare;
    filter.m_fBrightFactor = f.brightLinear;
    filter.m_fShadowSquareFactor = f.shadowSquare;
    filter.m_fShadowFactor = f.shadowLinear;
    filter.m_fHorizontalInterval = filter.m_fVerticalInterval = f.interval;
    return DrawCanvas(filter, extraTexcoords);
  }
  float Difference(const FloatImage& out, const Inputs& in, const Factors& f) {
    return Worst(out, [&](int x, int y, float e[3]) { Reference(f, in, x, y, e); });
  }
};

// The rows vary the sign and size of the factors to reach the clamps. In the second, the bright
// curve gives 1.1 at c1 = 1. In the last, the shadow curve c1 * c1 - c1 is below 0 between 0 and
// 1, and a difference factor of -1 mirrors the colour about its local mean.
const Factors kFactors[] = {
    {0.5f, 0.5f, 1.5f, -0.3543f, 1.354f, 0.3401f, 0.6599f, 1.0f},
    {0.9f, 0.6f, 3.0f, -0.8f, 1.9f, 0.5f, 0.2f, 1.5f},
    {0.45f, 0.3f, 0.0f, 0.2f, 0.7f, -0.4f, 1.6f, 2.0f},
    {1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f, 0.5f},
};

TEST_F(GLBrightEyeProcessFilterTest, MatchesTheCpuReferenceOnRamps) {
  ASSERT_FALSE(std::empty(kFactors));
  const Inputs in;
  // One filter serves all rows, so a factor that was not sent again for a later draw would show as
  // a mismatch.
  auto filter = Make(in);
  EXPECT_EQ(filter->GetDefines(), "");
  for (const Factors& f : kFactors) {
    SCOPED_TRACE(f.bright * 10 + f.diff);
    const FloatImage out = Draw(*filter, in, f);
    EXPECT_LE(Difference(out, in, f), kEyeTolerance);
    // Not a near-identity: the comparison would pass on the input itself.
    EXPECT_GT(lvtest::MaxDifference(out, in.frame, 0, 2), 0.02f);
  }
}

TEST_F(GLBrightEyeProcessFilterTest, ExtraMaskUsesItsChannelAndFixedFactors) {
  // The extra mask is 0 on its left columns, so those pixels keep their colour.
  const FloatImage extra = lvtest::LevelImage(kEyeW, kEyeH, [](int x, int y, int c) {
    // Red and green are 0 left of column 6 and blue is not, which separates the single-channel
    // reads from the maximum. The differing slopes expose a swapped channel.
    const int values[4] = {x < 6 ? 0 : 256 - y * 5, x < 6 ? 0 : x * 8, y * 10, 128};
    return values[c];
  });
  const struct {
    int32_t channel;
    bool roi;
  } cases[] = {{0, false}, {1, false}, {31, false}, {99, false}, {1, true}, {2, true}};
  ASSERT_FALSE(std::empty(cases));
  // Factors the extra-mask programs must ignore.
  const Factors f = {0.8f, 0.7f, 0.2f, 0.9f, 0.1f, -0.9f, 0.3f, 1.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel * 10 + c.roi);
    Inputs in;
    in.extra = extra;
    in.channel = c.channel;
    in.roi = c.roi;
    if (c.roi) {
      // Read by rows, this maps (x, y) to (0.5x + 0.25, 0.1x + 0.7y + 0.05). The corner (1, 1)
      // lands on (0.75, 0.85), so the lookups stay inside the mask, and the 0.1 term would expose
      // a transposed matrix.
      const float matrix[9] = {0.5f, 0.0f, 0.25f, 0.1f, 0.7f, 0.05f, 0.0f, 0.0f, 1.0f};
      std::copy(std::begin(matrix), std::end(matrix), in.matrix);
    }
    auto filter = Make(in);
    EXPECT_TRUE(filter->m_bUseExtraMask);
    // Fed coordinates, unless the program maps the frame point itself; the ROI programs
    // must not read them (a far-off array would show).
    const float farOff[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    const FloatImage out = Draw(*filter, in, f, c.roi ? farOff : nullptr);
    EXPECT_LE(Difference(out, in, f), kEyeTolerance);
    if (!c.roi && c.channel != 31) {  // the maximum reads the blue, not 0 there
      // Column 2 lies in the zero part of the mask, so equality is exact here instead of within
      // the tolerance.
      EXPECT_EQ(out.At(2, 12, 0), in.frame.At(2, 12, 0));
    }
  }
}

TEST_F(GLBrightEyeProcessFilterTest, MaskAtTheThresholdKeepsTheColourExactly) {
  Inputs in;
  // Green at 0.01 exactly (float texture) and full red and blue: no change at all.
  in.mask = FloatImage(kEyeW, kEyeH, 1.0f);
  for (int y = 0; y < kEyeH; ++y)
    for (int x = 0; x < kEyeW; ++x) in.mask.At(x, y, 1) = 0.01f;
  auto filter = Make(in);
  // Float textures read with GL_NEAREST, so that the frame is read exactly.
  auto frame = lvtest::MakeTexture(in.frame, GL_RGBA32F);
  auto mask = lvtest::MakeTexture(in.mask, GL_RGBA32F);
  filter->BindSource(frame.get(), 0);
  filter->BindMask(mask.get(), 0);
  // Full strengths and large factors, so that a pixel slipping past the threshold would move
  // visibly. The fields are set by hand because Draw creates its textures in the default format.
  filter->m_fEyeBrightAlpha = filter->m_fEyeShadowAlpha = 1.0f;
  filter->m_fDiffFactor = 2.0f;
  filter->m_fBrightFactor = filter->m_fShadowFactor = 2.0f;
  EXPECT_EQ(lvtest::MaxDifference(DrawCanvas(*filter), in.frame, 0, 2), 0.0f);

  // An extra mask of 0 under a full eye mask changes nothing either.
  Inputs masked;
  masked.extra = FloatImage(kEyeW, kEyeH, 0.0f);
  masked.channel = 0;
  masked.mask = FloatImage(kEyeW, kEyeH, 1.0f);
  auto withExtra = Make(masked);
  const Factors f = {1.0f, 1.0f, 2.0f, 0.0f, 2.0f, 0.0f, 2.0f, 1.0f};
  EXPECT_EQ(lvtest::MaxDifference(Draw(*withExtra, masked, f), masked.frame, 0, 2), 0.0f);
}

TEST_F(GLBrightEyeProcessFilterTest, MissingTexturesAreLoggedAndNothingIsDrawn) {
  lvtest::LogCapture log;
  GLBrightEyeProcessFilter orphan;
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(log.Contains("GLBrightEyeProcessFilter::Initialize:: m_pServiceContextRef is nullptr!"));

  const FloatImage image(4, 4, 0.25f);
  auto texture = lvtest::MakeTexture(image);
  // The fourth row differs from the third in its channel alone: a missing extra mask matters once
  // a channel is chosen.
  const struct {
    int32_t channel;
    bool source, eyeMask, extraMask;
    const char* message;  // null: the checks pass
  } cases[] = {
      {-1, false, true, false, "Src/EyeMask Texture is nullptr!"},
      {-1, true, false, false, "Src/EyeMask Texture is nullptr!"},
      {-1, true, true, false, nullptr},
      {1, true, true, false, "Extra Mask Texture is nullptr!"},
      {1, true, true, true, nullptr},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message != nullptr ? c.message : "pass");
    Inputs in;
    in.channel = c.channel;
    auto filter = Make(in);
    filter->BindSource(c.source ? texture.get() : nullptr, 0);
    filter->BindMask(c.eyeMask ? texture.get() : nullptr, 0);
    filter->BindMask(c.extraMask ? texture.get() : nullptr, 1);
    // Drops whatever Make logged, so the search below sees the messages of CheckTexture alone.
    log.Clear();
    EXPECT_EQ(filter->CheckTexture(), c.message == nullptr);
    if (c.message == nullptr) continue;
    const std::string expected =
        std::string("GLBrightEyeProcessFilter::CheckTexture::return false. ") + c.message;
    EXPECT_TRUE(log.Contains(expected));
    bool tagged = false;
    for (const lvtest::LogEntry& e : log.Entries()) tagged |= e.tag == "EffectEngine";
    EXPECT_TRUE(tagged);
    // The draw stops at the check and leaves the target as it was.
    const FloatImage out = DrawCanvas(*filter);
    EXPECT_EQ(lvtest::MaxDifference(out, FloatImage(kEyeW, kEyeH, 0.5f)), 0.0f);
  }
}

}  // namespace
