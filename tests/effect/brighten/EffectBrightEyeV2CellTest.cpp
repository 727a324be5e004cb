// The second bright-eye cell: its keys read and written back, its tuning controls, the tone
// curves and when they are rebuilt, the face data it declares, the sharpening strength and
// the pupil pass. The degree threshold and the frames both cells refuse are checked on each
// in EffectBrightEyeCellSupportTest.

#include "effect/brighten/EffectBrightEyeV2Cell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/brighten/EyeMaterialInfo.h"
#include "effect/brighten/GLBrightEyeProcessV2Filter.h"
#include "effect/engine/ParamControl.h"
#include "service/core/ServiceContext.h"
#include "service/image/PSContrastBrightness.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/retouch/CellTestSupport.h"

namespace {

using EffectEngine::EffectBrightEyeV2Cell;
using EffectEngine::ParamControlBase;
using lvtest::FloatImage;

// The tone curve the cell should hold for table settings nb, nc.
std::vector<uint8_t> ExpectedCurve(int32_t nb, int32_t nc) {
  // Both tables come from the tone service's own generator, so the tests check how the cell picks
  // and chains tables, not the table values themselves.
  ServiceEngine::PSContrastBrightness tables;
  uint8_t bright[256];
  uint8_t contrast[256];
  tables.GenerateBrightnessTable(bright, nb);
  tables.GenerateContrastTable(contrast, nc);
  std::vector<uint8_t> curve(256);
  // Brightness comes first and its result indexes the contrast table: if bright[100] were 130,
  // entry 100 of the curve would be contrast[130]. The cell has to chain them in this order to
  // match.
  for (int i = 0; i < 256; ++i) curve[i] = contrast[bright[i]];
  return curve;
}

// Taking the array by reference fixes its length at 256 at compile time. The result is a copy, so
// a curve saved before a control change keeps its old values when the cell refills its array.
std::vector<uint8_t> Curve(const uint8_t (&curve)[256]) {
  return std::vector<uint8_t>(curve, curve + 256);
}

// Builds cells from small JSON entries over three white materials of different sizes. Face, frame
// and buffer helpers come from the base fixture; each test decides itself when to initialise the
// cell and when to supply a face.
class BrightEyeV2CellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, which therefore has to be called explicitly.
    lvtest::SyntheticFaceTest::SetUp();
    WriteMaterial("left.png", 16, 16, lvtest::kWhiteMaterial);
    WriteMaterial("right.png", 12, 20, lvtest::kWhiteMaterial);
    WriteMaterial("pupil.png", 8, 8, lvtest::kWhiteMaterial);
  }
  // `extra` is pasted behind the DegreeParam object, so it must be empty or begin with a comma: `,
  // "Brightness": 60` adds one more top-level key. `degree` is pasted as JSON text, not converted
  // from a number.
  static LVCore::lv_json Entry(const std::string& extra = std::string(),
                               const char* degree = "1.0") {
    return LVCore::lv_json::parse(std::string(R"({"Paths": ["left.png", "right.png"],
        "DegreeParam": {"Default": )") + degree + "}" + extra + "}");
  }
  // Tests that look up a control through Control() pass `controls` as true; those that work on the
  // keys, curves or frames alone leave it false.
  std::unique_ptr<EffectBrightEyeV2Cell> Cell(const LVCore::lv_json& json, bool controls = false) {
    return ReadCell<EffectBrightEyeV2Cell>("BrightEyeV2", json, controls);
  }
  // The cast is not checked at run time, so T must be the class that belongs to the caption, as
  // listed by type in ControlsComeInOrderWithTheirCaptionsKeysRangesAndVisibility.
  template <class T>
  static T* As(ParamControlBase* control) {
    return static_cast<T*>(control);
  }
};

