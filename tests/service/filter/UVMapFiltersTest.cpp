// The UV delta-map, UV-map warp and EXIF rotation filters on the shared surfaceless context:
// decoding packed offsets into a float target, warping by them with and without Catmull-Rom,
// and re-orienting images between the eight EXIF orientations.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLRotateExifFilter.h"
#include "service/filter/GLUVDeltaMapFilter.h"
#include "service/filter/GLUVMapWarpFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatPixels;
using lvtest::Pixels;
using lvtest::SolidFloat;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLRotateExifFilter;
using ServiceEngine::GLTexture;
using ServiceEngine::GLUVDeltaMapFilter;
using ServiceEngine::GLUVMapWarpFilter;
using ServiceEngine::ServiceContext;

// The service context comes from the shared filter fixture.
class UVMapFiltersTest : public lvtest::FilterTest {
 protected:
  // Chooses the sampling before Initialize, so that the filter is set up with the matching
  // defines. The check is an EXPECT because ASSERT works only in functions that return void, and
  // this one returns the filter.
  template <typename Filter>
  std::shared_ptr<Filter> Make(bool catmullRom = false) {
    auto filter = std::make_shared<Filter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->SetCatMullRomSample(catmullRom);
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Draws the whole canvas of `filter` into `target`, which the test binds itself.
  template <typename Filter>
  static void DrawInto(Filter& filter, GLFrameBufferObject& target) {
    ASSERT_TRUE(target.Bind());
    filter.m_bExternalFBO = true;
    filter.SetCanvasSize(target.m_nWidth, target.m_nHeight);
    filter.FilterWholeCanvasToFBO();
    // Leaves no target bound, so later GL calls cannot draw into it by accident.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

TEST_F(UVMapFiltersTest, InitializeNeedsTheServiceContext) {
  lvtest::LogCapture log;
  GLUVDeltaMapFilter delta;
  GLUVMapWarpFilter warp;
  EXPECT_FALSE(delta.Initialize());
  EXPECT_FALSE(warp.Initialize());
  // Compares the whole list, so each failed Initialize must log exactly one message, in the order
  // of the calls.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "GLUVDeltaMapFilter::Initialize:: m_pServiceContextRef is nullptr!",
                             "GLUVMapWarpFilter::Initialize:: m_pServiceContextRef is nullptr!"}));
}

TEST_F(UVMapFiltersTest, TheDecoderTurnsPackedOffsetsIntoSignedOnes) {
  // r - g = 0.25 and b - a = -0.125. Times 1/8 they give 0.03125 and -0.015625, the first case
  // below. These are sums of powers of two that half floats hold exactly, which allows the exact
  // comparisons.
  GLTexture packed(4, 4, SolidFloat(4, 4, 0.5f, 0.25f, 0.0f, 0.125f).data(), GL_RGBA16F);
  struct Case {
    float expandFactor;
    float x;
    float y;
  };
  // The factor is the inverse of the global one, read at Initialize: 8 by default.
  const Case cases[] = {{8.0f, 0.03125f, -0.015625f}, {4.0f, 0.0625f, -0.03125f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expandFactor);
    // Has to come before Make, and each case needs a new filter, because the inverse is fixed at
    // Initialize.
    m_context->GetGlobalStateService()->m_fOffsetExpandFactor = c.expandFactor;
    auto filter = Make<GLUVDeltaMapFilter>();
    EXPECT_FLOAT_EQ(filter->m_fInvExpandFactor, 1.0f / c.expandFactor);
    GLFrameBufferObject target(4, 4, GL_RGBA32F);
    filter->BindSource(&packed, 0);
    DrawInto(*filter, target);
    const FloatPixels pixels = lvtest::ReadFloatTexture(target.m_pTexture->m_nTextureId, 4, 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      ASSERT_EQ(pixels[i], c.x) << "pixel " << i / 4;
      ASSERT_EQ(pixels[i + 1], c.y) << "pixel " << i / 4;
      ASSERT_EQ(pixels[i + 2], 0.0f) << "pixel " << i / 4;
      ASSERT_EQ(pixels[i + 3], 1.0f) << "pixel " << i / 4;
    }
  }
}

