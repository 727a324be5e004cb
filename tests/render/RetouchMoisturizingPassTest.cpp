// The moisturizing pass on the surfaceless context, with NV21 hardware buffers as the
// camera and output frames. Where only the working size matters, the pass is told a large
// source size while the frames themselves stay small.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gl/MoisturizingTestSupport.h"
#include "render/RetouchMoisturizingPass.h"
#include "render/gl/GaussFilter.h"
#include "render/gl/RetouchMoisturizing.h"
#include "render/gl/YUVToGray.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::RetouchMoisturizingPass;
using Lucernova::TexCoordRect;
using Lucernova::TextureHandle;
using lvtest::YuvFrame;

// Halves to a working size of 16, which is already even, so at frame size a working texel covers
// exactly 2 x 2 frame pixels. It is also large enough for the pass to draw, which a source side of
// 20 is not.
constexpr int kFrame = 32;

// Initialisation waits for the first Pass() call, so a test can look at m_pass before Init, give
// it a shader path of its own, or run it uninitialised. Tests that need a working pass go through
// Pass() and the others use m_pass directly.
class RetouchMoisturizingPassTest : public lvtest::MoisturizingGLTest {
 protected:
  // m_pass initialised from the programs' texts.
  RetouchMoisturizingPass& Pass() {
    // The flag is set even if Init fails, so a failure is reported once and later calls do not try
    // again. EXPECT is used because the ASSERT macros need a function that returns void.
    if (!m_bInit) {
      m_pass.SetShaderPath(ResourceDir());
      EXPECT_EQ(m_pass.Init(), 0);
      m_bInit = true;
    }
    return m_pass;
  }

  // Blocks of 6 x 6 pixels alternating between two lumas, neutral chroma.
  YuvFrame& CheckerFrame() {
    // Block edges fall on multiples of 6, which are even, so no 2 x 2 group of pixels straddles an
    // edge: pixels 4 and 5 belong to one block, 6 and 7 to the next. The half-size luma is
    // therefore exactly 70 or 190 before the blur.
    return Frame(
        kFrame, kFrame,
        [](int x, int y) { return (x / 6 + y / 6) % 2 ? uint8_t{190} : uint8_t{70}; },
        [](int, int) { return uint8_t{128}; }, [](int, int) { return uint8_t{128}; });
  }

  // Destroyed after the fixture's frames, with the shared context still current.
  RetouchMoisturizingPass m_pass;
  bool m_bInit = false;
};

