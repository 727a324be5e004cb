// The under-eye (silkworm) cell on the synthetic face: its keys, export, face data, filter
// choice and material failures; the mesh it builds per eye (points, coordinates, the pushed
// lower edge, the triangle table) and the pixels it draws with it against a CPU raster of that
// mesh, each side's material and strength, fetch against the region copy, a degenerate eye
// that draws nothing, and the tuning controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectMakeupSilkWormCell.h"
#include "effect/makeup/FaceMaterialInfo.h"
#include "effect/makeup/GLSilkWormProcessFilter.h"
#include "effect/makeup/GLSilkWormProcessWithRoiMaskFilter.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ScratchMeshRecord.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/gl/GLProgram.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::EffectMakeupSilkWormCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// One step of an 8-bit colour channel. The pixel tolerances below are multiples of it, so a limit
// of 1.5 * kLevel admits a rounding difference of one step but not of two.
constexpr float kLevel = 1.0f / 255.0f;
constexpr uint8_t kGreenMaterial[4] = {0, 255, 0, 255};  // normal enhance everywhere
constexpr uint8_t kBlueMaterial[4] = {0, 0, 255, 255};   // gamma enhance everywhere

// The 26 triangles of one eye over its 13 points: 0 to 4 are landmarks, 5 to 12 the outline of the
// material's rectangle. Some triangles appear more than once with their corners in another order,
// such as {9, 1, 0}, {0, 9, 1} and {1, 0, 9}, so neither the winding nor a count of covering
// triangles tells whether a pixel is inside. The mesh record must hold exactly this sequence,
// repeats included.
const uint16_t kTable[26][3] = {
    {9, 10, 1},  {10, 2, 1}, {10, 3, 2}, {11, 3, 10}, {2, 3, 6},  {1, 2, 6}, {12, 5, 4},
    {9, 1, 0},   {0, 9, 1},  {8, 9, 0},  {8, 7, 0},   {1, 0, 9},  {0, 6, 1}, {6, 7, 0},
    {7, 0, 6},   {7, 0, 8},  {0, 6, 1},  {0, 6, 7},   {4, 5, 6},  {6, 4, 5}, {3, 6, 4},
    {11, 12, 4}, {4, 3, 6},  {3, 11, 4}, {11, 4, 3},  {11, 4, 12}};

// One eye's mesh as drawn: its 13 frame positions.
using EyeMesh = std::array<LVCore::Vector2, 13>;

// The signed distance of (x, y) inside triangle abc (negative outside), in pixels.
float InsideBy(const LVCore::Vector2& a, const LVCore::Vector2& b, const LVCore::Vector2& c,
               float x, float y) {
  // The cross product over the edge's length is the distance from the line through p and q, its
  // sign telling the side. An edge of no length gives -1e9; its triangle has area 0, so the sign
  // below stays 1 and a collapsed triangle never holds a pixel.
  const auto edge = [&](const LVCore::Vector2& p, const LVCore::Vector2& q) {
    const float ex = q.x - p.x, ey = q.y - p.y;
    const float len = std::sqrt(ex * ex + ey * ey);
    return len > 0.0f ? ((x - p.x) * ey - (y - p.y) * ex) / len : -1e9f;
  };
  // The area's sign gives the winding, and the factor turns all three distances so that inside is
  // positive for either one. For a = (0, 0), b = (4, 0), c = (0, 4) and the point (1, 1) the area
  // is 16 and the factor -1; the distances become 1, 1.41 and 1, and the result is 1.
  const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  const float sign = area > 0.0f ? -1.0f : 1.0f;
  // Outside the triangle this is the distance to an edge's line, which can be less than the
  // distance to the triangle itself but not more. A result below -0.75 therefore means the point
  // really is that far away.
  return std::min({sign * edge(a, b), sign * edge(b, c), sign * edge(c, a)});
}

// How far pixel (x, y)'s centre lies inside the mesh (the deepest triangle).
float MeshDepth(const EyeMesh& mesh, int x, int y) {
  // The maximum over the triangles treats the mesh as their union. A pixel on an edge shared by
  // two triangles gets a depth near 0 although it lies inside the mesh, so a small depth alone
  // does not mean the mesh's border.
  float best = -1e9f;
  for (const auto& t : kTable) {
    best = std::max(best, InsideBy(mesh[t[0]], mesh[t[1]], mesh[t[2]], x + 0.5f, y + 0.5f));
  }
  return best;
}

// The cell's enhancement of one 8-bit frame colour with a material whose normal (green) or
// gamma (blue) channel is 1, at strength s.
float Enhanced(float f, bool gamma, float s) {
  // At s = 0.8 a value of 0.5 goes to 0.5 + 0.075 * 0.8 = 0.56 by the normal rule, which
  // brightens, and to about 0.5 - 0.094 * 0.8 = 0.425 by the gamma rule, which darkens. As the two
  // move in opposite directions, a swapped material shows up. Nothing is clamped here, so the
  // frame's colours have to leave room for the increase.
  return gamma ? f + (std::pow(f, 1.3f) - f) * s : f + (f * 1.15f - f) * s;
}

