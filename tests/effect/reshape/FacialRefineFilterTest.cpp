// The fuse-offset and offset warp filters on RGBA32F targets against CPU references of the
// packed offsets: identity and affine meshes, two meshes composed, 8-bit clipping, the warp's
// bilinear, Catmull-Rom, edge-suppressed and UV-map forms, the define strings and the
// messages of a filter that cannot draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effect/reshape/filter/GLFacialRefineFuseOffsetFilter.h"
#include "effect/reshape/filter/GLFacialRefineWarpFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using EffectEngine::GLFacialRefineFuseOffsetFilter;
using EffectEngine::GLFacialRefineWarpFilter;
using lvtest::Affine;
using lvtest::DecodeAt;
using lvtest::DecodeBilinear;
using lvtest::FloatImage;
using lvtest::Offset;
using lvtest::OffsetImage;
using lvtest::OffsetTarget;
using lvtest::PixelU;
using lvtest::WarpMesh;
using lvtest::WorstSample;

// Applies to both colour levels and decoded offsets in texture coordinates. Packed channels hold
// the offset times the expand factor, so tests on packed values multiply this by the factor.
constexpr float kTolerance = 1e-3f;
constexpr int kErrorPriority = 6;
// The fuse draws into an offset texture of half the frame's size.
constexpr int kFrameW = 96, kFrameH = 80;
constexpr int kOffsetW = 48, kOffsetH = 40;
// The warp's canvas.
constexpr int kW = 48, kH = 40;

// Each axis takes three numbers, the weights of u and v and then a constant. By kSqueeze the
// centre (0.5, 0.5) reads from x = 0.45 + 0.025 + 0.07 = 0.545 and y = -0.02 + 0.46 + 0.06 = 0.5,
// an offset of (0.045, 0).
const Affine kIdentity = {1, 0, 0, 0, 1, 0};
// A gentle squeeze toward a point right of and below the centre, turned a little.
const Affine kSqueeze = {0.9f, 0.05f, 0.07f, -0.04f, 0.92f, 0.06f};
// Near the edges this one reads outside the texture: at (0, 1) its x is -0.03 - 0.05 = -0.08.
const Affine kStretch = {1.08f, -0.03f, -0.05f, 0.02f, 1.1f, -0.04f};

// Random levels in 1/256 steps: exact in the half-float source.
FloatImage Source() { return lvtest::RandomImage(kW, kH, 2027); }

// The helpers hand raw pointers to m_context to the filters, so a filter has to be gone before a
// test replaces the context.
class FacialRefineFilterTest : public lvtest::FilterTest {
 protected:
  // Tests change the state before MakeFuse or MakeWarp, because the filters are expected to hold
  // the expand factor once those return.
  ServiceEngine::GlobalStateService& State() { return *m_context->GetGlobalStateService(); }

