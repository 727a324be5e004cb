// The mask threshold, merge and morphology filters against CPU references on float targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "service/filter/GLMaskMergeFilter.h"
#include "service/filter/GLMaskMorphFilter.h"
#include "service/filter/GLMaskThresholdFilter.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLMaskMergeFilter;
using ServiceEngine::GLMaskMorphFilter;
using ServiceEngine::GLMaskThresholdFilter;

// Fixture that runs the mask filters on the shared GL context and checks their output against
// values computed on the CPU. A test sets up a filter through Prepare, binds a source texture,
// creates a FloatTarget, draws with FilterWholeCanvasToFBO and compares what the target reads
// back. The target is never handed to the filter, so it has to exist before the draw. Threshold
// and merge cases use the fixture directly, while the morphology cases go through the Run helper
// of a derived fixture.
class MaskFiltersTest : public lvtest::FilterTest {
 protected:
  ServiceEngine::GLProgramService* Programs() { return m_context->GetGLProgramService(); }

  // Looks a program up by registering its key again. Tests compare the returned pointer with the
  // one a filter holds, so call it after that filter's Initialize.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return Programs()->RegisterProgramFromShaderData(key, "", "", "");
  }

  // Settings that choose the program, such as the channel type or the dilate flag, must be set
  // before this call because Initialize selects by them. The threshold must be set after it,
  // because Initialize resets it. The return type is void because ASSERT_TRUE needs that.
  template <typename Filter>
  void Prepare(Filter& filter, int width, int height) {
    // The context has to come first: Initialize returns false without one.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
};

// A one-row image of the given texels.
FloatImage Row(const std::vector<std::vector<float>>& texels) {
  FloatImage image(static_cast<int>(texels.size()), 1);
  // Each texel needs at least four values, as the inner loop indexes them without a check.
  for (int x = 0; x < image.width; ++x)
    for (int c = 0; c < 4; ++c) image.At(x, 0, c) = texels[x][c];
  return image;
}

// ---- Threshold ---------------------------------------------------------------------------

TEST_F(MaskFiltersTest, ThresholdGivesOneFromTheThresholdUp) {
  // 80/255 is about 0.314, and nextafter gives the closest float below it, so the first two texels
  // pin the comparison as inclusive. A 32-bit float texture is needed to keep the two apart; in 8
  // bits both would become 80.
  const float threshold = 80.0f / 255.0f;
  const float below = std::nextafter(threshold, 0.0f);
  const FloatImage source = Row({{threshold, 0, 0, 0},
                                 {below, 1, 1, 1},
                                 {1.0f, 0, 0, 0},
                                 {0.0f, 1, 1, 1},
                                 {0.5f, 0, 0, 0.2f}});
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  GLMaskThresholdFilter filter;
  Prepare(filter, source.width, 1);
  filter.BindSource(texture.get(), 0);
  FloatTarget target(source.width, 1);
  filter.FilterWholeCanvasToFBO();
  const FloatImage out = target.Read();
  // Red alone decides. In the first four texels the other channels hold the opposite of the
  // expected result, so a filter reading the wrong channel fails.
  const float expected[] = {1, 0, 1, 0, 1};
  for (int x = 0; x < source.width; ++x)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(x, 0, c), expected[x]) << x << "," << c;
}

TEST_F(MaskFiltersTest, ThresholdIsResetByInitializeAndSetAfterIt) {
  GLMaskThresholdFilter filter;
  EXPECT_FLOAT_EQ(filter.m_fThreshold, 80.0f / 255.0f);
  filter.m_pServiceContextRef = m_context.get();
  // Set before Initialize to show that the value does not survive it.
  filter.m_fThreshold = 0.9f;
  ASSERT_TRUE(filter.Initialize());
  EXPECT_EQ(filter.m_fThreshold, 80.0f / 255.0f);
  EXPECT_EQ(Registered("OGL_MASK_THRESHOLD"), filter.m_pRefProgram);

  const FloatImage source = Row({{0.5f, 0, 0, 0}, {0.7f, 0, 0, 0}});
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  filter.SetCanvasSize(2, 1);
  filter.m_bExternalFBO = true;
  // 0.6 lies between the two texels, 0.5 and 0.7. If the reset value of about 0.314 were still
  // used both would give 1, and with the earlier 0.9 both would give 0.
  filter.m_fThreshold = 0.6f;
  filter.BindSource(texture.get(), 0);
  FloatTarget target(2, 1);
  filter.FilterWholeCanvasToFBO();
  const FloatImage out = target.Read();
  EXPECT_EQ(out.At(0, 0, 0), 0.0f);
  EXPECT_EQ(out.At(1, 0, 0), 1.0f);
}

