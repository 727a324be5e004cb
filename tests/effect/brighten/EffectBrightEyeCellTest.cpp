// The first bright-eye cell: its keys read and written back, its tuning controls, the face
// data it declares and the strength pair. The degree threshold and the frames both cells
// refuse are checked on each in EffectBrightEyeCellSupportTest.

#include "effect/brighten/EffectBrightEyeCell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/brighten/EyeMaterialInfo.h"
#include "effect/brighten/GLBrightEyeProcessFilter.h"
#include "effect/engine/ParamControl.h"
#include "service/core/ServiceContext.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/retouch/CellTestSupport.h"

namespace {

using EffectEngine::EffectBrightEyeCell;
using EffectEngine::ParamControlBase;
using lvtest::FloatImage;

class BrightEyeCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    WriteMaterial("left.png", 16, 16, lvtest::kWhiteMaterial);
    WriteMaterial("right.png", 12, 20, lvtest::kWhiteMaterial);
  }
  // `extra` follows the closed DegreeParam object, so it has to be empty or begin with a comma.
  static LVCore::lv_json Entry(const std::string& extra = std::string()) {
    return LVCore::lv_json::parse(R"({"Paths": ["left.png", "right.png"],
        "DegreeParam": {"Default": 1.0})" + extra + "}");
  }
  // The cell is read but not initialised; tests that render or use its filter call Initialize
  // themselves. Tests that look at m_vecParamControls pass true for `controls`.
  std::unique_ptr<EffectBrightEyeCell> Cell(const LVCore::lv_json& json, bool controls = false) {
    return ReadCell<EffectBrightEyeCell>("BrightEye", json, controls);
  }
};

