/*
 * Draws one eye's shadow through a colour look-up image, with the first material as the mask and
 * the second as the look-up. Initialize settles the frame, loads both materials and then builds
 * the filter; Render binds them and leaves the loop over faces to the base's RenderEyes. The
 * bodies are templates over the base cell, instantiated here for the normal and the symmetry base.
 */
#include "effect/makeup/EffectMakeupEyeNormalLutCell.h"

#include <memory>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

template <typename Base>
EffectMakeupEyeLutCellOf<Base>::EffectMakeupEyeLutCellOf(const char* className)
    : m_pLutClassName(className) {
  // The base's path list callback compares this type to decide whether a new second material needs
  // a new filter.
  this->m_strType = "Lut";
}

template <typename Base>
EffectMakeupEyeLutCellOf<Base>::~EffectMakeupEyeLutCellOf() {
  m_pProcessFilter.reset();
}

template <typename Base>
void EffectMakeupEyeLutCellOf<Base>::Read(const LVCore::lv_json& json,
                                          const std::string& directory) {
  Base::Read(json, directory);
  // The flags derive from the mask and shelter settings the base has just read.
  this->UpdateSwitchState();
  FinishCellRead(*this);
}

template <typename Base>
void EffectMakeupEyeLutCellOf<Base>::Write(LVCore::lv_json& json,
                                           const std::string& outputDirectory) {
  // Tested here as well as in the base, since otherwise a disabled cell would still write its name
  // and type.
  if (!this->m_bEnable) return;
  json["EffectName"] = this->m_strEffectName;
  json["Type"] = this->m_strType;
  Base::Write(json, outputDirectory);
}

template <typename Base>
bool EffectMakeupEyeLutCellOf<Base>::Initialize() {
  // A failed attempt leaves the flag false, so the next call goes through all the steps again.
  if (this->m_bIsInit) return true;
  this->GetRefineRoiRect();
  this->LoadMaterial();
  // Without its mask the cell would draw nothing: the filter refuses an empty mask.
  if (this->m_vecMaterialTextures.size() < 2 || this->m_vecMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: LoadMaterial return false!", m_pLutClassName,
            "Initialize");
    return false;
  }
  if (this->m_pDegreeParam != nullptr && InitFilter()) this->m_bIsInit = true;
  return this->m_bIsInit;
}

template <typename Base>
bool EffectMakeupEyeLutCellOf<Base>::InitFilter() {
  // With fewer than two materials the filter set-up receives a null look-up image instead of an
  // index past the end.
  const ServiceEngine::GLTexture* lut = this->m_vecMaterialTextures.size() < 2
                                            ? nullptr
                                            : this->m_vecMaterialTextures[1].get();
  return InitEyeShadowLutFilter(m_pProcessFilter, this->m_pServiceContextRef,
                                this->m_bForceDisableFBOFetch, lut, this->m_nMask,
                                this->m_nFaceParsingMaskType);
}

template <typename Base>
void EffectMakeupEyeLutCellOf<Base>::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The material controls can reload the materials while the cell stays initialised.
  if (m_pProcessFilter == nullptr || this->m_vecMaterialTextures.size() < 2 ||
      !this->ShouldRender(doubleBuffer)) {
    return;
  }
  ServiceEngine::GLNormalLutBaseFilter& filter = *m_pProcessFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMask(this->m_vecMaterialTextures[0].get(), 0);
  filter.BindMaterial(this->m_vecMaterialTextures[1].get(), 0);
  const EyeShadowDraw draw =
      LutEyeShadowDraw(filter, this->m_bUseMask, this->m_nFaceParsingMaskType);
  this->RenderEyes(*doubleBuffer, draw);
}

template <typename Base>
void EffectMakeupEyeLutCellOf<Base>::GenerateParamControls() {
  this->AddEyePartControls();
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "基准图映射(素材作为蒙版)"}}, 0,
                        nullptr)
      ->SetEnabled(false);
  Base::GenerateParamControls();
}

// The member bodies are visible only here, so using the template over another base needs its own
// instantiation line.
template class EffectMakeupEyeLutCellOf<EffectMakeupEyeNormalBaseCell>;
template class EffectMakeupEyeLutCellOf<EffectMakeupEyeSymmetryBaseCell>;

EffectMakeupEyeNormalLutCell::EffectMakeupEyeNormalLutCell()
    : EffectMakeupEyeLutCellOf("EffectMakeupEyeNormalLutCell") {}

EffectMakeupEyeNormalLutCell::~EffectMakeupEyeNormalLutCell() = default;

}  // namespace EffectEngine
