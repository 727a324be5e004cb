// The local warp cell: its entry read and written, the face data it declares, its filters,
// frames on the synthetic face (the region and its scissor, the UV map's branch, strengths
// and faces that draw nothing), the tuning panel, and the shipped parts without folds or
// tears. Frames are coordinate frames (RGBA32F, each pixel holding its own position), so
// the output says where every pixel sampled the input.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/reshape/EffectLocalWarpCell.h"
#include "effect/reshape/localwarp/CLocalWarpPartManager.h"
#include "effect/reshape/localwarp/GLLocalWarpFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/JsonKeys.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::CLocalWarpPartManager;
using EffectEngine::EffectLocalWarpCell;
using LVCore::lv_json;
using lvtest::AllFinite;
using lvtest::CoordinateFrame;
using lvtest::DisplacementAt;
using lvtest::FloatFrame;
using lvtest::FloatImage;
using lvtest::SampleOf;
using Point = LVCore::Vector2;

// Frames are square: this one constant bounds both x and y in the loops below and gives both
// dimensions wherever a frame is made or a face update is sized.
constexpr int kSide = lvtest::kSyntheticFrameSide;

// Returned by value, so a test can change its entry without touching the one another test gets.
lv_json ShippedCell() { return lvtest::ShippedReshapeEntry(LV_RESOURCES_DIR, "LocalWarp"); }

// The shipped entry with only the parts of the given types, in the file's order.
lv_json ShippedParts(const std::vector<int>& types) {
  lv_json cell = ShippedCell();
  lv_json parts = lv_json::array();
  for (const lv_json& part : cell.at("PartList")) {
    const int type = part.at("PartType").get<int>();
    // A type listed twice in `types` does not duplicate a part, and a type the file does not have
    // is skipped silently. Callers that depend on a part being there check the part count
    // themselves.
    if (std::find(types.begin(), types.end(), type) != types.end()) parts.push_back(part);
  }
  // The other keys stay as shipped, the switches among them, which is why callers set
  // CatMullRomSample afterwards when they need it off.
  cell["PartList"] = parts;
  return cell;
}

// The default eccentricity of 1 leaves the vertical distance unscaled, so the node acts on a
// circle. A negative offsetPercent is valid input and is used below.
lv_json Node(int type, int index, float radioScale, float strength, float offsetPercent,
             float eccentricity = 1.0f) {
  return lv_json{{"Type", type},         {"Index", index},
                 {"RadioScale", radioScale}, {"Strength", strength},
                 {"Eccentricity", eccentricity}, {"OffsetPercent", offsetPercent}};
}

// With `degree` false the part has no DegreeParam key at all, which is one of the two ways a part
// gets rejected. An empty `nodes` gives the other: ControlNodes is then present but an empty
// array.
lv_json Part(int type, const std::vector<lv_json>& nodes, bool degree = true) {
  lv_json part = {{"PartType", type}};
  part["ControlNodes"] = lv_json::array();
  for (const lv_json& node : nodes) part["ControlNodes"].push_back(node);
  if (degree) part["DegreeParam"] = {{"ParamFlag", 204}, {"Default", 1.0}};
  return part;
}

// SwitchOpt is left out here; a test that needs a switch adds it to the returned entry.
lv_json Entry(const std::vector<lv_json>& parts) {
  lv_json entry = {{"EffectName", "LocalWarp"}};
  entry["PartList"] = lv_json::array();
  for (const lv_json& part : parts) entry["PartList"].push_back(part);
  return entry;
}