TEST_F(BrightEyeCellTest, WriteAfterReadGivesTheSameKeysAgain) {
  struct Case {
    const char* name;
    std::string extra;
    bool saveOrgData;
    std::vector<std::string> keys;  // the written keys in order
  };
  // The full list holds for every case, so a key left at its default is written too. The
  // comparison is of vectors, so the order counts as well.
  const std::vector<std::string> all = {"EffectName", "Paths",          "RoiRects",
                                        "ModelVersion", "EnableEyeGrid", "RoiSize",
                                        "SampleInterval", "FaceParsingOpt", "ForceDisableFBOFetch",
                                        "DegreeParam"};
  const std::vector<Case> cases = {
      {"defaults", "", false, all},
      {"every key",
       R"(, "RoiRects": [0, 0, 1000, 1500, 0, 0, 1000, 1500], "ModelVersion": 2,
          "EnableEyeGrid": true, "RoiSize": 240, "SampleInterval": 2.5,
          "FaceParsingOpt": {"Enable": true, "ChannelType": 4, "FaceParsingMaskType": 1},
          "ForceDisableFBOFetch": true)",
       false, all},
      {"original materials kept", R"(, "FaceParsingOpt": {"Enable": false, "ChannelType": 3})",
       true, all},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `c` refers into the vector, so the pointer difference is the case's index: out_0/, out_1/,
    // out_2/. The closing slash is needed because file names are appended directly below.
    const std::string out = m_dir.Path() + "/out_" + std::to_string(&c - cases.data()) + "/";
    std::filesystem::create_directories(out);
    auto first = Cell(Entry(c.extra));
    // This switch is not among the written keys, so it is set by hand here and again on the second
    // cell.
    first->m_bSaveOrgData = c.saveOrgData;
    ASSERT_TRUE(first->m_pEyeMaterialInfo->Initialize());
    LVCore::lv_json written;
    first->Write(written, out);
    EXPECT_EQ(lvtest::JsonKeys(written), c.keys);
    // The names are written without a folder, and the files themselves have to be in `out`, so the
    // written folder can be read on its own.
    EXPECT_EQ(written["Paths"], LVCore::lv_json::parse(R"(["left.png", "right.png"])"));
    EXPECT_TRUE(std::filesystem::exists(out + "left.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "right.png"));
    const LVCore::lv_json parsing = written["FaceParsingOpt"];
    // The channel is written only while face parsing is enabled. The third case reads ChannelType
    // 3 with Enable false, so its 3 is not written.
    EXPECT_EQ(parsing.contains("ChannelType"), parsing["Enable"].get<bool>());

    // Read back from the written folder, initialised, and written again: the same keys.
    m_context->GetGlobalStateService()->m_bParamControl = false;
    // Set up by hand because it has to read from `out`, where the first cell wrote its materials.
    // Name and service context are set before Read.
    auto second = std::make_unique<EffectBrightEyeCell>();
    second->SetEffectName("BrightEye");
    second->SetServiceContext(m_context.get());
    second->Read(written, out);
    second->m_bSaveOrgData = c.saveOrgData;
    ASSERT_TRUE(second->m_pEyeMaterialInfo->Initialize());
    LVCore::lv_json again;
    second->Write(again, out);
    // Compares values as well as keys. Without the original data the first pass has already
    // written refined ROIs, so refining them a second time must leave them as they are.
    EXPECT_EQ(again, written);
  }
  // The refined ROIs, the template's eye rectangles, without the original data.
  auto cell = Cell(Entry());
  ASSERT_TRUE(cell->m_pEyeMaterialInfo->Initialize());
  LVCore::lv_json json;
  cell->Write(json);
  // Four numbers per eye, x, y, width and height, left eye first. The entry gives no RoiRects, so
  // the original 0, 0, 1000, 1500 of each eye is narrowed to 200, 400, 300, 300 on the left and
  // 500, 400, 300, 300 on the right.
  EXPECT_EQ(json["RoiRects"], LVCore::lv_json::parse("[200, 400, 300, 300, 500, 400, 300, 300]"));
  // A disabled cell must not touch the JSON at all: it stays null and does not even become an
  // empty object.
  cell->m_bEnable = false;
  LVCore::lv_json nothing;
  cell->Write(nothing);
  EXPECT_TRUE(nothing.is_null());
}

// A list of the wrong length is ignored as a whole. The seven numbers would be enough for the left
// eye's 1, 2, 3, 4, yet the left rectangle keeps its default too, and one path does not set the
// left material.
TEST_F(BrightEyeCellTest, PathsWithOneEntryOrRoiRectsWithSevenNumbersKeepTheDefaults) {
  auto single = Cell(LVCore::lv_json::parse(
      R"({"Paths": ["left.png"], "RoiRects": [1, 2, 3, 4, 5, 6, 7], "DegreeParam": {"Default": 1}})"));
  EXPECT_TRUE(single->m_pEyeMaterialInfo->m_strLeftMaterialPath.empty());
  EXPECT_TRUE(single->m_pEyeMaterialInfo->m_strRightMaterialPath.empty());
  for (const LVCore::Rect_<int>* r : {&single->m_pEyeMaterialInfo->m_LeftOrgRoiRect,
                                      &single->m_pEyeMaterialInfo->m_RightOrgRoiRect}) {
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 0);
    EXPECT_EQ(r->width, 1000);
    EXPECT_EQ(r->height, 1500);
  }
  // With neither material path set, Initialize fails. Rendering the cell anyway has to be possible
  // and copy nothing.
  EXPECT_FALSE(single->Initialize());
  UpdateFace();
  EXPECT_EQ(CopiedPixels(BackAfterRender(*single)), 0);

  // Eight numbers are taken, and fractions are cut off, not rounded: the fifth, 10.9, becomes x =
  // 10 of the right eye, and the seventh, 990, its width.
  auto eight = Cell(Entry(R"(, "RoiRects": [0, 0, 1000, 1500, 10.9, 0, 990, 1500])"));
  EXPECT_EQ(eight->m_pEyeMaterialInfo->m_RightOrgRoiRect.x, 10);
  EXPECT_EQ(eight->m_pEyeMaterialInfo->m_RightOrgRoiRect.width, 990);
}

