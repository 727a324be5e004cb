// The second facial refine version's fuse and warp filters on RGBA32F targets against CPU
// references of the packed offsets: each fuse kind over a rectangle with its strength split,
// the warp's face scales and matrix, edge suppression, Catmull-Rom and UV-map forms, the
// program keys and defines, shader files with full names, and the messages of filters that
// cannot draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetEyeFilterOffset.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetNormalFilter.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetSplitLRFilter.h"
#include "effect/reshape/filter/GLFacialRefineV2WarpFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using EffectEngine::GLFacialRefineV2FuseOffsetBaseFilter;
using EffectEngine::GLFacialRefineV2FuseOffsetEyeFilterOffset;
using EffectEngine::GLFacialRefineV2FuseOffsetNormalFilter;
using EffectEngine::GLFacialRefineV2FuseOffsetSplitLRFilter;
using EffectEngine::GLFacialRefineV2WarpFilter;
using lvtest::DecodeAt;
using lvtest::DecodeBilinear;
using lvtest::FloatImage;
using lvtest::Offset;
using lvtest::OffsetImage;
using lvtest::OffsetTarget;
using lvtest::PixelU;

// Largest difference allowed between a drawn pixel and its CPU reference. Read as a frame
// coordinate it is 0.064 of a pixel on the 64-wide warp canvas, so a sample taken one texel off
// fails clearly, while float rounding and texture filter precision pass.
constexpr float kTolerance = 1e-3f;
// The priority that each log entry of a refusing filter has to carry.
constexpr int kErrorPriority = 6;
// The fuse canvas: its width a power of two, so that a rectangle from x = 8.5, 128 wide, puts
// the pixel centre of column 72 exactly at the middle of the part image.
constexpr int kCanvasW = 256, kCanvasH = 160;
// The warp's canvas and the frame its mesh positions are given in.
constexpr int kW = 64, kH = 48;

// A rectangle in canvas pixels, x and y being the corner with the smaller column and row. Pixel
// centres lie at half-integers, so a rectangle starting at 40 has no centre on its edge, while one
// starting at 8.5 has the centre of column 8 exactly on it.
struct Rect {
  float x, y, w, h;
};

// The running sum: both signs on both axes across the canvas.
Offset SumField(float u, float v) {
  // x runs between -0.03 and 0.03 and y between -0.025 and 0.035, so both halves of each packed
  // pair are used somewhere on the canvas.
  return {0.03f * std::sin(6.0f * u + 1.0f), -0.025f * std::cos(5.0f * v) + 0.01f * u};
}

// A part image: offsets that change sign inside it, up to about 0.06.
Offset PartField(float u, float v) {
  // x depends on v and y on u as well, so a part image read with its axes swapped or flipped gives
  // a different offset. At u = 1, v = 1 the x offset is 0.06 * 0.65 + 0.02 = 0.059.
  return {0.06f * (u - 0.35f) + 0.02f * v, -0.05f * (v - 0.6f) * (0.5f + u)};
}

// The kinds differ in how the strength varies over the rectangle: one degree throughout, a pair of
// degrees split at the middle, or a pair of scales split near the middle and multiplied by the
// common degree.
enum class FuseKind { kNormal, kSplitLR, kEye };

// Builds filters on the fixture's context and runs fuse draws. The filters keep a plain pointer to
// that context, so m_context must outlive every filter made here.
class FacialRefineV2FilterTest : public lvtest::FilterTest {
 protected:
  // Looks the state up through m_context on each call, so after a test replaces the context this
  // returns the new context's state. Values that a filter takes over while it initializes have to
  // be set here before MakeFuse or MakeWarp.
  ServiceEngine::GlobalStateService& State() { return *m_context->GetGlobalStateService(); }

