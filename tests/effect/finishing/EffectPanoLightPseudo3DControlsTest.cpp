// The relighting tuning controls: their order, labels and keys, the blend and debug combos,
// the light list with its defaults, the base colour, the sliders and the path controls, and
// what each change rebuilds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"
#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"
#include "effect/finishing/GLPanoLightBaseProcessFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/gl/GLProgramService.h"
#include "tests/effect/finishing/PanoLightCellTestSupport.h"

namespace {

using EffectEngine::EffectPanoLightPseudo3DBaseCell;
using EffectEngine::EffectPanoLightPseudo3DFaceMaskCell;
using EffectEngine::EffectPanoLightPseudo3DNormalCell;
using EffectEngine::ParamColorControl;
using EffectEngine::ParamComboBoxControl;
using EffectEngine::ParamControlBase;
using EffectEngine::ParamLightInfoControl;
using EffectEngine::ParamPathControl;
using EffectEngine::ParamSliderControl;
using lvtest::FloatImage;

// Works the relighting cells through their tuning controls: a test builds a cell with Tuned, looks
// a control up by its label, narrows it with As, sets a value, dispatches it, and then reads the
// cell's fields and those of its process filter. The cell keeps the value as entered, while the
// filter may hold a derived form of it, so several tests check both sides. Tests that look at
// pixels or at the processing size call UpdateFaces before RenderGrey. The context and the
// material directory come from the base fixture, and one test replaces the context before it
// builds its cell.
class PanoLightControlsTest : public lvtest::PanoLightCellTest {
 protected:
  // GoogleTest runs just this override, so the base set-up has to be called by hand, and before
  // WriteNormals, which builds on the fixture.
  void SetUp() override {
    lvtest::PanoLightCellTest::SetUp();
    WriteNormals();
  }
  // All cells in these tests come through here, with true as the second argument of MakeCell, and
  // the tests rely on the control list being filled afterwards. The caller owns the cell, so raw
  // control pointers taken from it should not be used after it is gone.
  template <class Cell>
  std::unique_ptr<Cell> Tuned(const LVCore::lv_json& json) {
    return MakeCell<Cell>(json, true);
  }
  // Reports a wrong type without stopping the test, because the fatal ASSERT macros cannot be used
  // in a function that returns a value. A null argument or another type gives null, which is why
  // callers follow up with ASSERT_NE before they use the result.
  template <class Control>
  static Control* As(ParamControlBase* control) {
    EXPECT_NE(dynamic_cast<Control*>(control), nullptr);
    return dynamic_cast<Control*>(control);
  }
};

struct Expected {
  const char* label;
  const char* key;
  int32_t type;
};

// Builds the two expected lists from common pieces, since the cells differ just at a few
// positions. The mask list has 1 + 3 + 9 + 1 = 14 rows and the normal list 2 + 3 + 1 + 9 = 15,
// with the mix weight sitting between the shared rows and the sliders.
TEST_F(PanoLightControlsTest, ControlsComeInOrderWithTheirLabelsAndKeys) {
  using namespace EffectEngine;
  const std::vector<Expected> shared = {
      {"叠加类型", "BlendType", kParamControlComboBox}, {"平行光", "", kParamControlLightInfo},
      {"基础色", "", kParamControlColor}};
  // Despite its name this list also carries the debug combo and the fetch check box, because they
  // follow the sliders in both cells.
  const std::vector<Expected> sliders = {
      {"光影最小值", "", kParamControlSlider},          {"光影最大值", "", kParamControlSlider},
      {"光影阈值", "", kParamControlSlider},            {"脸轮廓系数", "", kParamControlSlider},
      {"额头轮廓系数", "", kParamControlSlider},        {"羽化采样间隔", "BlurInterval", kParamControlSlider},
      {"缩略图比例", "ScaleFactor", kParamControlSlider}, {"显示选项", "", kParamControlComboBox},
      {"强制关闭FBOFetch", "ForceDisableFBOFetch", kParamControlCheck}};
  std::vector<Expected> mask = {{"全图法向量", "", kParamControlPath}};
  mask.insert(mask.end(), shared.begin(), shared.end());
  mask.insert(mask.end(), sliders.begin(), sliders.end());
  mask.push_back({"显示Mask数据", "ShowMask", kParamControlBool});
  std::vector<Expected> normal = {{"全图法向量", "", kParamControlPath},
                                  {"面部法向量", "", kParamControlPath}};
  normal.insert(normal.end(), shared.begin(), shared.end());
  normal.push_back({"法向量混合权重", "", kParamControlSlider});
  normal.insert(normal.end(), sliders.begin(), sliders.end());

  auto maskCell = Tuned<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  auto normalCell =
      Tuned<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "face.png"}));
  const std::pair<EffectPanoLightPseudo3DBaseCell*, const std::vector<Expected>*> cells[] = {
      {maskCell.get(), &mask}, {normalCell.get(), &normal}};
  for (const auto& entry : cells) {
    SCOPED_TRACE(entry.first->m_strType);
    const auto& controls = entry.first->m_vecParamControls;
    // Has to be fatal: the loop below indexes the expected list with positions of the control
    // list.
    ASSERT_EQ(controls.size(), entry.second->size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const Expected& e = (*entry.second)[i];
      EXPECT_EQ(controls[i]->GetLabel(), e.label) << i;
      EXPECT_EQ(controls[i]->GetKeyName(), e.key) << i;
      EXPECT_EQ(controls[i]->GetControlType(), e.type) << i;
      EXPECT_EQ(controls[i]->GetParamFlag(), -1) << i;
      // Each is on both lists.
      const auto& exposed = entry.first->m_vecExposedParamControls;
      // Looks for the address, so the exposed list must refer to the very same object; another
      // control with an equal label would not do.
      EXPECT_NE(std::find(exposed.begin(), exposed.end(), controls[i].get()), exposed.end()) << i;
    }
  }
}

