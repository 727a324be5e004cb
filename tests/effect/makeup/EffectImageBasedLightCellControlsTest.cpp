// The image-based-light cell's tuning controls on the shared surfaceless context, with its
// model and textures written into a scratch folder: the 48 controls as built from a read
// configuration, the lights they show, the menu's visibility rules, the values the sliders and
// the colour write back, the texture paths, and what each action rebuilds.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectImageBasedLightCell.h"
#include "effect/makeup/GLImageBasedLightFilter.h"
#include "effect/makeup/ImageBasedLightConfig.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "service/mesh3d/ModelFileTestSupport.h"
#include "service/mesh3d/ObjectModel.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/ImageBasedLightCellTestSupport.h"

namespace {

using namespace EffectEngine;
using LVCore::lv_json;

// Drives the tuning menu of the image-based-light cell, where a control is addressed by its
// position, counted from 1. A test builds a cell from a JSON configuration, sets a control,
// dispatches it and looks at what moved: parameters, switch options, sampler descriptors,
// textures, filter, model, or the visibility of other controls. Tests of rebuilding call
// Initialize first, so that a kept object can be told from a replaced one, and they provoke
// failures by removing the DFG descriptor or the service context. The positions in the big table
// are used again in the visibility sets and action lists, so inserting a control shifts numbers in
// all of them.
constexpr int kControls = 48;

// Adds to the shared cell fixture a second model file and helpers that address controls by
// position. The cells it makes live in m_cells, so one test can work with several at a time.
class EffectImageBasedLightCellControlsTest : public lvtest::ImageBasedLightCellTest {
 protected:
  void SetUp() override {
    lvtest::ImageBasedLightCellTest::SetUp();
    // A second mesh with its own corner positions, so the model path action has another valid file
    // to load.
    lvtest::ObjMesh square = lvtest::SquareMesh("square", 0, 0, true, true);
    square.positions = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    m_folder.Write("other.obj", lvtest::ObjText({square}));
  }

  // A cell that has read {"IBL": ibl} (the model file added) and built its controls.
  EffectImageBasedLightCell* MakeCell(lv_json ibl, bool controls = true) {
    auto cell = std::make_unique<EffectImageBasedLightCell>();
    cell->SetServiceContext(m_context.get());
    // Set without a check, so a ModelPath in the caller's configuration is replaced. The material
    // size below is merely a default and gives way to the caller's.
    ibl["ModelPath"] = "model.obj";
    if (!ibl.contains("MaterialSize")) ibl["MaterialSize"] = {16, 16};
    lv_json entry = lv_json::object();
    entry["IBL"] = ibl;
    // The folder goes in as the base directory, and relative names such as "model.obj" are
    // resolved against it.
    cell->Read(entry, m_folder.Path());
    if (controls) cell->GenerateParamControls();
    // The fixture keeps ownership and the caller gets a plain pointer. It stays valid when more
    // cells are added, because the vector moves the owning pointers and not the cells.
    m_cells.push_back(std::move(cell));
    return m_cells.back().get();
  }

  // The three textures every draw needs, the bump map below "tex/".
  lv_json BasicSamplers() { return ImageBasedLightCellTest::BasicSamplers("tex/a.png"); }

  // Control `position` (1 to 48) of the set that starts at `first`.
  template <class T = ParamControlBase>
  static T* At(EffectImageBasedLightCell* cell, int position, std::size_t first = 0) {
    // Position 1 is index `first`. With 49 controls in a set, position 3 of the second set is
    // index 49 + 3 - 1 = 51. A position past the end throws, but the cast is unchecked, so the
    // caller has to name the control's real type.
    return static_cast<T*>(cell->m_vecParamControls.at(first + position - 1).get());
  }

  // Marks control `position` changed and dispatches it.
  static void Fire(EffectImageBasedLightCell* cell, int position) {
    // Marked by hand so that the action also runs when the value just set is the one the control
    // already had, which several cases below rely on.
    At(cell, position)->SetChanged(true);
    At(cell, position)->Dispatch();
  }
  static void FireSwitch(EffectImageBasedLightCell* cell, int position, bool value) {
    At<ParamBoolControl>(cell, position)->SetValue(value);
    Fire(cell, position);
  }
  // The value is in the slider's own units, which can differ from the stored ones: 3.6 on the
  // angle slider means 360 in the cell.
  static void FireSlider(EffectImageBasedLightCell* cell, int position, float value) {
    At<ParamSliderControl>(cell, position)->SetValue(value);
    Fire(cell, position);
  }
  static void FirePath(EffectImageBasedLightCell* cell, int position, const std::string& path) {
    At<ParamPathControl>(cell, position)->SetPath(path);
    Fire(cell, position);
  }
  // The module list (1) or the common texture list (4) set to `value` and dispatched.
  static void Select(EffectImageBasedLightCell* cell, int position, int32_t value) {
    // Takes an item's value and not its index. In the texture list the values are 0, 1, 3 and 10
    // at the indices 0 to 3.
    At<ParamComboBoxControl>(cell, position)->SelectValue(value);
    // Stops here if the list has no item with that value; otherwise the dispatch would act on the
    // previous selection.
    ASSERT_EQ(At<ParamComboBoxControl>(cell, position)->GetCurrentValue(), value);
    At(cell, position)->Dispatch();
  }

