#pragma once
// Small steps the cells share when they read, write and report their configuration.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "config/log/Log.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"

namespace EffectEngine {

// Each reads `key` of `object` into `value` when the key is there and tells whether it was;
// a missing key keeps the value, a wrong JSON type or a number the value cannot hold (a float
// beyond the float range, an integer with a fraction or beyond 32 bits) raises the reader's
// type error.
inline bool ReadJsonFloat(const LVCore::lv_json& object, const char* key, float& value) {
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return false;
  value = LVCore::JsonToCheckedFloat(*found);
  return true;
}
inline bool ReadJsonInt(const LVCore::lv_json& object, const char* key, int32_t& value) {
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return false;
  value = LVCore::JsonToCheckedInt32(*found);
  return true;
}
inline bool ReadJsonBool(const LVCore::lv_json& object, const char* key, bool& value) {
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return false;
  value = found->get<bool>();
  return true;
}

// Whether the tuning panel is on for `context`; false without a context or global state.
inline bool IsParamControlOn(ServiceEngine::ServiceContext* context) {
  const ServiceEngine::GlobalStateService* state =
      context == nullptr ? nullptr : context->GetGlobalStateService();
  return state != nullptr && state->m_bParamControl;
}

// The file a material path names: the path itself, else as the resource paths resolve it
// (empty without a context or its path service).
inline std::string ResolveMaterialFile(ServiceEngine::ServiceContext* context,
                                       const std::string& path) {
  if (ServiceEngine::FileManager::CheckFileExist(path)) return path;
  const ServiceEngine::PathService* paths =
      context == nullptr ? nullptr : context->GetPathService();
  return paths == nullptr ? std::string() : paths->GetTotalPathFromWholePaths(path);
}

// The end of a cell's Read: declares the face data it needs and, with the tuning panel on,
// builds its controls.
inline void FinishCellRead(EffectBaseCell& cell) {
  cell.DeclareRequireData();
  if (IsParamControlOn(cell.m_pServiceContextRef)) cell.GenerateParamControls();
}

// A degree parameter read from `block` and kept in `cell`'s list, its controls exposed; with the
// tuning panel on, a change of it declares the cell's face data anew.
inline std::shared_ptr<DegreeParam> ReadNestedDegree(EffectBaseCell& cell,
                                                     const LVCore::lv_json& block) {
  auto degree = std::make_shared<DegreeParam>();
  degree->SetServiceContext(cell.m_pServiceContextRef);
  degree->Read(block);
  cell.m_vecDegreeParams.push_back(degree);
  for (ParamControlBase* control : degree->GetParamControls()) {
    cell.m_vecExposedParamControls.push_back(control);
  }
  if (IsParamControlOn(cell.m_pServiceContextRef)) {
    EffectBaseCell* owner = &cell;
    degree->m_funcDegreeChanged = [owner]() {
      owner->UnregisterRequireData();
      owner->DeclareRequireData();
      if (owner->m_bEnable) owner->RegisterRequireData();
    };
  }
  return degree;
}

// Appends to `cell` a slider over [minimum, maximum] starting at `value`, which hands each new
// value to `apply`.
inline void AddSliderControl(EffectBaseCell& cell, const char* label, const char* key,
                             float minimum, float maximum, float value,
                             std::function<void(float)> apply) {
  auto owned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* slider = owned.get();
  slider->SetLabel(label);
  slider->SetKeyName(key);
  slider->SetRange(minimum, maximum);
  slider->SetDefaultValue(value);
  slider->SetValue(value);
  slider->SetDispatchFunction([slider, apply]() { apply(slider->GetValue()); });
  cell.AddParamControl(std::move(owned));
}

// The Dump of a cell with a variant type: only at the most verbose log level,
// "Effect:<name>(<type>) isInit: <flag>." and then the degree parameter.
inline void DumpTypedCell(const EffectBaseCell& cell, const std::string& type) {
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const std::string name = cell.GetEffectName() + "(" + type + ")";
  LV_LOGV(LV_TAG_SERVICE, "Effect:%s isInit: %d.", name.c_str(), cell.m_bIsInit ? 1 : 0);
  if (cell.m_pDegreeParam != nullptr) cell.m_pDegreeParam->LogDegree(name);
}

// Read, Write and Initialize of a simple whole-frame cell whose family base keeps its own keys
// in ReadPartConfig / WritePartConfig and makes its filters in InitializeFilters.
template <class Cell>
void ReadSimplePartCell(Cell& cell, const LVCore::lv_json& json, const std::string& directory) {
  cell.EffectBaseCell::Read(json, directory);
  cell.ReadPartConfig(json);
  FinishCellRead(cell);
}
// Nothing for a disabled cell; else "EffectName", "Type", the part's keys, the base keys.
template <class Cell>
void WriteSimplePartCell(Cell& cell, LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!cell.m_bEnable) return;
  json["EffectName"] = cell.GetEffectName();
  json["Type"] = cell.m_strType;
  cell.WritePartConfig(json);
  cell.EffectBaseCell::Write(json, outputDirectory);
}
// Only with a degree parameter; retried on every call until the filters are made.
template <class Cell>
bool InitializeSimplePartCell(Cell& cell) {
  if (!cell.m_bIsInit && cell.m_pDegreeParam != nullptr) cell.m_bIsInit = cell.InitializeFilters();
  return cell.m_bIsInit;
}

}  // namespace EffectEngine