TEST_F(PanoLightControlsTest, BlendAndDebugCombosRebuildTheLightingProgram) {
  auto cell = Tuned<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  auto* blend = As<ParamComboBoxControl>(Control(*cell, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->GetItems().size(), 14u);
  const ServiceEngine::GlobalStateService* state = m_context->GetGlobalStateService();
  ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  for (int32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(blend->GetItems()[i].nValue, i);
    EXPECT_EQ(blend->GetItems()[i].strLabel, state->GetTip(programs->m_mapColorBlendModeDefine[i]));
  }
  EXPECT_EQ(blend->GetCurrentValue(), 9);
  // Kept for its address alone. The dispatch below replaces the filter, so this pointer may dangle
  // afterwards and must not be followed.
  const auto* before = cell->m_pProcessFilter.get();
  blend->SelectValue(4);
  Dispatch(blend);
  EXPECT_EQ(cell->m_nBlendType, 4);
  EXPECT_NE(cell->m_pProcessFilter.get(), before);
  // A search with rfind from position 0 can match at the very start or not at all, so this checks
  // that the blend define comes first in the list.
  EXPECT_EQ(cell->m_pProcessFilter->GetDefines().rfind("SCREEN", 0), 0u);
  EXPECT_TRUE(cell->m_bIsInit);

  // The shadow-ratio view: the program ends with its define and the frame turns grey.
  UpdateFaces({});
  auto* debug = As<ParamComboBoxControl>(Control(*cell, "显示选项"));
  ASSERT_NE(debug, nullptr);
  ASSERT_EQ(debug->GetItems().size(), 4u);
  EXPECT_EQ(debug->GetItems()[3].strLabel, "显示光影比例");
  EXPECT_EQ(debug->GetCurrentValue(), 0);
  debug->SelectValue(3);
  Dispatch(debug);
  EXPECT_EQ(cell->m_nDebugMode, 3);
  const std::string defines = cell->m_pProcessFilter->GetDefines();
  // Compares the last 19 characters, the length of the expected define with its separator. The
  // define string must be at least that long, as the unsigned subtraction would otherwise wrap and
  // substr would throw.
  EXPECT_EQ(defines.substr(defines.size() - std::string(";DEBUG_SHADOW_RATIO").size()),
            ";DEBUG_SHADOW_RATIO");
  const FloatImage out = RenderGrey(*cell);
  // The CPU reference runs with the same debug mode, and its first channel stands for all three,
  // because the view should write one ratio to red, green and blue alike.
  const float ratio = lvtest::LightPixel([] {
                        lvtest::LightSetup s = EntrySetup();
                        s.debug = 3;
                        return s;
                      }(),
                                         {0, 0, 0}, {128.0f / 255, 128.0f / 255, 1.0f}, 1.0f)[0];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.At(40, 40, c), ratio, 2.0f / 255);

  // A rebuild that fails leaves the cell uninitialised.
  ServiceEngine::ServiceContext* context = cell->m_pServiceContextRef;
  // Taking the context away is what makes the rebuild fail. The pointer is saved first and put
  // back afterwards, and the second dispatch of the unchanged value 3 shows that a rebuild does
  // not depend on the selection having moved.
  cell->m_pServiceContextRef = nullptr;
  Dispatch(debug);
  EXPECT_FALSE(cell->m_bIsInit);
  cell->m_pServiceContextRef = context;
  Dispatch(debug);
  EXPECT_TRUE(cell->m_bIsInit);
}