// Positions matter here: row i describes control i of the cell, so a control added or moved in the
// cell needs the same change in the table.
TEST_F(BrightEyeCellTest, ControlsComeInOrderWithTheirCaptionsKeysRangesAndVisibility) {
  struct Row {
    int type;
    const char* caption;
    const char* key;
    bool shown;
    float minimum, maximum;  // sliders only
  };
  using namespace EffectEngine;
  // The hidden rows follow from the starting state: the left material is selected, which hides the
  // right eye's path and ROI, and face parsing is off, which hides the channel list.
  const std::vector<Row> rows = {
      {kParamControlComboBox, "素材选项", "MaterialIndex", true, 0, 0},
      {kParamControlPath, "左眼素材", "", true, 0, 0},
      {kParamControlRoiRect, "左眼Roi框", "", true, 0, 0},
      {kParamControlPath, "右眼素材", "", false, 0, 0},
      {kParamControlRoiRect, "右眼Roi框", "", false, 0, 0},
      {kParamControlBool, "使用眼睛网格", "UseEyeMesh", true, 0, 0},
      {kParamControlBool, "保存原始数据", "SaveOrgData", true, 0, 0},
      {kParamControlComboBox, "模特图版本", "", true, 0, 0},
      {kParamControlSlider, "采样间隔", "SampleInterval", true, 0.5f, 10.0f},
      {kParamControlSlider, "Roi尺寸", "RoiSize", true, 2.0f, 5.0f},
      {kParamControlCheck, "使用FaceParsing", "EnableFaceParsing", true, 0, 0},
      {kParamControlComboBox, "通道选项", "ChannelType", false, 0, 0},
      {kParamControlComboBox, "蒙版处理类型", "Maskdealtype", true, 0, 0},
      {kParamControlCheck, "强制关闭FBOFetch", "ForceDisableFBOFetch", true, 0, 0},
  };
  ASSERT_FALSE(rows.empty());
  auto cell = Cell(Entry(R"(, "RoiSize": 230, "SampleInterval": 3.5)"), true);
  // Fatal on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(cell->m_vecParamControls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].caption);
    const ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetControlType(), rows[i].type);
    EXPECT_EQ(control.GetLabel(), rows[i].caption);
    EXPECT_EQ(control.GetKeyName(), rows[i].key);
    EXPECT_EQ(control.IsVisible(), rows[i].shown);
    EXPECT_EQ(control.GetParamFlag(), -1);
    // Only sliders have bounds; the zeros in the other rows are fillers and are not compared.
    if (rows[i].type == kParamControlSlider) {
      const auto& slider = static_cast<const ParamSliderControl&>(control);
      EXPECT_EQ(slider.GetLowerBound(), rows[i].minimum);
      EXPECT_EQ(slider.GetUpperBound(), rows[i].maximum);
    }
  }
  // The slider shows the ROI size in hundreds: 230 appears as 2.3, and its range of 2 to 5 stands
  // for 200 to 500.
  EXPECT_FLOAT_EQ(static_cast<ParamSliderControl*>(Control(*cell, "Roi尺寸"))->GetValue(), 2.3f);
  EXPECT_FLOAT_EQ(static_cast<ParamSliderControl*>(Control(*cell, "采样间隔"))->GetValue(), 3.5f);
  const auto* channels = static_cast<ParamComboBoxControl*>(Control(*cell, "通道选项"));
  ASSERT_EQ(channels->GetItems().size(), 15u);
  EXPECT_EQ(channels->GetItems()[14].strLabel, "五官分割:面部+眼睛+眉毛+嘴巴");
  // The entry names no channel, so the list starts at its default, 1.
  EXPECT_EQ(channels->GetCurrentValue(), 1);
}