// Counts pixels, not channels: the break leaves a pixel at its first differing channel. The loops
// follow a's size, so b must be at least as large. The default tolerance of 0 demands exact
// equality.
int CountDiffering(const FloatImage& a, const FloatImage& b, float tolerance = 0.0f) {
  int n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The comparison is negated on purpose of NaN: NaN <= tolerance is false, so a NaN channel
        // counts as a difference, whereas a plain "greater than" test would let it pass as equal.
        if (!(std::fabs(a.At(x, y, c) - b.At(x, y, c)) <= tolerance)) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

// Where a translate node sends pixel centre (px, py): written from the warp's formula, apart
// from the shader.
Point TranslateReference(const ServiceEngine::LocalWarpNode& node, float px, float py) {
  // Offsets from the node centre, with y stretched by the eccentricity before the squared distance
  // is taken. A value above 1 therefore flattens the affected area vertically. The work is done in
  // double so that rounding here adds little to the error being measured.
  const double ax = px - node.m_fCenterX;
  const double ay = (py - node.m_fCenterY) * node.m_fEccentricity;
  const double s = ax * ax + ay * ay;
  const double r2 = node.m_fSquaredRadius;
  // Outside the radius a pixel samples itself. Past this line s < r2, so b is above 0 and the
  // division below cannot be by zero.
  if (r2 < 1e-4 || s >= r2) return {px, py};
  const double qx = node.m_fDirXRadius;
  const double qy = node.m_fDirYRadius;
  const double f = (ax - qx) * (ax - qx) + (ay - qy) * (ay - qy);
  const double b = r2 - s;
  // The weight is 1 where the pixel lies at the offset (qx, qy) and falls to 0 at the rim, so the
  // warp joins the still area without a step. With r2 = 100 and q = (3, 0): at a = (3, 0), f = 0
  // and w = 1; at the centre, f = 9 and w = (100/109)^2, about 0.84; at a = (9, 0), b = 19, f = 36
  // and w is about 0.12.
  const double w = (b / (f + b)) * (b / (f + b));
  return {static_cast<float>(px - w * qx * node.m_fStrength),
          static_cast<float>(py - w * qy * node.m_fStrength)};
}

// The pixel box [x0, x1) x [y0, y1) the cell may draw for one part: its node squares'
// bounding box less the first row and column (the scissor).
struct Box {
  // The upper bounds are exclusive, so a default box, all zeros, contains no pixel.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Needs a part with at least one node, since the infinities below must be replaced before they are
// turned into integers. Both callers ask for the box after the frame has been rendered.
Box DrawnBox(const CLocalWarpPartManager& part) {
  float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  for (int k = 0; k < part.GetNodeCount(); ++k) {
    const ServiceEngine::LocalWarpNodeSquare& s = part.GetNodeSquares()[k];
    l = std::min(l, static_cast<float>(s.m_nLeft));
    t = std::min(t, static_cast<float>(s.m_nTop));
    r = std::max(r, static_cast<float>(s.m_nLeft + s.m_nWidth));
    b = std::max(b, static_cast<float>(s.m_nTop + s.m_nHeight));
  }
  // The double buffer widens each corner to the pixel grid by half a pixel.
  const int x0 = std::max(0, static_cast<int>(std::trunc(l - 0.5f)));
  // Truncation goes towards zero and the clamps hold the box within the frame. A square that
  // reaches past an edge is cut there, not rejected.
  const int y0 = std::max(0, static_cast<int>(std::trunc(t - 0.5f)));
  const int x1 = std::min(kSide, static_cast<int>(std::trunc(r + 0.5f)));
  const int y1 = std::min(kSide, static_cast<int>(std::trunc(b + 0.5f)));
  // Example for one axis: a square at 10 with width 10 gives trunc(9.5) = 9 and trunc(20.5) = 20,
  // so after the added 1 the box covers columns 10 to 19. A square starting at 0 clamps to 0 and
  // its box starts at column 1.
  return {x0 + 1, y0 + 1, x1, y1};
}

// Fixture for the cell tests. A test usually places a face, makes a cell from JSON, sets the
// strength and renders a coordinate frame, then reads the sampling positions back from the result.
// The context, with its face and UV map services, is shared by all cells and loop rows inside one
// test, so a row has to undo what it leaves there.
class LocalWarpCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the next line already goes through m_context.
    lvtest::SyntheticFaceTest::SetUp();
    m_context->GetRequireDataService()->AddRequire(0);
  }
  // Pass `initialise` as false to look at reading and writing alone, or to call Initialize in the
  // test itself. `controls` asks for the tuning panel's controls as well, which the panel tests
  // look up by label.
  std::unique_ptr<EffectLocalWarpCell> MakeCell(const lv_json& json, bool initialise = true,
                                                bool controls = false) {
    auto cell = ReadCell<EffectLocalWarpCell>("LocalWarp", json, controls);
    if (initialise) {
      // EXPECT rather than ASSERT: a gtest ASSERT returns from the function without a value, which
      // does not compile in a function returning a pointer.
      EXPECT_TRUE(cell->Initialize());
    }
    return cell;
  }
  // Every part at `strength` times the degree its slider gives at 1: for a slider mapped into
  // [a, b] the input that maps to strength * b.
  static void SetStrength(EffectLocalWarpCell& cell, float strength) {
    // This list belongs to the base and also holds the degrees of rejected parts, so its size may
    // differ from the part count.
    for (const auto& degree : cell.m_vecDegreeParams) {
      degree->SetGlobalDegree(lvtest::SliderInputFor(*degree, strength));
    }
  }
  // Builds a fresh frame from `input` on every call, so rendering the same cell twice does not
  // stack one warp on another. The cell is rendered directly, without an EffectManager; with an
  // active UV map the returned frame therefore stays unwarped.
  FloatImage RenderFloat(EffectLocalWarpCell& cell, const FloatImage& input) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    return frame.ReadFront();
  }
  // The map belongs to the context and stays active after the call. Tests end with
  // SetEnable(false) so that the next row's frames do not go to it.
  ServiceEngine::UVMapService* ReadyUVMap(int sizeFactor = 4) {
    return lvtest::ReadyUVMap(m_context.get(), sizeFactor);
  }
  // A point just inside the image-left cheek edge at the height of the cheekbone anchor.
  Point CheekProbe() const {
    // Reads m_points, so it follows the face placed last: call it after Place. Starting at the
    // anchor and going 5% of the way to point 54 keeps the probe on the face side of the edge.
    const LVCore::Vector2 a = m_points[111];
    const LVCore::Vector2 bridge = m_points[54];
    return {a.x + 0.05f * (bridge.x - a.x), a.y + 0.05f * (bridge.y - a.y)};
  }
};

// ---- Read, Write, declaration, initialisation ----

