// The colour look-up filters: the four layouts against a CPU model of the look-up, the
// strength and the masks, the channel rules, the face-parsing matrix, the mesh draws, the
// program keys and defines, the texture checks and their messages.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "service/filter/GLNormalLutFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/service/filter/LutFilterTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::HalfTarget;
using lvtest::LutLayout;
using lvtest::LutRgb;
using ServiceEngine::GLNormalLutBaseFilter;
using ServiceEngine::GLNormalLutFilter;
using ServiceEngine::GLNormalLutWithMaskFilter;
using ServiceEngine::GLNormalLutWithTwoMaskFilter;
using ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter;

// A mask texel everywhere.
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

// Distinct values per pixel and channel, k / 32.
FloatImage Pattern(int w, int h, int seed) {
  // The remainder runs from 0 to 32, so each value lies between 0 and 1 inclusive and is exact in
  // binary. Neighbouring texels differ: with seed 3, red is 3/32 at (0, 0), 10/32 at (1, 0) and
  // 16/32 at (0, 1), so a look-up that lands one texel off shows.
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) image.At(x, y, c) = ((x * 7 + y * 13 + c * 5 + seed) % 33) / 32.0f;
  return image;
}

// Tests set the channel keys first, then call Prepare, then set strength and matrix, then call
// DrawWhole. Tests of framebuffer fetch skip Prepare, because it switches fetch off.
class GLNormalLutFilterTest : public lvtest::FilterTest {
 protected:
  std::unique_ptr<ServiceEngine::ServiceContext> ContextFor(const char* vendor,
                                                            const char* renderer) {
    // The GPU identity is replaced only while this object lives. The return expression is
    // evaluated before locals are destroyed, so the context is built under the given names and the
    // override is gone once the caller has it.
    lvtest::ScopedGpuIdentity gpu(vendor, renderer);
    return std::make_unique<ServiceEngine::ServiceContext>();
  }

  // Readies a filter that samples its source from a texture and draws into the target the test
  // binds. The layout, like the mask channel keys, has to be set before Initialize, because the
  // program is chosen there from those values.
  void Prepare(GLNormalLutBaseFilter& filter, ServiceEngine::NormalLutType type) {
    filter.m_pServiceContextRef = m_context.get();
    filter.SetForceDisableFBOFetch(true);
    filter.m_nLutType = type;
    // A fatal assertion in a helper leaves only the helper. The calling test goes on, with
    // m_bExternalFBO not yet set here, so the first failure reported is the one to read.
    ASSERT_TRUE(filter.Initialize()) << filter.GetDefines();
    filter.m_bExternalFBO = true;
  }

  // Draws `frame` through `filter` over the whole canvas into an RGBA16F target; the masks
  // are bound when given.
  FloatImage DrawWhole(GLNormalLutBaseFilter& filter, const FloatImage& frame,
                       const FloatImage& lut, const FloatImage* mask = nullptr,
                       const FloatImage* extra = nullptr) {
    // These textures are destroyed on return, while the filter was handed raw pointers. That is
    // why source, table and both masks are bound afresh on each call, and why a test that draws
    // without this helper must keep its own textures alive.
    auto source = lvtest::MakeTexture(frame);
    auto lutTexture = lvtest::MakeTexture(lut);
    std::unique_ptr<ServiceEngine::GLTexture> maskTexture, extraTexture;
    // 32-bit float storage keeps weights such as 0.625 or k / 32 unrounded, so the tolerances in
    // the tests need not allow for a coarser mask.
    if (mask != nullptr) maskTexture = lvtest::MakeTexture(*mask, GL_RGBA32F);
    if (extra != nullptr) extraTexture = lvtest::MakeTexture(*extra, GL_RGBA32F);
    HalfTarget target(frame.width, frame.height);
    filter.SetCanvasSize(frame.width, frame.height);
    filter.BindSource(source.get(), 0);
    filter.BindMaterial(lutTexture.get(), 0);
    filter.BindMask(maskTexture.get(), 0);
    filter.BindMask(extraTexture.get(), 1);
    // With m_bExternalFBO set, the draw goes to whatever framebuffer is bound at that moment, so
    // the target is bound last, after the uploads and the filter's own bindings.
    target.Bind();
    filter.FilterWholeCanvasToFBO();
    // GL keeps an error until it is queried, so this also reports one raised earlier, for instance
    // by a texture upload above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return target.Read();
  }
};