// ---- Merge -------------------------------------------------------------------------------

// The value a channel-type name selects from the texel t, by the naming rule.
float SelectByName(const std::string& name, const float t[4]) {
  const std::string prefix = "CHANNEL_TYPE_";
  // An empty name stands for an id without a define, for which the filter falls back to red.
  if (name.empty()) return t[0];
  std::string rest = name.substr(prefix.size());
  // The position in "RGBA" is the texel index, so 'B' gives t[2]. Only those four letters are
  // valid, since a failed find would index far outside the texel.
  auto channel = [&](char letter) { return t[std::string("RGBA").find(letter)]; };
  // A single channel is returned before the clamp at the end, so an alpha of 1.75 stays 1.75.
  if (rest.size() == 1) return channel(rest[0]);
  // "SUM_RG" splits into the operation "SUM" and, past the underscore, the letters "RG". With red
  // 0.7 and green 0.6 the loop gives 1.3, which the clamp brings to 1.
  const std::string op = rest.substr(0, 3);
  const std::string letters = rest.substr(4);
  float v = channel(letters[0]);
  for (std::size_t i = 1; i < letters.size(); ++i) {
    const float c = channel(letters[i]);
    v = op == "SUM" ? v + c : (op == "MIN" ? std::min(v, c) : std::max(v, c));
  }
  // The clamp covers MIN and MAX as well as SUM: the minimum of 1.5 and -0.25 becomes 0.
  return std::min(1.0f, std::max(0.0f, v));
}

TEST_F(MaskFiltersTest, MergeDefineListsCoverTheRegistryTable) {
  // The position in this list is the channel type id, so the order matters: R is 0, SUM_RG is 4,
  // MAX_RGBA is 36.
  const std::vector<std::string> names = {
      "R",       "G",       "B",       "A",        "SUM_RG",  "SUM_RB",  "SUM_RA",   "SUM_GB",
      "SUM_GA",  "SUM_BA",  "SUM_RGB", "SUM_RGA",  "SUM_RBA", "SUM_GBA", "SUM_RGBA", "MIN_RG",
      "MIN_RB",  "MIN_RA",  "MIN_GB",  "MIN_GA",   "MIN_BA",  "MAX_RG",  "MAX_RB",   "MAX_RA",
      "MAX_GB",  "MAX_GA",  "MAX_BA",  "MIN_RGB",  "MIN_RGA", "MIN_RBA", "MIN_GBA",  "MAX_RGB",
      "MAX_RGA", "MAX_RBA", "MAX_GBA", "MIN_RGBA", "MAX_RGBA"};
  GLMaskMergeFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    filter.m_nChannelType = id;
    EXPECT_EQ(filter.GetDefines(), "CHANNEL_TYPE_" + names[id]) << id;
  }
  // An id the table lacks gives no define and leaves an empty entry in the registry's table,
  // the named entries untouched.
  const auto& table = Programs()->m_mapChannelTypeDefine;
  // One id below the range, the first one past its end, and one far beyond it.
  for (int id : {-1, 37, 1000}) {
    filter.m_nChannelType = id;
    EXPECT_EQ(filter.GetDefines(), "") << id;
    // Asserted rather than expected, because at() on the next line throws when the entry is
    // absent.
    ASSERT_EQ(table.count(id), 1u) << id;
    EXPECT_EQ(table.at(id), "") << id;
  }
  // 37 names plus the three ids just asked for make 40. An equal size also shows that the table
  // holds no further entries.
  EXPECT_EQ(table.size(), names.size() + 3);
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    EXPECT_EQ(table.at(id), "CHANNEL_TYPE_" + names[id]) << id;
  }
}

