// The affine, incremental-affine and mesh warp filters on the shared surfaceless context:
// the inverse mapping and its default colour, accumulation through the source texture and
// through framebuffer fetch, and the mesh draw with its region mapping and blending.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/filter/GLAffineIncrementalWarpFilter.h"
#include "service/filter/GLAffineWarpFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatPixels;
using lvtest::Pixels;
using lvtest::SolidFloat;
using ServiceEngine::GLAffineIncrementalWarpFilter;
using ServiceEngine::GLAffineWarpFilter;
using ServiceEngine::GLElementBuffer;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLNormalWarpFilter;
using ServiceEngine::GLTexture;
using ServiceEngine::GLVertexBufferObject;
using ServiceEngine::ServiceContext;

// A float texture sampled at texel centres only, so nearest filtering keeps values exact
// whatever the driver's float filtering.
std::unique_ptr<GLTexture> FloatTexture(int width, int height, const FloatPixels& pixels) {
  auto texture = std::make_unique<GLTexture>(width, height, pixels.data(), GL_RGBA32F);
  // Filtering is state of the bound texture, so the texture must be bound while the parameters are
  // set. Binding 0 afterwards keeps later texture calls from changing it by accident.
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// The service context comes from the shared filter fixture.
class WarpFiltersTest : public lvtest::FilterTest {
 protected:
  // Hands the filter its context before calling Initialize, which refuses to run without one. The
  // filter gets a plain pointer, so a context passed in must outlive it. A failed Initialize is
  // only recorded as a test failure, and the filter is returned all the same.
  template <typename Filter>
  std::shared_ptr<Filter> Make(ServiceContext* context = nullptr) {
    auto filter = std::make_shared<Filter>();
    filter->m_pServiceContextRef = context != nullptr ? context : m_context.get();
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Draws with the filter into `target`, which the test binds itself.
  template <typename Filter, typename Draw>
  static void DrawInto(Filter& filter, GLFrameBufferObject& target, Draw draw) {
    // ASSERT leaves only this helper, because it returns from the enclosing void function. If the
    // bind fails, the draw is skipped but the calling test carries on.
    ASSERT_TRUE(target.Bind());
    filter.m_bExternalFBO = true;
    // The canvas takes the target's size, so one canvas unit is one target pixel. The mesh tests
    // rely on this when they give positions in pixels.
    filter.SetCanvasSize(target.m_nWidth, target.m_nHeight);
    draw();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

// The filters are built directly instead of through Make, so no context is ever set. The captured
// texts are compared as a whole list, so an extra message or a different order would fail as well.
TEST_F(WarpFiltersTest, InitializeNeedsTheServiceContext) {
  lvtest::LogCapture log;
  GLAffineWarpFilter affine;
  GLAffineIncrementalWarpFilter incremental;
  GLNormalWarpFilter mesh;
  EXPECT_FALSE(affine.Initialize());
  EXPECT_FALSE(incremental.Initialize());
  EXPECT_FALSE(mesh.Initialize());
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "GLAffineWarpFilter::Initialize:: m_pServiceContextRef is nullptr!",
                "GLAffineIncrementalWarpFilter::Initialize:: m_pServiceContextRef is nullptr!",
                "GLNormalWarpFilter::Initialize:: m_pServiceContextRef is nullptr!"}));
}

// No mapping is set here, so the test also pins down that a freshly initialised filter maps with
// the identity. Random pixels on a canvas that is not square make a flip, a shift or a swap of
// width and height visible.
TEST_F(WarpFiltersTest, TheIdentityMappingCopiesTheReference) {
  const Pixels reference = lvtest::RandomPixels(24, 16, 1);
  GLTexture texture(24, 16, reference.data(), GL_RGBA);
  auto filter = Make<GLAffineWarpFilter>();
  EXPECT_EQ(filter->GetDefines(), "");
  filter->SetCatMullRomSample(true);  // has no effect on a warp
  // Initialize runs a second time on a filter that Make has already set up. It must succeed again,
  // and the option set just before must not add a define to the program.
  EXPECT_TRUE(filter->Initialize());
  EXPECT_EQ(filter->GetDefines(), "");
  GLFrameBufferObject target(24, 16, GL_RGBA);
  filter->BindMaterial(&texture, 0);
  DrawInto(*filter, target, [&] { filter->Warp(); });
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(target), reference), "");
}

