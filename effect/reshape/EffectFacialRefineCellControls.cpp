// The tuning panel of the facial refine cell: the cell's switches and offset size, a part
// list and per part a control list, and per control its degree and slider indices, per part
// its pose switch, generator lists and retriangulation switch. Only the selected part's
// controls are shown, and of those only the selected control's.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"

namespace EffectEngine {

namespace {

// The offset size sliders show hundreds of texels.
constexpr float kOffsetSliderScale = 0.01f;
// In texels the sliders run from 200 to 500, one texel a step. The range belongs to the slider
// alone: the listener checks only that the size is finite, at least 1 and fits an int32_t.
constexpr float kOffsetSliderMin = 2.0f;
constexpr float kOffsetSliderMax = 5.0f;
constexpr float kOffsetSliderStep = 0.01f;

// Makes a control, hands its ownership to the cell and returns a plain pointer so the caller can
// go on setting it up. Moving the unique_ptr does not move the control, so the pointer stays good
// for as long as the cell keeps the control. Without a key no key name is set.
template <class T>
T* AppendControl(EffectBaseCell& cell, const std::string& label, const char* key = nullptr) {
  auto owned = std::make_unique<T>();
  T* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel(label);
  if (key != nullptr) control->SetKeyName(key);
  cell.AddParamControl(std::move(owned));
  return control;
}

// The label serves as the key name too. Default and current value are set here, before the caller
// attaches a listener, so filling in a switch cannot run the listener and write back into the
// cell.
ParamBoolControl* AppendSwitch(EffectBaseCell& cell, const char* label, bool value) {
  auto* control = AppendControl<ParamBoolControl>(cell, label, label);
  control->SetDefaultValue(value);
  control->SetValue(value);
  return control;
}

// A side of 280 texels is shown as 2.8; offsetSide in GenerateParamControls does the reverse.
ParamSliderControl* AppendOffsetSlider(EffectBaseCell& cell, const char* label, int32_t side) {
  auto* slider = AppendControl<ParamSliderControl>(cell, label, label);
  slider->SetRange(kOffsetSliderMin, kOffsetSliderMax);
  slider->SetStep(kOffsetSliderStep);
  const float value = static_cast<float>(side) * kOffsetSliderScale;
  slider->SetDefaultValue(value);
  slider->SetValue(value);
  return slider;
}

// Items 0 to count - 1, named by `name`, with `selected` chosen.
ParamSelectItemControl* AppendSelect(EffectBaseCell& cell, const char* label, int32_t count,
                                     const std::function<std::string(int32_t)>& name,
                                     const std::vector<int32_t>& selected) {
  auto* control = AppendControl<ParamSelectItemControl>(cell, label, label);
  for (int32_t i = 0; i < count; ++i) {
    control->m_vecItems.push_back(i);
    control->m_mapItemNames[i] = name(i);
  }
  control->m_vecSelectedItems = selected;
  return control;
}

// The format must take two ints and then a string, in that order, since nothing converts the
// arguments. Text past 127 characters is cut off by snprintf, which still ends the buffer with a
// null.
std::string Format(const char* format, int32_t a, int32_t b, const std::string& text) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), format, a, b, text.c_str());
  return buffer;
}

std::string Format(const char* format, int32_t a, const std::string& text) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), format, a, text.c_str());
  return buffer;
}

// The item a one-of list now holds: its most recent selection, when that is one of its
// `count` items; the selection is then that item alone.
bool TakeSingleSelection(ParamSelectItemControl& control, int32_t count, int32_t& item) {
  // A refusal leaves both the control and `item` as they were, and the caller restores the
  // display. With a selection of {0, 3}, a count of 5 gives item 3 and the selection {3}, while a
  // count of 3 returns false.
  if (control.m_vecSelectedItems.empty()) return false;
  const int32_t picked = control.m_vecSelectedItems.back();
  if (picked < 0 || picked >= count) return false;
  control.m_vecSelectedItems.assign(1, picked);
  item = picked;
  return true;
}

}  // namespace

