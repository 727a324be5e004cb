// The lip-colour cell on the shared surfaceless context: the scratch mesh record, the lip band
// mesh against a CPU Catmull-Rom model, the pass rectangle, the model projection, the keys and
// their export, the filters of each mask choice, the declared face data, and frames drawn on
// the synthetic face with the committed packet assets (which the asset script must write byte
// for byte).

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectLipColorIBLCell.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ScratchMeshRecord.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/LipStickTestSupport.h"

namespace {

using EffectEngine::EffectLipColorIBLCell;
using LVCore::lv_json;
using ServiceEngine::ScratchMeshRecord;

// Ends with a slash because file names are appended to it directly, here and in the paths that
// Read builds from it.
const std::string kAssets = std::string(LV_RESOURCES_DIR) + "/render/Effect/makeup/";

// Reads the whole file unconverted. A file that cannot be opened gives an empty string, so a
// caller that compares two files has to check that one of them is not empty first.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The packet's one cell entry.
lv_json PacketEntry() {
  // The entry is returned by value, so a test can erase or replace keys in its own copy.
  std::ifstream in(kAssets + "lip_color_ibl_effects.json");
  const lv_json file = lv_json::parse(in);
  return file.at("Effects").at(0);
}

// --- CPU model of the band mesh, written from its description.

struct P2 {
  // Doubles keep the model's own rounding far below the 1e-4 by which the cell's float vertices
  // may differ from it.
  double x, y;
};

// Catmull-Rom through c[0..6] with the end controls repeated, 3 samples per span.
std::vector<P2> CatmullRom7(const P2* c) {
  // Six spans of three samples follow this first point, which gives 19 points. Sample 3k is
  // control k, so index 0 is c[0] and index 18 is c[6].
  std::vector<P2> out{c[0]};
  // Clamping the index repeats the end controls: span 0 takes c[0] as its own predecessor, and
  // span 5 takes c[6] as its own successor.
  auto at = [&](int i) { return c[std::min(std::max(i, 0), 6)]; };
  for (int k = 0; k < 6; ++k) {
    const P2 p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
    for (int s = 1; s <= 3; ++s) {
      const double t = s / 3.0;
      auto f = [&](double a, double b, double cc, double d) {
        // Uniform Catmull-Rom between b and cc. At t = 1 the terms cancel down to cc, so the curve
        // passes through its controls. For a, b, cc, d = 0, 10, 20, 30 the square and cube terms
        // vanish, and t = 1/3 gives 0.5 * (20 + 20/3) = 13.33.
        return 0.5 * (2 * b + (-a + cc) * t + (2 * a - 5 * b + 4 * cc - d) * t * t +
                      (-a + 3 * b - 3 * cc + d) * t * t * t);
      };
      out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  return out;
}

// Moves v by d along the line from `away` through v, to the side facing away from it. With v = (3,
// 4), away = (0, 0) and d = 5 the result is (6, 8). The two points must differ, since their
// distance is the divisor.
P2 Beyond(const P2& v, const P2& away, double d) {
  const double dx = v.x - away.x, dy = v.y - away.y;
  const double n = std::hypot(dx, dy);
  return {v.x + d * dx / n, v.y + d * dy / n};
}

// Builds the 67 expected vertices in the order the cell must emit them: 0 to 18 the first contour,
// 19 to 37 the second, 38 to 56 the ring outside the first, and 57 to 66 the coarser ring outside
// the second. The element buffer refers to vertices by position, so the order matters as much as
// the coordinates.
std::vector<P2> ReferenceBand(const P2* c) {
  std::vector<P2> v = CatmullRom7(c);
  const std::vector<P2> second = CatmullRom7(c + 7);
  // Controls 7 to 13 make the second contour, which therefore starts at vertex 19.
  v.insert(v.end(), second.begin(), second.end());
  // Half the distance between the middle controls of the two contours. In the first data set of
  // the mesh test these are (50, 73) and (50, 57), so the rings lie 8 units out.
  const double b = 0.5 * std::hypot(c[10].x - c[3].x, c[10].y - c[3].y);
  // The contours run in opposite directions, so the vertex facing i is 37 - i: 0 faces 37 and 18
  // faces 19. Pushing away from the facing vertex puts this ring on the outer side of the band.
  for (int i = 0; i <= 18; ++i) v.push_back(Beyond(v[i], v[37 - i], b));
  // Every second vertex of the second contour, 19 to 37, with the first-contour vertex it is
  // pushed away from. The partners are a fixed table and do not follow 37 - i: 21 goes with 15,
  // not 16.
  const int pairs[10][2] = {{19, 15}, {21, 15}, {23, 14}, {25, 12}, {27, 10},
                            {29, 8},  {31, 6},  {33, 4},  {35, 3},  {37, 3}};
  for (const auto& p : pairs) v.push_back(Beyond(v[p[0]], v[p[1]], b));
  return v;
}

// Fixture that makes cells from JSON and keeps them alive for the test. The GL context, the
// service context, the synthetic face and the temporary folder come from the base fixture, so its
// SetUp has to run first and its TearDown last.
class LipColorIBLCellTest : public lvtest::LipStickCellTest {
 protected:
  void SetUp() override {
    lvtest::LipStickCellTest::SetUp();
    // The processing size is set to the side of the synthetic frame, so that landmarks, pass
    // rectangles and frame pixels share one scale.
    m_context->GetGlobalStateService()->m_nProcWidth = lvtest::kSyntheticFrameSide;
    m_context->GetGlobalStateService()->m_nProcHeight = lvtest::kSyntheticFrameSide;
  }
  void TearDown() override {
    // The cells hold a plain pointer to the service context and own GL objects, so they go before
    // the base fixture takes its state down.
    m_cells.clear();
    lvtest::LipStickCellTest::TearDown();
  }

  // A cell read from `entry` against the packet folder, registered for its face data.
  EffectLipColorIBLCell* Make(const lv_json& entry, bool controls = false) {
    // The control flag is on just for the calls below and is cleared before returning. A test that
    // builds something else with controls has to set it again itself.
    m_context->GetGlobalStateService()->m_bParamControl = controls;
    auto cell = std::make_unique<EffectLipColorIBLCell>();
    cell->SetEffectName("LipStickIBL");
    cell->SetServiceContext(m_context.get());
    cell->Read(entry, kAssets);
    // Comes after Read, because the declared data kinds depend on the mask type and form taken
    // from the entry.
    cell->RegisterRequireData();
    m_context->GetGlobalStateService()->m_bParamControl = false;
    // The vector holds pointers, so the raw pointer returned stays valid when later cells make the
    // vector grow. It ends when m_cells is cleared.
    m_cells.push_back(std::move(cell));
    return m_cells.back().get();
  }
  // The packet's cell with `changes` merged in, fetch off unless they say otherwise.
  EffectLipColorIBLCell* MakePacketCell(const lv_json& changes = lv_json::object()) {
    lv_json entry = PacketEntry();
    entry["ForceDisableFBOFetch"] = true;
    // A change replaces the whole value of a top-level key and does not merge into nested objects:
    // passing DegreeParam drops the packet's own object. It runs after the fetch default, so a
    // test can still turn fetch back on.
    for (const auto& item : changes.items()) entry[item.key()] = item.value();
    return Make(entry);
  }

  lvtest::FloatImage Render(EffectLipColorIBLCell& cell, const lvtest::FloatImage& input) {
    lvtest::FloatImage out;
    RenderCell(cell, input, input, &out);
    return out;
  }

  // The rectangle x0 <= x < x1 of both passes of the last face drawn.
  static lvtest::PixelRect PassUnion(const EffectLipColorIBLCell& cell) {
    const float* a = cell.m_lowerLipRect;
    const float* b = cell.m_upperLipRect;
    lvtest::PixelRect r;
    // The pass rectangles are stored as x, y, width, height. The union takes the smaller starts
    // and the larger ends, where an end is start plus size.
    r.x0 = static_cast<int>(std::min(a[0], b[0]));
    r.y0 = static_cast<int>(std::min(a[1], b[1]));
    r.x1 = static_cast<int>(std::max(a[0] + a[2], b[0] + b[2]));
    r.y1 = static_cast<int>(std::max(a[1] + a[3], b[1] + b[3]));
    return r;
  }
  // Half-open on both axes: a rectangle at x = 99 with width 82 holds the columns 99 to 180. A
  // rectangle of zero width or height holds no pixel.
  static bool InRect(const float* r, int x, int y) {
    return x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
  }
  // Every value of `out` within half a level of `input`.
  static void ExpectUnchanged(const lvtest::FloatImage& input, const lvtest::FloatImage& out) {
    // The sizes are checked first because the loop indexes both images with one counter. A fatal
    // failure here leaves this helper, not the calling test.
    ASSERT_EQ(out.pixels.size(), input.pixels.size());
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      ASSERT_NEAR(out.pixels[i], input.pixels[i], 0.5f / 255) << "value " << i;
    }
  }
  static float MaxDiff(const lvtest::FloatImage& a, const lvtest::FloatImage& b, int x, int y) {
    float d = 0.0f;
    // Takes the largest difference over all four channels, so a change in alpha alone counts too.
    for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a.At(x, y, c) - b.At(x, y, c)));
    return d;
  }
  // Pixels of the mouth (inside the lip landmarks' outline) that changed by more than 2 levels.
  int ChangedLipPixels(const lvtest::FloatImage& before, const lvtest::FloatImage& after) const {
    std::vector<LVCore::Vector2> outline;
    // The 22 lip landmarks are used in index order as the corners of one polygon.
    for (int i = 73; i <= 94; ++i) outline.push_back(m_points[i]);
    int n = 0;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        // Tests the pixel centre, since landmarks are continuous positions and pixel x covers x to
        // x + 1.
        if (!lvtest::InsidePolygon(outline, x + 0.5f, y + 0.5f)) continue;
        // The limit lies halfway between two and three levels, so rounding to 8 bits cannot push a
        // two-level change over it.
        n += MaxDiff(before, after, x, y) > 2.5f / 255 ? 1 : 0;
      }
    }
    return n;
  }

  // Owns every cell made through Make, so raw pointers held by a test stay good until TearDown or
  // an explicit clear.
  std::vector<std::unique_ptr<EffectLipColorIBLCell>> m_cells;
};