TEST_F(WarpFiltersTest, PointsMappedOutsideTheReferenceTakeTheDefaultColour) {
  const Pixels reference = lvtest::RandomPixels(16, 8, 2);
  GLTexture texture(16, 8, reference.data(), GL_RGBA);
  auto filter = Make<GLAffineWarpFilter>();
  // Green is set so that a missing reset would show: the first pass expects 0 in the green channel
  // outside the reference.
  filter->m_fDefaultColor[1] = 1.0f;
  ASSERT_TRUE(filter->Initialize());  // which resets it to transparent black
  // Row-major: u' = u + 0.5, so the left half shows the reference's right half.
  const float shift[9] = {1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The matrix takes a target coordinate to the reference coordinate to sample. Pixel 3 has its
  // centre at u = 3.5 / 16 = 0.21875, which maps to 0.71875 = 11.5 / 16, the centre of texel 11.
  // Pixel 8 maps to 1.03125, which is outside.
  filter->SetInvTrans(shift);
  filter->BindMaterial(&texture, 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "after Initialize" : "owner's colour");
    if (pass == 1) {
      // The owner's colour is written after Initialize, since a value written earlier is reset. It
      // differs from the default only in alpha, hence the expected 0 in the first pass and 255 in
      // the second.
      const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::copy(opaqueBlack, opaqueBlack + 4, filter->m_fDefaultColor);
    }
    GLFrameBufferObject target(16, 8, GL_RGBA);
    // Opaque blue is neither of the two default colours. A pixel that the warp left untouched
    // would therefore fail in the blue channel, which shows that outside points are written and
    // not discarded.
    lvtest::ClearFbo(target, 0, 0, 1, 1);
    DrawInto(*filter, target, [&] { filter->Warp(); });
    const Pixels pixels = lvtest::ReadFbo(target);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint8_t* p = lvtest::PixelAt(pixels, 16, x, y);
        const uint8_t outside[4] = {0, 0, 0, static_cast<uint8_t>(pass == 0 ? 0 : 255)};
        const uint8_t* expected = x < 8 ? lvtest::PixelAt(reference, 16, x + 8, y) : outside;
        for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], expected[c]) << x << ", " << y << " ch " << c;
      }
    }
  }
}

// A missing material is reported in the log and the draw is skipped. The target is cleared to
// green first, so that any pixel written by either filter would show up in the final comparison.
TEST_F(WarpFiltersTest, AWarpWithoutReferenceDrawsNothing) {
  auto affine = Make<GLAffineWarpFilter>();
  auto incremental = Make<GLAffineIncrementalWarpFilter>();
  GLFrameBufferObject target(8, 8, GL_RGBA);
  lvtest::ClearFbo(target, 0, 1, 0, 1);
  lvtest::LogCapture log;
  DrawInto(*affine, target, [&] { affine->Warp(); });
  DrawInto(*incremental, target, [&] { incremental->Warp(); });
  EXPECT_TRUE(
      log.Contains("GLAffineWarpFilter::CheckTexture::return false. Material Texture is "
                   "nullptr!"));
  EXPECT_TRUE(
      log.Contains("GLAffineIncrementalWarpFilter::CheckTexture::return false. Material "
                   "Texture is nullptr!"));
  EXPECT_EQ(
      lvtest::FirstMismatch(lvtest::ReadFbo(target), lvtest::SolidPixels(8, 8, 0, 255, 0, 255)),
      "");
}

// The target holds (0.2, 0.9, 0.5, 1), the reference (0.6, 0.3, 0.5, 0); the identity warp
// leaves the per-channel maximum.
void ExpectAccumulated(GLFrameBufferObject& target) {
  const FloatPixels pixels =
      lvtest::ReadFloatTexture(target.m_pTexture->m_nTextureId, target.m_nWidth, target.m_nHeight);
  // Channel by channel: max(0.2, 0.6) = 0.6, max(0.9, 0.3) = 0.9, 0.5 on both sides, and max(1, 0)
  // = 1. Red comes from the reference and green from the target, so neither a plain copy nor an
  // untouched target can pass. Alpha takes part like the colours.
  const float expected[4] = {0.6f, 0.9f, 0.5f, 1.0f};
  for (size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_NEAR(pixels[i], expected[i % 4], 1e-6) << "pixel " << i / 4 << " channel " << i % 4;
  }
}

