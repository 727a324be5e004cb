// The blend programs: every blend mode against the CPU reference, the coverage threshold,
// the BLEND_ALPHA output, the material colour refinement, the mask channel selectors and the
// generated program texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::BlendProgram;
using ServiceEngine::GLBlendColorLayerFilter;
using ServiceEngine::GLBlendColorLayerWithMaskFilter;
using ServiceEngine::GLBlendImageLayerFilter;
using ServiceEngine::GLBlendImageLayerWithMaskFilter;
using ServiceEngine::GLBlendShaderText;

// Runs a filter offscreen in float precision. A test sets the options that become shader defines
// (mode, channel type, flags), calls Prepare, then sets opacity, colour and textures, and calls
// Draw for the result.
class BlendModesTest : public lvtest::FilterTest {
 protected:
  template <typename Filter>
  void Prepare(Filter& filter, int width, int height) {
    // The context reference comes before Initialize, and the options must be set by then too,
    // because GetDefines reflects them. ASSERT_TRUE returns from the enclosing function, which is
    // why Prepare returns void.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize()) << filter.GetDefines();
    filter.SetCanvasSize(width, height);
    // Makes the filter draw into the framebuffer that Draw binds.
    filter.m_bExternalFBO = true;
  }

  // Draws `filter` over `base` (bound as the source) into a float target cleared to `clear`.
  template <typename Filter>
  FloatImage Draw(Filter& filter, const FloatImage& base, float clear = 0.0f) {
    // Float textures keep the inputs unquantised; 8-bit ones would move in steps of 1/255, about
    // 0.004, far above the tolerances used here. The texture is local, so it has to live until the
    // draw is done.
    auto source = lvtest::MakeTexture(base, GL_RGBA32F);
    filter.BindSource(source.get(), 0);
    // The clear value matters only where GL blending mixes the output with the target, or where a
    // test wants to see that a pixel was really overwritten.
    FloatTarget target(base.width, base.height, clear);
    target.Bind();
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }
};

