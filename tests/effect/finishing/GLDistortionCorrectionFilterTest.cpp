// The face distortion correction filters on RGBA32F coordinate frames against a CPU radial map
// written from the angle and the mapped radius: the uniforms the programs receive, the direct
// warp and its mask, the packed offsets of the offset form, and the messages of a filter that
// cannot draw.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/GLDistortionCorrectionFilter.h"
#include "effect/finishing/GLDistortionCorrectionOffsetFilter.h"
#include "service/gl/GLProgram.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"

namespace {

using EffectEngine::GLDistortionCorrectionBaseFilter;
using EffectEngine::GLDistortionCorrectionFilter;
using EffectEngine::GLDistortionCorrectionOffsetFilter;
using lvtest::FloatImage;

// Both filters are drawn over a 128 x 96 float canvas and the pixels are compared with RadialMap,
// a reference computed on the CPU. For the direct filter the source stores its own texture
// coordinates, so an output colour is the position that was sampled. For the offset filter the
// source and the output hold packed offsets, which are decoded before comparing. Make initialises
// a filter with its torsion and centre, then Draw binds the textures and the target and reads the
// result back. BlockMask and InBlock describe the same unwarped block, so their bounds must change
// together.
constexpr int kW = 128, kH = 96;

struct Point {
  double x, y;
};

// Where the Part's radial map sends frame point p (texture units): the angle and the mapped
// radius about the centre, the move scaled by the mask weight g.
Point RadialMap(Point p, double cx, double cy, double m, double g) {
  // The scale k keeps one circle in place. For m >= 0 a point at distance radius gives rho = 1 and
  // r = (1 + m) * radius / (1 + m), so it stays. For m < 0 the fixed circle has radius min(cx,
  // cy), since there m * rho * rho equals k.
  const double dx = p.x - cx, dy = p.y - cy;
  const double radius = std::sqrt(cx * cx + cy * cy);
  double k = m;
  // With m = -0.18 and centre (0.3, 0.6), k = 0.09 * -0.18 / 0.45 = -0.036 and the scale is 1 /
  // 0.964, about 1.037.
  if (m < 0.0) k = std::pow(std::min(cx, cy), 2) * m / (cx * cx + cy * cy);
  const double scale = 1.0 / (1.0 + k);
  const double a = std::atan2(dy, dx);
  const double rho = std::hypot(dx, dy) / radius;
  const double r = rho * (1.0 + m * rho * rho) * radius * scale;
  // A weight of 0 gives back p itself and 1 gives the full move, so the mask fades the
  // displacement, not the colour.
  return {p.x + g * (cx + r * std::cos(a) - p.x), p.y + g * (cy + r * std::sin(a) - p.y)};
}

// A mask whose green is 1 except on the block x in [32, 48), y in [40, 64), which is 0.
FloatImage BlockMask() {
  // Red and blue stay 0, so a warp weighted by either of them would move nothing and fail the
  // comparison.
  FloatImage mask(kW, kH, 0.0f);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool block = x >= 32 && x < 48 && y >= 40 && y < 64;
      mask.At(x, y, 1) = block ? 0.0f : 1.0f;
      mask.At(x, y, 3) = 1.0f;
    }
  }
  return mask;
}
bool InBlock(int x, int y) { return x >= 32 && x < 48 && y >= 40 && y < 64; }

// The whole canvas as the drawn rectangle.
const float kPositions[8] = {0, kH, kW, kH, 0, 0, kW, 0};
// Each corner is its canvas position divided by the canvas size, (128, 96) carrying (1, 1), so
// pixel (x, y) has texture point ((x + 0.5) / 128, (y + 0.5) / 96) with no vertical flip.
const float kTexcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
const float kRoi[8] = {0, 1, 1, 1, 0, 0, 1, 0};

class DistortionCorrectionFilterTest : public lvtest::FilterTest {
 protected:
  // The context goes in before Initialize, which fails without it. EXPECT_TRUE is used because a
  // gtest ASSERT cannot appear in a function that returns a value.
  template <class Filter>
  std::unique_ptr<Filter> Make(float torsion, float cx, float cy) {
    auto filter = std::make_unique<Filter>();
    filter->m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(filter->Initialize());
    filter->SetCanvasSize(kW, kH);
    filter->m_fTorsion = torsion;
    filter->m_fCenterX = cx;
    filter->m_fCenterY = cy;
    return filter;
  }

  // One draw over the canvas into a float target.
  FloatImage Draw(GLDistortionCorrectionBaseFilter& filter, ServiceEngine::GLTexture* source,
                  ServiceEngine::GLTexture* mask) {
    // The target lives only for this call, so its pixels are read into an image before it goes
    // away. It is bound by hand, and m_bExternalFBO is set to match.
    lvtest::OffsetTarget target(kW, kH, 0.0f);
    filter.BindSource(source, 0);
    filter.BindMaterial(mask, 0);
    target.Bind();
    filter.m_bExternalFBO = true;
    filter.FilterToFBO(kPositions, kTexcoords, kRoi);
    return target.Read();
  }
};

