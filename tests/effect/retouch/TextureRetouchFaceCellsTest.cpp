// The texture retouch cells that weight the retouch by face: FaceMask and NonFaceSkin (a
// per-face strength map over the template's face fan) and FaceMaterial (a material mask
// warped onto each face, every face drawn in its own scissored rectangle). Faces come from
// synthetic landmarks handed to the 2D face service.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchTextureFaceMaskCell.h"
#include "effect/retouch/EffectRetouchTextureFaceMaterialCell.h"
#include "effect/retouch/EffectRetouchTextureNonFaceSkinCell.h"
#include "effect/retouch/GLRetouchTextureProcessWithMaskFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/retouch/FactoryCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchTextureFaceMaskCell;
using EffectEngine::EffectRetouchTextureFaceMaterialCell;
using EffectEngine::EffectRetouchTextureNonFaceSkinCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Runs three face-weighted retouch cells on a 160 x 112 frame and checks their pixels, strength
// maps, JSON keys and controls. The fixture holds one service context and one cell at a time. A
// test with faces makes its cell first, which registers the data it needs, and hands in the faces
// afterwards, because the service fills what was registered. FaceMask and NonFaceSkin work through
// a half-size strength map and swap the frame pair when they render, while FaceMaterial draws into
// the front buffer and leaves the pair unswapped.
constexpr int kW = 160;
constexpr int kH = 112;
// Template pixels to frame pixels: a face about 48 x 72 pixels.
constexpr float kFaceScale = 0.08f;

lv_json CellJson(const char* type, float degree) {
  return {{"EffectName", "RetouchTexture"},
          {"Type", type},
          {"BlurOpt", {{"BoxBlurInterval", 2.0}, {"KernelSize", 7}, {"Interval", 4}}},
          {"SharpOpt", {{"Factor", 0.3}}},
          {"DegreeParam", {{"Default", degree}}}};
}

// The frame rectangle (x0, y0, x1, y1) a face's dense points span.
struct Box {
  float x0, y0, x1, y1;
  // The margin grows the box on each side and the edges count as inside. Tests use it to leave out
  // the rim where sampling blends face and background.
  bool Contains(int x, int y, float margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

class TextureRetouchFaceCellsTest : public lvtest::GLTest {
 protected:
  // The base set-up comes first, so that GL is ready before the services and cells that use it are
  // created.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    NewContext();
  }
  // The order is the reverse of creation. The cell holds a raw pointer to the context, and both
  // may own GL objects, so they go before the base class tears GL down.
  void TearDown() override {
    m_cell.reset();
    m_context.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }
  // Gives a test a context free of earlier masks and faces, with the face template loaded. The old
  // cell is dropped first because it still points at the old context.
  void NewContext() {
    m_cell.reset();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
  }
  // Makes the cell the fixture's current one, so a pointer from an earlier call must not be used
  // after a new one. Null means the factory gave no cell of the asked type. The directory is what
  // a material's relative path is read against.
  template <class Cell>
  Cell* MakeCell(const lv_json& json, const std::string& directory = "/effects/") {
    auto* typed = lvtest::GenerateTypedCell<Cell>("RetouchTexture", json, m_cell);
    if (typed == nullptr) return nullptr;
    // The context must be set before Read and RegisterRequireData: the controls depend on its
    // global state, and the requests go to its services.
    typed->SetServiceContext(m_context.get());
    typed->Read(json, directory);
    // The face service fills the face data the registered cells need.
    typed->RegisterRequireData();
    return typed;
  }
  // Faces shifted by the given frame-pixel x offsets, ids 1, 2 ...; after MakeCell, whose
  // registration makes the service fill them.
  void SetFaces(const std::vector<float>& offsets) {
    // Sized once before any landmark pointer is taken. Growing the vector in the loop could move
    // the points that earlier items refer to.
    m_points.assign(offsets.size(), lvtest::FaceLandmarks{});
    std::vector<ServiceEngine::FaceDataItem> items(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      m_points[i] = lvtest::SyntheticFrontalFace();
      for (LVCore::Vector2& p : m_points[i]) {
        // Scales the template and lifts it by 20 pixels: template point (500, 500) with offset 40
        // lands at (500 x 0.08 + 40, 500 x 0.08 - 20) = (80, 20).
        p = LVCore::Vector2(p.x * kFaceScale + offsets[i], p.y * kFaceScale - 20.0f);
      }
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = m_points[i].data();
      items[i].m_bHasFaceId = 1;
      // Ids start at 1 while indices start at 0. Degrees are keyed by id, so m_mapFaceDegree[2] is
      // the face that FaceBox(1) and FaceCentre(1) describe.
      items[i].m_nFaceId = static_cast<int32_t>(i) + 1;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(faces->Update(items, static_cast<int32_t>(items.size()), kW, kH, kW, kH));
    ASSERT_EQ(faces->m_nFaceCount, static_cast<int32_t>(offsets.size()));
  }
  Box FaceBox(int index) const {
    const ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(index);
    // Starts inside out, so the first point sets all four edges. If the face is missing, this box
    // is returned as it is and contains no pixel of the frame, whatever margin the tests use.
    Box box{1e9f, 1e9f, -1e9f, -1e9f};
    EXPECT_NE(face, nullptr);
    if (face == nullptr) return box;
    for (int i = 0; i < ServiceEngine::Face2DInfo::kDensePointCount; ++i) {
      const LVCore::Vector2& p = face->m_aDensePoints[i];
      box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
             std::max(box.y1, p.y)};
    }
    return box;
  }
  // A frame-pixel point well inside face `index` (the template's cheek-level centre).
  LVCore::Vector2 FaceCentre(int index) const {
    // Taken from the landmarks handed in, not from the service's dense points, so it is
    // independent of what the service computes.
    const lvtest::FaceLandmarks& p = m_points[index];
    return LVCore::Vector2((p[54].x + p[58].x) * 0.5f, (p[54].y + p[58].y) * 0.5f);
  }
  // Segmentation mask 0: 255 where `skin(x, y)` holds.
  template <class Skin>
  void SetSkinMask(Skin skin) {
    // One byte per pixel, row by row without padding, at the frame's own size, so mask and frame
    // pixels match one to one.
    std::vector<uint8_t> data(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) data[y * kW + x] = skin(x, y) ? 255 : 0;
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, data.data(), kW, kH));
  }
  // An opaque material of one colour, 10 x 15 on the template layout.
  std::string Material(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    // Saves the image in the test's temporary directory and returns the bare name for the Path
    // key. The cell finds it only if MakeCell gets that directory, with a trailing slash.
    ServiceEngine::Image image(10, 15, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 10; ++x) {
        // Rows are stepped by the image's stride, which may be larger than the 40 bytes that ten
        // RGBA pixels take.
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return name;
  }
  // White and opaque, so any colour channel or alpha gives full weight and the choice of channel
  // does not alter the strength. Each call writes the file again under the same name.
  lv_json MaterialJson(float degree) {
    lv_json json = CellJson("FaceMaterial", degree);
    json["Path"] = Material("mask.png", 255, 255, 255);
    return json;
  }
  // The occlusion query tells whether any draw between Begin and End wrote a sample.
  bool AnySamples(const std::function<void()>& draw) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
    draw();
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    GLuint result = 0;
    // Asking for the result waits until the GPU has finished the query, so no polling is needed.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &result);
    glDeleteQueries(1, &query);
    return result != 0;
  }
  // The seed is fixed, so repeated calls give the same picture and results from separate renders
  // can be compared.
  FloatImage Input() const { return lvtest::RandomByteImage(kW, kH, 7); }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  // Declared after the context, so it is also destroyed first if TearDown has not already released
  // it.
  std::unique_ptr<EffectEngine::EffectBaseCell> m_cell;
  // Keeps the landmarks alive: the items given to the face service point into this storage.
  std::vector<lvtest::FaceLandmarks> m_points;
};