  // The program the registry holds under `key` (a look-up comes before any build).
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    // The shader texts are empty on purpose: a key that was never registered has nothing here to
    // build from, so it cannot yield the filter's own program and the caller's pointer comparison
    // fails.
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }

  std::unique_ptr<GLFacialRefineFuseOffsetFilter> MakeFuse() {
    auto filter = std::make_unique<GLFacialRefineFuseOffsetFilter>();
    // Initialize returns false without a context, so this assignment has to come first.
    filter->m_pServiceContextRef = m_context.get();
    // EXPECT rather than ASSERT, because the fatal form returns void and cannot be used in a
    // function that returns the filter.
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  std::unique_ptr<GLFacialRefineWarpFilter> MakeWarp(bool catmullRom, bool edge, bool uvMap) {
    auto filter = std::make_unique<GLFacialRefineWarpFilter>();
    filter->m_pServiceContextRef = m_context.get();
    // The three switches select the shader defines, so they are set before Initialize picks the
    // program.
    filter->SetCatMullRomSample(catmullRom);
    filter->m_bEdgeSuppression = edge;
    filter->m_bUVMap = uvMap;
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // One mesh drawn by the fuse filter into `target` (the offset size) over the frame's
  // projection, with `previous` as the offsets so far.
  static FloatImage Fuse(GLFacialRefineFuseOffsetFilter& filter, ServiceEngine::GLTexture* previous,
                         const WarpMesh& mesh, OffsetTarget& target) {
    // With m_bExternalFBO set the filter draws into whatever framebuffer is bound instead of its
    // own m_pOutputFBO, so the target has to be bound before the draw.
    target.Bind();
    filter.m_bExternalFBO = true;
    // The canvas is the target's size while the projection is the frame's, so mesh positions stay
    // in frame pixels: x = 96 lands on the right edge of a target 48 pixels wide.
    filter.SetCanvasSize(target.Fbo().m_nWidth, target.Fbo().m_nHeight);
    filter.SetProjectionSize(kFrameW, kFrameH);
    filter.BindSource(previous, 0);
    filter.FilterMeshTriGrid(mesh.positions.data(), mesh.texcoords.data(), mesh.VertexCount(),
                             mesh.indices.data(), mesh.IndexCount());
    // Checked straight after the draw, before the next line changes GL state itself. Refused
    // meshes pass through here too, so the early exits are held to the same rule.
    lvtest::ExpectNothingLeftBound();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target.Read();
  }

  static FloatImage Warp(GLFacialRefineWarpFilter& filter, ServiceEngine::GLTexture* source,
                         ServiceEngine::GLTexture* offsets, int w = kW, int h = kH) {
    // Cleared to 0.5, so a warp that draws nothing reads back as a flat frame and fails the
    // comparisons with the source. The target's size has to match the canvas set below.
    OffsetTarget target(w, h, 0.5f);
    target.Bind();
    filter.m_bExternalFBO = true;
    filter.SetCanvasSize(w, h);
    filter.BindSource(source, 0);
    filter.BindMaterial(offsets, 0);
    filter.FilterWholeCanvasToFBO();
    lvtest::ExpectNothingLeftBound();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target.Read();
  }

  // Largest difference of the decoded offsets of `out` to `expected`(u, v).
  static float WorstOffset(const FloatImage& out, float expandFactor,
                           const std::function<Offset(float, float)>& expected) {
    float worst = 0.0f;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        // Both axes count separately and the larger error wins, so the result is in texture
        // coordinates whatever the expand factor. The expected function gets the pixel centre:
        // column 0 of 48 is u = 0.5 / 48, about 0.0104.
        const Offset o = DecodeAt(out, x, y, expandFactor);
        const Offset e = expected(PixelU(x, out.width), PixelU(y, out.height));
        worst = std::max({worst, std::abs(o.x - e.x), std::abs(o.y - e.y)});
      }
    return worst;
  }
};

TEST_F(FacialRefineFilterTest, AMeshOnItsOwnPositionsWritesZero) {
  auto fuse = MakeFuse();
  OffsetTarget zero(kOffsetW, kOffsetH);
  // The clear value differs from the expected zero, so a pixel the mesh fails to cover shows up as
  // an error of 0.5.
  OffsetTarget target(kOffsetW, kOffsetH, 0.5f);
  const FloatImage out =
      Fuse(*fuse, zero.Texture(), lvtest::GridMesh(kFrameW, kFrameH, 6, 5, kIdentity), target);
  float worst = 0.0f;
  for (float p : out.pixels) worst = std::max(worst, std::abs(p));
  EXPECT_LT(worst, 1e-5f);
}

