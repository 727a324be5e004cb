// The facial refine cell: its entry read and written, the face data it declares, its filters
// and generators, and frames through both paths on the synthetic face. Most frames are
// coordinate frames (RGBA32F, each pixel holding its own position), so that the output says
// where every pixel sampled the input.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectManager.h"
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/grid/FaceNormalContourTransGridGenerator.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectFacialRefineCell;
using LVCore::lv_json;
using lvtest::AllFinite;
using lvtest::CoordinateFrame;
using lvtest::DisplacementAt;
using lvtest::FloatFrame;
using lvtest::FloatImage;
using lvtest::SampleOf;
using Point = LVCore::Vector2;

constexpr int kSide = lvtest::kSyntheticFrameSide;
// Used twice: the displacement probe starts from this landmark, and the non-finite test spoils it.
constexpr int kJawLandmark = 119;

// The shipped "FacialRefine" entry.
lv_json ShippedCell() { return lvtest::ShippedReshapeEntry(LV_RESOURCES_DIR, "FacialRefine"); }

// The shipped entry with only the parts of the given types, in the file's order.
lv_json ShippedParts(const std::set<int>& types, bool commonMesh = false) {
  // Goes through the shipped list and copies matching parts whole, so their parameters and
  // controls stay as shipped. A type the entry lacks adds nothing. Of the switches only CommonMesh
  // is replaced, which lets one test run the same parts through both paths.
  lv_json cell = ShippedCell();
  lv_json parts = lv_json::array();
  for (const lv_json& part : cell.at("PartList")) {
    if (types.count(part.at("Type").get<int>()) != 0) parts.push_back(part);
  }
  cell["PartList"] = parts;
  cell["SwitchOpt"]["CommonMesh"] = commonMesh;
  return cell;
}

// The largest distance between the samples of the same pixel of two coordinate frames.
float MaxSampleDistance(const FloatImage& a, const FloatImage& b) {
  // The result is in pixels. std::max keeps its first argument when compared with NaN, so a
  // non-finite sample would not show here; where one is possible, check AllFinite first, as the
  // zero expand factor test does.
  float worst = 0.0f;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Point p = SampleOf(a, x, y);
      const Point q = SampleOf(b, x, y);
      worst = std::max(worst, std::hypot(p.x - q.x, p.y - q.y));
    }
  }
  return worst;
}

// Pixels where two frames differ by more than `tolerance` in any channel.
int CountDiffering(const FloatImage& a, const FloatImage& b, float tolerance = 1e-5f) {
  // Pixels are counted, not channels: the break leaves the channel loop at the first difference.
  // Both images must have the same size, as the loops follow the first. A tolerance of 0 counts
  // any change of value.
  int n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        if (std::fabs(a.At(x, y, c) - b.At(x, y, c)) > tolerance) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

// Gives the keys in the order the object iterates them. The expected lists in the tests are not
// alphabetical, so they also hold the JSON type to keeping insertion order.
std::vector<std::string> KeysOf(const lv_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Adds to the synthetic face a cell read from JSON, a way to set the strength of its controls, a
// render on float frames and a face service fed with several faces. Probes read m_points, which
// hold the face placed last, so place the face before measuring.
class FacialRefineCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    // The landmarks, as a registered cell asks for them, so that faces updated before a cell
    // is made are kept.
    m_context->GetRequireDataService()->AddRequire(0);
  }
  std::unique_ptr<EffectFacialRefineCell> MakeCell(const lv_json& json, bool initialise = true) {
    auto cell = ReadCell<EffectFacialRefineCell>("FacialRefine", json);
    if (initialise) {
      // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and this
      // function returns the cell.
      EXPECT_TRUE(cell->Initialize());
    }
    return cell;
  }
  // Every part at `strength` times the degree its slider gives at 1: for a slider mapped into
  // [a, b] the input that maps to strength * b.
  static void SetStrength(EffectFacialRefineCell& cell, float strength) {
    for (const auto& degree : cell.m_vecDegreeParams) {
      // Sliders have their own ranges, so the same input would mean different strengths for
      // different parts. The input is therefore found by inverting the mapping.
      degree->SetGlobalDegree(lvtest::SliderInputFor(*degree, strength));
      // Checks that the inverted input really gives the wanted degree: a slider that reaches 0.4
      // must stand at 0.2 for a strength of 0.5. Without this, a wrong inversion would quietly
      // weaken the tests that follow.
      EXPECT_NEAR(degree->GetDegree(), strength * degree->MapDegree(1.0f), 1e-6f);
    }
  }
  FloatImage RenderFloat(EffectFacialRefineCell& cell, const FloatImage& input,
                         ServiceEngine::GLDoubleBuffer* region = nullptr) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    if (region != nullptr) {
      // The frame ends with this call, so the margins are copied out for a caller that asked for
      // them.
      region->m_fMarginLeft = frame.Pair().m_fMarginLeft;
      region->m_fMarginTop = frame.Pair().m_fMarginTop;
      region->m_fMarginRight = frame.Pair().m_fMarginRight;
      region->m_fMarginBottom = frame.Pair().m_fMarginBottom;
    }
    return frame.ReadFront();
  }
  // The faces given, with ids 1, 2 ..., as one frame of the face service.
  void UpdateFaces(const std::vector<lvtest::FaceLandmarks>& faces) {
    // The items below hold pointers to landmarks. Copying the faces into the member first keeps
    // those pointers valid after the caller's vector is gone, until the next call replaces it.
    m_faces = faces;
    std::vector<ServiceEngine::FaceDataItem> items(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
      ServiceEngine::FaceDataItem& item = items[i];
      item.m_bHasLandmarks = 1;
      item.m_bHasForeheadLandmarks = 1;
      item.m_nLandmarkCount = 194;
      item.m_pLandmarks = m_faces[i].data();
      item.m_bHasFaceId = 1;
      // Ids count from 1 while the list counts from 0: the second face has id 2, which is the id
      // SetShelterWeight takes.
      item.m_nFaceId = static_cast<int32_t>(i + 1);
    }
    ServiceEngine::Face2DService* service = m_context->GetFace2DService();
    // Faces of the frame before are dropped first, so the service holds just the ones given.
    // Anything set on a face by a test, such as an occlusion weight, has to be set again after
    // this.
    service->Reset();
    EXPECT_TRUE(
        service->Update(items, static_cast<int32_t>(items.size()), kSide, kSide, kSide, kSide));
  }
  lvtest::FaceLandmarks PlacedAt(float scale, float centreX, float centreY) {
    lvtest::FacePlacement placement;
    placement.scale = scale;
    placement.turnDegrees = 0.0f;
    placement.centreX = centreX;
    placement.centreY = centreY;
    // Placing the face overwrites m_points and a copy is returned. After several calls the probe
    // functions follow the last face placed.
    Place(placement);
    return m_points;
  }
  // A point a little inside the jaw at landmark 119, where the contour moves the frame.
  Point JawProbe() const {
    const LVCore::Vector2 jaw = m_points[kJawLandmark];
    const LVCore::Vector2 bridge = m_points[54];
    // Goes a tenth of the way from the jaw to landmark 54. With the jaw at (60, 150) and the
    // landmark at (130, 100) the probe is (67, 145).
    return {jaw.x + 0.1f * (bridge.x - jaw.x), jaw.y + 0.1f * (bridge.y - jaw.y)};
  }
  float ProbeDisplacement(const FloatImage& out) const {
    const Point p = JawProbe();
    // The probe is cut down to the pixel that contains it, so (67.8, 145.2) is measured at pixel
    // (67, 145).
    return DisplacementAt(out, static_cast<int>(p.x), static_cast<int>(p.y));
  }
  ServiceEngine::UVMapService* ReadyUVMap(int sizeFactor = 4) {
    return lvtest::ReadyUVMap(m_context.get(), sizeFactor);
  }

  // Owns the landmarks that the items passed to the face service point to.
  std::vector<lvtest::FaceLandmarks> m_faces;
};