FloatImage Uniform(int w, int h, float r, float g, float b, float a) {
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

// Channel values that reach every branch and edge of the modes.
const float kLevels[] = {0.0f, 0.1f, 0.2f, 0.25f, 0.3f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f};
constexpr int kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

// Frame pixel (x, y): red runs through every level along x; green and blue take other
// orders, so the COLOR mode sees many hues. Alpha varies and must pass unchanged.
FloatImage BaseGrid() {
  // For example, pixel (2, 1) holds red 0.2, green kLevels[5] = 0.5, blue kLevels[0] = 0 and alpha
  // 0.3. The modulo wraps the shifted indices back into the table.
  FloatImage image(kLevelCount, kLevelCount);
  for (int y = 0; y < kLevelCount; ++y)
    for (int x = 0; x < kLevelCount; ++x) {
      image.At(x, y, 0) = kLevels[x];
      image.At(x, y, 1) = kLevels[(x + 3) % kLevelCount];
      image.At(x, y, 2) = kLevels[(x + 7 + y) % kLevelCount];
      image.At(x, y, 3) = 0.25f + 0.05f * y;
    }
  return image;
}

// Layer pixel (x, y): red runs through every level along y, so red meets every pair.
FloatImage LayerGrid() {
  // Has the same size as BaseGrid, so the texels line up one to one, and the red channel of pixel
  // (x, y) blends base level x with layer level y: all 100 pairs in one draw. The layer's alpha of
  // 1 leaves the coverage to the filter's opacity.
  FloatImage image(kLevelCount, kLevelCount);
  for (int y = 0; y < kLevelCount; ++y)
    for (int x = 0; x < kLevelCount; ++x) {
      image.At(x, y, 0) = kLevels[y];
      image.At(x, y, 1) = kLevels[(y + 5) % kLevelCount];
      image.At(x, y, 2) = kLevels[(y + 2 * x + 1) % kLevelCount];
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// A mode id with the exact define string that GetDefines must return for it.
struct ModeCase {
  int id;
  const char* define;
};

const ModeCase kModes[] = {
    {lvtest::kNormal, "NORMAL"},
    {lvtest::kMultiply, "MULTIPLY"},
    {lvtest::kSoftLight, "SOFT_LIGHT"},
    {lvtest::kLighten, "LIGHTEN"},
    {lvtest::kScreen, "SCREEN"},
    {lvtest::kOverlay, "OVERLAY"},
    {lvtest::kColorBurn, "COLOR_BURN"},
    {lvtest::kVividLight, "VIVID_LIGHT"},
    {lvtest::kDarken, "DARKEN"},
    {lvtest::kHardLight, "HARD_LIGHT"},
    {lvtest::kColorDodge, "COLOR_DODGE"},
    {lvtest::kColor, "COLOR"},
    {lvtest::kLinearLight, "LINEAR_LIGHT"},
    {lvtest::kAdd, "ADD"},
    {14, ""},  // no mode in the tables: no define, drawn as NORMAL
};

// Compares all four channels of every pixel with the CPU reference at full opacity, once for each
// entry of kModes. An id without a define must still draw, with the result of NORMAL.
TEST_F(BlendModesTest, EveryModeMatchesTheReference) {
  const FloatImage base = BaseGrid();
  const FloatImage layer = LayerGrid();
  auto material = lvtest::MakeTexture(layer, GL_RGBA32F);
  for (const ModeCase& mode : kModes) {
    SCOPED_TRACE(mode.id);
    GLBlendImageLayerFilter filter;
    // Set before Prepare, since the mode selects the define the program is built with.
    filter.m_nBlendMode = mode.id;
    Prepare(filter, base.width, base.height);
    EXPECT_EQ(filter.GetDefines(), mode.define);
    filter.m_fAlpha = 1.0f;
    filter.BindMaterial(material.get(), 0);
    const FloatImage result = Draw(filter, base);
    // COLOR goes through two HSL conversions with a small epsilon in each.
    const double tolerance = mode.id == lvtest::kColor ? 2e-4 : 2e-5;
    for (int y = 0; y < base.height; ++y) {
      for (int x = 0; x < base.width; ++x) {
        const auto expected = lvtest::MixReference(
            mode.id, lvtest::PixelOf(base, x, y),
            {layer.At(x, y, 0), layer.At(x, y, 1), layer.At(x, y, 2)}, 1.0, false, true);
        for (int c = 0; c < 4; ++c) {
          // An ASSERT ends the test at the first wrong channel, so one broken mode does not print
          // hundreds of failures.
          ASSERT_NEAR(result.At(x, y, c), expected[c], tolerance)
              << "pixel " << x << ", " << y << " channel " << c;
        }
      }
    }
  }
}

// Fixed results at points where a formula divides by zero, clamps or changes branch, written out
// by hand so that they do not depend on the CPU reference.
TEST_F(BlendModesTest, ModeEdgesGiveTheirDefinedValues) {
  struct Edge {
    const char* name;
    int mode;
    float b;
    float s;
    float expected;
  };
  // Worked values: LINEAR_LIGHT 0.2 + 2 * 0.3 - 1 = -0.2, clamped to 0; VIVID_LIGHT at 0.45 gives
  // 1 - 0.7 / 0.9 = 0.2222; SOFT_LIGHT gives 0.25 + 0.5 * (0.5 - 0.25) = 0.375; ADD reaches 1.25
  // and is clamped. At their edges, dodge would divide by 1 - s = 0 and burn by s = 0.
  const Edge edges[] = {
      {"COLOR_DODGE at s = 1 gives 1 even for b = 0", lvtest::kColorDodge, 0.0f, 1.0f, 1.0f},
      {"COLOR_BURN at s = 0 gives 0 even for b = 1", lvtest::kColorBurn, 1.0f, 0.0f, 0.0f},
      {"LINEAR_LIGHT (0.2, 0.3) clamps to 0", lvtest::kLinearLight, 0.2f, 0.3f, 0.0f},
      {"VIVID_LIGHT at s = 0.5 gives b", lvtest::kVividLight, 0.3f, 0.5f, 0.3f},
      {"VIVID_LIGHT just below 0.5 burns", lvtest::kVividLight, 0.3f, 0.45f, 0.222222f},
      {"ADD clamps at 1", lvtest::kAdd, 0.75f, 0.5f, 1.0f},
      {"SOFT_LIGHT upper branch", lvtest::kSoftLight, 0.25f, 0.75f, 0.375f},
  };
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.name);
    GLBlendColorLayerFilter filter;
    filter.m_nBlendMode = edge.mode;
    Prepare(filter, 1, 1);
    filter.m_fAlpha = 1.0f;
    // The same level goes into all three channels and only red is read back, as these modes treat
    // each channel by itself.
    std::fill(filter.m_fMixColor, filter.m_fMixColor + 3, edge.s);
    const FloatImage result = Draw(filter, Uniform(1, 1, edge.b, edge.b, edge.b, 1.0f));
    EXPECT_NEAR(result.At(0, 0, 0), edge.expected, 1e-5);
  }
}

TEST_F(BlendModesTest, ColorWithAGreyLayerGivesTheBaseLightness) {
  // Base (0.8, 0.2, 0.4): lightness (0.8 + 0.2) / 2 = 0.5.
  GLBlendColorLayerFilter filter;
  filter.m_nBlendMode = lvtest::kColor;
  Prepare(filter, 1, 1);
  filter.m_fAlpha = 1.0f;
  // COLOR takes hue and saturation from the layer and lightness from the base. A grey has no
  // saturation, so every channel becomes the base's lightness, and the layer's own 0.35 must not
  // show in the result.
  std::fill(filter.m_fMixColor, filter.m_fMixColor + 3, 0.35f);
  const FloatImage result = Draw(filter, Uniform(1, 1, 0.8f, 0.2f, 0.4f, 1.0f));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.At(0, 0, c), 0.5f, 1e-5);
  EXPECT_EQ(result.At(0, 0, 3), 1.0f);
}

