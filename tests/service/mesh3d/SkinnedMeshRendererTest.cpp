// The skinned mesh renderer on the shared surfaceless context: models written as OBJ text
// with their material files and solid textures, drawn into a frame buffer of the resource
// service with identity transforms (positions are clip coordinates), and read back. Covers
// the transparency order, untextured meshes, rotation-limit and per-position transforms, the
// occluder, light uniforms, the multisample path, load failures and their messages, the
// cube map and its fallback, the define list, bind-pose skinning and the GL state after a
// frame.

#include <GLES3/gl32.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/ShaderTable.h"
#include "service/image/Image.h"
#include "service/mesh3d/ModelFileTestSupport.h"
#include "service/mesh3d/SkinnedMeshRenderer.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::SkinnedMeshRenderConfig;
using ServiceEngine::SkinnedMeshRenderer;
using ServiceEngine::SkinnedMeshTransformSet;

// One pixel covers 2/64 = 0.03125 of a clip axis, so the probes in the tests lie well inside or
// well outside a square and never on its edge.
constexpr int kSize = 64;
using Rgba = std::array<uint8_t, 4>;
// The default clear colour. Its alpha is 255, like that of the saved textures, so the comparisons
// can cover all four channels.
const Rgba kBlack = {0, 0, 0, 255};

// An axis-aligned square of clip coordinates at depth z, textured with `texture` (a file
// of the scratch folder; empty for a material without a diffuse texture).
struct Square {
  // Centre, half the edge length and depth. With identity transforms a smaller z is nearer to the
  // viewer: a square at -0.5 hides one at 0.
  float cx, cy, half, z;
  std::string texture;
};

// Fixture for the renderer tests. SetUp provides a context, a 64 by 64 target, a renderer and a
// set of one-coloured textures in a scratch folder. A test then writes a model with WriteModel,
// hands its config to Init, calls Draw for one frame and probes the returned pixels at clip
// coordinates. The renderer's own members are read and changed directly, mostly between Init and
// Draw, to set poses or inspect the result.
class SkinnedMeshRendererTest : public lvtest::GLTest {
 protected:
  // The order matters: the base class comes first because the frame buffer needs GL, the path is
  // set before anything is loaded, and the textures exist before a test calls Init. If the
  // assertion on the target fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    // The tests name shared images without a folder, such as "sphere.png"; the files themselves
    // lie in this scratch folder.
    m_pContext->GetPathService()->SetPath(m_folder.Path(), ServiceEngine::kPathTypeBuiltIn);
    m_pTarget = m_pContext->GetGLResourceService()->GenIsolateFboAsSharedPtr(kSize, kSize, GL_RGBA);
    ASSERT_NE(m_pTarget, nullptr);
    m_pRenderer = NewRenderer();
    for (const auto& colour : Colours()) SaveTexture(colour.first, colour.second);
  }
  // Releases in the reverse order of creation. The renderer holds a raw pointer to the context and
  // the target came from the context's resource service, so both go before it, and all three go
  // before the base class's TearDown. After a failed SetUp some pointers are null, which reset
  // accepts.
  void TearDown() override {
    m_pRenderer.reset();
    m_pTarget.reset();
    m_pContext.reset();
    lvtest::GLTest::TearDown();
  }

  // Serves as both input and expectation: SetUp saves one image per entry, and EXPECT_COLOUR looks
  // up the expected pixel under the same file name. A name that is not a key makes at() throw.
  static const std::map<std::string, Rgba>& Colours() {
    static const std::map<std::string, Rgba> colours = {
        {"red.png", {255, 0, 0, 255}},     {"green.png", {0, 255, 0, 255}},
        {"blue.png", {0, 0, 255, 255}},    {"yellow.png", {255, 255, 0, 255}},
        {"cyan.png", {0, 255, 255, 255}},  {"white.png", {255, 255, 255, 255}},
        {"grey.png", {128, 128, 128, 255}}};
    return colours;
  }

  // The renderer gets the context as a raw pointer and must not outlive it. When a test assigns
  // the result to m_pRenderer, the new renderer is built first and the old one is destroyed by the
  // assignment.
  std::unique_ptr<SkinnedMeshRenderer> NewRenderer() {
    auto renderer = std::make_unique<SkinnedMeshRenderer>();
    renderer->SetServiceContext(m_pContext.get());
    return renderer;
  }

  // Fills a size by size RGBA image with one colour; i % 4 picks the channel, so a 4 by 4 image
  // takes 64 bytes. As all texels are equal, filtering and the exact texture coordinate cannot
  // change a sampled colour. A failed save ends only this helper, not the calling test.
  void SaveTexture(const std::string& name, const Rgba& colour, int size = 4) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = colour[i % 4];
    ServiceEngine::Image image(size, size, pixels.data(), ServiceEngine::ImageFormat::RGBA, 0, 1);
    ASSERT_TRUE(image.Save((m_folder.Path() + name).c_str())) << name;
  }

  // Writes name.obj and name.mtl, one object and one material per square; the OBJ's path.
  std::string WriteModel(const std::string& name, const std::vector<Square>& squares) {
    // Square i becomes mesh i with material i, so the mesh numbers in a config's index lists are
    // positions in `squares`.
    std::vector<lvtest::ObjMesh> meshes;
    std::string mtl;
    for (size_t i = 0; i < squares.size(); ++i) {
      const Square& s = squares[i];
      lvtest::ObjMesh mesh;
      mesh.name = "mesh" + std::to_string(i);
      // The corners run counter-clockwise from the lower left, and both triangles below keep that
      // order. Under GL's default winding the square therefore shows its front face, which the
      // culling test relies on.
      mesh.positions = {{s.cx - s.half, s.cy - s.half, s.z},
                        {s.cx + s.half, s.cy - s.half, s.z},
                        {s.cx + s.half, s.cy + s.half, s.z},
                        {s.cx - s.half, s.cy + s.half, s.z}};
      mesh.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      // The normals point towards the viewer, so a light with direction (0, 0, -1) strikes the
      // square head-on.
      mesh.normals.assign(4, {0.0f, 0.0f, 1.0f});
      mesh.faces = {{0, 1, 2}, {0, 2, 3}};
      mesh.material = "material" + std::to_string(i);
      meshes.push_back(mesh);
      mtl += "newmtl " + mesh.material + "\nKd 1 1 1\n";
      // Without a map_Kd line the material has no diffuse texture at all, which differs from
      // naming a file that does not exist.
      if (!s.texture.empty()) mtl += "map_Kd " + s.texture + "\n";
    }
    m_folder.Write(name + ".mtl", mtl);
    return m_folder.Write(name + ".obj", lvtest::ObjText(meshes, name + ".mtl"));
  }

  // Clears colour only, not depth. Binding 0 afterwards leaves the renderer to bind the target
  // itself.
  void ClearTarget(const Rgba& colour = kBlack) {
    ASSERT_TRUE(m_pTarget->Bind());
    glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // One frame with `transforms` (identity by default) into the cleared target.
  std::vector<uint8_t> Draw(const SkinnedMeshTransformSet& transforms = SkinnedMeshTransformSet(),
                            bool clear = true) {
    // The clear happens before the renderer is given the target, so whatever colour a frame leaves
    // out stays visible as black.
    if (clear) ClearTarget();
    // Set anew for each frame, because several tests replace m_pRenderer between frames.
    m_pRenderer->SetRenderTarget(m_pTarget.get(), kSize, kSize);
    m_pRenderer->Render(transforms);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Every frame of every test is thus also checked for GL errors, including an error left
    // pending by an earlier call.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Reads the target's texture, so the result is the final colour even when the frame went
    // through multisampling.
    return lvtest::ReadRgba(m_pTarget->GetTexture()->m_nTextureId, kSize, kSize);
  }

  // The pixel at clip coordinates (x, y).
  static Rgba At(const std::vector<uint8_t>& pixels, float x, float y) {
    // Maps -1..1 to 0..64 and cuts off the fraction: x = -0.5 gives column 16 and y = 0.5 gives
    // row 48, so the pixel starts at byte (48 * 64 + 16) * 4 = 12352. Both coordinates must be at
    // least -1 and below 1, since 1 would give 64, one past the last column or row.
    const int px = static_cast<int>((x + 1.0f) * 0.5f * kSize);
    const int py = static_cast<int>((y + 1.0f) * 0.5f * kSize);
    const size_t i = (static_cast<size_t>(py) * kSize + px) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }

  // Colours are compared as text so that a failure prints decimal channels, such as "255,0,0,255".
  static std::string Str(const Rgba& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]);
  }

  void Init(const SkinnedMeshRenderConfig& config) { m_pRenderer->Init(config); }

  // Members are destroyed in reverse order, so the folder goes last, after everything that may
  // have read from it.
  lvtest::ModelScratchFolder m_folder;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pTarget;
  std::unique_ptr<SkinnedMeshRenderer> m_pRenderer;
};