// Each entry is read and written, the result is read by a second cell, and that cell's output must
// equal the first output.
TEST_F(BrightEyeV2CellTest, WriteAfterReadGivesTheSameKeysAgain) {
  struct Case {
    const char* name;
    std::string extra;
    // Set on the cell after reading, since it is not among the keys that Write produces.
    bool saveOrgData;
  };
  const std::vector<Case> cases = {
      {"defaults", "", false},
      {"every key",
       R"(, "Paths": ["left.png", "right.png", "pupil.png"],
          "RoiRects": [0, 0, 1000, 1500, 0, 0, 1000, 1500], "ModelVersion": 2,
          "EnableEyeGrid": true, "Brightness": 35, "Contrast": -20,
          "PupilOpt": {"Enable": true, "Brightness": 10, "Contrast": 5},
          "SharpOpt": {"Factor": 0.5, "IsFixedFactor": true, "Radius": 2.5, "Threshold": 51,
                       "Count": 150},
          "RoiSize": 260,
          "FaceParsingOpt": {"Enable": true, "ChannelType": 4, "FaceParsingMaskType": 1},
          "ForceDisableFBOFetch": true)",
       false},
      {"original materials kept",
       R"(, "Paths": ["left.png", "right.png", "pupil.png"], "PupilOpt": {"Enable": false,
          "Brightness": 10}, "FaceParsingOpt": {"Enable": false, "ChannelType": 3})",
       true},
  };
  // The comparison covers order as well as names, and the same list holds for all three cases: a
  // cell left at its defaults still writes every top-level key.
  const std::vector<std::string> keys = {
      "EffectName", "Paths",    "RoiRects", "ModelVersion",   "EnableEyeGrid",
      "Brightness", "Contrast", "PupilOpt", "SharpOpt",       "RoiSize",
      "FaceParsingOpt", "ForceDisableFBOFetch", "DegreeParam"};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `c` refers into the vector, so the pointer difference is its index and each case gets its
    // own folder: out_0, out_1, out_2. The second cell reads from this folder, so the written
    // paths must resolve there for its materials to initialise.
    const std::string out = m_dir.Path() + "/out_" + std::to_string(&c - cases.data()) + "/";
    std::filesystem::create_directories(out);
    LVCore::lv_json entry = Entry();
    // Drops the leading comma of `extra` to make it an object of its own; an empty `extra` gives
    // {} and changes nothing. merge_patch replaces arrays whole, so three Paths take the place of
    // the two from Entry().
    entry.merge_patch(LVCore::lv_json::parse("{" + c.extra.substr(c.extra.empty() ? 0 : 1) + "}"));
    auto first = Cell(entry);
    first->m_bSaveOrgData = c.saveOrgData;
    ASSERT_TRUE(first->m_pEyeMaterialInfo->Initialize());
    LVCore::lv_json written;
    first->Write(written, out);
    EXPECT_EQ(lvtest::JsonKeys(written), keys);
    const LVCore::lv_json pupil = written["PupilOpt"];
    // The two values are written exactly when the option is on. The third case reads Brightness 10
    // with Enable false, so the value has to be absent from the output, while Enable itself is
    // present in both states.
    EXPECT_EQ(pupil.contains("Brightness"), pupil["Enable"].get<bool>());
    EXPECT_EQ(pupil.contains("Contrast"), pupil["Enable"].get<bool>());
    const LVCore::lv_json parsing = written["FaceParsingOpt"];
    EXPECT_EQ(parsing.contains("ChannelType"), parsing["Enable"].get<bool>());

    // Built by hand because Cell() resolves paths against the fixture's folder, whereas this cell
    // has to read from `out`.
    auto second = std::make_unique<EffectBrightEyeV2Cell>();
    second->SetEffectName("BrightEyeV2");
    second->SetServiceContext(m_context.get());
    second->Read(written, out);
    second->m_bSaveOrgData = c.saveOrgData;
    ASSERT_TRUE(second->m_pEyeMaterialInfo->Initialize());
    LVCore::lv_json again;
    second->Write(again, out);
    // The reference is the first output, not the entry: values of a switched-off option have
    // already been dropped from `written`, so comparing with the entry would fail.
    EXPECT_EQ(again, written);
    // Whether a pupil path exists must survive the round trip. The strings themselves may differ
    // because the two cells read from different folders.
    EXPECT_EQ(second->m_strPupilMaterialPath.empty(), first->m_strPupilMaterialPath.empty());
  }
  // The stored scales of the settings.
  auto cell = Cell(LVCore::lv_json::parse(cases[1].extra.substr(1).insert(0, "{") + "}"));
  // Percentages are held as fractions: 35 becomes 0.35, -20 becomes -0.2 and the pupil's 10
  // becomes 0.1.
  EXPECT_FLOAT_EQ(cell->m_fBrightness, 0.35f);
  EXPECT_FLOAT_EQ(cell->m_fContrast, -0.2f);
  EXPECT_FLOAT_EQ(cell->m_fPupilBrightness, 0.1f);
  // The threshold is divided by 255, so 51 gives 0.2, while the count is divided by 100, so 150
  // gives 1.5. Radius and RoiSize are kept as read.
  EXPECT_FLOAT_EQ(cell->m_fSharpThreshold, 0.2f);
  EXPECT_FLOAT_EQ(cell->m_fSharpCount, 1.5f);
  EXPECT_EQ(cell->m_fSharpRadius, 2.5f);
  EXPECT_EQ(cell->m_nRoiSize, 260);
  LVCore::lv_json json;
  cell->Write(json);
  // An exact comparison: scaling 0.35 back must give 35 with no floating-point residue left in the
  // file.
  EXPECT_EQ(json["Brightness"], 35.0);
  EXPECT_EQ(json["SharpOpt"]["Threshold"], 51);
  EXPECT_EQ(json["SharpOpt"]["Count"], 150);
  // Written without a target folder, the paths come out as they were read, not joined with the
  // fixture's folder.
  EXPECT_EQ(json["Paths"], LVCore::lv_json::parse(R"(["left.png", "right.png", "pupil.png"])"));
}