TEST_F(PanoLightControlsTest, LightControlShowsTheConfiguredLightsThenDefaults) {
  auto cell = Tuned<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  auto* lights = As<ParamLightInfoControl>(Control(*cell, "平行光"));
  ASSERT_NE(lights, nullptr);
  EXPECT_EQ(lights->GetLightCapacity(), 6);
  EXPECT_EQ(lights->GetActiveLightCount(), 2);
  EXPECT_FALSE(lights->GetFlag1());
  EXPECT_FALSE(lights->GetFlag2());
  EXPECT_TRUE(lights->GetFlag3());
  // The ranges are stored with the larger bound first: index 0 holds 150 and index 1 holds -150.
  EXPECT_FLOAT_EQ(lights->m_fPositionRange[0], 150.0f);
  EXPECT_FLOAT_EQ(lights->m_fPositionRange[1], -150.0f);
  EXPECT_FLOAT_EQ(lights->m_fIntensityRange[0], 1.0f);
  EXPECT_FLOAT_EQ(lights->m_fIntensityRange[1], 0.0f);
  ASSERT_EQ(lights->GetLightPositions().size(), 6u);
  EXPECT_EQ(lights->GetLightPositions()[1], (std::vector<float>{-1.0f, 0.5f, 1.0f}));
  EXPECT_NEAR(lights->GetLightColors()[0][1], 230.0f / 255, 1e-6f);
  EXPECT_FLOAT_EQ(lights->GetLightIntensities()[1], 0.3f);
  // The two configured lights fill slots 0 and 1. Slots 2 to 5 lie beyond the active count but
  // still hold complete values, so raising the count shows usable lights.
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(lights->GetLightPositions()[i], (std::vector<float>{0.0f, 0.0f, 10.0f}));
    EXPECT_EQ(lights->GetLightColors()[i], (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(lights->GetLightIntensities()[i], 1.0f);
  }
}

TEST_F(PanoLightControlsTest, WithoutLightsTheControlWritesOneOverheadWhiteLight) {
  LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
  json.erase("DirLightPos");
  json.erase("DirLightColor");
  json["BlendType"] = 0;
  auto cell = Tuned<EffectPanoLightPseudo3DFaceMaskCell>(json);
  auto* lights = As<ParamLightInfoControl>(Control(*cell, "平行光"));
  ASSERT_NE(lights, nullptr);
  EXPECT_EQ(lights->GetActiveLightCount(), 1);
  // Control and filter differ at this point: the control already offers one light, but the filter
  // has none until the control is dispatched.
  EXPECT_EQ(cell->m_pProcessFilter->m_nLightCount, 0);
  Dispatch(lights);
  ASSERT_EQ(cell->m_vecDirLightPos.size(), 1u);
  EXPECT_EQ(cell->m_vecDirLightPos[0], (std::array<float, 3>{{0.0f, 0.0f, 10.0f}}));
  EXPECT_EQ(cell->m_vecDirLightColor[0], (std::array<float, 4>{{1.0f, 1.0f, 1.0f, 1.0f}}));
  ASSERT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pProcessFilter->m_nLightCount, 1);
  // Blend NORMAL: the frame takes the light colour, white plus the base colour.
  UpdateFaces({});
  const FloatImage out = RenderGrey(*cell);
  // White plus a non-negative base colour reaches or passes 1 and is held at 1, so the result does
  // not depend on the exact base colour.
  EXPECT_NEAR(out.At(10, 10, 0), 1.0f, 2.0f / 255);
  EXPECT_NEAR(out.At(200, 100, 2), 1.0f, 2.0f / 255);
}