// A macro rather than a function, so a failure is reported at the line of the probe. `pixels`
// occurs once in the expansion, so passing Draw() itself renders a single frame. The comparison is
// exact, without tolerance.
#define EXPECT_COLOUR(pixels, x, y, name) \
  EXPECT_EQ(Str(At(pixels, x, y)), Str(Colours().at(name))) << "at " << (x) << ", " << (y)
// Cannot tell a pixel that was never touched from one drawn black, so the tests use no black
// texture.
#define EXPECT_BLACK(pixels, x, y) \
  EXPECT_EQ(Str(At(pixels, x, y)), Str(kBlack)) << "at " << (x) << ", " << (y)

TEST_F(SkinnedMeshRendererTest, DrawsEachTexturedMeshWithItsTextureAndNothingElse) {
  SkinnedMeshRenderConfig config;
  // The squares span x from -0.75 to -0.25 and from 0.25 to 0.75. The probe at (0, 0) lies in the
  // gap between them and the one at (-0.5, 0.5) above the left one.
  config.m_strPath = WriteModel(
      "two", {{-0.5f, 0.0f, 0.25f, 0.0f, "red.png"}, {0.5f, 0.0f, 0.25f, 0.0f, "green.png"}});
  Init(config);
  ASSERT_TRUE(m_pRenderer->m_bModelLoaded);
  const std::vector<uint8_t> pixels = Draw();
  EXPECT_COLOUR(pixels, -0.5f, 0.0f, "red.png");
  EXPECT_COLOUR(pixels, 0.5f, 0.0f, "green.png");
  EXPECT_BLACK(pixels, 0.0f, 0.0f);
  EXPECT_BLACK(pixels, -0.5f, 0.5f);
}

TEST_F(SkinnedMeshRendererTest, TransparentMeshesDrawLastWithoutDepthWrites) {
  // Mesh 1 (transparent) lies in front of mesh 4 and behind mesh 3, which is transparent too.
  // Drawn as 0, 2, 4, 1, 3: mesh 1 covers mesh 4 although 4 wrote its depth, and mesh 3,
  // drawn after it, covers mesh 1 although it lies behind, because mesh 1 wrote no depth.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("five", {{-0.6f, 0.6f, 0.2f, 0.0f, "red.png"},
                                         {0.0f, 0.0f, 0.3f, -0.2f, "green.png"},
                                         {-0.6f, -0.6f, 0.2f, 0.0f, "blue.png"},
                                         {0.25f, 0.25f, 0.3f, 0.2f, "yellow.png"},
                                         {-0.25f, -0.25f, 0.3f, 0.2f, "cyan.png"}});
  // The textures have alpha 255, so a transparent mesh does not mix with what lies beneath: the
  // mesh that passes the depth test last shows its plain colour.
  config.m_vTransparentMeshIndices = {1, 3};
  Init(config);
  ASSERT_TRUE(m_pRenderer->m_bModelLoaded);
  // Opaque meshes come first and transparent ones after them, each group in ascending order here.
  // m_nDepthIndex is the position in this list where the transparent ones begin: 5 meshes less 2
  // transparent gives 3.
  EXPECT_EQ(m_pRenderer->m_config.m_vDrawOrder, (std::vector<int32_t>{0, 2, 4, 1, 3}));
  EXPECT_EQ(m_pRenderer->m_config.m_nDepthIndex, 3);
  const std::vector<uint8_t> pixels = Draw();
  EXPECT_COLOUR(pixels, -0.6f, 0.6f, "red.png");
  EXPECT_COLOUR(pixels, -0.6f, -0.6f, "blue.png");
  // Mesh 1 (near) over mesh 4 (far, opaque, drawn before it).
  EXPECT_COLOUR(pixels, -0.2f, -0.2f, "green.png");
  // Mesh 3 (far) over mesh 1 (near, no depth written).
  EXPECT_COLOUR(pixels, 0.2f, 0.2f, "yellow.png");
  // Where only mesh 4 lies.
  EXPECT_COLOUR(pixels, -0.4f, 0.0f, "cyan.png");
}