// ---------------------------------------------------------------------------------------
// FaceMask and NonFaceSkin

TEST_F(TextureRetouchFaceCellsTest, FaceIndexBufferHoldsTheTemplateFaceFan) {
  const ServiceEngine::ModelFace2D& model = *m_context->GetFace2DService()->m_pModelFace2D;
  // Shared ownership keeps the FaceMask buffer alive after the second MakeCell has replaced the
  // cell it came from.
  std::vector<std::shared_ptr<ServiceEngine::GLElementBuffer>> buffers;
  auto* mask = MakeCell<EffectRetouchTextureFaceMaskCell>(CellJson("FaceMask", 0.8f));
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(mask->Initialize());
  buffers.push_back(mask->m_pFaceIndexBuffer);
  auto* skin = MakeCell<EffectRetouchTextureNonFaceSkinCell>(CellJson("NonFaceSkin", 0.8f));
  ASSERT_NE(skin, nullptr);
  ASSERT_TRUE(skin->Initialize());
  buffers.push_back(skin->m_pFaceIndexBuffer);
  for (const auto& buffer : buffers) {
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_nCount, 168);
    // 168 indices of two bytes each make 336 bytes, which is 56 triangles.
    EXPECT_EQ(buffer->m_nSize, 336);
    EXPECT_EQ(buffer->m_nUsage, GL_STATIC_DRAW);
    EXPECT_EQ(buffer->m_nType, 1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->m_nEboId);
    const void* data = glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, 336, GL_MAP_READ_BIT);
    ASSERT_NE(data, nullptr);
    // Reads the buffer back from GL and compares it byte for byte with the template's table, so
    // both the index order and the 16-bit width have to match.
    EXPECT_EQ(std::memcmp(data, &model.m_aFaceFanTriangles[0][0], 336), 0);
    glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
}

TEST_F(TextureRetouchFaceCellsTest, WithoutTheFaceTemplateTheCellsStayUninitialised) {
  // Replaces the context directly instead of through NewContext, which would set the face service
  // up. Making and reading the cells still works; the missing template shows first in Initialize.
  m_context = std::make_unique<ServiceEngine::ServiceContext>();  // face service not set up
  auto* mask = MakeCell<EffectRetouchTextureFaceMaskCell>(CellJson("FaceMask", 0.8f));
  ASSERT_NE(mask, nullptr);
  EXPECT_FALSE(mask->Initialize());
  auto* skin = MakeCell<EffectRetouchTextureNonFaceSkinCell>(CellJson("NonFaceSkin", 0.8f));
  ASSERT_NE(skin, nullptr);
  EXPECT_FALSE(skin->Initialize());
}

