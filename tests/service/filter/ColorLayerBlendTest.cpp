// The colour-layer blend filters: define lists and program keys, the framebuffer-fetch forms,
// mask coordinates of the whole-canvas and mesh draws, the ROI matrix, GL blending and the
// messages of each member.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLBlendColorLayerBaseFilter;
using ServiceEngine::GLBlendColorLayerFilter;
using ServiceEngine::GLBlendColorLayerWithMaskFilter;
using ServiceEngine::GLBlendColorLayerWithTwoMaskFilter;
using ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing;

constexpr int kSize = 8;

// Two ways to get a context: Prepare attaches the fixture's own m_context, while the
// framebuffer-fetch tests build one with ContextFor and set the filter up by hand. The filter is
// given a plain pointer, so a context from ContextFor is declared before the filters that use it
// and outlives them.
class ColorLayerBlendTest : public lvtest::FilterTest {
 protected:
  // A context whose GL state service saw the given GPU vendor.
  std::unique_ptr<ServiceEngine::ServiceContext> ContextFor(const char* vendor,
                                                            const char* renderer) {
    // The identity has to be in force while the context is constructed. The return value is built
    // before `gpu` goes out of scope, so the constructor runs under the given vendor and renderer
    // strings.
    lvtest::ScopedGpuIdentity gpu(vendor, renderer);
    return std::make_unique<ServiceEngine::ServiceContext>();
  }

  // Call this after the blend mode, mask channels and m_bBlendAlpha are set, because Initialize
  // turns them into the define list and picks the program from it. Alpha, colour, matrix and
  // textures may follow later. A failed ASSERT here returns from this helper only; the calling
  // test carries on.
  void Prepare(GLBlendColorLayerBaseFilter& filter, int width = kSize, int height = kSize) {
    // Must come before Initialize, which returns false and logs a message when there is no
    // context.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize()) << filter.GetDefines();
    filter.SetCanvasSize(width, height);
    // Draws then go to whatever frame buffer the test has bound. With false the filter binds
    // m_pOutputFBO instead, and the test's target would stay as it was.
    filter.m_bExternalFBO = true;
  }
};

// Distinct per-pixel values in every channel.
FloatImage Pattern(int w, int h, float offset) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        // The steps 7, 13 and 5 make values differ along a row or column of up to eight pixels and
        // between the four channels, so a shifted, transposed or channel-swapped read shows up.
        // With offset 0.3 the last term is 19, and x = 1, y = 2, c = 3 gives (7 + 26 + 15 + 19) %
        // 32 = 3, a value of 0.175.
        const int k = (x * 7 + y * 13 + c * 5 + static_cast<int>(offset * 64)) % 32;
        // Values run from 0.1 to 0.875. They stay clear of 0 and 1, and a mask made from them
        // stays above the 0.01 cut-off of MixReference.
        image.At(x, y, c) = 0.1f + 0.025f * k;
      }
  return image;
}

// The reference of a whole-canvas draw: pixel (x, y) reads the masks at the canvas-normalised
// coordinate of its centre, the extra mask after `mapExtra`.
FloatImage WholeCanvasReference(
    int mode, const FloatImage& base, const lvtest::Rgb& layer, double alpha,
    const FloatImage* mask, int maskChannel, const FloatImage* extra, int extraChannel,
    const std::function<std::array<double, 2>(double, double)>& mapExtra = nullptr) {
  FloatImage expected(base.width, base.height);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      // The half pixel puts the sample on a texel centre when mask and canvas have the same size:
      // x = 3 of 8 gives u = 0.4375, and 0.4375 * 8 = 3.5 floors to texel 3. Without it the
      // coordinate would sit on a texel border, where rounding could pick the neighbour.
      const double u = (x + 0.5) / base.width;
      const double v = (y + 0.5) / base.height;
      // Coverage is the product of the layer's alpha and one channel from each mask that is
      // present; a null mask leaves its factor out.
      double c = alpha;
      if (mask != nullptr) c *= lvtest::NearestTexel(*mask, u, v)[maskChannel];
      if (extra != nullptr) {
        // An empty std::function tests false, so without a mapping the extra mask is read at the
        // same coordinate as the first one.
        const auto mapped = mapExtra ? mapExtra(u, v) : std::array<double, 2>{u, v};
        c *= lvtest::NearestTexel(*extra, mapped[0], mapped[1])[extraChannel];
      }
      // The cut-off that returns the base pixel for coverage up to 0.01 applies only when there is
      // a first mask; a plain layer mixes at any alpha. With blendAlpha false the base alpha
      // passes through unchanged.
      const auto out =
          lvtest::MixReference(mode, lvtest::PixelOf(base, x, y), layer, c, false, mask != nullptr);
      for (int k = 0; k < 4; ++k) expected.At(x, y, k) = static_cast<float>(out[k]);
    }
  }
  return expected;
}