// Largest difference from mix(c, LUT(c), w) over the colours, and whether alpha was kept.
float WorstLutError(const FloatImage& out, const FloatImage& frame, const FloatImage& lut,
                    const LutLayout& layout, float w) {
  // Colour and alpha errors feed one maximum, so a single bound in the caller covers both. Worked
  // value: c = 0.2, l = 0.8 and w = 0.6 expect 0.2 + 0.6 * 0.6 = 0.56.
  float worst = 0.0f;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const LutRgb c = lvtest::ColourAt(frame, x, y);
      const LutRgb l = lvtest::LutReference(lut, layout, c);
      for (int k = 0; k < 3; ++k) {
        const float expected = c[k] + (l[k] - c[k]) * w;
        worst = std::max(worst, std::abs(out.At(x, y, k) - expected));
      }
      // Alpha is compared with the frame and not with the mix, since the look-up must leave it as
      // it was at any strength.
      worst = std::max(worst, std::abs(out.At(x, y, 3) - frame.At(x, y, 3)));
    }
  return worst;
}

TEST_F(GLNormalLutFilterTest, EachLayoutMatchesTheLookUpModelOnTheColourCube) {
  // The loop below would pass without a single check if the list were empty; the exact count also
  // fails when a layout is added or dropped without a look at this test.
  ASSERT_EQ(lvtest::LutLayouts().size(), 4u);
  const FloatImage frame = lvtest::ColourCube();
  for (const LutLayout& layout : lvtest::LutLayouts()) {
    SCOPED_TRACE(layout.width);
    const FloatImage lut = lvtest::MakeLutImage(layout, lvtest::TintCell);
    // Strength 1 shows the bare look-up, 0.6 the mix with the frame. Each pass builds a new
    // filter, so nothing carries over from the one before.
    for (const float alpha : {1.0f, 0.6f}) {
      GLNormalLutFilter filter;
      Prepare(filter, layout.type);
      filter.m_fAlpha = alpha;
      const FloatImage out = DrawWhole(filter, frame, lut);
      EXPECT_LT(WorstLutError(out, frame, lut, layout, alpha), 2e-3f) << alpha;
    }
    // The identity table gives the frame back.
    GLNormalLutFilter identity;
    Prepare(identity, layout.type);
    identity.m_fAlpha = 1.0f;
    // The result is compared with the frame itself, not with the model, so a mistake shared by the
    // model and the shader would still show. The bound is two 8-bit steps, about 0.0078.
    const FloatImage same =
        DrawWhole(identity, frame, lvtest::MakeLutImage(layout, lvtest::IdentityCell));
    EXPECT_LE(lvtest::MaxDifference(same, frame), 2.0f / 255.0f);
  }
}

TEST_F(GLNormalLutFilterTest, BlueOneReadsTheLastSlice) {
  // Every slice but the last is black; blue 1 must read the last one alone: in 64 x 64 that is
  // slice 15 at row 3, column 3, in the strips the last tile.
  const FloatImage frame = Uniform(4, 4, 0.5f, 0.25f, 1.0f, 0.75f);
  for (const LutLayout& layout : lvtest::LutLayouts()) {
    SCOPED_TRACE(layout.width);
    // The exact comparison is true for the cells of the last slice alone, whose blue is exactly 1.
    // Any share of a black neighbour slice would darken the result: a tenth of it turns red 0.25
    // into 0.225, far outside the 1e-3 bound.
    const FloatImage lut = lvtest::MakeLutImage(layout, [](float, float, float b) {
      return b == 1.0f ? LutRgb{0.25f, 0.5f, 0.875f} : LutRgb{0.0f, 0.0f, 0.0f};
    });
    GLNormalLutFilter filter;
    Prepare(filter, layout.type);
    filter.m_fAlpha = 1.0f;
    const FloatImage out = DrawWhole(filter, frame, lut);
    // The frame is uniform, so one pixel stands for all of them.
    EXPECT_NEAR(out.At(1, 1, 0), 0.25f, 1e-3f);
    EXPECT_NEAR(out.At(1, 1, 1), 0.5f, 1e-3f);
    EXPECT_NEAR(out.At(1, 1, 2), 0.875f, 1e-3f);
    // 0.75 is exact in a 16-bit float, so alpha can be compared without a tolerance.
    EXPECT_EQ(out.At(1, 1, 3), 0.75f);
  }
}