TEST_F(UVMapFiltersTest, FiltersWithoutTheirTexturesDrawNothing) {
  const Pixels source = lvtest::RandomPixels(8, 8, 1);
  GLTexture texture(8, 8, source.data(), GL_RGBA);
  auto delta = Make<GLUVDeltaMapFilter>();
  auto warp = Make<GLUVMapWarpFilter>();
  GLFrameBufferObject target(8, 8, GL_RGBA);
  // Green marks the target: if it is still green after the three draws, they neither drew nor
  // cleared.
  lvtest::ClearFbo(target, 0, 1, 0, 1);
  lvtest::LogCapture log;
  DrawInto(*delta, target);
  warp->BindSource(&texture, 0);  // the offset map is missing
  DrawInto(*warp, target);
  // Slot 0 still holds the texture from the draw before, so it is emptied to make the source the
  // missing one.
  warp->BindSource(nullptr, 0);
  warp->BindSource(&texture, 1);  // the source is missing
  DrawInto(*warp, target);
  const auto texts = log.Texts();
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "GLUVDeltaMapFilter::CheckTexture::return false. UVMap Texture is nullptr!",
                       "GLUVMapWarpFilter::CheckTexture::return false. Src/DeltaMap Texture is "
                       "nullptr!",
                       "GLUVMapWarpFilter::CheckTexture::return false. Src/DeltaMap Texture is "
                       "nullptr!"}));
  EXPECT_EQ(
      lvtest::FirstMismatch(lvtest::ReadFbo(target), lvtest::SolidPixels(8, 8, 0, 255, 0, 255)),
      "");
}

// The source moved by whole texels (dx, dy), clamped at the edges.
Pixels Shifted(const Pixels& source, int width, int height, int dx, int dy) {
  Pixels shifted(source.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The output pixel reads from x + dx, so a positive dx moves the picture to the left. With
      // dx = 1 and a width of 32, column 31 would read column 32 and is held at 31.
      const int sx = std::min(std::max(x + dx, 0), width - 1);
      const int sy = std::min(std::max(y + dy, 0), height - 1);
      const uint8_t* from = lvtest::PixelAt(source, width, sx, sy);
      std::copy(from, from + 4, &shifted[(static_cast<size_t>(y) * width + x) * 4]);
    }
  }
  return shifted;
}

TEST_F(UVMapFiltersTest, TheWarpSamplesTheSourceAtThePixelPlusItsOffset) {
  constexpr int kWidth = 32;
  constexpr int kHeight = 16;
  const Pixels source = lvtest::RandomPixels(kWidth, kHeight, 2);
  GLTexture texture(kWidth, kHeight, source.data(), GL_RGBA);
  struct Case {
    const char* name;
    FloatPixels offsets;
    int dx;
    int dy;
  };
  // With the factor 1/8, r - g = 8/32 is one texel to the right and b - a = -8/16 one texel
  // down.
  const Case cases[] = {
      {"no offset", SolidFloat(kWidth, kHeight, 0, 0, 0, 0), 0, 0},
      {"equal channels cancel", SolidFloat(kWidth, kHeight, 0.5f, 0.5f, 0.25f, 0.25f), 0, 0},
      {"one texel right", SolidFloat(kWidth, kHeight, 0.25f, 0, 0, 0), 1, 0},
      {"one texel left and down", SolidFloat(kWidth, kHeight, 0, 0.25f, 0, 0.5f), -1, -1},
  };
  for (bool catmullRom : {false, true}) {
    // One filter serves all cases of a sampling mode. The offset map and the target live for a
    // single case, so both slots are bound again each time.
    auto filter = Make<GLUVMapWarpFilter>(catmullRom);
    EXPECT_EQ(filter->GetDefines(), catmullRom ? "DEF_CATMULL_ROM" : "");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (catmullRom ? ", Catmull-Rom" : ""));
      GLTexture offsets(kWidth, kHeight, c.offsets.data(), GL_RGBA16F);
      GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);
      filter->BindSource(&texture, 0);
      filter->BindSource(&offsets, 1);
      lvtest::LogCapture log;
      DrawInto(*filter, target);
      EXPECT_FALSE(log.Contains("there is no uniform called"));
      // Catmull-Rom at texel centres has the weights (0, 1, 0, 0): the same texels, up to
      // rounding.
      EXPECT_EQ(
          lvtest::FirstMismatch(lvtest::ReadFbo(target),
                                Shifted(source, kWidth, kHeight, c.dx, c.dy), catmullRom ? 1 : 0),
          "");
    }
  }
}