// Bilinear sample of the red channel of RGBA bytes (w x h), texel centres at whole numbers,
// clamped to the edge.
float SampleRed(const std::vector<uint8_t>& rgba, int w, int h, float tx, float ty) {
  // Clamping the indices, not the coordinates, lets the two neighbours of an edge sample fall on
  // the same texel. The factor 4 steps over whole RGBA texels to the red byte.
  const auto at = [&](int x, int y) {
    return static_cast<float>(rgba[4 * (std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]);
  };
  // Rounds down, not towards zero, because coordinates can be negative. At tx = -0.25 this gives
  // x0 = -1 and fx = 0.75, and both neighbours clamp to texel 0. A plain cast would give x0 = 0
  // and fx = -0.25, which extrapolates away from texel 1.
  const int x0 = static_cast<int>(std::floor(tx));
  const int y0 = static_cast<int>(std::floor(ty));
  const float fx = tx - static_cast<float>(x0);
  const float fy = ty - static_cast<float>(y0);
  const float top = (1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0);
  const float bottom = (1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1);
  return (1 - fy) * top + fy * bottom;
}

// The first block reads m_pass directly, since calling Pass() would already initialise it and hide
// the empty state.
TEST_F(RetouchMoisturizingPassTest, StartsEmptyAndInitBuildsThreeProgramsAndTwoCurveMaps) {
  EXPECT_EQ(m_pass.GetScale(), 0.5f);
  EXPECT_EQ(m_pass.GetWorkingWidth(), 0);
  EXPECT_EQ(m_pass.GetWorkingHeight(), 0);
  EXPECT_EQ(m_pass.GetRetouchFilter(), nullptr);
  EXPECT_FALSE(m_pass.GetHardLightMap());

  RetouchMoisturizingPass& pass = Pass();
  ASSERT_NE(pass.GetRetouchFilter(), nullptr);
  ASSERT_NE(pass.GetGrayFilter(), nullptr);
  ASSERT_NE(pass.GetBlurFilter(), nullptr);
  EXPECT_TRUE(pass.GetRetouchFilter()->IsLinked());
  EXPECT_TRUE(pass.GetGrayFilter()->IsLinked());
  EXPECT_TRUE(pass.GetBlurFilter()->IsLinked());
  // Both maps are 256 x 1, one texel for each 8-bit level, matching the 256 entries of the curve
  // tables.
  for (const TextureHandle* map : {&pass.GetHardLightMap(), &pass.GetBeautyMap()}) {
    ASSERT_TRUE(*map);
    EXPECT_EQ((*map)->internalFormat, static_cast<uint32_t>(GL_LUMINANCE));
    EXPECT_EQ((*map)->width, 256);
    EXPECT_EQ((*map)->height, 1);
    EXPECT_EQ((*map)->target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_TRUE((*map)->owned);
  }
  EXPECT_FALSE(pass.GetWorkingTextureA()) << "made by the first run";
}

// The programs have no compile-from-source fallback, so a damaged binary under the shader
// path fails the pass's Init; the other programs still build.
TEST_F(RetouchMoisturizingPassTest, ADamagedGaussFilterBinaryMakesInitNegative) {
  // The path is joined without a separator, so the directory string has to end in a slash. The
  // damaged file must be in place before Init reads it.
  const std::string dir = ResourceDir();
  WriteFile(dir + "binShaders64/GaussFilter.bin", std::vector<uint8_t>(40, 0xa5));
  lvtest::LogCapture log;
  // Pass() is avoided here because it expects Init to return 0.
  m_pass.SetShaderPath(dir);
  EXPECT_LT(m_pass.Init(), 0);
  // The filter object exists even though its program failed to build, so a non-null getter does
  // not mean a usable filter; IsLinked() tells the two apart.
  EXPECT_FALSE(m_pass.GetBlurFilter()->IsLinked());
  EXPECT_TRUE(m_pass.GetRetouchFilter()->IsLinked());
  EXPECT_TRUE(m_pass.GetGrayFilter()->IsLinked());
  EXPECT_TRUE(m_pass.GetBeautyMap()) << "the maps are made all the same";
}

// Half the source is rounded with halves going away from zero, then an odd result goes up by one:
// 1081 gives 540.5, 541, 542. Drawing needs both working sides above a limit that these cases
// place between 10 and 12, so 40 x 20, working at 20 x 10, draws nothing. The size is still
// recorded for runs that draw nothing, even a negative one.
TEST_F(RetouchMoisturizingPassTest, WorkingSizeIsHalfTheSourceRoundedAndMadeEven) {
  struct Case {
    int sourceWidth;
    int sourceHeight;
    int workingWidth;
    int workingHeight;
    bool draws;
  };
  const Case cases[] = {
      {1920, 1080, 960, 540, true}, {1920, 1081, 960, 542, true},  // 540.5 rounds to 541, made even
      {22, 22, 12, 12, true},                                      // 11, made even
      {20, 20, 10, 10, false},      {40, 20, 20, 10, false},      {20, 40, 10, 20, false},
      {21, 23, 12, 12, true},  // 10.5 and 11.5 round away from zero to 11 and 12
      {0, 0, 0, 0, false},          {-64, 64, -32, 32, false},
  };
  // One pass serves all the cases, so a run that skips drawing must still replace the size left by
  // the case before it. After 22 x 22 the pass reports 12 x 12, and 20 x 20 must then report 10 x
  // 10.
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = UniformFrame(kFrame, kFrame, 150, 128, 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << " x " << c.sourceHeight);
    // A new destination for each case, with luma 10 far from the source's 150, so an untouched
    // frame cannot pass for a drawn one.
    YuvFrame& destination = UniformFrame(kFrame, kFrame, 10, 128, 128);
    pass.Run(source.record, c.sourceWidth, c.sourceHeight, destination.record, kFrame, kFrame, 1,
             0.0f, 1, TexCoordRect{});
    EXPECT_EQ(pass.GetWorkingWidth(), c.workingWidth);
    EXPECT_EQ(pass.GetWorkingHeight(), c.workingHeight);
    // Nothing is claimed about the textures when the run does not draw, as earlier cases may have
    // left some behind.
    if (c.draws) {
      ASSERT_TRUE(pass.GetWorkingTextureA());
      ASSERT_TRUE(pass.GetWorkingTextureB());
      for (const TextureHandle* texture :
           {&pass.GetWorkingTextureA(), &pass.GetWorkingTextureB()}) {
        EXPECT_EQ((*texture)->width, c.workingWidth);
        EXPECT_EQ((*texture)->height, c.workingHeight);
        EXPECT_EQ((*texture)->internalFormat, static_cast<uint32_t>(GL_R8));
      }
    }
    destination.Download();
    const uint8_t expected = c.draws ? 150 : 10;  // strength 0 copies the source luma
    for (int i = 0; i < kFrame * kFrame; ++i) ASSERT_NEAR(destination.luma[i], expected, 2) << i;
  }
}

// Reuse is checked by handle and by GL name, so a texture recreated inside the same handle would
// be noticed too.
TEST_F(RetouchMoisturizingPassTest, RunsOfOneSizeKeepTheWorkingTexturesAndANewSizeReplacesThem) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = UniformFrame(kFrame, kFrame, 90, 128, 128);
  YuvFrame& destination = UniformFrame(kFrame, kFrame, 0, 128, 128);
  const auto run = [&](int width, int height) {
    pass.Run(source.record, width, height, destination.record, kFrame, kFrame, 1, 1.0f, 1,
             TexCoordRect{});
  };
  run(kFrame, kFrame);
  // Copies, not references: the getters return references to what the pass itself holds, so a
  // reference kept here could follow the replacement and the later comparisons would compare a
  // handle with itself.
  const TextureHandle a = pass.GetWorkingTextureA();
  const TextureHandle b = pass.GetWorkingTextureB();
  ASSERT_TRUE(a && b);
  const GLuint nameA = a->texture;
  const GLuint nameB = b->texture;
  EXPECT_NE(nameA, nameB);

  run(kFrame, kFrame);
  EXPECT_EQ(pass.GetWorkingTextureA(), a);
  EXPECT_EQ(pass.GetWorkingTextureB(), b);
  EXPECT_EQ(pass.GetWorkingTextureA()->texture, nameA);
  EXPECT_EQ(pass.GetWorkingTextureB()->texture, nameB);

  // Only the width changes, from 32 to 48, which is enough to replace both textures; the working
  // size goes from 16 x 16 to 24 x 16.
  run(48, kFrame);
  EXPECT_NE(pass.GetWorkingTextureA(), a);
  EXPECT_NE(pass.GetWorkingTextureB(), b);
  EXPECT_EQ(pass.GetWorkingTextureA()->width, 24);
  EXPECT_EQ(pass.GetWorkingTextureB()->width, 24);
  EXPECT_EQ(pass.GetWorkingTextureA()->height, 16);
}