TEST_F(DistortionCorrectionFilterTest, ProgramsReceiveTheScaleRadiusAndCanvasProjection) {
  struct Row {
    float torsion, cx, cy;
  };
  // Negative, positive and zero torsion take both branches of k. The first row gives k = 0.2025 *
  // -0.119886 / 0.505, about -0.0481, a scale of about 1.0505 and a radius of about 0.7106.
  const Row rows[] = {{-0.119886f, 0.45f, 0.55f},
                      {0.5f, 0.45f, 0.55f},
                      {2.0f, 0.7f, 0.3f},
                      {-0.18f, 0.3f, 0.6f},
                      {0.0f, 0.5f, 0.5f}};
  // An emptied table would skip the loop and pass without checking anything.
  ASSERT_GT(std::size(rows), 0u);
  const FloatImage coords = lvtest::CoordinateImage(kW, kH);
  auto source = lvtest::LinearFloatTexture(coords);
  auto mask = lvtest::LinearFloatTexture(BlockMask());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.torsion);
    const double sq = double(row.cx) * row.cx + double(row.cy) * row.cy;
    const double k = row.torsion >= 0.0f ? row.torsion
                                         : std::pow(std::min(row.cx, row.cy), 2) * row.torsion / sq;
    EXPECT_NEAR(GLDistortionCorrectionBaseFilter::ScaleOf(row.torsion, row.cx, row.cy),
                1.0 / (1.0 + k), 1e-6);
    EXPECT_NEAR(GLDistortionCorrectionBaseFilter::RadiusOf(row.cx, row.cy), std::sqrt(sq), 1e-6);
    for (int offset = 0; offset < 2; ++offset) {
      std::unique_ptr<GLDistortionCorrectionBaseFilter> filter;
      if (offset == 0) {
        filter = Make<GLDistortionCorrectionFilter>(row.torsion, row.cx, row.cy);
      } else {
        filter = Make<GLDistortionCorrectionOffsetFilter>(row.torsion, row.cx, row.cy);
      }
      // The pixels are dropped here. The draw is made for the uniform values, which GL keeps in
      // the program object afterwards.
      Draw(*filter, source.get(), mask.get());
      ServiceEngine::GLProgram* program = filter->m_pRefProgram;
      ASSERT_NE(program, nullptr);
      const auto uniform = [&](const char* name) {
        // If the name has no location, glGetUniformfv leaves the value alone, and NaN then fails
        // every comparison below.
        float value = NAN;
        glGetUniformfv(program->m_nProgramHandle, program->GetUniformLocation(name), &value);
        return value;
      };
      EXPECT_FLOAT_EQ(uniform("dcA"), row.torsion);
      EXPECT_FLOAT_EQ(uniform("dcB"), row.cx);
      EXPECT_FLOAT_EQ(uniform("dcC"), row.cy);
      EXPECT_NEAR(uniform("dcD"), 1.0 / (1.0 + k), 1e-6);
      EXPECT_NEAR(uniform("dcE"), std::sqrt(sq), 1e-6);
      float matrix[16] = {};
      glGetUniformfv(program->m_nProgramHandle, program->GetUniformLocation("_"), matrix);
      // GL returns the matrix column by column, so the last four numbers are the translation.
      // Canvas x = 0 maps to -1 and x = 128 to 128 * 2 / 128 - 1 = 1.
      const float expected[16] = {2.0f / kW, 0, 0,  0, 0,  2.0f / kH, 0, 0,
                                  0,         0, -1, 0, -1, -1,        0, 1};
      for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
    }
  }
}

TEST_F(DistortionCorrectionFilterTest, DirectWarpFollowsTheRadialMapAndTheMaskGreen) {
  // Both signs are covered, mild and strong. At 3.0 the scale is 1/4, so near the centre the
  // sample lies at about a quarter of the pixel's distance.
  const float torsions[] = {-0.119886f, -0.18f, 0.35f, 3.0f};
  ASSERT_GT(std::size(torsions), 0u);
  const FloatImage coords = lvtest::CoordinateImage(kW, kH);
  auto source = lvtest::LinearFloatTexture(coords);
  auto mask = lvtest::MakeTexture(BlockMask(), GL_RGBA32F);
  const double cx = 0.45, cy = 0.55;
  for (float torsion : torsions) {
    SCOPED_TRACE(torsion);
    auto filter = Make<GLDistortionCorrectionFilter>(torsion, float(cx), float(cy));
    const FloatImage out = Draw(*filter, source.get(), mask.get());
    int compared = 0, moved = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Point p{(x + 0.5) / kW, (y + 0.5) / kH};
        if (InBlock(x, y)) {
          // Where the mask is 0 the sample falls on the pixel's own texel centre, which allows a
          // much tighter tolerance than the interpolated samples below.
          EXPECT_NEAR(out.At(x, y, 0), p.x, 1e-5) << x << "," << y;
          EXPECT_NEAR(out.At(x, y, 1), p.y, 1e-5) << x << "," << y;
          continue;
        }
        const Point s = RadialMap(p, cx, cy, torsion, 1.0);
        // The coordinate frame holds its sample point only inside its outer half texels.
        if (s.x < 0.5 / kW || s.x > 1 - 0.5 / kW || s.y < 0.5 / kH || s.y > 1 - 0.5 / kH) continue;
        ++compared;
        moved += std::hypot(s.x - p.x, s.y - p.y) > 1e-3 ? 1 : 0;
        EXPECT_NEAR(out.At(x, y, 0), s.x, 1e-3) << x << "," << y;
        EXPECT_NEAR(out.At(x, y, 1), s.y, 1e-3) << x << "," << y;
      }
    }
    // Samples outside the frame are skipped above, so these counts keep the test from passing on
    // few pixels or on a map that hardly moves: over 6144 of the 12288 must be compared, and over
    // a quarter of those moved.
    EXPECT_GT(compared, kW * kH / 2);
    EXPECT_GT(moved, compared / 4);
  }
}