TEST_F(LocalWarpCellTest, WriteAfterReadGivesTheKeysInOrderAndReadsBackTheSame) {
  lv_json entry = Entry({Part(0, {Node(2, 0, 1.0f, 0.5f, 0.1f)}),
                         Part(10, {Node(2, 162, 1.0f, 0.5f, -0.1f), Node(0, 150, 0.5f, 1.0f, 0.2f)})});
  // Two of the three switches are left out: they must read as false and still be written out
  // below.
  entry["SwitchOpt"] = {{"EdgeProtection", true}};
  entry["DegreeParam"] = {{"ParamFlag", 227}, {"Default", 0.25}};
  // Left uninitialised: Read and Write have to work without any filter having been made.
  auto cell = MakeCell(entry, false);
  EXPECT_FALSE(cell->m_bCatMullRomSample);
  EXPECT_FALSE(cell->m_bForceDisableUVMap);
  EXPECT_TRUE(cell->m_bEdgeProtection);
  lv_json written = lv_json::object();
  cell->Write(written);
  // Compares the order as well as the names. ForceDisableFBOFetch is not in the entry, so Write
  // has to add it with its current value.
  EXPECT_EQ(lvtest::JsonKeys(written),
            (std::vector<std::string>{"EffectName", "SwitchOpt", "PartList",
                                      "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(written.at("EffectName"), "LocalWarp");
  EXPECT_EQ(lvtest::JsonKeys(written.at("SwitchOpt")),
            (std::vector<std::string>{"CatMullRomSample", "ForceDisableUVMap", "EdgeProtection"}));
  const lv_json& parts = written.at("PartList");
  ASSERT_EQ(parts.size(), 2u);
  // SideFaceOpt was not given for this part either; it is written all the same.
  EXPECT_EQ(lvtest::JsonKeys(parts.at(1)),
            (std::vector<std::string>{"PartType", "SideFaceOpt", "ControlNodes", "DegreeParam"}));
  EXPECT_EQ(parts.at(1).at("ControlNodes").size(), 2u);
  // The part's flag, 204, and the cell's, 227, differ, so a mix-up of the two DegreeParam objects
  // would show here or in the check after it.
  EXPECT_EQ(parts.at(0).at("DegreeParam").at("ParamFlag"), 204);
  EXPECT_EQ(written.at("DegreeParam").at("ParamFlag"), 227);

  auto again = MakeCell(written, false);
  lv_json rewritten = lv_json::object();
  again->Write(rewritten);
  // Comparing the text covers key order and number formatting too: what Write produces must come
  // through another Read and Write unchanged.
  EXPECT_EQ(rewritten.dump(), written.dump());
}

// A part needs both a degree and nodes to be accepted. The table separates the two counts: a part
// with a degree but no nodes is rejected, yet its degree has already joined the base list, giving
// 0 accepted and 1 degree.
TEST_F(LocalWarpCellTest, OnlyPartsWithADegreeAndNodesAreKept) {
  struct Row {
    const char* name;
    lv_json parts;
    int accepted;
    int degrees;  // in the base list, rejected parts' included
  };
  const std::vector<Row> rows = {
      {"no PartList", lv_json(), 0, 0},
      {"empty PartList", lv_json::array(), 0, 0},
      {"no degree", lv_json::array({Part(0, {Node(2, 0, 1, 1, 0.1f)}, false)}), 0, 0},
      {"no nodes", lv_json::array({Part(0, {})}), 0, 1},
      {"one of each",
       lv_json::array({Part(0, {}), Part(1, {Node(2, 0, 1, 1, 0.1f)}, false),
                       Part(11, {Node(2, 144, 1, 1, -0.1f)})}),
       1, 2},
  };
  // Guards the loop: with an empty table the test would pass without having checked anything.
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = {{"EffectName", "LocalWarp"}};
    // The null value of the first row stands for an entry with no PartList key, as opposed to an
    // empty list.
    if (!row.parts.is_null()) entry["PartList"] = row.parts;
    auto cell = MakeCell(entry, false);
    EXPECT_EQ(cell->m_nPartCount, row.accepted);
    EXPECT_EQ(cell->m_vecPartManagers.size(), static_cast<std::size_t>(row.accepted));
    ASSERT_EQ(cell->m_vecPartDegrees.size(), cell->m_vecPartManagers.size());
    EXPECT_EQ(cell->m_vecDegreeParams.size(), static_cast<std::size_t>(row.degrees));
    // No row accepts more than one part, and that part is the last in its list, so its degree is
    // the last one read. In the "one of each" row the first part's degree sits at index 0 although
    // that part was rejected; pairing degrees with parts by index would pick the wrong one.
    for (std::size_t i = 0; i < cell->m_vecPartDegrees.size(); ++i) {
      // The part's degree is the one read from its own entry.
      EXPECT_EQ(cell->m_vecPartDegrees[i], cell->m_vecDegreeParams.back().get());
    }
    // Without parts the cell never initialises and writes nothing.
    EXPECT_EQ(cell->Initialize(), row.accepted > 0);
    // Asked a second time, the answer must not change: a refused initialisation may not turn into
    // success, nor a finished one into failure.
    EXPECT_EQ(cell->Initialize(), row.accepted > 0);
    lv_json written = lv_json::object();
    cell->Write(written);
    EXPECT_EQ(written.empty(), row.accepted == 0);
    // The declared face data does not depend on the parts, so it holds for the rejected rows too.
    EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2}));
  }
}