// Draws the same colour through three programs at an opacity on the threshold and just above it.
// The masked and the image program leave the frame alone at 0.01, while the plain colour layer
// mixes at both.
TEST_F(BlendModesTest, CoverageThresholdSkipsAllButTheColourLayerProgram) {
  const FloatImage base = Uniform(1, 1, 0.2f, 0.4f, 0.6f, 0.5f);
  const float layer[3] = {1.0f, 0.0f, 0.5f};
  // A mask of all ones makes the coverage equal to the opacity, so all three programs face the
  // same threshold value.
  auto mask = lvtest::MakeTexture(Uniform(1, 1, 1.0f, 1.0f, 1.0f, 1.0f), GL_RGBA32F);
  auto material =
      lvtest::MakeTexture(Uniform(1, 1, layer[0], layer[1], layer[2], 1.0f), GL_RGBA32F);
  for (float alpha : {0.01f, 0.0101f}) {
    SCOPED_TRACE(alpha);
    // The comparison is strict: exactly 0.01 does not blend.
    const bool blends = alpha > 0.01f;
    GLBlendColorLayerFilter plain;
    GLBlendColorLayerWithMaskFilter masked;
    GLBlendImageLayerFilter image;
    Prepare(plain, 1, 1);
    Prepare(masked, 1, 1);
    Prepare(image, 1, 1);
    // The casts give both entries one type, which the braced list in the loop needs.
    for (auto* colour : {static_cast<ServiceEngine::GLBlendColorLayerBaseFilter*>(&plain),
                         static_cast<ServiceEngine::GLBlendColorLayerBaseFilter*>(&masked)}) {
      colour->m_fAlpha = alpha;
      std::copy(layer, layer + 3, colour->m_fMixColor);
    }
    masked.BindMask(mask.get(), 0);
    image.m_fAlpha = alpha;
    image.BindMaterial(material.get(), 0);

    // The order matters: index 0 is the plain colour layer, which the loop below treats as the
    // exception.
    const FloatImage results[] = {Draw(plain, base), Draw(masked, base), Draw(image, base)};
    for (int program = 0; program < 3; ++program) {
      SCOPED_TRACE(program);
      const bool mixed = blends || program == 0;  // the colour layer has no threshold
      for (int c = 0; c < 3; ++c) {
        // In red, opacity 0.01 gives 0.2 + 0.8 * 0.01 = 0.208 for the plain program and an
        // untouched 0.2 for the other two; 0.0101 gives 0.20808 for all three.
        const double expected =
            mixed ? base.At(0, 0, c) + (layer[c] - base.At(0, 0, c)) * alpha : base.At(0, 0, c);
        EXPECT_NEAR(results[program].At(0, 0, c), expected, 1e-6);
      }
      EXPECT_EQ(results[program].At(0, 0, 3), 0.5f);
    }
    // A mixed pixel moves by alpha times the distance, at least 0.002 here.
    EXPECT_GT(std::abs(results[0].At(0, 0, 0) - 0.2f), 0.002f);
  }
}