  // Covers the 48 controls of the first set. The base's control after them is left out, so the
  // expected sets need not mention it.
  static std::set<int> Visible(EffectImageBasedLightCell* cell) {
    std::set<int> shown;
    for (int i = 1; i <= kControls; ++i) {
      if (At(cell, i)->IsVisible()) shown.insert(i);
    }
    return shown;
  }
};

// A configuration that gives every shown value a distinct number.
lv_json TableConfiguration() {
  // Positions take three numbers a light and colours four, the last being the intensity, so this
  // describes two lights. Some values show at another scale: the rotation of 180 appears as 1.8
  // and the mipmap count of 4 as 0.04.
  return {{"SwitchOpt",
           {{"EnableScatter", true},
            {"UseRoughnessTex", true},
            {"UseAOTex", true},
            {"EnableClearCoat", true}}},
          {"Parameters",
           {{"DirLightPositions", {1, 0, 0, 0, 1, 0}},
            {"DirLightColors", {1, 0.5, 0.25, 2, 0.125, 0.25, 0.375, 4}},
            {"LightingSpecularAlpha", 0.7},
            {"BumpTextureAlpha", 0.6},
            {"BaseColor", {0.5, 0.25, 1, 1}},
            {"Roughness", 0.3},
            {"Metallic", 0.2},
            {"AODegree", 0.9},
            {"AOTextureAlpha", 0.4},
            {"Reflectance", 0.5},
            {"ClearCoat", 0.35},
            {"ClearCoatRoughness", 0.15},
            {"EnvMapRotate", 180},
            {"IBLLuminance", 0.8},
            {"GlitterScale", {10, 20, 30}},
            {"GlitterDepth", {40, 50, 60}},
            {"GlitterIntensity", 5}}},
          {"Samplers",
           {{{"Name", "DFG"}, {"Path", "dfg.png"}},
            {{"Name", "PrefilterEnvMap"},
             {"Path", "env/spec_0.png"},
             {"mipmap", true},
             {"mipmapNum", 4}},
            {{"Name", "Bump"}, {"Path", "tex/a.png"}}}}};
}

// Compares the freshly built menu with one table of labels, keys, ranges and flags. It then checks
// the lists, the colour and the lights, and finally that building had no side effects.
TEST_F(EffectImageBasedLightCellControlsTest, FortyEightControlsWithTheirSettingsThenTheBase) {
  EffectImageBasedLightCell* cell = MakeCell(TableConfiguration());
  const std::string dir = m_folder.Path();
  const std::string none = kIBLSamplerNotSetText;
  enum Kind { kCombo, kPath, kSwitch, kSlider, kColor, kLights };
  struct Row {
    // One row for each control. Columns that do not apply to a kind hold a filler and are skipped
    // by the checks on `kind`.
    int position;
    const char* label;
    Kind kind;
    const char* key;
    float value;  // a switch's value or a slider's shown value
    float upper;
    float lower;
    bool flag;
    bool visible;
    bool enabled;
    bool changed;
    std::string path;
  };
  const float x = 0.0f;  // not compared
  // The visible rows are those of the common group with its first texture, plus the light control,
  // which shows because lights are configured. Eleven switches, the colour and the light control
  // start out marked as changed, so a first dispatch has something to hand over. Sliders, paths,
  // lists and the mipmap switch do not.
  const std::vector<Row> rows = {
      {1, "IBL模块列表", kCombo, "", x, x, x, false, true, true, false, ""},
      {2, "Obj文件", kPath, "", x, x, x, false, true, true, false, dir + "model.obj"},
      {3, "散射开关", kSwitch, "ScatterSwitch", 1, x, x, false, true, true, true, ""},
      {4, "公共素材列表", kCombo, "", x, x, x, false, true, true, false, ""},
      {5, "素材路径", kPath, "", x, x, x, false, true, true, false, dir + "dfg.png"},
      {6, "素材路径", kPath, "", x, x, x, false, false, true, false, dir + "env/spec_0.png"},
      {7, "Mipmap开关", kSwitch, "", 1, x, x, false, false, true, false, ""},
      {8, "MipMap个数", kSlider, "", 0.04f, 0.1f, 0.01f, false, false, true, false, ""},
      {9, "素材路径", kPath, "", x, x, x, false, false, true, false, dir + "tex/a.png"},
      {10, "透明度素材", kSwitch, "OpacityTex", 0, x, x, false, false, true, true, ""},
      {11, "透明度素材", kPath, "", x, x, x, false, false, true, false, none},
      {12, "Bump透明度", kSlider, "", 0.6f, 1, 0, true, true, true, false, ""},
      {13, "反射系数", kSlider, "", 0.5f, 1, 0, true, true, true, false, ""},
      {14, "角度", kSlider, "", 1.8f, 3.6f, 0, false, true, true, false, ""},
      {15, "强度", kSlider, "", 0.8f, 1, 0, true, true, true, false, ""},
      {16, "漫反射素材", kSwitch, "DiffuseTex", 0, x, x, false, false, true, true, ""},
      {17, "IBL基础色", kColor, "", x, x, x, false, false, true, true, ""},
      {18, "素材路径", kPath, "", x, x, x, false, false, true, false, none},
      {19, "PBR素材", kPath, "", x, x, x, false, false, true, false, none},
      {20, "PBR素材", kSwitch, "PBRTex", 0, x, x, false, false, true, true, ""},
      {21, "粗糙度素材", kSwitch, "RoughnessTex", 1, x, x, false, false, true, true, ""},
      {22, "粗糙度素材", kPath, "", x, x, x, false, false, true, false, none},
      {23, "粗糙度", kSlider, "", 0.3f, 1, 0, true, false, true, false, ""},
      {24, "金属度素材", kSwitch, "MetallicTex", 0, x, x, false, false, true, true, ""},
      {25, "金属度素材", kPath, "", x, x, x, false, false, true, false, none},
      {26, "金属度", kSlider, "", 0.2f, 1, 0, true, false, true, false, ""},
      {27, "AO程度", kSlider, "", 0.9f, 1, 0, true, false, true, false, ""},
      {28, "环境光遮蔽素材", kSwitch, "AOTex", 1, x, x, false, false, true, true, ""},
      {29, "AO素材", kPath, "", x, x, x, false, false, true, false, none},
      {30, "AO素材程度", kSlider, "", 0.4f, 1, 0, true, false, true, false, ""},
      {31, "使用素材", kSwitch, "EnableIrrandiance", 0, x, x, false, false, true, true, ""},
      {32, "素材路径", kPath, "", x, x, x, false, false, true, false, none},
      {33, "使用光源", kSwitch, "LightSwitch", 1, x, x, false, false, true, true, ""},
      {34, "平行光", kLights, "", x, x, x, false, true, true, true, ""},
      {35, "镜面反射强度", kSlider, "", 0.7f, 1, 0, true, false, true, false, ""},
      {36, "透明图层开关", kSwitch, "ClearCoatSwitch", 1, x, x, false, false, true, true, ""},
      {37, "透明图层程度", kSlider, "", 0.35f, 1, 0, true, false, true, false, ""},
      {38, "透明图层粗糙度", kSlider, "", 0.15f, 1, 0, true, false, true, false, ""},
      {39, "闪粉开关", kSwitch, "GlitterSwitch", 0, x, x, false, false, true, true, ""},
      {40, "彩虹素材", kPath, "", x, x, x, false, false, true, false, none},
      {41, "闪粉蒙版", kPath, "", x, x, x, false, false, true, false, none},
      {42, "ScaleX", kSlider, "", 10, 100, 0, true, false, false, false, ""},
      {43, "ScaleY", kSlider, "", 20, 100, 0, true, false, true, false, ""},
      {44, "ScaleZ", kSlider, "", 30, 100, 0, true, false, true, false, ""},
      {45, "DepthX", kSlider, "", 40, 100, 0, true, false, false, false, ""},
      {46, "DepthY", kSlider, "", 50, 100, 0, true, false, true, false, ""},
      {47, "DepthZ", kSlider, "", 60, 100, 0, true, false, true, false, ""},
      {48, "闪粉强度", kSlider, "", 5, 10, 0, true, false, true, false, ""},
  };
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kControls));
  // The extra one is the control that the base class adds after the 48.
  ASSERT_EQ(cell->m_vecParamControls.size(), static_cast<std::size_t>(kControls + 1));
  ASSERT_EQ(cell->m_vecExposedParamControls.size(), cell->m_vecParamControls.size());
  // Indexed by Kind, so the order here has to follow that enumeration.
  const int32_t types[] = {kParamControlComboBox, kParamControlPath,  kParamControlBool,
                           kParamControlSlider,   kParamControlColor, kParamControlLightInfo};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    ParamControlBase* control = At(cell, row.position);
    // The exposed list points to the same control objects in the same order; it does not hold
    // copies.
    EXPECT_EQ(cell->m_vecExposedParamControls[row.position - 1], control);
    EXPECT_EQ(control->GetLabel(), row.label);
    EXPECT_EQ(control->GetControlType(), types[row.kind]);
    EXPECT_EQ(control->GetKeyName(), row.key);
    EXPECT_EQ(control->GetParamFlag(), -1);
    EXPECT_EQ(control->IsVisible(), row.visible);
    EXPECT_EQ(control->IsEnabled(), row.enabled);
    EXPECT_EQ(control->IsChanged(), row.changed);
    if (row.kind == kSwitch) {
      auto* value = static_cast<ParamBoolControl*>(control);
      EXPECT_EQ(value->GetValue(), row.value != 0);
      EXPECT_EQ(value->GetDefaultValue(), row.value != 0);
    } else if (row.kind == kSlider) {
      auto* slider = static_cast<ParamSliderControl*>(control);
      // A tolerance is needed because some shown values come from a multiplication, such as 180
      // scaled down to 1.8.
      EXPECT_NEAR(slider->GetValue(), row.value, 1e-5f);
      // The value read from the configuration also becomes the default, so resetting a slider
      // returns to the configured value and not to a fixed one.
      EXPECT_EQ(slider->GetDefaultValue(), slider->GetValue());
      EXPECT_FLOAT_EQ(slider->GetUpperBound(), row.upper);
      EXPECT_FLOAT_EQ(slider->GetLowerBound(), row.lower);
      EXPECT_EQ(slider->GetSliderFlag(), row.flag);
    } else if (row.kind == kPath) {
      EXPECT_EQ(static_cast<ParamPathControl*>(control)->GetPath(), row.path);
    }
  }

  // The combo boxes, every item enabled, the first item current and default.
  struct Items {
    int position;
    std::vector<std::pair<int32_t, std::string>> items;
  };
  // The item values are not consecutive in the second list, so code that treats an index as a
  // value would pick the wrong texture.
  const std::vector<Items> combos = {
      {1,
       {{1, "公共参数"},
        {2, "漫反射相关"},
        {3, "PBR相关"},
        {4, "辐照度相关"},
        {5, "光源相关"},
        {6, "闪粉相关"}}},
      {4,
       {{0, "DFG(BRDF积分贴图)"},
        {1, "EnvMap(预滤波HDR环境贴图)"},
        {3, "Bump(凹凸素材)"},
        {10, "Opacity(透明度)"}}},
  };
  for (const Items& combo : combos) {
    SCOPED_TRACE(combo.position);
    auto* control = At<ParamComboBoxControl>(cell, combo.position);
    ASSERT_EQ(control->GetItems().size(), combo.items.size());
    for (std::size_t i = 0; i < combo.items.size(); ++i) {
      EXPECT_EQ(control->GetItems()[i].nValue, combo.items[i].first);
      EXPECT_EQ(control->GetItems()[i].strLabel, combo.items[i].second);
      EXPECT_EQ(control->GetItems()[i].strExtraText, combo.items[i].second);
      EXPECT_TRUE(control->GetItems()[i].bEnabled);
    }
    EXPECT_EQ(control->GetCurrentIndex(), 0);
    EXPECT_EQ(control->GetDefaultIndex(), 0);
  }

  // "BaseColor" (0.5, 0.25, 1, 1) times 255, halves rounded up.
  auto* color = At<ParamColorControl>(cell, 17);
  // 0.5 gives 127.5 and rounds to 128, and 0.25 gives 63.75 and rounds to 64.
  const int expectedColor[4] = {128, 64, 255, 255};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(color->GetColorValue()[c], expectedColor[c]) << c;
    EXPECT_EQ(color->GetDefaultValue()[c], expectedColor[c]) << c;
  }

  // The light slots: stored vectors times 90, colours with their fourth value as intensity.
  auto* lights = At<ParamLightInfoControl>(cell, 34);
  // Three slots exist and two are in use. The third still shows its defaults below: position (0,
  // 0, 10), white, intensity 10.
  EXPECT_EQ(lights->GetLightCapacity(), 3);
  EXPECT_EQ(lights->GetActiveLightCount(), 2);
  EXPECT_FALSE(lights->GetFlag1());
  EXPECT_TRUE(lights->GetFlag2());
  EXPECT_FALSE(lights->GetFlag3());
  const ParamLightInfoControl::LightList positions = {{90, 0, 0}, {0, 90, 0}, {0, 0, 10}};
  const ParamLightInfoControl::LightList colours = {
      {1, 0.5f, 0.25f}, {0.125f, 0.25f, 0.375f}, {1, 1, 1}};
  EXPECT_EQ(lights->GetLightPositions(), positions);
  EXPECT_EQ(lights->GetLightColors(), colours);
  EXPECT_EQ(lights->GetLightIntensities(), std::vector<float>({2, 4, 10}));
  // Element 0 is the upper end of the range and element 1 the lower.
  EXPECT_FLOAT_EQ(lights->m_fPositionRange[0], 90.0f);
  EXPECT_FLOAT_EQ(lights->m_fPositionRange[1], -90.0f);
  EXPECT_FLOAT_EQ(lights->m_fIntensityRange[0], 100.0f);
  EXPECT_FLOAT_EQ(lights->m_fIntensityRange[1], 0.0f);

  // The base's control follows; building changed no cell state.
  EXPECT_EQ(At(cell, kControls + 1)->GetKeyName(), "ForceDisableFBOFetch");
  EXPECT_EQ(At(cell, kControls + 1)->GetControlType(), kParamControlCheck);
  EXPECT_FALSE(cell->m_bIsInit);
  // Still the three configured descriptors. Looking up an absent kind with the map's operator[]
  // would have inserted a blank one.
  EXPECT_EQ(cell->m_mapSamplers.size(), 3u);
  EXPECT_EQ(cell->m_pProcessFilter, nullptr);
  EXPECT_EQ(cell->m_pObjModel, nullptr);

  // A second call appends a full new set after the first.
  cell->GenerateParamControls();
  // Building does not clear what is there, so the second set starts at index 49. Code that wants a
  // fresh menu has to empty the lists first.
  ASSERT_EQ(cell->m_vecParamControls.size(), static_cast<std::size_t>(2 * (kControls + 1)));
  EXPECT_EQ(cell->m_vecExposedParamControls.size(), cell->m_vecParamControls.size());
  for (const Row& row : rows) {
    EXPECT_EQ(At(cell, row.position, kControls + 1)->GetLabel(), row.label) << row.position;
  }
  EXPECT_EQ(At(cell, kControls + 1, kControls + 1)->GetKeyName(), "ForceDisableFBOFetch");
}