// Builds cells from JSON entries, gives the tests the cell's own mesh and checks a drawn frame
// against it on the CPU. The left eye's material is plain green and the right one's plain blue, so
// each side has its own expected formula.
class SilkWormCellTest : public lvtest::SyntheticFaceTest {
 protected:
  // Each call writes both material files before returning the entry that names them, so a cell can
  // be read from it at once. A negative opacity leaves the "Opacity" key out altogether, which is
  // a different case from an opacity of 0. Framebuffer fetch is disabled unless the test changes
  // that key.
  lv_json Entry(double opacity = 80, double degree = 1.0) {
    WriteMaterial("left.png", 18, 9, kGreenMaterial);
    WriteMaterial("right.png", 18, 9, kBlueMaterial);
    // The rectangles are in the pixels of the face model, not of the 256 x 256 frame; the mesh
    // maps them onto the face. The materials' 18 x 9 texels have the same 2:1 shape as the 180 x
    // 90 rectangles.
    lv_json entry = {{"EffectName", "MakeupSilkWorm"},
                     {"Left", {{"Path", "left.png"}, {"RoiRect", {260, 535, 180, 90}}}},
                     {"Right", {{"Path", "right.png"}, {"RoiRect", {575, 535, 180, 90}}}},
                     {"ForceDisableFBOFetch", true},
                     {"DegreeParam", {{"ParamFlag", 101}, {"Default", degree}}}};
    if (opacity >= 0) entry["Opacity"] = opacity;
    return entry;
  }
  std::unique_ptr<EffectMakeupSilkWormCell> Read(const lv_json& entry, bool controls = false) {
    return ReadCell<EffectMakeupSilkWormCell>("MakeupSilkWorm", entry, controls);
  }
  void TearDown() override {
    // As a member of this class the held cell would otherwise live until the fixture's destructor,
    // after the base class has torn down its part.
    m_holder.reset();
    SyntheticFaceTest::TearDown();
  }
  // The face of m_points, with a cell registered so that the face service keeps the data
  // this cell needs.
  ServiceEngine::Face2DInfo* Face(int32_t faceId = 1) {
    // The holder is made once and kept, so later calls only update the face from the current
    // m_points. Landmarks have to be changed before the call to have an effect.
    if (m_holder == nullptr) m_holder = Read(Entry());
    return UpdateFace(faceId);
  }
  // Sets what the GL state reports, which is one half of the choice; the entry's
  // "ForceDisableFBOFetch" is the other. Tests that want fetch set both before the cell is
  // initialised, then check the filter's m_bUseFBOFetch.
  void UseFetch(bool fetch) {
    ServiceEngine::GLStateService* state = m_context->GetGLStateService();
    state->m_bSupportFramebufferFetch = fetch;
    state->m_strFramebufferFetchDefine = fetch ? "FRAMEBUFFER_FETCH_ADRENO" : "";
  }
  // The mesh the cell builds for one eye of the current face.
  bool Mesh(EffectMakeupSilkWormCell& cell, bool left, EyeMesh& mesh) {
    ServiceEngine::ScratchMeshRecord record{};
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    // Always the first face and a 256 x 256 frame, the size the tests draw at. On failure the
    // caller's mesh is left as it was, so its contents count only after true.
    if (!cell.BuildSilkWormMesh(faces->GetFace2DInfo(0), &record, faces->m_pModelFace2D.get(), left,
                                256, 256)) {
      return false;
    }
    // Only the position array is taken, as the raster works in frame pixels; the model points and
    // both sets of coordinates in the record are checked by the mesh test.
    for (int i = 0; i < 13; ++i) {
      mesh[i] = {record.m_aPoints[EffectMakeupSilkWormCell::kPositionArray][i][0],
                 record.m_aPoints[EffectMakeupSilkWormCell::kPositionArray][i][1]};
    }
    return true;
  }
  // Every pixel against the CPU raster of both meshes: well inside a mesh the enhanced
  // colour, well outside the frame, between them either. The counts of enhanced pixels.
  std::array<int, 2> CompareWithRaster(const FloatImage& frame, const FloatImage& out,
                                       const std::array<EyeMesh, 2>& meshes,
                                       const std::array<float, 2>& strengths) {
    std::array<int, 2> inside = {0, 0};
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        // The eye whose mesh holds the pixel deepest decides which formula and strength apply:
        // index 0 is the left eye with the normal rule, index 1 the right eye with the gamma rule.
        // Depths start below any real value, so one of the two is chosen for pixels far from both
        // as well.
        int eye = -1;
        float depth = -1e9f;
        for (int e = 0; e < 2; ++e) {
          const float d = MeshDepth(meshes[e], x, y);
          if (d > depth) {
            depth = d;
            eye = e;
          }
        }
        // The largest error over the three colour channels is kept per hypothesis, so a pixel has
        // to match the frame or the enhanced colour as a whole; one channel from each does not
        // pass.
        float worstFrame = 0.0f, worstEnhanced = 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float f = frame.At(x, y, c);
          worstFrame = std::max(worstFrame, std::abs(out.At(x, y, c) - f));
          worstEnhanced = std::max(
              worstEnhanced, std::abs(out.At(x, y, c) - Enhanced(f, eye == 1, strengths[eye])));
        }
        // Half a pixel's diagonal is about 0.71, so beyond 0.75 the whole pixel square lies on one
        // side of the edges, and how the GPU treats a border pixel cannot matter. Within that band
        // either colour is accepted; outside it the frame must be kept exactly, without a rounding
        // step.
        if (depth > 0.75f) {
          EXPECT_LE(worstEnhanced, 1.5f * kLevel) << x << "," << y;
          // Only the pixels well inside are counted. The caller needs the counts because an empty
          // or tiny mesh would meet every other check here.
          ++inside[eye];
        } else if (depth < -0.75f) {
          EXPECT_EQ(worstFrame, 0.0f) << x << "," << y;
        } else {
          EXPECT_LE(std::min(worstFrame, worstEnhanced), 1.5f * kLevel) << x << "," << y;
        }
      }
    return inside;
  }

  std::unique_ptr<EffectMakeupSilkWormCell> m_holder;
};