// ---- Read, Write, declaration ----

const char* const kTwoPartEntry = R"({
  "EffectName": "FacialRefine",
  "SwitchOpt": {"CatMullRomSample": true, "EdgeProtection": true, "FloatData": true},
  "OffsetSize": [200, 120],
  "PartList": [
    {"Type": 1001, "EnableDymGrid": true, "DefaultDegreeList": [0.1, 0, 0, 0, 0],
     "ShelterList": [10, 3],
     "CtrlList": [{"IndexList": [0, 1], "DegreeParam": {"ParamFlag": 203, "Default": 0.4}},
                  {"IndexList": [4]},
                  {"IndexList": [3], "DegreeParam": {"ParamFlag": 209, "Default": 0.2}}]},
    {"Type": 2009, "DefaultDegreeList": [0], "ParamList": [0.3], "FactorList": [1, 2],
     "CtrlList": [{"IndexList": [0], "DegreeParam": {"ParamFlag": 205, "Default": 0.5}}]}
  ]
})";

// Reads an entry, writes it, and feeds the result through a second cell. The first half checks
// which keys appear and in what order, the second that writing has settled after one round.
TEST_F(FacialRefineCellTest, WriteAfterReadGivesTheKeysInOrderAndReadsBackTheSame) {
  struct Row {
    const char* name;
    bool commonMesh;
    std::vector<std::string> topKeys;
  };
  const std::vector<Row> rows = {
      {"offset path", false, {"EffectName", "SwitchOpt", "OffsetSize", "PartList"}},
      {"common mesh", true, {"EffectName", "SwitchOpt", "PartList"}},
  };
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = lv_json::parse(kTwoPartEntry);
    // The entry gives an OffsetSize in both rows. With the common mesh it has no use, so the
    // written entry must leave it out.
    entry["SwitchOpt"]["CommonMesh"] = row.commonMesh;
    // Reading and writing need no filters or generators, so the cell is not initialised.
    auto cell = MakeCell(entry, false);
    lv_json written = lv_json::object();
    cell->Write(written);
    EXPECT_EQ(KeysOf(written), row.topKeys);
    // Five switches are written although the entry names three and the row a fourth:
    // ForceDisableUVMap comes out with its default.
    EXPECT_EQ(KeysOf(written.at("SwitchOpt")),
              (std::vector<std::string>{"CatMullRomSample", "ForceDisableUVMap", "EdgeProtection",
                                        "FloatData", "CommonMesh"}));
    const lv_json& parts = written.at("PartList");
    ASSERT_EQ(parts.size(), 2u);
    // A part with occlusion regions keeps them; one without writes none.
    EXPECT_EQ(KeysOf(parts.at(0)), (std::vector<std::string>{
                                       "##Type##", "Type", "EnableDymGrid", "##DegreeList##",
                                       "DefaultDegreeList", "##ParamList##", "ParamList",
                                       "##FactorList##", "FactorList", "ShelterList", "CtrlList"}));
    EXPECT_EQ(parts.at(0).at("ShelterList"), lv_json::parse("[10, 3]"));
    // EnableDymGrid is written even though this part did not give it, while ShelterList is left
    // out when there are no regions.
    EXPECT_EQ(KeysOf(parts.at(1)),
              (std::vector<std::string>{"##Type##", "Type", "EnableDymGrid", "##DegreeList##",
                                        "DefaultDegreeList", "##ParamList##", "ParamList",
                                        "##FactorList##", "FactorList", "CtrlList"}));
    // The keys between ## signs carry readable names next to the numbers for whoever edits the
    // file. Reading must pass over them, as the second round here shows.
    EXPECT_EQ(parts.at(0).at("##Type##"), ServiceEngine::GetPartTypeName(1001));
    EXPECT_EQ(parts.at(0).at("##DegreeList##").size(), 5u);
    // The control without a degree is gone; the others keep their order and indices.
    const lv_json& controls = parts.at(0).at("CtrlList");
    // Three controls went in, and the one for index 4 had no DegreeParam. Losing it must not shift
    // the others: index 3 is now second and still has flag 209.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(KeysOf(controls.at(0)),
              (std::vector<std::string>{"##index##", "IndexList", "DegreeParam"}));
    EXPECT_EQ(controls.at(0).at("IndexList"), lv_json::parse("[0, 1]"));
    EXPECT_EQ(controls.at(0).at("##index##"),
              lv_json(ServiceEngine::SelectPartParamNames(1001, {0, 1})));
    EXPECT_EQ(controls.at(1).at("IndexList"), lv_json::parse("[3]"));
    EXPECT_EQ(controls.at(1).at("DegreeParam").at("ParamFlag"), 209);
    // What was written reads back into a cell that writes the same.
    auto again = MakeCell(written, false);
    lv_json rewritten = lv_json::object();
    again->Write(rewritten);
    // Comparing the text catches changes in key order and number format as well as in the values.
    EXPECT_EQ(rewritten.dump(), written.dump());
  }
}