TEST_F(BrightEyeV2CellTest, PathsOfTwoLeaveThePupilEmptyShorterListsKeepTheDefaults) {
  auto two = Cell(Entry());
  EXPECT_TRUE(two->m_strPupilMaterialPath.empty());
  EXPECT_EQ(two->m_pEyeMaterialInfo->m_strLeftMaterialPath, m_dir.Path() + "/left.png");
  auto one = Cell(LVCore::lv_json::parse(
      R"({"Paths": ["left.png"], "RoiRects": [1, 2, 3, 4, 5, 6, 7], "DegreeParam": {"Default": 1}})"));
  // A list of one is ignored as a whole, so even its first entry does not become the left
  // material. The seven RoiRects numbers, one short of two rectangles, are dropped in the same way
  // and the 1000 by 1500 defaults stay.
  EXPECT_TRUE(one->m_pEyeMaterialInfo->m_strLeftMaterialPath.empty());
  EXPECT_EQ(one->m_pEyeMaterialInfo->m_LeftOrgRoiRect.width, 1000);
  EXPECT_EQ(one->m_pEyeMaterialInfo->m_RightOrgRoiRect.height, 1500);
  EXPECT_FALSE(one->Initialize());
  // PupilOpt on without a pupil material cannot initialise.
  EXPECT_FALSE(Cell(Entry(R"(, "PupilOpt": {"Enable": true})"))->Initialize());
}