TEST_F(GLNormalLutFilterTest, LayoutFollowsTheImageSize) {
  struct Case {
    int width, height;
    ServiceEngine::NormalLutType type;
  };
  // The first four rows are the real layouts. The last three match none of them and fall back to
  // 64 x 64: another square size, a strip with its sides swapped, and an image without pixels.
  const std::vector<Case> cases = {
      {64, 64, ServiceEngine::kNormalLut64x64},     {512, 512, ServiceEngine::kNormalLut512x512},
      {256, 16, ServiceEngine::kNormalLut256x16},   {1024, 32, ServiceEngine::kNormalLut1024x32},
      {128, 128, ServiceEngine::kNormalLut64x64},   {16, 256, ServiceEngine::kNormalLut64x64},
      {0, 0, ServiceEngine::kNormalLut64x64},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceEngine::GetNormalLutType(c.width, c.height), c.type)
        << c.width << " x " << c.height;
  }
}

TEST_F(GLNormalLutFilterTest, UnknownLayoutOrNoContextFailsInitialize) {
  {
    // The context is present here, so the layout number alone makes Initialize fail. That path
    // stays silent: it returns false, leaves the program null and logs nothing, unlike the missing
    // context below.
    lvtest::LogCapture log;
    GLNormalLutWithMaskFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    filter.m_nLutType = 4;
    EXPECT_FALSE(filter.Initialize());
    EXPECT_EQ(filter.m_pRefProgram, nullptr);
    EXPECT_TRUE(log.Entries().empty());
  }
  struct Case {
    std::unique_ptr<GLNormalLutBaseFilter> filter;
    const char* message;
  };
  // Case owns its filter through a unique_ptr and so can only be moved. An initializer list would
  // have to copy its elements, hence the push_back calls.
  std::vector<Case> cases;
  cases.push_back({std::make_unique<GLNormalLutFilter>(),
                   "GLNormalLutFilter::Initialize:: m_pServiceContextRef is nullptr!"});
  cases.push_back({std::make_unique<GLNormalLutWithMaskFilter>(),
                   "GLNormalLutWithMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"});
  cases.push_back({std::make_unique<GLNormalLutWithTwoMaskFilter>(),
                   "GLNormalLutWithTwoMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"});
  // The face-parsing filter derives from the two-mask filter and reports under that class's name,
  // so both rows expect the same text.
  cases.push_back({std::make_unique<GLNormalLutWithTwoMaskWithFaceParsingFilter>(),
                   "GLNormalLutWithTwoMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"});
  for (Case& c : cases) {
    // A new capture for each filter keeps a message logged by an earlier one from satisfying this
    // check.
    lvtest::LogCapture log;
    EXPECT_FALSE(c.filter->Initialize());
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
  }
}

