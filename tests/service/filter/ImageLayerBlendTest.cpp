// The image-layer blend filters: define lists and program keys, the material stretched over
// the canvas or carried by a mesh, the ROI matrices of the three ROI members, framebuffer
// fetch, and the messages of each member.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLBlendImageLayerBaseFilter;
using ServiceEngine::GLBlendImageLayerFilter;
using ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter;
using ServiceEngine::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter;
using ServiceEngine::GLBlendImageLayerWithMaskFilter;
using ServiceEngine::GLBlendImageLayerWithRoiMaskFilter;
using ServiceEngine::GLBlendImageLayerWithTwoMaskFilter;

// Side of the square canvas in pixels. The quad over pixels 2 to 6, the rectangle matrix with its
// 8.0f / 4 terms and the by-hand expectations all count on the value 8, so changing it means
// reworking those numbers too.
constexpr int kSize = 8;

using CoordMap = std::function<std::array<double, 2>(double, double)>;

// Shared set-up for filters that draw into a target the test itself binds. The GL context comes
// from the base fixture; tests that need another GPU identity build their own context and skip
// Prepare.
class ImageLayerBlendTest : public lvtest::FilterTest {
 protected:
  // Blend mode, channel types and the refinement and alpha-blending flags must be set before this
  // call, because Initialize turns them into the define list and the program. Opacity, textures
  // and mask matrices may follow, as they are not part of that list. ASSERT_TRUE needs a void
  // function and, on failure, returns from Prepare only.
  void Prepare(GLBlendImageLayerBaseFilter& filter, int width = kSize, int height = kSize) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize()) << filter.GetDefines();
    filter.SetCanvasSize(width, height);
    // With an external framebuffer the filter draws into whatever target is bound, which is how
    // the results can be read back. The message test switches this off again to reach the BindFBO
    // failure.
    filter.m_bExternalFBO = true;
  }
};

// Distinct per-pixel values in every channel; alpha over (0, 1].
FloatImage Pattern(int w, int h, int seed) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        // The step k runs from 0 to 31, so values span 0.1 to 0.968 and are never 0 or 1. For x=1,
        // y=2, c=3, seed=1 the sum is 7 + 26 + 15 + 3 = 51, k is 19 and the value 0.632.
        // Horizontal neighbours differ by 7 steps or, after wrapping, 25, so reading one texel too
        // far shows up far above the tolerances used here.
        const int k = (x * 7 + y * 13 + c * 5 + seed * 3) % 32;
        image.At(x, y, c) = 0.1f + 0.028f * k;
      }
  return image;
}

// Whole-canvas reference: the material and masks are read at the canvas-normalised centre of
// each pixel, the masks after their maps.
FloatImage Reference(int mode, const FloatImage& base, const FloatImage& material, double alpha,
                     const FloatImage* mask, int maskChannel, const FloatImage* extra,
                     int extraChannel, const CoordMap& mapMask = nullptr,
                     const CoordMap& mapExtra = nullptr) {
  // The result has the size of the base, while material and masks may have any size because they
  // are looked up by normalised coordinates. A null mask or extra leaves the coverage unchanged,
  // and an empty map means the plain canvas coordinate.
  FloatImage expected(base.width, base.height);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      // The half-pixel offset gives the centre: x=3 on a canvas 8 wide gives u = 0.4375, which
      // lies in texel 0 of a 2-texel material and in texel 3 of an 8-texel mask.
      const double u = (x + 0.5) / base.width;
      const double v = (y + 0.5) / base.height;
      const auto texel = lvtest::NearestTexel(material, u, v);
      // Coverage is a plain product of material alpha, filter opacity and one channel from each
      // mask. For example 0.5 * 0.8 * 0.5 gives 0.2, and a zero in any factor removes the material
      // at that pixel.
      double c = texel[3] * alpha;
      if (mask != nullptr) {
        const auto at = mapMask ? mapMask(u, v) : std::array<double, 2>{u, v};
        c *= lvtest::NearestTexel(*mask, at[0], at[1])[maskChannel];
      }
      if (extra != nullptr) {
        const auto at = mapExtra ? mapExtra(u, v) : std::array<double, 2>{u, v};
        c *= lvtest::NearestTexel(*extra, at[0], at[1])[extraChannel];
      }
      const auto out = lvtest::MixReference(mode, lvtest::PixelOf(base, x, y),
                                            {texel[0], texel[1], texel[2]}, c, false, true);
      for (int k = 0; k < 4; ++k) expected.At(x, y, k) = static_cast<float>(out[k]);
    }
  }
  return expected;
}

