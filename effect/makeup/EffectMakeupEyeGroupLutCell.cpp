/*
 * Recolours the skin around both eyes through a colour look-up image, with each eye's material as
 * the mask. The look-up texture is shared by two filters, one per eye, and must be loaded before
 * InitFilter because the filters are laid out for it. Render gives the filters their textures and
 * the frame's mask, fetches the eye meshes and leaves the loop over faces to DrawGroupEyes.
 * Changing the look-up path in the tuning controls loads the texture and makes the filters again
 * without going through Initialize.
 */
#include "effect/makeup/EffectMakeupEyeGroupLutCell.h"

#include <memory>
#include <string>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyeMeshInfo.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

template <class GroupBase>
EffectMakeupEyeGroupLutCell<GroupBase>::EffectMakeupEyeGroupLutCell() {
  this->m_strType = "Lut";
}

template <class GroupBase>
EffectMakeupEyeGroupLutCell<GroupBase>::~EffectMakeupEyeGroupLutCell() {
  // The filters are dropped before the look-up texture, which Render hands to them as a bare
  // pointer.
  m_pLeftProcessFilter.reset();
  m_pRightProcessFilter.reset();
  m_pLutTexture.reset();
}

template <class GroupBase>
void EffectMakeupEyeGroupLutCell<GroupBase>::Read(const LVCore::lv_json& json,
                                                  const std::string& directory) {
  GroupBase::Read(json, directory);
  if (const LVCore::lv_json* path = LVCore::JsonFind(json, "Path")) {
    m_strLutPath = this->m_strDirectory + path->get<std::string>();
  }
  this->UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

template <class GroupBase>
void EffectMakeupEyeGroupLutCell<GroupBase>::Write(LVCore::lv_json& json,
                                                   const std::string& outputDirectory) {
  if (!this->m_bEnable) return;
  json["EffectName"] = this->m_strEffectName;
  json["Type"] = this->m_strType;
  // The file name alone is exported, so the saved image and "Path" agree inside the output folder.
  // Without a folder or a valid texture no image is saved, but the key is still written.
  const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(m_strLutPath);
  const ServiceEngine::GLTexture* lut = m_pLutTexture.get();
  if (!outputDirectory.empty() && !name.empty() && lut != nullptr && lut->m_bIsValid) {
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        lut->m_nTextureId, static_cast<GLenum>(lut->m_nFormat), lut->m_nWidth, lut->m_nHeight));
    if (pixels != nullptr) pixels->Save((outputDirectory + name).c_str());
  }
  json["Path"] = name;
  GroupBase::Write(json, outputDirectory);
}

template <class GroupBase>
std::shared_ptr<ServiceEngine::GLTexture> EffectMakeupEyeGroupLutCell<GroupBase>::LoadLut(
    const std::string& path) const {
  ServiceEngine::ServiceContext* context = this->m_pServiceContextRef;
  ServiceEngine::GLResourceService* resources =
      context == nullptr ? nullptr : context->GetGLResourceService();
  if (resources == nullptr || path.empty()) return nullptr;
  return resources->GenMaterialTextureAsSharedPtr(path, false);
}

template <class GroupBase>
bool EffectMakeupEyeGroupLutCell<GroupBase>::Initialize() {
  if (this->m_bIsInit) return true;
  m_pLutTexture = LoadLut(m_strLutPath);
  // The tests run left to right and stop at the first failure: the filters need the look-up
  // texture, and the materials are prepared only once both filters exist. After a failure the flag
  // stays false, so the next call begins again with loading the look-up image.
  if (this->m_pDegreeParam != nullptr && m_pLutTexture != nullptr && InitFilter() &&
      this->InitMaterial()) {
    this->m_bIsInit = true;
  }
  return this->m_bIsInit;
}