// Draws 1 to 3: the luma at half size (each working texel the mean of a 2 x 2 block), then
// blurred along x and along y by 1.5 working texels a tap, each result stored in 8 bits.
TEST_F(RetouchMoisturizingPassTest, WorkingTextureAHoldsTheHalfSizeLumaBlurredAlongBothAxes) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = CheckerFrame();
  YuvFrame& destination = UniformFrame(kFrame, kFrame, 0, 128, 128);
  pass.Run(source.record, kFrame, kFrame, destination.record, kFrame, kFrame, 1, 1.0f, 1,
           TexCoordRect{});
  constexpr int kW = kFrame / 2;
  std::vector<float> gray(kW * kW);
  for (int y = 0; y < kW; ++y)
    for (int x = 0; x < kW; ++x)
      gray[y * kW + x] = std::round((source.Y(2 * x, 2 * y) + source.Y(2 * x + 1, 2 * y) +
                                     source.Y(2 * x, 2 * y + 1) + source.Y(2 * x + 1, 2 * y + 1)) /
                                    4.0f);
  // Rounded after the first blur because that result is stored in 8 bits before the second one
  // reads it. Leaving the rounding out would let the reference drift from the GPU's values.
  std::vector<float> across(kW * kW);
  for (int y = 0; y < kW; ++y) {
    const std::vector<float> line(gray.begin() + y * kW, gray.begin() + (y + 1) * kW);
    for (int x = 0; x < kW; ++x) across[y * kW + x] = std::round(lvtest::GaussReference(line, x));
  }
  // Read after the whole run, so this also relies on the final draw leaving texture A as the blur
  // made it.
  const std::vector<uint8_t> a = Read2D(pass.GetWorkingTextureA());
  // Only the largest error is kept, so a failure prints one figure, not one per texel. The last
  // blur is left unrounded here and the limit of 2 levels absorbs the difference.
  float worst = 0.0f;
  for (int x = 0; x < kW; ++x) {
    std::vector<float> column;
    for (int y = 0; y < kW; ++y) column.push_back(across[y * kW + x]);
    for (int y = 0; y < kW; ++y)
      worst = std::max(worst, std::fabs(a[4 * (y * kW + x)] - lvtest::GaussReference(column, y)));
  }
  EXPECT_LE(worst, 2.0f);
}