// Each call draws into a fresh target of the canvas size, so a result cannot depend on an earlier
// draw and one filter can be drawn again after its matrix changes. The filter must have been
// through Prepare, which sets the canvas size and lets it use the target bound here.
FloatImage DrawWholeCanvas(GLBlendImageLayerBaseFilter& filter) {
  FloatTarget target(filter.m_nCanvasWidth, filter.m_nCanvasHeight);
  target.Bind();
  filter.FilterWholeCanvasToFBO();
  return target.Read();
}

// ---- Define lists and program keys ---------------------------------------------------------

TEST_F(ImageLayerBlendTest, DefineListsAndKeysOfEveryMember) {
  struct Case {
    std::function<std::unique_ptr<GLBlendImageLayerBaseFilter>()> make;
    int masks;
    // First half of the program key, spelled exactly as the filter spells it; the define list is
    // the other half.
    const char* filterKey;
    const char* defines;
  };
  // Every case: mode 6, refinement on, channels 3 and 4, blending on.
  const Case cases[] = {
      {[] { return std::make_unique<GLBlendImageLayerFilter>(); }, 0, "BLEND_IMAGE_LAYER",
       "COLOR_BURN;REFINE_MATERIAL_COLOR;BLEND_ALPHA"},
      {[] { return std::make_unique<GLBlendImageLayerWithMaskFilter>(); }, 1,
       "BLEND_IMAGE_LAYER_WITH_MASK",
       "COLOR_BURN;REFINE_MATERIAL_COLOR;MASK_CHANNEL_TYPE_A;BLEND_ALPHA"},
      {[] { return std::make_unique<GLBlendImageLayerWithRoiMaskFilter>(); }, 1,
       "BLEND_IMAGE_LAYER_WITH_ROIMASK",
       "COLOR_BURN;REFINE_MATERIAL_COLOR;MASK_CHANNEL_TYPE_A;BLEND_ALPHA"},
      {[] { return std::make_unique<GLBlendImageLayerWithFaceParsingRoiMaskFilter>(); }, 1,
       "BLEND_IMAGE_LAYER_WITH_FACEPARSINFROIMASK",
       "COLOR_BURN;REFINE_MATERIAL_COLOR;MASK_CHANNEL_TYPE_A;BLEND_ALPHA"},
      {[] { return std::make_unique<GLBlendImageLayerWithTwoMaskFilter>(); }, 2,
       "BLEND_IMAGE_LAYER_WITH_TWO_MASK",
       "COLOR_BURN;REFINE_MATERIAL_COLOR;MASK_CHANNEL_TYPE_A;EXTRA_MASK_CHANNEL_TYPE_SUM_RG;"
       "BLEND_ALPHA"},
      {[] { return std::make_unique<GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter>(); }, 2,
       "BLEND_IMAGE_LAYER_WITH_FACEPARSINFROITWOMASK",
       "COLOR_BURN;REFINE_MATERIAL_COLOR;MASK_CHANNEL_TYPE_A;EXTRA_MASK_CHANNEL_TYPE_SUM_RG;"
       "BLEND_ALPHA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filterKey);
    // The fields are written between construction and Prepare, since the define list compared
    // below is the result of Initialize.
    auto filter = c.make();
    filter->m_nBlendMode = lvtest::kColorBurn;
    filter->m_bRefineMaterialColor = true;
    filter->m_bBlendAlpha = true;
    // dynamic_cast gives null for a filter of another class, so a member without masks skips both
    // blocks. It also accepts derived classes, so the ROI members are set through their mask base
    // class. Type 3 selects the alpha channel.
    if (auto* one = dynamic_cast<GLBlendImageLayerWithMaskFilter*>(filter.get())) {
      one->m_nMaskChannelType = 3;
    }
    if (auto* two = dynamic_cast<GLBlendImageLayerWithTwoMaskFilter*>(filter.get())) {
      two->m_nMaskChannelType = 3;
      // Type 4 is the sum of red and green. Using a different type for each mask shows whether the
      // two defines have been swapped.
      two->m_nExtraMaskChannelType = 4;
    }
    Prepare(*filter);
    EXPECT_EQ(filter->GetDefines(), c.defines);
    const std::string key =
        ServiceEngine::GLProgramService::GenerateProgramKey(c.filterKey, c.defines);
    // This compares program pointers: registering under the key rebuilt from filter name and
    // define list has to give back the very program the filter obtained in Initialize. A change in
    // either half of the key, or in the order of the defines, breaks the match.
    EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", ""),
              filter->m_pRefProgram)
        << key;
  }

  // Mode 14 is in no table: no mode name, drawn as NORMAL.
  GLBlendImageLayerFilter unnamed;
  unnamed.m_nBlendMode = 14;
  Prepare(unnamed);
  EXPECT_EQ(unnamed.GetDefines(), "");
  const FloatImage base = Pattern(kSize, kSize, 1);
  const FloatImage material = Pattern(kSize, kSize, 2);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  auto texture = lvtest::MakeTexture(material, GL_RGBA32F);
  // Opacity is set after Initialize and still takes effect, since it belongs to the draw and not
  // to the program.
  unnamed.m_fAlpha = 0.7f;
  unnamed.BindSource(source.get(), 0);
  unnamed.BindMaterial(texture.get(), 0);
  EXPECT_LT(
      lvtest::MaxDifference(DrawWholeCanvas(unnamed), Reference(lvtest::kNormal, base, material,
                                                                0.7, nullptr, 0, nullptr, 0)),
      1e-5f);
}