// Pins the byte layout of the record, since the same memory is also handed out as a plain byte
// block. The points take 6 * 414 * 8 = 19872 bytes, the count ends at 19876, the 2286 two-byte
// indices end at 24448, and the index count starts at 24452. A reordered or resized field would
// shift what the block's other users read.
TEST_F(LipColorIBLCellTest, ScratchMeshRecordLaysItsFieldsOverTheWholeBlock) {
  EXPECT_EQ(sizeof(ScratchMeshRecord), ServiceEngine::GlobalStateService::kScratchBlockSize);
  EXPECT_EQ(offsetof(ScratchMeshRecord, m_aPoints), 0u);
  EXPECT_EQ(offsetof(ScratchMeshRecord, m_nPointCount), 6u * 414 * 8);
  EXPECT_EQ(offsetof(ScratchMeshRecord, m_aIndices), 6u * 414 * 8 + 4);
  EXPECT_EQ(offsetof(ScratchMeshRecord, m_nTriangleCount), 6u * 414 * 8 + 4 + 2286 * 2);
  EXPECT_EQ(offsetof(ScratchMeshRecord, m_nIndexCount), 24452u);
  ServiceEngine::GlobalStateService* state = m_context->GetGlobalStateService();
  ScratchMeshRecord* record = state->GetScratchMeshRecord();
  // Both getters must give the same address: the record is a view of the block, not a copy of it.
  ASSERT_EQ(static_cast<void*>(record), static_cast<void*>(state->GetScratchBlock()));
  // This is the last float of the point array, so it has to sit in the four bytes just before the
  // point count at 19872.
  record->m_aPoints[5][413][1] = 2.5f;
  record->m_nIndexCount = 0x01020304;
  const uint8_t* block = state->GetScratchBlock();
  float last = 0.0f;
  // The value is copied out bytewise, which avoids reading a float through a byte pointer.
  std::memcpy(&last, block + 19872 - 4, 4);
  EXPECT_EQ(last, 2.5f);
  int32_t count = 0;
  std::memcpy(&count, block + 24452, 4);
  EXPECT_EQ(count, 0x01020304);
}

// Compares the cell's mesh with the independent model above. The input is 14 controls as x, y
// pairs: seven along one contour, then seven along the other in the opposite direction, which the
// pairing of facing vertices relies on.
TEST_F(LipColorIBLCellTest, BandMeshIsTwoCatmullRomContoursWithRingsAtHalfTheThickness) {
  // Two uneven contours, as landmarks give them: a lower lip's outer and inner edges.
  const std::vector<std::vector<float>> sets = {
      {10, 50, 20, 62, 35, 70, 50, 73, 66, 69, 80, 61, 91, 51,
       90, 50, 78, 54, 64, 56, 50, 57, 36, 55, 22, 53, 11, 50},
      {103.5f, 80.25f, 111, 91, 124, 97.5f, 140, 99, 153, 96, 167, 88, 174, 79,
       171, 78.5f, 160, 82, 150, 83, 139, 84.5f, 126, 83, 115, 81, 105, 80}};
  ASSERT_FALSE(sets.empty());
  for (const auto& controls : sets) {
    ASSERT_EQ(controls.size(), 28u);
    P2 c[14];
    for (int k = 0; k < 14; ++k) c[k] = {controls[2 * k], controls[2 * k + 1]};
    const std::vector<P2> expected = ReferenceBand(c);
    ASSERT_EQ(expected.size(), 67u);
    float vertices[67 * 2] = {};
    // The return value is the number of vertices written, so the output needs room for 67 * 2
    // floats.
    EXPECT_EQ(EffectLipColorIBLCell::BuildLipMeshPoints(controls.data(), vertices), 67);
    for (int v = 0; v < 67; ++v) {
      SCOPED_TRACE("vertex " + std::to_string(v));
      EXPECT_NEAR(vertices[2 * v], expected[v].x, 1e-4);
      EXPECT_NEAR(vertices[2 * v + 1], expected[v].y, 1e-4);
    }
    // The contour ends are held to 1e-6 instead of 1e-4, as they should be the controls themselves
    // and not interpolated values. Float 36 is the x of vertex 18 and float 38 the x of vertex 19.
    EXPECT_NEAR(vertices[0], controls[0], 1e-6);     // c0 first
    EXPECT_NEAR(vertices[36], controls[12], 1e-6);   // c6 last of the first contour
    EXPECT_NEAR(vertices[38], controls[14], 1e-6);   // c7 first of the second
  }
}

TEST_F(LipColorIBLCellTest, PassRectangleTruncatesTheHalfPixelGrownBounds) {
  struct Case {
    float minX, maxX, minY, maxY;
    float rect[4];
  };
  // Each edge is truncated by itself and the size is the difference of the truncated edges. In the
  // first case x runs from 99.7 to 181.2, giving 99 and 181 and so a width of 82; truncating the
  // difference 81.5 would give 81. In the second, -4.2 becomes -4, while -0.3 and 0.8 both become
  // 0, which leaves a height of 0.
  const Case cases[] = {
      {100.2f, 180.7f, 40.0f, 60.4f, {99, 39, 82, 21}},
      {-3.7f, 10.0f, 0.2f, 0.3f, {-4, 0, 14, 0}},  // toward zero on both sides of 0
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    float vertices[67 * 2];
    for (int v = 0; v < 67; ++v) {
      // 67 is prime, so v * 7 and v * 5 modulo 67 each take every value from 0 to 66 once. Both
      // limits are reached, and the maxima fall on different vertices in mid-array: x at v = 19, y
      // at v = 40. A scan that looked just at the ends would miss them.
      vertices[2 * v] = c.minX + (c.maxX - c.minX) * static_cast<float>((v * 7) % 67) / 66.0f;
      vertices[2 * v + 1] = c.minY + (c.maxY - c.minY) * static_cast<float>((v * 5) % 67) / 66.0f;
    }
    float rect[4];
    EffectLipColorIBLCell::LipMeshRect(vertices, 67, rect);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], c.rect[k]) << c.minX << " field " << k;
  }
}