TEST_F(SilkWormCellTest, ReadsItsKeysAndWritesThemBackInOrder) {
  // 33.4 shows both directions of the percentage: it is read as 0.334 and written back as the
  // whole number 33, so the fraction is lost on export.
  lv_json entry = Entry(33.4);
  entry["Left"]["ShelterList"] = {3};
  entry["NormalEnhance"] = {{"ChannelType", 3}, {"Factor", 1.5}};
  entry["GammaEnhance"] = {{"ChannelType", 0}, {"Factor", 0.8}};
  entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", 1}};
  entry["SwitchOpt"] = {{"ForceUseShelter", true}};
  auto cell = Read(entry);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.334f);
  EXPECT_EQ(cell->m_nNormalEnhanceChannel, 3);
  EXPECT_FLOAT_EQ(cell->m_fNormalEnhanceFactor, 1.5f);
  EXPECT_EQ(cell->m_nGammaEnhanceChannel, 0);
  EXPECT_FLOAT_EQ(cell->m_fGammaEnhanceFactor, 0.8f);
  EXPECT_EQ(cell->m_nMask, 1);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  EXPECT_TRUE(cell->m_bUseMask);
  // Only the left side was given a list, and the flags are per side, so the right one has to stay
  // false.
  EXPECT_TRUE(cell->m_bUseLeftShelter);
  EXPECT_FALSE(cell->m_bUseRightShelter);
  ASSERT_NE(cell->m_pLeftMaterialInfo, nullptr);
  EXPECT_EQ(cell->m_pLeftMaterialInfo->GetType(), EffectEngine::MATERIAL_SILKWORM_LEFT);
  EXPECT_EQ(cell->m_pRightMaterialInfo->GetType(), EffectEngine::MATERIAL_SILKWORM_RIGHT);
  // The path is joined to the material directory on reading, while the export below gives the
  // relative name again.
  EXPECT_EQ(cell->m_pLeftMaterialInfo->GetPath(), m_dir.Path() + "/left.png");
  EXPECT_EQ(cell->m_vecLeftShelterList, std::vector<int32_t>({3}));

  lv_json written;
  cell->Write(written);
  // The entry was filled in another order, with "Opacity" and the enhance keys after
  // "DegreeParam", so matching the list shows that Write sets its own order and does not echo the
  // input.
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> order = {"EffectName", "Left",          "Right",
                                          "Opacity",    "NormalEnhance", "GammaEnhance",
                                          "TypeOpt",    "SwitchOpt",     "ForceDisableFBOFetch",
                                          "DegreeParam"};
  EXPECT_EQ(keys, order);
  EXPECT_EQ(written["EffectName"], "MakeupSilkWorm");
  EXPECT_EQ(written["Opacity"], 33);
  EXPECT_EQ(written["Left"]["Path"], "left.png");
  EXPECT_EQ(written["Left"]["ShelterList"], lv_json({3}));
  EXPECT_EQ(written["NormalEnhance"]["ChannelType"], 3);
  EXPECT_TRUE(written["NormalEnhance"]["Factor"].is_number_float());
  EXPECT_NEAR(written["GammaEnhance"]["Factor"].get<double>(), 0.8, 1e-6);
  EXPECT_EQ(written["TypeOpt"], lv_json({{"Mask", 1}, {"FaceParsingMaskType", 1}}));
  EXPECT_EQ(written["SwitchOpt"], lv_json({{"ForceUseShelter", true}}));

  // A disabled cell must leave the object it is given untouched, without even its effect name.
  cell->m_bEnable = false;
  lv_json none = lv_json::object();
  cell->Write(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(SilkWormCellTest, MaskChoiceDecidesFaceDataFilterAndProgram) {
  struct Row {
    lv_json typeOpt;
    std::vector<int32_t> data;
    bool initialises;
    bool roi;
    const char* defines;  // the channel part of the program's defines
  };
  // Forms 0, 1 and 2 each add one face data index, 9, 10 and 11, to the fixed 0, 1, 2 and 15; form
  // 3 adds none and makes Initialize fail. "Mask" chooses the channel define on its own: 0 gives
  // R, 4 the sum of R and G, 2 B. Only form 2 needs the filter with the region mask.
  const std::vector<Row> rows = {
      {lv_json::object(), {0, 1, 2, 15}, true, false, ""},
      {{{"Mask", 0}, {"FaceParsingMaskType", 0}},
       {0, 1, 2, 15, 9},
       true,
       false,
       ";EXTRA_MASK_CHANNEL_TYPE_R"},
      {{{"Mask", 4}, {"FaceParsingMaskType", 1}},
       {0, 1, 2, 15, 10},
       true,
       false,
       ";EXTRA_MASK_CHANNEL_TYPE_SUM_RG"},
      {{{"Mask", 2}, {"FaceParsingMaskType", 2}},
       {0, 1, 2, 15, 11},
       true,
       true,
       ";EXTRA_MASK_CHANNEL_TYPE_B"},
      {{{"Mask", 2}, {"FaceParsingMaskType", 3}}, {0, 1, 2, 15}, false, false, ""},
  };
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typeOpt.dump());
    lv_json entry = Entry();
    entry["TypeOpt"] = row.typeOpt;
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_vecRequireDataIndex, row.data);
    EXPECT_EQ(cell->Initialize(), row.initialises);
    // A failed Initialize must leave no filter behind, and the remaining checks read the filter,
    // so this row ends here.
    if (!row.initialises) {
      EXPECT_EQ(cell->m_pFilter, nullptr);
      continue;
    }
    ASSERT_NE(cell->m_pFilter, nullptr);
    EXPECT_EQ(dynamic_cast<EffectEngine::GLSilkWormProcessWithRoiMaskFilter*>(
                  cell->m_pFilter.get()) != nullptr,
              row.roi);
    // The entry names no enhance channels, so these are the defaults: normal on green and gamma on
    // blue, which is why the two test materials are plain green and plain blue. The mask's define
    // comes last.
    EXPECT_EQ(cell->m_pFilter->GetDefines(),
              std::string("NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B") + row.defines);
    EXPECT_FALSE(cell->m_pFilter->m_bUseFBOFetch);
  }
}