// Draw 4 against the reference formula, with the blur taken from working texture A as the
// GPU left it and sampled where the output pixel samples the source.
TEST_F(RetouchMoisturizingPassTest, OutputLumaFollowsTheReferenceWithTheBlurOfTextureA) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = CheckerFrame();
  for (const float strength : {1.0f, 0.4f}) {
    SCOPED_TRACE(strength);
    // Chroma starts at 100, away from the source's 128, so the chroma checks below fail if the
    // pass writes luma only.
    YuvFrame& destination = UniformFrame(kFrame, kFrame, 0, 100, 100);
    pass.Run(source.record, kFrame, kFrame, destination.record, kFrame, kFrame, 1, strength, 1,
             TexCoordRect{});
    const std::vector<uint8_t> a = Read2D(pass.GetWorkingTextureA());
    destination.Download();
    float worst = 0.0f;
    float largestChange = 0.0f;
    for (int y = 0; y < kFrame; ++y)
      for (int x = 0; x < kFrame; ++x) {
        // An output pixel's centre, x + 0.5, is halved for the half-size texture, and the 0.5 that
        // puts texel centres at whole numbers is taken off: (x + 0.5) / 2 - 0.5 = x / 2 - 0.25.
        // Pixel 0 samples at -0.25 and pixel 31 at 15.25, so both ends rely on the clamping in
        // SampleRed.
        const float blur = SampleRed(a, kFrame / 2, kFrame / 2, x / 2.0f - 0.25f, y / 2.0f - 0.25f);
        const float expected = lvtest::RetouchReference(
            RetouchMoisturizingPass::HardLightCurve().data(),
            RetouchMoisturizingPass::BeautyCurve().data(), source.Y(x, y), blur, strength);
        worst = std::max(worst, std::fabs(destination.Y(x, y) - expected));
        // Measured on the reference, not on the output. Without it, a picture the curves barely
        // alter would let a pass that just copies the source succeed. The bound shrinks with the
        // strength: 10 levels at 1.0, 4 at 0.4.
        largestChange = std::max(largestChange, std::fabs(expected - source.Y(x, y)));
        ASSERT_NEAR(destination.Cr(x, y), 128, 1) << "chroma comes from the source";
        ASSERT_NEAR(destination.Cb(x, y), 128, 1);
      }
    EXPECT_LE(worst, 2.5f);
    EXPECT_GT(largestChange, 10.0f * strength) << "the case exercises the curves";
  }
}

// Equal orientations (and codes outside 1..8, which count as 1) leave the picture as it is.
TEST_F(RetouchMoisturizingPassTest, EqualOrientationsKeepTheSourceLayout) {
  RetouchMoisturizingPass& pass = Pass();
  // The luma slopes differ in x and y, so a mirrored, turned or transposed picture shows: pixel
  // (31, 0) is 113 and (0, 31) is 144. The largest value is 20 + 93 + 124 = 237, so the ramp does
  // not wrap in 8 bits.
  YuvFrame& source = Frame(
      kFrame, kFrame, [](int x, int y) { return static_cast<uint8_t>(20 + 3 * x + 4 * y); },
      [](int x, int) { return static_cast<uint8_t>(116 + x); },
      [](int, int y) { return static_cast<uint8_t>(140 - y); });
  for (const int orientation : {1, 3, 6, 8, 0, 9}) {
    SCOPED_TRACE(orientation);
    YuvFrame& destination = UniformFrame(kFrame, kFrame, 0, 128, 128);
    // Strength 0 keeps the luma equal to the source, so any difference comes from the layout.
    pass.Run(source.record, kFrame, kFrame, destination.record, kFrame, kFrame, orientation, 0.0f,
             orientation, TexCoordRect{});
    destination.Download();
    for (int y = 0; y < kFrame; ++y)
      for (int x = 0; x < kFrame; ++x) {
        ASSERT_NEAR(destination.Y(x, y), source.Y(x, y), 2) << x << "," << y;
        ASSERT_NEAR(destination.Cr(x, y), source.Cr(x, y), 2) << x << "," << y;
        ASSERT_NEAR(destination.Cb(x, y), source.Cb(x, y), 2) << x << "," << y;
      }
  }
}

