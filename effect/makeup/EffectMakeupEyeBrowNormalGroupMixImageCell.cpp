/*
 * Draws a two-sided makeup part, brows or lashes depending on the group base, with one image-layer
 * filter per side. Read takes the keys, then Initialize hands over to InitializeGroup; InitFilter
 * supplies the two filters. Each frame, Render prepares one draw per side in m_aSideDraw, fetches
 * both meshes and leaves the loop over faces to the group's RenderFaces. The draws point at
 * filters this cell owns, so they are valid for that frame and no longer.
 */
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixImageCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

// Base members are reached through this-> because the base depends on the template parameter; a
// bare name would not be looked up there.
template <typename GroupBase>
EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::EffectMakeupBrowPartGroupMixImageCellOf() {
  this->m_strType = "Image";
}

template <typename GroupBase>
EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::~EffectMakeupBrowPartGroupMixImageCellOf() {
  m_pLeftProcessFilter.reset();
  m_pRightProcessFilter.reset();
}

template <typename GroupBase>
void EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::Read(const LVCore::lv_json& json,
                                                             const std::string& directory) {
  GroupBase::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  // Runs after GroupBase::Read so that the flags follow the values just read, not the defaults.
  this->UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

template <typename GroupBase>
void EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::Write(
    LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!this->m_bEnable) return;
  json["EffectName"] = this->m_strEffectName;
  json["Type"] = this->m_strType;
  json["BlendType"] = m_nBlendType;
  GroupBase::Write(json, outputDirectory);
}

template <typename GroupBase>
bool EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::Initialize() {
  return this->InitializeGroup();
}

template <typename GroupBase>
bool EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::InitFilter() {
  ServiceEngine::ServiceContext* context = this->m_pServiceContextRef;
  const bool noFetch = this->m_bForceDisableFBOFetch;
  const int32_t form = this->m_nFaceParsingMaskType;
  // Both sides are tried before the results are combined. Writing the calls directly into the &&
  // would skip the right filter whenever the left one fails.
  const bool left = InitEyeShadowImageFilter(m_pLeftProcessFilter, context, noFetch,
                                             m_nBlendType, this->m_nMask, form);
  const bool right = InitEyeShadowImageFilter(m_pRightProcessFilter, context, noFetch,
                                              m_nBlendType, this->m_nMask, form);
  return left && right;
}

template <typename GroupBase>
void EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::Render(
    ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The two filters are tested here because the loop below dereferences both pointers without a
  // further check.
  if (!this->ShouldRender(doubleBuffer,
                          m_pLeftProcessFilter != nullptr && m_pRightProcessFilter != nullptr)) {
    return;
  }
  ServiceEngine::Face2DService& faces = *this->m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GLBlendImageLayerBaseFilter* filters[2] = {m_pLeftProcessFilter.get(),
                                                            m_pRightProcessFilter.get()};
  const FaceMaterialInfo* materials[2] = {this->m_pLeftMaterialInfo.get(),
                                          this->m_pRightMaterialInfo.get()};
  for (int side = 0; side < 2; ++side) {
    ServiceEngine::GLBlendImageLayerBaseFilter& filter = *filters[side];
    filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
    const FaceMaterialInfo* material = materials[side];
    // A side without a material gets a null binding, so the filter does not keep the texture of an
    // earlier frame.
    filter.BindMaterial(material == nullptr ? nullptr : material->m_pMaterialTexture.get(), 0);
    this->m_aSideDraw[side] =
        ImageLayerEyeShadowDraw(filter, this->m_bUseMask, this->m_nFaceParsingMaskType);
    // Done while the draw still holds its filter, which the check below may take away.
    BindEyeShadowFrameMask(this->m_aSideDraw[side], faces);
    // A side whose material failed a live reload is left as it is.
    if (material == nullptr || material->m_pMaterialTexture == nullptr ||
        !material->m_pMaterialTexture->m_bIsValid) {
      this->m_aSideDraw[side].filter = nullptr;
    }
  }
  // The part kind of the group base picks the brow or lash mesh; true asks for the left side,
  // false for the right. The meshes are fetched anew each frame.
  this->m_pLeftMeshBuf = this->GetPartKind().getMesh(faces, true);
  this->m_pRightMeshBuf = this->GetPartKind().getMesh(faces, false);
  // Both meshes are needed: if one is missing, neither side is drawn in this frame.
  if (this->m_pLeftMeshBuf != nullptr && this->m_pRightMeshBuf != nullptr) {
    this->RenderFaces(*doubleBuffer);
  }
  // A control may make new filters before the next frame.
  this->m_aSideDraw[0] = EyeShadowDraw();
  this->m_aSideDraw[1] = EyeShadowDraw();
}

template <typename GroupBase>
void EffectMakeupBrowPartGroupMixImageCellOf<GroupBase>::GenerateParamControls() {
  this->AddPartControls("素材图层叠加", m_nBlendType);
  GroupBase::GenerateParamControls();
}

// The template bodies live in this source file and the header declares these instantiations
// extern, so another group base needs a line in both places or it will not link.
template class EffectMakeupBrowPartGroupMixImageCellOf<EffectMakeupEyeBrowNormalGroupBaseCell>;
template class EffectMakeupBrowPartGroupMixImageCellOf<EffectMakeupEyeLashNormalGroupBaseCell>;

EffectMakeupEyeBrowNormalGroupMixImageCell::EffectMakeupEyeBrowNormalGroupMixImageCell() = default;

EffectMakeupEyeBrowNormalGroupMixImageCell::~EffectMakeupEyeBrowNormalGroupMixImageCell() = default;

}  // namespace EffectEngine