// ---- Define lists and program keys ---------------------------------------------------------

TEST_F(ColorLayerBlendTest, DefineListsFollowTheMembersSettings) {
  struct Case {
    const char* name;
    int masks;  // 0 plain, 1 one mask, 2 two masks, 3 ROI
    int mode;
    int maskChannel;
    int extraChannel;
    bool blendAlpha;
    const char* defines;
    const char* filterKey;
  };
  // The rows also fix how unknown ids behave. Mode 14 adds neither a define nor a separator, so
  // the list starts directly with BLEND_ALPHA. Channel 99 still leaves its prefix, giving "MASK_".
  // The extra mask's define follows the first mask's, and BLEND_ALPHA comes last.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, false, "NORMAL", "BLEND_COLOR_LAYER"},
      {"plain, mode 14", 0, 14, 0, 0, true, "BLEND_ALPHA", "BLEND_COLOR_LAYER"},
      {"one mask", 1, 5, 31, 0, false, "OVERLAY;MASK_CHANNEL_TYPE_MAX_RGB",
       "BLEND_COLOR_LAYER_WITH_MASK"},
      {"one mask, unknown channel", 1, 13, 99, 0, false, "ADD;MASK_",
       "BLEND_COLOR_LAYER_WITH_MASK"},
      {"two masks", 2, 1, 1, 0, true,
       "MULTIPLY;MASK_CHANNEL_TYPE_G;EXTRA_MASK_CHANNEL_TYPE_R;BLEND_ALPHA",
       "BLEND_COLOR_LAYER_WITH_TWO_MASK"},
      {"ROI", 3, 11, 3, 4, false, "COLOR;MASK_CHANNEL_TYPE_A;EXTRA_MASK_CHANNEL_TYPE_SUM_RG",
       "BLEND_COLOR_LAYER_WITH_TWO_MASK_ROIFACEPARSING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GLBlendColorLayerBaseFilter> filter;
    if (c.masks == 0) filter = std::make_unique<GLBlendColorLayerFilter>();
    if (c.masks == 1) {
      auto masked = std::make_unique<GLBlendColorLayerWithMaskFilter>();
      // The channel is set through the derived pointer, before the move into `filter` empties it.
      masked->m_nMaskChannelType = c.maskChannel;
      filter = std::move(masked);
    }
    if (c.masks >= 2) {
      // Both arms convert to a pointer to GLBlendColorLayerWithTwoMaskFilter, the base of the ROI
      // filter, so one block can fill in the channels of either.
      auto twoMask = c.masks == 2
                         ? std::make_unique<GLBlendColorLayerWithTwoMaskFilter>()
                         : std::make_unique<GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing>();
      twoMask->m_nMaskChannelType = c.maskChannel;
      twoMask->m_nExtraMaskChannelType = c.extraChannel;
      filter = std::move(twoMask);
    }
    filter->m_nBlendMode = c.mode;
    filter->m_bBlendAlpha = c.blendAlpha;
    filter->SetCatMullRomSample(true);  // never a define of these programs
    Prepare(*filter);
    EXPECT_FALSE(filter->m_bUseFBOFetch);
    EXPECT_EQ(filter->GetDefines(), c.defines);
    const std::string key =
        ServiceEngine::GLProgramService::GenerateProgramKey(c.filterKey, c.defines);
    // Registering the same key again with empty sources is expected to hand back the program the
    // filter already holds. Equal pointers therefore show that the filter registered under exactly
    // this filter key and define list.
    EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", ""),
              filter->m_pRefProgram)
        << key;
  }
  // Ids the tables lack were looked up with insertion: each left an empty entry in the table
  // it was looked up in, and only there.
  const ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  // The count is asserted first because at() throws on a missing key. Neither call inserts, so the
  // check itself cannot create the entry it looks for.
  ASSERT_EQ(programs->m_mapColorBlendModeDefine.count(14), 1u);
  EXPECT_EQ(programs->m_mapColorBlendModeDefine.at(14), "");
  EXPECT_EQ(programs->m_mapImageBlendModeDefine.count(14), 0u);
  ASSERT_EQ(programs->m_mapChannelTypeDefine.count(99), 1u);
  EXPECT_EQ(programs->m_mapChannelTypeDefine.at(99), "");
}