  // The program the registry holds under `key` (a look-up comes before any build).
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }

  // Returns the filter initialized and typed as the shared base. A caller that needs the pair or
  // the eye scales casts down according to the same `kind` it passed in, which is what makes those
  // static_casts valid.
  std::unique_ptr<GLFacialRefineV2FuseOffsetBaseFilter> MakeFuse(FuseKind kind) {
    std::unique_ptr<GLFacialRefineV2FuseOffsetBaseFilter> filter;
    switch (kind) {
      case FuseKind::kNormal:
        filter = std::make_unique<GLFacialRefineV2FuseOffsetNormalFilter>();
        break;
      case FuseKind::kSplitLR:
        filter = std::make_unique<GLFacialRefineV2FuseOffsetSplitLRFilter>();
        break;
      case FuseKind::kEye:
        filter = std::make_unique<GLFacialRefineV2FuseOffsetEyeFilterOffset>();
        break;
    }
    // The context goes in before Initialize, which refuses to run without one.
    filter->m_pServiceContextRef = m_context.get();
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and does
    // not compile in a function that returns one.
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Sets the switches before Initialize, since they decide the defines and with them the program
  // that Initialize takes from the registry. `liquid` defaults to off because only the test of the
  // defines turns it on.
  std::unique_ptr<GLFacialRefineV2WarpFilter> MakeWarp(bool catmullRom, bool edge, bool uvMap,
                                                       bool liquid = false) {
    auto filter = std::make_unique<GLFacialRefineV2WarpFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->SetCatMullRomSample(catmullRom);
    filter->m_bEdgeSuppression = edge;
    filter->m_bUVMap = uvMap;
    filter->m_bLiquid = liquid;
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // One fuse draw over `rect` into a target that starts as the sum, as the cell draws into
  // the offset map after copying it to the filter's first input.
  static FloatImage Fuse(GLFacialRefineV2FuseOffsetBaseFilter& filter, const FloatImage& sum,
                         const FloatImage& part, const Rect& rect) {
    // The sum is uploaded twice, once as the texture the filter reads and once as the target it
    // draws into. With a single texture the draw would sample the image it is writing, which GL
    // leaves undefined.
    OffsetTarget sumTexture(sum);
    OffsetTarget partTexture(part);
    OffsetTarget target(sum);
    target.Bind();
    // With this set the filter draws into the framebuffer bound by the caller. Without it, it
    // would bind its own m_pOutputFBO.
    filter.m_bExternalFBO = true;
    filter.SetCanvasSize(sum.width, sum.height);
    filter.BindSource(sumTexture.Texture(), 0);
    filter.BindMaterial(partTexture.Texture(), 0);
    filter.FilterRoiToFBO(rect.x, rect.y, rect.w, rect.h);
    // Checked before the test unbinds its own framebuffer, so it sees the state just as the filter
    // left it.
    lvtest::ExpectNothingLeftBound();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target.Read();
  }
};

// A warp mesh over a frame of fw x fh pixels: per vertex its position, its frame coordinate
// s, its offset-map coordinate (an affine map of s) and its face scales (linear in s), so
// that the interpolated values at a pixel are the same functions of the pixel's s.
struct V2Mesh {
  // The two functions stay with the mesh so that WarpOffset can evaluate at a pixel what the GPU
  // interpolates from the vertices. This holds only while they have no s * t term: two triangles
  // do not reproduce a bilinear function across a cell.
  std::function<Offset(float, float)> offsetCoord;
  std::function<Offset(float, float)> scales;
  std::vector<float> positions, texcoords, offsetTexcoords, faceScales;
  std::vector<uint16_t> indices;
};

// Builds a grid of (cols + 1) * (rows + 1) vertices, row by row, with two triangles per cell. 8 x
// 6 cells give 63 vertices and 288 indices. The indices are 16 bits wide, so the grid must stay
// within 65536 vertices.
V2Mesh MakeMesh(int fw, int fh, int cols, int rows, std::function<Offset(float, float)> offsetCoord,
                std::function<Offset(float, float)> scales) {
  V2Mesh mesh;
  // The parameters are empty or unspecified after the move, so the loops below call the mesh's own
  // functions.
  mesh.offsetCoord = std::move(offsetCoord);
  mesh.scales = std::move(scales);
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= cols; ++i) {
      // The divisions give exactly 0 and 1 at the first and last vertices, so the mesh spans the
      // whole frame without a gap at its border.
      const float s = static_cast<float>(i) / cols, t = static_cast<float>(j) / rows;
      mesh.positions.insert(mesh.positions.end(), {s * fw, t * fh});
      mesh.texcoords.insert(mesh.texcoords.end(), {s, t});
      const Offset u = mesh.offsetCoord(s, t);
      mesh.offsetTexcoords.insert(mesh.offsetTexcoords.end(), {u.x, u.y});
      const Offset p = mesh.scales(s, t);
      mesh.faceScales.insert(mesh.faceScales.end(), {p.x, p.y});
    }
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      // A row holds cols + 1 vertices, so the next row starts that much further on. With 8
      // columns, cell (2, 1) has the corners 11, 12, 20 and 21 and gives the triangles 11, 12, 20
      // and 12, 21, 20, both with the same winding.
      const auto at = [&](int a, int b) { return static_cast<uint16_t>(b * (cols + 1) + a); };
      mesh.indices.insert(mesh.indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j),
                                               at(i + 1, j + 1), at(i, j + 1)});
    }
  return mesh;
}

// The mesh's arrays in buffers, as the face service holds them.
struct MeshBuffers {
  // Uploads the arrays in the order in which FilterMeshTriGrid takes them: positions, frame
  // coordinates, offset-map coordinates, face scales. Tests pick a buffer by this index, 3 being
  // the face scales.
  MeshBuffers(ServiceEngine::GLResourceService& resources, const V2Mesh& mesh) {
    const std::vector<float>* arrays[] = {&mesh.positions, &mesh.texcoords, &mesh.offsetTexcoords,
                                          &mesh.faceScales};
    for (int i = 0; i < 4; ++i) {
      buffers[i] = resources.GenIsolateVboAsSharedPtr(-1);
      const std::vector<float>& a = *arrays[i];
      // Two floats per vertex, so the stride is 8 bytes and the vertex count half the array's
      // length: the 63 vertices of an 8 x 6 grid take 504 bytes. A return value of 0 is expected
      // for success.
      EXPECT_EQ(buffers[i]->FillData(static_cast<int64_t>(a.size() * sizeof(float)), a.data(),
                                     2 * sizeof(float), static_cast<int>(a.size() / 2), 1,
                                     GL_STATIC_DRAW),
                0);
    }
    indices = resources.GenIsolateEboAsSharedPtr(-1);
    const int count = static_cast<int>(mesh.indices.size());
    // The index data is uploaded with plain GL calls, so the buffer object's count, byte size and
    // usage have to be filled in by hand below. An index takes two bytes: 288 indices make 576
    // bytes.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 2 * count, mesh.indices.data(), GL_STATIC_DRAW);
    // Unbound again so that the check for leftover bindings after the draw sees the filter's doing
    // and not this upload.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    indices->m_nCount = count;
    indices->m_nSize = 2 * count;
    indices->m_nUsage = GL_STATIC_DRAW;
  }
  // These hold the buffers for the tests. The filter is handed raw pointers taken from them, so a
  // MeshBuffers has to stay alive until its draw is done.
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> buffers[4];
  std::shared_ptr<ServiceEngine::GLElementBuffer> indices;
};

// Frame coordinates at the texel centres: (u, v, u v, 1), so that a bilinear read at q gives
// back q inside the outer half texels.
FloatImage CoordinateImage(int w, int h) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = PixelU(x, w), v = PixelU(y, h);
      image.At(x, y, 0) = u;
      image.At(x, y, 1) = v;
      // The product is linear in u and in v separately, so bilinear filtering reproduces it
      // between texels as well as it does the first two channels.
      image.At(x, y, 2) = u * v;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// The row vector v times the column-major mat2 m.
Offset RowTimes(Offset v, const float m[4]) {
  // The offset stands on the left, so each result component uses one column of m. For v = (1, 0)
  // and m = {0.9, 0.35, -0.3, 1.1} this gives (0.9, -0.3), where the matrix times a column vector
  // would give (0.9, 0.35).
  return {v.x * m[0] + v.y * m[1], v.x * m[2] + v.y * m[3]};
}