TEST_F(TextureRetouchFaceCellsTest, StrengthMapHoldsEachFaceDegreeOverTheNonFaceLevel) {
  struct Case {
    const char* name;
    bool nonFaceSkin;
    float secondFace;  // degree of face 2; face 1 has the frame degree 0.6
    float level;       // 0.6 x 0.5
    bool draws;
  };
  // Level and second face are both 0.6 x 0.5 = 0.3. In the first case face 1 at 0.6 still needs
  // drawing. In the second both faces equal the level, so FaceMask has nothing to draw, while
  // NonFaceSkin draws even a face that equals it.
  const std::vector<Case> cases = {{"FaceMask, one face at the level", false, 0.3f, 0.3f, true},
                                   {"FaceMask, every face at the level", false, 0.3f, 0.3f, false},
                                   {"NonFaceSkin draws every face", true, 0.3f, 0.3f, true}};
  ASSERT_FALSE(cases.empty());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    lv_json json = CellJson(c.nonFaceSkin ? "NonFaceSkin" : "FaceMask", 0.6f);
    // The same quantity has a different key in each cell: Factor for NonFaceSkin, NonFaceRefFactor
    // for FaceMask.
    json[c.nonFaceSkin ? "Factor" : "NonFaceRefFactor"] = 0.5;
    EffectEngine::EffectRetouchTextureBaseCell* cell = nullptr;
    std::function<void()> draw;
    if (c.nonFaceSkin) {
      auto* typed = MakeCell<EffectRetouchTextureNonFaceSkinCell>(json);
      cell = typed;
      // The call needs the concrete type, so each branch captures its own pointer; the steps after
      // it go through the base cell.
      draw = [typed]() { typed->DrawStrengthMap(0.6f); };
    } else {
      auto* typed = MakeCell<EffectRetouchTextureFaceMaskCell>(json);
      cell = typed;
      draw = [typed]() { typed->DrawStrengthMap(0.6f); };
    }
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->Initialize());
    SetFaces({40.0f, 120.0f});
    EffectEngine::DegreeParam& degree = *cell->m_pDegreeParam;
    degree.m_mapFaceDegree[2] = c.secondFace;
    // Without an entry of its own a face takes the frame degree 0.6, so face 1 has to be set to
    // the level explicitly.
    if (n == 1) degree.m_mapFaceDegree[1] = c.level;
    // The size must be known before the work buffers are allocated, and the buffers must exist
    // before the map is drawn.
    ASSERT_TRUE(cell->SetProcessSize(kW, kH));
    ASSERT_TRUE(cell->AllocWorkBuffers());
    // In the second case the map below still holds 0.3 although no sample was written, so the
    // level is laid down apart from the face draw.
    EXPECT_EQ(AnySamples(draw), c.draws);
    // Copied out before the buffers go back; after that the cell no longer holds the map.
    const FloatImage map = lvtest::ReadRgba8(*cell->m_pHalfFbo);
    cell->RecycleWorkBuffers();
    const auto at = [&map](const LVCore::Vector2& p) {
      // The map has half the frame's size, 80 x 56, so a frame point (90, 40) is read at (45, 20).
      return map.At(static_cast<int>(p.x / 2), static_cast<int>(p.y / 2), 0);
    };
    const float first = n == 1 ? c.level : 0.6f;
    // The tolerance is one byte step, since a level such as 0.3 x 255 = 76.5 has no exact byte.
    EXPECT_NEAR(at(FaceCentre(0)), first, 1.0f / 255.0f);
    EXPECT_NEAR(at(FaceCentre(1)), c.secondFace, 1.0f / 255.0f);
    // Two opposite corners, both clear of the faces, show the level where no face reaches.
    EXPECT_NEAR(map.At(0, 0, 0), c.level, 1.0f / 255.0f);
    EXPECT_NEAR(map.At(kW / 2 - 1, kH / 2 - 1, 0), c.level, 1.0f / 255.0f);
    EXPECT_NEAR(map.At(0, 0, 3), 1.0f, 1e-6f);
  }
}

