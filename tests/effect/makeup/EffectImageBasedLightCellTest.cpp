// The image-based-light cell on the shared surfaceless context, with its model, textures and
// mip level files written by the tests into a scratch folder: the material-size check, the
// texture checks of each switch, the default camera, the head pose with its roll limit, the
// clear colour of a cell with nothing to draw, the GL state it leaves, the mip levels, the
// export and the required data.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectImageBasedLightCell.h"
#include "effect/makeup/GLImageBasedLightFilter.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "service/mesh3d/ModelFileTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/ImageBasedLightCellTestSupport.h"

namespace {

using EffectEngine::EffectImageBasedLightCell;
using EffectEngine::Matrix4;
using LVCore::lv_json;
using Rgba = std::array<float, 4>;

// The fixture adds a way to build a cell from JSON and two helpers for pixels and logs. The
// context, the scratch folder and the list that keeps the cells alive come from the base class, so
// a test works on raw pointers and releases nothing itself.
class EffectImageBasedLightCellTest : public lvtest::ImageBasedLightCellTest {
 protected:
  // A cell that has read {"IBL": ibl} from the scratch folder.
  EffectImageBasedLightCell* MakeCell(const lv_json& ibl) {
    // The cell is heap-allocated and handed to m_cells, so the returned pointer stays valid when a
    // test makes further cells and the list grows. The caller must not delete it.
    auto cell = std::make_unique<EffectImageBasedLightCell>();
    cell->SetServiceContext(m_context.get());
    lv_json entry = lv_json::object();
    entry["IBL"] = ibl;
    cell->Read(entry, m_folder.Path());
    m_cells.push_back(std::move(cell));
    return m_cells.back().get();
  }

  // Every pixel of the bound frame buffer of `width` x `height`.
  static std::vector<Rgba> ReadBound(int width, int height) {
    // Pixel (x, y) ends up at index y * width + x, with row 0 at the bottom as glReadPixels
    // delivers it. The cast comes before the multiplication so the product is computed as size_t.
    // The read takes whatever frame buffer is bound, so the caller needs the float target bound
    // first; a successful RenderMaterial leaves it so.
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
  }

  // Matches by substring and fails on a repeated message as well as on an absent one. An entry
  // that holds the text twice still counts as one.
  static bool LoggedOnce(const lvtest::LogCapture& log, const std::string& text) {
    int count = 0;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find(text) != std::string::npos) ++count;
    }
    return count == 1;
  }
};

// Both dimensions have to be above nine. The two mixed cases put 9 on one side and 512 on the
// other, so a check on the area or on a single side would let one of them through.
TEST_F(EffectImageBasedLightCellTest, MaterialSizeAboveNineInitialisesAFloatTargetWithDepth) {
  struct Case {
    int width;
    int height;
    bool initialises;
  };
  const Case cases[] = {{10, 10, true}, {9, 512, false}, {512, 9, false}, {0, 0, false}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EffectImageBasedLightCell* cell =
        MakeCell({{"ModelPath", "model.obj"}, {"MaterialSize", {c.width, c.height}}});
    // The capture starts after MakeCell, so messages logged while reading the JSON are not among
    // the entries, and Entries()[0] below is the first one from Initialize.
    lvtest::LogCapture log;
    EXPECT_EQ(cell->Initialize(), c.initialises);
    EXPECT_EQ(cell->m_bIsInit, c.initialises);
    if (c.initialises) {
      ASSERT_NE(cell->m_pMaterialFBO, nullptr);
      EXPECT_EQ(cell->m_pMaterialFBO->m_nFormat, GL_RGBA32F);
      EXPECT_TRUE(cell->m_pMaterialFBO->m_bUseDepth);
      EXPECT_EQ(cell->m_pMaterialFBO->m_nWidth, c.width);
      EXPECT_EQ(cell->m_pMaterialFBO->m_nHeight, c.height);
      EXPECT_TRUE(cell->Initialize());  // once only
    } else {
      const std::string text = "EffectImageBasedLightCell::Initialize::Invalid Material Size: " +
                               std::to_string(c.width) + "*" + std::to_string(c.height);
      EXPECT_TRUE(LoggedOnce(log, text));
      ASSERT_FALSE(log.Entries().empty());
      EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
      EXPECT_EQ(cell->m_pMaterialFBO, nullptr);
    }
  }
}

