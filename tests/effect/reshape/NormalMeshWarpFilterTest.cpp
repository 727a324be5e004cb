// The warp mesh filter on float targets against CPU references: the identity mesh, an affine
// mesh read bilinearly, the client-array and buffer forms pixel for pixel, edge suppression,
// the offset-map form, the defines, a mesh that must not be drawn and the messages of a filter
// that cannot draw.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effect/reshape/filter/GLFacialRefineNormalMeshWarpFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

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
using ServiceEngine::GLFacialRefineNormalMeshWarpFilter;

constexpr float kTolerance = 1e-3f;
constexpr int kErrorPriority = 6;
// Width and height differ so that swapped axes or a wrong row length cannot go unseen.
constexpr int kW = 48, kH = 40;

// The six numbers are two rows, each a factor for u, a factor for v and a constant. The squeeze
// below takes the centre (0.5, 0.5) to (0.545, 0.5), and its cross terms make a mix-up of u and v
// visible.
const Affine kIdentity = {1, 0, 0, 0, 1, 0};
const Affine kSqueeze = {0.9f, 0.05f, 0.07f, -0.04f, 0.92f, 0.06f};
// Spreads the canvas out by a fifth about its centre: near the border the source coordinates
// leave the canvas.
const Affine kZoomOut = {1.2f, 0, -0.1f, 0, 1.2f, -0.1f};

// The mesh's arrays in buffers, as the cells upload them.
struct MeshBuffers {
  // Uploads at construction, so a GL context must be current. The mesh itself is not needed
  // afterwards.
  explicit MeshBuffers(ServiceEngine::GLResourceService& resources, const WarpMesh& mesh)
      : positions(resources.GenIsolateVboAsSharedPtr(-1)),
        texcoords(resources.GenIsolateVboAsSharedPtr(-1)),
        indices(resources.GenIsolateEboAsSharedPtr(-1)) {
    // One size serves both arrays: positions and texture coordinates hold two floats per vertex.
    const int64_t bytes = static_cast<int64_t>(mesh.positions.size() * sizeof(float));
    positions->FillData(bytes, mesh.positions.data(), 2 * sizeof(float), mesh.VertexCount(), 1,
                        GL_STATIC_DRAW);
    texcoords->FillData(bytes, mesh.texcoords.data(), 2 * sizeof(float), mesh.VertexCount(), 1,
                        GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->m_nEboId);
    // The indices are 16 bits wide, hence two bytes each; a mesh addressed this way can have at
    // most 65536 vertices.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 2 * mesh.IndexCount(), mesh.indices.data(),
                 GL_DYNAMIC_DRAW);
    // Must be undone before a draw from client arrays: with an element buffer bound, GL reads the
    // index pointer as an offset into that buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The data went straight to GL rather than through the wrapper, so its count, its size in
    // bytes and its usage are filled in by hand.
    indices->m_nCount = mesh.IndexCount();
    indices->m_nSize = 2 * mesh.IndexCount();
    indices->m_nUsage = GL_DYNAMIC_DRAW;
  }
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> positions;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> texcoords;
  std::shared_ptr<ServiceEngine::GLElementBuffer> indices;
};