TEST_F(WarpFiltersTest, WithoutFetchTheIncrementalWarpReadsTheTargetFromSourceSlot0) {
  auto filter = Make<GLAffineIncrementalWarpFilter>();  // the driver's own GPU: no fetch
  EXPECT_FALSE(filter->m_bUseFBOFetch);
  EXPECT_EQ(filter->GetDefines(), "");
  auto current = FloatTexture(8, 8, SolidFloat(8, 8, 0.2f, 0.9f, 0.5f, 1.0f));
  auto warped = FloatTexture(8, 8, SolidFloat(8, 8, 0.6f, 0.3f, 0.5f, 0.0f));
  GLFrameBufferObject target(8, 8, GL_RGBA32F);
  // The target itself holds zeros. The green 0.9 and alpha 1 expected at the end can therefore
  // come only from the texture in source slot 0, not from the framebuffer.
  lvtest::ClearFbo(target, 0, 0, 0, 0);
  filter->BindMaterial(warped.get(), 0);
  {
    // The material is already bound, so the source is the only texture still lacking. Without
    // fetch that is enough for the check to fail and the draw to be skipped.
    lvtest::LogCapture log;
    DrawInto(*filter, target, [&] { filter->Warp(); });
    EXPECT_TRUE(
        log.Contains("GLAffineIncrementalWarpFilter::CheckTexture::return false. Src "
                     "Texture is nullptr without Fbo fetch!"));
  }
  filter->BindSource(current.get(), 0);
  DrawInto(*filter, target, [&] { filter->Warp(); });
  ExpectAccumulated(target);
}

TEST_F(WarpFiltersTest, WithFetchTheIncrementalWarpReadsTheTargetItself) {
  std::unique_ptr<ServiceContext> adreno;
  {
    // The substituted GPU identity lasts only while this context is constructed. The filter is
    // initialised after the scope has ended and still selects fetch, so the choice follows the
    // context it was given.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    adreno = std::make_unique<ServiceContext>();
  }
  auto filter = Make<GLAffineIncrementalWarpFilter>(adreno.get());
  ASSERT_TRUE(filter->m_bUseFBOFetch);
  EXPECT_EQ(filter->GetDefines(), "FRAMEBUFFER_FETCH_ADRENO");
  auto warped = FloatTexture(8, 8, SolidFloat(8, 8, 0.6f, 0.3f, 0.5f, 0.0f));
  GLFrameBufferObject target(8, 8, GL_RGBA32F);
  // The previous values are placed in the target itself this time, and the result must equal that
  // of the variant reading from the source slot.
  lvtest::ClearFbo(target, 0.2f, 0.9f, 0.5f, 1.0f);
  filter->BindMaterial(warped.get(), 0);  // no source: the target is fetched
  DrawInto(*filter, target, [&] { filter->Warp(); });
  ExpectAccumulated(target);

  // The owner may forbid fetch: the program has no fetch and source slot 0 is required.
  auto forced = std::make_shared<GLAffineIncrementalWarpFilter>();
  forced->m_pServiceContextRef = adreno.get();
  // The switch is set before Initialize, because that is where the defines and the program are
  // settled. Both filters share one context, yet their differing defines must lead to different
  // programs.
  forced->SetForceDisableFBOFetch(true);
  ASSERT_TRUE(forced->Initialize());
  EXPECT_FALSE(forced->m_bUseFBOFetch);
  EXPECT_EQ(forced->GetDefines(), "");
  EXPECT_NE(forced->m_pRefProgram, filter->m_pRefProgram);
  forced->BindMaterial(warped.get(), 0);
  lvtest::LogCapture log;
  EXPECT_FALSE(forced->CheckTexture());
  EXPECT_TRUE(log.Contains("Src Texture is nullptr without Fbo fetch!"));
  // Both filters hold a plain pointer to this context, so they are released before it.
  filter.reset();
  forced.reset();
  adreno.reset();
}

// A buffer of two floats a vertex.
std::unique_ptr<GLVertexBufferObject> Floats(const std::vector<float>& values) {
  auto vbo = std::make_unique<GLVertexBufferObject>(2);
  // The eight floats of a Quad give 32 bytes and 4 vertices, with 8 bytes from one vertex to the
  // next.
  vbo->FillData(static_cast<int64_t>(values.size() * sizeof(float)), values.data(), 8,
                static_cast<int>(values.size() / 2), 1, GL_STATIC_DRAW);
  return vbo;
}