TEST_F(GLNormalLutFilterTest, StrengthAndMasksWeighTheLookUp) {
  const LutLayout& layout = lvtest::LutLayouts()[1];
  const FloatImage frame = lvtest::ColourCube();
  const FloatImage lut = lvtest::MakeLutImage(layout, lvtest::TintCell);
  const FloatImage full = Uniform(27, 27, 1, 1, 1, 1);
  const FloatImage empty = Uniform(27, 27, 0, 0, 0, 0);
  // Red and green differ so that reading the wrong channel shows: with strength 0.8, red gives 0.8
  // * 0.5 = 0.4, whereas green would give 0.2.
  const FloatImage half = Uniform(27, 27, 0.5f, 0.25f, 0, 0);
  struct Case {
    int masks;
    float alpha;
    const FloatImage* mask;
    const FloatImage* extra;
    float weight;  // of the look-up
  };
  // The weight is the strength times the red of each mask in use, red being the channel of the
  // default key. The last row is 0.8 * 0.5 * 0.5 = 0.2. One empty mask of the two is enough to
  // bring the weight to 0, whichever it is.
  const std::vector<Case> cases = {
      {0, 0.0f, nullptr, nullptr, 0.0f}, {1, 1.0f, &empty, nullptr, 0.0f},
      {1, 1.0f, &full, nullptr, 1.0f},   {1, 0.8f, &half, nullptr, 0.4f},
      {2, 1.0f, &full, &full, 1.0f},     {2, 1.0f, &full, &empty, 0.0f},
      {2, 1.0f, &empty, &full, 0.0f},    {2, 0.8f, &half, &half, 0.2f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.masks << " masks, alpha " << c.alpha);
    std::unique_ptr<GLNormalLutBaseFilter> filter;
    if (c.masks == 0) filter = std::make_unique<GLNormalLutFilter>();
    if (c.masks == 1) filter = std::make_unique<GLNormalLutWithMaskFilter>();
    if (c.masks == 2) filter = std::make_unique<GLNormalLutWithTwoMaskFilter>();
    Prepare(*filter, layout.type);
    filter->m_fAlpha = c.alpha;
    const FloatImage out = DrawWhole(*filter, frame, lut, c.mask, c.extra);
    // At weight 0 the table must have no influence, so the output is held against the frame
    // directly and with a tighter bound than the model comparison.
    if (c.weight == 0.0f) {
      EXPECT_LE(lvtest::MaxDifference(out, frame), 1e-3f);
    } else {
      EXPECT_LT(WorstLutError(out, frame, lut, layout, c.weight), 2e-3f);
    }
  }
}