TEST_F(FacialRefineCellTest, OffsetSizeIsReadOnlyForTheOffsetPathAndDefaultsTo280) {
  struct Row {
    const char* name;
    const char* keys;
    int width, height;
    const char* log;  // a fragment the read logs, or ""
  };
  // A bad size is refused as a whole: [0, 120] gives 280 by 280 and not 280 by 120. The size next
  // to CommonMesh is passed over without a log line being required, since it has no meaning on
  // that path.
  const std::vector<Row> rows = {
      {"default", R"("SwitchOpt": {})", 280, 280, ""},
      {"given", R"("OffsetSize": [200, 120])", 200, 120, ""},
      {"ignored with CommonMesh", R"("SwitchOpt": {"CommonMesh": true}, "OffsetSize": [200, 120])",
       280, 280, ""},
      {"zero side", R"("OffsetSize": [0, 120])", 280, 280, "invalid OffsetSize [0 * 120]"},
      {"one value", R"("OffsetSize": [200])", 280, 280, "OffsetSize needs two integers"},
  };
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lvtest::LogCapture log;
    // The row's keys are placed in front of an empty part list, so each row is a full JSON object
    // such as {"OffsetSize": [200], "PartList": []}.
    auto cell =
        MakeCell(lv_json::parse(std::string("{") + row.keys + R"(, "PartList": []})"), false);
    EXPECT_EQ(cell->m_nOffsetWidth, row.width);
    EXPECT_EQ(cell->m_nOffsetHeight, row.height);
    if (row.log[0] != '\0') {
      EXPECT_TRUE(log.Contains(row.log));
    }
  }
}

TEST_F(FacialRefineCellTest, ControlsReadIntoParts) {
  lvtest::LogCapture log;
  lv_json entry = lv_json::parse(R"({"PartList": [
    {"Type": 1015, "DefaultDegreeList": [0, 0, 0],
     "CtrlList": [{"IndexList": [0, 7, 2, -1], "DegreeParam": {"ParamFlag": 200, "Default": 0.3}},
                  {"IndexList": [1]},
                  {"IndexList": [2], "DegreeParam": {"ParamFlag": 201, "Default": 0.5}}]},
    {"Type": 1001, "DefaultDegreeList": [0, 0, 0, 0, 0], "CtrlList": [{"IndexList": [0]}]}
  ]})");
  const lv_json shipped = ShippedParts({1015});
  // The shipped lists are taken over because the generator refuses lists that do not fit, and the
  // Initialize at the end needs this part's generator to succeed.
  entry["PartList"][0]["ParamList"] = shipped.at("PartList").at(0).at("ParamList");
  entry["PartList"][0]["FactorList"] = shipped.at("PartList").at(0).at("FactorList");
  auto cell = MakeCell(entry, false);
  ASSERT_EQ(cell->m_nPartCount, 2);
  // A reference, not a copy, so the check after Initialize sees the flag that Initialize sets.
  const EffectEngine::FacialRefinePart& contour = cell->m_vecParts[0];
  // The entry without a degree adds nothing; indices 7 and -1 of three strengths are dropped.
  EXPECT_EQ(contour.m_nCtrlCount, 2);
  ASSERT_EQ(contour.m_vecCtrlIndexLists.size(), 2u);
  // Of 0, 7, 2 and -1 only 0 and 2 are valid for three strengths. They stay in their order, and
  // the control is kept although it lost two of its indices.
  EXPECT_EQ(contour.m_vecCtrlIndexLists[0], (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(contour.m_vecCtrlIndexLists[1], (std::vector<int32_t>{2}));
  EXPECT_TRUE(log.Contains("index 7 outside its 3 strengths, ignored"));
  EXPECT_TRUE(log.Contains("index -1 outside its 3 strengths, ignored"));
  // Both degrees belong to the first part. A control without a degree adds none, so the second
  // part adds nothing to the cell's list.
  EXPECT_EQ(cell->m_vecDegreeParams.size(), 2u);
  EXPECT_EQ(cell->m_vecParts[1].m_nCtrlCount, 0);

  // A part without controls gets no generator; the other makes the cell initialise.
  EXPECT_TRUE(cell->Initialize());
  EXPECT_TRUE(contour.m_bEnabled);
  EXPECT_FALSE(cell->m_vecParts[1].m_bEnabled);
  EXPECT_EQ(cell->m_vecParts[1].m_pGenerator, nullptr);
}

// Two controls name index 1. Instead of looking at the strengths, the test compares the cell's
// mesh with one from a separate generator that is given the expected strengths directly.
TEST_F(FacialRefineCellTest, ALaterControlWinsAnIndex) {
  UpdateFace();
  lv_json entry = ShippedParts({1015});
  entry["PartList"][0]["CtrlList"] = lv_json::parse(R"([
      {"IndexList": [0, 1, 2], "DegreeParam": {"ParamFlag": 200, "Default": 0.3}},
      {"IndexList": [1], "DegreeParam": {"ParamFlag": 201, "Default": 0.5}}])");
  auto cell = MakeCell(entry);
  ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
  // Builds the part's mesh without rendering, so the grid can be read on the CPU. It needs the
  // face from UpdateFace and the generator from Initialize.
  ASSERT_TRUE(cell->GeneratePartMesh(cell->m_vecParts[0], face, kSide, kSide));
  const ServiceEngine::FacialTransGrid& grid = *cell->m_vecParts[0].m_pGenerator->GetGrid();

  ServiceEngine::FaceNormalContourTransGridGenerator reference;
  const lv_json& part = entry["PartList"][0];
  ASSERT_TRUE(reference.SetExtraParams(part.at("ParamList").get<std::vector<float>>(),
                                       part.at("FactorList").get<std::vector<float>>()));
  // The first control sets 0.3 at all three indices, then the second overwrites index 1, which
  // leaves 0.3, 0.5, 0.3. If the first control won, the middle value would be 0.3 and the points
  // would differ.
  ASSERT_TRUE(reference.Generate(face, {0.3f, 0.5f, 0.3f}, kSide, kSide));
  const ServiceEngine::FacialTransGrid& expected = *reference.GetGrid();
  ASSERT_EQ(grid.m_nPointCount, expected.m_nPointCount);
  // Two empty grids would agree as well, so there must be points to compare.
  ASSERT_GT(grid.m_nPointCount, 0);
  for (int i = 0; i < grid.m_nPointCount; ++i) {
    // Exact equality is right here: the same generator type with the same face, lists and
    // strengths repeats the same arithmetic.
    EXPECT_EQ(grid.m_pDstPoints[i].x, expected.m_pDstPoints[i].x) << i;
    EXPECT_EQ(grid.m_pDstPoints[i].y, expected.m_pDstPoints[i].y) << i;
  }
}