TEST_F(TextureRetouchFaceCellsTest, NonFaceLevelByType) {
  struct Case {
    int type;
    bool fixed;
    float expected;  // frame degree 0.6, reference factor 0.5, face factor 1
  };
  // Type 0 multiplies: 0.6 x 0.5 = 0.3, or just 0.5 when the factor is fixed. Types 1 and 2 do not
  // use the reference factor and give 0.6 with this face. Type 3 gives 0, so the area outside
  // faces is not retouched.
  const std::vector<Case> cases = {
      {0, false, 0.3f}, {0, true, 0.5f}, {1, false, 0.6f}, {2, false, 0.6f}, {3, false, 0.0f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    lv_json json = CellJson("FaceMask", 0.6f);
    json["NonFaceFactorType"] = c.type;
    json["NonFaceRefFactor"] = 0.5;
    json["EnableFixFactor"] = c.fixed;
    auto* cell = MakeCell<EffectRetouchTextureFaceMaskCell>(json);
    ASSERT_NE(cell, nullptr);
    SetFaces({40.0f});
    EXPECT_NEAR(cell->ComputeNonFaceLevel(0.6f), c.expected, 1e-6f);
  }
  lv_json json = CellJson("NonFaceSkin", 0.6f);
  json["Factor"] = 0.5;
  auto* skin = MakeCell<EffectRetouchTextureNonFaceSkinCell>(json);
  ASSERT_NE(skin, nullptr);
  // The same rule as FaceMask's type 0: 0.6 x 0.5 = 0.3, and with the fixed factor the frame
  // degree drops out and 0.5 remains.
  EXPECT_NEAR(skin->ComputeNonFaceLevel(0.6f), 0.3f, 1e-6f);
  skin->m_bEnableFixFactor = true;
  EXPECT_NEAR(skin->ComputeNonFaceLevel(0.6f), 0.5f, 1e-6f);
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaskAtTheLevelEverywhereMatchesNonFaceSkinOnFullSkin) {
  // With skin everywhere NonFaceSkin's mask takes nothing away, which is what makes the two cells
  // comparable.
  SetSkinMask([](int, int) { return true; });
  const FloatImage input = Input();
  // Frame degree 0.6, every face at 0.6, non-face level 0.6 x 1: one strength everywhere.
  auto* mask = MakeCell<EffectRetouchTextureFaceMaskCell>(CellJson("FaceMask", 0.6f));
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(mask->Initialize());
  SetFaces({40.0f, 120.0f});
  lvtest::TestFrame maskFrame(m_context.get(), input, input);
  mask->Render(&maskFrame.Pair());
  EXPECT_TRUE(maskFrame.Swapped());
  // Rendering has to give its work buffers back; a pointer left here would mean the map is still
  // held.
  EXPECT_EQ(mask->m_pHalfFbo, nullptr);
  const FloatImage byMask = maskFrame.ReadFront();

  // Replaces the FaceMask cell, whose result was already read into memory. The faces stay in the
  // context and need no second SetFaces.
  auto* skin = MakeCell<EffectRetouchTextureNonFaceSkinCell>(CellJson("NonFaceSkin", 0.6f));
  ASSERT_NE(skin, nullptr);
  ASSERT_TRUE(skin->Initialize());
  lvtest::TestFrame skinFrame(m_context.get(), input, input);
  skin->Render(&skinFrame.Pair());
  const FloatImage bySkin = skinFrame.ReadFront();

  // Guards the comparison below: two cells that both did nothing would match as well.
  EXPECT_GT(lvtest::MaxDifference(byMask, input, 0, 2), 2.0f / 255.0f);
  EXPECT_LE(lvtest::MaxDifference(byMask, bySkin), 1.0f / 255.0f);
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaskTypeThreeLeavesEverythingOutsideTheFaces) {
  lv_json json = CellJson("FaceMask", 0.8f);
  // Type 3 sets the level outside the faces to 0, so a strength that spills past a face is visible
  // as a changed pixel.
  json["NonFaceFactorType"] = 3;
  auto* cell = MakeCell<EffectRetouchTextureFaceMaskCell>(json);
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Initialize());
  SetFaces({40.0f, 120.0f});
  const FloatImage input = Input();
  lvtest::TestFrame frame(m_context.get(), input, input);
  cell->Render(&frame.Pair());
  const FloatImage out = frame.ReadFront();
  const Box faces[2] = {FaceBox(0), FaceBox(1)};
  int changedInside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The half-size map is sampled bilinearly: a 2-pixel rim around the faces may blend.
      const bool near = faces[0].Contains(x, y, 3.0f) || faces[1].Contains(x, y, 3.0f);
      for (int c = 0; c < 3; ++c) {
        if (!near) {
          ASSERT_EQ(out.At(x, y, c), input.At(x, y, c)) << x << "," << y;
        } else if (std::fabs(out.At(x, y, c) - input.At(x, y, c)) > 1.5f / 255.0f) {
          ++changedInside;
        }
      }
    }
  // Counts single channel values, so 200 is about 67 pixels changed in all three channels.
  EXPECT_GT(changedInside, 200);
}

TEST_F(TextureRetouchFaceCellsTest, SkipsLeaveTheFrameUntouched) {
  const FloatImage input = Input();
  // Unlike the input, so a swapped pair or a write to the back buffer is noticed.
  const FloatImage back = lvtest::RandomByteImage(kW, kH, 8);
  struct Case {
    const char* name;
    const char* type;
    float degree;
    bool faces;
    bool skin;
  };
  // Each cell lacks one thing at a time: its face for FaceMask, its skin mask for NonFaceSkin, or
  // enough degree for either. Both 0.0099 cases have faces and skin, so the degree alone causes
  // the skip.
  const std::vector<Case> cases = {{"FaceMask without a face", "FaceMask", 0.8f, false, true},
                                   {"FaceMask below 0.01", "FaceMask", 0.0099f, true, true},
                                   {"NonFaceSkin without skin", "NonFaceSkin", 0.8f, true, false},
                                   {"NonFaceSkin below 0.01", "NonFaceSkin", 0.0099f, true, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for the third case: the skin mask of the two cases before it would otherwise still be
    // set.
    NewContext();
    if (c.skin) SetSkinMask([](int, int) { return true; });
    // The cast gives both branches a common type; the two cell classes do not convert to each
    // other.
    EffectEngine::EffectBaseCell* cell =
        std::string(c.type) == "FaceMask"
            ? static_cast<EffectEngine::EffectBaseCell*>(
                  MakeCell<EffectRetouchTextureFaceMaskCell>(CellJson(c.type, c.degree)))
            : MakeCell<EffectRetouchTextureNonFaceSkinCell>(CellJson(c.type, c.degree));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->Initialize());
    if (c.faces) SetFaces({40.0f});
    lvtest::TestFrame frame(m_context.get(), input, back);
    cell->Render(&frame.Pair());
    EXPECT_FALSE(frame.Swapped());
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), input), 0.0f);
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), back), 0.0f);
  }
}