TEST_F(FacialRefineFilterTest, AnAffineTriangleWritesItsSourceMinusThePixelPacked) {
  // Two expand factors: the packing scales by the one the global state gives.
  for (float expandFactor : {8.0f, 4.0f}) {
    SCOPED_TRACE(expandFactor);
    // Set before MakeFuse, since a filter made earlier would not be expected to follow the change.
    State().m_fOffsetExpandFactor = expandFactor;
    auto fuse = MakeFuse();
    EXPECT_EQ(fuse->m_fExpandFactor, expandFactor);
    // Exact comparison works because 1/8 and 1/4 are both exact in binary floating point.
    EXPECT_EQ(fuse->m_fInvExpandFactor, 1.0f / expandFactor);
    // One triangle in frame pixels, its source coordinates by kSqueeze; outside it the target
    // keeps its clear value.
    WarpMesh mesh;
    // The order of the corners matters: going round this way makes the side values below positive
    // inside the triangle. Reversed, inside and outside would swap.
    const float corners[6] = {10, 8, 88, 20, 40, 74};
    for (int i = 0; i < 3; ++i) {
      mesh.positions.push_back(corners[2 * i]);
      mesh.positions.push_back(corners[2 * i + 1]);
      // kSqueeze works on normalised coordinates, so the frame pixels are divided by the frame's
      // size first. Corner (10, 8) becomes (0.104, 0.1) and reads from about (0.169, 0.148). As
      // the map is affine, plain interpolation between the corners gives its exact value at every
      // pixel inside.
      const Offset t = kSqueeze(corners[2 * i] / kFrameW, corners[2 * i + 1] / kFrameH);
      mesh.texcoords.push_back(t.x);
      mesh.texcoords.push_back(t.y);
      mesh.indices.push_back(static_cast<uint16_t>(i));
    }
    OffsetTarget zero(kOffsetW, kOffsetH);
    OffsetTarget target(kOffsetW, kOffsetH, 0.25f);
    const FloatImage out = Fuse(*fuse, zero.Texture(), mesh, target);
    int inside = 0, outside = 0;
    for (int y = 0; y < kOffsetH; ++y)
      for (int x = 0; x < kOffsetW; ++x) {
        // Barycentric side tests of the pixel centre in frame pixels.
        const float px = PixelU(x, kOffsetW) * kFrameW, py = PixelU(y, kOffsetH) * kFrameH;
        float side[3];
        for (int e = 0; e < 3; ++e) {
          const float* a = corners + 2 * e;
          const float* b = corners + 2 * ((e + 1) % 3);
          // The cross product over the edge's length is the signed distance from that edge, in
          // frame pixels.
          side[e] = ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) /
                    std::hypot(b[0] - a[0], b[1] - a[1]);
        }
        // Pixels within one frame pixel of an edge, half a target pixel, are in neither group,
        // because rounding could decide whether they are covered.
        const bool in = side[0] > 1 && side[1] > 1 && side[2] > 1;
        const bool out_ = side[0] < -1 || side[1] < -1 || side[2] < -1;
        if (in) {
          ++inside;
          const float u = PixelU(x, kOffsetW), v = PixelU(y, kOffsetH);
          const Offset t = kSqueeze(u, v);
          float expected[4];
          lvtest::EncodeOffset({t.x - u, t.y - v}, expandFactor, expected);
          for (int c = 0; c < 4; ++c) {
            // An offset error of 0.001 becomes 0.008 in a channel packed with a factor of 8, so
            // the tolerance grows with the factor.
            ASSERT_NEAR(out.At(x, y, c), expected[c], kTolerance * expandFactor)
                << x << "," << y << " channel " << c;
          }
        } else if (out_) {
          ++outside;
          // Exact equality, since an untouched pixel still holds the clear value and 0.25 has no
          // rounding.
          for (int c = 0; c < 4; ++c) ASSERT_EQ(out.At(x, y, c), 0.25f) << x << "," << y;
        }
      }
    // Guards against a loop that checks nothing. The triangle covers 2574 square frame pixels,
    // about 640 of the 1920 target pixels, so both groups are well above the limit.
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 200);
  }
}

TEST_F(FacialRefineFilterTest, TwoMeshesComposeToTheSecondSourcePlusTheFirstOffsets) {
  auto fuse = MakeFuse();
  const float f = fuse->m_fExpandFactor;
  OffsetTarget zero(kOffsetW, kOffsetH);
  OffsetTarget first(kOffsetW, kOffsetH);
  OffsetTarget second(kOffsetW, kOffsetH);
  // The returned image is not needed here; the pass is run to fill the texture of `first`, which
  // the next pass reads as its previous offsets.
  Fuse(*fuse, zero.Texture(), lvtest::GridMesh(kFrameW, kFrameH, 4, 4, kSqueeze), first);
  const FloatImage out =
      Fuse(*fuse, first.Texture(), lvtest::GridMesh(kFrameW, kFrameH, 5, 3, kStretch), second);
  // The first offsets as the CPU has them at the texel centres, read back bilinearly.
  const FloatImage previous = OffsetImage(kOffsetW, kOffsetH, f, [](float u, float v) {
    // The expectation samples a texel image rather than evaluating kSqueeze at the shifted point.
    // Near the edges kStretch leaves the range 0 to 1, where the affine map carries on but a
    // texture read does not.
    const Offset t = kSqueeze(u, v);
    return Offset{t.x - u, t.y - v};
  });
  // At the centre kStretch reads from (0.475, 0.52). The first offset there is (0.0485, -0.0006),
  // so the composed offset is (0.475 + 0.0485 - 0.5, 0.52 - 0.0006 - 0.5) = (0.0235, 0.0194).
  const float worst = WorstOffset(out, f, [&](float u, float v) {
    const Offset t = kStretch(u, v);
    const Offset p = DecodeBilinear(previous, t.x, t.y, f);
    return Offset{t.x + p.x - u, t.y + p.y - v};
  });
  EXPECT_LT(worst, kTolerance);
}