TEST_F(FacialRefineCellTest, DeclaresTheFaceDataOfItsPartTypes) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, bool>> parts;  // type, with a control
    std::vector<int32_t> kinds;
  };
  // Kinds 0, 1 and 2 are always declared. Type 1002 adds 15, type 1003 adds 16 and type 2005 adds
  // 8, but only when the part has a control. The last row gives the parts in reverse and still
  // expects 15, 16, 8, so the order does not follow the part list.
  const std::vector<Row> rows = {
      {"contour", {{1015, true}}, {0, 1, 2}},
      {"eye", {{1002, true}}, {0, 1, 2, 15}},
      {"lip", {{1003, true}}, {0, 1, 2, 16}},
      {"skull", {{2005, true}}, {0, 1, 2, 8}},
      {"eye without controls", {{1002, false}, {1015, true}}, {0, 1, 2}},
      {"all three", {{2005, true}, {1003, true}, {1002, true}}, {0, 1, 2, 15, 16, 8}},
  };
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json parts = lv_json::array();
    for (const auto& [type, control] : row.parts) {
      lv_json part = {{"Type", type}, {"DefaultDegreeList", {0.0}}};
      // An empty DegreeParam is enough for a control to count; it is a missing one that makes the
      // control disappear.
      part["CtrlList"] =
          control ? lv_json::parse(R"([{"IndexList": [0], "DegreeParam": {}}])") : lv_json::array();
      parts.push_back(part);
    }
    // The cell is not initialised, so the declaration has to be complete once the entry is read.
    auto cell = MakeCell(lv_json{{"PartList", parts}}, false);
    EXPECT_EQ(cell->m_vecRequireDataIndex, row.kinds);
  }
}

TEST_F(FacialRefineCellTest, InitialisesWithItsFiveFiltersAndAtLeastOneGenerator) {
  struct Row {
    const char* name;
    const char* parts;
    bool init;
  };
  // One working generator is enough. The first three rows end with none: no part, a type without a
  // generator, and lists the generator turns down. The last row puts the failing part first, so a
  // cell that gave up at the first failure would be noticed.
  const std::vector<Row> rows = {
      {"no parts", "[]", false},
      {"unknown type",
       R"([{"Type": 4242, "DefaultDegreeList": [0], "CtrlList": [{"DegreeParam": {}}]}])", false},
      {"lists the generator refuses",
       R"([{"Type": 1015, "DefaultDegreeList": [0, 0, 0], "ParamList": [0.1], "FactorList": [0.1],
            "CtrlList": [{"DegreeParam": {}}]}])",
       false},
      {"one good part beside an unknown one",
       R"([{"Type": 4242, "DefaultDegreeList": [0], "CtrlList": [{"DegreeParam": {}}]},
           {"Type": 2009, "DefaultDegreeList": [0], "ParamList": [0.3], "FactorList": [1, 2],
            "CtrlList": [{"IndexList": [0], "DegreeParam": {}}]}])",
       true},
  };
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cell = MakeCell(lv_json::parse(std::string(R"({"PartList": )") + row.parts + "}"), false);
    EXPECT_EQ(cell->Initialize(), row.init);
    // The return value and the stored flag must agree, since the flag is what remains after the
    // call.
    EXPECT_EQ(cell->m_bIsInit, row.init);
    if (row.init) {
      EXPECT_NE(cell->m_pFuseOffsetFilter, nullptr);
      EXPECT_NE(cell->m_pWarpFilter, nullptr);
      EXPECT_NE(cell->m_pUVMapWarpFilter, nullptr);
      EXPECT_NE(cell->m_pMeshWarpFilter, nullptr);
      EXPECT_NE(cell->m_pUVMapMeshWarpFilter, nullptr);
      // Only the last row gets here, so part 0 is the unknown type and part 1 the one with a
      // generator.
      EXPECT_FALSE(cell->m_vecParts[0].m_bEnabled);
      EXPECT_TRUE(cell->m_vecParts[1].m_bEnabled);
    }
  }
}