TEST_F(LocalWarpCellTest, InitialiseMakesBothFiltersFromTheSwitchesAndTheNodes) {
  lv_json entry = ShippedCell();
  entry["SwitchOpt"] = {{"CatMullRomSample", true}, {"EdgeProtection", true}};
  entry["ForceDisableFBOFetch"] = true;
  auto cell = MakeCell(entry);
  ASSERT_NE(cell->m_pWarpFilter, nullptr);
  ASSERT_NE(cell->m_pUVMapWarpFilter, nullptr);
  // With both switches on, the two filters still differ: the Catmull-Rom define goes to the direct
  // filter alone, while edge protection reaches both and the UV map filter adds its own define.
  EXPECT_EQ(cell->m_pWarpFilter->GetDefines(), "DEF_CATMULL_ROM;ENABLE_EG_SUPPRESSION");
  EXPECT_EQ(cell->m_pUVMapWarpFilter->GetDefines(), "ENABLE_EG_SUPPRESSION;ENABLE_UVMAP");
  EXPECT_TRUE(cell->m_pWarpFilter->m_bForceDisableFBOFetch);
  EXPECT_TRUE(cell->m_pUVMapWarpFilter->m_bForceDisableFBOFetch);
  for (const auto& part : cell->m_vecPartManagers) EXPECT_TRUE(part->IsReady());
  // A second call keeps what was made.
  auto* filter = cell->m_pWarpFilter.get();
  EXPECT_TRUE(cell->Initialize());
  EXPECT_EQ(cell->m_pWarpFilter.get(), filter);

  // A new Read replaces the parts; the next Initialize readies them and follows the switches.
  lv_json plain = ShippedCell();
  // EdgeProtection is absent here, not false. A switch that is not in the entry keeps the value
  // from the earlier Read, which is why the edge define is still expected at the end of this test.
  plain["SwitchOpt"] = lv_json::object({{"CatMullRomSample", false}});
  cell->Read(plain, "");
  // Read drops the initialised state along with the old parts, so Initialize has to run again
  // before the cell is used.
  EXPECT_FALSE(cell->m_bIsInit);
  for (const auto& part : cell->m_vecPartManagers) EXPECT_FALSE(part->IsReady());
  ASSERT_TRUE(cell->Initialize());
  for (const auto& part : cell->m_vecPartManagers) EXPECT_TRUE(part->IsReady());
  EXPECT_EQ(cell->m_pWarpFilter->GetDefines(), "ENABLE_EG_SUPPRESSION");
}

// ---- Frames ----

TEST_F(LocalWarpCellTest, ThePartIsDrawnInsideItsRegionAsTheWarpPlacesIt) {
  UpdateFace();
  lv_json entry = ShippedParts({0});
  entry["SwitchOpt"]["CatMullRomSample"] = false;
  auto cell = MakeCell(entry);
  SetStrength(*cell, 1.0f);
  const FloatImage input = CoordinateFrame();
  const FloatImage out = RenderFloat(*cell, input);
  ASSERT_EQ(cell->m_vecPartManagers.size(), 1u);
  const CLocalWarpPartManager& part = *cell->m_vecPartManagers[0];
  ASSERT_EQ(part.GetNodeCount(), 1);
  const ServiceEngine::LocalWarpNode& node = part.GetWarpNodes()[0];
  // TranslateReference describes this node type and no other, so the comparison below has meaning
  // only if this holds.
  EXPECT_EQ(node.m_nType, ServiceEngine::kLocalWarpTranslate);
  const Box box = DrawnBox(part);
  // Makes sure the box spans at least six columns, and the next check six rows, so the comparison
  // covers a real area.
  ASSERT_LT(box.x0 + 5, box.x1);
  ASSERT_LT(box.y0 + 5, box.y1);
  int inside = 0, moved = 0;
  float worst = 0.0f;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (!box.Contains(x, y)) {
        // Exact equality, as these pixels lie outside the scissor. ASSERT stops at the first bad
        // pixel instead of reporting thousands.
        for (int c = 0; c < 4; ++c) ASSERT_EQ(out.At(x, y, c), input.At(x, y, c)) << x << ", " << y;
        continue;
      }
      ++inside;
      // Half a pixel is added because the coordinates refer to pixel centres: pixel 0 lies at 0.5.
      const Point expected = TranslateReference(node, x + 0.5f, y + 0.5f);
      const Point got = SampleOf(out, x, y);
      worst = std::max(worst, std::hypot(got.x - expected.x, got.y - expected.y));
      moved += DisplacementAt(out, x, y) > 0.1f ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 100);
  // Without this, a warp that moves almost nothing could still keep within the error bound.
  EXPECT_GT(moved, 100);
  // 1e-3 of the frame.
  EXPECT_LT(worst, 1e-3f * kSide);
}

TEST_F(LocalWarpCellTest, NothingToDrawLeavesTheFrameUnchanged) {
  // The back buffer starts black: a part that is drawn first copies its region into it.
  struct Row {
    const char* name;
    bool face;
    float strength;
    float offsetPercent;  // of the one node: its radius is five times the offset
    int partType;
    bool drawn;
  };
  // Each undrawn row differs from the last row in a single setting. The last row proves that the
  // set-up does draw, so the others stay undrawn for the named reason.
  const std::vector<Row> rows = {
      {"no faces", false, 1.0f, 0.1f, 0, false},
      {"strength 0", true, 0.0f, 0.1f, 0, false},
      {"a region under 5 pixels", true, 1.0f, 0.0005f, 0, false},
      {"a part type without a processor", true, 1.0f, 0.1f, 5, false},
      {"a part that is drawn", true, 1.0f, 0.1f, 0, true},
  };
  ASSERT_FALSE(rows.empty());
  const FloatImage input = CoordinateFrame();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The context outlives the row, so the face of an earlier row has to be cleared before a row
    // without one means anything.
    m_context->GetFace2DService()->Reset();
    if (row.face) UpdateFace();
    auto cell = MakeCell(Entry({Part(row.partType, {Node(2, 0, 1.0f, 0.6f, row.offsetPercent)})}));
    SetStrength(*cell, row.strength);
    FloatImage front, back;
    RenderCell(*cell, PaintFrame(), FloatImage(kSide, kSide, 0.0f), &front, &back);
    EXPECT_EQ(CopiedPixels(back) > 0, row.drawn) << CopiedPixels(back);
    if (!row.drawn) {
      // The tolerance is half of one 8-bit level, about 0.00196, so rounding to 8 bits does not
      // count as a change.
      EXPECT_EQ(CountDiffering(front, PaintFrame(), 0.5f / 255), 0);
    }
  }
}