TEST_F(ImageLayerBlendTest, MaliFetchIsInTheDefineListOnly) {
  std::unique_ptr<ServiceEngine::ServiceContext> context;
  {
    // The context has to be created while the substituted GPU identity is in force. It is declared
    // outside the block so that it outlives the identity and can serve the filter below.
    lvtest::ScopedGpuIdentity gpu("ARM", "Mali-G710");
    context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  lvtest::LogCapture log;
  GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter filter;
  // Prepare is not used here: it would attach the fixture's context and assert that Initialize
  // succeeds, whereas this case expects it to fail.
  filter.m_pServiceContextRef = context.get();
  filter.m_nBlendMode = 2;
  filter.m_nMaskChannelType = 36;
  filter.m_nExtraMaskChannelType = 2;
  // Initialize reports failure, yet the define list must be complete afterwards, so the list
  // cannot depend on a usable program. The values map to names as mode 2 to SOFT_LIGHT, mask type
  // 36 to MAX_RGBA and extra type 2 to B.
  EXPECT_FALSE(filter.Initialize());
  EXPECT_EQ(
      filter.GetDefines(),
      "SOFT_LIGHT;MASK_CHANNEL_TYPE_MAX_RGBA;EXTRA_MASK_CHANNEL_TYPE_B;FRAMEBUFFER_FETCH_MALI");
}

// ---- Whole canvas --------------------------------------------------------------------------

TEST_F(ImageLayerBlendTest, WholeCanvasStretchesTheMaterialAndReadsMasksAtTheCanvasCoordinate) {
  const FloatImage base = Pattern(kSize, kSize, 3);
  const FloatImage material = Pattern(2, 2, 4);  // each texel covers a 4 x 4 quarter
  // The masks have one texel per canvas pixel while the material has one per quarter, so the two
  // lookups can be told apart: pixel (5, 1) reads material texel (1, 0) but mask texel (5, 1).
  const FloatImage mask = Pattern(kSize, kSize, 5);
  const FloatImage extra = Pattern(kSize, kSize, 6);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  auto materialTexture = lvtest::MakeTexture(material, GL_RGBA32F);
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
  auto extraTexture = lvtest::MakeTexture(extra, GL_RGBA32F);

  GLBlendImageLayerFilter plain;
  GLBlendImageLayerWithMaskFilter masked;
  GLBlendImageLayerWithTwoMaskFilter twoMask;
  masked.m_nMaskChannelType = 1;
  twoMask.m_nMaskChannelType = 2;
  // Type 31 takes the largest of red, green and blue, which the reference cannot do by itself as
  // it reads a single channel.
  twoMask.m_nExtraMaskChannelType = 31;
  GLBlendImageLayerBaseFilter* filters[] = {&plain, &masked, &twoMask};
  for (GLBlendImageLayerBaseFilter* filter : filters) {
    filter->m_nBlendMode = lvtest::kSoftLight;
    Prepare(*filter);
    filter->m_fAlpha = 0.9f;
    filter->BindSource(source.get(), 0);
    filter->BindMaterial(materialTexture.get(), 0);
    // Both masks are bound to all three filters, including those that use fewer. The references
    // for the plain and the one-mask filter leave out the surplus masks, so a filter that picked
    // up an extra binding would fail.
    filter->BindMask(maskTexture.get(), 0);
    filter->BindMask(extraTexture.get(), 1);
  }
  EXPECT_LT(
      lvtest::MaxDifference(DrawWholeCanvas(plain), Reference(lvtest::kSoftLight, base, material,
                                                              0.9, nullptr, 0, nullptr, 0)),
      1e-5f);
  EXPECT_LT(
      lvtest::MaxDifference(DrawWholeCanvas(masked), Reference(lvtest::kSoftLight, base, material,
                                                               0.9, &mask, 1, nullptr, 0)),
      1e-5f);
  // MAX_RGB of the extra mask, computed here from its three channels.
  FloatImage extraMax = extra;
  // The maximum is stored in channel 0 so that Reference can read it as an ordinary mask. Taking
  // it per texel beforehand is equivalent because lookups are nearest-texel. At (0, 0) the steps
  // for red, green and blue are 18, 23 and 28, so blue wins with 0.884.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      extraMax.At(x, y, 0) = std::max({extra.At(x, y, 0), extra.At(x, y, 1), extra.At(x, y, 2)});
  EXPECT_LT(
      lvtest::MaxDifference(DrawWholeCanvas(twoMask), Reference(lvtest::kSoftLight, base, material,
                                                                0.9, &mask, 2, &extraMax, 0)),
      1e-5f);
}

TEST_F(ImageLayerBlendTest, RoiMembersMapTheMaskByTheirMatrixOrder) {
  const FloatImage base = Pattern(kSize, kSize, 7);
  const FloatImage material = Pattern(kSize, kSize, 8);
  // A mask coarser than the canvas, 2 x 2 pixels per texel under the identity map. The channel
  // types are left at their defaults, which the references read as channel 0.
  const FloatImage mask = Pattern(4, 4, 9);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  auto materialTexture = lvtest::MakeTexture(material, GL_RGBA32F);
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);

  GLBlendImageLayerWithMaskFilter masked;
  GLBlendImageLayerWithRoiMaskFilter roi;
  GLBlendImageLayerWithFaceParsingRoiMaskFilter faceParsing;
  GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter faceParsingTwo;
  GLBlendImageLayerBaseFilter* filters[] = {&masked, &roi, &faceParsing, &faceParsingTwo};
  for (GLBlendImageLayerBaseFilter* filter : filters) {
    filter->m_nBlendMode = lvtest::kLinearLight;
    Prepare(*filter);
    filter->m_fAlpha = 0.8f;
    filter->BindSource(source.get(), 0);
    filter->BindMaterial(materialTexture.get(), 0);
    filter->BindMask(maskTexture.get(), 0);
    // The same texture sits in both slots, so the two-mask member multiplies the coverage by the
    // mask twice. That is why it has a reference of its own and is left out of the loop over the
    // first three filters.
    filter->BindMask(maskTexture.get(), 1);
  }
  // With their identity defaults the ROI members draw like the one-mask filter.
  const FloatImage plain =
      Reference(lvtest::kLinearLight, base, material, 0.8, &mask, 0, nullptr, 0);
  for (GLBlendImageLayerBaseFilter* filter : {filters[0], filters[1], filters[2]}) {
    EXPECT_LT(lvtest::MaxDifference(DrawWholeCanvas(*filter), plain), 1e-5f);
  }
  EXPECT_LT(lvtest::MaxDifference(
                DrawWholeCanvas(faceParsingTwo),
                Reference(lvtest::kLinearLight, base, material, 0.8, &mask, 0, &mask, 0)),
            1e-5f);

  // (u, v) -> (0.5 u + 0.25, 0.5 v + 0.25) written in row order. The face-parsing members
  // apply it as written (projectively, z stays 1); the affine ROI member uploads its matrix
  // as columns, so it applies the transpose, whose translation lands in z: (0.5 u, 0.5 v).
  const float rows[9] = {0.5f, 0.0f, 0.25f, 0.0f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f};
  // The matrices are replaced after Initialize and after a first draw; the next draw has to use
  // the new values without the filter being prepared again.
  std::copy(rows, rows + 9, roi.m_fMaskMatrix);
  std::copy(rows, rows + 9, faceParsing.m_fMaskMatrix);
  std::copy(rows, rows + 9, faceParsingTwo.m_fMaskMatrix);
  // The two readings of the matrix give different texels, so a mix-up is visible. Pixel x=0 has u
  // = 0.0625: as written it maps to 0.28125, texel 1 of 4, while the transpose maps it to 0.03125,
  // texel 0.
  const CoordMap asWritten = [](double u, double v) {
    return std::array<double, 2>{0.5 * u + 0.25, 0.5 * v + 0.25};
  };
  const CoordMap transposed = [](double u, double v) {
    return std::array<double, 2>{0.5 * u, 0.5 * v};
  };
  EXPECT_LT(lvtest::MaxDifference(DrawWholeCanvas(faceParsing),
                                  Reference(lvtest::kLinearLight, base, material, 0.8, &mask, 0,
                                            nullptr, 0, asWritten)),
            1e-5f);
  EXPECT_LT(
      lvtest::MaxDifference(DrawWholeCanvas(roi), Reference(lvtest::kLinearLight, base, material,
                                                            0.8, &mask, 0, nullptr, 0, transposed)),
      1e-5f);
  // The two-mask face-parsing member maps only the extra mask.
  EXPECT_LT(lvtest::MaxDifference(DrawWholeCanvas(faceParsingTwo),
                                  Reference(lvtest::kLinearLight, base, material, 0.8, &mask, 0,
                                            &mask, 0, nullptr, asWritten)),
            1e-5f);

  // A mask over the canvas rectangle at (2, 3) of size 4 x 4, in columns (W/w, 0, 0),
  // (0, H/h, 0), (-x0/w, -y0/h, 0). Pixel centres fall between mask texels.
  const float columns[9] = {8.0f / 4, 0, 0, 0, 8.0f / 4, 0, -2.0f / 4, -3.0f / 4, 0};
  std::copy(columns, columns + 9, roi.m_fMaskMatrix);
  // Pixels outside the rectangle are compared as well. Pixel x=0 maps to -0.375, so the reference
  // and the texture sampling must treat coordinates beyond 0 to 1 alike.
  const CoordMap rectangle = [](double u, double v) {
    return std::array<double, 2>{(u * 8 - 2) / 4, (v * 8 - 3) / 4};
  };
  EXPECT_LT(
      lvtest::MaxDifference(DrawWholeCanvas(roi), Reference(lvtest::kLinearLight, base, material,
                                                            0.8, &mask, 0, nullptr, 0, rectangle)),
      1e-5f);
}

