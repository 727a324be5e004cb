// The tuning panel of the offset-map reshape cell: its four switches, a part selector and per
// part its type, side, rectangle, image path and degree. Only the selected part's controls are
// shown.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/reshape/EffectFacialRefineV2Cell.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"

namespace EffectEngine {

namespace {

struct NamedValue {
  int32_t value;
  const char* name;
};

// An item's value, not its position in the table, is what the combo box hands back, so the values
// must match the part types the cell stores. The entry 10 equals kEyePartType, and -1 is a part's
// default type.
constexpr NamedValue kPartTypeNames[] = {
    {-1, "未定义(非眼部)"}, {0, "额头"},  {10, "眼睛"}, {20, "鼻子"},     {30, "嘴巴"},
    {40, "脸庞"},           {50, "脸型"}, {60, "长腿"}, {70, "大眼娃娃"}, {80, "眉毛"},
};

constexpr NamedValue kSideNames[] = {{0, "全脸"}, {1, "仅左侧"}, {2, "仅右侧"}};

// The raw pointer is taken before the move, because `owned` is empty afterwards. The cell then
// owns the control, and the returned pointer serves the callbacks only as long as the cell keeps
// it. The label doubles as the key name, so labels within one panel should differ.
template <class T>
T* AppendControl(EffectBaseCell& cell, const std::string& label) {
  auto owned = std::make_unique<T>();
  T* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel(label);
  control->SetKeyName(label);
  cell.AddParamControl(std::move(owned));
  return control;
}

template <std::size_t N>
ParamComboBoxControl* AppendCombo(EffectBaseCell& cell, const std::string& label,
                                  const NamedValue (&items)[N], int32_t value) {
  auto* combo = AppendControl<ParamComboBoxControl>(cell, label);
  for (const NamedValue& item : items) combo->AddItem(item.value, item.name);
  combo->SetDefaultValue(value);
  return combo;
}

ParamCheckControl* AppendCheck(EffectBaseCell& cell, const char* label, bool value) {
  auto* check = AppendControl<ParamCheckControl>(cell, label);
  check->SetDefaultValue(value);
  return check;
}

// A type outside the table gives an empty name, so its label ends in "()".
std::string FacialRefineV2PartTypeName(int32_t type) {
  for (const NamedValue& item : kPartTypeNames) {
    if (item.value == type) return item.name;
  }
  return std::string();
}

// Index 2 with type 20 gives "Part-0002(鼻子)". The index keeps two parts of the same type apart,
// and snprintf cuts anything beyond 200 bytes.
std::string FacialRefineV2PartLabel(int32_t index, int32_t type) {
  char buffer[201];
  std::snprintf(buffer, sizeof(buffer), "Part-%04d(%s)", index,
                FacialRefineV2PartTypeName(type).c_str());
  return buffer;
}

}  // namespace

void EffectFacialRefineV2Cell::UpdateControlVisibility() {
  for (std::size_t i = 0; i < m_vecPartControls.size(); ++i) {
    // Control groups are matched to the selection by position, so a selection that matches no
    // group hides them all.
    const bool shown = static_cast<int32_t>(i) == m_nSelectedPart;
    for (ParamControlBase* control : m_vecPartControls[i]) control->SetVisible(shown);
  }
}

void EffectFacialRefineV2Cell::GenerateParamControls() {
  EffectBaseCell::GenerateParamControls();
  m_vecPartControls.clear();

  auto* uvSwitch = AppendCheck(*this, "ForceDisableUVMap", m_bForceDisableUVMap);
  auto* catmull = AppendCheck(*this, "CatMullRomSample", m_bCatMullRomSample);
  auto* edge = AppendCheck(*this, "EdgeProtection", m_bEdgeProtection);
  auto* floatData = AppendCheck(*this, "FloatData", m_bFloatData);
  // Catmull-Rom sampling acts on the direct path only.
  const auto showCatmull = [this, catmull]() {
    // Hidden in one case only: the UV map is enabled and this cell does not switch it off.
    catmull->SetVisible(!IsUVMapEnabled() || m_bForceDisableUVMap);
  };
  showCatmull();
  uvSwitch->SetDispatchFunction([this, uvSwitch, showCatmull]() {
    m_bForceDisableUVMap = uvSwitch->GetValue();
    // InvalidateUVMap() would do nothing once the flag just stored is true, yet the map must also
    // be rebuilt when this cell drops out of it. Hence the test on IsUVMapEnabled() alone.
    if (IsUVMapEnabled()) m_pServiceContextRef->GetUVMapService()->Invalidate();
    showCatmull();
  });
  catmull->SetDispatchFunction([this, catmull]() {
    m_bCatMullRomSample = catmull->GetValue();
    InitFilters();
    // InitFilters() answers for the filters only, so readiness is worked out again over filters,
    // parts and buffers together.
    m_bIsInit = IsFullyInitialized();
  });
  edge->SetDispatchFunction([this, edge]() {
    m_bEdgeProtection = edge->GetValue();
    InitFilters();
    m_bIsInit = IsFullyInitialized();
  });
  floatData->SetDispatchFunction([this, floatData]() {
    m_bFloatData = floatData->GetValue();
    m_pOffsetFbo.reset();
    m_pEyeOffsetFbo.reset();
    const bool made = GenerateInnerBuffer();
    m_bIsInit = IsFullyInitialized();
    if (!made) return;
    // The new buffers do not hold the earlier fused map. A part steady at 0.6 would show no change
    // and not be fused again; with 0 stored, the difference is 0.6, well above the 1e-5 threshold.
    for (std::vector<FacialRefineV2Part>* list : {&m_vecEyeParts, &m_vecOtherParts}) {
      for (FacialRefineV2Part& part : *list) part.m_fStrength = 0.0f;
    }
  });

  // The parts, eye parts first, by number.
  std::vector<FacialRefineV2Part*> parts;
  // These pointers are captured by the callbacks below, so neither vector may grow, shrink or be
  // reordered while the controls are in use.
  for (FacialRefineV2Part& part : m_vecEyeParts) parts.push_back(&part);
  for (FacialRefineV2Part& part : m_vecOtherParts) parts.push_back(&part);
  // A selection kept from an earlier panel may no longer fit: 4 with three parts falls back to 0.
  if (m_nSelectedPart < 0 || m_nSelectedPart >= static_cast<int32_t>(parts.size())) {
    m_nSelectedPart = 0;
  }
  auto* selector = AppendControl<ParamComboBoxControl>(*this, "PartSelect");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    selector->AddItem(static_cast<int32_t>(i),
                      FacialRefineV2PartLabel(static_cast<int32_t>(i), parts[i]->m_nPartType));
  }
  // Items were added in order from 0, so index and value are the same number here.
  if (!parts.empty()) selector->SetDefaultIndex(m_nSelectedPart);
  selector->SetDispatchFunction([this, selector]() {
    m_nSelectedPart = selector->GetCurrentValue();
    UpdateControlVisibility();
  });