// Each step sets a control's value, passes the control to Dispatch and then reads the cell. The
// steps build on one another: the interval of 4 set early on is checked again after the channel
// changes.
TEST_F(BrightEyeCellTest, ControlChangesReachTheCell) {
  using namespace EffectEngine;
  auto cell = Cell(Entry(), true);
  // The filter is used below, so the cell has to be initialised before the first change.
  ASSERT_TRUE(cell->Initialize());

  // "01-右眼" shows only the right eye's path and ROI.
  auto* material = static_cast<ParamComboBoxControl*>(Control(*cell, "素材选项"));
  material->SelectValue(1);
  Dispatch(material);
  // Left eye first, then right, so `i >= 2` picks the right pair and `i < 2` the left one.
  const char* captions[4] = {"左眼素材", "左眼Roi框", "右眼素材", "右眼Roi框"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Control(*cell, captions[i])->IsVisible(), i >= 2) << i;
  material->SelectValue(0);
  Dispatch(material);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Control(*cell, captions[i])->IsVisible(), i < 2) << i;

  auto* roiSize = static_cast<ParamSliderControl*>(Control(*cell, "Roi尺寸"));
  roiSize->SetValue(2.5f);
  Dispatch(roiSize);
  // The reverse of reading: 2.5 on the slider times 100 is 250.
  EXPECT_EQ(cell->m_nRoiSize, 250);

  auto* interval = static_cast<ParamSliderControl*>(Control(*cell, "采样间隔"));
  interval->SetValue(4.0f);
  Dispatch(interval);
  EXPECT_EQ(cell->m_fSampleInterval, 4.0f);
  // One slider drives both directions; the filter gets the new interval at once, without another
  // Initialize.
  EXPECT_EQ(cell->m_pBrightEyeFilter->m_fHorizontalInterval, 4.0f);
  EXPECT_EQ(cell->m_pBrightEyeFilter->m_fVerticalInterval, 4.0f);

  // An empty left path leaves the material as it was.
  auto* leftPath = static_cast<ParamPathControl*>(Control(*cell, "左眼素材"));
  const std::string before = cell->m_pEyeMaterialInfo->m_strLeftMaterialPath;
  leftPath->SetPath("");
  Dispatch(leftPath);
  EXPECT_EQ(cell->m_pEyeMaterialInfo->m_strLeftMaterialPath, before);
  EXPECT_TRUE(cell->m_bIsInit);
  // The path is stored as given, folder included. The right eye's file serves here simply as
  // another existing image.
  leftPath->SetPath(m_dir.Path() + "/right.png");
  Dispatch(leftPath);
  EXPECT_EQ(cell->m_pEyeMaterialInfo->m_strLeftMaterialPath, m_dir.Path() + "/right.png");

  // Face parsing on: the channel list shows, the face data and the filter follow.
  auto* parsing = static_cast<ParamCheckControl*>(Control(*cell, "使用FaceParsing"));
  parsing->SetValue(true);
  Dispatch(parsing);
  EXPECT_TRUE(cell->m_bEnableFaceParsing);
  EXPECT_TRUE(Control(*cell, "通道选项")->IsVisible());
  // The entries 0, 1 and 2 are there with every option; face parsing with mask type 0 adds 9.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 9}));
  ASSERT_NE(cell->m_pBrightEyeFilter, nullptr);
  EXPECT_EQ(cell->m_pBrightEyeFilter->m_nExtraMaskChannel, 1);
  auto* maskType = static_cast<ParamComboBoxControl*>(Control(*cell, "蒙版处理类型"));
  maskType->SelectValue(1);
  Dispatch(maskType);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  // Changing the mask type replaces the entry: 11 takes the place of 9 and is not added beside it.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 11}));
  EXPECT_TRUE(cell->m_pBrightEyeFilter->m_bUseRoiExtraMask);
  auto* channel = static_cast<ParamComboBoxControl*>(Control(*cell, "通道选项"));
  channel->SelectValue(6);
  Dispatch(channel);
  EXPECT_EQ(cell->m_nChannelType, 6);
  // The filter pointer is read from the cell again after the change and not kept from before, so
  // the checks hold for whichever filter the cell has now.
  ASSERT_NE(cell->m_pBrightEyeFilter, nullptr);
  EXPECT_EQ(cell->m_pBrightEyeFilter->m_nExtraMaskChannel, 6);
  // A channel change must not lose the earlier tuning: the interval is still the 4 set above.
  EXPECT_EQ(cell->m_pBrightEyeFilter->m_fHorizontalInterval, 4.0f);
  parsing->SetValue(false);
  Dispatch(parsing);
  EXPECT_FALSE(Control(*cell, "通道选项")->IsVisible());

  auto* grid = static_cast<ParamBoolControl*>(Control(*cell, "使用眼睛网格"));
  grid->SetValue(true);
  Dispatch(grid);
  EXPECT_TRUE(cell->m_pEyeMaterialInfo->m_bEnableEyeGrid);
  // Face parsing was switched off just before, so its 11 is gone and only the eye grid's 15 is
  // added.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 15}));
  auto* save = static_cast<ParamBoolControl*>(Control(*cell, "保存原始数据"));
  save->SetValue(true);
  Dispatch(save);
  EXPECT_TRUE(cell->m_bSaveOrgData);
}