// An active map diverts the warp from the frame. In mode 0 the cell writes the map, which moves
// from stage 1 to 2, and the frame stays as it was; in mode 3 neither changes. Forcing the UV map
// off sends the warp straight to the frame and leaves the map at stage 1, whatever the mode.
TEST_F(LocalWarpCellTest, AnActiveUVMapTakesTheWarpUnlessItsModeIsThree) {
  struct Row {
    const char* name;
    int sampleType;
    bool forceDisable;
    int stage;
    bool frameChanged;
  };
  const std::vector<Row> rows = {
      {"mode 3", 3, false, 1, false},
      {"mode 0", 0, false, 2, false},
      {"mode 3, UV map forced off", 3, true, 1, true},
      {"mode 0, UV map forced off", 0, true, 1, true},
  };
  ASSERT_FALSE(rows.empty());
  const FloatImage input = CoordinateFrame();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpdateFace();
    lv_json entry = ShippedCell();
    entry["SwitchOpt"]["ForceDisableUVMap"] = row.forceDisable;
    auto cell = MakeCell(entry);
    SetStrength(*cell, 1.0f);
    ServiceEngine::UVMapService* map = ReadyUVMap();
    map->m_nPreviewSampleType = row.sampleType;
    // This line renders, so the stage has to be read after it.
    const int changed = CountDiffering(RenderFloat(*cell, input), input);
    EXPECT_EQ(map->m_nDataStage, row.stage);
    EXPECT_EQ(changed > 100, row.frameChanged) << changed;
    // Switches the shared map off, so that the next row starts from its own ReadyUVMap call.
    map->SetEnable(false);
  }
}

// The small offset gives a region below the drawing limit, so the map must stay at stage 1. The
// second value, 0.1, shows that the same set-up does reach stage 2 when the region is large
// enough.
TEST_F(LocalWarpCellTest, APartTooSmallToDrawLeavesTheUVMapAsItWas) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  for (float offsetPercent : {0.0005f, 0.1f}) {
    SCOPED_TRACE(offsetPercent);
    auto cell = MakeCell(Entry({Part(0, {Node(2, 0, 1.0f, 0.6f, offsetPercent)})}));
    SetStrength(*cell, 1.0f);
    ServiceEngine::UVMapService* map = ReadyUVMap();
    // Holds for both offsets: the small one draws nothing, and the large one writes the map
    // instead of the frame.
    EXPECT_EQ(CountDiffering(RenderFloat(*cell, input), input), 0);
    EXPECT_EQ(map->m_nDataStage, offsetPercent < 0.01f ? 1 : 2);
    map->SetEnable(false);
  }
}

TEST_F(LocalWarpCellTest, TheUVMapsOffsetsMoveTheFrameAsTheDirectDrawDoes) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  lv_json entry = ShippedParts({0, 1});
  entry["SwitchOpt"]["CatMullRomSample"] = false;
  auto direct = MakeCell(entry);
  SetStrength(*direct, 1.0f);
  // Rendered before the map is made ready, so this is the direct draw that serves as the
  // reference.
  const FloatImage expected = RenderFloat(*direct, input);

  // The unique_ptr from MakeCell turns into a shared_ptr here because the cell is handed to the
  // manager while the test keeps its own hold on it.
  std::shared_ptr<EffectLocalWarpCell> cell = MakeCell(entry);
  SetStrength(*cell, 1.0f);
  EffectEngine::EffectManager manager;
  manager.SetServiceContext(m_context.get());
  manager.AddEffect(cell);
  ServiceEngine::UVMapService* map = ReadyUVMap(1);
  map->Invalidate();  // the manager clears the map itself
  FloatFrame frame(m_context.get(), input);
  // Goes through the manager, not the cell: the cell on its own leaves the map at stage 2 and the
  // frame unmoved, while here the map ends at stage 3 and the frame carries the warp.
  manager.Render(&frame.Pair());
  EXPECT_EQ(map->m_nDataStage, 3);
  const FloatImage warped = frame.ReadFront();
  const Point probe = CheekProbe();
  // The comparison below allows up to a pixel of difference, which a warp too weak to see would
  // also meet. This check requires a real move first.
  EXPECT_GT(DisplacementAt(warped, static_cast<int>(probe.x), static_cast<int>(probe.y)), 1.0f);
  float worst = 0.0f;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Point p = SampleOf(warped, x, y);
      const Point q = SampleOf(expected, x, y);
      worst = std::max(worst, std::hypot(p.x - q.x, p.y - q.y));
    }
  }
  EXPECT_LT(worst, 1.0f);
  map->SetEnable(false);
}