// With no "Samplers" entry, Initialize succeeds even with UseDiffuseTex on, whereas the same
// switch beside a sampler list makes it fail in EachSwitchAsksForItsOwnTexture. What remains
// visible is the clear colour: BaseColor when the diffuse switch is off, and transparent black
// when it is on.
TEST_F(EffectImageBasedLightCellTest, CellWithNothingToDrawRendersOnlyItsClearColour) {
  struct Case {
    const char* model;
    bool diffuse;
    Rgba expected;
  };
  // No samplers: the filter refuses to draw. A model that does not load leaves nothing to
  // draw either, and initialisation goes on.
  const Case cases[] = {
      {"model.obj", false, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"model.obj", true, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"missing.obj", false, {0.2f, 0.4f, 0.6f, 0.8f}},
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.diffuse ? " diffuse" : ""));
    EffectImageBasedLightCell* cell =
        MakeCell({{"ModelPath", c.model},
                  {"MaterialSize", {16, 12}},
                  {"SwitchOpt", {{"UseDiffuseTex", c.diffuse}}},
                  {"Parameters", {{"BaseColor", {0.2, 0.4, 0.6, 0.8}}}}});
    lvtest::LogCapture log;
    ASSERT_TRUE(cell->Initialize());
    // The load failure is expected in the log for missing.obj and must be absent for the two cases
    // whose model exists, while Initialize returns true for all three.
    EXPECT_EQ(log.Contains("fail to load file:"), std::string(c.model) == "missing.obj");
    // A null face is accepted and still counts as a successful render. The material target stays
    // bound afterwards, which is what ReadBound reads.
    ASSERT_TRUE(cell->RenderMaterial(nullptr));
    const std::vector<Rgba> pixels = ReadBound(16, 12);
    // ASSERT stops at the first wrong pixel instead of reporting up to 192 of them. The printed
    // index i gives column i % 16 and row i / 16.
    for (size_t i = 0; i < pixels.size(); ++i) {
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(pixels[i][k], c.expected[k], 1e-6f) << i;
    }
  }
}

// Two of the three textures asked for without any switch are supplied here, which leaves
// PrefilterEnvMap as the one to be reported.
TEST_F(EffectImageBasedLightCellTest, AlwaysNeededTexturesAreEachReportedAndFail) {
  WritePng("dfg.png", 4, {255, 255, 255, 255});
  WritePng("bump.png", 4, {128, 128, 255, 255});
  EffectImageBasedLightCell* cell =
      MakeCell({{"ModelPath", "model.obj"},
                {"MaterialSize", {16, 16}},
                {"Samplers", {Sampler("DFG", "dfg.png"), Sampler("Bump", "bump.png")}}});
  lvtest::LogCapture log;
  EXPECT_FALSE(cell->Initialize());
  EXPECT_FALSE(cell->m_bIsInit);
  // Counting the common ending of the message shows that the supplied DFG and Bump textures are
  // not reported as well; the LoggedOnce check then pins down which one was missing.
  int missing = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("texture is nullptr") != std::string::npos) ++missing;
  }
  EXPECT_EQ(missing, 1);
  EXPECT_TRUE(LoggedOnce(
      log, "EffectImageBasedLightCell::InitSamplers:: PrefilterEnvMap texture is nullptr"));
}