TEST_F(SkinnedMeshRendererTest, TransparentNumbersOutsideTheModelAreDropped) {
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("three", {{-0.5f, 0.0f, 0.2f, 0.0f, "red.png"},
                                          {0.0f, 0.0f, 0.2f, 0.0f, "green.png"},
                                          {0.5f, 0.0f, 0.2f, 0.0f, "blue.png"}});
  // With three meshes the valid numbers are 0 to 2, so 7 and -1 go, and the doubled 0 counts once.
  // Mesh 0 moves behind 1 and 2, and each mesh still appears exactly once in the draw order.
  config.m_vTransparentMeshIndices = {0, 0, 7, -1};
  // Captures start before Init, because the message is logged while the config is taken over.
  lvtest::LogCapture log;
  Init(config);
  EXPECT_EQ(m_pRenderer->m_config.m_vDrawOrder, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(m_pRenderer->m_config.m_nDepthIndex, 2);
  EXPECT_TRUE(log.Contains("transparent mesh numbers"));
  const std::vector<uint8_t> pixels = Draw();
  EXPECT_COLOUR(pixels, -0.5f, 0.0f, "red.png");
  EXPECT_COLOUR(pixels, 0.5f, 0.0f, "blue.png");
}

TEST_F(SkinnedMeshRendererTest, AMeshWithoutAnyTextureIsNotDrawn) {
  // Mesh 1 has no diffuse texture; it is listed as transparent and depth-only, and is still
  // not drawn. Mesh 2 has none either but gets a per-mesh texture.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("bare", {{-0.5f, 0.0f, 0.25f, 0.0f, "red.png"},
                                         {0.0f, 0.5f, 0.25f, 0.0f, ""},
                                         {0.5f, 0.0f, 0.25f, 0.0f, ""}});
  config.m_vTransparentMeshIndices = {1};
  config.m_vDisRenderIndices = {1};
  Init(config);
  ASSERT_TRUE(m_pRenderer->m_bModelLoaded);
  // Indexed by mesh number and filled after the model is loaded. A texture set here is enough for
  // a mesh to be drawn, even if its material names none.
  m_pRenderer->m_pMeshTextures[2] =
      m_pContext->GetGLResourceService()->AllocMaterialTexture("blue.png", false);
  ASSERT_NE(m_pRenderer->m_pMeshTextures[2], nullptr);
  const std::vector<uint8_t> pixels = Draw();
  EXPECT_COLOUR(pixels, -0.5f, 0.0f, "red.png");
  EXPECT_BLACK(pixels, 0.0f, 0.5f);
  EXPECT_COLOUR(pixels, 0.5f, 0.0f, "blue.png");
}

TEST_F(SkinnedMeshRendererTest, DepthOnlyAndCulledMeshes) {
  // Mesh 0, depth only and in front, hides mesh 1 without colouring anything; mesh 2 faces
  // the camera and is culled by its front faces.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("depth", {{-0.5f, 0.0f, 0.3f, -0.5f, "red.png"},
                                          {-0.5f, 0.0f, 0.2f, 0.0f, "green.png"},
                                          {0.5f, 0.0f, 0.2f, 0.0f, "blue.png"}});
  config.m_vDisRenderIndices = {0};
  config.m_vCullFaceIndices = {2};
  Init(config);
  const std::vector<uint8_t> pixels = Draw();
  // Here both meshes overlap. Mesh 0 is drawn first and leaves depth -0.5, so mesh 1 at depth 0
  // fails the depth test.
  EXPECT_BLACK(pixels, -0.5f, 0.0f);
  // Only mesh 0 covers this point, since mesh 1 ends at y = 0.2; black here shows that mesh 0
  // itself adds no colour.
  EXPECT_BLACK(pixels, -0.7f, 0.25f);
  EXPECT_BLACK(pixels, 0.5f, 0.0f);
}

TEST_F(SkinnedMeshRendererTest, RotationLimitedMeshesShareTheirEntrysTransforms) {
  // A quarter turn about z and a shift down. Entry 0 keeps none of the turn (axis 0), entry 1
  // all of it. Mesh 0 is in entry 0, mesh 1 in entries 0 and 1 (it follows the first), mesh 2
  // in none.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("limits", {{-0.5f, 0.5f, 0.1f, 0.0f, "red.png"},
                                           {0.5f, -0.4f, 0.1f, 0.0f, "green.png"},
                                           {0.5f, 0.6f, 0.1f, 0.0f, "blue.png"}});
  // In each entry the first three numbers scale the head's turn about x, y and z, and the last
  // three are the pivot. In the index lists below, the first number names the entry and the rest
  // are its meshes: {0, 0, 1} puts meshes 0 and 1 in entry 0.
  config.m_vLimitRotateParams = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
  config.m_vLimitRotateMeshIndices = {{0, 0, 1}, {1, 1}};
  Init(config);
  // The head pose lives on the renderer and not in the config, so it is set after Init and can
  // change from frame to frame.
  m_pRenderer->m_fHeadRotation = {0.0f, 0.0f, static_cast<float>(M_PI / 2)};
  m_pRenderer->m_fHeadTranslation = {0.0f, -0.3f, 0.0f};
  const SkinnedMeshTransformSet entry0 = m_pRenderer->ComputeLimitRotateTransform(0);
  const SkinnedMeshTransformSet entry1 = m_pRenderer->ComputeLimitRotateTransform(1);
  // Entry 0 is the shift alone, column-major.
  EXPECT_NEAR(entry0.m_fWorldViewProjection[13], -0.3f, 1e-6f);
  EXPECT_NEAR(entry0.m_fWorldViewProjection[0], 1.0f, 1e-6f);
  // A quarter turn has cosine 0 and sine 1, which stand in elements 0 and 1 of a column-major
  // matrix.
  EXPECT_NEAR(entry1.m_fWorldViewProjection[0], 0.0f, 1e-6f);
  EXPECT_NEAR(entry1.m_fWorldViewProjection[1], 1.0f, 1e-6f);  // x turns into y
  const std::vector<uint8_t> pixels = Draw();
  // Only the shift applies to mesh 0: its centre moves from y = 0.5 to 0.5 - 0.3 = 0.2.
  EXPECT_COLOUR(pixels, -0.5f, 0.2f, "red.png");
  EXPECT_BLACK(pixels, -0.5f, 0.5f);
  EXPECT_COLOUR(pixels, 0.5f, -0.7f, "green.png");  // entry 0, not turned
  // The quarter turn takes (x, y) to (-y, x), so mesh 1's centre (0.5, -0.4) would go to (0.4,
  // 0.5) and, after the shift, to (0.4, 0.2).
  EXPECT_BLACK(pixels, 0.4f, 0.2f);                 // where entry 1 would put it
  EXPECT_COLOUR(pixels, 0.5f, 0.6f, "blue.png");
  // The frame needed only entry 0: mesh 1 follows its first entry, and entry 1 has no other mesh.
  // The test's own call for entry 1 before the frame has left nothing in the cache either.
  ASSERT_EQ(m_pRenderer->m_mapLimitRotateCache.size(), 1u);
  EXPECT_EQ(m_pRenderer->m_mapLimitRotateCache.begin()->first, 0u);
  const SkinnedMeshTransformSet& cached = m_pRenderer->m_mapLimitRotateCache.begin()->second;
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(cached.m_fWorldViewProjection[i], entry0.m_fWorldViewProjection[i]);
}