// The weight a mask rule gives: a table whose every cell is white over a black frame
// returns the weight itself.
TEST_F(GLNormalLutFilterTest, ChannelKeysPickTheMaskRule) {
  const LutLayout& layout = lvtest::LutLayouts()[0];
  const FloatImage lut = lvtest::MakeLutImage(layout, [](float, float, float) {
    return LutRgb{1.0f, 1.0f, 1.0f};
  });
  const FloatImage frame = Uniform(4, 4, 0, 0, 0, 1);
  // Four different channel values tell the rules apart.
  const FloatImage mask = Uniform(4, 4, 0.25f, 0.625f, 0.5f, 0.75f);
  struct Case {
    int key;
    float weight;
  };
  // Key 4 adds red and green, 0.25 + 0.625 = 0.875. Key 31 takes the largest of red, green and
  // blue, 0.625, and key 36 the largest of all four, 0.75. Key 99 names no rule and weighs by red,
  // 0.25.
  const std::vector<Case> cases = {
      {0, 0.25f},   {1, 0.625f},  {3, 0.75f},   {4, 0.875f}, {10, 1.0f},  {17, 0.25f},
      {23, 0.75f},  {27, 0.25f},  {31, 0.625f}, {35, 0.25f}, {36, 0.75f}, {99, 0.25f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    GLNormalLutWithMaskFilter one;
    // Set before Prepare, because the key becomes a shader define when the filter is initialized;
    // a later change would not reach the program already chosen.
    one.m_nMaskChannelType = c.key;
    Prepare(one, layout.type);
    one.m_fAlpha = 1.0f;
    EXPECT_NEAR(DrawWhole(one, frame, lut, &mask).At(2, 2, 0), c.weight, 1e-3f);
    // As the extra mask's rule, with a full first mask.
    const FloatImage full = Uniform(4, 4, 1, 1, 1, 1);
    // The full first mask contributes a factor of 1, so the result is the extra mask's weight
    // alone.
    GLNormalLutWithTwoMaskFilter two;
    two.m_nExtraMaskChannelType = c.key;
    Prepare(two, layout.type);
    two.m_fAlpha = 1.0f;
    EXPECT_NEAR(DrawWhole(two, frame, lut, &full, &mask).At(2, 2, 0), c.weight, 1e-3f);
  }
}

TEST_F(GLNormalLutFilterTest, FaceParsingMatrixMapsTheExtraMask) {
  const LutLayout& layout = lvtest::LutLayouts()[0];
  const FloatImage lut = lvtest::MakeLutImage(layout, [](float, float, float) {
    return LutRgb{1.0f, 1.0f, 1.0f};
  });
  constexpr int kSize = 8;
  const FloatImage frame = Uniform(kSize, kSize, 0, 0, 0, 1);
  const FloatImage full = Uniform(kSize, kSize, 1, 1, 1, 1);
  const FloatImage extra = Pattern(kSize, kSize, 3);

  // Identity: the extra mask at the unmapped canvas coordinate, as the plain two-mask filter.
  GLNormalLutWithTwoMaskFilter plain;
  Prepare(plain, layout.type);
  plain.m_fAlpha = 1.0f;
  // The matrix is left at its initial value here, and the next draws show that this value acts as
  // the identity.
  GLNormalLutWithTwoMaskWithFaceParsingFilter parsing;
  Prepare(parsing, layout.type);
  parsing.m_fAlpha = 1.0f;
  const FloatImage unmapped = DrawWhole(plain, frame, lut, &full, &extra);
  const FloatImage identity = DrawWhole(parsing, frame, lut, &full, &extra);
  EXPECT_LE(lvtest::MaxDifference(identity, unmapped), 1e-3f);
  // Agreement between the two filters would not reveal an error common to both, so the output is
  // also checked texel by texel against the mask that was uploaded, which settles its orientation
  // too.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) EXPECT_NEAR(identity.At(x, y, 0), extra.At(x, y, 0), 1e-3f);

  // Row by row: u' = 0.5 u + 0.25, v' = 0.5 v + 0.5 with z = 1; read column by column the
  // same numbers would give z = 1 + 0.25 u + 0.5 v and other texels.
  const float rows[9] = {0.5f, 0.0f, 0.25f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f};
  std::copy(rows, rows + 9, parsing.m_fMaskMatrix);
  const FloatImage mapped = DrawWhole(parsing, frame, lut, &full, &extra);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
      const double mu = 0.5 * u + 0.25, mv = 0.5 * v + 0.5;
      // The expected texel is the one that contains the mapped point. For pixel (0, 0), u = v =
      // 0.0625, so mu = 0.28125 and mv = 0.53125, which times 8 are 2.25 and 4.25: texel (2, 4).
      // The min keeps the index inside the mask should a matrix map to 1 or beyond.
      const int tx = std::min(kSize - 1, static_cast<int>(std::floor(mu * kSize)));
      const int ty = std::min(kSize - 1, static_cast<int>(std::floor(mv * kSize)));
      EXPECT_NEAR(mapped.At(x, y, 0), extra.At(tx, ty, 0), 1e-3f) << x << ", " << y;
    }

  // A zero third row sends every vertex to z = 0: no weight, no pixel changed, no NaN.
  const float zero[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::copy(zero, zero + 9, parsing.m_fMaskMatrix);
  // Over the black frame used above, only added light could show. The cube has many colours, and
  // the white table would shift each one that is not white if some weight got through.
  const FloatImage cube = lvtest::ColourCube();
  const FloatImage kept = DrawWhole(parsing, cube, lut, &full, &extra);
  // Comparisons with NaN are false, so a search for the largest difference can pass over it; it is
  // looked for separately and first.
  for (const float value : kept.pixels) ASSERT_FALSE(std::isnan(value));
  EXPECT_LE(lvtest::MaxDifference(kept, cube), 1e-3f);
}

// A triangle over the left half of an 8 x 8 canvas; the mesh draws leave the rest alone and
// no attribute array or buffer bound.
TEST_F(GLNormalLutFilterTest, MeshDrawsCoverOnlyTheMeshAndRestoreTheBindings) {
  const LutLayout& layout = lvtest::LutLayouts()[0];
  const FloatImage lut = lvtest::MakeLutImage(layout, [](float, float, float) {
    return LutRgb{1.0f, 1.0f, 1.0f};
  });
  constexpr int kSize = 8;
  const FloatImage frame = Uniform(kSize, kSize, 0, 0, 0, 1);
  const FloatImage mask = Uniform(kSize, kSize, 0.5f, 0.5f, 0.5f, 0.5f);
  // Positions are in canvas pixels and coordinates are normalized, so x = 4 of 8 goes with u = 0.5
  // and the mesh samples the frame without moving it.
  const float positions[8] = {0, 0, 4, 0, 0, 8, 4, 8};
  const float coords[8] = {0, 0, 0.5f, 0, 0, 1, 0.5f, 1};
  // Two triangles share the edge from (4, 0) to (0, 8) and together fill x from 0 to 4. The pixel
  // centre at 3.5 is inside and the one at 4.5 outside, which gives the x < 4 test below.
  const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};

  const auto check = [&](const FloatImage& out, float weight) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        EXPECT_NEAR(out.At(x, y, 0), x < 4 ? weight : 0.0f, 1e-3f) << x << ", " << y;
      }
  };
  const auto checkRestored = [&]() {
    // The starting values are ones the checks reject, so a query that writes nothing fails the
    // test instead of passing it.
    GLint arrayBuffer = -1, elementBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    EXPECT_EQ(elementBuffer, 0);
    for (GLuint i = 0; i < 8; ++i) {
      GLint enabled = 1;
      glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      EXPECT_EQ(enabled, 0) << i;
    }
  };

  for (int masks = 0; masks <= 2; ++masks) {
    SCOPED_TRACE(masks);
    std::unique_ptr<GLNormalLutBaseFilter> owned;
    if (masks == 0) owned = std::make_unique<GLNormalLutFilter>();
    if (masks == 1) owned = std::make_unique<GLNormalLutWithMaskFilter>();
    if (masks == 2) owned = std::make_unique<GLNormalLutWithTwoMaskFilter>();
    // This reference names the same object as owned, so what is set through owned applies to the
    // mesh draws made through filter.
    auto& filter = static_cast<ServiceEngine::GLLutBaseFilter&>(*owned);
    Prepare(*owned, layout.type);
    owned->m_fAlpha = 1.0f;
    // Each mask in use holds 0.5 and multiplies the weight: 1, then 0.5, then 0.5 * 0.5 = 0.25.
    const float weight = masks == 0 ? 1.0f : (masks == 1 ? 0.5f : 0.25f);
    auto source = lvtest::MakeTexture(frame);
    auto lutTexture = lvtest::MakeTexture(lut);
    auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
    owned->SetCanvasSize(kSize, kSize);
    owned->BindSource(source.get(), 0);
    owned->BindMaterial(lutTexture.get(), 0);
    owned->BindMask(maskTexture.get(), 0);
    owned->BindMask(maskTexture.get(), 1);

    {  // client arrays
      HalfTarget target(kSize, kSize);
      target.Bind();
      filter.FilterMeshTriGrid(positions, coords, coords, indices, 6);
      // Checked before the target is read, so that the reading cannot alter the bindings first. A
      // buffer left bound would matter to the next client-array draw, because GL would then take
      // its pointers as offsets into that buffer.
      checkRestored();
      check(target.Read(), weight);
    }
    {  // buffer objects
      ServiceEngine::GLVertexBufferObject positionBuffer(-1), coordBuffer(-1);
      ASSERT_EQ(positionBuffer.FillData(sizeof(positions), positions, 8, 4, 1, GL_STATIC_DRAW), 0);
      ASSERT_EQ(coordBuffer.FillData(sizeof(coords), coords, 8, 4, 1, GL_STATIC_DRAW), 0);
      ServiceEngine::GLElementBuffer elements;
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements.m_nEboId);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
      // Unbound by hand so that the zero seen after the draw reflects the filter's clean-up and
      // not the state this upload left behind.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      // The indices were uploaded with plain GL calls, which do not tell the wrapper object how
      // many there are, so the count is set here.
      elements.m_nCount = 6;
      HalfTarget target(kSize, kSize);
      target.Bind();
      filter.FilterMeshTriGrid(&positionBuffer, &coordBuffer, &coordBuffer, &elements);
      checkRestored();
      check(target.Read(), weight);
    }
    {  // whole canvas
      // Only the bindings are checked for this path; its pixels are covered by the other tests.
      HalfTarget target(kSize, kSize);
      target.Bind();
      filter.FilterWholeCanvasToFBO();
      checkRestored();
    }
  }
}