TEST_F(BrightEyeV2CellTest, ToneSettingsSelectTheirTables) {
  struct Case {
    float value;
    int32_t brightness, contrast;  // the table settings of the value
  };
  // Brightness rounds to the nearest hundredth, halves away from zero: 0.015 gives 2 and -0.005
  // gives -1. Contrast drops the fraction, so 0.015 gives 1, and its negative side is compressed:
  // -1.0 gives -49 and -0.5 gives -24, while 0.5 gives 50.
  const std::vector<Case> cases = {
      {0.0f, 0, 0},     {1.0f, 100, 100},    {-1.0f, -100, -49}, {0.5f, 50, 50},
      {-0.5f, -50, -24}, {0.004f, 0, 0},      {-0.005f, -1, 0},   {-0.01f, -1, 0},
      {0.015f, 2, 1},   {-0.06f, -6, -2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(EffectEngine::ToneBrightnessIndex(c.value), c.brightness) << c.value;
    EXPECT_EQ(EffectEngine::ToneContrastIndex(c.value), c.contrast) << c.value;
  }
  // The cell's curves after Initialize: brightness over contrast.
  struct CellCase {
    const char* extra;
    int32_t nb, nc, pupilNb, pupilNc;
  };
  // The numbers are table settings, not file values: Contrast -100 is stored as -1.0 and so
  // selects -49. The pupil columns count just for the last row, where the pupil pass is on.
  const std::vector<CellCase> cells = {
      {"", 0, 0, 0, 0},
      {R"(, "Contrast": -100)", 0, -49, 0, 0},
      {R"(, "Brightness": 60, "Contrast": 30, "Paths": ["left.png", "right.png", "pupil.png"],
          "PupilOpt": {"Enable": true, "Brightness": -40, "Contrast": 100})",
       60, 30, -40, 100},
  };
  for (const CellCase& c : cells) {
    SCOPED_TRACE(c.extra);
    LVCore::lv_json entry = Entry();
    // Skips the leading comma; for an empty string the first character is the terminator, and an
    // empty patch is built instead of stepping past the end.
    entry.merge_patch(LVCore::lv_json::parse(std::string("{") + (c.extra[0] ? c.extra + 1 : "") + "}"));
    auto cell = Cell(entry);
    ASSERT_TRUE(cell->Initialize());
    EXPECT_EQ(Curve(cell->m_aGlobalCurve), ExpectedCurve(c.nb, c.nc));
    if (cell->m_bEnablePupil) {
      EXPECT_EQ(Curve(cell->m_aPupilCurve), ExpectedCurve(c.pupilNb, c.pupilNc));
    }
  }
  // Zero and zero is the identity.
  auto plain = Cell(Entry());
  ASSERT_TRUE(plain->Initialize());
  // ASSERT stops at the first wrong entry instead of reporting up to 256 of them.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(plain->m_aGlobalCurve[i], i);
}

// One cell is rendered three times: as read, after its field is overwritten directly, and after
// the same value arrives through the slider.
TEST_F(BrightEyeV2CellTest, TheToneCurveIsRebuiltOnlyWhenASettingChanges) {
  auto cell = Cell(Entry(R"(, "Brightness": 60)"), true);
  ASSERT_TRUE(cell->Initialize());
  UpdateFace();
  FloatImage first;
  BackAfterRender(*cell, &first);
  // This has to be a copy, since the comparisons below need the curve as it was before the field
  // changed.
  const std::vector<uint8_t> curve = Curve(cell->m_aGlobalCurve);
  // Written past the controls, the setting does not reach the curve, nor the frame.
  cell->m_fBrightness = -0.8f;
  FloatImage second;
  BackAfterRender(*cell, &second);
  EXPECT_EQ(Curve(cell->m_aGlobalCurve), curve);
  EXPECT_EQ(second.pixels, first.pixels);
  // Through its slider it does.
  auto* slider = As<EffectEngine::ParamSliderControl>(Control(*cell, "全局亮度"));
  slider->SetValue(-0.8f);
  Dispatch(slider);
  EXPECT_EQ(Curve(cell->m_aGlobalCurve), ExpectedCurve(-80, 0));
  FloatImage third;
  BackAfterRender(*cell, &third);
  EXPECT_NE(third.pixels, first.pixels);
  auto* contrast = As<EffectEngine::ParamSliderControl>(Control(*cell, "全局对比度"));
  contrast->SetValue(-1.0f);
  Dispatch(contrast);
  // The rebuild combines both settings: the brightness of -80 from the earlier slider stays while
  // the contrast moves to -49.
  EXPECT_EQ(Curve(cell->m_aGlobalCurve), ExpectedCurve(-80, -49));
}