TEST_F(SilkWormCellTest, MaterialAndDataFailuresAreLogged) {
  {
    // This cell never read an entry, so it has no material object at all; the next block has the
    // objects but a file that does not exist.
    EffectMakeupSilkWormCell unread;
    unread.SetServiceContext(m_context.get());
    lvtest::LogCapture log;
    EXPECT_FALSE(unread.InitMaterial());
    EXPECT_TRUE(log.Contains("EffectMakeupSilkWormCell::InitMaterial::Left Material Info Obj"));
  }
  {
    lv_json entry = Entry();
    entry["Right"]["Path"] = "missing.png";
    auto cell = Read(entry);
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(log.Contains("EffectMakeupSilkWormCell::InitMaterial::return false"));
  }
  struct Row {
    int32_t form;
    const char* message;
  };
  const Row rows[] = {
      {0, "EffectMakeupSilkWormCell::CheckData::FaceParsing AllInOneNormalData is invalid!"},
      {1, "EffectMakeupSilkWormCell::CheckData::FaceParsing IsolateNormalData is invalid!"},
      {2,
       "EffectMakeupSilkWormCell::CheckData::FaceParsing IsolateNormalDataNoWarp is "
       "invalid!"}};
  ASSERT_GT(std::size(rows), 0u);
  // The face is updated without parsing planes. CheckData therefore has a face to work on, and
  // what it rejects in each row is the missing parsing data of that row's form.
  Face();
  for (const Row& row : rows) {
    lv_json entry = Entry();
    entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", row.form}};
    auto cell = Read(entry);
    // The capture starts after the cell is read, so the message found is from CheckData and not
    // from loading.
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->CheckData());
    EXPECT_TRUE(log.Contains(row.message)) << row.message;
  }
}