// The offset the warp adds at frame coordinate (s, t), before edge suppression.
Offset WarpOffset(const V2Mesh& mesh, const FloatImage& offsets, float expandFactor,
                  const float matrix[4], float s, float t) {
  // The map is read at the mesh's own offset coordinate, not at (s, t). The face scales are
  // applied per axis before the matrix, and the order matters because the matrix mixes the axes.
  const Offset u = mesh.offsetCoord(s, t);
  const Offset p = mesh.scales(s, t);
  const Offset v = DecodeBilinear(offsets, u.x, u.y, expandFactor);
  return RowTimes({v.x * p.x, v.y * p.y}, matrix);
}

float EdgeFade(float factor, float s, float t) {
  const float c = std::min(factor * 0.5f - std::abs(factor * (s - 0.5f)),
                           factor * 0.5f - std::abs(factor * (t - 0.5f)));
  return std::min(std::max(c, 0.0f), 1.0f);
}

class FacialRefineV2WarpTest : public FacialRefineV2FilterTest {
 protected:
  // The mesh drawn by `filter` into a w x h target cleared to 0.5, its positions in fw x fh
  // frame pixels.
  FloatImage Warp(GLFacialRefineV2WarpFilter& filter, ServiceEngine::GLTexture* image,
                  ServiceEngine::GLTexture* offsets, const V2Mesh& mesh, int w = kW, int h = kH,
                  int fw = kW, int fh = kH) {
    MeshBuffers buffers(*m_context->GetGLResourceService(), mesh);
    // The clear value differs from what the mesh draws over most of the frame, so pixels the mesh
    // failed to cover would stand out in the comparison.
    OffsetTarget target(w, h, 0.5f);
    target.Bind();
    filter.m_bExternalFBO = true;
    filter.SetCanvasSize(w, h);
    // The projection size is that of the frame the positions are measured in, apart from the
    // canvas size. A mesh given in 128 x 96 pixels therefore still fills a 64 x 48 target.
    filter.SetProjectionSize(fw, fh);
    filter.BindSource(image, 0);
    filter.BindMaterial(offsets, 0);
    filter.FilterMeshTriGrid(buffers.buffers[0].get(), buffers.buffers[1].get(),
                             buffers.buffers[2].get(), buffers.buffers[3].get(),
                             buffers.indices.get());
    lvtest::ExpectNothingLeftBound();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target.Read();
  }
};

// The offset-map field of the warp tests, in the map's own coordinates.
Offset MapField(float u, float v) {
  // Each component depends on both coordinates, so a wrong map coordinate on either axis shows up
  // in the offset.
  return {0.04f * (u - 0.45f) + 0.015f * std::sin(5.0f * v), 0.035f * (0.55f - v) + 0.01f * u};
}

// The mesh reads the middle of the map, turned a little, with face scales that vary across
// the frame.
V2Mesh StandardMesh(int fw, int fh) {
  // The offset coordinate stays within 0.1 to 0.9 in u and 0.15 to 0.85 in v, clear of the map's
  // borders, so clamping plays no part in the comparison. The scales run from 0.8 to 1.3 in x and
  // from 1.2 down to 0.8 in y, so swapped axes would be noticed.
  return MakeMesh(
      fw, fh, 8, 6,
      [](float s, float t) { return Offset{0.1f + 0.75f * s + 0.05f * t, 0.15f + 0.7f * t}; },
      [](float s, float t) { return Offset{0.8f + 0.5f * s, 1.2f - 0.4f * t}; });
}