TEST_F(SkinnedMeshRendererTest, LimitedMeshesTurnAboutTheirPivotAndFollowTheTurnedPivot) {
  // Half of a quarter turn about z for the mesh, about the pivot (0.5, 0, 0), which itself
  // turns fully: x -> R_half (x - P) + R P.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("pivot", {{0.5f, 0.0f, 0.1f, 0.0f, "red.png"}});
  // A factor of 0.5 on the z turn, then the pivot (0.5, 0, 0), which is also the centre of the
  // square.
  config.m_vLimitRotateParams = {{0, 0, 0.5f, 0.5f, 0, 0}};
  config.m_vLimitRotateMeshIndices = {{0, 0}};
  Init(config);
  m_pRenderer->m_fHeadRotation = {0.0f, 0.0f, static_cast<float>(M_PI / 2)};
  const SkinnedMeshTransformSet set = m_pRenderer->ComputeLimitRotateTransform(0);
  // The pivot lands at R P = (0, 0.5).
  const float* w = set.m_fWorld;
  // Applies the matrix to the pivot by hand: column 0 times 0.5 plus the translation in elements
  // 12 and 13. The half turn gives 0.354 for both products, so the translation has to be about
  // (-0.354, 0.146).
  EXPECT_NEAR(w[0] * 0.5f + w[12], 0.0f, 1e-6f);
  EXPECT_NEAR(w[1] * 0.5f + w[13], 0.5f, 1e-6f);
  EXPECT_NEAR(set.m_fWorld[0], std::cos(M_PI / 4), 1e-6f);
  EXPECT_NEAR(set.m_fWorld[1], std::sin(M_PI / 4), 1e-6f);
  const std::vector<uint8_t> pixels = Draw();
  // As the square is centred on the pivot, its centre travels with the pivot to (0, 0.5) and its
  // old place is left empty.
  EXPECT_COLOUR(pixels, 0.0f, 0.5f, "red.png");
  EXPECT_BLACK(pixels, 0.5f, 0.0f);
}

TEST_F(SkinnedMeshRendererTest, PerPositionSetsReplaceTheTransformsOfTheirPositions) {
  // Positions 0 and 1 take their own sets (a shift up and a shift down), even though mesh 0
  // is rotation-limited; position 2 keeps the default.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("positions", {{-0.5f, 0.0f, 0.1f, 0.0f, "red.png"},
                                              {0.0f, 0.0f, 0.1f, 0.0f, "green.png"},
                                              {0.5f, 0.0f, 0.1f, 0.0f, "blue.png"}});
  // Factors of 1 and a pivot at the origin let mesh 0 follow the head completely, so without its
  // own set it would move down by 0.6.
  config.m_vLimitRotateParams = {{1, 1, 1, 0, 0, 0}};
  config.m_vLimitRotateMeshIndices = {{0, 0}};
  Init(config);
  m_pRenderer->m_fHeadTranslation = {0.0f, -0.6f, 0.0f};
  // A new set is the identity, so changing element 13, the y translation, makes it a pure shift.
  SkinnedMeshTransformSet up;
  up.m_fWorldViewProjection[13] = 0.5f;
  SkinnedMeshTransformSet down;
  down.m_fWorldViewProjection[13] = -0.5f;
  // Two sets for three meshes: a position beyond the end of the list falls back to the set given
  // to Render. No mesh is transparent here, so positions and mesh numbers coincide.
  m_pRenderer->m_vPositionTransforms = {up, down};
  const std::vector<uint8_t> pixels = Draw();
  EXPECT_COLOUR(pixels, -0.5f, 0.5f, "red.png");
  EXPECT_COLOUR(pixels, 0.0f, -0.5f, "green.png");
  EXPECT_COLOUR(pixels, 0.5f, 0.0f, "blue.png");
  // Where the rotation limit would have put mesh 0; the next probe is where the default set would
  // have.
  EXPECT_BLACK(pixels, -0.5f, -0.6f);
  EXPECT_BLACK(pixels, -0.5f, 0.0f);
}

TEST_F(SkinnedMeshRendererTest, TheOccluderWritesDepthOnly) {
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("face", {{0.0f, 0.0f, 0.6f, 0.0f, "red.png"}});
  // The occluder needs no texture to take effect, unlike a mesh of the main model, which is
  // skipped without one. It spans x from -0.6 to 0 and lies in front of the face.
  config.m_strBasicPath = WriteModel("head", {{-0.3f, 0.0f, 0.3f, -0.5f, ""}});
  Init(config);
  ASSERT_TRUE(m_pRenderer->m_bBasicModelLoaded);
  const std::vector<uint8_t> pixels = Draw();
  EXPECT_BLACK(pixels, -0.3f, 0.0f);  // behind the occluder, which adds no colour
  EXPECT_COLOUR(pixels, 0.4f, 0.0f, "red.png");
}