template <class GroupBase>
bool EffectMakeupEyeGroupLutCell<GroupBase>::InitFilter() {
  // A negative mask choice has no region: the one-mask filter.
  const int32_t regionCode = this->m_nMask;
  ServiceEngine::ServiceContext* context = this->m_pServiceContextRef;
  const bool noFetch = this->m_bForceDisableFBOFetch;
  // Both results are taken before they are combined, so the right filter is attempted even when
  // the left one fails.
  const bool left = InitEyeShadowLutFilter(m_pLeftProcessFilter, context, noFetch,
                                           m_pLutTexture.get(), regionCode,
                                           this->m_nFaceParsingMaskType);
  const bool right = InitEyeShadowLutFilter(m_pRightProcessFilter, context, noFetch,
                                            m_pLutTexture.get(), regionCode,
                                            this->m_nFaceParsingMaskType);
  return left && right;
}

template <class GroupBase>
void EffectMakeupEyeGroupLutCell<GroupBase>::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (m_pLeftProcessFilter == nullptr || m_pRightProcessFilter == nullptr ||
      !this->ShouldRender(doubleBuffer)) {
    return;
  }
  // The face service is dereferenced without a test here, so ShouldRender has to keep refusing
  // frames that have none.
  ServiceEngine::Face2DService& faces = *this->m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GLNormalLutBaseFilter& left = *m_pLeftProcessFilter;
  ServiceEngine::GLNormalLutBaseFilter& right = *m_pRightProcessFilter;
  left.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  right.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  const auto& leftMaterial = this->m_pLeftMaterialInfo;
  const auto& rightMaterial = this->m_pRightMaterialInfo;
  // The two filters differ in their mask, which is that eye's own material or null when there is
  // no material info, and share the look-up texture as material 0.
  left.BindMask(leftMaterial == nullptr ? nullptr : leftMaterial->m_pMaterialTexture.get(), 0);
  left.BindMaterial(m_pLutTexture.get(), 0);
  right.BindMask(rightMaterial == nullptr ? nullptr : rightMaterial->m_pMaterialTexture.get(), 0);
  right.BindMaterial(m_pLutTexture.get(), 0);
  const EyeShadowDraw leftDraw =
      LutEyeShadowDraw(left, this->m_bUseMask, this->m_nFaceParsingMaskType);
  const EyeShadowDraw rightDraw =
      LutEyeShadowDraw(right, this->m_bUseMask, this->m_nFaceParsingMaskType);
  BindEyeShadowFrameMask(leftDraw, faces);
  BindEyeShadowFrameMask(rightDraw, faces);
  const EyeShadowMeshKind& kind = this->Kind();
  // getMesh is a pointer to a member function of the face service, called with true for the left
  // eye and false for the right; through it the same body reaches the normal or the symmetric
  // meshes.
  m_pLeftEyeMeshBuf = (faces.*kind.getMesh)(true);
  m_pRightEyeMeshBuf = (faces.*kind.getMesh)(false);
  if (m_pLeftEyeMeshBuf == nullptr || m_pRightEyeMeshBuf == nullptr) return;
  this->DrawGroupEyes(*doubleBuffer, leftDraw, rightDraw, *m_pLeftEyeMeshBuf,
                      *m_pRightEyeMeshBuf);
}

template <class GroupBase>
void EffectMakeupEyeGroupLutCell<GroupBase>::GenerateParamControls() {
  const std::string part = std::string(this->Kind().partPrefix) + "左&右眼睛妆容";
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, part.c_str()}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "基准图映射(素材作为蒙版)"}}, 0,
                        nullptr)
      ->SetEnabled(false);
  AddBrightEyePath(*this, "基准图路径", m_strLutPath, [this](const std::string& path) {
    if (path.empty()) return;
    m_pLutTexture = LoadLut(path);
    // A path that does not load leaves the cell uninitialised but keeps the old m_strLutPath, so a
    // later Initialize loads the previous image again and an export still names it.
    if (m_pLutTexture == nullptr) {
      this->m_bIsInit = false;
      return;
    }
    m_strLutPath = path;
    // The filters are made again because their layout follows the size of the look-up image, which
    // may differ from the last one.
    this->m_bIsInit = InitFilter();
  });
  GroupBase::GenerateParamControls();
}

template class EffectMakeupEyeGroupLutCell<EffectMakeupEyeNormalGroupBaseCell>;
template class EffectMakeupEyeGroupLutCell<EffectMakeupEyeSymmetryGroupBaseCell>;

}  // namespace EffectEngine