TEST_F(FacialRefineV2FilterTest, EachFuseKindAddsThePartWithItsStrengthOnlyInsideTheRectangle) {
  struct Case {
    const char* name;
    FuseKind kind;
    float degree;
    float left, right;  // the SplitLR pair, or the eye scales
    Rect rect;
    float expandFactor;
  };
  const Rect kMiddle = {8.5f, 20.0f, 128.0f, 64.0f};
  const Case cases[] = {
      {"normal", FuseKind::kNormal, 0.7f, 0, 0, {40, 60, 100, 80}, 8.0f},
      {"normal, negative, expand factor 4", FuseKind::kNormal, -0.45f, 0, 0, kMiddle, 4.0f},
      {"split, left only", FuseKind::kSplitLR, 0, 0.8f, 0.0f, kMiddle, 8.0f},
      {"split, right only", FuseKind::kSplitLR, 0, 0.0f, -0.6f, kMiddle, 8.0f},
      {"split, both", FuseKind::kSplitLR, 0, 0.5f, 0.9f, {40, 60, 100, 80}, 8.0f},
      {"eye", FuseKind::kEye, 0.9f, 0.3f, 1.2f, kMiddle, 8.0f},
      {"eye, left scale 0", FuseKind::kEye, 0.6f, 0.0f, 1.0f, kMiddle, 8.0f},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the filter is made, because it takes the factor over from the state while
    // initializing. Both images below are packed with the same factor, and the result is decoded
    // with it.
    State().m_fOffsetExpandFactor = c.expandFactor;
    auto filter = MakeFuse(c.kind);
    EXPECT_EQ(filter->m_fExpandFactor, c.expandFactor);
    // Exact comparison is fine, as 4 and 8 are powers of two and their inverses have no rounding.
    EXPECT_EQ(filter->m_fInvExpandFactor, 1.0f / c.expandFactor);
    // Set for the split kind too, although its expected weight below comes from the pair alone.
    filter->m_fDegree = c.degree;
    if (c.kind == FuseKind::kSplitLR) {
      static_cast<GLFacialRefineV2FuseOffsetSplitLRFilter&>(*filter).m_vDegree = {c.left, c.right};
    } else if (c.kind == FuseKind::kEye) {
      auto& eye = static_cast<GLFacialRefineV2FuseOffsetEyeFilterOffset&>(*filter);
      eye.m_fLeftScale = c.left;
      eye.m_fRightScale = c.right;
    }
    const float f = c.expandFactor;
    const FloatImage sum = OffsetImage(kCanvasW, kCanvasH, f, SumField);
    const FloatImage part = OffsetImage(24, 20, f, PartField);
    const FloatImage out = Fuse(*filter, sum, part, c.rect);

    int inside = 0, outside = 0, leftOfMiddle = 0, rightOfMiddle = 0;
    for (int y = 0; y < kCanvasH; ++y)
      for (int x = 0; x < kCanvasW; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        // The pixel centre's place inside the rectangle, from 0 to 1 on both axes. This is where
        // the whole part image is stretched over the rectangle.
        const float ru = (px - c.rect.x) / c.rect.w, rv = (py - c.rect.y) / c.rect.h;
        // Pixels whose centres lie on an edge are left to the rasteriser's rule.
        const float margin = 0.25f;
        // With x = 8.5 and a width of 128, the centres of columns 8 and 136 lie on the left and
        // right edges and count as neither inside nor outside. That leaves 127 columns of 64 rows,
        // or 8128 pixels, inside.
        const bool in = px > c.rect.x + margin && px < c.rect.x + c.rect.w - margin &&
                        py > c.rect.y + margin && py < c.rect.y + c.rect.h - margin;
        const bool out_ = px < c.rect.x - margin || px > c.rect.x + c.rect.w + margin ||
                          py < c.rect.y - margin || py > c.rect.y + c.rect.h + margin;
        if (out_) {
          ++outside;
          for (int ch = 0; ch < 4; ++ch) {
            // Compared exactly, since the target started as a copy of the sum and a pixel outside
            // the rectangle must not be written at all.
            ASSERT_EQ(out.At(x, y, ch), sum.At(x, y, ch)) << x << "," << y;
          }
          continue;
        }
        if (!in) continue;
        ++inside;
        float weight = c.degree;
        // The split kind gives the exact middle to the right side.
        if (c.kind == FuseKind::kSplitLR) weight = ru >= 0.5f ? c.right : c.left;
        // The eye kind switches slightly right of the middle. In the middle rectangle, column 72
        // at 0.5 still takes the left scale and column 73 at about 0.508 the right one, whereas
        // the split kind already uses the right degree in column 72.
        if (c.kind == FuseKind::kEye) weight = (ru < 0.505f ? c.left : c.right) * c.degree;
        // The comparison for equality is exact: (72.5 - 8.5) / 128 has no rounding. The wider
        // rectangle has no centre at 0.5, which is why these counts are checked for the middle
        // rectangle alone.
        if (ru == 0.5f) ++rightOfMiddle;
        if (ru > 0.49f && ru < 0.5f) ++leftOfMiddle;
        const Offset s = DecodeAt(sum, x, y, f);
        const Offset r = DecodeBilinear(part, ru, rv, f);
        const Offset o = DecodeAt(out, x, y, f);
        ASSERT_NEAR(o.x, s.x + r.x * weight, kTolerance) << x << "," << y;
        ASSERT_NEAR(o.y, s.y + r.y * weight, kTolerance) << x << "," << y;
        // Packed again: one of each pair is zero.
        ASSERT_EQ(std::min(out.At(x, y, 0), out.At(x, y, 1)), 0.0f);
        ASSERT_EQ(std::min(out.At(x, y, 2), out.At(x, y, 3)), 0.0f);
      }
    // Guards against a loop that passes because it classified hardly any pixels. The two
    // rectangles in the table give 8128 and 8000 pixels inside.
    EXPECT_GT(inside, 5000);
    EXPECT_GT(outside, 10000);
    if (c.rect.x == kMiddle.x) {
      // Column 72 sits at roi u = 0.5 exactly, column 71 at 0.492.
      EXPECT_EQ(rightOfMiddle, 64);
      EXPECT_EQ(leftOfMiddle, 64);
    }
  }
}

TEST_F(FacialRefineV2FilterTest, AStrengthOfZeroKeepsTheSum) {
  for (FuseKind kind : {FuseKind::kNormal, FuseKind::kSplitLR, FuseKind::kEye}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto filter = MakeFuse(kind);
    filter->m_fDegree = 0.0f;
    // The split kind has its own pair of strengths, so a zero m_fDegree alone would not switch it
    // off.
    if (kind == FuseKind::kSplitLR) {
      static_cast<GLFacialRefineV2FuseOffsetSplitLRFilter&>(*filter).m_vDegree = {0.0f, 0.0f};
    }
    const FloatImage sum = OffsetImage(kCanvasW, kCanvasH, 8.0f, SumField);
    const FloatImage part = OffsetImage(24, 20, 8.0f, PartField);
    const FloatImage out = Fuse(*filter, sum, part, {40, 60, 100, 80});
    float worst = 0.0f;
    // Compares the packed channels directly, over the whole canvas, so an encoding that changed
    // the sum on its way through the filter would show up too.
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(out.pixels[i] - sum.pixels[i]));
    }
    // The sum is read linearly at the pixel centres: at most a rounding step apart.
    EXPECT_LT(worst, 1e-6f);
  }
}

TEST_F(FacialRefineV2FilterTest, TheRectangleIsOneBufferOf96BytesKeptAcrossDraws) {
  auto filter = MakeFuse(FuseKind::kNormal);
  filter->m_fDegree = 0.5f;
  const FloatImage sum = OffsetImage(kCanvasW, kCanvasH, 8.0f, SumField);
  const FloatImage part = OffsetImage(24, 20, 8.0f, PartField);
  Fuse(*filter, sum, part, {40, 60, 100, 80});
  ASSERT_NE(filter->m_pRectangleBuffer, nullptr);
  EXPECT_EQ(filter->m_pRectangleBuffer->m_nSize, 96);
  // Remembered only to compare addresses; the filter keeps ownership.
  ServiceEngine::GLVertexBufferObject* first = filter->m_pRectangleBuffer.get();
  // A second rectangle rewrites the same buffer: the new one is drawn, the old one not.
  const FloatImage out = Fuse(*filter, sum, part, {8, 10, 20, 30});
  EXPECT_EQ(filter->m_pRectangleBuffer.get(), first);
  // Pixel (15, 20) lies in the second rectangle only and (90, 100) in the first only. Each Fuse
  // call starts from a fresh copy of the sum, so a change at (90, 100) could come only from the
  // old rectangle being drawn again.
  EXPECT_NE(DecodeAt(out, 15, 20, 8.0f).x, DecodeAt(sum, 15, 20, 8.0f).x);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out.At(90, 100, ch), sum.At(90, 100, ch));
}