TEST_F(MaskFiltersTest, MergeSelectsClampsAndFallsBackToRed) {
  // Texels: the two cases of the channel rule, and one outside [0, 1] that shows which
  // selections are clamped.
  const float texels[3][4] = {
      {0.7f, 0.6f, 0.0f, 0.0f}, {0.2f, 0.9f, 0.4f, 0.0f}, {1.5f, -0.25f, 0.3f, 1.75f}};
  const FloatImage source = Row({{texels[0][0], texels[0][1], texels[0][2], texels[0][3]},
                                 {texels[1][0], texels[1][1], texels[1][2], texels[1][3]},
                                 {texels[2][0], texels[2][1], texels[2][2], texels[2][3]}});
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  // A sample of the 37 variants (each is its own program); the rest follow the same rule,
  // checked through the define table above.
  const int ids[] = {-1, 0, 1, 2, 3, 4, 10, 14, 16, 19, 23, 26, 27, 31, 35, 36, 99};
  for (int id : ids) {
    SCOPED_TRACE(id);
    GLMaskMergeFilter filter;
    filter.m_nChannelType = id;
    Prepare(filter, source.width, 1);
    // The expected value is derived from the filter's own define, so this test checks the shader
    // against the name. That an id maps to the right name is checked by the define table test.
    const std::string defines = filter.GetDefines();
    EXPECT_EQ(
        Registered(ServiceEngine::GLProgramService::GenerateProgramKey("MASK_MERGE", defines)),
        filter.m_pRefProgram);
    filter.BindSource(texture.get(), 0);
    FloatTarget target(source.width, 1);
    filter.FilterWholeCanvasToFBO();
    const FloatImage out = target.Read();
    for (int x = 0; x < source.width; ++x) {
      // For id 14, SUM_RGBA, the third texel adds up to 1.5 - 0.25 + 0.3 + 1.75 = 3.3 and gives 1.
      // For id 19, MIN_GA, it gives -0.25, clamped to 0.
      const float expected = SelectByName(defines, texels[x]);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.At(x, 0, c), expected, 1e-6f) << x;
    }
  }
}

TEST_F(MaskFiltersTest, MergeNamedCases) {
  struct Case {
    int id;
    std::vector<float> texel;
    float expected;
  };
  // Expected values are written out by hand, so these cases do not depend on SelectByName.
  const Case cases[] = {
      {4, {0.7f, 0.6f, 0.0f, 0.0f}, 1.0f},    // CHANNEL_TYPE_SUM_RG, clamped
      {31, {0.2f, 0.9f, 0.4f, 0.0f}, 0.9f},   // CHANNEL_TYPE_MAX_RGB
      {3, {0.0f, 0.0f, 0.0f, 1.75f}, 1.75f},  // CHANNEL_TYPE_A, not clamped
      {-1, {0.3f, 0.8f, 0.8f, 0.8f}, 0.3f},   // no define: red
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const FloatImage source = Row({c.texel});
    auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
    GLMaskMergeFilter filter;
    filter.m_nChannelType = c.id;
    Prepare(filter, 1, 1);
    filter.BindSource(texture.get(), 0);
    FloatTarget target(1, 1);
    filter.FilterWholeCanvasToFBO();
    const FloatImage out = target.Read();
    for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(out.At(0, 0, ch), c.expected);
  }
  // A filter without a context must refuse to initialise and say why. The capture has to be alive
  // before the call to see the message.
  GLMaskMergeFilter filter;
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLMaskMergeFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

// ---- Morphology --------------------------------------------------------------------------

// Half-width of the structuring element on row dy, in steps; -1 outside it.
int HalfWidth(int dy) {
  // The element is symmetric, and a row spans 2 * half-width + 1 steps: 9, 7, 7, 3 and 1 going
  // outwards from the centre. The -1 for farther rows makes any test of the form |dx| <=
  // HalfWidth(dy) fail.
  switch (std::abs(dy)) {
    case 0:
      return 4;
    case 1:
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 0;
    default:
      return -1;
  }
}

// Minimum (erosion) or maximum (dilation) of the red channel over the element, with steps
// of (sx, sy) texels and clamped edges; every channel of the result holds it.
FloatImage MorphReference(const FloatImage& s, bool dilate, int sx, int sy) {
  FloatImage out(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      // Starting from the centre is harmless, as the element contains it, and avoids a separate
      // initial value for minimum and maximum.
      float v = s.At(x, y, 0);
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -HalfWidth(dy); dx <= HalfWidth(dy); ++dx) {
          // Offsets are counted in steps, so with sx = 2 the outermost tap of the middle row lies
          // 8 texels away. Reads past the border repeat the edge texel.
          const float t = s.Clamped(x + dx * sx, y + dy * sy, 0);
          v = dilate ? std::max(v, t) : std::min(v, t);
        }
      for (int c = 0; c < 4; ++c) out.At(x, y, c) = v;
    }
  return out;
}

