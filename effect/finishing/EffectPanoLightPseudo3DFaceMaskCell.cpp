/*
 * Builds a blurred face mask at the processing size and uses it, with a whole-frame normal image,
 * to drive the lighting pass over the frame. Read supplies the image path, LoadMaterial turns it
 * into the normal texture, and InitializeFilters adds the mesh filter to the base class's filters.
 * Render then needs all of these: it draws the face meshes into the first work texture, using the
 * second as scratch, and hands the result to the base class's lighting pass. The work textures are
 * borrowed for a single frame, so whatever path Render takes after BeginRender succeeds has to
 * give them back.
 */
#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"

#include <GLES3/gl32.h>

#include <utility>

#include "config/log/Log.h"
#include "core/Rect.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/finishing/GLPanoLightFaceMaskFilter.h"
#include "effect/finishing/GLPanoLightProcessWithMaskFilter.h"
#include "service/core/Face3DService.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {
constexpr const char kClassName[] = "EffectPanoLightPseudo3DFaceMaskCell";
}  // namespace

EffectPanoLightPseudo3DFaceMaskCell::EffectPanoLightPseudo3DFaceMaskCell() {
  m_strType = "FaceMask";
  // Render indexes entries 0 (mask) and 1 (scratch) without checking the size, so this must not
  // drop below 2.
  m_nWorkTextureCount = 2;
}

EffectPanoLightPseudo3DFaceMaskCell::~EffectPanoLightPseudo3DFaceMaskCell() = default;

void EffectPanoLightPseudo3DFaceMaskCell::Read(const LVCore::lv_json& json,
                                               const std::string& directory) {
  EffectPanoLightPseudo3DBaseCell::Read(json, directory);
  ReadMaterialPaths(json, m_vecMaterialPaths);
  // Comes last because the controls it may build refer to the paths read just above.
  FinishCellRead(*this);
}

void EffectPanoLightPseudo3DFaceMaskCell::Write(LVCore::lv_json& json,
                                                const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  // The paths are written only while the texture is held; a cell whose image failed to load saves
  // without them.
  if (m_pNormalTexture != nullptr) WriteMaterialPaths(json, m_vecMaterialPaths, outputDirectory);
  EffectPanoLightPseudo3DBaseCell::Write(json, outputDirectory);
}

bool EffectPanoLightPseudo3DFaceMaskCell::LoadMaterial() {
  if (m_vecMaterialPaths.empty()) return false;
  // A failed load also drops the texture held before, so HasMaterials turns false.
  m_pNormalTexture = LoadMaterialTexture(m_vecMaterialPaths[0]);
  if (m_pNormalTexture != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::LoadMaterial return false", kClassName, "LoadMaterial");
  return false;
}

bool EffectPanoLightPseudo3DFaceMaskCell::InitializeFilters() {
  if (!EffectPanoLightPseudo3DBaseCell::InitializeFilters()) return false;
  m_pMeshFilter = MakeInitializedFilter<GLPanoLightFaceMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, [](GLPanoLightFaceMaskFilter&) {});
  if (m_pMeshFilter == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::InitializeFilters return false", kClassName,
            "InitializeFilters");
    return false;
  }
  return true;
}

void EffectPanoLightPseudo3DFaceMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  float degree = 0.0f;
  if (!BeginRender(doubleBuffer, degree)) return;
  ServiceEngine::GLFrameBufferObject* target = m_vecWorkTextures[0];
  ServiceEngine::GLFrameBufferObject* scratch = m_vecWorkTextures[1];
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  // BeginRender has already taken the work textures, so this exit must return them.
  if (resources == nullptr || m_pMeshFilter == nullptr || m_pProcessFilter == nullptr ||
      m_pServiceContextRef->GetFace3DService() == nullptr) {
    RecycleWorkTextures();
    return;
  }

  // The mask: 0 where no face is, the largest weighted depth ramp of the faces elsewhere.
  target->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  m_pMeshFilter->SetCanvasSize(m_nProcessWidth, m_nProcessHeight);
  ServiceEngine::GLElementBuffer* indices =
      m_pServiceContextRef->GetFace3DService()->GetPanoLightPseudo3DElementBuffer();
  for (const PseudoFace& face : CollectPseudoFaces()) {
    if (indices == nullptr) break;
    const std::array<float, 4> roi = GetFaceRoi(*face.pInfo, m_nProcessWidth, m_nProcessHeight);
    // The filter reads what the target held before this face from the copy.
    resources->CopyFboRegion(target, scratch, LVCore::Rect_<float>(roi[0], roi[1], roi[2], roi[3]));
    m_pMeshFilter->BindSource(scratch->GetTexture(), 0);
    DrawInto(*m_pMeshFilter, target);
    m_pMeshFilter->Draw3DMesh(face.pInfo->GetPositionVbo(), m_pPointWeightBuffer.get(), indices);
  }
  // The filter outlives this frame's scratch texture, which the blur writes next, so the binding
  // is dropped first.
  m_pMeshFilter->BindSource(nullptr, 0);
  // Source and target may be the same because the vertical pass lands in scratch and the
  // horizontal pass reads from there.
  BlurWorkTexture(target, target, scratch);

  if (m_bShowMask) {
    if (doubleBuffer->m_pFrontFBO != nullptr && doubleBuffer->m_pFrontFBO->IsValid()) {
      resources->DrawTextureToFbo(target->GetTexture(), doubleBuffer->m_pFrontFBO);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else {
    // Both textures must be bound before RunLightingPass, which draws with whatever the filter
    // holds.
    m_pProcessFilter->BindMask(target->GetTexture(), 0);
    m_pProcessFilter->BindSource(m_pNormalTexture.get(), 1);
    RunLightingPass(doubleBuffer, degree);
  }
  // Needed for the mask view; after the lighting pass the textures have already gone back.
  RecycleWorkTextures();
}

void EffectPanoLightPseudo3DFaceMaskCell::GenerateParamControls() {
  AddMaterialPathControl("全图法向量", m_vecMaterialPaths, 0, m_pNormalTexture);
  EffectPanoLightPseudo3DBaseCell::GenerateParamControls();
  auto owned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* show = owned.get();
  show->SetParamFlag(-1);
  show->SetLabel("显示Mask数据");
  show->SetKeyName("ShowMask");
  show->SetDefaultValue(m_bShowMask);
  show->SetValue(m_bShowMask);
  EffectPanoLightPseudo3DFaceMaskCell* cell = this;
  // The raw control pointer stays valid after the move below, since moving a unique_ptr does not
  // relocate the object.
  show->SetDispatchFunction([cell, show]() { cell->m_bShowMask = show->GetValue(); });
  AddParamControl(std::move(owned));
}

}  // namespace EffectEngine