  for (std::size_t i = 0; i < parts.size(); ++i) {
    FacialRefineV2Part* part = parts[i];
    const std::string label = FacialRefineV2PartLabel(static_cast<int32_t>(i), part->m_nPartType);
    std::vector<ParamControlBase*> controls;

    auto* type = AppendCombo(*this, label + " PartType", kPartTypeNames, part->m_nPartType);
    type->SetDispatchFunction([part, type]() { part->m_nPartType = type->GetCurrentValue(); });
    controls.push_back(type);

    auto* side = AppendCombo(*this, label + " TransformFacePartType", kSideNames,
                             part->m_nTransformFacePartType);
    side->SetDispatchFunction([part, side]() {
      part->m_nTransformFacePartType = side->GetCurrentValue();
      // The side alters the fused map while the degree stays the same, so the stored strength is
      // zeroed to make the part count as changed.
      part->m_fStrength = 0.0f;
    });
    controls.push_back(side);

    auto* roi = AppendControl<ParamRoiRectControl>(*this, label + " RoiRect");
    roi->SetDefaultValue(part->m_aRoiRect, 4);
    roi->SetValue(part->m_aRoiRect, 4);
    // Cleared last, so that filling in the initial rectangle is not taken for an edit.
    roi->SetChanged(false);
    roi->SetDispatchFunction([part, roi]() {
      for (int k = 0; k < 4; ++k) part->m_aRoiRect[k] = roi->GetValue()[k];
      part->m_fStrength = 0.0f;
    });
    controls.push_back(roi);

    auto* path = AppendControl<ParamPathControl>(*this, label + " Path");
    path->SetPath(part->m_strPath);
    path->SetDispatchFunction([this, part, path]() {
      part->m_strPath = path->GetPath();
      // The path must be stored first, since loading goes by each part's path. It runs over all
      // parts, after which readiness is checked again.
      LoadPartTextures();
      m_bIsInit = IsFullyInitialized();
      part->m_fStrength = 0.0f;
    });
    controls.push_back(path);

    // A part may have no degree; its group then holds just the four controls above.
    if (part->m_pDegree != nullptr) {
      DegreeParam* degree = part->m_pDegree;
      degree->m_funcParamApplied = [this, degree]() {
        degree->UpdateState();
        DeclareRequireData();
      };
      degree->m_funcDegreeChanged = [this]() { InvalidateUVMap(); };
      for (ParamControlBase* control : degree->GetParamControls()) {
        // The degree's controls already exist, so they are only listed by pointer here and not
        // passed through AddParamControl.
        m_vecExposedParamControls.push_back(control);
        controls.push_back(control);
      }
    }
    // Added for every part, so that group i always belongs to selector item i.
    m_vecPartControls.push_back(std::move(controls));
  }
  UpdateControlVisibility();
}

}  // namespace EffectEngine