TEST_F(FacialRefineCellTest, RefilteringKeepsTheWholeInitialisationRule) {
  auto cell = MakeCell(ShippedParts({1015}));
  ASSERT_TRUE(cell->m_bIsInit);
  // Making the filters again must keep a working cell initialised, which requires the parts and
  // their generators to be still in place.
  EXPECT_TRUE(cell->ReInitialize());
  // With every part disabled, new filters alone do not make the cell initialised.
  cell->m_vecParts[0].m_bEnabled = false;
  EXPECT_FALSE(cell->ReInitialize());
}

// ---- Frames ----

TEST_F(FacialRefineCellTest, NoFacesOrNothingToMoveLeaveTheFrameUnchanged) {
  struct Row {
    const char* name;
    bool face;
    float strength;
    bool emptyIndexList;
  };
  // Three ways to end up without movement: no face at all, a face with strength 0, and a control
  // whose index list is empty, so that its full degree reaches no strength.
  const std::vector<Row> rows = {
      {"no faces", false, 1.0f, false},
      {"strength 0", true, 0.0f, false},
      {"a control that sets no strength", true, 1.0f, true},
  };
  ASSERT_FALSE(rows.empty());
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (commonMesh ? ", common mesh" : ", offsets"));
      // The face of an earlier row would otherwise still be in the service when the "no faces" row
      // runs on the second path.
      m_context->GetFace2DService()->Reset();
      if (row.face) UpdateFace();
      lv_json entry = ShippedParts({1015}, commonMesh);
      if (row.emptyIndexList) entry["PartList"][0]["CtrlList"][0]["IndexList"] = lv_json::array();
      auto cell = MakeCell(entry);
      SetStrength(*cell, row.strength);
      // With tolerance 0 the frame has to be left alone. Drawing it through an unmoved mesh could
      // already change the last bits.
      EXPECT_EQ(CountDiffering(RenderFloat(*cell, input), input, 0.0f), 0);
    }
  }
}

// The same part runs once by way of the offset texture (index 0) and once by the common mesh
// (index 1). The two store movement differently, so they are compared with a tolerance and not bit
// for bit.
TEST_F(FacialRefineCellTest, OffsetAndCommonMeshPathsMoveTheJawAlike) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  float moved[2] = {0.0f, 0.0f};
  FloatImage outputs[2];
  for (int path = 0; path < 2; ++path) {
    auto cell = MakeCell(ShippedParts({1015}, path == 1));
    SetStrength(*cell, 1.0f);
    outputs[path] = RenderFloat(*cell, input);
    moved[path] = ProbeDisplacement(outputs[path]);
  }
  // Two frames that did not move would agree perfectly, so the jaw must first be shown to move by
  // more than two pixels.
  EXPECT_GT(moved[0], 2.0f);
  EXPECT_NEAR(moved[0], moved[1], 0.5f);
  // The probe checks one pixel; this holds every pixel of the two outputs to within half a pixel
  // of each other.
  EXPECT_LT(MaxSampleDistance(outputs[0], outputs[1]), 0.5f);
}

TEST_F(FacialRefineCellTest, TwoFacesAreEachWarpedInTheirOwnRegion) {
  // The faces are small and centred in the left and right halves of the frame, at x = 64 and x =
  // 192, which keeps their regions apart.
  const lvtest::FaceLandmarks left = PlacedAt(0.1f, 64.0f, 128.0f);
  const lvtest::FaceLandmarks right = PlacedAt(0.1f, 192.0f, 128.0f);
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    SCOPED_TRACE(commonMesh ? "common mesh" : "offsets");
    // One cell renders the three frames in turn, so anything it carried over from the frame before
    // would show up as a difference too.
    auto cell = MakeCell(ShippedParts({1015, 2009}, commonMesh));
    SetStrength(*cell, 1.0f);
    UpdateFaces({left, right});
    const FloatImage both = RenderFloat(*cell, input);
    UpdateFaces({left});
    const FloatImage leftOnly = RenderFloat(*cell, input);
    UpdateFaces({right});
    const FloatImage rightOnly = RenderFloat(*cell, input);
    EXPECT_GT(CountDiffering(leftOnly, input), 100);
    EXPECT_GT(CountDiffering(rightOnly, input), 100);
    int checked = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Each half is compared with the frame that had only that half's face. A face that
        // disturbed the other's region, or a copy that overwrote the first warp, would exceed the
        // hundredth of a pixel allowed.
        const FloatImage& alone = x < kSide / 2 ? leftOnly : rightOnly;
        const Point p = SampleOf(both, x, y);
        const Point q = SampleOf(alone, x, y);
        ASSERT_LT(std::hypot(p.x - q.x, p.y - q.y), 0.01f) << x << ", " << y;
        ++checked;
      }
    }
    EXPECT_EQ(checked, kSide * kSide);
  }
}