TEST_F(ColorLayerBlendTest, MaliFetchIsInTheDefineListOnly) {
  // This driver has no ARM framebuffer fetch: the variant is named but cannot compile.
  auto context = ContextFor("ARM", "Mali-G710");
  lvtest::LogCapture log;
  GLBlendColorLayerWithTwoMaskFilter filter;
  // Set up by hand, since Prepare would attach the fixture's context and assert that Initialize
  // succeeds.
  filter.m_pServiceContextRef = context.get();
  filter.m_nBlendMode = 1;
  filter.m_nMaskChannelType = 1;
  filter.m_nExtraMaskChannelType = 0;
  filter.m_bBlendAlpha = true;
  EXPECT_FALSE(filter.Initialize());
  // The fetch decision and the define list are made before the program is built, so both can still
  // be read after Initialize has failed.
  EXPECT_TRUE(filter.m_bUseFBOFetch);
  EXPECT_EQ(filter.GetDefines(),
            "MULTIPLY;MASK_CHANNEL_TYPE_G;EXTRA_MASK_CHANNEL_TYPE_R;BLEND_ALPHA;"
            "FRAMEBUFFER_FETCH_MALI");
  EXPECT_EQ(filter.m_pRefProgram, nullptr);

  // Forced off, the same GPU gets the variant that reads the frame from source slot 0.
  GLBlendColorLayerWithTwoMaskFilter forced;
  forced.m_pServiceContextRef = context.get();
  // Has to precede Initialize, where the choice between fetching and sampling the frame goes into
  // the defines. The other settings keep their defaults, hence NORMAL and channel R for both masks
  // below.
  forced.SetForceDisableFBOFetch(true);
  EXPECT_TRUE(forced.Initialize());
  EXPECT_FALSE(forced.m_bUseFBOFetch);
  EXPECT_EQ(forced.GetDefines(), "NORMAL;MASK_CHANNEL_TYPE_R;EXTRA_MASK_CHANNEL_TYPE_R");
}