TEST_F(DistortionCorrectionFilterTest, OffsetFormPacksTheDirectMoveOverTheSourceOffsets) {
  // Offsets in the source, packed with factor 8: none, and a constant move.
  const lvtest::Offset sourceOffsets[] = {{0.0f, 0.0f}, {0.01f, -0.02f}};
  ASSERT_GT(std::size(sourceOffsets), 0u);
  auto mask = lvtest::MakeTexture(BlockMask(), GL_RGBA32F);
  // Here cy is the smaller centre coordinate, so k comes from it: 0.2025 * -0.12 / 0.4525, about
  // -0.0537.
  const double cx = 0.5, cy = 0.45, torsion = -0.12;
  for (const lvtest::Offset& o : sourceOffsets) {
    SCOPED_TRACE(o.x);
    // The offset is the same at every texel, so it does not matter where the warp samples it, and
    // the expected result is simply the sum of the offset and the move.
    const FloatImage offsets = lvtest::OffsetImage(kW, kH, 8.0f, [&](float, float) { return o; });
    auto source = lvtest::LinearFloatTexture(offsets);
    auto filter = Make<GLDistortionCorrectionOffsetFilter>(float(torsion), float(cx), float(cy));
    const FloatImage out = Draw(*filter, source.get(), mask.get());
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Point p{(x + 0.5) / kW, (y + 0.5) / kH};
        // Inside the block the weight is 0, so s equals p and only the source offset should come
        // out.
        const Point s = RadialMap(p, cx, cy, torsion, InBlock(x, y) ? 0.0 : 1.0);
        const lvtest::Offset got = lvtest::DecodeAt(out, x, y, 8.0f);
        // Within 1/256 of the offset map's 280-texel side.
        EXPECT_NEAR(got.x, o.x + (s.x - p.x), 1.0 / (256 * 280)) << x << "," << y;
        EXPECT_NEAR(got.y, o.y + (s.y - p.y), 1.0 / (256 * 280)) << x << "," << y;
        // A float target would keep a negative channel that an unsigned normalised one clamps to
        // 0, so the sign is checked on the raw values.
        for (int c = 0; c < 4; ++c) EXPECT_GE(out.At(x, y, c), 0.0f);
      }
    }
  }
}

TEST_F(DistortionCorrectionFilterTest, WithoutContextOrTargetNothingIsDrawnAndEachSaysWhy) {
  {
    // The inner scope ends this log capture before the next one starts.
    GLDistortionCorrectionFilter direct;
    GLDistortionCorrectionOffsetFilter offset;
    lvtest::LogCapture log;
    EXPECT_FALSE(direct.Initialize());
    EXPECT_FALSE(offset.Initialize());
    EXPECT_TRUE(log.Contains(
        "GLDistortionCorrectionFilter::Initialize:: m_pServiceContextRef is nullptr!"));
    EXPECT_TRUE(log.Contains(
        "GLDistortionCorrectionOffsetFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  }
  // Missing vertex arrays or a missing source refuse the draw with their lines.
  auto filter = Make<GLDistortionCorrectionFilter>(-0.1f, 0.5f, 0.5f);
  auto source = lvtest::LinearFloatTexture(lvtest::CoordinateImage(kW, kH));
  auto mask = lvtest::MakeTexture(BlockMask(), GL_RGBA32F);
  filter->BindSource(source.get(), 0);
  filter->BindMaterial(mask.get(), 0);
  lvtest::LogCapture log;
  // The source is bound, so the null positions are the one input missing. The next draw swaps this
  // round, with valid arrays and no source.
  filter->FilterToFBO(nullptr, kTexcoords, kRoi);
  EXPECT_TRUE(
      log.Contains("GLDistortionCorrectionFilter::FilterToFBO::vertex arrays are nullptr!"));
  filter->BindSource(nullptr, 0);
  filter->m_bExternalFBO = true;
  filter->FilterToFBO(kPositions, kTexcoords, kRoi);
  EXPECT_TRUE(log.Contains("Src Texture is nullptr"));
  // The refused draws must leave the GL bindings as clean as a finished one.
  lvtest::ExpectNothingLeftBound();
}

}  // namespace