TEST_F(BrightEyeCellTest, DeclaredFaceDataFollowTheMaskOptions) {
  struct Case {
    const char* extra;
    std::vector<int32_t> kinds;
  };
  // The mask type counts only while face parsing is enabled: type 1 with Enable false adds
  // nothing. Options add up, and the list stays in ascending order, 9 before 15.
  const std::vector<Case> cases = {
      {"", {0, 1, 2}},
      {R"(, "FaceParsingOpt": {"Enable": true})", {0, 1, 2, 9}},
      {R"(, "FaceParsingOpt": {"Enable": true, "FaceParsingMaskType": 1})", {0, 1, 2, 11}},
      {R"(, "FaceParsingOpt": {"Enable": false, "FaceParsingMaskType": 1})", {0, 1, 2}},
      {R"(, "EnableEyeGrid": true)", {0, 1, 2, 15}},
      {R"(, "EnableEyeGrid": true, "FaceParsingOpt": {"Enable": true})", {0, 1, 2, 9, 15}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // The list is complete once the entry is read; Initialize is not called here.
    EXPECT_EQ(Cell(Entry(c.extra))->m_vecRequireDataIndex, c.kinds);
  }
}

TEST(BrightEyeStrengthPair, TheLowerRuleUpToHalfTheUpperAbove) {
  struct Case {
    float s, bright, shadow;
  };
  // Up to 0.5 the pair is 0.9 s and 0.6 s: 0.2 gives 0.18 and 0.12, 0.5 gives 0.45 and 0.30. Above
  // that both climb more evenly towards about 0.5 at s = 1, so 0.75, halfway, gives about 0.475
  // and 0.4.
  const std::vector<Case> cases = {{0.5f, 0.45f, 0.30f},
                                   {1.0f, 0.500002f, 0.500002f},
                                   {0.2f, 0.18f, 0.12f},
                                   {0.75f, 0.475001f, 0.400002f},
                                   {0.0f, 0.0f, 0.0f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Starting at -1 shows an output that was never written, even for s = 0, where 0 is the
    // expected result.
    float bright = -1.0f, shadow = -1.0f;
    EffectEngine::BrightEyeStrengthPair(c.s, bright, shadow);
    // The tolerance is tight enough to tell 0.500002 from a plain 0.5.
    EXPECT_NEAR(bright, c.bright, 1e-6f) << c.s;
    EXPECT_NEAR(shadow, c.shadow, 1e-6f) << c.s;
  }
}

// Checks the strength pair on its way from the JSON degree to the filter: 0.5 still falls under
// the lower rule, so the filter ends up with 0.9 x 0.5 = 0.45 and 0.6 x 0.5 = 0.30.
TEST_F(BrightEyeCellTest, AFaceAtHalfDegreeIsDrawnWithTheLowerPair) {
  auto cell = Cell(LVCore::lv_json::parse(
      R"({"Paths": ["left.png", "right.png"], "DegreeParam": {"Default": 0.5}})"));
  ASSERT_TRUE(cell->Initialize());
  UpdateFace();
  FloatImage back;
  // The entry names no RoiSize, so the one mask buffer is expected at the default size of 200. It
  // has to be back in the pool after a frame that is drawn, too.
  EXPECT_TRUE(SharedBuffersComeBack(200, 1, [&]() { back = BackAfterRender(*cell); }));
  EXPECT_GT(CopiedPixels(back), 0);
  // The filter still holds the values of the last draw, so they are read after rendering.
  EXPECT_NEAR(cell->m_pBrightEyeFilter->m_fEyeBrightAlpha, 0.45f, 1e-6f);
  EXPECT_NEAR(cell->m_pBrightEyeFilter->m_fEyeShadowAlpha, 0.30f, 1e-6f);
}

}  // namespace