// Uploads the indices with direct GL calls, so the count, size and usage fields have to be filled
// in by hand. The count and byte size must agree, because Warp compares them before drawing: six
// 16-bit indices take 12 bytes.
std::unique_ptr<GLElementBuffer> Indices(const std::vector<uint16_t>& indices) {
  auto ebo = std::make_unique<GLElementBuffer>(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(2 * indices.size()), indices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  ebo->m_nCount = static_cast<int32_t>(indices.size());
  ebo->m_nSize = static_cast<int64_t>(2 * indices.size());
  ebo->m_nUsage = GL_STATIC_DRAW;
  return ebo;
}

// Two triangles over the rectangle (x0, y0)-(x1, y1).
std::vector<float> Quad(float x0, float y0, float x1, float y1) {
  // The corners come row by row: 0 is (x0, y0), 1 is (x1, y0), 2 is (x0, y1) and 3 is (x1, y1).
  // The index list below depends on this order.
  return {x0, y0, x1, y0, x0, y1, x1, y1};
}
// The triangles share the edge between corners 1 and 2 and have the same winding, so together they
// cover the rectangle without a gap.
const std::vector<uint16_t> kQuadIndices = {0, 1, 2, 2, 1, 3};

// Red where the mesh was drawn, blue elsewhere.
void ExpectDrawnExactly(const Pixels& pixels, int width, int height, int x0, int x1, int y0,
                        int y1) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The bounds are inclusive pixel numbers, given as both x values and then both y values,
      // unlike the corner order of Quad.
      const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      const uint8_t* p = lvtest::PixelAt(pixels, width, x, y);
      ASSERT_EQ(p[0], inside ? 255 : 0) << x << ", " << y;
      ASSERT_EQ(p[2], inside ? 0 : 255) << x << ", " << y;
    }
  }
}

TEST_F(WarpFiltersTest, TheMeshIsDrawnInProjectionPixels) {
  const Pixels red = lvtest::SolidPixels(2, 2, 255, 0, 0, 255);
  GLTexture material(2, 2, red.data(), GL_RGBA);
  auto filter = Make<GLNormalWarpFilter>();
  EXPECT_EQ(filter->GetDefines(), "");
  auto positions = Floats(Quad(2, 3, 6, 7));
  auto texcoords = Floats(Quad(0, 0, 1, 1));
  auto indices = Indices(kQuadIndices);
  GLFrameBufferObject target(12, 10, GL_RGBA);
  lvtest::ClearFbo(target, 0, 0, 1, 1);
  filter->BindMaterial(&material, 0);
  // A pixel is covered when its centre lies inside the mesh. From 2 to 6 these are the centres 2.5
  // to 5.5, so columns 2 to 5, and likewise rows 3 to 6. Unequal offsets in x and y would expose a
  // flipped or swapped axis.
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), texcoords.get(), indices.get()); });
  // Warp must leave blending off and no element buffer bound, so that later draws do not inherit
  // its state. The variable starts at -1 so that a query that wrote nothing is not mistaken for 0.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLint buffer = -1;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
  EXPECT_EQ(buffer, 0);
  ExpectDrawnExactly(lvtest::ReadFbo(target), 12, 10, 2, 5, 3, 6);
}

TEST_F(WarpFiltersTest, RegionModeMapsImagePixelsIntoTheRegionCanvas) {
  const Pixels red = lvtest::SolidPixels(2, 2, 255, 0, 0, 255);
  GLTexture material(2, 2, red.data(), GL_RGBA);
  auto filter = std::make_shared<GLNormalWarpFilter>();
  filter->m_pServiceContextRef = m_context.get();
  // The mode adds a define to the program, so it is set before Initialize. Make initialises at
  // once, which is why the filter is built by hand here.
  filter->m_bWarpToRoi = true;
  ASSERT_TRUE(filter->Initialize());
  EXPECT_EQ(filter->GetDefines(), "WARP_TO_ROI");
  filter->m_fPositionTlPoint[0] = 100.0f;
  filter->m_fPositionTlPoint[1] = 200.0f;
  // A position has the top-left point subtracted, is scaled by this factor and then by the region
  // size. For 124 this is (124 - 100) / 50 = 0.48, times 256 = 122.88; for 126 it is 0.52 * 256 =
  // 133.12.
  filter->m_fPositionNormVec[0] = 1.0f / 50.0f;
  filter->m_fPositionNormVec[1] = 1.0f / 50.0f;
  filter->m_fRoiSize[0] = 256.0f;
  filter->m_fRoiSize[1] = 256.0f;
  // Image pixels 124..126 land on 122.88..133.12 of the region: pixels 123..132, around
  // (128, 128) where the image's (125, 225) lands.
  auto positions = Floats(Quad(124, 224, 126, 226));
  auto texcoords = Floats(Quad(0, 0, 1, 1));
  auto indices = Indices(kQuadIndices);
  GLFrameBufferObject target(256, 256, GL_RGBA);
  lvtest::ClearFbo(target, 0, 0, 1, 1);
  filter->BindMaterial(&material, 0);
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), texcoords.get(), indices.get()); });
  ExpectDrawnExactly(lvtest::ReadFbo(target), 256, 256, 123, 132, 123, 132);
}