// The driver reads the 8-bit intermediate at half-float precision: far below the 1/255
// between two bytes, so a result within it is the right texel's value.
constexpr float kPickTolerance = 0.25f / 255.0f;

// Bytes as floats, so that the 8-bit intermediate holds them exactly.
FloatImage RandomByteImage(int w, int h, uint32_t seed) {
  FloatImage image = lvtest::RandomImage(w, h, seed);
  // Without the rounding, storing a value in 8 bits could move it by up to half a byte step, twice
  // what kPickTolerance allows.
  for (float& v : image.pixels) v = std::round(v * 255.0f) / 255.0f;
  return image;
}

// Fixture for the two-pass morphology filter. Run builds a new filter for each draw and keeps it
// in m_filter, so that a test can still look at the intermediate after the result is read.
class MorphTest : public MaskFiltersTest {
 protected:
  // `middle`, when given, is the intermediate the filter draws its first pass into.
  FloatImage Run(const FloatImage& source, bool dilate, float horRadius, float verRadius,
                 std::shared_ptr<ServiceEngine::GLFrameBufferObject> middle = nullptr) {
    auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
    m_filter = std::make_unique<GLMaskMorphFilter>();
    // Has to precede Prepare, since the flag decides the define and with it which programs
    // Initialize picks.
    m_filter->m_bEnableDilate = dilate;
    Prepare(*m_filter, source.width, source.height);
    m_filter->m_pMiddleFbo = middle;
    if (middle == nullptr) ProvideMiddleFbo(m_filter->m_pMiddleFbo, 2, 2);
    // Radii are fractions of the canvas, horizontal over the width and vertical over the height. A
    // pass takes four taps per side, so 4 / width means one texel per step.
    m_filter->m_fHorRadius = horRadius;
    m_filter->m_fVerRadius = verRadius;
    m_filter->BindSource(texture.get(), 0);
    // The target starts at 0.5, so pixels the draw misses do not pass for a 0 or 1 result.
    FloatTarget target(source.width, source.height, 0.5f);
    m_filter->FilterWholeCanvasToFBO();
    return target.Read();
  }

  std::unique_ptr<GLMaskMorphFilter> m_filter;
};

TEST_F(MorphTest, ErosionOfOneZeroTexelAndDilationOfOneOneGiveTheElement) {
  // The centre is 10 texels from each border and the element reaches 4, so edge clamping plays no
  // part here.
  constexpr int kSize = 21;
  constexpr int kCentre = 10;
  for (bool dilate : {false, true}) {
    SCOPED_TRACE(dilate);
    const float field = dilate ? 0.0f : 1.0f;
    FloatImage source(kSize, kSize, field);
    for (int c = 0; c < 4; ++c) source.At(kCentre, kCentre, c) = 1.0f - field;
    // Radius 4 / width: steps of exactly one texel.
    const FloatImage out = Run(source, dilate, 4.0f / kSize, 4.0f / kSize);
    // Full row widths by distance from the centre row. Together with the check that each marked
    // texel lies within HalfWidth, an equal count proves that the row has no gaps.
    const int widths[] = {9, 7, 7, 3, 1};
    for (int y = 0; y < kSize; ++y) {
      int marked = 0;
      for (int x = 0; x < kSize; ++x) {
        if (out.At(x, y, 0) != field) {
          ++marked;
          EXPECT_LE(std::abs(x - kCentre), HalfWidth(y - kCentre)) << x << "," << y;
        }
        for (int c = 1; c < 4; ++c) EXPECT_EQ(out.At(x, y, c), out.At(x, y, 0));
      }
      const int dy = std::abs(y - kCentre);
      EXPECT_EQ(marked, dy <= 4 ? widths[dy] : 0) << "row " << y;
    }
  }
}