TEST_F(LipColorIBLCellTest, ModelPointsProjectThroughProjectionViewAndModelIntoMaterialPixels) {
  EffectLipColorIBLCell* cell = MakePacketCell();
  // Supplies the projection and view matrices. The model matrix is set afterwards, so the pose
  // projected is the one given here.
  cell->InitMatrices();
  // A turned and shifted model, as a head pose gives it.
  cell->m_mModelMatrix.SetIdentity();
  cell->m_mModelMatrix.Rotate(12.0f, 0.2f, 1.0f, 0.1f);
  cell->m_mModelMatrix.Translate(1.5f, -28.0f, 104.0f);
  cell->ProjectModelPoints();
  const auto& P = cell->m_mProjectionMatrix.m_aData;
  const auto& V = cell->m_mViewMatrix.m_aData;
  const auto& M = cell->m_mModelMatrix.m_aData;
  // The product is taken for column vectors with the translation in the fourth column, and
  // accumulated in double so that its rounding stays well inside the 1e-3 pixel tolerance.
  double pvm[4][4] = {};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) pvm[r][c] += double(P[r][j]) * V[j][k] * M[k][c];
  for (int i = 0; i < 24; ++i) {
    const float* p = EffectLipColorIBLCell::kDefaultModelPoints + 3 * i;
    double clip[4];
    for (int r = 0; r < 4; ++r) {
      clip[r] = pvm[r][0] * p[0] + pvm[r][1] * p[1] + pvm[r][2] * p[2] + pvm[r][3];
    }
    // Maps normalised coordinates to the 1024 x 512 material: -1 gives 0, 0 gives 512 and 1 gives
    // 1024. The y axis is scaled the same way, without a flip.
    const double x = 512.0 + 512.0 * clip[0] / clip[3];
    const double y = 256.0 + 256.0 * clip[1] / clip[3];
    EXPECT_NEAR(cell->m_pProjectedPoints[2 * i], x, 1e-3) << i;
    EXPECT_NEAR(cell->m_pProjectedPoints[2 * i + 1], y, 1e-3) << i;
    // The packet's camera keeps the lips inside the material.
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 1024.0);
    EXPECT_GT(y, 0.0);
    EXPECT_LT(y, 512.0);
  }
}

// Each block reads a new cell, so values from one entry cannot hide a missing default in the next.
TEST_F(LipColorIBLCellTest, ReadsItsKeys) {
  {
    SCOPED_TRACE("defaults");
    // With nothing but Paths in the entry, the other members must hold their defaults. The path
    // itself gets the packet folder put in front.
    EffectLipColorIBLCell* cell = Make({{"Paths", {"a.png"}}});
    for (int k = 0; k < 72; ++k) {
      EXPECT_EQ(cell->m_pModelPoints[k], EffectLipColorIBLCell::kDefaultModelPoints[k]);
    }
    // Compares one number with a literal, because the loop above compares the member with the same
    // table and would not notice an edit to that table.
    EXPECT_FLOAT_EQ(EffectLipColorIBLCell::kDefaultModelPoints[3 * 9 + 1], 47.0207f);
    EXPECT_EQ(cell->m_vecPaths, std::vector<std::string>{kAssets + "a.png"});
    EXPECT_EQ(cell->m_nBlendType, -1);
    EXPECT_EQ(cell->m_fOpacity, 1.0f);
    EXPECT_EQ(cell->m_nModelPointCount, 24);
  }
  {
    SCOPED_TRACE("72 model numbers, shelter, opacity");
    lv_json numbers = lv_json::array();
    // Multiples of a half are exact in binary, so the values can be compared for equality after
    // their way through JSON.
    for (int k = 0; k < 72; ++k) numbers.push_back(0.5 * k);
    // ShelterList wins when ShelterType is given as well: the result is 10 and 11, without the 3.
    // Opacity is a percentage in the key and a fraction in the member, so 40 is held as 0.4 and
    // written back as 40.
    EffectLipColorIBLCell* cell = Make({{"3DModelPoints", numbers},
                                        {"ShelterType", 3},
                                        {"ShelterList", {10, 11}},
                                        {"Opacity", 40},
                                        {"RoiRect", {1, 2, 3, 4}},
                                        {"ExtraMaskType", 1}});
    for (int k = 0; k < 72; ++k) EXPECT_EQ(cell->m_pModelPoints[k], 0.5f * k);
    EXPECT_EQ(cell->m_vecShelterList, (std::vector<int32_t>{10, 11}));
    EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.4f);
    EXPECT_TRUE(cell->m_bUseLipMask);
    EXPECT_FALSE(cell->m_bUseFaceParsingMask);
    const float roi[4] = {1, 2, 3, 4};
    EXPECT_TRUE(std::equal(roi, roi + 4, cell->m_fRoiRect));
    lv_json out;
    cell->Write(out, std::string());
    EXPECT_EQ(out.at("Opacity"), 40);
  }
  {
    SCOPED_TRACE("one shelter type; short arrays keep their values");
    // The capture has to exist before Make, since the messages expected below are logged while the
    // entry is read.
    lvtest::LogCapture log;
    lv_json numbers = lv_json::array();
    for (int k = 0; k < 60; ++k) numbers.push_back(1.0);
    EffectLipColorIBLCell* cell =
        Make({{"ShelterType", 3}, {"3DModelPoints", numbers}, {"RoiRect", {5, 6, 7}}});
    // Without a list, ShelterType becomes a list of one entry.
    EXPECT_EQ(cell->m_vecShelterList, std::vector<int32_t>{3});
    // An array of the wrong length is refused as a whole. The 60 numbers given must not overwrite
    // the first 60 defaults.
    for (int k = 0; k < 72; ++k) {
      EXPECT_EQ(cell->m_pModelPoints[k], EffectLipColorIBLCell::kDefaultModelPoints[k]);
    }
    for (float v : cell->m_fRoiRect) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::Read::3DModelPoints holds 60 numbers"));
    EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::Read::RoiRect holds 3 numbers"));
  }
  {
    SCOPED_TRACE("mask flags");
    // Type 1 selects the lip mask and types 2 to 16 a face parsing mask. The values 17 and -1 lie
    // just outside or below that range and select neither.
    const struct {
      int type;
      bool lip, parsing;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {16, false, true},
                 {17, false, false}, {-1, false, false}};
    for (const auto& c : cases) {
      EffectLipColorIBLCell* cell = Make({{"ExtraMaskType", c.type}});
      EXPECT_EQ(cell->m_bUseLipMask, c.lip) << c.type;
      EXPECT_EQ(cell->m_bUseFaceParsingMask, c.parsing) << c.type;
    }
  }
}

TEST_F(LipColorIBLCellTest, WritesItsKeysInOrderThenTheLightObjectAndSavesTheMaterials) {
  EffectLipColorIBLCell* cell = MakePacketCell({{"ShelterList", {10}}});
  // The face data is put in place before Initialize, the same order as in the drawing tests.
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  // The trailing slash is needed because the exported file name is appended directly to the
  // folder.
  const std::string out = m_dir.Path() + "/export/";
  std::filesystem::create_directories(out);
  lv_json json;
  cell->Write(json, out);
  // The keys are gathered in iteration order. The expected list is not alphabetical, so the test
  // also holds that the JSON type keeps insertion order.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {
      "EffectName", "BlendType", "Paths", "RoiRect", "Opacity", "ShelterList", "ExtraMaskType",
      "FaceParsingMaskType", "IBL", "ForceDisableFBOFetch", "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json.at("EffectName"), "LipStickIBL");
  // The export names the file without its folder, so the exported entry can be read again against
  // whatever folder it lies in.
  EXPECT_EQ(json.at("Paths"), lv_json::array({"lip_color_ibl_mask.png"}));
  EXPECT_EQ(json.at("RoiRect"), lv_json::array({370.0, 800.0, 270.0, 130.0}));
  EXPECT_EQ(json.at("Opacity"), 80);
  // The occlusion setting goes out as ShelterList and never also as ShelterType, so reading it
  // back has one source.
  EXPECT_FALSE(json.contains("ShelterType"));
  EXPECT_FALSE(json.contains("3DModelPoints"));
  // The saved image is decoded again. Its size of 270 x 130 matches the width and height in
  // RoiRect.
  ServiceEngine::Image saved((out + "lip_color_ibl_mask.png").c_str(), false);
  ASSERT_TRUE(saved.IsValid());
  EXPECT_EQ(saved.m_nWidth, 270);
  EXPECT_EQ(saved.m_nHeight, 130);

  cell->m_vecShelterList.clear();
  // A disabled cell adds no key at all to the object. The flag is turned on again below so that
  // the last Write tests the empty occlusion list alone.
  cell->m_bEnable = false;
  lv_json disabled;
  cell->Write(disabled, std::string());
  EXPECT_TRUE(disabled.empty());
  cell->m_bEnable = true;
  lv_json noShelter;
  cell->Write(noShelter, std::string());
  EXPECT_FALSE(noShelter.contains("ShelterList"));
}