TEST_F(LocalWarpCellTest, TwoFacesAreEachWarped) {
  lvtest::FacePlacement placement;
  placement.scale = 0.1f;
  placement.centreX = 64.0f;
  Place(placement);
  // A copy, taken before the second Place overwrites m_points.
  const lvtest::FaceLandmarks left = m_points;
  placement.centreX = 192.0f;
  Place(placement);
  const lvtest::FaceLandmarks right = m_points;
  std::vector<ServiceEngine::FaceDataItem> items(2);
  const lvtest::FaceLandmarks* faces[2] = {&left, &right};
  for (int i = 0; i < 2; ++i) {
    items[i].m_bHasLandmarks = 1;
    items[i].m_bHasForeheadLandmarks = 1;
    items[i].m_nLandmarkCount = 194;
    // The item holds a pointer, not the points, so `left` and `right` must outlive the service's
    // use of them; as locals of the test they last through the render.
    items[i].m_pLandmarks = faces[i]->data();
    items[i].m_bHasFaceId = 1;
    // The faces get different ids, 1 and 2, so they count as two separate faces.
    items[i].m_nFaceId = i + 1;
  }
  ServiceEngine::Face2DService* service = m_context->GetFace2DService();
  service->Reset();
  ASSERT_TRUE(service->Update(items, 2, kSide, kSide, kSide, kSide));
  auto cell = MakeCell(ShippedCell());
  SetStrength(*cell, 1.0f);
  const FloatImage input = CoordinateFrame();
  const FloatImage out = RenderFloat(*cell, input);
  int movedLeft = 0, movedRight = 0;
  // Moved pixels are counted separately for the two halves of the frame, one face in each, so a
  // cell that warps just one face fails on the other half's count.
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (DisplacementAt(out, x, y) <= 0.1f) continue;
      (x < kSide / 2 ? movedLeft : movedRight) += 1;
    }
  }
  EXPECT_GT(movedLeft, 50);
  EXPECT_GT(movedRight, 50);
}

// ---- Warp quality of the shipped parts ----

TEST_F(LocalWarpCellTest, TheShippedPartsWarpWithoutFoldsOrTears) {
  const FloatImage input = CoordinateFrame();
  struct Row {
    const char* name;
    float turnDegrees;
  };
  const std::vector<Row> rows = {{"frontal", 4.0f}, {"turned", 20.0f}};
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    lvtest::FacePlacement placement;
    placement.turnDegrees = row.turnDegrees;
    Place(placement);
    UpdateFace();
    // Reset for each pose, as the growth in movement is compared within one pose.
    float previous = 0.0f;
    // The order matters: each strength must move the probe further than the one before it. The
    // first is compared with 0, so it has to move at all.
    for (float strength : {0.25f, 0.5f, 1.0f}) {
      SCOPED_TRACE(std::string(row.name) + ", strength " + std::to_string(strength));
      auto cell = MakeCell(ShippedCell());
      SetStrength(*cell, strength);
      const FloatImage out = RenderFloat(*cell, input);
      ASSERT_TRUE(AllFinite(out));
      const lvtest::WarpQuality quality = lvtest::MeasureWarpQuality(out);
      EXPECT_EQ(quality.folds, 0) << "least determinant " << quality.leastDet;
      EXPECT_EQ(quality.tears, 0) << "widest gap " << quality.worstGap;
      const Point probe = CheekProbe();
      const float moved = DisplacementAt(out, static_cast<int>(probe.x), static_cast<int>(probe.y));
      EXPECT_GT(moved, previous);
      previous = moved;

      // Outside the parts' drawn boxes every pixel keeps its exact value.
      std::vector<Box> boxes;
      // The parts are drawn one after another and each may change its own box, so a pixel counts
      // as outside only if no box contains it.
      for (const auto& part : cell->m_vecPartManagers) boxes.push_back(DrawnBox(*part));
      ASSERT_EQ(boxes.size(), 4u);
      int outside = 0, changedOutside = 0;
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          if (std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.Contains(x, y); })) {
            continue;
          }
          ++outside;
          // Counts channels rather than pixels, which makes no difference as the expected total is
          // 0.
          for (int c = 0; c < 4; ++c) changedOutside += out.At(x, y, c) == input.At(x, y, c) ? 0 : 1;
        }
      }
      // More than half of the frame has to lie outside the boxes, so that the exact-value check
      // covers a large area.
      EXPECT_GT(outside, kSide * kSide / 2);
      EXPECT_EQ(changedOutside, 0);
    }
  }
}

// ---- Bad input ----

TEST_F(LocalWarpCellTest, AnEccentricityOfZeroDrawsACircleAndNoNaN) {
  UpdateFace();
  // Created before the cells, so that a warning is caught whether it comes while reading the entry
  // or later.
  lvtest::LogCapture log;
  auto zero = MakeCell(Entry({Part(0, {Node(2, 0, 1.0f, 0.6f, 0.1f, 0.0f)})}));
  auto missing = Entry({Part(0, {Node(2, 0, 1.0f, 0.6f, 0.1f)})});
  // Removes the key itself, so the value used for an absent eccentricity is tested apart from an
  // explicit 0.
  missing["PartList"][0]["ControlNodes"][0].erase("Eccentricity");
  auto circle = MakeCell(Entry({Part(0, {Node(2, 0, 1.0f, 0.6f, 0.1f, 1.0f)})}));
  auto unset = MakeCell(missing);
  const FloatImage input = CoordinateFrame();
  const FloatImage expected = RenderFloat(*circle, input);
  // The reference must really warp; otherwise two unmoved frames would compare as equal.
  EXPECT_GT(CountDiffering(expected, input), 100);
  for (EffectLocalWarpCell* cell : {zero.get(), unset.get()}) {
    const FloatImage out = RenderFloat(*cell, input);
    ASSERT_TRUE(AllFinite(out));
    // Zero tolerance: both cells must draw exactly what an eccentricity of 1 draws.
    EXPECT_EQ(CountDiffering(out, expected), 0);
  }
  EXPECT_TRUE(log.Contains("has Eccentricity 0; 1 is used."));
}