TEST_F(BrightEyeV2CellTest, ControlsComeInOrderWithTheirCaptionsKeysRangesAndVisibility) {
  struct Row {
    int type;
    const char* caption;
    const char* key;
    // Visibility as built, before any event: the first material group and the first parameter
    // group are shown. The two pupil sliders count as shown here although PupilOpt is off.
    bool shown;
    float minimum, maximum, value;  // sliders only
  };
  using namespace EffectEngine;
  // Slider values are the file values divided by 100: RoiSize 240 gives 2.4, Radius 2 gives 0.02.
  // The threshold too, so 51 shows as 0.51 on a slider ending at 2.55, although the cell itself
  // stores 51 / 255 = 0.2. Brightness and Contrast each occur twice as key names, which is why the
  // tests find controls by caption.
  const std::vector<Row> rows = {
      {kParamControlComboBox, "素材选项", "MaterialIndex", true, 0, 0, 0},
      {kParamControlPath, "左眼素材", "", true, 0, 0, 0},
      {kParamControlRoiRect, "左眼Roi框", "", true, 0, 0, 0},
      {kParamControlPath, "右眼素材", "", false, 0, 0, 0},
      {kParamControlRoiRect, "右眼Roi框", "", false, 0, 0, 0},
      {kParamControlPath, "眼瞳素材", "", false, 0, 0, 0},
      {kParamControlBool, "使用眼睛网格", "EnableEyeGrid", true, 0, 0, 0},
      {kParamControlBool, "保存原始数据", "SaveOrgData", true, 0, 0, 0},
      {kParamControlComboBox, "模特图版本", "", true, 0, 0, 0},
      {kParamControlSlider, "全局亮度", "Brightness", true, -1, 1, 0.3f},
      {kParamControlSlider, "全局对比度", "Contrast", true, -1, 1, -0.4f},
      {kParamControlSlider, "Roi尺寸", "RoiSize", true, 2, 5, 2.4f},
      {kParamControlComboBox, "参数模块选项", "ParamPartOption", true, 0, 0, 0},
      {kParamControlBool, "处理眼瞳区域", "EnableProcEyePupil", true, 0, 0, 0},
      {kParamControlSlider, "眼瞳亮度", "Brightness", true, -1, 1, 0.2f},
      {kParamControlSlider, "眼瞳对比度", "Contrast", true, -1, 1, 0.1f},
      {kParamControlSlider, "锐化系数", "SharpDegreeFactor", false, 0, 1, 0.25f},
      {kParamControlBool, "固定锐化系数", "FixedSharpDegreeFactor", false, 0, 0, 0},
      {kParamControlSlider, "锐化半径", "SharpnessRadius", false, 0, 1, 0.02f},
      {kParamControlSlider, "锐化阈值", "SharpnessThreshold", false, 0, 2.55f, 0.51f},
      {kParamControlSlider, "锐化数量", "SharpnessCount", false, 0, 10, 1.5f},
      {kParamControlCheck, "使用FaceParsing", "EnableFaceParsing", false, 0, 0, 0},
      {kParamControlComboBox, "通道选项", "ChannelType", false, 0, 0, 0},
      {kParamControlComboBox, "蒙版处理类型", "Maskdealtype", false, 0, 0, 0},
      {kParamControlCheck, "强制关闭FBOFetch", "ForceDisableFBOFetch", true, 0, 0, 0},
  };
  ASSERT_FALSE(rows.empty());
  auto cell = Cell(Entry(R"(, "Brightness": 30, "Contrast": -40, "RoiSize": 240,
      "PupilOpt": {"Enable": false, "Brightness": 20, "Contrast": 10},
      "SharpOpt": {"Factor": 0.25, "Radius": 2, "Threshold": 51, "Count": 150})"),
                   true);
  // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(cell->m_vecParamControls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].caption);
    const ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetControlType(), rows[i].type);
    EXPECT_EQ(control.GetLabel(), rows[i].caption);
    EXPECT_EQ(control.GetKeyName(), rows[i].key);
    EXPECT_EQ(control.IsVisible(), rows[i].shown);
    EXPECT_EQ(control.GetParamFlag(), -1);
    if (rows[i].type == kParamControlSlider) {
      const auto& slider = static_cast<const ParamSliderControl&>(control);
      EXPECT_FLOAT_EQ(slider.GetLowerBound(), rows[i].minimum);
      EXPECT_FLOAT_EQ(slider.GetUpperBound(), rows[i].maximum);
      EXPECT_NEAR(slider.GetValue(), rows[i].value, 1e-6f);
      EXPECT_TRUE(slider.GetUnit().empty());
    }
  }
  const auto* channels = As<ParamComboBoxControl>(Control(*cell, "通道选项"));
  ASSERT_EQ(channels->GetItems().size(), 15u);
  // Each item's value equals its position. The chosen value goes to the filter unchanged as its
  // mask channel, so moving an item would change what a stored ChannelType selects.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(channels->GetItems()[i].nValue, i);
  EXPECT_EQ(channels->GetItems()[0].strLabel, "五官分割:面部皮肤");
  EXPECT_EQ(channels->GetItems()[7].strLabel, "五官分割:眼睛+眉毛");
}