TEST_F(ImageLayerBlendTest, AdrenoFetchBlendsInPlaceWithTheMaterialAtUnitOne) {
  std::unique_ptr<ServiceEngine::ServiceContext> context;
  {
    // As in the Mali case, the identity only needs to hold while the context is being constructed.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  const FloatImage frame = Pattern(kSize, kSize, 10);
  const FloatImage material = Pattern(kSize, kSize, 11);
  auto materialTexture = lvtest::MakeTexture(material, GL_RGBA32F);
  GLBlendImageLayerFilter filter;
  filter.m_pServiceContextRef = context.get();
  filter.m_nBlendMode = lvtest::kOverlay;
  ASSERT_TRUE(filter.Initialize());
  EXPECT_EQ(filter.GetDefines(), "OVERLAY;FRAMEBUFFER_FETCH_ADRENO");
  filter.SetCanvasSize(kSize, kSize);
  filter.m_bExternalFBO = true;
  filter.m_fAlpha = 0.6f;
  filter.BindMaterial(materialTexture.get(), 0);
  glActiveTexture(GL_TEXTURE0);
  // Unit 0 is emptied first, so finding it still empty after the draw proves that the filter bound
  // no source there. The active unit must be selected beforehand because glBindTexture acts on the
  // current one.
  glBindTexture(GL_TEXTURE_2D, 0);
  // The target starts out holding the frame, and no source texture is bound to the filter. The
  // blend can therefore get its base colour only by reading the framebuffer it is drawing to.
  lvtest::ImageTarget target(frame);
  filter.FilterWholeCanvasToFBO();
  EXPECT_EQ(lvtest::BoundTexture(GL_TEXTURE0), 0);
  EXPECT_EQ(lvtest::BoundTexture(GL_TEXTURE1), static_cast<GLint>(materialTexture->m_nTextureId));
  // The fetched frame is a medium-precision value: half-float resolution.
  EXPECT_LT(lvtest::MaxDifference(target.Read(), Reference(lvtest::kOverlay, frame, material, 0.6,
                                                           nullptr, 0, nullptr, 0)),
            1e-3f);
}

// ---- Meshes --------------------------------------------------------------------------------

// A quad over pixels 2..6 of the 8 x 8 canvas carrying the whole material and mask.
const float kQuadPositions[] = {2, 2, 6, 2, 2, 6, 6, 6};
// The quad is 4 pixels wide, so a 4 x 4 texture lands one texel per pixel: pixel x=2 has its
// centre at 2.5, giving (2.5 - 2) / 4 = 0.125, the centre of texel 0.
const float kQuadCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
// Two triangles with the same winding that share the edge between vertices 1 and 2. Pixels on a
// shared edge are rasterised once, so no pixel is blended twice.
const uint16_t kQuadIndices[] = {0, 1, 2, 1, 3, 2};

TEST_F(ImageLayerBlendTest, OpaqueNormalMaterialReplacesTheFrameUnderTheMesh) {
  const FloatImage base = Pattern(kSize, kSize, 12);
  FloatImage material = Pattern(4, 4, 13);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) material.At(x, y, 3) = 1.0f;
  // Material texel (1, 2) ends up at canvas pixel (3, 4), because the quad starts at (2, 2). The
  // expectations below use that position.
  material.At(1, 2, 3) = 0.0f;  // one transparent texel keeps the frame
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  auto materialTexture = lvtest::MakeTexture(material, GL_RGBA32F);
  // Marks pixels the mesh must not touch. The value is exact in binary floating point, so it can
  // be compared with EXPECT_EQ.
  const float sentinel = 0.375f;
  FloatImage expected(kSize, kSize, sentinel);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) {
      const bool transparent = x == 3 && y == 4;
      for (int c = 0; c < 4; ++c) {
        // Full coverage in normal mode replaces the colour, but the alpha channel keeps the value
        // of the base because alpha blending is off.
        expected.At(x, y, c) =
            transparent || c == 3 ? base.At(x, y, c) : material.At(x - 2, y - 2, c);
      }
    }

  for (int mode : {lvtest::kNormal, lvtest::kMultiply, lvtest::kColor}) {
    SCOPED_TRACE(mode);
    GLBlendImageLayerFilter filter;
    filter.m_nBlendMode = mode;
    Prepare(filter);
    filter.m_fAlpha = 1.0f;
    filter.BindSource(source.get(), 0);
    filter.BindMaterial(materialTexture.get(), 0);
    FloatTarget target(kSize, kSize, sentinel);
    target.Bind();
    // Positions are in canvas pixels and texture coordinates in 0 to 1. The two mask coordinate
    // arrays may be null since this filter reads no mask.
    filter.FilterMeshTriGrid(kQuadPositions, kQuadCoords, nullptr, nullptr, kQuadIndices, 6);
    const FloatImage result = target.Read();
    // Whatever the mode, the transparent texel leaves the frame and the rest stays outside.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(result.At(3, 4, c), base.At(3, 4, c));
    EXPECT_EQ(result.At(0, 0, 0), sentinel);
    EXPECT_EQ(result.At(7, 7, 3), sentinel);
    // The full image is worked out for normal mode only; the other modes are held to the checks
    // above, which do not depend on the blend formula.
    if (mode == lvtest::kNormal) {
      EXPECT_LT(lvtest::MaxDifference(result, expected), 1e-6f);
    }
  }
}

