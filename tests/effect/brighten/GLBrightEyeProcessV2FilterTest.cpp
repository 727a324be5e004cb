// The second bright-eye filter against a CPU reference of its curve lookup, pupil mix and
// thresholded high-pass, with and without the extra mask, and its texture checks.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>

#include "effect/brighten/GLBrightEyeProcessV2Filter.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/BrightEyeFilterTestSupport.h"

namespace {

using EffectEngine::GLBrightEyeProcessV2Filter;
using lvtest::Clamp01;
using lvtest::FloatImage;
using lvtest::kEyeH;
using lvtest::kEyeTolerance;
using lvtest::kEyeW;
using lvtest::Mix;

constexpr int kLutSize = 256;

// A 256 x 1 curve with its own shape per channel, values k / 1024 (exact in half floats).
FloatImage Curve(float rGamma, float gGamma, float bGamma) {
  // Entry i holds (i / 255) to the power of the channel's gamma. For i = 128 and gamma 2 that is
  // about 0.25197, stored as 258 / 1024. A gamma below 1 lifts the curve and one above 1 lowers
  // it.
  FloatImage lut(kLutSize, 1);
  const float gammas[3] = {rGamma, gGamma, bGamma};
  for (int i = 0; i < kLutSize; ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = std::pow(static_cast<float>(i) / (kLutSize - 1), gammas[c]);
      lut.At(i, 0, c) = std::round(v * 1024.0f) / 1024.0f;
    }
    lut.At(i, 0, 3) = 1.0f;
  }
  return lut;
}

// Filled by position in kSettings and the tests, so the field order matters. The threshold is in
// colour units and the interval in pixels.
struct Settings {
  float bright, sharpAlpha, threshold, factor, interval;
};