TEST_F(PanoLightControlsTest, ColourAndSlidersReachTheCellAndTheFilter) {
  auto cell = Tuned<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "face.png"}));
  auto* colour = As<ParamColorControl>(Control(*cell, "基础色"));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(std::vector<int>(colour->GetColorValue(), colour->GetColorValue() + 4),
            (std::vector<int>{60, 60, 60, 255}));
  EXPECT_TRUE(colour->GetFirstOption());
  EXPECT_FALSE(colour->GetSecondOption());
  const int red[4] = {255, 0, 0, 128};
  colour->SetColorValue(red, 4);
  colour->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_vBaseColor[0], 1.0f);
  EXPECT_NEAR(cell->m_vBaseColor[3], 128.0f / 255, 1e-6f);
  // The control works in 0 to 255, the cell in 0 to 1, and the filter receives the colour
  // multiplied by its alpha. Red 255 with alpha 128 is 1.0 in the cell but 1.0 x 128 / 255, about
  // 0.502, in the filter.
  EXPECT_NEAR(cell->m_pProcessFilter->m_vBaseColor[0], 128.0f / 255, 1e-6f);

  // Sliders start changed, hold the cell's value and their range.
  auto* mix = As<ParamSliderControl>(Control(*cell, "法向量混合权重"));
  ASSERT_NE(mix, nullptr);
  EXPECT_TRUE(mix->IsChanged());
  EXPECT_FLOAT_EQ(mix->GetValue(), 0.5f);
  EXPECT_FLOAT_EQ(mix->GetDefaultValue(), 0.5f);
  mix->SetValue(0.25f);
  Dispatch(mix);
  EXPECT_FLOAT_EQ(cell->m_fNormalMixWeight, 0.25f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fNormalMixWeight, 0.25f);

  auto* minimum = As<ParamSliderControl>(Control(*cell, "光影最小值"));
  ASSERT_NE(minimum, nullptr);
  minimum->SetValue(0.9f);  // above the maximum of 0.7
  Dispatch(minimum);
  EXPECT_FLOAT_EQ(cell->m_fShadowMinVal, 0.9f);
  // The cell keeps the entered 0.9, while the filter gets a minimum held just under the maximum,
  // so the two stay apart. The gap of 0.000001 is about 17 float steps at 0.7, and EXPECT_FLOAT_EQ
  // allows four, so a plain 0.7 would fail here.
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fShadowMinVal, 0.7f - 0.000001f);

  auto* blur = As<ParamSliderControl>(Control(*cell, "羽化采样间隔"));
  ASSERT_NE(blur, nullptr);
  EXPECT_FLOAT_EQ(blur->GetLowerBound(), 1.0f);
  EXPECT_FLOAT_EQ(blur->GetUpperBound(), 15.0f);

  // The scale: the next frame computes the processing size again at the same frame size.
  UpdateFaces({});
  // This frame must come before the change, so that a processing size is already stored and the
  // later 64 proves that the stored 128 was replaced.
  RenderGrey(*cell);
  EXPECT_EQ(cell->m_nProcessWidth, 128);
  auto* scale = As<ParamSliderControl>(Control(*cell, "缩略图比例"));
  ASSERT_NE(scale, nullptr);
  EXPECT_FLOAT_EQ(scale->GetLowerBound(), 0.01f);
  scale->SetValue(0.25f);
  Dispatch(scale);
  RenderGrey(*cell);
  EXPECT_EQ(cell->m_nProcessWidth, 64);
  EXPECT_EQ(cell->m_nProcessHeight, 64);
}