TEST_F(UVMapFiltersTest, RotatedSizesSwapWhenExactlyOneOrientationHoldsAQuarterTurn) {
  using Size = std::pair<int, int>;
  // Orientations 5 to 8 include a quarter turn, 1 to 4 do not. From 1 to 6 and from 8 to 3 one
  // side has it, so width and height swap; 5 with 6, or 2 with 4, cancels out.
  EXPECT_EQ(GLRotateExifFilter::GetRotatedSize(1920, 1080, 1, 6), Size(1080, 1920));
  EXPECT_EQ(GLRotateExifFilter::GetRotatedSize(1920, 1080, 8, 3), Size(1080, 1920));
  EXPECT_EQ(GLRotateExifFilter::GetRotatedSize(1920, 1080, 5, 6), Size(1920, 1080));
  EXPECT_EQ(GLRotateExifFilter::GetRotatedSize(1920, 1080, 2, 4), Size(1920, 1080));
}

TEST_F(UVMapFiltersTest, TextureCoordinatesFollowTheRelativeOrientation) {
  using Coords = std::array<float, 8>;
  struct Case {
    int src;
    int dst;
    // Four (u, v) pairs in the order top-left, top-right, bottom-left, bottom-right. Unchanged
    // coordinates are thus (0, 1), (1, 1), (0, 0), (1, 0).
    Coords expected;
  };
  const Case cases[] = {
      // r = 8: three quarter turns, no flip.
      {1, 6, {0, 0, 0, 1, 1, 0, 1, 1}},
      // r = 1: unchanged.
      {4, 4, {0, 1, 1, 1, 0, 0, 1, 0}},
      // r = 3: a half turn.
      {2, 4, {1, 0, 0, 0, 1, 1, 0, 1}},
      // r = 2: a half turn, then v flipped.
      {1, 2, {1, 1, 0, 1, 1, 0, 0, 0}},
      // r = 5: one quarter turn, then v flipped.
      {1, 5, {1, 0, 1, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    Coords coords{};
    ASSERT_TRUE(GLRotateExifFilter::GetTextureCoordinates(c.src, c.dst, coords.data()));
    EXPECT_EQ(coords, c.expected);
  }
  Coords unused{};
  // Legal orientations run from 1 to 8; 0 and 9 lie just outside, one tried as the source and one
  // as the target.
  EXPECT_FALSE(GLRotateExifFilter::GetTextureCoordinates(0, 1, unused.data()));
  EXPECT_FALSE(GLRotateExifFilter::GetTextureCoordinates(1, 9, unused.data()));
  // The generator's mirror replaces every u, before the flip.
  GLRotateExifFilter::GenerateTextureCoordinates(0, true, true, unused.data());
  // From the unchanged pairs, u to 1 - u gives (1, 1), (0, 1), (1, 0), (0, 0), and v to 1 - v then
  // gives the pairs expected here. That equals the half turn of the case 2 -> 4.
  EXPECT_EQ(unused, (Coords{1, 0, 0, 0, 1, 1, 0, 1}));
}

// Rotates `source` (width x height) from `src` to `dst` into a new frame buffer of the
// rotated size and returns its pixels with the size.
struct Rotated {
  Pixels pixels;
  // The size after the turn, so a 5 x 3 source comes back as 3 x 5 when the sides swap. Indexing
  // the pixels with the old width would mix up the rows.
  int width;
  int height;
};

class UVMapRotationTest : public UVMapFiltersTest {
 protected:
  // The target is created with the rotated size, so each source texel gets exactly one output
  // pixel. The orientations are set on a filter that is already initialised, which lets one filter
  // serve every pair. The texture ends with the call, so every draw needs its own BindSource.
  Rotated Rotate(const Pixels& source, int width, int height, int src, int dst) {
    GLTexture texture(width, height, source.data(), GL_RGBA);
    const std::pair<int, int> size = GLRotateExifFilter::GetRotatedSize(width, height, src, dst);
    GLFrameBufferObject target(size.first, size.second, GL_RGBA);
    m_filter->m_nSrcOrientation = src;
    m_filter->m_nDstOrientation = dst;
    m_filter->BindSource(&texture, 0);
    DrawInto(*m_filter, target);
    return {lvtest::ReadFbo(target), size.first, size.second};
  }

  void SetUp() override {
    // The base comes first because Make takes the context from it.
    UVMapFiltersTest::SetUp();
    m_filter = Make<GLRotateExifFilter>();
  }
  void TearDown() override {
    // The filter goes before the base is torn down, since it holds only a raw pointer to the
    // fixture's context.
    m_filter.reset();
    UVMapFiltersTest::TearDown();
  }

  std::shared_ptr<GLRotateExifFilter> m_filter;
};

TEST_F(UVMapRotationTest, EqualOrientationsCopyAndAHalfTurnReversesBothAxes) {
  // Unequal, odd sides show up swapped axes, which a square image could hide.
  const Pixels source = lvtest::RandomPixels(5, 3, 3);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const Rotated same = Rotate(source, 5, 3, orientation, orientation);
    EXPECT_EQ(lvtest::FirstMismatch(same.pixels, source), "");
  }
  // A half turn keeps the size, and output pixel (0, 0) takes source texel (4, 2), the opposite
  // corner.
  const Rotated half = Rotate(source, 5, 3, 2, 4);
  ASSERT_EQ(half.width, 5);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = lvtest::PixelAt(half.pixels, 5, x, y);
      const uint8_t* q = lvtest::PixelAt(source, 5, 4 - x, 2 - y);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], q[c]) << x << ", " << y;
    }
  }
}

