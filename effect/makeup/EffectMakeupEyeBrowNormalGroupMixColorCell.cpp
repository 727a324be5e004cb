/*
 * Paints both brows of each face in one flat colour, with each side's material as the mask of its
 * own filter. InitFilter builds the blend type and mask choice into the two filters, whereas the
 * colour is copied into them on every drawn frame. Render lends the group base its per-frame
 * state, the side draws and the mesh pointers, calls RenderFaces, and takes that state back before
 * it returns.
 */
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixColorCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectMakeupEyeBrowNormalGroupMixColorCell::EffectMakeupEyeBrowNormalGroupMixColorCell() {
  m_strType = "Color";
}

EffectMakeupEyeBrowNormalGroupMixColorCell::~EffectMakeupEyeBrowNormalGroupMixColorCell() {
  m_pLeftProcessFilter.reset();
  m_pRightProcessFilter.reset();
}

void EffectMakeupEyeBrowNormalGroupMixColorCell::Read(const LVCore::lv_json& json,
                                                      const std::string& directory) {
  EffectMakeupEyeBrowNormalGroupBaseCell::Read(json, directory);
  ReadBrowMixColorKeys(json, "EffectMakeupEyeBrowNormalGroupMixColorCell", m_nBlendType, m_fMixColor);
  // The flags depend on the mask and shelter keys, so they are derived only after the base has
  // read them.
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupEyeBrowNormalGroupMixColorCell::Write(LVCore::lv_json& json,
                                                       const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteBrowMixColorKeys(json, m_strEffectName, m_strType, m_nBlendType, m_fMixColor);
  EffectMakeupEyeBrowNormalGroupBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupEyeBrowNormalGroupMixColorCell::Initialize() { return InitializeGroup(); }

bool EffectMakeupEyeBrowNormalGroupMixColorCell::InitFilter() {
  const bool left = InitBrowColorFilter(m_pLeftProcessFilter, m_pServiceContextRef,
                                        m_bForceDisableFBOFetch, m_nBlendType, m_nMask,
                                        m_nFaceParsingMaskType);
  // The right filter is made even when the left one failed; joining the two calls directly with a
  // logical and would skip it.
  const bool right = InitBrowColorFilter(m_pRightProcessFilter, m_pServiceContextRef,
                                         m_bForceDisableFBOFetch, m_nBlendType, m_nMask,
                                         m_nFaceParsingMaskType);
  return left && right;
}

void EffectMakeupEyeBrowNormalGroupMixColorCell::Render(
    ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Both filters are required together, since the loop below dereferences each without a further
  // test.
  if (!ShouldRender(doubleBuffer,
                    m_pLeftProcessFilter != nullptr && m_pRightProcessFilter != nullptr)) {
    return;
  }
  ServiceEngine::Face2DService& faces = *m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GLBlendColorLayerBaseFilter* filters[2] = {m_pLeftProcessFilter.get(),
                                                            m_pRightProcessFilter.get()};
  const FaceMaterialInfo* materials[2] = {m_pLeftMaterialInfo.get(), m_pRightMaterialInfo.get()};
  for (int side = 0; side < 2; ++side) {
    ServiceEngine::GLBlendColorLayerBaseFilter& filter = *filters[side];
    filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
    // Copied on each drawn frame, so filters that a control has just made get the colour without a
    // separate step.
    for (int c = 0; c < 3; ++c) filter.m_fMixColor[c] = m_fMixColor[c];
    const FaceMaterialInfo* material = materials[side];
    // A side without a material binds null here, which replaces whatever mask the filter held from
    // an earlier frame.
    filter.BindMask(material == nullptr ? nullptr : material->m_pMaterialTexture.get(), 0);
    m_aSideDraw[side] = ColorLayerBrowDraw(filter, m_bUseMask, m_nFaceParsingMaskType);
    // Called while the draw still has its filter; the pointer may be cleared just below.
    BindEyeShadowFrameMask(m_aSideDraw[side], faces);
    // A side whose material failed a live reload is left as it is.
    if (material == nullptr || material->m_pMaterialTexture == nullptr ||
        !material->m_pMaterialTexture->m_bIsValid) {
      m_aSideDraw[side].filter = nullptr;
    }
  }
  m_pLeftMeshBuf = GetPartKind().getMesh(faces, true);
  m_pRightMeshBuf = GetPartKind().getMesh(faces, false);
  // One missing mesh holds back both sides, not just its own.
  if (m_pLeftMeshBuf != nullptr && m_pRightMeshBuf != nullptr) RenderFaces(*doubleBuffer);
  // The meshes belong to the face service and are borrowed for this frame only. With the pointers
  // null again, RenderLeftEyeBrow and RenderRightEyeBrow return false when called outside Render.
  m_pLeftMeshBuf = nullptr;
  m_pRightMeshBuf = nullptr;
  // A control may make new filters before the next frame.
  m_aSideDraw[0] = EyeShadowDraw();
  // Reset along with the left one, so that neither draw keeps a pointer to a filter that has since
  // been replaced.
  m_aSideDraw[1] = EyeShadowDraw();
}

void EffectMakeupEyeBrowNormalGroupMixColorCell::GenerateParamControls() {
  AddPartControls("纯色图层叠加(素材作为蒙版)", m_nBlendType);
  // The control works on m_fMixColor directly and no filter is rebuilt, as the next Render copies
  // the array into both filters.
  AddBrowMixColorControl(*this, m_fMixColor);
  EffectMakeupEyeBrowNormalGroupBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
