/*
 * Shifts hue, saturation and lightness of the teeth in eight colour bands. Three float arrays are
 * the shared state: Read fills them from "HslOpt", the sliders write straight into them, and
 * Render copies them into the filter through the callback it gives RenderTeeth. A changed value
 * therefore shows in the next drawn frame without rebuilding a filter. Render draws nothing until
 * Initialize has succeeded.
 */
#include "effect/brighten/EffectWhitenTeethHslCell.h"

#include <algorithm>
#include <utility>

#include "effect/brighten/GLWhitenTeethProcessWithHslFilter.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"

namespace EffectEngine {

namespace {

struct Band {
  const char* label;
  const char* name;
};
// The position here is the band index of the three arrays, of the "HslOpt" values and of the
// filter's parameters, so reordering the entries would change the meaning of stored settings.
const Band kBands[EffectWhitenTeethHslCell::kBandCount] = {
    {"红色", "Red"},     {"橙色", "Orange"}, {"黄色", "Yellow"}, {"绿色", "Green"},
    {"浅绿色", "Aqua"}, {"蓝色", "Blue"},   {"紫色", "Violet"}, {"洋红", "Magenta"},
};

// Up to eight values of `key` of `block` into `values`; the bands without a value keep theirs.
void ReadBands(const LVCore::lv_json& block, const char* key, float* values) {
  const LVCore::lv_json* found = LVCore::JsonFind(block, key);
  if (found == nullptr) return;
  // A value that is not an array raises a type error here; only a missing key is passed over
  // quietly.
  const LVCore::lv_json::array_t& array = found->get_ref<const LVCore::lv_json::array_t&>();
  // With three values in the array, bands 0 to 2 are replaced and 3 to 7 stay; with ten, the last
  // two are ignored.
  const std::size_t count = std::min<std::size_t>(array.size(), EffectWhitenTeethHslCell::kBandCount);
  for (std::size_t i = 0; i < count; ++i) values[i] = LVCore::JsonToCheckedFloat(array[i]);
}

LVCore::lv_json BandArray(const float* values) {
  LVCore::lv_json array = LVCore::lv_json::array();
  for (int i = 0; i < EffectWhitenTeethHslCell::kBandCount; ++i) {
    array.push_back(static_cast<double>(values[i]));
  }
  return array;
}

}  // namespace

EffectWhitenTeethHslCell::EffectWhitenTeethHslCell() { m_strType = "Hsl"; }

EffectWhitenTeethHslCell::~EffectWhitenTeethHslCell() { m_pHslFilter.reset(); }

void EffectWhitenTeethHslCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectWhitenTeethBaseCell::Read(json, directory);
  if (const LVCore::lv_json* block = LVCore::JsonFind(json, "HslOpt")) {
    ReadBands(*block, "Hue", m_fHue);
    ReadBands(*block, "Saturation", m_fSaturation);
    ReadBands(*block, "Lightness", m_fLightness);
  }
  // Comes last because the sliders take the array contents as their default values; run earlier,
  // they would start from the values before "HslOpt" was read.
  FinishCellRead(*this);
}

void EffectWhitenTeethHslCell::WriteCellOptions(LVCore::lv_json& json) {
  LVCore::lv_json block = LVCore::lv_json::object();
  block["Hue"] = BandArray(m_fHue);
  block["Saturation"] = BandArray(m_fSaturation);
  block["Lightness"] = BandArray(m_fLightness);
  json["HslOpt"] = std::move(block);
}

bool EffectWhitenTeethHslCell::CreateFilters() { return CreateWhitenFilter(m_pHslFilter); }

bool EffectWhitenTeethHslCell::IsReady() const {
  return EffectWhitenTeethBaseCell::IsReady() && m_pHslFilter != nullptr;
}

bool EffectWhitenTeethHslCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  // The checks run left to right, so without a degree parameter no filter is built. If one fails,
  // the flag stays false and the next call goes through the steps again.
  if (m_pDegreeParam != nullptr && CreateFilters() && m_pMaterialInfo != nullptr &&
      m_pMaterialInfo->m_bIsInit) {
    m_bIsInit = true;
  }
  return m_bIsInit;
}

void EffectWhitenTeethHslCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !IsReady() || !HasActiveDegree()) return;
  static const MaskMessages kMessages = {
      "EffectWhitenTeethHslCell::DL MouthMask Data is invalid, replace with a white mask",
      "EffectWhitenTeethHslCell::AllInOne FaceParsing Feature Data is invalid, replace with a "
      "white mask",
      "EffectWhitenTeethHslCell::Render::LipMaskTextureInfo is invalid!",
      "EffectWhitenTeethHslCell::Render::LipMaskTextureInfo is invalid!",
  };
  GLWhitenTeethProcessWithHslFilter& filter = *m_pHslFilter;
  // The values are sent on each drawn frame; components 0, 1 and 2 are hue, saturation and
  // lightness.
  RenderTeeth(doubleBuffer, filter, kMessages, [this, &filter]() {
    for (int i = 0; i < kBandCount; ++i) {
      filter.SetHsbParam(i, 0, m_fHue[i]);
      filter.SetHsbParam(i, 1, m_fSaturation[i]);
      filter.SetHsbParam(i, 2, m_fLightness[i]);
    }
  });
}

void EffectWhitenTeethHslCell::GenerateParamControls() {
  // The group order fixes the slider index as group * 8 + band: the saturation slider of "Green"
  // is 1 * 8 + 3 = 11. It must match the item numbers of the combo box below.
  float* groups[3] = {m_fHue, m_fSaturation, m_fLightness};
  std::vector<std::unique_ptr<ParamSliderControl>> sliders;
  for (float* group : groups) {
    for (int i = 0; i < kBandCount; ++i) {
      auto slider = std::make_unique<ParamSliderControl>();
      slider->SetParamFlag(-1);
      slider->SetLabel(kBands[i].label);
      slider->SetKeyName(kBands[i].name);
      slider->SetRange(-1.0f, 1.0f);
      slider->SetDefaultValue(group[i]);
      slider->SetValue(group[i]);
      ParamSliderControl* raw = slider.get();
      // Points into this cell's own array, so the control must not dispatch after the cell is
      // destroyed.
      float* target = group + i;
      raw->SetDispatchFunction([raw, target]() { *target = raw->GetValue(); });
      sliders.push_back(std::move(slider));
    }
  }

  // Plain pointers are gathered before the owners are moved into AddParamControl; moving a
  // unique_ptr leaves the slider at the same address, so they stay usable in the callback.
  std::vector<ParamSliderControl*> shown;
  for (const auto& slider : sliders) shown.push_back(slider.get());
  // Shows the eight sliders of one component and hides the others.
  const auto showComponent = [shown](int32_t component) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // Integer division gives the group back: sliders 16 to 23 divide to 2 and show for
      // lightness.
      shown[i]->SetVisible(static_cast<int32_t>(i) / kBandCount == component);
    }
  };

  auto comboOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* combo = comboOwned.get();
  combo->SetParamFlag(-1);
  combo->SetLabel("HSL分量选项");
  combo->AddItem(0, "色相", true);
  combo->AddItem(1, "饱和度", true);
  combo->AddItem(2, "亮度", true);
  combo->SetDefaultValue(0);
  combo->SetDispatchFunction([combo, showComponent]() { showComponent(combo->GetCurrentValue()); });
  AddParamControl(std::move(comboOwned));
  // Applies the combo's default by hand, so that just the hue sliders are visible before the first
  // choice.
  showComponent(0);
  for (auto& slider : sliders) AddParamControl(std::move(slider));

  EffectWhitenTeethBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