TEST_F(ColorLayerBlendTest, AdrenoFetchBlendsInPlaceWithoutASource) {
  auto context = ContextFor("Qualcomm", "Adreno (TM) 740");
  const FloatImage frame = Pattern(kSize, kSize, 0.0f);
  const FloatImage mask = Pattern(kSize, kSize, 0.3f);
  const FloatImage extra = Pattern(kSize, kSize, 0.6f);
  // Float textures keep the reference and the shader on the same values; an 8-bit format would
  // round each texel by far more than the tolerances used here.
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
  auto extraTexture = lvtest::MakeTexture(extra, GL_RGBA32F);

  GLBlendColorLayerWithTwoMaskFilter filter;
  filter.m_pServiceContextRef = context.get();
  filter.m_nBlendMode = lvtest::kMultiply;
  filter.m_nMaskChannelType = 1;
  filter.m_nExtraMaskChannelType = 0;
  ASSERT_TRUE(filter.Initialize());
  EXPECT_TRUE(filter.m_bUseFBOFetch);
  EXPECT_EQ(filter.GetDefines(),
            "MULTIPLY;MASK_CHANNEL_TYPE_G;EXTRA_MASK_CHANNEL_TYPE_R;FRAMEBUFFER_FETCH_ADRENO");
  filter.SetCanvasSize(kSize, kSize);
  filter.m_bExternalFBO = true;
  filter.m_fAlpha = 0.9f;
  const float colour[3] = {0.2f, 0.8f, 0.5f};
  std::copy(colour, colour + 3, filter.m_fMixColor);
  filter.BindMask(maskTexture.get(), 0);
  filter.BindMask(extraTexture.get(), 1);
  EXPECT_TRUE(filter.CheckTexture());  // no source needed

  glActiveTexture(GL_TEXTURE0);
  // Unit 0 is cleared first so that finding 0 there after the draw shows that the filter bound no
  // source texture.
  glBindTexture(GL_TEXTURE_2D, 0);
  lvtest::ImageTarget target(frame);
  filter.FilterWholeCanvasToFBO();
  EXPECT_EQ(lvtest::BoundTexture(GL_TEXTURE0), 0);
  // Mask slot n is bound to texture unit n + 1; unit 0 belongs to the source even when the frame
  // is fetched and none is bound.
  EXPECT_EQ(lvtest::BoundTexture(GL_TEXTURE1), static_cast<GLint>(maskTexture->m_nTextureId));
  EXPECT_EQ(lvtest::BoundTexture(GL_TEXTURE2), static_cast<GLint>(extraTexture->m_nTextureId));
  // For red at pixel (0, 0) the frame holds 0.1, the mask's G 0.7 and the extra mask's R 0.25.
  // Coverage is 0.9 * 0.7 * 0.25 = 0.1575, multiply gives 0.1 * 0.2 = 0.02, and the mix is 0.1 +
  // (0.02 - 0.1) * 0.1575 = 0.0874.
  const FloatImage expected =
      WholeCanvasReference(lvtest::kMultiply, frame, {0.2, 0.8, 0.5}, 0.9, &mask, 1, &extra, 0);
  // The fetched frame is a medium-precision value: half-float resolution.
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-3f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Whole-canvas and mesh draws -----------------------------------------------------------

TEST_F(ColorLayerBlendTest, WholeCanvasReadsMasksAtTheCanvasCoordinate) {
  const FloatImage base = Pattern(kSize, kSize, 0.1f);
  const FloatImage mask = Pattern(kSize, kSize, 0.4f);
  const FloatImage extra = Pattern(kSize, kSize, 0.7f);
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
  auto extraTexture = lvtest::MakeTexture(extra, GL_RGBA32F);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);

  GLBlendColorLayerWithTwoMaskFilter twoMask;
  GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing roi;  // identity matrix by default
  // Both filters get identical settings and must match one reference: with its default matrix the
  // ROI filter reads the extra mask just as the two-mask filter does.
  for (GLBlendColorLayerWithTwoMaskFilter* filter :
       {&twoMask, static_cast<GLBlendColorLayerWithTwoMaskFilter*>(&roi)}) {
    filter->m_nBlendMode = lvtest::kScreen;
    filter->m_nMaskChannelType = 2;
    filter->m_nExtraMaskChannelType = 3;
    Prepare(*filter);
    filter->m_fAlpha = 0.75f;
    std::fill(filter->m_fMixColor, filter->m_fMixColor + 3, 0.4f);
    filter->BindSource(source.get(), 0);
    filter->BindMask(maskTexture.get(), 0);
    filter->BindMask(extraTexture.get(), 1);
  }
  const FloatImage expected =
      WholeCanvasReference(lvtest::kScreen, base, {0.4, 0.4, 0.4}, 0.75, &mask, 2, &extra, 3);
  for (GLBlendColorLayerWithTwoMaskFilter* filter :
       {&twoMask, static_cast<GLBlendColorLayerWithTwoMaskFilter*>(&roi)}) {
    // A fresh target per filter, so the second result cannot be the first one left in place.
    FloatTarget target(kSize, kSize);
    target.Bind();
    filter->FilterWholeCanvasToFBO();
    EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-5f);
  }

  // A row-order matrix that maps (u, v) to (0.5 u + 0.25, 0.5 v + 0.25): the extra mask is
  // read from its middle, the first mask still at the canvas coordinate.
  const float rows[9] = {0.5f, 0.0f, 0.25f, 0.0f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f};
  // The matrix is an input of the draw and not of the program, so no new Initialize is needed.
  // Pixel 0 has u = 0.0625, which maps to 0.28125 and texel 2; pixel 7 maps to 0.71875 and texel
  // 5. Mapped samples fall a quarter texel from the borders, so GL_NEAREST has no ties.
  std::copy(rows, rows + 9, roi.m_fMaskMatrix);
  FloatTarget mapped(kSize, kSize);
  mapped.Bind();
  roi.FilterWholeCanvasToFBO();
  const FloatImage mappedExpected = WholeCanvasReference(
      lvtest::kScreen, base, {0.4, 0.4, 0.4}, 0.75, &mask, 2, &extra, 3, [](double u, double v) {
        return std::array<double, 2>{0.5 * u + 0.25, 0.5 * v + 0.25};
      });
  EXPECT_LT(lvtest::MaxDifference(mapped.Read(), mappedExpected), 1e-5f);
}