TEST_F(EffectImageBasedLightCellTest, EachSwitchAsksForItsOwnTexture) {
  struct Case {
    lv_json switches;
    const char* present;  // a further texture that is there, or ""
    const char* message;
  };
  // The message texts are compared letter by letter with the log, so the spelling "Irrandiance"
  // has to match the one the cell uses for both the switch and the message.
  const Case cases[] = {
      {{{"UseDiffuseTex", true}}, "", "Diffuse texture is nullptr"},
      {{{"UsePBRTex", true}}, "", "PBR texture is nullptr"},
      // Each switch by itself: the roughness texture is asked for beside the packed one.
      {{{"UsePBRTex", true}, {"UseRoughnessTex", true}}, "PBR", "Roughness texture is nullptr"},
      {{{"UseMetallicTex", true}}, "", "Metallic texture is nullptr"},
      {{{"UseAOTex", true}}, "", "AO texture is nullptr"},
      {{{"EnableIrrandiance", true}}, "", "IrrandianceMap texture is nullptr"},
      {{{"UseOpacityTex", true}}, "", "Opacity texture is nullptr"},
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lv_json samplers = BasicSamplers();
    // The conversion to std::string compares the contents; comparing the const char* with a
    // literal would compare addresses.
    if (std::string(c.present) != "") {
      WritePng("extra.png", 4, {10, 20, 30, 255});
      samplers.push_back(Sampler(c.present, "extra.png"));
    }
    EffectImageBasedLightCell* cell = MakeCell({{"ModelPath", "model.obj"},
                                                {"MaterialSize", {16, 16}},
                                                {"SwitchOpt", c.switches},
                                                {"Samplers", samplers}});
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(LoggedOnce(log, std::string("EffectImageBasedLightCell::InitSamplers:: ") +
                                    c.message));
  }
}

// The glitter lines print each texture's pointer instead of saying "texture is nullptr". Both
// lines appear even though only one texture is missing, so the test tells them apart by the
// printed value. The sampler is named "RainBow" while the log line says "Rainbow".
TEST_F(EffectImageBasedLightCellTest, GlitterWithOnlyTheRainbowLogsBothGlitterLines) {
  lv_json samplers = BasicSamplers();
  WritePng("rainbow.png", 4, {255, 0, 255, 255});
  samplers.push_back(Sampler("RainBow", "rainbow.png"));
  EffectImageBasedLightCell* cell = MakeCell({{"ModelPath", "model.obj"},
                                              {"MaterialSize", {16, 16}},
                                              {"SwitchOpt", {{"EnableGlitter", true}}},
                                              {"Samplers", samplers}});
  lvtest::LogCapture log;
  EXPECT_FALSE(cell->Initialize());
  std::string rainbow;
  std::string mask;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("InitSamplers:: Rainbow texture is ") != std::string::npos) rainbow = e.text;
    if (e.text.find("InitSamplers:: GlitterMask texture is ") != std::string::npos) mask = e.text;
  }
  ASSERT_FALSE(rainbow.empty());
  ASSERT_FALSE(mask.empty());
  // The pointer is the last word of the line, taken from after the final space. How a null pointer
  // is printed depends on the C library, hence the three accepted spellings.
  const std::string maskPointer = mask.substr(mask.rfind(' ') + 1);
  EXPECT_TRUE(maskPointer == "(nil)" || maskPointer == "0" || maskPointer == "0x0") << mask;
  const std::string rainbowPointer = rainbow.substr(rainbow.rfind(' ') + 1);
  EXPECT_NE(rainbowPointer, "(nil)") << rainbow;
}