TEST_F(SilkWormCellTest, MeshRecordHoldsTheLandmarksTheOutlineAndThePushedLowerEdge) {
  // The model's own landmarks scaled and moved: a similarity, which the deformation keeps.
  ServiceEngine::ModelFace2D* model = m_context->GetFace2DService()->m_pModelFace2D.get();
  ASSERT_NE(model, nullptr);
  model->m_nMode = 1;
  const LVCore::Vector2* reference = model->GetLandmarksPixels();
  // With this scale and shift the left rectangle's corner (260, 535) lands at (260 * 0.2 + 20, 535
  // * 0.2 - 8) = (72, 99), and its width of 180 becomes 36. The points have to be set before
  // Face() is called, which passes them on.
  for (int i = 0; i < 194; ++i)
    m_points[i] = {reference[i].x * 0.2f + 20.0f, reference[i].y * 0.2f - 8.0f};
  ServiceEngine::Face2DInfo* face = Face();
  ASSERT_NE(face, nullptr);
  auto cell = Read(Entry());
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    ServiceEngine::ScratchMeshRecord record{};
    ASSERT_TRUE(cell->BuildSilkWormMesh(face, &record, model, left, 256, 256));
    // 5 landmarks and 8 outline points make 13; 26 triangles of 3 corners make 78 indices.
    EXPECT_EQ(record.m_nPointCount, 13);
    EXPECT_EQ(record.m_nTriangleCount, 26);
    EXPECT_EQ(record.m_nIndexCount, 78);
    for (int t = 0; t < 26; ++t)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(record.m_aIndices[t * 3 + c], kTable[t][c]);
    const auto& modelPts = record.m_aPoints[EffectMakeupSilkWormCell::kModelPointArray];
    const auto& mask = record.m_aPoints[EffectMakeupSilkWormCell::kMaskCoordArray];
    const auto& pos = record.m_aPoints[EffectMakeupSilkWormCell::kPositionArray];
    const auto& extra = record.m_aPoints[EffectMakeupSilkWormCell::kExtraCoordArray];
    // The first four points are consecutive landmarks, 22 to 25 for the left eye and 40 to 43 for
    // the right; the fifth is 18 or 36.
    const int f = left ? 22 : 40, k = left ? 18 : 36;
    const int landmarks[5] = {f, f + 1, f + 2, f + 3, k};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(modelPts[i][0], reference[landmarks[i]].x);
      EXPECT_EQ(pos[i][0], face->m_aLandmarks[landmarks[i]].x);
      EXPECT_EQ(pos[i][1], face->m_aLandmarks[landmarks[i]].y);
    }
    const float x = left ? 260.0f : 575.0f, y = 535.0f, w = 180.0f, h = 90.0f;
    // The outline runs round the rectangle from e, and the right eye runs in mirror image so that
    // one triangle table serves both. The left eye goes (260, 535), (350, 535), (440, 535), (440,
    // 580), (440, 625) and back along the bottom; the right one starts at x = 755 and goes towards
    // 575.
    const float e = left ? x : x + w, fx = left ? x + w : x;
    const float outline[8][2] = {{e, y},      {x + w / 2, y},     {fx, y},    {fx, y + h / 2},
                                 {fx, y + h}, {x + w / 2, y + h}, {e, y + h}, {e, y + h / 2}};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(modelPts[5 + i][0], outline[i][0]);
      EXPECT_EQ(modelPts[5 + i][1], outline[i][1]);
    }
    for (int i = 0; i < 13; ++i) {
      // The mask coordinates are relative to the material's rectangle, so the outline gets 0, 0.5
      // and 1 while landmarks may fall elsewhere. The extra coordinates are the drawn positions
      // over the frame size, for a mask that covers the frame.
      EXPECT_FLOAT_EQ(mask[i][0], (modelPts[i][0] - x) / w);
      EXPECT_FLOAT_EQ(mask[i][1], (modelPts[i][1] - y) / h);
      EXPECT_FLOAT_EQ(extra[i][0], pos[i][0] / 256.0f);
      EXPECT_FLOAT_EQ(extra[i][1], pos[i][1] / 256.0f);
    }
    // A similarity maps the rectangle exactly: a level upper edge, its lower edge D below.
    const int tl = left ? 5 : 7, tr = left ? 7 : 5;
    EXPECT_NEAR(pos[tl][1], pos[tr][1], 1e-3f);
    const float edge = pos[tr][0] - pos[tl][0];
    ASSERT_GT(edge, 0.0f);
    const LVCore::Vector2& lid = face->m_aLandmarks[f + 3];
    // The lower edge goes down by the larger of twice the drop from the upper edge to landmark f +
    // 3 and the height that keeps the rectangle's shape. With an upper edge 36 long at y = 99 the
    // shape asks for 18; a landmark at y = 110 would give 2 * 11 = 22 and win.
    const float depth = std::max(2.0f * (lid.y - pos[tl][1]), edge * 90.0f / 180.0f);
    EXPECT_GE(depth, edge / 2.0f);
    // Each lower point must lie straight below its upper partner; their indices add up to 16, so 5
    // pairs with 11, 6 with 10 and 7 with 9.
    for (const int top : {5, 6, 7}) {
      const int bottom = 16 - top;  // P6 under P0, P5 under P1, P4 under P2
      EXPECT_NEAR(pos[bottom][0], pos[top][0], 1e-3f);
      EXPECT_NEAR(pos[bottom][1] - pos[top][1], depth, 1e-3f);
    }
  }
}