// A quad over pixels 2..6 of an 8 x 8 canvas, mask coordinates over the whole mask.
const float kQuadPositions[] = {2, 2, 6, 2, 2, 6, 6, 6};
const float kQuadMaskCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
// Two triangles that share the edge between vertices 1 and 2 and wind the same way.
const uint16_t kQuadIndices[] = {0, 1, 2, 1, 3, 2};

TEST_F(ColorLayerBlendTest, MeshDrawsCoverOnlyTheirTriangles) {
  const FloatImage base = Pattern(kSize, kSize, 0.2f);
  // A 4 x 4 mask spread over the 4 x 4 pixels of the quad: pixel (2 + i, 2 + j) reads (i, j).
  const FloatImage mask = Pattern(4, 4, 0.5f);
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  GLBlendColorLayerWithMaskFilter filter;
  filter.m_nBlendMode = lvtest::kDarken;
  filter.m_nMaskChannelType = 0;
  Prepare(filter);
  // With full alpha the coverage is the mask value alone.
  filter.m_fAlpha = 1.0f;
  const float colour[3] = {0.3f, 0.5f, 0.7f};
  std::copy(colour, colour + 3, filter.m_fMixColor);
  filter.BindSource(source.get(), 0);
  filter.BindMask(maskTexture.get(), 0);

  // 0.125 is exact in binary floating point, so pixels that no triangle covers can be compared
  // without a tolerance.
  const float sentinel = 0.125f;
  FloatImage expected(kSize, kSize, sentinel);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) {
      // The quad stretches mask coordinates 0 to 1 over four pixels. Pixel (3, 4) has its centre
      // at ((3.5 - 2) / 4, (4.5 - 2) / 4) = (0.375, 0.625), which is texel (1, 2) of the 4 x 4
      // mask.
      const double m = mask.At(x - 2, y - 2, 0);
      const auto out = lvtest::MixReference(lvtest::kDarken, lvtest::PixelOf(base, x, y),
                                            {0.3, 0.5, 0.7}, m, false, true);
      for (int c = 0; c < 4; ++c) expected.At(x, y, c) = static_cast<float>(out[c]);
    }

  FloatTarget fromArrays(kSize, kSize, sentinel);
  fromArrays.Bind();
  // The single-mask filter needs no second set of mask coordinates, so nullptr is valid there. The
  // last argument counts indices, not triangles.
  filter.FilterMeshTriGrid(kQuadPositions, kQuadMaskCoords, nullptr, kQuadIndices, 6);
  EXPECT_LT(lvtest::MaxDifference(fromArrays.Read(), expected), 1e-5f);

  ServiceEngine::GLVertexBufferObject positions(-1);
  ServiceEngine::GLVertexBufferObject maskCoords(-1);
  // The 32 bytes are four vertices of 8 bytes, two floats each. FillData reports success as 0.
  ASSERT_EQ(positions.FillData(sizeof(kQuadPositions), kQuadPositions, 8, 4, 1, GL_STATIC_DRAW), 0);
  ASSERT_EQ(maskCoords.FillData(sizeof(kQuadMaskCoords), kQuadMaskCoords, 8, 4, 1, GL_STATIC_DRAW),
            0);
  ServiceEngine::GLElementBuffer indices;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // glBufferData fills the buffer behind the object's back, so the index count has to be set by
  // hand for the draw to know how much to read.
  indices.m_nCount = 6;
  FloatTarget fromBuffers(kSize, kSize, sentinel);
  fromBuffers.Bind();
  filter.FilterMeshTriGrid(&positions, &maskCoords, nullptr, &indices);
  EXPECT_LT(lvtest::MaxDifference(fromBuffers.Read(), expected), 1e-5f);
  // Starting at -1 keeps a query that wrote nothing from passing as "no buffer bound".
  GLint arrayBuffer = -1;
  GLint elementBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  // The draw must leave both bindings at 0. With a buffer still bound, GL would take the client
  // pointers of a later array draw as offsets into that buffer.
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(elementBuffer, 0);

  // No indices, or a missing mask buffer: nothing is drawn.
  lvtest::LogCapture log;
  FloatTarget untouched(kSize, kSize, sentinel);
  untouched.Bind();
  // Three refusals share one target: an index count of 0, a null mask buffer and a null mask
  // array. The buffer and array overloads log different messages, checked separately below.
  filter.FilterMeshTriGrid(kQuadPositions, kQuadMaskCoords, nullptr, kQuadIndices, 0);
  filter.FilterMeshTriGrid(&positions, nullptr, nullptr, &indices);
  filter.FilterMeshTriGrid(kQuadPositions, nullptr, nullptr, kQuadIndices, 6);
  EXPECT_EQ(lvtest::MaxDifference(untouched.Read(), FloatImage(kSize, kSize, sentinel)), 0.0f);
  EXPECT_TRUE(log.Contains("::ProcessMeshTriGridWithMask::vertex or element buffer is missing"));
  EXPECT_TRUE(log.Contains("::ProcessMeshTriGridWithMask::vertex or index array is nullptr"));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ColorLayerBlendTest, BlendAlphaCompositesOverTheTargetAndTurnsBlendingOff) {
  // A plain layer over a target holding another picture: the program writes (R, c * B.a)
  // and GL blending lays it over what the target holds.
  const FloatImage base = Pattern(kSize, kSize, 0.3f);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  const FloatImage under = Pattern(kSize, kSize, 0.9f);
  GLBlendColorLayerFilter filter;
  filter.m_nBlendMode = lvtest::kHardLight;
  filter.m_bBlendAlpha = true;
  Prepare(filter);
  filter.m_fAlpha = 0.6f;
  std::fill(filter.m_fMixColor, filter.m_fMixColor + 3, 0.7f);
  filter.BindSource(source.get(), 0);
  lvtest::ImageTarget target(under);
  // Blending is switched on beforehand so that the check after the draw shows the filter turning
  // it off, not merely leaving it as found.
  glEnable(GL_BLEND);
  filter.FilterWholeCanvasToFBO();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  FloatImage expected(kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // For red at pixel (0, 0) the base is 0.575, so hard light gives 1 - 2 * 0.3 * 0.425 =
      // 0.745. Base alpha is 0.15, so the program writes alpha 0.6 * 0.15 = 0.09.
      const auto out = lvtest::MixReference(lvtest::kHardLight, lvtest::PixelOf(base, x, y),
                                            {0.7, 0.7, 0.7}, 0.6, true, false);
      const double a = out[3];
      for (int c = 0; c < 4; ++c) {
        // Source-alpha blending weights the alpha channel by itself too. At pixel (0, 0) red
        // becomes 0.745 * 0.09 + 0.725 * 0.91 = 0.7268, and alpha 0.09 * 0.09 + 0.3 * 0.91 =
        // 0.2811.
        const double src = c < 3 ? out[c] : a;
        expected.At(x, y, c) = static_cast<float>(src * a + under.At(x, y, c) * (1.0 - a));
      }
    }
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-5f);

  // Without BLEND_ALPHA the output replaces the target.
  filter.m_bBlendAlpha = false;
  // BLEND_ALPHA is part of the define list, so changing the field takes effect in the program only
  // after another Initialize. Source, colour, alpha and canvas size carry over from the first
  // setup.
  ASSERT_TRUE(filter.Initialize());
  // A new target holding the same picture, since the first one now contains the blended result.
  lvtest::ImageTarget replaced(under);
  filter.FilterWholeCanvasToFBO();
  const FloatImage mixed =
      WholeCanvasReference(lvtest::kHardLight, base, {0.7, 0.7, 0.7}, 0.6, nullptr, 0, nullptr, 0);
  EXPECT_LT(lvtest::MaxDifference(replaced.Read(), mixed), 1e-5f);
}