TEST_F(TextureRetouchFaceCellsTest, NonFaceSkinWithoutFacesRendersTheLevelInsideTheSkin) {
  // No faces are handed in. FaceMask would skip here, but NonFaceSkin must still apply its level
  // to all the skin.
  SetSkinMask([](int x, int) { return x < kW / 2; });
  auto* cell = MakeCell<EffectRetouchTextureNonFaceSkinCell>(CellJson("NonFaceSkin", 0.8f));
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Initialize());
  const FloatImage input = Input();
  lvtest::TestFrame frame(m_context.get(), input, input);
  cell->Render(&frame.Pair());
  ASSERT_TRUE(frame.Swapped());
  const FloatImage out = frame.ReadFront();
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        // Skin covers columns 0 to 79. Columns 79 and 80 are not judged, because the mask may
        // blend across its edge.
        if (x >= kW / 2 + 1) {
          ASSERT_EQ(out.At(x, y, c), input.At(x, y, c)) << x << "," << y;
        } else if (x < kW / 2 - 1 && std::fabs(out.At(x, y, c) - input.At(x, y, c)) > 1.5f / 255) {
          ++changed;
        }
      }
  // At least a sixth of the 79 x 112 x 3 = 26544 candidate values must change: the bound is 160 x
  // 112 / 4 = 4480.
  EXPECT_GT(changed, kW * kH / 4);
}

TEST_F(TextureRetouchFaceCellsTest, WriteKeysOfTheStrengthCells) {
  const auto keysOf = [](const lv_json& json) {
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    return keys;
  };
  lv_json json = CellJson("FaceMask", 0.8f);
  json["NonFaceRefFactor"] = 0.25;
  json["EnableFixFactor"] = true;
  auto* mask = MakeCell<EffectRetouchTextureFaceMaskCell>(json);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45}));
  lv_json out;
  mask->Write(out);
  std::vector<std::string> keys = keysOf(out);
  // The size is asserted first because the next check builds a vector from the first seven keys.
  // What follows them is left open.
  ASSERT_GE(keys.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
            (std::vector<std::string>{"EffectName", "Type", "NonFaceFactorType", "NonFaceRefFactor",
                                      "EnableFixFactor", "BlurOpt", "SharpOpt"}));
  EXPECT_EQ(out["Type"], "FaceMask");
  EXPECT_FLOAT_EQ(out["NonFaceRefFactor"].get<float>(), 0.25f);
  EXPECT_EQ(out["EnableFixFactor"], true);
  // The reference factor and the fixed switch belong to type 0, so with type 2 Write must leave
  // both out even though the JSON gave them.
  json["NonFaceFactorType"] = 2;
  mask = MakeCell<EffectRetouchTextureFaceMaskCell>(json);
  ASSERT_NE(mask, nullptr);
  // Write adds to the object it is given, so it is emptied first; old keys would otherwise hide a
  // missing or surplus one.
  out = lv_json::object();
  mask->Write(out);
  EXPECT_EQ(out["NonFaceFactorType"], 2);
  EXPECT_FALSE(out.contains("NonFaceRefFactor"));
  EXPECT_FALSE(out.contains("EnableFixFactor"));
  // A disabled cell writes nothing at all, not even its name and type.
  mask->m_bEnable = false;
  out = lv_json::object();
  mask->Write(out);
  EXPECT_TRUE(out.empty());

  json = CellJson("NonFaceSkin", 0.8f);
  json["Factor"] = 0.4;
  json["EnableFixFactor"] = true;
  auto* skin = MakeCell<EffectRetouchTextureNonFaceSkinCell>(json);
  ASSERT_NE(skin, nullptr);
  // The order matters in the comparison: here 19 comes before 45.
  EXPECT_EQ(skin->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 19, 45}));
  out = lv_json::object();
  skin->Write(out);
  keys = keysOf(out);
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"EffectName", "Type", "EnableFixFactor", "Factor", "BlurOpt",
                                      "SharpOpt"}));
  EXPECT_FLOAT_EQ(out["Factor"].get<float>(), 0.4f);
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaskControlsFollowTheType) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  lv_json json = CellJson("FaceMask", 0.8f);
  json["NonFaceFactorType"] = 1;
  auto* cell = MakeCell<EffectRetouchTextureFaceMaskCell>(json);
  ASSERT_NE(cell, nullptr);
  ASSERT_GE(cell->m_vecParamControls.size(), 10u);
  auto* type = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(type->GetItems().size(), 3u);
  // The items are listed as 0, 2, 1, so a position is not a type: the current type 1 sits at index
  // 2. Type 3 is not offered in the list.
  EXPECT_EQ(type->GetItems()[0].nValue, 0);
  EXPECT_EQ(type->GetItems()[1].nValue, 2);
  EXPECT_EQ(type->GetItems()[2].nValue, 1);
  EXPECT_EQ(type->GetCurrentValue(), 1);
  EffectEngine::ParamControlBase* factor = cell->m_vecParamControls[1].get();
  EffectEngine::ParamControlBase* fixed = cell->m_vecParamControls[2].get();
  // The control's key differs from the JSON keys, which are NonFaceRefFactor and Factor.
  EXPECT_EQ(factor->GetKeyName(), "NonFaceFactor");
  EXPECT_EQ(fixed->GetKeyName(), "EnableFixFactor");
  // With type 1 the reference factor has no effect, so its two controls are disabled from the
  // start.
  EXPECT_FALSE(factor->IsEnabled());
  EXPECT_FALSE(fixed->IsEnabled());
  EXPECT_EQ(cell->m_vecParamControls[3]->GetKeyName(), "Box2x2Interval");
  // Index 0 also has the value 0. Dispatch must store the new type and enable the two dependent
  // controls in the same step.
  type->SelectIndex(0);
  type->Dispatch();
  EXPECT_EQ(cell->m_nNonFaceFactorType, 0);
  EXPECT_TRUE(factor->IsEnabled());
  EXPECT_TRUE(fixed->IsEnabled());

  // From here on the controls fetched above belong to a replaced cell and must not be used.
  auto* skin = MakeCell<EffectRetouchTextureNonFaceSkinCell>(CellJson("NonFaceSkin", 0.8f));
  ASSERT_NE(skin, nullptr);
  ASSERT_GE(skin->m_vecParamControls.size(), 9u);
  auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(skin->m_vecParamControls[0].get());
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetKeyName(), "NonFaceFactor");
  slider->SetValue(0.35f);
  slider->SetChanged(true);
  slider->Dispatch();
  EXPECT_FLOAT_EQ(skin->m_fNonFaceFactor, 0.35f);
  EXPECT_EQ(skin->m_vecParamControls[1]->GetKeyName(), "EnableFixFactor");
  EXPECT_EQ(skin->m_vecParamControls[2]->GetKeyName(), "Box2x2Interval");
}