TEST_F(BlendModesTest, BlendAlphaOutputsTheBlendedColourWithCoverageAlpha) {
  // The program writes (R, c * B.a); GL blending then gives R * a' over a cleared target
  // and alpha a' * a', with a' = c * B.a = 0.8 * 0.5.
  const FloatImage base = Uniform(1, 1, 0.5f, 0.25f, 1.0f, 0.5f);
  GLBlendColorLayerFilter filter;
  filter.m_nBlendMode = lvtest::kMultiply;
  filter.m_bBlendAlpha = true;
  Prepare(filter, 1, 1);
  EXPECT_EQ(filter.GetDefines(), "MULTIPLY;BLEND_ALPHA");
  filter.m_fAlpha = 0.8f;
  std::fill(filter.m_fMixColor, filter.m_fMixColor + 3, 0.5f);
  glEnable(GL_BLEND);  // left on by someone else: the draw still ends with blending off
  const FloatImage result = Draw(filter, base);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  const double coverageAlpha = 0.8 * 0.5;
  // The base times the layer's 0.5, for each channel. After GL blending over the cleared target
  // red ends at 0.25 * 0.4 = 0.1 and alpha at 0.4 * 0.4 = 0.16.
  const double multiplied[3] = {0.25, 0.125, 0.5};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.At(0, 0, c), multiplied[c] * coverageAlpha, 1e-6);
  EXPECT_NEAR(result.At(0, 0, 3), coverageAlpha * coverageAlpha, 1e-6);

  // Opacity 0: the program writes (R, 0), which the blending leaves out.
  filter.m_fAlpha = 0.0f;
  // The target is cleared to 0.75, not 0, so that an untouched target can be told from one
  // overwritten with zeros.
  const FloatImage none = Draw(filter, base, 0.75f);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(none.At(0, 0, c), 0.75f, 1e-6);
  // Without BLEND_ALPHA, opacity 0 writes the frame back unchanged.
  GLBlendColorLayerFilter mixing;
  // The opacity is left at its default, which the check below relies on being 0.
  Prepare(mixing, 1, 1);
  const FloatImage same = Draw(mixing, base, 0.75f);
  // None of the base's channels is 0.75, so equality with the base proves the frame was written
  // and the clear value did not remain.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(same.At(0, 0, c), base.At(0, 0, c));
}

TEST_F(BlendModesTest, RefineMaterialColorUndoesPremultipliedAlpha) {
  // Texel 0: mid-grey at half alpha stored premultiplied; texel 1: fully transparent.
  FloatImage material(2, 1);
  // The transparent texel keeps a bright colour on purpose: undoing the premultiplication would
  // divide by an alpha of 0, and any leak of the 0.8 would show against the base.
  const float texels[2][4] = {{0.25f, 0.25f, 0.25f, 0.5f}, {0.8f, 0.8f, 0.8f, 0.0f}};
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 4; ++c) material.At(x, 0, c) = texels[x][c];
  auto texture = lvtest::MakeTexture(material, GL_RGBA32F);
  const FloatImage base = Uniform(2, 1, 0.1f, 0.6f, 0.9f, 1.0f);
  for (bool refine : {false, true}) {
    SCOPED_TRACE(refine);
    GLBlendImageLayerFilter filter;
    filter.m_bRefineMaterialColor = refine;
    Prepare(filter, 2, 1);
    EXPECT_EQ(filter.GetDefines(), refine ? "NORMAL;REFINE_MATERIAL_COLOR" : "NORMAL");
    filter.m_fAlpha = 0.8f;
    filter.BindMaterial(texture.get(), 0);
    const FloatImage result = Draw(filter, base);
    // Refining turns 0.25 / 0.5 back into 0.5. With coverage 0.4, red then becomes 0.1 + 0.4 * 0.4
    // = 0.26, against 0.1 + 0.15 * 0.4 = 0.16 without refining.
    const double grey = refine ? 0.5 : 0.25;
    const double coverage = 0.5 * 0.8;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(result.At(0, 0, c), base.At(0, 0, c) + (grey - base.At(0, 0, c)) * coverage,
                  1e-6);
      // Exact equality holds for both settings, since zero coverage must return the frame's own
      // value.
      EXPECT_EQ(result.At(1, 0, c), base.At(1, 0, c));  // coverage 0 leaves the frame
    }
  }
}

// ---- Mask channel selectors ----------------------------------------------------------------

