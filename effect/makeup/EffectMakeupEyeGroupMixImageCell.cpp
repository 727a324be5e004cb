/*
 * Blends a material image onto each eye with a blend type common to both. Two filters are kept,
 * one per eye, because the left and right materials are separate textures; Render binds them, adds
 * the frame's mask, fetches the meshes and calls DrawGroupEyes for the faces. Initialisation is
 * left wholly to the group base through InitializeGroup, as there is no further texture to load
 * here. A new blend type needs both filters made again.
 */
#include "effect/makeup/EffectMakeupEyeGroupMixImageCell.h"

#include <string>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyeMeshInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

// GroupBase is a template parameter, so inherited members are reached through this-> throughout;
// without it the compiler would not look for the names in the base.
template <class GroupBase>
EffectMakeupEyeGroupMixImageCell<GroupBase>::EffectMakeupEyeGroupMixImageCell() {
  this->m_strType = "Image";
}

template <class GroupBase>
EffectMakeupEyeGroupMixImageCell<GroupBase>::~EffectMakeupEyeGroupMixImageCell() {
  m_pLeftProcessFilter.reset();
  m_pRightProcessFilter.reset();
}

template <class GroupBase>
void EffectMakeupEyeGroupMixImageCell<GroupBase>::Read(const LVCore::lv_json& json,
                                                       const std::string& directory) {
  GroupBase::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  // Follows the group's read, since the flags are worked out from the mask and shelter settings it
  // fills.
  this->UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

template <class GroupBase>
void EffectMakeupEyeGroupMixImageCell<GroupBase>::Write(LVCore::lv_json& json,
                                                        const std::string& outputDirectory) {
  if (!this->m_bEnable) return;
  json["EffectName"] = this->m_strEffectName;
  json["Type"] = this->m_strType;
  json["BlendType"] = m_nBlendType;
  GroupBase::Write(json, outputDirectory);
}

template <class GroupBase>
bool EffectMakeupEyeGroupMixImageCell<GroupBase>::Initialize() {
  return this->InitializeGroup();
}

template <class GroupBase>
bool EffectMakeupEyeGroupMixImageCell<GroupBase>::InitFilter() {
  ServiceEngine::ServiceContext* context = this->m_pServiceContextRef;
  const bool noFetch = this->m_bForceDisableFBOFetch;
  const int32_t form = this->m_nFaceParsingMaskType;
  // Left and right get identical settings and are both attempted, whatever the first result; one
  // failure is enough to report false.
  const bool left = InitEyeShadowImageFilter(m_pLeftProcessFilter, context, noFetch,
                                             m_nBlendType, this->m_nMask, form);
  const bool right = InitEyeShadowImageFilter(m_pRightProcessFilter, context, noFetch,
                                              m_nBlendType, this->m_nMask, form);
  return left && right;
}

template <class GroupBase>
void EffectMakeupEyeGroupMixImageCell<GroupBase>::Render(
    ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The filters are tested first because they belong to this class, and both are dereferenced
  // below. ShouldRender must also have passed before the face service is used without a null test.
  if (m_pLeftProcessFilter == nullptr || m_pRightProcessFilter == nullptr ||
      !this->ShouldRender(doubleBuffer)) {
    return;
  }
  ServiceEngine::Face2DService& faces = *this->m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GLBlendImageLayerBaseFilter& left = *m_pLeftProcessFilter;
  ServiceEngine::GLBlendImageLayerBaseFilter& right = *m_pRightProcessFilter;
  left.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  right.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  const auto& leftMaterial = this->m_pLeftMaterialInfo;
  const auto& rightMaterial = this->m_pRightMaterialInfo;
  // Without material info for an eye null is bound, so the filter does not keep the texture of an
  // earlier frame.
  left.BindMaterial(leftMaterial == nullptr ? nullptr : leftMaterial->m_pMaterialTexture.get(),
                    0);
  right.BindMaterial(
      rightMaterial == nullptr ? nullptr : rightMaterial->m_pMaterialTexture.get(), 0);
  const EyeShadowDraw leftDraw =
      ImageLayerEyeShadowDraw(left, this->m_bUseMask, this->m_nFaceParsingMaskType);
  const EyeShadowDraw rightDraw =
      ImageLayerEyeShadowDraw(right, this->m_bUseMask, this->m_nFaceParsingMaskType);
  // Done once per filter ahead of the face loop, as this mask belongs to the whole frame and not
  // to one face.
  BindEyeShadowFrameMask(leftDraw, faces);
  BindEyeShadowFrameMask(rightDraw, faces);
  const EyeShadowMeshKind& kind = this->Kind();
  m_pLeftEyeMeshBuf = (faces.*kind.getMesh)(true);
  m_pRightEyeMeshBuf = (faces.*kind.getMesh)(false);
  // Both meshes are needed because DrawGroupEyes takes them by reference; if one is missing,
  // neither eye is drawn.
  if (m_pLeftEyeMeshBuf == nullptr || m_pRightEyeMeshBuf == nullptr) return;
  this->DrawGroupEyes(*doubleBuffer, leftDraw, rightDraw, *m_pLeftEyeMeshBuf,
                      *m_pRightEyeMeshBuf);
}

template <class GroupBase>
void EffectMakeupEyeGroupMixImageCell<GroupBase>::GenerateParamControls() {
  const std::string part = std::string(this->Kind().partPrefix) + "左&右眼睛妆容";
  // The combo has a single entry and is disabled, so it shows which part the cell handles without
  // letting it be changed.
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, part.c_str()}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "素材图层叠加"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    // The value is stored first because InitFilter reads m_nBlendType. If either filter cannot be
    // made, the cell becomes uninitialised.
    m_nBlendType = value;
    this->m_bIsInit = InitFilter();
  });
  GroupBase::GenerateParamControls();
}

// The member bodies live in this source file and the header declares these instantiations extern,
// so a further group base needs a line in both places or its users will not link.
template class EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeNormalGroupBaseCell>;
template class EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeSymmetryGroupBaseCell>;

}  // namespace EffectEngine