TEST_F(FacialRefineV2FilterTest, ProgramKeysAndTheirFilesAreOnePerKind) {
  struct Case {
    FuseKind kind;
    const char* key;
  };
  const Case cases[] = {
      {FuseKind::kNormal, "FACIAL_REFINE_V2_FUSE_OFFSET_NORMAL"},
      {FuseKind::kSplitLR, "FACIAL_REFINE_V2_FUSE_OFFSET_SPLITLR"},
      {FuseKind::kEye, "FACIAL_REFINE_V2_FUSE_OFFSET_EYE"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  std::vector<ServiceEngine::GLProgram*> programs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto filter = MakeFuse(c.kind);
    // The fuse programs have no variants.
    filter->SetCatMullRomSample(true);
    EXPECT_EQ(filter->GetDefines(), "");
    // The look-up must return the very program the filter holds, which ties the key in the table
    // to the filter.
    EXPECT_EQ(Registered(ServiceEngine::GLProgramService::GenerateProgramKey(c.key, "")),
              filter->m_pRefProgram);
    // A program seen for an earlier kind would mean that two kinds share one key. The pointers are
    // only compared here, never followed.
    EXPECT_EQ(std::count(programs.begin(), programs.end(), filter->m_pRefProgram), 0);
    programs.push_back(filter->m_pRefProgram);
  }
}

TEST_F(FacialRefineV2FilterTest, FuseFiltersThatCannotDrawSayWhy) {
  lvtest::LogCapture log;
  GLFacialRefineV2FuseOffsetNormalFilter normal;
  GLFacialRefineV2FuseOffsetSplitLRFilter split;
  GLFacialRefineV2FuseOffsetEyeFilterOffset eye;
  GLFacialRefineV2WarpFilter warp;
  // None of these filters has been given a context, so each must refuse and log exactly one
  // message. The list below is compared whole, which also fixes the order to that of these calls.
  EXPECT_FALSE(normal.Initialize());
  EXPECT_FALSE(split.Initialize());
  EXPECT_FALSE(eye.Initialize());
  EXPECT_FALSE(warp.Initialize());
  std::vector<std::string> texts;
  for (const auto& entry : log.Entries()) {
    texts.push_back(entry.text);
    EXPECT_EQ(entry.tag, "EffectEngine");
    EXPECT_EQ(entry.priority, kErrorPriority);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "GLFacialRefineV2FuseOffsetNormalFilter::Initialize:: m_pServiceContextRef is "
                "nullptr!",
                "GLFacialRefineV2FuseOffsetSplitLRFilter::Initialize:: m_pServiceContextRef is "
                "nullptr!",
                "GLFacialRefineV2FuseOffsetEyeFilterOffset::Initialize:: m_pServiceContextRef is "
                "nullptr!",
                "GLFacialRefineV2WarpFilter::Initialize:: m_pServiceContextRef is nullptr!"}));

  // Either texture missing: refused, logged, and the target untouched.
  auto fuse = MakeFuse(FuseKind::kNormal);
  fuse->m_fDegree = 1.0f;
  fuse->SetCanvasSize(kCanvasW, kCanvasH);
  const FloatImage part = OffsetImage(24, 20, 8.0f, PartField);
  OffsetTarget partTexture(part);
  const char kMissing[] =
      "GLFacialRefineV2FuseOffsetBaseFilter::CheckTexture::return false. Src/Roi Texture is "
      "nullptr!";
  // Round 0 binds only the part image, round 1 only the sum, and round 2 both. The last round
  // shows that the check passes and stays silent, and it skips the draw.
  for (int bound = 0; bound < 3; ++bound) {
    SCOPED_TRACE(bound);
    fuse->BindSource(bound == 1 || bound == 2 ? partTexture.Texture() : nullptr, 0);
    fuse->BindMaterial(bound == 0 || bound == 2 ? partTexture.Texture() : nullptr, 0);
    // Cleared in each round, so that a message from the round before cannot satisfy the check
    // below.
    log.Clear();
    EXPECT_EQ(fuse->CheckTexture(), bound == 2);
    EXPECT_EQ(log.Contains(kMissing), bound != 2);
    if (bound == 2) continue;
    OffsetTarget untouched(kCanvasW, kCanvasH, 0.25f);
    untouched.Bind();
    fuse->m_bExternalFBO = true;
    fuse->FilterRoiToFBO(40, 60, 100, 80);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The whole target must keep its fill value: a refused draw may neither clear it nor touch a
    // single pixel.
    for (float p : untouched.Read().pixels) ASSERT_EQ(p, 0.25f);
  }
  for (const auto& entry : log.Entries()) EXPECT_EQ(entry.tag, "EffectEngine");

  // A target that cannot be bound.
  fuse->BindSource(partTexture.Texture(), 0);
  // Switches from the bound framebuffer to the filter's own output, whose binding fails. Both
  // textures are set at this point, so the draw gets past the texture check and reaches the
  // binding.
  fuse->m_bExternalFBO = false;
  fuse->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  log.Clear();
  fuse->FilterRoiToFBO(40, 60, 100, 80);
  EXPECT_TRUE(log.Contains("GLFacialRefineV2FuseOffsetBaseFilter::FilterRoiToFBO::BindFBO fail"));
  lvtest::ExpectNothingLeftBound();
}