TEST_F(ColorLayerBlendTest, CatmullRomSwitchOnlyAddsTwoMissingUniforms) {
  const FloatImage base = Pattern(kSize, kSize, 0.2f);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  GLBlendColorLayerFilter filter;
  filter.SetCatMullRomSample(true);
  Prepare(filter);
  EXPECT_EQ(filter.GetDefines(), "NORMAL");
  filter.m_fAlpha = 0.5f;
  std::fill(filter.m_fMixColor, filter.m_fMixColor + 3, 1.0f);
  filter.BindSource(source.get(), 0);
  lvtest::LogCapture log;
  FloatTarget target(kSize, kSize);
  target.Bind();
  filter.FilterWholeCanvasToFBO();
  // The switch makes the draw set bw and bh, which this program does not declare. Each is reported
  // in the log, and the picture must still match the plain reference.
  EXPECT_TRUE(log.Contains("SetUniform1f there is no uniform called: bw"));
  EXPECT_TRUE(log.Contains("SetUniform1f there is no uniform called: bh"));
  // Half-covered white moves each colour channel halfway to 1: red at pixel (0, 0) goes from 0.4
  // to 0.7.
  const FloatImage expected =
      WholeCanvasReference(lvtest::kNormal, base, {1, 1, 1}, 0.5, nullptr, 0, nullptr, 0);
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-5f);
}