// ---------------------------------------------------------------------------------------
// FaceMaterial

TEST_F(TextureRetouchFaceCellsTest, FaceMaterialSecondFaceSeesTheFirstFacesResult) {
  const FloatImage input = Input();
  auto* cell =
      MakeCell<EffectRetouchTextureFaceMaterialCell>(MaterialJson(0.8f), m_dir.Path() + "/");
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Initialize());
  // Two faces 24 pixels apart overlap over about half their width.
  SetFaces({60.0f, 84.0f});
  EXPECT_EQ(cell->m_pWarpFilter->m_bWarpToRoi, false);
  lvtest::TestFrame both(m_context.get(), input, input);
  cell->Render(&both.Pair());
  // The result is built up in the front buffer face by face, so there is no swap even though the
  // frame changed.
  EXPECT_FALSE(both.Swapped());
  EXPECT_EQ(cell->m_pSecondHalfFbo, nullptr);
  EXPECT_EQ(cell->m_pHalfFbo, nullptr);
  const FloatImage together = both.ReadFront();

  // The same faces one frame each: face 1, then face 2 over face 1's result.
  EffectEngine::DegreeParam& degree = *cell->m_pDegreeParam;
  // A degree of 0 takes a face out without changing the faces the service holds, so the rectangles
  // are the same in every render.
  degree.m_mapFaceDegree[2] = 0.0f;
  lvtest::TestFrame first(m_context.get(), input, input);
  cell->Render(&first.Pair());
  const FloatImage afterFirst = first.ReadFront();
  degree.m_mapFaceDegree[2] = 0.8f;
  degree.m_mapFaceDegree[1] = 0.0f;
  // Starts from the first face's result in both buffers, which repeats by hand what the second
  // pass of the joint render should find.
  lvtest::TestFrame second(m_context.get(), afterFirst, afterFirst);
  cell->Render(&second.Pair());
  const FloatImage sequential = second.ReadFront();
  // The same degrees as the render before, but on the raw input. This is what would come out if
  // the second face ignored the first.
  lvtest::TestFrame alone(m_context.get(), input, input);
  cell->Render(&alone.Pair());
  const FloatImage secondAlone = alone.ReadFront();

  // Inside the overlap, away from the second face's rectangle edge (where its scissored
  // reduced steps read the first face's data or the cleared buffers), the second face's pass
  // started from the first face's result.
  const Box a = FaceBox(0);
  const Box b = FaceBox(1);
  const int x0 = static_cast<int>(b.x0) + 12;
  const int x1 = static_cast<int>(a.x1) - 4;
  const int y0 = std::max(0, static_cast<int>(a.y0)) + 12;
  const int y1 = std::min(kH, static_cast<int>(a.y1) - 12);
  // The overlap left after the margins must be more than 10 pixels each way; an empty one would
  // run no comparison.
  ASSERT_LT(x0 + 10, x1);
  ASSERT_LT(y0 + 10, y1);
  float fromFirst = 0.0f;
  float fromInput = 0.0f;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        fromFirst = std::max(fromFirst, std::fabs(together.At(x, y, c) - sequential.At(x, y, c)));
        fromInput = std::max(fromInput, std::fabs(together.At(x, y, c) - secondAlone.At(x, y, c)));
      }
  EXPECT_LE(fromFirst, 1.0f / 255.0f);
  // The other half of the proof: the joint result is close to the sequential one and also clearly
  // different from the second face alone.
  EXPECT_GT(fromInput, 3.0f / 255.0f);
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaterialSkipsAFaceBelowTheDegree) {
  auto* cell =
      MakeCell<EffectRetouchTextureFaceMaterialCell>(MaterialJson(0.8f), m_dir.Path() + "/");
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Initialize());
  SetFaces({40.0f, 120.0f});
  // Just below the 0.01 limit. Face 1 has no entry and keeps the default degree of 0.8, so one
  // render shows both outcomes.
  cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.009f;
  const FloatImage input = Input();
  lvtest::TestFrame frame(m_context.get(), input, input);
  cell->Render(&frame.Pair());
  const FloatImage out = frame.ReadFront();
  const Box first = FaceBox(0);
  const Box second = FaceBox(1);
  int changedFirst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inFirst = first.Contains(x, y, 2.0f);
      for (int c = 0; c < 4; ++c) {
        // Uses the second face's box without the 8 pixels around the first, where the first face's
        // draw may still reach. All four channels are compared there, so alpha must be unchanged
        // as well.
        if (second.Contains(x, y, 0.0f) && !first.Contains(x, y, 8.0f)) {
          ASSERT_EQ(out.At(x, y, c), input.At(x, y, c)) << x << "," << y;
        } else if (inFirst && c < 3 &&
                   std::fabs(out.At(x, y, c) - input.At(x, y, c)) > 1.5f / 255) {
          ++changedFirst;
        }
      }
    }
  EXPECT_GT(changedFirst, 200);
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaterialCopiesTheRegionOnlyWithoutFetch) {
  const FloatImage input = Input();
  // A plain white back buffer: any copy of the frame into it leaves a difference.
  const FloatImage marker(kW, kH, 1.0f);
  struct Case {
    bool fetch;
  };
  const std::vector<Case> cases = {{false}, {true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fetch ? "fetch" : "no fetch");
    m_cell.reset();
    {
      std::unique_ptr<lvtest::ScopedGpuIdentity> gpu;
      // The GPU identity is in force just while the context is constructed, so fetch support has
      // to be settled there. That is why NewContext is not used here.
      if (c.fetch) gpu = std::make_unique<lvtest::ScopedGpuIdentity>("Qualcomm", "Adreno (TM) 740");
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    }
    m_context->GetFace2DService()->Initialize();
    lv_json json = MaterialJson(0.8f);
    // Turning fetch off in the JSON makes the first case take the copying path whatever the real
    // GPU offers.
    json["ForceDisableFBOFetch"] = !c.fetch;
    auto* cell = MakeCell<EffectRetouchTextureFaceMaterialCell>(json, m_dir.Path() + "/");
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->Initialize());
    SetFaces({60.0f});
    EXPECT_EQ(cell->m_pProcessFilter->m_bUseFBOFetch, c.fetch);
    EXPECT_EQ(cell->m_pProcessFilter->GetDefines(),
              c.fetch ? "MASK_CHANNEL_TYPE_R;FRAMEBUFFER_FETCH_ADRENO" : "MASK_CHANNEL_TYPE_R");
    lvtest::TestFrame frame(m_context.get(), input, marker);
    cell->Render(&frame.Pair());
    EXPECT_FALSE(frame.Swapped());
    EXPECT_GT(lvtest::MaxDifference(frame.ReadFront(), input, 0, 2), 2.0f / 255.0f);
    const bool backUntouched = lvtest::MaxDifference(frame.ReadBack(), marker) == 0.0f;
    // With fetch the shader reads the pixel it is about to overwrite, so the back buffer stays
    // white. Without it the face's region is copied there first, and the white is disturbed.
    EXPECT_EQ(backUntouched, c.fetch);
  }
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaterialCopyCoversTheWholeScissoredDraw) {
  // A grey frame stays grey through the retouch, so any pixel of the back buffer's red
  // marker that reached the frame shows.
  const FloatImage flat(kW, kH, 0.5f);
  FloatImage marker(kW, kH, 0.0f);
  for (int i = 0; i < kW * kH; ++i) {
    marker.pixels[4 * i + 0] = 1.0f;
    marker.pixels[4 * i + 3] = 1.0f;
  }
  // A larger interval makes the sharpening sample farther from each pixel, so the copied region
  // has to grow with it; a copy that is too tight would let red in at the larger values.
  for (float interval : {2.0f, 5.0f, 9.0f}) {
    SCOPED_TRACE(interval);
    lv_json json = MaterialJson(1.0f);
    json["SharpOpt"]["Interval"] = interval;
    auto* cell = MakeCell<EffectRetouchTextureFaceMaterialCell>(json, m_dir.Path() + "/");
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->Initialize());
    // With fetch there would be no copy, and the marker could not show anything.
    ASSERT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
    SetFaces({60.0f});
    lvtest::TestFrame frame(m_context.get(), flat, marker);
    cell->Render(&frame.Pair());
    const FloatImage out = frame.ReadFront();
    float tint = 0.0f;  // the retouch keeps a grey pixel grey; the red marker would not
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // A grey pixel has equal channels and gives 0, whereas an unmixed marker pixel gives 1 - 0
        // = 1. A small share of red is enough to pass the limit of 2/255.
        tint = std::max(tint, std::fabs(out.At(x, y, 0) - out.At(x, y, 1)));
        tint = std::max(tint, std::fabs(out.At(x, y, 2) - out.At(x, y, 1)));
      }
    EXPECT_LE(tint, 2.0f / 255.0f);
  }
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaterialChannelChoiceRebuildsTheProcessFilter) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto* cell =
      MakeCell<EffectRetouchTextureFaceMaterialCell>(MaterialJson(0.8f), m_dir.Path() + "/");
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Initialize());
  EffectEngine::ParamComboBoxControl* channel = nullptr;
  std::vector<std::string> keys;
  for (const auto& control : cell->m_vecParamControls) {
    keys.push_back(control->GetKeyName());
    auto* combo = dynamic_cast<EffectEngine::ParamComboBoxControl*>(control.get());
    // Picked out by its 37 items, which does not depend on its place in the list.
    if (combo != nullptr && combo->GetItems().size() == 37u) channel = combo;
  }
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"", "", "ContainNeck", "SaveOrgData", "ModelVersion", ""}));
  EXPECT_EQ(keys[6], "Box2x2Interval");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->GetItems()[0].strLabel, "CHANNEL_TYPE_R");
  EXPECT_EQ(channel->GetCurrentValue(), 0);

  const auto* old = cell->m_pProcessFilter.get();
  // The channel is compiled into the filter as a define, so a new choice needs a new filter, not
  // just a new member value. Type 0 gives R and type 1 gives G.
  channel->SelectValue(1);
  channel->Dispatch();
  EXPECT_EQ(cell->m_nMaskChannelType, 1);
  ASSERT_NE(cell->m_pProcessFilter, nullptr);
  EXPECT_NE(cell->m_pProcessFilter.get(), old);
  EXPECT_EQ(cell->m_pProcessFilter->GetDefines(), "MASK_CHANNEL_TYPE_G");
  EXPECT_TRUE(cell->m_bIsInit);

  // Programs from shader files that do not exist: the rebuilt filter cannot initialise.
  m_context->GetGlobalStateService()->m_bShaderName = true;
  channel->SelectValue(2);
  channel->Dispatch();
  m_context->GetGlobalStateService()->m_bShaderName = false;
  EXPECT_EQ(cell->m_pProcessFilter, nullptr);
  // A failed rebuild drops the filter and marks the cell uninitialised, so Render has to stop
  // before it would use the missing filter.
  EXPECT_FALSE(cell->m_bIsInit);
  // A face is present and its degree is high enough, so the untouched frame below comes from the
  // failed rebuild and not from an ordinary skip.
  SetFaces({60.0f});
  const FloatImage input = Input();
  lvtest::TestFrame frame(m_context.get(), input, input);
  cell->Render(&frame.Pair());
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), input), 0.0f);
}