TEST_F(SkinnedMeshRendererTest, LightUniformsAreSetOnlyForLitOrSpecularMeshesWithLights) {
  // Mesh 0 is lit; mesh 1 is neither lit nor specular (the specular map names mesh 0 only).
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel(
      "lit", {{-0.5f, 0.0f, 0.2f, 0.0f, "white.png"}, {0.5f, 0.0f, 0.2f, 0.0f, "white.png"}});
  config.m_bEnableLighting = true;
  // A light is its colour with the intensity as fourth number, followed by its direction.
  config.m_vDirectLights = {{{0.5f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, -1.0f}}};
  config.m_fAmbientColor = {0.25f, 0.25f, 0.25f};
  config.m_mapSpecularIntensityEachMesh = {{0, 1.0f}};
  // Mesh 0 counts as specular, which selects the specular program, but the black specular colour
  // keeps the highlight out of the sum checked below.
  config.m_mapSpecularColorEachMesh = {{0, {0.0f, 0.0f, 0.0f, 0.0f}}};
  // Overrides the general lighting switch for mesh 1 alone.
  config.m_mapLightingEachMesh = {{1, false}};
  Init(config);
  const std::vector<uint8_t> pixels = Draw();
  // Ambient 0.25 plus the head-on light 0.5.
  EXPECT_NEAR(At(pixels, -0.5f, 0.0f)[0], 191, 1);
  EXPECT_EQ(At(pixels, 0.5f, 0.0f)[0], 255);  // not lit: the texture itself

  std::string litDefines;
  // The arguments must equal those the renderer used for mesh 0, so that this returns the very
  // program of the last frame with its uniforms still in it. The define list is checked to make
  // sure that it is the intended one.
  ServiceEngine::GLProgram* lit = m_pRenderer->GetProgram(
      false, true, false, true, false, false, false, false, 0, false, true, "", &litDefines);
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(litDefines, "LV;DIRECTIONAL_LIGHT_COUNT 4;SPECULAR;LIGHT_EFFECT_TEXTURE");
  // Reads the four colours of the light array back from a program. Each array element has its own
  // location and yields four floats, so light i starts at index i * 4. The start value of -1
  // cannot be mistaken for a colour read from GL.
  const auto colours = [](ServiceEngine::GLProgram* program) {
    std::vector<float> values(16, -1.0f);
    const char* name =
        ServiceEngine::ShaderTable::GetName("Mesh3D", "u_directionalLightColor", false);
    // The name comes from the shader table, because the embedded shaders use shortened names.
    for (int i = 0; i < 4; ++i) {
      const std::string element = std::string(name) + "[" + std::to_string(i) + "]";
      const GLint location = glGetUniformLocation(program->m_nProgramHandle, element.c_str());
      EXPECT_NE(location, -1) << element;
      glGetUniformfv(program->m_nProgramHandle, location, values.data() + i * 4);
    }
    return values;
  };
  const std::vector<float> litColours = colours(lit);
  EXPECT_FLOAT_EQ(litColours[0], 0.5f);
  EXPECT_FLOAT_EQ(litColours[3], 1.0f);
  EXPECT_FLOAT_EQ(litColours[7], 0.0f);  // an empty slot

  // Without lights nothing is set: the lit program keeps the colours of the last frame.
  m_pRenderer->m_config.m_vDirectLights.clear();
  m_pRenderer->m_config.m_fAmbientColor = {0.0f, 0.0f, 0.0f};
  Draw();
  EXPECT_FLOAT_EQ(colours(lit)[0], 0.5f);
  float ambient[3] = {};
  glGetUniformfv(
      lit->m_nProgramHandle,
      glGetUniformLocation(lit->m_nProgramHandle,
                           ServiceEngine::ShaderTable::GetName("Mesh3D", "u_ambientColor", false)),
      ambient);
  EXPECT_FLOAT_EQ(ambient[0], 0.25f);

  // With lights, mesh 1 (neither lit nor specular) still gets none; its program reads them
  // for the Fresnel highlight.
  m_pRenderer->m_config.m_vDirectLights = config.m_vDirectLights;
  // Changes the define list, so both meshes move to newly built programs that hold no values from
  // the earlier frames.
  m_pRenderer->m_config.m_bEnableFresnelEffect = true;
  Draw();
  std::string plainDefines;
  ServiceEngine::GLProgram* plain = m_pRenderer->GetProgram(
      false, true, false, false, false, false, false, false, 0, false, false, "", &plainDefines);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plainDefines, "LV;DIRECTIONAL_LIGHT_COUNT 4;FRENSNEL_EFFECT");
  // GL sets uniforms to 0 when a program is linked, so zeros mean that nothing was uploaded to
  // this one.
  for (float v : colours(plain)) EXPECT_FLOAT_EQ(v, 0.0f);
  ServiceEngine::GLProgram* litFresnel = m_pRenderer->GetProgram(
      false, true, false, true, false, false, false, false, 0, false, true, "");
  ASSERT_NE(litFresnel, nullptr);
  EXPECT_FLOAT_EQ(colours(litFresnel)[0], 0.5f);
}