// Adds the controls in the order of the numbers in the comments below. Listeners run long after
// this method has returned, so they capture `this`, part and control indices, control pointers and
// copies of local helpers, not references to locals.
void EffectFacialRefineCell::GenerateParamControls() {
  const int32_t partCount = static_cast<int32_t>(m_vecParts.size());
  // The records hold plain pointers to controls, so they are emptied rather than reused. Each
  // part's selected control falls back to 0 with them, whereas the selected part is kept if it
  // still exists.
  m_vecEditorRecords.clear();
  m_vecEditorRecords.resize(m_vecParts.size());
  if (m_nSelectedPart < 0 || m_nSelectedPart >= partCount) m_nSelectedPart = 0;

  // 1 to 7: the cell's switches and offset size.
  ParamBoolControl* uvMapSwitch = AppendSwitch(*this, "ForceDisableUVMap", m_bForceDisableUVMap);
  uvMapSwitch->SetEnabled(IsUVMapActive());
  ParamBoolControl* catmullRom = AppendSwitch(*this, "CatMullRomSample", m_bCatMullRomSample);
  ParamBoolControl* edgeProtection = AppendSwitch(*this, "EdgeProtection", m_bEdgeProtection);
  // Checked for the offset texture, unchecked for meshes drawn directly.
  auto* meshMode = AppendControl<ParamCheckControl>(*this, "OffsetTexture", "OffsetTexture");
  meshMode->SetDefaultValue(!m_bCommonMesh);
  ParamBoolControl* floatData = AppendSwitch(*this, "FloatData", m_bFloatData);
  ParamSliderControl* offsetWidth = AppendOffsetSlider(*this, "OffsetWidth", m_nOffsetWidth);
  ParamSliderControl* offsetHeight = AppendOffsetSlider(*this, "OffsetHeight", m_nOffsetHeight);
  for (ParamControlBase* control : {static_cast<ParamControlBase*>(floatData),
                                    static_cast<ParamControlBase*>(offsetWidth),
                                    static_cast<ParamControlBase*>(offsetHeight)}) {
    control->SetEnabled(!m_bCommonMesh);
  }

  uvMapSwitch->SetDispatchFunction([this, uvMapSwitch]() {
    m_bForceDisableUVMap = uvMapSwitch->GetValue();
    if (IsUVMapActive()) m_pServiceContextRef->GetUVMapService()->Invalidate();
  });
  // New filters alone never make the cell initialised: the whole rule decides.
  auto refilter = [this]() {
    CreateFilters();
    m_bIsInit = IsFullyInitialized();
  };
  // Both filter switches store their flag before the filters are made again, so that the new value
  // can take effect. Each listener keeps its own copy of `refilter`, which is a local of this
  // method.
  catmullRom->SetDispatchFunction([this, catmullRom, refilter]() {
    m_bCatMullRomSample = catmullRom->GetValue();
    refilter();
  });
  edgeProtection->SetDispatchFunction([this, edgeProtection, refilter]() {
    m_bEdgeProtection = edgeProtection->GetValue();
    refilter();
  });
  meshMode->SetDispatchFunction([this, meshMode, floatData, offsetWidth, offsetHeight]() {
    m_bCommonMesh = !meshMode->GetValue();
    floatData->SetEnabled(!m_bCommonMesh);
    offsetWidth->SetEnabled(!m_bCommonMesh);
    offsetHeight->SetEnabled(!m_bCommonMesh);
  });
  floatData->SetDispatchFunction([this, floatData]() { m_bFloatData = floatData->GetValue(); });
  // Writes the slider's value back as texels into the member passed as `side`. A refused value
  // leaves that member alone, so the last usable size stays in force.
  auto offsetSide = [](ParamSliderControl* slider, int32_t& side) {
    // Adding 0.5 before the truncation below rounds to the nearest texel: 2.8 gives about 280.5
    // and so 280, even if the float division lands just under 280.
    const float texels = slider->GetValue() / kOffsetSliderScale + 0.5f;
    // The host may send any number; a size the texture pool cannot make is refused.
    if (!std::isfinite(texels) || texels < 1.0f ||
        texels >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
      LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineCell::%s:: %s %f gives no texture size, kept %d",
              "GenerateParamControls", slider->GetLabel().c_str(),
              static_cast<double>(slider->GetValue()), side);
      return;
    }
    // The cast is defined for whatever gets here: as a float the largest int32_t becomes
    // 2147483648, and the test above refuses that value and everything over it.
    side = static_cast<int32_t>(texels);
  };
  offsetWidth->SetDispatchFunction(
      [this, offsetWidth, offsetSide]() { offsetSide(offsetWidth, m_nOffsetWidth); });
  offsetHeight->SetDispatchFunction(
      [this, offsetHeight, offsetSide]() { offsetSide(offsetHeight, m_nOffsetHeight); });

  // 8: the part list.
  ParamSelectItemControl* partSelect = AppendSelect(
      *this, "Part", partCount,
      [this](int32_t j) {
        const int32_t type = m_vecParts[static_cast<std::size_t>(j)].m_nType;
        return Format("%02d(%d-%s)", j, type, ServiceEngine::GetPartTypeName(type));
      },
      partCount > 0 ? std::vector<int32_t>{m_nSelectedPart} : std::vector<int32_t>{});
  partSelect->SetDispatchFunction([this, partSelect]() {
    int32_t part = 0;
    if (!TakeSingleSelection(*partSelect, static_cast<int32_t>(m_vecParts.size()), part)) {
      LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineCell::%s:: no part of the %d selected, kept %d",
              "GenerateParamControls", static_cast<int>(m_vecParts.size()), m_nSelectedPart);
      // The refused selection is replaced by the one in force, so that the list names the part
      // whose controls are visible.
      partSelect->m_vecSelectedItems.assign(1, m_nSelectedPart);
      return;
    }
    m_nSelectedPart = part;
    UpdateControlVisibility();
  });

  // 9: each part's control list.
  for (int32_t j = 0; j < partCount; ++j) {
    FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(j)];
    FacialRefineEditorRecord& record = m_vecEditorRecords[static_cast<std::size_t>(j)];
    const int32_t controlCount = static_cast<int32_t>(part.m_vecCtrlDegrees.size());
    if (record.m_nSelectedCtrl < 0 || record.m_nSelectedCtrl >= controlCount) record.m_nSelectedCtrl = 0;
    // The naming function may hold a reference to the part because AppendSelect calls it while
    // filling the list and does not store it.
    ParamSelectItemControl* controlSelect = AppendSelect(
        *this, "Control", controlCount,
        [&part](int32_t i) {
          const DegreeParam* degree = part.m_vecCtrlDegrees[static_cast<std::size_t>(i)];
          return Format("%02d-%s", i, DegreeParam::GetParamFlagName(degree->GetParamFlag()));
        },
        controlCount > 0 ? std::vector<int32_t>{record.m_nSelectedCtrl} : std::vector<int32_t>{});
    // The part and its record are looked up by index at each change, so the listener keeps no
    // reference into either vector.
    controlSelect->SetDispatchFunction([this, j, controlSelect]() {
      FacialRefineEditorRecord& selected = m_vecEditorRecords[static_cast<std::size_t>(j)];
      const int32_t count =
          static_cast<int32_t>(m_vecParts[static_cast<std::size_t>(j)].m_vecCtrlDegrees.size());
      int32_t control = 0;
      if (!TakeSingleSelection(*controlSelect, count, control)) {
        LV_LOGE(LV_TAG_EFFECT,
                "EffectFacialRefineCell::%s:: part %d: no control of the %d selected, kept %d",
                "GenerateParamControls", j, count, selected.m_nSelectedCtrl);
        controlSelect->m_vecSelectedItems.assign(1, selected.m_nSelectedCtrl);
        return;
      }
      selected.m_nSelectedCtrl = control;
      UpdateControlVisibility();
    });
    record.m_vecPartControls.push_back(controlSelect);
  }

  // 10: each control's degree and the slider indices it sets.
  for (int32_t j = 0; j < partCount; ++j) {
    FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(j)];
    FacialRefineEditorRecord& record = m_vecEditorRecords[static_cast<std::size_t>(j)];
    const int32_t sliderCount = static_cast<int32_t>(part.m_vecDefaultDegreeList.size());
    const std::vector<std::string> sliderNames = ServiceEngine::GetPartParamNames(part.m_nType);
    const int32_t controlCount =
        static_cast<int32_t>(std::min(part.m_vecCtrlDegrees.size(), part.m_vecCtrlIndexLists.size()));
    for (int32_t i = 0; i < controlCount; ++i) {
      DegreeParam& degree = *part.m_vecCtrlDegrees[static_cast<std::size_t>(i)];
      // The degree keeps the listener it already has (the face-data declaration under the
      // tuning panel) and also tells the UV map to rebuild.
      std::function<void()> earlier = degree.m_funcDegreeChanged;
      InstallDegreeCallback(degree);
      std::function<void()> uvMap = degree.m_funcDegreeChanged;
      // Both functions are copies, since this assignment overwrites the field they came from.
      // Either may be empty, and calling an empty std::function throws, hence the tests.
      degree.m_funcDegreeChanged = [earlier, uvMap]() {
        if (earlier) earlier();
        if (uvMap) uvMap();
      };
      // The control's group is the degree's own controls plus the index list appended below;
      // UpdateControlVisibility shows or hides them together.
      std::vector<ParamControlBase*>& controls = record.m_mapCtrlControls[i];
      controls = degree.GetParamControls();

      ParamSelectItemControl* indexList = AppendSelect(
          *this, "CtrlIndex", sliderCount,
          [&sliderNames](int32_t k) {
            // Sliders beyond the names known for the part type are shown by number: with three
            // names, item 3 reads "3".
            return static_cast<std::size_t>(k) < sliderNames.size()
                       ? sliderNames[static_cast<std::size_t>(k)]
                       : std::to_string(k);
          },
          part.m_vecCtrlIndexLists[static_cast<std::size_t>(i)]);
      indexList->SetDispatchFunction([this, j, i, indexList]() {
        FacialRefinePart& edited = m_vecParts[static_cast<std::size_t>(j)];
        const int32_t strengths = static_cast<int32_t>(edited.m_vecDefaultDegreeList.size());
        std::vector<int32_t> indices;
        // The new list is put together apart from the old one and replaces it whole. Indices the
        // strengths list cannot hold are left out, which keeps the rule that Read applies; an
        // empty selection gives a control that sets no slider.
        for (int32_t k : indexList->m_vecSelectedItems) {
          if (k < 0 || k >= strengths) {
            LV_LOGW(LV_TAG_EFFECT,
                    "EffectFacialRefineCell::%s:: part %d control %d: index %d outside its %d "
                    "strengths, ignored",
                    "GenerateParamControls", j, i, k, strengths);
            continue;
          }
          indices.push_back(k);
        }
        edited.m_vecCtrlIndexLists[static_cast<std::size_t>(i)] = std::move(indices);
      });
      controls.push_back(indexList);
    }
  }

  // 11: each part's pose switch.
  for (int32_t j = 0; j < partCount; ++j) {
    FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(j)];
    ParamBoolControl* pose = AppendSwitch(*this, "EnablePoseAdjust", part.m_bEnablePoseAdjust);
    // Only the flag is stored; neither generators nor filters are made again for it.
    pose->SetDispatchFunction([this, j, pose]() {
      m_vecParts[static_cast<std::size_t>(j)].m_bEnablePoseAdjust = pose->GetValue();
    });
    m_vecEditorRecords[static_cast<std::size_t>(j)].m_vecPartControls.push_back(pose);
  }

  // 12: each part's generator lists.
  auto editors = std::make_shared<std::vector<ParamFacialRefineEditorControl*>>();
  // Each editor shows whether its part's generator holds the lists.
  auto showGenerators = [this, editors]() {
    // The editors are shared through a pointer because listeners copy this lambda while the loop
    // below is still adding to the list; each copy then sees all of them when an edit arrives.
    for (std::size_t j = 0; j < editors->size() && j < m_vecParts.size(); ++j) {
      (*editors)[j]->m_nFlag = m_vecParts[j].m_bEnabled ? 1 : 0;
    }
  };
  for (int32_t j = 0; j < partCount; ++j) {
    FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(j)];
    auto* editor = AppendControl<ParamFacialRefineEditorControl>(*this, "GeneratorParams",
                                                                 "GeneratorParams");
    editor->m_nFlag = part.m_bEnabled ? 1 : 0;
    editor->m_nPartType = part.m_nType;
    editor->m_vecParamList = part.m_vecParamList;
    editor->m_vecFactorList = part.m_vecFactorList;
    // The edited lists go into the part first, since CreatePartGenerator works from the part and
    // takes only its index.
    editor->SetEditFunction([this, j, showGenerators](const ParamFacialRefineEditorControl& edit) {
      FacialRefinePart& edited = m_vecParts[static_cast<std::size_t>(j)];
      edited.m_vecParamList = edit.m_vecParamList;
      edited.m_vecFactorList = edit.m_vecFactorList;
      // As at initialisation, only a part with controls has a generator.
      if (edited.m_nCtrlCount > 0) {
        // The return value is not needed: a generator that refuses the lists leaves the part
        // disabled, and both the initialised state and the editor's flag are worked out again from
        // the parts.
        CreatePartGenerator(j);
        m_bIsInit = IsFullyInitialized();
      }
      showGenerators();
    });
    editors->push_back(editor);
    m_vecEditorRecords[static_cast<std::size_t>(j)].m_vecPartControls.push_back(editor);
  }

  // 13: each part's profile retriangulation switch.
  for (int32_t j = 0; j < partCount; ++j) {
    FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(j)];
    ParamBoolControl* dymGrid = AppendSwitch(*this, "EnableDymGrid", part.m_bEnableDymGrid);
    // Switching one part remakes the generators of all parts with controls, so the state of the
    // whole cell and the flag of each editor are brought up to date afterwards.
    dymGrid->SetDispatchFunction([this, j, dymGrid, showGenerators]() {
      m_vecParts[static_cast<std::size_t>(j)].m_bEnableDymGrid = dymGrid->GetValue();
      CreateGenerators();
      m_bIsInit = IsFullyInitialized();
      showGenerators();
    });
    m_vecEditorRecords[static_cast<std::size_t>(j)].m_vecPartControls.push_back(dymGrid);
  }

  UpdateControlVisibility();
}

// Works out each recorded control's state afresh, so it can be called after any change of
// selection. Each part remembers its own selected control: with part 1 selected and its record at
// control 2, the part's lists and switches and the group of control 2 are shown, and going to part
// 0 and back brings the same group up again.
void EffectFacialRefineCell::UpdateControlVisibility() {
  for (std::size_t j = 0; j < m_vecEditorRecords.size(); ++j) {
    const FacialRefineEditorRecord& record = m_vecEditorRecords[j];
    const bool partShown = static_cast<int32_t>(j) == m_nSelectedPart;
    for (ParamControlBase* control : record.m_vecPartControls) control->SetVisible(partShown);
    for (const auto& entry : record.m_mapCtrlControls) {
      const bool shown = partShown && entry.first == record.m_nSelectedCtrl;
      for (ParamControlBase* control : entry.second) control->SetVisible(shown);
    }
  }
}

}  // namespace EffectEngine
