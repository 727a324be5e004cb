/*
 * Blends one flat colour into the frame over both brows, with the first material acting as the
 * mask that shapes it. Read fills the settings, Initialize goes through InitializeSymmetry, which
 * makes the filter by way of InitFilter, and Render sets that filter up and passes it to
 * RenderFaces wrapped as a draw object. The filter is made for one blend type, mask choice and
 * mask form, so a change to one of them needs InitFilter again, while the colour is copied in on
 * each drawn frame.
 */
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixColorCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectMakeupEyeBrowSymmetryMixColorCell::EffectMakeupEyeBrowSymmetryMixColorCell() {
  m_strType = "Color";
}

EffectMakeupEyeBrowSymmetryMixColorCell::~EffectMakeupEyeBrowSymmetryMixColorCell() {
  m_pFilter.reset();
}

void EffectMakeupEyeBrowSymmetryMixColorCell::Read(const LVCore::lv_json& json,
                                                   const std::string& directory) {
  EffectMakeupEyeBrowSymmetryBaseCell::Read(json, directory);
  ReadBrowMixColorKeys(json, "EffectMakeupEyeBrowSymmetryMixColorCell", m_nBlendType, m_fMixColor);
  // Must follow the base read, which fills the mask choice, shelter lists and switch that these
  // flags are worked out from.
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupEyeBrowSymmetryMixColorCell::Write(LVCore::lv_json& json,
                                                    const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteBrowMixColorKeys(json, m_strEffectName, m_strType, m_nBlendType, m_fMixColor);
  EffectMakeupEyeBrowSymmetryBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupEyeBrowSymmetryMixColorCell::Initialize() { return InitializeSymmetry(); }

bool EffectMakeupEyeBrowSymmetryMixColorCell::InitFilter() {
  return InitBrowColorFilter(m_pFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                             m_nBlendType, m_nMask, m_nFaceParsingMaskType);
}

void EffectMakeupEyeBrowSymmetryMixColorCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Past this check the filter is non-null and entry 0 of the material textures exists, which the
  // lines below rely on.
  if (!ShouldRender(doubleBuffer, m_pFilter != nullptr)) return;
  ServiceEngine::GLBlendColorLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  for (int c = 0; c < 3; ++c) filter.m_fMixColor[c] = m_fMixColor[c];
  filter.BindMask(m_vecMaterialTextures[0].get(), 0);
  const EyeShadowDraw draw = ColorLayerBrowDraw(filter, m_bUseMask, m_nFaceParsingMaskType);
  RenderFaces(*doubleBuffer, draw);
}

void EffectMakeupEyeBrowSymmetryMixColorCell::GenerateParamControls() {
  AddPartControls("纯色图层叠加(素材作为蒙版)", m_nBlendType);
  AddBrowMixColorControl(*this, m_fMixColor);
  EffectMakeupEyeBrowSymmetryBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