TEST_F(EffectImageBasedLightCellTest, DefaultCameraLooksDownZWithTheModelInFront) {
  EffectImageBasedLightCell cell;
  cell.InitMatrices();
  // Entries are addressed as [row][column] for column vectors, so translations sit in column 3.
  // With -1 at [3][2], w is the negated view-space z, which means visible points have negative z
  // in view space.
  const Matrix4& p = cell.m_mProjectionMatrix;
  EXPECT_FLOAT_EQ(p.m_aData[0][0], 2.0f);
  EXPECT_FLOAT_EQ(p.m_aData[1][1], 4.0f);
  EXPECT_FLOAT_EQ(p.m_aData[3][2], -1.0f);
  // near and far back from the depth row: P22 = -(f + n) / (f - n), P23 = -2fn / (f - n).
  const float zNear = p.m_aData[2][3] / (p.m_aData[2][2] - 1.0f);
  const float zFar = p.m_aData[2][3] / (p.m_aData[2][2] + 1.0f);
  EXPECT_NEAR(zNear, 1.0f, 1e-4f);
  // The tolerance is wide because P22 + 1 is only about -0.00125: a rounding step of 6e-8 in P22
  // alone shifts the recovered far plane by nearly 0.08.
  EXPECT_NEAR(zFar, 1600.0f, 0.5f);
  int zeros = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) zeros += p.m_aData[r][c] == 0.0f ? 1 : 0;
  }
  // Five of the sixteen entries are non-zero: the two scales, the two depth terms and the -1. This
  // count also rules out an off-centre frustum and a non-zero [3][3].
  EXPECT_EQ(zeros, 11);
  Matrix4 view;
  // The view matrix mirrors z, so a model translated to z = +100 lands at view z = -100, in front
  // of the camera with w = 100.
  view.m_aData[2][2] = -1.0f;
  Matrix4 translation;
  translation.m_aData[0][3] = 0.0f;
  translation.m_aData[1][3] = -30.0f;
  translation.m_aData[2][3] = 100.0f;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(cell.m_mViewMatrix.m_aData[r][c], view.m_aData[r][c]);
      EXPECT_EQ(cell.m_mTranslateMatrix.m_aData[r][c], translation.m_aData[r][c]);
    }
  }
}

// Rx, Ry, Rz written out on their own.
Matrix4 AxisRotation(int axis, float a) {
  // Relies on a new Matrix4 being the identity, because the 1 on the rotation axis and the last
  // row and column are not written here.
  Matrix4 m;
  // Taking the other two axes in cyclic order keeps the signs right for all three. For axis 1 this
  // gives i = 2 and j = 0, so -sin lands at [2][0] and +sin at [0][2], as Ry requires.
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  m.m_aData[i][i] = std::cos(a);
  m.m_aData[i][j] = -std::sin(a);
  m.m_aData[j][i] = std::sin(a);
  m.m_aData[j][j] = std::cos(a);
  return m;
}

TEST_F(EffectImageBasedLightCellTest, HeadPoseTurnsTheModelWithItsRollLimited) {
  EffectImageBasedLightCell* cell = MakeCell(
      {{"ModelPath", "model.obj"}, {"MaterialSize", {16, 16}}, {"PosEstimatorTrans", {1, 2, 300}}});
  ASSERT_TRUE(cell->Initialize());
  struct Case {
    float roll;
    float drawn;
  };
  // Roll is limited to 0.4 radians either way, and a value inside the range passes unchanged. The
  // three cases share one cell, so the model matrix also has to be rebuilt on each render; one
  // that accumulated would fail from the second case on.
  const Case cases[] = {{0.6f, 0.4f}, {-1.0f, -0.4f}, {0.25f, 0.25f}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roll);
    ServiceEngine::Face2DInfo face;
    // Filling in the six values is not enough: the pose has to be marked valid in this map.
    face.m_mapValid[ServiceEngine::kFace2DHeadPose16] = true;
    // Values 3 to 5 are the rotations about x, y and z. The first three, 5, 6 and 7, must not
    // reach the model matrix, whose translation is expected to be the configured 1, 2, 300.
    const float pose[6] = {5, 6, 7, 0.1f, -0.2f, c.roll};
    std::copy(pose, pose + 6, face.m_stHeadPose16.m_fValues);
    ASSERT_TRUE(cell->RenderMaterial(&face));
    // Read from the right, the model turns about x first, then y, then z. Another order gives a
    // different matrix as soon as two angles are non-zero.
    Matrix4 expected = AxisRotation(2, c.drawn) * AxisRotation(1, -0.2f) * AxisRotation(0, 0.1f);
    expected.m_aData[0][3] = 1.0f;
    expected.m_aData[1][3] = 2.0f;
    expected.m_aData[2][3] = 300.0f;
    // normal^T * model is the identity when normal = transpose(inverse(model)).
    Matrix4 normalTransposed = cell->m_mNormalMatrix;
    normalTransposed.Transpose();
    const Matrix4 product = normalTransposed * cell->m_mModelMatrix;
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(cell->m_mModelMatrix.m_aData[r][k], expected.m_aData[r][k], 1e-5f);
        EXPECT_NEAR(product.m_aData[r][k], r == k ? 1.0f : 0.0f, 1e-4f);
      }
    }
  }
}

