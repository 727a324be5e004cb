/*
 * Draws eyebrow makeup as a flat colour whose shape comes from the first material, using a single
 * filter. Read fills the blend type and colour, Initialize goes through InitializePart, and
 * InitFilter builds the filter from the blend, mask and form choices. Render then loads the
 * current colour and material into that filter and passes the draw to RenderParts.
 */
#include "effect/makeup/EffectMakeupEyeBrowNormalMixColorCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectMakeupEyeBrowNormalMixColorCell::EffectMakeupEyeBrowNormalMixColorCell() {
  m_strType = "Color";
}

EffectMakeupEyeBrowNormalMixColorCell::~EffectMakeupEyeBrowNormalMixColorCell() {
  m_pFilter.reset();
}

void EffectMakeupEyeBrowNormalMixColorCell::Read(const LVCore::lv_json& json,
                                                 const std::string& directory) {
  EffectMakeupEyeBrowNormalBaseCell::Read(json, directory);
  ReadBrowMixColorKeys(json, "EffectMakeupEyeBrowNormalMixColorCell", m_nBlendType, m_fMixColor);
  // Comes after the base keys are read, since the flags have to match the mask and shelter choice
  // in the json.
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupEyeBrowNormalMixColorCell::Write(LVCore::lv_json& json,
                                                  const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteBrowMixColorKeys(json, m_strEffectName, m_strType, m_nBlendType, m_fMixColor);
  EffectMakeupEyeBrowNormalBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupEyeBrowNormalMixColorCell::Initialize() { return InitializePart(); }

bool EffectMakeupEyeBrowNormalMixColorCell::InitFilter() {
  return InitBrowColorFilter(m_pFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                             m_nBlendType, m_nMask, m_nFaceParsingMaskType);
}

void EffectMakeupEyeBrowNormalMixColorCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Guards the dereference of m_pFilter on the next line.
  if (!ShouldRender(doubleBuffer, m_pFilter != nullptr)) return;
  ServiceEngine::GLBlendColorLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Copied on each frame, so a colour changed through the control shows in the next draw without a
  // new filter.
  for (int c = 0; c < 3; ++c) filter.m_fMixColor[c] = m_fMixColor[c];
  // The material is bound as a mask, not as an image: it shapes where the colour goes, while
  // m_fMixColor gives the colour itself.
  filter.BindMask(m_vecMaterialTextures[0].get(), 0);
  const EyeShadowDraw draw = ColorLayerBrowDraw(filter, m_bUseMask, m_nFaceParsingMaskType);
  RenderParts(*doubleBuffer, draw);
}

void EffectMakeupEyeBrowNormalMixColorCell::GenerateParamControls() {
  AddPartControls("纯色图层叠加(素材作为蒙版)", m_nBlendType);
  AddBrowMixColorControl(*this, m_fMixColor);
  EffectMakeupEyeBrowNormalBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