// Follows the lights in both directions: from the configured lists into the three slots, and back
// into the cell's lists when a control is dispatched.
TEST_F(EffectImageBasedLightCellControlsTest, LightSlotsFromTheCellsListsAndTheirCopyBack) {
  struct Case {
    const char* name;
    lv_json positions;
    lv_json colors;
    bool lightSwitch;  // also whether the light control starts visible
    int32_t count;
    ParamLightInfoControl::LightList slotPositions;
    ParamLightInfoControl::LightList slotColors;
    std::vector<float> intensities;
    // The cell's lists after the light control is dispatched.
    std::vector<std::array<float, 3>> copiedPositions;
    std::vector<std::array<float, 4>> copiedColors;
  };
  // An unset slot sits at (0, 0, 10), and copying back divides by 90, which leaves about 0.111 on
  // the z axis.
  const float ninth = 10.0f * 0.011111111f;
  // The active count follows the colours. One position with two colours gives two lights, the
  // second placed at the default; 0.5 and -1 appear as 45 and -90. Without lights one slot is
  // still active although the switch is off. Four colours exceed the three slots and give a count
  // of 0, yet the slots show the first three.
  const std::vector<Case> cases = {
      {"no lights",
       lv_json::array(),
       lv_json::array(),
       false,
       1,
       {{0, 0, 10}, {0, 0, 10}, {0, 0, 10}},
       {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
       {10, 10, 10},
       {{0, 0, ninth}},
       {{1, 1, 1, 10}}},
      {"one position, two colours",
       {0.5, 0, -1},
       {1, 0, 0, 3, 0, 1, 0, 6},
       true,
       2,
       {{45, 0, -90}, {0, 0, 10}, {0, 0, 10}},
       {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
       {3, 6, 10},
       {{0.5f, 0, -1}, {0, 0, ninth}},
       {{1, 0, 0, 3}, {0, 1, 0, 6}}},
      {"four colours",
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1},
       lv_json(std::vector<float>(16, 0.5f)),
       true,
       0,
       {{90, 0, 0}, {0, 90, 0}, {0, 0, 90}},
       {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
       {0.5f, 0.5f, 0.5f},
       {},
       {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json parameters = lv_json::object();
    // Empty lists are left out of the configuration altogether, so that row tests absent keys and
    // not empty arrays.
    if (!c.positions.empty()) parameters["DirLightPositions"] = c.positions;
    if (!c.colors.empty()) parameters["DirLightColors"] = c.colors;
    EffectImageBasedLightCell* cell = MakeCell({{"Parameters", parameters}});
    EXPECT_EQ(At<ParamBoolControl>(cell, 33)->GetValue(), c.lightSwitch);
    auto* lights = At<ParamLightInfoControl>(cell, 34);
    EXPECT_EQ(lights->IsVisible(), c.lightSwitch);
    EXPECT_TRUE(lights->IsChanged());
    EXPECT_EQ(lights->GetActiveLightCount(), c.count);
    ASSERT_EQ(lights->GetLightPositions().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        // Positions have been multiplied by 90 and get a tolerance, while colours and intensities
        // are taken over unscaled.
        EXPECT_NEAR(lights->GetLightPositions()[i][k], c.slotPositions[i][k], 1e-4f) << i;
        EXPECT_FLOAT_EQ(lights->GetLightColors()[i][k], c.slotColors[i][k]) << i;
      }
      EXPECT_FLOAT_EQ(lights->GetLightIntensities()[i], c.intensities[i]) << i;
    }

    // The light control's first dispatch copies its active slots back, positions over 90.
    lights->Dispatch();
    // A reference into the cell, read again after the switch is fired further down. It relies on
    // the cell keeping the same parameter object through those actions.
    const SIBLParam& param = *cell->m_pParam;
    // The sizes are asserted first, since the loops below index both lists.
    ASSERT_EQ(param.m_vecDirLightPositions.size(), c.copiedPositions.size());
    ASSERT_EQ(param.m_vecDirLightColors.size(), c.copiedColors.size());
    for (std::size_t i = 0; i < c.copiedPositions.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(param.m_vecDirLightPositions[i][k], c.copiedPositions[i][k], 1e-5f) << i;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(param.m_vecDirLightColors[i][k], c.copiedColors[i][k]) << i;
      }
    }
    // The filter was rebuilt for the new light count.
    ASSERT_NE(cell->m_pProcessFilter, nullptr);
    // The count is part of the switch options the filter is built from, so it has to match the
    // lists after the copy.
    EXPECT_EQ(cell->m_pSwitchOption->m_nDirectionLightNum,
              static_cast<int32_t>(c.copiedPositions.size()));

    // The light switch off empties both lists; on refills them from the slots.
    FireSwitch(cell, 33, false);
    EXPECT_TRUE(param.m_vecDirLightPositions.empty());
    EXPECT_TRUE(param.m_vecDirLightColors.empty());
    FireSwitch(cell, 33, true);
    // The refill counts active slots and not configured lights: the "no lights" row comes back
    // with one light, and "four colours" stays empty.
    EXPECT_EQ(param.m_vecDirLightPositions.size(), c.copiedPositions.size());
    EXPECT_EQ(param.m_vecDirLightColors.size(), c.copiedColors.size());
  }

  // A host that lowers the capacity below the active count: only the slots left are copied.
  EffectImageBasedLightCell* cell = MakeCell(
      {{"Parameters",
        {{"DirLightPositions", {0, 0, 1}}, {"DirLightColors", {1, 1, 1, 1, 1, 0, 0, 2}}}}});
  auto* lights = At<ParamLightInfoControl>(cell, 34);
  ASSERT_EQ(lights->GetActiveLightCount(), 2);
  // Two lights are active but one slot is left, so the copy has to stop at the smaller of the two
  // numbers or it would read past the slots.
  lights->SetLightCapacity(1);
  lights->Dispatch();
  EXPECT_EQ(cell->m_pParam->m_vecDirLightPositions.size(), 1u);
  EXPECT_EQ(cell->m_pParam->m_vecDirLightColors.size(), 1u);
}

TEST_F(EffectImageBasedLightCellControlsTest, SlidersAndTheColourWriteTheirValueOverTheScale) {
  EffectImageBasedLightCell* cell = MakeCell(TableConfiguration());
  // The table below stores pointers to fields of this object, so it relies on the cell not
  // replacing its parameters when a slider is dispatched.
  SIBLParam& p = *cell->m_pParam;
  struct Case {
    int position;
    float value;
    float* field;
    float stored;
  };
  // Most rows store what is shown. The angle slider, position 14, is the exception and stores a
  // hundred times its value: 3.6 becomes 360 and 0.45 becomes 45.
  const std::vector<Case> cases = {
      {12, 0.25f, &p.m_fBumpTextureAlpha, 0.25f}, {13, 0.75f, &p.m_fReflectance, 0.75f},
      {14, 3.6f, &p.m_fEnvMapRotate, 360.0f},     {14, 0.45f, &p.m_fEnvMapRotate, 45.0f},
      {15, 0.5f, &p.m_fIBLLuminance, 0.5f},       {23, 0.6f, &p.m_fRoughness, 0.6f},
      {26, 0.1f, &p.m_fMetallic, 0.1f},           {27, 0.2f, &p.m_fAODegree, 0.2f},
      {30, 0.3f, &p.m_fAOTextureAlpha, 0.3f},     {35, 0.4f, &p.m_fLightingSpecularAlpha, 0.4f},
      {37, 0.55f, &p.m_fClearCoat, 0.55f},        {38, 0.65f, &p.m_fClearCoatRoughness, 0.65f},
      {42, 11, &p.m_aGlitterScale[0], 11},        {43, 12, &p.m_aGlitterScale[1], 12},
      {44, 13, &p.m_aGlitterScale[2], 13},        {45, 14, &p.m_aGlitterDepth[0], 14},
      {46, 15, &p.m_aGlitterDepth[1], 15},        {47, 16, &p.m_aGlitterDepth[2], 16},
      {48, 7.5f, &p.m_fGlitterIntensity, 7.5f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    FireSlider(cell, c.position, c.value);
    EXPECT_NEAR(*c.field, c.stored, 1e-4f);
    // The dispatch takes back the mark that FireSlider has set.
    EXPECT_FALSE(At(cell, c.position)->IsChanged());
  }
  // Sliders only write values: nothing was built.
  EXPECT_EQ(cell->m_pProcessFilter, nullptr);
  EXPECT_TRUE(cell->m_mapTextures.empty());

  // The colour's four integers over 255; its first dispatch writes what it shows.
  At(cell, 17)->Dispatch();
  // The first dispatch already alters the stored colour a little: 0.5 was shown as 128 and comes
  // back as about 0.50196, because the control works in whole steps of 1/255.
  EXPECT_FLOAT_EQ(p.m_aBaseColor[0], 128 * 0.003921569f);
  EXPECT_FLOAT_EQ(p.m_aBaseColor[1], 64 * 0.003921569f);
  EXPECT_FLOAT_EQ(p.m_aBaseColor[2], 255 * 0.003921569f);
  const int rgba[4] = {0, 51, 204, 102};
  ASSERT_TRUE(At<ParamColorControl>(cell, 17)->SetColorValue(rgba, 4));
  // Dispatched without marking it changed by hand; setting a new colour is enough for the action
  // to run.
  At(cell, 17)->Dispatch();
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(p.m_aBaseColor[c], rgba[c] * 0.003921569f) << c;
}

// Controls 7 and 8 edit the descriptor of the environment map, so what they can do depends on
// whether one exists and on whether its mipmap flag is on.
TEST_F(EffectImageBasedLightCellControlsTest, MipmapControlsFollowTheEnvironmentDescriptor) {
  // Without a descriptor both are disabled, the count shows 0.01, and none is added.
  EffectImageBasedLightCell* bare = MakeCell(lv_json::object());
  EXPECT_FALSE(At(bare, 7)->IsEnabled());
  EXPECT_FALSE(At(bare, 8)->IsEnabled());
  EXPECT_FALSE(At<ParamBoolControl>(bare, 7)->GetValue());
  // The lower end of the slider, which stands for one level at the scale of a hundredth a level.
  EXPECT_FLOAT_EQ(At<ParamSliderControl>(bare, 8)->GetValue(), 0.01f);
  EXPECT_FALSE(At(bare, 7)->IsChanged());
  EXPECT_TRUE(bare->m_mapSamplers.empty());
  // A count dispatch makes the descriptor with the defaults and the count rounded.
  FireSlider(bare, 8, 0.05f);
  // Checked by count before the lookup below, because operator[] would create the entry and hide
  // its absence.
  ASSERT_EQ(bare->m_mapSamplers.count(kIBLTexturePrefilterEnvMap), 1u);
  const SIBLSampler& made = bare->m_mapSamplers[kIBLTexturePrefilterEnvMap];
  EXPECT_EQ(made.m_eName, kIBLTexturePrefilterEnvMap);
  // A shown 0.05 times 100 gives 5 levels.
  EXPECT_EQ(made.m_nMipmapNum, 5);
  // Setting a count does not turn mipmapping on; that remains the business of the switch.
  EXPECT_FALSE(made.m_bMipmap);
  EXPECT_TRUE(made.m_bNeedFlip);
  EXPECT_EQ(made.m_strPath, "");

  EffectImageBasedLightCell* cell = MakeCell({{"Samplers", BasicSamplers()}});
  ASSERT_TRUE(cell->Initialize());
  EXPECT_TRUE(At(cell, 7)->IsEnabled());
  EXPECT_TRUE(At(cell, 8)->IsEnabled());
  // The count from the configuration is shown as it is, even below the slider's lower bound of
  // 0.01.
  EXPECT_FLOAT_EQ(At<ParamSliderControl>(cell, 8)->GetValue(), 0.0f);  // "mipmapNum" 0
  struct Case {
    float value;
    int32_t count;
  };
  // The count is rounded and not cut off: 0.035 stands for 3.5 and becomes 4.
  const std::vector<Case> counts = {{0.05f, 5}, {0.1f, 10}, {0.035f, 4}, {0.01f, 1}};
  ASSERT_FALSE(counts.empty());
  for (const Case& c : counts) {
    FireSlider(cell, 8, c.value);
    EXPECT_EQ(cell->m_mapSamplers[kIBLTexturePrefilterEnvMap].m_nMipmapNum, c.count) << c.value;
    // A new count reloads the textures, so this also says that the reload succeeded.
    EXPECT_TRUE(cell->m_bIsInit) << c.value;
  }
  // The switch: the descriptor's mipmap, then the count enabled only with it.
  FireSwitch(cell, 7, false);
  EXPECT_FALSE(cell->m_mapSamplers[kIBLTexturePrefilterEnvMap].m_bMipmap);
  EXPECT_FALSE(At(cell, 8)->IsEnabled());
  EXPECT_TRUE(cell->m_bIsInit);
  FireSwitch(cell, 7, true);
  EXPECT_TRUE(cell->m_mapSamplers[kIBLTexturePrefilterEnvMap].m_bMipmap);
  EXPECT_TRUE(At(cell, 8)->IsEnabled());
  EXPECT_TRUE(cell->m_bIsInit);
  // A failing reload leaves the count's enabled flag as it was.
  cell->m_mapSamplers.erase(kIBLTextureDFG);
  // With a working reload this would have disabled the count, as it did above. Now the DFG
  // descriptor is gone, the reload fails, and the enabled flag is not touched.
  FireSwitch(cell, 7, false);
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_TRUE(At(cell, 8)->IsEnabled());
}

// What is visible depends on three things together: the module chosen, the common texture chosen,
// and the switches in the configuration.
TEST_F(EffectImageBasedLightCellControlsTest, ModuleAndTextureListsShowTheirGroup) {
  struct Case {
    const char* name;
    lv_json switches;
    bool lights;
    int32_t module;
    int32_t texture;
    std::set<int> visible;
  };
  // In the common group 1 to 4 and 12 to 15 stay, and the texture list adds its own rows: 5 for
  // DFG, 6 to 8 for the environment, 9 for bump, 10 for opacity, with 11 if that switch is on. For
  // roughness, texture and value exclude each other, 22 or 23. Packed PBR hides the separate rows
  // even when a switch among them is on, and without lights the clear coat rows stay hidden too.
  const std::vector<Case> cases = {
      {"common, DFG", lv_json::object(), false, 1, 0, {1, 2, 3, 4, 5, 12, 13, 14, 15}},
      {"common, environment",
       lv_json::object(),
       false,
       1,
       1,
       {1, 2, 3, 4, 6, 7, 8, 12, 13, 14, 15}},
      {"common, bump", lv_json::object(), false, 1, 3, {1, 2, 3, 4, 9, 12, 13, 14, 15}},
      {"common, opacity off", lv_json::object(), false, 1, 10, {1, 2, 3, 4, 10, 12, 13, 14, 15}},
      {"common, opacity on",
       {{"UseOpacityTex", true}},
       false,
       1,
       10,
       {1, 2, 3, 4, 10, 11, 12, 13, 14, 15}},
      {"diffuse colour", lv_json::object(), false, 2, 0, {1, 16, 17}},
      {"diffuse texture", {{"UseDiffuseTex", true}}, false, 2, 0, {1, 16, 18}},
      {"packed PBR", {{"UsePBRTex", true}, {"UseRoughnessTex", true}}, false, 3, 0, {1, 19, 20}},
      {"separate PBR",
       {{"UseRoughnessTex", true}, {"UseAOTex", true}},
       false,
       3,
       0,
       {1, 20, 21, 22, 24, 26, 27, 28, 29, 30}},
      {"separate PBR values", lv_json::object(), false, 3, 0, {1, 20, 21, 23, 24, 26, 27, 28}},
      {"irradiance off", lv_json::object(), false, 4, 0, {1, 31}},
      {"irradiance on", {{"EnableIrrandiance", true}}, false, 4, 0, {1, 31, 32}},
      {"no lights", {{"EnableClearCoat", true}}, false, 5, 0, {1, 33}},
      {"lights", lv_json::object(), true, 5, 0, {1, 33, 34, 35, 36}},
      {"lights, clear coat", {{"EnableClearCoat", true}}, true, 5, 0, {1, 33, 34, 35, 36, 37, 38}},
      {"glitter off", lv_json::object(), true, 6, 0, {1, 39}},
      {"glitter on",
       {{"EnableGlitter", true}},
       false,
       6,
       0,
       {1, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json ibl = {{"SwitchOpt", c.switches}};
    // One light is enough to turn the light switch on, and the light rows depend on that.
    if (c.lights)
      ibl["Parameters"] = {{"DirLightPositions", {0, 0, 1}}, {"DirLightColors", {1, 1, 1, 1}}};
    EffectImageBasedLightCell* cell = MakeCell(ibl);
    // The texture list first (it sets only its rows), then the module list.
    Select(cell, 4, c.texture);
    // Choosing the module decides the visibility of the whole menu, taking the texture chosen
    // before into account.
    Select(cell, 1, c.module);
    EXPECT_EQ(Visible(cell), c.visible);
  }

  // The texture list changes only the rows of the common textures.
  EffectImageBasedLightCell* cell = MakeCell({{"SwitchOpt", {{"UseOpacityTex", true}}}});
  Select(cell, 1, 3);
  // Taken before the texture list moves, so the comparison shows that the move had no effect under
  // another module.
  const std::set<int> pbrGroup = Visible(cell);
  Select(cell, 4, 10);
  std::set<int> expected = pbrGroup;  // module 3: every common texture row hidden
  EXPECT_EQ(Visible(cell), expected);
  // Back in the common group the texture list has an effect again, and environment rows 6 to 8
  // take the place of the opacity rows.
  Select(cell, 1, 1);
  Select(cell, 4, 1);
  EXPECT_EQ(Visible(cell), std::set<int>({1, 2, 3, 4, 6, 7, 8, 12, 13, 14, 15}));

  // With lights the light control shows under the common group until the module list moves.
  EffectImageBasedLightCell* lit = MakeCell(
      {{"Parameters", {{"DirLightPositions", {0, 0, 1}}, {"DirLightColors", {1, 1, 1, 1}}}}});
  EXPECT_EQ(Visible(lit), std::set<int>({1, 2, 3, 4, 5, 12, 13, 14, 15, 34}));
  // This picks the module that is already current. The dispatch still works out the visibility
  // afresh, and that hides control 34.
  Select(lit, 1, 1);
  EXPECT_EQ(Visible(lit), std::set<int>({1, 2, 3, 4, 5, 12, 13, 14, 15}));
}

// Here the visibility is changed by the switches themselves and not by the module list. The two
// ways do not give the same result everywhere, so the expected sets are spelled out.
TEST_F(EffectImageBasedLightCellControlsTest, SwitchActionsShowTheirControls) {
  // Glitter: under its module the switch shows the paths and the scales, not the depths.
  EffectImageBasedLightCell* cell = MakeCell(lv_json::object());
  Select(cell, 1, 6);
  EXPECT_EQ(Visible(cell), std::set<int>({1, 39}));
  FireSwitch(cell, 39, true);
  EXPECT_TRUE(cell->m_pSwitchOption->m_bEnableGlitter);
  // Choosing module 6 with glitter already on shows 45 to 48 as well, as the table of the previous
  // test has it; the switch action stops at 44.
  EXPECT_EQ(Visible(cell), std::set<int>({1, 39, 40, 41, 42, 43, 44}));
  FireSwitch(cell, 39, false);
  EXPECT_EQ(Visible(cell), std::set<int>({1, 39}));
  Select(cell, 1, 1);
  FireSwitch(cell, 39, true);  // outside its module the five stay hidden
  // The option itself is set, but the rows wait until their module is chosen.
  for (int i = 40; i <= 44; ++i) EXPECT_FALSE(At(cell, i)->IsVisible()) << i;

  // The packed PBR switch hides or restores the separate textures by their own switches.
  EffectImageBasedLightCell* pbr =
      MakeCell({{"SwitchOpt", {{"UseMetallicTex", true}, {"UseAOTex", true}}}});
  Select(pbr, 1, 3);
  FireSwitch(pbr, 20, true);
  EXPECT_TRUE(pbr->m_pSwitchOption->m_bUsePBRTex);
  // The metallic and AO switches are still on at this point; packed PBR hides their rows without
  // changing them.
  EXPECT_EQ(Visible(pbr), std::set<int>({1, 19, 20}));
  FireSwitch(pbr, 20, false);
  // The remembered switches decide what returns: metallic as texture 25, AO with 29 and 30, and
  // roughness, which is off, as value 23.
  EXPECT_EQ(Visible(pbr), std::set<int>({1, 20, 21, 23, 24, 25, 27, 28, 29, 30}));
  FireSwitch(pbr, 21, true);
  EXPECT_TRUE(pbr->m_pSwitchOption->m_bUseRoughnessTex);
  // Texture path and value slider trade places. The same happens for metallic below, in the other
  // direction.
  EXPECT_TRUE(At(pbr, 22)->IsVisible());
  EXPECT_FALSE(At(pbr, 23)->IsVisible());
  FireSwitch(pbr, 24, false);
  EXPECT_FALSE(At(pbr, 25)->IsVisible());
  EXPECT_TRUE(At(pbr, 26)->IsVisible());
  FireSwitch(pbr, 28, false);
  // AO has no such exchange: turning the texture off hides its path and its degree, and slider 27
  // is not part of it.
  EXPECT_FALSE(At(pbr, 29)->IsVisible());
  EXPECT_FALSE(At(pbr, 30)->IsVisible());

  // Lights and clear coat under the light module.
  EffectImageBasedLightCell* lit = MakeCell(
      {{"Parameters", {{"DirLightPositions", {0, 0, 1}}, {"DirLightColors", {1, 1, 1, 1}}}}});
  Select(lit, 1, 5);
  FireSwitch(lit, 36, true);
  EXPECT_EQ(Visible(lit), std::set<int>({1, 33, 34, 35, 36, 37, 38}));
  FireSwitch(lit, 33, false);
  // With the lights off the clear coat rows go as well, though the clear coat option stays on.
  EXPECT_EQ(Visible(lit), std::set<int>({1, 33}));
  FireSwitch(lit, 36, true);  // the light switch is off
  EXPECT_EQ(Visible(lit), std::set<int>({1, 33}));
  FireSwitch(lit, 33, true);
  // Rows 37 and 38 return without another press of switch 36, because its value was kept while the
  // lights were off.
  EXPECT_EQ(Visible(lit), std::set<int>({1, 33, 34, 35, 36, 37, 38}));

  // Diffuse, opacity and irradiance each show their own controls.
  EffectImageBasedLightCell* other = MakeCell(lv_json::object());
  FireSwitch(other, 16, true);
  // The common module is still chosen here, so the diffuse switch exchanges its two rows whatever
  // module is current. The irradiance switch below does look at the module.
  EXPECT_FALSE(At(other, 17)->IsVisible());
  EXPECT_TRUE(At(other, 18)->IsVisible());
  FireSwitch(other, 10, true);
  // The texture list still stands on DFG; the opacity switch shows its path without asking for
  // that list.
  EXPECT_TRUE(At(other, 11)->IsVisible());
  FireSwitch(other, 31, true);
  EXPECT_FALSE(At(other, 32)->IsVisible());  // only under the irradiance module
  Select(other, 1, 4);
  FireSwitch(other, 31, true);
  EXPECT_TRUE(At(other, 32)->IsVisible());
  EXPECT_TRUE(other->m_pSwitchOption->m_bEnableIrrandiance);
  EXPECT_TRUE(other->m_pSwitchOption->m_bUseOpacityTex);
  EXPECT_TRUE(other->m_pSwitchOption->m_bUseDiffuseTex);
}

// A descriptor holds two paths: the relative one, which keeps its directory and takes the new file
// name, and the full one, which is the file picked.
TEST_F(EffectImageBasedLightCellControlsTest, TexturePathKeepsTheOldDirectoryAndTakesTheFileName) {
  // Two pixels wide, against four for the texture it replaces, so the width tells which file was
  // loaded.
  const std::string picked = WritePng("picked/b.png", 2, {10, 20, 30, 255});
  EffectImageBasedLightCell* cell = MakeCell({{"Samplers", BasicSamplers()}});
  ASSERT_TRUE(cell->Initialize());
  const std::shared_ptr<ServiceEngine::GLTexture> oldBump = cell->m_mapTextures[kIBLTextureBump];
  ASSERT_EQ(oldBump->m_nWidth, 4);

  // Old "tex/a.png": the new relative path is "tex/b.png", the full path the picked file.
  FirePath(cell, 9, picked);
  EXPECT_EQ(cell->m_mapSamplers[kIBLTextureBump].m_strPath, "tex/b.png");
  EXPECT_EQ(cell->m_mapSamplers[kIBLTextureBump].m_strFullPath, picked);
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_EQ(cell->m_mapTextures.count(kIBLTextureBump), 1u);
  // Shows that the file was really read again and not just renamed in the descriptor.
  EXPECT_EQ(cell->m_mapTextures[kIBLTextureBump]->m_nWidth, 2);
  ASSERT_NE(cell->m_pProcessFilter, nullptr);
  // The filter's slot has to follow the reload, since the texture object it pointed to before has
  // been replaced.
  EXPECT_EQ(cell->m_pProcessFilter->m_pMaterialTextures[GLImageBasedLightFilter::kSlotBump],
            cell->m_mapTextures[kIBLTextureBump].get());

  // The directory is the one the control was made with, whatever was picked since.
  FirePath(cell, 9, "/sdcard/b.png");
  EXPECT_EQ(cell->m_mapSamplers[kIBLTextureBump].m_strPath, "tex/b.png");
  // Both paths are stored even though the file cannot be loaded, so the descriptor shows the last
  // choice and m_bIsInit shows the failure.
  EXPECT_EQ(cell->m_mapSamplers[kIBLTextureBump].m_strFullPath, "/sdcard/b.png");
  EXPECT_FALSE(cell->m_bIsInit);
  FirePath(cell, 9, picked);
  // Picking a good file again and initialising brings the cell back, so the next failure is seen
  // to start from a working state.
  ASSERT_TRUE(cell->Initialize());

  // Old "dfg.png" without a directory and a file that is not there: "b.png", and the failed
  // reload leaves the cell uninitialised.
  FirePath(cell, 5, "/sdcard/b.png");
  EXPECT_EQ(cell->m_mapSamplers[kIBLTextureDFG].m_strPath, "b.png");
  EXPECT_EQ(cell->m_mapSamplers[kIBLTextureDFG].m_strFullPath, "/sdcard/b.png");
  EXPECT_FALSE(cell->m_bIsInit);

  // A kind without a descriptor shows the notice; a dispatch makes the descriptor.
  EXPECT_EQ(At<ParamPathControl>(cell, 11)->GetPath(), kIBLSamplerNotSetText);
  FirePath(cell, 11, picked);
  // Asked by count first, because the lookup on the next line would create the entry by itself.
  ASSERT_EQ(cell->m_mapSamplers.count(kIBLTextureOpacity), 1u);
  const SIBLSampler& opacity = cell->m_mapSamplers[kIBLTextureOpacity];
  EXPECT_EQ(opacity.m_eName, kIBLTextureOpacity);
  // There was no earlier path and so no directory to keep, which leaves the bare file name.
  EXPECT_EQ(opacity.m_strPath, "b.png");
  EXPECT_EQ(opacity.m_strFullPath, picked);
  EXPECT_FALSE(opacity.m_bMipmap);
  EXPECT_TRUE(opacity.m_bNeedFlip);
}

// Picking an environment file reloads the textures, and the outcome decides whether controls 7 and
// 8 can be used.
TEST_F(EffectImageBasedLightCellControlsTest, EnvironmentPathEnablesOrDisablesTheMipmapControls) {
  const std::string picked = WritePng("picked/spec_0.png", 8, {90, 90, 90, 255});
  lv_json samplers = BasicSamplers();
  // Index 1 of the basic list is the environment map; its mipmap flag decides later whether the
  // count is enabled.
  samplers[1]["mipmap"] = true;
  samplers[1]["mipmapNum"] = 1;
  EffectImageBasedLightCell* cell = MakeCell({{"Samplers", samplers}});
  ASSERT_TRUE(cell->Initialize());
  // Both are disabled by hand, so finding them enabled afterwards can be credited to the path
  // action.
  At(cell, 7)->SetEnabled(false);
  At(cell, 8)->SetEnabled(false);
  FirePath(cell, 6, picked);
  EXPECT_EQ(cell->m_mapSamplers[kIBLTexturePrefilterEnvMap].m_strPath, "env/spec_0.png");
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_TRUE(At(cell, 7)->IsEnabled());
  EXPECT_TRUE(At(cell, 8)->IsEnabled());  // the descriptor's mipmap is on
  ASSERT_NE(cell->m_pProcessFilter, nullptr);
  EXPECT_EQ(
      cell->m_pProcessFilter->m_pMaterialTextures[GLImageBasedLightFilter::kSlotPrefilterEnvMap],
      cell->m_mapTextures[kIBLTexturePrefilterEnvMap].get());

  FirePath(cell, 6, m_folder.Path() + "missing/spec_0.png");
  // A failed load disables both controls. The mipmap switch behaves differently when its reload
  // fails and leaves the count as it was.
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_FALSE(At(cell, 7)->IsEnabled());
  EXPECT_FALSE(At(cell, 8)->IsEnabled());
}

// What each action rebuilds: the filter (a new one, with the textures bound again), the
// textures (a reload, which fails once a needed descriptor is gone), the model, or nothing.
TEST_F(EffectImageBasedLightCellControlsTest, EachActionRebuildsWhatItDependsOn) {
  const std::string picked = WritePng("picked/bump.png", 4, {128, 128, 255, 255});
  // `filter` says that a new filter object is expected, `textures` that the textures are loaded
  // again. Some actions do both, some one, some neither.
  struct Case {
    int position;
    std::function<void(EffectImageBasedLightCell*)> fire;
    bool filter;
    bool textures;
  };
  // The helpers capture by value because the returned functions are stored in the table and run
  // after the helper has returned.
  auto flip = [](int position, bool value) {
    return
        [position, value](EffectImageBasedLightCell* cell) { FireSwitch(cell, position, value); };
  };
  auto slider = [](int position, float value) {
    return
        [position, value](EffectImageBasedLightCell* cell) { FireSlider(cell, position, value); };
  };
  auto plain = [](int position) {
    return [position](EffectImageBasedLightCell* cell) { Fire(cell, position); };
  };
  // Several switches are fired with the value they already hold, false for positions 10 to 31, and
  // a rebuild is still expected: it follows from the action and not from a difference in value.
  const std::vector<Case> cases = {
      {2,
       [this](EffectImageBasedLightCell* cell) {
         FirePath(cell, 2, m_folder.Path() + "other.obj");
       },
       false, false},                      // a new model only
      {3, flip(3, true), true, false},     // R2
      {7, flip(7, false), false, true},    // the mipmap switch reloads only
      {8, slider(8, 0.02f), false, true},  // R3
      {9, [picked](EffectImageBasedLightCell* cell) { FirePath(cell, 9, picked); }, false, true},
      {10, flip(10, false), true, true},  // R1
      {12, slider(12, 0.5f), false, false},
      {14, slider(14, 1.0f), false, false},
      {16, flip(16, false), true, false},  // the diffuse switch never reloads
      {17, plain(17), false, false},
      {20, flip(20, false), true, true},
      {21, flip(21, false), true, true},
      {24, flip(24, false), true, true},
      {28, flip(28, false), true, true},
      {31, flip(31, false), true, true},
      {33, flip(33, true), true, false},
      {34, plain(34), true, false},
      {36, flip(36, true), true, false},
      {39, flip(39, true), true, false},  // no glitter textures, and none are asked for
      {48, slider(48, 2.0f), false, false},
  };
  ASSERT_FALSE(cases.empty());
  // In an intact cell a reload leaves no mark that is checked here. The second pass removes the
  // DFG descriptor, so an action that reloads gives itself away by failing.
  for (bool broken : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.position) + (broken ? " without the DFG descriptor" : ""));
      EffectImageBasedLightCell* cell = MakeCell({{"Samplers", BasicSamplers()}});
      ASSERT_TRUE(cell->Initialize());
      // The copies keep the old filter and model alive during the action. A new object therefore
      // cannot land at the old address, and comparing pointers is reliable.
      const std::shared_ptr<GLImageBasedLightFilter> oldFilter = cell->m_pProcessFilter;
      const std::shared_ptr<ServiceEngine::ObjectModel> oldModel = cell->m_pObjModel;
      // Done after Initialize, which needs this descriptor to succeed.
      if (broken) cell->m_mapSamplers.erase(kIBLTextureDFG);
      c.fire(cell);
      // The cell goes down in one combination: position 8 without the descriptor ends
      // uninitialised, while position 3 in the same state stays up because it does not reload.
      EXPECT_EQ(cell->m_bIsInit, !(broken && c.textures));
      // Holds in both passes, so position 10 gets its new filter even when its reload fails.
      EXPECT_EQ(cell->m_pProcessFilter != oldFilter, c.filter);
      EXPECT_EQ(cell->m_pObjModel != oldModel, c.position == 2);
      // After a failed reload the old DFG texture is not kept; the table no longer has an entry
      // for it.
      EXPECT_EQ(cell->m_mapTextures.count(kIBLTextureDFG), broken && c.textures ? 0u : 1u);
      if (!broken) {
        // The textures are in the (new or old) filter's slots.
        ASSERT_NE(cell->m_pProcessFilter, nullptr);
        // A new filter starts without these bindings, so an action that replaces it has to bind
        // the loaded textures again, even if it did not reload them.
        EXPECT_EQ(cell->m_pProcessFilter->m_pMaterialTextures[GLImageBasedLightFilter::kSlotBump],
                  cell->m_mapTextures[kIBLTextureBump].get());
        EXPECT_EQ(cell->m_pProcessFilter->m_pMaterialTextures[GLImageBasedLightFilter::kSlotDFG],
                  cell->m_mapTextures[kIBLTextureDFG].get());
      }
    }
  }
}

TEST_F(EffectImageBasedLightCellControlsTest, ARebuildThatFailsLeavesTheCellUninitialised) {
  // Without a service context neither the filter nor the textures can be rebuilt.
  const std::vector<int> rebuilding = {3, 7, 8, 10, 16, 20, 21, 24, 28, 31, 33, 34, 36, 39};
  // These are the positions that rebuild something in the table above, except for path control 9.
  ASSERT_FALSE(rebuilding.empty());
  for (int position : rebuilding) {
    SCOPED_TRACE(position);
    EffectImageBasedLightCell* cell = MakeCell({{"Samplers", BasicSamplers()}});
    ASSERT_TRUE(cell->Initialize());
    // Taken away after a successful start, so the failure below comes from the action alone.
    cell->m_pServiceContextRef = nullptr;
    lvtest::LogCapture log;
    Fire(cell, position);
    EXPECT_FALSE(cell->m_bIsInit);
    // The message belongs to the diffuse switch. For the other positions the comparison demands
    // that it does not appear.
    EXPECT_EQ(log.Contains("pUseDiffuseTexSwitchCtrl->DispatchFunction InitProcessFilter return "
                           "false!"),
              position == 16);
    // Put back because the cell lives on in the fixture until the test has ended.
    cell->m_pServiceContextRef = m_context.get();
  }

  // The diffuse switch on needs a loaded diffuse texture, and never loads one itself.
  EffectImageBasedLightCell* cell = MakeCell({{"Samplers", BasicSamplers()}});
  ASSERT_TRUE(cell->Initialize());
  WritePng("diffuse.png", 4, {255, 0, 0, 255});
  // Copying the DFG descriptor brings its flags along; the kind and the full path are then
  // changed. This happens after Initialize, so a descriptor exists while no diffuse texture is
  // loaded.
  cell->m_mapSamplers[kIBLTextureDiffuse] = cell->m_mapSamplers[kIBLTextureDFG];
  cell->m_mapSamplers[kIBLTextureDiffuse].m_eName = kIBLTextureDiffuse;
  cell->m_mapSamplers[kIBLTextureDiffuse].m_strFullPath = m_folder.Path() + "diffuse.png";
  {
    lvtest::LogCapture log;
    FireSwitch(cell, 16, true);
    EXPECT_FALSE(cell->m_bIsInit);
    EXPECT_TRUE(
        log.Contains("pUseDiffuseTexSwitchCtrl->DispatchFunction Diffuse texture is nullptr!"));
    // The failed action must not have loaded or inserted anything; a blank entry made by a lookup
    // would show here.
    EXPECT_EQ(cell->m_mapTextures.count(kIBLTextureDiffuse), 0u);
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries().back().tag, "EffectEngine");
  }
  // Once the cell's own Initialize has loaded the textures again the switch binds it.
  FireSwitch(cell, 16, false);
  ASSERT_TRUE(cell->Initialize());
  // The switch is off at this moment, so Initialize loads the diffuse texture because of its
  // descriptor, whatever the switch says.
  ASSERT_EQ(cell->m_mapTextures.count(kIBLTextureDiffuse), 1u);
  {
    lvtest::LogCapture log;
    FireSwitch(cell, 16, true);
    EXPECT_TRUE(cell->m_bIsInit);
    EXPECT_FALSE(log.Contains("pUseDiffuseTexSwitchCtrl"));
    // No load is needed this time; the action takes the texture from the table and puts it in the
    // filter's slot.
    EXPECT_EQ(cell->m_pProcessFilter->m_pMaterialTextures[GLImageBasedLightFilter::kSlotDiffuse],
              cell->m_mapTextures[kIBLTextureDiffuse].get());
  }
}

TEST_F(EffectImageBasedLightCellControlsTest, ModelFileActionLoadsANewModelAndNothingElse) {
  EffectImageBasedLightCell* cell = MakeCell({{"Samplers", BasicSamplers()}});
  ASSERT_TRUE(cell->Initialize());
  const std::shared_ptr<ServiceEngine::ObjectModel> oldModel = cell->m_pObjModel;
  const std::shared_ptr<GLImageBasedLightFilter> oldFilter = cell->m_pProcessFilter;
  // Copies the table with its shared pointers. The comparison below is by address, so it would
  // notice a texture that was reloaded with the same content.
  const IBLTextureTable oldTextures = cell->m_mapTextures;
  EXPECT_EQ(At<ParamPathControl>(cell, 2)->GetPath(), m_folder.Path() + "model.obj");

  FirePath(cell, 2, m_folder.Path() + "other.obj");
  EXPECT_EQ(cell->m_strModelPath, m_folder.Path() + "other.obj");
  ASSERT_NE(cell->m_pObjModel, nullptr);
  // The old model is still held by the local pointer, so a different address means a different
  // object.
  EXPECT_NE(cell->m_pObjModel, oldModel);
  EXPECT_TRUE(cell->m_pObjModel->IsLoaded());
  EXPECT_EQ(cell->m_pProcessFilter, oldFilter);
  EXPECT_EQ(cell->m_mapTextures, oldTextures);
  EXPECT_TRUE(cell->m_bIsInit);

  // A model that does not load logs its own line; the action adds nothing and the cell draws
  // its clear colour.
  lvtest::LogCapture log;
  FirePath(cell, 2, m_folder.Path() + "missing.obj");
  EXPECT_TRUE(log.Contains("fail to load file:"));
  // A failed load still replaces the model by one that holds nothing; the previous mesh is not
  // kept.
  ASSERT_NE(cell->m_pObjModel, nullptr);
  EXPECT_FALSE(cell->m_pObjModel->IsLoaded());
  // A bad model file does not make the cell uninitialised, in contrast to a bad texture. IsLoaded
  // is what tells the two states apart, and the render call below still reports success.
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_TRUE(cell->RenderMaterial(nullptr));
}

}  // namespace