TEST_F(SilkWormCellTest, EachSideIsEnhancedByItsMaterialInsideItsMeshOnly) {
  struct Row {
    const char* name;
    double opacity, degree;
    bool fetch;
  };
  // The strengths work out at 0.8, 0.8 and 0.4 * 0.5 = 0.2. The first two rows differ only in how
  // the frame is read and share one expectation.
  const Row rows[] = {{"copy", 80, 1.0, false}, {"fetch", 80, 1.0, true}, {"weak", 40, 0.5, false}};
  ASSERT_GT(std::size(rows), 0u);
  ServiceEngine::Face2DInfo* face = Face();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UseFetch(row.fetch);
    lv_json entry = Entry(row.opacity, row.degree);
    entry["ForceDisableFBOFetch"] = !row.fetch;
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ASSERT_EQ(cell->m_pFilter->m_bUseFBOFetch, row.fetch);
    std::array<EyeMesh, 2> meshes;
    // The meshes come from the cell that is about to draw, for the same face, so the raster judges
    // the drawing alone; whether the mesh itself is right is the mesh test's matter.
    ASSERT_TRUE(Mesh(*cell, true, meshes[0]));
    ASSERT_TRUE(Mesh(*cell, false, meshes[1]));
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    const float s = static_cast<float>(row.opacity / 100 * row.degree);
    const std::array<int, 2> inside = CompareWithRaster(frame, out, meshes, {s, s});
    EXPECT_GT(inside[0], 100);
    EXPECT_GT(inside[1], 100);
    // Nothing outside each eye's box grown by one pixel.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        bool inBox = false;
        // This bound uses only the mesh points and not the triangle table, so it would also catch
        // a stray triangle that the raster and the cell shared.
        for (const EyeMesh& mesh : meshes) {
          float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
          for (const auto& p : mesh) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
          }
          // The pixel covers x to x + 1 and y to y + 1; it is exempt if that square overlaps the
          // grown box. Every other pixel must equal the frame in all four channels, alpha
          // included.
          inBox = inBox || (x + 1 > x0 - 1 && x < x1 + 1 && y + 1 > y0 - 1 && y < y1 + 1);
        }
        if (inBox) continue;
        for (int c = 0; c < 4; ++c) ASSERT_EQ(out.At(x, y, c), frame.At(x, y, c)) << x << "," << y;
      }
  }
}

TEST_F(SilkWormCellTest, FetchAndTheRegionCopyAgree) {
  ServiceEngine::Face2DInfo* face = Face();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage viaCopy, viaFetch;
  {
    UseFetch(false);
    auto cell = Read(Entry(100));
    ASSERT_TRUE(cell->Initialize());
    RenderCell(*cell, frame, frame, &viaCopy);
  }
  {
    UseFetch(true);
    lv_json entry = Entry(100);
    entry["ForceDisableFBOFetch"] = false;
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ASSERT_TRUE(cell->m_pFilter->m_bUseFBOFetch);
    FloatImage untouchedBack;
    // The back starts at zero here, not as a copy of the frame, so a region copy would leave
    // visible colour in it.
    RenderCell(*cell, frame, FloatImage(256, 256, 0.0f), &viaFetch, &untouchedBack);
    // With fetch nothing is copied to the back.
    EXPECT_EQ(lvtest::MaxDifference(untouchedBack, FloatImage(256, 256, 0.0f)), 0.0f);
  }
  // Two cells that drew nothing would agree as well, so the copy path must first show a clear
  // change.
  EXPECT_GT(lvtest::MaxDifference(viaCopy, frame), 4.0f * kLevel);
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaCopy), kLevel + 1e-4f);
}

TEST_F(SilkWormCellTest, NoOpacityDegreeZeroOrADegenerateEyeDrawsNothing) {
  ServiceEngine::Face2DInfo* face = Face();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  struct Row {
    const char* name;
    double opacity, degree;
  };
  const Row rows[] = {{"no opacity", -1, 1.0}, {"degree 0", 80, 0.0}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cell = Read(Entry(row.opacity, row.degree));
    // The result is deliberately not checked: whether or not the cell initialises, rendering it
    // must leave the frame exact.
    cell->Initialize();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_EQ(lvtest::MaxDifference(out, frame), 0.0f);
  }

  // Every landmark of the left eye in one point: its mapped upper edge has no length.
  for (int i = 18; i <= 25; ++i) m_points[i] = m_points[18];
  face = Face();
  ASSERT_NE(face, nullptr);
  auto cell = Read(Entry(100));
  ASSERT_TRUE(cell->Initialize());
  EyeMesh mesh;
  EXPECT_FALSE(Mesh(*cell, true, mesh));
  ASSERT_TRUE(Mesh(*cell, false, mesh));
  const FloatImage painted = PaintFrame();
  FloatImage out;
  RenderCell(*cell, painted, painted, &out);
  int changed = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // A division by the zero length would show as NaN, and NaN fails every comparison, so the
      // difference test below would count such a pixel as unchanged. That is why it is looked for
      // first.
      for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(out.At(x, y, c)));
      const bool differs = std::abs(out.At(x, y, 1) - painted.At(x, y, 1)) > 0.0f;
      changed += differs ? 1 : 0;
      // Only the right eye (on the image's right half) is drawn.
      if (differs) {
        EXPECT_GT(x, 128);
      }
    }
  EXPECT_GT(changed, 100);

  // A rectangle of no width divides by zero: neither eye is built.
  ServiceEngine::ModelFace2D* model = m_context->GetFace2DService()->m_pModelFace2D.get();
  const int region = EffectEngine::FaceMaterialRegionIndex(EffectEngine::MATERIAL_SILKWORM_RIGHT);
  ASSERT_GE(region, 0);
  // The rectangle belongs to the shared model and not to the cell, so its width is saved and put
  // back. The check between is an EXPECT, which lets the test go on to restore it.
  const int32_t width = model->m_aRegionRects[region].width;
  model->m_aRegionRects[region].width = 0;
  EXPECT_FALSE(Mesh(*cell, false, mesh));
  model->m_aRegionRects[region].width = width;
}