TEST_F(FacialRefineCellTest, TwoPartsWithDisjointMeshesBothAct) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    SCOPED_TRACE(commonMesh ? "common mesh" : "offsets");
    FloatImage results[3];
    // Each part alone and then both together: the single results say what the combined frame
    // should contain.
    const std::set<int> parts[3] = {{1001}, {2009}, {1001, 2009}};
    for (int i = 0; i < 3; ++i) {
      auto cell = MakeCell(ShippedParts(parts[i], commonMesh));
      SetStrength(*cell, 1.0f);
      results[i] = RenderFloat(*cell, input);
    }
    const FloatImage& nose = results[0];
    const FloatImage& chin = results[1];
    const FloatImage& both = results[2];
    int noseOnly = 0, chinOnly = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const bool byNose = DisplacementAt(nose, x, y) > 0.05f;
        const bool byChin = DisplacementAt(chin, x, y) > 0.05f;
        // Where both parts move a pixel, or neither does, the single results do not say which to
        // expect. Only pixels moved by exactly one part are compared.
        if (byNose == byChin) continue;
        const FloatImage& alone = byNose ? nose : chin;
        const Point p = SampleOf(both, x, y);
        const Point q = SampleOf(alone, x, y);
        EXPECT_LT(std::hypot(p.x - q.x, p.y - q.y), 0.01f)
            << (byNose ? "nose " : "chin ") << x << ", " << y;
        (byNose ? noseOnly : chinOnly) += 1;
      }
    }
    // Guards against an empty comparison: each part needs more than 20 pixels it moves alone.
    EXPECT_GT(noseOnly, 20);
    EXPECT_GT(chinOnly, 20);
  }
}

TEST_F(FacialRefineCellTest, AnOccludedRegionOfTheShelterListLeavesTheFaceAlone) {
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    for (float weight : {0.0f, 1.0f}) {
      SCOPED_TRACE(std::string(commonMesh ? "common mesh" : "offsets") + ", weight " +
                   std::to_string(weight));
      UpdateFace(1);
      // Weight 0 stands for a covered region and 1 for a visible one. It is set on face 1 after
      // the update, as the face has to be in the service first.
      SetShelterWeight(1, 10, weight);
      lv_json entry = ShippedParts({1015}, commonMesh);
      // Ties the part to region 10, so the weight set above decides whether this part moves
      // anything.
      entry["PartList"][0]["ShelterList"] = lv_json::parse("[10]");
      auto cell = MakeCell(entry);
      SetStrength(*cell, 1.0f);
      const int changed = CountDiffering(RenderFloat(*cell, input), input, 0.0f);
      if (weight == 0.0f) {
        EXPECT_EQ(changed, 0);
      } else {
        // The visible case shows that the unchanged frame at weight 0 comes from the occlusion and
        // not from a part that never moves anything.
        EXPECT_GT(changed, 100);
      }
    }
  }
}

TEST_F(FacialRefineCellTest, AFaceWithoutAMeshIsNotDrawnOnTheCommonMeshPath) {
  // Face 2's occlusion turns the part off for it: its draw must not repeat face 1's mesh.
  const lvtest::FaceLandmarks face = PlacedAt(0.2f, 128.0f, 124.0f);
  const FloatImage input = CoordinateFrame();
  lv_json entry = ShippedParts({1015}, true);
  entry["PartList"][0]["ShelterList"] = lv_json::parse("[10]");
  auto cell = MakeCell(entry);
  SetStrength(*cell, 1.0f);
  UpdateFaces({face});
  // The reference: face 1 warped exactly once.
  const FloatImage once = RenderFloat(*cell, input);
  lvtest::FaceLandmarks shifted = face;
  for (LVCore::Vector2& p : shifted) p.x += 0.25f;  // the same place, another record
  UpdateFaces({face, shifted});
  // Comes after UpdateFaces, which resets the service. Face 1 keeps its mesh, while face 2 gets
  // none.
  SetShelterWeight(2, 10, 0.0f);
  const FloatImage twice = RenderFloat(*cell, input);
  EXPECT_GT(CountDiffering(once, input), 100);
  // If face 2 were drawn with the mesh left over from face 1, the jaw would be moved a second time
  // and its samples would lie well beyond a hundredth of a pixel from the first frame's.
  EXPECT_LT(MaxSampleDistance(once, twice), 0.01f);
}

TEST_F(FacialRefineCellTest, FloatDataKeepsOffsetsThatAnEightBitTextureClips) {
  // At an expand factor of 200, 8-bit offsets stop at 1/200 of the frame (1.28 pixels) along
  // each axis.
  UpdateFace();
  m_context->GetGlobalStateService()->m_fOffsetExpandFactor = 200.0f;
  const FloatImage input = CoordinateFrame();
  const Point probe = JawProbe();
  const int px = static_cast<int>(probe.x), py = static_cast<int>(probe.y);
  Point moved[2];
  // Index 0 is the 8-bit texture and index 1 the float one; everything else is equal.
  for (int floatData = 0; floatData < 2; ++floatData) {
    lv_json entry = ShippedParts({1015});
    entry["SwitchOpt"]["FloatData"] = floatData == 1;
    auto cell = MakeCell(entry);
    SetStrength(*cell, 1.0f);
    const Point s = SampleOf(RenderFloat(*cell, input), px, py);
    // An unmoved pixel samples its centre, so subtracting px + 0.5 and py + 0.5 leaves the
    // displacement along each axis.
    moved[floatData] = {s.x - (px + 0.5f), s.y - (py + 0.5f)};
  }
  // The limit is the 1.28 pixels worked out above plus a hundredth for rounding. It is checked per
  // axis because each axis has its own channel and is clipped alone.
  EXPECT_LE(std::fabs(moved[0].x), 1.29f);
  EXPECT_LE(std::fabs(moved[0].y), 1.29f);
  // Shows that the real movement goes beyond the clip, so the small 8-bit result comes from the
  // texture and not from a weak warp.
  EXPECT_GT(std::max(std::fabs(moved[1].x), std::fabs(moved[1].y)), 2.0f);
}

