/*
 * Keeps three settings and one filter in step: the settings load from and save to JSON, InitFilter
 * hands them to the filter, and the control callbacks change them later. Render supplies just the
 * frame and the degree, so a setting shows only once it has been pushed to the filter. Nothing is
 * drawn until Initialize or a change of direction has built that filter.
 */
#include "effect/finishing/EffectDispersionV2Cell.h"

#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/finishing/GLDispersionV2Filter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

namespace {

constexpr float kLeastDegree = 0.01f;
// The filter takes the distance factor in these units.
constexpr float kDistFactorScale = 0.001f;

}  // namespace

EffectDispersionV2Cell::EffectDispersionV2Cell() = default;

EffectDispersionV2Cell::~EffectDispersionV2Cell() = default;

void EffectDispersionV2Cell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonFloat(json, "RangeRadius", m_fRangeRadius);
  ReadJsonFloat(json, "DistFactor", m_fDistFactor);
  ReadJsonInt(json, "DirType", m_nDirType);
  FinishCellRead(*this);
}

void EffectDispersionV2Cell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["RangeRadius"] = m_fRangeRadius;
  json["DistFactor"] = m_fDistFactor;
  json["DirType"] = m_nDirType;
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectDispersionV2Cell::Initialize() {
  // Without a degree parameter the cell stays uninitialized and a later call tries again; once
  // ready, further calls keep the existing filter.
  if (!m_bIsInit && m_pDegreeParam != nullptr) m_bIsInit = InitFilter();
  return m_bIsInit;
}

bool EffectDispersionV2Cell::InitFilter() {
  m_pFilter = MakeInitializedFilter<GLDispersionV2Filter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [this](GLDispersionV2Filter& filter) { filter.m_nDirType = m_nDirType; });
  if (m_pFilter == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectDispersionV2Cell::%s:: return false.", "InitFilter");
    return false;
  }
  m_pFilter->m_fRangeRadius = m_fRangeRadius;
  // The default factor 0.25 reaches the filter as 0.00025, and the slider's top value 100 as 0.1.
  // The slider callback must apply the same scale.
  m_pFilter->m_fDistFactor = m_fDistFactor * kDistFactorScale;
  return true;
}

void EffectDispersionV2Cell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pDegreeParam == nullptr ||
      m_pFilter == nullptr) {
    return;
  }
  const float degree = m_pDegreeParam->GetDegree();
  // The negated comparison also rejects a degree that is not a number; exactly 0.01 still draws.
  if (!(degree >= kLeastDegree)) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  GLDispersionV2Filter& filter = *m_pFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindSource(frame.m_bIsValid ? frame.m_pFrontTexture : nullptr, 0);
  filter.m_fDegree = degree;
  DrawWholeFrame(filter, frame);
}

void EffectDispersionV2Cell::GenerateParamControls() {
  AddSliderControl(*this, "作用半径", "", 0.0f, 1.0f, m_fRangeRadius, [this](float v) {
    m_fRangeRadius = v;
    if (m_pFilter) m_pFilter->m_fRangeRadius = v;
  });
  AddSliderControl(*this, "距离系数", "", 0.0f, 100.0f, m_fDistFactor, [this](float v) {
    m_fDistFactor = v;
    if (m_pFilter) m_pFilter->m_fDistFactor = v * kDistFactorScale;
  });
  auto owned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* combo = owned.get();
  combo->SetLabel("方向类型");
  combo->AddItem(0, "普通(原方向)", true);
  combo->AddItem(1, "垂直方向", true);
  combo->AddItem(2, "水平反向", true);
  combo->SetDefaultValue(m_nDirType);
  combo->SetDispatchFunction([this, combo]() {
    m_nDirType = combo->GetCurrentValue();
    // The direction goes in through the callback given to the filter maker, so a new direction
    // means a new filter, while the sliders write to the existing one. On failure the flag turns
    // false and Render draws nothing until a later build succeeds.
    m_bIsInit = InitFilter();
  });
  // The move hands over ownership but leaves the control at its address, so the raw pointer held
  // by its callback stays usable.
  AddParamControl(std::move(owned));
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