TEST_F(EffectImageBasedLightCellTest, FaceWithoutAPoseIsReportedAndNothingIsDrawn) {
  EffectImageBasedLightCell* cell =
      MakeCell({{"ModelPath", "model.obj"},
                {"MaterialSize", {16, 16}},
                {"Parameters", {{"BaseColor", {0, 1, 0, 1}}}}});
  ASSERT_TRUE(cell->Initialize());
  // The target is painted red while BaseColor is green. A render that cleared before looking for
  // the pose would leave green, so a red pixel shows that the failure comes before the target is
  // touched.
  ASSERT_TRUE(cell->m_pMaterialFBO->Bind());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ServiceEngine::Face2DInfo face;  // no landmarks: no pose
  lvtest::LogCapture log;
  EXPECT_FALSE(cell->RenderMaterial(&face));
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].text,
            "EffectImageBasedLightCell::RenderMaterial::PosEstimator_16 is nullptr.");
  EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
  // Bound again so that the read goes to the material target, whatever the failed call left bound.
  ASSERT_TRUE(cell->m_pMaterialFBO->Bind());
  const std::vector<Rgba> pixels = ReadBound(16, 16);
  EXPECT_EQ(pixels[0], (Rgba{1, 0, 0, 1}));
  // The GL context is shared between tests, so the binding is put back to the default.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(EffectImageBasedLightCellTest, DrawsTheModelAndLeavesBlendingAndDepthOff) {
  const int size = 32;
  EffectImageBasedLightCell* cell =
      MakeCell({{"ModelPath", "model.obj"},
                {"MaterialSize", {size, size}},
                {"PosEstimatorTrans", {0, 0, 100}},
                {"Parameters",
                 {{"BaseColor", {0.5, 0.5, 0.5, 1}},
                  {"Roughness", 0.5},
                  {"IBLLuminance", 1.0},
                  {"Reflectance", 0.5},
                  {"AODegree", 1.0}}},
                {"Samplers", BasicSamplers()}});
  ASSERT_TRUE(cell->Initialize());
  // The blend settings are deliberately different from the ones expected afterwards, so the checks
  // hold only if the cell sets them itself: blending goes from on to off, and the factors from
  // SRC_ALPHA, ONE to ONE, ZERO.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glDisable(GL_DEPTH_TEST);
  ASSERT_TRUE(cell->RenderMaterial(nullptr));

  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLint value = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &value);
  EXPECT_EQ(value, GL_ONE);
  glGetIntegerv(GL_BLEND_DST_RGB, &value);
  EXPECT_EQ(value, GL_ZERO);
  // The target must still be bound on return, because callers such as ReadBound read straight from
  // it.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(static_cast<GLuint>(value), cell->m_pMaterialFBO->m_nFrameBufferId);

  // The square covers the middle 40% of the target (focal length 32 px at 100 units); the
  // corners keep the clear colour.
  const std::vector<Rgba> pixels = ReadBound(size, size);
  // 40% of 32 pixels is 12.8, so the square spans roughly columns 10 to 22. Indices 0 and 1023 are
  // opposite corners outside it, and the centre index 16 * 32 + 16 = 528 lies inside.
  const Rgba clear = {0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_EQ(pixels[0], clear);
  EXPECT_EQ(pixels[size * size - 1], clear);
  const Rgba centre = pixels[(size / 2) * size + size / 2];
  float difference = 0.0f;
  for (int k = 0; k < 3; ++k) {
    // The finite check is needed on its own: std::max(difference, NaN) returns difference, so a
    // NaN channel would be dropped silently by the next line.
    EXPECT_TRUE(std::isfinite(centre[k]));
    difference = std::max(difference, std::fabs(centre[k] - clear[k]));
  }
  // The shaded colour itself is not pinned. It is enough that one of the colour channels moves
  // visibly away from the clear colour; alpha is left out.
  EXPECT_GT(difference, 0.01f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EffectImageBasedLightCellTest, MipLevelsComeFromTheirFilesUntilOneIsMissing) {
  WritePng("dfg.png", 4, {200, 100, 0, 255});
  WritePng("bump.png", 4, {128, 128, 255, 255});
  WritePng("env/spec_0.png", 8, {255, 0, 0, 255});
  WritePng("env/spec_1.png", 4, {0, 255, 0, 255});
  WritePng("env/spec_3.png", 1, {0, 0, 255, 255});  // level 2 is missing: the chain ends
  // The path names level 0, and the further levels are looked up by the number in the file name.
  // Four levels of an 8 pixel image are 8, 4, 2 and 1 pixels wide. The two wrap modes differ, as
  // do the two filters, so swapped settings would show.
  lv_json env = {{"Name", "PrefilterEnvMap"}, {"Path", "env/spec_0.png"}, {"mipmap", true},
                 {"mipmapNum", 4},           {"minLOD", 0},             {"maxLOD", 3},
                 {"wrapS", "CLAMP"},         {"wrapT", "REPEAT"},       {"minFilter", "LINEAR_MIPMAP_LINEAR"},
                 {"magFilter", "NEAREST"},   {"NeedFlip", false}};
  EffectImageBasedLightCell* cell = MakeCell(
      {{"ModelPath", "model.obj"},
       {"MaterialSize", {16, 16}},
       {"Samplers", {Sampler("DFG", "dfg.png"), Sampler("Bump", "bump.png"), env}}});
  lvtest::LogCapture log;
  ASSERT_TRUE(cell->Initialize());
  // The gap is logged but does not make Initialize fail.
  EXPECT_TRUE(log.Contains("level 2 of "));
  ServiceEngine::GLTexture* texture =
      cell->m_mapTextures.at(EffectEngine::kIBLTexturePrefilterEnvMap).get();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->m_bMipmap);
  EXPECT_EQ(texture->m_nWrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(texture->m_nWrapT, GL_REPEAT);
  EXPECT_EQ(texture->m_nMinFilter, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(texture->m_nMagFilter, GL_NEAREST);
  // The fields above show what was parsed; this reads the wrap mode back from GL to show that it
  // was also applied to the texture object.
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  GLint parameter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &parameter);
  EXPECT_EQ(parameter, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);

  // Each level read through a frame buffer: 1 from its file, 3 generated from level 0.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  struct Level {
    int level;
    std::array<uint8_t, 4> expected;
  };
  // Level 1 is green in its file, so it must not be overwritten by the levels generated from the
  // red level 0. Level 3 has a blue file, but red is expected because the gap at level 2 ends the
  // search before that file is used.
  const Level levels[] = {{1, {0, 255, 0, 255}}, {3, {255, 0, 0, 255}}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.level);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture->m_nTextureId, l.level);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::array<uint8_t, 4> pixel = {};
    // Level 3 is a single pixel, so (0, 0) is the one position that can be read at both levels.
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, l.expected);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
}

