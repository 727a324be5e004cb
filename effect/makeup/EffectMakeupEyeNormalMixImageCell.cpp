/*
 * Lays a material image over one eye's shadow mesh, as one template body that serves both the
 * normal and the symmetric eye base. Settings read from JSON become textures and a filter in
 * Initialize; Render then binds the first texture and passes the base's RenderEyes a draw built on
 * that filter. The filter and the texture list are shared with the tuning controls, which can
 * replace either between two frames, so Render tests both again instead of relying on the init
 * flag alone.
 */
#include "effect/makeup/EffectMakeupEyeNormalMixImageCell.h"

#include <memory>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

template <typename Base>
EffectMakeupEyeMixImageCellOf<Base>::EffectMakeupEyeMixImageCellOf() {
  // Base is a template parameter, so its members are found only through this-> or Base::; an
  // unqualified name would not compile.
  this->m_strType = "Image";
}

template <typename Base>
EffectMakeupEyeMixImageCellOf<Base>::~EffectMakeupEyeMixImageCellOf() {
  m_pProcessFilter.reset();
}

template <typename Base>
void EffectMakeupEyeMixImageCellOf<Base>::Read(const LVCore::lv_json& json,
                                               const std::string& directory) {
  Base::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  this->UpdateSwitchState();
  // Comes last because the controls it may build start from the values read above.
  FinishCellRead(*this);
}

template <typename Base>
void EffectMakeupEyeMixImageCellOf<Base>::Write(LVCore::lv_json& json,
                                                const std::string& outputDirectory) {
  if (!this->m_bEnable) return;
  json["EffectName"] = this->m_strEffectName;
  json["Type"] = this->m_strType;
  json["BlendType"] = m_nBlendType;
  Base::Write(json, outputDirectory);
}

template <typename Base>
bool EffectMakeupEyeMixImageCellOf<Base>::Initialize() {
  if (this->m_bIsInit) return true;
  this->GetRefineRoiRect();
  this->LoadMaterial();
  // Made even when no material loaded; a false result below leaves the flag down, so the next call
  // runs every step again.
  const bool filterMade = InitFilter();
  // A first material whose file did not load is no material: nothing could be drawn.
  this->m_bIsInit = this->m_pDegreeParam != nullptr && filterMade &&
                    !this->m_vecMaterialTextures.empty() &&
                    this->m_vecMaterialTextures[0] != nullptr;
  return this->m_bIsInit;
}

template <typename Base>
bool EffectMakeupEyeMixImageCellOf<Base>::InitFilter() {
  return InitEyeShadowImageFilter(m_pProcessFilter, this->m_pServiceContextRef,
                                  this->m_bForceDisableFBOFetch, m_nBlendType, this->m_nMask,
                                  this->m_nFaceParsingMaskType);
}

template <typename Base>
void EffectMakeupEyeMixImageCellOf<Base>::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The material controls can reload the materials while the cell stays initialised.
  if (m_pProcessFilter == nullptr || this->m_vecMaterialTextures.empty() ||
      !this->ShouldRender(doubleBuffer)) {
    return;
  }
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pProcessFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Only entry 0 is drawn here.
  filter.BindMaterial(this->m_vecMaterialTextures[0].get(), 0);
  const EyeShadowDraw draw =
      ImageLayerEyeShadowDraw(filter, this->m_bUseMask, this->m_nFaceParsingMaskType);
  this->RenderEyes(*doubleBuffer, draw);
}

template <typename Base>
void EffectMakeupEyeMixImageCellOf<Base>::GenerateParamControls() {
  this->AddEyePartControls();
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "素材图层叠加"}}, 0, nullptr)
      ->SetEnabled(false);
  // The blend type is handed over when the filter is set up, so a new value goes through
  // InitFilter again; a failed set-up clears the init flag.
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    this->m_bIsInit = InitFilter();
  });
  Base::GenerateParamControls();
}

// The member bodies live in this source file and the header declares these instances extern, so a
// further base needs its own line here to link.
template class EffectMakeupEyeMixImageCellOf<EffectMakeupEyeNormalBaseCell>;
template class EffectMakeupEyeMixImageCellOf<EffectMakeupEyeSymmetryBaseCell>;

EffectMakeupEyeNormalMixImageCell::EffectMakeupEyeNormalMixImageCell() = default;

EffectMakeupEyeNormalMixImageCell::~EffectMakeupEyeNormalMixImageCell() = default;

}  // namespace EffectEngine