TEST_F(SkinnedMeshRendererTest, OnlyTheFirstFourLightsShine) {
  // Four lights of intensity 0, then a bright fifth one that must not reach the program.
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("five_lights", {{0.0f, 0.0f, 0.4f, 0.0f, "white.png"}});
  config.m_bEnableLighting = true;
  // Without specular the result is only the ambient term plus the diffuse light, which makes the
  // expected numbers simple.
  config.m_bEnableSpecular = false;
  config.m_fAmbientColor = {0.25f, 0.25f, 0.25f};
  for (int i = 0; i < 4; ++i)
    config.m_vDirectLights.push_back({{1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
  config.m_vDirectLights.push_back({{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}});
  Init(config);
  // Only the ambient term is left: 0.25 * 255 = 63.75, which rounds to 64. The fifth light would
  // have driven the pixel to 255.
  EXPECT_NEAR(At(Draw(), 0.0f, 0.0f)[0], 64, 1);
  m_pRenderer->m_config.m_vDirectLights.erase(m_pRenderer->m_config.m_vDirectLights.begin());
  // Ambient 0.25 plus a full light gives 1.25, which is clamped to 255.
  EXPECT_EQ(At(Draw(), 0.0f, 0.0f)[0], 255);  // the bright light is now the fourth
}

TEST_F(SkinnedMeshRendererTest, MultisampleTargetKeepsDepthWhenItsClearIsOff) {
  // Frame 1 draws the square near; frame 2 draws it far into a cleared target. With the depth
  // clear off, frame 1's depth hides frame 2's square.
  for (bool clearDepth : {true, false}) {
    SCOPED_TRACE(clearDepth);
    // A fresh renderer for each pass, so that the depth kept in one pass cannot affect the other.
    m_pRenderer = NewRenderer();
    SkinnedMeshRenderConfig config;
    config.m_strPath = WriteModel("msaa", {{0.0f, 0.0f, 0.5f, 0.0f, "red.png"}});
    config.m_bEnableMSAA = true;
    config.m_bMSAADepthClear = clearDepth;
    Init(config);
    SkinnedMeshTransformSet near;
    // Element 14 is the z translation: the square is drawn at depth -0.5 in the first frame and at
    // 0.5 in the second.
    near.m_fWorldViewProjection[14] = -0.5f;
    SkinnedMeshTransformSet far;
    far.m_fWorldViewProjection[14] = 0.5f;
    const std::vector<uint8_t> first = Draw(near);
    EXPECT_COLOUR(first, 0.0f, 0.0f, "red.png");
    EXPECT_BLACK(first, 0.8f, 0.8f);
    const std::vector<uint8_t> second = Draw(far);
    if (clearDepth) {
      EXPECT_COLOUR(second, 0.0f, 0.0f, "red.png");
    } else {
      // The kept depth of -0.5 rejects the square at 0.5. Black rather than red also shows that
      // the colour of frame 1 does not survive along with its depth.
      EXPECT_BLACK(second, 0.0f, 0.0f);
    }
  }
}

TEST_F(SkinnedMeshRendererTest, AMissingModelIsLoggedAndDrawsNothing) {
  SkinnedMeshRenderConfig config;
  config.m_strPath = m_folder.Path() + "absent.obj";
  lvtest::LogCapture log;
  Init(config);
  EXPECT_FALSE(m_pRenderer->m_bModelLoaded);
  const std::vector<std::string> texts = log.Texts();
  // The number of texts stands for "not found". `parse` keeps the first match and `load` the last,
  // and the comparison below then requires the parser's message to come before the loader's.
  size_t parse = texts.size();
  size_t load = texts.size();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (parse == texts.size() &&
        texts[i].find("Error parsing '" + config.m_strPath + "': '") != std::string::npos)
      parse = i;
    if (texts[i].find("Could not load " + config.m_strPath) != std::string::npos) load = i;
  }
  ASSERT_LT(parse, texts.size());
  ASSERT_LT(load, texts.size());
  EXPECT_LT(parse, load);
  // The config names no occluder either, and that is reported separately from the missing model.
  EXPECT_TRUE(log.Contains("No use basic mesh"));
  // Rendering without a model is allowed: it leaves the target as cleared, and Draw also checks
  // that it raises no GL error.
  const std::vector<uint8_t> pixels = Draw();
  for (float x : {-0.5f, 0.0f, 0.5f}) EXPECT_BLACK(pixels, x, 0.0f);
}

TEST_F(SkinnedMeshRendererTest, LoadFailuresOfTheOccluderAndEmptyModels) {
  m_folder.Write("empty.obj", "# nothing\n");
  lvtest::LogCapture log;
  EXPECT_FALSE(m_pRenderer->LoadBasicMesh(m_folder.Path() + "absent_head.obj"));
  EXPECT_TRUE(log.Contains("Could not load " + m_folder.Path() + "absent_head.obj"));
  EXPECT_FALSE(m_pRenderer->m_bBasicModelLoaded);
  // An empty path means that no occluder is wanted and counts as success, whereas a path that
  // cannot be loaded is a failure.
  EXPECT_TRUE(m_pRenderer->LoadBasicMesh(""));
  EXPECT_TRUE(log.Contains("No use basic mesh"));
  // The log already holds a "Could not load" from the missing occluder, which would satisfy the
  // check below on its own.
  log.Clear();
  EXPECT_FALSE(m_pRenderer->LoadMesh(m_folder.Path() + "empty.obj", {}));
  // Assimp refuses a file without geometry, or gives a scene without meshes.
  EXPECT_TRUE(log.Contains("Zero mesh!") || log.Contains("Could not load"));

  // Never given a service context. The model file itself is valid, so the missing context alone
  // makes the load fail.
  SkinnedMeshRenderer orphan;
  log.Clear();
  const std::string path = WriteModel("orphan", {{0.0f, 0.0f, 0.2f, 0.0f, "red.png"}});
  EXPECT_FALSE(orphan.LoadMesh(path, {}));
  EXPECT_TRUE(log.Contains("failed to SetServiceContext."));
  EXPECT_TRUE(log.Contains("Could not load " + path));
}

TEST_F(SkinnedMeshRendererTest, ReflectionsUseTheCubeMapOrElseTheTwoDimensionalImage) {
  const std::vector<std::string> faces = {"right.png",  "left.png",  "top.png",
                                          "bottom.png", "front.png", "back.png"};
  // Blue faces, a green sphere image and a red base texture: the colour of the pixel tells which
  // source was reflected.
  for (const std::string& face : faces) SaveTexture(face, {0, 0, 255, 255}, 8);
  SaveTexture("sphere.png", {0, 255, 0, 255});
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("shiny", {{0.0f, 0.0f, 0.5f, 0.0f, "red.png"}});
  config.m_bEnableReflection = true;
  // At strength 1 the reflection replaces the base colour entirely, so the exact comparisons below
  // hold.
  config.m_mapReflectionEachMesh = {{0, 1.0f}};
  config.m_strReflectionTexturePath = "sphere.png";
  config.m_fViewPosition = {0.0f, 0.0f, 2.0f};
  config.m_vEMTexturePaths = faces;
  Init(config);
  ASSERT_NE(m_pRenderer->m_pEMCubeTexture, nullptr);
  ASSERT_NE(m_pRenderer->m_pReflectionTexture, nullptr);
  EXPECT_COLOUR(Draw(), 0.0f, 0.0f, "blue.png");
  // The id is kept so that its deletion can be checked once the renderer that owns the texture is
  // gone.
  const GLuint cube = m_pRenderer->m_pEMCubeTexture->m_nTextureId;
  GLint state[4] = {};
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &state[0]);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, &state[1]);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, &state[2]);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, &state[3]);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  EXPECT_EQ(state[0], GL_LINEAR);
  EXPECT_EQ(state[1], GL_LINEAR);
  EXPECT_EQ(state[2], GL_CLAMP_TO_EDGE);
  EXPECT_EQ(state[3], GL_CLAMP_TO_EDGE);
  EXPECT_TRUE(glIsTexture(cube));

  // One face missing: no cube map, and the sphere image reflects. The old renderer's cube
  // map goes with it.
  config.m_vEMTexturePaths[3] = "no_such_bottom.png";
  m_pRenderer = NewRenderer();
  // Checked before Init loads new textures, since GL may hand out a freed name again.
  EXPECT_FALSE(glIsTexture(cube));
  lvtest::LogCapture log;
  Init(config);
  EXPECT_TRUE(log.Contains("SkinnedMeshRenderer::LoadEMCubemap:: failed to LoadCubeMap."));
  EXPECT_EQ(m_pRenderer->m_pEMCubeTexture, nullptr);
  EXPECT_COLOUR(Draw(), 0.0f, 0.0f, "green.png");

  // Faces of different sizes cannot make a cube map either.
  SaveTexture("small_left.png", {0, 0, 255, 255}, 4);
  // Starts again from the complete list, because entry 3 was changed above. Only the left face now
  // differs, at 4 by 4 against 8 by 8.
  config.m_vEMTexturePaths = faces;
  config.m_vEMTexturePaths[1] = "small_left.png";
  m_pRenderer = NewRenderer();
  log.Clear();
  Init(config);
  EXPECT_TRUE(log.Contains("failed to LoadCubeMap."));
  EXPECT_EQ(m_pRenderer->m_pEMCubeTexture, nullptr);
}