class NormalMeshWarpFilterTest : public lvtest::FilterTest {
 protected:
  // The context and the three switches have to be set before Initialize, which picks the program
  // by the defines they give and reads the factors from the global state. A test that changes that
  // state does so before calling this.
  std::unique_ptr<GLFacialRefineNormalMeshWarpFilter> Make(bool catmullRom, bool edge, bool uvMap) {
    auto filter = std::make_unique<GLFacialRefineNormalMeshWarpFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->SetCatMullRomSample(catmullRom);
    filter->m_bEdgeSuppression = edge;
    filter->m_bUVMap = uvMap;
    // EXPECT and not ASSERT, since a helper that returns a value cannot leave through ASSERT.
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Draws `mesh` over `source` into a float target cleared to `clear`, from client arrays or
  // from buffers.
  FloatImage Draw(GLFacialRefineNormalMeshWarpFilter& filter, ServiceEngine::GLTexture* source,
                  const WarpMesh& mesh, bool buffers, float clear = 0.5f) {
    OffsetTarget target(kW, kH, clear);
    // Uploaded for both forms, so the client-array draw also runs with buffer objects around, and
    // has to work with none of them bound.
    MeshBuffers uploaded(*m_context->GetGLResourceService(), mesh);
    target.Bind();
    // The target is bound here by the test, and the filter must draw into it rather than bind an
    // output of its own.
    filter.m_bExternalFBO = true;
    filter.SetCanvasSize(kW, kH);
    filter.BindSource(source, 0);
    if (buffers) {
      filter.FilterMeshTriGrid(uploaded.positions.get(), uploaded.texcoords.get(),
                               uploaded.indices.get());
    } else {
      filter.FilterMeshTriGrid(mesh.positions.data(), mesh.texcoords.data(), mesh.VertexCount(),
                               mesh.indices.data(), mesh.IndexCount());
    }
    // Checked after every draw, so each test that uses this helper also covers the filter's
    // clean-up in the form it drew.
    lvtest::ExpectNothingLeftBound();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target.Read();
  }
};

TEST_F(NormalMeshWarpFilterTest, AnIdentityMeshReproducesTheSourceInBothForms) {
  const FloatImage source = lvtest::RandomImage(kW, kH, 104);
  auto texture = lvtest::MakeTexture(source);
  const WarpMesh mesh = lvtest::GridMesh(kW, kH, 5, 4, kIdentity);
  // The identity mesh samples exactly at texel centres, where bilinear and Catmull-Rom weights
  // both reduce to the one texel. The source is therefore the right reference for either sampler.
  for (bool catmullRom : {false, true}) {
    auto filter = Make(catmullRom, false, false);
    for (bool buffers : {false, true}) {
      SCOPED_TRACE(std::string(catmullRom ? "Catmull-Rom " : "bilinear ") +
                   (buffers ? "buffers" : "client arrays"));
      EXPECT_LT(lvtest::MaxDifference(Draw(*filter, texture.get(), mesh, buffers), source),
                kTolerance);
    }
  }
}

TEST_F(NormalMeshWarpFilterTest, BothFormsDrawTheSamePixelsOfAWarpedMesh) {
  const FloatImage source = lvtest::RandomImage(kW, kH, 9);
  auto texture = lvtest::MakeTexture(source);
  // Each vertex pulled by its own amount, so that the triangles differ.
  WarpMesh mesh = lvtest::GridMesh(kW, kH, 6, 5, kSqueeze);
  for (std::size_t i = 0; i < mesh.texcoords.size(); ++i) {
    // The array alternates x and y, so both components move, by up to 0.01. With a purely affine
    // mesh the interpolated coordinate does not depend on how the canvas is cut into triangles,
    // and wrong indices could still give the right picture.
    mesh.texcoords[i] += 0.01f * std::sin(static_cast<float>(i) * 1.7f);
  }
  for (bool catmullRom : {false, true}) {
    SCOPED_TRACE(catmullRom);
    auto filter = Make(catmullRom, false, false);
    const FloatImage client = Draw(*filter, texture.get(), mesh, false);
    const FloatImage buffers = Draw(*filter, texture.get(), mesh, true);
    // Exact equality, without a tolerance: the same vertices, indices and program must give the
    // same pixels, wherever the arrays are stored.
    EXPECT_EQ(client.pixels, buffers.pixels);
    // Two plain copies of the source would also be equal to each other, so the warp has to be
    // seen.
    EXPECT_GT(lvtest::MaxDifference(client, source), 0.05f);
  }
}

TEST_F(NormalMeshWarpFilterTest, AnAffineMeshSamplesTheSourceBilinearlyAtItsCoordinates) {
  const FloatImage source = lvtest::RandomImage(kW, kH, 33);
  auto texture = lvtest::MakeTexture(source);
  auto filter = Make(false, false, false);
  const FloatImage out =
      Draw(*filter, texture.get(), lvtest::GridMesh(kW, kH, 3, 3, kSqueeze), true);
  // Triangles interpolate an affine map exactly, so even this coarse grid has to match the map
  // evaluated at each pixel.
  EXPECT_LT(WorstSample(out, source, kSqueeze), kTolerance);
}

TEST_F(NormalMeshWarpFilterTest, UnderEdgeSuppressionTheBorderSamplesItself) {
  const FloatImage source = lvtest::RandomImage(kW, kH, 7);
  auto texture = lvtest::MakeTexture(source);
  auto filter = Make(false, true, false);
  EXPECT_FLOAT_EQ(filter->m_fEdgeSuppressionFactor, 4.9f);
  const FloatImage out =
      Draw(*filter, texture.get(), lvtest::GridMesh(kW, kH, 4, 4, kZoomOut), false);
  const float e = 4.9f;
  // The reference for the fade. It grows with the distance of the source coordinate from the
  // nearest canvas edge: 0 at the edge, 4.9 * 0.1 = 0.49 at a tenth inside, and the full 1 from
  // about 0.204 on.
  const auto sample = [&](float u, float v) {
    const Offset s = kZoomOut(u, v);
    const float c = std::min(
        std::min(e / 2 - std::abs(e * (s.x - 0.5f)), e / 2 - std::abs(e * (s.y - 0.5f))), 1.0f);
    // Outside the canvas the value turns negative; without this limit the sample would be pushed
    // the opposite way instead of staying at its own position.
    const float fade = std::max(c, 0.0f);
    return Offset{u + (s.x - u) * fade, v + (s.y - v) * fade};
  };
  EXPECT_LT(WorstSample(out, source, sample), kTolerance);
  // Every border vertex takes its source coordinate outside the canvas: it samples its own
  // position, and so does the pixel ring around the canvas.
  const WarpMesh mesh = lvtest::GridMesh(kW, kH, 4, 4, kZoomOut);
  for (int i = 0; i < mesh.VertexCount(); ++i) {
    const float u = mesh.positions[2 * i] / kW, v = mesh.positions[2 * i + 1] / kH;
    // Leaves only the vertices on the canvas border. At u = 0, for instance, the source is -0.1,
    // so the fade is 0.
    if (u > 0 && u < 1 && v > 0 && v < 1) continue;
    const Offset q = sample(u, v);
    EXPECT_NEAR(q.x, u, 1e-6f);
    EXPECT_NEAR(q.y, v, 1e-6f);
  }
  // The centres of the first row lie half a pixel in, at v = 0.0125, where the source is 1.2 *
  // 0.0125 - 0.1 = -0.085, still outside. These pixels must equal the source unchanged.
  for (int x = 0; x < kW; ++x)
    for (int y : {0, kH - 1})
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(out.At(x, y, c), source.At(x, y, c), kTolerance);
  // Well inside, the full warp.
  const int cx = kW / 2, cy = kH / 2;
  const Offset s = kZoomOut(PixelU(cx, kW), PixelU(cy, kH));
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(out.At(cx, cy, c), lvtest::SampleBilinear(source, s.x, s.y, c), kTolerance);
  }
}

