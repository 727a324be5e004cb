/*
 * Lays the first material image over both brows and blends it with the frame by the chosen blend
 * type. Loading, the per-frame checks and the face loop come from the symmetric base; what is
 * added here is the image-layer filter and the binding of the material. Render draws nothing until
 * initialisation has made that filter, then sets it up once per frame and lets RenderFaces draw
 * the brows with it.
 */
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixImageCell.h"

#include <memory>

#include "effect/engine/CellConfigSupport.h"
#include "effect/makeup/EyeShadowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectMakeupEyeBrowSymmetryMixImageCell::EffectMakeupEyeBrowSymmetryMixImageCell() {
  m_strType = "Image";
}

EffectMakeupEyeBrowSymmetryMixImageCell::~EffectMakeupEyeBrowSymmetryMixImageCell() {
  m_pFilter.reset();
}

void EffectMakeupEyeBrowSymmetryMixImageCell::Read(const LVCore::lv_json& json,
                                                   const std::string& directory) {
  EffectMakeupEyeBrowSymmetryBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  // Runs after the base read because the flags depend on the mask choice and shelter lists it
  // fills.
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupEyeBrowSymmetryMixImageCell::Write(LVCore::lv_json& json,
                                                    const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["Type"] = m_strType;
  json["BlendType"] = m_nBlendType;
  EffectMakeupEyeBrowSymmetryBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupEyeBrowSymmetryMixImageCell::Initialize() { return InitializeSymmetry(); }

bool EffectMakeupEyeBrowSymmetryMixImageCell::InitFilter() {
  return InitEyeShadowImageFilter(m_pFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                                  m_nBlendType, m_nMask, m_nFaceParsingMaskType);
}

void EffectMakeupEyeBrowSymmetryMixImageCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (!ShouldRender(doubleBuffer, m_pFilter != nullptr)) return;
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // The material is the picture being blended, so it goes into a material slot; mask slot 0 stays
  // free for the face-parsing mask.
  filter.BindMaterial(m_vecMaterialTextures[0].get(), 0);
  const EyeShadowDraw draw =
      ImageLayerEyeShadowDraw(filter, m_bUseMask, m_nFaceParsingMaskType);
  RenderFaces(*doubleBuffer, draw);
}

void EffectMakeupEyeBrowSymmetryMixImageCell::GenerateParamControls() {
  AddPartControls("素材图层叠加", m_nBlendType);
  EffectMakeupEyeBrowSymmetryBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