TEST_F(ImageLayerBlendTest, TwoMaskMeshFromBuffersMapsTheExtraMask) {
  const FloatImage base = Pattern(kSize, kSize, 14);
  const FloatImage material = Pattern(4, 4, 15);
  const FloatImage mask = Pattern(4, 4, 16);
  auto source = lvtest::MakeTexture(base, GL_RGBA32F);
  auto materialTexture = lvtest::MakeTexture(material, GL_RGBA32F);
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
  GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter filter;
  filter.m_nBlendMode = lvtest::kScreen;
  // Different channels for the two masks, although both slots hold the same texture, so that the
  // product checked below shows which mask was read through which channel.
  filter.m_nMaskChannelType = 0;
  filter.m_nExtraMaskChannelType = 1;
  Prepare(filter);
  filter.m_fAlpha = 0.9f;
  // Extra-mask coordinates mirrored left to right.
  const float rows[9] = {-1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  std::copy(rows, rows + 9, filter.m_fMaskMatrix);
  filter.BindSource(source.get(), 0);
  filter.BindMaterial(materialTexture.get(), 0);
  filter.BindMask(maskTexture.get(), 0);
  filter.BindMask(maskTexture.get(), 1);

  ServiceEngine::GLVertexBufferObject positions(-1);
  ServiceEngine::GLVertexBufferObject coords(-1);
  ASSERT_EQ(positions.FillData(sizeof(kQuadPositions), kQuadPositions, 8, 4, 1, GL_STATIC_DRAW), 0);
  ASSERT_EQ(coords.FillData(sizeof(kQuadCoords), kQuadCoords, 8, 4, 1, GL_STATIC_DRAW), 0);
  ServiceEngine::GLElementBuffer indices;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
  // The index buffer is unbound again, so the draw works only if the filter binds the buffer
  // passed to it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // The data was uploaded with plain GL calls, so the wrapper does not learn the number of indices
  // and it has to be set by hand. The count is in indices, not bytes.
  indices.m_nCount = 6;

  // Lies below 0.1, the smallest value Pattern produces, so an untouched pixel cannot be mistaken
  // for one taken from the images.
  const float sentinel = 0.0625f;
  FloatTarget target(kSize, kSize, sentinel);
  target.Bind();
  // The same coordinates serve the material and both masks, so the mirroring of the extra mask can
  // come only from the matrix.
  filter.FilterMeshTriGrid(&positions, &coords, &coords, &coords, &indices);
  FloatImage expected(kSize, kSize, sentinel);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) {
      const int i = x - 2;
      const int j = y - 2;
      // For pixel (2, 2), where i and j are 0, the first mask is read at column 0 in red and the
      // extra mask at column 3 in green.
      const double c = material.At(i, j, 3) * 0.9 * mask.At(i, j, 0) * mask.At(3 - i, j, 1);
      const auto out = lvtest::MixReference(
          lvtest::kScreen, lvtest::PixelOf(base, x, y),
          {material.At(i, j, 0), material.At(i, j, 1), material.At(i, j, 2)}, c, false, true);
      for (int k = 0; k < 4; ++k) expected.At(x, y, k) = static_cast<float>(out[k]);
    }
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-5f);
  // Catches GL errors that leave the pixels correct, such as an invalid buffer or attribute call.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Messages ------------------------------------------------------------------------------