TEST_F(SkinnedMeshRendererTest, MatcapAndReflectionImagesKeepTheirSampling) {
  SaveTexture("matcap.png", {128, 128, 128, 255});
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel("matcap", {{0.0f, 0.0f, 0.5f, 0.0f, "white.png"}});
  config.m_strMatCapTexturePath = "matcap.png";
  Init(config);
  ASSERT_NE(m_pRenderer->m_pMatCapTexture, nullptr);
  EXPECT_EQ(lvtest::SamplingState(m_pRenderer->m_pMatCapTexture->m_nTextureId),
            (std::vector<GLint>{GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}));
  // White times twice the matcap's mid grey.
  const Rgba centre = At(Draw(), 0.0f, 0.0f);
  // 2 * 128 / 255 is just above 1, so white stays at 255.
  EXPECT_EQ(centre[0], 255);
  std::string defines;
  // Every feature argument is off, so MATCAP comes from the renderer's own state and not from the
  // caller.
  m_pRenderer->GetProgram(false, false, false, false, false, false, false, false, 0, false, false,
                          "", &defines);
  EXPECT_EQ(defines, "LV;MATCAP");
}

TEST_F(SkinnedMeshRendererTest, DefineListsFollowTheRenderersOrder) {
  // No model and no Init: building a program needs only the service context, and the config and
  // capability flags can be set directly.
  SkinnedMeshRenderConfig& c = m_pRenderer->m_config;
  c.m_vFresnelParams = {1.0f, 0.5f, 1.0f, 1.0f, 1.0f};
  c.m_bEnableFresnelEffect = true;
  c.m_bHalfLambert = true;
  m_pRenderer->m_bFaceReconstructor = true;
  m_pRenderer->m_bFBOFetchSupported = true;
  m_pRenderer->m_bFBOFetchEnabled = true;
  std::string defines;
  ASSERT_NE(m_pRenderer->GetProgram(true, true, true, true, true, true, false, false, 1, true, true,
                                    "BLEND_MODE_SCREEN", &defines),
            nullptr);
  EXPECT_EQ(defines,
            "LV;SKINNING;DIRECTIONAL_LIGHT_COUNT 4;BUMPED;REFLECT;REFLECT_MODE_ADD;"
            "REFLECT_CUBE_MAP;SPECULAR;COOK_TORRANCE;LIGHT_EFFECT_TEXTURE;BLEND_MODE_SCREEN;"
            "FRENSNEL;FRENSNEL_EFFECT;HALFLAMBER;DFACERECONSTRUCTOR");
  m_pRenderer->m_bFaceReconstructor = false;
  // With these values FRENSNEL drops out of the list, while the separate effect switch still
  // yields FRENSNEL_EFFECT.
  c.m_vFresnelParams = {0.0f, 0.5f};
  // The ninth and tenth arguments are the same 1 and true as before, but with the reflection flags
  // off they add no reflection define. The frame buffer fetch define appears now, although both of
  // its flags were already on for the first list.
  ASSERT_NE(m_pRenderer->GetProgram(false, false, false, false, false, false, false, false, 1, true,
                                    false, "", &defines),
            nullptr);
  EXPECT_EQ(defines, "LV;FRENSNEL_EFFECT;HALFLAMBER;LV_USE_GL_EXT_shader_framebuffer_fetch");
  // Registered under the key of "3D_COMMON" and its list.
  ServiceEngine::GLProgram* again = m_pContext->GetGLProgramService()->RegisterProgramByChose(
      ServiceEngine::GLProgramService::GenerateProgramKey("3D_COMMON", defines), "", "", "", "",
      defines);
  EXPECT_EQ(again, m_pRenderer->GetProgram(false, false, false, false, false, false, false, false,
                                           1, true, false, ""));
}

// A scene of one textured square whose four vertices all hang on bone 0 with weight 1.
std::unique_ptr<aiScene> SkinnedSquare() {
  // Assimp's destructors free this tree: the scene deletes its meshes and materials, and a mesh
  // its arrays, faces and bones. Everything must therefore be allocated with new or new[] as here,
  // and the counts must match the arrays.
  auto* mesh = new aiMesh();
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = 4;
  mesh->mVertices =
      new aiVector3D[4]{{-0.4f, -0.4f, 0}, {0.4f, -0.4f, 0}, {0.4f, 0.4f, 0}, {-0.4f, 0.4f, 0}};
  mesh->mNormals = new aiVector3D[4]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  mesh->mTextureCoords[0] = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh->mNumUVComponents[0] = 2;
  mesh->mNumFaces = 2;
  mesh->mFaces = new aiFace[2];
  mesh->mFaces[0].mNumIndices = 3;
  mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
  mesh->mFaces[1].mNumIndices = 3;
  mesh->mFaces[1].mIndices = new unsigned[3]{0, 2, 3};
  // The bone's offset matrix keeps its default, the identity, and the scene gets neither nodes nor
  // animations, so skinning should leave the vertices in place.
  auto* bone = new aiBone();
  bone->mName = aiString("root");
  bone->mNumWeights = 4;
  // Each vertex has a single weight of 1, so its weights sum to 1 without normalising.
  bone->mWeights = new aiVertexWeight[4]{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}};
  mesh->mNumBones = 1;
  mesh->mBones = new aiBone* [1] { bone };
  auto* material = new aiMaterial();
  aiString texture("red.png");
  material->AddProperty(&texture, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
  auto scene = std::make_unique<aiScene>();
  scene->mNumMeshes = 1;
  scene->mMeshes = new aiMesh* [1] { mesh };
  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial* [1] { material };
  return scene;
}