TEST_F(LipColorIBLCellTest, ExtraMaskChoicePicksTheFiltersAndTheirChannels) {
  // The filter types expected: one mask, two masks, or two masks with a region matrix for face
  // parsing.
  enum Kind { kOne, kTwo, kRoiTwo };
  struct Case {
    int type, form;
    Kind kind;
    int extraChannel;
  };
  // For a parsing mask the extra channel is the type minus 2: type 3 gives 1, type 5 gives 3 and
  // type 16 gives 14. The lip mask uses channel 0, and -1 marks the cases without an extra mask.
  // The form counts for parsing masks alone: type 1 with form 2 still gets the plain two-mask
  // filter.
  const Case cases[] = {{0, 0, kOne, -1},    {17, 0, kOne, -1},    {1, 2, kTwo, 0},
                        {2, 0, kTwo, 0},     {3, 1, kTwo, 1},      {16, 0, kTwo, 14},
                        {5, 2, kRoiTwo, 3},  {-4, 2, kOne, -1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " form " + std::to_string(c.form));
    EffectLipColorIBLCell* cell = Make({{"ExtraMaskType", c.type},
                                        {"FaceParsingMaskType", c.form},
                                        {"BlendType", 2}});
    // Called without Initialize and without a face, since the choice of filter follows from the
    // keys.
    ASSERT_TRUE(cell->InitBlendFilter());
    for (auto* filter : {cell->m_pLowerLipFilter.get(), cell->m_pUpperLipFilter.get()}) {
      ASSERT_NE(filter, nullptr);
      EXPECT_TRUE(filter->m_bRefineMaterialColor);
      EXPECT_EQ(filter->m_nBlendMode, 2);
      EXPECT_TRUE(filter->m_bForceDisableFBOFetch == false);
      auto* one = dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(filter);
      auto* two = dynamic_cast<ServiceEngine::GLBlendImageLayerWithTwoMaskFilter*>(filter);
      auto* roi =
          dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter*>(filter);
      EXPECT_EQ(one != nullptr, c.kind == kOne);
      // A region filter also passes the cast to the two-mask filter, so this holds for both kinds
      // and the next check tells them apart.
      EXPECT_EQ(two != nullptr, c.kind != kOne);
      EXPECT_EQ(roi != nullptr, c.kind == kRoiTwo);
      // The two passes read different channels of the lip material: the lower lip channel 1, the
      // upper lip channel 0.
      const int lowerOrUpper = filter == cell->m_pLowerLipFilter.get() ? 1 : 0;
      if (one != nullptr) {
        EXPECT_EQ(one->m_nMaskChannelType, lowerOrUpper);
      }
      if (two != nullptr) {
        EXPECT_EQ(two->m_nMaskChannelType, lowerOrUpper);
        EXPECT_EQ(two->m_nExtraMaskChannelType, c.extraChannel);
      }
    }
  }
}

TEST_F(LipColorIBLCellTest, UnknownFaceParsingFormMakesNoFilterAndTheFirstInitializeFails) {
  // Type 5 is a parsing mask, so the form matters, and 3 is outside the known forms 0 to 2.
  EffectLipColorIBLCell* cell = MakePacketCell({{"ExtraMaskType", 5}, {"FaceParsingMaskType", 3}});
  lvtest::LogCapture log;
  EXPECT_FALSE(cell->Initialize());
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pLowerLipFilter, nullptr);
  EXPECT_EQ(cell->m_pUpperLipFilter, nullptr);
  EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::InitBlendFilter return false!"));
  for (const lvtest::LogEntry& e : log.Entries()) {
    // Looks at lines that start with the cell's own name. Lines logged by other classes may carry
    // other tags.
    if (e.text.find("EffectLipColorIBLCell::") == 0) {
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
  // Filters made before stay with their pass when the form later goes unknown.
  cell->m_nFaceParsingMaskType = 0;
  ASSERT_TRUE(cell->InitBlendFilter());
  auto* lower = cell->m_pLowerLipFilter.get();
  // With filters already present, an unknown form is not a failure: the call returns true and the
  // pointer is unchanged. A failure is expected just for a cell that has no filters yet.
  cell->m_nFaceParsingMaskType = 7;
  EXPECT_TRUE(cell->InitBlendFilter());
  EXPECT_EQ(cell->m_pLowerLipFilter.get(), lower);
}

TEST_F(LipColorIBLCellTest, DeclaresTheBasicDataTheMaskKindAndTheLipData) {
  struct Case {
    int type, form;
    std::vector<int32_t> kinds;
  };
  // Kinds 0, 1, 2 and 16 are declared in every case. The lip mask adds 5, and a parsing mask adds
  // 9 plus its form, so form 2 gives 11. An unknown form such as 3, or a type outside the range
  // such as 17, adds nothing. The order is compared too.
  const std::vector<Case> cases = {{0, 0, {0, 1, 2, 16}},     {1, 2, {0, 1, 2, 5, 16}},
                                   {5, 0, {0, 1, 2, 9, 16}},  {5, 1, {0, 1, 2, 10, 16}},
                                   {16, 2, {0, 1, 2, 11, 16}}, {5, 3, {0, 1, 2, 16}},
                                   {17, 1, {0, 1, 2, 16}}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EffectLipColorIBLCell* cell =
        Make({{"ExtraMaskType", c.type}, {"FaceParsingMaskType", c.form}});
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.kinds) << c.type << "/" << c.form;
  }
}

TEST_F(LipColorIBLCellTest, MissingOrEmptyRoiRectFailsTheMeshAndDrawsNothing) {
  // The null entry stands for a missing key. The other two have a width of 0 and a height of -1,
  // so neither dimension may be zero or negative.
  const lv_json rects[] = {lv_json(), lv_json::array({370, 800, 0, 130}),
                           lv_json::array({370, 800, 270, -1})};
  for (const lv_json& rect : rects) {
    SCOPED_TRACE(rect.dump());
    lv_json entry = PacketEntry();
    if (rect.is_null()) {
      entry.erase("RoiRect");
    } else {
      entry["RoiRect"] = rect;
    }
    // Uses Make on an edited entry, because MakePacketCell can replace a key but not remove one.
    EffectLipColorIBLCell* cell = Make(entry);
    UpdateFace();
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
    EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::MeshInfoProcess return false!"));
    const lvtest::FloatImage input = PaintFrame();
    // Rendering goes on although Initialize failed: a cell that is not ready has to leave the
    // frame as it was.
    const lvtest::FloatImage out = Render(*cell, input);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      // Mapping through an empty rectangle would divide by zero, so NaN is checked by itself and
      // shows as its own failure.
      ASSERT_FALSE(std::isnan(out.pixels[i]));
      ASSERT_NEAR(out.pixels[i], input.pixels[i], 0.5f / 255);
    }
  }
}