TEST_F(UVMapRotationTest, AQuarterTurnMovesEveryPixelAsItsCoordinatesSay) {
  // 1 -> 6 puts (0, 0) at the top-left corner, (0, 1) top-right, (1, 0) bottom-left and
  // (1, 1) bottom-right. Interpolated, output pixel (x, y) of the 3 x 5 result (rows bottom
  // first) samples (u, v) = (1 - (y + 0.5) / 5, (x + 0.5) / 3): source texel (4 - y, x).
  const Pixels source = lvtest::RandomPixels(5, 3, 4);
  const Rotated turned = Rotate(source, 5, 3, 1, 6);
  ASSERT_EQ(turned.width, 3);
  ASSERT_EQ(turned.height, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = lvtest::PixelAt(turned.pixels, 3, x, y);
      // Output (0, 0) takes source texel (4, 0), and output (2, 4) takes (0, 2). The output row
      // selects the source column, counted backwards, and the output column selects the source
      // row.
      const uint8_t* q = lvtest::PixelAt(source, 5, 4 - y, x);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], q[c]) << x << ", " << y;
    }
  }
}

TEST_F(UVMapRotationTest, TurningThereAndBackRestoresTheImage) {
  const Pixels source = lvtest::RandomPixels(5, 3, 5);
  // Runs all 64 pairs. The way back takes the size returned by the first turn, which is 3 x 5 for
  // pairs that swap the sides, and has to arrive at 5 wide again.
  for (int src = 1; src <= 8; ++src) {
    for (int dst = 1; dst <= 8; ++dst) {
      SCOPED_TRACE(std::to_string(src) + " -> " + std::to_string(dst) + " -> back");
      const Rotated there = Rotate(source, 5, 3, src, dst);
      const Rotated back = Rotate(there.pixels, there.width, there.height, dst, src);
      ASSERT_EQ(back.width, 5);
      ASSERT_EQ(lvtest::FirstMismatch(back.pixels, source), "");
    }
  }
}

TEST_F(UVMapRotationTest, IllegalOrientationsDrawNothingAndTheTargetIsNamedFirst) {
  const Pixels source = lvtest::RandomPixels(4, 4, 6);
  GLTexture texture(4, 4, source.data(), GL_RGBA);
  GLFrameBufferObject target(4, 4, GL_RGBA);
  lvtest::ClearFbo(target, 0, 1, 0, 1);
  m_filter->BindSource(&texture, 0);
  struct Case {
    int src;
    int dst;
    const char* message;
  };
  // The third row has both orientations illegal and expects only the target's message, which fixes
  // the order of the two checks.
  const Case cases[] = {
      {1, 9, "GLRotateExifFilter::FilterWholeCanvasToFBO::m_nDstOrientation(9) is illegal."},
      {1, 0, "GLRotateExifFilter::FilterWholeCanvasToFBO::m_nDstOrientation(0) is illegal."},
      {0, 9, "GLRotateExifFilter::FilterWholeCanvasToFBO::m_nDstOrientation(9) is illegal."},
      {9, 1, "GLRotateExifFilter::FilterWholeCanvasToFBO::m_nSrcOrientation(9) is illegal."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    m_filter->m_nSrcOrientation = c.src;
    m_filter->m_nDstOrientation = c.dst;
    // A new capture for each case: the comparison below allows exactly one message, so nothing may
    // remain from the case before.
    lvtest::LogCapture log;
    DrawInto(*m_filter, target);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
  }
  // Checked once after all four draws, as any one of them would have left its mark on the green.
  EXPECT_EQ(
      lvtest::FirstMismatch(lvtest::ReadFbo(target), lvtest::SolidPixels(4, 4, 0, 255, 0, 255)),
      "");
}

}  // namespace