TEST_F(FacialRefineFilterTest, EightBitTargetsClipAtOneOverTheExpandFactor) {
  auto fuse = MakeFuse();
  const float f = fuse->m_fExpandFactor;
  // Offsets 0.25 - 0.5 u across the canvas: beyond 1/8 at both ends.
  const Affine half = {0.5f, 0, 0.25f, 0, 0.5f, 0.25f};
  OffsetTarget zero(kOffsetW, kOffsetH);
  // The GL_RGBA format is what causes the clipping: its channels stop at 1, which with a factor of
  // 8 is an offset of 0.125. The float targets of the other tests store larger values.
  OffsetTarget target(kOffsetW, kOffsetH, 0.0f, GL_RGBA);
  const FloatImage out =
      Fuse(*fuse, zero.Texture(), lvtest::GridMesh(kFrameW, kFrameH, 3, 3, half), target);
  const float limit = 1.0f / f;
  // The clamp takes effect where u is below 0.25 or above 0.75; between them the offset passes
  // through unclipped, so both behaviours are compared.
  const float worst = WorstOffset(out, f, [&](float u, float v) {
    return Offset{std::min(std::max(0.25f - 0.5f * u, -limit), limit),
                  std::min(std::max(0.25f - 0.5f * v, -limit), limit)};
  });
  // One 8-bit step of the packed value.
  EXPECT_LE(worst, 1.0f / (255.0f * f));
  // The unclipped offset at this pixel is about 0.245. Its packed value saturates at 1, which 8
  // bits hold exactly, hence the much tighter tolerance than for the whole image.
  EXPECT_NEAR(DecodeAt(out, 0, 0, f).x, limit, 1e-6f);
  EXPECT_NEAR(DecodeAt(out, kOffsetW - 1, 0, f).x, -limit, 1e-6f);
}

