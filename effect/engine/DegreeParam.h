#pragma once
// The strength model of an effect. One configured degree (normally 0 to 1) goes through a
// rule (keep, linear range or piecewise-linear curve), is scaled by the global coefficients
// the renderers set at run time, and per face by gender, age and face-size factors, then
// clamped. The tuning host can override the degree per face and edit every setting live.
//
//   auto degree = std::make_shared<DegreeParam>();
//   degree->SetServiceContext(context);  degree->Read(block);  degree->AttachListener();
//   float strength = degree->GetFaceDegree(face);                  // per face, per frame

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class Face2DInfo;
class GlobalStateService;
}  // namespace ServiceEngine

namespace EffectEngine {

enum DegreeRule : int32_t {
  kDegreeRuleKeep = 0,
  kDegreeRuleRange = 1,
  kDegreeRuleNonLinear = 2,
};

class DegreeParam : public ServiceEngine::ServiceContextProtocol {
 public:
  DegreeParam();
  // Deletes the controls and removes both global-state listeners.
  ~DegreeParam() override;

  // Reads the "DegreeParam" block (every key optional) and builds the controls. A value of
  // the wrong type raises the JSON reader's type error.
  void Read(const LVCore::lv_json& json);
  // Writes the block back; always true.
  bool Write(LVCore::lv_json& json) const;

  // Recomputes what follows from the settings: the global coefficient (only with a type
  // list), the effective male factor, whether any face factor applies, whether the curve is
  // usable.
  void UpdateState();
  // The configured degree after the rule.
  float MapDegree(float x) const;

  // Global coefficient x unique degree, clamped when the clamp is on.
  float GetDegree() const;
  // The degree for one face: its own tuned degree when set, else the unique degree; scaled
  // by the global coefficient and the face factors, then clamped. A null face has factor 1.
  float GetFaceDegree(ServiceEngine::Face2DInfo* face) const;
  // The product of the gender or age factor and the face-size factors.
  float GetFaceFactor(ServiceEngine::Face2DInfo* face) const;
  // Over the faces of the frame: 0 without a face, else max(0, every factor).
  float GetMaxFaceFactor() const;
  // Over the faces of the frame: 0 without a face, else min(1, every factor).
  float GetMinFaceFactor() const;

  // Register the coefficient listeners with the global state (after removing this object's
  // earlier ones); called while the owning cell is attached.
  void AttachListener();
  void DetachListener();

  // At verbose level: one line per tuned face, or one line with the degree per attribute.
  void LogDegree(const char* name) const;
  void LogDegree(const std::string& name) const { LogDegree(name.c_str()); }

  // The editor of every setting; its action applies the edited settings to this object.
  std::unique_ptr<DegreeParamControl> BuildDegreeParamControl();
  // The display name of an exported parameter flag; empty for a flag without one.
  static std::string GetParamFlagName(int32_t flag);

  // The slider's action: a new input degree for every face.
  void SetGlobalDegree(float value);
  // The face slider's action: the degree of the slider's most recent face, or, when the
  // slider holds no face, back to the unique degree for all.
  void SetFaceDegree(const ParamFaceSliderControl& slider);

  // Owned by this object; the owning cell lists them for the tuning host.
  std::vector<ParamControlBase*> GetParamControls() const;
  int32_t GetParamFlag() const { return m_nParamFlag; }
  float GetDefaultDegree() const { return m_fDefaultDegree; }
  float GetInputDegree() const { return m_fInputDegree; }
  float GetUniqueDegree() const { return m_fUniqueDegree; }
  float GetGlobalCoef() const { return m_fGlobalCoef; }
  bool IsActive() const { return m_bIsActive; }
  bool IsFactorsActive() const { return m_bFactorsActive; }

  // Called when a control changes the unique degree or a face's degree to another value.
  std::function<void()> m_funcDegreeChanged;
  // Called after the editor's settings have been applied.
  std::function<void()> m_funcParamApplied;

  float m_fInputDegree = 0.0f;
  float m_fUniqueDegree = 0.0f;
  // Face id -> tuned degree, already through the rule.
  std::map<int32_t, float> m_mapFaceDegree;
  float m_fDefaultDegree = 0.0f;
  int32_t m_nParamFlag = -1;
  bool m_bIsActive = false;
  bool m_bFactorsActive = false;
  float m_fFemaleFactor = 1.0f;
  float m_fMaleFactor = 1.0f;
  float m_fEffectiveMaleFactor = 1.0f;  // the male factor x the type-0 coefficient when enabled
  float m_fChildFactor = 1.0f;
  float m_fYouthFactor = 1.0f;
  float m_fElderlyAgeFactor = 1.0f;
  float m_fOlderFactor = 1.0f;
  float m_fSmallFaceFactor = 1.0f;
  float m_fGradientFaceFactor = 1.0f;
  bool m_bEnableGlobalMaleCoef = false;
  bool m_bHasCoefTypes = false;
  std::vector<int32_t> m_vecCoefTypeList;
  float m_fGlobalCoef = 1.0f;
  int32_t m_nDegreeRule = kDegreeRuleRange;
  float m_fRangeMin = 0.0f;
  float m_fRangeMax = 1.0f;
  bool m_bNonLinearValid = false;
  std::vector<float> m_vecNonLinearUIData;
  std::vector<float> m_vecNonLinearValueData;
  bool m_bResDegreeClamp = false;
  float m_fClampMin = 0.0f;
  float m_fClampMax = 1.0f;

 private:
  ServiceEngine::GlobalStateService* GlobalState() const;
  void UpdateGlobalCoef();
  void UpdateMaleFactor();
  void UpdateFactorsActive();
  float Clamp(float value) const;
  void ApplyEditor(const DegreeParamControl& editor);
  // Stores a new unique degree from `input`, telling the owner when it changed.
  void SetUniqueFromInput(float input);

  std::vector<std::unique_ptr<ParamControlBase>> m_vecParamControls;
};

}  // namespace EffectEngine