TEST_F(NormalMeshWarpFilterTest, UVMapModeWritesTheMapOffsetAtTheSourcePlusTheMeshDisplacement) {
  auto filter = Make(false, false, true);
  // Taken from the filter so that the map is encoded, and the result decoded, with the factor the
  // shader uses.
  const float f = filter->m_fExpandFactor;
  // Both components change sign across the canvas, x from -0.025 to 0.025 and y from 0.03 to
  // -0.03, so both signs of the encoding are read.
  const FloatImage map = OffsetImage(kW, kH, f, [](float u, float v) {
    return Offset{0.05f * (u - 0.5f), 0.03f - 0.06f * v};
  });
  OffsetTarget mapTexture(map);
  const FloatImage out =
      Draw(*filter, mapTexture.Texture(), lvtest::GridMesh(kW, kH, 3, 4, kSqueeze), true, 0.0f);
  float worst = 0.0f;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float u = PixelU(x, kW), v = PixelU(y, kH);
      const Offset s = kSqueeze(u, v);
      // The map is read at the warped place s, not at the pixel. The result is again relative to
      // the pixel: u plus the written offset must lead to s + m, so the expected value is m + s -
      // u.
      const Offset m = DecodeBilinear(map, s.x, s.y, f);
      const Offset o = DecodeAt(out, x, y, f);
      worst = std::max({worst, std::abs(o.x - (m.x + s.x - u)), std::abs(o.y - (m.y + s.y - v))});
      // A component uses one channel of its pair and leaves the other at 0. Both filled would
      // still decode to the right difference, so this has to be checked by itself.
      ASSERT_EQ(std::min(out.At(x, y, 0), out.At(x, y, 1)), 0.0f);
      ASSERT_EQ(std::min(out.At(x, y, 2), out.At(x, y, 3)), 0.0f);
    }
  EXPECT_LT(worst, kTolerance);
}