// ---- Tuning panel ----

TEST_F(LocalWarpCellTest, ThePanelListsThePartsAndShowsOnlyTheSelectedPartAndNode) {
  lv_json entry = ShippedCell();
  // Gives part 2 a second node, so its node selector has something to choose between. This is also
  // why each slider label is expected five times below with four parts.
  entry["PartList"][2]["ControlNodes"].push_back(Node(2, 150, 1.0f, 0.5f, -0.05f));
  auto cell = MakeCell(entry, true, true);
  ASSERT_EQ(cell->m_nPartCount, 4);

  // Switches first, then the part selector, then per part its curve and node selector and
  // four sliders per node; the base's switch last.
  std::vector<std::string> labels;
  for (const auto& control : cell->m_vecParamControls) labels.push_back(control->GetLabel());
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
            (std::vector<std::string>{"强制关闭UVMap逻辑", "CatMullRom采样", "边缘保护", "模块选项"}));
  EXPECT_EQ(labels.back(), "强制关闭FBOFetch");
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "侧脸调整"), 4);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "控制点选项"), 4);
  for (const char* slider : {"中心移动比例", "力度缩放系数", "平滑度调整", "范围调整"}) {
    EXPECT_EQ(std::count(labels.begin(), labels.end(), slider), 5) << slider;
  }

  auto* parts = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "模块选项"));
  ASSERT_NE(parts, nullptr);
  // Nothing is selected at first, so no part's own controls are visible yet.
  EXPECT_EQ(parts->GetCurrentIndex(), -1);
  std::vector<std::string> items;
  for (const auto& item : parts->GetItems()) items.push_back(item.strLabel);
  EXPECT_EQ(items, (std::vector<std::string>{"0000-左颧骨", "0001-右颧骨", "0010-左太阳穴",
                                             "0011-右太阳穴"}));
  // Several controls share one label. The last argument picks among them in panel order, counting
  // from 0, so 2 gives the selector of part 2.
  auto* nodes = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "控制点选项", 2));
  ASSERT_NE(nodes, nullptr);
  ASSERT_EQ(nodes->GetItems().size(), 2u);
  EXPECT_EQ(nodes->GetItems()[1].strLabel, "左太阳穴控制点1");

  // The curve over the part's side-face lists with its axes.
  auto* curve = dynamic_cast<EffectEngine::ParamNonLinearMapControl*>(Control(*cell, "侧脸调整"));
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetControlType(), 21);
  EXPECT_TRUE(curve->IsEnabled());
  EXPECT_EQ(curve->m_strXLabel, "侧脸比例");
  EXPECT_EQ(curve->m_strYLabel, "系数");
  EXPECT_EQ(curve->m_vecXValues, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(curve->m_fXRange[1], 5.0f);
  EXPECT_EQ(curve->m_fYRange[1], 3.0f);
  // A part without side-face lists gets the neutral curve, greyed while its switch is off.
  auto* templeCurve =
      dynamic_cast<EffectEngine::ParamNonLinearMapControl*>(Control(*cell, "侧脸调整", 2));
  ASSERT_NE(templeCurve, nullptr);
  EXPECT_FALSE(templeCurve->IsEnabled());
  EXPECT_EQ(templeCurve->m_vecXValues, (std::vector<float>{1.0f, 2.5f, 3.5f}));
  EXPECT_EQ(templeCurve->m_vecYValues, (std::vector<float>{1.0f, 1.0f, 1.0f}));

  // Holds the cell by reference and reads the visibility anew on each call, so one lambda serves
  // every step below.
  const auto visible = [&cell]() {
    std::vector<std::string> shown;
    for (const auto& control : cell->m_vecParamControls) {
      if (control->IsVisible()) shown.push_back(control->GetLabel());
    }
    return shown;
  };
  const std::vector<std::string> always = {"强制关闭UVMap逻辑", "CatMullRom采样", "边缘保护",
                                           "模块选项", "强制关闭FBOFetch"};
  EXPECT_EQ(visible(), always);
  parts->SelectIndex(2);
  parts->Dispatch();
  EXPECT_EQ(cell->m_nSelectedPart, 2);
  // Choosing a part shows its curve and node selector but no sliders yet: those wait for a node to
  // be chosen.
  EXPECT_EQ(visible(), (std::vector<std::string>{"强制关闭UVMap逻辑", "CatMullRom采样", "边缘保护",
                                                 "模块选项", "侧脸调整", "控制点选项",
                                                 "强制关闭FBOFetch"}));
  nodes->SelectIndex(1);
  nodes->Dispatch();
  EXPECT_EQ(visible(), (std::vector<std::string>{"强制关闭UVMap逻辑", "CatMullRom采样", "边缘保护",
                                                 "模块选项", "侧脸调整", "控制点选项",
                                                 "中心移动比例", "力度缩放系数", "平滑度调整",
                                                 "范围调整", "强制关闭FBOFetch"}));
  // The visible sliders are node 1's of part 2: an edit reaches that node.
  EffectEngine::ParamSliderControl* strength = nullptr;
  // Searches by visibility because five sliders carry this label, and at this point just one of
  // them is shown.
  for (const auto& control : cell->m_vecParamControls) {
    if (control->IsVisible() && control->GetLabel() == "力度缩放系数") {
      strength = dynamic_cast<EffectEngine::ParamSliderControl*>(control.get());
    }
  }
  ASSERT_NE(strength, nullptr);
  // The node's value of 0.5 lies below the slider's lower bound of 1, and it is shown as it is,
  // not raised to the bound.
  EXPECT_EQ(strength->GetValue(), 0.5f);
  EXPECT_EQ(strength->GetLowerBound(), 1.0f);
  EXPECT_EQ(strength->GetUpperBound(), 3.0f);
  strength->SetValue(2.5f);
  Dispatch(strength);
  EXPECT_EQ(cell->m_vecPartManagers[2]->m_vecControlNodes[1].m_fStrength, 2.5f);
  // The other node of the same part keeps its value, so the edit went to one node, not to the
  // whole part.
  EXPECT_EQ(cell->m_vecPartManagers[2]->m_vecControlNodes[0].m_fStrength, 0.5f);
  // Another part hides the first one's controls.
  parts->SelectIndex(0);
  parts->Dispatch();
  // No sliders appear for part 0: the node chosen in part 2 does not carry over.
  EXPECT_EQ(visible(), (std::vector<std::string>{"强制关闭UVMap逻辑", "CatMullRom采样", "边缘保护",
                                                 "模块选项", "侧脸调整", "控制点选项",
                                                 "强制关闭FBOFetch"}));
}