// Each of the first three blocks breaks one thing Initialize depends on, and the last shows what a
// complete cell holds.
TEST_F(LipColorIBLCellTest, InitializeNeedsTheBaseTheDegreeAndAMaterialForEveryPath) {
  {
    lv_json entry = PacketEntry();
    entry.erase("DegreeParam");
    EffectLipColorIBLCell* cell = Make(entry);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
  }
  {
    // One of the two files exists. A single path that does not load is enough to fail the whole
    // cell.
    EffectLipColorIBLCell* cell =
        MakePacketCell({{"Paths", {"lip_color_ibl_mask.png", "none.png"}}});
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
    EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::LoadMaterial return false!"));
  }
  {
    lv_json entry = PacketEntry();
    // Changes one field inside the light object and keeps the rest, which a top-level merge could
    // not do. The failure comes from the base class, and the logged line names both classes.
    entry["IBL"]["MaterialSize"] = {4, 4};
    EffectLipColorIBLCell* cell = Make(entry);
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::Initialize::EffectImageBasedLightCell::"
                             "Initialize() return false."));
  }
  {
    // No face has been updated in this test, so Initialize must also succeed before face data
    // arrives.
    EffectLipColorIBLCell* cell = MakePacketCell();
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(cell->m_pLipElementBuffer, nullptr);
    // 309 indices are 103 triangles, and at two bytes each they take 618 bytes.
    EXPECT_EQ(cell->m_pLipElementBuffer->m_nCount, 309);
    EXPECT_EQ(cell->m_pLipElementBuffer->m_nSize, 618);
    EXPECT_EQ(cell->m_pLipElementBuffer->m_nUsage, GL_STATIC_DRAW);
    for (auto* vbo : {cell->m_pLowerLipMaskCoordVbo.get(), cell->m_pUpperLipMaskCoordVbo.get()}) {
      ASSERT_NE(vbo, nullptr);
      // 67 vertices with two 4-byte floats each take 536 bytes. These coordinates come from the
      // material rectangle and are ready before a face is drawn.
      EXPECT_EQ(vbo->m_nSize, 536);
    }
    EXPECT_NE(cell->m_pPositionVbo, nullptr);
    EXPECT_NE(cell->m_pMaterialCoordVbo, nullptr);
    EXPECT_NE(cell->m_pExtraMaskCoordVbo, nullptr);
  }
}

TEST_F(LipColorIBLCellTest, DrawsTheLipsInsideThePassRectanglesOnly) {
  EffectLipColorIBLCell* cell = MakePacketCell({{"Opacity", 100}});
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage out = Render(*cell, input);
  // Counts pixels outside both rectangles that differ by more than half a level. The rectangles
  // are read after Render, when they hold the values of the face just drawn.
  int outsideChanged = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      if (InRect(cell->m_lowerLipRect, x, y) || InRect(cell->m_upperLipRect, x, y)) continue;
      outsideChanged += MaxDiff(input, out, x, y) > 0.5f / 255 ? 1 : 0;
    }
  }
  EXPECT_EQ(outsideChanged, 0);
  const int changed = ChangedLipPixels(input, out);
  // Without this lower limit, a cell that draws nothing would pass the check above.
  EXPECT_GT(changed, 100);
  // The rectangles hold the lip landmarks.
  const lvtest::PixelRect r = PassUnion(*cell);
  for (int i = 73; i <= 94; ++i) {
    EXPECT_TRUE(r.Contains(static_cast<int>(m_points[i].x), static_cast<int>(m_points[i].y))) << i;
  }
  // The lower pass ran first: the per-face buffers hold the upper lip's mesh last.
  ASSERT_NE(cell->m_pPositionVbo, nullptr);
  EXPECT_EQ(cell->m_pPositionVbo->m_nSize, 536);
}

TEST_F(LipColorIBLCellTest, StrengthBelowTheThresholdDrawsNothing) {
  const lvtest::FloatImage input = PaintFrame();
  struct Case {
    const char* name;
    double opacity;
    double degree;
  };
  // Opacity 0.5 is a percentage, so the first case has a strength of 0.005 at full degree. The
  // second has full opacity and a degree of 0, so either factor alone must be able to stop the
  // drawing.
  const Case cases[] = {{"opacity 0.005", 0.5, 1.0}, {"degree 0", 100, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectLipColorIBLCell* cell = MakePacketCell(
        {{"Opacity", c.opacity}, {"DegreeParam", {{"ParamFlag", 107}, {"Default", c.degree}}}});
    UpdateFace();
    // Initialize still succeeds. Low strength stops the drawing and does not make the cell
    // invalid.
    ASSERT_TRUE(cell->Initialize());
    const lvtest::FloatImage out = Render(*cell, input);
    ExpectUnchanged(input, out);
  }
}

TEST_F(LipColorIBLCellTest, OccludedFaceIsSkippedAndTheOtherDrawnWithItsOwnPose) {
  // Face 1 at the left, face 2 turned at the right.
  lvtest::FacePlacement first;
  // At this scale, with centres at 66 and 190, the faces fit side by side in the 256-pixel frame
  // and column 128 separates them.
  first.scale = 0.12f;
  first.centreX = 66.0f;
  lvtest::FacePlacement second = first;
  second.centreX = 190.0f;
  second.turnDegrees = -10.0f;
  Place(first);
  EffectLipColorIBLCell* cell = MakePacketCell({{"Opacity", 100}, {"ShelterList", {10}}});
  UpdateTwoFaces(second);
  ASSERT_TRUE(cell->Initialize());
  // Gives the left face a weight near zero at point 10, which is in the cell's occlusion list. The
  // right face is left alone, so it must still be drawn.
  SetShelterWeight(1, 10, 0.005f);
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage out = Render(*cell, input);
  // Changed pixels are counted on either side of column 128, one half for each face.
  int left = 0, right = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      if (MaxDiff(input, out, x, y) <= 2.5f / 255) continue;
      (x < 128 ? left : right) += 1;
    }
  }
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 20);
  // The material frame buffer and the matrices are those of the face drawn last.
  ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(1);
  ASSERT_NE(face, nullptr);
  // A copy, because RenderMaterial writes the cell's model matrix again. Rendering the material
  // for the right face must reproduce this matrix, which shows that the frame used that face's
  // pose.
  const EffectEngine::Matrix4 drawn = cell->m_mModelMatrix;
  ASSERT_TRUE(cell->RenderMaterial(face));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(drawn.m_aData[r][c], cell->m_mModelMatrix.m_aData[r][c]);
    }
  ServiceEngine::Face2DInfo* other = m_context->GetFace2DService()->GetFace2DInfo(0);
  ASSERT_TRUE(cell->RenderMaterial(other));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  float difference = 0.0f;
  // Compares the upper 3 x 3 part, which holds the rotation, since the translation would differ by
  // the position of the faces alone.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      difference =
          std::max(difference, std::fabs(drawn.m_aData[r][c] - cell->m_mModelMatrix.m_aData[r][c]));
  // If both poses were alike, the equality checked above would hold for either face and prove
  // nothing.
  EXPECT_GT(difference, 0.05f);  // the two faces have different poses
}

TEST_F(LipColorIBLCellTest, CarriedMouthMaskOverridesTheOcclusionList) {
  m_context->GetGlobalStateService()->m_bResizeMouthSegmentMask = true;
  // The lip mask materials go into the test folder before the face update, because extra mask type
  // 1 needs the lip mask they produce.
  WriteLipMaskMaterials(255);
  lvtest::MouthMask mask;
  // The mask is 64 x 64 with a scale of 4, so it covers the whole 256 x 256 frame, and its uniform
  // 255 limits nothing.
  mask.width = 64;
  mask.height = 64;
  mask.pixels.assign(64 * 64, 255);
  mask.scaleX = mask.scaleY = 4.0f;
  const lvtest::FloatImage input = PaintFrame();
  // The two runs differ just in whether the face carries a mouth mask. Point 10 has weight 0 in
  // both, so the run without the mask must skip the face.
  const struct {
    bool carried;
    bool drawn;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.carried ? "mouth mask" : "no mouth mask");
    EffectLipColorIBLCell* cell =
        MakePacketCell({{"Opacity", 100}, {"ExtraMaskType", 1}, {"ShelterList", {10}}});
    UpdateFaceWithMouthMask(c.carried ? &mask : nullptr);
    SetShelterWeight(1, 10, 0.0f);
    ASSERT_TRUE(cell->Initialize());
    lvtest::FloatImage out;
    RenderCell(*cell, input, input, &out);
    if (c.carried) {
      EXPECT_GT(ChangedLipPixels(input, out), 50);
    } else {
      EXPECT_EQ(ChangedLipPixels(input, out), 0);
    }
  }
}