TEST_F(NormalMeshWarpFilterTest, DefinesFollowTheSwitchesAndTheFactorsComeFromTheGlobalState) {
  // Changed before any filter is made, since the filters take the factors over when they are
  // initialized. Both values differ from those seen in the other tests.
  ServiceEngine::GlobalStateService& state = *m_context->GetGlobalStateService();
  state.m_fOffsetExpandFactor = 4.0f;
  state.m_fEdgeSuppressionFactor = 6.0f;
  struct Case {
    bool catmullRom, edge, uvMap;
    const char* defines;
  };
  // The order of the names in the string is fixed and part of the contract, because the program
  // key is built from it; the same switches in another order would give another key.
  const Case cases[] = {
      {false, false, false, ""},
      {true, false, false, "DEF_CATMULL_ROM"},
      {false, true, true, "ENABLE_EG_SUPPRESSION;ENABLE_UVMAP"},
      {true, true, false, "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM"},
      {true, true, true, "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM;ENABLE_UVMAP"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defines);
    auto filter = Make(c.catmullRom, c.edge, c.uvMap);
    EXPECT_EQ(filter->GetDefines(), c.defines);
    const std::string key = ServiceEngine::GLProgramService::GenerateProgramKey(
        "FACIAL_REFINE_NORMAL_MESH_WARP", c.defines);
    // Registering the same key with empty sources has to hand back the program that is already
    // there. This shows that the filter's program is filed under exactly these defines.
    EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", ""),
              filter->m_pRefProgram);
    EXPECT_EQ(filter->m_fExpandFactor, 4.0f);
    EXPECT_EQ(filter->m_fInvExpandFactor, 0.25f);
    EXPECT_EQ(filter->m_fEdgeSuppressionFactor, 6.0f);
  }
  // A factor of 0 set in code still gives a usable one.
  state.m_fOffsetExpandFactor = 0.0f;
  auto filter = Make(false, false, true);
  // The inverse is derived from this factor, so a 0 taken over as it stands would make it
  // infinite; 8 and its inverse 0.125 are used instead.
  EXPECT_EQ(filter->m_fExpandFactor, 8.0f);
  EXPECT_EQ(filter->m_fInvExpandFactor, 0.125f);
}