// ---- Messages ------------------------------------------------------------------------------

TEST_F(ColorLayerBlendTest, MembersLogTheirOwnMessages) {
  struct Member {
    // A factory, so that each pass starts with a new filter that has no context yet.
    std::function<std::unique_ptr<GLBlendColorLayerBaseFilter>()> make;
    const char* className;
    int masks;
    const char* maskMessage;
  };
  // The ROI member is expected to log under the name of the two-mask filter it derives from, so
  // two rows carry the same className.
  const Member members[] = {
      {[] { return std::make_unique<GLBlendColorLayerFilter>(); }, "GLBlendColorLayerFilter", 0,
       ""},
      {[] { return std::make_unique<GLBlendColorLayerWithMaskFilter>(); },
       "GLBlendColorLayerWithMaskFilter", 1, "Mask Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendColorLayerWithTwoMaskFilter>(); },
       "GLBlendColorLayerWithTwoMaskFilter", 2, "Mask/ExtraMask Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing>(); },
       "GLBlendColorLayerWithTwoMaskFilter", 2, "Mask/ExtraMask Texture is nullptr!"},
  };
  // One texture serves as source and as both masks, because CheckTexture is asked here only
  // whether each slot is filled. It is declared outside the loop and so outlives the filters that
  // it is bound to.
  ServiceEngine::GLTexture texture(kSize, kSize, nullptr, GL_RGBA);
  for (const Member& member : members) {
    SCOPED_TRACE(member.className);
    const std::string name = member.className;
    lvtest::LogCapture log;
    auto filter = member.make();
    EXPECT_FALSE(filter->Initialize());
    EXPECT_TRUE(log.Contains(name + "::Initialize:: m_pServiceContextRef is nullptr!"));

    Prepare(*filter);
    EXPECT_FALSE(filter->CheckTexture());
    EXPECT_TRUE(log.Contains(name + "::CheckTexture::return false. Src Texture is nullptr!"));
    filter->BindSource(&texture, 0);
    for (int slot = 0; slot < member.masks; ++slot) {
      // Clearing matters for the two-mask members: both missing slots give the same message, and
      // the line logged for slot 0 would otherwise satisfy the check for slot 1. A plain layer
      // skips the loop.
      log.Clear();
      EXPECT_FALSE(filter->CheckTexture());
      EXPECT_TRUE(log.Contains(name + "::CheckTexture::return false. " + member.maskMessage));
      filter->BindMask(&texture, slot);
    }
    EXPECT_TRUE(filter->CheckTexture());

    // An own target that cannot be bound.
    filter->m_bExternalFBO = false;
    // Resize claims success yet the buffer stays 0 x 0, so the draw gets past sizing and fails at
    // the bind.
    filter->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
    filter->FilterWholeCanvasToFBO();
    // Every array is supplied, for members with fewer masks too, so the bind is the only step that
    // can stop the mesh draw.
    filter->FilterMeshTriGrid(kQuadPositions, kQuadMaskCoords, kQuadMaskCoords, kQuadIndices, 6);
    EXPECT_TRUE(log.Contains(name + "::FilterWholeCanvasToFBO::BindFBO fail"));
    EXPECT_TRUE(log.Contains(name + "::FilterMeshTriGrid::BindFBO fail"));
  }
}

}  // namespace