TEST_F(SilkWormCellTest, AFaceParsingMaskGatesBothEyesInEachForm) {
  // The eye region parsed only on the image-left half of the frame: channel rule 1 reads the
  // green texel channel, which holds parsing plane 3.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(3, [](int x, int) { return x < 128 ? 255 : 0; });
  const std::vector<int32_t> forms = {0, 1, 2};
  ASSERT_FALSE(forms.empty());
  for (const int32_t form : forms) {
    SCOPED_TRACE(form);
    lv_json entry = Entry(100);
    entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", form}};
    // The cell is read before the face is updated with the planes, because the face service keeps
    // parsing data only for what the registered cells ask for.
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(1, &planes), nullptr);
    ASSERT_TRUE(cell->CheckData());
    auto* roi =
        dynamic_cast<EffectEngine::GLSilkWormProcessWithRoiMaskFilter*>(cell->m_pFilter.get());
    // Only form 2 carries a matrix of its own in the filter; for the other forms roi is null and
    // the matrix steps are skipped.
    ASSERT_EQ(roi != nullptr, form == 2);
    // A mapping left from elsewhere, which the face's own must replace.
    if (roi != nullptr) std::fill(roi->m_fMaskMatrix, roi->m_fMaskMatrix + 9, 7.0f);
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    int left = 0;
    float rightWorst = 0.0f;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        float d = 0.0f;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(out.At(x, y, c) - frame.At(x, y, c)));
        // The mask ends at x = 128. The 8 pixels on either side are not judged, since scaling and
        // warping the mask can soften that edge; beyond them the left eye must be drawn and the
        // right one must not.
        if (x < 120 && d > 2.0f * kLevel) ++left;
        if (x >= 136) rightWorst = std::max(rightWorst, d);
      }
    EXPECT_GT(left, 100);
    EXPECT_LE(rightWorst, kLevel + 1e-4f);
    if (roi != nullptr) {
      // The face's own mapping reaches the filter before its eyes are drawn.
      ServiceEngine::FaceParsingDataInfo* parsing =
          m_context->GetFace2DService()->m_pFaceParsingDataInfo.get();
      ASSERT_NE(parsing, nullptr);
      const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix = parsing->GetMatrix(1);
      for (int k = 0; k < 9; ++k) EXPECT_EQ(roi->m_fMaskMatrix[k], matrix[k]) << k;
    }
  }
}

TEST_F(SilkWormCellTest, ShelterListWeakensItsOwnSideUnlessAMaskIsUsed) {
  // The whole frame parsed as eye region, for the rows with a mask.
  const lvtest::ParsingPlanes planes = MakeParsingPlanes(3, [](int, int) { return 255; });
  struct Row {
    const char* name;
    bool mask, force;
    bool leftDrawn;
  };
  const Row rows[] = {{"no mask", false, false, false},
                      {"mask", true, false, true},
                      {"mask, occlusion forced", true, true, false}};
  ASSERT_GT(std::size(rows), 0u);
  const FloatImage frame = PaintFrame();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = Entry(100);
    // Only the left side lists region 3, whose weight is set to 0 below, so the right eye serves
    // as the control and must be drawn in every row. With a mask the list is ignored, unless
    // "ForceUseShelter" brings it back.
    entry["Left"]["ShelterList"] = {3};
    if (row.mask) entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", 0}};
    entry["SwitchOpt"] = {{"ForceUseShelter", row.force}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(1, &planes), nullptr);
    SetShelterWeight(1, 3, 0.0f);
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    int left = 0, right = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const bool differs = std::abs(out.At(x, y, 1) - frame.At(x, y, 1)) > 0.0f ||
                             std::abs(out.At(x, y, 2) - frame.At(x, y, 2)) > 0.0f;
        (x < 128 ? left : right) += differs ? 1 : 0;
      }
    if (row.leftDrawn) {
      EXPECT_GT(left, 100);
    } else {
      EXPECT_EQ(left, 0);
    }
    EXPECT_GT(right, 100);
  }
}