// The pupil look-up image is bound when pupilMask has pixels and is otherwise ignored. As the
// filter takes its extra mask from the channel and the reference takes it from extra, those two
// must be set together.
struct Inputs {
  FloatImage frame = lvtest::FrameRamps();
  FloatImage mask = lvtest::MaskRamps();
  FloatImage lut = Curve(0.6f, 0.75f, 0.5f);
  FloatImage pupilMask;  // empty: no pupil pass
  FloatImage pupilLut = Curve(1.6f, 1.3f, 2.0f);
  FloatImage extra;  // empty: no extra mask
  int32_t channel = -1;
  bool roi = false;
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Channel k of the curve at x, read at (x, 0.5) with linear filtering.
float Lookup(const FloatImage& lut, float x, int k) { return lvtest::SampleBilinear(lut, x, 0.5f, k); }

void Reference(const Settings& s, const Inputs& in, int x, int y, float out[3]) {
  float c[3], m[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = out[k] = in.frame.At(x, y, k);
    m[k] = in.mask.At(x, y, k);
  }
  float e = 1.0f;
  if (!in.extra.pixels.empty()) {
    e = lvtest::ExtraMaskAt(in.extra, in.channel, in.roi, in.matrix, x, y);
  }
  // This filter is gated by the mask's red, with strict comparisons as the two cut-offs.
  if (!(m[0] > 0.01f && e > 0.0f)) return;
  const bool pupil = !in.pupilMask.pixels.empty();
  // Luma is the mixing weight of the curves, so a dark pixel takes little of them and a white one
  // nearly all. The three weights add up to about 1.
  const float luma = c[0] * 0.298912f + c[1] * 0.586611f + c[2] * 0.114478f;
  // Without a pupil pass p is 1, which leaves the sharpening weight further down unaffected.
  const float p = pupil ? in.pupilMask.At(x, y, 0) : 1.0f;
  float result[3];
  for (int k = 0; k < 3; ++k) {
    const float eye = Mix(c[k], Lookup(in.lut, c[k], k), luma);
    float t = eye;
    // The pupil mask blends between two finished results: p = 0 gives the eye curve, p = 1 the
    // pupil curve. Both start from the frame colour, so the curves do not stack.
    if (pupil) t = Mix(eye, Mix(c[k], Lookup(in.pupilLut, c[k], k), luma), p);
    // The mask channel behind the brightening changes with the mode: green with a pupil pass, red
    // without. The gate above uses red in both.
    result[k] = Mix(c[k], t, s.bright * (pupil ? m[1] : m[0]) * e);
  }
  if (s.sharpAlpha > 0.0f) {
    const float weights[3] = {0.0625f, 0.125f, 0.0625f};
    for (int k = 0; k < 3; ++k) {
      float blur = 0.0f;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          // The centre weighs 0.25, its four side neighbours 0.125 and the four corners 0.0625.
          // That is 0.25 + 0.5 + 0.25 = 1, so a flat area blurs to itself and has no high-pass.
          const float w = (i == 0 && j == 0) ? 0.25f : (i == 0 || j == 0 ? 0.125f : weights[0]);
          blur += w * lvtest::SampleBilinear(in.frame, (x + 0.5f + i * s.interval) / kEyeW,
                                             (y + 0.5f + j * s.interval) / kEyeH, k);
        }
      float d = c[k] - blur;
      // Takes the threshold off the size of d and keeps its sign. With a threshold of 0.02, 0.05
      // becomes 0.03, -0.05 becomes -0.03, and values from -0.02 to 0.02 become 0, so faint noise
      // is not sharpened.
      d = std::max(d - s.threshold, 0.0f) - std::max(-d - s.threshold, 0.0f);
      // The detail comes from the original frame but is added to the curved colour. The sum is
      // clamped before the mix, and the weight uses the mask's red even with a pupil pass.
      result[k] = Mix(result[k], Clamp01(result[k] + s.factor * d), s.sharpAlpha * m[0] * p * e);
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = result[k];
}

class GLBrightEyeProcessV2FilterTest : public lvtest::BrightEyeFilterTest {
 protected:
  // The pupil flag follows from the inputs and, like the channel and ROI flag, has to be in place
  // before Initialize.
  std::unique_ptr<GLBrightEyeProcessV2Filter> Make(const Inputs& in) {
    auto filter = std::make_unique<GLBrightEyeProcessV2Filter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->m_nExtraMaskChannel = in.channel;
    filter->m_bUseRoiExtraMask = in.roi;
    filter->m_bUsePupil = !in.pupilMask.pixels.empty();
    std::copy(std::begin(in.matrix), std::end(in.matrix), filter->m_fMaskMatrix);
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }
  // Slots in use: mask 0 is the eye, mask 1 the pupil and mask 2 the extra mask; material 0 is the
  // eye curve and material 1 the pupil curve. The textures live for this call.
  FloatImage Draw(GLBrightEyeProcessV2Filter& filter, const Inputs& in, const Settings& s,
                  const float* extraTexcoords = nullptr) {
    auto frame = lvtest::MakeTexture(in.frame);
    auto mask = lvtest::MakeTexture(in.mask);
    auto lut = lvtest::MakeTexture(in.lut);
    std::unique_ptr<ServiceEngine::GLTexture> pupilMask, pupilLut, extra;
    filter.BindSource(frame.get(), 0);
    filter.BindMask(mask.get(), 0);
    filter.BindMaterial(lut.get(), 0);
    if (!in.pupilMask.pixels.empty()) {
      pupilMask = lvtest::MakeTexture(in.pupilMask);
      pupilLut = lvtest::MakeTexture(in.pupilLut);
      filter.BindMask(pupilMask.get(), 1);
      filter.BindMaterial(pupilLut.get(), 1);
    }
    if (!in.extra.pixels.empty()) {
      extra = lvtest::MakeTexture(in.extra);
      filter.BindMask(extra.get(), 2);
    }
    filter.m_fEyeBrightAlpha = s.bright;
    filter.m_fSharpnessAlpha = s.sharpAlpha;
    filter.m_fSharpnessThreshold = s.threshold;
    filter.m_fSharpnessFactor = s.factor;
    filter.m_fHorizontalInterval = filter.m_fVerticalInterval = s.interval;
    return DrawCanvas(filter, extraTexcoords);
  }
  float Difference(const FloatImage& out, const Inputs& in, const Settings& s) {
    return Worst(out, [&](int x, int y, float e[3]) { Reference(s, in, x, y, e); });
  }
};

// The first row has no sharpening and so tests the curves alone. The second sharpens without a
// threshold, and the others add one along with wider sample spacing.
const Settings kSettings[] = {
    {1.0f, 0.0f, 0.0f, 2.0f, 1.0f},
    {0.7f, 0.8f, 0.0f, 2.0f, 1.0f},
    {0.5f, 1.0f, 0.02f, 6.0f, 1.5f},
    {0.9f, 0.6f, 0.005f, 12.0f, 2.0f},
};

FloatImage PupilRamps() {
  return lvtest::LevelImage(kEyeW, kEyeH, [](int x, int y, int c) {
    return c == 3 ? 256 : 256 - x * 11 + y * 2;
  });
}

TEST_F(GLBrightEyeProcessV2FilterTest, MatchesTheCpuReferenceOnRampsWithAndWithoutPupil) {
  ASSERT_FALSE(std::empty(kSettings));
  // Sharp edges for the high-pass: every fourth column of the frame is darker.
  Inputs plain;
  // A symmetric kernel returns the centre value on a linear ramp, so on plain ramps the high-pass
  // would be close to 0 and its threshold and factor would go untested.
  for (int y = 0; y < kEyeH; ++y)
    for (int x = 0; x < kEyeW; x += 4)
      for (int c = 0; c < 3; ++c) plain.frame.At(x, y, c) *= 0.5f;
  // Copied after the columns are darkened, so that both runs share one frame and differ in the
  // pupil pass.
  Inputs pupil = plain;
  pupil.pupilMask = PupilRamps();
  for (const Inputs* in : {&plain, &pupil}) {
    auto filter = Make(*in);
    for (const Settings& s : kSettings) {
      // The 100 tells the pupil runs apart from the plain ones in a failure message.
      SCOPED_TRACE(s.bright * 10 + s.sharpAlpha + (in == &pupil ? 100 : 0));
      const FloatImage out = Draw(*filter, *in, s);
      EXPECT_LE(Difference(out, *in, s), kEyeTolerance);
      EXPECT_GT(lvtest::MaxDifference(out, in->frame, 0, 2), 0.02f);
    }
  }
}

TEST_F(GLBrightEyeProcessV2FilterTest, CurveLookupKeepsEachChannel) {
  // One curve per channel: red lifted, green identity, blue lowered. Full masks and luma
  // weight only: the red must rise, the green stay and the blue fall.
  Inputs in;
  in.mask = FloatImage(kEyeW, kEyeH, 1.0f);
  in.lut = Curve(0.5f, 1.0f, 2.0f);
  // Replaces the i / 255 ramp with i / 256. A linear lookup at 0.5 falls midway between entries
  // 127 and 128 and gives 127.5 / 256, about 0.498, so green moves by a tiny amount.
  for (int i = 0; i < kLutSize; ++i) in.lut.At(i, 0, 1) = static_cast<float>(i) / 256.0f;
  auto filter = Make(in);
  // Sharpening is off, so the rise of red and the fall of blue come from the curves.
  const Settings s = {1.0f, 0.0f, 0.0f, 2.0f, 1.0f};
  const FloatImage out = Draw(*filter, in, s);
  EXPECT_LE(Difference(out, in, s), kEyeTolerance);
  const int x = 10, y = 12;
  EXPECT_GT(out.At(x, y, 0), in.frame.At(x, y, 0) + 0.02f);
  EXPECT_LT(out.At(x, y, 2), in.frame.At(x, y, 2) - 0.02f);
}

TEST_F(GLBrightEyeProcessV2FilterTest, ExtraMaskAtFedOrMappedCoordinates) {
  const FloatImage extra = lvtest::LevelImage(kEyeW, kEyeH, [](int x, int y, int c) {
    const int values[4] = {x < 5 ? 0 : 256 - y * 6, x < 5 ? 0 : x * 8, y * 11, 200};
    return values[c];
  });
  const struct {
    int32_t channel;
    bool roi, pupil;
  } cases[] = {{1, false, false}, {31, false, true}, {1, true, true}, {99, false, false},
               // The program without pupil reads fed coordinates: the draw maps them.
               {1, true, false}, {0, true, false}};
  ASSERT_FALSE(std::empty(cases));
  const Settings s = {0.9f, 0.7f, 0.01f, 4.0f, 1.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel * 100 + c.roi * 10 + c.pupil);
    Inputs in;
    in.extra = extra;
    in.channel = c.channel;
    in.roi = c.roi;
    if (c.pupil) in.pupilMask = PupilRamps();
    if (c.roi) {
      const float matrix[9] = {0.6f, 0.1f, 0.2f, 0.0f, 0.5f, 0.3f, 0.0f, 0.0f, 1.0f};
      std::copy(std::begin(matrix), std::end(matrix), in.matrix);
    }
    auto filter = Make(in);
    // Initialize leaves the vertex buffer empty; the first draw creates it, with the same size for
    // all the programs here.
    EXPECT_EQ(filter->m_pVertexBuffer, nullptr);
    // In the ROI cases these coordinates must have no effect, whether the shader or the draw does
    // the mapping. If they were used, the lookup would land far outside the mask.
    const float farOff[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    const FloatImage out = Draw(*filter, in, s, c.roi ? farOff : nullptr);
    EXPECT_LE(Difference(out, in, s), kEyeTolerance);
    ASSERT_NE(filter->m_pVertexBuffer, nullptr);
    EXPECT_EQ(filter->m_pVertexBuffer->m_nSize, 96);
  }
}

TEST_F(GLBrightEyeProcessV2FilterTest, MaskAtTheThresholdKeepsTheColourExactly) {
  Inputs in;
  in.mask = FloatImage(kEyeW, kEyeH, 1.0f);
  for (int y = 0; y < kEyeH; ++y)
    for (int x = 0; x < kEyeW; ++x) in.mask.At(x, y, 0) = 0.01f;
  auto filter = Make(in);
  // Float textures read with GL_NEAREST: the interpolated frame coordinate of the driver is
  // off by a few thousandths of a texel on one of the two triangles.
  auto frame = lvtest::MakeTexture(in.frame, GL_RGBA32F);
  auto mask = lvtest::MakeTexture(in.mask, GL_RGBA32F);
  // A strongly lifting curve with both strengths at 1, so a pixel that passed the gate would be
  // clearly brighter.
  auto lut = lvtest::MakeTexture(Curve(0.3f, 0.3f, 0.3f));
  filter->BindSource(frame.get(), 0);
  filter->BindMask(mask.get(), 0);
  filter->BindMaterial(lut.get(), 0);
  filter->m_fEyeBrightAlpha = filter->m_fSharpnessAlpha = 1.0f;
  EXPECT_EQ(lvtest::MaxDifference(DrawCanvas(*filter), in.frame, 0, 2), 0.0f);
}

TEST_F(GLBrightEyeProcessV2FilterTest, MissingTexturesAreLogged) {
  lvtest::LogCapture log;
  GLBrightEyeProcessV2Filter orphan;
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(
      log.Contains("GLBrightEyeProcessV2Filter::Initialize:: m_pServiceContextRef is nullptr!"));

  auto texture = lvtest::MakeTexture(FloatImage(4, 4, 0.25f));
  const std::string base = "GLBrightEyeProcessV2Filter::CheckTexture::return false. ";
  const std::string first = "Src/EyeMask/Lut Texture is nullptr!";
  const std::string pupil = "Pupil Mask/Lut Texture is nullptr";
  const std::string extra = "Extra Mask Texture is nullptr";
  // Bound slots as bits: 1 source 0, 2 mask 0, 4 material 0, 8 mask 1, 16 material 1,
  // 32 mask 2.
  const struct {
    int32_t channel;
    bool pupil;
    int bound;
    std::string message;  // empty: the checks pass
  } cases[] = {
      {-1, false, 2 | 4, first},      {-1, false, 1 | 4, first},   {-1, false, 1 | 2, first},
      {-1, false, 7, ""},             {-1, true, 7 | 16, pupil},   {-1, true, 7 | 8, pupil},
      {-1, true, 31, ""},             {1, false, 7 | 8 | 16, extra}, {1, true, 31, extra},
      {1, true, 63, ""},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound * 10 + c.pupil);
    // Built by hand because Make derives the pupil flag from a pupil image, and here the flag has
    // to be set while its textures are missing.
    auto filter = std::make_unique<GLBrightEyeProcessV2Filter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->m_nExtraMaskChannel = c.channel;
    filter->m_bUsePupil = c.pupil;
    ASSERT_TRUE(filter->Initialize());
    const auto pick = [&](int bit) { return (c.bound & bit) != 0 ? texture.get() : nullptr; };
    filter->BindSource(pick(1), 0);
    filter->BindMask(pick(2), 0);
    filter->BindMaterial(pick(4), 0);
    filter->BindMask(pick(8), 1);
    filter->BindMaterial(pick(16), 1);
    filter->BindMask(pick(32), 2);
    log.Clear();
    EXPECT_EQ(filter->CheckTexture(), c.message.empty());
    if (c.message.empty()) continue;
    // Exactly one entry: the check stops at the first group that is incomplete.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
    EXPECT_NE(log.Entries()[0].text.find(base + c.message), std::string::npos)
        << log.Entries()[0].text;
    // The pupil and extra-mask messages have no "!": the first one's text must not match them.
    if (c.message != first) {
      EXPECT_EQ(log.Entries()[0].text.find("!"), std::string::npos);
    }
  }
}

}  // namespace