TEST_F(ImageLayerBlendTest, MembersLogTheirOwnMessages) {
  struct Member {
    std::function<std::unique_ptr<GLBlendImageLayerBaseFilter>()> make;
    // The name expected at the start of the messages, which is not always the class being made:
    // the ROI members log under the name of the mask filter whose behaviour they share.
    const char* className;
    // Number of mask slots that must be filled before CheckTexture succeeds; it sets the length of
    // the binding loop below.
    int masks;
    const char* missing;
  };
  const Member members[] = {
      {[] { return std::make_unique<GLBlendImageLayerFilter>(); }, "GLBlendImageLayerFilter", 0,
       "Material Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendImageLayerWithMaskFilter>(); },
       "GLBlendImageLayerWithMaskFilter", 1, "Material/Mask Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendImageLayerWithRoiMaskFilter>(); },
       "GLBlendImageLayerWithMaskFilter", 1, "Material/Mask Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendImageLayerWithFaceParsingRoiMaskFilter>(); },
       "GLBlendImageLayerWithMaskFilter", 1, "Material/Mask Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendImageLayerWithTwoMaskFilter>(); },
       "GLBlendImageLayerWithTwoMaskFilter", 2, "Material/Mask/ExtraMask Texture is nullptr!"},
      {[] { return std::make_unique<GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter>(); },
       "GLBlendImageLayerWithTwoMaskFilter", 2, "Material/Mask/ExtraMask Texture is nullptr!"},
  };
  // Created without pixel data, as these checks are about whether a texture is bound and not about
  // its contents. One texture can fill every slot.
  ServiceEngine::GLTexture texture(kSize, kSize, nullptr, GL_RGBA);
  for (const Member& member : members) {
    SCOPED_TRACE(member.className);
    const std::string name = member.className;
    // A new capture for each member, because several of them share a class name and a message from
    // an earlier one would otherwise satisfy the check.
    lvtest::LogCapture log;
    auto filter = member.make();
    // Initialize without a context must fail and log, and must leave the filter usable: the same
    // object is initialised successfully by Prepare right after.
    EXPECT_FALSE(filter->Initialize());
    EXPECT_TRUE(log.Contains(name + "::Initialize:: m_pServiceContextRef is nullptr!"));

    Prepare(*filter);
    EXPECT_FALSE(filter->CheckTexture());
    EXPECT_TRUE(log.Contains(name + "::CheckTexture::return false. Src Texture is nullptr!"));
    filter->BindSource(&texture, 0);
    // The material first, then each mask: every one is required.
    for (int slot = -1; slot < member.masks; ++slot) {
      // The text is the same for the material and for each mask, so without clearing, a message
      // from the previous pass would count for this one.
      log.Clear();
      EXPECT_FALSE(filter->CheckTexture());
      EXPECT_TRUE(log.Contains(name + "::CheckTexture::return false. " + member.missing));
      if (slot < 0) {
        filter->BindMaterial(&texture, 0);
      } else {
        filter->BindMask(&texture, slot);
      }
    }
    EXPECT_TRUE(filter->CheckTexture());

    filter->m_bExternalFBO = false;
    // By now every required texture is bound, so a missing one cannot be what stops the draws. The
    // filter has to use its own framebuffer, which refuses to bind, and each of the two draw calls
    // must report that under its own method name.
    filter->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
    filter->FilterWholeCanvasToFBO();
    filter->FilterMeshTriGrid(kQuadPositions, kQuadCoords, kQuadCoords, kQuadCoords, kQuadIndices,
                              6);
    EXPECT_TRUE(log.Contains(name + "::FilterWholeCanvasToFBO::BindFBO fail"));
    EXPECT_TRUE(log.Contains(name + "::FilterMeshTriGrid::BindFBO fail"));
  }
}

}  // namespace