TEST_F(LipColorIBLCellTest, FaceParsingExtraMaskLimitsTheLipsAndIgnoresTheOcclusionList) {
  // Channel G of the parsing texture (plane 3), the eyes region of choice 3, set over the
  // image's left half only.
  const lvtest::ParsingPlanes parsing =
      MakeParsingPlanes(3, [](int x, int) { return static_cast<uint8_t>(x < 128 ? 255 : 0); });
  const lvtest::FloatImage input = PaintFrame();
  // The result must be the same for all three ways the parsing data can be supplied.
  for (int form : {0, 1, 2}) {
    SCOPED_TRACE("form " + std::to_string(form));
    EffectLipColorIBLCell* cell = MakePacketCell({{"Opacity", 100},
                                                  {"ExtraMaskType", 3},
                                                  {"FaceParsingMaskType", form},
                                                  {"ShelterList", {10}}});
    ASSERT_NE(UpdateFace(1, &parsing), nullptr);
    // Weight 0 on a listed point would skip the face in other modes. Here the lips must still be
    // drawn.
    SetShelterWeight(1, 10, 0.0f);
    ASSERT_TRUE(cell->Initialize());
    // Each face's matrix is uploaded before it is drawn, over whatever the filter held.
    auto* roi = dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter*>(
        cell->m_pUpperLipFilter.get());
    EXPECT_EQ(roi != nullptr, form == 2);
    if (roi != nullptr) {
      // Fills the matrix with a value the face's matrix does not hold, so a missing upload would
      // show both in the image and in the comparison below.
      std::fill(std::begin(roi->m_fMaskMatrix), std::end(roi->m_fMaskMatrix), 7.0f);
    }
    const lvtest::FloatImage out = Render(*cell, input);
    int left = 0, right = 0;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        if (MaxDiff(input, out, x, y) <= 2.5f / 255) continue;
        // A parsing texel is 4 pixels: allow its filtering across the edge.
        if (x < 124) ++left;
        if (x >= 132) ++right;
      }
    }
    // Both limits are needed: changes on the left show that the lips are drawn at all, and none on
    // the right shows that the mask cuts them off.
    EXPECT_GT(left, 50);
    EXPECT_EQ(right, 0);
    if (roi != nullptr) {
      // The nine numbers must be exactly those the face service holds for face 1, so they are
      // compared without a tolerance.
      const auto matrix = m_context->GetFace2DService()->m_pFaceParsingDataInfo->GetMatrix(1);
      for (int k = 0; k < 9; ++k) EXPECT_EQ(roi->m_fMaskMatrix[k], matrix[k]) << k;
    }
  }
}

TEST_F(LipColorIBLCellTest, MissingMaskDataIsLoggedAndLeavesTheFrame) {
  const lvtest::FloatImage input = PaintFrame();
  struct Case {
    int type, form;
    const char* line;
  };
  // One case for each form, with a different mask type in each. The logged line tells which form's
  // data was absent.
  const Case cases[] = {
      {2, 0, "EffectLipColorIBLCell::Render::FaceParsing AllInOneNormalData is invalid!"},
      {3, 1, "EffectLipColorIBLCell::Render::FaceParsing IsolateNormalData is invalid!"},
      {4, 2, "EffectLipColorIBLCell::Render::FaceParsing IsolateNormalDataNoWarp is invalid!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EffectLipColorIBLCell* cell =
        MakePacketCell({{"ExtraMaskType", c.type}, {"FaceParsingMaskType", c.form}});
    UpdateFace();
    // No parsing data was supplied, yet Initialize succeeds: the lack is found and logged while
    // drawing.
    ASSERT_TRUE(cell->Initialize());
    lvtest::LogCapture log;
    const lvtest::FloatImage out = Render(*cell, input);
    EXPECT_TRUE(log.Contains(c.line));
    ExpectUnchanged(input, out);
  }
}

TEST_F(LipColorIBLCellTest, MissingLipMaskIsLoggedAndLeavesTheFrame) {
  // No lip materials in the folder: the face service draws no lip mask.
  EffectLipColorIBLCell* cell = MakePacketCell({{"ExtraMaskType", 1}});
  UpdateFace();
  // The cell is complete here. The absent mask shows up in Render, which logs it and leaves the
  // frame as it was.
  ASSERT_TRUE(cell->Initialize());
  const lvtest::FloatImage input = PaintFrame();
  lvtest::LogCapture log;
  const lvtest::FloatImage out = Render(*cell, input);
  EXPECT_TRUE(log.Contains("EffectLipColorIBLCell::Render::LipMaskTextureInfo is invalid!"));
  ExpectUnchanged(input, out);
}

TEST_F(LipColorIBLCellTest, ShowMaterialDrawsTheWholeMaterialInAHalfWidthBoxAtTheOrigin) {
  EffectLipColorIBLCell* cell = MakePacketCell({{"Opacity", 100}});
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  cell->m_bShowMaterial = true;
  // Keep the lips away from the box: the face lower in the frame.
  const lvtest::FloatImage input(256, 256, 0.25f);
  const lvtest::FloatImage out = Render(*cell, input);
  ASSERT_NE(cell->m_pMaterialFBO, nullptr);
  // The material as the preview reads it.
  ASSERT_TRUE(cell->m_pMaterialFBO->Bind());
  // Four floats for each of the 1024 x 512 texels, read as floats so that values outside 0 to 1
  // are not lost.
  std::vector<float> material(1024 * 512 * 4);
  glReadPixels(0, 0, 1024, 512, GL_RGBA, GL_FLOAT, material.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  auto texel = [&](int x, int y, int c) {
    return material[(static_cast<std::size_t>(y) * 1024 + x) * 4 + c];
  };
  int compared = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Each box pixel shows the material at its centre; compare where the material is flat.
      const int tx = (2 * x + 1) * 4;
      const int ty = (2 * y + 1) * 4;
      // Where neighbouring texels differ, the result depends on how the sampler filters them. Such
      // pixels are left out of the comparison.
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; ++dy)
        for (int dx = -2; dx <= 2 && flat; ++dx)
          for (int c = 0; c < 4; ++c)
            flat = flat && std::fabs(texel(tx + dx, ty + dy, c) - texel(tx, ty, c)) < 0.5f / 255;
      if (!flat) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        // The float material may go beyond 1, so it is clamped to the range the frame shows before
        // comparing.
        ASSERT_NEAR(out.At(x, y, c), std::clamp(texel(tx, ty, c), 0.0f, 1.0f), 1.5f / 255)
            << x << "," << y << " channel " << c;
      }
    }
  }
  // At least half of the 8192 box pixels must have been compared, otherwise skipping the uneven
  // ones could empty the test.
  EXPECT_GT(compared, 128 * 64 / 2);
  // Beside and below the box the frame is as it was, away from the lips.
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      if ((x < 128 && y < 64) || InRect(cell->m_lowerLipRect, x, y) ||
          InRect(cell->m_upperLipRect, x, y)) {
        continue;
      }
      ASSERT_LE(MaxDiff(input, out, x, y), 0.5f / 255) << x << "," << y;
    }
  }
}

