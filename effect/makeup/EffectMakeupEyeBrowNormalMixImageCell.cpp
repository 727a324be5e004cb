/*
 * Draws a makeup part from its first material image with one image-layer filter, as a shared body
 * for the brow and lash bases. Read and Write add the blend type to the base's keys, and
 * Initialize leaves the set-up to InitializePart. Render sets up the filter for the current frame
 * size and material, then hands the draw to the base's RenderParts.
 */
#include "effect/makeup/EffectMakeupEyeBrowNormalMixImageCell.h"

#include <memory>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

template <typename Base>
EffectMakeupBrowPartMixImageCellOf<Base>::EffectMakeupBrowPartMixImageCellOf() {
  this->m_strType = "Image";
}

template <typename Base>
EffectMakeupBrowPartMixImageCellOf<Base>::~EffectMakeupBrowPartMixImageCellOf() {
  m_pFilter.reset();
}

template <typename Base>
void EffectMakeupBrowPartMixImageCellOf<Base>::Read(const LVCore::lv_json& json,
                                                    const std::string& directory) {
  Base::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  // Placed after Base::Read so the flags are worked out from the loaded values.
  this->UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

template <typename Base>
void EffectMakeupBrowPartMixImageCellOf<Base>::Write(LVCore::lv_json& json,
                                                     const std::string& outputDirectory) {
  // A disabled cell adds nothing to the json, not even its name and type.
  if (!this->m_bEnable) return;
  json["EffectName"] = this->m_strEffectName;
  json["Type"] = this->m_strType;
  json["BlendType"] = m_nBlendType;
  Base::Write(json, outputDirectory);
}

template <typename Base>
bool EffectMakeupBrowPartMixImageCellOf<Base>::Initialize() {
  return this->InitializePart();
}

template <typename Base>
bool EffectMakeupBrowPartMixImageCellOf<Base>::InitFilter() {
  // The blend type, mask choice and mask form are all inputs to the filter, so a change to one of
  // them needs a new call.
  return InitEyeShadowImageFilter(m_pFilter, this->m_pServiceContextRef,
                                  this->m_bForceDisableFBOFetch, m_nBlendType, this->m_nMask,
                                  this->m_nFaceParsingMaskType);
}

template <typename Base>
void EffectMakeupBrowPartMixImageCellOf<Base>::Render(
    ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Passing the filter test in here keeps the dereference below from meeting a null pointer.
  if (!this->ShouldRender(doubleBuffer, m_pFilter != nullptr)) return;
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // The material goes into material slot 0, apart from the mask slots, so the face-parsing mask
  // can still use mask 0.
  filter.BindMaterial(this->m_vecMaterialTextures[0].get(), 0);
  const EyeShadowDraw draw =
      ImageLayerEyeShadowDraw(filter, this->m_bUseMask, this->m_nFaceParsingMaskType);
  this->RenderParts(*doubleBuffer, draw);
}

template <typename Base>
void EffectMakeupBrowPartMixImageCellOf<Base>::GenerateParamControls() {
  this->AddPartControls("素材图层叠加", m_nBlendType);
  Base::GenerateParamControls();
}

// These match the extern declarations in the header. A further base must be added in both places,
// because the bodies are visible only here.
template class EffectMakeupBrowPartMixImageCellOf<EffectMakeupEyeBrowNormalBaseCell>;
template class EffectMakeupBrowPartMixImageCellOf<EffectMakeupEyeLashNormalBaseCell>;

EffectMakeupEyeBrowNormalMixImageCell::EffectMakeupEyeBrowNormalMixImageCell() = default;

EffectMakeupEyeBrowNormalMixImageCell::~EffectMakeupEyeBrowNormalMixImageCell() = default;

}  // namespace EffectEngine