TEST_F(PanoLightControlsTest, FetchSwitchRebuildsTheFiltersAndKeepsTheCellReady) {
  // The old context goes first, so two never exist side by side, and this happens before any cell
  // is made, because a cell keeps a plain pointer to its context.
  m_context.reset();
  {
    // The GPU identity is in force just while the context is constructed, so that is when it has
    // to be picked up. The new context then needs its face service and material path set again.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  m_context->GetFace2DService()->Initialize();
  m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  LVCore::lv_json json = Entry("Normal", {"whole.png", "face.png"});
  json["ForceDisableFBOFetch"] = false;
  auto cell = Tuned<EffectPanoLightPseudo3DNormalCell>(json);
  // Without this precondition the later check that fetch is off would prove nothing.
  ASSERT_TRUE(cell->m_pProcessFilter->m_bUseFBOFetch);
  auto* fetch = As<EffectEngine::ParamCheckControl>(Control(*cell, "强制关闭FBOFetch"));
  ASSERT_NE(fetch, nullptr);
  fetch->SetValue(true);
  fetch->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
  // Without its face normal image the rebuilt cell is not ready.
  cell->m_pFaceNormalTexture.reset();
  // Switching back rebuilds the filters but does not load the dropped image again, so readiness
  // depends on the texture still being held.
  fetch->SetValue(false);
  fetch->Dispatch();
  EXPECT_FALSE(cell->m_bIsInit);
}

TEST_F(PanoLightControlsTest, PathControlsReloadTheirMaterial) {
  auto cell = Tuned<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "face.png"}));
  auto* face = As<ParamPathControl>(Control(*cell, "面部法向量"));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetPath(), m_dir.Path() + "/face.png");
  const uint8_t other[4] = {200, 128, 200, 255};
  const std::string path = m_dir.Path() + "/" + WriteMaterial("other.png", 8, 8, other);
  face->SetPath(path);
  Dispatch(face);
  // Index 1 is the face image and follows the order of the names given to Entry, with the
  // whole-frame image at index 0.
  EXPECT_EQ(cell->m_vecMaterialPaths[1], path);
  EXPECT_NE(cell->m_pFaceNormalTexture, nullptr);
  EXPECT_TRUE(cell->m_bIsInit);
  // A path that does not load leaves the cell uninitialised; an empty one changes nothing.
  face->SetPath(m_dir.Path() + "/missing.png");
  Dispatch(face);
  EXPECT_FALSE(cell->m_bIsInit);
  face->SetPath("");
  Dispatch(face);
  // The failed path stays stored even though its image did not load, and the empty path does not
  // overwrite it.
  EXPECT_EQ(cell->m_vecMaterialPaths[1], m_dir.Path() + "/missing.png");

  auto mask = Tuned<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  auto* show = As<EffectEngine::ParamBoolControl>(Control(*mask, "显示Mask数据"));
  ASSERT_NE(show, nullptr);
  show->SetValue(true);
  Dispatch(show);
  EXPECT_TRUE(mask->m_bShowMask);
}

}  // namespace