TEST_F(LipColorIBLCellTest, FramebufferFetchAndTheRegionCopyAgree) {
  lvtest::FloatImage copied;
  {
    EffectLipColorIBLCell* cell = MakePacketCell({{"Opacity", 100}});
    UpdateFace();
    ASSERT_TRUE(cell->Initialize());
    // Confirms that this first frame takes the copying path, as MakePacketCell turns fetch off.
    ASSERT_FALSE(cell->m_pLowerLipFilter->m_bUseFBOFetch);
    copied = Render(*cell, PaintFrame());
  }
  // The cells point into the context, so they are destroyed before it is reset.
  m_cells.clear();
  m_context.reset();
  {
    // The reported GPU is replaced just while the new context is built, and that is enough for the
    // later cell to choose framebuffer fetch.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // The new context starts without the fixture's settings, so the face service, the folder and the
  // processing size are set up again.
  m_context->GetFace2DService()->Initialize();
  m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  m_context->GetGlobalStateService()->m_nProcWidth = 256;
  m_context->GetGlobalStateService()->m_nProcHeight = 256;
  EffectLipColorIBLCell* cell = MakePacketCell({{"Opacity", 100}, {"ForceDisableFBOFetch", false}});
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  ASSERT_TRUE(cell->m_pLowerLipFilter->m_bUseFBOFetch);
  const lvtest::FloatImage fetched = Render(*cell, PaintFrame());
  float worst = 0.0f;
  for (std::size_t i = 0; i < fetched.pixels.size(); ++i) {
    worst = std::max(worst, std::fabs(fetched.pixels[i] - copied.pixels[i]));
  }
  // The two paths may differ by one 8-bit level, and the small extra term absorbs float rounding.
  EXPECT_LE(worst, 1.0f / 255 + 1e-6f);
  // Two unchanged frames would agree as well, so the fetched frame must show drawn lips.
  EXPECT_GT(ChangedLipPixels(PaintFrame(), fetched), 100);
}

TEST_F(LipColorIBLCellTest, EightControlsComeBeforeTheLightControlsAndActAsTheirKeys) {
  lv_json entry = PacketEntry();
  // Three paths give the path list something to select besides the first, which the rectangle's
  // visibility depends on.
  entry["Paths"] = {"lip_color_ibl_mask.png", "lip_color_ibl_bump.png", "lip_color_ibl_dfg.png"};
  entry["ShelterList"] = {10};
  entry["ForceDisableFBOFetch"] = true;
  EffectLipColorIBLCell* cell = Make(entry, true);
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  // The base's controls for the same light object, as they follow this cell's.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  EffectEngine::EffectImageBasedLightCell base;
  base.SetServiceContext(m_context.get());
  base.Read(entry, kAssets);
  base.GenerateParamControls();
  m_context->GetGlobalStateService()->m_bParamControl = false;
  const auto& controls = cell->m_vecParamControls;
  ASSERT_GT(base.m_vecParamControls.size(), 1u);
  // The cell's list is its own eight controls followed by the base's, so base control i is found
  // at index 8 + i.
  ASSERT_EQ(controls.size(), 8 + base.m_vecParamControls.size());
  // Both lists in the same order; the exposed one starts with the degree's own control.
  ASSERT_GE(cell->m_vecExposedParamControls.size(), controls.size());
  // The exposed list can have more controls in front. The lists are compared from their ends, so
  // the offset is the difference in length.
  const std::size_t offset = cell->m_vecExposedParamControls.size() - controls.size();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    ASSERT_EQ(cell->m_vecExposedParamControls[offset + i], controls[i].get()) << i;
  }
  for (std::size_t i = 0; i < base.m_vecParamControls.size(); ++i) {
    EXPECT_EQ(controls[8 + i]->GetLabel(), base.m_vecParamControls[i]->GetLabel()) << i;
    EXPECT_EQ(controls[8 + i]->GetKeyName(), base.m_vecParamControls[i]->GetKeyName()) << i;
  }
  struct Row {
    const char* label;
    const char* key;
    int type;
  };
  const Row rows[] = {{"素材Roi", "RoiRect", EffectEngine::kParamControlRoiRect},
                      {"素材列表", "PathList", EffectEngine::kParamControlPathList},
                      {"图层叠加类型", "BlendType", EffectEngine::kParamControlComboBox},
                      {"透明度", "Opacity", EffectEngine::kParamControlSlider},
                      {"遮挡平滑", "ShelterType", EffectEngine::kParamControlSelectItem},
                      {"Extra蒙版选项", "MaskType", EffectEngine::kParamControlComboBox},
                      {"蒙版处理类型", "Maskdealtype", EffectEngine::kParamControlComboBox},
                      {"显示素材", "ShowMaterial", EffectEngine::kParamControlBool}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(rows[i].key);
    EXPECT_EQ(controls[i]->GetLabel(), rows[i].label);
    EXPECT_EQ(controls[i]->GetKeyName(), rows[i].key);
    EXPECT_EQ(controls[i]->GetControlType(), rows[i].type);
    EXPECT_EQ(controls[i]->GetParamFlag(), -1);
    EXPECT_TRUE(controls[i]->IsVisible());
  }
  // The static casts below rely on the control types compared in the loop above.
  auto* roi = static_cast<EffectEngine::ParamRoiRectControl*>(controls[0].get());
  auto* paths = static_cast<EffectEngine::ParamPathListControl*>(controls[1].get());
  auto* blend = static_cast<EffectEngine::ParamComboBoxControl*>(controls[2].get());
  auto* opacity = static_cast<EffectEngine::ParamSliderControl*>(controls[3].get());
  auto* shelter = static_cast<EffectEngine::ParamSelectItemControl*>(controls[4].get());
  auto* mask = static_cast<EffectEngine::ParamComboBoxControl*>(controls[5].get());
  auto* form = static_cast<EffectEngine::ParamComboBoxControl*>(controls[6].get());
  auto* show = static_cast<EffectEngine::ParamBoolControl*>(controls[7].get());

  // Contents.
  EXPECT_EQ(roi->GetValue()[2], 270.0f);
  ASSERT_EQ(paths->GetItems().size(), 3u);
  // A label is the index, a dot and the file name without its folder.
  EXPECT_EQ(paths->GetItems()[1].strLabel, "1.lip_color_ibl_bump.png");
  EXPECT_EQ(paths->GetCurrentIndex(), 0);
  ASSERT_EQ(blend->GetItems().size(), 14u);
  for (const auto& item : blend->GetItems()) EXPECT_TRUE(item.bEnabled);
  EXPECT_EQ(blend->GetCurrentValue(), 0);
  EXPECT_EQ(opacity->GetUpperBound(), 1.0f);
  EXPECT_EQ(opacity->GetLowerBound(), 0.0f);
  // The slider works with the fraction from 0 to 1, not the percentage of the key: the packet's 80
  // appears as 0.8.
  EXPECT_FLOAT_EQ(opacity->GetValue(), 0.8f);
  EXPECT_EQ(shelter->m_vecSelectedItems, std::vector<int32_t>{10});
  ASSERT_EQ(mask->GetItems().size(), 17u);
  EXPECT_EQ(mask->GetItems()[16].strLabel, "五官分割:面部+眼睛+眉毛+嘴巴");
  ASSERT_EQ(form->GetItems().size(), 3u);
  EXPECT_FALSE(show->GetValue());

  // Actions. The rectangle only changes the member: the templates keep the last Initialize's.
  const float rect[4] = {1, 2, 300, 140};
  roi->SetValue(rect, 4);
  // Setting the value changes the control. The cell's member is checked after Dispatch, which
  // delivers the change to the cell.
  Dispatch(roi);
  EXPECT_TRUE(std::equal(rect, rect + 4, cell->m_fRoiRect));
  // A path change replaces that path, reloads every material and shows the rectangle only for
  // the first.
  paths->SelectIndex(2);
  // Replaces the path of the selected entry, so the index has to be chosen first.
  paths->SetCurrentPath(kAssets + "lip_color_ibl_env_1.png");
  Dispatch(paths);
  EXPECT_EQ(cell->m_vecPaths[2], kAssets + "lip_color_ibl_env_1.png");
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 3u);
  EXPECT_EQ(cell->m_vecMaterialTextures[2]->m_nWidth, 32);
  // The rectangle belongs to the mask material at index 0, so its control is hidden while another
  // path is selected.
  EXPECT_FALSE(roi->IsVisible());
  paths->SelectIndex(0);
  Dispatch(paths);
  EXPECT_TRUE(roi->IsVisible());

  blend->SelectValue(3);
  Dispatch(blend);
  EXPECT_EQ(cell->m_nBlendType, 3);
  EXPECT_EQ(cell->m_pLowerLipFilter->m_nBlendMode, 3);
  // The cell stays initialised: a new blend mode reaches the filters without another Initialize by
  // the caller.
  EXPECT_TRUE(cell->m_bIsInit);

  opacity->SetValue(0.25f);
  Dispatch(opacity);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.25f);

  shelter->m_vecSelectedItems = {11, 3};
  Dispatch(shelter);
  EXPECT_EQ(cell->m_vecShelterList, (std::vector<int32_t>{11, 3}));

  mask->SelectValue(1);
  Dispatch(mask);
  EXPECT_TRUE(cell->m_bUseLipMask);
  // Choosing a mask must renew the declared data as well as the filters. Kind 5, the lip mask, was
  // not needed before, and a filter waiting for undeclared data would have nothing to draw with.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 5, 16}));
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithTwoMaskFilter*>(
                cell->m_pUpperLipFilter.get()),
            nullptr);
  EXPECT_TRUE(cell->m_bIsInit);
  // A parsing mask is chosen before the form, because the form has no effect on the declared data
  // with the lip mask. Form 2 then gives kind 9 + 2 = 11.
  mask->SelectValue(6);
  Dispatch(mask);
  form->SelectValue(2);
  Dispatch(form);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 2);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 11, 16}));
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter*>(
                cell->m_pLowerLipFilter.get()),
            nullptr);
  EXPECT_TRUE(cell->m_bIsInit);

  show->SetValue(true);
  Dispatch(show);
  EXPECT_TRUE(cell->m_bShowMaterial);
}