// The caller's rectangle selects the part of the source that fills the output: here the
// left half of a ramp, stretched to the full width.
TEST_F(RetouchMoisturizingPassTest, TheTextureRectangleSelectsThePartOfTheSourceDrawn) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = Frame(
      kFrame, kFrame, [](int x, int) { return static_cast<uint8_t>(20 + 4 * x); },
      [](int, int) { return uint8_t{128}; }, [](int, int) { return uint8_t{128}; });
  YuvFrame& destination = UniformFrame(kFrame, kFrame, 0, 128, 128);
  // The default rectangle covers the whole source, so moving x1 alone to 0.5 keeps the left half
  // at full height.
  TexCoordRect rect;
  rect.x1 = 0.5f;
  pass.Run(source.record, kFrame, kFrame, destination.record, kFrame, kFrame, 1, 0.0f, 1, rect);
  destination.Download();
  // Sampling at x / 2 - 0.25 turns the ramp into 20 + 4 * (x / 2 - 0.25) = 19 + 2x, for instance
  // 81 at x = 31. Column 0 is left out because its sample clamps to the first source pixel and
  // gives 20, off that line.
  for (int y = 0; y < kFrame; ++y)
    for (int x = 1; x < kFrame; ++x)  // output x samples source x / 2 - 0.25
      ASSERT_NEAR(destination.Y(x, y), 19 + 2 * x, 2) << x << "," << y;
}

// A pass that ran before with other sizes, another rectangle and other orientations draws
// exactly what a new pass draws: nothing it keeps from run to run goes stale.
TEST_F(RetouchMoisturizingPassTest, ARunAfterOthersDrawsWhatAFreshPassDraws) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = Frame(
      kFrame, kFrame, [](int x, int y) { return static_cast<uint8_t>(30 + 5 * x + 2 * y); },
      [](int x, int) { return static_cast<uint8_t>(110 + x); },
      [](int, int y) { return static_cast<uint8_t>(150 - y); });
  TexCoordRect left;
  left.x1 = 0.5f;
  YuvFrame& scratch = UniformFrame(kFrame, kFrame, 0, 128, 128);
  // These two runs change everything a run could keep: the source size, the output size, both
  // orientations, the strength and the rectangle. The second also fills only 24 x 20, so a
  // leftover output size would show in the run compared below.
  pass.Run(source.record, 48, 40, scratch.record, kFrame, kFrame, 3, 1.0f, 6, left);
  pass.Run(source.record, kFrame, 24, scratch.record, 24, 20, 1, 0.5f, 1, TexCoordRect{});

  YuvFrame& kept = UniformFrame(kFrame, kFrame, 0, 128, 128);
  pass.Run(source.record, kFrame, kFrame, kept.record, kFrame, kFrame, 1, 0.8f, 1, TexCoordRect{});
  RetouchMoisturizingPass fresh;
  fresh.SetShaderPath(ResourceDir());
  ASSERT_EQ(fresh.Init(), 0);
  // Starts with the same contents as the kept frame, so the two can differ only through what the
  // passes draw.
  YuvFrame& reference = UniformFrame(kFrame, kFrame, 0, 128, 128);
  fresh.Run(source.record, kFrame, kFrame, reference.record, kFrame, kFrame, 1, 0.8f, 1,
            TexCoordRect{});
  kept.Download();
  reference.Download();
  // Compared without a tolerance, since both passes perform the same draws on the same inputs in
  // one context.
  EXPECT_EQ(kept.luma, reference.luma);
  EXPECT_EQ(kept.chroma, reference.chroma);
  // Two passes that both drew nothing would also agree; this rules that case out.
  EXPECT_NE(kept.luma, std::vector<uint8_t>(kept.luma.size(), 0)) << "the run drew";
  // GL holds an error until it is read, so this single read also covers the earlier runs.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The working textures come from Run, not Init, so they appear even though there is no program to