TEST_F(FacialRefineV2WarpTest, FaceScalesThenTheMatrixMoveTheSamplePoint) {
  struct Case {
    const char* name;
    float matrix[4];
  };
  // Column-major; the turn shows whether the offset is a row vector on the left.
  const Case cases[] = {
      {"identity", {1, 0, 0, 1}},
      {"turned and stretched", {0.9f, 0.35f, -0.3f, 1.1f}},
      {"mirrored", {-1, 0, 0, 1}},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const FloatImage frame = CoordinateImage(kW, kH);
  OffsetTarget frameTexture(frame);
  const FloatImage map = OffsetImage(40, 40, 8.0f, MapField);
  OffsetTarget mapTexture(map);
  const V2Mesh mesh = StandardMesh(kW, kH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto warp = MakeWarp(false, false, false);
    // The matrix is set after Initialize, so the draw has to use the value the field holds at that
    // time.
    std::copy(c.matrix, c.matrix + 4, warp->m_aTransformMatrix);
    const FloatImage out = Warp(*warp, frameTexture.Texture(), mapTexture.Texture(), mesh);
    float worst = 0.0f, largest = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float s = PixelU(x, kW), t = PixelU(y, kH);
        const Offset v = WarpOffset(mesh, map, 8.0f, c.matrix, s, t);
        largest = std::max({largest, std::abs(v.x), std::abs(v.y)});
        for (int ch = 0; ch < 4; ++ch) {
          // The reference reads the frame at the moved point with the same bilinear filtering, so
          // it also covers samples near the border, where the frame's channels no longer equal the
          // coordinate.
          worst = std::max(worst, std::abs(out.At(x, y, ch) -
                                           lvtest::SampleBilinear(frame, s + v.x, t + v.y, ch)));
        }
      }
    EXPECT_LT(worst, kTolerance);
    // The offsets move the samples by more than a pixel somewhere.
    EXPECT_GT(largest, 1.5f / kW);
  }
}

TEST_F(FacialRefineV2WarpTest, EdgeSuppressionFallsToZeroAtTheBorder) {
  struct Case {
    bool edge;
    float factor;  // the global state's
  };
  // The first case has a factor but suppression off, which shows that the factor alone changes
  // nothing.
  const Case cases[] = {{false, 4.9f}, {true, 4.9f}, {true, 3.0f}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const FloatImage frame = CoordinateImage(kW, kH);
  OffsetTarget frameTexture(frame);
  const Offset o = {0.03f, -0.025f};
  // A constant offset makes the map coordinate irrelevant. With face scales of 1 and a mesh that
  // maps straight through, the edge fade is the one thing that varies over the frame.
  const FloatImage map = OffsetImage(16, 16, 8.0f, [&](float, float) { return o; });
  OffsetTarget mapTexture(map);
  const V2Mesh mesh = MakeMesh(
      kW, kH, 4, 4, [](float s, float t) { return Offset{s, t}; },
      [](float, float) { return Offset{1, 1}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edge << " " << c.factor);
    // The filter takes the factor over while it initializes, so the state is set before MakeWarp.
    // The check after it confirms this.
    State().m_fEdgeSuppressionFactor = c.factor;
    auto warp = MakeWarp(false, c.edge, false);
    EXPECT_EQ(warp->m_fEdgeSuppressionFactor, c.factor);
    const FloatImage out = Warp(*warp, frameTexture.Texture(), mapTexture.Texture(), mesh);
    int border = 0, inner = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float s = PixelU(x, kW), t = PixelU(y, kH);
        const float k = c.edge ? EdgeFade(c.factor, s, t) : 1.0f;
        for (int ch = 0; ch < 4; ++ch) {
          ASSERT_NEAR(out.At(x, y, ch),
                      lvtest::SampleBilinear(frame, s + o.x * k, t + o.y * k, ch), kTolerance)
              << x << "," << y;
        }
        const float distance = std::min({s, t, 1 - s, 1 - t});
        // Away from the clamped outer half texels the red channel is the sample point.
        if (distance > 1.0f / c.factor && distance < 0.45f) {
          ++inner;
          ASSERT_NEAR(out.At(x, y, 0) - s, o.x, kTolerance);
        }
        // One pixel from the left side and from the bottom the offset keeps only
        // factor * 1.5 / size of itself.
        if (x == 1 && y > 12 && y < kH - 12) {
          ++border;
          const float expected = c.edge ? o.x * std::min(1.0f, c.factor * 1.5f / kW) : o.x;
          ASSERT_NEAR(out.At(x, y, 0) - s, expected, kTolerance) << x << "," << y;
        }
        // The same check on the other axis: row 46 has its centre 1.5 / 48 from the side, so with
        // factor 4.9 about 0.153 of the y offset remains.
        if (y == kH - 2 && x > 12 && x < kW - 12) {
          ++border;
          const float expected = c.edge ? o.y * std::min(1.0f, c.factor * 1.5f / kH) : o.y;
          ASSERT_NEAR(out.At(x, y, 1) - t, expected, kTolerance) << x << "," << y;
        }
      }
    // Both groups of pixels must have been met, or the checks inside the loop would have proved
    // nothing.
    EXPECT_GT(border, 0);
    EXPECT_GT(inner, 0);
  }
}

TEST_F(FacialRefineV2WarpTest, CatmullRomSamplesOnTheCanvasGrid) {
  // Noise has no smoothness between neighbouring texels, so a wrong weight or a tap on the wrong
  // texel changes the result visibly.
  const FloatImage source = lvtest::RandomImage(kW, kH, 79);
  auto texture = lvtest::MakeTexture(source);
  // 0.3 of a pixel in x and -1.7 in y. Neither is a whole number, so the cubic weights come into
  // play on both axes, and the y shift also reaches past the neighbouring texel.
  const Offset o = {0.3f / kW, -1.7f / kH};
  const FloatImage map = OffsetImage(16, 16, 8.0f, [&](float, float) { return o; });
  OffsetTarget mapTexture(map);
  const V2Mesh mesh = MakeMesh(
      kW, kH, 4, 4, [](float s, float t) { return Offset{s, t}; },
      [](float, float) { return Offset{1, 1}; });
  auto warp = MakeWarp(true, false, false);
  const FloatImage out = Warp(*warp, texture.get(), mapTexture.Texture(), mesh);
  // The nine bilinear taps merge the middle pairs, exact up to the filter's weight precision.
  EXPECT_LT(lvtest::WorstCatmullRomShift(out, source, o), 4e-3f);
}

