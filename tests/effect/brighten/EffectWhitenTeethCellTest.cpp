// The teeth-whitening cells without drawing: their keys read and written back, the "HslOpt"
// bands, the face data the mask options declare, the mask factor, the controls in order with
// their captions, keys, ranges and visibility, the export of the material and the lookup
// image, and the dump.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/log/Log.h"
#include "effect/brighten/EffectWhitenTeethHslCell.h"
#include "effect/brighten/EffectWhitenTeethLutCell.h"
#include "effect/brighten/GLWhitenTeethProcessWithHslFilter.h"
#include "effect/brighten/GLWhitenTeethProcessWithLutFilter.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/face/Face2DInfo.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/brighten/WhitenTeethCellTestSupport.h"
#include "tests/effect/retouch/CellTestSupport.h"

namespace {

using EffectEngine::EffectWhitenTeethBaseCell;
using EffectEngine::EffectWhitenTeethHslCell;
using EffectEngine::EffectWhitenTeethLutCell;
using EffectEngine::ParamControlBase;
using LVCore::lv_json;

// Builds the HSL and lookup-image teeth cells from small JSON entries and checks their fields,
// written JSON, tuning controls and filters without drawing a frame. Most tests get their cell
// from Make, which reads the entry but leaves Initialize to the caller, so a test that needs an
// initialised cell first writes its images into m_dir. Tests that need a face register the
// required data before they call UpdateFace and unregister it at the end. The control tests share
// one table of expected rows, and their fixed indices into m_vecParamControls depend on its order.
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

class WhitenTeethCellTest : public lvtest::SyntheticFaceTest {
 protected:
  // Reads the entry into a new cell but does not initialise it. The name and the service context
  // are set before Read, and the base directory gets its trailing slash here, so "teeth.png" in an
  // entry becomes m_dir.Path() + "/teeth.png".
  template <class Cell>
  std::unique_ptr<Cell> Make(const lv_json& entry, bool controls = false) {
    // The switch sits on the shared context and outlives this call, so it is set each time, before
    // the cell exists. A test that inspects m_vecParamControls has to pass true.
    m_context->GetGlobalStateService()->m_bParamControl = controls;
    auto cell = std::make_unique<Cell>();
    cell->SetEffectName("WhitenTeeth");
    cell->SetServiceContext(m_context.get());
    cell->Read(entry, m_dir.Path() + "/");
    return cell;
  }
  // A full entry with every key set away from its default.
  lv_json FullEntry(const std::string& type) const {
    lv_json entry = lvtest::TeethEntry(type, 0.7, "teeth.png", "whiten.png");
    entry["RoiSize"] = 300;
    entry["EnableGrayFuse"] = true;
    entry["SoftLightAlpha"] = 0.25;
    entry["MaskType"] = 2;
    entry["FaceParsingMaskType"] = 1;
    entry["ForceDisableFBOFetch"] = false;
    return entry;
  }
};

// Reads a full entry, writes it, reads the result and writes again. Both the field values and the
// JSON have to survive the round trip.
TEST_F(WhitenTeethCellTest, KeysAreReadAndWrittenBack) {
  auto cell = Make<EffectWhitenTeethHslCell>(FullEntry("Hsl"));
  // The entry was made with two image names, yet an HSL cell ends up with the material path alone.
  EXPECT_EQ(cell->m_vecPaths, std::vector<std::string>{m_dir.Path() + "/teeth.png"});
  EXPECT_EQ(cell->m_pMaterialInfo->m_strMaterialPath, m_dir.Path() + "/teeth.png");
  EXPECT_EQ(cell->m_nRoiSize, 300);
  EXPECT_TRUE(cell->m_bEnableGrayFuse);
  EXPECT_FLOAT_EQ(cell->m_fSoftLightAlpha, 0.25f);
  EXPECT_EQ(cell->m_nMaskType, 2);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  EXPECT_FALSE(cell->m_bForceDisableFBOFetch);
  // FullEntry sets no bands itself, so these come from TeethEntry. Index 2 is the yellow band.
  EXPECT_FLOAT_EQ(cell->m_fSaturation[2], -1.0f);
  EXPECT_FLOAT_EQ(cell->m_fLightness[2], 0.5f);

  lv_json written;
  cell->Write(written);
  // In the order they are written.
  const std::vector<std::string> expectedKeys = {
      "EffectName", "Type",           "Paths",          "RoiRect",  "ModelVersion",
      "RoiSize",    "EnableGrayFuse", "SoftLightAlpha", "MaskType", "FaceParsingMaskType",
      "HslOpt",     "ForceDisableFBOFetch", "DegreeParam"};
  // The lists are compared element by element, so a change in the order of writing fails here as
  // well as a missing key.
  EXPECT_EQ(lvtest::JsonKeys(written), expectedKeys);
  EXPECT_EQ(written["Type"], "Hsl");
  // Written paths lose their directory. That is what lets the second Make below put the same
  // directory in front again.
  EXPECT_EQ(written["Paths"], lv_json::array({"teeth.png"}));
  EXPECT_EQ(written["HslOpt"]["Saturation"].size(), 8u);

  // Read again, the written entry writes the same keys and values.
  auto again = Make<EffectWhitenTeethHslCell>(written);
  lv_json rewritten;
  again->Write(rewritten);
  EXPECT_EQ(rewritten, written);
}

// An entry with nothing but the degree shows which values a cell falls back to, and that they are
// still written out in full.
TEST_F(WhitenTeethCellTest, DefaultsWithoutKeys) {
  auto hsl = Make<EffectWhitenTeethHslCell>(lv_json{{"DegreeParam", {{"Default", 1.0}}}});
  EXPECT_EQ(hsl->m_nRoiSize, 400);
  EXPECT_TRUE(hsl->m_bForceDisableFBOFetch);
  EXPECT_TRUE(hsl->m_vecPaths.empty());
  lv_json written;
  hsl->Write(written);
  EXPECT_EQ(written["HslOpt"]["Hue"], lv_json::array({0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(written["ForceDisableFBOFetch"], true);
  // Without a path the material never becomes valid, so neither does the cell.
  EXPECT_FALSE(hsl->Initialize());
}

// A band array may have fewer or more than eight numbers: the leading ones are taken up to eight,
// and bands without a number keep what they had. With {0.5, -0.5}, bands 0 and 1 change and bands
// 2 to 7 stay at 0.1.
TEST_F(WhitenTeethCellTest, HslBandArraysOfAnyLength) {
  struct Case {
    const char* name;
    lv_json hue;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"short keeps the rest", {0.5, -0.5}, {0.5f, -0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
      {"long uses eight", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty keeps all", lv_json::array(), {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
  };
  // Without this an emptied table would skip the loop and the test would pass having checked
  // nothing.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Built by hand instead of through Make, because the bands must be filled between construction
    // and Read.
    EffectWhitenTeethHslCell cell;
    cell.SetServiceContext(m_context.get());
    // A value other than the default of 0 tells a band that was left alone from one that was
    // reset.
    for (float& v : cell.m_fHue) v = 0.1f;
    cell.Read(lv_json{{"HslOpt", {{"Hue", c.hue}}}}, "/");
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(cell.m_fHue[i], c.expected[i]) << c.name << i;
    lv_json written;
    cell.WriteCellOptions(written);
    EXPECT_EQ(written["HslOpt"]["Hue"].size(), 8u) << c.name;
  }
}

// Pins down how loosely typed JSON values convert: true becomes the integer 1, a non-zero number
// becomes true, and fractions are cut toward zero, so -2.7 gives -2 where rounding down would give
// -3.
TEST_F(WhitenTeethCellTest, ValueKindsOfTheKeys) {
  auto cell = Make<EffectWhitenTeethLutCell>(
      lv_json{{"RoiSize", true}, {"EnableGrayFuse", 2}, {"RoiRect", {1.9, -2.7, 300.5, 40}}});
  EXPECT_EQ(cell->m_nRoiSize, 1);
  EXPECT_TRUE(cell->m_bEnableGrayFuse);
  EXPECT_EQ(RectValues(cell->m_pMaterialInfo->m_OrgRoiRect), (std::vector<int>{1, -2, 300, 40}));
  // Fewer than four numbers keep the record's ROI.
  auto shortRoi = Make<EffectWhitenTeethLutCell>(lv_json{{"RoiRect", {1, 2, 3}}});
  EXPECT_EQ(RectValues(shortRoi->m_pMaterialInfo->m_OrgRoiRect),
            (std::vector<int>{0, 0, 1000, 1500}));
  // Strings are not converted to numbers, even when they hold digits. The exception comes out of
  // Read and passes through Make.
  EXPECT_THROW(Make<EffectWhitenTeethLutCell>(lv_json{{"MaskType", "2"}}), lv_json::type_error);
  // A bare string is not accepted as a list of one path.
  EXPECT_THROW(Make<EffectWhitenTeethLutCell>(lv_json{{"Paths", "teeth.png"}}),
               lv_json::type_error);
}

TEST_F(WhitenTeethCellTest, LutPathIsTheSecondEntry) {
  struct Case {
    lv_json paths;
    std::string lut;
  };
  const std::vector<Case> cases = {
      {{"teeth.png"}, ""},
      {{"teeth.png", "whiten.png"}, m_dir.Path() + "/whiten.png"},
      {{"teeth.png", "whiten.png", "other.png"}, m_dir.Path() + "/whiten.png"},
  };
  ASSERT_FALSE(cases.empty());
  // Both images exist on disk, so the only thing that can stop Initialize is a missing second
  // path. "other.png" is never written, and its case still initialises because a third entry is
  // not used.
  WriteMaterial("teeth.png", 16, 16, kWhite);
  ASSERT_TRUE(lvtest::SaveWhiteningLut(m_dir.Path() + "/whiten.png"));
  for (const Case& c : cases) {
    auto cell = Make<EffectWhitenTeethLutCell>(
        lv_json{{"Paths", c.paths}, {"DegreeParam", {{"Default", 1.0}}}});
    EXPECT_EQ(cell->m_strLutPath, c.lut);
    // One entry gives no lookup image: the cell stays uninitialised.
    EXPECT_EQ(cell->Initialize(), !c.lut.empty()) << c.paths.dump();
  }
}

// The kinds 0, 2, 1 are declared for every combination. Mask type 1 adds 5 or 6 and mask type 2
// adds 12 or 14, picked by the parsing option, while types 0 and 3 add nothing and ignore that
// option. The list is complete once Read returns, and its order counts in the comparison.
TEST_F(WhitenTeethCellTest, DeclaredFaceDataPerMaskOption) {
  struct Case {
    int mask;
    int parsing;
    std::vector<int32_t> kinds;
  };
  const std::vector<Case> cases = {
      {0, 0, {0, 2, 1}},    {0, 1, {0, 2, 1}},     {1, 0, {0, 2, 1, 5}},  {1, 1, {0, 2, 1, 6}},
      {2, 0, {0, 2, 1, 12}}, {2, 1, {0, 2, 1, 14}}, {3, 0, {0, 2, 1}},    {3, 1, {0, 2, 1}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = Make<EffectWhitenTeethLutCell>(
        lv_json{{"MaskType", c.mask}, {"FaceParsingMaskType", c.parsing}});
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.kinds) << c.mask << "/" << c.parsing;
  }
}

TEST_F(WhitenTeethCellTest, MaskFactorByMaskOption) {
  // This cell only keeps the required data registered while the face is made and used. The cells
  // in the loop never register anything themselves.
  auto registered = Make<EffectWhitenTeethHslCell>(lv_json::object());
  registered->RegisterRequireData();
  ServiceEngine::Face2DInfo* face = UpdateFace(7);
  ASSERT_NE(face, nullptr);
  SetShelterWeight(7, 10, 0.25f);
  struct Case {
    int mask;
    bool lipMask;
    float factor;
  };
  // Mask type 2 gives 1 whatever the lip flag says, and type 1 gives 1 only when the face has a
  // lip mask. The remaining cases fall back to the weight of 0.25 set above.
  const std::vector<Case> cases = {
      {2, false, 1.0f}, {2, true, 1.0f},  {1, true, 1.0f},
      {1, false, 0.25f}, {0, true, 0.25f}, {0, false, 0.25f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = Make<EffectWhitenTeethHslCell>(lv_json{{"MaskType", c.mask}});
    // One face serves all the cases, so the flag is set each time to keep the previous case from
    // leaking in.
    face->m_bHasLipMask = c.lipMask;
    EXPECT_FLOAT_EQ(cell->GetMaskFactor(face), c.factor) << c.mask << c.lipMask;
  }
  registered->UnregisterRequireData();
}

TEST_F(WhitenTeethCellTest, MouthRectangleTruncatesTowardZero) {
  auto cell = Make<EffectWhitenTeethHslCell>(lv_json::object());
  cell->RegisterRequireData();
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  // All sixteen points are overwritten below, so no original point of the synthetic face can
  // stretch the rectangle.
  const int points[] = {190, 108, 109, 110, 111, 112, 113, 114,
                        210, 218, 219, 220, 221, 222, 223, 224};
  for (int i = 0; i < 16; ++i) {
    face->m_aDensePoints[points[i]] =
        LVCore::Vector2(100.2f + 80.5f * static_cast<float>(i) / 15.0f, 40.0f + (i % 3) * 5.1f);
  }
  // The points span x from 100.2 to 180.7 and y from 40.0 to 50.2. The expected numbers fit each
  // extreme moved out by half a pixel and then truncated: 99.7 gives 99, 181.2 gives 181, 39.5
  // gives 39 and 50.7 gives 50, hence a width of 82 and a height of 11.
  const EffectWhitenTeethBaseCell::MouthRect rect = cell->GetMouthRoiRect(face);
  EXPECT_EQ(rect.x, 99.0f);
  EXPECT_EQ(rect.width, 82.0f);
  EXPECT_EQ(rect.y, 39.0f);
  EXPECT_EQ(rect.height, 50.0f - 39.0f);
  // Not clamped to the frame: truncation toward zero on the negative side.
  face->m_aDensePoints[points[0]] = LVCore::Vector2(-3.7f, -1.2f);
  // By the same steps -3.7 becomes -4.2 and then -4, and -1.2 becomes -1.7 and then -1. Rounding
  // down would give -5 and -2.
  const EffectWhitenTeethBaseCell::MouthRect outside = cell->GetMouthRoiRect(face);
  EXPECT_EQ(outside.x, -4.0f);
  EXPECT_EQ(outside.y, -1.0f);
  cell->UnregisterRequireData();
}

// One expected control. The bounds are compared for sliders only, so the zeros in other rows carry
// no meaning.
struct ControlRow {
  int kind;  // a ParamControlType
  const char* label;
  const char* key;
  float lower;
  float upper;
};

// The controls a cell's tuning panel gets, in order, after the cell's own.
const std::vector<ControlRow>& BaseControlRows() {
  // Tests reach into this order by number: "素材路径" is row 0, "Roi尺寸" row 4 and "Mask选项" row 5, each
  // shifted by the count of the cell's own controls. A row inserted or moved means changing those
  // indices too. The "Roi尺寸" bounds are in hundreds, so 2 to 5 stands for a side of 200 to 500.
  static const std::vector<ControlRow> rows = {
      {EffectEngine::kParamControlPath, "素材路径", "", 0, 0},
      {EffectEngine::kParamControlRoiRect, "素材Roi框", "", 0, 0},
      {EffectEngine::kParamControlBool, "保存原始数据", "SaveOrgData", 0, 0},
      {EffectEngine::kParamControlComboBox, "模特图版本", "", 0, 0},
      {EffectEngine::kParamControlSlider, "Roi尺寸", "RoiSize", 2.0f, 5.0f},
      {EffectEngine::kParamControlComboBox, "Mask选项", "", 0, 0},
      {EffectEngine::kParamControlComboBox, "蒙版处理类型", "Maskdealtype", 0, 0},
      {EffectEngine::kParamControlBool, "使用灰度融合", "EnableGrayFuse", 0, 0},
      {EffectEngine::kParamControlSlider, "柔光透明度", "SoftLightAlpha", 0.0f, 1.0f},
      {EffectEngine::kParamControlCheck, "强制关闭FBOFetch", "ForceDisableFBOFetch", 0, 0},
  };
  return rows;
}

void ExpectControls(const EffectEngine::EffectBaseCell& cell, const std::vector<ControlRow>& rows) {
  ASSERT_FALSE(rows.empty());
  // Has to be fatal, since the loop indexes both lists up to the size of rows.
  ASSERT_EQ(cell.m_vecParamControls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamControlBase& control = *cell.m_vecParamControls[i];
    EXPECT_EQ(control.GetControlType(), rows[i].kind) << i;
    EXPECT_EQ(control.GetLabel(), rows[i].label) << i;
    EXPECT_EQ(control.GetKeyName(), rows[i].key) << i;
    EXPECT_EQ(control.GetParamFlag(), -1) << i;
    if (rows[i].kind == EffectEngine::kParamControlSlider) {
      const auto& slider = static_cast<const EffectEngine::ParamSliderControl&>(control);
      EXPECT_EQ(slider.GetLowerBound(), rows[i].lower) << i;
      EXPECT_EQ(slider.GetUpperBound(), rows[i].upper) << i;
    }
  }
}

TEST_F(WhitenTeethCellTest, HslControlsInOrderWithComponentChoice) {
  auto cell = Make<EffectWhitenTeethHslCell>(FullEntry("Hsl"), true);
  std::vector<ControlRow> rows = {{EffectEngine::kParamControlComboBox, "HSL分量选项", "", 0, 0}};
  const char* labels[] = {"红色", "橙色", "黄色", "绿色", "浅绿色", "蓝色", "紫色", "洋红"};
  const char* names[] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Violet", "Magenta"};
  // The three groups repeat the same captions and keys, so only the position tells them apart: a
  // slider sits at 1 + 8 * group + band, with hue first, then saturation, then lightness. That
  // makes 25 controls ahead of the shared ones.
  for (int group = 0; group < 3; ++group) {
    for (int i = 0; i < 8; ++i) {
      rows.push_back({EffectEngine::kParamControlSlider, labels[i], names[i], -1.0f, 1.0f});
    }
  }
  rows.insert(rows.end(), BaseControlRows().begin(), BaseControlRows().end());
  ExpectControls(*cell, rows);

  // The saturation sliders start at the read values, and choosing "饱和度" shows only them.
  auto& yellowSaturation =
      static_cast<EffectEngine::ParamSliderControl&>(*cell->m_vecParamControls[1 + 8 + 2]);
  // Index 11 is the combo box, eight hue sliders and then band 2 of saturation.
  EXPECT_FLOAT_EQ(yellowSaturation.GetValue(), -1.0f);
  auto& combo = static_cast<EffectEngine::ParamComboBoxControl&>(*cell->m_vecParamControls[0]);
  ASSERT_EQ(combo.GetItems().size(), 3u);
  EXPECT_EQ(combo.GetItems()[1].strLabel, "饱和度");
  combo.SelectIndex(1);
  combo.Dispatch();
  for (int i = 0; i < 24; ++i) {
    // i / 8 is 1 for i from 8 to 15, the saturation group. Hue and lightness must be hidden.
    EXPECT_EQ(cell->m_vecParamControls[1 + i]->IsVisible(), i / 8 == 1) << i;
  }
  // A slider's change goes straight into its band.
  auto& lightness =
      static_cast<EffectEngine::ParamSliderControl&>(*cell->m_vecParamControls[1 + 16 + 5]);
  // Index 22 is band 5 of lightness. The new value has to be marked as changed before Dispatch,
  // which is the call that hands it to the cell.
  lightness.SetValue(0.75f);
  lightness.SetChanged(true);
  lightness.Dispatch();
  EXPECT_FLOAT_EQ(cell->m_fLightness[5], 0.75f);
}

// A lookup cell has one control of its own, so the shared rows begin at index 1.
TEST_F(WhitenTeethCellTest, LutControlsInOrder) {
  auto cell = Make<EffectWhitenTeethLutCell>(FullEntry("Lut"), true);
  std::vector<ControlRow> rows = {{EffectEngine::kParamControlPath, "基准图路径", "", 0, 0}};
  rows.insert(rows.end(), BaseControlRows().begin(), BaseControlRows().end());
  ExpectControls(*cell, rows);
  auto& path = static_cast<EffectEngine::ParamPathControl&>(*cell->m_vecParamControls[0]);
  EXPECT_EQ(path.GetPath(), m_dir.Path() + "/whiten.png");
}

TEST_F(WhitenTeethCellTest, SharedControlsChangeTheCell) {
  WriteMaterial("teeth.png", 16, 16, kWhite);
  ASSERT_TRUE(lvtest::SaveWhiteningLut(m_dir.Path() + "/whiten.png"));
  ASSERT_TRUE(lvtest::SaveWhiteningLut(m_dir.Path() + "/second.png"));
  lv_json entry = lvtest::TeethEntry("Lut", 1.0, "teeth.png", "whiten.png");
  // Without the key the side stays at its default of 400, which the slider must show as 4.
  entry.erase("RoiSize");
  auto cell = Make<EffectWhitenTeethLutCell>(entry, true);
  // Registered before the mask option changes, so that the check of IsRequire(12) further down
  // shows the service following the new list and not just the cell's own copy.
  cell->RegisterRequireData();
  ASSERT_TRUE(cell->Initialize());
  const auto& controls = cell->m_vecParamControls;

  // "Roi尺寸" shows the side / 100 and sets it back rounded.
  auto& size = static_cast<EffectEngine::ParamSliderControl&>(*controls[1 + 4]);
  EXPECT_FLOAT_EQ(size.GetValue(), 4.0f);
  size.SetValue(2.5f);
  size.SetChanged(true);
  size.Dispatch();
  EXPECT_EQ(cell->m_nRoiSize, 250);

  // "Mask选项" counts the face data again and rebuilds the filter with the mask.
  auto& mask = static_cast<EffectEngine::ParamComboBoxControl&>(*controls[1 + 5]);
  mask.SelectValue(2);
  mask.Dispatch();
  EXPECT_EQ(cell->m_nMaskType, 2);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 12}));
  ASSERT_NE(cell->m_pLutFilter, nullptr);
  // Channel 1 with factor 1 is the setup for mask type 2, the same as in the table of
  // FiltersFollowTheMaskOptions.
  EXPECT_EQ(cell->m_pLutFilter->m_nExtraMaskChannel, 1);
  EXPECT_FLOAT_EQ(cell->m_pLutFilter->m_fExtraMaskFactor, 1.0f);
  // Rebuilding the filter must leave the cell ready to draw.
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_TRUE(m_context->GetRequireDataService()->IsRequire(12));

  // An empty lookup path keeps the lookup image; a new one becomes the second path.
  auto& lut = static_cast<EffectEngine::ParamPathControl&>(*controls[0]);
  const auto before = cell->m_pLutTexture;
  lut.SetPath("");
  lut.SetChanged(true);
  lut.Dispatch();
  EXPECT_EQ(cell->m_pLutTexture, before);
  lut.SetPath(m_dir.Path() + "/second.png");
  lut.SetChanged(true);
  lut.Dispatch();
  EXPECT_EQ(cell->m_strLutPath, m_dir.Path() + "/second.png");
  EXPECT_EQ(cell->m_vecPaths.at(1), m_dir.Path() + "/second.png");
  EXPECT_TRUE(cell->m_bIsInit);

  // Exported, the new lookup image is the second file name, copied with the material.
  lvtest::TempDir out;
  lv_json written;
  // Given a directory, Write also puts the image files there. The JSON still lists bare file
  // names.
  cell->Write(written, out.Path() + "/");
  EXPECT_EQ(written["Paths"], lv_json::array({"teeth.png", "second.png"}));
  EXPECT_TRUE(ServiceEngine::FileManager::CheckFileExist(out.Path() + "/second.png"));
  EXPECT_TRUE(ServiceEngine::FileManager::CheckFileExist(out.Path() + "/teeth.png"));
  cell->UnregisterRequireData();
}

// A cell read without any path can get its material later from the panel. With nothing in the list
// to replace, the chosen path becomes the first entry.
TEST_F(WhitenTeethCellTest, MaterialPathControlAppendsToAnEmptyList) {
  WriteMaterial("teeth.png", 16, 16, kWhite);
  auto cell = Make<EffectWhitenTeethHslCell>(lv_json{{"DegreeParam", {{"Default", 1.0}}}}, true);
  EXPECT_FALSE(cell->Initialize());
  // The combo box and 24 band sliders come first, so 25 is the first shared row. The caption check
  // below stops the test if that order shifts.
  auto& path = static_cast<EffectEngine::ParamPathControl&>(*cell->m_vecParamControls[25]);
  ASSERT_EQ(path.GetLabel(), "素材路径");
  path.SetPath(m_dir.Path() + "/teeth.png");
  path.SetChanged(true);
  path.Dispatch();
  EXPECT_EQ(cell->m_vecPaths, std::vector<std::string>{m_dir.Path() + "/teeth.png"});
}

TEST_F(WhitenTeethCellTest, ExportSavesTheTextureOrCopiesTheSource) {
  WriteMaterial("teeth.png", 16, 16, kWhite);
  // The flag decides which rectangle goes with the exported image: the refined one when the
  // texture is saved, the original one when the source file is copied. Writing the wrong one would
  // place the image wrongly when it is read back.
  for (bool keepSource : {false, true}) {
    auto cell = Make<EffectWhitenTeethHslCell>(lvtest::TeethEntry("Hsl", 1, "teeth.png", ""));
    ASSERT_TRUE(cell->Initialize());
    cell->m_pMaterialInfo->m_bSaveOrgData = keepSource;
    // A new directory for each pass, so a file exported by the first cannot satisfy the check in
    // the second.
    lvtest::TempDir out;
    lv_json written;
    cell->Write(written, out.Path() + "/");
    EXPECT_TRUE(ServiceEngine::FileManager::CheckFileExist(out.Path() + "/teeth.png"));
    const LVCore::Rect_<int>& roi = keepSource ? cell->m_pMaterialInfo->m_OrgRoiRect
                                               : cell->m_pMaterialInfo->m_RefineRoiRect;
    EXPECT_EQ(written["RoiRect"], lv_json::array({roi.x, roi.y, roi.width, roi.height}));
    EXPECT_EQ(written["ModelVersion"], 1);
  }
  // The LUT cell without its lookup image writes no material keys.
  auto lut = Make<EffectWhitenTeethLutCell>(lvtest::TeethEntry("Lut", 1, "teeth.png", "none.png"));
  lv_json written;
  lut->Write(written);
  // The three keys are left out together, so the entry never describes a material only in part.
  EXPECT_FALSE(written.contains("Paths"));
  EXPECT_FALSE(written.contains("RoiRect"));
  EXPECT_FALSE(written.contains("ModelVersion"));
}

TEST_F(WhitenTeethCellTest, FiltersFollowTheMaskOptions) {
  struct Case {
    int mask;
    int parsing;
    int channel;
    bool roi;
    float base;
    float factor;
  };
  // The base and the factor combine with a mask value m as base + factor * m. Mask type 1 gives 1
  // - m and type 2 gives m, so m = 0.25 yields 0.75 for the first and 0.25 for the second. Channel
  // -1 means no extra mask, and the parsing option switches the roi flag.
  const std::vector<Case> cases = {
      {0, 0, -1, false, 0, 0}, {1, 0, 0, false, 1, -1}, {1, 1, 0, true, 1, -1},
      {2, 0, 1, false, 0, 1},  {2, 1, 1, true, 0, 1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = Make<EffectWhitenTeethHslCell>(
        lv_json{{"MaskType", c.mask}, {"FaceParsingMaskType", c.parsing}, {"EnableGrayFuse", true}});
    // Called directly, without Initialize, so these cases need no material on disk.
    ASSERT_TRUE(cell->CreateFilters());
    ASSERT_NE(cell->m_pHslFilter, nullptr);
    const auto& filter = *cell->m_pHslFilter;
    EXPECT_EQ(filter.m_nExtraMaskChannel, c.channel) << c.mask << c.parsing;
    EXPECT_EQ(filter.m_bUseRoiExtraMask, c.roi) << c.mask << c.parsing;
    EXPECT_EQ(filter.m_fExtraMaskBaseFactor, c.base) << c.mask << c.parsing;
    EXPECT_EQ(filter.m_fExtraMaskFactor, c.factor) << c.mask << c.parsing;
    EXPECT_TRUE(filter.m_bEnableGrayFuse);
    // The entry does not set this key, so the default of true must reach the whitening filter and
    // the warp filter alike.
    EXPECT_TRUE(filter.m_bForceDisableFBOFetch);
    EXPECT_TRUE(cell->m_pWarpFilter->m_bForceDisableFBOFetch);
  }
  // Another mask type makes the filter but leaves it uninitialised.
  auto other = Make<EffectWhitenTeethLutCell>(lv_json{{"MaskType", 3}});
  // Success here does not mean the mask is in use, which is why the flag is checked separately.
  EXPECT_TRUE(other->CreateFilters());
  ASSERT_NE(other->m_pLutFilter, nullptr);
  EXPECT_FALSE(other->m_pLutFilter->m_bUseExtraMask);
}

TEST_F(WhitenTeethCellTest, DumpNamesTheType) {
  WriteMaterial("teeth.png", 16, 16, kWhite);
  auto cell = Make<EffectWhitenTeethHslCell>(lvtest::TeethEntry("Hsl", 1, "teeth.png", ""));
  ASSERT_TRUE(cell->Initialize());
  // Capturing starts after Initialize, so no message from loading can stand in for the one Dump
  // writes.
  lvtest::LogCapture log(LVCore::kLogVerbose);
  cell->Dump();
  EXPECT_TRUE(log.Contains("Effect:WhitenTeeth(Hsl) isInit: 1."));
}

TEST_F(WhitenTeethCellTest, ParserBuildsBothTypes) {
  struct Case {
    const char* type;
    bool hsl;
  };
  const std::vector<Case> cases = {{"Hsl", true}, {"Lut", false}};
  ASSERT_FALSE(cases.empty());
  // Both images are written up front because the lookup type needs the second one to initialise.
  WriteMaterial("teeth.png", 16, 16, kWhite);
  ASSERT_TRUE(lvtest::SaveWhiteningLut(m_dir.Path() + "/whiten.png"));
  for (const Case& c : cases) {
    // Built, read and initialised from the effect file.
    ASSERT_TRUE(LoadEffects(
        lv_json{{"Effects", {lvtest::TeethEntry(c.type, 1, "teeth.png", "whiten.png")}}}.dump()));
    ASSERT_NE(m_manager, nullptr);
    ASSERT_EQ(m_manager->GetEffects().size(), 1u);
    EffectEngine::EffectBaseCell* cell = m_manager->GetEffects()[0].get();
    // Both casts are checked for each type, so a parser that built the same class for "Hsl" and
    // "Lut" would fail.
    EXPECT_EQ(dynamic_cast<EffectWhitenTeethHslCell*>(cell) != nullptr, c.hsl) << c.type;
    EXPECT_EQ(dynamic_cast<EffectWhitenTeethLutCell*>(cell) != nullptr, !c.hsl) << c.type;
  }
}

}  // namespace