TEST_F(MorphTest, HorizontalPassPacksTheExtremesOfFourHalfWidthsIntoRgba) {
  constexpr int kSize = 21;
  FloatImage source(kSize, 1, 1.0f);
  for (int c = 0; c < 4; ++c) source.At(10, 0, c) = 0.0f;
  Run(source, false, 4.0f / kSize, 0.0f);
  // Stops the test before the pointer is dereferenced below.
  ASSERT_NE(m_filter->m_pMiddleFbo, nullptr);
  EXPECT_EQ(m_filter->m_pMiddleFbo->m_nFormat, GL_RGBA);
  EXPECT_EQ(m_filter->m_pMiddleFbo->m_nWidth, kSize);
  const FloatImage middle = lvtest::ReadRgba8(*m_filter->m_pMiddleFbo);
  // These are the distinct values HalfWidth returns, one per channel, so one horizontal read
  // serves all rows of the element. At x = 13, three texels from the zero, red and green are still
  // 1 while blue and alpha are 0.
  const int halfWidths[4] = {0, 1, 3, 4};
  for (int x = 0; x < kSize; ++x)
    for (int c = 0; c < 4; ++c) {
      const float expected = std::abs(x - 10) <= halfWidths[c] ? 0.0f : 1.0f;
      EXPECT_EQ(middle.At(x, 0, c), expected) << x << "," << c;
    }
}

TEST_F(MorphTest, ACentreAtTheExtremeValueEndsEachPassAfterOneRead) {
  // Neighbours beyond the extreme value (a float source, a float intermediate that keeps
  // them) show whether a pass read past a centre that already holds it. Probe A: its right
  // neighbour is beyond, read by the horizontal pass. Probe B: the texel above it is beyond,
  // read by the vertical pass through the intermediate.
  constexpr int kWidth = 21;
  constexpr int kHeight = 11;
  // The probes are ten columns apart. The value beyond A sits in column 6 and reaches column 10 at
  // most, the one above B reaches down to column 11, so neither disturbs the other.
  const int probeA[2] = {5, 5};
  const int probeB[2] = {15, 5};
  for (bool dilate : {false, true}) {
    SCOPED_TRACE(dilate);
    const float extreme = dilate ? 1.0f : 0.0f;
    const float beyond = dilate ? 1.5f : -0.5f;
    FloatImage source(kWidth, kHeight, 0.5f);
    for (int c = 0; c < 4; ++c) {
      source.At(probeA[0], probeA[1], c) = extreme;
      source.At(probeA[0] + 1, probeA[1], c) = beyond;
      source.At(probeB[0], probeB[1], c) = extreme;
      source.At(probeB[0], probeB[1] + 1, c) = beyond;
    }
    const FloatImage plain = MorphReference(source, dilate, 1, 1);
    // The reference has no early stop and does reach the beyond value at both probes. This proves
    // that a filter reading on would give a different result there.
    ASSERT_EQ(plain.At(probeA[0], probeA[1], 0), beyond);
    ASSERT_EQ(plain.At(probeB[0], probeB[1], 0), beyond);
    // Half floats hold -0.5 and 1.5 exactly and filter linearly on every GLES 3 driver.
    auto middle = std::make_shared<ServiceEngine::GLFrameBufferObject>(kWidth, kHeight, GL_RGBA16F);
    const FloatImage out = Run(source, dilate, 4.0f / kWidth, 4.0f / kHeight, middle);
    // Reading on would move the probe half a unit; the tolerance only absorbs the sampling.
    constexpr float kTolerance = 1e-3f;
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(out.At(probeA[0], probeA[1], c), extreme, kTolerance)
          << "horizontal pass, channel " << c;
      EXPECT_NEAR(out.At(probeB[0], probeB[1], c), extreme, kTolerance)
          << "vertical pass, channel " << c;
    }
    // Elsewhere the passes read on: the beyond values spread as far as the element reaches.
    EXPECT_NEAR(out.At(probeA[0] + 3, probeA[1], 0), beyond, kTolerance);
    EXPECT_NEAR(out.At(probeB[0], probeB[1] + 4, 0), beyond, kTolerance);
  }
}