TEST(BlendShaderTextTest, EveryChannelTypeNameHasASelector) {
  // Needs no GL context, as only strings are built. Each name in the registry's table is turned
  // into a shader expression, whose form is then checked against the name itself.
  ServiceEngine::GLProgramService programs;
  ASSERT_EQ(programs.m_mapChannelTypeDefine.size(), 37u);
  for (const auto& entry : programs.m_mapChannelTypeDefine) {
    const std::string& name = entry.second;
    SCOPED_TRACE(name);
    const std::string expression = GLBlendShaderText::ChannelSelectorExpression(name);
    ASSERT_FALSE(expression.empty());
    // The channels are the part after the last underscore: "RG" for CHANNEL_TYPE_SUM_RG, and a
    // single letter for a plain channel.
    const std::string letters = name.substr(name.find_last_of('_') + 1);
    std::size_t reads = 0;
    // Each channel read has the form "(t)." followed by a lower-case letter, so the letter stands
    // four characters after the match and is raised to upper case to be looked up in the name.
    for (std::size_t at = expression.find("(t)."); at != std::string::npos;
         at = expression.find("(t).", at + 1)) {
      ++reads;
      const char channel = static_cast<char>(expression[at + 4] - 'a' + 'A');
      EXPECT_NE(letters.find(channel), std::string::npos) << expression;
    }
    EXPECT_EQ(reads, letters.size()) << expression;
    const bool combined = letters.size() > 1;
    // Compares two truth values, so the clamp must be present for combined channels and absent for
    // a single one. The operator checks below work the same way in both directions.
    EXPECT_EQ(expression.find("clamp(") != std::string::npos, combined) << expression;
    EXPECT_EQ(expression.find(" + ") != std::string::npos, name.find("_SUM_") != std::string::npos);
    EXPECT_EQ(expression.find("min(") != std::string::npos,
              name.find("_MIN_") != std::string::npos);
    EXPECT_EQ(expression.find("max(") != std::string::npos,
              name.find("_MAX_") != std::string::npos);
  }
  // Near misses that must give an empty expression: no letter, an unknown letter, an operator with
  // one channel, channels out of order or repeated, an unknown operator, too many letters and a
  // wrong prefix.
  for (const char* bad : {"", "CHANNEL_TYPE_", "CHANNEL_TYPE_X", "CHANNEL_TYPE_SUM_R",
                          "CHANNEL_TYPE_SUM_GR", "CHANNEL_TYPE_SUM_RR", "CHANNEL_TYPE_AVG_RG",
                          "CHANNEL_TYPE_MAX_RGBAR", "MASK_CHANNEL_TYPE_R"}) {
    EXPECT_EQ(GLBlendShaderText::ChannelSelectorExpression(bad), "") << bad;
  }
}

TEST_F(BlendModesTest, MaskSelectorsReadTheirChannels) {
  struct Selector {
    int channelType;  // id in the registry's table; 99 is not in it
    float texel[4];
    float expected;
  };
  // SUM_RG adds up to 1.3 and is clamped to 1. SUM_RGB gives 0.2 + 0.1 + 0.3 = 0.6; had its alpha
  // of 0.9 been included, the sum would have clamped to 1. An id outside the table falls back to
  // red.
  const Selector selectors[] = {
      {0, {0.3f, 0.6f, 0.9f, 0.5f}, 0.3f},     // R
      {1, {0.3f, 0.6f, 0.9f, 0.5f}, 0.6f},     // G
      {3, {0.3f, 0.6f, 0.9f, 0.5f}, 0.5f},     // A
      {4, {0.7f, 0.6f, 0.0f, 0.0f}, 1.0f},     // SUM_RG, clamped
      {10, {0.2f, 0.1f, 0.3f, 0.9f}, 0.6f},    // SUM_RGB
      {30, {0.9f, 0.6f, 0.4f, 0.7f}, 0.4f},    // MIN_GBA
      {31, {0.2f, 0.9f, 0.4f, 0.0f}, 0.9f},    // MAX_RGB
      {36, {0.2f, 0.9f, 0.4f, 0.95f}, 0.95f},  // MAX_RGBA
      {99, {0.4f, 0.9f, 0.9f, 0.9f}, 0.4f},    // no channel define: red
  };
  const FloatImage base = Uniform(1, 1, 0.0f, 0.0f, 0.0f, 1.0f);
  for (const Selector& selector : selectors) {
    SCOPED_TRACE(selector.channelType);
    GLBlendColorLayerWithMaskFilter filter;
    // Set before Prepare, because the channel is chosen by a define and not by a uniform.
    filter.m_nMaskChannelType = selector.channelType;
    Prepare(filter, 1, 1);
    filter.m_fAlpha = 1.0f;
    std::fill(filter.m_fMixColor, filter.m_fMixColor + 3, 1.0f);
    const float* t = selector.texel;
    auto mask = lvtest::MakeTexture(Uniform(1, 1, t[0], t[1], t[2], t[3]), GL_RGBA32F);
    filter.BindMask(mask.get(), 0);
    // NORMAL white over black: the output is the coverage, that is the mask value.
    EXPECT_NEAR(Draw(filter, base).At(0, 0, 0), selector.expected, 1e-6);
  }
}