TEST_F(FacialRefineV2WarpTest, UVMapModeAccumulatesTheOffsets) {
  // The UV map is half the frame's size; the mesh is given in frame pixels.
  auto warp = MakeWarp(false, false, true);
  // Both maps are packed with the factor the filter took from the state, as the draw decodes them
  // and packs its result with the same one.
  const float f = warp->m_fExpandFactor;
  const FloatImage uvMap = OffsetImage(kW, kH, f, [](float u, float v) {
    return Offset{0.05f * (u - 0.4f), -0.04f * (v - 0.55f) + 0.02f * u};
  });
  OffsetTarget uvTexture(uvMap);
  const FloatImage map = OffsetImage(40, 40, f, MapField);
  OffsetTarget mapTexture(map);
  // Twice the canvas on both axes. The matching frame size is passed to Warp as the last two
  // arguments, so the mesh still covers the 64 x 48 target.
  const V2Mesh mesh = StandardMesh(2 * kW, 2 * kH);
  const float matrix[4] = {0.9f, 0.35f, -0.3f, 1.1f};
  std::copy(matrix, matrix + 4, warp->m_aTransformMatrix);
  const FloatImage out =
      Warp(*warp, uvTexture.Texture(), mapTexture.Texture(), mesh, kW, kH, 2 * kW, 2 * kH);
  float worst = 0.0f;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float s = PixelU(x, kW), t = PixelU(y, kH);
      const Offset v = WarpOffset(mesh, map, f, matrix, s, t);
      // The existing offset is read at the moved point s + v and then v is added to it. Read at s
      // instead, it would belong to a different place, and two warps in a row would not chain
      // correctly.
      const Offset m = DecodeBilinear(uvMap, s + v.x, t + v.y, f);
      const Offset o = DecodeAt(out, x, y, f);
      worst = std::max({worst, std::abs(o.x - (m.x + v.x)), std::abs(o.y - (m.y + v.y))});
      // Exactly zero is expected: after the addition the sum is split by sign again, so an offset
      // never fills both channels of a pair.
      ASSERT_EQ(std::min(out.At(x, y, 0), out.At(x, y, 1)), 0.0f);
      ASSERT_EQ(std::min(out.At(x, y, 2), out.At(x, y, 3)), 0.0f);
    }
  EXPECT_LT(worst, kTolerance);
}

TEST_F(FacialRefineV2WarpTest, DefinesFollowTheSwitchesInOrderAndEachIsItsOwnProgram) {
  struct Case {
    bool catmullRom, edge, uvMap, liquid;
    const char* defines;
  };
  // The switches are listed as Catmull-Rom, edge, UV map, liquid, but the names in the string
  // follow their own fixed order: edge suppression, Catmull-Rom, liquid, UV map. The order matters
  // because the string is part of the program key.
  const Case cases[] = {
      {false, false, false, false, ""},
      {true, false, false, false, "DEF_CATMULL_ROM"},
      {false, true, false, false, "ENABLE_EG_SUPPRESSION"},
      {false, false, false, true, "LIQUID"},
      {false, false, true, false, "ENABLE_UVMAP"},
      {true, true, false, false, "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM"},
      {false, true, true, false, "ENABLE_EG_SUPPRESSION;ENABLE_UVMAP"},
      {true, false, false, true, "DEF_CATMULL_ROM;LIQUID"},
      {false, false, true, true, "LIQUID;ENABLE_UVMAP"},
      {true, true, true, true, "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM;LIQUID;ENABLE_UVMAP"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  std::vector<ServiceEngine::GLProgram*> programs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defines);
    auto warp = MakeWarp(c.catmullRom, c.edge, c.uvMap, c.liquid);
    EXPECT_EQ(warp->GetDefines(), c.defines);
    const std::string key =
        ServiceEngine::GLProgramService::GenerateProgramKey("FACIAL_REFINE_V2_WARP", c.defines);
    // The key built from the expected string must lead to the program the filter holds, so both
    // the string and its use in the key are covered.
    EXPECT_EQ(Registered(key), warp->m_pRefProgram);
    // Each combination must have compiled to a program of its own; a repeated pointer would mean
    // that two sets of defines share a key.
    EXPECT_EQ(std::count(programs.begin(), programs.end(), warp->m_pRefProgram), 0);
    programs.push_back(warp->m_pRefProgram);
  }
}