TEST_F(LipColorIBLCellTest, AMaterialThatNoLongerLoadsIsNeitherDrawnNorExportedUnderAnotherName) {
  const lvtest::FloatImage input = PaintFrame();
  struct Case {
    int index;  // the path the list control points at a missing file
    bool maskSaved;
    bool drawn;
  };
  // Losing the second material leaves the mask in place, so the lips are still drawn. Losing the
  // first takes away the mask itself, and nothing can be drawn.
  const Case cases[] = {{1, true, true}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    lv_json entry = PacketEntry();
    entry["Paths"] = {"lip_color_ibl_mask.png", "lip_color_ibl_dfg.png"};
    entry["ForceDisableFBOFetch"] = true;
    entry["Opacity"] = 100;
    EffectLipColorIBLCell* cell = Make(entry, true);
    UpdateFace();
    ASSERT_TRUE(cell->Initialize());
    auto* paths =
        static_cast<EffectEngine::ParamPathListControl*>(cell->m_vecParamControls[1].get());
    // Checks the control at this index before its casted pointer is used as a path list.
    ASSERT_EQ(paths->GetKeyName(), "PathList");
    paths->SelectIndex(c.index);
    paths->SetCurrentPath(kAssets + "lip_color_ibl_missing.png");
    Dispatch(paths);
    // The failed material keeps its place as a null entry. Closing the gap would shift the later
    // materials onto the wrong paths.
    ASSERT_EQ(cell->m_vecMaterialTextures.size(), 2u);
    EXPECT_EQ(cell->m_vecMaterialTextures[c.index], nullptr);
    // Each case exports to its own folder, so files saved by the first cannot satisfy or spoil the
    // checks of the second.
    const std::string out = m_dir.Path() + "/export" + std::to_string(c.index) + "/";
    std::filesystem::create_directories(out);
    lv_json json;
    cell->Write(json, out);
    // Both names stay in the exported list, although the missing one gets no file.
    EXPECT_EQ(json.at("Paths").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(out + "lip_color_ibl_missing.png"));
    // Each saved file is its own material: the mask 270 x 130, the table 32 x 32.
    EXPECT_EQ(std::filesystem::exists(out + "lip_color_ibl_mask.png"), c.maskSaved);
    if (c.maskSaved) {
      ServiceEngine::Image mask((out + "lip_color_ibl_mask.png").c_str(), false);
      EXPECT_EQ(mask.m_nWidth, 270);
    } else {
      // With the mask gone, the table must still be saved under its own name and at its own width
      // of 32.
      ServiceEngine::Image table((out + "lip_color_ibl_dfg.png").c_str(), false);
      EXPECT_EQ(table.m_nWidth, 32);
    }
    const lvtest::FloatImage frame = Render(*cell, input);
    EXPECT_EQ(ChangedLipPixels(input, frame) > 0, c.drawn);
  }
}

TEST_F(LipColorIBLCellTest, WithoutPathsTheRectangleAndPathControlsAreLeftOut) {
  lv_json entry = PacketEntry();
  entry.erase("Paths");
  EffectLipColorIBLCell* cell = Make(entry, true);
  ASSERT_FALSE(cell->m_vecParamControls.empty());
  // Two of the eight controls drop out, so the cell's own ones take indices 0 to 5: BlendType
  // moves up to 0 and ShowMaterial to 5.
  EXPECT_EQ(cell->m_vecParamControls[0]->GetKeyName(), "BlendType");
  EXPECT_EQ(cell->m_vecParamControls[5]->GetKeyName(), "ShowMaterial");
}

TEST(LipColorIBLAssetsTest, TheCommittedAssetsAreWhatTheScriptWrites) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  std::vector<std::string> runs;
  // Runs the script twice into separate folders, so output that varies from run to run is told
  // apart from committed files that are out of date.
  for (int run = 0; run < 2; ++run) {
    std::string buffer = (std::filesystem::temp_directory_path() / "lv_lip_ibl_XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so afterwards the buffer holds
    // the name of the new folder.
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    // The quotes keep paths with spaces together as single shell arguments.
    const std::string command = "/usr/bin/python3 '" + root +
                                "/tools/gen_lip_color_ibl_assets.py' --output '" + buffer + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    runs.push_back(buffer);
  }
  std::vector<std::string> names;
  // The names come from what the script wrote, so an asset added to it is compared without editing
  // this test. The fixed list below catches one that it stops writing.
  for (const auto& entry : std::filesystem::directory_iterator(runs[0])) {
    names.push_back(entry.path().filename().string());
  }
  const std::vector<std::string> needed = {
      "lip_color_ibl_model.obj", "lip_color_ibl_dfg.png",   "lip_color_ibl_env_0.png",
      "lip_color_ibl_env_1.png", "lip_color_ibl_env_2.png", "lip_color_ibl_env_3.png",
      "lip_color_ibl_bump.png",  "lip_color_ibl_mask.png"};
  for (const std::string& name : needed) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string written = Bytes(runs[0] + "/" + name);
    // Bytes returns an empty string for a file it cannot read, so two unreadable files would
    // otherwise compare equal.
    ASSERT_FALSE(written.empty());
    // Compared through a bool so that a failure does not print binary file contents.
    EXPECT_TRUE(written == Bytes(runs[1] + "/" + name)) << "two runs differ";
    EXPECT_TRUE(written == Bytes(kAssets + name)) << "differs from the committed file";
  }
  for (const std::string& dir : runs) std::filesystem::remove_all(dir);
}

TEST(LipColorIBLAssetsTest, ModelContoursPassThroughTheDefaultPoints) {
  std::ifstream in(kAssets + "lip_color_ibl_model.obj");
  std::vector<std::array<float, 3>> vertices;
  int texcoords = 0;
  std::string kind;
  // Takes the first word of a line and drops the rest with getline below, so comments, faces and
  // other records are passed over.
  while (in >> kind) {
    if (kind == "v") {
      std::array<float, 3> v{};
      in >> v[0] >> v[1] >> v[2];
      vertices.push_back(v);
    } else if (kind == "vt") {
      ++texcoords;
    }
    std::string rest;
    std::getline(in, rest);
  }
  ASSERT_FALSE(vertices.empty());
  // One texture coordinate per vertex, so the file can pair them one to one.
  EXPECT_EQ(texcoords, static_cast<int>(vertices.size()));
  for (int i = 0; i < 24; ++i) {
    const float* p = EffectLipColorIBLCell::kDefaultModelPoints + 3 * i;
    float nearest = 1e9f;
    for (const auto& v : vertices) {
      // Nested hypot gives the distance in three dimensions: for offsets 3, 4 and 12 it is
      // hypot(5, 12) = 13.
      nearest = std::min(nearest, std::hypot(std::hypot(v[0] - p[0], v[1] - p[1]), v[2] - p[2]));
    }
    // Every default point must coincide with a vertex of the model. Otherwise the projected points
    // would not lie on the lips drawn into the material, and the mask coordinates taken from them
    // would slip.
    EXPECT_LT(nearest, 1e-5f) << "point " << i;
  }
}

}  // namespace