TEST_F(WarpFiltersTest, TheMaterialIsLaidOverTheTargetByItsAlpha) {
  const Pixels halfRed = lvtest::SolidPixels(2, 2, 255, 0, 0, 128);
  GLTexture material(2, 2, halfRed.data(), GL_RGBA);
  auto filter = Make<GLNormalWarpFilter>();
  auto positions = Floats(Quad(0, 0, 4, 4));
  auto texcoords = Floats(Quad(0, 0, 1, 1));
  auto indices = Indices(kQuadIndices);
  GLFrameBufferObject target(4, 4, GL_RGBA);
  lvtest::ClearFbo(target, 0, 0, 1, 1);
  filter->BindMaterial(&material, 0);
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), texcoords.get(), indices.get()); });
  const double a = 128.0 / 255.0;
  // With a = 128 / 255, red becomes 255 * a = 128 and blue 255 * (1 - a) = 127. Alpha is blended
  // with the same factors: 64.25 + 127 = 191.25, rounded to 191. The comparison allows a
  // difference of 1 for the driver's rounding.
  const Pixels expected =
      lvtest::SolidPixels(4, 4, static_cast<uint8_t>(std::lround(255 * a)), 0,
                          static_cast<uint8_t>(std::lround(255 * (1 - a))),
                          static_cast<uint8_t>(std::lround(128 * a + 255 * (1 - a))));
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(target), expected, 1), "");
}

TEST_F(WarpFiltersTest, AMeshWithoutDrawableBuffersDrawsNothing) {
  const Pixels red = lvtest::SolidPixels(2, 2, 255, 0, 0, 255);
  GLTexture material(2, 2, red.data(), GL_RGBA);
  auto filter = Make<GLNormalWarpFilter>();
  auto positions = Floats(Quad(0, 0, 8, 8));
  auto texcoords = Floats(Quad(0, 0, 1, 1));
  auto none = Indices({});
  auto overstated = Indices(kQuadIndices);
  overstated->m_nCount = 600;  // more than the 12 bytes it holds
  GLVertexBufferObject unfilled(2);
  GLFrameBufferObject target(8, 8, GL_RGBA);
  lvtest::ClearFbo(target, 0, 0, 1, 1);
  const Pixels blue = lvtest::SolidPixels(8, 8, 0, 0, 255, 255);
  filter->BindMaterial(&material, 0);
  lvtest::LogCapture log;
  // An index buffer with a count of zero is an ordinary empty mesh: nothing is drawn and nothing
  // is logged, unlike the broken buffers below.
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), texcoords.get(), none.get()); });
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(log.Entries().empty());
  DrawInto(*filter, target,
           [&] { filter->Warp(positions.get(), texcoords.get(), overstated.get()); });
  EXPECT_TRUE(
      log.Contains("GLNormalWarpFilter::Warp::600 indices exceed the element buffer of 12 "
                   "bytes, draw skipped."));
  // The same log capture runs through these draws, so each check looks for a text that the earlier
  // draws do not produce.
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), &unfilled, overstated.get()); });
  EXPECT_TRUE(log.Contains("vertex buffer is not bound, draw skipped."));
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), texcoords.get(), nullptr); });
  EXPECT_TRUE(log.Contains("GLNormalWarpFilter::Warp::element buffer is invalid, draw skipped."));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // The bad buffers must be turned away before they reach GL, so no GL error may be pending after
  // the skipped draws.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(target), blue), "");
  // Without its material nothing is drawn either.
  filter->BindMaterial(nullptr, 0);
  // Clearing the log ties the next message to the draw below. That draw uses the empty index
  // buffer, which was silent while a material was bound, so the material is checked before the
  // empty mesh is passed over.
  log.Clear();
  DrawInto(*filter, target, [&] { filter->Warp(positions.get(), texcoords.get(), none.get()); });
  EXPECT_TRUE(
      log.Contains("GLNormalWarpFilter::CheckTexture::return false. Material Texture is "
                   "nullptr!"));
}

}  // namespace