TEST_F(GLNormalLutFilterTest, ProgramKeysAndDefines) {
  struct Case {
    int masks;  // 3: the face-parsing form
    ServiceEngine::NormalLutType type;
    int maskChannel, extraChannel;
    const char* key;
  };
  // A key is the layout name, then the mask form, then the defines joined by underscores. Without
  // masks or fetch there is no define part, and the unknown channel 99 leaves the key ending right
  // after MASK_.
  const std::vector<Case> cases = {
      {0, ServiceEngine::kNormalLut64x64, 0, 0, "OGL_NORMAL_LUT_64_64"},
      {0, ServiceEngine::kNormalLut1024x32, 0, 0, "OGL_NORMAL_LUT_1024_32"},
      {1, ServiceEngine::kNormalLut256x16, 31, 0,
       "OGL_NORMAL_LUT_256_16_WITH_MASK_Define_MASK_CHANNEL_TYPE_MAX_RGB"},
      {1, ServiceEngine::kNormalLut64x64, 99, 0, "OGL_NORMAL_LUT_64_64_WITH_MASK_Define_MASK_"},
      {2, ServiceEngine::kNormalLut512x512, 0, 1,
       "OGL_NORMAL_LUT_512_512_WITH_TWO_MASK_Define_MASK_CHANNEL_TYPE_R_EXTRA_MASK_CHANNEL_"
       "TYPE_G"},
      {3, ServiceEngine::kNormalLut1024x32, 4, 36,
       "OGL_NORMAL_LUT_1024_32_WITH_TWO_MASK_WITHFACEPARSING_Define_MASK_CHANNEL_TYPE_SUM_RG_"
       "EXTRA_MASK_CHANNEL_TYPE_MAX_RGBA"},
  };
  ASSERT_FALSE(cases.empty());
  // Builds the filter with its channel keys already set, as Prepare needs. The masks value has to
  // be 0 to 3: any other would leave the pointer null where the keys are written.
  const auto make = [](const Case& c) -> std::unique_ptr<GLNormalLutBaseFilter> {
    if (c.masks == 0) return std::make_unique<GLNormalLutFilter>();
    if (c.masks == 1) {
      auto filter = std::make_unique<GLNormalLutWithMaskFilter>();
      filter->m_nMaskChannelType = c.maskChannel;
      return filter;
    }
    std::unique_ptr<GLNormalLutWithTwoMaskFilter> filter;
    if (c.masks == 2) filter = std::make_unique<GLNormalLutWithTwoMaskFilter>();
    if (c.masks == 3) filter = std::make_unique<GLNormalLutWithTwoMaskWithFaceParsingFilter>();
    filter->m_nMaskChannelType = c.maskChannel;
    filter->m_nExtraMaskChannelType = c.extraChannel;
    return filter;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto filter = make(c);
    Prepare(*filter, c.type);
    // Registering a key that already exists returns its program, so equal pointers mean that the
    // filter registered under exactly this key.
    EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(c.key, "", "", ""), filter->m_pRefProgram);
  }
  // With framebuffer fetch the fetch define comes last.
  auto adreno = ContextFor("Qualcomm", "Adreno (TM) 740");
  // Initialized by hand, since Prepare would turn off the fetch this part is about.
  GLNormalLutWithTwoMaskFilter fetching;
  fetching.m_pServiceContextRef = adreno.get();
  fetching.m_nMaskChannelType = 2;
  fetching.m_nExtraMaskChannelType = 3;
  fetching.m_nLutType = ServiceEngine::kNormalLut256x16;
  ASSERT_TRUE(fetching.Initialize());
  EXPECT_TRUE(fetching.m_bUseFBOFetch);
  EXPECT_EQ(fetching.GetDefines(),
            "MASK_CHANNEL_TYPE_B;EXTRA_MASK_CHANNEL_TYPE_A;FRAMEBUFFER_FETCH_ADRENO");
  // No layout is set, so the key below also shows that 64 x 64 is the initial one.
  GLNormalLutFilter plainFetching;
  plainFetching.m_pServiceContextRef = adreno.get();
  ASSERT_TRUE(plainFetching.Initialize());
  EXPECT_EQ(adreno->GetGLProgramService()->RegisterProgramFromShaderData(
                "OGL_NORMAL_LUT_64_64_Define_FRAMEBUFFER_FETCH_ADRENO", "", "", ""),
            plainFetching.m_pRefProgram);
}