TEST_F(MorphTest, StepsAreAQuarterOfTheRadius) {
  constexpr int kSize = 31;
  FloatImage source(kSize, 1, 1.0f);
  for (int c = 0; c < 4; ++c) source.At(15, 0, c) = 0.0f;
  // Radius 8 texels: four taps two texels apart on each side.
  const FloatImage out = Run(source, false, 8.0f / kSize, 0.0f);
  for (int x = 0; x < kSize; ++x) {
    const int d = std::abs(x - 15);
    EXPECT_EQ(out.At(x, 0, 0), d <= 8 && d % 2 == 0 ? 0.0f : 1.0f) << x;
  }
}

TEST_F(MorphTest, RandomMasksFollowTheCpuReference) {
  // Width and height differ, so swapped axes or radii would show, and texels near the border
  // exercise the clamped reads.
  const FloatImage source = RandomByteImage(24, 20, 41);
  for (bool dilate : {false, true}) {
    SCOPED_TRACE(dilate);
    EXPECT_LT(lvtest::MaxDifference(Run(source, dilate, 4.0f / 24, 4.0f / 20),
                                    MorphReference(source, dilate, 1, 1)),
              kPickTolerance);
  }
}

TEST_F(MorphTest, ZeroRadiiGiveTheRedChannelInEveryChannel) {
  const FloatImage source = RandomByteImage(12, 10, 43);
  // With zero radii the taps all fall on the centre texel. The other source channels are random
  // too, so any of them leaking into the result would show.
  const FloatImage out = Run(source, false, 0.0f, 0.0f);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.At(x, y, c), source.At(x, y, 0), kPickTolerance);
}

TEST_F(MorphTest, DefinesKeysAndTheUnusedBaseProgram) {
  GLMaskMorphFilter erode;
  // Dilation is the default, so erosion has to be asked for, and before Prepare picks the
  // programs.
  erode.m_bEnableDilate = false;
  GLMaskMorphFilter dilate;
  EXPECT_TRUE(dilate.m_bEnableDilate);
  Prepare(erode, 4, 4);
  Prepare(dilate, 4, 4);
  EXPECT_EQ(erode.GetDefines(), "");
  EXPECT_EQ(dilate.GetDefines(), "ENABLE_DILATE");
  EXPECT_EQ(Registered("OGL_MASK_MORPH_VER"), erode.m_pVerProgram);
  EXPECT_EQ(Registered("OGL_MASK_MORPH_HOR"), erode.m_pHorProgram);
  EXPECT_EQ(Registered("OGL_MASK_MORPH_VER_Define_ENABLE_DILATE"), dilate.m_pVerProgram);
  EXPECT_EQ(Registered("OGL_MASK_MORPH_HOR_Define_ENABLE_DILATE"), dilate.m_pHorProgram);
  EXPECT_NE(erode.m_pHorProgram, erode.m_pVerProgram);
  // This filter keeps its programs in the two pass members and leaves the base class pointer null
  // even after a successful Initialize.
  EXPECT_EQ(erode.m_pRefProgram, nullptr);
  EXPECT_EQ(dilate.m_pRefProgram, nullptr);
}

TEST_F(MorphTest, RefusesToDrawBeforeInitializeCanvasOrSource) {
  auto texture = lvtest::MakeTexture(FloatImage(4, 4, 1.0f), GL_RGBA32F);
  lvtest::LogCapture log;
  // Each stage below meets one more requirement, so the draw gets as far as the next check. The
  // log is cleared before every draw so that an earlier message cannot satisfy a later
  // expectation.
  GLMaskMorphFilter filter;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLMaskMorphFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  filter.m_bExternalFBO = true;
  filter.SetCanvasSize(4, 4);
  filter.BindSource(texture.get(), 0);
  FloatTarget target(4, 4, 0.5f);
  log.Clear();
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("IsEnableRender::return false. m_pRefProgram is nullptr!"));

  filter.m_pServiceContextRef = m_context.get();
  // A failed Initialize is not final: the same filter succeeds once it has a context.
  ASSERT_TRUE(filter.Initialize());
  filter.SetCanvasSize(0, 4);
  log.Clear();
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("IsEnableRender::return false. please call SetCanvasSize"));

  filter.SetCanvasSize(4, 4);
  filter.BindSource(nullptr, 0);
  log.Clear();
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(
      log.Contains("GLMaskMorphFilter::CheckTexture::return false. Src Texture is nullptr!"));
  // The target still holds its initial 0.5 everywhere, so none of the three refused draws wrote to
  // it.
  EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(4, 4, 0.5f)), 0.0f);
}

}  // namespace