TEST(BlendShaderTextTest, ProgramTextsDeclareOnlyTheirInputs) {
  ServiceEngine::GLProgramService programs;
  const auto& channels = programs.m_mapChannelTypeDefine;
  // `vertexLines` is the exact start expected of the vertex text, and `extraSelector` tells
  // whether the fragment text must carry the second mask's selector.
  struct Expectation {
    BlendProgram program;
    const char* vertexLines;
    bool extraSelector;
  };
  const Expectation expectations[] = {
      {BlendProgram::kColorLayer,
       "#define BLEND_MASK_COUNT 0\n#define BLEND_MASK_MAP 0\n#define BLEND_EXTRA_MASK_MAP 0\n",
       false},
      {BlendProgram::kColorLayerWithTwoMaskRoiFaceParsing,
       "#define BLEND_MASK_COUNT 2\n#define BLEND_MASK_MAP 0\n#define BLEND_EXTRA_MASK_MAP 2\n",
       true},
      {BlendProgram::kImageLayerWithRoiMask,
       "#define BLEND_IMAGE_LAYER\n#define BLEND_MASK_COUNT 1\n#define BLEND_MASK_MAP 1\n"
       "#define BLEND_EXTRA_MASK_MAP 0\n",
       false},
      {BlendProgram::kImageLayerWithFaceParsingRoiMask,
       "#define BLEND_IMAGE_LAYER\n#define BLEND_MASK_COUNT 1\n#define BLEND_MASK_MAP 2\n"
       "#define BLEND_EXTRA_MASK_MAP 0\n",
       false},
  };
  for (const Expectation& e : expectations) {
    SCOPED_TRACE(GLBlendShaderText::GetProgramInfo(e.program).pFilterKey);
    const std::string vertex = GLBlendShaderText::BuildVertexText(e.program);
    // Compares only the leading characters, so the rest of the shader can change without touching
    // this test, but the order and values of these defines can't.
    EXPECT_EQ(vertex.compare(0, std::string(e.vertexLines).size(), e.vertexLines), 0) << vertex;
    const std::string fragment = GLBlendShaderText::BuildFragmentText(e.program, channels);
    // The selector macro and its chain of channel branches must appear together, and only in a
    // program with a second mask; the other programs must contain neither.
    EXPECT_EQ(fragment.find("#define LV_EXTRA_MASK_VALUE") != std::string::npos, e.extraSelector);
    EXPECT_EQ(
        fragment.find("#elif defined(EXTRA_MASK_CHANNEL_TYPE_MAX_RGBA)\n") != std::string::npos,
        e.extraSelector);
    // Taken from the program's own mask count, so a program without masks must not define the mask
    // selector.
    const bool masked = GLBlendShaderText::GetProgramInfo(e.program).nMaskCount > 0;
    EXPECT_EQ(fragment.find("#define LV_MASK_VALUE") != std::string::npos, masked);
  }
  // Programs that share a fragment file name share its text.
  EXPECT_EQ(GLBlendShaderText::BuildFragmentText(BlendProgram::kImageLayerWithMask, channels),
            GLBlendShaderText::BuildFragmentText(BlendProgram::kImageLayerWithFaceParsingRoiMask,
                                                 channels));
  // The shared file name must come with a shared fragment id as well. How a mask is mapped
  // (BLEND_MASK_MAP 1 or 2 in the table above) appears in the vertex text, so it does not call for
  // separate fragment programs.
  EXPECT_EQ(GLBlendShaderText::GetProgramInfo(BlendProgram::kImageLayerWithMask).nFragmentId,
            GLBlendShaderText::GetProgramInfo(BlendProgram::kImageLayerWithRoiMask).nFragmentId);
}

}  // namespace