TEST_F(FacialRefineV2WarpTest, AWarpThatCannotDrawSaysWhyAndLeavesTheTarget) {
  const FloatImage frame = CoordinateImage(kW, kH);
  OffsetTarget frameTexture(frame);
  OffsetTarget mapTexture(kW, kH);
  const V2Mesh mesh = StandardMesh(kW, kH);
  MeshBuffers buffers(*m_context->GetGLResourceService(), mesh);
  auto warp = MakeWarp(false, false, false);
  warp->SetCanvasSize(kW, kH);
  lvtest::LogCapture log;

  const char kMissing[] =
      "GLFacialRefineV2WarpFilter::CheckTexture::return false. Image/Offset Texture is nullptr!";
  struct Case {
    const char* name;
    bool image, offsets;
    int nullBuffer;  // 0..3 a vertex buffer, 4 the element buffer, -1 none
    const char* message;
  };
  const Case cases[] = {
      {"no image", false, true, -1, kMissing},
      {"no offsets", true, false, -1, kMissing},
      {"no face scales", true, true, 3, "GLFacialRefineV2WarpFilter::FilterMeshTriGrid::"},
      {"no element buffer", true, true, 4, "GLFacialRefineV2WarpFilter::FilterMeshTriGrid::"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter is reused for all cases, so both textures are bound anew each time. A null also
    // removes what the case before had left.
    warp->BindSource(c.image ? frameTexture.Texture() : nullptr, 0);
    warp->BindMaterial(c.offsets ? mapTexture.Texture() : nullptr, 0);
    ServiceEngine::GLVertexBufferObject* vbos[4];
    // Replaces at most one vertex buffer by null. For -1 and 4 no index matches and all four are
    // passed.
    for (int i = 0; i < 4; ++i) vbos[i] = i == c.nullBuffer ? nullptr : buffers.buffers[i].get();
    OffsetTarget untouched(kW, kH, 0.25f);
    untouched.Bind();
    warp->m_bExternalFBO = true;
    log.Clear();
    warp->FilterMeshTriGrid(vbos[0], vbos[1], vbos[2], vbos[3],
                            c.nullBuffer == 4 ? nullptr : buffers.indices.get());
    lvtest::ExpectNothingLeftBound();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (float p : untouched.Read().pixels) ASSERT_EQ(p, 0.25f);
    bool found = false;
    for (const auto& entry : log.Entries()) {
      // The message has to stand at the very start of the entry. For the null buffers the table
      // gives only the method's prefix, so the rest of the text is free to differ.
      if (entry.text.find(c.message) != 0) continue;
      found = true;
      EXPECT_EQ(entry.tag, "EffectEngine") << entry.text;
      EXPECT_EQ(entry.priority, kErrorPriority);
    }
    EXPECT_TRUE(found);
  }

  // A target that cannot be bound.
  warp->BindSource(frameTexture.Texture(), 0);
  warp->BindMaterial(mapTexture.Texture(), 0);
  // Textures and buffers are all present now, so the one thing left to fail is binding the
  // filter's own output.
  warp->m_bExternalFBO = false;
  warp->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  log.Clear();
  warp->FilterMeshTriGrid(buffers.buffers[0].get(), buffers.buffers[1].get(),
                          buffers.buffers[2].get(), buffers.buffers[3].get(),
                          buffers.indices.get());
  EXPECT_TRUE(log.Contains("GLFacialRefineV2WarpFilter::FilterMeshTriGrid::BindFBO fail"));
  lvtest::ExpectNothingLeftBound();
}

TEST_F(FacialRefineV2WarpTest, ShaderFilesAreAddressedByTheirFullNames) {
  const FloatImage frame = lvtest::RandomImage(kW, kH, 7);
  auto frameTexture = lvtest::MakeTexture(frame);
  const FloatImage sum = OffsetImage(kCanvasW, kCanvasH, 8.0f, SumField);
  const FloatImage part = OffsetImage(24, 20, 8.0f, PartField);
  const FloatImage map = OffsetImage(40, 40, 8.0f, MapField);
  const V2Mesh mesh = StandardMesh(kW, kH);
  const float matrix[4] = {0.9f, 0.35f, -0.3f, 1.1f};
  // Every program with every uniform it reads: the warp with Catmull-Rom and edge
  // suppression, and in UV-map mode.
  const auto run = [&]() {
    std::vector<FloatImage> images;
    for (FuseKind kind : {FuseKind::kNormal, FuseKind::kSplitLR, FuseKind::kEye}) {
      auto fuse = MakeFuse(kind);
      fuse->m_fDegree = 0.8f;
      if (kind == FuseKind::kSplitLR) {
        static_cast<GLFacialRefineV2FuseOffsetSplitLRFilter&>(*fuse).m_vDegree = {0.4f, 0.9f};
      }
      if (kind == FuseKind::kEye) {
        static_cast<GLFacialRefineV2FuseOffsetEyeFilterOffset&>(*fuse).m_fLeftScale = 0.5f;
      }
      images.push_back(Fuse(*fuse, sum, part, {40, 60, 100, 80}));
    }
    OffsetTarget mapTexture(map);
    for (bool uvMap : {false, true}) {
      // The first pass switches on Catmull-Rom and edge suppression together, the second only the
      // UV map.
      auto warp = MakeWarp(!uvMap, !uvMap, uvMap);
      std::copy(matrix, matrix + 4, warp->m_aTransformMatrix);
      images.push_back(Warp(*warp, frameTexture.get(), mapTexture.Texture(), mesh));
    }
    return images;
  };
  const std::vector<FloatImage> builtIn = run();

  lvtest::TempDir dir;
  const char* const files[][2] = {
      {"2310547201", "FacialRefineV2FuseOffset_vertex"},
      {"2310547202", "FacialRefineV2FuseOffsetNormal_fragment"},
      {"2310547203", "FacialRefineV2FuseOffsetSplitLR_fragment"},
      {"2310547204", "FacialRefineV2FuseOffsetEye_fragment"},
      {"2310547205", "FacialRefineV2Warp_vertex"},
      {"2310547206", "FacialRefineV2Warp_fragment"},
  };
  for (const auto& file : files) {
    const std::string text = lvtest::WithFullNames(file[1]);
    // Written out in full: no compacted name of these programs is left.
    for (const char* name : {"uniform sampler2D E;", "uniform float C;", "uniform mat2 F;",
                             "attribute vec2 J;", "attribute vec2 K;"}) {
      // A hit would mean that the text still declares a short name, and the run below would then
      // not test the full ones.
      EXPECT_EQ(text.find(name), std::string::npos) << file[1];
    }
    dir.File(std::string("OGL/1166466556_") + file[0], text);
  }
  // A context of its own, so that no program built from the embedded texts is found again.
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  m_context->GetPathService()->SetPath(dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  // Set after the replacement, because State() refers to the current context. Set earlier, the
  // flag would be lost with the old one.
  State().m_bShaderName = true;
  lvtest::LogCapture log;
  const std::vector<FloatImage> fromFiles = run();
  // A uniform whose name differs between the file and the filter's look-up would be reported this
  // way, even if the image happened to stay the same.
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  EXPECT_FALSE(log.Contains("Failed to create GLProgram"));
  ASSERT_EQ(fromFiles.size(), builtIn.size());
  for (std::size_t i = 0; i < builtIn.size(); ++i) {
    SCOPED_TRACE(i);
    // Exact equality, without a tolerance: renaming identifiers must not change the arithmetic of
    // the shaders.
    EXPECT_EQ(fromFiles[i].pixels, builtIn[i].pixels);
  }
  // The draws did something.
  EXPECT_NE(builtIn[0].pixels, sum.pixels);
  EXPECT_GT(lvtest::MaxDifference(builtIn[3], frame), 0.05f);
}

}  // namespace