TEST_F(FacialRefineFilterTest, FuseRefusesAMeshWithANonFinitePointOrAnIndexBeyondIt) {
  auto fuse = MakeFuse();
  OffsetTarget zero(kOffsetW, kOffsetH);
  struct Case {
    const char* name;
    int vertex;  // -1: the index list is spoilt instead
    bool texcoord;
    float value;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"NaN position", 3, false, nan, "is not finite"},
      {"infinite source", 7, true, inf, "is not finite"},
      {"index beyond", -1, false, 0.0f, "is beyond the mesh's 12 vertices"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A grid of 3 by 2 cells has 4 * 3 = 12 vertices, so the valid indices are 0 to 11 and the 12
    // written below is the first one out of range. The mesh is rebuilt for each case so that one
    // fault does not carry into the next.
    WarpMesh mesh = lvtest::GridMesh(kFrameW, kFrameH, 3, 2, kSqueeze);
    ASSERT_EQ(mesh.VertexCount(), 12);
    // Only one number is spoilt: either the fifth index, or the y component of the chosen vertex
    // (element 7 for vertex 3, element 15 for vertex 7). One bad value has to be enough to refuse
    // the whole mesh.
    if (c.vertex < 0) {
      mesh.indices[4] = 12;
    } else {
      (c.texcoord ? mesh.texcoords : mesh.positions)[2 * c.vertex + 1] = c.value;
    }
    OffsetTarget target(kOffsetW, kOffsetH, 0.25f);
    // Created inside the loop, so a message from an earlier case cannot satisfy this one.
    lvtest::LogCapture log;
    const FloatImage out = Fuse(*fuse, zero.Texture(), mesh, target);
    // The clear value everywhere means the mesh was refused before anything was drawn, not drawn
    // in part.
    for (float p : out.pixels) ASSERT_EQ(p, 0.25f);
    bool found = false;
    for (const auto& entry : log.Entries()) {
      // The text has to begin with the class and method, while the reason may stand anywhere after
      // them, which leaves room for details in between.
      if (entry.text.find(std::string("GLFacialRefineFuseOffsetFilter::FilterMeshTriGrid::")) ==
              0 &&
          entry.text.find(c.message) != std::string::npos) {
        found = true;
        EXPECT_EQ(entry.tag, "EffectEngine");
        EXPECT_EQ(entry.priority, kErrorPriority);
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(FacialRefineFilterTest, ClearedOffsetsCopyTheSource) {
  const FloatImage source = Source();
  auto texture = lvtest::MakeTexture(source);
  // All four channels at zero decode to no offset, so each pixel samples its own texel centre.
  // There Catmull-Rom weighs the centre texel by 1 and its neighbours by 0, so both kernels have
  // to return the source.
  OffsetTarget zero(kW, kH);
  for (bool catmullRom : {false, true}) {
    SCOPED_TRACE(catmullRom);
    auto warp = MakeWarp(catmullRom, false, false);
    EXPECT_LT(lvtest::MaxDifference(Warp(*warp, texture.get(), zero.Texture()), source),
              kTolerance);
  }
}

TEST_F(FacialRefineFilterTest, AConstantOffsetMatchesBilinearSamplingThere) {
  const FloatImage source = Source();
  auto texture = lvtest::MakeTexture(source);
  auto warp = MakeWarp(false, false, false);
  // That is about 1.78 pixels across and -2.08 down, between texels on both axes, so the blend of
  // neighbours is tested and not just a shift.
  const Offset o = {0.037f, -0.052f};
  // The 8 has to agree with the warp's own expand factor. Packed with 8 but unpacked with 4, the
  // offset would come out doubled.
  OffsetTarget offsets(OffsetImage(kW, kH, 8.0f, [&](float, float) { return o; }));
  const FloatImage out = Warp(*warp, texture.get(), offsets.Texture());
  EXPECT_LT(WorstSample(out, source,
                        [&](float u, float v) {
                          return Offset{u + o.x, v + o.y};
                        }),
            kTolerance);
}

TEST_F(FacialRefineFilterTest, CatmullRomSamplingMatchesTheSixteenTapKernel) {
  const FloatImage source = Source();
  auto texture = lvtest::MakeTexture(source);
  auto warp = MakeWarp(true, false, false);
  // Given in pixels, 0.3 across and -1.7 down. Both leave a fraction of 0.3 above a whole texel,
  // so neither axis falls on a texel centre.
  const Offset o = {0.3f / kW, -1.7f / kH};
  OffsetTarget offsets(OffsetImage(kW, kH, 8.0f, [&](float, float) { return o; }));
  const FloatImage out = Warp(*warp, texture.get(), offsets.Texture());
  // The nine bilinear taps merge the middle pairs, exact up to the filter's weight precision.
  EXPECT_LT(lvtest::WorstCatmullRomShift(out, source, o), 4e-3f);
}

TEST_F(FacialRefineFilterTest, EdgeSuppressionKeepsTheBorderAndGivesTheFullOffsetInside) {
  const FloatImage source = Source();
  auto texture = lvtest::MakeTexture(source);
  auto warp = MakeWarp(false, true, false);
  EXPECT_FLOAT_EQ(warp->m_fEdgeSuppressionFactor, 4.9f);
  const Offset o = {0.05f, 0.04f};
  OffsetTarget offsets(OffsetImage(kW, kH, 8.0f, [&](float, float) { return o; }));
  const FloatImage out = Warp(*warp, texture.get(), offsets.Texture());
  // Written out rather than read from the filter, so the expectation does not move along with a
  // change to its factor.
  const float e = 4.9f;
  const auto fade = [&](float u, float v) {
    // Each term equals 4.9 times the distance to the nearer edge on that axis, and the smaller one
    // counts. At u = 0.1 it is 2.45 - 1.96 = 0.49, about half the offset; from 1 / 4.9, roughly
    // 0.204, inwards the offset is whole.
    const float c = std::min(e / 2 - std::abs(e * (u - 0.5f)), e / 2 - std::abs(e * (v - 0.5f)));
    return std::min(std::max(c, 0.0f), 1.0f);
  };
  EXPECT_LT(WorstSample(out, source,
                        [&](float u, float v) {
                          const float k = fade(u, v);
                          return Offset{u + o.x * k, v + o.y * k};
                        }),
            kTolerance);
  int border = 0, inner = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float u = PixelU(x, kW), v = PixelU(y, kH);
      // Distance to the nearest of the four edges, in texture coordinates.
      const float distance = std::min({u, v, 1 - u, 1 - v});
      if (x == 0 || y == 0 || x == kW - 1 || y == kH - 1) {
        // The border pixel's centre is half a pixel in, so it moves by at most 0.15 px across
        // and 0.1 px down: its value stays within that share of the steepest neighbour step.
        ++border;
        for (int c = 0; c < 4; ++c) {
          float step = 0.0f;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              step =
                  std::max(step, std::abs(source.Clamped(x + dx, y + dy, c) - source.At(x, y, c)));
            }
          // The 0.25 is the sum of the two largest shifts, 0.15 and 0.1 pixels, which bounds the
          // total weight that bilinear sampling gives to the neighbours.
          ASSERT_LE(std::abs(out.At(x, y, c) - source.At(x, y, c)), 0.25f * step + kTolerance)
              << x << "," << y;
        }
      } else if (distance > 0.205f) {
        // The limit of 0.205 lies just past 1 / 4.9, where the fade has reached 1, so the full
        // offset is expected with no fade term.
        ++inner;
        for (int c = 0; c < 4; ++c) {
          ASSERT_NEAR(out.At(x, y, c), lvtest::SampleBilinear(source, u + o.x, v + o.y, c),
                      kTolerance)
              << x << "," << y;
        }
      }
    }
  // Without these counts a changed size or threshold could leave either branch unvisited and the
  // test would still pass.
  EXPECT_GT(border, 0);
  EXPECT_GT(inner, 0);
}

TEST_F(FacialRefineFilterTest, UVMapModeAddsTheSourceOffsetAtTheSamplePoint) {
  auto warp = MakeWarp(false, false, true);
  const float f = warp->m_fExpandFactor;
  // The source map changes sign across the canvas; the filter reads it linearly.
  const FloatImage map = OffsetImage(kW, kH, f, [](float u, float v) {
    // The x part is zero at u = 0.4, so both channels of its pair are used and the linear read has
    // to work across the change of sign.
    return Offset{0.06f * (u - 0.4f), -0.05f * (v - 0.55f) + 0.02f * u};
  });
  OffsetTarget mapTexture(map);
  const Offset o = {-0.021f, 0.033f};
  OffsetTarget offsets(OffsetImage(kW, kH, f, [&](float, float) { return o; }));
  const FloatImage out = Warp(*warp, mapTexture.Texture(), offsets.Texture());
  const float worst = WorstOffset(out, f, [&](float u, float v) {
    // In this mode the source texture holds packed offsets, not colours. At the centre the map is
    // read at (0.479, 0.533), giving about (0.0047, 0.0104); adding the constant offset yields
    // (-0.0163, 0.0434).
    const Offset m = DecodeBilinear(map, u + o.x, v + o.y, f);
    return Offset{m.x + o.x, m.y + o.y};
  });
  EXPECT_LT(worst, kTolerance);
  // Written packed: one of each pair is zero.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // A minimum of exactly zero also rules out negative channels, which a float target would
      // otherwise store.
      ASSERT_EQ(std::min(out.At(x, y, 0), out.At(x, y, 1)), 0.0f);
      ASSERT_EQ(std::min(out.At(x, y, 2), out.At(x, y, 3)), 0.0f);
    }
}

TEST_F(FacialRefineFilterTest, AnExpandFactorOfZeroGivesAFiniteFrame) {
  // Used as it is, zero would make the inverse factor infinite. The filters are expected to take 8
  // and 0.125 instead.
  State().m_fOffsetExpandFactor = 0.0f;
  auto fuse = MakeFuse();
  auto warp = MakeWarp(false, false, false);
  EXPECT_EQ(fuse->m_fExpandFactor, 8.0f);
  EXPECT_EQ(warp->m_fInvExpandFactor, 0.125f);
  OffsetTarget zero(kOffsetW, kOffsetH);
  OffsetTarget offsets(kOffsetW, kOffsetH);
  // This runs the whole path, with the offsets written by the fuse read by the warp, so both
  // filters have to fall back to the same factor.
  Fuse(*fuse, zero.Texture(), lvtest::GridMesh(kFrameW, kFrameH, 4, 4, kSqueeze), offsets);
  const FloatImage source = lvtest::RandomImage(kOffsetW, kOffsetH, 5);
  auto texture = lvtest::MakeTexture(source);
  const FloatImage out = Warp(*warp, texture.get(), offsets.Texture(), kOffsetW, kOffsetH);
  for (float p : out.pixels) ASSERT_TRUE(std::isfinite(p));
  // The stored offset is kSqueeze(u, v) minus (u, v), so adding the pixel's own position leaves
  // kSqueeze(u, v) as the sample point.
  EXPECT_LT(WorstSample(out, source, [](float u, float v) { return kSqueeze(u, v); }), kTolerance);
}

TEST_F(FacialRefineFilterTest, WarpDefinesFollowTheSwitchesInOrderAndEachIsItsOwnProgram) {
  struct Case {
    bool catmullRom, edge, uvMap;
    const char* defines;
  };
  // The defines are joined by semicolons in a fixed order: edge suppression, Catmull-Rom, UV map.
  // The string goes into the program key, so a different order would name a different program.
  const Case cases[] = {
      {false, false, false, ""},
      {true, false, false, "DEF_CATMULL_ROM"},
      {false, true, false, "ENABLE_EG_SUPPRESSION"},
      {false, false, true, "ENABLE_UVMAP"},
      {true, true, false, "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM"},
      {false, true, true, "ENABLE_EG_SUPPRESSION;ENABLE_UVMAP"},
      {true, true, true, "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM;ENABLE_UVMAP"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  std::vector<ServiceEngine::GLProgram*> programs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defines);
    auto warp = MakeWarp(c.catmullRom, c.edge, c.uvMap);
    EXPECT_EQ(warp->GetDefines(), c.defines);
    const std::string key =
        ServiceEngine::GLProgramService::GenerateProgramKey("FACIAL_REFINE_WARP", c.defines);
    EXPECT_EQ(Registered(key), warp->m_pRefProgram);
    // No earlier combination may have produced this program. The stored pointers outlive their
    // filters but are only compared, never followed.
    EXPECT_EQ(std::count(programs.begin(), programs.end(), warp->m_pRefProgram), 0);
    programs.push_back(warp->m_pRefProgram);
  }
  // The fuse program has no variants.
  auto fuse = MakeFuse();
  // Switching this on must leave the fuse's defines empty, and the key below therefore carries
  // none.
  fuse->SetCatMullRomSample(true);
  EXPECT_EQ(fuse->GetDefines(), "");
  EXPECT_EQ(Registered("OGL_FACIAL_REFINE_FUSE_OFFSET"), fuse->m_pRefProgram);
}

TEST_F(FacialRefineFilterTest, FiltersThatCannotDrawSayWhy) {
  lvtest::LogCapture log;
  GLFacialRefineFuseOffsetFilter lonelyFuse;
  GLFacialRefineWarpFilter lonelyWarp;
  // Neither filter has a context, so each Initialize has to fail with exactly one message. The
  // calls' order fixes the order of the entries checked below.
  EXPECT_FALSE(lonelyFuse.Initialize());
  EXPECT_FALSE(lonelyWarp.Initialize());
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text,
            "GLFacialRefineFuseOffsetFilter::Initialize:: m_pServiceContextRef is nullptr!");
  EXPECT_EQ(entries[1].text,
            "GLFacialRefineWarpFilter::Initialize:: m_pServiceContextRef is nullptr!");
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.tag, "EffectEngine");
    EXPECT_EQ(entry.priority, kErrorPriority);
  }

  // The warp checks both of its textures.
  const FloatImage source = Source();
  auto texture = lvtest::MakeTexture(source);
  auto warp = MakeWarp(false, false, false);
  warp->SetCanvasSize(kW, kH);
  const char kMissing[] =
      "GLFacialRefineWarpFilter::CheckTexture::return false. Src/Offset Texture is nullptr!";
  // Round 0 binds only the offsets, round 1 only the source and round 2 both, so only the last may
  // pass the check.
  for (int bound = 0; bound < 3; ++bound) {
    SCOPED_TRACE(bound);
    warp->BindSource(bound == 1 || bound == 2 ? texture.get() : nullptr, 0);
    warp->BindMaterial(bound == 0 || bound == 2 ? texture.get() : nullptr, 0);
    // Cleared each round, otherwise the message of round 0 or 1 would still be found in round 2.
    log.Clear();
    EXPECT_EQ(warp->CheckTexture(), bound == 2);
    EXPECT_EQ(log.Contains(kMissing), bound != 2);
  }
  OffsetTarget untouched(kW, kH, 0.25f);
  // The last round left both textures bound. Taking the source away again makes the draw fail its
  // texture check, and the target has to keep its clear value.
  warp->BindSource(nullptr, 0);
  untouched.Bind();
  warp->m_bExternalFBO = true;
  warp->FilterWholeCanvasToFBO();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (float p : untouched.Read().pixels) ASSERT_EQ(p, 0.25f);

  // A target that cannot be bound.
  warp->BindSource(texture.get(), 0);
  // Back to the filter's own output, so that the draw goes through m_pOutputFBO. The source was
  // bound again just above so that the texture check passes and the bind is what fails.
  warp->m_bExternalFBO = false;
  warp->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  auto fuse = MakeFuse();
  fuse->SetCanvasSize(kOffsetW, kOffsetH);
  fuse->BindSource(texture.get(), 0);
  fuse->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  log.Clear();
  warp->FilterWholeCanvasToFBO();
  const WarpMesh mesh = lvtest::GridMesh(kFrameW, kFrameH, 2, 2, kSqueeze);
  fuse->FilterMeshTriGrid(mesh.positions.data(), mesh.texcoords.data(), mesh.VertexCount(),
                          mesh.indices.data(), mesh.IndexCount());
  std::vector<std::string> bindFailures;
  for (const auto& entry : log.Entries()) {
    // Other entries are skipped, so only the messages about binding are compared, in the order of
    // the two draws.
    if (entry.text.find("BindFBO fail") == std::string::npos) continue;
    bindFailures.push_back(entry.text);
    EXPECT_EQ(entry.tag, "EffectEngine");
  }
  EXPECT_EQ(bindFailures, (std::vector<std::string>{
                              "GLFacialRefineWarpFilter::FilterWholeCanvasToFBO::BindFBO fail",
                              "GLFacialRefineFuseOffsetFilter::FilterMeshTriGrid::BindFBO fail"}));
}