TEST_F(GLNormalLutFilterTest, CheckTextureNamesWhatIsMissing) {
  const FloatImage image = Uniform(4, 4, 0.5f, 0.5f, 0.5f, 1);
  auto texture = lvtest::MakeTexture(image);
  struct Case {
    std::unique_ptr<GLNormalLutBaseFilter> filter;
    const char* prefix;
    const char* missing;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<GLNormalLutFilter>(), "GLNormalLutFilter", "Lut"});
  cases.push_back(
      {std::make_unique<GLNormalLutWithMaskFilter>(), "GLNormalLutWithMaskFilter", "Lut/Mask"});
  cases.push_back({std::make_unique<GLNormalLutWithTwoMaskFilter>(),
                   "GLNormalLutWithTwoMaskFilter", "Lut/Mask/ExtraMask"});
  cases.push_back({std::make_unique<GLNormalLutWithTwoMaskWithFaceParsingFilter>(),
                   "GLNormalLutWithTwoMaskFilter", "Lut/Mask/ExtraMask"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    GLNormalLutBaseFilter& filter = *c.filter;
    Prepare(filter, ServiceEngine::kNormalLut64x64);
    const std::string src = std::string(c.prefix) +
                            "::CheckTexture::return false. Src Texture is nullptr!";
    // The message lists every texture the filter needs besides the source, not just those that are
    // absent.
    const std::string lut =
        std::string(c.prefix) + "::CheckTexture::return false. " + c.missing +
        " Texture is nullptr!";
    {  // nothing bound: the source is named first
      lvtest::LogCapture log;
      EXPECT_FALSE(filter.CheckTexture());
      ASSERT_FALSE(log.Texts().empty());
      EXPECT_EQ(log.Texts().front(), src);
      EXPECT_FALSE(log.Contains(lut));
    }
    filter.BindSource(texture.get(), 0);
    {
      lvtest::LogCapture log;
      EXPECT_FALSE(filter.CheckTexture());
      EXPECT_TRUE(log.Contains(lut)) << lut;
    }
    filter.BindMaterial(texture.get(), 0);
    filter.BindMask(texture.get(), 0);
    // One table and one mask are enough for the first two filters, and the plain one is not
    // disturbed by a mask it does not use. The two-mask forms go on to the else branch.
    if (std::string(c.missing) != "Lut/Mask/ExtraMask") {
      EXPECT_TRUE(filter.CheckTexture());
    } else {
      {
        lvtest::LogCapture log;
        // Only the extra mask is absent now, yet the same full list is expected.
        EXPECT_FALSE(filter.CheckTexture());
        EXPECT_TRUE(log.Contains(lut));
      }
      filter.BindMask(texture.get(), 1);
      EXPECT_TRUE(filter.CheckTexture());
    }
  }
  // With framebuffer fetch no source is needed.
  auto adreno = ContextFor("Qualcomm", "Adreno (TM) 740");
  GLNormalLutWithMaskFilter fetching;
  fetching.m_pServiceContextRef = adreno.get();
  ASSERT_TRUE(fetching.Initialize());
  ASSERT_TRUE(fetching.m_bUseFBOFetch);
  // The source is left unbound on purpose: with fetch the shader reads the colour from the target.
  fetching.BindMaterial(texture.get(), 0);
  fetching.BindMask(texture.get(), 0);
  EXPECT_TRUE(fetching.CheckTexture());
}