TEST_F(TextureRetouchFaceCellsTest, FaceMaterialKeysAndInitialisation) {
  lv_json json = MaterialJson(0.8f);
  json["ChannelType"] = 3;
  json["ModelVersion"] = 2;
  auto* cell = MakeCell<EffectRetouchTextureFaceMaterialCell>(json, m_dir.Path() + "/");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45}));
  EXPECT_EQ(cell->m_nMaskChannelType, 3);
  ASSERT_TRUE(cell->Initialize());
  // Type 3 selects the alpha channel, continuing the row in which 0 is R and 1 is G.
  EXPECT_EQ(cell->m_pProcessFilter->GetDefines(), "MASK_CHANNEL_TYPE_A");
  lv_json out;
  cell->Write(out);
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 9),
            (std::vector<std::string>{"EffectName", "Type", "Path", "RoiRect", "ModelVersion",
                                      "ContainNeck", "ChannelType", "BlurOpt", "SharpOpt"}));
  // The name comes back as it stood in the JSON, without the directory it was loaded from.
  EXPECT_EQ(out["Path"], "mask.png");
  EXPECT_EQ(out["ModelVersion"], 2);
  EXPECT_EQ(out["ChannelType"], 3);

  json["Path"] = "";
  cell = MakeCell<EffectRetouchTextureFaceMaterialCell>(json, m_dir.Path() + "/");
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->Initialize());
  // Starts from complete settings again, so that the missing DegreeParam is the one reason left
  // for failing. Reading still succeeds; the lack is reported by Initialize.
  json = MaterialJson(0.8f);
  json.erase("DegreeParam");
  cell = MakeCell<EffectRetouchTextureFaceMaterialCell>(json, m_dir.Path() + "/");
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->Initialize());
}

}  // namespace