TEST_F(FacialRefineFilterTest, ShaderFilesAreAddressedByTheirFullNames) {
  const FloatImage source = Source();
  auto texture = lvtest::MakeTexture(source);
  const WarpMesh mesh = lvtest::GridMesh(kFrameW, kFrameH, 4, 3, kSqueeze);
  // Both programs with Catmull-Rom and edge suppression, so that every uniform is set.
  const auto run = [&]() {
    auto fuse = MakeFuse();
    auto warp = MakeWarp(true, true, false);
    OffsetTarget zero(kOffsetW, kOffsetH);
    OffsetTarget offsets(kOffsetW, kOffsetH);
    Fuse(*fuse, zero.Texture(), mesh, offsets);
    return Warp(*warp, texture.get(), offsets.Texture(), kOffsetW, kOffsetH);
  };
  const FloatImage builtIn = run();

  lvtest::TempDir dir;
  // One file for each shader stage of the two programs, four in all. They have to exist before the
  // second run builds its programs.
  dir.File("OGL/1166466556_2170436218", lvtest::WithFullNames("FacialRefineFuseOffset_vertex"));
  dir.File("OGL/1166466556_2171500735", lvtest::WithFullNames("FacialRefineFuseOffset_fragment"));
  dir.File("OGL/1166466556_2190112307", lvtest::WithFullNames("ResterQuad_vertex"));
  dir.File("OGL/1166466556_2193548126", lvtest::WithFullNames("FacialRefineWarp_fragment"));
  // A context of its own, so that no program built from the embedded texts is found again.
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  // The path and the name switch belong to the new context and are set before run() creates any
  // filter, so that both programs are built under them.
  m_context->GetPathService()->SetPath(dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  State().m_bShaderName = true;
  lvtest::LogCapture log;
  const FloatImage fromFiles = run();
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  EXPECT_FALSE(log.Contains("Failed to create GLProgram"));
  // Exact equality, because the same draws with the same inputs should give the same pixels
  // whichever way the shaders were loaded.
  EXPECT_EQ(fromFiles.pixels, builtIn.pixels);
  // The same seed and size as Source(), since both sizes are 48 by 40. A clear difference shows
  // that the warp moved the picture, so the equality above is not between two plain copies.
  EXPECT_GT(lvtest::MaxDifference(builtIn, lvtest::RandomImage(kOffsetW, kOffsetH, 2027)), 0.05f);
}

}  // namespace