// One cell goes through all the steps, so their order matters: the pupil material is set before
// the pupil pass is switched on, and the last check relies on the sharpening count set earlier.
TEST_F(BrightEyeV2CellTest, ControlChangesReachTheCell) {
  using namespace EffectEngine;
  auto cell = Cell(Entry(), true);
  ASSERT_TRUE(cell->Initialize());

  // "02-眼瞳" shows only the pupil material path.
  auto* material = As<ParamComboBoxControl>(Control(*cell, "素材选项"));
  const char* paths[5] = {"左眼素材", "左眼Roi框", "右眼素材", "右眼Roi框", "眼瞳素材"};
  // The combo box value under which each control of `paths` is visible; the controls of the other
  // two groups must be hidden.
  const int group[5] = {0, 0, 1, 1, 2};
  // Starts at 2 so that the first step already leaves the initial selection, 0, and ends by
  // returning to it.
  for (int value : {2, 1, 0}) {
    material->SelectValue(value);
    Dispatch(material);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Control(*cell, paths[i])->IsVisible(), group[i] == value);
  }

  // The parameter groups: value 2 with face parsing off shows its switch, not the channels.
  auto* part = As<ParamComboBoxControl>(Control(*cell, "参数模块选项"));
  part->SelectValue(2);
  Dispatch(part);
  EXPECT_TRUE(Control(*cell, "使用FaceParsing")->IsVisible());
  EXPECT_FALSE(Control(*cell, "通道选项")->IsVisible());
  EXPECT_FALSE(Control(*cell, "处理眼瞳区域")->IsVisible());
  EXPECT_FALSE(Control(*cell, "锐化系数")->IsVisible());
  part->SelectValue(1);
  Dispatch(part);
  EXPECT_TRUE(Control(*cell, "锐化数量")->IsVisible());
  EXPECT_FALSE(Control(*cell, "眼瞳亮度")->IsVisible());
  EXPECT_FALSE(Control(*cell, "使用FaceParsing")->IsVisible());

  struct RoiCase {
    float value;
    int32_t roiSize;
  };
  // The slider value times 100 is rounded, not cut: 2.004 gives 200, but 4.996 gives 500, where
  // cutting would give 499.
  const std::vector<RoiCase> roiCases = {{2.004f, 200}, {4.996f, 500}, {2.5f, 250}};
  auto* roi = As<ParamSliderControl>(Control(*cell, "Roi尺寸"));
  for (const RoiCase& c : roiCases) {
    roi->SetValue(c.value);
    Dispatch(roi);
    EXPECT_EQ(cell->m_nRoiSize, c.roiSize) << c.value;
  }

  // Empty paths change nothing.
  const std::string left = cell->m_pEyeMaterialInfo->m_strLeftMaterialPath;
  for (const char* caption : {"左眼素材", "右眼素材", "眼瞳素材"}) {
    auto* path = As<ParamPathControl>(Control(*cell, caption));
    // An empty path, as opposed to a new one, must neither clear the stored material path nor take
    // the cell out of its initialised state.
    path->SetPath("");
    Dispatch(path);
  }
  EXPECT_EQ(cell->m_pEyeMaterialInfo->m_strLeftMaterialPath, left);
  EXPECT_TRUE(cell->m_strPupilMaterialPath.empty());
  EXPECT_TRUE(cell->m_bIsInit);
  auto* pupilPath = As<ParamPathControl>(Control(*cell, "眼瞳素材"));
  pupilPath->SetPath(m_dir.Path() + "/pupil.png");
  Dispatch(pupilPath);
  EXPECT_EQ(cell->m_strPupilMaterialPath, m_dir.Path() + "/pupil.png");
  // The texture is there straight after the event, with no further call to Initialize, and the
  // cell stays initialised.
  EXPECT_NE(cell->m_pPupilMaterialTexture, nullptr);
  EXPECT_TRUE(cell->m_bIsInit);

  // The pupil pass: a new filter with the pupil flag, its sliders shown.
  auto* pupil = As<ParamBoolControl>(Control(*cell, "处理眼瞳区域"));
  pupil->SetValue(true);
  Dispatch(pupil);
  // The filter is fetched through the cell at each check rather than kept in a local pointer,
  // because switching an option can replace it.
  ASSERT_NE(cell->m_pBrightEyeFilter, nullptr);
  EXPECT_TRUE(cell->m_pBrightEyeFilter->m_bUsePupil);
  EXPECT_TRUE(Control(*cell, "眼瞳亮度")->IsVisible());
  auto* pupilBrightness = As<ParamSliderControl>(Control(*cell, "眼瞳亮度"));
  pupilBrightness->SetValue(0.5f);
  Dispatch(pupilBrightness);
  // 0.5 selects brightness table 50; the pupil contrast was not in the entry and stays at 0.
  EXPECT_EQ(Curve(cell->m_aPupilCurve), ExpectedCurve(50, 0));
  pupil->SetValue(false);
  Dispatch(pupil);
  EXPECT_FALSE(Control(*cell, "眼瞳亮度")->IsVisible());

  // The sharpening sliders reach the live filter.
  auto* radius = As<ParamSliderControl>(Control(*cell, "锐化半径"));
  radius->SetValue(0.03f);
  Dispatch(radius);
  // The slider works in hundredths, so 0.03 means a radius of 3, which the filter takes as both
  // its horizontal and its vertical interval.
  EXPECT_FLOAT_EQ(cell->m_fSharpRadius, 3.0f);
  EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fHorizontalInterval, 3.0f);
  EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fVerticalInterval, 3.0f);
  auto* threshold = As<ParamSliderControl>(Control(*cell, "锐化阈值"));
  threshold->SetValue(0.51f);
  Dispatch(threshold);
  // The slider's 0.51 stands for 51 of 255, which reaches the filter as 0.2.
  EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fSharpnessThreshold, 0.2f);
  auto* count = As<ParamSliderControl>(Control(*cell, "锐化数量"));
  count->SetValue(3.0f);
  Dispatch(count);
  // The count needs no scaling on its way from slider to filter.
  EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fSharpnessFactor, 3.0f);

  // Face parsing on with its channel and per-face mask type.
  part->SelectValue(2);
  Dispatch(part);
  auto* parsing = As<ParamCheckControl>(Control(*cell, "使用FaceParsing"));
  parsing->SetValue(true);
  Dispatch(parsing);
  EXPECT_TRUE(Control(*cell, "通道选项")->IsVisible());
  EXPECT_TRUE(Control(*cell, "蒙版处理类型")->IsVisible());
  // The list of declared face data has to follow the switch at once: mask type 0 adds 9 to the
  // three base entries.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 9}));
  auto* channel = As<ParamComboBoxControl>(Control(*cell, "通道选项"));
  channel->SelectValue(5);
  Dispatch(channel);
  ASSERT_NE(cell->m_pBrightEyeFilter, nullptr);
  EXPECT_EQ(cell->m_pBrightEyeFilter->m_nExtraMaskChannel, 5);
  auto* maskType = As<ParamComboBoxControl>(Control(*cell, "蒙版处理类型"));
  maskType->SelectValue(1);
  Dispatch(maskType);
  // Changing the mask type replaces 9 by 11; the two are not declared together.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 11}));
  EXPECT_TRUE(cell->m_pBrightEyeFilter->m_bUseRoiExtraMask);
  // The count of 3.0 set before the parsing options must still be in the filter that is current
  // after them.
  EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fSharpnessFactor, 3.0f);
}