// With framebuffer fetch the filter recolours the target in place.
TEST_F(GLNormalLutFilterTest, FetchRecoloursInPlace) {
  auto adreno = ContextFor("Qualcomm", "Adreno (TM) 740");
  const LutLayout& layout = lvtest::LutLayouts()[3];
  const FloatImage frame = lvtest::ColourCube();
  const FloatImage lut = lvtest::MakeLutImage(layout, lvtest::TintCell);
  GLNormalLutFilter filter;
  filter.m_pServiceContextRef = adreno.get();
  filter.m_nLutType = layout.type;
  ASSERT_TRUE(filter.Initialize());
  ASSERT_TRUE(filter.m_bUseFBOFetch);
  filter.m_bExternalFBO = true;
  filter.m_fAlpha = 0.7f;
  filter.SetCanvasSize(frame.width, frame.height);
  auto lutTexture = lvtest::MakeTexture(lut);
  filter.BindMaterial(lutTexture.get(), 0);
  // The target starts out holding the frame, which serves as the source because none is bound. The
  // CPU copy in frame stays unchanged and is what the result is measured against.
  HalfTarget target(frame);
  target.Bind();
  filter.FilterWholeCanvasToFBO();
  EXPECT_LT(WorstLutError(target.Read(), frame, lut, layout, 0.7f), 2e-3f);
}

}  // namespace