TEST_F(LocalWarpCellTest, PanelEditsReachTheNextFrame) {
  UpdateFace();
  const FloatImage input = CoordinateFrame();
  auto cell = MakeCell(ShippedParts({0}), true, true);
  SetStrength(*cell, 1.0f);
  const Point probe = CheekProbe();
  const int px = static_cast<int>(probe.x), py = static_cast<int>(probe.y);
  // The move with the shipped values, kept as the reference for the edits that follow.
  const float before = DisplacementAt(RenderFloat(*cell, input), px, py);
  auto* offset = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "中心移动比例"));
  ASSERT_NE(offset, nullptr);
  offset->SetValue(0.0f);  // the centre on the anchor: nothing moves
  Dispatch(offset);
  EXPECT_EQ(CountDiffering(RenderFloat(*cell, input), input), 0);
  // Puts the shipped offset back, so the move has to return to `before`. Nothing from the earlier
  // edit may linger in the cell.
  offset->SetValue(0.1f);
  Dispatch(offset);
  EXPECT_NEAR(DisplacementAt(RenderFloat(*cell, input), px, py), before, 1e-4f);

  // The side-face curve reaches the processor: a factor of 0.5 everywhere halves the move.
  auto* curve = dynamic_cast<EffectEngine::ParamNonLinearMapControl*>(Control(*cell, "侧脸调整"));
  ASSERT_NE(curve, nullptr);
  // The curve's points are set directly and then dispatched. With 0.5 at all three, the factor
  // does not depend on how far the face is turned.
  curve->m_vecYValues = {0.5f, 0.5f, 0.5f};
  Dispatch(curve);
  EXPECT_EQ(cell->m_vecPartManagers[0]->m_vecScaleRanges, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  const float halved = DisplacementAt(RenderFloat(*cell, input), px, py);
  EXPECT_GT(halved, 0.1f);
  // The bound is looser than one half. If `before` were 8 pixels, any move above 0.1 and below 6
  // would pass.
  EXPECT_LT(halved, 0.75f * before);

  // An eccentricity the panel sends that is not above 0 is taken as 1.
  auto* range = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "范围调整"));
  ASSERT_NE(range, nullptr);
  range->SetValue(0.0f);
  Dispatch(range);
  EXPECT_EQ(cell->m_vecPartManagers[0]->m_vecControlNodes[0].m_fEccentricity, 1.0f);
}

TEST_F(LocalWarpCellTest, AFilterSwitchReinitialisesByTheWholeRule) {
  auto cell = MakeCell(ShippedCell(), true, true);
  ASSERT_TRUE(cell->m_bIsInit);
  auto* edge = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "边缘保护"));
  auto* catmullRom = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "CatMullRom采样"));
  ASSERT_NE(edge, nullptr);
  ASSERT_NE(catmullRom, nullptr);
  // Catmull-Rom is already on in the shipped entry, so turning edge protection on has to give both
  // defines.
  edge->SetValue(true);
  Dispatch(edge);
  // The dispatch itself makes the new filters and leaves the cell initialised; the test does not
  // call Initialize again.
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pWarpFilter->GetDefines(), "DEF_CATMULL_ROM;ENABLE_EG_SUPPRESSION");
  catmullRom->SetValue(false);
  Dispatch(catmullRom);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pWarpFilter->GetDefines(), "ENABLE_EG_SUPPRESSION");
  // New filters alone do not make a cell without parts initialised.
  cell->m_nPartCount = 0;
  Dispatch(edge);
  EXPECT_FALSE(cell->m_bIsInit);
  // The filter exists and yet the cell is not initialised, so the two conditions are judged
  // separately.
  EXPECT_NE(cell->m_pWarpFilter, nullptr);
}

}  // namespace