TEST_F(FacialRefineCellTest, TheOffsetTexturesGoBackToThePool) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
  for (bool floatData : {false, true}) {
    SCOPED_TRACE(floatData ? "float" : "8-bit");
    // Has to match the format the cell asks the pool for, or the pool would serve the cell with
    // other buffers than the two prepared here.
    const int format = floatData ? GL_RGBA32F : GL_RGBA;
    lv_json entry = ShippedParts({1015});
    entry["SwitchOpt"]["FloatData"] = floatData;
    // An uncommon size that differs between the sides, so buffers kept for other uses do not match
    // it.
    entry["OffsetSize"] = lv_json::parse("[96, 80]");
    auto cell = MakeCell(entry);
    SetStrength(*cell, 1.0f);
    // The pool hands out returned buffers before it makes new ones.
    ServiceEngine::GLFrameBufferObject* before[2];
    // Both are taken before either is returned. Taking and returning them one by one could give
    // the same buffer twice.
    for (auto& fbo : before) fbo = pool->AllocFbo(96, 80, format);
    for (auto& fbo : before) {
      // Returned through a copy of the pointer, which keeps the addresses in before for the
      // comparison at the end.
      ServiceEngine::GLFrameBufferObject* held = fbo;
      pool->RecycleFbo(held);
    }
    // A visible warp proves that the cell went through its offset textures, so the checks below
    // say something.
    EXPECT_GT(CountDiffering(RenderFloat(*cell, input), input), 100);
    EXPECT_EQ(cell->m_pOffsetFBO[0], nullptr);
    EXPECT_EQ(cell->m_pOffsetFBO[1], nullptr);
    std::set<ServiceEngine::GLFrameBufferObject*> after;
    for (int i = 0; i < 2; ++i) after.insert(pool->AllocFbo(96, 80, format));
    // If the cell had kept a buffer, the pool would have to hand out a new one and the sets would
    // differ. Sets are used because the order in which the pool returns them does not matter.
    EXPECT_EQ(after, (std::set<ServiceEngine::GLFrameBufferObject*>{before[0], before[1]}));
    for (ServiceEngine::GLFrameBufferObject* fbo : after) pool->RecycleFbo(fbo);
  }
}

TEST_F(FacialRefineCellTest, AnActiveUVMapTakesTheWarpUnlessItsModeIsThree) {
  struct Row {
    const char* name;
    int sampleType;
    bool forceDisable;
    int stage;
    bool frameChanged;
  };
  // With the map active the frame itself stays as it is: mode 0 moves the map from stage 1 to 2,
  // and mode 3 leaves even the map alone. Forcing the map off sends the warp straight to the frame
  // and the map stays at stage 1 in either mode.
  const std::vector<Row> rows = {
      {"mode 3", 3, false, 1, false},
      {"mode 0", 0, false, 2, false},
      {"mode 3, UV map forced off", 3, true, 1, true},
      {"mode 0, UV map forced off", 0, true, 1, true},
  };
  ASSERT_FALSE(rows.empty());
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (commonMesh ? ", common mesh" : ", offsets"));
      UpdateFace();
      lv_json entry = ShippedParts({1015}, commonMesh);
      entry["SwitchOpt"]["ForceDisableUVMap"] = row.forceDisable;
      auto cell = MakeCell(entry);
      SetStrength(*cell, 1.0f);
      // Made ready again for each row, since a row with mode 0 leaves the map at a later stage.
      ServiceEngine::UVMapService* map = ReadyUVMap();
      map->m_nPreviewSampleType = row.sampleType;
      const int changed = CountDiffering(RenderFloat(*cell, input), input, 0.0f);
      EXPECT_EQ(map->m_nDataStage, row.stage);
      EXPECT_EQ(changed > 100, row.frameChanged) << changed;
    }
  }
}

TEST_F(FacialRefineCellTest, TheManagersWarpThroughTheUVMapMatchesTheDirectPath) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    SCOPED_TRACE(commonMesh ? "common mesh" : "offsets");
    lv_json entry = ShippedParts({1015, 1001, 2009}, commonMesh);
    auto direct = MakeCell(entry);
    SetStrength(*direct, 1.0f);
    // Rendered before the map is made ready, so this cell warps the frame directly and gives the
    // result to compare with.
    const FloatImage expected = RenderFloat(*direct, input);

    // The manager shares ownership of its effects, so the cell is held by a shared pointer from
    // here on.
    std::shared_ptr<EffectFacialRefineCell> cell = MakeCell(entry);
    SetStrength(*cell, 1.0f);
    EffectEngine::EffectManager manager;
    manager.SetServiceContext(m_context.get());
    manager.AddEffect(cell);
    ServiceEngine::UVMapService* map = ReadyUVMap();
    map->Invalidate();  // the manager clears the map itself
    FloatFrame frame(m_context.get(), input);
    manager.Render(&frame.Pair());
    // Stage 3 is reached through the manager; the cell alone stops at 2, as the test above shows.
    // The manager has then also carried the map's warp over to the frame.
    EXPECT_EQ(map->m_nDataStage, 3);
    const FloatImage warped = frame.ReadFront();
    EXPECT_GT(ProbeDisplacement(warped), 2.0f);
    // A whole pixel is allowed, twice what the two direct paths get between them, because the warp
    // here arrives by way of the map.
    EXPECT_LT(MaxSampleDistance(warped, expected), 1.0f);
    // Switched off again, or the next pass's direct cell would find an active map and leave its
    // frame unwarped.
    map->SetEnable(false);
  }
}

// ---- Warp quality of the shipped parts ----