TEST_F(NormalMeshWarpFilterTest, AMeshWithANonFinitePointOrAnIndexBeyondItIsNotDrawn) {
  const FloatImage source = lvtest::RandomImage(kW, kH, 3);
  auto texture = lvtest::MakeTexture(source);
  auto filter = Make(false, false, false);
  struct Case {
    const char* name;
    int vertex;  // -1: an index past the vertices instead
    bool texcoord;
    float value;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The 3 by 3 grid has 16 vertices and the loop adds one, so 16 is the last valid index and 17
  // the first beyond it. The check covers vertices that no triangle uses, and the message names
  // the first offender by its zero-based position.
  const Case cases[] = {
      {"NaN position", 5, false, nan, "vertex 5 is not finite"},
      {"infinite source", 0, true, -std::numeric_limits<float>::infinity(),
       "vertex 0 is not finite"},
      {"NaN on an unused vertex", 16, true, nan, "vertex 16 is not finite"},
      {"index past the end", -1, false, 0.0f, "index 17 at 7 is beyond the mesh's 17 vertices"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WarpMesh mesh = lvtest::GridMesh(kW, kH, 3, 3, kSqueeze);
    // One more vertex that no triangle uses.
    mesh.positions.insert(mesh.positions.end(), {1.0f, 1.0f});
    mesh.texcoords.insert(mesh.texcoords.end(), {0.5f, 0.5f});
    ASSERT_EQ(mesh.VertexCount(), 17);
    // A negative vertex marks the index case. Otherwise the x component is overwritten, at twice
    // the vertex number because x and y alternate; one bad component is enough to refuse the mesh.
    if (c.vertex < 0) {
      mesh.indices[7] = 17;
    } else {
      (c.texcoord ? mesh.texcoords : mesh.positions)[2 * c.vertex] = c.value;
    }
    lvtest::LogCapture log;
    // The clear value differs from the helper's default, and every pixel must still hold it
    // afterwards. The same filter serves all rows, so a refused mesh must not hinder the next
    // call.
    const FloatImage out = Draw(*filter, texture.get(), mesh, false, 0.25f);
    for (float p : out.pixels) ASSERT_EQ(p, 0.25f);
    const std::string expected =
        std::string("GLFacialRefineNormalMeshWarpFilter::FilterMeshTriGrid::") + c.message +
        ", draw skipped.";
    bool found = false;
    for (const auto& entry : log.Entries()) {
      // Other lines may be logged as well; only the one with the exact text has to have the right
      // tag and priority.
      if (entry.text != expected) continue;
      found = true;
      EXPECT_EQ(entry.tag, "ServiceEngine");
      EXPECT_EQ(entry.priority, kErrorPriority);
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(NormalMeshWarpFilterTest, AFilterThatCannotDrawSaysWhy) {
  lvtest::LogCapture log;
  GLFacialRefineNormalMeshWarpFilter lonely;
  EXPECT_FALSE(lonely.Initialize());
  // Exactly one entry: a missing context is reported once and Initialize stops there, without
  // follow-up messages.
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].text,
            "GLFacialRefineNormalMeshWarpFilter::Initialize:: m_pServiceContextRef is nullptr!");
  EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");

  const FloatImage source = lvtest::RandomImage(kW, kH, 3);
  auto texture = lvtest::MakeTexture(source);
  auto filter = Make(false, false, false);
  const WarpMesh mesh = lvtest::GridMesh(kW, kH, 2, 2, kSqueeze);
  MeshBuffers uploaded(*m_context->GetGLResourceService(), mesh);
  // Draw is not used here, as it would bind a target and mark it as external. Canvas and source
  // are set by hand so that binding the output is the only step that can fail.
  filter->SetCanvasSize(kW, kH);
  filter->BindSource(texture.get(), 0);
  filter->m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  // Drops what setting up the filter and the buffers may have logged, so that the count below
  // belongs to the two draws.
  log.Clear();
  filter->FilterMeshTriGrid(mesh.positions.data(), mesh.texcoords.data(), mesh.VertexCount(),
                            mesh.indices.data(), mesh.IndexCount());
  filter->FilterMeshTriGrid(uploaded.positions.get(), uploaded.texcoords.get(),
                            uploaded.indices.get());
  int failures = 0;
  for (const auto& entry : log.Entries()) {
    if (entry.text != "GLFacialRefineNormalMeshWarpFilter::FilterMeshTriGrid::BindFBO fail") {
      continue;
    }
    ++failures;
    EXPECT_EQ(entry.tag, "ServiceEngine");
  }
  // One message for each form, so neither may return silently or report twice.
  EXPECT_EQ(failures, 2);
  // The early return has to leave the GL state as unbound as a finished draw does.
  lvtest::ExpectNothingLeftBound();
}

TEST_F(NormalMeshWarpFilterTest, ShaderFilesAreAddressedByTheirFullNames) {
  const FloatImage source = lvtest::RandomImage(kW, kH, 12);
  auto texture = lvtest::MakeTexture(source);
  const FloatImage map = OffsetImage(kW, kH, 8.0f, [](float u, float v) {
    return Offset{0.04f * (u - 0.5f), 0.02f - 0.05f * v};
  });
  OffsetTarget mapTexture(map);
  const WarpMesh mesh = lvtest::GridMesh(kW, kH, 4, 3, kSqueeze);
  // Every uniform of the program is set in one of the two.
  const auto run = [&]() {
    auto colour = Make(true, true, false);
    auto offsets = Make(false, true, true);
    return std::vector<FloatImage>{Draw(*colour, texture.get(), mesh, true),
                                   Draw(*offsets, mapTexture.Texture(), mesh, false)};
  };
  const std::vector<FloatImage> builtIn = run();

  lvtest::TempDir dir;
  dir.File("OGL/1166466556_2964262565", lvtest::WithFullNames("FacialRefineNormalMeshWarp_vertex"));
  dir.File("OGL/1166466556_3162272328",
           lvtest::WithFullNames("FacialRefineNormalMeshWarp_fragment"));
  // A new context starts without registered programs; in the old one the second run would find the
  // programs of the first under the same keys and never turn to the files.
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  // The path and the switch must both be in place before the filters are initialized, because that
  // is when the program is made.
  m_context->GetPathService()->SetPath(dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  m_context->GetGlobalStateService()->m_bShaderName = true;
  lvtest::LogCapture log;
  const std::vector<FloatImage> fromFiles = run();
  // A uniform the filter sets under a name the program does not have would be logged, so silence
  // means that the full names match on both sides.
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  EXPECT_FALSE(log.Contains("Failed to create GLProgram"));
  ASSERT_EQ(fromFiles.size(), 2u);
  // The shader text differs only in its names, so the pixels have to be identical, not merely
  // close.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(fromFiles[i].pixels, builtIn[i].pixels) << i;
  EXPECT_GT(lvtest::MaxDifference(builtIn[0], source), 0.05f);
}

}  // namespace