TEST_F(BrightEyeV2CellTest, DeclaredFaceDataFollowTheMaskOptions) {
  struct Case {
    const char* extra;
    std::vector<int32_t> kinds;
  };
  // The base entries 0, 1, 2 are joined by 9 or 11 for face parsing and by 15 for the eye grid. A
  // mask type with parsing disabled adds nothing, and when both options are on the mask's entry
  // stands before the grid's.
  const std::vector<Case> cases = {
      {"", {0, 1, 2}},
      {R"(, "FaceParsingOpt": {"Enable": true})", {0, 1, 2, 9}},
      {R"(, "FaceParsingOpt": {"Enable": true, "FaceParsingMaskType": 1})", {0, 1, 2, 11}},
      {R"(, "FaceParsingOpt": {"Enable": false, "FaceParsingMaskType": 1})", {0, 1, 2}},
      {R"(, "EnableEyeGrid": true)", {0, 1, 2, 15}},
      {R"(, "EnableEyeGrid": true, "FaceParsingOpt": {"Enable": true, "FaceParsingMaskType": 1})",
       {0, 1, 2, 11, 15}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // Initialize is not called, so the list has to be complete once the entry has been read.
    EXPECT_EQ(Cell(Entry(c.extra))->m_vecRequireDataIndex, c.kinds);
  }
}

TEST_F(BrightEyeV2CellTest, TheSharpeningFollowsTheEyeUnlessItsFactorIsFixed) {
  struct Case {
    bool fixed;
    float sharpness;
  };
  // At degree 0.5 a factor of 0.4 is scaled to 0.5 * 0.4 = 0.2, while a fixed factor ignores the
  // degree and stays 0.4.
  const std::vector<Case> cases = {{false, 0.2f}, {true, 0.4f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = Cell(Entry(std::string(R"(, "SharpOpt": {"Factor": 0.4, "IsFixedFactor": )") +
                               (c.fixed ? "true" : "false") + "}",
                           "0.5"));
    ASSERT_TRUE(cell->Initialize());
    UpdateFace();
    FloatImage back;
    EXPECT_TRUE(SharedBuffersComeBack(200, 2, [&]() { back = BackAfterRender(*cell); }));
    // Makes sure the eyes were really drawn, so that the filter values below belong to a render
    // that took place.
    EXPECT_GT(CopiedPixels(back), 0);
    // The eye's own strength follows the degree in both cases; fixing the factor affects the
    // sharpening alone.
    EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fEyeBrightAlpha, 0.5f);
    EXPECT_FLOAT_EQ(cell->m_pBrightEyeFilter->m_fSharpnessAlpha, c.sharpness) << c.fixed;
  }
}

TEST_F(BrightEyeV2CellTest, ThePupilPassDrawsWithItsOwnMaskAndCurve) {
  // Entry() already contains a Paths list, and this second one has to win when the text is parsed,
  // otherwise there would be no pupil material and the setup checks below would fail.
  auto cell = Cell(Entry(R"(, "Paths": ["left.png", "right.png", "pupil.png"],
      "PupilOpt": {"Enable": true, "Brightness": 80})"));
  ASSERT_TRUE(cell->Initialize());
  ASSERT_NE(cell->m_pPupilMaterialTexture, nullptr);
  EXPECT_TRUE(cell->m_pBrightEyeFilter->m_bUsePupil);
  UpdateFace();
  FloatImage front;
  FloatImage back;
  EXPECT_TRUE(SharedBuffersComeBack(200, 2, [&]() { back = BackAfterRender(*cell, &front); }));
  EXPECT_GT(CopiedPixels(back), 0);
  // The pupils lighten through the pupil curve although the eye curve is the identity.
  const FloatImage in = PaintFrame();
  double rise = 0.0;
  int n = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Both pupils go into one average, so the check is on their joint brightening, not on each
      // pupil separately.
      if (!InPupil(true, x, y) && !InPupil(false, x, y)) continue;
      rise += lvtest::LumaLevels(front, x, y) - lvtest::LumaLevels(in, x, y);
      ++n;
    }
  // Guards the division below against zero and keeps a handful of pixels from deciding the result.
  ASSERT_GT(n, 10);
  EXPECT_GT(rise / n, 2.0);
}

}  // namespace