TEST_F(FacialRefineCellTest, TheShippedPartsWarpWithoutFoldsOrTears) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  // Must stay in rising order, because each strength has to move the probe further than the one
  // before.
  const float strengths[] = {0.25f, 0.5f, 1.0f};
  for (bool commonMesh : {false, true}) {
    // Starts again at 0 for each path, so the first strength only has to move the probe at all.
    float previous = 0.0f;
    for (float strength : strengths) {
      SCOPED_TRACE(std::string(commonMesh ? "common mesh" : "offsets") + ", strength " +
                   std::to_string(strength));
      auto cell = MakeCell(ShippedParts({1015, 1001, 2009}, commonMesh));
      SetStrength(*cell, strength);
      const FloatImage out = RenderFloat(*cell, input);
      // Comes before the measurements, which mean nothing on samples that are not numbers.
      ASSERT_TRUE(AllFinite(out));
      const lvtest::WarpQuality quality = lvtest::MeasureWarpQuality(out);
      EXPECT_EQ(quality.folds, 0) << "least determinant " << quality.leastDet;
      EXPECT_EQ(quality.tears, 0) << "widest gap " << quality.worstGap;
      const float moved = ProbeDisplacement(out);
      EXPECT_GT(moved, previous);
      previous = moved;

      // Outside the grids (and the copy's margin) every pixel keeps its exact value.
      float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      // Builds one box around the grids of all parts. The cell must have rendered already, since
      // the grids read here are those of that frame.
      for (const EffectEngine::FacialRefinePart& part : cell->m_vecParts) {
        ASSERT_TRUE(part.m_bEnabled);
        const ServiceEngine::FacialTransGrid& grid = *part.m_pGenerator->GetGrid();
        for (int i = 0; i < grid.m_nPointCount; ++i) {
          // Both the source and the target points count, as a grid may reach further before the
          // move than after it, or the other way round.
          for (const LVCore::Vector2& p : {grid.m_pSrcPoints[i], grid.m_pDstPoints[i]}) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
          }
        }
      }
      // The limits start at plus and minus infinity, so this fails if no grid gave a point, and
      // the box is known to be real before it is used.
      ASSERT_LT(x0, x1);
      int outside = 0, changedOutside = 0;
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          // Pixel x covers x to x + 1, and 3 pixels around the box are left to the copy's margin.
          // With x0 = 50 the pixels up to 45 count as outside, while 46 is skipped because 47 >=
          // 47.
          if (x + 1 >= x0 - 3.0f && x <= x1 + 3.0f && y + 1 >= y0 - 3.0f && y <= y1 + 3.0f)
            continue;
          ++outside;
          for (int c = 0; c < 4; ++c)
            changedOutside += out.At(x, y, c) == input.At(x, y, c) ? 0 : 1;
        }
      }
      // A box that filled the frame would leave nothing to check, so at least a thousand pixels
      // must lie outside it.
      EXPECT_GT(outside, 1000);
      EXPECT_EQ(changedOutside, 0);
    }
  }
}

// ---- Bad input ----

TEST_F(FacialRefineCellTest, AnExpandFactorOfZeroStillGivesAFiniteFrame) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  auto reference = MakeCell(ShippedParts({1015}));
  SetStrength(*reference, 1.0f);
  // Rendered with the factor the service starts with, before the next line sets it to 0.
  const FloatImage expected = RenderFloat(*reference, input);
  m_context->GetGlobalStateService()->m_fOffsetExpandFactor = 0.0f;
  auto cell = MakeCell(ShippedParts({1015}));
  SetStrength(*cell, 1.0f);
  const FloatImage out = RenderFloat(*cell, input);
  ASSERT_TRUE(AllFinite(out));
  // Finite output alone could also be an unmoved frame. The warp must match the reference to a
  // thousandth of a pixel, so a factor of 0 may neither divide nor remove the movement.
  EXPECT_LT(MaxSampleDistance(out, expected), 1e-3f);
}

TEST_F(FacialRefineCellTest, AFaceWithANonFiniteLandmarkIsNotDrawn) {
  const FloatImage input = CoordinateFrame();
  for (bool commonMesh : {false, true}) {
    SCOPED_TRACE(commonMesh ? "common mesh" : "offsets");
    lvtest::LogCapture log;
    // Puts good landmarks back first, since the pass before spoilt two of them.
    Place(lvtest::FacePlacement());
    // One NaN in an x and one infinity in a y, so a check that looked at a single axis or at NaN
    // alone would not cover both.
    m_points[kJawLandmark].x = NAN;
    m_points[60].y = INFINITY;
    UpdateFace();
    auto cell = MakeCell(ShippedParts({1015, 1001, 2009}, commonMesh));
    SetStrength(*cell, 1.0f);
    const FloatImage out = RenderFloat(*cell, input);
    // The whole face is left out: parts that do not use the spoilt landmarks may not be drawn
    // either.
    EXPECT_EQ(CountDiffering(out, input, 0.0f), 0);
    EXPECT_TRUE(log.Contains("is not finite, not drawn"));
  }
}

TEST_F(FacialRefineCellTest, AMeshWithANonFinitePointIsNotDrawn) {
  // A finite face whose dense points are spoilt after its update: the generators that read
  // them build meshes the cell must refuse.
  UpdateFace();
  ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
  ASSERT_NE(face, nullptr);
  // Changed after the update, so the landmarks pass the check on the face and the bad values first
  // show up in the mesh. Only y is spoilt, which means that looking at x would not be enough.
  for (LVCore::Vector2& p : face->m_aDensePoints) p.y = NAN;
  lvtest::LogCapture log;
  // A part whose generator reads the dense points; one that used the landmarks alone would build a
  // good mesh here.
  auto cell = MakeCell(ShippedParts({2009}));
  SetStrength(*cell, 1.0f);
  const FloatImage input = CoordinateFrame();
  EXPECT_EQ(CountDiffering(RenderFloat(*cell, input), input, 0.0f), 0);
  EXPECT_TRUE(log.Contains("mesh with a non-finite point or a stray index, not drawn"));
}

}  // namespace