TEST_F(SilkWormCellTest, ControlsFollowTheirTable) {
  auto cell = Read(Entry(), true);
  struct Row {
    const char* label;
    const char* key;
    int32_t type;
    bool visible;
  };
  using namespace EffectEngine;
  // The order matters, as the rest of the test picks controls by position: 1 to 3 are the left
  // side's, 4 to 6 the right side's, 10 and 12 the factor sliders, 14 and 15 the mask options.
  // Both sides share their labels, and at first only the left trio is visible.
  const Row rows[] = {
      {"部位选项", "", kParamControlComboBox, true},
      {"素材路径", "", kParamControlPath, true},
      {"素材Roi框", "", kParamControlRoiRect, true},
      {"遮挡平滑", "LeftShelterType", kParamControlSelectItem, true},
      {"素材路径", "", kParamControlPath, false},
      {"素材Roi框", "", kParamControlRoiRect, false},
      {"遮挡平滑", "RightShelterType", kParamControlSelectItem, false},
      {"保存原始数据", "SaveOrgData", kParamControlBool, true},
      {"透明度", "Opacity", kParamControlSlider, true},
      {"系数增强", "NormalEnhanceType", kParamControlComboBox, true},
      {"系数增强系数", "NormalEnhanceFactor", kParamControlSlider, true},
      {"Gamma增强", "GammaEnhanceType", kParamControlComboBox, true},
      {"Gamma增强系数", "GammaEnhanceFactor", kParamControlSlider, true},
      {"强制使用遮挡", "", kParamControlBool, true},
      {"蒙版选项", "MaskType", kParamControlComboBox, true},
      {"蒙版处理类型", "Maskdealtype", kParamControlComboBox, true},
  };
  ASSERT_GT(std::size(rows), 0u);
  // Strictly more, because further controls follow the ones in this table.
  ASSERT_GT(cell->m_vecParamControls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].label);
    const ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetLabel(), rows[i].label);
    EXPECT_EQ(control.GetKeyName(), rows[i].key);
    EXPECT_EQ(control.GetControlType(), rows[i].type);
    EXPECT_EQ(control.IsVisible(), rows[i].visible);
    EXPECT_EQ(control.GetParamFlag(), -1);
  }
  for (const int slider : {10, 12}) {
    auto* control = dynamic_cast<ParamSliderControl*>(cell->m_vecParamControls[slider].get());
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->GetSliderFlag());
    EXPECT_FLOAT_EQ(control->GetLowerBound(), 0.0f);
    EXPECT_FLOAT_EQ(control->GetUpperBound(), 5.0f);
  }
  auto* opacity = dynamic_cast<ParamSliderControl*>(cell->m_vecParamControls[8].get());
  ASSERT_NE(opacity, nullptr);
  EXPECT_FALSE(opacity->GetSliderFlag());
  EXPECT_FLOAT_EQ(opacity->GetUpperBound(), 1.0f);

  // The part option shows the right side's trio and hides the left's.
  auto* part = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(part, nullptr);
  // Selecting only changes the control; Dispatch is what hands the change to the cell, so each
  // step below needs both.
  part->SelectValue(1);
  Dispatch(part);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(cell->m_vecParamControls[i]->IsVisible(), i >= 4) << i;

  // The filter exists only from here on, and the following steps look at what reaches it.
  ASSERT_TRUE(cell->Initialize());
  // The factor slider reaches the filter; the channel combo makes a new program.
  auto* factor = dynamic_cast<ParamSliderControl*>(cell->m_vecParamControls[10].get());
  factor->SetValue(2.5f);
  Dispatch(factor);
  EXPECT_FLOAT_EQ(cell->m_fNormalEnhanceFactor, 2.5f);
  EXPECT_FLOAT_EQ(cell->m_pFilter->m_fNormalEnhanceFactor, 2.5f);
  auto* channel = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[11].get());
  // Value 3 stands for alpha, so only the gamma define changes from B to A. The factor of 2.5 set
  // before must survive into the new program's filter.
  channel->SelectValue(3);
  Dispatch(channel);
  ASSERT_NE(cell->m_pFilter, nullptr);
  EXPECT_EQ(cell->m_pFilter->GetDefines(), "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_A");
  EXPECT_FLOAT_EQ(cell->m_pFilter->m_fNormalEnhanceFactor, 2.5f);
  // The mask choice declares its face data again.
  auto* mask = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[14].get());
  mask->SelectValue(0);
  Dispatch(mask);
  // No mask form was set in the entry or by a control, and index 9 shows that form 0 applies.
  // Choosing form 2 next must replace the 9 by 11, not add to the list.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 9}));
  auto* form = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[15].get());
  form->SelectValue(2);
  Dispatch(form);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 11}));
  // The form change also swaps the filter's class, and the cell must be ready again without
  // another call to Initialize.
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(dynamic_cast<EffectEngine::GLSilkWormProcessWithRoiMaskFilter*>(cell->m_pFilter.get()),
            nullptr);
}

}  // namespace