// draw with. The destination is compared exactly, as an untouched frame needs no rounding
// allowance.
TEST_F(RetouchMoisturizingPassTest, RunBeforeInitMakesTheWorkingTexturesButDrawsNothing) {
  YuvFrame& source = UniformFrame(kFrame, kFrame, 150, 128, 128);
  YuvFrame& destination = UniformFrame(kFrame, kFrame, 10, 128, 128);
  m_pass.Run(source.record, kFrame, kFrame, destination.record, kFrame, kFrame, 1, 1.0f, 1,
             TexCoordRect{});
  EXPECT_TRUE(m_pass.GetWorkingTextureA());
  EXPECT_TRUE(m_pass.GetWorkingTextureB());
  destination.Download();
  for (int i = 0; i < kFrame * kFrame; ++i) ASSERT_EQ(destination.luma[i], 10) << i;
}

// This state belongs to the context, not to the pass, so whatever a run left bound or enabled
// would affect the GL code that runs next.
TEST_F(RetouchMoisturizingPassTest, RunLeavesNoArrayOrBufferBoundAndTheDefaultFrameBuffer) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& source = UniformFrame(kFrame, kFrame, 150, 128, 128);
  YuvFrame& destination = UniformFrame(kFrame, kFrame, 10, 128, 128);
  pass.Run(source.record, kFrame, kFrame, destination.record, kFrame, kFrame, 1, 1.0f, 1,
           TexCoordRect{});
  // Starts at a value that none of the queries should return, so a query that writes nothing
  // cannot pass as 0.
  GLint value = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE0);
  for (GLuint attribute = 0; attribute < 2; ++attribute) {
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_FALSE) << attribute;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Missing textures are reported by the programs' bind operations, and the run goes on.
TEST_F(RetouchMoisturizingPassTest, AMissingSourceIsLoggedAndTheRunGoesOn) {
  RetouchMoisturizingPass& pass = Pass();
  YuvFrame& destination = UniformFrame(kFrame, kFrame, 10, 128, 128);
  // Started after Pass(), so messages logged during Init cannot satisfy the check below.
  lvtest::LogCapture log;
  pass.Run(nullptr, kFrame, kFrame, destination.record, kFrame, kFrame, 1, 1.0f, 1, TexCoordRect{});
  EXPECT_TRUE(log.Contains("texture == NULL"));
  // The working size follows from the dimensions passed in, so it is set even without a source
  // record.
  EXPECT_EQ(pass.GetWorkingWidth(), kFrame / 2);
}

// The curves are static and need neither Init nor a texture. The hard light curve is 0 up to 62
// and 255 from 193 on, passing through 127 and 128 unchanged; the beauty curve keeps both ends and
// lifts the middle, 128 to 149.
TEST_F(RetouchMoisturizingPassTest, ToneCurvesHaveTheirStatedShape) {
  const auto& hardLight = RetouchMoisturizingPass::HardLightCurve();
  const auto& beauty = RetouchMoisturizingPass::BeautyCurve();
  for (int i = 0; i <= 62; ++i) EXPECT_EQ(hardLight[i], 0) << i;
  EXPECT_EQ(hardLight[127], 127);
  EXPECT_EQ(hardLight[128], 128);
  for (int i = 193; i < 256; ++i) EXPECT_EQ(hardLight[i], 255) << i;
  EXPECT_EQ(beauty[0], 0);
  EXPECT_EQ(beauty[128], 149);
  EXPECT_EQ(beauty[255], 255);
  // Neither curve may fall, so a brighter input level never maps to a darker one. The loop starts
  // at 1 because each entry is compared with the one before it.
  for (int i = 1; i < 256; ++i) {
    EXPECT_GE(hardLight[i], hardLight[i - 1]) << i;
    EXPECT_GE(beauty[i], beauty[i - 1]) << i;
  }
}

}  // namespace