TEST_F(SkinnedMeshRendererTest, ASkinnedModelDrawsInItsBindPose) {
  const std::unique_ptr<aiScene> scene = SkinnedSquare();
  std::vector<uint8_t> frames[2];
  // Draws the same scene once through the plain program and once through the skinning one; the
  // frames are then compared byte by byte.
  for (bool skinning : {false, true}) {
    SCOPED_TRACE(skinning);
    m_pRenderer = NewRenderer();
    m_pRenderer->m_config.m_bEnableSkinning = skinning;
    // Lighting makes the frames depend on the normals as well, so a wrongly skinned normal would
    // show. Ambient 0.5 plus the head-on light 0.5 gives exactly 1, which leaves the red
    // unchanged.
    m_pRenderer->m_config.m_bEnableLighting = true;
    m_pRenderer->m_config.m_vDirectLights = {{{0.5f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, -1.0f}}};
    m_pRenderer->m_config.m_fAmbientColor = {0.5f, 0.5f, 0.5f};
    // Init is bypassed because the scene is built in memory. The steps it would take are done by
    // hand: give the model its context, load the scene and mark the model as loaded. No
    // skinned.obj is ever written; the path only goes along with the scene.
    m_pRenderer->m_model.SetServiceContext(m_pContext.get());
    ASSERT_TRUE(
        m_pRenderer->m_model.LoadScene(scene.get(), m_folder.Path() + "skinned.obj", false));
    ASSERT_EQ(m_pRenderer->m_model.m_nBoneCount, 1u);
    m_pRenderer->m_bModelLoaded = true;
    lvtest::LogCapture log;
    frames[skinning ? 1 : 0] = Draw();
    EXPECT_FALSE(log.Contains("there is no uniform called: "))
        << (log.Texts().empty() ? "" : log.Texts()[0]);
  }
  EXPECT_COLOUR(frames[1], 0.0f, 0.0f, "red.png");
  EXPECT_BLACK(frames[1], 0.6f, 0.0f);
  EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(SkinnedMeshRendererTest, RenderLeavesTheGLStateAsItFoundIt) {
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel(
      "state", {{0.0f, 0.0f, 0.3f, 0.0f, "red.png"}, {0.5f, 0.5f, 0.2f, 0.0f, "green.png"}});
  config.m_strBasicPath = WriteModel("state_head", {{-0.5f, -0.5f, 0.2f, 0.0f, ""}});
  // The config combines the occluder, lighting, bumping, skinning, transparency and culling, so
  // that one frame goes through many of the states that have to be restored.
  config.m_bEnableLighting = true;
  config.m_bEnableBumping = true;
  config.m_bEnableSkinning = true;
  config.m_vDirectLights = {{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}};
  // Mesh 0 is drawn last because it is transparent, so the frame ends with a mesh that does not
  // write depth, and the depth mask has to be turned on again after it.
  config.m_vTransparentMeshIndices = {0};
  config.m_vCullFaceIndices = {1};
  Init(config);
  Draw();
  GLint maxAttributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
  for (GLint i = 0; i < maxAttributes; ++i) {
    // This and the other query variables start with a value that fails the check, so a query that
    // writes nothing cannot pass.
    GLint enabled = 1;
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0) << "attribute " << i;
  }
  GLint buffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  EXPECT_EQ(buffer, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
  EXPECT_EQ(buffer, 0);
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  // GL applies the depth mask to glClear too, so a mask left off would keep a later depth clear
  // from working.
  EXPECT_EQ(depthMask, GL_TRUE);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(m_pTarget->m_bUseDepth);
}

// The built-in text with its compacted names written out in full, as a shader file holds it.
std::string WithFullNames(const char* builtIn) {
  std::string text = ServiceEngine::ShaderTable::GetEmbeddedShader(builtIn);
  std::size_t count = 0;
  const ServiceEngine::ShaderIdentifier* ids = ServiceEngine::ShaderTable::GetIdentifiers(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Only names of the mesh shaders are replaced; entries of other scopes do not concern these
    // texts.
    if (std::string(ids[i].pScope) != "Mesh3D") continue;
    // The word boundaries keep a short name from being replaced inside a longer one: a name "ab"
    // would be left alone within "abc".
    text = std::regex_replace(text, std::regex(std::string("\\b") + ids[i].pShortName + "\\b"),
                              ids[i].pFullName);
  }
  return text;
}

TEST_F(SkinnedMeshRendererTest, ShaderFilesAreAddressedByTheirReadableNames) {
  // Files of the readable sources: every input is set by its readable name, and the frame is
  // the built-in one.
  m_folder.Write("OGL/1166466556_1515946146", WithFullNames("Mesh3DCommon_vertex"));
  m_folder.Write("OGL/1166466556_1536923459", WithFullNames("Mesh3DCommon_fragment"));
  m_folder.Write("OGL/1166466556_3539271841", WithFullNames("Mesh3DHead_vertex"));
  m_folder.Write("OGL/1166466556_3543284083", WithFullNames("Mesh3DHead_fragment"));
  SkinnedMeshRenderConfig config;
  config.m_strPath = WriteModel(
      "named", {{0.0f, 0.0f, 0.5f, 0.0f, "grey.png"}, {0.6f, 0.6f, 0.2f, 0.0f, "green.png"}});
  config.m_strBasicPath = WriteModel("named_head", {{-0.4f, -0.4f, 0.2f, -0.5f, ""}});
  config.m_bEnableLighting = true;
  // Unequal channels and a slanted direction make the frame sensitive to each light input, and
  // with the grey texture no channel reaches 255, where differences would be cut off.
  config.m_vDirectLights = {{{0.5f, 0.25f, 0.5f, 1.0f}, {0.2f, 0.0f, -1.0f}}};
  config.m_fAmbientColor = {0.25f, 0.25f, 0.25f};
  config.m_fViewPosition = {0.0f, 0.0f, 2.0f};
  config.m_bEnableSkinning = true;
  Init(config);
  const std::vector<uint8_t> builtIn = Draw();
  // A context of its own, so no program built from the embedded texts is found again.
  ServiceEngine::ServiceContext files;
  // The same scratch folder, so this context finds both the textures and the shader files written
  // above.
  files.GetPathService()->SetPath(m_folder.Path(), ServiceEngine::kPathTypeBuiltIn);
  // Only this context is switched over; the fixture's context is left as it was and has drawn the
  // reference frame.
  files.GetGlobalStateService()->m_bShaderName = true;
  // Not NewRenderer, which would attach the fixture's context.
  m_pRenderer = std::make_unique<SkinnedMeshRenderer>();
  m_pRenderer->SetServiceContext(&files);
  Init(config);
  lvtest::LogCapture log;
  const std::vector<uint8_t> fromFiles = Draw();
  // `files` is a local and is destroyed at the end of the test, before TearDown runs, so the
  // renderer that points to it has to go first.
  m_pRenderer.reset();
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  EXPECT_FALSE(log.Contains("Failed to create GLProgram"));
  EXPECT_EQ(fromFiles, builtIn);
  // Two empty frames would be equal as well, so this shows that the face was drawn, and the next
  // probe that the occluder hid part of it.
  EXPECT_NE(Str(At(builtIn, 0.2f, 0.2f)), Str(kBlack));
  EXPECT_BLACK(builtIn, -0.4f, -0.4f);
}

}  // namespace