TEST_F(EffectImageBasedLightCellTest, WriteKeepsTheKeyOrderAndCopiesTheModelAndTextures) {
  WritePng("env/spec_1.png", 4, {10, 10, 10, 255});
  WritePng("env/spec_2.png", 2, {10, 10, 10, 255});
  WritePng("env/spec_3.png", 1, {10, 10, 10, 255});
  lv_json samplers = BasicSamplers();
  // With four mip levels on this sampler, the export has to find and copy spec_1 to spec_3 too,
  // although the JSON names no path for them.
  samplers[1]["mipmap"] = true;
  samplers[1]["mipmapNum"] = 4;
  EffectImageBasedLightCell* cell =
      MakeCell({{"ModelPath", "model.obj"},
                {"PosEstimatorTrans", {1, 2, 3}},
                {"MaterialSize", {16, 16}},
                {"SwitchOpt", lv_json::object()},
                {"Parameters", {{"DirLightPositions", {0, 0, 1}}, {"DirLightColors", {1, 1, 1, 1}}}},
                {"Samplers", samplers}});

  // Never initialised: no textures and no light count, so neither "Samplers" nor lights.
  lv_json before = lv_json::object();
  cell->Write(before, "");
  ASSERT_TRUE(before.contains("IBL"));
  EXPECT_FALSE(before["IBL"].contains("Samplers"));
  EXPECT_FALSE(before["IBL"]["Parameters"].contains("DirLightPositions"));

  ASSERT_TRUE(cell->Initialize());
  lvtest::ModelScratchFolder out;
  lv_json entry = lv_json::object();
  cell->Write(entry, out.Path());
  ASSERT_TRUE(entry.contains("IBL"));
  std::vector<std::string> keys;
  for (const auto& item : entry["IBL"].items()) keys.push_back(item.key());
  // The comparison is on order as well as content: a container that sorted its keys would put
  // "MaterialSize" first.
  EXPECT_EQ(keys, (std::vector<std::string>{"ModelPath", "PosEstimatorTrans", "MaterialSize",
                                            "SwitchOpt", "Parameters", "Samplers"}));
  // The path is written relative to the output folder, although Read stores it with the folder in
  // front, as the check on m_strModelPath below shows.
  EXPECT_EQ(entry["IBL"]["ModelPath"], "model.obj");
  EXPECT_EQ(entry["IBL"]["PosEstimatorTrans"], lv_json({1.0, 2.0, 3.0}));
  EXPECT_EQ(entry["IBL"]["MaterialSize"], lv_json({16, 16}));
  EXPECT_TRUE(entry["IBL"]["Parameters"].contains("DirLightPositions"));
  EXPECT_EQ(entry["IBL"]["Samplers"].size(), 3u);
  const char* files[] = {"model.obj",      "dfg.png",        "bump.png",      "env/spec_0.png",
                         "env/spec_1.png", "env/spec_2.png", "env/spec_3.png"};
  for (const char* file : files) {
    // The folder path and the file name are joined directly, so Path() has to end with a
    // separator. The env/ entries also require the export to create the subfolder.
    EXPECT_TRUE(std::filesystem::exists(out.Path() + file)) << file;
  }

  // Read back from the written folder, the cell gives the same entry.
  auto again = std::make_unique<EffectImageBasedLightCell>();
  again->SetServiceContext(m_context.get());
  again->Read(entry, out.Path());
  EXPECT_EQ(again->m_strModelPath, out.Path() + "model.obj");
  EXPECT_EQ(again->m_aModelTrans[2], 3.0f);
  EXPECT_EQ(again->m_mapSamplers.size(), 3u);
}

TEST_F(EffectImageBasedLightCellTest, DisabledCellLeavesTheEntryAsItWas) {
  EffectImageBasedLightCell* cell = MakeCell({{"ModelPath", "model.obj"}});
  // Disabled after reading, so the cell does hold data it could have written. Write must then add
  // no "IBL" key and must not create the output folder.
  cell->m_bEnable = false;
  lv_json entry = {{"EffectName", "LipStickIBL"}, {"Other", 1}};
  const lv_json copy = entry;
  cell->Write(entry, m_folder.Path() + "out");
  EXPECT_EQ(entry, copy);
  EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "out"));
}

TEST_F(EffectImageBasedLightCellTest, DeclaresTheBasicFaceDataOnce) {
  EffectImageBasedLightCell cell;
  // The unrelated 7 shows that the list is replaced, not extended: it is gone afterwards.
  // Declaring twice would give {0, 1, 2, 0, 1, 2} if the indices were merely appended.
  cell.m_vecRequireDataIndex = {7};
  cell.DeclareRequireData();
  cell.DeclareRequireData();
  EXPECT_EQ(cell.m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2}));
}

}  // namespace
